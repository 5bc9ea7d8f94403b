// Condition jobs in the scheduler, with a clock that only the test moves and
// a machine whose program the test starts and ends.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "backend/runner/scheduler.h"
#include "core/date_time.h"
#include "fake_notices.h"
#include "manual_clock.h"
#include "recorded_runs.h"

using namespace std::chrono_literals;
using morvane::NoticeAnswer;
using morvane::Scheduler;
using TimePoint = morvane::Clock::TimePoint;

namespace {

std::time_t seconds(TimePoint moment) { return std::chrono::system_clock::to_time_t(moment); }

// Whether the program runs is the test's to say.
class ProgramSampler : public morvane::ConditionSampler {
  public:
    std::optional<std::vector<bool>> programs_running(
        const std::vector<std::string>& programs) override {
        std::lock_guard<std::mutex> lock(mutex_);
        ++samples_;
        if (!running_) return std::nullopt;
        return std::vector<bool>(programs.size(), *running_);
    }
    std::optional<morvane::platform::CpuTimes> cpu_times() override { return std::nullopt; }
    std::optional<morvane::platform::NetworkBytes> network_bytes() override { return std::nullopt; }
    std::optional<std::chrono::milliseconds> input_idle() override { return std::nullopt; }
    // Whether the program runs; none: the system does not say.
    void set_running(std::optional<bool> running) {
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = running;
    }
    int samples() {
        std::lock_guard<std::mutex> lock(mutex_);
        return samples_;
    }

  private:
    std::mutex mutex_;
    std::optional<bool> running_ = true;
    int samples_ = 0;
};

// Waits until the scheduler sleeps with no condition reading under way.
std::optional<TimePoint> settled(ManualClock& clock, Scheduler& scheduler) {
    return clock.settled([&] { return scheduler.sampling(); });
}

const morvane::ConditionTrigger dummy{morvane::ConditionKind::program_ended, "dummy", 0, 0, 0};

// Every test starts at 12:00:30 on 24 December 2026 with the program
// running, and samples once at the start.
class ConditionJobTest : public ::testing::Test {
  protected:
    ConditionJobTest() {
        scheduler.on_condition_state([this](const std::string& job,
                                            const morvane::ConditionState& state, bool read) {
            std::lock_guard<std::mutex> lock(mutex);
            const std::string line =
                job + ": " + morvane::condition_state_text(state) + (read ? "" : " (no reading)");
            if (states.empty() || states.back() != line) states.push_back(line);
        });
        scheduler.on_answered([this](const Scheduler::Answered& a) {
            std::lock_guard<std::mutex> lock(mutex);
            answers.push_back(a.next ? morvane::format_date_time(morvane::to_local(*a.next))
                                     : "done");
        });
    }

    void add_and_start() {
        const morvane::ConditionState first =
            scheduler.add_condition_job(runs.action(), dummy, "task 0", {"转码后", "关机"});
        EXPECT_EQ(morvane::condition_state_text(first), "program dummy not seen");
        scheduler.start();
        EXPECT_EQ(settled(clock, scheduler), start + 2s);
    }

    // Moves the clock on by one sampling interval and waits for the
    // scheduler to sleep again; returns what it sleeps until.
    std::optional<TimePoint> step() {
        clock.advance(2s);
        return settled(clock, scheduler);
    }

    // Steps until a warning shows, at most `limit` steps; the moment it shows.
    std::optional<TimePoint> step_until_warned(size_t warnings, int limit) {
        for (int i = 0; i < limit; ++i) {
            step();
            if (notices.count() >= warnings) return clock.now();
        }
        return std::nullopt;
    }

    std::vector<std::string> reported() {
        std::lock_guard<std::mutex> lock(mutex);
        return states;
    }

