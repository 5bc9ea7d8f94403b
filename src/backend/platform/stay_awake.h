#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "backend/platform/platform.h"

// Keeping the machine awake while a task waits, and waking it for a task's
// warning: the system's side. The runner's AwakeKeeper decides when.
namespace morvane::platform {

// Keeps the system from sleeping on idle while held; the screen may still
// turn off, and the user may still put the machine to sleep by hand. Taken
// and released on one thread, which lives at least as long as the hold: on
// Windows the hold belongs to that thread. On Linux it is logind's `idle`
// inhibitor, taken by a small helper program beside the runner that holds
// its descriptor until the runner closes the helper's input or ends.
class StayAwake {
  public:
    StayAwake();
    ~StayAwake();
    StayAwake(const StayAwake&) = delete;
    StayAwake& operator=(const StayAwake&) = delete;

    // Why the system cannot be kept awake, when it cannot. May wait for the
    // system (within a time limit of its own), never for long.
    Status hold(const std::string& why);
    void release();
    bool held() const;

  private:
    struct Handles;
    std::unique_ptr<Handles> handles_;
};

// A timer on the wall clock that wakes the machine from sleep or
// hibernation at its moment, where the machine and the runner's rights
// allow; where not, status() says why, and it still ends its waits at their
// moments while the machine is awake.
class WakeTimer {
  public:
    using TimePoint = std::chrono::system_clock::time_point;
    enum class Wake { due, woken, timed_out };

    WakeTimer();
    ~WakeTimer();
    WakeTimer(const WakeTimer&) = delete;
    WakeTimer& operator=(const WakeTimer&) = delete;

    // Ok when the timer can wake the machine; else why not, in Chinese.
    const Status& status() const;

    // Sets the timer for `moment`, or none; a later call replaces it.
    Status arm(std::optional<TimePoint> moment);
    // Waits until the armed moment (due), wake() (woken) or `until` has
    // passed (timed_out); without either, until woken.
    Wake wait(std::optional<TimePoint> until);
    // Ends the current wait, or the next one if none is going on.
    void wake();

  private:
    struct Handles;
    std::unique_ptr<Handles> handles_;
};

// Opts this process out of the system's power throttling, so that an
// efficiency mode never delays its timers. Nothing to do where the system
// has none.
Status keep_full_speed();

}  // namespace morvane::platform
