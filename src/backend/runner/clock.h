#pragma once

#include <chrono>
#include <optional>

#include "backend/platform/boot_clock.h"
#include "backend/platform/platform.h"

namespace morvane {

// The wall clock the runner reads and sleeps on, and the editor reads. Tests
// install one that they move by hand.
class Clock {
  public:
    using TimePoint = std::chrono::system_clock::time_point;
    using Wake = platform::WallClockTimer::Wake;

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
class SystemClock : public Clock {
  public:
    TimePoint now() override { return std::chrono::system_clock::now(); }
    TimePoint boot_time() override { return platform::boot_time(); }
    std::chrono::milliseconds time_asleep() override { return platform::time_asleep(); }
    std::chrono::milliseconds since_boot() override { return platform::since_boot(); }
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
