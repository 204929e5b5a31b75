/*
 * Reads the environment anew on each call and falls back to the caller's own limit.
 */
#include "cli_wait_setting.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace cli {

std::chrono::milliseconds waitShortenedBy(const char* name, std::chrono::milliseconds longest) {
    const char* text = std::getenv(name);
    if (!text) return longest;
    const char* end = text + std::strlen(text);
    long long ms = 0;
    const auto [stop, error] = std::from_chars(text, end, ms);
    // For "25x" the parse succeeds with 25 and `stop` at the x; only the comparison with `end`
    // rejects it.
    if (error != std::errc() || stop != end || ms < 0) return longest;
    return std::min(std::chrono::milliseconds(ms), longest);
}

}  // namespace cli
