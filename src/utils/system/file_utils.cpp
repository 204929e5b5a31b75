/*
 * Wraps std::filesystem so that failures come back as return values or error codes. The three tree
 * operations share walkTree and differ in what their visitor does and in how they read an early
 * stop: a success for forEachRegularFile, a failure for copyDirectoryTree, and for
 * matchBinarySizes a failure recorded in a separate flag. Status queries that must tell a missing
 * path from an unreadable one go through statusOf. Nothing is locked, so a path can change between
 * a check and the step that relies on it.
 */
#include "utils/system/file_utils.h"

#include "utils/string/string_utils.h"

#include <istream>
#include <new>

namespace fs = std::filesystem;

namespace utils {
namespace {

// Walks `root` with the standard recursive iterator (links to directories
// are not entered) and hands every entry to `visit`, which returns false to
// stop. Returns false when the root cannot be opened or the iterator
// reports an error.
template <typename Visit>
bool walkTree(const fs::path& root, Visit&& visit, bool& stopped) {
    // Set apart from the return value because a walk ended by the visitor also returns true;
    // callers that treat a stop as failure must look at this flag.
    stopped = false;
    std::error_code error;
    fs::recursive_directory_iterator it(root, error);
    if (error) {
        return false;
    }
    for (const fs::recursive_directory_iterator end; it != end; it.increment(error)) {
        if (error) {
            return false;
        }
        if (!visit(*it)) {
            stopped = true;
            return true;
        }
    }
    // A failed increment turns the iterator into the end iterator, so the loop finishes as if the
    // tree were done. The error has to be looked at again here, or a partial walk would pass as a
    // full one.
    return !error;
}

// The status of a path, where a missing path is an answer and not an error
// (the library reports both through the error code).
fs::file_status statusOf(const fs::path& path, std::error_code& error, bool followLinks = true) {
    const fs::file_status status = followLinks ? fs::status(path, error) : fs::symlink_status(path, error);
    // Errors other than "not found", such as permission denied, stay set, so callers can test the
    // error first and then trust the type.
    if (status.type() == fs::file_type::not_found) {
        error.clear();
    }
    return status;
}

bool isDirectoryRoot(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    return !error && fs::is_directory(status);
}

bool isRegularEntry(const fs::directory_entry& entry) {
    std::error_code error;
    const bool regular = entry.is_regular_file(error);
    return !error && regular;
}

bool isDirectoryEntry(const fs::directory_entry& entry) {
    std::error_code error;
    const bool directory = entry.is_directory(error);
    return !error && directory;
}

bool extensionEquals(const fs::path& path, std::string_view extension) {
    // Kept as a copy, since extension() returns a temporary whose native() string would not
    // outlive the statement. Text that is not valid UTF-8 counts as no match.
    const std::string text = path.extension().native();
    return string::isValidUtf8(text) && string::equalsIgnoreCase(text, extension);
}

}  // namespace

std::int64_t fileSize(const fs::path& path) {
    if (path.empty()) {
        return -1;
    }
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    return error ? -1 : static_cast<std::int64_t>(size);
}

bool hasFileSize(const fs::path& path, std::int64_t expected) {
    // Without the lower bound, an expected -1 would equal the -1 that fileSize returns for a
    // missing file or a directory.
    return expected >= 0 && fileSize(path) == expected;
}

bool pathExists(const fs::path& path) {
    if (path.empty()) {
        return false;
    }
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    return !error && fs::exists(status);
}

bool isDirectory(const fs::path& path) { return !path.empty() && isDirectoryRoot(path); }

bool pathMayExist(const fs::path& path) {
    if (path.empty()) {
        return false;
    }
    std::error_code error;
    const fs::file_status status = statusOf(path, error);
    if (error) {
        // Only a refused lookup leaves the question open. Other errors, such as a name that is too
        // long, count as not existing.
        return error == std::errc::permission_denied;
    }
    return fs::exists(status);
}

std::string describeFileState(const fs::path& path) {
    try {
        std::error_code error;
        const fs::file_status status = statusOf(path, error);
        // Existence is printed as 0 here although it is not known; "size=unknown" is what sets
        // this case apart from a missing path, which gives "size=0".
        if (error) {
            return "exists=0, size=unknown";
        }
        if (!fs::exists(status)) {
            return "exists=0, size=0";
        }
        // Asked separately from the status, so a directory, or a file that vanished in between,
        // gives "exists=1, size=unknown".
        const std::uintmax_t size = fs::file_size(path, error);
        return "exists=1, size=" + (error ? std::string("unknown") : std::to_string(size));
    } catch (const std::bad_alloc&) {
        return "exists=unknown, size=unknown";
    }
}

bool hasExecutableOrLibraryExtension(const fs::path& path) {
    return extensionEquals(path, ".exe") || extensionEquals(path, ".dll");
}

std::vector<fs::path> listDirectoryNames(const fs::path& directory) {
    std::vector<fs::path> names;
    if (directory.empty()) {
        return names;
    }
    std::error_code error;
    fs::directory_iterator it(directory, error);
    if (error) {
        return {};
    }
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        if (error) {
            return {};
        }
        names.push_back(it->path().filename());
    }
    // An error part way also ends the loop. The names gathered so far are dropped rather than
    // returned as a complete listing, and the caller sees the same empty result as for an empty
    // directory.
    if (error) {
        return {};
    }
    return names;
}

