#include "core/status_line.h"

#include <iterator>

#include "core/decimal.h"
#include "core/layout_piece.h"

namespace morvane {
namespace {

static_assert(in_kind_order(status_layouts),
              "status_layouts holds one row per kind, in kind order");
static_assert(std::size(status_layouts) == static_cast<std::size_t>(StatusKind::other) + 1,
              "other is the last kind");

enum class Field { none, task, moment, at, next, number, action, detail };

// One piece of a layout: text to match as it is, then a field (none at the
// end of the layout).
struct Piece {
    std::string_view text;
    Field field = Field::none;
};

Field field_named(std::string_view name) {
    static constexpr std::pair<std::string_view, Field> names[] = {
        {"task", Field::task},     {"moment", Field::moment}, {"at", Field::at},
        {"next", Field::next},     {"number", Field::number}, {"action", Field::action},
        {"detail", Field::detail},
    };
    for (const auto& [known, field] : names)
        if (name == known) return field;
    return Field::none;
}

Piece next_field(std::string_view& layout) {
    const LayoutPiece piece = next_piece(layout);
    return {piece.text, field_named(piece.field)};
}

// A control character in a text field would end the line or garble it: it
// becomes its Unicode control picture (U+2400 and on, U+2421 for DEL).
std::string pictured(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20) {
            out += "\xE2\x90";
            out += static_cast<char>(0x80 + byte);
        } else if (byte == 0x7F) {
            out += "\xE2\x90\xA1";
        } else {
            out += c;
        }
    }
    return out;
}

std::string stamp(LocalDateTime moment) {
    moment.microsecond = 0;
    return format_date_time(moment);
}

// Fills `layout` from `line`; `task_shown` is the number {task} shows and
// `detail` the text of {detail}.
std::string filled(std::string_view layout, const StatusLine& line, std::size_t task_shown,
                   const std::string& detail) {
    std::string text;
    while (!layout.empty()) {
        const Piece piece = next_field(layout);
        text += piece.text;
        switch (piece.field) {
            case Field::none:
                break;
            case Field::task:
                text += std::to_string(task_shown);
                break;
            case Field::moment:
                text += stamp(line.moment);
                break;
            case Field::at:
                text += stamp(line.at);
                break;
            case Field::next:
                text += stamp(line.next);
                break;
            case Field::number:
                text += std::to_string(line.number);
                break;
            case Field::action:
                text += pictured(line.action);
                break;
            case Field::detail:
                text += pictured(detail);
                break;
        }
    }
    return text;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::optional<LocalDateTime> take_moment(std::string_view& text) {
    constexpr std::size_t length = 19;
    if (text.size() < length) return std::nullopt;
    const std::optional<LocalDateTime> moment = parse_date_time(text.substr(0, length));
    if (moment) text.remove_prefix(length);
    return moment;
}

std::optional<std::string> take_action(std::string_view& text) {
    constexpr std::string_view prefix = "act_";
    if (text.substr(0, prefix.size()) != prefix) return std::nullopt;
    std::size_t length = prefix.size();
    while (length < text.size() && is_digit(text[length])) ++length;
    if (length == prefix.size()) return std::nullopt;
    std::string action(text.substr(0, length));
    text.remove_prefix(length);
    return action;
}

std::optional<StatusLine> matched(const StatusLayout& layout, std::string_view text) {
    StatusLine line;
    line.kind = layout.kind;
    std::string_view rest = layout.text;
    while (!rest.empty()) {
        const Piece piece = next_field(rest);
        if (text.substr(0, piece.text.size()) != piece.text) return std::nullopt;
        text.remove_prefix(piece.text.size());
        switch (piece.field) {
            case Field::none:
                break;
            case Field::task: {
                const auto number = take_decimal(text);
                if (!number) return std::nullopt;
                line.task = static_cast<std::size_t>(*number);
                break;
            }
            case Field::number: {
                const auto number = take_decimal(text);
                if (!number) return std::nullopt;
                line.number = *number;
                break;
            }
            case Field::moment:
            case Field::at:
            case Field::next: {
                const auto moment = take_moment(text);
                if (!moment) return std::nullopt;
                (piece.field == Field::moment ? line.moment
                 : piece.field == Field::at   ? line.at
                                              : line.next) = *moment;
                break;
            }
            case Field::action: {
                auto action = take_action(text);
                if (!action) return std::nullopt;
                line.action = std::move(*action);
                break;
            }
            case Field::detail: {
                // Only text follows: the detail is all before it.
                if (text.size() < rest.size() || text.substr(text.size() - rest.size()) != rest)
                    return std::nullopt;
                line.detail = std::string(text.substr(0, text.size() - rest.size()));
                return line;
            }
        }
    }
    if (!text.empty()) return std::nullopt;
    return line;
}

}  // namespace

bool operator==(const StatusLine& a, const StatusLine& b) {
    return a.kind == b.kind && a.task == b.task && a.moment == b.moment && a.at == b.at &&
           a.next == b.next && a.number == b.number && a.action == b.action && a.detail == b.detail;
}

const StatusLayout& layout_of(StatusKind kind) {
    return status_layouts[static_cast<std::size_t>(kind)];
}

bool about_a_task(StatusKind kind) {
    return std::string_view(layout_of(kind).text).find("{task}") != std::string_view::npos;
}

std::string status_text(const StatusLine& line) {
    return filled(layout_of(line.kind).text, line, line.task, line.detail);
}

std::optional<StatusLine> parse_status_line(std::string_view text) {
    for (const StatusLayout& layout : status_layouts) {
        if (layout.kind == StatusKind::other) break;
        if (auto line = matched(layout, text)) return line;
    }
    return std::nullopt;
}

StatusLine read_status_line(std::string_view text) {
    if (auto line = parse_status_line(text)) return std::move(*line);
    StatusLine line;
    line.detail = std::string(text);
    return line;
}

std::string status_words(const StatusLine& line, const std::string& detail) {
    return filled(layout_of(line.kind).words, line, line.task + 1, detail);
}

}  // namespace morvane