    const TimePoint start =
        std::chrono::system_clock::from_time_t(morvane::to_epoch({2026, 12, 24, 12, 0, 30}));
    ManualClock clock{start};
    FakeNotices notices;
    ProgramSampler sampler;
    Runs runs;
    Scheduler scheduler{clock, notices, sampler};
    std::mutex mutex;
    std::vector<std::string> states;
    std::vector<std::string> answers;
};

TEST_F(ConditionJobTest, AProgramsEndWarnsAtOnceAndRunsTheActionAMinuteLaterOnce) {
    add_and_start();
    for (int i = 0; i < 3; ++i) step();
    sampler.set_running(false);
    const TimePoint ended = start + 8s;
    const std::optional<TimePoint> warned = step_until_warned(1, 20);
    ASSERT_TRUE(warned);
    // First found gone at the sample after it ended, and gone for ten
    // seconds from there.
    EXPECT_EQ(*warned, ended + 10s);
    const morvane::NoticeRequest request = notices.requests()[0];
    EXPECT_EQ(request.moment, seconds(*warned + 60s));
    ASSERT_EQ(request.tasks.size(), 1u);
    EXPECT_EQ(request.tasks[0].name, "转码后");
    EXPECT_EQ(runs.fired().size(), 0u);

    // Sampled on meanwhile, every two seconds, until the action runs.
    while (clock.now() < *warned + 58s) step();
    EXPECT_EQ(runs.fired().size(), 0u);
    EXPECT_EQ(step(), std::nullopt);
    ASSERT_TRUE(runs.reach(1));
    EXPECT_EQ(runs.fired()[0], *warned + 60s);
    EXPECT_TRUE(notices.reach_closed(0));
    // Done: nothing wakes the scheduler any more.
    const int samples = sampler.samples();
    clock.advance(1h);
    EXPECT_EQ(settled(clock, scheduler), std::nullopt);
    EXPECT_EQ(sampler.samples(), samples);
    EXPECT_EQ(notices.count(), 1u);

    const std::vector<std::string> expected = {
        "task 0: program dummy running",          "task 0: program dummy ended, 10 s to go",
        "task 0: program dummy ended, 8 s to go", "task 0: program dummy ended, 6 s to go",
        "task 0: program dummy ended, 4 s to go", "task 0: program dummy ended, 2 s to go",
        "task 0: program dummy ended, 0 s to go",
    };
    const std::vector<std::string> got = reported();
    ASSERT_GE(got.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + expected.size()), expected);
}

// Each answer to the warning: 推迟 10 分钟 checks the condition again ten
// minutes after the answer, 跳过本次 and 立即执行 are done with the task.
TEST_F(ConditionJobTest, EachAnswerDoesWhatItSays) {
    struct Case {
        const char* label;
        NoticeAnswer answer;
        size_t runs_at_answer;
        const char* reported;
    };
    const Case cases[] = {
        {"skip", NoticeAnswer::skip, 0, "done"},
        {"now", NoticeAnswer::now, 1, "done"},
    };
    for (const Case& c : cases) {
        ManualClock clock(start);
        FakeNotices notices;
        ProgramSampler sampler;
        Runs runs;
        Scheduler scheduler(clock, notices, sampler);
        scheduler.add_condition_job(runs.action(), dummy, "task 0");
        scheduler.start();
        settled(clock, scheduler);
        sampler.set_running(false);
        for (int i = 0; i < 10 && notices.count() == 0; ++i) {
            clock.advance(2s);
            settled(clock, scheduler);
        }
        ASSERT_EQ(notices.count(), 1u) << c.label;
        ASSERT_TRUE(notices.answer(0, c.answer)) << c.label;
        EXPECT_TRUE(notices.reach_closed(0)) << c.label;
        if (c.runs_at_answer) {
            ASSERT_TRUE(runs.reach(1)) << c.label;
        }
        EXPECT_EQ(settled(clock, scheduler), std::nullopt) << c.label;
        clock.advance(20min);
        EXPECT_EQ(settled(clock, scheduler), std::nullopt) << c.label;
        EXPECT_EQ(runs.fired().size(), c.runs_at_answer) << c.label;
        EXPECT_EQ(notices.count(), 1u) << c.label;
    }
}

