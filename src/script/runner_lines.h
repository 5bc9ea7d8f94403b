#pragma once

#include <ctime>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "core/status_line.h"

namespace morvane {

// What the editor takes from the runner's status lines, read once
// (core/status_line.h).

// Each task's first moment, by its place in the task file (from 0).
std::map<std::size_t, std::time_t> runner_next_moments(const std::vector<StatusLine>& lines);

// Each condition task's latest state, by its place in the task file, as
// the runner reports it: "task 2: waiting: cpu 12 %, 180 s to go" gives
// "cpu 12 %, 180 s to go".
std::map<std::size_t, std::string> runner_waiting_states(const std::vector<StatusLine>& lines);

// When the running runner ran each condition task it has run, by its place
// in the task file.
std::map<std::size_t, std::time_t> runner_condition_runs(const std::vector<StatusLine>& lines);

// The condition tasks a runner started at logon does not watch, by their
// place in the task file.
std::set<std::size_t> runner_unwatched_conditions(const std::vector<StatusLine>& lines);

// Until when a runner started at logon holds off; none when it does not.
std::optional<std::time_t> logon_hold_until(const std::vector<StatusLine>& lines);

// Whether the lines speak of no task at all: a runner given an empty list.
bool runner_has_no_tasks(const std::vector<StatusLine>& lines);

}  // namespace morvane
