/*
 * Exchanges bytes, and at most one file descriptor per message or reply, over Unix domain sockets
 * within a time limit. The service exchange checks the socket path, connects, checks that the peer
 * runs as root, sends the request and collects the reply until end of stream, all against one
 * deadline. The packet functions work on a SOCK_SEQPACKET pair, where one packet is one message
 * and the sender's pid can be required. Both kinds of receive go through readLocalMessage, which
 * sorts out control data and closes what it refuses. Waiting is done in waitForDescriptor and the
 * transfers themselves do not block, so the deadline holds even on a blocking socket.
 */
#include "platform/local_service.h"
#include "platform/socket_util.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// Leaves one zero byte at the end of the 108-byte sun_path of Linux, so the path stays
// NUL-terminated.
constexpr std::size_t kMaxSocketPathBytes = 107;
constexpr std::size_t kControlBufferBytes = 1064;
constexpr std::size_t kStreamPieceBytes = 4096;

// Failed system calls and this code's own refusals both use the generic category, so callers can
// compare either with std::errc.
std::error_code errnoCode(int value) { return std::error_code(value, std::generic_category()); }

// Zero is a valid descriptor; only negative values mean "none". Resetting the caller's variable
// makes a second call harmless.
void closeIfOpen(int& descriptor) {
    if (descriptor >= 0) ::close(descriptor);
    descriptor = -1;
}

// Owns a descriptor for the length of one operation.
class DescriptorGuard {
public:
    explicit DescriptorGuard(int descriptor) : descriptor_(descriptor) {}
    ~DescriptorGuard() { closeIfOpen(descriptor_); }
    // A copy would close the same number twice, and by then it could belong to another open file.
    DescriptorGuard(const DescriptorGuard&) = delete;
    DescriptorGuard& operator=(const DescriptorGuard&) = delete;
    int get() const { return descriptor_; }

private:
    int descriptor_;
};

// A zero or negative timeout gives a deadline already reached, for which waitForDescriptor reports
// ETIMEDOUT without polling.
Clock::time_point deadlineAfter(int timeoutMs) {
    return Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
}

// Rounds down, so 0.9 ms left counts as 0 and as expired. The upper clamp matters for callers of
// waitForDescriptor that bring a distant deadline of their own.
int millisecondsLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return 0;
    return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

// Fills the control part of `message` with one SCM_RIGHTS descriptor.
void attachDescriptor(msghdr& message, char (&control)[CMSG_SPACE(sizeof(int))], int descriptor) {
    // The message keeps a pointer into `control`, so the caller's array must live until sendmsg
    // returns. The descriptor is only lent: the receiver gets its own duplicate and the caller
    // still has to close this one.
    std::memset(control, 0, sizeof(control));
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &descriptor, sizeof(int));
}

// A path the service may be trusted at: a root-owned socket whose
// directories up to "/" are root-owned and not writable by others (unless
// sticky, where others cannot replace our entry).
bool isTrustedSocketPath(const std::filesystem::path& socketPath) {
    // For "/run/svc/x.sock" this checks the socket, then "/run/svc", "/run" and "/". lstat makes a
    // link at any of these places fail the type check instead of being followed.
    struct stat info {};
    if (::lstat(socketPath.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode) || info.st_uid != 0) return false;
    std::filesystem::path directory = socketPath.parent_path();
    for (;;) {
        if (::lstat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != 0) return false;
        if ((info.st_mode & (S_IWGRP | S_IWOTH)) && !(info.st_mode & S_ISVTX)) return false;
        // An absolute path ends here at "/". A relative one would run down to an empty path, where
        // lstat fails and the answer is false.
        if (directory == directory.root_path()) return true;
        directory = directory.parent_path();
    }
}

