/*
 * Opens, replaces and copies files through directory descriptors, refusing symbolic links on the
 * way. Reading and replacing both start by walking to the parent directory, then use the last name
 * relative to that descriptor. New content is written under a temporary or staging name, synced,
 * and only then renamed into place. A file to be read is checked after it is opened, so the file
 * checked is the one returned. Failure gives -1 or false.
 */
#include "utils/system/safe_file_access.h"

#include "utils/system/staging_directory.h"
#include "utils/system/unique_fd.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace utils {
namespace {

using detail::StagingDirectory;
using detail::UniqueFd;

// O_NOFOLLOW covers only the last name of a path, which is why directories are opened one
// component at a time.
constexpr int kDirectoryOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr std::uint64_t kMaxMigrationBytes = 64ull * 1024 * 1024;
constexpr std::size_t kMigrationPieceBytes = 65536;
constexpr int kTemporaryNameAttempts = 16;

std::atomic<std::uint64_t> gAtomicWriteCounter{0};

bool isGroupOrOtherWritable(mode_t mode) { return (mode & (S_IWGRP | S_IWOTH)) != 0; }

// Root trusts only directories that root or the caller own and that nobody
// else can change, except sticky ones where others cannot rename our names.
bool isTrustedDirectory(const struct stat& st, uid_t caller) {
    if (st.st_uid != 0 && st.st_uid != caller) {
        return false;
    }
    // A sticky directory passes: mode 01777 is accepted, 0777 is not.
    return !isGroupOrOtherWritable(st.st_mode) || (st.st_mode & S_ISVTX) != 0;
}

bool containsNul(const std::string& text) { return text.find('\0') != std::string::npos; }

bool preadExactly(int fd, char* buffer, std::size_t size, off_t offset) {
    std::size_t done = 0;
    // Short reads continue from the offset reached. A result of zero means that the file ended
    // before size bytes, which counts as failure.
    while (done < size) {
        const ssize_t n = ::pread(fd, buffer + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool pwriteExactly(int fd, const char* buffer, std::size_t size, off_t offset) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, buffer + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool sameTimes(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool isValidEntryName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find('\0') == std::string_view::npos && name.find('/') == std::string_view::npos;
}

// Reads the source in pieces, writes each to a new target, and compares the
// target's bytes with the source (an existing target is only compared).
bool copyAndVerify(int sourceFd, int targetFd, std::uint64_t size, bool writeTarget) {
    std::vector<char> piece(kMigrationPieceBytes);
    std::vector<char> readBack(kMigrationPieceBytes);
    // A size of 70000 gives pieces of 65536 and 4464 bytes; a size of 0 skips the loop and
    // succeeds.
    for (std::uint64_t offset = 0; offset < size; offset += kMigrationPieceBytes) {
        const std::size_t length =
            static_cast<std::size_t>(std::min<std::uint64_t>(kMigrationPieceBytes, size - offset));
        const off_t at = static_cast<off_t>(offset);
        if (!preadExactly(sourceFd, piece.data(), length, at)) {
            return false;
        }
        if (writeTarget && !pwriteExactly(targetFd, piece.data(), length, at)) {
            return false;
        }
        if (!preadExactly(targetFd, readBack.data(), length, at) ||
            std::memcmp(piece.data(), readBack.data(), length) != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

int openParentDirectoryNoFollow(const std::filesystem::path& path, bool createMissing) {
    // A relative path, a bare / and a path ending in a slash, such as /a/b/, are refused: each
    // lacks a root or a file name.
    if (!path.has_root_directory() || path.filename().empty() || containsNul(path.native())) {
        errno = EINVAL;
        return -1;
    }
    const uid_t caller = ::geteuid();
    UniqueFd current(::open("/", kDirectoryOpenFlags));
    if (!current.valid()) {
        return -1;
    }
    const std::filesystem::path parents = path.relative_path().parent_path();
    for (const std::filesystem::path& component : parents) {
        const std::string& name = component.native();
        if (name.empty() || name == "." || name == "..") {
            return -1;
        }
        // EEXIST also covers a file or link with that name; the open below refuses those.
        if (createMissing && ::mkdirat(current.get(), name.c_str(), 0700) != 0 && errno != EEXIST) {
            return -1;
        }
        // The argument is evaluated before reset runs, so openat still starts from the parent
        // descriptor.
        current.reset(::openat(current.get(), name.c_str(), kDirectoryOpenFlags));
        if (!current.valid()) {
            return -1;
        }
        struct stat st {};
        if (::fstat(current.get(), &st) != 0) {
            return -1;
        }
        // An ordinary caller that only reads skips this check; for a writer or root, each
        // component below / has to pass.
        if ((createMissing || caller == 0) && !isTrustedDirectory(st, caller)) {
            return -1;
        }
    }
    // The directory that will hold the file is held to a stricter rule than the walk: a root-owned
    // /tmp with mode 01777 may be passed through, but not written to directly.
    if (createMissing) {
        struct stat st {};
        if (::fstat(current.get(), &st) != 0 || st.st_uid != caller || isGroupOrOtherWritable(st.st_mode)) {
            return -1;
        }
    }
    // Ownership goes to the caller, who must close the descriptor.
    return current.release();
}

int openLocalFileNoFollow(const std::filesystem::path& path) {
    UniqueFd directory(openParentDirectoryNoFollow(path, false));
    if (!directory.valid()) {
        return -1;
    }
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer; the file type is checked
    // only afterwards.
    UniqueFd file(::openat(directory.get(), path.filename().c_str(),
                           O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!file.valid()) {
        return -1;
    }
    struct stat st {};
    // A link count above 1 means that the file has another name, possibly in a directory not
    // checked here. Root accepts only files that root owns.
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
        (::geteuid() == 0 && st.st_uid != 0)) {
        file.reset();
        errno = EACCES;
        return -1;
    }
    return file.release();
}

bool writeLocalFileAtomically(const std::filesystem::path& path, std::string_view data, std::uint32_t mode) {
    UniqueFd directory(openParentDirectoryNoFollow(path, true));
    if (!directory.valid()) {
        return false;
    }
    const std::string name = path.filename().native();
    struct stat existing {};
    // AT_SYMLINK_NOFOLLOW reports a link as a link, so it is refused instead of replaced. Only
    // ENOENT counts as a free name.
    if (::fstatat(directory.get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(existing.st_mode) || existing.st_nlink != 1 || existing.st_uid != ::geteuid() ||
            isGroupOrOtherWritable(existing.st_mode)) {
            return false;
        }
    } else if (errno != ENOENT) {
        return false;
    }

    std::string temporaryName;
    UniqueFd temporary;
    // A leftover file from an earlier process with the same id gives EEXIST, and the next counter
    // value is tried.
    for (int attempt = 0; attempt < kTemporaryNameAttempts && !temporary.valid(); ++attempt) {
        temporaryName = ".zrb-" + std::to_string(::getpid()) + "-" +
                        std::to_string(gAtomicWriteCounter.fetch_add(1) + 1) + ".tmp";
        // Mode 0600 keeps the data private until fchmod sets the requested mode, which the umask
        // does not affect.
        temporary.reset(::openat(directory.get(), temporaryName.c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!temporary.valid() && errno != EEXIST) {
            return false;
        }
    }
    if (!temporary.valid()) {
        return false;
    }

    // The sync has to come before the rename; otherwise a crash could leave the final name on
    // incomplete data. The mask drops file type bits: 0100644 becomes 0644.
    const bool written = writeAllToDescriptor(temporary.get(), data) &&
                         ::fchmod(temporary.get(), static_cast<mode_t>(mode & 07777)) == 0 &&
                         ::fsync(temporary.get()) == 0;
    temporary.reset();
    // Both names are in one directory, so the rename replaces the file in one step and readers see
    // either the old or the new content.
    if (!written || ::renameat(directory.get(), temporaryName.c_str(), directory.get(), name.c_str()) != 0) {
        ::unlinkat(directory.get(), temporaryName.c_str(), 0);
        return false;
    }
    ::fsync(directory.get());
    return true;
}

bool copyLocalFileForMigration(int sourceFd, int destinationDirectoryFd, std::string_view fileName,
                               std::uint32_t mode) {
    if (!isValidEntryName(fileName)) {
        return false;
    }
    const std::string name(fileName);
    const uid_t caller = ::geteuid();
    struct stat source {};
    if (::fstat(sourceFd, &source) != 0 || !S_ISREG(source.st_mode) || source.st_uid != caller ||
        source.st_nlink != 1 || source.st_size < 0 ||
        static_cast<std::uint64_t>(source.st_size) > kMaxMigrationBytes ||
        isGroupOrOtherWritable(source.st_mode)) {
        return false;
    }

    // An existing target is accepted if it already holds the same bytes, so a finished copy can be
    // repeated. Only ENOENT leads to a new staging file.
    UniqueFd existingTarget(::openat(destinationDirectoryFd, name.c_str(),
                                     O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!existingTarget.valid() && errno != ENOENT) {
        return false;
    }
    const bool targetExisted = existingTarget.valid();

    StagingDirectory staging(destinationDirectoryFd, ".zrb-migration-");
    if (!targetExisted && !staging.create()) {
        return false;
    }
    UniqueFd& target = targetExisted ? existingTarget : staging.value();

    struct stat targetStat {};
    // Without the size test, a 12-byte target whose first 10 bytes match a 10-byte source would
    // pass, as the comparison stops at the source's size.
    if (::fstat(target.get(), &targetStat) != 0 || !S_ISREG(targetStat.st_mode) ||
        targetStat.st_uid != caller || targetStat.st_nlink != 1 ||
        (targetExisted && targetStat.st_size != source.st_size)) {
        return false;
    }
    if (!copyAndVerify(sourceFd, target.get(), static_cast<std::uint64_t>(source.st_size), !targetExisted)) {
        return false;
    }

    // A source that changed while it was read may have given a torn copy.
    struct stat after {};
    // The change time moves even when a writer puts the modification time back, so both are
    // compared.
    if (::fstat(sourceFd, &after) != 0 || after.st_size != source.st_size ||
        !sameTimes(after.st_mtim, source.st_mtim) || !sameTimes(after.st_ctim, source.st_ctim)) {
        return false;
    }
    if (::fchmod(target.get(), static_cast<mode_t>(mode & 07777)) != 0 || ::fsync(target.get()) != 0) {
        return false;
    }
    // RENAME_NOREPLACE makes this fail if the name was taken since the open above, so a newcomer
    // is not overwritten.
    if (!targetExisted &&
        ::renameat2(staging.stagingFd(), "value", destinationDirectoryFd, name.c_str(), RENAME_NOREPLACE) != 0) {
        return false;
    }
    // The name must lead to the very file that was verified; device and inode together identify
    // it.
    struct stat placed {};
    if (::fstatat(destinationDirectoryFd, name.c_str(), &placed, AT_SYMLINK_NOFOLLOW) != 0 ||
        placed.st_dev != targetStat.st_dev || placed.st_ino != targetStat.st_ino) {
        return false;
    }
    return ::fsync(destinationDirectoryFd) == 0;
}

bool writeAllToDescriptor(int fd, std::string_view data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace utils
