#pragma once

#include <optional>
#include <string>

#include "core/trigger.h"

namespace morvane {

// Where a condition task stands, as the runner reports it in its status
// file and the editor shows it: "program NAME not seen", "program NAME
// running", "program NAME ended, S s to go", "cpu P %, S s to go",
// "network K KB/s, S s to go" or "input idle I s, S s to go".
struct ConditionState {
    enum class Phase {
        // "program_ended" only: no process of the name seen yet.
        not_seen,
        // "program_ended" only: one is running now.
        running,
        // "program_ended" only: none since one was seen; `seconds_to_go` left.
        ended,
        // The idle conditions: `value` now (percent, KB/s, idle seconds) and
        // `seconds_to_go` until the condition has held long enough.
        measuring,
    };
    ConditionKind kind = ConditionKind::program_ended;
    std::string program;
    Phase phase = Phase::not_seen;
    long long value = 0;
    long long seconds_to_go = 0;
};

bool operator==(const ConditionState& a, const ConditionState& b);

// The state's text. A line break in a program's name (no real one has any)
// is written as a space, so the text stays one line.
std::string condition_state_text(const ConditionState& state);

// The state a text from condition_state_text holds; std::nullopt for any
// other text.
std::optional<ConditionState> parse_condition_state(const std::string& text);

}  // namespace morvane
