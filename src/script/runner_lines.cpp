#include "script/runner_lines.h"

#include <algorithm>

namespace morvane {

std::map<std::size_t, std::time_t> runner_next_moments(const std::vector<StatusLine>& lines) {
    std::map<std::size_t, std::time_t> moments;
    for (const StatusLine& line : lines)
        if (line.kind == StatusKind::task_next) moments.emplace(line.task, to_epoch(line.moment));
    return moments;
}

std::map<std::size_t, std::string> runner_waiting_states(const std::vector<StatusLine>& lines) {
    std::map<std::size_t, std::string> states;
    for (const StatusLine& line : lines)
        if (line.kind == StatusKind::task_waiting) states[line.task] = line.detail;
    return states;
}

std::map<std::size_t, std::time_t> runner_condition_runs(const std::vector<StatusLine>& lines) {
    std::map<std::size_t, std::time_t> ran;
    for (const StatusLine& line : lines)
        if (line.kind == StatusKind::task_condition_ran) ran[line.task] = to_epoch(line.moment);
    return ran;
}

std::set<std::size_t> runner_unwatched_conditions(const std::vector<StatusLine>& lines) {
    std::set<std::size_t> unwatched;
    for (const StatusLine& line : lines)
        if (line.kind == StatusKind::task_unwatched_at_logon) unwatched.insert(line.task);
    return unwatched;
}

std::optional<std::time_t> logon_hold_until(const std::vector<StatusLine>& lines) {
    for (const StatusLine& line : lines)
        if (line.kind == StatusKind::held_at_logon) return to_epoch(line.moment);
    return std::nullopt;
}

bool runner_has_no_tasks(const std::vector<StatusLine>& lines) {
    return std::none_of(lines.begin(), lines.end(),
                        [](const StatusLine& line) { return about_a_task(line.kind); });
}

}  // namespace morvane
