/*
 * Converts between the lines of an INI settings file and a flat list of entries, and between
 * stored value texts and typed values. parseIniText unescapes names and joins section and key into
 * one path but leaves each value encoded; formatIniText splits the paths again and writes those
 * values as they stand. Encoding and decoding of strings pass through UTF-16, because the escapes
 * stand for UTF-16 units. Numbers are parsed without regard to the process locale, and names are
 * compared with ASCII folding, so results do not depend on the environment.
 */
#include "utils/system/settings_format.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <unordered_map>

namespace utils::detail {
namespace {

constexpr char16_t kReplacement = 0xFFFD;
constexpr char kLineBreak[] = "\r\n";
// The backslashes are doubled, so this matches the escape text as it stands in the file, 19
// characters, and not the bytes it denotes.
constexpr std::string_view kFloatVariantPrefix = "@Variant(\\0\\0\\0\\x87";

char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoreAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i])) {
            return false;
        }
    }
    return true;
}

// The ASCII case-folded form, as a key for lookups that ignore ASCII case.
std::string foldedKey(std::string_view text) {
    std::string folded(text);
    for (char& c : folded) {
        c = asciiLower(c);
    }
    return folded;
}

bool startsWithIgnoreAsciiCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalsIgnoreAsciiCase(text.substr(0, prefix.size()), prefix);
}

int hexValue(char32_t c) {
    if (c >= '0' && c <= '9') {
        return static_cast<int>(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<int>(c - 'a' + 10);
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<int>(c - 'A' + 10);
    }
    return -1;
}

bool isHexDigit(char32_t c) {
    return hexValue(c) >= 0;
}

void appendHexUpper(std::string& out, unsigned value, int digits) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
        out.push_back(kDigits[(value >> shift) & 15]);
    }
}

// "\x" and the unit in lower-case hex without leading zeros.
void appendHexEscape(std::string& out, char16_t unit) {
    static constexpr char kDigits[] = "0123456789abcdef";
    out.append("\\x");
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
        const unsigned digit = (static_cast<unsigned>(unit) >> shift) & 15;
        // Zeros are skipped until the first other digit, so 0x00E9 gives \xe9; the last digit is
        // written in any case, so 0 gives \x0.
        if (digit != 0 || started || shift == 0) {
            out.push_back(kDigits[digit]);
            started = true;
        }
    }
}

bool isGeneralName(std::string_view name) {
    return equalsIgnoreAsciiCase(name, "general");
}

// The view points into keyPath, which must outlive it. "a/b/c" gives "a"; a path without a slash
// gives an empty name, which stands for the root section.
std::string_view sectionOf(std::string_view keyPath) {
    const std::size_t slash = keyPath.find('/');
    return slash == std::string_view::npos ? std::string_view() : keyPath.substr(0, slash);
}

// The line without a comment: the first ';' outside double quotes that is not
// behind a backslash ends it.
std::string_view stripComment(std::string_view line) {
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\\') {
            // Steps over the escaped character, so \" does not toggle the quotes and \; does not
            // start a comment.
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ';' && !quoted) {
            return line.substr(0, i);
        }
    }
    return line;
}

// Plain bytes of a stored value: UTF-8 when it round-trips, Latin-1 otherwise.
void appendPlainBytes(std::u16string& units, std::string_view bytes) {
    if (bytes.empty()) {
        return;
    }
    std::u16string converted = utf8ToUtf16(bytes);
    // Malformed input turns into U+FFFD and comes back as different bytes. A lone E9, for example,
    // returns as EF BF BD, so it is taken as Latin-1 and becomes U+00E9. One bad sequence switches
    // the whole run to Latin-1.
    if (utf16ToUtf8(converted) == bytes) {
        units += converted;
        return;
    }
    for (char c : bytes) {
        units.push_back(static_cast<unsigned char>(c));
    }
}

