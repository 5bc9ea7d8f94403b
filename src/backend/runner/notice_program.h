#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "backend/runner/notice.h"

namespace morvane {

// How long the notice program may take to show its window. Qt starts in well
// under a second, and in a few seconds on a loaded machine or under wine; a
// program that has shown nothing by then hangs on its display, and its
// warning is reported as not shown, with most of the minute still left.
inline constexpr std::chrono::seconds notice_show_limit{30};

// How long before a warning is due its program is started, to wait for it
// with its window's parts made: Qt takes about 0.6 s to start under wine, and
// a few seconds on a loaded machine.
inline constexpr std::chrono::seconds notice_preparation{5};

// How long after its warning was due a prepared program still waits for it.
inline constexpr std::chrono::seconds notice_keep_prepared{10};

// Warnings shown by the notice program `program` (its full path), which
// make_notices() finds beside the runner's own program file. One that says
// within `show_limit` that its window is on the screen is ended and
// reported as not shown. Each is prepared notice_preparation ahead, when
// asked, and a program prepared is kept for `keep_prepared` after its
// warning was due.
std::unique_ptr<Notices> make_program_notices(
    std::string program, std::chrono::milliseconds show_limit = notice_show_limit,
    std::chrono::milliseconds keep_prepared = notice_keep_prepared);

}  // namespace morvane
