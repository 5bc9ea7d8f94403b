#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "backend/platform/platform.h"

namespace morvane {

// Every running process of this user with this image name, by the runner's own rule for
// which processes are earlier runners, with the moment each started.
struct RunningProcess {
    platform::ProcessId pid = 0;
    std::time_t started = 0;
};
std::vector<RunningProcess> find_processes(const std::string& image_name);

}  // namespace morvane
