/*
 * Moves an INI document between an open descriptor and memory. Reading gathers the bytes piece by
 * piece, checks them and only then hands them to the parser. Writing serialises the document
 * first, completes the new file in a staging directory and then renames it over the old name, so a
 * failure before the rename leaves the old file in place. Both directions share one size limit, so
 * a document is not written larger than a later read would accept.
 */
#include "utils/system/ini_document.h"

#include "utils/string/string_utils.h"
#include "utils/system/staging_directory.h"
#include "utils/system/unique_fd.h"

#include <cerrno>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace utils {
namespace {

using detail::StagingDirectory;
using detail::UniqueFd;

constexpr std::size_t kReadPieceBytes = 16384;
constexpr ssize_t kMaxAclBytes = 65536;
constexpr const char* kAccessAclName = "system.posix_acl_access";

bool pwriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        // A short write moves the buffer position and the file offset together: after 16 of 73
        // bytes, the next call sends the remaining 57 at offset 16.
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Copies the POSIX access ACL, so that users the administrator granted
// access keep it after the file gets its new inode.
bool copyAccessAcl(int fromFd, int toFd) {
    const ssize_t size = ::fgetxattr(fromFd, kAccessAclName, nullptr, 0);
    if (size < 0) {
        return errno == ENOTSUP || errno == ENODATA;
    }
    if (size == 0) {
        return true;
    }
    if (size > kMaxAclBytes) {
        return false;
    }
    std::vector<char> acl(static_cast<std::size_t>(size));
    // An ACL that changed size since the first call gives a different result here, and the copy
    // fails.
    if (::fgetxattr(fromFd, kAccessAclName, acl.data(), acl.size()) != size) {
        return false;
    }
    return ::fsetxattr(toFd, kAccessAclName, acl.data(), acl.size(), 0) == 0;
}

}  // namespace

bool loadIniFromDescriptor(int fd, IniDocument& document) {
    document.SetUnicode(true);
    std::string text;
    char piece[kReadPieceBytes];
    for (;;) {
        const ssize_t n = ::pread(fd, piece, sizeof piece, static_cast<off_t>(text.size()));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            break;
        }
        // Checked before appending, so the text never grows past the limit. A file of exactly 64
        // MiB passes, and the next read then returns 0.
        if (text.size() + static_cast<std::size_t>(n) > kMaxIniFileBytes) {
            return false;
        }
        text.append(piece, static_cast<std::size_t>(n));
    }
    if (text.find('\0') != std::string::npos || !string::isValidUtf8(text)) {
        return false;
    }
    return document.LoadData(text) >= 0;
}

bool writeIniAtomically(int lockedFd, int directoryFd, std::string_view fileName, const IniDocument& document) {
    std::string text;
    if (document.Save(text, false) < 0 || text.size() > kMaxIniFileBytes) {
        return false;
    }
    struct stat locked {};
    if (::fstat(lockedFd, &locked) != 0) {
        return false;
    }
    StagingDirectory staging(directoryFd, ".zrb-ini-");
    // The data is synced before the rename, so that after a crash the name does not lead to a file
    // whose contents never reached the disk.
    if (!staging.create() || !pwriteAll(staging.value().get(), text) ||
        ::fchmod(staging.value().get(), locked.st_mode & 0777) != 0 || !copyAccessAcl(lockedFd, staging.value().get()) ||
        ::fsync(staging.value().get()) != 0) {
        return false;
    }
    // Replace only the file we locked: if the name now refers to another
    // inode, someone else owns that file and our document is stale.
    const std::string name(fileName);
    struct stat named {};
    // The link itself is examined, so a symbolic link placed under the name does not match the
    // locked inode.
    if (::fstatat(directoryFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_dev != locked.st_dev ||
        named.st_ino != locked.st_ino) {
        return false;
    }
    if (::renameat(staging.stagingFd(), "value", directoryFd, name.c_str()) != 0) {
        return false;
    }
    ::fsync(directoryFd);
    return true;
}

}  // namespace utils
