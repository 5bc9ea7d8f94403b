#pragma once

#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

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
    // Sleeps until `moment` (forever without one), until the clock is set, or
    // until wake() is called; wake() before the wait ends the next wait.
    virtual Wake wait_until(std::optional<TimePoint> moment) = 0;
    virtual void wake() = 0;
};

// The system's wall clock, slept on with the platform's wall-clock timer.
class SystemClock : public Clock {
  public:
    TimePoint now() override { return std::chrono::system_clock::now(); }
    Wake wait_until(std::optional<TimePoint> moment) override { return timer_.wait_until(moment); }
    void wake() override { timer_.wake(); }

  private:
    platform::WallClockTimer timer_;
};

// Runs actions at the moments of their triggers. One timer thread sleeps until
// the earliest due moment, with no wake-ups in between, and hands each due
// action to a thread of its own, so a slow action never delays another.
class Scheduler {
  public:
    using Action = std::function<void()>;

    explicit Scheduler(Clock& clock);
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // The first moment the action will run, or std::nullopt when it never
    // will; such a job is not kept.
    std::optional<std::time_t> add_job(Action action, const Trigger& trigger);

    // Returns at once; from now on due actions run.
    void start();

    // Ends the timer thread and waits for the actions still running.
    void stop();

    // How many actions are running now.
    int running();

  private:
    struct Job {
        Action action;
        Trigger trigger;
        std::optional<std::time_t> due;
        bool running = false;
    };
    struct Worker {
        std::thread thread;
        std::shared_ptr<bool> done;
    };

    void run();
    void run_due_jobs(std::time_t now);
    void follow_clock_change(std::time_t now);
    void launch(Job& job);
    void join_finished_workers();
    std::optional<std::time_t> earliest_due() const;

    Clock& clock_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Job>> jobs_;
    std::vector<Worker> workers_;
    std::thread timer_;
    bool stopping_ = false;
};

}  // namespace morvane
