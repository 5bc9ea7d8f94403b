#pragma once

// The system's calls that keep the machine awake, wake it and keep the
// runner at full speed, through one table: the platform layer's tests put
// recording stand-ins in it, since wine neither sleeps nor wakes.
#include <windows.h>
// powrprof.h builds on the types windows.h declares.
#include <powrprof.h>

namespace morvane::platform {

struct PowerCalls {
    using ExecutionState = EXECUTION_STATE(WINAPI*)(EXECUTION_STATE flags);
    using CreateTimer = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, LPCWSTR name, DWORD flags,
                                        DWORD access);
    using SetTimer = BOOL(WINAPI*)(HANDLE timer, const LARGE_INTEGER* due, LONG period,
                                   PTIMERAPCROUTINE, LPVOID argument, BOOL resume);
    using CancelTimer = BOOL(WINAPI*)(HANDLE timer);
    using Capabilities = BOOLEAN(WINAPI*)(PSYSTEM_POWER_CAPABILITIES);
    using ProcessInformation = BOOL(WINAPI*)(HANDLE process, int information_class,
                                             LPVOID information, DWORD size);
    using ActiveScheme = DWORD(WINAPI*)(HKEY root, GUID** scheme);
    using ReadValueIndex = DWORD(WINAPI*)(HKEY root, const GUID* scheme, const GUID* subgroup,
                                          const GUID* setting, LPDWORD value);

    ExecutionState set_thread_execution_state;
    CreateTimer create_waitable_timer;
    SetTimer set_waitable_timer;
    CancelTimer cancel_waitable_timer;
    Capabilities get_pwr_capabilities;
    // The calls below are resolved at run time, and null where the system
    // lacks them: SetProcessInformation is missing before Windows 8 and in
    // older mingw-w64 headers. The power plan's calls ask its "allow wake
    // timers", on mains power and on battery.
    ProcessInformation set_process_information;
    ActiveScheme power_get_active_scheme;
    ReadValueIndex power_read_ac_value_index;
    ReadValueIndex power_read_dc_value_index;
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

// Whether the active power plan lets timers wake the machine on the power
// source it runs on now; yes when the plan cannot be asked.
bool plan_allows_wake_timers();

}  // namespace morvane::platform
