#include "utils/system/ini_document.h"

#include "utils/string/string_utils.h"
#include "utils/system/unique_fd.h"

#include <atomic>
#include <cerrno>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace utils {
namespace {

using detail::UniqueFd;

constexpr std::size_t kReadPieceBytes = 16384;
constexpr ssize_t kMaxAclBytes = 65536;
constexpr const char* kAccessAclName = "system.posix_acl_access";

std::atomic<std::uint64_t> gIniStagingCounter{0};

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
    if (::fgetxattr(fromFd, kAccessAclName, acl.data(), acl.size()) != size) {
        return false;
    }
    return ::fsetxattr(toFd, kAccessAclName, acl.data(), acl.size(), 0) == 0;
}

// A private directory beside the target that holds the new content as
// "value" until it is renamed over the target; removed on every exit.
class IniStaging {
public:
    explicit IniStaging(int directoryFd) : directoryFd_(directoryFd) {}
    ~IniStaging() {
        file_.reset();
        if (!staging_.valid()) {
            return;
        }
        if (fileCreated_) {
            ::unlinkat(staging_.get(), "value", 0);
        }
        struct stat open {};
        struct stat named {};
        if (::fstat(staging_.get(), &open) == 0 &&
            ::fstatat(directoryFd_, name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            open.st_dev == named.st_dev && open.st_ino == named.st_ino) {
            ::unlinkat(directoryFd_, name_.c_str(), AT_REMOVEDIR);
        }
    }
    IniStaging(const IniStaging&) = delete;
    IniStaging& operator=(const IniStaging&) = delete;

    bool create() {
        name_ = ".zrb-ini-" + std::to_string(::getpid()) + "-" + std::to_string(gIniStagingCounter.fetch_add(1) + 1);
        if (::mkdirat(directoryFd_, name_.c_str(), 0700) != 0) {
            return false;
        }
        staging_.reset(::openat(directoryFd_, name_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        if (!staging_.valid() || ::fstat(staging_.get(), &st) != 0 || st.st_uid != ::geteuid() ||
            (st.st_mode & 077) != 0) {
            return false;
        }
        file_.reset(::openat(staging_.get(), "value", O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        fileCreated_ = file_.valid();
        return fileCreated_;
    }

    int stagingFd() const { return staging_.get(); }
    int fileFd() const { return file_.get(); }

private:
    int directoryFd_;
    std::string name_;
    UniqueFd staging_;
    UniqueFd file_;
    bool fileCreated_ = false;
};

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
    IniStaging staging(directoryFd);
    if (!staging.create() || !pwriteAll(staging.fileFd(), text) ||
        ::fchmod(staging.fileFd(), locked.st_mode & 0777) != 0 || !copyAccessAcl(lockedFd, staging.fileFd()) ||
        ::fsync(staging.fileFd()) != 0) {
        return false;
    }
    // Replace only the file we locked: if the name now refers to another
    // inode, someone else owns that file and our document is stale.
    const std::string name(fileName);
    struct stat named {};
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
