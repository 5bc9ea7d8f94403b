#include "backend/protocol/tray_protocol.h"

#include <cstdlib>

#include "core/percent_text.h"
#include "core/word_table.h"

namespace morvane {
namespace {

// Only what would end or split the line is encoded, and the sign itself.
bool plain(unsigned char byte) { return byte != '%' && byte >= 0x20; }
std::string encoded(const std::string& text) { return percent_encoded(text, plain); }

std::optional<std::string> decoded(const std::string& text) { return percent_decoded(text); }

std::optional<std::time_t> epoch(const std::string& text) {
    if (text.empty() || text.size() > 18) return std::nullopt;
    std::time_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

const ValueWord<TrayAnswer> answer_words[] = {
    {TrayAnswer::postpone, "postpone"},
    {TrayAnswer::skip, "skip"},
    {TrayAnswer::stop, "stop"},
};

std::string without_end(std::string line) {
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace

std::string tray_state_line(const TrayState& state) {
    switch (state.kind) {
        case TrayState::Kind::none:
            return "none\n";
        case TrayState::Kind::next:
            return "next " + std::to_string(state.moment) + ' ' + encoded(state.text) + '\n';
        case TrayState::Kind::waiting:
            return "waiting " + encoded(state.text) + '\n';
        case TrayState::Kind::held:
            return "held " + std::to_string(state.moment) + '\n';
    }
    return "none\n";
}

std::optional<TrayState> parse_tray_state(const std::string& text) {
    const std::string line = without_end(text);
    if (line == "none") return TrayState{};
    const size_t space = line.find(' ');
    if (space == std::string::npos) return std::nullopt;
    const std::string word = line.substr(0, space), rest = line.substr(space + 1);
    if (word == "waiting") {
        auto state = decoded(rest);
        if (!state) return std::nullopt;
        return TrayState{TrayState::Kind::waiting, 0, std::move(*state)};
    }
    if (word == "held") {
        auto moment = epoch(rest);
        if (!moment) return std::nullopt;
        return TrayState{TrayState::Kind::held, *moment, {}};
    }
    if (word == "next") {
        const size_t second = rest.find(' ');
        if (second == std::string::npos) return std::nullopt;
        auto moment = epoch(rest.substr(0, second));
        auto action = decoded(rest.substr(second + 1));
        if (!moment || !action || action->empty()) return std::nullopt;
        return TrayState{TrayState::Kind::next, *moment, std::move(*action)};
    }
    return std::nullopt;
}

const char* tray_answer_word(TrayAnswer answer) {
    const char* word = word_of(answer_words, answer);
    return word ? word : "";
}

std::optional<TrayAnswer> parse_tray_answer(const std::string& text) {
    return value_of(answer_words, without_end(text));
}

}  // namespace morvane
