#pragma once

#include <string>

#include "core/result.h"
#include "core/status_line.h"
#include "core/task_file.h"

namespace morvane {

// The task file's problem as the editor says it: where and what, in Chinese,
// "config.json 第 1 行第 2 列：不是有效的 JSON". A system's own reason comes
// after the sentence that says what failed.
std::string chinese_text(const TaskFileError& error);

// One line of the runner's status file in its kind's Chinese words, with a
// skipped task's reason and the task file's problem in Chinese too; a line
// of no known kind as it is.
std::string chinese_status_line(const StatusLine& line);
std::string chinese_status_line(const std::string& line);

// Why a record cannot be shown or run, as the runner wrote it ("\"name\" is
// missing"), in its problem's Chinese words; a reason of no kind known here
// as it is.
std::string chinese_reason(const std::string& reason);

// A check's failure in its problem's Chinese words; one of no problem as it
// is.
std::string chinese_reason(const Failure& failure);

// A calendar pattern in words, as the window tells two 定时 tasks apart:
// "每天 23:00:00", "每小时 **:30:00" ("**" for every value), "每周一
// 08:00:00", "每年 6 月 15 日 12:00:00"; a condition in its own words
// (condition_words). Empty for any other trigger.
std::string trigger_words(const TaskRecord& record);

}  // namespace morvane
