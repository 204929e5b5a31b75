#pragma once

// The check of a terminal session name typed by a user: well-formed UTF-8,
// no control or invisible format characters anywhere, spaces trimmed at both
// ends, at most 40 code points left. Characters unsafe in file names and
// duplicates are the callers' business. Stateless; any thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace shared::reporting {

enum class SessionNameError : std::int32_t {
    Empty = 0,
    InvalidUtf8 = 1,
    ForbiddenCharacter = 2,
    TooLong = 3,
};

inline constexpr std::size_t kMaxTerminalSessionNameCodePoints = 40;

// The normalised name, or why it was refused.
std::variant<std::string, SessionNameError> normalizeTerminalSessionName(std::string_view text);

}  // namespace shared::reporting
