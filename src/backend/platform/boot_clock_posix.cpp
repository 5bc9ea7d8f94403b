#include <time.h>

#include <system_error>

#include "backend/platform/boot_clock.h"

namespace morvane::platform {
namespace {

std::chrono::nanoseconds read(clockid_t clock) {
    timespec now{};
    if (clock_gettime(clock, &now) != 0)
        throw std::system_error(errno, std::generic_category(), "clock_gettime");
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace

// The kernel's own boot time is the real-time clock less the boot-time clock;
// reading both here keeps the fraction of a second that btime drops.
std::chrono::system_clock::time_point boot_time() {
    const auto since_boot = read(CLOCK_BOOTTIME);
    const auto now = read(CLOCK_REALTIME);
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(now - since_boot));
}

// CLOCK_MONOTONIC stops while the machine is suspended; CLOCK_BOOTTIME goes on.
std::chrono::milliseconds time_asleep() {
    const auto awake = read(CLOCK_MONOTONIC);
    const auto since_boot = read(CLOCK_BOOTTIME);
    return std::chrono::duration_cast<std::chrono::milliseconds>(since_boot - awake);
}

std::chrono::milliseconds since_boot() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(read(CLOCK_BOOTTIME));
}

}  // namespace morvane::platform