// The C library's number parsing without the process locale's decimal point.
locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// The number part after trimming and one optional '+', or an empty optional
// when the text is not one whole decimal number (or an infinity/NaN word).
std::optional<std::string_view> numberBody(std::string_view text, std::string& trimmed) {
    // The returned view points into trimmed, so the caller supplies that string and keeps it alive
    // while using the result.
    trimmed = trimSpacesAndTabs(text);
    std::string_view body = trimmed;
    if (!body.empty() && body.front() == '+') {
        body.remove_prefix(1);
    }
    if (body.empty()) {
        return std::nullopt;
    }
    double ignored = 0;
    const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), ignored,
                                              std::chars_format::general);
    // An out-of-range result is let through: "1e999" is well formed, and the caller's strtod_l or
    // strtof_l settles its value. Trailing text such as in "12px" leaves end short of the body and
    // is refused.
    if (error == std::errc::invalid_argument || end != body.data() + body.size()) {
        return std::nullopt;
    }
    return body;
}

// The target type sets the range, and a value outside it reads as 0 instead of being clamped:
// "2147483648" gives 0 as a 32-bit integer and 2147483648 as a 64-bit one. A second plus sign, as
// in "++5", also gives 0.
template <typename Integer>
Integer parseIntegerText(std::string_view text) {
    std::string trimmed = trimSpacesAndTabs(text);
    std::string_view body = trimmed;
    if (!body.empty() && body.front() == '+') {
        body.remove_prefix(1);
    }
    // from_chars takes an optional '-' and digits; '+' and blanks are refused.
    if (body.empty() || body.front() == '+') {
        return 0;
    }
    Integer value = 0;
    const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value, 10);
    if (error != std::errc() || end != body.data() + body.size()) {
        return 0;
    }
    return value;
}

}  // namespace

std::string trimSpacesAndTabs(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const std::size_t last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

// Each sequence yields one unit, or two for code points above U+FFFF. A malformed one yields
// U+FFFD and decoding goes on, unless the text ended inside it.
std::u16string utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    const std::size_t n = utf8.size();
    std::size_t i = 0;
    while (i < n) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        }
        std::size_t length = 0;
        char32_t codePoint = 0;
        if (lead >= 0xC0 && lead <= 0xDF) {
            length = 2;
            codePoint = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            codePoint = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF7) {
            length = 4;
            codePoint = lead & 0x07;
        } else {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        std::size_t j = 1;
        bool broken = false;
        for (; j < length; ++j) {
            if (i + j >= n) {
                // Cut off by the end: one replacement for the rest.
                out.push_back(kReplacement);
                return out;
            }
            const auto next = static_cast<unsigned char>(utf8[i + j]);
            if (next < 0x80 || next > 0xBF) {
                broken = true;
                break;
            }
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        if (broken) {
            // The offending byte is consumed with the sequence.
            out.push_back(kReplacement);
            // With E2 41 42, j is 1 at the offending 41, so i moves by two: the result is U+FFFD
            // and then B, and the 41 is lost.
            i += j + 1;
            continue;
        }
        i += length;
        if ((codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF) {
            out.push_back(kReplacement);
        } else if (codePoint > 0xFFFF) {
            // U+1F600 leaves 0xF600, whose upper ten bits give D83D and lower ten bits DE00.
            codePoint -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (codePoint >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(codePoint));
        }
    }
    return out;
}

// Encodes the value it is given without checking it; utf16ToUtf8 replaces unpaired surrogates
// before calling. U+20AC takes the three-byte branch and gives E2 82 AC.
void appendUtf8(char32_t codePoint, std::string& text) {
    if (codePoint < 0x80) {
        text.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        text.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        text.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        text.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        text.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        text.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        text.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

std::string utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        const char16_t unit = utf16[i];
        // A high surrogate counts only together with a low one right after it; the length check
        // comes before the reads of the next unit, so the last unit is not read past.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            const char32_t codePoint = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                                       (static_cast<char32_t>(utf16[i + 1]) - 0xDC00);
            appendUtf8(codePoint, out);
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            appendUtf8(kReplacement, out);
        } else {
            appendUtf8(unit, out);
        }
    }
    return out;
}

std::string normalizeKeyPath(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        // Drops leading slashes and repeats, so at most one trailing slash is left for the check
        // after the loop: "//a//b/" becomes "a/b/" and then "a/b".
        if (c == '/' && (out.empty() || out.back() == '/')) {
            continue;
        }
        out.push_back(c);
    }
    if (!out.empty() && out.back() == '/') {
        out.pop_back();
    }
    return out;
}

