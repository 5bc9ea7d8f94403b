#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "backend/runner/scheduler.h"

// The moments at which a scheduler's action was told it fired, for tests
// that wait until it has fired so many times.
class Runs {
  public:
    using TimePoint = morvane::Clock::TimePoint;

    morvane::Scheduler::TimedAction action() {
        return [this](TimePoint fired) {
            std::lock_guard<std::mutex> lock(mutex_);
            fired_.push_back(fired);
            changed_.notify_all();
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

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<TimePoint> fired_;
};
