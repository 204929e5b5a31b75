/*
 * Picks the log root from the environment or the executable's place, checks the program's folder
 * name and creates the folder. An ordinary user gets a plain create_directories, while effective
 * uid 0 takes a guarded walk, one directory at a time. A refusal comes back as an empty path, so
 * callers must test for empty.
 */
#include "utils/log/log_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "utils/string/string_utils.h"
#include "utils/system/file_names.h"

namespace utils {
namespace {

// Owns one descriptor. Only negative values mean none: 0 is a real descriptor when standard input
// is closed. Copying is off because two owners would close the same number twice.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    void reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// For /opt/x/bin/tool the default is /opt/x/log with oneLevelUp and /opt/x/bin/log without. A
// relative setting gives an empty path, with no fallback to the default.
std::filesystem::path logRoot(bool oneLevelUp) {
    const char* configured = std::getenv("ZRB_LOG_ROOT");
    if (configured != nullptr && *configured != '\0') {
        std::filesystem::path root(configured);
        return root.has_root_directory() ? root : std::filesystem::path();
    }
    std::filesystem::path directory = detail::currentExecutablePath().parent_path();
    if (directory.empty()) return {};
    if (oneLevelUp) directory = directory.parent_path();
    return directory / "log";
}

// Creates the folder as a non-root user; no owner or mode checks.
std::filesystem::path createAsUser(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error || !std::filesystem::is_directory(folder, error)) return {};
    return folder;
}

// Walks from "/" by descriptor, never following links, so that a directory
// another user controls cannot redirect where a root process writes.
std::filesystem::path createAsRoot(const std::filesystem::path& folder) {
    Descriptor current(::open("/", O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (current.get() < 0) return {};
    for (const auto& component : folder.relative_path()) {
        const std::string name = component.string();
        if (name.empty()) continue;
        if (name == "." || name == "..") return {};
        // EEXIST is fine here, since the open and the checks below judge an existing directory
        // just like a new one.
        if (::mkdirat(current.get(), name.c_str(), 0755) != 0 && errno != EEXIST) return {};
        const int next = ::openat(current.get(), name.c_str(), O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) return {};
        current.reset(next);
        struct stat status {};
        // Mode 0775 is refused, while root-owned 01777 passes because the sticky bit stops other
        // users from renaming or removing root's entries.
        if (::fstat(current.get(), &status) != 0 || status.st_uid != 0 ||
            ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (status.st_mode & S_ISVTX) == 0)) {
            std::fputs("[log] root directory rejected: unsafe owner or permissions\n", stderr);
            return {};
        }
    }
    // The umask can cut the mode given to mkdirat (077 turns 0755 into 0700), so the last folder's
    // mode is set again; a sticky one keeps its own.
    struct stat status {};
    if (::fstat(current.get(), &status) == 0 && (status.st_mode & S_ISVTX) == 0 &&
        ::fchmod(current.get(), 0755) != 0) {
        std::fputs("[log] root directory permission setup failed\n", stderr);
        return {};
    }
    return folder;
}

}  // namespace

std::filesystem::path getLogBaseFolder(std::string_view folderName, bool oneLevelUp) {
    // A NUL inside the name would end it early in the system calls.
    if (!utils::string::isValidUtf8(folderName) || folderName.find('\0') != std::string_view::npos) return {};
    if (!folderName.empty() && !utils::isSafeFileName(std::filesystem::path(std::string(folderName)))) return {};
    const std::filesystem::path root = logRoot(oneLevelUp);
    if (root.empty()) return {};
    const std::filesystem::path folder = folderName.empty() ? root : root / std::string(folderName);
    return ::geteuid() == 0 ? createAsRoot(folder) : createAsUser(folder);
}

namespace detail {

std::filesystem::path currentExecutablePath() {
    char buffer[4096];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (length <= 0) return {};
    return std::filesystem::path(std::string(buffer, static_cast<size_t>(length)));
}

std::string currentProcessName() {
    const std::string stem = currentExecutablePath().stem().string();
    return stem.empty() ? "process" : stem;
}

}  // namespace detail
}  // namespace utils
