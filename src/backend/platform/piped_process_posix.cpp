#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "backend/platform/platform.h"
#include "backend/platform/spawn_posix.h"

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
    // What is still to be written to it, which write() adds to from another
    // thread; it wakes the reader's wait through `more`.
    std::mutex write_lock;
    std::string to_write;
    int more = -1;
    bool output_open = true;
    bool running = true;
    std::atomic<bool> reaped{false};
    // The program can take no more input: it closed it, or ended.
    bool input_gone = false;
    std::string what;
    // What read_line has read past its last whole line.
    std::string unread;

    // One look at the pipes, waiting up to `timeout` ms (-1: for ever): reads
    // what the output holds, writes what the input takes, and notes the
    // output's end and the process's.
    void look(std::string& kept, size_t limit, int timeout);
};

namespace {

bool set_nonblocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// A write to a pipe whose reader has gone raises SIGPIPE, which would end the
// runner: on this thread it is held back while the input is written, and one
// raised meanwhile is taken off before it is let through again.
class HeldBrokenPipe {
  public:
    HeldBrokenPipe() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &before_);
    }
    ~HeldBrokenPipe() {
        const timespec none{0, 0};
        while (sigtimedwait(&pipe_, nullptr, &none) == SIGPIPE) {
        }
        pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    }

  private:
    sigset_t pipe_, before_;
};

}  // namespace

void PipedProcess::Handles::look(std::string& kept, size_t limit, int timeout) {
    bool writing;
    {
        std::lock_guard<std::mutex> lock(write_lock);
        writing = !to_write.empty() && input >= 0;
    }
    pollfd watched[4] = {
        {output, POLLIN, 0}, {pidfd, POLLIN, 0}, {-1, POLLOUT, 0}, {more, POLLIN, 0}};
    if (pidfd < 0) watched[1].fd = -1;
    if (writing) watched[2].fd = input;
    int n = poll(watched, 4, timeout);
    if (n < 0 && errno != EINTR) {
        output_open = false;
        return;
    }
    if (watched[0].revents) {
        char buffer[4096];
        for (;;) {
            ssize_t got = read(output, buffer, sizeof buffer);
            if (got > 0) {
                keep_output(kept, buffer, static_cast<size_t>(got), limit);
                continue;
            }
            if (got == 0) output_open = false;
            if (got < 0 && errno == EINTR) continue;
            break;
        }
    }
    if (watched[1].revents) running = false;
    if (watched[3].revents) {
        std::uint64_t count;
        while (read(more, &count, sizeof count) < 0 && errno == EINTR) {
        }
    }
    std::lock_guard<std::mutex> lock(write_lock);
    if (writing && (watched[2].revents & (POLLERR | POLLHUP))) {
        to_write.clear();
        input_gone = true;
    }
    if (writing && (watched[2].revents & POLLOUT)) {
        HeldBrokenPipe held;
        ssize_t put = ::write(input, to_write.data(), to_write.size());
        if (put > 0)
            to_write.erase(0, static_cast<size_t>(put));
        else if (put < 0 && errno != EAGAIN && errno != EINTR) {
            to_write.clear();
            input_gone = true;
        }
    }
}

PipedProcess::PipedProcess(const Command& command, std::string input)
    : handles_(std::make_unique<Handles>()) {
    handles_->to_write = std::move(input);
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
    int pipe_ends[2], input_ends[2];
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) {
        status_ = {errno, handles_->what + ": " + reason(errno)};
        return;
    }
    if (pipe2(input_ends, O_CLOEXEC) != 0) {
        status_ = {errno, handles_->what + ": " + reason(errno)};
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        return;
    }
    // Only the runner's ends: a program whose standard output does not block
    // loses what it writes while the pipe is full, an answer too.
    if (!set_nonblocking(pipe_ends[0]) || !set_nonblocking(input_ends[1])) {
        status_ = {errno, handles_->what + ": " + reason(errno)};
        for (int fd : {pipe_ends[0], pipe_ends[1], input_ends[0], input_ends[1]}) close(fd);
        return;
    }
    int error = 0;
    {
        SpawnActions actions;
        posix_spawn_file_actions_adddup2(actions.get(), input_ends[0], 0);
        posix_spawn_file_actions_adddup2(actions.get(), pipe_ends[1], 1);
        posix_spawn_file_actions_adddup2(actions.get(), pipe_ends[1], 2);
        posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
        SpawnAttributes attributes;
        reset_signals(attributes.get());
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(command.program.c_str()));
        for (const auto& argument : command.arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        error = posix_spawn(&handles_->pid, command.program.c_str(), actions.get(),
                            attributes.get(), argv.data(), environment);
    }
    close(pipe_ends[1]);
    close(input_ends[0]);
    if (error != 0) {
        close(pipe_ends[0]);
        close(input_ends[1]);
        handles_->pid = -1;
        status_ = {error, handles_->what + ": " + reason(error)};
        return;
    }
    handles_->output = pipe_ends[0];
    handles_->input = input_ends[1];
    handles_->more = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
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
    if (handles_->more >= 0) close(handles_->more);
}

