#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Everything both programs need from the operating system: starting and
// running commands, ending processes, the action log's appends and a timer
// on the wall clock. The Windows implementation and the Linux stand-in are
// chosen at build time; the command lines of both are plain values here.
namespace morvane::platform {

// A program and its arguments, run without a command shell.
struct Command {
    std::string program;
    std::vector<std::string> arguments;

    // The command line as the user would type it; an argument holding a space
    // is put in double quotes.
    std::string text() const;

    friend bool operator==(const Command& a, const Command& b) {
        return a.program == b.program && a.arguments == b.arguments;
    }
};

struct Status {
    int code = 0;
    std::string text;
    bool ok() const { return code == 0; }
};

// One command line as each system writes it. Both exist in every build so
// that each can be checked on any machine.
struct SystemCommand {
    Command windows;
    Command posix;
};

// The line of the system built for.
const Command& on_this_system(const SystemCommand& command);

// How the editor starts the runner, from the working directory.
const SystemCommand& start_runner_commands();
Command start_runner_command();

// The Windows command line whose effect end_other_processes has. The runner
// does not start it: it checks and ends each process through one handle,
// which a command shell cannot.
Command windows_end_others_command(const std::string& image_name, unsigned long pid);

// Starts the command as a process of its own in the working directory and
// does not wait for it. ok() only when the program really started.
Status start_detached(const Command& command);

// Runs the command and waits for it to end: its exit code, or why it could
// not run. A program named without a folder is looked for only in the
// system's own folders (on Linux the absolute entries of PATH), never in the
// working folder, where anyone may have put a file of that name.
Status run_command(const Command& command);

using ProcessId = unsigned long;

ProcessId own_process_id();

// The image name a program path starts: its file-name part.
std::string image_name(const std::string& program);

// The file name of this process's own program file, read from the system,
// not from argument zero, which the starter chooses freely.
std::string own_image_name();

// Forcibly ends every process whose program file has the name `image_name`,
// except `spared`. Each process is checked and ended through one handle, so a
// process ID that passed to another program in between is not ended. A
// process that cannot be checked or ended is named in the status.
Status end_other_processes(const std::string& image_name, ProcessId spared);

// Held by a runner while it ends the others, so that of runners started at
// the same moment exactly one survives: each ends the others only when no
// other is doing so. One per user on the machine.
class StartUpLock {
  public:
    StartUpLock();
    ~StartUpLock();
    StartUpLock(const StartUpLock&) = delete;
    StartUpLock& operator=(const StartUpLock&) = delete;
    // Why the lock could not be taken; the runner goes on without it.
    const Status& status() const { return status_; }

  private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
    Status status_;
};

// Appends `line` to the file with one write, creating the file when missing,
// and has it on disk before returning; with `on_disk` false the line is in
// the file for every reader when this returns, and flush_file puts it on disk
// later. Appends only to a regular file, never through a symbolic link, and
// never waits to open (a FIFO named so fails). After a failed or short write
// the file is cut back to its size before, so it always ends on a whole
// line. Appends of this process take turns.
Status append_line(const std::string& path, const std::string& line, bool on_disk = true);

// Has everything written to the file on disk. Never follows a symbolic link
// and never waits to open.
Status flush_file(const std::string& path);

// Sleeps until a moment of the wall clock. A change of the system clock ends
// the wait at once, so that the caller can compute its moments again.
class WallClockTimer {
  public:
    using TimePoint = std::chrono::system_clock::time_point;
    enum class Wake { due, clock_changed, woken };

    WallClockTimer();
    ~WallClockTimer();
    WallClockTimer(const WallClockTimer&) = delete;
    WallClockTimer& operator=(const WallClockTimer&) = delete;

    // Without a moment, waits until woken.
    Wake wait_until(std::optional<TimePoint> moment);
    // The same without watching the clock for the last part: it may end a
    // wake-up's time after the moment, and costs no busy time.
    Wake sleep_until(std::optional<TimePoint> moment);

    // Ends the current wait, or the next one if none is going on.
    void wake();

  private:
    // Where a system's wait_until ends its sleep before the moment and
    // watches the clock for the rest, this is the second part.
    Wake watch_until(TimePoint moment);

    struct Handles;
    std::unique_ptr<Handles> handles_;
};

}  // namespace morvane::platform
