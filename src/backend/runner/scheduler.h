#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <queue>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "backend/runner/condition.h"
#include "backend/runner/condition_readings.h"
#include "backend/runner/notice.h"
#include "backend/runner/timer_clock.h"
#include "core/status_line.h"
#include "core/trigger.h"

namespace morvane {

// Runs actions at the moments of their triggers, each warned of notice_lead
// before. Each job has two events per moment: its warning, at the moment less
// the lead (at once when less remains), and its action, at the moment. One
// timer thread keeps the jobs in a heap ordered by their next event and
// sleeps until the first, with no wake-ups in between, so a wake costs the
// jobs due then, not every job. It hands each due action to a small fixed set
// of action threads made with the scheduler. The timer thread never waits on
// an action or a warning and never makes a thread, so no failure to start one
// can end it or lose a moment; a slow action delays no other while a thread
// is free. Condition jobs' readings are taken on threads of their own
// (ConditionReadings), which wake the timer thread with each reading: a
// reading that takes long delays no moment.
class Scheduler {
  public:
    // An action told the moment the timer thread found it due and handed it
    // out, which is when it fired even if it then waited for a free action
    // thread.
    using TimedAction = std::function<void(Clock::TimePoint fired)>;
    // Why a moment came and went without its action.
    enum class Missed { late, asleep, held };
    using MissedReport =
        std::function<void(const std::string& job, std::time_t moment, Missed why)>;
    // What the user answered the warning for a job's moment, and when; for
    // 推迟 10 分钟 the job's new moment.
    struct Answered {
        std::string job;
        std::time_t moment = 0;
        NoticeAnswer answer = NoticeAnswer::now;
        Clock::TimePoint at;
        std::optional<std::time_t> next;
    };
    using AnswerReport = std::function<void(const Answered& answered)>;
    // Why a warning could not be shown; the action runs at its moment anyway.
    using NoticeFailureReport = std::function<void(const std::string& failure)>;
    // An action that threw: action_failed with what it said, or
    // action_failed_unknown.
    using ActionFailureReport = std::function<void(const StatusLine& line)>;

    // A power action needs only one at a time; a few let a hung command
    // delay nothing else.
    static constexpr int action_threads = 4;
    // How far 推迟 10 分钟 moves a moment.
    static constexpr std::chrono::seconds postponement{600};

    // Makes the action threads: throws std::system_error when the system
    // cannot, before anything is scheduled. Warnings are shown by `notices`,
    // and condition jobs are sampled by `sampler`; both must outlive the
    // scheduler.
    Scheduler(TimerClock& clock, Notices& notices, ConditionSampler& sampler);
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // The first moment the action will run, or std::nullopt when it never
    // will; such a job is not kept. `name` is what reports call the job;
    // `task` is what its warning says of it. A condition has no moment: it
    // is added with add_condition_job.
    std::optional<std::time_t> add_job(TimedAction action, const Trigger& trigger,
                                       std::string name = {}, NoticeTask task = {});

    // Room for `jobs` more jobs, so that adding many at once does not grow
    // their map again and again.
    void reserve(std::size_t jobs);

    // A job that runs once, when its condition is met: from start() on its
    // machine is sampled every condition_sample_interval; once the condition
    // holds, the job's moment is notice_lead from then, warned at once.
    // Returns where the condition stands before the first sample. Makes the
    // thread that takes its kind of reading, if there is none yet: throws
    // std::system_error, adding nothing, when the system cannot.
    ConditionState add_condition_job(TimedAction action, const ConditionTrigger& condition,
                                     std::string name = {}, NoticeTask task = {});
    // Called with each condition job's state after each of its samples, and
    // whether the sample had its reading, on the timer thread, in the order
    // the jobs were added.
    using ConditionReport =
        std::function<void(const std::string& job, const ConditionState& state, bool read)>;
    void on_condition_state(ConditionReport report);

    // Nothing runs for `length` from now: the moments in that time are
    // skipped, unwarned. Set before adding jobs. Returns the end of the hold.
    Clock::TimePoint hold(std::chrono::seconds length);

    // Called for each moment missed, on the timer thread.
    void on_missed(MissedReport report);
    // Called for each job a warning's answer moved, ran or skipped, on the
    // timer thread.
    void on_answered(AnswerReport report);
    // Called when a warning cannot be shown, on the timer thread; the same
    // failure again is reported only after a warning was shown meanwhile.
    void on_notice_failed(NoticeFailureReport report);
    // Called for each action that ended by throwing, on its action thread;
    // without a report the line goes to standard error.
    void on_action_failed(ActionFailureReport report);
    // Called with a job's next moment whenever it changes, and whether the
    // job still waits to run (a condition job waits while watched, without a
    // moment); false once it will not run again. On the thread that changed
    // it, under the scheduler's lock: it must not wait. Set before adding jobs.
    using MomentReport =
        std::function<void(const std::string& job, std::optional<std::time_t> due, bool waiting)>;
    void on_moment(MomentReport report);

    // An answer given outside any warning (the icon's menu) for the next
    // moment: every job due then is answered as its warning would be, and
    // its warning, if one shows, closes. Returns at once; the timer thread
    // answers, and reports it as it reports a warning's answer.
    void answer_next(NoticeAnswer answer);

    // Returns at once; from now on due actions run.
    void start();

    // Ends the timer thread, closes the warnings on the screen, drops the
    // actions not yet begun and waits for those still running.
    void stop();

    // How many actions are running or waiting for an action thread now.
    int running();
    // Whether a condition reading was asked for and the timer thread has
    // not yet taken it; a test waits for the end of one before it looks.
    bool sampling();

