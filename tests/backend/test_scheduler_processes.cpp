// A thousand condition tasks over a process list of 10,000 (fake_proc.h):
// one look at the list for all of them per reading, and a date task that
// runs at its moment while that look is under way.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "backend/platform/program_lookup_posix.h"
#include "backend/runner/scheduler.h"
#include "core/date_time.h"
#include "eventually.h"
#include "fake_notices.h"
#include "fake_proc.h"
#include "manual_clock.h"
#include "reading_fakes.h"
#include "recorded_runs.h"
#include "temp_folder.h"

using namespace std::chrono_literals;
using morvane::Scheduler;
using TimePoint = morvane::Clock::TimePoint;

namespace {

// The process list of a test's own (fake_proc.h): 10,000 processes, of
// which 500 run the programs of 1,000 condition tasks.
class ManyPrograms : public TempFolder {
  protected:
    ManyPrograms() : TempFolder("morvane-programs-") {}
    void SetUp() override {
        TempFolder::SetUp();
        for (int i = 0; i < 10'000; ++i) {
            const std::string name = i < 1'000 && i % 2 == 0 ? "prog-" + std::to_string(i)
                                                             : "other-" + std::to_string(i);
            FakeProcess process = fake_process("/usr/bin/" + name, {name, "--serve"});
            process.pid = 100 + i;
            write_fake_process(dir, process);
        }
    }
};

// Reads the list above, one look per reading, and holds the first reading
// until the test lets it go.
class ListSampler : public Sampler {
  public:
    explicit ListSampler(std::string root) : root_(std::move(root)) {}
    std::optional<std::vector<bool>> programs_running(
        const std::vector<std::string>& programs) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            looked_for_.push_back(programs.size());
        }
        if (looked_for().size() == 1) first_gate.pass();
        return morvane::programs_running_in(root_, programs);
    }
    std::vector<size_t> looked_for() {
        std::lock_guard<std::mutex> lock(mutex_);
        return looked_for_;
    }
    Gate first_gate;

  private:
    const std::string root_;
    std::mutex mutex_;
    std::vector<size_t> looked_for_;
};

TEST_F(ManyPrograms, AThousandProgramTasksAreOneLookAndADateRunsOnTimeMeanwhile) {
    const TimePoint start =
        std::chrono::system_clock::from_time_t(morvane::to_epoch({2026, 12, 24, 12, 0, 30}));
    ManualClock clock(start);
    FakeNotices notices;
    ListSampler sampler(dir.string());
    Runs runs, date_runs;
    States states;
    Scheduler scheduler(clock, notices, sampler);
    scheduler.on_condition_state(states.report());
    for (int i = 0; i < 1'000; ++i)
        scheduler.add_condition_job(
            runs.action(),
            {morvane::ConditionKind::program_ended, "prog-" + std::to_string(i), 0, 0, 0},
            "task " + std::to_string(i));
    const TimePoint due = start + 5s;
    scheduler.add_job(date_runs.action(),
                      morvane::DateTrigger{std::chrono::system_clock::to_time_t(due)}, "date");
    scheduler.start();
    ASSERT_TRUE(eventually([&] { return sampler.first_gate.entered() == 1; }));
    clock.advance(5s);
    ASSERT_TRUE(date_runs.reach(1));
    EXPECT_EQ(date_runs.fired()[0], due);
    EXPECT_EQ(sampler.first_gate.passed(), 0);
    EXPECT_EQ(states.count(), 0u);

    sampler.first_gate.open();
    clock.settled([&] { return scheduler.sampling(); });
    EXPECT_EQ(sampler.looked_for(), std::vector<size_t>{1'000});
    ASSERT_EQ(states.count(), 1'000u);
    for (int i : {0, 1, 998, 999}) {
        const std::string task = "task " + std::to_string(i);
        const std::string name = "prog-" + std::to_string(i);
        EXPECT_EQ(states.of(task),
                  std::vector<std::string>{task + ": program " + name +
                                           (i % 2 == 0 ? " running" : " not seen")});
    }
    // The next round is one look again.
    clock.advance(2s);
    clock.settled([&] { return scheduler.sampling(); });
    EXPECT_EQ(sampler.looked_for(), (std::vector<size_t>{1'000, 1'000}));
    EXPECT_EQ(states.count(), 2'000u);
}

}  // namespace
