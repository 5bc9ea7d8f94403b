#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "backend/autostart.h"
#include "core/whole_file.h"

namespace morvane::platform {
namespace {

const std::string entry_name = "morvane.desktop";

std::string reason(int error) { return std::generic_category().message(error); }

// $XDG_CONFIG_HOME, unless it is empty or relative (the base-directory rules
// say to ignore it then), or else ~/.config.
std::string config_home() {
    const char* configured = std::getenv("XDG_CONFIG_HOME");
    if (configured && configured[0] == '/') return configured;
    const char* home = std::getenv("HOME");
    std::string base = home && home[0] == '/' ? home : "";
    if (base.empty())
        if (const passwd* user = getpwuid(getuid())) base = user->pw_dir;
    return base + "/.config";
}

std::string entry_path() { return config_home() + "/autostart/" + entry_name; }

// A desktop entry's string value: a backslash and the control characters
// that would end or bend the line are escaped.
std::string string_value(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// One argument of Exec, always quoted: inside the quotes '"', '`', '$' and
// '\' take a backslash, and '%', which starts a field code anywhere in Exec,
// is doubled.
std::string exec_argument(const std::string& argument) {
    std::string out = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        if (c == '%') out += '%';
        out += c;
    }
    return out + '"';
}

std::string runner_path(const std::string& folder) {
    std::string path = folder;
    if (path.empty() || path.back() != '/') path += '/';
    return path + image_name(start_runner_command().program);
}

std::string entry_text(const std::string& folder) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Morvane\n"
           "Comment=Runs the saved shutdown and restart tasks\n"
           "Exec=" +
           string_value(exec_argument(runner_path(folder)) + " " + at_logon_option) +
           "\n"
           "Path=" +
           string_value(folder) +
           "\n"
           "Terminal=false\n"
           "NoDisplay=true\n";
}

// The entry is written whole, as the task file is, so a session that starts
// meanwhile reads the old entry or the new one, never half.
Status write_entry(const std::string& path, const std::string& text) {
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    if (error) return {error.value(), path + ": " + error.message()};
    try {
        write_whole_file(path, text, Links::own_regular);
    } catch (const file_io::Error& e) {
        return {EIO, path + ": " + e.what()};
    }
    return {0, "registered " + path};
}

}  // namespace

std::string start_at_logon_place() { return entry_path(); }

Status set_start_at_logon(bool wanted, const std::string& folder) {
    const std::string path = entry_path();
    if (wanted) {
        if (!folder.empty()) return write_entry(path, entry_text(folder));
        std::error_code error;
        const auto working = std::filesystem::current_path(error);
        if (error) return {error.value(), "working folder: " + error.message()};
        return write_entry(path, entry_text(working.string()));
    }
    if (unlink(path.c_str()) != 0) {
        if (errno == ENOENT) return {0, "nothing registered at " + path};
        return {errno, path + ": " + reason(errno)};
    }
    return {0, "removed " + path};
}

std::optional<std::string> start_at_logon_entry() {
    std::ifstream in(entry_path());
    if (!in) return std::nullopt;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Exec=", 0) == 0) return line.substr(5);
    return std::string();
}

}  // namespace morvane::platform
