// What the scheduler tells of each job's next moment, which is how the
// runner knows when to keep the machine awake and when to wake it.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "backend/runner/scheduler.h"
#include "core/date_time.h"
#include "eventually.h"
#include "fake_notices.h"
#include "manual_clock.h"

using namespace std::chrono_literals;
using morvane::Scheduler;
using TimePoint = morvane::Clock::TimePoint;

namespace {

TimePoint at(int hour, int minute, int second) {
    return std::chrono::system_clock::from_time_t(
        morvane::to_epoch({2026, 12, 24, hour, minute, second}));
}
std::time_t seconds(TimePoint moment) { return std::chrono::system_clock::to_time_t(moment); }

struct Told {
    std::optional<std::time_t> due;
    bool waiting = false;
    friend bool operator==(const Told& a, const Told& b) {
        return a.due == b.due && a.waiting == b.waiting;
    }
};

void PrintTo(const Told& told, std::ostream* out) {
    *out << (told.due ? morvane::format_date_time(morvane::to_local(*told.due)) : "no moment")
         << (told.waiting ? ", waiting" : ", done");
}

// Every test starts half a second into 12:00:30 on 24 December 2026 and keeps
// the last thing told of each job.
class SchedulerMoments : public ::testing::Test {
  protected:
    SchedulerMoments() {
        scheduler.on_moment(
            [this](const std::string& job, std::optional<std::time_t> due, bool waiting) {
                std::lock_guard<std::mutex> lock(mutex);
                told[job] = {due, waiting};
            });
    }
    std::optional<Told> last(const std::string& job) {
        std::lock_guard<std::mutex> lock(mutex);
        const auto found = told.find(job);
        if (found == told.end()) return std::nullopt;
        return found->second;
    }
    void advance_to(TimePoint moment) {
        clock.advance(std::chrono::duration_cast<std::chrono::milliseconds>(moment - clock.now()));
    }

    ManualClock clock{at(12, 0, 30) + 500ms};
    FakeNotices notices;
    morvane::SystemConditionSampler sampler;
    Scheduler scheduler{clock, notices, sampler};
    std::mutex mutex;
    std::map<std::string, Told> told;
};

Scheduler::TimedAction nothing() {
    return [](TimePoint) {};
}

TEST_F(SchedulerMoments, ADateWaitsWithItsMomentUntilItHasRun) {
    const TimePoint due = at(12, 5, 0);
    scheduler.add_job(nothing(), morvane::DateTrigger{seconds(due)}, "date");
    EXPECT_EQ(last("date"), (Told{seconds(due), true}));
    scheduler.start();
    advance_to(due);
    EXPECT_TRUE(eventually([&] { return last("date") == Told{std::nullopt, false}; }));
}

TEST_F(SchedulerMoments, ACalendarPatternIsToldEachNextMoment) {
    morvane::CalendarPattern pattern;
    pattern.second = morvane::CalendarField::exactly(0);
    scheduler.add_job(nothing(), morvane::CalendarTrigger{pattern}, "minutely");
    EXPECT_EQ(last("minutely"), (Told{seconds(at(12, 1, 0)), true}));
    scheduler.start();
    advance_to(at(12, 1, 0));
    EXPECT_TRUE(eventually([&] { return last("minutely") == Told{seconds(at(12, 2, 0)), true}; }));
}

TEST_F(SchedulerMoments, AConditionWaitsWithoutAMoment) {
    const morvane::ConditionTrigger condition{morvane::ConditionKind::program_ended, "dummy", 0, 0,
                                              0};
    scheduler.add_condition_job(nothing(), condition, "condition");
    EXPECT_EQ(last("condition"), (Told{std::nullopt, true}));
}

// After the clock is set back, a calendar job's moment is found again from
// the new time, and told.
TEST_F(SchedulerMoments, AMomentFoundAgainAfterTheClockIsSetIsTold) {
    morvane::CalendarPattern pattern;
    pattern.minute = morvane::CalendarField::exactly(30);
    pattern.second = morvane::CalendarField::exactly(0);
    scheduler.add_job(nothing(), morvane::CalendarTrigger{pattern}, "half past");
    EXPECT_EQ(last("half past"), (Told{seconds(at(12, 30, 0)), true}));
    scheduler.start();
    clock.settled();
    clock.set(at(10, 0, 0));
    EXPECT_TRUE(eventually([&] {
        return last("half past") == Told{seconds(at(10, 30, 0)), true};
    }));
}

}  // namespace