bool seekInputTo(std::istream& input, std::int64_t offset, std::int64_t size) {
    if (offset == 0) {
        return true;
    }
    // The end itself is allowed: with size 6, offset 6 passes and 7 does not. The bound matters
    // because a file stream usually accepts a seek beyond its end.
    if (offset < 0 || offset > size) {
        return false;
    }
    input.seekg(static_cast<std::streamoff>(offset), std::ios::beg);
    return !input.fail();
}

bool ensureDirectory(const fs::path& path) {
    std::error_code error;
    return ensureDirectory(path, error);
}

bool ensureDirectory(const fs::path& path, std::error_code& error) {
    error.clear();
    if (path.empty()) {
        error = std::make_error_code(std::errc::invalid_argument);
        return false;
    }
    // This query keeps its own error code, so a path that is not there yet leaves the caller's
    // `error` clear.
    if (isDirectoryRoot(path)) {
        return true;
    }
    // The return value is ignored because it is false when nothing new was created, for example
    // when another process made the directory first. The status query below decides instead.
    fs::create_directories(path, error);
    if (error) {
        return false;
    }
    const fs::file_status status = fs::status(path, error);
    if (error) {
        return false;
    }
    if (!fs::is_directory(status)) {
        error = std::make_error_code(std::errc::not_a_directory);
        return false;
    }
    return true;
}

bool ensureParentDirectory(const fs::path& path) {
    return !path.has_parent_path() || ensureDirectory(path.parent_path());
}

bool removeFileIfExists(const fs::path& path) {
    if (path.empty()) {
        return false;
    }
    // The entry itself, not what a link points at: a dangling link still
    // stands in the way of whoever wants the name.
    std::error_code error;
    const fs::file_status status = statusOf(path, error, false);
    if (error) {
        return false;
    }
    if (!fs::exists(status)) {
        return true;
    }
    // fs::remove takes a file, a link or an empty directory; a directory with entries gives an
    // error, so no tree is lost through this function.
    const bool removed = fs::remove(path, error);
    return removed && !error;
}

bool removeDirectoryTree(const fs::path& path) {
    if (path.empty()) {
        return false;
    }
    std::error_code error;
    const fs::file_status status = statusOf(path, error);
    if (error) {
        return false;
    }
    if (!fs::exists(status)) {
        return true;
    }
    // remove_all would also delete a plain file, so anything but a directory is turned away first.
    if (!fs::is_directory(status)) {
        return false;
    }
    fs::remove_all(path, error);
    return !error;
}

bool copyFileReplacing(const fs::path& source, const fs::path& target, std::error_code& error) {
    error.clear();
    if (source.empty() || target.empty()) {
        error = std::make_error_code(std::errc::invalid_argument);
        return false;
    }
    // The folder is made before the source is looked at, so a copy that fails for a missing source
    // can leave a new folder behind.
    if (target.has_parent_path() && !ensureDirectory(target.parent_path(), error)) {
        return false;
    }
    const bool copied = fs::copy_file(source, target, fs::copy_options::overwrite_existing, error);
    return copied && !error;
}

