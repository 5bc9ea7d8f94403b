#pragma once

#include <optional>
#include <string>

namespace morvane {

// Text carried in one line of the runner's talk with its programs: each byte
// that `kept` does not keep as it is becomes "%XX" (upper-case hex digits).
std::string percent_encoded(const std::string& text, bool (*kept)(unsigned char byte));

// The text again; none when a "%" is not followed by two hex digits.
std::optional<std::string> percent_decoded(const std::string& text);

}  // namespace morvane
