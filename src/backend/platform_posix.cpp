#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "backend/platform.h"

extern char** environ;

namespace morvane::platform {
namespace {

std::string reason(int error) { return std::generic_category().message(error); }

class SpawnAttributes {
  public:
    SpawnAttributes() { posix_spawnattr_init(&attributes_); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
    posix_spawnattr_t* get() { return &attributes_; }

  private:
    posix_spawnattr_t attributes_;
};

class SpawnActions {
  public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    posix_spawn_file_actions_t* get() { return &actions_; }

  private:
    posix_spawn_file_actions_t actions_;
};

// posix_spawnp reports a failed exec (no such program) as its result, so the
// caller learns it before anything runs.
int spawn(const Command& command, posix_spawn_file_actions_t* actions,
          posix_spawnattr_t* attributes, pid_t* pid) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(command.program.c_str()));
    for (const auto& argument : command.arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    return posix_spawnp(pid, command.program.c_str(), actions, attributes, argv.data(), environ);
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

// The kernel keeps at most this many bytes of a process's name.
constexpr size_t comm_length = 15;

std::string process_name(const std::string& pid) {
    std::string path = "/proc/" + pid + "/comm";
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char name[64];
    ssize_t n = read(fd, name, sizeof name);
    close(fd);
    if (n <= 0) return {};
    std::string text(name, static_cast<size_t>(n));
    if (text.back() == '\n') text.pop_back();
    return text;
}

bool all_digits(const char* text) {
    if (*text == '\0') return false;
    for (; *text; ++text)
        if (*text < '0' || *text > '9') return false;
    return true;
}

}  // namespace

const CommandTable& commands() { return posix_commands(); }

Status start_detached(const Command& command) {
    SpawnAttributes attributes;
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(attributes.get(), &signals);
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(attributes.get(), &signals);
    posix_spawnattr_setflags(attributes.get(),
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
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
    // The child is not waited for, but it is reaped whenever it ends (the
    // next runner ends it), so the starter gathers no zombies.
    std::thread([pid] {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return {0, "started " + command.text() + " as process " + std::to_string(pid)};
}

Status run_command(const Command& command) {
    pid_t pid = 0;
    int error = spawn(command, nullptr, nullptr, &pid);
    if (error != 0) return {127, command.text() + ": " + reason(error)};
    return wait_for(pid, command.text());
}

ProcessId own_process_id() { return static_cast<ProcessId>(getpid()); }

std::string argument_zero(const char* from_main) { return from_main ? from_main : ""; }

std::string image_name(const std::string& argument_zero) {
    auto slash = argument_zero.rfind('/');
    return slash == std::string::npos ? argument_zero : argument_zero.substr(slash + 1);
}

// A process counts by its kernel name, the file name it was started from, so
// a runner whose binary was rebuilt or deleted while it ran is still found.
Status end_other_processes(const std::string& image_name, ProcessId spared) {
    const std::string wanted = image_name.substr(0, comm_length);
    DIR* proc = opendir("/proc");
    if (!proc) return {errno, "/proc: " + reason(errno)};
    Status status;
    while (dirent* entry = readdir(proc)) {
        if (!all_digits(entry->d_name)) continue;
        pid_t pid = static_cast<pid_t>(std::stol(entry->d_name));
        if (static_cast<ProcessId>(pid) == spared || process_name(entry->d_name) != wanted)
            continue;
        if (kill(pid, SIGKILL) != 0 && errno != ESRCH) {
            status.code = errno;
            status.text += (status.text.empty() ? "" : "; ") + std::string("process ") +
                           entry->d_name + ": " + reason(errno);
        }
    }
    closedir(proc);
    return status;
}

Status append_line(const std::string& path, const std::string& line) {
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return {errno, path + ": cannot open: " + reason(errno)};
    Status status;
    ssize_t n = write(fd, line.data(), line.size());
    if (n < 0)
        status = {errno, path + ": cannot write: " + reason(errno)};
    else if (static_cast<size_t>(n) != line.size())
        status = {EIO, path + ": cannot write: only part of the line was written"};
    else if (fsync(fd) != 0)
        status = {errno, path + ": cannot write: " + reason(errno)};
    close(fd);
    return status;
}

struct WallClockTimer::Handles {
    int timer = -1;
    int wake = -1;
};

WallClockTimer::WallClockTimer() : handles_(std::make_unique<Handles>()) {
    handles_->timer = timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC);
    handles_->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (handles_->timer < 0 || handles_->wake < 0)
        throw std::system_error(errno, std::generic_category(), "wall-clock timer");
}

WallClockTimer::~WallClockTimer() {
    close(handles_->timer);
    close(handles_->wake);
}

// The timer is armed for an absolute moment of the real-time clock with
// TFD_TIMER_CANCEL_ON_SET, so it fires on time across clock changes and a
// change itself ends the wait, all without periodic wake-ups.
WallClockTimer::Wake WallClockTimer::wait_until(std::optional<TimePoint> moment) {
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

}  // namespace morvane::platform
