/*
 * Reads, replaces and removes metadata files relative to an open directory descriptor, so that a
 * path checked once is not resolved again from its text. A path first passes `isMetaDataFilePath`;
 * its folder is then opened by a link-free walk or taken from a cached descriptor. A writer fills
 * a temporary file beside the target, and `commit` syncs it and renames it over the target.
 * Without a successful commit, the destructor deletes the temporary file and the old target stays
 * as it was.
 */
#include "shared/business/file_transfer/metadata_file_linux.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include "shared/business/business_state/business_data_paths.h"
#include "shared/business/business_state/machine_file_rules.h"
#include "shared/business/file_transfer/replaced_file_release.h"
#include "utils/log/log.h"

namespace shared::file_transfer {
namespace {

constexpr int kStorageKindTransferMetadata = 10;
constexpr int kDirectoryFlags = O_CLOEXEC | O_NOFOLLOW | O_DIRECTORY | O_RDONLY;
constexpr int kTempNameAttempts = 16;

// Shared by all writers in the process, so two threads saving the same target get different
// temporary names.
std::atomic<std::uint64_t> tempCounter{0};

// The link count of 1 rules out a file that also has a name elsewhere, through which it could be
// reached outside this folder.
bool isTrustedFile(const struct stat& status) {
    return S_ISREG(status.st_mode) && status.st_nlink == 1 && status.st_uid == geteuid();
}

// A missing target is fine for writing; anything present must be trusted.
bool targetMayBeReplaced(int directory, const std::string& name) {
    struct stat status {};
    if (fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT;
    }
    return isTrustedFile(status);
}

// As root, a folder on the way must be root's and closed to others (or
// sticky), so that nobody else can swap what lies beneath it.
bool mayHoldMetadata(const struct stat& status) {
    // For root, a root-owned directory of mode 1777 passes because of the sticky bit, while 0775
    // is refused. For other users every directory passes.
    const bool othersMayWrite = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    return geteuid() != 0 || (status.st_uid == 0 && (!othersMayWrite || (status.st_mode & S_ISVTX) != 0));
}

// The metadata folder's descriptor from the last walk, kept for the next
// save: the walk costs about a dozen system calls, a good part of a small
// transferred file's record write. It is lent out (duplicated) only while
// the path, not followed at its end, still leads to that very directory and
// the directory still passes the walk's check; the folders above it passed
// that check when it was walked, and as root only root may change them.
class KnownDirectory {
public:
    // The caller owns the returned descriptor and closes it. The lock is held during the walk too,
    // so the cached fields change together.
    int open(const std::filesystem::path& directory) {
        std::lock_guard lock(mutex_);
        if (fd_ >= 0 && path_ == directory.native()) {
            struct stat now {};
            // Device and inode together identify the directory: one that was deleted and recreated
            // under the same path normally differs here and causes a new walk.
            if (fstatat(AT_FDCWD, path_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(now.st_mode) &&
                now.st_dev == device_ && now.st_ino == inode_ && mayHoldMetadata(now)) {
                return fcntl(fd_, F_DUPFD_CLOEXEC, 0);
            }
        }
        forget();
        const int fresh = openDirectoryNoFollow(directory);
        if (fresh < 0) return -1;
        struct stat status {};
        if (fstat(fresh, &status) == 0) {
            // The cache keeps its own duplicate, since the caller closes `fresh`. If duplicating
            // fails, `fd_` is -1 and the next call simply walks again.
            fd_ = fcntl(fresh, F_DUPFD_CLOEXEC, 0);
            path_ = directory.native();
            device_ = status.st_dev;
            inode_ = status.st_ino;
        }
        return fresh;
    }

private:
    void forget() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        path_.clear();
    }

