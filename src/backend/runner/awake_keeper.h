#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <ctime>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "core/status_line.h"

namespace morvane {

// Keeps the machine awake while a one-off task (a date or a condition)
// waits, and wakes it from sleep for the warning of each shutdown or restart
// task, on a thread of its own: the system's calls may wait for a slow
// logind, which must never delay the scheduler's timer thread. A repeating
// task alone never keeps the machine awake, which would be for good; it is
// woken for instead. After a wake from sleep for a warning the machine is
// kept awake until that task's moment changes (its action ran, or the
// warning was answered), since Windows sleeps again soon after a wake that
// nobody touches.
class AwakeKeeper {
  public:
    // What the keeper says, from its own thread: the hold taken and released,
    // and once each, that the machine cannot be kept awake or woken.
    using Report = std::function<void(const StatusLine& line)>;
    // How long before a moment the machine is woken: the warning's lead.
    static constexpr std::chrono::seconds wake_lead{60};
    // A wake hold ends at the latest this long after the task's moment.
    static constexpr std::chrono::seconds wake_hold_limit{120};

    explicit AwakeKeeper(Report report);
    ~AwakeKeeper();
    AwakeKeeper(const AwakeKeeper&) = delete;
    AwakeKeeper& operator=(const AwakeKeeper&) = delete;

    // What task `task` (its place in the task file) needs: `keeps_awake`
    // while it waits, `wakes` the machine for its warnings. Before its first
    // moment is told.
    void track(std::size_t task, bool keeps_awake, bool wakes);
    // A task's next moment and whether it still waits, as the scheduler
    // tells them; never waits.
    void moment(std::size_t task, std::optional<std::time_t> due, bool waiting);

    // Starts the thread; the system's calls come only from then on.
    void start();

  private:
    struct Tracked {
        bool keeps_awake = false;
        bool wakes = false;
        bool waiting = false;
        std::optional<std::time_t> wake_at;
    };
    using Clock = std::chrono::system_clock;

    void run();
    bool hold_wanted(Clock::time_point now);
    std::optional<std::pair<std::time_t, std::size_t>> next_wake(std::time_t now) const;

    Report report_;
    std::mutex mutex_;
    std::vector<Tracked> tracked_;
    // The tracked tasks' wake moments, earliest first, with their tasks.
    std::set<std::pair<std::time_t, std::size_t>> wakes_;
    std::size_t waiting_one_offs_ = 0;
    bool wakes_any_ = false;
    // After a wake from sleep: the task woken for, its moment then, and the
    // latest end of the hold.
    std::optional<std::size_t> woken_for_;
    std::optional<std::time_t> woken_due_;
    std::optional<Clock::time_point> wake_hold_end_;
    bool changed_ = false;
    bool stopping_ = false;
    // Set by the thread once its timer exists; moment() wakes it through this.
    std::function<void()> poke_;
    std::thread thread_;
};

}  // namespace morvane
