#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

#include "backend/platform/autostart.h"

// Apart from the registration, which looks up the user's home folder in the
// user database when the environment names none: the runner needs only
// this, and links nothing of that database.
namespace morvane::platform {
namespace {

// The registered entry's Path, its string escapes undone; none without one.
// The entry is looked for as the registration places it, from the
// environment alone.
std::optional<std::string> registered_folder() {
    const char* configured = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    std::string base;
    if (configured && configured[0] == '/')
        base = configured;
    else if (home && home[0] == '/')
        base = std::string(home) + "/.config";
    else
        return std::nullopt;
    std::ifstream in(base + "/autostart/morvane.desktop");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Path=", 0) != 0) continue;
        std::string folder;
        for (size_t i = 5; i < line.size(); ++i) {
            if (line[i] != '\\' || i + 1 == line.size()) {
                folder += line[i];
                continue;
            }
            const char c = line[++i];
            folder += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
        }
        return folder;
    }
    return std::nullopt;
}

// Whether `folder` holds this program, under the runner's name or under the
// name of its own file, itself or through a link.
bool holds_this_program(const std::string& folder) {
    struct stat self, there;
    if (stat("/proc/self/exe", &self) != 0) return false;
    for (const std::string& name :
         {image_name(start_runner_command().program), image_name(own_image_name())}) {
        const std::string path = folder + "/" + name;
        if (stat(path.c_str(), &there) == 0 && there.st_dev == self.st_dev &&
            there.st_ino == self.st_ino)
            return true;
    }
    return false;
}

}  // namespace

// A folder's `drennet` may be a link to a shared install, whose own folder
// holds none of the folder's files. So the folder that was registered comes
// first, then the one the session started the runner in (the entry's Path),
// each when it holds this very program; the program's own folder last.
Status enter_own_folder() {
    for (const std::optional<std::string>& folder :
         {registered_folder(), std::optional<std::string>(".")}) {
        if (!folder || folder->empty() || !holds_this_program(*folder)) continue;
        if (chdir(folder->c_str()) == 0) return {};
    }
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {error.value(), "/proc/self/exe: " + error.message()};
    if (chdir(self.parent_path().c_str()) != 0)
        return {errno, self.parent_path().string() + ": " + std::generic_category().message(errno)};
    return {};
}

}  // namespace morvane::platform
