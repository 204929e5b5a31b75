/*
 * Carries a byte stream over one AF_UNIX connection, with deadlines and with a close that can
 * interrupt blocked threads. connect or adopt publishes the descriptor under the state lock;
 * readers and writers then borrow it through enter and give it back through leave. Both directions
 * try the system call on a non-blocking socket and wait in waitForSocketEvent, which also watches
 * an eventfd. close raises a flag, signals that eventfd, waits for the borrowed references to
 * drain and only then closes the descriptor.
 */
#include "shared/protocols/ipc/local_socket.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shared/protocols/ipc/local_endpoint_path.h"
#include "shared/protocols/ipc/local_socket_io.h"
#include "utils/string/string_utils.h"

namespace utils {
namespace {

// About 49.7 days; added to a steady_clock time in nanoseconds this stays far inside 64 bits.
constexpr std::uint64_t kMaxTimeoutMs = 4294967294ULL;
constexpr std::size_t kReadChunk = 65536;

// idle is left once and not entered again, only connected lets enter succeed, and closed is final.
enum class State : std::int32_t { idle = 0, connecting = 1, connected = 2, peer_closed = 3, failed = 4, closed = 5 };

LocalSocketResult invalidArgument() { return LocalSocketResult::withStatus(LocalSocketStatus::invalid_argument); }
LocalSocketResult invalidState() { return LocalSocketResult::withStatus(LocalSocketStatus::invalid_state); }
// Shares the status disconnected with peerGone; only the errno tells a local close (ECANCELED)
// from a lost peer (EPIPE).
LocalSocketResult cancelled() { return LocalSocketResult::withErrno(LocalSocketStatus::disconnected, ECANCELED); }
LocalSocketResult peerGone() { return LocalSocketResult::withErrno(LocalSocketStatus::disconnected, EPIPE); }

std::chrono::steady_clock::time_point deadlineAfter(std::uint64_t timeoutMs) {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
}

// An embedded NUL would cut the path short in sun_path and name a different socket.
bool isAbsoluteUtf8Path(const std::string& path) {
    return !path.empty() && path.find('\0') == std::string::npos && string::isValidUtf8(path) && path[0] == '/';
}

// Connects the non-blocking `socketFd`. A full listen queue (EAGAIN) starts
// no connection and a poll would report the idle socket as hung up, so the
// connect is tried again every few milliseconds until the deadline, when it
// ends as a timeout.
LocalSocketResult connectBefore(int socketFd, const sockaddr_un& address, socklen_t length, int wakeFd,
                                std::chrono::steady_clock::time_point deadline, const std::atomic<bool>& closing) {
    constexpr auto kQueueFullRetry = std::chrono::milliseconds(5);
    for (;;) {
        if (::connect(socketFd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
            return LocalSocketResult::success();
        }
        const int error = errno;
        if (error == EAGAIN) {
            // The deadline is tested after an attempt, so a time-out of 0 still tries to connect
            // once.
            if (std::chrono::steady_clock::now() >= deadline) {
                return LocalSocketResult::withErrno(LocalSocketStatus::timeout, ETIMEDOUT);
            }
            const auto pauseEnd = std::min(deadline, std::chrono::steady_clock::now() + kQueueFullRetry);
            // poll ignores a negative descriptor, so this is a sleep that close can interrupt. A
            // timeout status is the normal end of the pause and leads to the next attempt.
            const LocalSocketResult pause = waitForSocketEvent(-1, 0, wakeFd, pauseEnd, true);
            if (pause.status != LocalSocketStatus::timeout) return pause.ok() ? cancelled() : pause;
            continue;
        }
        if (error != EINPROGRESS) return LocalSocketResult::withErrno(connectStatusFromErrno(error, closing), error);
        LocalSocketResult result = waitForSocketEvent(socketFd, POLLOUT, wakeFd, deadline, true);
        if (!result.ok()) return result;
        // Writability only says that the connect has finished; SO_ERROR says whether it succeeded.
        int connectError = 0;
        socklen_t size = sizeof connectError;
        if (::getsockopt(socketFd, SOL_SOCKET, SO_ERROR, &connectError, &size) != 0) {
            return resultFromErrno(errno, closing);
        }
        if (connectError == 0) return LocalSocketResult::success();
        return LocalSocketResult::withErrno(connectStatusFromErrno(connectError, closing), connectError);
    }
}

}  // namespace

// State shared by the threads using one socket. stateLock covers state, fd and inFlight and is
// held only briefly; the reader and writer locks are held for a whole operation and are taken
// before it. writeParts may call close with writeLock held, so close must not take that lock.
struct LocalSocket::Impl {
    std::mutex stateLock;
    std::mutex closeLock;
    std::condition_variable idleCondition;
    State state = State::idle;
    int fd = -1;
    // Counts the operations that may be using the descriptor, a running connect included. close
    // waits for zero, because a number closed earlier could be reused by another file while a
    // thread still reads from it.
    std::uint64_t inFlight = 0;
    std::atomic<bool> closing{false};
    // Signalled by close and not drained by the waiters, so it stays readable and wakes all
    // current waiters as well as one that starts polling later.
    int wakeFd = -1;
    // The constructor cannot return an error, so connect and adopt report this one.
    int wakeErrno = 0;
    std::mutex readLock;
    std::mutex writeLock;
    std::mutex bufferLock;
    // Bytes that waitForReadyRead has already taken off the socket. They are older than anything
    // in the kernel buffer, so receive and readAll must deliver them first.
    std::string pending;
    std::optional<ExplicitEndpoint> endpoint;
    std::unique_ptr<char[]> scratch;  // receive chunk; used only under the read lock

