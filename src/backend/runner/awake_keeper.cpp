#include "backend/runner/awake_keeper.h"

#include "backend/platform/boot_clock.h"
#include "backend/platform/stay_awake.h"

namespace morvane {
namespace {

// What logind lists as the inhibitor's reason.
constexpr const char* hold_reason = "Morvane: 有任务在等待 (a task is waiting)";

// A sleep shorter than this is no sleep: the counters behind time_asleep
// waver by some milliseconds.
constexpr std::chrono::seconds shortest_sleep{1};

StatusLine said(StatusKind kind, std::string detail = {}) {
    StatusLine line;
    line.kind = kind;
    line.detail = std::move(detail);
    return line;
}

}  // namespace

AwakeKeeper::AwakeKeeper(Report report) : report_(std::move(report)) {}

AwakeKeeper::~AwakeKeeper() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        if (poke_) poke_();
    }
    if (thread_.joinable()) thread_.join();
}

void AwakeKeeper::track(std::size_t task, bool keeps_awake, bool wakes) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (tracked_.size() <= task) tracked_.resize(task + 1);
    tracked_[task].keeps_awake = keeps_awake;
    tracked_[task].wakes = wakes;
    wakes_any_ = wakes_any_ || wakes;
}

void AwakeKeeper::moment(std::size_t task, std::optional<std::time_t> due, bool waiting) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (task >= tracked_.size()) return;
    Tracked& t = tracked_[task];
    if (!t.keeps_awake && !t.wakes) return;
    bool changed = false;
    if (t.keeps_awake && t.waiting != waiting) {
        waiting_one_offs_ += waiting ? 1 : std::size_t(-1);
        changed = true;
    }
    t.waiting = waiting;
    if (t.wakes) {
        const std::optional<std::time_t> wake_at =
            due ? std::optional(*due - wake_lead.count()) : std::nullopt;
        if (wake_at != t.wake_at) {
            if (t.wake_at) wakes_.erase({*t.wake_at, task});
            if (wake_at) wakes_.insert({*wake_at, task});
            t.wake_at = wake_at;
            changed = true;
        }
    }
    // The action ran or the warning was answered: the wake's hold is done.
    if (woken_for_ == task && (due != woken_due_ || !waiting)) {
        woken_for_.reset();
        wake_hold_end_.reset();
        changed = true;
    }
    if (!changed) return;
    changed_ = true;
    if (poke_) poke_();
}

void AwakeKeeper::start() { thread_ = std::thread(&AwakeKeeper::run, this); }

bool AwakeKeeper::hold_wanted(Clock::time_point now) {
    if (wake_hold_end_ && now >= *wake_hold_end_) {
        woken_for_.reset();
        wake_hold_end_.reset();
    }
    return waiting_one_offs_ > 0 || wake_hold_end_.has_value();
}

// The first wake moment still ahead; those passed were woken for already.
std::optional<std::pair<std::time_t, std::size_t>> AwakeKeeper::next_wake(std::time_t now) const {
    auto first = wakes_.upper_bound({now, SIZE_MAX});
    if (first == wakes_.end()) return std::nullopt;
    return *first;
}

void AwakeKeeper::run() {
    platform::StayAwake awake;
    platform::WakeTimer timer;
    if (const platform::Status speed = platform::keep_full_speed(); !speed.ok())
        report_(said(StatusKind::diagnostic, speed.text));
    bool told_cannot_keep = false;
    bool told_cannot_wake = false;
    // The wake moment the timer is set for, and its task; none when unset.
    std::optional<std::time_t> armed_at;
    std::size_t armed_task = 0;
    std::chrono::milliseconds asleep_at_arming{0};
    std::unique_lock<std::mutex> lock(mutex_);
    poke_ = [&timer] { timer.wake(); };
    while (!stopping_) {
        changed_ = false;
        const Clock::time_point now = Clock::now();
        const bool wanted = hold_wanted(now);
        if (wanted != awake.held() && !(wanted && told_cannot_keep)) {
            lock.unlock();
            if (wanted) {
                const platform::Status held = awake.hold(hold_reason);
                if (held.ok())
                    report_(said(StatusKind::kept_awake));
                else if (!told_cannot_keep)
                    report_(said(StatusKind::cannot_keep_awake, held.text));
                told_cannot_keep = !held.ok();
            } else {
                awake.release();
                report_(said(StatusKind::awake_released));
            }
            lock.lock();
            // What changed meanwhile is looked at again.
            continue;
        }
        if (wakes_any_ && !timer.status().ok() && !told_cannot_wake) {
            told_cannot_wake = true;
            lock.unlock();
            report_(said(StatusKind::cannot_wake, timer.status().text));
            lock.lock();
        }
        const auto wake = next_wake(Clock::to_time_t(now));
        const std::optional<std::time_t> wake_at = wake ? std::optional(wake->first) : std::nullopt;
        const std::size_t wake_task = wake ? wake->second : 0;
        if (wake_at != armed_at || wake_task != armed_task) {
            armed_at = wake_at;
            armed_task = wake_task;
            asleep_at_arming = platform::time_asleep();
            timer.arm(wake_at ? std::optional(Clock::from_time_t(*wake_at)) : std::nullopt);
        }
        const std::optional<Clock::time_point> until = wake_hold_end_;
        if (changed_) continue;
        lock.unlock();
        const platform::WakeTimer::Wake woke = timer.wait(until);
        lock.lock();
        if (woke != platform::WakeTimer::Wake::due || !armed_at) continue;
        // Woken from sleep for this warning: the machine stays awake for it.
        if (platform::time_asleep() - asleep_at_arming >= shortest_sleep &&
            armed_task < tracked_.size() && tracked_[armed_task].wake_at == armed_at) {
            woken_for_ = armed_task;
            woken_due_ = *armed_at + wake_lead.count();
            wake_hold_end_ = Clock::from_time_t(*woken_due_) + wake_hold_limit;
        }
    }
    poke_ = nullptr;
}

}  // namespace morvane
