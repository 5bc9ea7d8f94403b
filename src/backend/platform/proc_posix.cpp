#include "backend/platform/proc_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <sstream>

#include "core/decimal.h"

namespace morvane::platform::proc {

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The first line: "cpu" and user, nice, system, idle, iowait, irq, softirq,
// steal, in clock ticks (guest time is counted in user already). Waiting for
// the disk is idle time: the processor could run something else.
std::optional<CpuTimes> cpu_times_in(const std::string& stat) {
    std::istringstream in(stat.substr(0, stat.find('\n')));
    std::string word;
    if (!(in >> word) || word != "cpu") return std::nullopt;
    unsigned long long field[8] = {};
    for (auto& value : field)
        if (!(in >> value)) return std::nullopt;
    CpuTimes times;
    times.idle = field[3] + field[4];
    for (const auto value : field) times.total += value;
    return times;
}

// Two heading lines, then "NAME: RX_BYTES (7 more) TX_BYTES ..." for each
// interface.
std::optional<NetworkBytes> network_bytes_in(const std::string& dev) {
    std::istringstream in(dev);
    std::string line;
    if (!std::getline(in, line) || !std::getline(in, line)) return std::nullopt;
    NetworkBytes bytes;
    while (std::getline(in, line)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) return std::nullopt;
        std::istringstream name_part(line.substr(0, colon));
        std::string name;
        name_part >> name;
        std::istringstream counts(line.substr(colon + 1));
        unsigned long long field[9] = {};
        for (auto& value : field)
            if (!(counts >> value)) return std::nullopt;
        if (name == "lo") continue;
        bytes.received += field[0];
        bytes.sent += field[8];
    }
    return bytes;
}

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
    if (!field) return std::nullopt;
    return parse_decimal(*field);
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
