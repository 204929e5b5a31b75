/*
 * Gives one process at a time ownership of a Unix socket path and clears away socket files left by
 * dead servers. The three entry points that claim a path take the flock first, and a file already
 * at the path is unlinked only after a connect probe finds no listener. That order matters because
 * the probe alone cannot tell a dead server from one that has bound but not yet called listen. The
 * lock lasts as long as the descriptor handed back to the caller stays open.
 */
#include "shared/protocols/ipc/local_endpoint_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "shared/protocols/ipc/local_endpoint_path.h"
#include "shared/protocols/ipc/local_socket_io.h"

namespace utils {
namespace {

// Works on the text alone: "/run/x" gives "/run", "/x" gives "/", and a bare "x" gives ".".
std::string parentOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string fdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Creates the lock file; `created` tells whether this call made it.
int createLockFile(const std::string& lockPath, uid_t ownerUid, UniqueFd& fd, bool& created) {
    created = false;
    // Both branches fail with EEXIST when the name is taken, which the caller relies on to fall
    // back to opening the existing file.
    if (ownerUid == 0 || ::geteuid() != 0) {
        fd.reset(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd.valid()) {
            created = true;
            return 0;
        }
        return errno;
    }
    // Root acting for another user: the file gets its owner and mode before
    // it becomes visible under its name.
    fd.reset(::open(parentOf(lockPath).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (!fd.valid()) return errno;
    if (::fchown(fd.get(), ownerUid, static_cast<gid_t>(-1)) != 0 || ::fchmod(fd.get(), 0600) != 0) {
        // Saved first, since closing the descriptor in reset() may overwrite errno.
        const int error = errno;
        fd.reset();
        return error;
    }
    // The unnamed file has a link count of 0 until this call, which raises it to the 1 that
    // acquireEndpointLock requires.
    if (::linkat(fd.get(), "", AT_FDCWD, lockPath.c_str(), AT_EMPTY_PATH) != 0) {
        const int error = errno;
        fd.reset();
        return error;
    }
    created = true;
    return 0;
}

int connectProbe(const std::string& path) {
    if (path.empty() || path.size() > kMaxLocalSocketPathBytes) return ENAMETOOLONG;
    UniqueFd probe(openLocalStreamSocket());
    if (!probe.valid()) return errno;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    // Counts the terminating zero, already present because the address is zero-initialised. With
    // sun_path at offset 2, a 6-byte path gives 2 + 6 + 1 = 9.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    if (::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), length) == 0) return 0;
    return errno;
}

// ECONNREFUSED also comes from a socket that is bound but not yet listening, so the answer is only
// meaningful while the endpoint lock is held.
bool isStaleProbe(int probeError) { return probeError == ECONNREFUSED || probeError == ENOENT; }

}  // namespace

// The checks run on the opened descriptor, not the name, so they describe the very file that gets
// locked. `lock` is assigned only on success; on an error the local descriptor closes and the
// caller's value stays as it was.
int acquireEndpointLock(const std::string& socketPath, uid_t ownerUid, UniqueFd& lock) {
    const std::string lockPath = socketPath + ".lock";
    UniqueFd fd;
    bool created = false;
    int error = createLockFile(lockPath, ownerUid, fd, created);
    if (error == EEXIST) {
        fd.reset(::open(lockPath.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
        if (!fd.valid()) return errno;
        error = 0;
    }
    if (error != 0) return error;

    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return errno;
    // Must come before the fchmod below: with a second hard link, the mode change would also
    // affect a file known under another name.
    if (!S_ISREG(info.st_mode) || info.st_nlink != 1) return EACCES;
    if (info.st_uid != ownerUid) {
        if (!(created && ::geteuid() == 0)) return EACCES;
        if (::fchown(fd.get(), ownerUid, static_cast<gid_t>(-1)) != 0) return errno;
    }
    if (::fchmod(fd.get(), 0600) != 0) return errno;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        return errno == EWOULDBLOCK ? EADDRINUSE : errno;
    }
    lock = std::move(fd);
    return 0;
}

// Does not probe, so callers must first hold the lock and know that nobody listens. lstat makes a
// symlink count as a wrong file type instead of being followed.
int removeStaleSocket(const std::string& path, uid_t uid) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT ? 0 : errno;
    if (!S_ISSOCK(info.st_mode) || info.st_uid != uid) return EACCES;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return errno;
    return 0;
}

int probeLocalEndpoint(const std::string& path) { return connectProbe(path); }

// `address` must name the same file as `path`, since one is bound and the other probed and
// unlinked. After a crash the first bind gives EADDRINUSE, the probe ECONNREFUSED, and the second
// bind succeeds. If binding fails, `lock` is still held and the caller has to release it.
int bindDerivedEndpoint(int socketFd, const std::string& path, uid_t uid, const sockaddr* address,
                        socklen_t addressLength, UniqueFd& lock) {
    if (const int error = acquireEndpointLock(path, uid, lock); error != 0) return error;
    if (::bind(socketFd, address, addressLength) == 0) return 0;
    if (errno != EADDRINUSE) return errno;
    if (!isStaleProbe(connectProbe(path))) return EADDRINUSE;
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode) || info.st_uid != uid) return EACCES;
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) return errno;
    } else if (errno != ENOENT) {
        return errno;
    }
    return ::bind(socketFd, address, addressLength) == 0 ? 0 : errno;
}

