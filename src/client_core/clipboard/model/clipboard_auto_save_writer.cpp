/*
 * Writes files and folders named by the peer below one destination folder, reaching each through
 * directory descriptors opened one path component at a time from the destination's descriptor. For
 * a file, the order is open, write, finish, close: content goes into a staging file beside the
 * target, and finishing renames it over the target. Closing before a finish discards the staging
 * file, so the close step serves success and failure alike. Folders are made writable for the
 * owner during the run and recorded, and their final modes and times are applied in one last pass
 * once their contents are written.
 */
#include "client_core/clipboard/model/clipboard_auto_save_writer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include <utf8.h>

#include "utils/log/log.h"

namespace client_core::clipboard {
namespace {

constexpr const char* kTag = "Client.Clip";
constexpr size_t kMaxComponents = 64;
constexpr size_t kMaxComponentBytes = 255;
// O_NOFOLLOW covers just the last component of a path, so folders are opened one component at a
// time with these flags; a link or a plain file in a folder's place then fails the open.
constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Resets the descriptor to -1, so closing twice is harmless. Zero counts as open.
void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Cutting the name at 200 bytes keeps the result within the 255-byte limit: 1 for the dot, 200, 14
// for the marker and at most 9 digits make 224. The number can repeat; openFile's O_EXCL detects
// that and tries another.
std::string stagingNameFor(const std::string& name) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    const std::string base = name.size() > 200 ? name.substr(0, 200) : name;
    return "." + base + ".orvo-partial-" + std::to_string(random() % 1000000000);
}

}  // namespace

bool splitRelativeName(std::string_view name, std::vector<std::string>& components) {
    components.clear();
    // An embedded NUL would cut the name short once it is passed on as a C string, so "a\0b" would
    // become "a".
    if (name.empty() || name.find('\0') != std::string_view::npos || !utf8::is_valid(name.begin(), name.end())) {
        return false;
    }
    std::string normalised(name);
    std::replace(normalised.begin(), normalised.end(), '\\', '/');
    size_t start = 0;
    while (true) {
        const size_t slash = normalised.find('/', start);
        std::string component = normalised.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // Empty components come from a leading, trailing or doubled separator, so "/a", "a/" and
        // "a//b" all fail here. On failure, the components found so far stay in the output, so
        // callers must check the result first.
        if (component.empty() || component.size() > kMaxComponentBytes || component == "." || component == "..") {
            return false;
        }
        components.push_back(std::move(component));
        if (components.size() > kMaxComponents) return false;
        if (slash == std::string::npos) return true;
        start = slash + 1;
    }
}

bool isAcceptableEntry(const qz_pb::ClipboardFileDescriptor& entry) {
    // 512 is octal 01000, the first value above the 0777 bits; a setuid mode such as 04755 is
    // refused.
    if (entry.has_unix_mode() && entry.unix_mode() >= 512) return false;
    return static_cast<int64_t>(entry.last_write_time()) >= 0;
}

bool applyFileAttributes(int fd, const qz_pb::ClipboardFileDescriptor& entry) {
    if (entry.has_unix_mode() && ::fchmod(fd, entry.unix_mode()) != 0) {
        ORVO_LOG_ERROR(kTag) << "clipboard_auto_save result=failed stage=restore_permissions code=" << errno;
        return false;
    }
    // A time of 0 means none was given and leaves the file's own time. UTIME_OMIT keeps the access
    // time unchanged.
    if (entry.last_write_time() != 0) {
        const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(entry.last_write_time()), 0}};
        if (::futimens(fd, times) != 0) {
            ORVO_LOG_ERROR(kTag) << "clipboard_auto_save result=failed stage=restore_mtime code=" << errno;
            return false;
        }
    }
    return true;
}

ClipboardAutoSaveWriter::ClipboardAutoSaveWriter(const std::filesystem::path& destination) {
    if (!destination.has_root_directory()) return;
    std::error_code error;
    std::filesystem::create_directories(destination, error);
    // Opened without O_NOFOLLOW: the destination itself may be a link, and the no-link rule starts
    // below it.
    if (!error) rootFd_ = ::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd_ < 0) {
        ORVO_LOG_ERROR(kTag) << "clipboard_auto_save result=failed stage=open_destination code="
                             << (error ? error.value() : errno);
    }
}

ClipboardAutoSaveWriter::~ClipboardAutoSaveWriter() {
    // Must come before parentFd_ is closed, because removing the staging file goes through that
    // descriptor.
    closeFile();
    closeFd(parentFd_);
    closeFd(rootFd_);
}

int ClipboardAutoSaveWriter::openParentDirectory(std::string_view name, std::string& last, bool createMissing) {
    std::vector<std::string> components;
    if (rootFd_ < 0 || !splitRelativeName(name, components)) return -1;
    last = components.back();
    components.pop_back();
    // A copy of the root descriptor lets the loop close each level as it descends without closing
    // rootFd_. For "a/b/c.txt" it opens a, then b, and returns b with "c.txt" as the last
    // component.
    int current = ::fcntl(rootFd_, F_DUPFD_CLOEXEC, 0);
    for (const std::string& component : components) {
        if (current < 0) return -1;
        if (createMissing && ::mkdirat(current, component.c_str(), 0777) != 0 && errno != EEXIST) {
            closeFd(current);
            return -1;
        }
        const int next = ::openat(current, component.c_str(), kDirectoryFlags);
        closeFd(current);
        current = next;
    }
    return current;
}

