#pragma once

#include <cstdint>
#include <string>

#include "core/result.h"
#include "core/task_file.h"

namespace morvane {

// The 自定义 page as its check reads it: the chosen condition by its key in
// the parameters ("program_ended", "cpu_idle", "network_idle", "user_away")
// and the texts of the chosen condition's fields, empty for fields it has
// not.
struct ConditionInput {
    std::string condition;
    std::string program;
    std::string percent;
    std::string kbps;
    std::string minutes;
};

// A number field of a condition, with its range and its title in messages.
struct ConditionNumber {
    const char* key;
    std::int64_t low;
    std::int64_t high;
    const char* title;
};

inline constexpr ConditionNumber condition_percent{"percent", 1, 99, "CPU 占用"};
inline constexpr ConditionNumber condition_kbps{"kbps", 1, 1'000'000, "网速"};
inline constexpr ConditionNumber condition_minutes{"minutes", 1, 600, "分钟数"};

// Condition-trigger parameters, members in this order: "trigger" =
// "condition", "condition", then the condition's own ("program"; "percent"
// and "minutes"; "kbps" and "minutes"; "minutes"), numbers as JSON
// integers. Or the message the user is shown: a field left empty, a number
// out of its range, a program name that is empty, holds a folder or
// characters no file name has.
Result<Json> condition_check(const ConditionInput& input);

// The page hands its input to the trigger table as JSON.
void to_json(Json& json, const ConditionInput& input);
void from_json(const Json& json, ConditionInput& input);

}  // namespace morvane