bool connectWithin(int socket, const std::filesystem::path& socketPath, Clock::time_point deadline,
                   std::error_code& error) {
    // The path must already be limited to kMaxSocketPathBytes, as exchangeLocalServiceImpl does,
    // because the copy below has no bound of its own. Zeroing the address supplies the final NUL.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& text = socketPath.native();
    std::memcpy(address.sun_path, text.data(), text.size());
    const int started = startLocalConnect(socket, address, sizeof(address), deadline);
    if (started == 0) return true;
    if (started != EINPROGRESS) {
        error = errnoCode(started);
        return false;
    }
    // A pending connect signals its end by becoming writable, whether it worked or not, so
    // SO_ERROR has to be read afterwards to learn the result.
    if (!waitForDescriptor(socket, POLLOUT, deadline, error)) return false;
    int soError = 0;
    socklen_t length = sizeof(soError);
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &soError, &length) != 0) {
        error = errnoCode(errno);
        return false;
    }
    if (soError != 0) {
        error = errnoCode(soError);
        return false;
    }
    return true;
}

// Sends all bytes or fails; after a failure part of them may already be with the peer. The
// descriptor rides on the first bytes, so an empty `bytes` sends neither data nor descriptor and
// still returns true.
bool sendStreamUntil(int socket, std::string_view bytes, Clock::time_point deadline, std::error_code& error,
                     int descriptor) {
    error.clear();
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        if (!waitForDescriptor(socket, POLLOUT, deadline, error)) return false;
        iovec piece{const_cast<char*>(bytes.data() + sent), bytes.size() - sent};
        msghdr message{};
        message.msg_iov = &piece;
        message.msg_iovlen = 1;
        char control[CMSG_SPACE(sizeof(int))];
        // Attached only while nothing has been sent. If 4000 of 10000 bytes go out first, the next
        // round sends the other 6000 without it; a repeat would reach the peer as a second
        // descriptor, which readLocalMessage refuses.
        if (sent == 0 && descriptor >= 0) attachDescriptor(message, control, descriptor);
        // MSG_NOSIGNAL turns a closed peer into EPIPE instead of a SIGPIPE that could end the
        // process. MSG_DONTWAIT sends a full buffer back to the wait above, where the deadline
        // counts.
        ssize_t result = ::sendmsg(socket, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (result < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            error = errnoCode(errno);
            return false;
        }
        if (result == 0) {
            error = errnoCode(EPIPE);
            return false;
        }
        sent += static_cast<std::size_t>(result);
    }
    return true;
}

// Succeeds only when the peer ends its stream before the deadline. Bytes and descriptor are held
// in locals until then, so a failure leaves `output` empty and `receivedDescriptor` at -1. On
// success the caller owns the descriptor.
bool receiveStreamUntil(int socket, std::string& output, std::size_t maxBytes, Clock::time_point deadline,
                        std::error_code& error, int& receivedDescriptor) {
    output.clear();
    receivedDescriptor = -1;
    error.clear();
    std::string collected;
    int held = -1;
    char buffer[kStreamPieceBytes];
    for (;;) {
        if (!waitForDescriptor(socket, POLLIN, deadline, error)) break;
        ssize_t count = readLocalMessage(socket, buffer, sizeof(buffer), std::nullopt, held, error);
        if (count < 0) {
            // Nothing was read in these cases and `held` is untouched, so waiting again loses
            // neither data nor a descriptor received earlier.
            if (error.value() == EINTR || error.value() == EAGAIN) {
                error.clear();
                continue;
            }
            break;
        }
        if (count == 0) {
            output = std::move(collected);
            receivedDescriptor = held;
            return true;
        }
        // Tested before appending, so the collected text stays within the limit. With maxBytes
        // 5000, pieces of 4096 and 904 bytes fit, and one byte more gives EMSGSIZE.
        if (collected.size() + static_cast<std::size_t>(count) > maxBytes) {
            error = errnoCode(EMSGSIZE);
            break;
        }
        collected.append(buffer, static_cast<std::size_t>(count));
    }
    closeIfOpen(held);
    return false;
}

}  // namespace

