#pragma once

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backend/boot_clock.h"
#include "backend/platform.h"
#include "core/trigger.h"

namespace morvane {

// The wall clock the scheduler reads and sleeps on. Tests install one that
// they move by hand.
class Clock {
  public:
    using TimePoint = std::chrono::system_clock::time_point;
    using Wake = platform::WallClockTimer::Wake;

    virtual ~Clock() = default;
    virtual TimePoint now() = 0;
    // The wall-clock moment the system started; setting the clock moves it.
    virtual TimePoint boot_time() = 0;
    // How long the machine has slept since it started, in all.
    virtual std::chrono::milliseconds time_asleep() = 0;
    // Sleeps until `moment` (forever without one), until the clock is set or
    // the machine wakes from sleep (both end the wait as clock_changed), or
    // until wake() is called; wake() before the wait ends the next wait.
    virtual Wake wait_until(std::optional<TimePoint> moment) = 0;
    virtual void wake() = 0;
};

// The system's wall clock, slept on with the platform's wall-clock timer.
class SystemClock : public Clock {
  public:
    TimePoint now() override { return std::chrono::system_clock::now(); }
    TimePoint boot_time() override { return platform::boot_time(); }
    std::chrono::milliseconds time_asleep() override { return platform::time_asleep(); }
    Wake wait_until(std::optional<TimePoint> moment) override { return timer_.wait_until(moment); }
    void wake() override { timer_.wake(); }

  private:
    platform::WallClockTimer timer_;
};

// Runs actions at the moments of their triggers. One timer thread sleeps until
// the earliest due moment, with no wake-ups in between, and hands each due
// action to a small fixed set of action threads made with the scheduler. The
// timer thread never waits on an action and never makes a thread, so no
// failure to start one can end it or lose a moment; a slow action delays no
// other while a thread is free.
class Scheduler {
  public:
    using Action = std::function<void()>;
    // An action told the moment the timer thread found it due and handed it
    // out, which is when it fired even if it then waited for a free action
    // thread.
    using TimedAction = std::function<void(Clock::TimePoint fired)>;
    // Why a moment came and went without its action.
    enum class Missed { late, asleep, held };
    using MissedReport =
        std::function<void(const std::string& job, std::time_t moment, Missed why)>;

    // A power action needs only one at a time; a few let a hung command
    // delay nothing else.
    static constexpr int action_threads = 4;

    // Makes the action threads: throws std::system_error when the system
    // cannot, before anything is scheduled.
    explicit Scheduler(Clock& clock);
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // The first moment the action will run, or std::nullopt when it never
    // will; such a job is not kept. `name` is what reports call the job.
    std::optional<std::time_t> add_job(Action action, const Trigger& trigger,
                                       std::string name = {});
    std::optional<std::time_t> add_job(TimedAction action, const Trigger& trigger,
                                       std::string name = {});

    // Nothing runs for `length` from now: the moments in that time are
    // skipped. Set before adding jobs. Returns the end of the hold.
    Clock::TimePoint hold(std::chrono::seconds length);

    // Called for each moment missed, on the timer thread.
    void on_missed(MissedReport report);

    // Returns at once; from now on due actions run.
    void start();

    // Ends the timer thread, drops the actions not yet begun and waits for
    // those still running.
    void stop();

    // How many actions are running or waiting for an action thread now.
    int running();

  private:
    struct Job {
        TimedAction action;
        Trigger trigger;
        std::optional<std::time_t> due;
        bool running = false;
        std::string name;
    };
    struct HandedOut {
        Job* job;
        Clock::TimePoint fired;
    };

    void run();
    int run_due_jobs(Clock::TimePoint looked);
    void follow_clock_change(std::time_t now);
    std::optional<std::time_t> first_moment(const Trigger& trigger, std::time_t now) const;
    std::optional<std::time_t> next_moment(const Trigger& trigger, std::time_t from) const;
    bool held(std::time_t moment) const;
    bool slept_since_last_look();
    void launch(Job& job, Clock::TimePoint fired);
    void work();
    void end_action_threads();
    std::optional<std::time_t> earliest_due() const;

    Clock& clock_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Job>> jobs_;
    // A job stays in jobs_ while it is handed out, so these pointers hold.
    std::deque<HandedOut> handed_out_;
    std::condition_variable work_;
    std::vector<std::thread> action_threads_;
    std::thread timer_;
    bool stopping_ = false;
    std::optional<Clock::TimePoint> hold_end_;
    Clock::TimePoint boot_seen_;
    std::chrono::milliseconds asleep_seen_;
    MissedReport missed_;
};

}  // namespace morvane
