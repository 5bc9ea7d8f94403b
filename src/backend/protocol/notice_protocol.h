#pragma once

#include <chrono>
#include <cstddef>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

// How the runner and its notice program talk. The runner starts
// drennet-notice with no argument and writes to its standard input one line,
//   MOMENT ACTION NAME [ACTION NAME ...]
// with MOMENT in epoch seconds and, for each task, its action's title and its
// name, each percent-encoded UTF-8, the words parted by one space. No task
// text is on the command line, where a name such as "-reverse" would be taken
// by Qt as one of its options, and where Windows allows 32,767 characters in
// all. Tasks whose warning comes while the window shows join it: the runner
// writes a further line for each of their moments,
//   add MOMENT ACTION NAME [ACTION NAME ...]
// and the window lists them too, counting down to its earliest moment still
// to come. The program writes "shown" once its window is on the screen, then
// one line, "postpone N", "skip N" or "now N", when the user answers, N being
// how many of the requests (the first line and the added ones) the window
// listed then, and exits with status 0; when its last moment comes, or the
// runner ends it, it writes no answer. It ends without a word as well when
// its standard input ends, which the runner holds open while it runs. A
// status other than 0 means it could not show its window.
namespace morvane {

// How long before its moment each action is announced.
inline constexpr std::chrono::seconds notice_lead{60};

// One task named in a warning.
struct NoticeTask {
    std::string name;    // the task's name, as the user gave it
    std::string action;  // the action's title: "关机", "重启", ...
    // Whether its moment is warned of: an action that loses nothing (a lock,
    // a program started) runs unwarned.
    bool warned = true;
};

// The tasks due at one moment share one warning.
struct NoticeRequest {
    std::time_t moment = 0;
    std::vector<NoticeTask> tasks;
};

// 推迟 10 分钟, 跳过本次, 立即执行.
enum class NoticeAnswer { postpone, skip, now };

// The program's name beside the runner, without a system's suffix.
inline const char* const notice_program_name = "drennet-notice";

// The request's line, with its line end.
std::string notice_request_line(const NoticeRequest& request);

// The request in a line as notice_request_line writes it (its line end left
// out or not); none when it is not such a line.
std::optional<NoticeRequest> parse_notice_request(const std::string& line);

// The line that adds `request` to the warning on the screen, with its line
// end.
std::string notice_addition_line(const NoticeRequest& request);

// The request in an "add" line; none when it is not such a line.
std::optional<NoticeRequest> parse_notice_addition(const std::string& line);

// What the program writes once its window is on the screen.
inline const char* const notice_shown_word = "shown";

const char* answer_word(NoticeAnswer answer);

// The answer's line, with its line end, for the first `covers` requests.
std::string answer_line(NoticeAnswer answer, std::size_t covers);

struct FoundAnswer {
    NoticeAnswer answer;
    // A bare answer word holds for the request the program was started with.
    std::size_t covers = 1;
};

// The answer in the program's output: the first line that is an answer word,
// alone or with its count. The output may hold other lines too, the messages
// that Qt writes to standard error.
std::optional<FoundAnswer> find_answer(const std::string& output);

}  // namespace morvane