// Waits until the descriptor is ready for `events` or the deadline passes. The time left is worked
// out anew after each EINTR, so repeated signals cannot stretch the wait.
bool waitForDescriptor(int descriptor, short events, Clock::time_point deadline, std::error_code& error) {
    for (;;) {
        int left = millisecondsLeft(deadline);
        if (left < 1) {
            error = errnoCode(ETIMEDOUT);
            return false;
        }
        pollfd entry{descriptor, events, 0};
        int result = ::poll(&entry, 1, left);
        if (result < 0) {
            if (errno == EINTR) continue;
            error = errnoCode(errno);
            return false;
        }
        if (result == 0) {
            error = errnoCode(ETIMEDOUT);
            return false;
        }
        // A hang-up counts as ready so that the following read can still fetch queued bytes and
        // then see the end of stream. An error state without either bit is reported as ECONNRESET.
        if (entry.revents & (events | POLLHUP)) return true;
        error = errnoCode(ECONNRESET);
        return false;
    }
}

bool sendLocalStream(int socket, std::string_view bytes, int timeoutMs, std::error_code& error, int descriptor) {
    return sendStreamUntil(socket, bytes, deadlineAfter(timeoutMs), error, descriptor);
}

bool sendLocalStream(int socket, std::string_view bytes, int timeoutMs, std::error_code& error) {
    return sendLocalStream(socket, bytes, timeoutMs, error, -1);
}

bool receiveLocalStream(int socket, std::string& output, std::size_t maxBytes, int timeoutMs,
                        std::error_code& error, int& receivedDescriptor) {
    return receiveStreamUntil(socket, output, maxBytes, deadlineAfter(timeoutMs), error, receivedDescriptor);
}

// Reads one message without blocking. `heldDescriptor` must come in as -1 or as a descriptor from
// an earlier read of the same exchange, and the limit of one spans those calls. If recvmsg itself
// fails it is left alone; if the message is refused it is closed and set to -1.
ssize_t readLocalMessage(int socket, void* buffer, std::size_t size, std::optional<pid_t> requiredSender,
                         int& heldDescriptor, std::error_code& error) {
    error.clear();
    iovec data{buffer, size};
    alignas(cmsghdr) char control[kControlBufferBytes];
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    ssize_t count = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
    if (count < 0) {
        error = errnoCode(errno);
        return -1;
    }

    // MSG_TRUNC means a packet was larger than the buffer and its tail is lost; MSG_CTRUNC means
    // control data was dropped. Parsing goes on even so, because descriptors that did arrive are
    // already open here and must be closed.
    bool malformed = (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0;
    bool senderSeen = false;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET) {
            malformed = true;
            continue;
        }
        if (header->cmsg_type == SCM_RIGHTS) {
            // CMSG_LEN(0) is the header's share of the length. On 64-bit Linux that is 16, so a
            // cmsg_len of 24 leaves 8 bytes, two descriptors: the first is held, the second closed
            // and the message marked malformed.
            std::size_t payload = header->cmsg_len - CMSG_LEN(0);
            if (payload % sizeof(int) != 0) malformed = true;
            for (std::size_t offset = 0; offset + sizeof(int) <= payload; offset += sizeof(int)) {
                int received;
                std::memcpy(&received, CMSG_DATA(header) + offset, sizeof(int));
                if (heldDescriptor >= 0) {
                    ::close(received);
                    malformed = true;
                } else {
                    heldDescriptor = received;
                }
            }
        } else if (header->cmsg_type == SCM_CREDENTIALS) {
            if (header->cmsg_len != CMSG_LEN(sizeof(ucred))) {
                malformed = true;
                continue;
            }
            ucred credentials;
            std::memcpy(&credentials, CMSG_DATA(header), sizeof(credentials));
            // The kernel checks or fills in these credentials, so the pid is not just the sender's
            // word. They arrive only if SO_PASSCRED is set on the receiving socket.
            if (requiredSender && credentials.pid == *requiredSender) senderSeen = true;
        } else {
            malformed = true;
        }
    }

    // End of stream carries no control data and so no credentials. It is answered before the
    // sender check, which would otherwise turn an ordinary close into EACCES.
    if (count == 0 && !malformed && message.msg_controllen == 0) return 0;
    const bool senderOk = !requiredSender || senderSeen;
    if (senderOk && !malformed) return count;
    closeIfOpen(heldDescriptor);
    // A missing or wrong sender takes precedence: a message that is also malformed still gives
    // EACCES.
    error = errnoCode(senderOk ? EBADMSG : EACCES);
    return -1;
}

