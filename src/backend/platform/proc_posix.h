#pragma once

// What /proc tells of a process, read the same way by the runner, which ends
// earlier runners, and by the editor, which shows whether one runs.
#include <cstddef>
#include <optional>
#include <string>

#include "backend/platform/platform.h"

namespace morvane::platform::proc {

// A whole file of /proc, which reports its size as 0; empty when unreadable.
std::string read_text(const std::string& path);

// The processor's times in the text of /proc/stat.
std::optional<CpuTimes> cpu_times_in(const std::string& stat);

// The bytes of every interface but "lo" in the text of /proc/net/dev.
std::optional<NetworkBytes> network_bytes_in(const std::string& dev);

// The kernel keeps at most this many bytes of a process's name.
constexpr size_t comm_length = 15;

// The kernel's name of process `pid` ("/proc/PID/comm"); empty when unreadable.
std::string process_name(const std::string& pid);

std::string file_name_part(const std::string& path);

// The file name of a process's program file ("/proc/PID/exe"), or the error
// that kept it from being read. A program file deleted or replaced while the
// process runs (a rebuilt runner) reads with " (deleted)" after its path.
struct ProgramName {
    std::string name;
    int error = 0;
};
ProgramName program_name(const std::string& exe_link);

// Whether process `pid` runs as this process's real user ("Uid:" in
// /proc/PID/status); false when that cannot be read.
bool of_this_user(const std::string& pid);

// When process `pid` started, in clock ticks since the system started
// ("/proc/PID/stat", field 22); none when unreadable.
std::optional<unsigned long long> start_ticks(const std::string& pid);

// The process that started process `pid` ("/proc/PID/stat", field 4); none
// when unreadable.
std::optional<std::string> parent_of(const std::string& pid);

// Whether a /proc entry is a process ID.
bool all_digits(const char* text);

}  // namespace morvane::platform::proc
