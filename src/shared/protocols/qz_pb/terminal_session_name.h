#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qz_pb {

// The rules a controlled side applies to RenameSessionReq.name: valid
// UTF-8, no control or invisible format character anywhere, white space
// trimmed at both ends, then 1 to 40 code points. Pure; any thread.

inline constexpr std::size_t kMaxSessionNameCodePoints = 40;

// The trimmed name, or nothing when the name is refused.
std::optional<std::string> normalizeTerminalSessionName(std::string_view name);

}  // namespace qz_pb
