#pragma once

#include <chrono>

// What the system knows of its own run: when it started and how long it has
// slept since. The scheduler decides with these which moments it must not
// run: those from before the start, and those that passed while it slept.
namespace morvane::platform {

// The wall-clock moment the system started. Setting the clock moves it by as
// much, since the time since the start does not change; a sleep does not.
// Linux: the real-time clock less CLOCK_BOOTTIME (what /proc/stat's btime
// holds, to the second); Windows: now less GetTickCount64.
std::chrono::system_clock::time_point boot_time();

// How long the machine has been asleep (suspended or hibernating) since it
// started, in all. Linux: how far CLOCK_BOOTTIME is ahead of
// CLOCK_MONOTONIC; Windows: how far GetTickCount64 is ahead of the unbiased
// interrupt time, which stops during sleep. The Windows counters tick at
// different rates, so there it may waver by some milliseconds.
std::chrono::milliseconds time_asleep();

// How long since the system started, sleep included; setting the clock does
// not move it. Condition tasks measure how long a condition has held on it.
// Linux: CLOCK_BOOTTIME; Windows: GetTickCount64.
std::chrono::milliseconds since_boot();

}  // namespace morvane::platform
