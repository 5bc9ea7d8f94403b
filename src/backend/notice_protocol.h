#pragma once

#include <optional>
#include <string>
#include <vector>

#include "backend/notice.h"

// How the runner and its notice program talk. The runner starts
// drennet-notice with no argument and writes to its standard input one line,
//   MOMENT ACTION NAME [ACTION NAME ...]
// with MOMENT in epoch seconds and, for each task, its action's title and its
// name, each percent-encoded UTF-8, the words parted by one space. No task
// text is on the command line, where a name such as "-reverse" would be taken
// by Qt as one of its options, and where Windows allows 32,767 characters in
// all. The program writes "shown" once its window is on the screen, then one
// line, "postpone", "skip" or "now", when the user answers, and then exits
// with status 0; when its moment comes, or the runner ends it, it writes no
// answer. It ends without a word as well when its standard input ends, which
// the runner holds open while it runs. A status other than 0 means it could
// not show its window.
namespace morvane {

// The program's name beside the runner, without a system's suffix.
inline const char* const notice_program_name = "drennet-notice";

// The request's line, with its line end.
std::string notice_request_line(const NoticeRequest& request);

// The request in a line as notice_request_line writes it (its line end left
// out or not); none when it is not such a line.
std::optional<NoticeRequest> parse_notice_request(const std::string& line);

// What the program writes once its window is on the screen.
inline const char* const notice_shown_word = "shown";

const char* answer_word(NoticeAnswer answer);

// The answer in the program's output: the first line that is exactly an
// answer word. The output may hold other lines too, the messages that Qt
// writes to standard error.
std::optional<NoticeAnswer> find_answer(const std::string& output);

}  // namespace morvane
