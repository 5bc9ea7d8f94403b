#include <dirent.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <sstream>

#include "backend/runner_status.h"

namespace morvane {
namespace {

// The kernel keeps at most this many bytes of a process's name.
constexpr size_t comm_length = 15;

std::string first_line(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The file name of the program a process runs; empty when it cannot be read
// (a process of another user). A program file deleted or replaced while it
// runs is still its name.
std::string executable_name(const std::string& pid) {
    char target[PATH_MAX];
    const ssize_t n = readlink(("/proc/" + pid + "/exe").c_str(), target, sizeof target - 1);
    if (n <= 0) return {};
    std::string path(target, static_cast<size_t>(n));
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() &&
        path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
    return path.substr(path.rfind('/') + 1);
}

// A process's start as seconds since the epoch: /proc/PID/stat counts clock
// ticks since boot, /proc/stat holds the boot moment.
std::time_t start_of(const std::string& pid) {
    std::ifstream stat_file("/proc/" + pid + "/stat");
    std::string stat((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
    // The name in brackets may hold spaces; the fields count from after it.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    // Field 3 (state) comes first here; start time is field 22.
    for (int i = 3; i < 22 && fields >> field;) ++i;
    unsigned long long ticks = 0;
    if (!(fields >> ticks)) return 0;
    std::ifstream boot_file("/proc/stat");
    for (std::string key; boot_file >> key;) {
        if (key == "btime") {
            long long boot = 0;
            boot_file >> boot;
            return static_cast<std::time_t>(boot + ticks / sysconf(_SC_CLK_TCK));
        }
        boot_file.ignore(1 << 20, '\n');
    }
    return 0;
}

bool all_digits(const char* text) {
    if (*text == '\0') return false;
    for (; *text; ++text)
        if (*text < '0' || *text > '9') return false;
    return true;
}

}  // namespace

// A process counts when its program's file name is `image_name`; when that
// cannot be read, when its kernel name is (which holds the first 15 bytes).
std::vector<RunningProcess> find_processes(const std::string& image_name) {
    std::vector<RunningProcess> found;
    DIR* proc = opendir("/proc");
    if (!proc) return found;
    while (dirent* entry = readdir(proc)) {
        if (!all_digits(entry->d_name)) continue;
        const std::string pid = entry->d_name;
        const std::string executable = executable_name(pid);
        const bool same = executable.empty() ? first_line("/proc/" + pid + "/comm") ==
                                                   image_name.substr(0, comm_length)
                                             : executable == image_name;
        if (same) found.push_back({std::stoul(pid), start_of(pid)});
    }
    closedir(proc);
    return found;
}

}  // namespace morvane
