#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "backend/protocol/notice_protocol.h"

// The warning a user sees before an action runs, as the scheduler asks for
// it. The window itself is a program of its own beside the runner, so the
// runner stays a program without a window; tests put a fake in its place.
namespace morvane {

// How a warning ended: with an answer, with none (closed, or its last
// moment came), or, with `failure` set, without a window the user could see.
// An answer holds for the first `covers` requests of the warning (the one it
// was shown with, then those added to it): a request added just as the user
// answered was not seen, and is warned of anew.
struct NoticeOutcome {
    std::optional<NoticeAnswer> answer;
    std::string failure;
    std::size_t covers = SIZE_MAX;
};

// A warning on the screen. Destroying it closes the window if it is still
// open; `ended` is then not called any more. The destructor waits for an
// `ended` call already under way, so it must not run under a lock that
// `ended` takes.
class ShownNotice {
  public:
    virtual ~ShownNotice() = default;
    // Tasks due at another moment join the warning on the screen, which then
    // lists them too and counts down to its earliest moment: one window for
    // actions that come together, so that no answer given to one leaves
    // another counting down beneath it.
    virtual void add(const NoticeRequest& request) = 0;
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
