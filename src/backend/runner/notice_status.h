#pragma once

#include <cstddef>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "backend/runner/notice.h"
#include "core/status_line.h"

// What the user answered a warning, as the runner's status file keeps it,
// one line for each task the warning named:
//   task 0: answered 推迟 10 分钟 at 2026-12-24 23:29:05 for 2026-12-24 23:30:00, next
//   2026-12-24 23:40:00
//   task 0: answered 跳过本次 at 2026-12-24 23:29:05 for 2026-12-24 23:30:00
//   task 0: answered 立即执行 at 2026-12-24 23:29:05 for 2026-12-24 23:30:00
namespace morvane {

// The answer as its button says it, without the access key.
std::string answer_text(NoticeAnswer answer);

// The line for task `task`; `next`, the postponed moment, only for 推迟 10
// 分钟 (without it, the moment stays).
StatusLine answer_line(std::size_t task, NoticeAnswer answer, std::time_t at, std::time_t moment,
                       std::optional<std::time_t> next);

// The last answer among the status file's lines, in words for the editor's
// status line ("最近的提醒：第 1 条任务推迟 10 分钟，改为 ..."); none when no warning
// was answered.
std::optional<std::string> latest_answer(const std::vector<StatusLine>& lines);

}  // namespace morvane
