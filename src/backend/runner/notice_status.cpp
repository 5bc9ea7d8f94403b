#include "backend/runner/notice_status.h"

#include "core/date_time.h"

namespace morvane {

StatusLine answer_line(std::size_t task, NoticeAnswer answer, std::time_t at, std::time_t moment,
                       std::optional<std::time_t> next) {
    StatusLine line;
    line.kind = answer == NoticeAnswer::postpone ? StatusKind::answered_postpone
                : answer == NoticeAnswer::skip   ? StatusKind::answered_skip
                                                 : StatusKind::answered_now;
    line.task = task;
    line.at = to_local(at);
    line.moment = to_local(moment);
    if (answer == NoticeAnswer::postpone) line.next = to_local(next.value_or(moment));
    return line;
}

}  // namespace morvane
