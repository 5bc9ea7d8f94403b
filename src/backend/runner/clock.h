#pragma once

#include <chrono>

#include "backend/platform/boot_clock.h"

namespace morvane {

// The wall clock as read: the editor reads it for every moment it shows or
// checks, the runner's actions stamp their lines with it. Tests install one
// that they move by hand. Only the scheduler sleeps on a clock (TimerClock).
class Clock {
  public:
    using TimePoint = std::chrono::system_clock::time_point;

    virtual ~Clock() = default;
    virtual TimePoint now() = 0;
    // The wall-clock moment the system started; setting the clock moves it.
    virtual TimePoint boot_time() = 0;
    // How long the machine has slept since it started, in all.
    virtual std::chrono::milliseconds time_asleep() = 0;
    // How long since the system started, sleep included: the clock being set
    // does not move it, since boot_time() moves with the clock.
    virtual std::chrono::milliseconds since_boot() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(now() - boot_time());
    }
};

// The system's clocks, read through the platform layer. `Base` is Clock, or
// a clock that also sleeps, so that both read the system the same way.
template <class Base>
class SystemReadings : public Base {
  public:
    using TimePoint = Clock::TimePoint;
    TimePoint now() override { return std::chrono::system_clock::now(); }
    TimePoint boot_time() override { return platform::boot_time(); }
    std::chrono::milliseconds time_asleep() override { return platform::time_asleep(); }
    std::chrono::milliseconds since_boot() override { return platform::since_boot(); }
};

// The system's wall clock, only read: it holds no timer.
using SystemClock = SystemReadings<Clock>;

}  // namespace morvane
