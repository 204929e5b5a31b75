/*
 * Builds the endpoint and socket names of a terminal, judges whether a runtime folder is private
 * to a user, and normalises display names. The name builders share one prefix, and the variants
 * without a uid pass the effective uid to those that take one. Failure is reported in the result
 * itself: an empty endpoint name, false, or a DisplayNameError.
 */
#include "shared/terminal/terminal_names.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include <utf8.h>

namespace host::business::terminal {
namespace {

constexpr std::size_t kMaxSessionIdLength = 64;

bool isAsciiAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Both ends belong to the range, so a single character is written twice.
struct Range {
    char32_t first;
    char32_t last;
};

// Control characters and invisible format characters: they would let a name
// look like another one, or reorder what a terminal title shows.
constexpr Range kForbidden[] = {
    {0x0000, 0x001F}, {0x007F, 0x009F}, {0x00AD, 0x00AD}, {0x0600, 0x0603}, {0x06DD, 0x06DD},
    {0x070F, 0x070F}, {0x17B4, 0x17B5}, {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x2064},
    {0x206A, 0x206F}, {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB},
};

constexpr Range kWhiteSpace[] = {
    {0x0020, 0x0020}, {0x00A0, 0x00A0}, {0x1680, 0x1680}, {0x180E, 0x180E}, {0x2000, 0x200A},
    {0x2028, 0x2029}, {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000},
};

template <std::size_t N>
bool inRanges(char32_t cp, const Range (&ranges)[N]) {
    return std::any_of(std::begin(ranges), std::end(ranges),
                       [cp](const Range& r) { return cp >= r.first && cp <= r.last; });
}

}  // namespace

// Letters and digits only keep '-' and '/' out of the id: uid 1000 with "abc1" gives
// "orvo-terminal-1000-abc1", where the last '-' always separates uid from id.
std::string muxControlEndpointNameFor(unsigned uid, std::string_view sessionId) {
    if (sessionId.empty() || sessionId.size() > kMaxSessionIdLength ||
        !std::all_of(sessionId.begin(), sessionId.end(), isAsciiAlnum)) {
        return {};
    }
    std::string name(kTerminalNamePrefix);
    name += std::to_string(uid);
    name += '-';
    name += sessionId;
    return name;
}

bool isPrivateRuntimeFolder(const std::string& folder, unsigned uid) {
    const std::size_t slash = folder.find_last_of('/');
    // "/run/user/1000" splits into the parent "/run/user" and its last part. A trailing slash is
    // refused because it would leave that part empty.
    if (folder.empty() || folder[0] != '/' || slash == std::string::npos || slash + 1 == folder.size()) return false;
    const std::string parent = slash == 0 ? "/" : folder.substr(0, slash);
    struct stat base {};
    struct stat own {};
    // lstat does not follow a link in the last component, so a link to a fitting directory fails
    // S_ISDIR.
    return ::lstat(parent.c_str(), &base) == 0 && S_ISDIR(base.st_mode) && base.st_uid == 0 &&
           (base.st_mode & (S_IWGRP | S_IWOTH)) == 0 && ::lstat(folder.c_str(), &own) == 0 && S_ISDIR(own.st_mode) &&
           own.st_uid == uid && (own.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string muxTmpDirectoryFor(unsigned uid) { return "/run/user/" + std::to_string(uid); }

std::string muxTmpDirectory() { return muxTmpDirectoryFor(static_cast<unsigned>(::geteuid())); }

std::string muxControlEndpointName(std::string_view sessionId) {
    return muxControlEndpointNameFor(static_cast<unsigned>(::geteuid()), sessionId);
}

std::string tmuxSocketName(std::string_view muxSessionName) {
    std::string name(kTerminalNamePrefix);
    name += muxSessionName;
    return name;
}

std::vector<std::string> tmuxBaseArguments(std::string_view configPath, std::string_view muxSessionName) {
    // tmux runs a separate server for each -L name, so every multiplexer session name gets its
    // own.
    return {"-L", tmuxSocketName(muxSessionName), "-f", std::string(configPath)};
}

DisplayNameResult normalizeSessionDisplayName(std::string_view bytes) {
    if (bytes.empty()) {
        return DisplayNameError::Empty;
    }
    if (bytes.size() >= (std::size_t{1} << 31) || !utf8::is_valid(bytes.begin(), bytes.end())) {
        return DisplayNameError::InvalidUtf8;
    }
    std::u32string codePoints;
    utf8::utf8to32(bytes.begin(), bytes.end(), std::back_inserter(codePoints));
    // Runs before trimming, so a name ending in a newline is refused, not shortened.
    if (std::any_of(codePoints.begin(), codePoints.end(), [](char32_t cp) { return inRanges(cp, kForbidden); })) {
        return DisplayNameError::ForbiddenCharacter;
    }
    auto isSpace = [](char32_t cp) { return inRanges(cp, kWhiteSpace); };
    const auto first = std::find_if_not(codePoints.begin(), codePoints.end(), isSpace);
    // The backward search stops at first, so a name of white space alone gives first == last. For
    // " ab " the bounds are 1 and 3.
    const auto last = std::find_if_not(codePoints.rbegin(), std::make_reverse_iterator(first), isSpace).base();
    if (first == last) {
        return DisplayNameError::Empty;
    }
    // Counts code points after trimming, not bytes: 40 two-byte letters pass with 80 bytes.
    if (static_cast<std::size_t>(last - first) > kMaxDisplayNameCodePoints) {
        return DisplayNameError::TooLong;
    }
    std::string normalised;
    utf8::utf32to8(first, last, std::back_inserter(normalised));
    return normalised;
}

}  // namespace host::business::terminal
