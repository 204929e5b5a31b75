#pragma once

// Stateless text helpers: trimming, splitting and joining, replacing, ASCII
// case handling, percent-decoding, hex and byte-size text, a log-safe summary
// of secrets, natural ordering of wide text, and UTF-8 validation and
// conversion to and from wide text (one code point per wchar_t).
//
// Every function may be called from any thread. None logs; none throws
// except for allocation and length errors of the standard containers.
// Case handling everywhere folds only A-Z and a-z.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace utils::string {

enum class SplitMode : int32_t {
    SkipEmpty = 0,
    KeepEmpty = 1,
};

// Blanks are exactly space, tab, line feed and carriage return.
std::string trimLeftCopy(std::string_view text);
std::string trimRightCopy(std::string_view text);
std::string trimCopy(std::string_view text);
std::wstring trimLeftCopy(std::wstring_view text);
std::wstring trimRightCopy(std::wstring_view text);
std::wstring trimCopy(std::wstring_view text);

// The same with a caller-given set of characters; an empty set removes nothing.
std::string trimLeftCopy(std::string_view text, std::string_view characters);
std::string trimRightCopy(std::string_view text, std::string_view characters);
std::string trimCopy(std::string_view text, std::string_view characters);
std::wstring trimLeftCopy(std::wstring_view text, std::wstring_view characters);
std::wstring trimRightCopy(std::wstring_view text, std::wstring_view characters);
std::wstring trimCopy(std::wstring_view text, std::wstring_view characters);

// An empty text gives no parts; an empty separator gives the whole text.
std::vector<std::string> split(std::string_view text, std::string_view separator,
                               SplitMode mode = SplitMode::SkipEmpty);
std::vector<std::wstring> split(std::wstring_view text, std::wstring_view separator,
                                SplitMode mode = SplitMode::SkipEmpty);
// Cuts at every single character that occurs in `separators`.
std::vector<std::string> splitAny(std::string_view text, std::string_view separators,
                                  SplitMode mode = SplitMode::SkipEmpty);
std::vector<std::wstring> splitAny(std::wstring_view text, std::wstring_view separators,
                                   SplitMode mode = SplitMode::SkipEmpty);

std::string join(const std::vector<std::string>& parts, std::string_view separator);
std::wstring join(const std::vector<std::wstring>& parts, std::wstring_view separator);

// Left to right, non-overlapping, inserted text is not searched again.
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to);
std::wstring replaceAll(std::wstring_view text, std::wstring_view from, std::wstring_view to);

std::string toLowerCopy(std::string_view text);
std::string toUpperCopy(std::string_view text);
std::wstring toLowerCopy(std::wstring_view text);
std::wstring toUpperCopy(std::wstring_view text);

bool equalsIgnoreCase(std::string_view a, std::string_view b);
bool equalsIgnoreCase(std::wstring_view a, std::wstring_view b);

bool contains(std::string_view text, std::string_view needle);
bool contains(std::wstring_view text, std::wstring_view needle);
bool startsWith(std::string_view text, std::string_view prefix);
bool startsWith(std::wstring_view text, std::wstring_view prefix);
bool endsWith(std::string_view text, std::string_view suffix);
bool endsWith(std::wstring_view text, std::wstring_view suffix);
bool containsIgnoreCase(std::string_view text, std::string_view needle);
bool containsIgnoreCase(std::wstring_view text, std::wstring_view needle);
bool startsWithIgnoreCase(std::string_view text, std::string_view prefix);
bool startsWithIgnoreCase(std::wstring_view text, std::wstring_view prefix);
bool endsWithIgnoreCase(std::string_view text, std::string_view suffix);
bool endsWithIgnoreCase(std::wstring_view text, std::wstring_view suffix);

// Percent-decoding of query text; '+' is a space; malformed escapes are kept.
std::string urlDecode(std::string_view text);

// Two lower-case hex digits per byte.
std::string toHex(const uint8_t* data, size_t length);
std::string toHex(const std::vector<uint8_t>& bytes);

// "512 B", "1.50 KB" ... up to "TB"; precision is clamped to 0..9.
std::string formatByteSize(uint64_t bytes, int32_t precision);

// "<empty>", "len=N", or "len=N, prefix=abcd, suffix=wxyz" for texts over 16 bytes.
std::string maskSecretForLog(std::string_view secret);

// Natural order of wide text: digit runs compare as numbers (file9 < file10),
// other runs compare case-insensitively through the collation locale.
bool naturalLess(std::wstring_view a, std::wstring_view b);

// Well-formed UTF-8 (RFC 3629): no overlongs, surrogates or code points
// above U+10FFFF. NUL is valid; the empty text is valid.
bool isValidUtf8(std::string_view text);

// Overwrites a secret's bytes in a way the compiler keeps, then empties it.
void wipeSecret(std::string& secret);

// Conversions report failure as false with an emptied output, or as an
// empty result in the returning forms.
bool utf8ToWide(std::string_view text, std::wstring& output);
std::wstring utf8ToWide(std::string_view text);
bool wideToUtf8(std::wstring_view text, std::string& output);
std::string wideToUtf8(std::wstring_view text);

}  // namespace utils::string
