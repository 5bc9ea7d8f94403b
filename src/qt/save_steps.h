#pragma once

// The steps of Save beyond the task list: the task file's lock, the link
// check before anything is replaced, and what the runner it started reports.
// Each waits, where it must, without taking the user's input.
#include <cstddef>
#include <memory>
#include <string>

#include "backend/platform.h"
#include "core/file_io.h"
#include "core/result.h"

namespace morvane {

// The task file's lock, taken; or why it could not be (in Chinese). Another
// editor's Save holding it is waited for a while.
Result<std::unique_ptr<file_io::FileLock>> lock_task_file();

// Why the task file may not be written, in Chinese: a link that does not end
// at a regular file of the user running the editor.
Result<void> writable_through_links();

// What the runner started as `pid` made of `records` tasks, once it has said
// so in its status file (one line per task), or has ended, or has not said
// it in time; with whether all is well.
struct RunnerReport {
    bool ok = false;
    std::string text;
};
RunnerReport wait_for_runner(platform::ProcessId pid, std::size_t records);

}  // namespace morvane
