#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "backend/runner/actions.h"
#include "backend/runner/scheduler.h"
#include "core/date_time.h"
#include "fake_notices.h"
#include "manual_clock.h"
#include "temp_folder.h"

using namespace std::chrono_literals;
using morvane::CalendarField;
using morvane::CalendarPattern;
using morvane::Scheduler;
using Missed = morvane::Scheduler::Missed;
using TimePoint = morvane::Clock::TimePoint;

namespace {

TimePoint at(int year, int month, int day, int hour, int minute, int second) {
    return std::chrono::system_clock::from_time_t(
        morvane::to_epoch({year, month, day, hour, minute, second}));
}

std::time_t seconds(TimePoint moment) { return std::chrono::system_clock::to_time_t(moment); }

morvane::Trigger date(TimePoint moment) { return morvane::DateTrigger{seconds(moment)}; }

// Every minute at second 0.
morvane::Trigger every_minute() {
    CalendarPattern pattern;
    pattern.second = CalendarField::exactly(0);
    return morvane::CalendarTrigger{pattern};
}

// Counts the runs of an action; a closed gate holds each run until opened.
class Runs {
  public:
    Scheduler::TimedAction action() {
        return [this](TimePoint) {
            std::unique_lock<std::mutex> lock(mutex_);
            ++started_;
            changed_.notify_all();
            changed_.wait(lock, [&] { return open_; });
        };
    }
    bool reach(int count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] { return started_ >= count; });
    }
    int started() {
        std::lock_guard<std::mutex> lock(mutex_);
        return started_;
    }
    void set_open(bool open) {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = open;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int started_ = 0;
    bool open_ = true;
};

// Whether exactly `expected` runs have started once the scheduler sleeps
// again: waited for until that many have, since on a loaded machine an
// action handed out may start a while later, then watched a moment more for
// any run beyond them.
testing::AssertionResult runs_settle_at(ManualClock& clock, Runs& runs, int expected) {
    clock.settled();
    runs.reach(expected);
    std::this_thread::sleep_for(50ms);
    clock.settled();
    const int started = runs.started();
    if (started == expected) return testing::AssertionSuccess();
    return testing::AssertionFailure() << started << " runs started, not " << expected;
}

