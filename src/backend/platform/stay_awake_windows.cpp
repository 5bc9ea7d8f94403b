#include <cstring>

#include "backend/platform/power_calls_windows.h"
#include "backend/platform/stay_awake.h"
#include "core/windows_text.h"

namespace morvane::platform {
namespace {

using windows_text::reason;

// A call of `module` that older systems lack; null where it is missing.
template <typename Call>
Call system_call(const wchar_t* module, const char* name) {
    HMODULE loaded = GetModuleHandleW(module);
    FARPROC found = loaded ? GetProcAddress(loaded, name) : nullptr;
    return reinterpret_cast<Call>(reinterpret_cast<void*>(found));
}

// The power plan's sleep settings, and in them "allow wake timers".
constexpr GUID sleep_settings{
    0x238c9fa8, 0x0aad, 0x41ed, {0x83, 0xf4, 0x97, 0xbe, 0x24, 0x2c, 0x8f, 0x20}};
constexpr GUID allow_wake_timers{
    0xbd3b718a, 0x0680, 0x4d9d, {0x8a, 0xb2, 0xe1, 0xd2, 0xb4, 0xac, 0x80, 0x6d}};

}  // namespace

PowerCalls& power_calls() {
    static PowerCalls calls{
        SetThreadExecutionState,
        CreateWaitableTimerExW,
        SetWaitableTimer,
        CancelWaitableTimer,
        GetPwrCapabilities,
        system_call<PowerCalls::ProcessInformation>(L"kernel32.dll", "SetProcessInformation"),
        system_call<PowerCalls::ActiveScheme>(L"powrprof.dll", "PowerGetActiveScheme"),
        system_call<PowerCalls::ReadValueIndex>(L"powrprof.dll", "PowerReadACValueIndex"),
        system_call<PowerCalls::ReadValueIndex>(L"powrprof.dll", "PowerReadDCValueIndex"),
    };
    return calls;
}

bool plan_allows_wake_timers() {
    const PowerCalls& calls = power_calls();
    if (!calls.power_get_active_scheme || !calls.power_read_ac_value_index ||
        !calls.power_read_dc_value_index)
        return true;
    GUID* scheme = nullptr;
    if (calls.power_get_active_scheme(nullptr, &scheme) != ERROR_SUCCESS || !scheme) return true;
    SYSTEM_POWER_STATUS source{};
    const bool on_battery = GetSystemPowerStatus(&source) && source.ACLineStatus == 0;
    const PowerCalls::ReadValueIndex read_value =
        on_battery ? calls.power_read_dc_value_index : calls.power_read_ac_value_index;
    DWORD allowed = 1;
    const DWORD read = read_value(nullptr, scheme, &sleep_settings, &allow_wake_timers, &allowed);
    LocalFree(scheme);
    // 0 turns wake timers off; 1 allows them; 2 (Windows 10) only the
    // system's own important ones, which the runner's are not.
    return read != ERROR_SUCCESS || allowed == 1;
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
