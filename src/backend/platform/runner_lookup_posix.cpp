#include <dirent.h>
#include <unistd.h>

#include <chrono>

#include "backend/platform/boot_clock.h"
#include "backend/platform/proc_posix.h"
#include "backend/platform/runner_lookup.h"
#include "core/decimal.h"

namespace morvane {
namespace {

namespace proc = platform::proc;

// A process's start as seconds since the epoch: /proc/PID/stat counts clock
// ticks since the system started.
std::time_t start_of(const std::string& pid) {
    const auto ticks = proc::start_ticks(pid);
    if (!ticks) return 0;
    return std::chrono::system_clock::to_time_t(platform::boot_time()) +
           static_cast<std::time_t>(*ticks / sysconf(_SC_CLK_TCK));
}

}  // namespace

// A process counts when it runs as this user and its program's file name is
// `image_name`, as for the runner; when that cannot be read, when its kernel
// name is, which holds the first 15 bytes. Another user's program of that
// name runs none of this user's tasks.
std::vector<RunningProcess> find_processes(const std::string& image_name) {
    std::vector<RunningProcess> found;
    DIR* proc = opendir("/proc");
    if (!proc) return found;
    while (dirent* entry = readdir(proc)) {
        if (!proc::all_digits(entry->d_name)) continue;
        const std::string pid = entry->d_name;
        if (!proc::of_this_user(pid)) continue;
        const proc::ProgramName program = proc::program_name("/proc/" + pid + "/exe");
        const bool same = program.error != 0
                              ? proc::process_name(pid) == image_name.substr(0, proc::comm_length)
                              : program.name == image_name;
        const std::optional<unsigned long long> id = parse_decimal(pid);
        if (same && id) found.push_back({static_cast<platform::ProcessId>(*id), start_of(pid)});
    }
    closedir(proc);
    return found;
}

}  // namespace morvane