std::string joinKeyPath(std::string_view group, std::string_view key) {
    std::string normalizedGroup = normalizeKeyPath(group);
    std::string normalizedKey = normalizeKeyPath(key);
    if (normalizedGroup.empty()) {
        return normalizedKey;
    }
    if (normalizedKey.empty()) {
        return normalizedGroup;
    }
    return normalizedGroup + "/" + normalizedKey;
}

bool keyPathEquals(std::string_view a, std::string_view b) {
    return equalsIgnoreAsciiCase(a, b);
}

bool entryInGroup(const SettingsEntry& entry, std::string_view normalizedGroup) {
    const std::string_view path = entry.keyPath;
    if (normalizedGroup.empty()) {
        return path.find('/') == std::string_view::npos;
    }
    if (equalsIgnoreAsciiCase(path, normalizedGroup)) {
        return true;
    }
    // The slash at this position keeps group "a" from taking in "ab/c". The group must already be
    // normalized: with a trailing slash the position would be off by one.
    return path.size() > normalizedGroup.size() && path[normalizedGroup.size()] == '/' &&
           startsWithIgnoreAsciiCase(path, normalizedGroup);
}

// Works on UTF-16 units: a space becomes %20, U+20AC becomes %U20AC, and a character above U+FFFF
// becomes two %U groups, which unescapeKey joins again. The slash is written as a backslash, while
// a real backslash becomes %5C, so the two stay apart.
std::string escapeKey(std::string_view utf8) {
    std::string out;
    for (char16_t unit : utf8ToUtf16(utf8)) {
        if (unit == '/') {
            out.push_back('\\');
        } else if ((unit >= 'A' && unit <= 'Z') || (unit >= 'a' && unit <= 'z') || (unit >= '0' && unit <= '9') ||
                   unit == '-' || unit == '.' || unit == '_') {
            out.push_back(static_cast<char>(unit));
        } else if (unit <= 0xFF) {
            out.push_back('%');
            appendHexUpper(out, unit, 2);
        } else {
            out.append("%U");
            appendHexUpper(out, unit, 4);
        }
    }
    return out;
}

std::string unescapeKey(std::string_view fileText) {
    std::u16string units;
    units.reserve(fileText.size());
    const std::size_t n = fileText.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char c = fileText[i];
        if (c == '%' && n - i - 1 >= 2) {
            // The wide form needs U and four digits after the percent sign, five characters in
            // all; when fewer are left, the narrow form is tried.
            const bool wide = fileText[i + 1] == 'U' && n - i - 1 >= 5;
            const std::size_t start = wide ? i + 2 : i + 1;
            const std::size_t digits = wide ? 4 : 2;
            unsigned value = 0;
            bool allHex = true;
            for (std::size_t k = 0; k < digits; ++k) {
                const int digit = hexValue(static_cast<unsigned char>(fileText[start + k]));
                if (digit < 0) {
                    allHex = false;
                    break;
                }
                value = value * 16 + static_cast<unsigned>(digit);
            }
            if (allHex) {
                units.push_back(static_cast<char16_t>(value));
                i = start + digits - 1;
                continue;
            }
            // Not an escape: the percent sign stays, and the characters after it are read on their
            // own.
            units.push_back('%');
        } else if (c == '\\') {
            units.push_back('/');
        } else {
            // Raw bytes are taken as Latin-1, so an unescaped C3 A9 reads as two characters, not
            // as one.
            units.push_back(static_cast<unsigned char>(c));
        }
    }
    return utf16ToUtf8(units);
}

