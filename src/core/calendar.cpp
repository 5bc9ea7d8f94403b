#include "core/calendar.h"

#include <algorithm>

namespace morvane {
namespace {

// A reading of the local wall clock as seconds from 1970-01-01 00:00:00, every
// day 86,400 seconds long. Readings are ordered and stepped through by plain
// arithmetic; the C library's DST rules matter only where a reading becomes a
// moment.
using WallTime = long long;

constexpr WallTime day_seconds = 86400;
constexpr int last_year = 9999;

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

// A field once the defaults are applied: every value, or exactly one.
struct Match {
    bool every = true;
    int value = 0;
};

struct ResolvedPattern {
    Match year, month, day, day_of_week, hour, minute, second;
};

// Fields from most to least significant; day_of_week picks days, so it ranks
// just below day.
ResolvedPattern resolve(const CalendarPattern& pattern) {
    ResolvedPattern r;
    const CalendarField* fields[] = {&pattern.year,        &pattern.month, &pattern.day,
                                     &pattern.day_of_week, &pattern.hour,  &pattern.minute,
                                     &pattern.second};
    Match* matches[] = {&r.year, &r.month, &r.day, &r.day_of_week, &r.hour, &r.minute, &r.second};
    const int least[] = {2000, 1, 1, 0, 0, 0, 0};
    bool finer_given = false;
    for (int i = 6; i >= 0; --i) {
        const CalendarField& field = *fields[i];
        if (field.kind == CalendarField::Kind::value)
            *matches[i] = {false, field.value};
        else if (field.kind == CalendarField::Kind::every || finer_given ||
                 matches[i] == &r.day_of_week)
            *matches[i] = {true, 0};
        else
            *matches[i] = {false, least[i]};
        finer_given = finer_given || field.kind != CalendarField::Kind::not_given;
    }
    return r;
}

bool any_given(const CalendarPattern& p) {
    for (const CalendarField* f :
         {&p.year, &p.month, &p.day_of_week, &p.day, &p.hour, &p.minute, &p.second})
        if (f->kind != CalendarField::Kind::not_given) return true;
    return false;
}

// The first day from `day` on in this month that the day and weekday fields
// allow, or 0 when none is left.
int next_day(const ResolvedPattern& p, int year, int month, int day) {
    const int last = days_in_month(year, month);
    if (!p.day.every) {
        if (p.day.value < day || p.day.value > last) return 0;
        day = p.day.value;
        return p.day_of_week.every || weekday(year, month, day) == p.day_of_week.value ? day : 0;
    }
    if (!p.day_of_week.every) day += (p.day_of_week.value - weekday(year, month, day) + 7) % 7;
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
        if (!p.year.every) {
            if (t.year > p.year.value) return std::nullopt;
            if (t.year < p.year.value) t = {p.year.value, 1, 1};
        }
        if (!p.month.every) {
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
        if (!p.hour.every) {
            if (t.hour > p.hour.value) {
                t = civil(wall({t.year, t.month, t.day}) + day_seconds);
                continue;
            }
            if (t.hour < p.hour.value) t = {t.year, t.month, t.day, p.hour.value};
        }
        if (!p.minute.every) {
            if (t.minute > p.minute.value) {
                t = civil(wall({t.year, t.month, t.day, t.hour}) + 3600);
                continue;
            }
            if (t.minute < p.minute.value) t = {t.year, t.month, t.day, t.hour, p.minute.value};
        }
        if (!p.second.every) {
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
    if (!p.month.every && !p.day.every && p.day.value > days_in_month(2000, p.month.value))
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
