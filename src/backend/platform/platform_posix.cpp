#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "backend/platform/platform.h"
#include "backend/platform/proc_posix.h"
#include "backend/platform/spawn_posix.h"
#include "core/decimal.h"

extern char** environ;

namespace morvane::platform {
namespace {

using namespace proc;

std::string reason(int error) { return std::generic_category().message(error); }

bool is_executable_file(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

// The file a program named without a folder stands for, from the absolute
// entries of PATH only: an empty or relative entry would mean the working
// folder, where anyone may have put a `shutdown`. Empty when none is found.
std::string find_program(const std::string& program) {
    if (program.find('/') != std::string::npos) return program;
    const char* path = std::getenv("PATH");
    std::string entries = path ? path : "/bin:/usr/bin";
    size_t start = 0;
    for (;;) {
        size_t end = entries.find(':', start);
        std::string entry =
            entries.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!entry.empty() && entry[0] == '/') {
            std::string candidate = entry + (entry.back() == '/' ? "" : "/") + program;
            if (is_executable_file(candidate)) return candidate;
        }
        if (end == std::string::npos) return {};
        start = end + 1;
    }
}

// posix_spawn reports a failed exec (no such program) as its result, so the
// caller learns it before anything runs.
int spawn(const Command& command, posix_spawn_file_actions_t* actions,
          posix_spawnattr_t* attributes, pid_t* pid) {
    std::string file = find_program(command.program);
    if (file.empty()) return ENOENT;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(command.program.c_str()));
    for (const auto& argument : command.arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    return posix_spawn(pid, file.c_str(), actions, attributes, argv.data(), environ);
}

Status wait_for(pid_t pid, const std::string& what) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return {-1, what + ": " + reason(errno)};
    }
    if (WIFEXITED(status)) {
        int code = WEXITSTATUS(status);
        return {code, code == 0 ? "" : what + ": exited with " + std::to_string(code)};
    }
    int signal = WTERMSIG(status);
    return {128 + signal, what + ": ended by signal " + std::to_string(signal)};
}

