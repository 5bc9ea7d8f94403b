#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace morvane {

// The most digits a whole number read from a file or another program may
// have: any value of them fits in 64 bits, so reading one never overflows.
inline constexpr std::size_t most_decimal_digits = 18;

// `text` whole as decimal digits the way a number writes them: no sign, no
// space, no leading zero, at most most_decimal_digits. None for any other
// text, so a reader of outside text never throws and never wraps.
std::optional<unsigned long long> parse_decimal(std::string_view text);

// As parse_decimal, for the digits off the front of `text`, which loses them.
std::optional<unsigned long long> take_decimal(std::string_view& text);

}  // namespace morvane
