#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "backend/stay_awake.h"

extern char** environ;

namespace morvane::platform {
namespace {

// The helper that takes logind's inhibitor. The runner is one static file,
// and libsystemd, whose sd-bus speaks to logind, comes only as a shared
// library: the helper links it, and only while a task waits is it running.
constexpr const char* helper_stem = "drennet-awake";
// The helper's own call carries a limit of 5 s; this one is for a helper
// that hangs before it.
constexpr int answer_limit_ms = 15000;

std::string reason(int error) { return std::generic_category().message(error); }

// The helper's first line: "held", or why it could not.
std::string first_line(int output) {
    std::string line;
    char c;
    for (;;) {
        pollfd watched{output, POLLIN, 0};
        const int n = poll(&watched, 1, answer_limit_ms);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return line.empty() ? "无应答" : line;
        const ssize_t got = read(output, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0 || c == '\n') return line;
        line += c;
    }
}

}  // namespace

struct StayAwake::Handles {
    pid_t helper = -1;
    // The write end of the helper's input: closing it releases the hold.
    int input = -1;
};

StayAwake::StayAwake() : handles_(std::make_unique<Handles>()) {}

StayAwake::~StayAwake() { release(); }

bool StayAwake::held() const { return handles_->helper > 0; }

Status StayAwake::hold(const std::string& why) {
    if (held()) return {};
    const std::string program = program_beside_own(helper_stem);
    if (program.empty() || access(program.c_str(), X_OK) != 0)
        return {1, "找不到 " + std::string(helper_stem) + "：" + reason(errno)};
    int input[2], output[2];
    if (pipe2(input, O_CLOEXEC) != 0) return {errno, reason(errno)};
    if (pipe2(output, O_CLOEXEC) != 0) {
        const int error = errno;
        close(input[0]);
        close(input[1]);
        return {error, reason(error)};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(why.c_str()),
                            nullptr};
    pid_t pid = -1;
    const int error =
        posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(input[0]);
    close(output[1]);
    if (error != 0) {
        close(input[1]);
        close(output[0]);
        return {error, program + "：" + reason(error)};
    }
    const std::string answer = first_line(output[0]);
    close(output[0]);
    handles_->helper = pid;
    handles_->input = input[1];
    if (answer == "held") return {};
    release();
    return {1, answer};
}

void StayAwake::release() {
    Handles& h = *handles_;
    if (h.helper <= 0) return;
    close(h.input);
    h.input = -1;
    // A helper that does not see its input's end within the limit is ended.
    for (int waited = 0;; waited += 10) {
        const pid_t reaped = waitpid(h.helper, nullptr, WNOHANG);
        if (reaped == h.helper || (reaped < 0 && errno != EINTR)) break;
        if (waited == answer_limit_ms) kill(h.helper, SIGKILL);
        usleep(10000);
    }
    h.helper = -1;
}

Status keep_full_speed() { return {}; }

}  // namespace morvane::platform