std::string encodeStringValue(std::string_view utf8, bool utf8Values) {
    std::u16string units = utf8ToUtf16(utf8);
    if (units.find(u'\0') != std::u16string::npos) {
        // Marks text that contains a NUL; decodeStringValue takes the wrapper off again.
        units = u"@String(" + units + u")";
    } else if (!units.empty() && units.front() == '@') {
        // A doubled @ keeps plain text such as "@Invalid()" from being read back as a special
        // form; decodeStringValue removes one.
        units.insert(units.begin(), u'@');
    }

    std::string out;
    out.reserve(units.size() + 8);
    bool needsQuotes = false;
    bool escapeHexDigit = false;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        // After "\0" or "\x.." a hex digit would be read as part of the escape.
        if (escapeHexDigit && isHexDigit(unit)) {
            // The flag stays set here, so a whole run of hex digits is escaped: unit 1 followed by
            // "ab" gives \x1\x61\x62.
            appendHexEscape(out, unit);
            continue;
        }
        escapeHexDigit = false;
        switch (unit) {
            case 0:
                out.append("\\0");
                escapeHexDigit = true;
                continue;
            case 0x07: out.append("\\a"); continue;
            case 0x08: out.append("\\b"); continue;
            case 0x09: out.append("\\t"); continue;
            case 0x0A: out.append("\\n"); continue;
            case 0x0B: out.append("\\v"); continue;
            case 0x0C: out.append("\\f"); continue;
            case 0x0D: out.append("\\r"); continue;
            case '"':
            case '\\':
                out.push_back('\\');
                out.push_back(static_cast<char>(unit));
                continue;
            default:
                break;
        }
        if (unit < 0x20 || unit == 0x7F || (unit >= 0x80 && !utf8Values)) {
            appendHexEscape(out, unit);
            escapeHexDigit = true;
        } else if (unit >= 0x80) {
            if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
                units[i + 1] <= 0xDFFF) {
                out += utf16ToUtf8(std::u16string_view(&units[i], 2));
                ++i;
            } else {
                out += utf16ToUtf8(std::u16string_view(&units[i], 1));
            }
        } else {
            if (unit == ',' || unit == ';' || unit == '=') {
                needsQuotes = true;
            }
            out.push_back(static_cast<char>(unit));
        }
    }
    // Spaces at either end need quotes too, because parseIniText trims the value.
    if (needsQuotes || (!out.empty() && (out.front() == ' ' || out.back() == ' '))) {
        out = "\"" + out + "\"";
    }
    return out;
}

std::optional<std::string> decodeStringValue(std::string_view stored) {
    // encodeStringValue escapes quotes that belong to the text, so in its output a plain pair at
    // both ends is the wrapper.
    if (stored.size() >= 2 && stored.front() == '"' && stored.back() == '"') {
        stored = stored.substr(1, stored.size() - 2);
    }
    std::u16string units;
    units.reserve(stored.size());
    const std::size_t n = stored.size();
    std::size_t plainStart = 0;
    std::size_t i = 0;
    while (i < n) {
        if (stored[i] != '\\' || i + 1 >= n) {
            ++i;
            continue;
        }
        // Plain bytes are converted run by run, not singly, so that a multi-byte UTF-8 sequence
        // reaches the round-trip test whole.
        appendPlainBytes(units, stored.substr(plainStart, i - plainStart));
        const char next = stored[i + 1];
        i += 2;
        switch (next) {
            case 'a': units.push_back(0x07); break;
            case 'b': units.push_back(0x08); break;
            case 't': units.push_back(0x09); break;
            case 'n': units.push_back(0x0A); break;
            case 'v': units.push_back(0x0B); break;
            case 'f': units.push_back(0x0C); break;
            case 'r': units.push_back(0x0D); break;
            case '0': units.push_back(0); break;
            case 'x': {
                unsigned value = 0;
                std::size_t digits = 0;
                // At most four digits belong to one escape, the width of a unit: \x20acb gives
                // U+20AC and then the letter b.
                while (digits < 4 && i < n && isHexDigit(static_cast<unsigned char>(stored[i]))) {
                    value = value * 16 + static_cast<unsigned>(hexValue(static_cast<unsigned char>(stored[i])));
                    ++digits;
                    ++i;
                }
                units.push_back(digits == 0 ? u'x' : static_cast<char16_t>(value));
                break;
            }
            default:
                units.push_back(static_cast<unsigned char>(next));
                break;
        }
        plainStart = i;
    }
    appendPlainBytes(units, stored.substr(plainStart));

    std::string text = utf16ToUtf8(units);
    if (text == "@Invalid()") {
        return std::nullopt;
    }
    if (text.compare(0, 2, "@@") == 0) {
        text.erase(0, 1);
    } else if (text.size() >= 9 && text.compare(0, 8, "@String(") == 0 && text.back() == ')') {
        // Nine is the length of "@String(" plus the closing parenthesis; the text between them may
        // be empty.
        text = text.substr(8, text.size() - 9);
    }
    return text;
}

