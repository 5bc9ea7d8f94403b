#include "backend/runner/get_job.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <variant>

#include "backend/platform/autostart.h"
#include "backend/platform/platform.h"
#include "backend/runner/next_action.h"
#include "backend/runner/notice_status.h"
#include "backend/runner/runner_status.h"
#include "backend/runner/tray_program.h"
#include "core/record_check.h"

namespace morvane {
namespace {

StatusLine missed_line(std::size_t task, std::time_t moment, Scheduler::Missed why) {
    StatusLine line;
    line.kind = why == Scheduler::Missed::asleep ? StatusKind::missed_asleep
                : why == Scheduler::Missed::held ? StatusKind::missed_held
                                                 : StatusKind::missed_late;
    line.task = task;
    line.moment = to_local(moment);
    if (line.kind == StatusKind::missed_late) line.number = late_grace_seconds;
    return line;
}

StatusLine said(StatusKind kind, std::string detail = {}) {
    StatusLine line;
    line.kind = kind;
    line.detail = std::move(detail);
    return line;
}

// The task file's problem as the reader words it, "config.json: ...":
// the file is the kind's, the rest its detail.
StatusLine task_file_line(const TaskFileError& e) {
    const std::string what = e.what();
    const std::string file = task_file_path.string() + ": ";
    if (what.rfind(file, 0) != 0) return said(StatusKind::diagnostic, what);
    return said(StatusKind::task_file_unusable, what.substr(file.size()));
}

// The title of the editor's action tab for a logged action: what a warning
// says will happen.
std::string action_title(const LoggedAction* action) {
    for (const FuncEntry& entry : func_map())
        if (&entry.action == action) return entry.name;
    for (const ChosenAction& chosen : chosen_actions())
        if (&chosen.logged == action) return chosen.title;
    return {};
}

// Every power action is warned of, and of the chosen ones those that lose
// something (a sign-out).
bool is_warned(const LoggedAction* action) {
    for (const ChosenAction& chosen : chosen_actions())
        if (&chosen.logged == action) return chosen.warned;
    return true;
}

// Shutdown and restart are what a machine is woken for: a sleep or a
// hibernation has nothing to wake for.
bool wakes_for(const LoggedAction* action) {
    for (const FuncEntry& entry : func_map())
        if (&entry.action == action)
            return std::holds_alternative<platform::Command>(entry.does.windows);
    return false;
}

// A condition task's line in the summary and the status file; the state
// replaces it as it changes. The line up to its state is what it is known by.
StatusLine waiting_line(std::size_t task, const ConditionState& state) {
    StatusLine line = said(StatusKind::task_waiting, condition_state_text(state));
    line.task = task;
    return line;
}
std::string waiting_prefix(std::size_t task) {
    StatusLine line = said(StatusKind::task_waiting);
    line.task = task;
    return status_text(line);
}

// The line that says a date task's action was handed out.
StatusLine date_ran_line(std::size_t task, const LocalDateTime& moment,
                         const LoggedAction* action) {
    StatusLine ran = said(StatusKind::task_date_ran, action_title(action));
    ran.task = task;
    ran.moment = moment;
    return ran;
}

// The status file of the runner before this one, of which only the dates it
// ran are looked at (GetJob::ran_before): with 100,000 tasks the other lines
// would be held through the whole start-up.
std::optional<RunnerStatus> earlier_status() {
    std::optional<RunnerStatus> status = read_runner_status();
    if (status) {
        auto& lines = status->lines;
        lines.erase(std::remove_if(lines.begin(), lines.end(),
                                   [](const StatusLine& line) {
                                       return line.kind != StatusKind::task_date_ran;
                                   }),
                    lines.end());
        lines.shrink_to_fit();
    }
    return status;
}

// A task's start-up line with its next moment, up to that moment: what the
// line is known by when it is replaced.
std::string next_prefix(std::size_t task, const LocalDateTime& moment) {
    StatusLine next = said(StatusKind::task_next);
    next.task = task;
    next.moment = moment;
    const std::string text = status_text(next);
    return text.substr(0, text.rfind(format_date_time(moment)));
}

}  // namespace

Result<Config> validate_config(const TaskRecord& record) {
    if (const Result<void> checked = check_record(record, RecordUse::run); !checked)
        return failure(checked.error());
    const auto& act = record["act"];
    Json parameters = act[1];
    const Result<const LoggedAction*> action = find_action(act[0].get<std::string>(), parameters);
    if (!action) return failure(action.error());
    const auto& fac = record["fac"];
    const Result<Trigger> trigger = read_trigger(fac[1]);
    if (!trigger) return failure(trigger.error());
    return Config{{*action, parameters},
                  {fac[0].get<std::string>(), *trigger},
                  record["name"].get<std::string>(),
                  record["is_enable"].get<bool>()};
}

void GetJob::take(const TaskRecord& record) {
    Taken& taken = taken_.emplace_back();
    auto is_enable = record.find("is_enable");
    if (is_enable != record.end() && *is_enable == false) return;
    Result<Config> validated = validate_config(record);
    if (!validated) {
        taken.outcome = StatusKind::task_skipped;
        taken.reason = validated.error();
        return;
    }
    taken.action = validated->act.first;
    taken.parameters = std::move(validated->act.second);
    taken.trigger = std::move(validated->fac.second);
    taken.name = std::move(validated->name);
}

std::string GetJob::gen_params(bool at_logon) {
    std::string summary;
    summary.reserve(taken_.size() * 40);
    job_tasks_.reserve(taken_.size());
    scheduler.reserve(taken_.size());
    const auto say = [&summary](const StatusLine& line) {
        summary += status_text(line);
        summary += '\n';
    };
    for (size_t i = 0; !taken_.empty(); ++i) {
        std::string task = "task " + std::to_string(i);
        Taken checked = std::move(taken_.front());
        taken_.pop_front();
        StatusLine line = said(checked.outcome, std::move(checked.reason));
        line.task = i;
        if (!checked.action) {
            say(line);
            continue;
        }
        const LoggedAction* const action = checked.action;
        job_tasks_.emplace(task, JobTask{i, action});
        Scheduler::TimedAction run(
            [action, parameters = std::move(checked.parameters),
             &clock = clock_](Clock::TimePoint fired) { (*action)(parameters, clock, fired); });
        NoticeTask told{std::move(checked.name), action_title(action), is_warned(action)};
        const Trigger& trigger = checked.trigger;
        if (keeper_)
            keeper_->track(i, !std::holds_alternative<CalendarTrigger>(trigger), wakes_for(action));
        if (const auto* condition = std::get_if<ConditionTrigger>(&trigger)) {
            // A condition fires once, for the session it was saved in. A
            // runner started at logon comes after a restart or shutdown,
            // perhaps the very one it brought, and an idle machine after
            // logon would otherwise be shut down again; the next Save
            // watches it anew.
            if (at_logon) {
                line.kind = StatusKind::task_unwatched_at_logon;
                say(line);
                continue;
            }
            // Once run the task is done with: its line says so instead of
            // the last state it waited in.
            Scheduler::TimedAction fire = [this, i, run = std::move(run)](Clock::TimePoint fired) {
                run(fired);
                if (condition_ran_) condition_ran_(i, fired);
            };
            // Without the thread that reads its kind, the task cannot be
            // watched: it is skipped and says why, and the others run.
            try {
                say(waiting_line(i, scheduler.add_condition_job(std::move(fire), *condition,
                                                                std::move(task), std::move(told))));
            } catch (const std::system_error& e) {
                line.kind = StatusKind::task_skipped;
                line.detail = e.what();
                say(line);
            }
            continue;
        }
        if (const auto* date = std::get_if<DateTrigger>(&trigger)) {
            const LocalDateTime moment = to_local(date->run_at);
            const StatusLine ran = date_ran_line(i, moment, action);
            if (std::any_of(ran_before_.begin(), ran_before_.end(),
                            [&ran](const StatusLine& before) {
                                return before.kind == ran.kind && before.moment == ran.moment &&
                                       before.detail == ran.detail;
                            })) {
                say(ran);
                continue;
            }
            // Told before the action runs: a runner started while it runs,
            // which ends this one, must find it in the status file.
            // The line is made again then, not kept: with 100,000 tasks a
            // line held by each would be a tenth of the runner's memory.
            run = [this, i, moment, action, run = std::move(run)](Clock::TimePoint fired) {
                if (date_ran_) date_ran_(date_ran_line(i, moment, action));
                run(fired);
            };
        }
        auto due = scheduler.add_job(std::move(run), trigger, std::move(task), std::move(told));
        line.kind = due ? StatusKind::task_next : StatusKind::task_never;
        if (due) line.moment = to_local(*due);
        say(line);
    }
    ran_before_ = {};
    scheduler.start();
    return summary;
}

GetJob::GetJob(TimerClock& clock, Notices& notices, ConditionSampler& sampler)
    : scheduler(clock, notices, sampler), clock_(clock) {
    scheduler.on_moment(
        [this](const std::string& job, std::optional<std::time_t> due, bool waiting) {
            const auto found = job_tasks_.find(job);
            if (found == job_tasks_.end()) return;
            const std::size_t task = found->second.task;
            if (keeper_) keeper_->moment(task, due, waiting);
            if (moment_seen_) moment_seen_(task, action_title(found->second.action), due, waiting);
        });
}

void GetJob::keep_awake_with(AwakeKeeper& keeper) { keeper_ = &keeper; }

std::optional<std::size_t> GetJob::task_of(const std::string& job_name) const {
    const auto found = job_tasks_.find(job_name);
    if (found == job_tasks_.end()) return std::nullopt;
    return found->second.task;
}

namespace {

// The runner's start-up, one step at a time; run_runner below takes them in
// order. The members are in the order they are made: the schedule outlives
// nothing it uses, so the warnings and the clock come before it and go
// after it.
class StartUp {
  public:
    // What goes to standard error also goes to the status file, which starts
    // with this runner's start and process ID: on Windows nobody sees the
    // standard error of a program without a window. The earlier runner's
    // file is read before this runner writes its own.
    explicit StartUp(bool at_logon)
        : at_logon_(at_logon),
          before_(earlier_status()),
          status_(std::time(nullptr), platform::own_process_id()),
          keeper_([this](const StatusLine& line) { report_later(line); }),
          tray_(tray_program_path(), [this](TrayAnswer answer) { answer_from_icon(answer); }) {}
    StartUp(const StartUp&) = delete;
    StartUp& operator=(const StartUp&) = delete;

