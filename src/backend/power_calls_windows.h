#pragma once

// The system's calls that keep the machine awake, wake it and keep the
// runner at full speed, through one table: the platform layer's tests put
// recording stand-ins in it, since wine neither sleeps nor wakes.
#include <windows.h>
// powrprof.h builds on the types windows.h declares.
#include <powrprof.h>

namespace morvane::platform {

struct PowerCalls {
    EXECUTION_STATE(WINAPI* set_thread_execution_state)(EXECUTION_STATE flags);
    HANDLE(WINAPI* create_waitable_timer)
    (LPSECURITY_ATTRIBUTES attributes, LPCWSTR name, DWORD flags, DWORD access);
    BOOL(WINAPI* set_waitable_timer)
    (HANDLE timer, const LARGE_INTEGER* due, LONG period, PTIMERAPCROUTINE routine, LPVOID argument,
     BOOL resume);
    BOOL(WINAPI* cancel_waitable_timer)(HANDLE timer);
    BOOLEAN(WINAPI* get_pwr_capabilities)(PSYSTEM_POWER_CAPABILITIES capabilities);
    // Resolved at run time: Windows before 8 and older mingw-w64 headers
    // lack it. Null where the system has none.
    BOOL(WINAPI* set_process_information)
    (HANDLE process, int information_class, LPVOID information, DWORD size);
};

// The table the platform layer calls through; the system's own unless a
// test replaced entries.
PowerCalls& power_calls();

// The process information class and its structure for power throttling, as
// Windows 10 1709 documents them.
inline constexpr int process_power_throttling = 4;
struct PowerThrottlingState {
    ULONG version;
    ULONG control_mask;
    ULONG state_mask;
};
inline constexpr ULONG power_throttling_version = 1;
inline constexpr ULONG power_throttling_execution_speed = 0x1;

// Whether the machine has a wake alarm: the real-time clock can wake it from
// some sleep state, or the ACPI wake alarm device is present (mingw-w64's
// header calls WakeAlarmPresent spare2[1]).
bool has_wake_alarm(const SYSTEM_POWER_CAPABILITIES& capabilities);

}  // namespace morvane::platform
