#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "backend/autostart.h"

// Apart from the registration, which looks up the user's home folder: the
// runner needs only this, and links nothing of the user database.
namespace morvane::platform {

Status enter_own_folder() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {error.value(), "/proc/self/exe: " + error.message()};
    if (chdir(self.parent_path().c_str()) != 0)
        return {errno, self.parent_path().string() + ": " + std::generic_category().message(errno)};
    return {};
}

}  // namespace morvane::platform