    // The warnings, the clock and the schedule, with every report of the
    // schedule wired to the status file and the icon. False when the system
    // gives none of them; nothing has been touched yet then, so the running
    // schedule goes on.
    bool make_schedule() {
        try {
            notices_ = make_notices();
            clock_.emplace();
            job_.emplace(*clock_, *notices_, sampler_);
            if (at_logon_) held_until_ = job_->scheduler.hold(hold_at_logon);
            job_->keep_awake_with(keeper_);
            tell_icon_each_moment();
            report_schedule_news();
            keep_condition_lines();
            mark_date_runs();
        } catch (const std::system_error& e) {
            report(said(StatusKind::cannot_start, e.what()));
            return false;
        }
        return true;
    }

    // The task file, read in full before any earlier runner is ended, so
    // that a bad file leaves the schedule that was running alone.
    bool read_tasks() {
        try {
            read_task_records([this](TaskRecord&& record) { job_->take(record); });
        } catch (const TaskFileError& e) {
            report(task_file_line(e));
            return false;
        }
        return true;
    }

    // Ends every runner started before this one; the exit code when this
    // one is not to run the schedule. Runners started at the same moment
    // take turns here. The later start wins whichever gets here first: a
    // runner ends only those started before it, and one that finds a runner
    // started after it leaves the schedule to that one.
    std::optional<int> take_over_from_earlier_runners() {
        platform::StartUpLock turn;
        if (turn.timed_out()) {
            report(said(StatusKind::lock_timed_out, turn.status().text));
            return 1;
        }
        if (!turn.status().ok()) report(said(StatusKind::diagnostic, turn.status().text));
        const std::string image = platform::own_image_name();
        const platform::ProcessId self = platform::own_process_id();
        if (platform::later_process_runs(image, self)) {
            diagnostic(status_text(said(StatusKind::taken_over)));
            status_.abandon();
            return 0;
        }
        auto ended = platform::end_earlier_processes(image, self);
        if (!ended.ok()) report(said(StatusKind::ending_earlier_failed, ended.text));
        // Read again, as the earlier runner may have run a task meanwhile;
        // unless this runner has written the file already.
        if (std::optional<RunnerStatus> last = earlier_status(); last && last->pid != self)
            before_ = std::move(last);
        return std::nullopt;
    }

