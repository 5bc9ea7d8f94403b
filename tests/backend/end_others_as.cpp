// end_others_as UID NAME: ends every process named NAME started before it,
// as user UID (its group of the same number), and prints the status's code
// and text.
// The platform test runs it as a program of its own, since a forked copy of
// the threaded test program may not allocate before it execs.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "backend/platform/platform.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: end_others_as UID NAME\n");
        return 2;
    }
    const auto uid = static_cast<uid_t>(std::stoul(argv[1]));
    if (setgid(uid) != 0 || setuid(uid) != 0) return 3;
    const auto status =
        morvane::platform::end_earlier_processes(argv[2], morvane::platform::own_process_id());
    std::printf("%d %s", status.code, status.text.c_str());
    return 0;
}
