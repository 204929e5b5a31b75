/*
 * Builds a flat list of files and folders to copy and later serves byte ranges from the files
 * opened on the way. Each builder turns its input into a path and a name, opens the path from the
 * root step by step, and hands the descriptor to a tree walk that adds an entry and recurses into
 * folders. Links and special files inside a folder are skipped with a warning; other failures
 * travel back as false, and the builder returns null. The helpers report reasons through errno, so
 * it is saved around calls that could change it.
 */
#include "client_core/clipboard/model/clipboard_file_descriptor.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <mutex>

#include "client_core/clipboard/model/file_uri_list.h"
#include "utils/log/log.h"

namespace client_core::clipboard {
namespace {

constexpr const char* kTag = "Client.Clip";

// Held across the getrlimit/setrlimit pair: the limit belongs to the whole process, and two
// threads starting from the same old value would otherwise lose one of the raises.
std::mutex gOpenFileLimitMutex;
// errno of the last failed getrlimit/setrlimit of a raise on this thread.
thread_local int tLimitCode = 0;

// With O_NOFOLLOW a symbolic link fails with ELOOP, and on Linux opening a socket fails with
// ENXIO. The folder walk skips an entry on these codes and refuses the copy on others.
bool isQuietOpenError(int error) { return error == ENXIO || error == ELOOP || error == EOPNOTSUPP; }

void logOpenFailure(int error, size_t entryCount) {
    struct rlimit limit {};
    std::string limits = "soft=unknown hard=unknown";
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limits = "soft=" + std::to_string(limit.rlim_cur) + " hard=" + std::to_string(limit.rlim_max);
    }
    ORVO_LOG_ERROR(kTag) << "clipboard_file_descriptor result=failed code=" << error << " limit_code=" << tLimitCode
                         << " " << limits << " entry_count=" << entryCount;
}

// Runs `open` and, when the process is out of descriptors, retries it once
// after raising the limit. Failures other than links, sockets and the like
// are logged.
template <typename Open>
int openWithLimit(Open open, size_t entryCount) {
    // Cleared first, so a failure logged below does not show the code of an earlier raise on this
    // thread.
    tLimitCode = 0;
    int fd = open();
    // Only EMFILE, the limit of this process, leads to a raise; for other errors the && stops
    // before the limit is touched.
    if (fd < 0 && errno == EMFILE && raiseOpenFileLimit(entryCount)) fd = open();
    if (fd >= 0) return fd;
    // Logging makes further calls that may overwrite errno, and callers choose between skipping
    // and refusing by its value.
    const int error = errno;
    if (!isQuietOpenError(error)) logOpenFailure(error, entryCount);
    errno = error;
    return -1;
}

// Also used to check whole names: isValidDescriptorName refuses a backslash, so "d\s\y" has to be
// checked as "d/s/y".
std::string logPath(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

qz_pb::ClipboardFileDescriptor describe(const std::string& name, const struct stat& info) {
    qz_pb::ClipboardFileDescriptor descriptor;
    descriptor.set_file_name(name);
    const bool directory = S_ISDIR(info.st_mode);
    uint32_t attributes = directory ? kAttributeDirectory : kAttributeNormal;
    // Read-only means that owner, group and others all lack the write bit: 0444 gives 0x20 | 0x1 =
    // 0x21, while 0464 stays 0x20.
    if ((info.st_mode & 0222) == 0) attributes |= kAttributeReadOnly;
    descriptor.set_file_attributes(attributes);
    // A time before 1970 is negative and would turn into a huge number in the unsigned field, so
    // it is sent as 0.
    descriptor.set_last_write_time(info.st_mtime > 0 ? uint64_t(info.st_mtime) : 0);
    descriptor.set_file_size(directory ? 0 : uint64_t(info.st_size));
    descriptor.set_unix_mode(info.st_mode & 0777);
    return descriptor;
}

void warnSkipped(const char* reason, const std::string& path, int depth, int type = -1) {
    const std::string mode = type >= 0 ? " mode=" + std::to_string(type) : std::string();
    ORVO_LOG_WARN(kTag) << "clipboard_file_descriptor result=skipped reason=" << reason << mode << " path=\"" << path
                        << "\" depth=" << depth;
}

// Walks the folder open as `fd` (kept open by the caller's entry).
bool appendDirectoryEntries(ClipFileDescriptor& list, int fd, const std::string& name, int depth) {
    // closedir closes the descriptor given to fdopendir, but `fd` belongs to the caller's entry
    // and is still needed for fstatat and openat. The stream therefore gets a duplicate, at the
    // cost of a second descriptor for each folder level being walked.
    const int copy = openWithLimit([fd] { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }, list.entries.size());
    if (copy < 0) return false;
    DIR* directory = ::fdopendir(copy);
    if (!directory) {
        ORVO_LOG_ERROR(kTag) << "clipboard_file_descriptor result=failed stage=fdopendir code=" << errno
                             << " entry_count=" << list.entries.size();
        ::close(copy);
        return false;
    }
    const std::string directoryPath = logPath(name);
    const int childDepth = depth + 1;
    bool ok = true;
    // readdir returns null both at the end and on an error, and only errno tells them apart. The
    // paths that go on to the next entry after other calls must therefore set it back to 0.
    errno = 0;
    while (const dirent* item = ::readdir(directory)) {
        const std::string child = item->d_name;
        if (child == "." || child == "..") continue;
        // A bad name refuses the copy. A backslash inside one name would otherwise read as a
        // folder separator once the names are joined.
        if (!isValidDescriptorName(child)) {
            ok = false;
            break;
        }
        const std::string path = directoryPath + "/" + child;
        struct stat info {};
        // Looks at the entry before opening it, so a FIFO or device found here is not opened at
        // all. A failed fstatat decides nothing; the open below then settles the matter.
        const bool statted = ::fstatat(fd, child.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
        if (statted && S_ISLNK(info.st_mode)) {
            warnSkipped("symlink_entry", path, childDepth);
            errno = 0;
            continue;
        }
        if (statted && !S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)) {
            warnSkipped("special_file_entry", path, childDepth, int(info.st_mode & S_IFMT));
            errno = 0;
            continue;
        }
        // The entry may have been replaced since fstatat. O_NOFOLLOW refuses a link put in its
        // place, and O_NONBLOCK keeps the open from waiting for a writer on a FIFO.
        const int opened = openWithLimit(
            [&] { return ::openat(fd, child.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK); },
            list.entries.size());
        if (opened < 0) {
            if (!isQuietOpenError(errno)) {
                ok = false;
                break;
            }
            warnSkipped("special_file_race", path, childDepth);
            errno = 0;
            continue;
        }
        // Asks about the object actually opened, since the name may have meant something else a
        // moment ago.
        if (::fstat(opened, &info) != 0) {
            ::close(opened);
            ok = false;
            break;
        }
        if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)) {
            warnSkipped("special_file_entry", path, childDepth, int(info.st_mode & S_IFMT));
            ::close(opened);
            errno = 0;
            continue;
        }
        // The call takes over `opened` even when it fails, so closing it here as well would be a
        // double close.
        if (!appendDescriptorTree(list, opened, name + "\\" + child, childDepth)) {
            ok = false;
            break;
        }
        errno = 0;
    }
    // Reached with ok still true only when readdir returned null; a nonzero errno then means the
    // listing broke off early.
    if (ok && errno != 0) ok = false;
    ::closedir(directory);
    return ok;
}

