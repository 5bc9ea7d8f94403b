#pragma once

#include <cstddef>
#include <string>

#include "backend/platform/platform.h"
#include "save/waiting.h"

namespace morvane {

// What the runner started as `pid` made of `records` tasks, once it has said
// so in its status file (one line per task), or has ended, or has not said
// it in time; with whether all is well.
struct RunnerReport {
    bool ok = false;
    std::string text;
};
RunnerReport wait_for_runner(platform::ProcessId pid, std::size_t records, const Waiting& waiting);

}  // namespace morvane
