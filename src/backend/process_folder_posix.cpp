#include <signal.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include "backend/platform.h"

namespace morvane::platform {

std::optional<std::string> process_folder(ProcessId pid) {
    std::error_code error;
    const std::filesystem::path folder =
        std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/cwd", error);
    if (error) return std::nullopt;
    return folder.string();
}

bool process_running(ProcessId pid) {
    if (pid == 0) return false;
    // Signal 0 only checks; another user's process refuses it but exists.
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace morvane::platform
