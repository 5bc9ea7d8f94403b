#pragma once

#include <chrono>
#include <optional>

#include "backend/runner/clock.h"
#include "backend/platform/platform.h"

namespace morvane {

// A wall clock that is also slept on: the scheduler's alone. Tests install
// one that they move by hand, and see when the scheduler sleeps.
class TimerClock : public Clock {
  public:
    using Wake = platform::WallClockTimer::Wake;

    // Sleeps until `moment` (forever without one), until the clock is set or
    // the machine wakes from sleep (both end the wait as clock_changed), or
    // until wake() is called; wake() before the wait ends the next wait.
    virtual Wake wait_until(std::optional<TimePoint> moment) = 0;
    virtual void wake() = 0;

    // Waking a sleeping thread takes from tens of microseconds to a
    // millisecond or two on a busy machine. So the scheduler hands an action
    // out this long before its moment, and the thread that runs it, awake by
    // then, watches the clock for the rest (watch_until): the command then
    // starts within microseconds of the moment, and only that thread spends
    // the time awake. None for a clock moved by hand.
    virtual std::chrono::microseconds hand_out_lead() { return {}; }
    // Returns at `moment`; a clock set back meanwhile would keep it watching,
    // so it returns after twice the lead in any case.
    virtual void watch_until(TimePoint) {}
};

// The system's wall clock, slept on with the platform's wall-clock timer.
class SystemTimerClock : public SystemReadings<TimerClock> {
  public:
    // The last part of each wait is watched by the action's thread instead.
    Wake wait_until(std::optional<TimePoint> moment) override { return timer_.sleep_until(moment); }
    void wake() override { timer_.wake(); }
    std::chrono::microseconds hand_out_lead() override { return lead; }
    void watch_until(TimePoint moment) override {
        const auto started = std::chrono::steady_clock::now();
        while (now() < moment && std::chrono::steady_clock::now() - started < 2 * lead) {
        }
    }

  private:
    // A timerfd here woke 0.07 ms after its moment at the median and 0.28 ms
    // at the 90th percentile (a loaded 15-core machine): 0.3 ms covers nine
    // wakes in ten, and a longer lead only spins longer before every moment.
    static constexpr std::chrono::microseconds lead{300};
    platform::WallClockTimer timer_;
};

}  // namespace morvane
