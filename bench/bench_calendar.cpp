// The next moment of a calendar pattern, for patterns the editor makes every
// day and for the ones that make the search go furthest.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <optional>

#include "core/calendar.h"

namespace {

using morvane::CalendarField;
using morvane::CalendarPattern;

CalendarField value(int v) { return CalendarField::exactly(v); }

// The search starts `later_by` seconds after the first moment the wall clock
// shows `after`: an hour later, in a repeated hour, is its second pass.
struct Case {
    const char* zone;
    CalendarPattern pattern;
    morvane::LocalDateTime after;
    std::time_t later_by = 0;
};

void next_moment(benchmark::State& state, const Case& c) {
    setenv("TZ", c.zone, 1);
    tzset();
    const std::optional<std::time_t> first = morvane::first_time_at(c.after);
    if (!first) {
        state.SkipWithError("the start is beyond this system's clock");
        return;
    }
    const std::time_t after = *first + c.later_by;
    if (c.later_by != 0 && morvane::to_local(after) != c.after) {
        state.SkipWithError("the start is not inside a repeated hour");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(morvane::next_fire_time(c.pattern, after));
}

constexpr morvane::LocalDateTime today{2026, 12, 24, 10, 0, 0};

CalendarPattern pattern(CalendarField year, CalendarField month, CalendarField day_of_week,
                        CalendarField day, CalendarField hour, CalendarField minute,
                        CalendarField second) {
    return {year, month, day_of_week, day, hour, minute, second};
}

const CalendarField none{};
const CalendarField every = CalendarField::every();

BENCHMARK_CAPTURE(next_moment, daily_23_30,
                  Case{"Asia/Shanghai", pattern(none, none, none, none, value(23), value(30), none),
                       today});
BENCHMARK_CAPTURE(next_moment, every_second,
                  Case{"Asia/Shanghai", pattern(none, none, none, none, none, none, every), today});
BENCHMARK_CAPTURE(next_moment, monday_at_8,
                  Case{"Asia/Shanghai", pattern(none, none, value(0), none, value(8), none, none),
                       today});
BENCHMARK_CAPTURE(next_moment, feb_30_never,
                  Case{"Asia/Shanghai", pattern(none, value(2), none, value(30), none, none, none),
                       today});
BENCHMARK_CAPTURE(next_moment, feb_29_on_a_monday_2044,
                  Case{"Asia/Shanghai",
                       pattern(none, value(2), value(0), value(29), none, none, none), today});
BENCHMARK_CAPTURE(next_moment, feb_29_on_a_monday_none_before_10000,
                  Case{"Asia/Shanghai",
                       pattern(none, value(2), value(0), value(29), none, none, none),
                       {9990, 1, 1}});
BENCHMARK_CAPTURE(next_moment, day_31_on_a_monday,
                  Case{"Asia/Shanghai", pattern(none, none, value(0), value(31), none, none, none),
                       today});
BENCHMARK_CAPTURE(next_moment, new_york_daily_23_30,
                  Case{"America/New_York",
                       pattern(none, none, none, none, value(23), value(30), none), today});
BENCHMARK_CAPTURE(next_moment, new_york_in_the_gap,
                  Case{"America/New_York",
                       pattern(none, none, none, none, value(2), value(30), none),
                       {2026, 3, 8, 1, 0, 0}});
// 01:30 on the second pass through the repeated hour (the clock went back
// from 02:00 to 01:00 half an hour before): every reading up to 01:59:59 has
// been shown once already, so the search must look past them.
BENCHMARK_CAPTURE(next_moment, new_york_every_second_in_the_repeat,
                  Case{"America/New_York",
                       pattern(none, none, none, none, none, none, every),
                       {2026, 11, 1, 1, 30, 0},
                       3600});

}  // namespace