  private:
    // Sets one of the reports above, under the lock that guards them.
    template <typename Report>
    void set_report(Report& kept, Report report) {
        std::lock_guard<std::mutex> lock(mutex_);
        kept = std::move(report);
    }

    using JobId = std::uint64_t;
    using WarningId = std::uint64_t;
    struct Job {
        JobId id = 0;
        TimedAction action;
        Trigger trigger;
        std::optional<std::time_t> due;
        bool running = false;
        std::string name;
        NoticeTask task;
        // The warning shown for `due`; none yet when 0.
        WarningId warning = 0;
        // Changes with each change of the job's next event, so that the
        // heap's older entries for it are known stale when they come up.
        std::uint64_t stamp = 0;
        // A condition job's watch, until it has fired; it is sampled also
        // while its warning shows or its check is postponed, so that the
        // count goes on without a gap.
        std::unique_ptr<ConditionWatch> watch;
        // A met condition gives the job a moment only from then on: the end
        // of the hold, or of a postponement.
        std::optional<Clock::TimePoint> check_from;
    };
    // A job's next event in the heap: its warning or its action.
    struct Event {
        std::time_t at;
        JobId job;
        std::uint64_t stamp;
        bool operator>(const Event& other) const { return at > other.at; }
    };
    // A job named in a warning, and which of the warning's requests (the one
    // it was shown with, 0, or one added later) named it.
    struct Warned {
        JobId job;
        size_t part;
    };
    // The one warning on the screen: for the jobs due at its first moment,
    // and those whose warning came while it showed.
    struct Warning {
        std::vector<Warned> jobs;
        size_t parts = 1;
        std::unique_ptr<ShownNotice> shown;
        std::optional<NoticeOutcome> outcome;
        // Its window is gone (answered, closed, failed): nothing joins it.
        bool gone = false;
    };
    struct HandedOut {
        Job* job;
        Clock::TimePoint fired;
    };
    // What one look leaves for the timer thread to do with the lock free:
    // show() and a ShownNotice's destructor may wait on the thread that calls
    // `ended`, which takes the lock.
    struct Chores {
        std::vector<std::pair<WarningId, NoticeRequest>> to_show;
        std::vector<std::pair<WarningId, NoticeRequest>> to_add;
        std::vector<std::unique_ptr<ShownNotice>> to_close;
        int handed_out = 0;
    };

    void run();
    bool sampling_due(Clock::TimePoint looked) const;
    void ask_readings(Clock::TimePoint looked);
    void take_readings(Clock::TimePoint looked);
    void keep_sampling(JobId id, Clock::TimePoint from);
    void stop_watching(Job& job);
    void take_answers(Clock::TimePoint looked, Chores& chores);
    void answer(Job& job, NoticeAnswer answer, Clock::TimePoint looked, Chores& chores);
    void take_next_answers(Clock::TimePoint looked, Chores& chores);
    void run_due_events(Clock::TimePoint looked, Chores& chores);
    void act(JobId id, Job& job, Clock::TimePoint looked, bool slept, Chores& chores);
    void warn(std::time_t moment, const std::vector<JobId>& jobs, Chores& chores);
    std::optional<WarningId> open_warning() const;
    void ended(WarningId id, const NoticeOutcome& outcome);
    void leave_warning(Job& job, Chores& chores);
    void schedule(JobId id, Job& job);
    void tell_moment(const Job& job) const;
    void drop_if_done(JobId id);
    void follow_clock_change(std::time_t now, Chores& chores);
    std::optional<std::time_t> first_moment(const Trigger& trigger, std::time_t now) const;
    std::optional<std::time_t> next_moment(const Trigger& trigger, std::time_t from) const;
    bool held(std::time_t moment) const;
    bool slept_since_last_look();
    void launch(Job& job, Clock::TimePoint fired, Chores& chores);
    void work();
    void report_action_failure(const StatusLine& line);
    void end_action_threads();
    std::optional<std::time_t> earliest_event();

    TimerClock& clock_;
    Notices& notices_;
    const std::chrono::microseconds hand_out_lead_;
    std::mutex mutex_;
    // Jobs keep their address while in the map, which HandedOut relies on: a
    // job stays while it is handed out.
    std::unordered_map<JobId, std::unique_ptr<Job>> jobs_;
    JobId next_job_ = 1;
    // A min-heap of the jobs' next events; an entry whose stamp is not its
    // job's any more is dropped when it comes up.
    std::priority_queue<Event, std::vector<Event>, std::greater<Event>> events_;
    std::unordered_map<WarningId, Warning> warnings_;
    WarningId next_warning_ = 1;
    // Warnings that ended since the timer thread last looked, and the
    // failures of those that could not be shown.
    std::vector<WarningId> answered_;
    std::vector<std::string> failed_;
    // Answers for the next moment not yet taken by the timer thread.
    std::vector<NoticeAnswer> next_answers_;
    std::deque<HandedOut> handed_out_;
    std::condition_variable work_;
    std::vector<std::thread> action_threads_;
    std::thread timer_;
    bool stopping_ = false;
    std::optional<Clock::TimePoint> hold_end_;
    Clock::TimePoint boot_seen_;
    std::chrono::milliseconds asleep_seen_;
    // When the condition jobs are next sampled; none while there is none.
    std::optional<Clock::TimePoint> next_sample_;
    // The jobs that have a watch, in the order they were added.
    std::set<JobId> watched_;
    ConditionReport condition_report_;
    MissedReport missed_;
    AnswerReport answered_report_;
    NoticeFailureReport notice_failed_;
    ActionFailureReport action_failed_;
    MomentReport moment_report_;
    // The failure last reported, so that an every-second task does not
    // report it every second.
    std::string failure_reported_;
    // Last, so that its threads end first: they wake the clock.
    ConditionReadings readings_;
};

}  // namespace morvane
