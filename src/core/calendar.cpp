#include "core/calendar.h"

#include <algorithm>
#include <array>

namespace morvane {
namespace {

// A reading of the local wall clock as seconds from 1970-01-01 00:00:00, every
// day 86,400 seconds long. Readings are ordered and stepped through by plain
// arithmetic; the C library's DST rules matter only where a reading becomes a
// moment.
using WallTime = long long;

constexpr WallTime day_seconds = 86400;
constexpr int last_year = calendar_fields[0].greatest;

// Days from 1970-01-01 in the proleptic Gregorian calendar, counted in
// 400-year eras from 1 March so that the leap day ends each year.
long long days_from_civil(int year, int month, int day) {
    year -= month <= 2;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const long long year_of_era = year - era * 400;
    const long long day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const long long day_of_era =
        year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

LocalDateTime civil(WallTime reading) {
    long long days = reading / day_seconds;
    long long second_of_day = reading % day_seconds;
    if (second_of_day < 0) {
        second_of_day += day_seconds;
        --days;
    }
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long day_of_era = days - era * 146097;
    const long long year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const long long day_of_year =
        day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const long long shifted_month = (5 * day_of_year + 2) / 153;
    const int day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
    const int month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
    const int year = static_cast<int>(year_of_era + era * 400 + (month <= 2));
    return {year,
            month,
            day,
            static_cast<int>(second_of_day / 3600),
            static_cast<int>(second_of_day / 60 % 60),
            static_cast<int>(second_of_day % 60)};
}

WallTime wall(const LocalDateTime& m) {
    return days_from_civil(m.year, m.month, m.day) * day_seconds + m.hour * 3600 + m.minute * 60 +
           m.second;
}

WallTime wall_at(std::time_t moment) { return wall(to_local(moment)); }

long long utc_offset(std::time_t moment) { return wall_at(moment) - moment; }

// 0 is Monday: 1970-01-01 was a Thursday.
int weekday(int year, int month, int day) {
    return static_cast<int>(((days_from_civil(year, month, day) + 3) % 7 + 7) % 7);
}

// The latest reading the wall clock has shown up to `moment`. After the clock
// is set back it shows readings again that it has shown already; those do not
// fire a second time. Offsets change at most once a day, so only a change in
// the last day can matter.
//
// A shortcut: next_fire_time skips every reading whose first moment is not
// after `after` anyway, so starting from the plain reading instead changes no
// result, only speed (in a repeated hour, every second up to its end would be
// looked at one by one).
WallTime latest_reading(std::time_t moment) {
    const WallTime now = wall_at(moment);
    const long long offset = now - moment;
    std::time_t before = moment - day_seconds;
    if (utc_offset(before) <= offset) return now;
    std::time_t after = moment;
    while (after - before > 1) {
        const std::time_t middle = before + (after - before) / 2;
        (utc_offset(middle) == offset ? after : before) = middle;
    }
    return std::max(now, wall_at(before));
}

// A pattern once the defaults are applied: every field matches every value
// or exactly one, none is left not given.
using ResolvedPattern = CalendarPattern;

bool every(const CalendarField& field) { return field.kind == CalendarField::Kind::every; }

ResolvedPattern resolve(const CalendarPattern& pattern) {
    // The fields from least to most significant.
    std::array<const CalendarFieldRule*, calendar_fields.size()> by_rank;
    for (const CalendarFieldRule& rule : calendar_fields)
        by_rank[calendar_fields.size() - 1 - rule.rank] = &rule;
    ResolvedPattern r;
    bool finer_given = false;
    for (const CalendarFieldRule* rule : by_rank) {
        const CalendarField& field = pattern.*rule->field;
        CalendarField& match = r.*rule->field;
        if (field.kind == CalendarField::Kind::value)
            match = field;
        else if (field.kind == CalendarField::Kind::every || finer_given ||
                 rule->field == &CalendarPattern::day_of_week)
            match = CalendarField::every();
        else
            match = CalendarField::exactly(rule->least);
        finer_given = finer_given || field.kind != CalendarField::Kind::not_given;
    }
    return r;
}

bool any_given(const CalendarPattern& p) {
    for (const CalendarFieldRule& rule : calendar_fields)
        if ((p.*rule.field).kind != CalendarField::Kind::not_given) return true;
    return false;
}

// The first day from `day` on in this month that the day and weekday fields
// allow, or 0 when none is left.
int next_day(const ResolvedPattern& p, int year, int month, int day) {
    const int last = days_in_month(year, month);
    if (!every(p.day)) {
        if (p.day.value < day || p.day.value > last) return 0;
        day = p.day.value;
        return every(p.day_of_week) || weekday(year, month, day) == p.day_of_week.value ? day : 0;
    }
    if (!every(p.day_of_week)) day += (p.day_of_week.value - weekday(year, month, day) + 7) % 7;
    return day <= last ? day : 0;
}

// The first reading at or after `from` that matches, taking each field from
// the largest to the smallest: a field that moves forward resets the smaller
// ones to their least value; one with no match left carries into the next
// larger field, and the search starts again from there.
std::optional<WallTime> next_match(const ResolvedPattern& p, WallTime from) {
    LocalDateTime t = civil(from);
    for (;;) {
        if (t.year > last_year) return std::nullopt;
        if (!every(p.year)) {
            if (t.year > p.year.value) return std::nullopt;
            if (t.year < p.year.value) t = {p.year.value, 1, 1};
        }
        if (!every(p.month)) {
            if (t.month > p.month.value) {
                t = {t.year + 1, 1, 1};
                continue;
            }
            if (t.month < p.month.value) t = {t.year, p.month.value, 1};
        }
        const int day = next_day(p, t.year, t.month, t.day);
        if (day == 0) {
            t = t.month == 12 ? LocalDateTime{t.year + 1, 1, 1}
                              : LocalDateTime{t.year, t.month + 1, 1};
            continue;
        }
        if (day != t.day) t = {t.year, t.month, day};
        if (!every(p.hour)) {
            if (t.hour > p.hour.value) {
                t = civil(wall({t.year, t.month, t.day}) + day_seconds);
                continue;
            }
            if (t.hour < p.hour.value) t = {t.year, t.month, t.day, p.hour.value};
        }
        if (!every(p.minute)) {
            if (t.minute > p.minute.value) {
                t = civil(wall({t.year, t.month, t.day, t.hour}) + 3600);
                continue;
            }
            if (t.minute < p.minute.value) t = {t.year, t.month, t.day, t.hour, p.minute.value};
        }
        if (!every(p.second)) {
            if (t.second > p.second.value) {
                t = civil(wall({t.year, t.month, t.day, t.hour, t.minute}) + 60);
                continue;
            }
            t.second = p.second.value;
        }
        return wall(t);
    }
}

}  // namespace

std::optional<std::time_t> first_time_at(const LocalDateTime& moment) {
    const WallTime target = wall(moment);
    const std::time_t guess = to_epoch(moment);
    if (guess == -1 && wall_at(guess) != target) return std::nullopt;
    if (wall_at(guess) == target) {
        // In a repeated hour mktime may take either occurrence; the earlier one
        // has the offset that was in force before the clock was set back.
        const long long offset_before = utc_offset(guess - day_seconds);
        if (offset_before > target - guess) {
            const std::time_t earlier = target - offset_before;
            if (wall_at(earlier) == target) return earlier;
        }
        return guess;
    }
    // The clock jumps over this reading; mktime has moved it to one side of
    // the jump by the jump's length. The jump itself is the moment sought.
    std::time_t before = guess - 2 * day_seconds;
    std::time_t after = guess + 2 * day_seconds;
    while (after - before > 1) {
        const std::time_t middle = before + (after - before) / 2;
        (wall_at(middle) >= target ? after : before) = middle;
    }
    return after;
}

std::optional<std::time_t> next_fire_time(const CalendarPattern& pattern, std::time_t after) {
    if (!any_given(pattern)) return std::nullopt;
    const ResolvedPattern p = resolve(pattern);
    // The only patterns that can never match in any year; others that cannot
    // (a past year) end at once in the search.
    if (!every(p.month) && !every(p.day) && p.day.value > days_in_month(2000, p.month.value))
        return std::nullopt;
    WallTime from = latest_reading(after) + 1;
    for (;;) {
        const std::optional<WallTime> reading = next_match(p, from);
        if (!reading) return std::nullopt;
        const std::optional<std::time_t> moment = first_time_at(civil(*reading));
        if (!moment) return std::nullopt;
        if (*moment > after) return moment;
        from = *reading + 1;
    }
}

}  // namespace morvane