// A handle on one process, which stays with that process even when its ID is
// reused after it ends.
int open_process(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

int signal_process(int pidfd, int signal) {
    return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

}  // namespace

const Command& on_this_system(const SystemCommand& command) { return command.posix; }

Status start_detached(const Command& command, ProcessId* started) {
    SpawnAttributes attributes;
    reset_signals(attributes.get(), POSIX_SPAWN_SETSID);
    // The runner outlives its starter: it gets no terminal and none of the
    // starter's open files.
    SpawnActions actions;
    posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
    pid_t pid = 0;
    int error = spawn(command, actions.get(), attributes.get(), &pid);
    if (error != 0) return {error, command.text() + ": " + reason(error)};
    if (started) *started = static_cast<ProcessId>(pid);
    // The child is not waited for, but it is reaped whenever it ends (the
    // next runner ends it), so the starter gathers no zombies.
    std::thread([pid] {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return {0, "started " + command.text() + " as process " + std::to_string(pid)};
}

bool process_running(ProcessId pid) {
    // Process ID 0 would ask about this process group.
    if (pid == 0) return false;
    // A process of another user answers EPERM; it runs all the same.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

Status run_command(const Command& command) {
    // The command gets the usual answer to a file size limit back, which
    // append_line turns off for this process.
    SpawnAttributes attributes;
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGXFSZ);
    posix_spawnattr_setsigdefault(attributes.get(), &signals);
    posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    int error = spawn(command, nullptr, attributes.get(), &pid);
    if (error != 0)
        return {127, command.text() + ": " + reason(error), true,
                error == EAGAIN || error == ENOMEM};
    return wait_for(pid, command.text());
}

ProcessId own_process_id() { return static_cast<ProcessId>(getpid()); }

std::string image_name(const std::string& program) { return file_name_part(program); }

std::string own_image_name() { return program_name("/proc/self/exe").name; }

namespace {

void add_failure(Status& status, int error, const std::string& pid, const std::string& what) {
    status.code = error;
    status.text += (status.text.empty() ? "" : "; ") + std::string("process ") + pid + ": " + what +
                   ": " + reason(error);
}

// Where a process stands in the order of starts: its start in clock ticks,
// then its process ID, for two started within the same tick.
struct StartOrder {
    unsigned long long ticks = 0;
    pid_t pid = 0;
};

// Process IDs are handed out in order up to pid_max and then from low
// numbers again, so of two IDs taken within a tick, the one more than half
// the range below the other was taken after the wrap.
bool started_before(const StartOrder& a, const StartOrder& b) {
    if (a.ticks != b.ticks) return a.ticks < b.ticks;
    static const long half_range = [] {
        long pid_max = 0;
        std::FILE* file = std::fopen("/proc/sys/kernel/pid_max", "re");
        if (file) {
            if (std::fscanf(file, "%ld", &pid_max) != 1) pid_max = 0;
            std::fclose(file);
        }
        return (pid_max > 0 ? pid_max : 4194304L) / 2;
    }();
    const long distance = static_cast<long>(b.pid) - static_cast<long>(a.pid);
    return distance > 0 ? distance < half_range : -distance >= half_range;
}

std::optional<StartOrder> start_order(pid_t pid) {
    const auto ticks = start_ticks(std::to_string(pid));
    if (!ticks) return std::nullopt;
    return StartOrder{*ticks, pid};
}

// What to do with a process of the name, once it is held.
enum class Found { end, spare, stop };

// A process counts by the file name of its program file, compared whole. Its
// kernel name (the first 15 bytes of that file name) only picks the few
// processes worth a closer look. Each is held by a pidfd while its program is
// read and `decide` looks at it: when the process ended in between, the pidfd
// says so and whatever took its ID is left alone. Returns whether `decide`
// stopped the walk.
template <typename Decide>
bool each_process(const std::string& image_name, ProcessId spared, Status& status, Decide decide) {
    const std::string kernel_name = image_name.substr(0, comm_length);
    DIR* proc = opendir("/proc");
    if (!proc) {
        status = {errno, "/proc: " + reason(errno)};
        return false;
    }
    bool stopped = false;
    while (dirent* entry = readdir(proc)) {
        if (!all_digits(entry->d_name)) continue;
        const std::string id = entry->d_name;
        const std::optional<unsigned long long> number = parse_decimal(id);
        if (!number) continue;
        const auto pid = static_cast<pid_t>(*number);
        if (static_cast<ProcessId>(pid) == spared || process_name(id) != kernel_name) continue;
        int pidfd = open_process(pid);
        if (pidfd < 0) {
            if (errno == ESRCH) continue;
            if (errno != ENOSYS) {
                add_failure(status, errno, id, "cannot be held");
                continue;
            }
        }
        ProgramName program = program_name("/proc/" + id + "/exe");
        const Found found =
            program.error == 0 && program.name == image_name ? decide(pid) : Found::spare;
        // Whatever was read of it is the held process's only while it lives.
        bool alive = pidfd < 0 || signal_process(pidfd, 0) == 0 || errno != ESRCH;
        if (!alive || program.error == ENOENT) {
            // Ended meanwhile, or a kernel thread without a program file.
        } else if (program.error != 0) {
            add_failure(status, program.error, id, "cannot be checked");
        } else if (found == Found::end) {
            // Without pidfds (a kernel before 5.3) only the process ID is left.
            int ended = pidfd < 0 ? kill(pid, SIGKILL) : signal_process(pidfd, SIGKILL);
            if (ended != 0 && errno != ESRCH) add_failure(status, errno, id, "cannot be ended");
        } else if (found == Found::stop) {
            stopped = true;
        }
        if (pidfd >= 0) close(pidfd);
        if (stopped) break;
    }
    closedir(proc);
    return stopped;
}

}  // namespace

// A runner starts no runner, so a process of the name whose parent is one is
// not a start: it is a runner's command between its fork and its exec, or a
// sanitizer's helper of a runner that is ending.
bool later_process_runs(const std::string& image_name, ProcessId self) {
    const auto own = start_order(static_cast<pid_t>(self));
    if (!own) return false;
    Status status;
    return each_process(image_name, self, status, [&](pid_t pid) {
        const auto other = start_order(pid);
        if (!other || !started_before(*own, *other)) return Found::spare;
        const auto parent = parent_of(std::to_string(pid));
        if (parent && program_name("/proc/" + *parent + "/exe").name == image_name)
            return Found::spare;
        return Found::stop;
    });
}

// A runner whose start cannot be read any more is ending; it is ended as
// any other.
Status end_earlier_processes(const std::string& image_name, ProcessId self) {
    const auto own = start_order(static_cast<pid_t>(self));
    if (!own) return {ESRCH, "own start: /proc/self/stat cannot be read"};
    Status status;
    each_process(image_name, self, status, [&](pid_t pid) {
        const auto other = start_order(pid);
        return other && started_before(*own, *other) ? Found::spare : Found::end;
    });
    return status;
}

struct StartUpLock::Handle {
    int fd = -1;
};

// A lock file of this user's own: in its runtime folder when there is one
// (a folder of the user's that nobody else can write to), otherwise in
// /tmp, opened without following a link and used only when it is a regular
// file that this user owns, so nobody else can hold it or swap it. Another
// process of the user may still hold it: the wait has a bound.
StartUpLock::StartUpLock(std::chrono::milliseconds bound) : handle_(std::make_unique<Handle>()) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat folder;
    const bool own_runtime = runtime && runtime[0] == '/' && stat(runtime, &folder) == 0 &&
                             S_ISDIR(folder.st_mode) && folder.st_uid == geteuid() &&
                             (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    std::string path = own_runtime ? std::string(runtime) + "/drennet.lock"
                                   : "/tmp/drennet-" + std::to_string(geteuid()) + ".lock";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        status_ = {errno, path + ": cannot open: " + reason(errno)};
        return;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
        close(fd);
        status_ = {EPERM, path + ": not a regular file of this user"};
        return;
    }
    // A start-up holds the lock for a fraction of a second, so a look every
    // few milliseconds costs nothing and needs no timer of its own.
    const auto until = std::chrono::steady_clock::now() + bound;
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) {
            status_ = {errno, path + ": cannot lock: " + reason(errno)};
            close(fd);
            return;
        }
        if (std::chrono::steady_clock::now() >= until) {
            status_ = {ETIMEDOUT, path + ": held by another process for " +
                                      std::to_string(bound.count() / 1000) + " s"};
            timed_out_ = true;
            close(fd);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    handle_->fd = fd;
}

StartUpLock::~StartUpLock() {
    if (handle_->fd >= 0) close(handle_->fd);
}

// Appends take turns within the process: cutting a failed append back must
// not take away a line that another thread wrote after it.
Status append_line(const std::string& path, const std::string& line, bool on_disk) {
    // A file size limit (RLIMIT_FSIZE) makes the write fail instead of
    // ending the runner.
    static const bool size_limit_signal_ignored = [] {
        signal(SIGXFSZ, SIG_IGN);
        return true;
    }();
    (void)size_limit_signal_ignored;
    static std::mutex one_append_at_a_time;
    std::lock_guard<std::mutex> turn(one_append_at_a_time);

    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC,
                  0644);
    if (fd < 0) {
        if (errno == ELOOP) return {errno, path + ": cannot open: it is a symbolic link"};
        return {errno, path + ": cannot open: " + reason(errno)};
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return {EINVAL, path + ": cannot open: not a regular file"};
    }
    Status status;
    ssize_t n = write(fd, line.data(), line.size());
    if (n < 0)
        status = {errno, path + ": cannot write: " + reason(errno)};
    else if (static_cast<size_t>(n) != line.size())
        status = {EIO, path + ": cannot write: only part of the line was written"};
    else if (on_disk && fsync(fd) != 0)
        status = {errno, path + ": cannot write: " + reason(errno)};
    // A torn line would have the next one glued to it. A line written whole
    // stays even when it could not be synced.
    if (n > 0 && static_cast<size_t>(n) < line.size() && ftruncate(fd, info.st_size) != 0)
        status.text += "; cannot cut the file back to its last whole line: " + reason(errno);
    close(fd);
    return status;
}

Status flush_file(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return {errno, path + ": cannot open: " + reason(errno)};
    Status status;
    if (fsync(fd) != 0) status = {errno, path + ": cannot write: " + reason(errno)};
    close(fd);
    return status;
}

struct WallClockTimer::Handles {
    int timer = -1;
    int wake = -1;
};

// The kernel's timers are high-resolution ones on every system this runs on.
WallClockTimer::WallClockTimer(bool) : handles_(std::make_unique<Handles>()) {
    handles_->timer = timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC);
    handles_->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (handles_->timer < 0 || handles_->wake < 0)
        throw std::system_error(errno, std::generic_category(), "wall-clock timer");
}

