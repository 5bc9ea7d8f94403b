#pragma once

#include <cstddef>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/status_line.h"
#include "core/task_file.h"

namespace morvane {

// Whose runner the editor sees: none, one that carries out another folder's
// tasks, or one of this folder whose status file speaks of it.
enum class RunnerSeen { none, other_folder, this_folder };

// What the runner's status file says of one task, by its place in the task
// file: its summary line as kept up to date (next, never, waiting, ran, not
// watched) and the latest later line about it (an answer to a warning, a
// missed moment).
struct TaskReport {
    std::optional<StatusLine> summary;
    std::optional<StatusLine> latest;

    friend bool operator==(const TaskReport& a, const TaskReport& b) {
        return a.summary == b.summary && a.latest == b.latest;
    }
    friend bool operator!=(const TaskReport& a, const TaskReport& b) { return !(a == b); }
};

std::map<std::size_t, TaskReport> runner_task_reports(const std::vector<StatusLine>& lines);

// Whether a condition task's state says its condition is met, so that its
// warning counts down (the state says "0 s to go").
bool condition_met(const TaskReport& report);

// The kinds of trigger a row can be about, as the report reads for them: a
// date runs once, a calendar pattern goes on after each moment, a condition
// runs once when met.
enum class RowTrigger { date, calendar, condition };

// How a record's trigger reads for its row; none for one no runner reads.
std::optional<RowTrigger> row_trigger(const Json& fac_parameters);

// How a task's row is told, from the runner's report.
struct RowReport {
    // Empty: the row shows its own next moment, as a runner started now
    // would run it.
    std::string text;
    // When the text changes by time alone; none: never.
    std::optional<std::time_t> until;
    // When the task's action runs, where the report says so.
    std::optional<std::time_t> action_at;
};

// The row of an enabled task that a runner carries out, as of `now`:
// "不会执行：执行程序未运行" without a runner; from this folder's runner,
// "推迟到 11:56:54", "已于 11:46:54 执行", "已跳过", "已错过（机器在睡眠）",
// "已错过（登录后暂缓）", "已错过（晚了 60 秒以上）", or for a condition task
// whose warning counts down, "条件已满足，58 秒后执行" (`met_since`: when the
// editor first saw it met).
RowReport row_report(RunnerSeen runner, const TaskReport* report, RowTrigger trigger,
                     std::time_t now, std::optional<std::time_t> met_since = std::nullopt);

// A moment as a row or the status line shows it beside `now`: its time of
// day when it is today, else its date too.
std::string moment_words(std::time_t moment, std::time_t now);

// How long until `moment`, from `now`: "2 小时 5 分", "1 天 3 小时", "5 分",
// "58 秒"; and when that text changes next.
struct TimeLeft {
    std::string text;
    std::time_t until;
};
TimeLeft time_left(std::time_t moment, std::time_t now);

}  // namespace morvane