    // Schedules the tasks and starts the schedule and the keeper of the
    // machine's wakefulness; gives the summary, one line per task.
    std::string start_schedule() {
        if (before_) job_->ran_before(std::move(before_->lines));
        // An action that cannot be carried out at its moment (a machine that
        // no longer hibernates) says so in the status file, which the editor
        // shows.
        report_action_failures_to([this](const StatusLine& line) { report_later(line); });
        std::string summary = job_->gen_params(at_logon_);
        keeper_.start();
        return summary;
    }

    // Writes the summary, the hold after a logon with it, to standard error
    // and the status file, starts the icon, then lets the schedule's own
    // lines out, which waited for it.
    void hand_out_summary(std::string summary) {
        if (held_until_) {
            StatusLine hold = said(StatusKind::held_at_logon);
            const std::time_t until = std::chrono::system_clock::to_time_t(
                std::chrono::ceil<std::chrono::seconds>(*held_until_));
            hold.moment = to_local(until);
            summary += status_text(hold) + '\n';
            tray_.hold(until);
        }
        // One write of the whole summary; the status file keeps this text,
        // not a copy of it.
        std::fwrite(summary.data(), 1, summary.size(), stderr);
        std::fflush(stderr);
        status_.add(std::move(summary));
        status_.start_up_done();
        tray_.start();
        std::lock_guard<std::mutex> lock(later_turn_);
        for (const StatusLine& line : *waiting_) report(line);
        waiting_.reset();
    }