TEST_F(ConditionJobTest, PostponingChecksAgainTenMinutesAfterTheAnswer) {
    add_and_start();
    sampler.set_running(false);
    const std::optional<TimePoint> warned = step_until_warned(1, 10);
    ASSERT_TRUE(warned);
    step();
    const TimePoint answered = clock.now();
    ASSERT_TRUE(notices.answer(0, NoticeAnswer::postpone));
    EXPECT_TRUE(notices.reach_closed(0));
    EXPECT_EQ(settled(clock, scheduler), answered + 2s);
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(answers, std::vector<std::string>{morvane::format_date_time(
                               morvane::to_local(seconds(answered + 10min)))});
    }
    // Still ended all along, but not warned before the ten minutes are up.
    while (clock.now() < answered + 10min - 2s) step();
    EXPECT_EQ(notices.count(), 1u);
    EXPECT_EQ(runs.fired().size(), 0u);
    step();
    ASSERT_EQ(notices.count(), 2u);
    EXPECT_EQ(notices.requests()[1].moment, seconds(answered + 10min + 60s));
}

TEST_F(ConditionJobTest, AProgramBackDuringThePostponementMustEndAgain) {
    add_and_start();
    sampler.set_running(false);
    ASSERT_TRUE(step_until_warned(1, 10));
    const TimePoint answered = clock.now();
    ASSERT_TRUE(notices.answer(0, NoticeAnswer::postpone));
    settled(clock, scheduler);
    sampler.set_running(true);
    while (clock.now() < answered + 15min) step();
    EXPECT_EQ(notices.count(), 1u);
    sampler.set_running(false);
    const TimePoint ended = clock.now();
    const std::optional<TimePoint> warned = step_until_warned(2, 10);
    ASSERT_TRUE(warned);
    EXPECT_EQ(*warned, ended + 12s);
}

// Samples without their reading are told as such and meet nothing.
TEST_F(ConditionJobTest, SamplesWithoutTheirReadingMeetNothing) {
    add_and_start();
    sampler.set_running(false);
    step();
    sampler.set_running(std::nullopt);
    for (int i = 0; i < 60; ++i) step();
    EXPECT_EQ(notices.count(), 0u);
    const std::vector<std::string> expected = {
        "task 0: program dummy running",
        "task 0: program dummy ended, 10 s to go",
        "task 0: program dummy ended, 10 s to go (no reading)",
    };
    EXPECT_EQ(reported(), expected);
}

// A runner started at logon: a condition met inside the hold waits for its
// end.
TEST_F(ConditionJobTest, TheHoldAtLogonKeepsAMetConditionWaiting) {
    ManualClock clock(start);
    FakeNotices notices;
    ProgramSampler sampler;
    Runs runs;
    Scheduler scheduler(clock, notices, sampler);
    const TimePoint hold_end = scheduler.hold(120s);
    scheduler.add_condition_job(runs.action(), dummy, "task 0");
    scheduler.start();
    settled(clock, scheduler);
    sampler.set_running(false);
    while (clock.now() < hold_end - 2s) {
        clock.advance(2s);
        settled(clock, scheduler);
    }
    EXPECT_EQ(notices.count(), 0u);
    clock.advance(2s);
    settled(clock, scheduler);
    ASSERT_EQ(notices.count(), 1u);
    EXPECT_EQ(notices.requests()[0].moment, seconds(hold_end + 60s));
}

// While a condition job waits the timer thread wakes twice per sampling
// interval, to ask for the reading and to take it; a scheduler without one
// is not woken by the watch at all.
TEST_F(ConditionJobTest, OneWakePerSampleAndNoneWithoutAConditionJob) {
    {
        ManualClock idle(start);
        FakeNotices none;
        Scheduler without(idle, none, sampler);
        without.start();
        EXPECT_EQ(settled(idle, without), std::nullopt);
        const int waits = idle.waits();
        idle.advance(1h);
        EXPECT_EQ(settled(idle, without), std::nullopt);
        EXPECT_EQ(idle.waits(), waits);
        EXPECT_EQ(sampler.samples(), 0);
    }
    add_and_start();
    const int waits = clock.waits();
    const int samples = sampler.samples();
    for (int i = 0; i < 30; ++i) {
        const std::optional<TimePoint> until = step();
        EXPECT_EQ(until, clock.now() + 2s);
    }
    EXPECT_EQ(clock.waits() - waits, 60);
    EXPECT_EQ(sampler.samples() - samples, 30);
}

}  // namespace
