#pragma once

// Windows counts the times of processes and the due times of waitable
// timers in 100 ns steps since 1 January 1601 UTC.
#include <chrono>

namespace morvane::platform {

using FileTimeTicks = std::chrono::duration<long long, std::ratio<1, 10000000>>;

// 1970-01-01 00:00:00 UTC, where the system clock and std::time_t count from.
inline constexpr FileTimeTicks unix_epoch_as_file_time{116444736000000000LL};

}  // namespace morvane::platform
