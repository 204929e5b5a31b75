#pragma once

// Checks for names and relative paths that arrive from outside (a peer, an
// archive, a configuration value) before they become files of ours. Pure
// functions, safe on any thread.

#include <filesystem>

namespace utils {

// True for one harmless file name: a single component, valid UTF-8, not "."
// or "..", no control byte and none of \ / : < > " | ? *, and no reserved
// device stem (CON, PRN, AUX, NUL, COM1-9, LPT1-9, CLOCK$, any case).
bool isSafeFileName(const std::filesystem::path& name);

// True for a relative path whose every component is a safe file name; one
// trailing "/" is allowed, "//" anywhere is not.
bool isSafeRelativePath(const std::filesystem::path& path);

// Joins `relative` to `base` and normalises lexically. True, with the result
// in `out`, only when it stays inside the base; `out` is unchanged otherwise.
bool resolvePathWithin(const std::filesystem::path& base, const std::filesystem::path& relative,
                       std::filesystem::path& out);

}  // namespace utils
