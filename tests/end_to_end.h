#pragma once

// What the tests that run the programs as processes share: reading what a
// runner wrote, task records as the editor writes them, and the recording
// stand-in for `shutdown` that the POSIX tests put first on PATH. Plain C++,
// for the GoogleTest and the Qt tests alike, on both systems.
#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/date_time.h"
#include "core/task_file.h"

namespace morvane::test {

// The lines of a text; a "\r" before a line break (a Windows program's
// output) is not part of its line.
inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// A moment as the task file, the summary and the log write it, local time.
inline std::string local_text(std::time_t moment) { return format_date_time(to_local(moment)); }

// A task record as the editor writes it; the trigger's title follows from
// its parameters.
inline Json task(const std::string& action, Json parameters, bool enabled = true,
                 const std::string& name = "任务") {
    const char* trigger = parameters.value("trigger", "") == "date" ? "倒计时" : "定时";
    return Json{{"act", Json::array({action, Json::object()})},
                {"fac", Json::array({trigger, std::move(parameters)})},
                {"name", name},
                {"is_enable", enabled}};
}

// A countdown task due at `run_date`, written as the task file holds it.
inline Json date_task(const std::string& action, const std::string& run_date, bool enabled = true,
                      const std::string& name = "任务") {
    return task(action, {{"trigger", "date"}, {"run_date", run_date}}, enabled, name);
}

inline Json date_task(const std::string& action, std::time_t moment, bool enabled = true,
                      const std::string& name = "任务") {
    return date_task(action, local_text(moment), enabled, name);
}

// A date no test outlives.
inline const std::string far_ahead = "2099-01-01 00:00:00";

// A POSIX `shutdown` that appends its arguments, one line per call, to
// `calls`, and with `log_at_call`, copies the action log ("logs" in the
// folder it runs in) there as it stood at the call. A test puts it first on
// PATH and checks that PATH finds it before anything can run a power action.
inline std::string shutdown_recorder_script(const std::filesystem::path& calls,
                                            const std::filesystem::path& log_at_call = {}) {
    std::string script = "#!/bin/sh\n# Records the call";
    script += log_at_call.empty() ? ".\n" : " and the action log as it stood.\n";
    script += "printf '%s\\n' \"$*\" >> '" + calls.string() + "'\n";
    if (!log_at_call.empty()) script += "cat logs > '" + log_at_call.string() + "' 2>/dev/null\n";
    return script + "exit 0\n";
}

}  // namespace morvane::test
