#pragma once

// Everyday file work over the standard file-system library in its
// error-code form: queries, creating and removing, copying and walking
// trees. Results are the only failure signals; nothing logs. Stateless and
// safe on any thread (two walks over one tree see each other's changes in
// no defined order).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>
#include <system_error>
#include <vector>

namespace utils {

// --- Queries (links followed; false, -1 or empty for an empty path) ---

// Size in bytes; -1 on any error and for a directory.
std::int64_t fileSize(const std::filesystem::path& path);
// False for a negative expected size; else fileSize(path) == expected.
bool hasFileSize(const std::filesystem::path& path, std::int64_t expected);
// Any file type; a dangling link does not exist.
bool pathExists(const std::filesystem::path& path);
bool isDirectory(const std::filesystem::path& path);
// Exists, or cannot be checked because a directory on the way is not
// searchable (EACCES).
bool pathMayExist(const std::filesystem::path& path);
// "exists=1, size=12" style text for log lines.
std::string describeFileState(const std::filesystem::path& path);
// Extension .exe or .dll, ignoring ASCII case.
bool hasExecutableOrLibraryExtension(const std::filesystem::path& path);
// Last components of a directory's entries in directory order; empty for a
// non-directory or on any error.
std::vector<std::filesystem::path> listDirectoryNames(const std::filesystem::path& directory);
// Moves the read position to `offset` (0 leaves the stream alone); false
// for an offset outside 0..size or a stream that fails.
bool seekInputTo(std::istream& input, std::int64_t offset, std::int64_t size);

// --- Changes ---

// Makes sure the path is a directory, creating missing parents. EINVAL for
// an empty path, ENOTDIR when something else is in the way.
bool ensureDirectory(const std::filesystem::path& path);
bool ensureDirectory(const std::filesystem::path& path, std::error_code& error);
// True when the path has no parent part, else ensureDirectory(parent).
bool ensureParentDirectory(const std::filesystem::path& path);
// Removes a file or an empty directory; true when it is gone or never was.
bool removeFileIfExists(const std::filesystem::path& path);
// Removes a directory and everything in it; true for a missing path, false
// for something that is not a directory.
bool removeDirectoryTree(const std::filesystem::path& path);
// Copies one file over the target, creating the target's directory.
bool copyFileReplacing(const std::filesystem::path& source, const std::filesystem::path& target,
                       std::error_code& error);
bool copyFileReplacing(const std::filesystem::path& source, const std::filesystem::path& target);

// Called with a file's path and its path relative to the walk's root;
// returning false stops the walk.
using RegularFileCallback =
    std::function<bool(const std::filesystem::path& path, const std::filesystem::path& relative)>;

// Calls `callback` for every regular file below `root` (links to files
// count, links to directories are not entered). With `skipShortcuts`, files
// ending in ".lnk" (any case) are skipped. True when the walk ended or the
// callback stopped it; false for a bad root or a file-system error.
// Exceptions of the callback pass through.
bool forEachRegularFile(const std::filesystem::path& root, const RegularFileCallback& callback,
                        bool skipShortcuts);

// Copies the tree below `source` into `target` without overwriting: an
// existing file of the same relative path stops the copy with false.
bool copyDirectoryTree(const std::filesystem::path& source, const std::filesystem::path& target);

// True when every .exe and .dll file below `directory` has a file of the
// same size at the same relative path below `other`. Files below a
// directory whose name is in `excludedDirectoryNames` (ASCII case ignored)
// are left out.
bool matchBinarySizes(const std::filesystem::path& directory, const std::filesystem::path& other,
                      const std::vector<std::wstring>& excludedDirectoryNames);

}  // namespace utils