WallClockTimer::~WallClockTimer() {
    close(handles_->timer);
    close(handles_->wake);
}

namespace {

// Waking a thread from its sleep takes from tens of microseconds to a
// millisecond or two on a busy machine, since the processor it runs on may
// be asleep itself. So a wait for a moment ends this much before it, and the
// thread watches the clock for the rest: the moment is then met within
// microseconds, at the cost of this much busy time per moment.
constexpr std::chrono::microseconds wake_lead{1000};

}  // namespace

// Watches the clock until `moment`. A clock set back meanwhile would keep
// it watching; after twice the lead the wait ends as a clock change, so that
// the caller looks at the clock again. A wake() meanwhile ends the next wait.
WallClockTimer::Wake WallClockTimer::watch_until(TimePoint moment) {
    const auto started = std::chrono::steady_clock::now();
    while (std::chrono::system_clock::now() < moment)
        if (std::chrono::steady_clock::now() - started > 2 * wake_lead) return Wake::clock_changed;
    return Wake::due;
}

WallClockTimer::Wake WallClockTimer::wait_until(std::optional<TimePoint> moment) {
    if (moment && std::chrono::system_clock::now() < *moment - wake_lead) {
        const Wake early = sleep_until(*moment - wake_lead);
        return early == Wake::due ? watch_until(*moment) : early;
    }
    return sleep_until(moment);
}

