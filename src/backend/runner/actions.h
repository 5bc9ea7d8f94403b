#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/platform/platform.h"
#include "backend/runner/clock.h"
#include "core/date_time.h"
#include "core/result.h"
#include "core/status_line.h"
#include "core/task_file.h"

namespace morvane {

// The action log, in the working folder.
inline const std::string log_file_path = "logs";

// An action and the name the action log knows it by; run says how it went.
struct Action {
    // An action that needs none of its parameters.
    Action(std::string name, std::function<platform::Status()> run_alone)
        : name(std::move(name)),
          run([run_alone = std::move(run_alone)](const Json&) { return run_alone(); }) {}
    Action(std::string name, std::function<platform::Status(const Json&)> run)
        : name(std::move(name)), run(std::move(run)) {}
    std::string name;
    std::function<platform::Status(const Json&)> run;
};

// One line of the action log: the local time ("%Y-%m-%d %H:%M:%S", then
// ".ffffff" unless the microseconds are zero), the action's name, the call's
// positional arguments (there are none) and its keyword arguments, joined by
// "-".
std::string log_line(const LocalDateTime& when, std::string_view action_name,
                     const Json& parameters = Json::object());

// The line that follows an action's line when its command could not start:
// the time, the action's name and why, "2026-12-24 23:30:00.000412-act_1-
// could not start: shutdown -P now: Resource temporarily unavailable". It
// has no argument fields, so it is never read as a call.
std::string not_started_line(const LocalDateTime& when, std::string_view action_name,
                             const std::string& reason);

// The logged form of an action: appends its line to the log, then runs it.
// The line is in the log before the action starts, and on disk once its
// command has returned: waiting for the disk first would start the command
// later by as long as the disk takes, and a forced shutdown or restart still
// writes the file system's cache out as it closes, so only a power cut in
// between loses the line. When the log cannot be written the action runs all
// the same and the failure goes to standard error.
//
// A command that could not start did not run: a second line says so. When
// the system had no room for its process (a limit on processes reached), it
// is tried again, with a line of its own each time, every second while the
// moment it fired is within late_grace_seconds, the grace in which a late
// moment still runs; drennet.status says that it waits, and how it ended.
class LoggedAction {
  public:
    LoggedAction(Action action, std::string log_path);
    // The line gives the system's time of the call.
    void operator()(const Json& parameters = Json::object()) const;
    // The line gives the time `clock` reads at the call, later than the
    // moment the action `fired` by as long as it waited for a thread.
    void operator()(const Json& parameters, Clock& clock, Clock::TimePoint fired) const;
    const std::string& name() const { return action_.name; }

    // How long between two tries of a command that could not start.
    static constexpr std::chrono::seconds retry_interval{1};

  private:
    void call(const Json& parameters, const std::function<Clock::TimePoint()>& now,
              Clock::TimePoint fired) const;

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

// One choice of the 自定义 and 局域网 tabs, whose parameters ("action")
// say what is done: the tab, the choice's "action", its title as the page,
// the warning and the row show it, and whether it is warned before (only a
// sign-out loses anything). Each has its own name in the action log.
struct ChosenAction {
    std::string tab;
    std::string action;
    std::string title;
    bool warned;
    LoggedAction logged;
};
const std::vector<ChosenAction>& chosen_actions();

// The logged action a record's "act" pair names, when its tab is one the
// runner carries out and its parameters read: the power action of that name,
// or the chosen action of its tab's parameters. `parameters` becomes what
// the action is called with (a MAC address normalized).
Result<const LoggedAction*> find_action(const std::string& tab, Json& parameters);

// Whether the runner carries out the tab's tasks.
bool knows_action(const std::string& tab);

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
