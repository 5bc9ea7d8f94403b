#pragma once

#include <cstddef>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "backend/protocol/notice_protocol.h"
#include "core/status_line.h"

// What the user answered a warning, as the runner's status file keeps it,
// one line for each task the warning named:
//   task 0: answered 推迟 10 分钟 at 2026-12-24 23:29:05 for 2026-12-24 23:30:00, next
//   2026-12-24 23:40:00
//   task 0: answered 跳过本次 at 2026-12-24 23:29:05 for 2026-12-24 23:30:00
//   task 0: answered 立即执行 at 2026-12-24 23:29:05 for 2026-12-24 23:30:00
namespace morvane {

// The line for task `task`; `next`, the postponed moment, only for 推迟 10
// 分钟 (without it, the moment stays).
StatusLine answer_line(std::size_t task, NoticeAnswer answer, std::time_t at, std::time_t moment,
                       std::optional<std::time_t> next);

}  // namespace morvane
