#pragma once

#include <chrono>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <variant>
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
    // For a command: it never started; and whether the system lacked the
    // room for one more process (a limit on processes or memory reached),
    // which a later try may find.
    bool not_started = false;
    bool may_start_later = false;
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

// Sleep and hibernation. Windows has no command line that means them
// (rundll32 hands SetSuspendState arguments it does not take, and then
// hibernates whenever hibernation is on), so there they are calls.
enum class PowerState { sleep, hibernate };

// What one system does for an action: a command line, or a power state
// entered through the system's own call.
using Way = std::variant<Command, PowerState>;

// One action as each system carries it out. Both exist in every build.
struct SystemAction {
    Way windows;
    Way posix;
};

const Way& on_this_system(const SystemAction& action);

// What a Windows machine answers of its power states (GetPwrCapabilities).
struct PowerCapabilities {
    bool s3 = false;          // sleep
    bool s4 = false;          // hibernation
    bool hiber_file = false;  // hibernation turned on: its file exists
    bool aoac = false;        // Modern Standby, "always on, always connected"
};

// Whether a Windows machine with these answers can enter `state`; when it
// cannot, the text says why, in Chinese, for the user.
Status power_check(PowerState state, const PowerCapabilities& capabilities);

// Whether this machine can enter `state` now: on Windows its own answer,
// read again at each call. On Linux always yes: systemd decides when asked,
// and its refusal is the action's failure.
Status can_enter(PowerState state);

// Enters `state` when the machine, asked once more, can; returns after the
// machine wakes.
Status enter(PowerState state);

// A command line can always be tried; a power state only when can_enter
// says so.
Status check(const Way& way);

// Runs the command line and waits for it, or enters the power state.
Status carry_out(const Way& way);

// How the editor starts the runner, from the working directory.
const SystemCommand& start_runner_commands();
Command start_runner_command();

using ProcessId = unsigned long;

// Starts the command as a process of its own in the working directory and
// does not wait for it. ok() only when the program really started; then its
// process ID goes to `started`, when given.
Status start_detached(const Command& command, ProcessId* started = nullptr);

// Runs the command and waits for it to end: its exit code, or why it could
// not start (not_started). A program named without a folder is looked for only in the
// system's own folders (on Linux the absolute entries of PATH), never in the
// working folder, where anyone may have put a file of that name.
Status run_command(const Command& command);

// A program started with its standard output and standard error on one pipe
// that this process reads; how the runner hears the answer of its notice
// window. Its standard input is a pipe on which this process writes the
// program's input and which it then holds open, so that the program sees its
// end when this process ends, however that comes about. The program's ends
// of both pipes block as any program expects; only this process's ends do
// not, so that no full pipe can hold it.
class PipedProcess {
  public:
    // Starts `command`, whose program is given by its full path, with `input`
    // to come on its standard input; status() says whether it started. The
    // texts name the program, not its arguments.
    explicit PipedProcess(const Command& command, std::string input = {});
    // The same with `environment` ("NAME=value" entries) as the program's
    // whole environment instead of this process's, and nothing written to its
    // input but what send() is given. Linux only, as are send() and
    // read_line(): the runner's reader of the X server's idle time uses them,
    // and Windows reads that time with a call.
    PipedProcess(const Command& command, const std::vector<std::string>& environment);
    // Ends the process if it still runs, and waits for it.
    ~PipedProcess();
    PipedProcess(const PipedProcess&) = delete;
    PipedProcess& operator=(const PipedProcess&) = delete;

    const Status& status() const { return status_; }

    // How a wait for a line of the output ended.
    enum class Awaited { written, ended, timed_out };

    // Reads the output, as read_to_end does, until it holds the line `line`,
    // the output ends or `within` has passed. At most once, after a good
    // start and before read_to_end.
    Awaited read_until_line(const std::string& line, std::chrono::milliseconds within,
                            std::string& output, size_t limit);

    // Reads the output until the process ends, into `output`, and says how it
    // ended, as run_command does. Of an output longer than twice `limit`
    // bytes, the first `limit` and the whole lines of the last `limit` are
    // kept: the messages a program writes first and the answer it writes
    // last. Once, after a good start.
    Status read_to_end(std::string& output, size_t limit);

    // Writes `text` to the program's standard input now, for a caller that
    // then waits for the answer with read_line (write() is for one that
    // reads with read_to_end); a program that has ended makes it fail, never
    // ends this process.
    Status send(const std::string& text);
    // The next line of output, without its line break; none when the
    // program ends or `deadline` passes before a whole line comes. Not
    // together with read_to_end.
    std::optional<std::string> read_line(std::chrono::steady_clock::time_point deadline);
    // The next line of output, waiting as long as it takes, with no wake-up
    // meanwhile; none once the program ends. Not together with the reads
    // above. On both systems, as is send(): the icon program talks this way
    // for as long as the runner runs.
    std::optional<std::string> wait_line();

    // Ends the process by force if it still runs: from any thread, also while
    // another one is in read_to_end.
    void end();

    // Adds `data` to what the program's standard input is still to get: from
    // any thread, also while another one reads; it never waits for the
    // program to read. Dropped once the program has ended.
    void write(const std::string& data);

  private:
    void start(const Command& command, char* const* environment);

