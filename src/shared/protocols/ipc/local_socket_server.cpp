/*
 * Binds a Unix socket under a lock, accepts clients of one demanded uid and takes the endpoint
 * down again. listen does its work in listenLocked, which verifies or derives the path, binds,
 * sets owner and mode, and only then publishes the descriptor and the listening state. Each accept
 * registers in inFlight under stateLock, waits without the lock, and takes it again to hand out
 * the connection. close sets closing, fires the wake descriptor and waits for inFlight to reach
 * zero before it closes or unlinks anything.
 */
#include "shared/protocols/ipc/local_socket_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>

#include "shared/protocols/ipc/local_endpoint_lock.h"
#include "shared/protocols/ipc/local_endpoint_path.h"
#include "shared/protocols/ipc/local_socket_io.h"
#include "utils/string/string_utils.h"

namespace utils {
namespace {

enum class State : std::int32_t { idle = 0, listening = 1, failed = 2, closed = 3 };

// Copies only the base part, so the socket pointer of the answer stays null.
LocalSocketAcceptResult acceptFailure(const LocalSocketResult& result) {
    LocalSocketAcceptResult out;
    static_cast<LocalSocketResult&>(out) = result;
    return out;
}

// An embedded NUL is refused because the system calls take C strings and would stop at it, acting
// on a shorter path than the one checked.
bool isAbsoluteUtf8Path(const std::string& path) {
    return !path.empty() && path.find('\0') == std::string::npos && string::isValidUtf8(path) && path[0] == '/';
}

// Errors after which the listening socket itself is still sound.
bool isTransientAcceptError(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

// Walks from "/" to the parent directory of an explicit endpoint without
// following links, making the last directory if it is missing, and checks
// every step: owned by root or the owner, not writable by others unless
// sticky and root's. The last directory ends private to the owner. Returns
// 0 and the last directory's descriptor, or an errno value.
int openEndpointDirectory(const std::string& endpointPath, uid_t ownerUid, UniqueFd& directory) {
    const std::filesystem::path path(endpointPath);
    // The path must equal its own normal form: "/run/a/../e.sock" normalises to "/run/e.sock" and
    // is refused. A trailing slash leaves no file name and is refused too.
    if (path.lexically_normal().string() != endpointPath || !path.has_filename()) return EACCES;
    UniqueFd current(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!current.valid()) return errno;
    const std::filesystem::path parent = path.parent_path();
    std::vector<std::string> components;
    for (const auto& part : parent.relative_path()) components.push_back(part.string());

    for (std::size_t i = 0; i < components.size(); ++i) {
        const bool last = i + 1 == components.size();
        const char* name = components[i].c_str();
        bool made = false;
        UniqueFd next(::openat(current.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        // Only the last directory may be made. With "/run/a/b/e.sock" a missing "b" is created,
        // while a missing "a" ends the walk with ENOENT.
        if (!next.valid() && errno == ENOENT && last) {
            // EEXIST means another process made it in between; it is then opened and checked like
            // any other directory.
            if (::mkdirat(current.get(), name, 0700) != 0 && errno != EEXIST) return errno;
            made = true;
            next.reset(::openat(current.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        }
        if (!next.valid()) return errno;
        current = std::move(next);
        struct stat info {};
        // The open descriptor is examined, not the name, so the directory checked is the one the
        // next step starts from.
        if (::fstat(current.get(), &info) != 0) return errno;
        if (info.st_uid != 0 && info.st_uid != ownerUid) return EACCES;
        // When root prepares an endpoint for another user, the new directory belongs to root at
        // first and is handed over here. The gid of -1 leaves the group alone.
        if (made && ::geteuid() != ownerUid && info.st_uid != ownerUid) {
            if (::fchown(current.get(), ownerUid, static_cast<gid_t>(-1)) != 0) return errno;
            info.st_uid = ownerUid;
        }
        // Admits a directory like /tmp (01777, root's) as an intermediate step: others may write
        // there, but the sticky bit keeps them from renaming or removing entries they don't own.
        const bool sharedButSticky = (info.st_mode & S_ISVTX) != 0 && info.st_uid == 0;
        if (!last) {
            if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !sharedButSticky) return EACCES;
            continue;
        }
        // The general owner check above lets root through at every step; the last directory must
        // belong to the endpoint's owner itself.
        if (info.st_uid == 0 && ownerUid != 0) return EACCES;
        // A shared sticky directory such as /tmp is never made private: the
        // endpoint needs a folder of its own there.
        if ((info.st_mode & S_ISVTX) != 0 && !made) return EACCES;
        // An owner's existing 0755 directory is tightened to 0700 here, after every check has
        // passed, so a refused directory keeps its mode.
        if ((info.st_mode & 07777) != 0700 && ::fchmod(current.get(), 0700) != 0) return errno;
    }
    directory = std::move(current);
    return 0;
}

}  // namespace

struct LocalSocketServer::Impl {
    // Guards the state, the descriptors and the in-flight count. Where both locks are needed,
    // closeLock is taken first.
    mutable std::mutex stateLock;
    std::mutex closeLock;
    std::condition_variable idleCondition;
    State state = State::idle;
    int listenFd = -1;
    UniqueFd lock;
    // Accept calls that may still be using listenFd outside the lock; close waits for zero so that
    // the number is not closed, and perhaps reused, under them.
    std::uint64_t inFlight = 0;
    // Atomic because the accept loop reads it without stateLock. It is set once and never cleared.
    std::atomic<bool> closing{false};
    int wakeFd = -1;
    // The constructor has no way to report a failed eventfd, so the errno is kept for listen to
    // return.
    int wakeErrno = 0;
    std::string endpointPath;
    UniqueFd directory;
    // What fstat said about the socket file this server bound; close compares it with the file
    // then at the path before unlinking.
    struct stat identity {};
    std::optional<std::string> runtimeOverride;
    std::optional<ExplicitEndpoint> endpoint;

    Impl() {
        wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wakeFd < 0) wakeErrno = errno;
    }

    LocalSocketResult listenLocked(std::string_view name);
    // Takes stateLock itself, so code that already holds the lock must count down by hand instead.
    void leave() {
        std::lock_guard guard(stateLock);
        if (--inFlight == 0) idleCondition.notify_all();
    }
};

// Runs with stateLock held by listen. The state changes only on full success; on failure the local
// UniqueFd closes the socket, and listen drops the endpoint lock and directory.
LocalSocketResult LocalSocketServer::Impl::listenLocked(std::string_view name) {
    const auto invalidArgument = LocalSocketResult::withStatus(LocalSocketStatus::invalid_argument);
    uid_t ownerUid = ::geteuid();
    std::string path;
    if (endpoint) {
        if (!isAbsoluteUtf8Path(endpoint->path)) return invalidArgument;
        ownerUid = endpoint->ownerUid;
        if (const int error = openEndpointDirectory(endpoint->path, ownerUid, directory); error != 0) {
            return resultFromErrno(error, false);
        }
        // From here on every operation goes through the verified directory.
        path = "/proc/self/fd/" + std::to_string(directory.get()) + "/" +
               std::filesystem::path(endpoint->path).filename().string();
    } else {
        if (!isValidLocalEndpointName(name)) return invalidArgument;
        std::filesystem::path runtimeDirectory = localSocketRuntimeDirectory();
        if (runtimeOverride) {
            if (!isAbsoluteUtf8Path(*runtimeOverride)) return invalidArgument;
            runtimeDirectory = localSocketRuntimeDirectory(*runtimeOverride);
        }
        int error = 0;
        if (!deriveLocalEndpointPath(name, runtimeDirectory, ownerUid, path, error)) {
            return resultFromErrno(error != 0 ? error : EIO, false);
        }
    }
    if (wakeFd < 0) return resultFromErrno(wakeErrno, false);
    if (path.empty()) return LocalSocketResult::withErrno(LocalSocketStatus::io_error, EINVAL);
    // Must come before the copy into sun_path below, which has no bound of its own.
    if (path.size() > kMaxLocalSocketPathBytes) {
        return LocalSocketResult::withErrno(LocalSocketStatus::io_error, ENAMETOOLONG);
    }

    UniqueFd socket(openLocalStreamSocket());
    if (!socket.valid()) return resultFromErrno(errno, false);
    int error = 0;
    if (endpoint) {
        error = bindExplicitEndpoint(socket.get(), path, ownerUid, lock, identity);
    } else {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.data(), path.size());
        // Counts the path and its terminating NUL, which the zeroed address supplies, not the
        // whole structure.
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
        error = bindDerivedEndpoint(socket.get(), path, ownerUid, reinterpret_cast<const sockaddr*>(&address),
                                    length, lock);
    }
    if (error == EADDRINUSE) return LocalSocketResult::withErrno(LocalSocketStatus::access_denied, EADDRINUSE);
    if (error != 0) return resultFromErrno(error, false);

    if (!endpoint) {
        // A socket file can't be opened for reading; O_PATH gives a handle on the file itself.
        // With O_NOFOLLOW a symbolic link is opened as the link, and S_ISSOCK then refuses it.
        UniqueFd file(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!file.valid() || ::fstat(file.get(), &identity) != 0 || !S_ISSOCK(identity.st_mode)) {
            return LocalSocketResult::withErrno(LocalSocketStatus::access_denied, EACCES);
        }
        // Owner and mode are changed through the handle, so a file swapped in at the path is not
        // touched. fchmod doesn't work on an O_PATH descriptor, hence the way through
        // /proc/self/fd.
        if (::fchownat(file.get(), "", ownerUid, static_cast<gid_t>(-1), AT_EMPTY_PATH) != 0 ||
            ::chmod(("/proc/self/fd/" + std::to_string(file.get())).c_str(), 0600) != 0) {
            // Saved first, since the cleanup calls can overwrite errno.
            const int failure = errno;
            if (isSameSocketFile(path, identity)) ::unlink(path.c_str());
            return resultFromErrno(failure, false);
        }
    }
    if (::listen(socket.get(), 128) != 0) {
        const int failure = errno;
        removeStaleSocket(path, ownerUid);
        return resultFromErrno(failure, false);
    }
    // Ownership leaves the UniqueFd only here, after the last step that can fail.
    listenFd = socket.release();
    endpointPath = path;
    state = State::listening;
    return LocalSocketResult::success();
}

LocalSocketServer::LocalSocketServer() : impl_(std::make_unique<Impl>()) {}

LocalSocketServer::~LocalSocketServer() {
    // Has to come first: it waits for running accepts, which still poll the wake descriptor closed
    // below.
    close();
    impl_->directory.reset();
    impl_->lock.reset();
    if (impl_->wakeFd >= 0) ::close(impl_->wakeFd);
}

std::unique_ptr<LocalSocketServer> LocalSocketServer::create() {
    return std::unique_ptr<LocalSocketServer>(new LocalSocketServer());
}

std::unique_ptr<LocalSocketServer> LocalSocketServer::create(std::string runtimeDirectoryOverride) {
    auto server = create();
    server->impl_->runtimeOverride = std::move(runtimeDirectoryOverride);
    return server;
}

std::unique_ptr<LocalSocketServer> LocalSocketServer::create(const ExplicitEndpoint& endpoint) {
    auto server = create();
    server->impl_->endpoint = endpoint;
    return server;
}

LocalSocketResult LocalSocketServer::listen(std::string_view name) {
    Impl& d = *impl_;
    std::lock_guard guard(d.stateLock);
    if (d.state != State::idle) return LocalSocketResult::withStatus(LocalSocketStatus::invalid_state);
    const LocalSocketResult result = d.listenLocked(name);
    if (!result.ok()) {
        // A failed listen is final for this object, but the lock is given up at once so that
        // another server can claim the endpoint.
        d.state = State::failed;
        d.lock.reset();
        d.directory.reset();
    }
    return result;
}

LocalSocketAcceptResult LocalSocketServer::accept() { return acceptImpl(nullptr); }

LocalSocketAcceptResult LocalSocketServer::accept(const ExplicitEndpoint& expected) { return acceptImpl(&expected); }

LocalSocketAcceptResult LocalSocketServer::acceptImpl(const ExplicitEndpoint* expected) {
    Impl& d = *impl_;
    const auto cancelled = LocalSocketResult::withErrno(LocalSocketStatus::disconnected, ECANCELED);
    int listenFd = -1;
    uid_t demandedUid = ::geteuid();
    {
        std::lock_guard guard(d.stateLock);
        if (d.state != State::listening || d.closing || d.listenFd < 0) {
            return acceptFailure(LocalSocketResult::withStatus(LocalSocketStatus::invalid_state));
        }
        // Counted under the same lock as the state check, so a close either sees this call and
        // waits for it, or has already made the check above fail.
        ++d.inFlight;
        listenFd = d.listenFd;
        // The call's own endpoint decides first, then the server's endpoint, and without either
        // the uid of this process.
        if (expected) {
            demandedUid = expected->peerUid;
        } else if (d.endpoint) {
            demandedUid = d.endpoint->peerUid;
        }
    }
    auto fail = [&](const LocalSocketResult& result, bool fatal) {
        if (fatal) {
            std::lock_guard guard(d.stateLock);
            if (!d.closing && d.state == State::listening) d.state = State::failed;
        }
        d.leave();
        // Once close has begun, whatever error the loop met is reported as ECANCELED, except a
        // wrong argument, which stays the caller's to see.
        return acceptFailure(d.closing && result.status != LocalSocketStatus::invalid_argument ? cancelled : result);
    };

    for (;;) {
        if (d.closing) return fail(cancelled, false);
        const auto waited = waitForSocketEvent(listenFd, POLLIN, d.wakeFd, {}, false);
        // The wake ends up here as well; closing is set by then, so fail leaves the state to
        // close.
        if (!waited.ok()) return fail(waited, true);

        UniqueFd connection(::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!connection.valid()) {
            const int error = errno;
            // A client can be gone again between the poll and the accept; the non-blocking socket
            // then says EAGAIN and the wait starts over.
            if (error == EINTR || error == EAGAIN) continue;
            return fail(resultFromErrno(error, d.closing), !isTransientAcceptError(error));
        }
        // Checked once a connection is there, so a mismatched call first waits for a client. That
        // connection is closed and the server becomes failed.
        if (expected && (!d.endpoint || d.endpoint->path != expected->path || d.endpoint->ownerUid != expected->ownerUid)) {
            return fail(LocalSocketResult::withStatus(LocalSocketStatus::invalid_argument), true);
        }
        int error = 0;
        if (!checkPeerUid(connection.get(), demandedUid, error)) {
            if (error == EACCES) continue;  // a client of another uid: drop it, wait for the next
            return fail(error == EIO ? LocalSocketResult::withErrno(LocalSocketStatus::io_error, EIO)
                                     : resultFromErrno(error, d.closing),
                        true);
        }
        std::lock_guard guard(d.stateLock);
        // The wait and the uid check ran without the lock, so a close may have begun meanwhile;
        // the connection is then dropped instead of handed out.
        if (d.closing || d.state != State::listening) {
            connection.reset();
            if (--d.inFlight == 0) d.idleCondition.notify_all();
            return acceptFailure(cancelled);
        }
        LocalSocketAcceptResult out;
        out.socket = LocalSocket::create();
        // The UniqueFd keeps the descriptor until adopt reports ok. On failure it closes it; on
        // success release stops it from doing so.
        const LocalSocketResult adopted = out.socket->adopt(connection.get());
        if (!adopted.ok()) {
            out.socket.reset();
            static_cast<LocalSocketResult&>(out) = adopted;
        } else {
            connection.release();
        }
        if (--d.inFlight == 0) d.idleCondition.notify_all();
        return out;
    }
}

void LocalSocketServer::close() {
    Impl& d = *impl_;
    std::lock_guard closer(d.closeLock);
    std::unique_lock guard(d.stateLock);
    if (d.state == State::closed) return;
    // Set before the wake is written, so an accept that wakes finds it set and reports a cancelled
    // call.
    d.closing = true;
    if (d.wakeFd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t ignored = ::write(d.wakeFd, &one, sizeof one);
    }
    // Waiting gives up stateLock, which the accepts need in order to leave.
    d.idleCondition.wait(guard, [&] { return d.inFlight == 0; });
    const int listenFd = d.listenFd;
    d.listenFd = -1;
    // Moved out so that it outlives the unlocked cleanup: the endpoint stays claimed until the
    // socket file is gone, and no new server can bind in between and lose its file.
    UniqueFd lock = std::move(d.lock);
    const std::string path = std::move(d.endpointPath);
    d.endpointPath.clear();
    d.state = State::closed;
    guard.unlock();

    if (listenFd >= 0) ::close(listenFd);
    // An explicit endpoint's path leads through /proc/self/fd and the directory's descriptor, so
    // the unlink must come before the directory is reset.
    if (!path.empty() && isSameSocketFile(path, d.identity)) ::unlink(path.c_str());
    d.directory.reset();
    lock.reset();  // releases the endpoint; the lock file stays
}

std::string LocalSocketServer::boundPath() const {
    std::lock_guard guard(impl_->stateLock);
    return impl_->endpointPath;
}

}  // namespace utils