// The timer is armed for an absolute moment of the real-time clock with
// TFD_TIMER_CANCEL_ON_SET, so it fires on time across clock changes and a
// change itself ends the wait, all without periodic wake-ups.
WallClockTimer::Wake WallClockTimer::sleep_until(std::optional<TimePoint> moment) {
    itimerspec arming{};
    if (moment) {
        auto since_epoch =
            std::chrono::duration_cast<std::chrono::nanoseconds>(moment->time_since_epoch());
        auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
        arming.it_value.tv_sec = static_cast<time_t>(seconds.count());
        arming.it_value.tv_nsec = static_cast<long>((since_epoch - seconds).count());
        // An all-zero value would disarm the timer instead of firing at once.
        if (arming.it_value.tv_sec <= 0) arming.it_value = {0, 1};
    }
    if (timerfd_settime(handles_->timer, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &arming,
                        nullptr) != 0)
        throw std::system_error(errno, std::generic_category(), "wall-clock timer");
    pollfd fds[2] = {{handles_->wake, POLLIN, 0}, {handles_->timer, POLLIN, 0}};
    for (;;) {
        if (poll(fds, moment ? 2 : 1, -1) < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "wall-clock timer");
        }
        if (fds[0].revents & POLLIN) {
            eventfd_t count;
            eventfd_read(handles_->wake, &count);
            return Wake::woken;
        }
        uint64_t expirations;
        if (read(handles_->timer, &expirations, sizeof expirations) < 0) {
            if (errno == ECANCELED) return Wake::clock_changed;
            if (errno == EINTR || errno == EAGAIN) continue;
            throw std::system_error(errno, std::generic_category(), "wall-clock timer");
        }
        return Wake::due;
    }
}

void WallClockTimer::wake() { eventfd_write(handles_->wake, 1); }

bool WallClockTimer::precise() const { return true; }

}  // namespace morvane::platform
