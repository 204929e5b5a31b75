/*
 * Runs the descriptor helpers against real kernel objects: socket pairs stand in for connections
 * and an eventfd for the wake descriptor. The wait test sets up one block per outcome, each with a
 * fresh pair, and chooses which of socket, wake and deadline are ready before a single call, so
 * the order of precedence shows in the result. The other tests check the peer's uid and pid
 * against this process, which holds both ends, and the flags of a newly opened socket.
 */
#include "shared/protocols/ipc/local_socket_io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

namespace utils {
namespace {

using Clock = std::chrono::steady_clock;

struct Pair {
    Pair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0); }
    ~Pair() {
        for (const int fd : fds) {
            if (fd >= 0) ::close(fd);
        }
    }
    // A test that closes an end itself must set its slot back to -1, or the destructor closes that
    // number a second time.
    int fds[2] = {-1, -1};
};

struct Wake {
    Wake() : fd(::eventfd(0, EFD_CLOEXEC)) {}
    ~Wake() { ::close(fd); }
    // The counter stays above zero until somebody reads it, so one call keeps the descriptor
    // readable for each later poll.
    void fire() const {
        const std::uint64_t one = 1;
        EXPECT_EQ(::write(fd, &one, sizeof one), static_cast<ssize_t>(sizeof one));
    }
    int fd;
};

// What ends a wait, and what the wait says: the socket's event or its
// hang-up before the wake descriptor, the wake descriptor before a deadline.
TEST(LocalSocketIo, AWaitEndsWithTheSocketTheWakeOrTheDeadline) {
    // One deadline has gone by before the call and the other is an hour off, so no block depends
    // on how fast the machine is.
    const Clock::time_point past = Clock::now() - std::chrono::seconds(1);
    const Clock::time_point later = Clock::now() + std::chrono::hours(1);
    {
        Pair pair;
        Wake wake;
        ASSERT_EQ(::write(pair.fds[1], "x", 1), 1);
        wake.fire();
        const LocalSocketResult result = waitForSocketEvent(pair.fds[0], POLLIN, wake.fd, past, true);
        EXPECT_EQ(result.status, LocalSocketStatus::ok) << "readable beats both the wake and the deadline";
    }
    {
        Pair pair;
        Wake wake;
        ::close(pair.fds[1]);
        pair.fds[1] = -1;
        // POLLOUT is asked for, but a closed peer counts as an event too; the wake was not fired
        // and the deadline is far off.
        EXPECT_EQ(waitForSocketEvent(pair.fds[0], POLLOUT, wake.fd, later, true).status, LocalSocketStatus::ok)
            << "a peer gone is reported to the caller's own read or write";
    }
    {
        Pair pair;
        Wake wake;
        wake.fire();
        const LocalSocketResult result = waitForSocketEvent(pair.fds[0], POLLIN, wake.fd, later, true);
        EXPECT_EQ(result.status, LocalSocketStatus::disconnected);
        EXPECT_EQ(result.detail.value(), ECANCELED);
        // Never drained: a second wait ends the same way.
        EXPECT_EQ(waitForSocketEvent(pair.fds[0], POLLIN, wake.fd, {}, false).detail.value(), ECANCELED);
    }
    {
        Pair pair;
        Wake wake;
        const LocalSocketResult result = waitForSocketEvent(pair.fds[0], POLLIN, wake.fd, past, true);
        EXPECT_EQ(result.status, LocalSocketStatus::timeout);
        EXPECT_EQ(result.detail.value(), ETIMEDOUT);
        // Without a wake descriptor, a deadline a little ahead passes too.
        const LocalSocketResult soon =
            waitForSocketEvent(pair.fds[0], POLLIN, -1, Clock::now() + std::chrono::microseconds(300), true);
        EXPECT_EQ(soon.status, LocalSocketStatus::timeout);
    }
}

TEST(LocalSocketIo, PeerCredentialsAndTheirCheck) {
    Pair pair;
    pid_t pid = 0;
    uid_t uid = 0;
    // Starting at -1 makes the later check for 0 prove that a successful call writes the error.
    int error = -1;
    ASSERT_TRUE(readPeerCredentials(pair.fds[0], pid, uid, error));
    EXPECT_EQ(pid, ::getpid());
    EXPECT_EQ(uid, ::geteuid());
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(checkPeerUid(pair.fds[0], ::geteuid(), error));
    EXPECT_FALSE(checkPeerUid(pair.fds[0], ::geteuid() + 1, error));
    EXPECT_EQ(error, EACCES);

    // An eventfd is a valid descriptor but no socket, so the credential query itself fails, and
    // checkPeerUid must pass on ENOTSOCK instead of EACCES.
    Wake notASocket;
    EXPECT_FALSE(readPeerCredentials(notASocket.fd, pid, uid, error));
    EXPECT_EQ(error, ENOTSOCK);
    EXPECT_FALSE(checkPeerUid(notASocket.fd, ::geteuid(), error));
    EXPECT_EQ(error, ENOTSOCK);
}

TEST(LocalSocketIo, ASocketIsNonBlockingAndClosedOnExec) {
    const int fd = openLocalStreamSocket();
    ASSERT_GE(fd, 0);
    EXPECT_NE(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    ::close(fd);
}

}  // namespace
}  // namespace utils
