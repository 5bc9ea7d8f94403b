#pragma once

// An X display of the test's own that goes wrong on cue, for the readers of
// the input's idle time: a real server (Xvfb) that ends or is stopped, or a
// listener on a display's socket that takes connections and never answers,
// as another local user could set up before any server starts.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace morvane::test {

enum class XFault { killed, stopped, squatted };

struct XFaultCase {
    const char* name;
    XFault fault;
};

inline const XFaultCase x_fault_cases[] = {
    {"ServerEnded", XFault::killed},
    {"ServerStopped", XFault::stopped},
    {"SocketSquatted", XFault::squatted},
};

class FaultyXServer {
  public:
    FaultyXServer() = default;
    FaultyXServer(const FaultyXServer&) = delete;
    FaultyXServer& operator=(const FaultyXServer&) = delete;

    ~FaultyXServer() {
        if (server_ > 0) {
            kill(server_, SIGCONT);
            kill(server_, SIGTERM);
            waitpid(server_, nullptr, 0);
        }
        if (listener_ >= 0) {
            shutdown(listener_, SHUT_RDWR);
            acceptor_.join();
            close(listener_);
            for (int connection : held_) close(connection);
            unlink(lock_file_.c_str());
        }
    }

    // ":N", once set up.
    const std::string& display() const { return display_; }

    // How many connections a squatted display has taken.
    int connections_taken() const { return taken_; }

    // The first step of a case: a working server, or for a squatted display
    // the listener, before anything connects.
    bool set_up(XFault fault) { return fault == XFault::squatted ? squat() : start_server(); }

    // The second step: the server goes wrong (a squatted display was wrong
    // from the start).
    void go_wrong(XFault fault) {
        if (fault == XFault::killed) {
            kill(server_, SIGTERM);
            waitpid(server_, nullptr, 0);
            server_ = -1;
        } else if (fault == XFault::stopped) {
            kill(server_, SIGSTOP);
            int status = 0;
            waitpid(server_, &status, WUNTRACED);
        }
    }

  private:
    // Xvfb picks a free display number itself and says it on a pipe. It is
    // not reset when its last client leaves, which would set its idle time
    // back to nothing: the test asks it with a client at a time.
    bool start_server() {
        int said[2];
        if (pipe2(said, O_CLOEXEC) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, said[1], 3);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> words{"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-noreset"};
        std::vector<char*> argv;
        for (auto& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        int error = posix_spawnp(&server_, "Xvfb", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(said[1]);
        if (error != 0) {
            server_ = -1;
            close(said[0]);
            return false;
        }
        std::string number;
        char c;
        while (read(said[0], &c, 1) == 1 && c != '\n') number += c;
        close(said[0]);
        if (number.empty()) return false;
        display_ = ":" + number;
        return true;
    }

    // A display number that neither a server nor its lock file holds: the
    // bind of its abstract socket is the claim, and a lock file tells other
    // servers starting meanwhile to take another number.
    bool squat() {
        for (int number = 100 + ::getpid() % 300; number < 1000; ++number) {
            const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
            int lock_fd = open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
            if (lock_fd < 0) continue;
            char pid[16];
            std::snprintf(pid, sizeof pid, "%10d\n", static_cast<int>(::getpid()));
            const bool written = write(lock_fd, pid, std::strlen(pid)) > 0;
            close(lock_fd);
            int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const std::string name = "/tmp/.X11-unix/X" + std::to_string(number);
            std::memcpy(address.sun_path + 1, name.data(), name.size());
            const socklen_t size =
                static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
            if (written && listener >= 0 &&
                bind(listener, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
                listen(listener, 16) == 0) {
                listener_ = listener;
                lock_file_ = lock;
                display_ = ":" + std::to_string(number);
                acceptor_ = std::thread([this] {
                    for (int connection; (connection = accept(listener_, nullptr, nullptr)) >= 0;) {
                        held_.push_back(connection);
                        ++taken_;
                    }
                });
                return true;
            }
            if (listener >= 0) close(listener);
            unlink(lock.c_str());
        }
        return false;
    }

    pid_t server_ = -1;
    int listener_ = -1;
    std::string lock_file_;
    std::thread acceptor_;
    std::vector<int> held_;
    std::atomic<int> taken_{0};
    std::string display_;
};

}  // namespace morvane::test
