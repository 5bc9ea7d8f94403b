#include <algorithm>
#include <cstring>

#include "backend/platform/file_time_windows.h"
#include "backend/platform/power_calls_windows.h"
#include "backend/platform/stay_awake.h"
#include "core/machine_words.h"
#include "core/windows_text.h"

namespace morvane::platform {
namespace {

using windows_text::reason;

// Whether the machine can be woken by a timer, asked once; a machine that
// cannot say is taken to have no wake alarm.
Status wake_check() {
    SYSTEM_POWER_CAPABILITIES answer;
    std::memset(&answer, 0, sizeof answer);
    if (!power_calls().get_pwr_capabilities(&answer))
        return {1, std::string(machine_words::power_unreadable) + reason(GetLastError())};
    if (!has_wake_alarm(answer)) return {1, machine_words::no_wake_timer};
    if (!plan_allows_wake_timers()) return {1, machine_words::plan_forbids_wake_timers};
    return {};
}

}  // namespace

struct WakeTimer::Handles {
    HANDLE timer = nullptr;
    HANDLE woken = nullptr;
    Status status;
};

WakeTimer::WakeTimer() : handles_(std::make_unique<Handles>()) {
    Handles& h = *handles_;
    h.status = wake_check();
    h.timer = power_calls().create_waitable_timer(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    if (!h.timer && h.status.ok())
        h.status = {1, "CreateWaitableTimerExW：" + reason(GetLastError())};
    h.woken = CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

WakeTimer::~WakeTimer() {
    if (handles_->timer) CloseHandle(handles_->timer);
    if (handles_->woken) CloseHandle(handles_->woken);
}

const Status& WakeTimer::status() const { return handles_->status; }

// A positive due time is a moment of the wall clock, which the timer
// follows when the clock is set.
Status WakeTimer::arm(std::optional<TimePoint> moment) {
    Handles& h = *handles_;
    if (!h.timer) return h.status;
    if (!moment) {
        power_calls().cancel_waitable_timer(h.timer);
        return {};
    }
    LARGE_INTEGER due;
    due.QuadPart = (std::chrono::duration_cast<FileTimeTicks>(moment->time_since_epoch()) +
                    unix_epoch_as_file_time)
                       .count();
    const BOOL resume = h.status.ok();
    SetLastError(ERROR_SUCCESS);
    if (!power_calls().set_waitable_timer(h.timer, &due, 0, nullptr, nullptr, resume))
        return {1, "SetWaitableTimer：" + reason(GetLastError())};
    // Set all the same, but it will not wake the machine.
    if (resume && GetLastError() == ERROR_NOT_SUPPORTED) {
        h.status = {1, machine_words::wake_timer_unsupported};
        return h.status;
    }
    return {};
}

WakeTimer::Wake WakeTimer::wait(std::optional<TimePoint> until) {
    Handles& h = *handles_;
    HANDLE handles[2] = {h.woken, h.timer};
    const DWORD count = h.timer ? 2 : 1;
    for (;;) {
        DWORD limit = INFINITE;
        if (until) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                *until - std::chrono::system_clock::now());
            if (left.count() <= 0) return Wake::timed_out;
            limit = static_cast<DWORD>(std::min<long long>(left.count(), 0x7fffffff));
        }
        const DWORD answer = WaitForMultipleObjects(count, handles, FALSE, limit);
        if (answer == WAIT_OBJECT_0) return Wake::woken;
        if (answer == WAIT_OBJECT_0 + 1) return Wake::due;
        if (answer == WAIT_TIMEOUT) return Wake::timed_out;
        // A handle that cannot be waited on: as if woken, so the caller looks
        // again rather than spinning here.
        return Wake::woken;
    }
}

void WakeTimer::wake() { SetEvent(handles_->woken); }

}  // namespace morvane::platform
