#include <windows.h>

#include "backend/platform/boot_clock.h"

namespace morvane::platform {

std::chrono::system_clock::time_point boot_time() {
    const auto since_boot = std::chrono::milliseconds(GetTickCount64());
    return std::chrono::time_point_cast<std::chrono::system_clock::duration>(
        std::chrono::system_clock::now() - since_boot);
}

// The tick count goes on while the machine sleeps; the unbiased interrupt
// time (in 100 ns units) does not.
std::chrono::milliseconds time_asleep() {
    ULONGLONG awake = 0;
    QueryUnbiasedInterruptTime(&awake);
    const auto since_boot = std::chrono::milliseconds(GetTickCount64());
    const auto asleep =
        since_boot - std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::duration<long long, std::ratio<1, 10000000>>(awake));
    return asleep.count() > 0 ? asleep : std::chrono::milliseconds(0);
}

std::chrono::milliseconds since_boot() { return std::chrono::milliseconds(GetTickCount64()); }

}  // namespace morvane::platform
