#include "script/runner_lines.h"

#include <cstdlib>

#include "core/date_time.h"

namespace morvane {
namespace {

std::optional<std::time_t> moment_in(const std::string& text) {
    const auto moment = parse_date_time(text);
    if (!moment) return std::nullopt;
    return to_epoch(*moment);
}

// The task's place in "task N: REST", and REST; none for any other line.
std::optional<std::pair<std::size_t, std::string>> task_line(const std::string& line) {
    if (line.rfind("task ", 0) != 0) return std::nullopt;
    char* end = nullptr;
    const unsigned long index = std::strtoul(line.c_str() + 5, &end, 10);
    if (end == line.c_str() + 5 || end[0] != ':' || end[1] != ' ') return std::nullopt;
    return std::make_pair(static_cast<std::size_t>(index), std::string(end + 2));
}

}  // namespace

std::map<std::size_t, std::time_t> runner_next_moments(const std::vector<std::string>& lines) {
    std::map<std::size_t, std::time_t> moments;
    for (const std::string& line : lines) {
        const auto task = task_line(line);
        if (!task || task->second.rfind("next ", 0) != 0) continue;
        if (const auto moment = moment_in(task->second.substr(5)))
            moments.emplace(task->first, *moment);
    }
    return moments;
}

std::map<std::size_t, std::string> runner_waiting_states(const std::vector<std::string>& lines) {
    const std::string waiting = "waiting: ";
    std::map<std::size_t, std::string> states;
    for (const std::string& line : lines) {
        const auto task = task_line(line);
        if (task && task->second.rfind(waiting, 0) == 0)
            states[task->first] = task->second.substr(waiting.size());
    }
    return states;
}

std::optional<std::time_t> logon_hold_until(const std::vector<std::string>& lines) {
    const std::string hold = "started at logon: nothing runs before ";
    for (const std::string& line : lines)
        if (line.rfind(hold, 0) == 0) return moment_in(line.substr(hold.size()));
    return std::nullopt;
}

bool runner_has_no_tasks(const std::vector<std::string>& lines) {
    for (const std::string& line : lines)
        if (task_line(line)) return false;
    return true;
}

}  // namespace morvane
