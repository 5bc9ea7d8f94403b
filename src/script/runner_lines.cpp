#include "script/runner_lines.h"

#include <algorithm>
#include <iterator>

namespace morvane {

std::map<std::size_t, std::time_t> runner_next_moments(const std::vector<StatusLine>& lines) {
    std::map<std::size_t, std::time_t> moments;
    for (const StatusLine& line : lines)
        if (line.kind == StatusKind::task_next) moments.emplace(line.task, to_epoch(line.moment));
    return moments;
}

std::map<std::size_t, StatusLine> runner_condition_lines(const std::vector<StatusLine>& lines) {
    std::map<std::size_t, StatusLine> latest;
    for (const StatusLine& line : lines)
        if (line.kind == StatusKind::task_waiting || line.kind == StatusKind::task_condition_ran ||
            line.kind == StatusKind::task_unwatched_at_logon)
            latest[line.task] = line;
    return latest;
}

std::vector<StatusLine> runner_date_runs(const std::vector<StatusLine>& lines) {
    std::vector<StatusLine> runs;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(runs),
                 [](const StatusLine& line) { return line.kind == StatusKind::task_date_ran; });
    return runs;
}

std::optional<std::time_t> logon_hold_until(const std::vector<StatusLine>& lines) {
    for (const StatusLine& line : lines)
        if (line.kind == StatusKind::held_at_logon) return to_epoch(line.moment);
    return std::nullopt;
}

bool runner_keeps_awake(const std::vector<StatusLine>& lines) {
    bool kept = false;
    for (const StatusLine& line : lines) {
        if (line.kind == StatusKind::kept_awake) kept = true;
        if (line.kind == StatusKind::awake_released) kept = false;
    }
    return kept;
}

bool runner_cannot_wake(const std::vector<StatusLine>& lines) {
    return std::any_of(lines.begin(), lines.end(),
                       [](const StatusLine& line) { return line.kind == StatusKind::cannot_wake; });
}

bool runner_has_no_tasks(const std::vector<StatusLine>& lines) {
    return std::none_of(lines.begin(), lines.end(),
                        [](const StatusLine& line) { return about_a_task(line.kind); });
}

}  // namespace morvane
