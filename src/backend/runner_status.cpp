#include "backend/runner_status.h"

#include <cstdio>
#include <sstream>

#include "core/date_time.h"
#include "core/file_io.h"
#include "core/whole_file.h"

namespace morvane {

std::vector<std::string> RunnerStatus::problems() const {
    std::vector<std::string> found;
    for (const std::string& line : lines)
        if (line.rfind("drennet: ", 0) == 0 || line.find(": skipped: ") != std::string::npos ||
            line.find(": missed ") != std::string::npos)
            found.push_back(line);
    return found;
}

std::string runner_status_head(std::time_t started, platform::ProcessId pid) {
    return "started " + format_date_time(to_local(started)) + "\npid " + std::to_string(pid) + "\n";
}

std::optional<RunnerStatus> parse_runner_status(const std::string& text) {
    std::istringstream in(text);
    std::string started, pid;
    if (!std::getline(in, started) || started.rfind("started ", 0) != 0 || !std::getline(in, pid) ||
        pid.rfind("pid ", 0) != 0)
        return std::nullopt;
    auto moment = parse_date_time(started.substr(8));
    if (!moment || pid.size() == 4 || pid.find_first_not_of("0123456789", 4) != std::string::npos)
        return std::nullopt;
    RunnerStatus status;
    status.started = to_epoch(*moment);
    status.pid = std::stoul(pid.substr(4));
    for (std::string line; std::getline(in, line);) status.lines.push_back(line);
    return status;
}

platform::Status write_runner_status(const std::string& text) {
    try {
        // In a folder others may write to, a link planted under this name
        // would have the runner's text replace a file of their choice.
        write_whole_file(runner_status_path, text, Links::refuse);
    } catch (const file_io::Error& e) {
        return {1, std::string(runner_status_path) + ": " + e.what()};
    }
    return {};
}

StatusMirror::StatusMirror(std::time_t started, platform::ProcessId pid)
    : text_(runner_status_head(started, pid)) {}

void StatusMirror::add(const std::string& lines) {
    std::lock_guard<std::mutex> lock(mutex_);
    text_ += lines;
    const platform::Status written = write_runner_status(text_);
    // Said once: the file only mirrors standard error, where this goes.
    if (!written.ok() && !failure_told_) {
        failure_told_ = true;
        std::fprintf(stderr, "drennet: %s\n", written.text.c_str());
        std::fflush(stderr);
    }
}

}  // namespace morvane
