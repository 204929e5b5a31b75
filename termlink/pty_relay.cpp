#include "pty_relay.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "bridge_mode.h"

namespace termlink {
namespace {

constexpr int kPollTimeoutMs = 100;

bool setNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool retryable(int error) { return error == EINTR || error == EAGAIN || error == EWOULDBLOCK; }

}  // namespace

// Exit code of a wait status: its code, 128 plus a signal of 1..126, else 1.
int exitCodeOf(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status) && WTERMSIG(status) >= 1 && WTERMSIG(status) <= 126) {
        return 128 + WTERMSIG(status);
    }
    return 1;
}

PtyRelay::PtyRelay(const BridgeOptions& options, int master, pid_t client)
    : options_(options), master_(master), client_(client) {}

int PtyRelay::run() {
    for (int fd : {master_, options_.ctlHandle, options_.stdinHandle, options_.stdoutHandle}) {
        if (!setNonBlocking(fd)) return kBridgeIoFailure;
    }
    for (;;) {
        if (const std::optional<int> end = pass()) return *end;
    }
}

std::optional<int> PtyRelay::pass() {
    // An ended terminal reports its hang-up to every poll: it leaves the set,
    // so that the relay waits for the output channel instead of spinning,
    // and input for it has nowhere to go. So does an output channel with
    // nothing to send, whose reader may have gone.
    pollfd fds[4] = {
        {options_.ctlHandle, POLLIN, 0},
        {options_.stdinHandle, static_cast<short>(input_.size() < kRelayBufferLimit ? POLLIN : 0), 0},
        {masterEof_ ? -1 : master_, 0, 0},
        {output_.empty() ? -1 : options_.stdoutHandle, POLLOUT, 0},
    };
    if (output_.size() < kRelayBufferLimit && !masterEof_) fds[2].events |= POLLIN;
    if (!input_.empty()) fds[2].events |= POLLOUT;
    if (::poll(fds, 4, kPollTimeoutMs) < 0 && errno != EINTR) return kBridgeIoFailure;

    constexpr short kReadable = POLLIN | POLLERR | POLLHUP;
    if (fds[0].revents & kReadable) {
        if (auto end = readControl()) return end;
    }
    if (fds[1].revents & kReadable) {
        if (auto end = readInto(options_.stdinHandle, input_)) return end;
    }
    if ((fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) && !input_.empty()) {
        if (!drain(master_, input_)) return kBridgeIoFailure;
    }
    if ((fds[2].revents & kReadable) && !masterEof_) {
        if (!readMaster()) return kBridgeIoFailure;
    }
    if ((fds[3].revents & (POLLOUT | POLLERR | POLLHUP)) && !output_.empty()) {
        if (!drain(options_.stdoutHandle, output_)) return kBridgeIoFailure;
    }
    if (!clientReaped_) {
        const pid_t reaped = ::waitpid(client_, &clientStatus_, WNOHANG);
        if (reaped == client_) clientReaped_ = true;
        else if (reaped < 0 && errno != EINTR) return kBridgeIoFailure;
    }
    if (masterEof_ && clientReaped_ && output_.empty()) return exitCodeOf(clientStatus_);
    return std::nullopt;
}

std::optional<int> PtyRelay::readInto(int fd, std::string& buffer) {
    char chunk[kRelayReadChunk];
    const ssize_t got = ::read(fd, chunk, sizeof(chunk));
    if (got == 0) return kBridgeOk;
    if (got < 0) return retryable(errno) ? std::nullopt : std::optional<int>(kBridgeIoFailure);
    buffer.append(chunk, static_cast<std::size_t>(got));
    return std::nullopt;
}

std::optional<int> PtyRelay::readControl() {
    if (auto end = readInto(options_.ctlHandle, control_)) return end;
    parser_.append(control_);
    control_.clear();
    while (const std::optional<ControlMessage> message = parser_.next()) {
        if (message->kind == ControlMessage::Kind::Close) return kBridgeOk;
        winsize size{message->rows, message->cols, 0, 0};
        if (::ioctl(master_, TIOCSWINSZ, &size) != 0) return kBridgeIoFailure;
    }
    return std::nullopt;
}

bool PtyRelay::readMaster() {
    char chunk[kRelayReadChunk];
    const ssize_t got = ::read(master_, chunk, sizeof(chunk));
    if (got > 0) {
        output_.append(chunk, static_cast<std::size_t>(got));
    } else if (got == 0 || errno == EIO) {
        masterEof_ = true;
    } else if (!retryable(errno)) {
        return false;
    }
    return true;
}

bool PtyRelay::drain(int fd, std::string& buffer) {
    const ssize_t wrote = ::write(fd, buffer.data(), buffer.size());
    if (wrote < 0) return retryable(errno);
    buffer.erase(0, static_cast<std::size_t>(wrote));
    return true;
}

}  // namespace termlink