  private:
    void report(const StatusLine& line) {
        const std::string text = status_text(line);
        diagnostic(text);
        status_.add(text + '\n');
    }

    // What the scheduler reports (a moment missed, a warning answered or not
    // shown) comes after the summary, though the scheduler starts before the
    // summary is written: until then its lines wait.
    void report_later(const StatusLine& line) {
        std::lock_guard<std::mutex> lock(later_turn_);
        if (waiting_)
            waiting_->push_back(line);
        else
            report(line);
    }

    // The icon's answers go to the schedule as a warning's do, and
    // 停止执行程序 ends this runner, its file written. They come only once
    // the schedule runs: the icon starts after it.
    void answer_from_icon(TrayAnswer answer) {
        if (answer == TrayAnswer::stop) {
            status_.write_now();
            std::fflush(stderr);
            std::_Exit(0);
        }
        job_->scheduler.answer_next(answer == TrayAnswer::postpone ? NoticeAnswer::postpone
                                                                   : NoticeAnswer::skip);
    }

    void tell_icon_each_moment() {
        job_->on_moment([this](std::size_t task, const std::string& action,
                               std::optional<std::time_t> due, bool waiting) {
            std::lock_guard<std::mutex> lock(next_turn_);
            next_action_.moment(task, action, due, waiting);
            tray_.tell(next_action_.state());
        });
    }

    // Every job the scheduler reports on is one gen_params added.
    void report_schedule_news() {
        job_->scheduler.on_missed(
            [this](const std::string& name, std::time_t moment, Scheduler::Missed why) {
                if (const auto task = job_->task_of(name))
                    report_later(missed_line(*task, moment, why));
            });
        job_->scheduler.on_answered([this](const Scheduler::Answered& answered) {
            if (const auto task = job_->task_of(answered.job))
                report_later(answer_line(*task, answered.answer,
                                         std::chrono::system_clock::to_time_t(answered.at),
                                         answered.moment, answered.next));
        });
        job_->scheduler.on_notice_failed([this](const std::string& failure) {
            report_later(said(StatusKind::warning_not_shown, failure));
        });
        // An action that threw has not run; on Windows nobody would see
        // standard error.
        job_->scheduler.on_action_failed([this](const StatusLine& line) { report_later(line); });
    }

