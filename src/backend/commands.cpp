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

const SystemCommand& start_runner_commands() {
    static const SystemCommand command{{".\\drennet.exe", {}}, {"./drennet", {}}};
    return command;
}

Command start_runner_command() { return on_this_system(start_runner_commands()); }

Command windows_end_others_command(const std::string& image_name, unsigned long pid) {
    return {"taskkill",
            {"/f", "/fi", "imagename eq " + image_name, "/fi", "pid ne " + std::to_string(pid)}};
}

}  // namespace morvane::platform
