#pragma once

#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/status_line.h"

namespace morvane {

// What the editor takes from the runner's status lines, read once
// (core/status_line.h).

// Each task's first moment, by its place in the task file (from 0).
std::map<std::size_t, std::time_t> runner_next_moments(const std::vector<StatusLine>& lines);

// Each condition task's latest line, by its place in the task file: how it
// stands ("task 2: waiting: cpu 12 %, 180 s to go"), when it ran, or that a
// runner started at logon does not watch it.
std::map<std::size_t, StatusLine> runner_condition_lines(const std::vector<StatusLine>& lines);

// The date tasks the runner has run, their lines in file order.
std::vector<StatusLine> runner_date_runs(const std::vector<StatusLine>& lines);

// Until when a runner started at logon holds off; none when it does not.
std::optional<std::time_t> logon_hold_until(const std::vector<StatusLine>& lines);

// Whether the runner holds the machine awake now: its latest word on it
// is that it keeps it so.
bool runner_keeps_awake(const std::vector<StatusLine>& lines);

// Whether the runner said it cannot wake the machine from sleep.
bool runner_cannot_wake(const std::vector<StatusLine>& lines);

// The last answer among the lines, in words for the editor's status line
// ("最近的提醒：第 1 条任务推迟 10 分钟，改为 ..."); none when no warning was
// answered.
std::optional<std::string> latest_answer(const std::vector<StatusLine>& lines);

// Whether the lines speak of no task at all: a runner given an empty list.
bool runner_has_no_tasks(const std::vector<StatusLine>& lines);

}  // namespace morvane
