// Linux stand-ins for the session actions: logind's and the X server's own
// commands, found on PATH as the power actions' are, so that tests can put
// recorders in their place.
#include <fcntl.h>
#include <netdb.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "backend/platform/platform_session.h"
#include "backend/platform/spawn_posix.h"
#include "core/command_line.h"

extern char** environ;

namespace morvane::platform {
namespace {

std::string reason(int error) { return std::strerror(error); }

}  // namespace

Status lock_session() { return run_command({"loginctl", {"lock-session"}}); }

Status sign_out() {
    // logind's name for the session this runner is in.
    const char* session = std::getenv("XDG_SESSION_ID");
    return run_command({"loginctl", {"terminate-session", session && *session ? session : "self"}});
}

Status screen_off() { return run_command({"xset", {"dpms", "force", "off"}}); }

Status start_program(const std::string& program, const std::string& arguments,
                     const std::string& folder, ProcessId& started,
                     std::function<void(long long code)> ended) {
    const std::string where = folder.empty() ? program.substr(0, program.rfind('/') + 1) : folder;
    std::vector<std::string> split = split_command_line(arguments);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (std::string& argument : split) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int error = 0;
    {
        SpawnActions actions;
        posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
        if (!where.empty()) posix_spawn_file_actions_addchdir_np(actions.get(), where.c_str());
        // Its own session: the program is the user's, not part of the runner.
        SpawnAttributes attributes;
        reset_signals(attributes.get(), POSIX_SPAWN_SETSID);
        error = posix_spawn(&pid, program.c_str(), actions.get(), attributes.get(), argv.data(),
                            environ);
    }
    if (error != 0) {
        Status failed{error, program + ": " + reason(error)};
        failed.not_started = true;
        failed.may_start_later = error == EAGAIN || error == ENOMEM;
        return failed;
    }
    started = static_cast<ProcessId>(pid);
    std::thread([pid, ended = std::move(ended)] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0)
            if (errno != EINTR) return;
        ended(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }).detach();
    return {};
}

Status send_datagram(const std::string& address, int port, const std::vector<unsigned char>& bytes,
                     int times, std::chrono::milliseconds apart) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int error = getaddrinfo(address.c_str(), service.c_str(), &hints, &found); error != 0)
        return {1, address + ": " + gai_strerror(error)};
    const int socket_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket_fd < 0) {
        freeaddrinfo(found);
        return {1, "socket: " + reason(errno)};
    }
    const int on = 1;
    setsockopt(socket_fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    Status status;
    for (int i = 0; i < times; ++i) {
        if (i > 0) std::this_thread::sleep_for(apart);
        if (sendto(socket_fd, bytes.data(), bytes.size(), 0, found->ai_addr, found->ai_addrlen) <
            0) {
            status = {1, address + ":" + service + ": " + reason(errno)};
            break;
        }
    }
    close(socket_fd);
    freeaddrinfo(found);
    return status;
}

}  // namespace morvane::platform
