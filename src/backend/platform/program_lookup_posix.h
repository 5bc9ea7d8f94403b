#pragma once

#include <optional>
#include <string>
#include <vector>

namespace morvane {

// programs_running over the process folders under `proc_root` ("/proc"), so
// that a test or a benchmark can give a process list of its own.
std::optional<std::vector<bool>> programs_running_in(const std::string& proc_root,
                                                     const std::vector<std::string>& programs);

}  // namespace morvane
