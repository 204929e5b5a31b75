/*
 * Holds the system-call helpers beneath the local sockets: opening a non-blocking stream socket,
 * waiting for it, and reading who is at the other end. The wait watches the socket together with
 * an optional wake descriptor, so another thread can end it early. The helpers keep no state and
 * take no ownership of descriptors passed in.
 */
#include "shared/protocols/ipc/local_socket_io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace utils {

int openLocalStreamSocket() {
    // Setting the flags at creation leaves no moment in which a concurrent fork and exec could
    // inherit the descriptor.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd >= 0 || errno != EINVAL) {
        return fd;
    }
    // Kernels without the type flags: set them one by one.
    fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) {
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0 || flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        // close may overwrite errno, which the caller reads after a -1.
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

LocalSocketResult waitForSocketEvent(int socketFd, short events, int wakeFd,
                                     std::chrono::steady_clock::time_point deadline, bool hasDeadline) {
    using namespace std::chrono;
    // Each round computes the remaining time anew, so signals do not lengthen the wait.
    for (;;) {
        int timeoutMs = -1;
        if (hasDeadline) {
            const auto now = steady_clock::now();
            if (now >= deadline) {
                timeoutMs = 0;
            } else {
                const auto left = duration_cast<microseconds>(deadline - now).count();
                // With 1500 microseconds left, 2499 / 1000 gives 2. Rounding down would poll with
                // 0 during the last millisecond and spin.
                const long long ms = (left + 999) / 1000;  // part of a millisecond counts as one
                timeoutMs = ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
            }
        }
        pollfd fds[2] = {{socketFd, events, 0}, {wakeFd, POLLIN, 0}};
        const int count = ::poll(fds, wakeFd >= 0 ? 2 : 1, timeoutMs);
        bool interrupted = false;
        if (count < 0) {
            if (errno != EINTR) {
                return resultFromErrno(errno, false);
            }
            interrupted = true;
        } else if (count > 0) {
            // The socket is looked at before the wake descriptor, so readiness wins when both
            // fire. Errors and hang-ups count as ready too; the caller's next system call reveals
            // the cause.
            if ((fds[0].revents & (events | POLLERR | POLLHUP | POLLNVAL)) != 0) {
                return LocalSocketResult::success();
            }
            if (wakeFd >= 0 && (fds[1].revents & POLLIN) != 0) {
                return LocalSocketResult::withErrno(LocalSocketStatus::disconnected, ECANCELED);
            }
        }
        // A wait cut to INT_MAX milliseconds can return before the deadline, so the clock decides
        // whether time is really up.
        if ((count == 0 || interrupted) && hasDeadline && steady_clock::now() >= deadline) {
            return LocalSocketResult::withErrno(LocalSocketStatus::timeout, ETIMEDOUT);
        }
    }
}

bool readPeerCredentials(int fd, pid_t& pid, uid_t& uid, int& error) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        error = errno;
        return false;
    }
    if (length != sizeof credentials) {
        error = EIO;
        return false;
    }
    pid = credentials.pid;
    uid = credentials.uid;
    error = 0;
    return true;
}

// On false, error is EACCES for another uid, or else the reason why the credentials could not be
// read.
bool checkPeerUid(int fd, uid_t expectedUid, int& error) {
    pid_t pid = 0;
    uid_t uid = 0;
    if (!readPeerCredentials(fd, pid, uid, error)) {
        return false;
    }
    if (uid != expectedUid) {
        error = EACCES;
        return false;
    }
    return true;
}

}  // namespace utils
