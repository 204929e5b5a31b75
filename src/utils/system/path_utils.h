#pragma once

// Small helpers over path text and lexical path form. Paths hold UTF-8.
// Pure functions apart from the working directory and file status they read;
// safe on any thread; none throws for a file-system error.

#include <cstdint>
#include <filesystem>
#include <string>

namespace utils {

// True when `candidate` lies inside `base` or equals it, compared by
// components after both are made absolute and lexically normal. No link is
// resolved. A base with a trailing separator contains only paths that have
// an empty component at that place.
bool isPathWithin(const std::filesystem::path& base, const std::filesystem::path& candidate);

// Modification time of the path itself (links not followed) in seconds
// since the epoch; 0 when it cannot be read or is not positive.
std::int64_t fileModificationTime(const std::filesystem::path& path);

// The wide text (one code point per unit) as a path; empty when the text
// holds a surrogate or a unit above 0x10FFFF.
std::filesystem::path pathFromWide(const std::wstring& text);

// The path's text when it is non-empty, holds no NUL byte and is valid
// UTF-8. The output is emptied first.
bool pathToUtf8(const std::filesystem::path& path, std::string& out);

// The absolute (joined to the working directory), lexically normal form;
// empty on error. No link is resolved; nothing needs to exist.
std::filesystem::path absoluteNormalPath(const std::filesystem::path& path);

}  // namespace utils
