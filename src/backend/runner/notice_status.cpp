#include "backend/runner/notice_status.h"

#include "core/date_time.h"

namespace morvane {

std::string answer_text(NoticeAnswer answer) {
    switch (answer) {
        case NoticeAnswer::postpone:
            return "推迟 10 分钟";
        case NoticeAnswer::skip:
            return "跳过本次";
        case NoticeAnswer::now:
            return "立即执行";
    }
    return {};
}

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

std::optional<std::string> latest_answer(const std::vector<StatusLine>& lines) {
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        NoticeAnswer answer;
        switch (line->kind) {
            case StatusKind::answered_postpone:
                answer = NoticeAnswer::postpone;
                break;
            case StatusKind::answered_skip:
                answer = NoticeAnswer::skip;
                break;
            case StatusKind::answered_now:
                answer = NoticeAnswer::now;
                break;
            default:
                continue;
        }
        std::string text =
            "最近的提醒：第 " + std::to_string(line->task + 1) + " 条任务" + answer_text(answer);
        if (answer == NoticeAnswer::postpone) text += "，改为 " + format_date_time(line->next);
        // The time of day the user answered: the last 8 of "%Y-%m-%d %H:%M:%S".
        return text + "（" + format_date_time(line->at).substr(11) + " 回答）";
    }
    return std::nullopt;
}

}  // namespace morvane