    Impl() {
        wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wakeFd < 0) wakeErrno = errno;
    }

    // Takes an in-flight reference on a connected, not closing socket.
    bool enter(int& outFd) {
        std::lock_guard lock(stateLock);
        // closing is tested as well because the state stays connected while close waits; new
        // operations let in then could keep the count from reaching zero.
        if (state != State::connected || closing || fd < 0) return false;
        ++inFlight;
        outFd = fd;
        return true;
    }

    void leave() {
        std::lock_guard lock(stateLock);
        if (--inFlight == 0) idleCondition.notify_all();
    }

    // An end of stream or an I/O error seen on a connected socket.
    void noteFailure(const LocalSocketResult& result) {
        std::lock_guard lock(stateLock);
        // The first failure decides the state. A timeout matches neither branch below and leaves
        // the socket connected.
        if (state != State::connected) return;
        if (result.status == LocalSocketStatus::disconnected) {
            state = State::peer_closed;
        } else if (result.status == LocalSocketStatus::io_error) {
            state = State::failed;
        }
    }

    LocalSocketResult openAndConnect(std::string_view name, std::uint64_t timeoutMs, int& outFd);
    LocalSocketResult receiveInto(int socketFd, std::string& bytes, std::size_t count, bool& ended);
};

// Does the blocking part of connect without holding the state lock. outFd is a descriptor only on
// success, and then the caller owns it; on failure it is -1 and a socket opened here has been
// closed.
LocalSocketResult LocalSocket::Impl::openAndConnect(std::string_view name, std::uint64_t timeoutMs, int& outFd) {
    outFd = -1;
    if (timeoutMs > kMaxTimeoutMs) return invalidArgument();
    std::string path;
    uid_t expectedUid = ::geteuid();
    // An explicit endpoint supplies both path and expected uid; the name is not looked at and no
    // directory is created.
    if (endpoint) {
        if (!isAbsoluteUtf8Path(endpoint->path)) return invalidArgument();
        path = endpoint->path;
        expectedUid = endpoint->peerUid;
    } else {
        if (!isValidLocalEndpointName(name)) return invalidArgument();
        int error = 0;
        if (!deriveLocalEndpointPath(name, localSocketRuntimeDirectory(), ::geteuid(), path, error)) {
            return resultFromErrno(error != 0 ? error : EIO, false);
        }
    }
    // Without the wake descriptor close could not interrupt the wait, so no connection is
    // attempted.
    if (wakeFd < 0) return resultFromErrno(wakeErrno, false);
    if (path.empty()) return LocalSocketResult::withErrno(LocalSocketStatus::io_error, EINVAL);
    if (path.size() > kMaxLocalSocketPathBytes) {
        return LocalSocketResult::withErrno(LocalSocketStatus::io_error, ENAMETOOLONG);
    }

    const int socketFd = openLocalStreamSocket();
    if (socketFd < 0) return resultFromErrno(errno, false);
    const auto deadline = deadlineAfter(timeoutMs);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    // The length counts the terminating NUL, which the zeroed structure supplies. With sun_path at
    // offset 2, a path of 60 bytes gives 63.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);

    LocalSocketResult result = connectBefore(socketFd, address, length, wakeFd, deadline, closing);
    if (result.ok()) {
        int error = 0;
        // The peer is checked before the descriptor is handed out, so no byte is exchanged with a
        // server running as another uid.
        if (!checkPeerUid(socketFd, expectedUid, error)) {
            result = error == EIO ? LocalSocketResult::withErrno(LocalSocketStatus::io_error, EIO)
                                  : resultFromErrno(error, closing);
        }
    }
    if (!result.ok()) {
        ::close(socketFd);
        return result;
    }
    outFd = socketFd;
    return result;
}

// Receives up to `count` bytes once, appending them to `bytes`. `ended` is
// set when the peer has closed. Goes through the scratch chunk: sizing the
// string first would zero-fill 64 KiB for every small message.
LocalSocketResult LocalSocket::Impl::receiveInto(int socketFd, std::string& bytes, std::size_t count, bool& ended) {
    ended = false;
    // Allocated at the first use, so a socket that only writes does not pay for it.
    if (!scratch) scratch = std::make_unique<char[]>(kReadChunk);
    count = std::min(count, kReadChunk);
    for (;;) {
        const ssize_t got = ::recv(socketFd, scratch.get(), count, 0);
        if (got > 0) {
            bytes.append(scratch.get(), static_cast<std::size_t>(got));
            return LocalSocketResult::success();
        }
        if (got == 0) {
            ended = true;
            return peerGone();
        }
        if (errno == EINTR) continue;
        // EAGAIN comes back like any other error; waitForReadyRead recognises it and polls again.
        return resultFromErrno(errno, closing);
    }
}

LocalSocket::LocalSocket() : impl_(std::make_unique<Impl>()) {}

LocalSocket::~LocalSocket() {
    // close must come first: it signals the wake descriptor and waits for the threads that are
    // polling it.
    close();
    if (impl_->wakeFd >= 0) ::close(impl_->wakeFd);
}

std::unique_ptr<LocalSocket> LocalSocket::create() { return std::unique_ptr<LocalSocket>(new LocalSocket()); }

std::unique_ptr<LocalSocket> LocalSocket::create(const ExplicitEndpoint& endpoint) {
    auto socket = create();
    socket->impl_->endpoint = endpoint;
    return socket;
}

LocalSocketResult LocalSocket::connect(std::string_view name, std::uint64_t timeoutMs) {
    Impl& d = *impl_;
    {
        std::lock_guard lock(d.stateLock);
        // The state test and the reference share one lock, so a second connect gets invalid_state
        // and close waits for this one. enter cannot serve here since it demands a connected
        // socket.
        if (d.state != State::idle) return invalidState();
        d.state = State::connecting;
        ++d.inFlight;
    }
    int newFd = -1;
    LocalSocketResult result = d.openAndConnect(name, timeoutMs, newFd);
    std::lock_guard lock(d.stateLock);
    // close may have begun while the lock was free. It finds no descriptor in fd, so a new one is
    // closed here and the call reports cancellation even if the connection succeeded.
    if (d.closing) {
        if (newFd >= 0) ::close(newFd);
        result = cancelled();
    } else if (!result.ok()) {
        d.state = State::failed;
    } else {
        d.fd = newFd;
        d.state = State::connected;
    }
    // Released under the same lock that stored the outcome, so close wakes to a settled
    // descriptor.
    if (--d.inFlight == 0) d.idleCondition.notify_all();
    return result;
}

LocalSocketResult LocalSocket::waitForReadyRead(std::uint64_t timeoutMs) {
    Impl& d = *impl_;
    if (timeoutMs > kMaxTimeoutMs) return invalidArgument();
    {
        std::lock_guard lock(d.stateLock);
        // Asked before enter, which would turn a finished stream into invalid_state.
        if (d.state == State::peer_closed) return peerGone();
    }
    std::unique_lock reader(d.readLock, std::try_to_lock);
    if (!reader.owns_lock()) return invalidState();
    int socketFd = -1;
    if (!d.enter(socketFd)) return invalidState();

    const auto deadline = deadlineAfter(timeoutMs);
    LocalSocketResult result;
    for (;;) {
        if (d.closing) {
            result = cancelled();
            break;
        }
        // A hang-up also ends this wait with success; the receive that follows tells remaining
        // data from the end of the stream.
        result = waitForSocketEvent(socketFd, POLLIN, d.wakeFd, deadline, true);
        if (!result.ok()) {
            d.noteFailure(result);
            break;
        }
        bool ended = false;
        {
            std::lock_guard buffer(d.bufferLock);
            result = d.receiveInto(socketFd, d.pending, kReadChunk, ended);
        }
        if (result.ok()) break;
        // Readiness can prove false by the time of the read. The wait then resumes against the
        // same deadline.
        if (result.detail.value() == EAGAIN && !ended) continue;
        d.noteFailure(result);
        break;
    }
    d.leave();
    return result;
}

LocalSocketResult LocalSocket::receive(std::span<char> into, std::size_t& received, std::uint64_t timeoutMs) {
    Impl& d = *impl_;
    received = 0;
    // An empty target is refused because a receive of zero bytes returns 0, which would look like
    // the end of the stream.
    if (timeoutMs > kMaxTimeoutMs || into.empty()) return invalidArgument();
    std::unique_lock reader(d.readLock, std::try_to_lock);
    if (!reader.owns_lock()) return invalidState();
    {
        std::lock_guard buffer(d.bufferLock);
        // Buffered bytes are served before the state is examined, so they survive the peer's end.
        // With 10 pending and room for 4, the call returns 4, keeps 6 and does not touch the
        // socket.
        if (!d.pending.empty()) {
            received = std::min(into.size(), d.pending.size());
            std::memcpy(into.data(), d.pending.data(), received);
            d.pending.erase(0, received);
            return LocalSocketResult::success();
        }
    }
    {
        std::lock_guard lock(d.stateLock);
        if (d.state == State::peer_closed) return peerGone();
    }
    int socketFd = -1;
    if (!d.enter(socketFd)) return invalidState();

    // The deadline is fixed once, so repeated waits and interrupted calls do not extend it.
    const auto deadline = deadlineAfter(timeoutMs);
    LocalSocketResult result;
    for (;;) {
        if (d.closing) {
            result = cancelled();
            break;
        }
        // Read first and poll only when nothing is there: a busy stream then
        // costs one system call per read.
        const ssize_t got = ::recv(socketFd, into.data(), into.size(), MSG_DONTWAIT);
        if (got > 0) {
            received = static_cast<std::size_t>(got);
            break;
        }
        if (got == 0) {
            result = peerGone();
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EAGAIN) {
            result = waitForSocketEvent(socketFd, POLLIN, d.wakeFd, deadline, true);
            if (result.ok()) continue;
        } else {
            result = resultFromErrno(errno, d.closing);
        }
        d.noteFailure(result);
        break;
    }
    d.leave();
    return result;
}

// Takes the pending bytes, asks the kernel how much is readable and receives that amount behind
// them. It does not wait; a second reader gets invalid_state.
LocalSocketReadResult LocalSocket::readAll() {
    Impl& d = *impl_;
    LocalSocketReadResult out;
    std::unique_lock reader(d.readLock, std::try_to_lock);
    if (!reader.owns_lock()) {
        out.status = LocalSocketStatus::invalid_state;
        return out;
    }
    {
        std::lock_guard buffer(d.bufferLock);
        // The swap hands the buffer over without copying and leaves pending empty.
        out.bytes.swap(d.pending);
    }
    int socketFd = -1;
    if (!d.enter(socketFd)) {
        // Pending bytes are still returned without an error when the connection is gone; the next
        // call, with nothing left, reports the state.
        if (out.bytes.empty()) {
            std::lock_guard lock(d.stateLock);
            if (d.state == State::peer_closed) {
                static_cast<LocalSocketResult&>(out) = peerGone();
            } else {
                out.status = LocalSocketStatus::invalid_state;
            }
        }
        return out;
    }

    LocalSocketResult error;
    for (;;) {
        int available = 0;
        if (::ioctl(socketFd, FIONREAD, &available) != 0) {
            error = resultFromErrno(errno, d.closing);
            break;
        }
        // Zero readable bytes can mean an idle or an ended stream. Peeking one byte separates
        // them: 0 is the end, EAGAIN is idle, and a byte that has just arrived sends the loop back
        // to ask for the size again.
        if (available == 0) {
            char probe = 0;
            const ssize_t peeked = ::recv(socketFd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
            if (peeked == 0) {
                error = peerGone();
                break;
            }
            if (peeked > 0) continue;
            if (errno == EINTR) continue;
            if (errno != EAGAIN) error = resultFromErrno(errno, d.closing);
            break;
        }
        // Read exactly what the kernel reported, straight into the result
        // (sized once, so the zero-fill covers only bytes about to arrive),
        // repeating partial reads.
        std::size_t left = static_cast<std::size_t>(available);
        // With 40 pending bytes and 100 reported, the string grows to 140 and receiving starts at
        // offset 40.
        const std::size_t start = out.bytes.size();
        out.bytes.resize(start + left);
        std::size_t got = 0;
        while (left > 0) {
            const ssize_t n = ::recv(socketFd, out.bytes.data() + start + got, left, 0);
            if (n > 0) {
                got += static_cast<std::size_t>(n);
                left -= static_cast<std::size_t>(n);
            } else if (n == 0) {
                error = peerGone();
                break;
            } else if (errno != EINTR) {
                if (errno != EAGAIN) error = resultFromErrno(errno, d.closing);
                break;
            }
        }
        // Cuts off the part that was not filled: if only 60 of 100 bytes came after 40 pending
        // ones, 100 remain.
        out.bytes.resize(start + got);
        // One reported amount ends the call, so a fast sender cannot keep the reader here; later
        // bytes wait for the next call.
        break;
    }
    d.leave();
    // With bytes in hand the error is dropped and the state stays connected; an end of stream
    // shows up again on the next call.
    if (!error.ok() && out.bytes.empty()) {
        d.noteFailure(error);
        static_cast<LocalSocketResult&>(out) = error;
    }
    return out;
}

LocalSocketResult LocalSocket::write(std::string_view bytes, std::uint64_t timeoutMs) {
    return writeParts(std::span<const std::string_view>(&bytes, 1), timeoutMs);
}

namespace {

// Drops `count` sent bytes from the front of `pieces`.
void advancePieces(std::vector<iovec>& pieces, std::size_t& first, std::size_t count) {
    // count must not exceed the bytes left in the pieces. With pieces of 8 and 100 bytes and 20
    // sent, the first is used up and the second moves on by 12, leaving 88.
    while (count > 0) {
        iovec& piece = pieces[first];
        const std::size_t step = std::min(count, piece.iov_len);
        piece.iov_base = static_cast<char*>(piece.iov_base) + step;
        piece.iov_len -= step;
        count -= step;
        if (piece.iov_len == 0) ++first;
    }
    while (first < pieces.size() && pieces[first].iov_len == 0) ++first;
}

}  // namespace

LocalSocketResult LocalSocket::writeParts(std::span<const std::string_view> parts, std::uint64_t timeoutMs) {
    Impl& d = *impl_;
    if (timeoutMs > kMaxTimeoutMs) return invalidArgument();
    std::vector<iovec> pieces;
    pieces.reserve(parts.size());
    for (const std::string_view part : parts) {
        // iovec has no const form, but sending only reads the bytes. Empty parts are dropped so
        // that each remaining piece stands for real progress.
        if (!part.empty()) pieces.push_back({const_cast<char*>(part.data()), part.size()});
    }
    if (pieces.empty()) return isConnected() ? LocalSocketResult::success() : invalidState();
    // Held until the last byte is out, so the parts of two writers do not interleave. The deadline
    // is set afterwards, so time spent queueing here does not count against the time-out.
    std::lock_guard writer(d.writeLock);
    int socketFd = -1;
    if (!d.enter(socketFd)) return invalidState();

    const auto deadline = deadlineAfter(timeoutMs);
    LocalSocketResult result;
    std::size_t first = 0;
    while (first < pieces.size()) {
        if (d.closing) {
            result = cancelled();
            break;
        }
        // Try first and wait only when the socket buffer is full: one poll
        // per frame would double the system calls of a large transfer.
        msghdr message{};
        message.msg_iov = pieces.data() + first;
        // The kernel refuses more than IOV_MAX pieces in one call; the rest go out in later
        // rounds.
        message.msg_iovlen = std::min<std::size_t>(pieces.size() - first, IOV_MAX);
        // MSG_NOSIGNAL turns a vanished peer into EPIPE instead of a SIGPIPE that could end the
        // process.
        const ssize_t n = ::sendmsg(socketFd, &message, MSG_NOSIGNAL);
        if (n > 0) {
            advancePieces(pieces, first, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0) {
            result = peerGone();
            break;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN) {
            result = resultFromErrno(errno, d.closing);
            break;
        }
        result = waitForSocketEvent(socketFd, POLLOUT, d.wakeFd, deadline, true);
        if (!result.ok()) break;
    }
    if (!result.ok()) d.noteFailure(result);
    d.leave();
    // A failed write may have sent part of a frame, and the stream cannot be resumed in the
    // middle. leave has to come before this call, since close would otherwise wait for this
    // thread's own reference.
    if (!result.ok()) close();
    return result;
}

bool LocalSocket::isConnected() const {
    std::lock_guard lock(impl_->stateLock);
    // The answer may be outdated once the lock is released; operations test again in enter.
    return impl_->state == State::connected && !impl_->closing;
}

LocalSocketResult LocalSocket::peerPid(std::uint32_t& pid) {
    pid = 0;
    int socketFd = -1;
    if (!impl_->enter(socketFd)) return invalidState();
    pid_t peer = 0;
    uid_t uid = 0;
    int error = 0;
    LocalSocketResult result;
    if (!readPeerCredentials(socketFd, peer, uid, error)) {
        result = error == EIO ? LocalSocketResult::withErrno(LocalSocketStatus::io_error, EIO)
                              : resultFromErrno(error, impl_->closing);
    } else if (peer <= 0) {
        // Linux reports pid 0 for a peer that is not visible in this process's pid namespace.
        result = LocalSocketResult::withErrno(LocalSocketStatus::io_error, EIO);
    } else {
        pid = static_cast<std::uint32_t>(peer);
    }
    impl_->leave();
    return result;
}

void LocalSocket::close() {
    Impl& d = *impl_;
    // Held to the end, so a second closer returns only after the first has closed the descriptor.
    std::lock_guard closer(d.closeLock);
    std::unique_lock lock(d.stateLock);
    if (d.state == State::closed) return;
    // Raised before the wake-up, so a thread that wakes finds the flag set; from here on enter
    // refuses new operations.
    d.closing = true;
    if (d.wakeFd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t ignored = ::write(d.wakeFd, &one, sizeof one);
    }
    // The wait releases stateLock, which the leaving threads need to drop their references.
    d.idleCondition.wait(lock, [&] { return d.inFlight == 0; });
    const int fd = d.fd;
    d.fd = -1;
    d.state = State::closed;
    lock.unlock();
    // No descriptor was ever published, for example after a failed connect.
    if (fd < 0) return;
    // The peer sees the end now, also while a child forked a moment ago
    // still holds the descriptor until it executes its program.
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

// On success the socket owns the descriptor; on failure it stays with the caller. It must already
// be non-blocking, because waitForReadyRead and writeParts rely on EAGAIN and would otherwise
// block past their deadlines.
LocalSocketResult LocalSocket::adopt(int fd) {
    Impl& d = *impl_;
    if (fd < 0) return LocalSocketResult::withErrno(LocalSocketStatus::io_error, EBADF);
    std::lock_guard lock(d.stateLock);
    if (d.state != State::idle) return invalidState();
    if (d.wakeFd < 0) return resultFromErrno(d.wakeErrno, false);
    d.fd = fd;
    d.state = State::connected;
    return LocalSocketResult::success();
}

}  // namespace utils