    struct Handles;
    std::unique_ptr<Handles> handles_;
    Status status_;
};

// Adds `data` to `output` as PipedProcess keeps its output within `limit`.
void keep_output(std::string& output, const char* data, size_t size, size_t limit);

// Whether `output` holds `line` as a whole line, with or without a carriage
// return before its end.
bool has_line(const std::string& output, const std::string& line);

// The program file `stem` (with the system's suffix for programs) in the
// folder of this process's own program file, which is read from the system,
// not from argument zero; empty when the system cannot say.
std::string program_beside_own(const std::string& stem);

// As program_beside_own, for a helper the runner starts as the user it runs
// as: none when the file is not a regular file of this user (or root), or
// when its group or others may change it. Linux only, as its helpers are.
std::optional<std::string> own_helper_program(const std::string& stem);

// The entries of this process's environment that `names` name, as
// "NAME=value": a helper gets only what it needs, and so no LD_LIBRARY_PATH
// or LD_PRELOAD that would have its loader take a library from elsewhere.
std::vector<std::string> environment_of(std::initializer_list<const char*> names);

ProcessId own_process_id();

// Whether process `pid` has not ended yet (under any user); cheap, for
// watching a process found before. A process ID taken over by a new process
// in between counts as running.
bool process_running(ProcessId pid);

// The image name a program path starts: its file-name part.
std::string image_name(const std::string& program);

// The folder a running process works in, as far as the system says: its
// working folder on Linux; on Windows, where another process's working
// folder cannot be read, its program's folder, which is where the editor
// starts a runner and where one started at logon works. None when the
// process cannot be looked at.
std::optional<std::string> process_folder(ProcessId pid);

// The file name of this process's own program file, read from the system,
// not from argument zero, which the starter chooses freely.
std::string own_image_name();

// The later of two starts always wins, even when the earlier one gets
// through its start-up first: a runner ends only the runners that started
// before it, and one that finds a runner started after it leaves the
// schedule to that one. Processes are ordered by the moment the system
// started them; of two started within the system's resolution of that
// moment, the one with the later process ID counts as later on Linux,
// which hands out IDs in order.
//
// Whether a process with the image name `image_name` that started after
// `self` is running.
bool later_process_runs(const std::string& image_name, ProcessId self);

// Forcibly ends every process whose program file has the name `image_name`,
// sparing `self` and every process that started after it. Each process is
// checked and ended through one handle, so a process ID that passed to
// another program in between is not ended. A process that cannot be checked
// or ended is named in the status.
Status end_earlier_processes(const std::string& image_name, ProcessId self);

// How long a runner waits for the start-up lock. A lock held longer is held
// by something else than a runner's start-up, which takes a fraction of a
// second; the runner then gives up and leaves the running schedule alone.
inline constexpr std::chrono::seconds start_up_lock_bound{10};

// Held by a runner while it ends the others, so that of runners started at
// the same moment exactly one survives: each ends the others only when no
// other is doing so. One per user on the machine.
class StartUpLock {
  public:
    explicit StartUpLock(std::chrono::milliseconds bound = start_up_lock_bound);
    ~StartUpLock();
    StartUpLock(const StartUpLock&) = delete;
    StartUpLock& operator=(const StartUpLock&) = delete;
    // Why the lock could not be taken; the runner goes on without it,
    // unless another process held it for the whole bound.
    const Status& status() const { return status_; }
    bool timed_out() const { return timed_out_; }

  private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
    Status status_;
    bool timed_out_ = false;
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

// What the runner's condition tasks watch, each read from the system as it
// is now; none when the system cannot say.
//
// The processor's time since the system started, idle and in all, in the
// system's own unit: the busy share of an interval is the difference of two
// readings.
struct CpuTimes {
    unsigned long long idle = 0;
    unsigned long long total = 0;
};
std::optional<CpuTimes> cpu_times();

// Bytes received and sent since each interface came up, added over every
// interface but the loopback: traffic between programs on the machine
// itself is no use of the network.
struct NetworkBytes {
    unsigned long long received = 0;
    unsigned long long sent = 0;
};
std::optional<NetworkBytes> network_bytes();

// How long since the last keyboard or mouse input of the user's session.
// Returns within input_idle_limit however the system's display behaves
// (gone, stopped, or another user's listener in its place); none then, and
// whenever there is no display.
std::optional<std::chrono::milliseconds> input_idle();
inline constexpr std::chrono::milliseconds input_idle_limit{2000};

// Sleeps until a moment of the wall clock. A change of the system clock ends
// the wait at once, so that the caller can compute its moments again.
class WallClockTimer {
  public:
    using TimePoint = std::chrono::system_clock::time_point;
    enum class Wake { due, clock_changed, woken };

    // `finest`: where the system has timers finer than its clock tick, the
    // last part of each wait uses one; false keeps to the tick, as a system
    // without them does.
    explicit WallClockTimer(bool finest = true);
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

    // Whether a wait ends within a fraction of a millisecond of its moment
    // rather than at the next tick of the system's clock.
    bool precise() const;

  private:
    // Where a system's wait_until ends its sleep before the moment and
    // watches the clock for the rest, this is the second part.
    Wake watch_until(TimePoint moment);

    struct Handles;
    std::unique_ptr<Handles> handles_;
};

}  // namespace morvane::platform
