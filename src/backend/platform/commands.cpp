#include "backend/platform/platform.h"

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

void keep_output(std::string& output, const char* data, size_t size, size_t limit) {
    output.append(data, size);
    if (output.size() <= 2 * limit) return;
    // The last part starts at a line's start, so that no line of it is a
    // piece of a longer one.
    size_t tail = output.find('\n', output.size() - limit);
    tail = tail == std::string::npos ? output.size() : tail + 1;
    output.erase(limit, tail - limit);
    output.insert(limit, "\n");
}

bool has_line(const std::string& output, const std::string& line) {
    for (size_t start = 0; start < output.size();) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) return false;
        size_t length = end - start;
        if (length > 0 && output[end - 1] == '\r') --length;
        if (output.compare(start, length, line) == 0 && length == line.size()) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace morvane::platform
