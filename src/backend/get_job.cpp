#include "backend/get_job.h"

#include <chrono>
#include <cstdio>
#include <thread>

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

std::vector<std::string> GetJob::gen_params() {
    std::vector<std::string> summary;
    summary.reserve(config.size());
    for (size_t i = 0; i < config.size(); ++i) {
        const auto& record = config[i];
        std::string line = "task " + std::to_string(i) + ": ";
        // The test is made on the record as read, so a disabled record is
        // skipped even when it would not validate.
        auto is_enable = record.find("is_enable");
        if (is_enable != record.end() && *is_enable == false) {
            summary.push_back(line + "disabled");
            continue;
        }
        auto validated = validate_config(record);
        if (!validated.config) {
            summary.push_back(line + "skipped: " + validated.error);
            continue;
        }
        auto [action, parameters] = validated.config->act;
        auto due =
            scheduler.add_job([action = action, parameters = parameters] { (*action)(parameters); },
                              validated.config->fac.second);
        summary.push_back(line + (due ? "next " + format_date_time(to_local(*due)) : "never"));
    }
    scheduler.start();
    return summary;
}

int run_runner(const std::string& argument_zero) {
    SystemClock clock;
    GetJob job(clock);
    // What goes to standard error also goes to the status file, which starts
    // with this runner's start and process ID.
    std::string status = runner_status_head(std::chrono::system_clock::to_time_t(clock.now()),
                                            platform::own_process_id());
    write_runner_status(status);
    const auto report = [&status](const std::string& line) {
        diagnostic(line);
        status += line + '\n';
        write_runner_status(status);
    };
    try {
        job.config = read_task_file();
    } catch (const TaskFileError& e) {
        report(std::string("drennet: ") + e.what());
        return 1;
    }
    // The file was read in full before any earlier runner is ended, so a bad
    // file leaves the schedule that was running alone.
    auto ended = platform::end_other_processes(platform::image_name(argument_zero),
                                               platform::own_process_id());
    if (!ended.ok()) report("drennet: ending earlier runners: " + ended.text);

    std::string summary;
    for (const auto& line : job.gen_params()) summary += line + '\n';
    std::fwrite(summary.data(), 1, summary.size(), stderr);
    std::fflush(stderr);
    write_runner_status(status + summary);

    for (;;) std::this_thread::sleep_for(std::chrono::seconds(9999));
}

}  // namespace morvane