// An action that has returned still counts as running until the scheduler
// has seen it end; a moment that comes before then is skipped.
bool all_ended(Scheduler& scheduler) {
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (scheduler.running() > 0) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Every test starts half a second into 12:00:30 on 24 December 2026.
class SchedulerTest : public ::testing::Test {
  protected:
    const TimePoint start = at(2026, 12, 24, 12, 0, 30) + 500ms;

    void advance_to(TimePoint moment) {
        clock.advance(std::chrono::duration_cast<std::chrono::milliseconds>(moment - clock.now()));
    }

    ManualClock clock{start};
    Runs runs;
    FakeNotices notices;
    morvane::SystemConditionSampler sampler;
    Scheduler scheduler{clock, notices, sampler};
};

TEST_F(SchedulerTest, ADateJobRunsOnceAtItsMomentAndNeverBefore) {
    const TimePoint due = at(2026, 12, 24, 12, 0, 40);
    EXPECT_EQ(scheduler.add_job(runs.action(), date(due)), seconds(due));
    scheduler.start();
    EXPECT_EQ(clock.settled(), due);

    advance_to(due - 1ms);
    EXPECT_TRUE(runs_settle_at(clock, runs, 0));
    clock.advance(1ms);
    ASSERT_TRUE(runs.reach(1));
    EXPECT_EQ(clock.settled(), std::nullopt);
    clock.advance(24h);
    EXPECT_TRUE(runs_settle_at(clock, runs, 1));
}

// A date already past when the job is added still runs if it is at most 60
// seconds late; later than that it never runs.
TEST_F(SchedulerTest, ADatePastAtTheStartRunsOnlyWithinTheGrace) {
    const std::pair<std::chrono::seconds, bool> cases[] = {
        {0s, true}, {1s, true}, {60s, true}, {61s, false}, {3600s, false}};
    for (const auto& [late, runs_at_all] : cases) {
        ManualClock clock(start);
        Runs runs;
        FakeNotices notices;
        Scheduler scheduler(clock, notices, sampler);
        const TimePoint due = at(2026, 12, 24, 12, 0, 30) - late;
        auto first = scheduler.add_job(runs.action(), date(due));
        scheduler.start();
        if (runs_at_all) {
            EXPECT_EQ(first, seconds(due)) << late.count() << " s late";
            EXPECT_TRUE(runs.reach(1)) << late.count() << " s late";
        } else {
            EXPECT_EQ(first, std::nullopt) << late.count() << " s late";
            EXPECT_TRUE(runs_settle_at(clock, runs, 0)) << late.count() << " s late";
        }
    }
}

// The same rule holds when the scheduler wakes late (the machine was busy or
// asleep) and when the user sets the clock forward past the moment.
TEST_F(SchedulerTest, AMomentPassedByALateWakeOrAClockSetForwardRunsOnlyWithinTheGrace) {
    struct Case {
        bool clock_set;
        std::chrono::seconds late;
        bool runs_at_all;
    };
    const Case cases[] = {{false, 30s, true}, {false, 60s, true}, {false, 61s, false},
                          {true, 30s, true},  {true, 60s, true},  {true, 120s, false},
                          {true, 24h, false}};
    for (const auto& c : cases) {
        ManualClock clock(start);
        Runs runs;
        FakeNotices notices;
        Scheduler scheduler(clock, notices, sampler);
        const TimePoint due = at(2026, 12, 24, 12, 0, 40);
        scheduler.add_job(runs.action(), date(due));
        scheduler.start();
        clock.settled();
        if (c.clock_set)
            clock.set(due + c.late);
        else
            clock.advance(
                std::chrono::duration_cast<std::chrono::milliseconds>(due + c.late - clock.now()));
        EXPECT_TRUE(runs_settle_at(clock, runs, c.runs_at_all ? 1 : 0))
            << (c.clock_set ? "clock set " : "woke ") << c.late.count() << " s late";
        EXPECT_EQ(clock.settled(), std::nullopt);
    }
}

TEST_F(SchedulerTest, AClockSetBackFindsTheCalendarMomentsAgainButKeepsDates) {
    const TimePoint due = at(2026, 12, 24, 12, 0, 50);
    scheduler.add_job(runs.action(), date(due));
    Runs minutes;
    EXPECT_EQ(scheduler.add_job(minutes.action(), every_minute()),
              seconds(at(2026, 12, 24, 12, 1, 0)));
    scheduler.start();
    EXPECT_EQ(clock.settled(), due);

    clock.set(at(2026, 12, 24, 11, 0, 10));
    EXPECT_EQ(clock.settled(), at(2026, 12, 24, 11, 1, 0));
    advance_to(at(2026, 12, 24, 11, 1, 0));
    EXPECT_TRUE(minutes.reach(1));
    EXPECT_EQ(clock.settled(), at(2026, 12, 24, 11, 2, 0));
    EXPECT_TRUE(all_ended(scheduler));

    clock.set(at(2026, 12, 24, 12, 0, 45));
    EXPECT_EQ(clock.settled(), due);
    advance_to(due);
    EXPECT_TRUE(runs.reach(1));
}

TEST_F(SchedulerTest, ACalendarJobRunsAtEachOfItsMoments) {
    scheduler.add_job(runs.action(), every_minute());
    scheduler.start();
    for (int minute = 1; minute <= 3; ++minute) {
        const TimePoint due = at(2026, 12, 24, 12, minute, 0);
        EXPECT_EQ(clock.settled(), due);
        advance_to(due);
        EXPECT_TRUE(runs.reach(minute));
        EXPECT_TRUE(all_ended(scheduler));
    }
}

// A run late by a little does not make up the moments it passed: the next
// moment is the first one after now.
TEST_F(SchedulerTest, ACalendarJobWokenLateRunsOnceAndGoesOnFromNow) {
    scheduler.add_job(runs.action(), every_minute());
    scheduler.start();
    clock.settled();
    clock.advance(30s + 59s);
    EXPECT_TRUE(runs_settle_at(clock, runs, 1));
    EXPECT_EQ(clock.settled(), at(2026, 12, 24, 12, 2, 0));

    clock.advance(10min);
    EXPECT_TRUE(runs_settle_at(clock, runs, 1));
    EXPECT_EQ(clock.settled(), at(2026, 12, 24, 12, 12, 0));
}

TEST_F(SchedulerTest, AnActionNeverRunsTwiceAtOnceAndASlowOneDelaysNoOther) {
    scheduler.add_job(runs.action(), every_minute());
    Runs other;
    scheduler.add_job(other.action(), date(at(2026, 12, 24, 12, 2, 0)));
    scheduler.start();
    runs.set_open(false);

    advance_to(at(2026, 12, 24, 12, 1, 0));
    ASSERT_TRUE(runs.reach(1));
    advance_to(at(2026, 12, 24, 12, 2, 0));
    EXPECT_TRUE(other.reach(1));
    EXPECT_TRUE(runs_settle_at(clock, runs, 1));
    EXPECT_EQ(clock.settled(), at(2026, 12, 24, 12, 3, 0));

    runs.set_open(true);
    EXPECT_TRUE(all_ended(scheduler));
    advance_to(at(2026, 12, 24, 12, 3, 0));
    EXPECT_TRUE(runs.reach(2));
}

// The action threads are made with the scheduler and no more are made later,
// so a thousand actions due at once wait their turn on those few instead of
// each needing a thread of its own, which the system may refuse.
TEST_F(SchedulerTest, ManyActionsDueAtOnceRunOnTheFixedActionThreadsAndNoneIsLost) {
    const TimePoint due = at(2026, 12, 24, 12, 0, 40);
    for (int i = 0; i < 1000; ++i) scheduler.add_job(runs.action(), date(due));
    scheduler.start();
    runs.set_open(false);
    advance_to(due);
    ASSERT_TRUE(runs.reach(Scheduler::action_threads));
    EXPECT_TRUE(runs_settle_at(clock, runs, Scheduler::action_threads));
    EXPECT_EQ(scheduler.running(), 1000);

    runs.set_open(true);
    EXPECT_TRUE(runs.reach(1000));
    EXPECT_TRUE(all_ended(scheduler));
    EXPECT_EQ(runs.started(), 1000);
}

// An action is told when it was handed out, not when a thread came free.
TEST_F(SchedulerTest, AnActionIsToldTheMomentItFired) {
    const TimePoint due = at(2026, 12, 24, 12, 0, 40);
    std::mutex mutex;
    std::vector<TimePoint> told;
    for (int i = 0; i < Scheduler::action_threads + 2; ++i)
        scheduler.add_job(Scheduler::TimedAction([&](TimePoint fired) {
                              runs.action()(fired);
                              std::lock_guard<std::mutex> lock(mutex);
                              told.push_back(fired);
                          }),
                          date(due));
    scheduler.start();
    runs.set_open(false);
    advance_to(due + 200ms);
    ASSERT_TRUE(runs.reach(Scheduler::action_threads));
    clock.settled();
    clock.advance(5s);
    runs.set_open(true);
    ASSERT_TRUE(all_ended(scheduler));
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(told, std::vector<TimePoint>(Scheduler::action_threads + 2, due + 200ms));
}

// The action log's line gives the clock at the logged call. An action that
// waited for a free action thread, all of them busy with slow actions due a
// second before it, is logged when it runs, later than its moment by as long
// as it waited.
TEST_F(SchedulerTest, ALoggedLineGivesTheTimeItsActionRanNotItsMoment) {
    const std::filesystem::path folder = morvane::test::new_test_folder("morvane-scheduler-");
    const auto logged = morvane::wrap({"act_1", [] { return morvane::platform::Status{}; }},
                                      (folder / "logs").string());
    const TimePoint due = at(2026, 12, 24, 12, 1, 0);
    for (int i = 0; i < Scheduler::action_threads; ++i)
        scheduler.add_job(runs.action(), date(due - 1s));
    scheduler.add_job([&](TimePoint fired) { logged(morvane::Json::object(), clock, fired); },
                      date(due));
    scheduler.start();
    runs.set_open(false);
    advance_to(due - 1s);
    ASSERT_TRUE(runs.reach(Scheduler::action_threads));
    advance_to(due);
    clock.settled();
    clock.advance(3s);
    EXPECT_FALSE(std::filesystem::exists(folder / "logs"));
    runs.set_open(true);
    ASSERT_TRUE(all_ended(scheduler));
    EXPECT_EQ(read_all(folder / "logs"), "2026-12-24 12:01:03-act_1-()-{}\n");
    std::filesystem::remove_all(folder);
}

// An action that throws has not run: what it said is reported (the runner
// puts it into drennet.status, where the user looks), and its action thread
// goes on to the next action.
TEST_F(SchedulerTest, AnActionThatThrowsIsReportedAndItsThreadGoesOn) {
    std::mutex mutex;
    std::vector<morvane::StatusLine> reported;
    scheduler.on_action_failed([&](const morvane::StatusLine& line) {
        std::lock_guard<std::mutex> lock(mutex);
        reported.push_back(line);
    });
    const TimePoint due = at(2026, 12, 24, 12, 0, 40);
    // One action thread runs them all, so that one lost would be seen.
    for (int i = 0; i < Scheduler::action_threads; ++i) {
        scheduler.add_job([](TimePoint) { throw std::runtime_error("no memory for the command"); },
                          date(due));
        scheduler.add_job([](TimePoint) { throw 42; }, date(due + 1s));
    }
    scheduler.add_job(runs.action(), date(due + 2s));
    scheduler.start();
    advance_to(due + 2s);
    ASSERT_TRUE(runs.reach(1));
    ASSERT_TRUE(all_ended(scheduler));
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(reported.size(), 2u * Scheduler::action_threads);
    std::vector<std::string> texts;
    for (const auto& line : reported) texts.push_back(morvane::status_text(line));
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts.front(), "drennet: action failed");
    EXPECT_EQ(texts.back(), "drennet: action failed: no memory for the command");
}

