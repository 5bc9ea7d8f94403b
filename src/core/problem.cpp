#include "core/problem.h"

#include <iterator>
#include <utility>

#include "core/decimal.h"
#include "core/layout_piece.h"

namespace morvane {
namespace {

static_assert(in_kind_order(problem_layouts),
              "problem_layouts holds one row per kind, in kind order");
static_assert(std::size(problem_layouts) ==
                  static_cast<std::size_t>(ProblemKind::no_such_action) + 1,
              "no_such_action is the last kind");

// A JSON text's value without its quotes; any other value as it is.
std::string unquoted(const std::string& value) {
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        return value.substr(1, value.size() - 2);
    return value;
}

std::string joined(const std::vector<std::string>& names, const char* between) {
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "\"" : between + std::string("\"")) + name + '"';
    return text;
}

std::string filled(std::string_view layout, const Problem& problem, const char* between_names) {
    std::string text;
    while (!layout.empty()) {
        const LayoutPiece piece = next_piece(layout);
        text += piece.text;
        if (piece.field == "member") text += problem.member;
        if (piece.field == "value") text += problem.value;
        if (piece.field == "text") text += unquoted(problem.value);
        if (piece.field == "range")
            text += std::to_string(problem.least) + "-" + std::to_string(problem.greatest);
        if (piece.field == "names") text += joined(problem.names, between_names);
    }
    return text;
}

// Text up to the next quote, which a name never holds.
std::string take_name(std::string_view& text) {
    const std::string name(text.substr(0, text.find('"')));
    text.remove_prefix(name.size());
    return name;
}

// "\"a\", \"b\"": at least one name.
std::optional<std::vector<std::string>> take_names(std::string_view& text) {
    std::vector<std::string> names;
    for (std::string_view before = "\""; text.substr(0, before.size()) == before; before = ", \"") {
        text.remove_prefix(before.size());
        names.push_back(take_name(text));
        if (text.substr(0, 1) != "\"") return std::nullopt;
        text.remove_prefix(1);
    }
    if (names.empty()) return std::nullopt;
    return names;
}

std::optional<long long> take_number(std::string_view& text) {
    const auto number = take_decimal(text);
    if (!number) return std::nullopt;
    return static_cast<long long>(*number);
}

std::optional<Problem> matched(const ProblemLayout& layout, std::string_view text) {
    Problem problem{layout.kind, {}, {}, 0, 0, {}};
    std::string_view rest = layout.text;
    while (!rest.empty()) {
        const LayoutPiece piece = next_piece(rest);
        if (text.substr(0, piece.text.size()) != piece.text) return std::nullopt;
        text.remove_prefix(piece.text.size());
        if (piece.field == "member") {
            problem.member = take_name(text);
        } else if (piece.field == "value") {
            // The rule's own text that follows the value stands last.
            std::string_view after = rest;
            const std::string_view follows = next_piece(after).text;
            const std::size_t end = follows.empty() ? text.size() : text.rfind(follows);
            if (end == std::string_view::npos || end == 0) return std::nullopt;
            problem.value = std::string(text.substr(0, end));
            text.remove_prefix(end);
        } else if (piece.field == "range") {
            const auto least = take_number(text);
            if (!least || text.substr(0, 1) != "-") return std::nullopt;
            text.remove_prefix(1);
            const auto greatest = take_number(text);
            if (!greatest) return std::nullopt;
            problem.least = *least;
            problem.greatest = *greatest;
        } else if (piece.field == "names") {
            auto names = take_names(text);
            if (!names) return std::nullopt;
            problem.names = std::move(*names);
        }
    }
    if (!text.empty()) return std::nullopt;
    return problem;
}

}  // namespace

bool operator==(const Problem& a, const Problem& b) {
    return a.kind == b.kind && a.member == b.member && a.value == b.value && a.least == b.least &&
           a.greatest == b.greatest && a.names == b.names;
}

Problem member_problem(ProblemKind kind, std::string member, std::string value) {
    return {kind, std::move(member), std::move(value), 0, 0, {}};
}

Problem out_of_range(std::string member, std::string value, long long least, long long greatest) {
    return {ProblemKind::out_of_range, std::move(member), std::move(value), least, greatest, {}};
}

Problem names_problem(ProblemKind kind, std::string member, std::string value,
                      std::vector<std::string> names) {
    return {kind, std::move(member), std::move(value), 0, 0, std::move(names)};
}

const ProblemLayout& layout_of(ProblemKind kind) {
    return problem_layouts[static_cast<std::size_t>(kind)];
}

std::string problem_text(const Problem& problem) {
    return filled(layout_of(problem.kind).text, problem, ", ");
}

std::optional<Problem> parse_problem(std::string_view text) {
    for (const ProblemLayout& layout : problem_layouts)
        if (auto problem = matched(layout, text)) return problem;
    return std::nullopt;
}

std::string problem_words(const Problem& problem) {
    return filled(layout_of(problem.kind).words, problem, "、");
}

}  // namespace morvane
