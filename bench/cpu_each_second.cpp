// The CPU time a process takes in each of the next SECONDS seconds, in
// nanoseconds, one a line: read from its CPU clock half-way through each
// second, away from the moments of an every-second task. The process's
// clock counts all its threads, those that have ended too, which the
// threads' own counts in /proc would leave out.
// Usage: cpu_each_second PID SECONDS
#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

long long nanoseconds(const timespec& t) { return t.tv_sec * 1'000'000'000LL + t.tv_nsec; }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PID SECONDS\n", argv[0]);
        return 2;
    }
    clockid_t cpu{};
    if (clock_getcpuclockid(static_cast<pid_t>(std::atol(argv[1])), &cpu) != 0) {
        std::fprintf(stderr, "no CPU clock for process %s\n", argv[1]);
        return 1;
    }
    const int seconds = std::atoi(argv[2]);
    timespec at{};
    clock_gettime(CLOCK_REALTIME, &at);
    at.tv_sec += 1;
    at.tv_nsec = 500'000'000;
    long long last = -1;
    for (int i = 0; i <= seconds; ++i, ++at.tv_sec) {
        while (clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &at, nullptr) != 0) {
        }
        timespec used{};
        if (clock_gettime(cpu, &used) != 0) {
            std::fprintf(stderr, "process %s has ended\n", argv[1]);
            return 1;
        }
        if (last >= 0) std::printf("%lld\n", nanoseconds(used) - last);
        last = nanoseconds(used);
    }
    return 0;
}
