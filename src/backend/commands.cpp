#include "backend/platform.h"

namespace morvane::platform {

std::string Command::text() const {
    std::string line = program;
    for (const auto& argument : arguments) {
        line += ' ';
        if (argument.empty() || argument.find(' ') != std::string::npos)
            line += '"' + argument + '"';
        else
            line += argument;
    }
    return line;
}

const CommandTable& windows_commands() {
    static const CommandTable table{
        {".\\drennet.exe", {}},
        {"shutdown", {"-f", "-s", "-t", "0"}},
        {"shutdown", {"-r", "-f", "-t", "0"}},
    };
    return table;
}

// On Linux the power actions go to whatever `shutdown` PATH finds, which is
// how the tests put a recorder in its place.
const CommandTable& posix_commands() {
    static const CommandTable table{
        {"./drennet", {}},
        {"shutdown", {"-P", "now"}},
        {"shutdown", {"-r", "now"}},
    };
    return table;
}

Command windows_end_others_command(const std::string& image_name, unsigned long pid) {
    return {"taskkill",
            {"/f", "/fi", "imagename eq " + image_name, "/fi", "pid ne " + std::to_string(pid)}};
}

Command start_runner_command() { return commands().start_runner; }
Command shutdown_command() { return commands().shutdown; }
Command restart_command() { return commands().restart; }

}  // namespace morvane::platform
