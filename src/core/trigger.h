#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <variant>

#include "core/calendar.h"
#include "core/result.h"
#include "core/task_file.h"

namespace morvane {

// A "date" trigger: runs once, at a local moment.
struct DateTrigger {
    std::time_t run_at;
};

// A "cron" trigger: runs at every local moment that matches.
struct CalendarTrigger {
    CalendarPattern pattern;
};

enum class ConditionKind { program_ended, cpu_idle, network_idle, user_away };

// A "condition" trigger: runs once, when the machine has been in a state for
// long enough. Only the members of its kind are set: "program_ended" the
// program's bare image name; "cpu_idle" percent and minutes; "network_idle"
// kbps (KB/s, received and sent each) and minutes; "user_away" minutes.
struct ConditionTrigger {
    ConditionKind kind;
    std::string program;
    int percent = 0;
    long long kbps = 0;
    int minutes = 0;
};

using Trigger = std::variant<DateTrigger, CalendarTrigger, ConditionTrigger>;

// Reads a task's trigger parameters ("fac" element 1). "trigger" decides the
// kind: "date" needs "run_date" as "%Y-%m-%d %H:%M:%S" local time; "cron"
// reads the seven calendar members, each a JSON integer, "*" or a string of
// decimal digits within its field's range, or absent or null; "condition"
// needs "condition" naming the kind and exactly that kind's members, numbers
// as JSON integers within their ranges. Anything else is an error naming the
// member and the problem.
Result<Trigger> read_trigger(const Json& params);

// A moment may still run this many seconds after it was due (the runner
// started or woke late); later than that it is missed.
inline constexpr std::time_t late_grace_seconds = 60;

// When a runner that starts at `now` first runs the trigger: a date at most
// late_grace_seconds in the past, or a calendar moment at or after `now`.
// std::nullopt: never, and always for a condition, which has no moment of
// its own: the runner watches the machine for it instead.
std::optional<std::time_t> first_due(const Trigger& trigger, std::time_t now);

}  // namespace morvane
