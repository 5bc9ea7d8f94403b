#include <windows.h>
// powrprof.h builds on the types windows.h declares.
#include <powrprof.h>

#include <cstddef>
#include <cstring>
#include <optional>

#include "backend/platform/platform.h"
#include "core/machine_words.h"
#include "core/windows_text.h"

namespace morvane::platform {
namespace {

using windows_text::reason;

// Windows documents AoAc (Modern Standby) in SYSTEM_POWER_CAPABILITIES after
// FastSystemS4, Hiberboot and WakeAlarmPresent, at byte 20; mingw-w64's
// header still has the older layout, with spare2[3] in their place. The
// structure's size and the flags before are the same in both.
constexpr size_t aoac_offset = 20;
static_assert(offsetof(SYSTEM_POWER_CAPABILITIES, FastSystemS4) == 17);
static_assert(offsetof(SYSTEM_POWER_CAPABILITIES, spare2) + 2 == aoac_offset);
static_assert(sizeof(SYSTEM_POWER_CAPABILITIES) == 76);

// Zeroed first: a system that writes fewer bytes (older Windows, before
// AoAc existed) leaves the rest reading as "no".
std::optional<PowerCapabilities> read_capabilities(Status& failed) {
    SYSTEM_POWER_CAPABILITIES answer;
    std::memset(&answer, 0, sizeof answer);
    if (!GetPwrCapabilities(&answer)) {
        failed = {1, std::string(machine_words::power_unreadable) + reason(GetLastError())};
        return std::nullopt;
    }
    unsigned char aoac = 0;
    std::memcpy(&aoac, reinterpret_cast<const unsigned char*>(&answer) + aoac_offset, 1);
    return PowerCapabilities{answer.SystemS3 != 0, answer.SystemS4 != 0,
                             answer.HiberFilePresent != 0, aoac != 0};
}

// SetSuspendState works only with the shutdown privilege enabled in the
// process's token; every user holds it, disabled.
Status enable_shutdown_privilege() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
        return {1, "OpenProcessToken: " + reason(GetLastError())};
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    Status status;
    if (!LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid))
        status = {1, "LookupPrivilegeValue: " + reason(GetLastError())};
    // Succeeds also when the token lacks the privilege, and says so only
    // through the last error.
    else if (!AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) ||
             GetLastError() != ERROR_SUCCESS)
        status = {1, "AdjustTokenPrivileges: " + reason(GetLastError())};
    CloseHandle(token);
    return status;
}

}  // namespace

const Way& on_this_system(const SystemAction& action) { return action.windows; }

Status can_enter(PowerState state) {
    Status failed;
    const std::optional<PowerCapabilities> capabilities = read_capabilities(failed);
    if (!capabilities) return failed;
    return power_check(state, *capabilities);
}

// On a Modern Standby machine S3 is absent, and SetSuspendState there
// hibernates or does nothing. What sends such a machine to standby is what
// its power button does: the display goes off, and with it the machine
// enters standby. A broadcast WM_SYSCOMMAND SC_MONITORPOWER 2 does that, the
// same as the power button; it is posted, so no window that does not answer
// can hold the runner.
Status enter(PowerState state) {
    Status failed;
    const std::optional<PowerCapabilities> capabilities = read_capabilities(failed);
    if (!capabilities) return failed;
    if (Status can = power_check(state, *capabilities); !can.ok()) return can;
    if (state == PowerState::sleep && capabilities->aoac) {
        if (!PostMessageW(HWND_BROADCAST, WM_SYSCOMMAND, SC_MONITORPOWER, 2))
            return {1, "SC_MONITORPOWER: " + reason(GetLastError())};
        return {};
    }
    if (Status enabled = enable_shutdown_privilege(); !enabled.ok()) return enabled;
    // No program can refuse a sleep since Windows Vista, so there is nothing
    // to force (the second argument has no effect); the third lets wake
    // events wake the machine.
    if (!SetSuspendState(state == PowerState::hibernate, FALSE, FALSE))
        return {1, "SetSuspendState: " + reason(GetLastError())};
    return {};
}

}  // namespace morvane::platform
