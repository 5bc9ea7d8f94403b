#include "script/runner_lines.h"

#include <algorithm>
#include <iterator>

#include "core/date_time.h"
#include "core/word_table.h"

namespace morvane {
namespace {

// Each answer as its button says it, without the access key.
const ValueWord<StatusKind> answer_words[] = {
    {StatusKind::answered_postpone, "推迟 10 分钟"},
    {StatusKind::answered_skip, "跳过本次"},
    {StatusKind::answered_now, "立即执行"},
};

}  // namespace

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

std::optional<std::string> latest_answer(const std::vector<StatusLine>& lines) {
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        const char* const answer = word_of(answer_words, line->kind);
        if (!answer) continue;
        std::string text = "最近的提醒：第 " + std::to_string(line->task + 1) + " 条任务" + answer;
        if (line->kind == StatusKind::answered_postpone)
            text += "，改为 " + format_date_time(line->next);
        // The time of day the user answered: the last 8 of "%Y-%m-%d %H:%M:%S".
        return text + "（" + format_date_time(line->at).substr(11) + " 回答）";
    }
    return std::nullopt;
}

}  // namespace morvane