bool createPacketSocketPair(int (&descriptors)[2], std::error_code& error) {
    error.clear();
    descriptors[0] = descriptors[1] = -1;
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, descriptors) != 0) {
        error = errnoCode(errno);
        descriptors[0] = descriptors[1] = -1;
        return false;
    }
    // Credentials are switched on for descriptors[0] alone, so that is the end on which to require
    // a sender. Setting it before the pair is handed out covers the first packet too.
    int on = 1;
    if (::setsockopt(descriptors[0], SOL_SOCKET, SO_PASSCRED, &on, sizeof(on)) != 0) {
        // The error is recorded before the closes, which may change errno. Both entries are -1
        // after a failure.
        error = errnoCode(errno);
        closeIfOpen(descriptors[0]);
        closeIfOpen(descriptors[1]);
        return false;
    }
    return true;
}

bool sendLocalPacket(int socket, std::string_view packet, int timeoutMs, std::error_code& error, int descriptor) {
    error.clear();
    const Clock::time_point deadline = deadlineAfter(timeoutMs);
    for (;;) {
        if (!waitForDescriptor(socket, POLLOUT, deadline, error)) return false;
        iovec data{const_cast<char*>(packet.data()), packet.size()};
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        char control[CMSG_SPACE(sizeof(int))];
        if (descriptor >= 0) attachDescriptor(message, control, descriptor);
        ssize_t result = ::sendmsg(socket, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (result < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            error = errnoCode(errno);
            return false;
        }
        // A packet goes out whole or not at all, so there is no remainder to resend as there is
        // with a stream.
        if (static_cast<std::size_t>(result) != packet.size()) {
            error = errnoCode(EIO);
            return false;
        }
        return true;
    }
}

bool sendLocalPacket(int socket, std::string_view packet, int timeoutMs, std::error_code& error) {
    return sendLocalPacket(socket, packet, timeoutMs, error, -1);
}

// Takes one packet of at most maxBytes. With maxBytes 100, a packet of 101 bytes is cut, flagged
// by the kernel and refused as EBADMSG, not delivered in part. On success the caller owns
// `receivedDescriptor`, which is -1 if none came.
bool receiveLocalPacket(int socket, std::string& output, std::size_t maxBytes, std::optional<pid_t> requiredSender,
                        int timeoutMs, std::error_code& error, int& receivedDescriptor) {
    error.clear();
    output.clear();
    receivedDescriptor = -1;
    const Clock::time_point deadline = deadlineAfter(timeoutMs);
    std::vector<char> buffer(maxBytes);
    int held = -1;
    for (;;) {
        if (!waitForDescriptor(socket, POLLIN, deadline, error)) break;
        ssize_t count = readLocalMessage(socket, buffer.data(), buffer.size(), requiredSender, held, error);
        if (count > 0) {
            output.assign(buffer.data(), static_cast<std::size_t>(count));
            receivedDescriptor = held;
            return true;
        }
        if (count < 0 && (error.value() == EINTR || error.value() == EAGAIN)) {
            error.clear();
            continue;
        }
        // A read of zero bytes is taken as the peer having closed. An empty packet looks the same,
        // so packets need at least one byte.
        if (count == 0 && !error) error = errnoCode(ECONNRESET);
        break;
    }
    closeIfOpen(held);
    return false;
}

bool receiveLocalPacket(int socket, std::string& output, std::size_t maxBytes, std::optional<pid_t> requiredSender,
                        int timeoutMs, std::error_code& error) {
    int descriptor = -1;
    if (!receiveLocalPacket(socket, output, maxBytes, requiredSender, timeoutMs, error, descriptor)) return false;
    // This form has no way to hand over a descriptor, so one that arrives is closed to avoid a
    // leak and its packet is refused as a whole.
    if (descriptor >= 0) {
        ::close(descriptor);
        output.clear();
        error = errnoCode(EBADMSG);
        return false;
    }
    return true;
}

// For a connecting client, SO_PEERCRED gives the credentials the server had when it called listen.
// They are fixed from then on and do not follow later changes of user.
bool checkPeerCredentials(int socket, uid_t uid, std::optional<pid_t> pid) {
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
    if (length != sizeof(ucred)) return false;
    if (credentials.uid != uid || credentials.pid <= 0) return false;
    return !pid || credentials.pid == *pid;
}

// `descriptorForm` tells the two public forms apart: with it a descriptor may travel either way
// and the request is closed off by a shutdown; without it a descriptor in the reply is an error.
bool exchangeLocalServiceImpl(const std::filesystem::path& socketPath, std::string_view request,
                              std::size_t maxReplyBytes, int timeoutMs, std::string& reply,
                              std::error_code& error, int sendDescriptor, int& receivedDescriptor,
                              bool descriptorForm) {
    reply.clear();
    receivedDescriptor = -1;
    error.clear();
    const std::string& text = socketPath.native();
    // An embedded NUL would end the name early for the system calls, so the path checked and the
    // path meant could differ.
    if (!socketPath.is_absolute() || text.size() > kMaxSocketPathBytes || text.find('\0') != std::string::npos) {
        error = errnoCode(EINVAL);
        return false;
    }
    if (!isTrustedSocketPath(socketPath)) {
        error = errnoCode(EACCES);
        return false;
    }
    DescriptorGuard socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (socket.get() < 0) {
        error = errnoCode(errno);
        return false;
    }
    // Connecting, sending and receiving share this deadline. With 1000 ms, a connect that takes
    // 300 leaves 700 for the rest.
    const Clock::time_point deadline = deadlineAfter(timeoutMs);
    if (!connectWithin(socket.get(), socketPath, deadline, error)) return false;
    // The path check looked at the file system before connecting; this asks the kernel who is
    // actually on the other end, before any request byte is sent.
    if (!checkPeerCredentials(socket.get(), 0, std::nullopt)) {
        error = errnoCode(EACCES);
        return false;
    }
    if (!sendStreamUntil(socket.get(), request, deadline, error, descriptorForm ? sendDescriptor : -1)) return false;
    // Closing the sending half lets the service read to end of stream while the reply can still
    // come back. The plain form keeps it open, so there the service has to find the request's end
    // from the bytes themselves.
    if (descriptorForm && ::shutdown(socket.get(), SHUT_WR) != 0) {
        error = errnoCode(errno);
        return false;
    }
    int received = -1;
    if (!receiveStreamUntil(socket.get(), reply, maxReplyBytes, deadline, error, received)) return false;
    if (!descriptorForm && received >= 0) {
        ::close(received);
        reply.clear();
        error = errnoCode(EBADMSG);
        return false;
    }
    receivedDescriptor = received;
    return true;
}

bool exchangeLocalService(const std::filesystem::path& socketPath, std::string_view request,
                          std::size_t maxReplyBytes, int timeoutMs, std::string& reply, std::error_code& error) {
    int unused = -1;
    return exchangeLocalServiceImpl(socketPath, request, maxReplyBytes, timeoutMs, reply, error, -1, unused, false);
}

bool exchangeLocalService(const std::filesystem::path& socketPath, std::string_view request,
                          std::size_t maxReplyBytes, int timeoutMs, std::string& reply, std::error_code& error,
                          int sendDescriptor, int& receivedDescriptor) {
    return exchangeLocalServiceImpl(socketPath, request, maxReplyBytes, timeoutMs, reply, error, sendDescriptor,
                                    receivedDescriptor, true);
}

}  // namespace platform