std::string formatDoubleText(double value) {
    // to_chars with a precision prints as printf's %.17g in the C locale,
    // whatever the process locale's decimal point is.
    char buffer[64];
    // Seventeen significant digits bring a finite double back unchanged, at the cost of forms such
    // as 0.10000000000000001 for 0.1. to_chars writes no terminator, so result.ptr marks the end.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 17);
    return std::string(buffer, result.ptr);
}

std::int32_t parseInt32Text(std::string_view text) {
    return parseIntegerText<std::int32_t>(text);
}

std::int64_t parseInt64Text(std::string_view text) {
    return parseIntegerText<std::int64_t>(text);
}

double parseDoubleText(std::string_view text) {
    std::string trimmed;
    const auto body = numberBody(text, trimmed);
    if (!body) {
        return 0.0;
    }
    // from_chars has validated the form; strtod also gives infinity for an
    // overflowing value as the C library does.
    return strtod_l(std::string(*body).c_str(), nullptr, cLocale());
}

bool parseBoolText(std::string_view text) {
    // No trimming and no number parsing: "00", "no" and " false" all read as true.
    return !(text.empty() || text == "0" || equalsIgnoreAsciiCase(text, "false"));
}

// Tries the serialized form first and falls back to number text when its prefix, end or payload
// length does not fit. The result is empty only for "@Invalid()"; other text that is not a number
// gives 0.
std::optional<float> readFloatValue(std::string_view stored) {
    if (stored.size() >= 21 && stored.substr(0, kFloatVariantPrefix.size()) == kFloatVariantPrefix &&
        stored.back() == ')') {
        const std::string_view escaped =
            stored.substr(kFloatVariantPrefix.size(), stored.size() - kFloatVariantPrefix.size() - 1);
        std::string bytes;
        for (std::size_t i = 0; i < escaped.size(); ++i) {
            if (escaped[i] == '\\' && i + 1 < escaped.size() && escaped[i + 1] == 'x' && i + 2 < escaped.size() &&
                isHexDigit(static_cast<unsigned char>(escaped[i + 2]))) {
                unsigned value = static_cast<unsigned>(hexValue(static_cast<unsigned char>(escaped[i + 2])));
                // At most two digits make one byte here, unlike the four of decodeStringValue,
                // because the payload is a byte sequence.
                i += 2;
                if (i + 1 < escaped.size() && isHexDigit(static_cast<unsigned char>(escaped[i + 1]))) {
                    value = value * 16 + static_cast<unsigned>(hexValue(static_cast<unsigned char>(escaped[i + 1])));
                    ++i;
                }
                bytes.push_back(static_cast<char>(value));
            } else if (escaped[i] == '\\' && i + 1 < escaped.size() && escaped[i + 1] == '0') {
                bytes.push_back('\0');
                ++i;
            } else {
                bytes.push_back(escaped[i]);
            }
        }
        // A float takes four bytes, most significant first. After the prefix, ?\x80\0\0 gives 3F
        // 80 00 00, so bits is 0x3F800000 and the result 1.0.
        if (bytes.size() == 4) {
            std::uint32_t bits = 0;
            for (char b : bytes) {
                bits = (bits << 8) | static_cast<unsigned char>(b);
            }
            float value = 0;
            std::memcpy(&value, &bits, sizeof value);
            return value;
        }
    }
    const std::optional<std::string> decoded = decodeStringValue(stored);
    if (!decoded) {
        return std::nullopt;
    }
    std::string trimmed;
    const auto body = numberBody(*decoded, trimmed);
    if (!body) {
        return 0.0f;
    }
    return strtof_l(std::string(*body).c_str(), nullptr, cLocale());
}

