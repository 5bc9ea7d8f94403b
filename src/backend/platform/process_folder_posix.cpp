#include <filesystem>
#include <string>
#include <system_error>

#include "backend/platform/platform.h"

namespace morvane::platform {

std::optional<std::string> process_folder(ProcessId pid) {
    std::error_code error;
    const std::filesystem::path folder =
        std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/cwd", error);
    if (error) return std::nullopt;
    return folder.string();
}

}  // namespace morvane::platform
