#pragma once

#include <ctime>
#include <optional>
#include <string>

// How the runner and its icon program talk. The runner starts drennet-tray
// with no argument and writes to its standard input, whenever it changes,
// one line that says what comes next:
//   next MOMENT ACTION     the next action's moment (epoch seconds) and title
//   waiting STATE          no moment, a condition waits (the status file's state)
//   held MOMENT            nothing runs before MOMENT (the hold after a logon)
//   none                   nothing waits any more: the icon goes
// the texts percent-encoded UTF-8. The program writes one word to its
// standard output for each answer from its menu, "postpone", "skip" or
// "stop", and ends when its standard input ends, which the runner holds open
// while it runs.
namespace morvane {

// The program's name beside the runner, without a system's suffix.
inline const char* const tray_program_name = "drennet-tray";

struct TrayState {
    enum class Kind { none, next, waiting, held };
    Kind kind = Kind::none;
    std::time_t moment = 0;
    // The action's title for `next`, the condition's state for `waiting`.
    std::string text;

    friend bool operator==(const TrayState& a, const TrayState& b) {
        return a.kind == b.kind && a.moment == b.moment && a.text == b.text;
    }
    friend bool operator!=(const TrayState& a, const TrayState& b) { return !(a == b); }
};

// The state's line, with its line end.
std::string tray_state_line(const TrayState& state);
// The state in a line as tray_state_line writes it (its line end left out or
// not); none when it is not such a line.
std::optional<TrayState> parse_tray_state(const std::string& line);

// 推迟下一次 10 分钟, 跳过下一次, 停止执行程序.
enum class TrayAnswer { postpone, skip, stop };
const char* tray_answer_word(TrayAnswer answer);
// The answer a line of the program's output is (its line end left out or
// not); none for any other line, such as Qt's messages.
std::optional<TrayAnswer> parse_tray_answer(const std::string& line);

}  // namespace morvane
