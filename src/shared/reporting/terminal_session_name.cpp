/*
 * Decodes a typed session name to code points, checks and trims it there, then encodes what is
 * left back to UTF-8. Working on code points makes the length limit count characters of every
 * script alike, whatever their size in bytes. The checks run in a fixed order and the first
 * failure is returned.
 */
#include "shared/reporting/terminal_session_name.h"

#include <utf8.h>

#include <vector>

#include "utils/string/string_utils.h"

namespace shared::reporting {
namespace {

bool isForbidden(char32_t c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == 0xAD || (c >= 0x600 && c <= 0x603) || c == 0x6DD ||
           c == 0x70F || (c >= 0x17B4 && c <= 0x17B5) || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) || (c >= 0x206A && c <= 0x206F) ||
           c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB);
}

bool isTrimmedSpace(char32_t c) {
    return c == 0x20 || c == 0xA0 || c == 0x1680 || c == 0x180E || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
           c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::variant<std::string, SessionNameError> normalizeTerminalSessionName(std::string_view text) {
    if (text.size() >= (std::size_t{1} << 31) || !utils::string::isValidUtf8(text)) {
        return SessionNameError::InvalidUtf8;
    }
    if (text.empty()) return SessionNameError::Empty;
    std::vector<char32_t> codePoints;
    codePoints.reserve(text.size());
    // The unchecked decoder does not validate its input, so it may run only after isValidUtf8 has
    // passed.
    utf8::unchecked::utf8to32(text.begin(), text.end(), std::back_inserter(codePoints));
    // The scan covers the text before trimming, so "ab\n" is refused, not shortened to "ab".
    for (char32_t c : codePoints) {
        if (isForbidden(c)) return SessionNameError::ForbiddenCharacter;
    }
    std::size_t begin = 0;
    std::size_t end = codePoints.size();
    while (begin < end && isTrimmedSpace(codePoints[begin])) ++begin;
    while (end > begin && isTrimmedSpace(codePoints[end - 1])) --end;
    if (begin == end) return SessionNameError::Empty;
    // Counted after trimming: 40 letters with a space at each end decode to 42 code points and
    // still pass.
    if (end - begin > kMaxTerminalSessionNameCodePoints) return SessionNameError::TooLong;
    std::string out;
    utf8::unchecked::utf32to8(codePoints.begin() + begin, codePoints.begin() + end, std::back_inserter(out));
    return out;
}

}  // namespace shared::reporting