namespace {

// The private directory in which an explicit endpoint is bound before it is
// linked into place; removed with its entry on every exit.
class BindDirectory {
public:
    ~BindDirectory() {
        // The entry goes first because rmdir only removes an empty directory. After a successful
        // link the socket survives under its final name.
        if (bound_) ::unlinkat(fd_.get(), "socket", 0);
        if (!path_.empty()) {
            struct stat info {};
            // Device and inode are compared so that a different directory now standing under this
            // name is left alone.
            if (::lstat(path_.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_dev == identity_.st_dev &&
                info.st_ino == identity_.st_ino) {
                ::rmdir(path_.c_str());
            }
        }
    }

    int make(const std::string& endpointPath) {
        // A sibling of the endpoint, because linkat cannot create a hard link across filesystems.
        std::string templ = parentOf(endpointPath) + "/.bind-XXXXXX";
        if (::mkdtemp(templ.data()) == nullptr) return errno;
        fd_.reset(::open(templ.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd_.valid() || ::fstat(fd_.get(), &identity_) != 0) {
            // Just made by mkdtemp, but unverified: remove it by name only.
            ::rmdir(templ.c_str());
            return EACCES;
        }
        // Set before the check below so that the destructor also removes a directory that is
        // rejected. Mode 0700 passes, as 0700 & 077 is 0; 0750 leaves 050 and fails.
        path_ = templ;
        if (identity_.st_uid != ::geteuid() || (identity_.st_mode & 077) != 0) return EACCES;
        return 0;
    }

    int fd() const { return fd_.get(); }
    void markBound() { bound_ = true; }

private:
    std::string path_;
    UniqueFd fd_;
    struct stat identity_ {};
    bool bound_ = false;
};

}  // namespace

int bindExplicitEndpoint(int socketFd, const std::string& path, uid_t ownerUid, UniqueFd& lock,
                         struct stat& identity) {
    if (const int error = acquireEndpointLock(path, ownerUid, lock); error != 0) return error;
    BindDirectory directory;
    if (const int error = directory.make(path); error != 0) return error;

    // Going through the descriptor keeps the address short however long the endpoint's directory
    // is: descriptor 7 gives "/proc/self/fd/7/socket", 22 bytes.
    const std::string bindPath = fdPath(directory.fd()) + "/socket";
    if (bindPath.size() > kMaxLocalSocketPathBytes) return ENAMETOOLONG;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, bindPath.data(), bindPath.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + bindPath.size() + 1);
    if (::bind(socketFd, reinterpret_cast<const sockaddr*>(&address), length) != 0) return errno;
    directory.markBound();

    // A socket file cannot be opened for reading or writing; O_PATH still yields a handle that
    // pins this inode for the steps below.
    UniqueFd file(::openat(directory.fd(), "socket", O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!file.valid()) return errno;
    // Recorded before the owner and mode change, so only the device and inode in `identity` remain
    // dependable afterwards.
    if (::fstat(file.get(), &identity) != 0) return errno;
    if (!S_ISSOCK(identity.st_mode)) return EACCES;
    if (::fchownat(file.get(), "", ownerUid, static_cast<gid_t>(-1), AT_EMPTY_PATH) != 0) return errno;
    // fchmod rejects an O_PATH descriptor, hence the route through /proc.
    if (::chmod(fdPath(file.get()).c_str(), 0600) != 0) return errno;

    // linkat refuses to replace an existing name, so a live server's file cannot be overwritten
    // here.
    if (::linkat(directory.fd(), "socket", AT_FDCWD, path.c_str(), 0) == 0) return 0;
    if (errno != EEXIST) return errno;
    if (!isStaleProbe(connectProbe(path))) return EADDRINUSE;
    if (const int error = removeStaleSocket(path, ownerUid); error != 0) return error;
    return ::linkat(directory.fd(), "socket", AT_FDCWD, path.c_str(), 0) == 0 ? 0 : errno;
}

// Both numbers are needed, as inode numbers are unique only within one device.
bool isSameSocketFile(const std::string& path, const struct stat& identity) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_dev == identity.st_dev &&
           info.st_ino == identity.st_ino;
}

// Unlinks while the lock is still held; released earlier, another process could reserve the path
// and lose its new socket file to this unlink.
LocalEndpointLock::~LocalEndpointLock() {
    if (!path_.empty()) {
        struct stat info {};
        if (::lstat(path_.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_uid == ::geteuid()) {
            ::unlink(path_.c_str());
        }
    }
    lock_.reset();
}

// `holder` and `path` are filled only after the last check, so a failure leaves the holder without
// a lock and `path` empty.
LocalSocketResult reserveLocalEndpoint(LocalEndpointLock& holder, std::string_view name, std::string& path) {
    path.clear();
    if (holder.holdsLock()) return LocalSocketResult::withStatus(LocalSocketStatus::invalid_state);
    std::string resolved;
    if (const auto result = resolveLocalEndpointPath(name, resolved); !result.ok()) return result;
    UniqueFd lock;
    if (const int error = acquireEndpointLock(resolved, ::geteuid(), lock); error != 0) {
        return error == EADDRINUSE ? LocalSocketResult::withErrno(LocalSocketStatus::io_error, EADDRINUSE)
                                   : resultFromErrno(error, false);
    }
    const int probe = connectProbe(resolved);
    // The lock only excludes processes that take it; the probe also finds a server that does not.
    // EAGAIN counts as live because it signals a full backlog.
    if (probe == 0 || probe == EAGAIN || probe == EINPROGRESS) {
        return LocalSocketResult::withErrno(LocalSocketStatus::io_error, EADDRINUSE);
    }
    if (!isStaleProbe(probe)) return resultFromErrno(probe, false);
    if (const int error = removeStaleSocket(resolved, ::geteuid()); error != 0) return resultFromErrno(error, false);
    holder.lock_ = std::move(lock);
    holder.path_ = resolved;
    path = std::move(resolved);
    return LocalSocketResult::success();
}

}  // namespace utils
