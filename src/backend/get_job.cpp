#include "backend/get_job.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "backend/autostart.h"
#include "backend/notice_status.h"
#include "backend/platform.h"
#include "backend/runner_status.h"
#include "core/record_check.h"

namespace morvane {
namespace {

std::string missed_line(const std::string& job, std::time_t moment, Scheduler::Missed why) {
    const char* reason = why == Scheduler::Missed::asleep ? "the machine was asleep"
                         : why == Scheduler::Missed::held ? "started at logon, holding off"
                                                          : nullptr;
    return job + ": missed " + format_date_time(to_local(moment)) + ": " +
           (reason ? reason : "more than " + std::to_string(late_grace_seconds) + " s late");
}

// The title of the editor's action tab for a logged action: what a warning
// says will happen.
std::string action_title(const LoggedAction* action) {
    for (const FuncEntry& entry : func_map())
        if (&entry.action == action) return entry.name;
    return {};
}

// A condition task's line in the summary and the status file; the state
// replaces it as it changes.
std::string waiting_prefix(const std::string& job) { return job + ": waiting: "; }
std::string waiting_line(const std::string& job, const ConditionState& state) {
    return waiting_prefix(job) + condition_state_text(state);
}

}  // namespace

Result<Config> validate_config(const TaskRecord& record) {
    if (const Result<void> checked = check_record(record, RecordUse::run); !checked)
        return failure(checked.error());
    const auto& act = record["act"];
    const LoggedAction* action = find_action(act[0].get<std::string>());
    if (!action) return failure("\"act\": no action named " + act[0].dump());
    const auto& fac = record["fac"];
    const Result<Trigger> trigger = read_trigger(fac[1]);
    if (!trigger) return failure(trigger.error());
    return Config{{action, act[1]},
                  {fac[0].get<std::string>(), *trigger},
                  record["name"].get<std::string>(),
                  record["is_enable"].get<bool>()};
}

void GetJob::take(const TaskRecord& record) {
    auto is_enable = record.find("is_enable");
    if (is_enable != record.end() && *is_enable == false) {
        taken_.push_back({std::nullopt, "disabled"});
        return;
    }
    Result<Config> validated = validate_config(record);
    if (!validated)
        taken_.push_back({std::nullopt, "skipped: " + validated.error()});
    else
        taken_.push_back({std::move(*validated), {}});
}

std::vector<std::string> GetJob::gen_params() {
    for (const TaskRecord& record : config) take(record);
    std::vector<std::string> summary;
    summary.reserve(taken_.size());
    for (size_t i = 0; i < taken_.size(); ++i) {
        const std::string task = "task " + std::to_string(i);
        const Checked& checked = taken_[i];
        if (!checked.config) {
            summary.push_back(task + ": " + checked.outcome);
            continue;
        }
        auto [action, parameters] = checked.config->act;
        Scheduler::TimedAction run([action = action, parameters = parameters](
                                       Clock::TimePoint fired) { (*action)(parameters, fired); });
        NoticeTask told{checked.config->name, action_title(action)};
        const Trigger& trigger = checked.config->fac.second;
        if (const auto* condition = std::get_if<ConditionTrigger>(&trigger)) {
            summary.push_back(waiting_line(
                task, scheduler.add_condition_job(std::move(run), *condition, task, told)));
            continue;
        }
        auto due = scheduler.add_job(std::move(run), trigger, task, told);
        summary.push_back(task + ": " +
                          (due ? "next " + format_date_time(to_local(*due)) : "never"));
    }
    scheduler.start();
    return summary;
}

int run_runner(bool at_logon) {
    if (at_logon) {
        if (auto entered = platform::enter_own_folder(); !entered.ok()) {
            diagnostic("drennet: " + entered.text);
            return 1;
        }
    }
    // What goes to standard error also goes to the status file, which starts
    // with this runner's start and process ID: on Windows nobody sees the
    // standard error of a program without a window.
    StatusMirror status(std::time(nullptr), platform::own_process_id());
    const auto report = [&status](const std::string& line) {
        diagnostic(line);
        status.add(line + '\n');
    };
    // What the scheduler reports (a moment missed, a warning answered or not
    // shown) comes after the summary, though the scheduler starts before the
    // summary is written: until then its lines wait.
    std::mutex later_turn;
    std::optional<std::vector<std::string>> waiting(std::in_place);
    const auto report_later = [&](const std::string& line) {
        std::lock_guard<std::mutex> lock(later_turn);
        if (waiting)
            waiting->push_back(line);
        else
            report(line);
    };
    std::unique_ptr<Notices> notices;
    std::optional<SystemClock> clock;
    std::optional<GetJob> job;
    std::optional<Clock::TimePoint> held_until;
    try {
        notices = make_notices();
        clock.emplace();
        job.emplace(*clock, *notices);
        if (at_logon) held_until = job->scheduler.hold(hold_at_logon);
        job->scheduler.on_missed(
            [&report_later](const std::string& name, std::time_t moment, Scheduler::Missed why) {
                report_later(missed_line(name, moment, why));
            });
        job->scheduler.on_answered([&report_later](const Scheduler::Answered& answered) {
            report_later(answer_line(answered.job, answered.answer,
                                     std::chrono::system_clock::to_time_t(answered.at),
                                     answered.moment, answered.next));
        });
        // Each condition task's state replaces its summary line, so the file
        // holds one line per task however long it waits.
        job->scheduler.on_condition_state(
            [&status,
             written = std::map<std::string, std::pair<ConditionState, Clock::TimePoint>>{}](
                const std::string& name, const ConditionState& state) mutable {
                const auto now = std::chrono::system_clock::now();
                const auto last = written.find(name);
                if (!state_line_due(
                        last == written.end() ? std::nullopt : std::optional(last->second.first),
                        last == written.end() ? now : last->second.second, state, now))
                    return;
                written[name] = {state, now};
                status.replace_line(waiting_prefix(name), waiting_line(name, state));
            });
        job->scheduler.on_notice_failed([&report_later](const std::string& failure) {
            report_later("drennet: warning not shown, the actions run at their moments: " +
                         failure);
        });
    } catch (const std::system_error& e) {
        // Nothing has been touched yet, so the running schedule goes on.
        report(std::string("drennet: cannot start: ") + e.what());
        return 1;
    }
    // Conversions of local time are kept for the start-up only, which takes
    // a fraction of a second: the time zone is not looked at again meanwhile.
    std::optional<LocalTimeMemo> memo(std::in_place);
    try {
        read_task_records([&job](TaskRecord&& record) { job->take(record); });
    } catch (const TaskFileError& e) {
        report(std::string("drennet: ") + e.what());
        return 1;
    }
    // The file was read in full before any earlier runner is ended, so a bad
    // file leaves the schedule that was running alone. Runners started at the
    // same moment take turns here. The later start wins whichever gets here
    // first: a runner ends only those started before it, and one that finds
    // a runner started after it leaves the schedule to that one.
    {
        platform::StartUpLock turn;
        if (turn.timed_out()) {
            report("drennet: " + turn.status().text + ": the running runner goes on");
            return 1;
        }
        if (!turn.status().ok()) report("drennet: " + turn.status().text);
        const std::string image = platform::own_image_name();
        const platform::ProcessId self = platform::own_process_id();
        if (platform::later_process_runs(image, self)) {
            diagnostic("drennet: a runner started later takes over");
            status.abandon();
            return 0;
        }
        auto ended = platform::end_earlier_processes(image, self);
        if (!ended.ok()) report("drennet: ending earlier runners: " + ended.text);
    }

    // An action that cannot be carried out at its moment (a machine that no
    // longer hibernates) says so in the status file, which the editor shows.
    report_action_failures_to(report_later);
    const std::vector<std::string> lines = job->gen_params();
    memo.reset();
    // One write of the whole summary.
    std::string summary;
    summary.reserve(lines.size() * 40);
    for (const auto& line : lines) {
        summary += line;
        summary += '\n';
    }
    if (held_until)
        summary += "started at logon: nothing runs before " +
                   format_date_time(to_local(std::chrono::system_clock::to_time_t(
                       std::chrono::ceil<std::chrono::seconds>(*held_until)))) +
                   '\n';
    std::fwrite(summary.data(), 1, summary.size(), stderr);
    std::fflush(stderr);
    status.add(summary);
    status.start_up_done();
    {
        std::lock_guard<std::mutex> lock(later_turn);
        for (const std::string& line : *waiting) report(line);
        waiting.reset();
    }

    for (;;) std::this_thread::sleep_for(std::chrono::seconds(9999));
}

}  // namespace morvane
