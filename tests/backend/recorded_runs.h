#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "backend/scheduler.h"
#include "eventually.h"
#include "manual_clock.h"

// The moments at which a scheduler's action was told it fired, for tests
// that wait until it has fired so many times. A closed gate holds each run
// until opened.
class Runs {
  public:
    using TimePoint = morvane::Clock::TimePoint;

    morvane::Scheduler::TimedAction action() {
        return [this](TimePoint fired) {
            std::unique_lock<std::mutex> lock(mutex_);
            fired_.push_back(fired);
            ++held_;
            changed_.notify_all();
            changed_.wait(lock, [&] { return open_; });
            --held_;
        };
    }
    bool reach(size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20),
                                 [&] { return fired_.size() >= count; });
    }
    std::vector<TimePoint> fired() {
        std::lock_guard<std::mutex> lock(mutex_);
        return fired_;
    }
    size_t started() {
        std::lock_guard<std::mutex> lock(mutex_);
        return fired_.size();
    }
    // The runs begun and not yet returned.
    size_t held() {
        std::lock_guard<std::mutex> lock(mutex_);
        return held_;
    }
    void set_open(bool open) {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = open;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<TimePoint> fired_;
    size_t held_ = 0;
    bool open_ = true;
};

// How many runs have begun once the scheduler sleeps again and has nothing
// left to begin: each action it handed out has begun, or waits for an action
// thread while every one of them holds a run. Counted rather than watched
// for a while, so that an action thread that a loaded machine lets start
// late neither hides a run nor makes the test wait longer than it needs.
inline size_t runs_when_settled(ManualClock& clock, morvane::Scheduler& scheduler, Runs& runs) {
    clock.settled();
    const bool all_begun = eventually([&] {
        const size_t held = runs.held();
        return static_cast<size_t>(scheduler.running()) == held ||
               held >= static_cast<size_t>(morvane::Scheduler::action_threads);
    });
    EXPECT_TRUE(all_begun) << scheduler.running() << " actions handed out, " << runs.held()
                           << " of them begun and held";
    return runs.started();
}