TEST_F(SchedulerTest, SleepsUntilTheNextMomentWithoutWakingBefore) {
    const TimePoint due = at(2030, 1, 1, 0, 0, 0);
    scheduler.add_job(runs.action(), date(due));
    scheduler.start();
    EXPECT_EQ(clock.settled(), due - morvane::notice_lead);
    const int waits = clock.waits();
    for (int hour = 0; hour < 48; ++hour) clock.advance(1h);
    EXPECT_EQ(clock.settled(), due - morvane::notice_lead);
    EXPECT_EQ(clock.waits(), waits);
}

TEST_F(SchedulerTest, WithNothingDueItSleepsUntilWoken) {
    EXPECT_EQ(scheduler.add_job(runs.action(), date(at(2026, 12, 24, 11, 0, 0))), std::nullopt);
    scheduler.start();
    EXPECT_EQ(clock.settled(), std::nullopt);
}

TEST_F(SchedulerTest, AJobAddedAfterTheStartIsScheduled) {
    scheduler.start();
    EXPECT_EQ(clock.settled(), std::nullopt);
    const TimePoint due = at(2026, 12, 24, 12, 5, 0);
    scheduler.add_job(runs.action(), date(due));
    EXPECT_EQ(clock.settled(), due - morvane::notice_lead);
}

