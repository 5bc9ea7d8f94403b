#include "core/decimal.h"

namespace morvane {

std::optional<unsigned long long> take_decimal(std::string_view& text) {
    std::size_t length = 0;
    while (length < text.size() && text[length] >= '0' && text[length] <= '9') ++length;
    if (length == 0 || length > most_decimal_digits || (length > 1 && text[0] == '0'))
        return std::nullopt;
    unsigned long long value = 0;
    for (std::size_t i = 0; i < length; ++i)
        value = value * 10 + static_cast<unsigned long long>(text[i] - '0');
    text.remove_prefix(length);
    return value;
}

std::optional<unsigned long long> parse_decimal(std::string_view text) {
    const std::optional<unsigned long long> value = take_decimal(text);
    if (!value || !text.empty()) return std::nullopt;
    return value;
}

}  // namespace morvane