    // Each condition task's state replaces its summary line, so the file
    // holds one line per task however long it waits. A condition whose
    // reading the system does not give (no X display for the input's idle
    // time) would wait in silence: that is said once.
    void keep_condition_lines() {
        job_->scheduler.on_condition_state(
            [this, written = std::map<std::string, std::pair<ConditionState, Clock::TimePoint>>{},
             unread = std::set<std::string>{}](const std::string& name, const ConditionState& state,
                                               bool read) mutable {
                const auto task = job_->task_of(name);
                if (!task) return;
                if (!read && unread.insert(name).second) {
                    StatusLine line = said(StatusKind::condition_unread);
                    line.task = *task;
                    report_later(line);
                }
                const auto now = std::chrono::system_clock::now();
                const auto last = written.find(name);
                if (!state_line_due(
                        last == written.end() ? std::nullopt : std::optional(last->second.first),
                        last == written.end() ? now : last->second.second, state, now))
                    return;
                written[name] = {state, now};
                {
                    std::lock_guard<std::mutex> lock(next_turn_);
                    next_action_.condition(*task, condition_state_text(state));
                    tray_.tell(next_action_.state());
                }
                status_.replace_line(waiting_prefix(*task),
                                     status_text(waiting_line(*task, state)));
            });
        job_->on_condition_ran([this](std::size_t task, Clock::TimePoint fired) {
            StatusLine ran;
            ran.kind = StatusKind::task_condition_ran;
            ran.task = task;
            ran.moment = to_local(std::chrono::system_clock::to_time_t(fired));
            status_.replace_line(waiting_prefix(task), status_text(ran));
        });
    }

    // A date task's line is in the file before its action runs.
    void mark_date_runs() {
        job_->on_date_ran([this](const StatusLine& ran) {
            status_.replace_line(next_prefix(ran.task, ran.moment), status_text(ran));
            status_.write_now();
        });
    }

    const bool at_logon_;
    std::optional<RunnerStatus> before_;
    StatusMirror status_;
    std::mutex later_turn_;
    std::optional<std::vector<StatusLine>> waiting_{std::in_place};
    // Made before the schedule, which tells it each task's moments, and
    // started once the schedule is.
    AwakeKeeper keeper_;
    // The schedule outlives nothing it uses: the warnings, the clock and
    // the conditions' sampler come first, and go last.
    std::unique_ptr<Notices> notices_;
    std::optional<SystemTimerClock> clock_;
    SystemConditionSampler sampler_;
    std::optional<GetJob> job_;
    // The icon in the notification area and what it shows.
    std::mutex next_turn_;
    NextAction next_action_;
    TrayProgram tray_;
    std::optional<Clock::TimePoint> held_until_;
};

// A runner started at logon is given no working folder: it works in its own
// executable's.
bool enter_own_folder() {
    if (auto entered = platform::enter_own_folder(); !entered.ok()) {
        diagnostic(status_text(said(StatusKind::diagnostic, entered.text)));
        return false;
    }
    return true;
}

}  // namespace

int run_runner(bool at_logon) {
    if (at_logon && !enter_own_folder()) return 1;
    StartUp start_up(at_logon);
    if (!start_up.make_schedule()) return 1;
    // Conversions of local time are kept for the start-up only, which takes
    // a fraction of a second: the time zone is not looked at again meanwhile.
    std::optional<LocalTimeMemo> memo(std::in_place);
    if (!start_up.read_tasks()) return 1;
    if (const std::optional<int> code = start_up.take_over_from_earlier_runners()) return *code;
    std::string summary = start_up.start_schedule();
    memo.reset();
    start_up.hand_out_summary(std::move(summary));
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(9999));
}

}  // namespace morvane
