#include "utils/string/version.h"

#include <array>
#include <limits>
#include <optional>

namespace utils::string {
namespace {

constexpr std::uint32_t kPartMax = std::numeric_limits<std::uint32_t>::max();

template <typename Char>
bool parseParts(std::basic_string_view<Char> text, VersionNumber& out, bool allowThreeParts) {
    if (text.empty()) {
        return false;
    }
    std::array<std::uint32_t, 4> parts{};
    std::size_t stored = 0;
    std::uint32_t value = 0;
    bool digitSeen = false;
    for (const Char c : text) {
        if (c >= Char('0') && c <= Char('9')) {
            const auto digit = static_cast<std::uint32_t>(c - Char('0'));
            if (value > (kPartMax - digit) / 10) {
                return false;
            }
            value = value * 10 + digit;
            digitSeen = true;
        } else if (c == Char('.')) {
            if (!digitSeen || stored == 3) {
                return false;
            }
            parts[stored++] = value;
            value = 0;
            digitSeen = false;
        } else {
            return false;
        }
    }
    if (!digitSeen) {
        return false;  // ends with "."
    }
    parts[stored++] = value;
    if (stored != 4 && !(allowThreeParts && stored == 3)) {
        return false;
    }
    out = VersionNumber{parts[0], parts[1], parts[2], parts[3]};
    return true;
}

template <typename Char>
std::optional<int> compareTexts(std::basic_string_view<Char> a, std::basic_string_view<Char> b,
                                bool allowThreeParts) {
    VersionNumber left;
    VersionNumber right;
    if (!parseParts(a, left, allowThreeParts) || !parseParts(b, right, allowThreeParts)) {
        return std::nullopt;
    }
    return compareVersion(left, right);
}

template <typename Char>
std::basic_string<Char> threePartForm(std::basic_string_view<Char> text) {
    VersionNumber ignored;
    if (!parseParts(text, ignored, true)) {
        return {};
    }
    std::size_t dots = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == Char('.') && ++dots == 3) {
            return std::basic_string<Char>(text.substr(0, i));
        }
    }
    return std::basic_string<Char>(text);
}

}  // namespace

bool parseVersion(std::string_view text, VersionNumber& out, bool allowThreeParts) {
    return parseParts(text, out, allowThreeParts);
}

bool parseVersion(std::wstring_view text, VersionNumber& out, bool allowThreeParts) {
    return parseParts(text, out, allowThreeParts);
}

bool isVersionString(std::string_view text, bool allowThreeParts) {
    VersionNumber ignored;
    return parseParts(text, ignored, allowThreeParts);
}

bool isVersionString(std::wstring_view text, bool allowThreeParts) {
    VersionNumber ignored;
    return parseParts(text, ignored, allowThreeParts);
}

int compareVersion(const VersionNumber& a, const VersionNumber& b) {
    const std::array<std::uint32_t, 4> left{a.major, a.minor, a.patch, a.build};
    const std::array<std::uint32_t, 4> right{b.major, b.minor, b.patch, b.build};
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (left[i] != right[i]) {
            return left[i] < right[i] ? -1 : 1;
        }
    }
    return 0;
}

bool versionLess(std::string_view a, std::string_view b, bool allowThreeParts) {
    return compareTexts(a, b, allowThreeParts).value_or(0) < 0;
}

bool versionLess(std::wstring_view a, std::wstring_view b, bool allowThreeParts) {
    return compareTexts(a, b, allowThreeParts).value_or(0) < 0;
}

bool versionLessOrEqual(std::string_view a, std::string_view b, bool allowThreeParts) {
    return compareTexts(a, b, allowThreeParts).value_or(1) <= 0;
}

bool versionLessOrEqual(std::wstring_view a, std::wstring_view b, bool allowThreeParts) {
    return compareTexts(a, b, allowThreeParts).value_or(1) <= 0;
}

bool versionGreaterOrEqual(std::string_view a, std::string_view b, bool allowThreeParts) {
    return compareTexts(a, b, allowThreeParts).value_or(-1) >= 0;
}

bool versionGreaterOrEqual(std::wstring_view a, std::wstring_view b, bool allowThreeParts) {
    return compareTexts(a, b, allowThreeParts).value_or(-1) >= 0;
}

std::string toThreePartVersion(std::string_view text) {
    return threePartForm(text);
}

std::wstring toThreePartVersion(std::wstring_view text) {
    return threePartForm(text);
}

}  // namespace utils::string