// Builds one top-level item open as `fd` (taken over).
bool appendItem(ClipFileDescriptor& list, const std::string& path, const std::string& name) {
    // Nothing is skipped at the top level: a link or socket that would be passed over inside a
    // folder refuses the copy here.
    const int fd = openPathNoFollow(path, list.entries.size());
    if (fd < 0) return false;
    return appendDescriptorTree(list, fd, name, 0);
}

ClipFileDescriptorPtr finish(ClipFileDescriptorPtr list) {
    if (!list || list->entries.empty()) return nullptr;
    return list;
}

}  // namespace

bool ClipFileDescriptor::entryAt(uint32_t index, ClipFileEntry& entry) const {
    if (index >= entries.size()) return false;
    // The copied entry shares the open file, which stays open as long as this copy lives, even
    // after the list is gone.
    entry = entries[index];
    return true;
}

uint32_t ClipFileDescriptor::forEachDescriptor(uint32_t first, uint32_t maximum,
                                               const std::function<void(const ClipFileEntry&)>& visitor) const {
    if (first >= entries.size()) return 0;
    // `first` is below the size here, so the subtraction cannot wrap. With 5 entries, first 3 and
    // maximum 1500, the count is 2.
    const uint32_t count = uint32_t(std::min<size_t>(maximum, entries.size() - first));
    for (uint32_t i = 0; i < count; ++i) visitor(entries[first + i]);
    return count;
}

bool ClipFileDescriptor::readRange(uint32_t index, uint64_t offset, uint32_t length, std::string& out) const {
    out.clear();
    constexpr uint64_t kMaxOffset = uint64_t(std::numeric_limits<int64_t>::max());
    if (offset > kMaxOffset || length > kMaxReadBytes || index >= entries.size()) return false;
    // Compares by subtraction because offset + length could pass the largest off_t. One byte at
    // 2^63 - 2 is allowed, one byte at 2^63 - 1 is not.
    if (kMaxOffset - offset < length) return false;
    const ClipFileEntry& entry = entries[index];
    if ((entry.descriptor.file_attributes() & kAttributeDirectory) || !entry.file) return false;
    out.resize(length);
    ssize_t got;
    do {
        // pread takes its own offset and leaves the descriptor's position alone, so several
        // threads can read one entry at once.
        got = ::pread(*entry.file, out.data(), length, off_t(offset));
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        out.clear();
        return false;
    }
    // Cuts the buffer to what arrived: 100 bytes asked at offset 8 of a 10-byte file leave 2, and
    // a read at the end leaves none but still succeeds.
    out.resize(size_t(got));
    return true;
}

