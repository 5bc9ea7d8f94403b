#include "backend/actions.h"

#include <chrono>
#include <cstdio>

#include "backend/platform.h"

namespace morvane {
namespace {

void run_reporting(const platform::Command& command) {
    auto status = platform::run_command(command);
    if (!status.ok()) diagnostic(status.text);
}

LocalDateTime local_time_of(std::chrono::system_clock::time_point now) {
    auto seconds = std::chrono::floor<std::chrono::seconds>(now);
    auto microseconds =
        std::chrono::duration_cast<std::chrono::microseconds>(now - seconds).count();
    return to_local(std::chrono::system_clock::to_time_t(seconds), static_cast<int>(microseconds));
}

// The command line of the row whose action the log knows as `log_name`.
void run_line_of(std::string_view log_name) {
    for (const FuncEntry& entry : func_map())
        if (entry.action.name() == log_name) run_reporting(platform::on_this_system(entry.command));
}

}  // namespace

void act_1() { run_line_of("act_1"); }
void act_2() { run_line_of("act_2"); }

std::string log_line(const LocalDateTime& when, std::string_view action_name,
                     const Json& parameters) {
    std::string line = format_date_time(when);
    line += '-';
    line += action_name;
    line += "-()-";
    line += dump_json(parameters);
    line += '\n';
    return line;
}

LoggedAction::LoggedAction(Action action, std::string log_path)
    : action_(std::move(action)), log_path_(std::move(log_path)) {}

void LoggedAction::operator()(const Json& parameters) const {
    (*this)(parameters, std::chrono::system_clock::now());
}

void LoggedAction::operator()(const Json& parameters,
                              std::chrono::system_clock::time_point fired) const {
    auto status = platform::append_line(
        log_path_, log_line(local_time_of(fired), action_.name, parameters), false);
    if (!status.ok()) diagnostic(status.text);
    action_.run();
    if (status.ok())
        if (auto flushed = platform::flush_file(log_path_); !flushed.ok()) diagnostic(flushed.text);
}

LoggedAction wrap(Action action, std::string log_path) {
    return LoggedAction(std::move(action), std::move(log_path));
}

// On Linux the power actions go to whatever `shutdown` PATH finds, which is
// how the tests put a recorder in its place.
const std::vector<FuncEntry>& func_map() {
    static const std::vector<FuncEntry> map{
        {"关机",
         {{"shutdown", {"-f", "-s", "-t", "0"}}, {"shutdown", {"-P", "now"}}},
         wrap({"act_1", act_1})},
        {"重启",
         {{"shutdown", {"-r", "-f", "-t", "0"}}, {"shutdown", {"-r", "now"}}},
         wrap({"act_2", act_2})},
    };
    return map;
}

const LoggedAction* find_action(const std::string& name) {
    for (const FuncEntry& entry : func_map())
        if (entry.name == name) return &entry.action;
    return nullptr;
}

void diagnostic(const std::string& line) {
    std::string text = line + '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace morvane
