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

// Warnings shown by the notice program `program` (its full path), which
// make_notices() finds beside the runner's own program file. One that says
// within `show_limit` that its window is on the screen is ended and
// reported as not shown.
std::unique_ptr<Notices> make_program_notices(
    std::string program, std::chrono::milliseconds show_limit = notice_show_limit);

}  // namespace morvane
