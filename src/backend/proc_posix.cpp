#include "backend/proc_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <sstream>

namespace morvane::platform::proc {

std::string process_name(const std::string& pid) {
    std::string path = "/proc/" + pid + "/comm";
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char name[64];
    ssize_t n = read(fd, name, sizeof name);
    close(fd);
    if (n <= 0) return {};
    std::string text(name, static_cast<size_t>(n));
    if (text.back() == '\n') text.pop_back();
    return text;
}

std::string file_name_part(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

ProgramName program_name(const std::string& exe_link) {
    std::string target(256, '\0');
    for (;;) {
        ssize_t n = readlink(exe_link.c_str(), target.data(), target.size());
        if (n < 0) return {{}, errno};
        if (static_cast<size_t>(n) < target.size()) {
            target.resize(static_cast<size_t>(n));
            break;
        }
        target.resize(target.size() * 2);
    }
    const std::string deleted = " (deleted)";
    if (target.size() > deleted.size() &&
        target.compare(target.size() - deleted.size(), deleted.size(), deleted) == 0)
        target.resize(target.size() - deleted.size());
    return {file_name_part(target), 0};
}

bool of_this_user(const std::string& pid) {
    std::ifstream status("/proc/" + pid + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Uid:", 0) != 0) continue;
        std::istringstream fields(line.substr(4));
        unsigned long real = 0;
        return fields >> real && real == static_cast<unsigned long>(getuid());
    }
    return false;
}

namespace {

// Field `number` (from 3 on) of "/proc/PID/stat".
std::optional<std::string> stat_field(const std::string& pid, int number) {
    std::ifstream stat_file("/proc/" + pid + "/stat");
    std::string stat((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
    // The name in brackets may hold spaces; the fields count from after it.
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 > stat.size()) return std::nullopt;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    // Field 3 (state) comes first here.
    for (int i = 3; i <= number; ++i)
        if (!(fields >> field)) return std::nullopt;
    return field;
}

}  // namespace

std::optional<unsigned long long> start_ticks(const std::string& pid) {
    const auto field = stat_field(pid, 22);
    if (!field || !all_digits(field->c_str())) return std::nullopt;
    return std::stoull(*field);
}

std::optional<std::string> parent_of(const std::string& pid) {
    auto field = stat_field(pid, 4);
    if (!field || !all_digits(field->c_str())) return std::nullopt;
    return field;
}

bool all_digits(const char* text) {
    if (*text == '\0') return false;
    for (; *text; ++text)
        if (*text < '0' || *text > '9') return false;
    return true;
}

}  // namespace morvane::platform::proc
