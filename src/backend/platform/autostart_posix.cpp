#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "backend/platform/autostart.h"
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

// The keys by which the desktop's startup settings turn an entry off; the
// user's choice, which Save keeps.
const char* const turned_off_keys[] = {"Hidden=true", "X-GNOME-Autostart-enabled=false"};

// The lines of the entry now at `path` that turn it off, each "key=value"
// without spaces around '='.
std::vector<std::string> turned_off_lines(const std::string& path) {
    std::vector<std::string> found;
    std::ifstream in(path);
    bool in_main_group = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] == '[') in_main_group = line == "[Desktop Entry]";
        if (!in_main_group) continue;
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        auto trimmed = [](std::string text) {
            const auto first = text.find_first_not_of(" \t");
            const auto last = text.find_last_not_of(" \t");
            return first == std::string::npos ? std::string()
                                              : text.substr(first, last - first + 1);
        };
        const std::string pair =
            trimmed(line.substr(0, equals)) + "=" + trimmed(line.substr(equals + 1));
        for (const char* key : turned_off_keys)
            if (pair == key) found.push_back(pair);
    }
    return found;
}

// Why `text` cannot stand in a desktop entry's string value, or empty: the
// file is UTF-8, and control characters other than line break, tab and
// carriage return (which have escapes) may not appear at all.
std::string unwritable(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 && byte != '\n' && byte != '\t' && byte != '\r')
            return "it holds a control character";
        if (byte == 0x7f) return "it holds a control character";
        size_t length = byte < 0x80           ? 1
                        : (byte >> 5) == 0x6  ? 2
                        : (byte >> 4) == 0xe  ? 3
                        : (byte >> 3) == 0x1e ? 4
                                              : 0;
        if (length == 0 || i + length > text.size()) return "it is not UTF-8 text";
        unsigned long code = length == 1 ? byte : byte & (0x7f >> length);
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next >> 6) != 0x2) return "it is not UTF-8 text";
            code = (code << 6) | (next & 0x3f);
        }
        // Overlong forms, surrogates and values past Unicode are not UTF-8.
        static const unsigned long least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < least[length] || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff)
            return "it is not UTF-8 text";
        i += length;
    }
    return {};
}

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

std::string entry_text(const std::string& folder, const std::vector<std::string>& kept) {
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
           "NoDisplay=true\n" +
           [&kept] {
               std::string lines;
               for (const std::string& line : kept) lines += line + "\n";
               return lines;
           }();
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

Status set_start_at_logon(bool wanted, const std::string& folder) {
    const std::string path = entry_path();
    const std::vector<std::string> kept = turned_off_lines(path);
    const std::string turned_off = kept.empty() ? "" : "; turned off by the user (" + kept[0] + ")";
    if (wanted) {
        std::string place = folder;
        if (place.empty()) {
            std::error_code error;
            place = std::filesystem::current_path(error).string();
            if (error) return {error.value(), "working folder: " + error.message()};
        }
        // Nothing is registered rather than an entry that starts no runner.
        if (const std::string why = unwritable(place); !why.empty())
            return {EILSEQ, place + ": cannot be named in a desktop entry: " + why};
        Status written = write_entry(path, entry_text(place, kept));
        if (written.ok()) written.text += turned_off;
        return written;
    }
    // An entry the user turned off stays, so that the choice outlives a
    // Save that has nothing to start.
    if (!kept.empty()) return {0, "left " + path + turned_off};
    if (unlink(path.c_str()) != 0) {
        if (errno == ENOENT) return {0, "nothing registered at " + path};
        return {errno, path + ": " + reason(errno)};
    }
    return {0, "removed " + path};
}

bool start_at_logon_turned_off() { return !turned_off_lines(entry_path()).empty(); }

std::optional<std::string> start_at_logon_entry() {
    std::ifstream in(entry_path());
    if (!in) return std::nullopt;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Exec=", 0) == 0) return line.substr(5);
    return std::string();
}

}  // namespace morvane::platform