bool ClipboardAutoSaveWriter::createDirectory(const qz_pb::ClipboardFileDescriptor& entry) {
    if (!isAcceptableEntry(entry)) {
        errno = EINVAL;
        return false;
    }
    std::string last;
    int parent = openParentDirectory(entry.file_name(), last, true);
    if (parent < 0) return false;
    // With a mode given, the folder starts private to the owner until fchmod sets the real bits.
    // EEXIST is accepted because the open below fails unless a real folder is there.
    if (::mkdirat(parent, last.c_str(), entry.has_unix_mode() ? 0700 : 0777) != 0 && errno != EEXIST) {
        closeFd(parent);
        return false;
    }
    int directory = ::openat(parent, last.c_str(), kDirectoryFlags);
    closeFd(parent);
    if (directory < 0) return false;
    // The owner bits are added so that entries can still be created inside: 0550 becomes 0750
    // until restoreDirectoryAttributes runs.
    const bool ok = !entry.has_unix_mode() || ::fchmod(directory, entry.unix_mode() | 0700) == 0;
    closeFd(directory);
    if (!ok) return false;
    createdDirectories_.push_back(entry);
    return true;
}

bool ClipboardAutoSaveWriter::openFile(const qz_pb::ClipboardFileDescriptor& entry) {
    closeFile();
    // A refused name or entry sets no errno of its own, so this is the code reported for it.
    errno = EINVAL;
    if (!isAcceptableEntry(entry)) return false;
    closeFd(parentFd_);
    parentFd_ = openParentDirectory(entry.file_name(), fileName_, true);
    const mode_t mode = entry.has_unix_mode() ? entry.unix_mode() : 0666;
    bool ok = parentFd_ >= 0;
    if (ok) {
        // A file already there must be a plain file of one link that nobody
        // else is writing; it stays as it is until the new content is complete.
        existingFd_ = ::openat(parentFd_, fileName_.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (existingFd_ < 0 && errno != ENOENT) ok = false;
        if (ok && existingFd_ >= 0) {
            struct stat info {};
            // O_NONBLOCK above keeps a FIFO from blocking the open; the type check here then
            // refuses it. The lock is held until closeFile.
            ok = ::flock(existingFd_, LOCK_EX | LOCK_NB) == 0 && ::fstat(existingFd_, &info) == 0 &&
                 S_ISREG(info.st_mode) && info.st_nlink == 1;
        }
    }
    if (ok) {
        for (int attempt = 0; attempt < 8 && fileFd_ < 0; ++attempt) {
            stagingName_ = stagingNameFor(fileName_);
            fileFd_ = ::openat(parentFd_, stagingName_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                               mode);
            if (fileFd_ < 0 && errno != EEXIST) break;
        }
        ok = fileFd_ >= 0 && ::flock(fileFd_, LOCK_EX | LOCK_NB) == 0 &&
             (!entry.has_unix_mode() || ::fchmod(fileFd_, mode) == 0);
    }
    if (!ok) {
        // Saved first, since the cleanup calls can overwrite errno.
        const int code = errno;
        discardStaging();
        closeFd(existingFd_);
        ORVO_LOG_ERROR(kTag) << "clipboard_auto_save result=failed stage=open_file reason=invalid_path_or_io code="
                             << code;
        errno = code;
        return false;
    }
    return true;
}

bool ClipboardAutoSaveWriter::writeAll(size_t size, const char* bytes) {
    size_t done = 0;
    while (done < size) {
        const ssize_t written = ::write(fileFd_, bytes + done, size - done);
        // A short write continues from where it stopped; an interrupted one is repeated.
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        done += size_t(written);
    }
    return true;
}

bool ClipboardAutoSaveWriter::finishFile(const qz_pb::ClipboardFileDescriptor& entry) {
    // Attributes go on before the rename, so a failure here leaves the target untouched.
    if (fileFd_ < 0 || !applyFileAttributes(fileFd_, entry)) return false;
    if (::renameat(parentFd_, stagingName_.c_str(), parentFd_, fileName_.c_str()) != 0) {
        ORVO_LOG_ERROR(kTag) << "clipboard_auto_save result=failed stage=replace code=" << errno;
        return false;
    }
    // An empty name tells discardStaging that there is nothing left to unlink; the descriptor
    // stays open until closeFile.
    stagingName_.clear();
    return true;
}

void ClipboardAutoSaveWriter::discardStaging() {
    // Without an open fileFd_, the staging name may belong to a file that made O_EXCL fail, so it
    // must not be unlinked.
    if (!stagingName_.empty() && parentFd_ >= 0 && fileFd_ >= 0 &&
        ::unlinkat(parentFd_, stagingName_.c_str(), 0) != 0) {
        ORVO_LOG_ERROR(kTag) << "clipboard_auto_save result=failed stage=remove_partial_file code=" << errno;
    }
    stagingName_.clear();
    closeFd(fileFd_);
}

void ClipboardAutoSaveWriter::closeFile() {
    discardStaging();
    closeFd(existingFd_);
}

void ClipboardAutoSaveWriter::removePartialFile() {
    if (fileFd_ < 0) return;
    closeFile();
}

void ClipboardAutoSaveWriter::restoreDirectoryAttributes() {
    // In reverse order, folders recorded after their parent are handled before it, while the
    // parent still has the owner bits needed to reach them.
    for (auto it = createdDirectories_.rbegin(); it != createdDirectories_.rend(); ++it) {
        std::string last;
        int parent = openParentDirectory(it->file_name(), last, false);
        if (parent < 0) continue;
        int directory = ::openat(parent, last.c_str(), kDirectoryFlags);
        closeFd(parent);
        if (directory < 0) continue;
        applyFileAttributes(directory, *it);
        closeFd(directory);
    }
    createdDirectories_.clear();
}

}  // namespace client_core::clipboard
