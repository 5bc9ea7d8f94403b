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

}  // namespace

void act_1() { run_reporting(platform::shutdown_command()); }
void act_2() { run_reporting(platform::restart_command()); }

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
    auto status =
        platform::append_line(log_path_, log_line(local_time_of(fired), action_.name, parameters));
    if (!status.ok()) diagnostic(status.text);
    action_.run();
}

LoggedAction wrap(Action action, std::string log_path) {
    return LoggedAction(std::move(action), std::move(log_path));
}

const std::vector<std::pair<std::string, LoggedAction>>& func_map() {
    static const std::vector<std::pair<std::string, LoggedAction>> map{
        {"关机", wrap({"act_1", act_1})},
        {"重启", wrap({"act_2", act_2})},
    };
    return map;
}

const LoggedAction* find_action(const std::string& name) {
    for (const auto& [action_name, action] : func_map())
        if (action_name == name) return &action;
    return nullptr;
}

void diagnostic(const std::string& line) {
    std::string text = line + '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace morvane
