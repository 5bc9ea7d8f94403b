#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "core/status_line.h"
#include "core/task_file.h"

namespace morvane {

// Whether a runner carries out the record's action at all.
bool runner_has_action(const TaskRecord& record);

// What Save asks before it goes on, each titled "确认保存" with the buttons
// "保存" and "取消"; none when there is nothing to ask.

// Enabled tasks no runner will ever run: a countdown long past, a pattern
// that matches no moment, an action no runner has.
std::optional<std::string> never_question(const std::vector<TaskRecord>& records, std::time_t now);

// Tasks a Save at `now` runs at once or within a minute. A date task that
// the running runner has run already (`ran[i]` for records[i]) is not run
// again by the runner a Save starts: it is no reason to ask, and is named as
// done when others are.
std::optional<std::string> imminent_question(const std::vector<TaskRecord>& records,
                                             std::time_t now, const std::vector<bool>& ran = {});

// Whether the runner's lines tell that it ran this date task, of the same
// date and action, whatever its place in the file.
bool date_task_ran(const TaskRecord& record, const std::vector<StatusLine>& runner_lines);

// Enabled condition tasks that the running runner has run already
// (`ran[i]` for records[i]): the runner a Save starts waits for their
// conditions again, and would run them a second time.
std::optional<std::string> rewatch_question(const std::vector<TaskRecord>& records,
                                            const std::vector<bool>& ran);

// The task file changed since this editor read or last wrote it (another
// editor on the same folder saved).
std::string overwrite_question();

}  // namespace morvane
