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

}  // namespace morvane::platform
