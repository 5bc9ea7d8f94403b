#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "backend/runner/scheduler.h"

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
