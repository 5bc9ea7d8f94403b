#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "backend/platform/platform.h"
#include "backend/platform/runner_lookup.h"
#include "core/status_line.h"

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
// The most of it a reader takes: far beyond what a runner writes, so only a
// file planted in its place is refused.
inline constexpr std::uintmax_t most_status_bytes = 16 * 1024 * 1024;

struct RunnerStatus {
    std::time_t started = 0;
    platform::ProcessId pid = 0;
    // The lines after the first two, each read once.
    std::vector<StatusLine> lines;

    // The lines that tell of something wrong: a skipped task, a missed
    // moment, or a diagnostic of the runner's own ("drennet: ...").
    std::vector<StatusLine> problems() const;
    // How many lines speak of one task each, and how many of those are tasks
    // the runner carries out: with a next moment, or waiting for a condition.
    std::size_t task_lines() const;
    std::size_t scheduled() const;
};

// The file's first two lines for a runner started at `started`.
std::string runner_status_head(std::time_t started, platform::ProcessId pid);

// The status file's text read back; none when it does not start as above.
std::optional<RunnerStatus> parse_runner_status(const std::string& text);

// The status file in the working folder, read back; none when it is missing,
// cannot be read or is not a status file.
std::optional<RunnerStatus> read_runner_status();

// Replaces the status file with `text` whole, so that a reader never sees
// part of it; a symbolic link under its name is refused, never followed.
platform::Status write_runner_status(const std::string& text);

// Lines as the runner writes them to standard error, kept in the status file
// as well, after its first two lines; from any thread, since moments missed
// later are reported from the timer's, under the scheduler's lock. So add()
// only queues: a writer thread of the mirror's own writes the file, at most
// once per status_write_interval and once more at the end, and a storm of
// missed moments costs the scheduler no file writes. The lines of the
// start-up are kept whole; of those after it, the last later_lines_kept,
// after a line that counts the rest. A start-up that goes well writes the
// file once, after its summary is out.
class StatusMirror {
  public:
    static constexpr size_t later_lines_kept = 100;
    static constexpr std::chrono::milliseconds status_write_interval{250};

    StatusMirror(std::time_t started, platform::ProcessId pid);
    // Writes what is not yet written.
    ~StatusMirror();
    StatusMirror(const StatusMirror&) = delete;
    StatusMirror& operator=(const StatusMirror&) = delete;

    // Adds `lines`: whole lines, each with its end. The start-up's are kept
    // as given, so that the summary handed over is the only copy.
    void add(std::string lines);
    // The lines added so far are the start-up's, kept whole.
    void start_up_done();
    // The start-up's line that starts with `prefix` reads `line` (without its
    // end) from now on, in its place: a task's state, told again and again,
    // takes one line and pushes no other out. Given before the line is
    // added, it holds from then.
    void replace_line(const std::string& prefix, const std::string& line);
    // Writes what is not yet written now, on the caller's thread, before it
    // returns: what must be in the file before the runner acts on it.
    void write_now();
    // Writes nothing more: a runner that leaves the schedule to one started
    // after it leaves the file to that one too.
    void abandon();

  private:
    std::string text() const;
    void write_all();

    mutable std::mutex mutex_;
    // One writer at a time: the writer thread, write_now or the end.
    std::mutex write_turn_;
    std::condition_variable changed_;
    // The start-up's lines in the pieces they came in, each of whole lines.
    std::vector<std::string> start_up_;
    std::deque<std::string> later_;
    std::vector<std::pair<std::string, std::string>> replaced_;
    unsigned long long left_out_ = 0;
    bool start_up_done_ = false;
    bool pending_ = false;
    bool stopping_ = false;
    bool abandoned_ = false;
    // Touched by one writer at a time, as write_all is.
    bool failure_told_ = false;
    std::thread writer_;
};

}  // namespace morvane