// Every second.
morvane::Trigger every_second() {
    CalendarPattern pattern;
    pattern.second = CalendarField::every();
    return morvane::CalendarTrigger{pattern};
}

// The moments a scheduler reports missed, as "job moment why".
class MissedLog {
  public:
    explicit MissedLog(Scheduler& scheduler) {
        scheduler.on_missed([this](const std::string& job, std::time_t moment, Missed why) {
            std::lock_guard<std::mutex> lock(mutex_);
            seen_.push_back(job + " " + morvane::format_date_time(morvane::to_local(moment)) + " " +
                            text(why));
        });
    }
    std::vector<std::string> seen() {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }
    static std::string text(Missed why) {
        switch (why) {
            case Missed::late:
                return "late";
            case Missed::asleep:
                return "asleep";
            case Missed::held:
                return "held";
        }
        return "?";
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> seen_;
};

// A runner started at logon holds off for two minutes: from 12:00:30.5 on,
// nothing runs before 12:02:30.5.
TEST_F(SchedulerTest, NothingRunsInsideTheHoldAndCalendarJobsStartAfterIt) {
    struct Case {
        const char* label;
        morvane::Trigger trigger;
        std::optional<TimePoint> first;
    };
    const Case cases[] = {
        {"every minute", every_minute(), at(2026, 12, 24, 12, 3, 0)},
        {"every second", every_second(), at(2026, 12, 24, 12, 2, 31)},
        {"date at the hold's last second", date(at(2026, 12, 24, 12, 2, 30)), std::nullopt},
        {"date just after the hold", date(at(2026, 12, 24, 12, 2, 31)),
         at(2026, 12, 24, 12, 2, 31)},
        {"date past, within the grace", date(at(2026, 12, 24, 12, 0, 10)), std::nullopt},
        {"date later", date(at(2026, 12, 24, 12, 5, 0)), at(2026, 12, 24, 12, 5, 0)},
    };
    for (const auto& c : cases) {
        ManualClock clock(start);
        Runs runs;
        FakeNotices notices;
        Scheduler scheduler(clock, notices, sampler);
        EXPECT_EQ(scheduler.hold(120s), start + 120s);
        auto first = scheduler.add_job(runs.action(), c.trigger);
        EXPECT_EQ(first, c.first ? std::optional(seconds(*c.first)) : std::nullopt) << c.label;
        scheduler.start();
        // It first wakes for the warning.
        EXPECT_EQ(clock.settled(),
                  c.first ? std::optional(*c.first - morvane::notice_lead) : std::nullopt)
            << c.label;
        clock.advance(std::chrono::duration_cast<std::chrono::milliseconds>(
            at(2026, 12, 24, 12, 2, 31) - 1ms - clock.now()));
        EXPECT_TRUE(runs_settle_at(clock, runs, 0)) << c.label;
    }
}

// The hold is two minutes of time, wherever the clock is set meanwhile: set
// forward by 100 s, it ends at 12:04:10.5 on the new clock.
TEST_F(SchedulerTest, TheHoldLastsItsTimeWhenTheClockIsSetForward) {
    MissedLog missed(scheduler);
    scheduler.hold(120s);
    const TimePoint due = at(2026, 12, 24, 12, 2, 40);
    scheduler.add_job(runs.action(), date(due), "date");
    Runs minutes;
    scheduler.add_job(minutes.action(), every_minute(), "minutes");
    scheduler.start();
    EXPECT_EQ(clock.settled(), at(2026, 12, 24, 12, 1, 40));

    clock.set(start + 100s);
    EXPECT_EQ(clock.settled(), due);
    advance_to(due);
    EXPECT_TRUE(runs_settle_at(clock, runs, 0));
    EXPECT_EQ(missed.seen(), std::vector<std::string>{"date 2026-12-24 12:02:40 held"});
    EXPECT_EQ(notices.count(), 0u) << "a moment inside the hold is not warned";
    EXPECT_EQ(clock.settled(), at(2026, 12, 24, 12, 4, 0));
    advance_to(at(2026, 12, 24, 12, 5, 0));
    EXPECT_TRUE(minutes.reach(1));
}

// The system started at 12:00:00.5. A date just before then is within the
// grace, but it came due before the machine (re)started: it never runs.
TEST_F(SchedulerTest, ADateFromBeforeTheSystemStartedNeverRunsEvenWithinTheGrace) {
    const std::pair<TimePoint, bool> cases[] = {
        {at(2026, 12, 24, 11, 59, 31), false},
        {at(2026, 12, 24, 12, 0, 0), false},
        {at(2026, 12, 24, 12, 0, 1), true},
        {at(2026, 12, 24, 12, 0, 30), true},
    };
    for (const auto& [due, runs_at_all] : cases) {
        ManualClock clock(start);
        clock.set_boot_time(at(2026, 12, 24, 12, 0, 0) + 500ms);
        Runs runs;
        FakeNotices notices;
        Scheduler scheduler(clock, notices, sampler);
        const std::string label = morvane::format_date_time(morvane::to_local(seconds(due)));
        auto first = scheduler.add_job(runs.action(), date(due));
        scheduler.start();
        EXPECT_EQ(first, runs_at_all ? std::optional(seconds(due)) : std::nullopt) << label;
        EXPECT_TRUE(runs_settle_at(clock, runs, runs_at_all ? 1 : 0)) << label;
    }
}

// A date at 12:00:40, and a wake after it: the machine slept from 12:00:30.5
// until then, or was only busy. Asleep, the moment is missed even within the
// grace, whether the wait ends at the wake or the timer fires late.
TEST_F(SchedulerTest, AMomentPassedWhileAsleepIsMissedEvenWithinTheGrace) {
    struct Case {
        const char* label;
        bool asleep;
        bool wake_ends_wait;
        std::chrono::seconds late;
        bool runs;
        std::vector<std::string> missed;
    };
    const std::vector<std::string> asleep{"date 2026-12-24 12:00:40 asleep"};
    const Case cases[] = {
        {"asleep, woke 1 s late", true, true, 1s, false, asleep},
        {"asleep, woke 30 s late", true, true, 30s, false, asleep},
        {"asleep, timer fired 30 s late", true, false, 30s, false, asleep},
        {"asleep, woke an hour late", true, true, 3600s, false, asleep},
        {"busy, woke 30 s late", false, false, 30s, true, {}},
        {"busy, woke 61 s late", false, false, 61s, false, {"date 2026-12-24 12:00:40 late"}},
    };
    for (const auto& c : cases) {
        ManualClock clock(start);
        Runs runs;
        FakeNotices notices;
        Scheduler scheduler(clock, notices, sampler);
        MissedLog missed(scheduler);
        const TimePoint due = at(2026, 12, 24, 12, 0, 40);
        scheduler.add_job(runs.action(), date(due), "date");
        scheduler.start();
        clock.settled();
        const auto length =
            std::chrono::duration_cast<std::chrono::milliseconds>(due + c.late - clock.now());
        if (c.asleep)
            clock.sleep(length, c.wake_ends_wait);
        else
            clock.advance(length);
        EXPECT_TRUE(runs_settle_at(clock, runs, c.runs ? 1 : 0)) << c.label;
        EXPECT_EQ(clock.settled(), std::nullopt) << c.label;
        EXPECT_EQ(missed.seen(), c.missed) << c.label;
    }
}

// Asleep from 12:00:30.5 to 12:02:00.5 across two moments: the pending one is
// reported missed, and the job goes on from the wake.
TEST_F(SchedulerTest, ACalendarJobMissedWhileAsleepGoesOnFromTheWake) {
    MissedLog missed(scheduler);
    scheduler.add_job(runs.action(), every_minute(), "minutes");
    scheduler.start();
    clock.settled();
    clock.sleep(90s);
    EXPECT_EQ(clock.settled(), at(2026, 12, 24, 12, 3, 0));
    EXPECT_TRUE(runs_settle_at(clock, runs, 0));
    EXPECT_EQ(missed.seen(), std::vector<std::string>{"minutes 2026-12-24 12:01:00 asleep"});
    advance_to(at(2026, 12, 24, 12, 3, 0));
    EXPECT_TRUE(runs.reach(1));
}

// A sleep that ends before the moment leaves the moment alone.
TEST_F(SchedulerTest, ASleepThatEndsBeforeTheMomentChangesNothing) {
    const TimePoint due = at(2026, 12, 24, 12, 0, 40);
    scheduler.add_job(runs.action(), date(due));
    scheduler.start();
    clock.settled();
    clock.sleep(5s);
    EXPECT_EQ(clock.settled(), due);
    advance_to(due);
    EXPECT_TRUE(runs.reach(1));
}

}  // namespace
