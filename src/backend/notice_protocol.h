#pragma once

#include <optional>
#include <string>
#include <vector>

#include "backend/notice.h"

// How the runner and its notice program talk. The runner starts
//   drennet-notice MOMENT ACTION NAME [ACTION NAME ...]
// with MOMENT in epoch seconds and, for each task, its action's title and its
// name, each percent-encoded UTF-8, so that any system's command line carries
// them as plain ASCII. The program writes one line, "postpone", "skip" or
// "now", when the user answers, and then exits with status 0; when its moment
// comes, or the runner ends it, it writes nothing. It ends without a word as
// well when its standard input ends, which the runner holds open while it
// runs. A status other than 0 means it could not show its window.
namespace morvane {

// The program's name beside the runner, without a system's suffix.
inline const char* const notice_program_name = "drennet-notice";

std::vector<std::string> notice_arguments(const NoticeRequest& request);

// The request in the program's arguments (without the program's own name);
// none when they are not as notice_arguments writes them.
std::optional<NoticeRequest> parse_notice_arguments(const std::vector<std::string>& arguments);

const char* answer_word(NoticeAnswer answer);

// The answer in the program's output: the first line that is exactly an
// answer word. The output may hold other lines too, the messages that Qt
// writes to standard error.
std::optional<NoticeAnswer> find_answer(const std::string& output);

}  // namespace morvane
