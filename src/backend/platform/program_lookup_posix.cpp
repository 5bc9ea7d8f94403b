#include "backend/platform/program_lookup_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string_view>
#include <unordered_map>

#include "backend/platform/proc_posix.h"
#include "backend/platform/program_lookup.h"

namespace morvane {
namespace {

namespace proc = platform::proc;

// Reads a file of a process's folder, at most `most` bytes, into `text`;
// false when it cannot be read. One open and a read or two: a scan reads
// three files of every process, and a stream costs more than the reading.
bool read_at(int folder, const char* name, std::string& text, size_t most) {
    text.clear();
    const int fd = openat(folder, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[4096];
    ssize_t n = 0;
    while (text.size() < most && (n = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    close(fd);
    if (text.size() > most) text.resize(most);
    return n >= 0;
}

std::string_view file_name_of(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Programs that run a script named on their command line, by their name
// without a version (python3.11, perl5.36, tclsh8.6).
bool interpreter(std::string_view name) {
    while (!name.empty() && ((name.back() >= '0' && name.back() <= '9') || name.back() == '.'))
        name.remove_suffix(1);
    static constexpr std::string_view known[] = {
        "sh",  "bash", "dash",   "zsh",   "ksh",  "mksh",    "ash",  "fish",
        "csh", "tcsh", "python", "pypy",  "perl", "ruby",    "node", "nodejs",
        "php", "lua",  "luajit", "tclsh", "wish", "Rscript", "pwsh", "busybox"};
    return std::find(std::begin(known), std::end(known), name) != std::end(known);
}

// The process's state, the letter after its name in brackets in
// "/proc/PID/stat", and the name (the kernel keeps 15 bytes of it).
struct Stat {
    char state = '?';
    std::string_view name;
};
std::optional<Stat> stat_of(std::string_view stat) {
    const size_t open = stat.find('(');
    const size_t close = stat.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open ||
        close + 2 >= stat.size())
        return std::nullopt;
    return Stat{stat[close + 2], stat.substr(open + 1, close - open - 1)};
}

// The path of the process's program file, without the " (deleted)" that
// follows it once the file is deleted or replaced; none when it cannot be
// read.
std::optional<std::string> program_file(int folder) {
    char target[4096];
    const ssize_t n = readlinkat(folder, "exe", target, sizeof target);
    if (n < 0 || static_cast<size_t>(n) >= sizeof target) return std::nullopt;
    std::string path(target, static_cast<size_t>(n));
    const std::string_view deleted = " (deleted)";
    if (path.size() > deleted.size() &&
        std::string_view(path).substr(path.size() - deleted.size()) == deleted)
        path.resize(path.size() - deleted.size());
    return path;
}

// Whether "/proc/PID/status" says the process runs as this process's real
// user, as the runner's lookup has it.
bool of_this_user(int folder, std::string& text) {
    if (!read_at(folder, "status", text, 64 * 1024)) return false;
    const size_t uid = text.find("\nUid:");
    if (uid == std::string::npos) return false;
    const char* digits = text.c_str() + uid + 5;
    while (*digits == '\t' || *digits == ' ') ++digits;
    char* end = nullptr;
    const unsigned long real = std::strtoul(digits, &end, 10);
    return end != digits && real == static_cast<unsigned long>(getuid());
}

}  // namespace

std::optional<std::vector<bool>> programs_running_in(const std::string& proc_root,
                                                     const std::vector<std::string>& programs) {
    std::vector<bool> running(programs.size(), false);
    if (programs.empty()) return running;
    // Each name to the places it holds in `programs`; by_kernel_name for a
    // process whose program file cannot be read, named by its kernel name.
    std::unordered_map<std::string_view, std::vector<size_t>> by_name, by_kernel_name;
    for (size_t i = 0; i < programs.size(); ++i) {
        by_name[programs[i]].push_back(i);
        by_kernel_name[std::string_view(programs[i]).substr(0, proc::comm_length)].push_back(i);
    }
    size_t left = programs.size();
    DIR* list = opendir(proc_root.c_str());
    if (!list) return std::nullopt;
    std::string stat, cmdline, status;
    std::vector<size_t> matched;
    while (left > 0) {
        const dirent* entry = readdir(list);
        if (!entry) break;
        if (!proc::all_digits(entry->d_name)) continue;
        const int folder = openat(dirfd(list), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0) continue;
        matched.clear();
        const auto take = [&](const auto& names, std::string_view name) {
            const auto found = names.find(name);
            if (found == names.end()) return;
            for (const size_t i : found->second)
                if (!running[i]) matched.push_back(i);
        };
        // A process's program file cannot be read once it has ended (a
        // zombie, whose state says so) nor when it is a kernel thread; its
        // state and kernel name are read only then.
        const std::optional<std::string> exe = program_file(folder);
        std::optional<Stat> process;
        if (!exe && read_at(folder, "stat", stat, 4096)) process = stat_of(stat);
        const bool ended =
            process && (process->state == 'Z' || process->state == 'X' || process->state == 'x');
        if (exe || (process && !ended)) {
            if (exe)
                take(by_name, file_name_of(*exe));
            else
                take(by_kernel_name, process->name);
            read_at(folder, "cmdline", cmdline, 64 * 1024);
            const std::string_view line(cmdline);
            const size_t first_end = std::min(line.find('\0'), line.size());
            const std::string_view first = file_name_of(line.substr(0, first_end));
            if (!first.empty()) take(by_name, first);
            if ((exe && interpreter(file_name_of(*exe))) || interpreter(first)) {
                // The script: the first argument after it that is no option.
                for (size_t at = first_end + 1; at < line.size();) {
                    const size_t end = std::min(line.find('\0', at), line.size());
                    const std::string_view argument = line.substr(at, end - at);
                    at = end + 1;
                    if (argument.empty() || argument[0] == '-') continue;
                    take(by_name, file_name_of(argument));
                    break;
                }
            }
        }
        // The user is read last: most processes match no name at all.
        if (!matched.empty() && of_this_user(folder, status))
            for (const size_t i : matched)
                if (!running[i]) {
                    running[i] = true;
                    --left;
                }
        close(folder);
    }
    closedir(list);
    return running;
}

std::optional<std::vector<bool>> programs_running(const std::vector<std::string>& programs) {
    return programs_running_in("/proc", programs);
}

}  // namespace morvane
