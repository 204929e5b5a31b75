#pragma once

// Dotted version numbers ("1.2.3.4", or "1.2.3" where three parts are
// allowed): validation, parsing, comparison and the three-part form. Each
// part is ASCII digits that fit 32 bits unsigned; nothing else (no sign,
// space or empty part) is accepted. Narrow and wide forms follow the same
// rules. Stateless; safe on any thread; never throws.

#include <cstdint>
#include <string>
#include <string_view>

namespace utils::string {

struct VersionNumber {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t patch = 0;
    std::uint32_t build = 0;  // 0 for a three-part version
};

// On false `out` is untouched.
bool parseVersion(std::string_view text, VersionNumber& out, bool allowThreeParts);
bool parseVersion(std::wstring_view text, VersionNumber& out, bool allowThreeParts);
bool isVersionString(std::string_view text, bool allowThreeParts);
bool isVersionString(std::wstring_view text, bool allowThreeParts);

// -1, 0 or 1.
int compareVersion(const VersionNumber& a, const VersionNumber& b);

// False whenever either text is not a valid version.
bool versionLess(std::string_view a, std::string_view b, bool allowThreeParts);
bool versionLess(std::wstring_view a, std::wstring_view b, bool allowThreeParts);
bool versionLessOrEqual(std::string_view a, std::string_view b, bool allowThreeParts);
bool versionLessOrEqual(std::wstring_view a, std::wstring_view b, bool allowThreeParts);
bool versionGreaterOrEqual(std::string_view a, std::string_view b, bool allowThreeParts);
bool versionGreaterOrEqual(std::wstring_view a, std::wstring_view b, bool allowThreeParts);

// The text up to its third "." for four parts, the whole text for three,
// empty when it is not a valid three- or four-part version.
std::string toThreePartVersion(std::string_view text);
std::wstring toThreePartVersion(std::wstring_view text);

}  // namespace utils::string
