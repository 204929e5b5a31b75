#pragma once

// Current time as milliseconds and as local-time text. Each call reads the
// system clock once; stateless and safe on any thread.

#include <cstdint>
#include <string>
#include <string_view>

namespace utils {

// Milliseconds since the Unix epoch from the system clock.
std::int64_t currentTimeMillis();

// The current local time in a strftime-style format, written with the
// global locale's time-put facet; empty when local time cannot be computed.
std::string formatLocalTime(std::string_view format);

// formatLocalTime("%Y-%m-%d %H:%M:%S").
std::string currentLocalTimeText();

// "%Y%m%d%H%M%S" followed by the milliseconds as three digits (17
// characters); empty when local time cannot be computed.
std::wstring localTimestampWide();

}  // namespace utils
