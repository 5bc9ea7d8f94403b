// The floor of a command's start after its moment: the least a program can
// do to start a command at each whole second. It waits on a timerfd until
// just before each of the next SECONDS seconds, watches the clock to the
// second, and starts PROGRAM -P now with posix_spawn, as the runner's 关机
// does, reaping it before the next. bench/table.sh gives it the recording
// `shutdown`, which notes the time as it starts, as it does for the runner.
// Usage: command_start_floor SECONDS PROGRAM
#include <spawn.h>
#include <sys/timerfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

extern char** environ;

namespace {

// The runner's own lead: a timerfd here wakes 0.07 ms after its moment at
// the median and 0.28 ms at the 90th percentile.
constexpr long lead_ns = 300'000;

timespec wall_clock() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SECONDS PROGRAM\n", argv[0]);
        return 2;
    }
    const int seconds = std::atoi(argv[1]);
    const int timer = timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC);
    if (timer < 0) {
        std::perror("timerfd_create");
        return 1;
    }
    char off[] = "-P";
    char now_word[] = "now";
    char* command[] = {argv[2], off, now_word, nullptr};
    // The next second may be too near to wait for.
    const time_t first = wall_clock().tv_sec + 2;
    for (time_t moment = first; moment < first + seconds; ++moment) {
        itimerspec wake{};
        wake.it_value.tv_sec = moment - 1;
        wake.it_value.tv_nsec = 1'000'000'000 - lead_ns;
        std::uint64_t expirations = 0;
        if (timerfd_settime(timer, TFD_TIMER_ABSTIME, &wake, nullptr) != 0 ||
            read(timer, &expirations, sizeof expirations) != sizeof expirations) {
            std::perror("timerfd");
            return 1;
        }
        while (wall_clock().tv_sec < moment) {
        }
        pid_t child = 0;
        if (const int error = posix_spawn(&child, argv[2], nullptr, nullptr, command, environ)) {
            std::fprintf(stderr, "%s: %s\n", argv[2], std::strerror(error));
            return 1;
        }
        waitpid(child, nullptr, 0);
    }
    return 0;
}