    std::mutex mutex_;
    int fd_ = -1;
    std::string path_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

int openKnownDirectory(const std::filesystem::path& directory) {
    static auto* known = new KnownDirectory();  // never destroyed: used until exit
    return known->open(directory);
}

}  // namespace

bool isMetaDataFilePath(const std::filesystem::path& path) {
    const std::filesystem::path root = business_state::getMachineDataDirectory();
    if (root.empty() || !root.is_absolute()) return false;
    // The system calls take C strings and would stop at an embedded NUL, acting on a shorter name
    // than the one checked here.
    if (path.native().find('\0') != std::string::npos) return false;
    const std::string name = path.filename().native();
    if (!business_state::isAllowedStorageFileName(kStorageKindTransferMetadata, name)) return false;
    // The parent must match exactly, so a file in a subfolder of "ftp_metadata" is refused.
    if (path.parent_path() != root / "ftp_metadata") return false;
    if (name.starts_with("svr_") && !name.ends_with(".metadata")) return false;
    return true;
}

int openDirectoryNoFollow(const std::filesystem::path& directory) {
    if (!directory.is_absolute()) return -1;
    int current = ::open("/", kDirectoryFlags);
    if (current < 0) return -1;
    for (const std::filesystem::path& part : directory.relative_path()) {
        const std::string& component = part.native();
        if (component.empty() || component == "." || component == "..") {
            ::close(current);
            return -1;
        }
        // Each component is opened relative to the descriptor of its parent, so renaming a
        // directory already passed cannot redirect the rest of the walk.
        const int next = openat(current, component.c_str(), kDirectoryFlags);
        ::close(current);
        if (next < 0) return -1;
        current = next;
        struct stat status {};
        if (fstat(current, &status) != 0) {
            ::close(current);
            return -1;
        }
        if (!mayHoldMetadata(status)) {
            ::close(current);
            errno = EACCES;
            return -1;
        }
    }
    return current;
}

bool removeMachineMetadata(const std::filesystem::path& path) {
    if (!isMetaDataFilePath(path)) return false;
    const int directory = openKnownDirectory(path.parent_path());
    if (directory < 0) return false;
    const std::string name = path.filename().native();
    bool removed = false;
    struct stat status {};
    if (fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        // A file that is already missing counts as removed; any other stat failure does not.
        removed = errno == ENOENT;
    } else if (isTrustedFile(status)) {
        removed = unlinkat(directory, name.c_str(), 0) == 0 || errno == ENOENT;
    }
    ::close(directory);
    return removed;
}

MetadataFile::~MetadataFile() { close(); }

void MetadataFile::close() {
    if (stream_ != nullptr) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    if (directory_ >= 0) {
        // A name still set here means the temporary file was never renamed, so it is discarded.
        if (!tempName_.empty()) unlinkat(directory_, tempName_.c_str(), 0);
        ::close(directory_);
        directory_ = -1;
    }
    tempName_.clear();
}

bool MetadataFile::good() const { return stream_ != nullptr && good_ && std::ferror(stream_) == 0; }

void MetadataFile::open(const std::filesystem::path& path, bool forWriting) {
    if (isOpen() || directory_ >= 0) return;
    if (!isMetaDataFilePath(path)) {
        errno = EINVAL;
        return;
    }
    targetName_ = path.filename().native();
    directory_ = openKnownDirectory(path.parent_path());
    if (directory_ < 0) return;
    if (forWriting) {
        openForWriting();
    } else {
        openForReading();
    }
}

void MetadataFile::openForReading() {
    // O_NONBLOCK keeps the open from hanging on a FIFO with that name; the regular-file check
    // below then rejects it.
    const int fd = openat(directory_, targetName_.c_str(), O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_RDONLY);
    if (fd < 0) return;
    struct stat status {};
    // The checks use the open descriptor, not the name, so they describe the very file that will
    // be read.
    if (fstat(fd, &status) != 0 || !isTrustedFile(status) ||
        static_cast<std::uint64_t>(status.st_size) > kMaxMetadataFileBytes) {
        ::close(fd);
        errno = EACCES;
        return;
    }
    stream_ = fdopen(fd, "rb");
    if (stream_ == nullptr) ::close(fd);
}

void MetadataFile::openForWriting() {
    if (!targetMayBeReplaced(directory_, targetName_)) {
        errno = EACCES;
        return;
    }
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        const std::uint64_t number = tempCounter.fetch_add(1) + 1;
        // For target "task_1.metadata", pid 812 and number 3 the name is
        // ".task_1.metadata.812.3.tmp".
        std::string name = "." + targetName_ + "." + std::to_string(getpid()) + "." + std::to_string(number) + ".tmp";
        // O_EXCL refuses a name that already exists, such as a leftover from an earlier process
        // with the same pid; the loop then tries the next number.
        const int fd = openat(directory_, name.c_str(), O_CLOEXEC | O_NOFOLLOW | O_EXCL | O_CREAT | O_WRONLY, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return;
        }
        stream_ = fdopen(fd, "wb");
        if (stream_ == nullptr) {
            ::close(fd);
            unlinkat(directory_, name.c_str(), 0);
            return;
        }
        // Set only once the stream exists. A non-empty name also marks the stream as a writer,
        // which `write` and `commit` require.
        tempName_ = std::move(name);
        return;
    }
}

void MetadataFile::read(void* buffer, std::size_t size) {
    // The flag is never set back, so a caller can do several reads and check `good` once at the
    // end.
    if (!good() || std::fread(buffer, 1, size, stream_) != size) good_ = false;
}

void MetadataFile::write(const void* data, std::size_t size) {
    // A total of exactly the maximum is still accepted. A write that would pass it is dropped
    // whole and spoils the stream, so `commit` fails.
    if (!good() || tempName_.empty() || written_ + size > kMaxMetadataFileBytes ||
        std::fwrite(data, 1, size, stream_) != size) {
        good_ = false;
        return;
    }
    written_ += size;
}

bool MetadataFile::commit() {
    const mode_t mode = targetName_.size() >= 4 && targetName_.starts_with("svr_") ? 0600 : 0644;
    // The content is flushed and synced before the rename, so the target name does not come to
    // point at data that is not yet on disk. The target is checked again because it may have
    // changed since the open.
    bool ready = !tempName_.empty() && good() && std::fflush(stream_) == 0 && fchmod(fileno(stream_), mode) == 0 &&
                 fsync(fileno(stream_)) == 0 && targetMayBeReplaced(directory_, targetName_);
    // Held across the rename so that freeing it happens at its close, on
    // the releasing thread (see replaced_file_release.h).
    const int replaced =
        ready ? openat(directory_, targetName_.c_str(), O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_RDONLY) : -1;
    ready = ready && renameat(directory_, tempName_.c_str(), directory_, targetName_.c_str()) == 0;
    if (!ready) {
        if (replaced >= 0) ::close(replaced);
        ORVO_LOG_ERROR("") << "ftp_metadata_commit result=failed reason=local_io_or_invalid_data";
        return false;
    }
    // The temporary name no longer exists after the rename; clearing it stops `close` from trying
    // to unlink it.
    tempName_.clear();
    // Syncing the directory makes the rename itself durable. If this fails the result is false
    // although the new file is already in place.
    const bool synced = fsync(directory_) == 0;
    // For a first save there was no old file, and the -1 passed here is ignored.
    releaseReplacedFile(replaced);
    return synced;
}

}  // namespace shared::file_transfer
