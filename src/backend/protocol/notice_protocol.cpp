#include "backend/protocol/notice_protocol.h"

#include <cerrno>
#include <cstdlib>

#include "core/percent_text.h"
#include "core/word_table.h"

namespace morvane {
namespace {

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == '~';
}

std::string encode(const std::string& text) { return percent_encoded(text, unreserved); }

std::optional<std::string> decode(const std::string& text) { return percent_decoded(text); }

const ValueWord<NoticeAnswer> answer_words[] = {
    {NoticeAnswer::postpone, "postpone"},
    {NoticeAnswer::skip, "skip"},
    {NoticeAnswer::now, "now"},
};

}  // namespace

std::string notice_request_line(const NoticeRequest& request) {
    std::string line = std::to_string(static_cast<long long>(request.moment));
    for (const NoticeTask& task : request.tasks) {
        line += ' ';
        line += encode(task.action);
        line += ' ';
        line += encode(task.name);
    }
    line += '\n';
    return line;
}

std::optional<NoticeRequest> parse_notice_request(const std::string& line) {
    std::string text = line;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    // A Windows program may end its lines with a carriage return.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    std::vector<std::string> words;
    for (size_t start = 0;;) {
        const size_t end = text.find(' ', start);
        words.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (words.size() < 3 || words.size() % 2 == 0) return std::nullopt;
    const std::string& moment = words[0];
    if (moment.empty() || moment.find_first_not_of("-0123456789") != std::string::npos)
        return std::nullopt;
    errno = 0;
    char* end = nullptr;
    long long seconds = std::strtoll(moment.c_str(), &end, 10);
    if (errno != 0 || *end != '\0') return std::nullopt;
    NoticeRequest request;
    request.moment = static_cast<std::time_t>(seconds);
    for (size_t i = 1; i + 1 < words.size(); i += 2) {
        auto action = decode(words[i]);
        auto name = decode(words[i + 1]);
        if (!action || !name) return std::nullopt;
        request.tasks.push_back({*name, *action});
    }
    return request;
}

namespace {
const char addition_word[] = "add ";
}  // namespace

std::string notice_addition_line(const NoticeRequest& request) {
    return addition_word + notice_request_line(request);
}

std::optional<NoticeRequest> parse_notice_addition(const std::string& line) {
    if (line.compare(0, sizeof addition_word - 1, addition_word) != 0) return std::nullopt;
    return parse_notice_request(line.substr(sizeof addition_word - 1));
}

std::string answer_line(NoticeAnswer answer, std::size_t covers) {
    return std::string(answer_word(answer)) + ' ' + std::to_string(covers) + '\n';
}

const char* answer_word(NoticeAnswer answer) {
    const char* word = word_of(answer_words, answer);
    return word ? word : "";
}

std::optional<FoundAnswer> find_answer(const std::string& output) {
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        std::string line = output.substr(start, end - start);
        // A Windows program may end its lines with a carriage return.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        for (const ValueWord<NoticeAnswer>& row : answer_words) {
            const std::string word = row.word;
            if (line == word) return FoundAnswer{row.value};
            if (line.compare(0, word.size() + 1, word + ' ') != 0) continue;
            const std::string count = line.substr(word.size() + 1);
            if (count.empty() || count.size() > 9 ||
                count.find_first_not_of("0123456789") != std::string::npos)
                continue;
            return FoundAnswer{row.value, static_cast<std::size_t>(std::stoul(count))};
        }
        start = end + 1;
    }
    return std::nullopt;
}

}  // namespace morvane
