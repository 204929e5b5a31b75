#pragma once

// Integers stored as text in the remote-assistance settings file: optional
// leading white space, an optional sign, then at least one digit; what
// follows the digits is ignored.
//
// Threading: pure.

#include <cstdint>
#include <optional>
#include <string_view>

namespace host {

// Empty when the text has no digits or the value lies outside
// [minimum, maximum].
std::optional<int64_t> readDecimalPrefix(std::string_view text, int64_t minimum, int64_t maximum);

}  // namespace host
