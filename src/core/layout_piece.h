#pragma once

#include <cstddef>
#include <string_view>

namespace morvane {

// One piece of a layout made of text and {field}s, as the status lines' and
// the record problems' tables write theirs: text to match as it is, then the
// name of a field (empty at the end of the layout).
struct LayoutPiece {
    std::string_view text;
    std::string_view field;
};

// Whether a table of layouts holds one row per kind, in the kinds' order, so
// that a kind finds its row by its value.
template <typename Layout, std::size_t rows>
constexpr bool in_kind_order(const Layout (&layouts)[rows]) {
    for (std::size_t i = 0; i < rows; ++i)
        if (static_cast<std::size_t>(layouts[i].kind) != i) return false;
    return true;
}

// Takes the next piece off the front of `layout`.
inline LayoutPiece next_piece(std::string_view& layout) {
    const std::size_t open = layout.find('{');
    if (open == std::string_view::npos) {
        const LayoutPiece piece{layout, {}};
        layout = {};
        return piece;
    }
    const std::size_t close = layout.find('}', open);
    const LayoutPiece piece{layout.substr(0, open), layout.substr(open + 1, close - open - 1)};
    layout.remove_prefix(close + 1);
    return piece;
}

}  // namespace morvane
