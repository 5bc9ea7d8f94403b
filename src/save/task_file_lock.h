#pragma once

#include <memory>

#include "core/file_io.h"
#include "core/result.h"
#include "save/waiting.h"

namespace morvane {

// The task file's lock, taken; or why it could not be (in Chinese). Another
// editor's Save holding it is waited for a while.
Result<std::unique_ptr<file_io::FileLock>> lock_task_file(const Waiting& waiting);

}  // namespace morvane
