#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

#include "backend/runner/scheduler.h"

// A wall clock that only the test moves. advance() is time passing; set() is
// the user setting the clock, which the scheduler is told of; sleep() is the
// machine sleeping. The system started an hour before `start` unless the test
// says otherwise. With a hand-out lead, an action's thread waits for the test
// to move the clock to the moment.
class ManualClock : public morvane::TimerClock {
  public:
    explicit ManualClock(TimePoint start, std::chrono::microseconds lead = {})
        : now_(start), boot_(start - std::chrono::hours(1)), lead_(lead) {}

    std::chrono::microseconds hand_out_lead() override { return lead_; }
    void watch_until(TimePoint moment) override {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(20), [&] { return now_ >= moment; });
    }

    TimePoint now() override {
        std::lock_guard<std::mutex> lock(mutex_);
        return now_;
    }

    TimePoint boot_time() override {
        std::lock_guard<std::mutex> lock(mutex_);
        return boot_;
    }

    std::chrono::milliseconds time_asleep() override {
        std::lock_guard<std::mutex> lock(mutex_);
        return asleep_;
    }

    Wake wait_until(std::optional<TimePoint> moment) override {
        std::unique_lock<std::mutex> lock(mutex_);
        ++waits_;
        deadline_ = moment;
        waiting_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return about_to_wake(); });
        waiting_ = false;
        if (woken_) {
            woken_ = false;
            return Wake::woken;
        }
        if (set_) {
            set_ = false;
            return Wake::clock_changed;
        }
        return Wake::due;
    }

    void wake() override {
        std::lock_guard<std::mutex> lock(mutex_);
        woken_ = true;
        changed_.notify_all();
    }

    void advance(std::chrono::milliseconds by) {
        std::lock_guard<std::mutex> lock(mutex_);
        now_ += by;
        changed_.notify_all();
    }

    // The boot time moves with the clock, as the system's does.
    void set(TimePoint to) {
        std::lock_guard<std::mutex> lock(mutex_);
        boot_ += to - now_;
        now_ = to;
        set_ = true;
        changed_.notify_all();
    }

    // The machine sleeps for `length` and wakes. The system's timers end the
    // wait at the wake as a clock change; with `wake_ends_wait` false, the
    // wait ends only if its moment has come, as a timer that fires late.
    void sleep(std::chrono::milliseconds length, bool wake_ends_wait = true) {
        std::lock_guard<std::mutex> lock(mutex_);
        now_ += length;
        asleep_ += length;
        set_ = set_ || wake_ends_wait;
        changed_.notify_all();
    }

    void set_boot_time(TimePoint boot) {
        std::lock_guard<std::mutex> lock(mutex_);
        boot_ = boot;
    }

    // Waits until the scheduler sleeps with nothing to wake it, and returns
    // the moment it sleeps until. `busy` says whether another of its threads
    // is still at work that will wake it (a condition reading); it is asked
    // again whenever the scheduler goes to sleep or is woken.
    std::optional<TimePoint> settled(const std::function<bool()>& busy = [] { return false; }) {
        std::unique_lock<std::mutex> lock(mutex_);
        bool ok = changed_.wait_for(lock, std::chrono::seconds(20),
                                    [&] { return waiting_ && !about_to_wake() && !busy(); });
        EXPECT_TRUE(ok) << "the scheduler did not go back to sleep";
        return deadline_;
    }

    // How many times the scheduler has gone to sleep.
    int waits() {
        std::lock_guard<std::mutex> lock(mutex_);
        return waits_;
    }

  private:
    bool about_to_wake() const { return woken_ || set_ || (deadline_ && now_ >= *deadline_); }

    std::mutex mutex_;
    std::condition_variable changed_;
    TimePoint now_;
    TimePoint boot_;
    std::chrono::milliseconds asleep_{0};
    const std::chrono::microseconds lead_;
    std::optional<TimePoint> deadline_;
    bool waiting_ = false;
    bool woken_ = false;
    bool set_ = false;
    int waits_ = 0;
};
