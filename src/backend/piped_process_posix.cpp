#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "backend/platform.h"

extern char** environ;

namespace morvane::platform {
namespace {

std::string reason(int error) { return std::generic_category().message(error); }

}  // namespace

struct PipedProcess::Handles {
    pid_t pid = -1;
    // A handle on the process that stays with it after it ends, so that end()
    // can never signal another process that took over its ID.
    int pidfd = -1;
    int output = -1;
    // The write end of the program's standard input, held until the end.
    int input = -1;
    std::atomic<bool> reaped{false};
    std::string what;
    // What read_line has read past its last whole line.
    std::string unread;
};

PipedProcess::PipedProcess(const Command& command) : handles_(std::make_unique<Handles>()) {
    start(command, environ);
}

PipedProcess::PipedProcess(const Command& command, const std::vector<std::string>& environment)
    : handles_(std::make_unique<Handles>()) {
    std::vector<char*> entries;
    for (const auto& entry : environment) entries.push_back(const_cast<char*>(entry.c_str()));
    entries.push_back(nullptr);
    start(command, entries.data());
}

void PipedProcess::start(const Command& command, char* const* environment) {
    handles_->what = command.program;
    int pipe_ends[2], input[2];
    if (pipe2(pipe_ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        status_ = {errno, handles_->what + ": " + reason(errno)};
        return;
    }
    if (pipe2(input, O_CLOEXEC) != 0) {
        status_ = {errno, handles_->what + ": " + reason(errno)};
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // The runner's own blocked and ignored signals are not the program's.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(command.program.c_str()));
    for (const auto& argument : command.arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    int error = posix_spawn(&handles_->pid, command.program.c_str(), &actions, &attributes,
                            argv.data(), environment);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_ends[1]);
    close(input[0]);
    if (error != 0) {
        close(pipe_ends[0]);
        close(input[1]);
        handles_->pid = -1;
        status_ = {error, handles_->what + ": " + reason(error)};
        return;
    }
    handles_->output = pipe_ends[0];
    handles_->input = input[1];
    // Not yet waited for, so the ID is still this child's.
    handles_->pidfd = static_cast<int>(syscall(SYS_pidfd_open, handles_->pid, 0));
    status_ = {0, "started " + handles_->what + " as process " + std::to_string(handles_->pid)};
}

PipedProcess::~PipedProcess() {
    if (handles_->pid > 0 && !handles_->reaped) {
        end();
        while (waitpid(handles_->pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (handles_->output >= 0) close(handles_->output);
    if (handles_->input >= 0) close(handles_->input);
    if (handles_->pidfd >= 0) close(handles_->pidfd);
}

Status PipedProcess::read_to_end(std::string& output, size_t limit) {
    Handles& h = *handles_;
    // The output ends when the process does, even when a program it started
    // still holds the pipe open.
    bool open = true, running = true;
    char buffer[4096];
    auto drain = [&] {
        for (;;) {
            ssize_t n = read(h.output, buffer, sizeof buffer);
            if (n > 0) {
                output.append(buffer, std::min(static_cast<size_t>(n),
                                               limit - std::min(limit, output.size())));
                continue;
            }
            if (n == 0) open = false;
            if (n < 0 && errno == EINTR) continue;
            return;
        }
    };
    while (open && running) {
        pollfd watched[2] = {{h.output, POLLIN, 0}, {h.pidfd, POLLIN, 0}};
        int n = poll(watched, h.pidfd >= 0 ? 2 : 1, -1);
        if (n < 0 && errno != EINTR) break;
        if (watched[0].revents) drain();
        if (h.pidfd >= 0 && watched[1].revents) running = false;
    }
    drain();
    int status = 0;
    while (waitpid(h.pid, &status, 0) < 0) {
        if (errno != EINTR) return {-1, h.what + ": " + reason(errno)};
    }
    h.reaped = true;
    if (WIFEXITED(status)) {
        int code = WEXITSTATUS(status);
        return {code, code == 0 ? "" : h.what + ": exited with " + std::to_string(code)};
    }
    int signal = WTERMSIG(status);
    return {128 + signal, h.what + ": ended by signal " + std::to_string(signal)};
}

Status PipedProcess::send(const std::string& text) {
    Handles& h = *handles_;
    if (h.input < 0) return {EBADF, h.what + ": not started"};
    // A write to a pipe whose reader has ended raises SIGPIPE in the writing
    // thread, which would end this process: held back here, and taken away
    // when it came.
    sigset_t pipe_signal, kept;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &kept);
    size_t written = 0;
    int error = 0;
    while (written < text.size()) {
        ssize_t n = write(h.input, text.data() + written, text.size() - written);
        if (n >= 0) {
            written += static_cast<size_t>(n);
        } else if (errno != EINTR) {
            error = errno;
            break;
        }
    }
    if (error == EPIPE) {
        const timespec at_once{};
        while (sigtimedwait(&pipe_signal, nullptr, &at_once) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &kept, nullptr);
    if (error != 0) return {error, h.what + ": " + reason(error)};
    return {};
}

std::optional<std::string> PipedProcess::read_line(std::chrono::steady_clock::time_point deadline) {
    Handles& h = *handles_;
    if (h.output < 0) return std::nullopt;
    char buffer[4096];
    for (;;) {
        if (const size_t end = h.unread.find('\n'); end != std::string::npos) {
            std::string line = h.unread.substr(0, end);
            h.unread.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd watched{h.output, POLLIN, 0};
        const int ready = poll(&watched, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) return std::nullopt;
        if (ready <= 0) continue;
        const ssize_t n = read(h.output, buffer, sizeof buffer);
        if (n == 0) return std::nullopt;
        if (n < 0 && errno != EINTR && errno != EAGAIN) return std::nullopt;
        // A program that says more than any line it is asked for is not
        // kept in memory.
        if (n > 0 && h.unread.size() < 64 * 1024) h.unread.append(buffer, static_cast<size_t>(n));
        if (h.unread.size() >= 64 * 1024 && h.unread.find('\n') == std::string::npos)
            return std::nullopt;
    }
}

void PipedProcess::end() {
    if (handles_->pidfd >= 0)
        syscall(SYS_pidfd_send_signal, handles_->pidfd, SIGKILL, nullptr, 0);
    else if (handles_->pid > 0 && !handles_->reaped)
        kill(handles_->pid, SIGKILL);
}

std::string program_beside_own(const std::string& stem) {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return (self.parent_path() / stem).string();
}

}  // namespace morvane::platform
