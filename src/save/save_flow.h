#pragma once

#include <cstddef>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "backend/platform/autostart.h"
#include "backend/platform/platform.h"
#include "core/task_file.h"
#include "save/runner_report.h"
#include "save/task_file_guard.h"
#include "save/waiting.h"

namespace morvane {

// Starts the runner in the working folder; its process ID goes to `started`.
// The launch's status goes to standard output as a diagnostic.
platform::Status activate_job(platform::ProcessId* started = nullptr);

// What Save does beyond the task file, each step a function so that the
// window gives its own (questions in boxes, a pause that paints) and a test
// its fakes.
struct SaveSteps {
    std::function<std::time_t()> now;
    // A question titled "确认保存" with the buttons "保存" and "取消"; true
    // for "保存".
    std::function<bool(const std::string& question)> ask;
    Waiting waiting;
    // Whether the running runner has run the condition or date task of
    // records[i] already: none has, unless the window says so.
    std::function<bool(std::size_t record)> already_ran = [](std::size_t) { return false; };
    // Told as soon as the file holds the records, before the runner starts.
    std::function<void()> written = [] {};
    std::function<platform::Status(platform::ProcessId* started)> start_runner = activate_job;
    // What the started runner reports; wait_for_runner with `waiting` when
    // none is given.
    std::function<RunnerReport(platform::ProcessId pid, std::size_t records)> runner_summary;
    std::function<platform::Status(bool wanted)> set_start_at_logon = [](bool wanted) {
        return platform::set_start_at_logon(wanted);
    };
    std::function<bool()> start_at_logon_turned_off = platform::start_at_logon_turned_off;
};

// How a Save ended: withdrawn at a question (nothing to show, nothing
// written), failed, or applied; with the text the user is shown.
struct SaveOutcome {
    enum class Kind { withdrawn, failed, applied };
    Kind kind;
    std::string text;
};

// Save: asks about tasks that never run, run at once or run a second time;
// then, under the
// task file's lock, reads the file again and asks before writing over
// another editor's Save, and writes the records whole; then starts the
// runner, waits for its summary and registers the start at logon.
SaveOutcome save_tasks(const std::vector<TaskRecord>& records, TaskFileGuard& guard,
                       const SaveSteps& steps);

}  // namespace morvane
