#include "backend/get_job.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <system_error>
#include <thread>

#include "backend/autostart.h"
#include "backend/platform.h"
#include "backend/runner_status.h"

namespace morvane {
namespace {

// A member that must be [text, object]; the reason when it is not.
std::string pair_error(const TaskRecord& record, const char* key) {
    auto it = record.find(key);
    if (it == record.end()) return std::string("\"") + key + "\" is missing";
    if (!it->is_array() || it->size() != 2 || !(*it)[0].is_string() || !(*it)[1].is_object())
        return std::string("\"") + key + "\" is not a pair of a text and an object";
    return {};
}

void report_missed(const std::string& job, std::time_t moment, Scheduler::Missed why) {
    const char* reason = why == Scheduler::Missed::asleep ? "the machine was asleep"
                         : why == Scheduler::Missed::held ? "started at logon, holding off"
                                                          : "more than 60 s late";
    diagnostic(job + ": missed " + format_date_time(to_local(moment)) + ": " + reason);
}

}  // namespace

ConfigOrError validate_config(const TaskRecord& record) {
    if (auto error = pair_error(record, "act"); !error.empty()) return {std::nullopt, error};
    const auto& act = record["act"];
    const LoggedAction* action = find_action(act[0].get<std::string>());
    if (!action) return {std::nullopt, "\"act\": no action named " + act[0].dump()};

    if (auto error = pair_error(record, "fac"); !error.empty()) return {std::nullopt, error};
    const auto& fac = record["fac"];
    auto trigger = read_trigger(fac[1]);
    if (!trigger.trigger) return {std::nullopt, trigger.error};

    auto name = record.find("name");
    if (name == record.end()) return {std::nullopt, "\"name\" is missing"};
    if (!name->is_string()) return {std::nullopt, "\"name\" is not a text"};
    auto is_enable = record.find("is_enable");
    if (is_enable == record.end()) return {std::nullopt, "\"is_enable\" is missing"};
    if (!is_enable->is_boolean()) return {std::nullopt, "\"is_enable\" is not true or false"};

    return {Config{{action, act[1]},
                   {fac[0].get<std::string>(), *trigger.trigger},
                   name->get<std::string>(),
                   is_enable->get<bool>()},
            {}};
}

void GetJob::take(const TaskRecord& record) {
    auto is_enable = record.find("is_enable");
    if (is_enable != record.end() && *is_enable == false) {
        config.push_back({std::nullopt, "disabled"});
        return;
    }
    auto validated = validate_config(record);
    if (!validated.config)
        config.push_back({std::nullopt, "skipped: " + validated.error});
    else
        config.push_back({std::move(validated.config), {}});
}

std::string GetJob::gen_params() {
    std::string summary;
    // "task 9999: next 2026-12-24 23:30:00\n" is 36 bytes.
    summary.reserve(config.size() * 40);
    for (size_t i = 0; i < config.size(); ++i) {
        const std::string task = "task " + std::to_string(i);
        summary += task;
        summary += ": ";
        const Checked& checked = config[i];
        if (!checked.config) {
            summary += checked.outcome;
            summary += '\n';
            continue;
        }
        auto [action, parameters] = checked.config->act;
        auto due = scheduler.add_job(
            Scheduler::TimedAction([action = action, parameters = parameters](
                                       Clock::TimePoint fired) { (*action)(parameters, fired); }),
            checked.config->fac.second, task);
        summary += due ? "next " + format_date_time(to_local(*due)) : "never";
        summary += '\n';
    }
    scheduler.start();
    return summary;
}

// Argument zero is the starter's to choose (`exec -a sleep drennet`), so the
// runner's own name comes from its program file instead.
int run_runner(const std::string& /*argument_zero*/, bool at_logon) {
    if (at_logon) {
        if (auto entered = platform::enter_own_folder(); !entered.ok()) {
            diagnostic("drennet: " + entered.text);
            return 1;
        }
    }
    // What goes to standard error also goes to the status file, which starts
    // with this runner's start and process ID.
    std::string status =
        runner_status_head(std::time(nullptr), platform::own_process_id());
    write_runner_status(status);
    const auto report = [&status](const std::string& line) {
        diagnostic(line);
        status += line + '\n';
        write_runner_status(status);
    };
    std::optional<SystemClock> clock;
    std::optional<GetJob> job;
    std::optional<Clock::TimePoint> held_until;
    try {
        clock.emplace();
        job.emplace(*clock);
        if (at_logon) held_until = job->scheduler.hold(hold_at_logon);
        job->scheduler.on_missed(report_missed);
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
    // same moment take turns here, so the later one ends the earlier and the
    // earlier one, if it got here first, has already ended all it will.
    {
        platform::StartUpLock turn;
        if (!turn.status().ok()) report("drennet: " + turn.status().text);
        auto ended =
            platform::end_other_processes(platform::own_image_name(), platform::own_process_id());
        if (!ended.ok()) report("drennet: ending earlier runners: " + ended.text);
    }

    std::string summary = job->gen_params();
    memo.reset();
    if (held_until)
        summary += "started at logon: nothing runs before " +
                   format_date_time(to_local(std::chrono::system_clock::to_time_t(
                       std::chrono::ceil<std::chrono::seconds>(*held_until)))) +
                   '\n';
    std::fwrite(summary.data(), 1, summary.size(), stderr);
    std::fflush(stderr);
    write_runner_status(status + summary);

    for (;;) std::this_thread::sleep_for(std::chrono::seconds(9999));
}

}  // namespace morvane
