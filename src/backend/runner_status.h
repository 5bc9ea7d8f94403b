#pragma once

#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "backend/platform.h"

namespace morvane {

// The runner's summary and diagnostics, the lines it writes to standard
// error, also go to this file in its folder, rewritten at each start: on
// Windows a runner without a window has nowhere to show standard error.
// The file starts with the runner's start time and process ID:
//   started 2026-12-24 23:30:00
//   pid 4242
//   task 0: next 2026-12-24 23:45:00
//   ...
inline const char* const runner_status_path = "drennet.status";

struct RunnerStatus {
    std::time_t started = 0;
    platform::ProcessId pid = 0;
    std::vector<std::string> lines;

    // The lines that tell of something wrong: a skipped task, or a
    // diagnostic of the runner's own ("drennet: ...").
    std::vector<std::string> problems() const;
};

// The file's first two lines for a runner started at `started`.
std::string runner_status_head(std::time_t started, platform::ProcessId pid);

// The status file's text read back; none when it does not start as above.
std::optional<RunnerStatus> parse_runner_status(const std::string& text);

// Replaces the status file with `text` whole, so that a reader never sees
// part of it; a symbolic link under its name is refused, never followed.
platform::Status write_runner_status(const std::string& text);

// Lines as the runner writes them to standard error, kept in the status file
// as well, after its first two lines; from any thread, since moments missed
// later are reported from the timer's. The file is first written with the
// first lines, so a start-up that goes well writes it once, after its
// summary is out.
class StatusMirror {
  public:
    StatusMirror(std::time_t started, platform::ProcessId pid);
    // Adds `lines`: whole lines, each with its end.
    void add(const std::string& lines);

  private:
    std::mutex mutex_;
    std::string text_;
    bool failure_told_ = false;
};

// Every running process of this user with this image name, by the runner's own rule for
// which processes are earlier runners, with the moment each started.
struct RunningProcess {
    platform::ProcessId pid = 0;
    std::time_t started = 0;
};
std::vector<RunningProcess> find_processes(const std::string& image_name);

}  // namespace morvane
