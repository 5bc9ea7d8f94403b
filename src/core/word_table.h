#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace morvane {

// A word for each value of an enumeration, written once in a table: both
// the value's word and the value a word names are read from it.
template <typename Value>
struct ValueWord {
    Value value;
    const char* word;
};

// The word of `value`; null when the table has none.
template <typename Value, std::size_t N>
const char* word_of(const ValueWord<Value> (&table)[N], Value value) {
    for (const ValueWord<Value>& row : table)
        if (row.value == value) return row.word;
    return nullptr;
}

// The value whose word is `word`; none when no row has it.
template <typename Value, std::size_t N>
std::optional<Value> value_of(const ValueWord<Value> (&table)[N], std::string_view word) {
    for (const ValueWord<Value>& row : table)
        if (word == row.word) return row.value;
    return std::nullopt;
}

}  // namespace morvane
