// The field-by-field search checked against a slow, plain one that looks at
// every second of a short horizon, on random patterns (the same ones on every
// run), in zones with and without DST changes.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <vector>

#include "core/calendar.h"
#include "local_time.h"

namespace {

using morvane::CalendarField;
using morvane::CalendarPattern;
using morvane::test::describe;
using morvane::test::ScopedTimeZone;

constexpr int not_given = -2;
constexpr int every = -1;

// Fields from most to least significant.
enum { year, month, day, day_of_week, hour, minute, second, field_count };
const char* const field_names[] = {"year", "month",  "day",   "day_of_week",
                                   "hour", "minute", "second"};

struct Pattern {
    int fields[field_count];

    CalendarPattern to_calendar() const {
        auto field = [&](int i) {
            return fields[i] == not_given ? CalendarField{}
                   : fields[i] == every   ? CalendarField::every()
                                          : CalendarField::exactly(fields[i]);
        };
        return {field(year), field(month),  field(day_of_week), field(day),
                field(hour), field(minute), field(second)};
    }
};

std::string text(const Pattern& p) {
    std::ostringstream out;
    for (int i = 0; i < field_count; ++i) {
        if (p.fields[i] == not_given) continue;
        out << field_names[i] << '=';
        if (p.fields[i] == every)
            out << '*';
        else
            out << p.fields[i];
        out << ' ';
    }
    return out.str();
}

// The rules as stated: a value matches itself, "*" everything; a field not
// given matches everything when a less significant one is given (day_of_week
// always), and otherwise only its least value.
bool matches(const Pattern& p, long long reading) {
    const std::time_t as_utc = static_cast<std::time_t>(reading);
    std::tm tm{};
    gmtime_r(&as_utc, &tm);
    const int values[field_count] = {
        tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, (tm.tm_wday + 6) % 7,
        tm.tm_hour,        tm.tm_min,     tm.tm_sec};
    const int least[field_count] = {0, 1, 1, 0, 0, 0, 0};
    for (int i = 0; i < field_count; ++i) {
        int rule = p.fields[i];
        if (rule == not_given) {
            bool finer_given = false;
            for (int j = i + 1; j < field_count; ++j) finer_given |= p.fields[j] != not_given;
            rule = finer_given || i == day_of_week ? every : least[i];
        }
        if (rule != every && rule != values[i]) return false;
    }
    return true;
}

long long wall_reading(std::time_t moment) { return moment + morvane::test::utc_offset_at(moment); }

// Every second from `after` to `until`: a moment fires when the wall clock
// passes a matching reading it has not shown before, so a reading skipped by
// a forward jump fires at the jump and a repeated one fires once. The scan
// starts early enough to know which readings were shown before `after`: no
// zone here sets its clock back by more than an hour.
std::vector<std::time_t> fires_by_scanning(const Pattern& p, std::time_t after, std::time_t until) {
    std::vector<std::time_t> fires;
    constexpr std::time_t lead = 2 * 3600;
    long long latest = wall_reading(after - lead) - 1;
    for (std::time_t t = after - lead; t <= until; ++t) {
        const long long reading = wall_reading(t);
        if (reading <= latest) continue;
        bool fires_now = false;
        for (long long r = latest + 1; r <= reading && !fires_now; ++r) fires_now = matches(p, r);
        if (fires_now && t > after) fires.push_back(t);
        latest = reading;
    }
    return fires;
}

std::vector<std::time_t> fires_by_search(const Pattern& p, std::time_t after, std::time_t until) {
    std::vector<std::time_t> fires;
    const CalendarPattern pattern = p.to_calendar();
    for (std::time_t t = after;;) {
        const std::optional<std::time_t> next = morvane::next_fire_time(pattern, t);
        if (!next || *next > until) break;
        if (*next <= t) {
            ADD_FAILURE() << text(p) << "not later than " << describe(t);
            break;
        }
        fires.push_back(t = *next);
    }
    return fires;
}

struct Zone {
    const char* name;
    int year;  // the year whose offset changes the starts crowd around
};

void PrintTo(const Zone& zone, std::ostream* out) { *out << zone.name; }

class AgainstScanning : public ::testing::TestWithParam<Zone> {};

// Lord Howe moves its clocks by half an hour; Apia skipped 30 December 2011.
INSTANTIATE_TEST_SUITE_P(Zones, AgainstScanning,
                         ::testing::Values(Zone{"Asia/Shanghai", 2026},
                                           Zone{"America/New_York", 2026},
                                           Zone{"Australia/Lord_Howe", 2026},
                                           Zone{"Pacific/Apia", 2011}),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             return name.substr(name.find('/') + 1);
                         });

std::vector<std::time_t> offset_changes(int year) {
    std::vector<std::time_t> changes;
    const std::time_t begin = morvane::to_epoch({year, 1, 1});
    const std::time_t end = morvane::to_epoch({year + 1, 1, 1});
    for (std::time_t t = begin; t < end; t += 900)
        if (morvane::test::utc_offset_at(t) != morvane::test::utc_offset_at(t + 900))
            changes.push_back(t);
    return changes;
}

TEST_P(AgainstScanning, SameMomentsOverTwoDays) {
    ScopedTimeZone zone(GetParam().name);
    if (!zone.available()) GTEST_SKIP() << GetParam().name << " cannot be set up here";
    const std::vector<std::time_t> changes = offset_changes(GetParam().year);
    std::mt19937 random(20261224);
    auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
    auto below = [&](int bound) { return static_cast<int>(random() % bound); };
    constexpr std::time_t horizon = 2 * 86400;

    for (int run = 0; run < 100; ++run) {
        const std::time_t year_start = morvane::to_epoch({GetParam().year, 1, 1});
        const std::time_t after =
            !changes.empty() && chance(60)
                ? changes[below(static_cast<int>(changes.size()))] - below(2 * 86400) + 4 * 3600
                : year_start + below(3 * 365 * 86400);
        const morvane::LocalDateTime local = morvane::to_local(after);

        // Values near the start, so that most patterns fire within the horizon.
        auto pick = [&](int given_percent, int every_percent, int value) {
            if (!chance(given_percent)) return not_given;
            return chance(every_percent) ? every : value;
        };
        Pattern p{};
        p.fields[year] = pick(40, 40, local.year + (chance(10) ? 1 : 0));
        p.fields[month] = pick(40, 40, local.month);
        p.fields[day] = pick(50, 30, std::min(31, local.day + below(3)));
        p.fields[day_of_week] = pick(30, 30, below(7));
        p.fields[hour] = pick(60, 30, chance(50) ? below(4) : below(24));
        p.fields[minute] = pick(60, 30, chance(30) ? 0 : chance(30) ? 30 : below(60));
        p.fields[second] = pick(50, 40, chance(50) ? 0 : below(60));
        bool any = false;
        for (int field : p.fields) any |= field != not_given;
        if (!any) p.fields[minute] = below(60);

        const std::vector<std::time_t> expected = fires_by_scanning(p, after, after + horizon);
        const std::vector<std::time_t> found = fires_by_search(p, after, after + horizon);
        size_t same = 0;
        while (same < expected.size() && same < found.size() && expected[same] == found[same])
            ++same;
        if (same == expected.size() && same == found.size()) continue;
        ADD_FAILURE() << text(p) << "after " << describe(after) << ": fire " << same << " expected "
                      << (same < expected.size() ? describe(expected[same]) : "none") << ", found "
                      << (same < found.size() ? describe(found[same]) : "none");
    }
}

}  // namespace
