// Condition readings taken off the timer thread: a reading that takes long
// delays no moment and no reading of another kind; and how long a condition
// has held is counted on the boot time, which setting the clock does not
// move.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "backend/runner/scheduler.h"
#include "core/date_time.h"
#include "eventually.h"
#include "fake_notices.h"
#include "manual_clock.h"
#include "reading_fakes.h"
#include "recorded_runs.h"

using namespace std::chrono_literals;
using morvane::ConditionKind;
using morvane::ConditionTrigger;
using morvane::Scheduler;
using TimePoint = morvane::Clock::TimePoint;

namespace {

std::time_t seconds(TimePoint moment) { return std::chrono::system_clock::to_time_t(moment); }

const TimePoint start =
    std::chrono::system_clock::from_time_t(morvane::to_epoch({2026, 12, 24, 12, 0, 30}));

ConditionTrigger program(const std::string& name) {
    return {ConditionKind::program_ended, name, 0, 0, 0};
}

// The input's idle time never comes in: the programs' samples go on every
// two seconds, one's end is warned of and acted on in time, and a date task
// runs at its moment, all while that one reading is still under way.
TEST(ConditionReadings, AReadingThatNeverEndsDelaysNoMomentAndNoOtherReading) {
    ManualClock clock(start);
    FakeNotices notices;
    Sampler sampler;
    Runs date_runs, runs;
    States states;
    {
        Scheduler scheduler(clock, notices, sampler);
        // A failed check leaves with the reading still held, which the
        // scheduler waits for as it goes: let it through first.
        struct OpenAtEnd {
            decltype(sampler.input_gate)& gate;
            ~OpenAtEnd() { gate.open(); }
        } open_at_end{sampler.input_gate};
        scheduler.on_condition_state(states.report());
        scheduler.add_condition_job(runs.action(), {ConditionKind::user_away, {}, 0, 0, 1}, "away");
        scheduler.add_condition_job(runs.action(), program("dummy"), "program");
        scheduler.add_condition_job(runs.action(), program("other"), "other");
        const TimePoint due = start + 90s;
        ASSERT_EQ(scheduler.add_job(date_runs.action(), morvane::DateTrigger{seconds(due)}, "date"),
                  seconds(due));
        scheduler.start();
        ASSERT_TRUE(eventually([&] { return sampler.input_gate.entered() == 1; }));
        // Each step's program reading is reported before the next step.
        const auto step = [&](size_t readings) {
            clock.advance(2s);
            EXPECT_TRUE(eventually([&] { return states.of("other").size() >= readings; }));
            clock.settled();
        };
        ASSERT_TRUE(eventually([&] { return states.of("other").size() == 1; }));
        size_t readings = 1;
        sampler.end("dummy");
        while (clock.now() < due) step(++readings);
        ASSERT_TRUE(date_runs.reach(1));
        EXPECT_EQ(date_runs.fired()[0], due);
        // Every reading of the programs came, one per two seconds; the one
        // that ended was warned of ten seconds after it was first found
        // gone, and acted on a minute later.
        EXPECT_EQ(states.of("other").size(), 1 + 45u);
        EXPECT_EQ(states.of("program")[2], "program: program dummy ended, 8 s to go");
        // The date's warning, due while the program's shows, joins it.
        ASSERT_EQ(notices.count(), 1u);
        EXPECT_EQ(notices.requests()[0].moment, seconds(start + 2s + 10s + 60s));
        ASSERT_EQ(notices.added(0).size(), 1u);
        EXPECT_EQ(notices.added(0)[0].moment, seconds(due));
        ASSERT_TRUE(runs.reach(1));
        EXPECT_EQ(runs.fired()[0], start + 2s + 10s + 60s);
        // The idle time's one reading is still under way, and was asked for
        // once: the kind is not asked again while its reading is out.
        EXPECT_EQ(sampler.input_gate.entered(), 1);
        EXPECT_EQ(sampler.input_gate.passed(), 0);
        EXPECT_TRUE(states.of("away").empty());
        EXPECT_TRUE(scheduler.sampling());
        sampler.input_gate.open();
        EXPECT_TRUE(eventually([&] { return states.of("away").size() == 1; }));
        EXPECT_TRUE(eventually([&] { return !scheduler.sampling(); }));
    }
}

// The clock set within the longest gap counts nothing as held, either way:
// the program ended is warned of when it has been gone for ten seconds of
// the machine's time. A sleep longer than the gap starts the count again.
TEST(ConditionReadings, HowLongAConditionHeldIsCountedOnTheBootTime) {
    struct Case {
        const char* label;
        std::chrono::seconds set_by;
        std::chrono::seconds asleep;
        // From the set or the wake to the warning.
        std::chrono::seconds warned_after;
    };
    const Case cases[] = {
        {"the clock set forward 20 s", 20s, 0s, 8s},
        {"the clock set back 20 s", -20s, 0s, 8s},
        {"the clock set forward 29 s", 29s, 0s, 8s},
        {"asleep for 40 s", 0s, 40s, 10s},
    };
    for (const Case& c : cases) {
        ManualClock clock(start);
        FakeNotices notices;
        Sampler sampler;
        Runs runs;
        Scheduler scheduler(clock, notices, sampler);
        scheduler.add_condition_job(runs.action(), program("dummy"), "program");
        scheduler.start();
        const auto settle = [&] { return clock.settled([&] { return scheduler.sampling(); }); };
        settle();
        sampler.end("dummy");
        // Found gone, then gone for two seconds.
        for (int i = 0; i < 2; ++i) {
            clock.advance(2s);
            settle();
        }
        if (c.asleep > 0s)
            clock.sleep(c.asleep);
        else
            clock.set(clock.now() + c.set_by);
        const TimePoint from = clock.now();
        settle();
        std::optional<TimePoint> warned;
        for (int i = 0; i < 20 && !warned; ++i) {
            if (notices.count() > 0) {
                warned = clock.now();
                break;
            }
            clock.advance(2s);
            settle();
        }
        ASSERT_TRUE(warned) << c.label;
        EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(*warned - from).count(),
                  c.warned_after.count())
            << c.label;
    }
}

}  // namespace