void PipedProcess::write(const std::string& data) {
    Handles& h = *handles_;
    {
        std::lock_guard<std::mutex> lock(h.write_lock);
        if (h.input < 0 || h.input_gone || h.reaped) return;
        h.to_write += data;
    }
    const std::uint64_t one = 1;
    if (h.more >= 0) (void)!::write(h.more, &one, sizeof one);
}

PipedProcess::Awaited PipedProcess::read_until_line(const std::string& line,
                                                    std::chrono::milliseconds within,
                                                    std::string& output, size_t limit) {
    Handles& h = *handles_;
    const auto until = std::chrono::steady_clock::now() + within;
    for (;;) {
        if (has_line(output, line)) return Awaited::written;
        if (!h.output_open || !h.running) return Awaited::ended;
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return Awaited::timed_out;
        h.look(output, limit, static_cast<int>(left.count()));
    }
}

Status PipedProcess::read_to_end(std::string& output, size_t limit) {
    Handles& h = *handles_;
    // The output ends when the process does, even when a program it started
    // still holds the pipe open.
    while (h.output_open && h.running) h.look(output, limit, -1);
    // What is left in the pipe once the process has ended.
    if (h.output_open) {
        {
            std::lock_guard<std::mutex> lock(h.write_lock);
            h.to_write.clear();
            h.input_gone = true;
        }
        h.look(output, limit, 0);
    }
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
    HeldBrokenPipe held;
    size_t written = 0;
    while (written < text.size()) {
        ssize_t n = ::write(h.input, text.data() + written, text.size() - written);
        if (n >= 0)
            written += static_cast<size_t>(n);
        else if (errno != EINTR)
            // EAGAIN too: this end does not block, and a program that has
            // left a whole pipe unread answers nothing more.
            return {errno, h.what + ": " + reason(errno)};
    }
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
        const bool for_ever = deadline == std::chrono::steady_clock::time_point::max();
        const auto left = for_ever ? std::chrono::milliseconds(-1)
                                   : std::chrono::ceil<std::chrono::milliseconds>(
                                         deadline - std::chrono::steady_clock::now());
        if (!for_ever && left.count() <= 0) return std::nullopt;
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

std::optional<std::string> PipedProcess::wait_line() {
    return read_line(std::chrono::steady_clock::time_point::max());
}

void PipedProcess::end() {
    if (handles_->pidfd >= 0)
        syscall(SYS_pidfd_send_signal, handles_->pidfd, SIGKILL, nullptr, 0);
    else if (handles_->pid > 0 && !handles_->reaped)
        kill(handles_->pid, SIGKILL);
}

std::optional<std::string> own_helper_program(const std::string& stem) {
    const std::string program = program_beside_own(stem);
    struct stat file;
    if (program.empty() || stat(program.c_str(), &file) != 0 || !S_ISREG(file.st_mode) ||
        (file.st_uid != geteuid() && file.st_uid != 0) || (file.st_mode & (S_IWGRP | S_IWOTH)))
        return std::nullopt;
    return program;
}

std::vector<std::string> environment_of(std::initializer_list<const char*> names) {
    std::vector<std::string> environment;
    for (const char* name : names)
        if (const char* value = std::getenv(name))
            environment.push_back(name + ("=" + std::string(value)));
    return environment;
}

std::string program_beside_own(const std::string& stem) {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return (self.parent_path() / stem).string();
}

}  // namespace morvane::platform
