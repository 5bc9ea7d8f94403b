#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/platform.h"
#include "core/date_time.h"
#include "core/status_line.h"
#include "core/task_file.h"

namespace morvane {

// The action log, in the working folder.
inline const std::string log_file_path = "logs";

// An action and the name the action log knows it by.
struct Action {
    std::string name;
    std::function<void()> run;
};

// One line of the action log: the local time ("%Y-%m-%d %H:%M:%S", then
// ".ffffff" unless the microseconds are zero), the action's name, the call's
// positional arguments (there are none) and its keyword arguments, joined by
// "-".
std::string log_line(const LocalDateTime& when, std::string_view action_name,
                     const Json& parameters = Json::object());

// The logged form of an action: appends its line to the log, then runs it.
// The line is in the log before the action starts, and on disk once its
// command has returned: waiting for the disk first would start the command
// later by as long as the disk takes, and a forced shutdown or restart still
// writes the file system's cache out as it closes, so only a power cut in
// between loses the line. When the log cannot be written the action runs all
// the same and the failure goes to standard error.
class LoggedAction {
  public:
    LoggedAction(Action action, std::string log_path);
    // The line gives the time of the call...
    void operator()(const Json& parameters = Json::object()) const;
    // ... or the moment the action fired, when the caller knows it.
    void operator()(const Json& parameters, std::chrono::system_clock::time_point fired) const;
    const std::string& name() const { return action_.name; }

  private:
    Action action_;
    std::string log_path_;
};

LoggedAction wrap(Action action, std::string log_path = log_file_path);

// One action the runner carries out, the one place it is written: the
// action name as the task file stores it (the title of the editor's action
// tab), what its tab's page says it does, what each system does for it, and
// its logged form, which does that. The editor's act_map and its action tabs
// are made from these rows.
struct FuncEntry {
    std::string name;
    std::string what;
    platform::SystemAction does;
    LoggedAction action;
};

// Every action, in the order of the editor's tabs.
const std::vector<FuncEntry>& func_map();

// nullptr when func_map has no action of that name.
const LoggedAction* find_action(const std::string& name);

// Whether this machine can carry the action out now; when not, the text
// says why as the user reads it: "动作[休眠]不可用：本机未启用休眠（...）".
platform::Status available(const FuncEntry& entry);

// What the action's page says of this machine, after what the action does:
// whether it can sleep or hibernate (and on Linux, that systemd decides when
// the moment comes); empty for an action that needs nothing of the machine.
std::string machine_line(const FuncEntry& entry);

// Where an action that could not be carried out says why, as one line
// ("drennet: act_4: 动作[休眠]不可用：..."); standard error unless the runner
// sends the lines to its status file as well.
void report_action_failures_to(std::function<void(const StatusLine& line)> report);

// Writes a line to standard error with one write, so that lines from
// several threads never mix.
void diagnostic(const std::string& line);

}  // namespace morvane
