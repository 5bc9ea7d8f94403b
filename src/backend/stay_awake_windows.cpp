#include <cstring>

#include "backend/power_calls_windows.h"
#include "backend/stay_awake.h"
#include "core/windows_text.h"

namespace morvane::platform {
namespace {

using windows_text::reason;

BOOL(WINAPI* system_set_process_information())(HANDLE, int, LPVOID, DWORD) {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    FARPROC found = kernel ? GetProcAddress(kernel, "SetProcessInformation") : nullptr;
    return reinterpret_cast<BOOL(WINAPI*)(HANDLE, int, LPVOID, DWORD)>(
        reinterpret_cast<void*>(found));
}

}  // namespace

PowerCalls& power_calls() {
    static PowerCalls calls{SetThreadExecutionState, CreateWaitableTimerExW,
                            SetWaitableTimer,        CancelWaitableTimer,
                            GetPwrCapabilities,      system_set_process_information()};
    return calls;
}

bool has_wake_alarm(const SYSTEM_POWER_CAPABILITIES& capabilities) {
    unsigned char wake_alarm_present = 0;
    std::memcpy(&wake_alarm_present, &capabilities.spare2[1], 1);
    return capabilities.RtcWake != PowerSystemUnspecified || wake_alarm_present != 0;
}

// The hold belongs to the calling thread (ES_CONTINUOUS), so take and
// release are called on the keeper's thread, which outlives every hold.
struct StayAwake::Handles {
    bool held = false;
};

StayAwake::StayAwake() : handles_(std::make_unique<Handles>()) {}

StayAwake::~StayAwake() { release(); }

bool StayAwake::held() const { return handles_->held; }

// Not ES_DISPLAY_REQUIRED: the screen may still turn off.
Status StayAwake::hold(const std::string&) {
    if (handles_->held) return {};
    if (power_calls().set_thread_execution_state(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) == 0)
        return {1, "SetThreadExecutionState：" + reason(GetLastError())};
    handles_->held = true;
    return {};
}

void StayAwake::release() {
    if (!handles_->held) return;
    power_calls().set_thread_execution_state(ES_CONTINUOUS);
    handles_->held = false;
}

Status keep_full_speed() {
    const auto set = power_calls().set_process_information;
    if (!set) return {};
    PowerThrottlingState state{power_throttling_version, power_throttling_execution_speed, 0};
    if (set(GetCurrentProcess(), process_power_throttling, &state, sizeof state)) return {};
    // A system from before power throttling (Windows 10 1709; wine) does not
    // know the class: it has nothing to turn off.
    const DWORD error = GetLastError();
    if (error == ERROR_INVALID_PARAMETER || error == ERROR_INVALID_FUNCTION ||
        error == ERROR_NOT_SUPPORTED)
        return {};
    return {1, "SetProcessInformation：" + reason(error)};
}

}  // namespace morvane::platform
