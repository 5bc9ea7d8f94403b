#pragma once

#include <memory>
#include <string>

#include "backend/notice.h"

namespace morvane {

// Warnings shown by the notice program `program` (its full path), which
// make_notices() finds beside the runner's own program file.
std::unique_ptr<Notices> make_program_notices(std::string program);

}  // namespace morvane
