#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "core/task_file.h"

namespace morvane {

// The task file as this editor last read or wrote it. A Save compares the
// file with it, to notice another editor's Save in between; and a file that
// could not be read whole at start-up is kept under a backup name by the
// first Save instead of losing what was not loaded.
class TaskFileGuard {
  public:
    // Reads the task file as the editor opens: its records, none when there
    // is no file, or why it cannot be read (then the first Save keeps it).
    Result<std::optional<std::vector<TaskRecord>>> load();

    // Some records could not be shown: the first Save keeps the file.
    void keep_original() { keep_original_file = true; }

    // config.json.bak, then config.json.1.bak, ...: the first of these that
    // does not exist yet, the name the file will be kept under.
    static std::filesystem::path next_backup();

    // Whether the file differs from what this editor last read or wrote.
    bool changed_since_known() const;

    // Replaces the file with `records`, the caller holding the task file's
    // lock: refuses a link to what is not the user's own regular file, and
    // first keeps the file as it was when asked to. The message says why
    // nothing was written.
    Result<void> replace(const std::vector<TaskRecord>& records);

  private:
    bool keep_original_file = false;
    // The bytes as last read or written; none when there was no file.
    std::optional<std::string> file_as_known;
};

}  // namespace morvane
