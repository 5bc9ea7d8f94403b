#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "backend/runner/actions.h"
#include "backend/runner/awake_keeper.h"
#include "backend/runner/notice.h"
#include "backend/runner/scheduler.h"
#include "core/result.h"
#include "core/status_line.h"
#include "core/task_file.h"
#include "core/trigger.h"

namespace morvane {

// A task record as the runner uses it, once validated.
struct Config {
    std::pair<const LoggedAction*, Json> act;
    std::pair<std::string, Trigger> fac;
    std::string name;
    bool is_enable = false;
};

// The record must keep the rules of a record that is run (check_record for
// RecordUse::run), name an action that func_map knows and hold trigger
// parameters that read_trigger accepts.
Result<Config> validate_config(const TaskRecord& record);

// The runner's schedule: the task file's records, checked as they are read,
// and the scheduler that runs them.
class GetJob {
  public:
    // The scheduler's clock, warnings and sampler, which must outlive this;
    // the action log's lines are stamped by the same clock.
    GetJob(TimerClock& clock, Notices& notices, ConditionSampler& sampler);

    // One record of the task file, as read, kept as gen_params needs it: the
    // test for a disabled record is made on the record as read, so a disabled
    // record is skipped even when it would not validate; any other record is
    // validated here, and only what its job is made of (its action,
    // parameters, trigger and name) or the reason it has none is kept. The
    // runner reads its file this way, a record at a time.
    void take(const TaskRecord& record);

    // Adds a job for every enabled record taken that validates, then starts
    // the scheduler; each record taken is let go once its job is made.
    // Returns one line per record, each with its end, in file order, saying
    // what becomes of it: "task N: next YYYY-mm-dd HH:MM:SS", "task N:
    // disabled", "task N: never", "task N: skipped: REASON", or for a
    // condition task "task N: waiting: STATE" (condition_state_text), which
    // the runner keeps up to date; a runner started `at_logon` watches no
    // condition ("task N: not watched, started at logon"). The lines are one
    // text, the summary as the runner writes it, so that it is made once.
    std::string gen_params(bool at_logon = false);

    // Called when a condition task's action has run, on the action's thread,
    // with the task's place in the file and when it fired. Set before
    // gen_params.
    using ConditionRan = std::function<void(std::size_t task, Clock::TimePoint fired)>;
    void on_condition_ran(ConditionRan report) { condition_ran_ = std::move(report); }

    // Tells `keeper` which tasks keep the machine awake (a date or a
    // condition) and which wake it (关机 and 重启), and each one's moments
    // as they change. Set before gen_params; the keeper outlives this.
    void keep_awake_with(AwakeKeeper& keeper);
    // Called with a task's next moment whenever it changes, and its action's
    // title, as the scheduler's on_moment is: under its lock, never waiting.
    // Set before gen_params.
    using MomentSeen = std::function<void(std::size_t task, const std::string& action,
                                          std::optional<std::time_t> due, bool waiting)>;
    void on_moment(MomentSeen report) { moment_seen_ = std::move(report); }
    // Called when a date task's action is handed out, on the action's thread
    // and before the action runs, with the line that says so
    // (task_date_ran). Set before gen_params.
    using DateRan = std::function<void(const StatusLine& ran)>;
    void on_date_ran(DateRan report) { date_ran_ = std::move(report); }

    // The lines of the runner before this one (its status file): a date
    // task that one ran, of the same date and action, is not run again by
    // this one, which says so with the same line ("task N: ran for ...").
    // A Save right after a countdown's moment would otherwise run it twice.
    // Set before gen_params.
    void ran_before(std::vector<StatusLine> lines) { ran_before_ = std::move(lines); }

    // The task whose job the scheduler's reports call `job_name`; none for
    // a name gen_params did not give.
    std::optional<std::size_t> task_of(const std::string& job_name) const;

    Scheduler scheduler;

  private:
    // A record as taken: what its job is made of, or when there is none
    // (`action` null), why (disabled, or skipped and why). With 100,000
    // tasks these are most of what the runner holds until its jobs are made.
    struct Taken {
        const LoggedAction* action = nullptr;
        Json parameters;
        Trigger trigger;
        std::string name;
        StatusKind outcome = StatusKind::task_disabled;
        std::string reason;
    };
    // What the action log's lines are stamped by.
    Clock& clock_;
    // A deque, so that gen_params frees each record as it goes, and no
    // growth of it ever holds two copies.
    std::deque<Taken> taken_;
    // Filled before the scheduler starts, only read after.
    // Each job's task and action; the action's title is made when asked,
    // as a hundred thousand copies of a few titles would be kept for nothing.
    struct JobTask {
        std::size_t task;
        const LoggedAction* action;
    };
    std::unordered_map<std::string, JobTask> job_tasks_;
    MomentSeen moment_seen_;
    ConditionRan condition_ran_;
    AwakeKeeper* keeper_ = nullptr;
    DateRan date_ran_;
    std::vector<StatusLine> ran_before_;
};

// How long a runner started at logon holds off: a pattern such as "restart
// every minute" would otherwise end each session as it starts, and the user
// gets this time to open the editor and change it.
inline constexpr std::chrono::seconds hold_at_logon{120};

// The runner's start-up: reads the task file, ends every earlier runner,
// schedules the tasks, warned by make_notices(), writes the summary to
// standard error and then idles for good. What the user answers a warning,
// and a warning that cannot be shown, go to standard error and the status
// file as they happen. `at_logon`: started by the logon registration, which gives no
// working folder, so the runner works in its own executable's folder, and
// holds off for hold_at_logon. Returns only when the task file cannot be
// used, with the exit code; earlier runners are then left running.
// The runner's own name comes from its program file, not from argument zero,
// which the starter chooses freely (`exec -a sleep drennet`).
int run_runner(bool at_logon = false);

}  // namespace morvane