std::shared_ptr<int> ownDescriptor(int fd) {
    std::unique_ptr<int> held;
    try {
        // If this allocation throws, nobody owns `fd` yet, so the handler closes it before passing
        // the exception on.
        held = std::make_unique<int>(fd);
    } catch (...) {
        if (fd >= 0) ::close(fd);
        throw;
    }
    // Should the control block fail to allocate, shared_ptr calls the deleter
    // itself: the descriptor is closed there, and only there.
    return std::shared_ptr<int>(held.release(), [](int* owned) {
        if (*owned >= 0) ::close(*owned);
        delete owned;
    });
}

bool raiseOpenFileLimit(size_t entryCount) {
    std::lock_guard lock(gOpenFileLimitMutex);
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        tLimitCode = errno;
        return false;
    }
    // Returning false here also ends the retry in openWithLimit, as there is no room left below
    // the hard limit.
    if (limit.rlim_cur >= limit.rlim_max) return false;
    const rlim_t previous = limit.rlim_cur;
    // Grows by the old value or 256, whichever is more, but not past the hard limit: 100 becomes
    // 356, 1000 becomes 2000, and 10 below the hard limit gains just 10.
    const rlim_t step = std::min<rlim_t>(limit.rlim_max - previous, std::max<rlim_t>(previous, 256));
    limit.rlim_cur = previous + step;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        tLimitCode = errno;
        return false;
    }
    ORVO_LOG_WARN(kTag) << "clipboard_file_descriptor_limit result=raised previous_soft=" << previous
                        << " soft=" << limit.rlim_cur << " hard=" << limit.rlim_max << " entry_count=" << entryCount;
    return true;
}

// O_NOFOLLOW covers only the last component of a path, so each component is opened alone, relative
// to the folder before it. The path must begin with "/": its first character is skipped without
// being looked at.
int openPathNoFollow(const std::string& path, size_t entryCount) {
    int current = openWithLimit([] { return ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }, entryCount);
    if (current < 0) return -1;
    size_t position = 1;
    while (position < path.size()) {
        // At the last component find returns npos and min turns it into the path's length. "/a/b"
        // yields "a", then "b"; one trailing "/" ends the loop without an empty component, while
        // "//" in the middle yields one and is refused.
        const size_t end = std::min(path.find('/', position), path.size());
        const std::string component = path.substr(position, end - position);
        position = end + 1;
        if (component.empty() || component == "." || component == "..") {
            ::close(current);
            errno = EINVAL;
            return -1;
        }
        const int next = openWithLimit(
            [&] { return ::openat(current, component.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK); },
            entryCount);
        const int error = errno;
        ::close(current);
        if (next < 0) {
            errno = error;
            return -1;
        }
        current = next;
    }
    return current;
}

bool appendDescriptorTree(ClipFileDescriptor& list, int fd, const std::string& name, int depth) {
    // Takes ownership before any check, so each early return below closes the descriptor.
    std::shared_ptr<int> file = ownDescriptor(fd);
    if (depth > ClipFileDescriptor::kMaxDepth || !isValidDescriptorName(logPath(name)) ||
        list.entries.size() >= ClipFileDescriptor::kMaxEntries) {
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_size < 0) return false;
    if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) return false;
    list.entries.push_back(ClipFileEntry{name, describe(name, info), file});
    if (S_ISREG(info.st_mode)) return true;
    // Kept as an index because the walk appends to the same vector, which may move its elements
    // and leave a reference dangling.
    const size_t index = list.entries.size() - 1;
    const bool ok = appendDirectoryEntries(list, fd, name, depth);
    // A folder keeps no descriptor once walked, so open files track files only.
    list.entries[index].file.reset();
    return ok;
}

ClipFileDescriptorPtr buildDescriptorsFromUriList(uint32_t id, std::string_view text) {
    auto list = std::make_shared<ClipFileDescriptor>(id);
    std::string path;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#' || line == "copy" || line == "cut") continue;
        if (!parseLocalFileUri(line, path)) return nullptr;
        // The name is the part after the last slash, so "/home/u/a b.txt" is listed as "a b.txt".
        // Items are not compared with each other; one listed twice gives two entries.
        const std::string name = path.substr(path.rfind('/') + 1);
        if (!appendItem(*list, path, name)) return nullptr;
    }
    return finish(std::move(list));
}

ClipFileDescriptorPtr buildDescriptorsFromPaths(uint32_t id, const std::vector<std::filesystem::path>& paths) {
    auto list = std::make_shared<ClipFileDescriptor>(id);
    for (const std::filesystem::path& path : paths) {
        const std::string text = path.string();
        if (!path.has_root_directory() || !isValidDescriptorName(text) || text == "/") return nullptr;
        std::string name = path.filename().string();
        // filename() is empty for "/x/d/", whose parent_path() is "/x/d", so the name becomes "d".
        if (name.empty()) name = path.parent_path().filename().string();
        if (!appendItem(*list, text, name)) return nullptr;
    }
    return finish(std::move(list));
}

}  // namespace client_core::clipboard