// The section carries over from line to line until the next usable header, and lines before the
// first header belong to the root section. A malformed line is skipped without ending the parse.
SettingsEntryList parseIniText(const std::vector<std::string>& lines) {
    SettingsEntryList entries;
    // Entry positions by folded key path: a long file must not cost a scan
    // of every earlier entry per line.
    std::unordered_map<std::string, std::size_t> positions;
    std::string section;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        std::string_view line = lines[index];
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (index == 0 && line.size() >= 3 && line.substr(0, 3) == "\xEF\xBB\xBF") {
            line.remove_prefix(3);
        }
        const std::string content = trimSpacesAndTabs(stripComment(line));
        if (content.empty()) {
            continue;
        }
        if (content.front() == '[') {
            // Text after the first closing bracket is ignored; a header without one leaves the
            // current section in force.
            const std::size_t close = content.find(']');
            if (close == std::string::npos) {
                continue;
            }
            const std::string name = trimSpacesAndTabs(std::string_view(content).substr(1, close - 1));
            if (isGeneralName(name)) {
                // The root section has an empty name, so its keys are joined without a section in
                // front.
                section.clear();
            } else if (name.size() == 8 && name.front() == '%' && isGeneralName(std::string_view(name).substr(1))) {
                // [%General] names a real section called General, kept apart from the root.
                // unescapeKey would leave the percent sign in place, since Ge is not hex.
                section = "General";
            } else {
                section = unescapeKey(name);
            }
            continue;
        }
        // The first equals sign divides key and value; escapeKey writes one inside a key as %3D,
        // so later ones belong to the value.
        const std::size_t equals = content.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        const std::string key = unescapeKey(trimSpacesAndTabs(std::string_view(content).substr(0, equals)));
        std::string keyPath = joinKeyPath(section, key);
        if (keyPath.empty()) {
            continue;
        }
        std::string value = trimSpacesAndTabs(std::string_view(content).substr(equals + 1));
        const auto [position, added] = positions.try_emplace(foldedKey(keyPath), entries.size());
        if (added) {
            entries.push_back({std::move(keyPath), std::move(value)});
        } else {
            // A repeated key keeps the place of its first line but takes the spelling and value of
            // its last.
            SettingsEntry& entry = entries[position->second];
            entry.keyPath = std::move(keyPath);
            entry.value = std::move(value);
        }
    }
    return entries;
}

// Groups entries by first path component, in one pass, then writes the groups. Section names are
// views into the entries' paths and the lists hold pointers to the entries, so the input must stay
// unchanged until the function returns.
std::string formatIniText(const SettingsEntryList& entries) {
    struct Section {
        std::string_view name;
        std::vector<const SettingsEntry*> entries;
    };
    std::vector<Section> sections;
    std::unordered_map<std::string, std::size_t> positions;  // by folded name
    for (const SettingsEntry& entry : entries) {
        const std::string_view name = sectionOf(entry.keyPath);
        // Names that differ in ASCII case share one section, which keeps the spelling met first.
        const auto [position, added] = positions.try_emplace(foldedKey(name), sections.size());
        if (added) {
            sections.push_back({name, {}});
        }
        sections[position->second].entries.push_back(&entry);
    }

    std::string out;
    for (std::size_t s = 0; s < sections.size(); ++s) {
        const Section& section = sections[s];
        if (s > 0) {
            out.append(kLineBreak);
        }
        if (section.name.empty()) {
            out.append("[General]");
        } else if (isGeneralName(section.name)) {
            // A section really called General needs the percent sign, or parseIniText would read
            // its keys into the root.
            out.append("[%General]");
        } else {
            out.append("[").append(escapeKey(section.name)).append("]");
        }
        out.append(kLineBreak);
        for (const SettingsEntry* entry : section.entries) {
            // The offset also holds for an entry whose section differs in case, because folding
            // keeps the length. For "a/b/c" it skips "a/", and escapeKey then writes b\c.
            const std::string_view key = section.name.empty()
                                             ? std::string_view(entry->keyPath)
                                             : std::string_view(entry->keyPath).substr(section.name.size() + 1);
            out.append(escapeKey(key)).append("=").append(entry->value).append(kLineBreak);
        }
    }
    return out;
}

}  // namespace utils::detail
