#include "backend/notice_status.h"

#include "core/date_time.h"

namespace morvane {
namespace {

constexpr NoticeAnswer answers[] = {NoticeAnswer::postpone, NoticeAnswer::skip, NoticeAnswer::now};

std::string local(std::time_t moment) { return format_date_time(to_local(moment)); }

// "2026-12-24 23:29:05" is 19 characters; the time of day is its last 8.
constexpr size_t stamp_length = 19;

}  // namespace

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

std::string answer_line(const std::string& job, NoticeAnswer answer, std::time_t at,
                        std::time_t moment, std::optional<std::time_t> next) {
    std::string line =
        job + ": answered " + answer_text(answer) + " at " + local(at) + " for " + local(moment);
    if (next) line += ", next " + local(*next);
    return line;
}

std::optional<std::string> latest_answer(const std::vector<std::string>& lines) {
    static const std::string marker = ": answered ";
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        const size_t found = line->find(marker);
        if (found == std::string::npos || line->rfind("task ", 0) != 0) continue;
        const std::string number = line->substr(5, found - 5);
        if (number.empty() || number.size() > 9 ||
            number.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string rest = line->substr(found + marker.size());
        for (const NoticeAnswer answer : answers) {
            const std::string said = answer_text(answer) + " at ";
            if (rest.rfind(said, 0) != 0 || rest.size() < said.size() + stamp_length) continue;
            const std::string at = rest.substr(said.size() + 11, 8);
            std::string text = "最近的提醒：第 " + std::to_string(std::stoul(number) + 1) +
                               " 项任务" + answer_text(answer);
            static const std::string next = ", next ";
            if (const size_t moved = rest.find(next); moved != std::string::npos)
                text += "，改为 " + rest.substr(moved + next.size());
            return text + "（" + at + " 回答）";
        }
    }
    return std::nullopt;
}

}  // namespace morvane
