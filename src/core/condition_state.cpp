#include "core/condition_state.h"

#include "core/decimal.h"

namespace morvane {
namespace {

using Phase = ConditionState::Phase;

const std::string to_go = " s to go";

bool starts_with(const std::string& text, const std::string& start) {
    return text.rfind(start, 0) == 0;
}

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A whole number of decimal digits only, as the writer puts them.
std::optional<long long> number(const std::string& text) {
    const std::optional<unsigned long long> value = parse_decimal(text);
    if (!value) return std::nullopt;
    return static_cast<long long>(*value);
}

// "VALUE UNIT, S s to go" after a measured condition's word.
bool read_measure(const std::string& rest, const std::string& unit, ConditionState& state) {
    const std::string middle = " " + unit + ", ";
    if (!ends_with(rest, to_go)) return false;
    const size_t at = rest.find(middle);
    if (at == std::string::npos) return false;
    const auto value = number(rest.substr(0, at));
    const size_t seconds_at = at + middle.size();
    const auto seconds = number(rest.substr(seconds_at, rest.size() - to_go.size() - seconds_at));
    if (!value || !seconds) return false;
    state.phase = Phase::measuring;
    state.value = *value;
    state.seconds_to_go = *seconds;
    return true;
}

}  // namespace

bool operator==(const ConditionState& a, const ConditionState& b) {
    return a.kind == b.kind && a.program == b.program && a.phase == b.phase && a.value == b.value &&
           a.seconds_to_go == b.seconds_to_go;
}

std::string condition_state_text(const ConditionState& state) {
    const std::string go = ", " + std::to_string(state.seconds_to_go) + to_go;
    switch (state.kind) {
        case ConditionKind::program_ended: {
            std::string name = state.program;
            for (char& c : name)
                if (c == '\n' || c == '\r') c = ' ';
            if (state.phase == Phase::running) return "program " + name + " running";
            if (state.phase == Phase::ended) return "program " + name + " ended" + go;
            return "program " + name + " not seen";
        }
        case ConditionKind::cpu_idle:
            return "cpu " + std::to_string(state.value) + " %" + go;
        case ConditionKind::network_idle:
            return "network " + std::to_string(state.value) + " KB/s" + go;
        case ConditionKind::user_away:
            return "input idle " + std::to_string(state.value) + " s" + go;
    }
    return "";
}

std::optional<ConditionState> parse_condition_state(const std::string& text) {
    ConditionState state;
    if (starts_with(text, "program ")) {
        state.kind = ConditionKind::program_ended;
        std::string rest = text.substr(8);
        // The name comes first and may hold anything, so the phase is read
        // from the end.
        if (ends_with(rest, " not seen")) {
            state.phase = Phase::not_seen;
            state.program = rest.substr(0, rest.size() - 9);
        } else if (ends_with(rest, " running")) {
            state.phase = Phase::running;
            state.program = rest.substr(0, rest.size() - 8);
        } else if (ends_with(rest, to_go)) {
            const size_t at = rest.rfind(" ended, ");
            if (at == std::string::npos) return std::nullopt;
            const auto seconds = number(rest.substr(at + 8, rest.size() - to_go.size() - (at + 8)));
            if (!seconds) return std::nullopt;
            state.phase = Phase::ended;
            state.seconds_to_go = *seconds;
            state.program = rest.substr(0, at);
        } else {
            return std::nullopt;
        }
        // The writer puts no line break in a name, so a text with one is
        // none of its texts.
        if (state.program.empty() || state.program.find_first_of("\r\n") != std::string::npos)
            return std::nullopt;
        return state;
    }
    const struct {
        const char* word;
        const char* unit;
        ConditionKind kind;
    } measured[] = {
        {"cpu ", "%", ConditionKind::cpu_idle},
        {"network ", "KB/s", ConditionKind::network_idle},
        {"input idle ", "s", ConditionKind::user_away},
    };
    for (const auto& m : measured) {
        if (!starts_with(text, m.word)) continue;
        state.kind = m.kind;
        if (!read_measure(text.substr(std::string(m.word).size()), m.unit, state))
            return std::nullopt;
        return state;
    }
    return std::nullopt;
}

}  // namespace morvane
