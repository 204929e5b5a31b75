#include "utils/system/scoped_file_lock.h"

#include "utils/system/unique_fd.h"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace utils {
namespace {

using detail::UniqueFd;

bool createsMissing(int openMode) { return openMode == 2 || openMode == 3; }

int accessFlags(int openMode) { return (openMode >= 1 && openMode <= 3) ? O_RDWR : O_RDONLY; }

mode_t creationPermission(int openMode) { return openMode == 3 ? 0600 : 0666; }

// Walks to the directory that holds the last component. Unlike the walk of
// the safe file functions this one starts at the working directory for a
// relative path and checks no owners: the lock only orders cooperating
// processes, the atomic replacement of the locked file checks the rest.
UniqueFd openLockDirectory(const std::filesystem::path& path, int openMode) {
    UniqueFd current(::open(path.has_root_directory() ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!current.valid()) {
        return {};
    }
    for (const std::filesystem::path& component : path.relative_path().parent_path()) {
        const std::string& name = component.native();
        if (name == ".") {
            continue;
        }
        if (name == "..") {
            return {};
        }
        if (createsMissing(openMode) && ::mkdirat(current.get(), name.c_str(), 0777) != 0 && errno != EEXIST) {
            return {};
        }
        current.reset(::openat(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!current.valid()) {
            return {};
        }
    }
    return current;
}

// Opens the last component, creating it when the mode allows. Returns an
// invalid descriptor on failure.
UniqueFd openLockTarget(int directoryFd, const std::string& name, int openMode) {
    const int flags = accessFlags(openMode) | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
    for (;;) {
        UniqueFd file(::openat(directoryFd, name.c_str(), flags));
        if (file.valid()) {
            return file;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != ENOENT || !createsMissing(openMode)) {
            return {};
        }
        file.reset(::openat(directoryFd, name.c_str(), flags | O_CREAT | O_EXCL, creationPermission(openMode)));
        if (file.valid()) {
            return file;
        }
        if (errno != EEXIST && errno != EINTR) {
            return {};
        }
    }
}

enum class LockTarget { Usable, Replaced, Refused };

// Only a regular file with exactly one link is locked. One with no links
// left was replaced by another writer's rename after we opened it: the
// caller opens the name again.
LockTarget classifyLockTarget(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return LockTarget::Refused;
    if (st.st_nlink == 0) return LockTarget::Replaced;
    return st.st_nlink == 1 ? LockTarget::Usable : LockTarget::Refused;
}

bool flockRetrying(int fd, bool exclusive) {
    while (::flock(fd, exclusive ? LOCK_EX : LOCK_SH) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

// True when the name in the directory still refers to the locked inode.
bool nameStillRefersTo(int directoryFd, const std::string& name, int fd) {
    struct stat named {};
    struct stat held {};
    return ::fstatat(directoryFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &held) == 0 &&
           named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

}  // namespace

struct ScopedFileLock::Descriptors {
    UniqueFd file;
    UniqueFd directory;
};

ScopedFileLock::ScopedFileLock(std::filesystem::path path, int exclusive, int openMode)
    : path_(std::move(path)), exclusive_(exclusive), openMode_(openMode),
      descriptors_(std::make_unique<Descriptors>()) {}

ScopedFileLock::~ScopedFileLock() = default;
ScopedFileLock::ScopedFileLock(ScopedFileLock&&) noexcept = default;
ScopedFileLock& ScopedFileLock::operator=(ScopedFileLock&&) noexcept = default;

bool ScopedFileLock::lock() {
    if (!descriptors_) {
        descriptors_ = std::make_unique<Descriptors>();
    }
    if (descriptors_->file.valid()) {
        return true;
    }
    const std::string& text = path_.native();
    if (text.empty() || text.find('\0') != std::string::npos) {
        return false;
    }
    const int openMode = (openMode_ >= 0 && openMode_ <= 3) ? openMode_ : 0;
    UniqueFd directory = openLockDirectory(path_, openMode);
    if (!directory.valid()) {
        return false;
    }
    const std::string name = path_.filename().native();
    for (;;) {
        UniqueFd file = openLockTarget(directory.get(), name, openMode);
        if (!file.valid()) {
            return false;
        }
        const LockTarget target = classifyLockTarget(file.get());
        if (target == LockTarget::Replaced) {
            continue;
        }
        if (target == LockTarget::Refused || !flockRetrying(file.get(), exclusive_ != 0)) {
            return false;
        }
        // A writer may have renamed a new file over the name while we waited;
        // its lock holders then held the old inode, so take the new one.
        if (openMode != 0 && !nameStillRefersTo(directory.get(), name, file.get())) {
            continue;
        }
        descriptors_->file = std::move(file);
        descriptors_->directory = std::move(directory);
        return true;
    }
}

bool ScopedFileLock::isLocked() const { return descriptors_ && descriptors_->file.valid(); }

int ScopedFileLock::fd() const { return descriptors_ ? descriptors_->file.get() : -1; }

int ScopedFileLock::directoryFd() const { return descriptors_ ? descriptors_->directory.get() : -1; }

}  // namespace utils
