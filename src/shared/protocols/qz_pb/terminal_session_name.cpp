/*
 * Normalizes a session name by decoding it to code points, refusing it if a forbidden one occurs,
 * trimming white space from both ends and encoding the rest as UTF-8 again. Working on code points
 * lets the range tables and the length limit ignore how many bytes a character takes.
 */
#include "shared/protocols/qz_pb/terminal_session_name.h"

#include <cstdint>
#include <vector>

#include <utf8.h>

namespace qz_pb {
namespace {

struct CodePointRange {
    char32_t first;
    char32_t last;
};

// Both ends of a range are inclusive, so a single code point is written as a pair of equal values.
bool inRanges(char32_t cp, const CodePointRange* ranges, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (cp >= ranges[i].first && cp <= ranges[i].last) return true;
    }
    return false;
}

// Control characters and the invisible format characters (soft hyphen,
// bidi controls, zero-width joiners, byte-order mark ...) that would let two
// names look alike or reorder the text around them.
constexpr CodePointRange kRefused[] = {
    {0, 31},       {127, 159},    {173, 173},     {1536, 1539},   {1757, 1757},
    {1807, 1807},  {6068, 6069},  {8203, 8207},   {8234, 8238},   {8288, 8292},
    {8298, 8303},  {65279, 65279}, {65529, 65531},
};

constexpr CodePointRange kTrimmed[] = {
    {32, 32},     {160, 160},   {5760, 5760}, {6158, 6158},   {8192, 8202},
    {8232, 8233}, {8239, 8239}, {8287, 8287}, {12288, 12288},
};

bool isRefused(char32_t cp) { return inRanges(cp, kRefused, std::size(kRefused)); }
bool isTrimmed(char32_t cp) { return inRanges(cp, kTrimmed, std::size(kTrimmed)); }

}  // namespace

std::optional<std::string> normalizeTerminalSessionName(std::string_view name) {
    // Must come before the decoding loop, because utf8::next throws on malformed input.
    if (!utf8::is_valid(name.begin(), name.end())) return std::nullopt;

    std::vector<char32_t> codePoints;
    for (auto it = name.begin(); it != name.end();) {
        const char32_t cp = utf8::next(it, name.end());
        // Refusal runs before trimming, so a newline at the end rejects the name and is not
        // trimmed away.
        if (isRefused(cp)) return std::nullopt;
        codePoints.push_back(cp);
    }

    std::size_t begin = 0;
    std::size_t end = codePoints.size();
    while (begin < end && isTrimmed(codePoints[begin])) ++begin;
    while (end > begin && isTrimmed(codePoints[end - 1])) --end;
    // The limit applies after trimming: 40 letters between two spaces are 42 code points but pass.
    // Equal indexes cover both an empty name and one of white space only.
    if (begin == end || end - begin > kMaxSessionNameCodePoints) return std::nullopt;

    std::string trimmed;
    utf8::utf32to8(codePoints.begin() + static_cast<std::ptrdiff_t>(begin),
                   codePoints.begin() + static_cast<std::ptrdiff_t>(end), std::back_inserter(trimmed));
    return trimmed;
}

}  // namespace qz_pb
