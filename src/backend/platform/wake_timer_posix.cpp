#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>

#include "backend/platform/stay_awake.h"
#include "core/machine_words.h"

namespace morvane::platform {

// A CLOCK_REALTIME_ALARM timer wakes the machine from suspend; making one
// needs CAP_WAKE_ALARM. Without it the timer is a plain wall-clock one.
struct WakeTimer::Handles {
    int timer = -1;
    int woken = -1;
    Status status;
};

WakeTimer::WakeTimer() : handles_(std::make_unique<Handles>()) {
    Handles& h = *handles_;
    h.timer = timerfd_create(CLOCK_REALTIME_ALARM, TFD_CLOEXEC | TFD_NONBLOCK);
    if (h.timer < 0) {
        const int error = errno;
        h.status = {error, error == EPERM ? machine_words::no_wake_permission
                                          : std::generic_category().message(error)};
        h.timer = timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK);
    }
    h.woken = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

WakeTimer::~WakeTimer() {
    if (handles_->timer >= 0) close(handles_->timer);
    if (handles_->woken >= 0) close(handles_->woken);
}

const Status& WakeTimer::status() const { return handles_->status; }

Status WakeTimer::arm(std::optional<TimePoint> moment) {
    itimerspec setting{};
    if (moment) {
        const auto since = moment->time_since_epoch();
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
        setting.it_value.tv_sec = seconds.count();
        setting.it_value.tv_nsec =
            std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count();
        // Zero would disarm: a moment at the epoch is long past anyway.
        if (setting.it_value.tv_sec == 0 && setting.it_value.tv_nsec == 0)
            setting.it_value.tv_nsec = 1;
    }
    if (timerfd_settime(handles_->timer, TFD_TIMER_ABSTIME, &setting, nullptr) != 0)
        return {errno, std::generic_category().message(errno)};
    return {};
}

WakeTimer::Wake WakeTimer::wait(std::optional<TimePoint> until) {
    Handles& h = *handles_;
    for (;;) {
        int limit = -1;
        if (until) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                *until - std::chrono::system_clock::now());
            if (left.count() <= 0) return Wake::timed_out;
            limit = static_cast<int>(std::min<long long>(left.count(), 1 << 30));
        }
        pollfd watched[2] = {{h.timer, POLLIN, 0}, {h.woken, POLLIN, 0}};
        const int n = poll(watched, 2, limit);
        if (n < 0 && errno == EINTR) continue;
        std::uint64_t count = 0;
        if (watched[1].revents && read(h.woken, &count, sizeof count) > 0) return Wake::woken;
        if (watched[0].revents && read(h.timer, &count, sizeof count) > 0) return Wake::due;
        if (n == 0) return Wake::timed_out;
    }
}

void WakeTimer::wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(handles_->woken, &one, sizeof one);
}

}  // namespace morvane::platform
