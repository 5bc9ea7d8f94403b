#pragma once

#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The warning a user sees before an action runs, as the scheduler asks for
// it. The window itself is a program of its own beside the runner, so the
// runner stays a program without a window; tests put a fake in its place.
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

// How a warning ended: with an answer, with none (closed, or its moment
// came), or, with `failure` set, without a window the user could see.
struct NoticeOutcome {
    std::optional<NoticeAnswer> answer;
    std::string failure;
};

// A warning on the screen. Destroying it closes the window if it is still
// open; `ended` is then not called any more. The destructor waits for an
// `ended` call already under way, so it must not run under a lock that
// `ended` takes.
class ShownNotice {
  public:
    virtual ~ShownNotice() = default;
};

// Shows warnings. show() returns at once and never waits for the user;
// `ended` is called at most once, later, on a thread of the implementation,
// never from within show().
class Notices {
  public:
    using Ended = std::function<void(const NoticeOutcome&)>;
    virtual ~Notices() = default;
    virtual std::unique_ptr<ShownNotice> show(const NoticeRequest& request, Ended ended) = 0;
};

// The warnings of the system built for.
std::unique_ptr<Notices> make_notices();

}  // namespace morvane
