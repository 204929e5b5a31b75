/*
 * Compares paths by their text, reads one file time and converts path text between wide and UTF-8
 * strings. The containment check puts both sides through the same normal form first, so relative
 * spellings and dot components do not affect it. Failures come back as an empty path, zero or
 * false.
 */
#include "utils/system/path_utils.h"

#include "utils/string/string_utils.h"

#include <system_error>

#include <sys/stat.h>

namespace utils {

std::filesystem::path absoluteNormalPath(const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error || absolute.empty()) {
        return {};
    }
    return absolute.lexically_normal();
}

bool isPathWithin(const std::filesystem::path& base, const std::filesystem::path& candidate) {
    const std::filesystem::path normalBase = absoluteNormalPath(base);
    const std::filesystem::path normalCandidate = absoluteNormalPath(candidate);
    // An empty base has no components, so without this return the loop would accept every
    // candidate.
    if (normalBase.empty() || normalCandidate.empty()) {
        return false;
    }
    auto candidateIt = normalCandidate.begin();
    // Whole components are compared, not characters: /a/bc starts with the text /a/b, but its
    // component bc differs from b.
    for (const std::filesystem::path& component : normalBase) {
        if (candidateIt == normalCandidate.end() || *candidateIt != component) {
            return false;
        }
        ++candidateIt;
    }
    return true;
}

std::int64_t fileModificationTime(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || st.st_mtim.tv_sec <= 0) {
        return 0;
    }
    return static_cast<std::int64_t>(st.st_mtim.tv_sec);
}

std::filesystem::path pathFromWide(const std::wstring& text) {
    std::string utf8;
    if (!string::wideToUtf8(text, utf8)) {
        return {};
    }
    return std::filesystem::path(std::move(utf8));
}

bool pathToUtf8(const std::filesystem::path& path, std::string& out) {
    out.clear();
    const std::string& text = path.native();
    // NUL needs its own test: it is valid UTF-8, yet system calls would end the path there.
    if (text.empty() || text.find('\0') != std::string::npos || !string::isValidUtf8(text)) {
        return false;
    }
    out = text;
    return true;
}

}  // namespace utils