bool copyFileReplacing(const fs::path& source, const fs::path& target) {
    std::error_code error;
    return copyFileReplacing(source, target, error);
}

bool forEachRegularFile(const fs::path& root, const RegularFileCallback& callback, bool skipShortcuts) {
    // Calling an empty std::function would throw, so it is refused before the walk begins.
    if (!callback || !isDirectoryRoot(root)) {
        return false;
    }
    bool stopped = false;
    return walkTree(
        root,
        [&](const fs::directory_entry& entry) {
            // An entry whose type cannot be read counts as not regular and is passed over without
            // ending the walk.
            if (!isRegularEntry(entry) || (skipShortcuts && extensionEquals(entry.path(), ".lnk"))) {
                return true;
            }
            return callback(entry.path(), entry.path().lexically_relative(root));
        },
        stopped);
}

bool copyDirectoryTree(const fs::path& source, const fs::path& target) {
    // The source is tested first, so a missing source does not leave an empty target behind.
    if (!isDirectoryRoot(source) || !ensureDirectory(target)) {
        return false;
    }
    bool stopped = false;
    const bool walked = walkTree(
        source,
        [&](const fs::directory_entry& entry) {
            const fs::path destination = target / entry.path().lexically_relative(source);
            // The walk reports a directory before its contents, and creating it here is what
            // carries empty directories over. The type query follows links while the walk does not
            // enter them, so a link to a directory becomes an empty directory.
            if (isDirectoryEntry(entry)) {
                return ensureDirectory(destination);
            }
            if (isRegularEntry(entry)) {
                std::error_code error;
                // With copy_options::none an existing destination is an error, which stops the
                // walk. Files copied before that point stay in the target.
                return ensureParentDirectory(destination) &&
                       fs::copy_file(entry.path(), destination, fs::copy_options::none, error) && !error;
            }
            return true;
        },
        stopped);
    // The visitor returns false only when a step failed, so a stop means an incomplete copy.
    return walked && !stopped;
}

bool matchBinarySizes(const fs::path& directory, const fs::path& other,
                      const std::vector<std::wstring>& excludedDirectoryNames) {
    if (!isDirectoryRoot(directory)) {
        return false;
    }
    bool failed = false;
    bool stopped = false;
    // Returns true in two cases: the file lies below an excluded directory, or a directory name
    // could not be converted, which also sets `failed`. The caller tells them apart by that flag.
    // Only the parent part is looked at, so a file that merely shares an excluded name is still
    // compared.
    const auto isExcluded = [&](const fs::path& relative) {
        for (const fs::path& component : relative.parent_path()) {
            std::wstring wide;
            if (!string::utf8ToWide(component.native(), wide)) {
                failed = true;
                return true;
            }
            for (const std::wstring& excluded : excludedDirectoryNames) {
                if (string::equalsIgnoreCase(wide, excluded)) {
                    return true;
                }
            }
        }
        return false;
    };
    const bool walked = walkTree(
        directory,
        [&](const fs::directory_entry& entry) {
            if (!isRegularEntry(entry)) {
                return true;
            }
            const fs::path relative = entry.path().lexically_relative(directory);
            // With no exclusions the directory names are not converted at all, so one that is not
            // UTF-8 does not fail the match.
            if (!excludedDirectoryNames.empty() && isExcluded(relative)) {
                return !failed;
            }
            // Tested before the extension check, which would take an unreadable extension for a
            // plain mismatch and let the file be skipped.
            if (!string::isValidUtf8(relative.extension().native())) {
                failed = true;
                return false;
            }
            if (!hasExecutableOrLibraryExtension(relative)) {
                return true;
            }
            const std::int64_t size = fileSize(entry.path());
            // The test for a negative size comes first because two unreadable files would
            // otherwise match as -1 == -1. Extra binaries that exist only below `other` go
            // unnoticed.
            if (size < 0 || fileSize(other / relative) != size) {
                failed = true;
                return false;
            }
            return true;
        },
        stopped);
    // `stopped` is not needed here, since each early stop has set `failed`.
    return walked && !failed;
}

}  // namespace utils
