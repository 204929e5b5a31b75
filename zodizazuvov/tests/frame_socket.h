#pragma once
// For fuzz targets that play one end of an engine or relay connection: a
// loopback socket that writes whole frames and reads the frames the other
// side answers with. Reads wait as long as it takes: a side that never
// answers is a hang, which libFuzzer's own timeout reports.
//
// Threading: one thread uses an instance.

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

#include "wire_protocol.h"

namespace zodizazuvov::testing {

// A listening socket on a free loopback port.
class LoopbackListener {
public:
    LoopbackListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            std::abort();
        }
        port_ = ntohs(address.sin_port);
    }
    ~LoopbackListener() { ::close(fd_); }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    std::uint16_t port() const { return port_; }
    // Waits for the next connection.
    int accept() {
        for (;;) {
            const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0 || errno != EINTR) return fd;
        }
    }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// One end of a frame connection. Aborts when the other side sends bytes
// that are not frames: every peer of this wire must send whole frames.
class FrameSocket {
public:
    explicit FrameSocket(int fd) : fd_(fd) {
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    static FrameSocket connectTo(std::uint16_t port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        if (fd < 0) std::abort();
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            // Interrupted by libFuzzer's timer signal, the connect goes on.
            if (errno != EINTR) std::abort();
            pollfd p{fd, POLLOUT, 0};
            int error = 0;
            socklen_t length = sizeof error;
            while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
            }
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) std::abort();
        }
        return FrameSocket(fd);
    }
    FrameSocket(FrameSocket&& other) noexcept : fd_(other.fd_), in_(std::move(other.in_)), closed_(other.closed_) {
        other.fd_ = -1;
    }
    FrameSocket(const FrameSocket&) = delete;
    FrameSocket& operator=(const FrameSocket&) = delete;
    ~FrameSocket() {
        if (fd_ >= 0) ::close(fd_);
    }

    bool closed() const { return closed_; }
    // The port this end was given: the other end's peer port.
    std::uint16_t localPort() const {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
        return ntohs(address.sin_port);
    }

    // False once the other side is gone.
    bool write(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;  // libFuzzer's timer signal
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    bool writeFrame(wire::FrameType type, std::string_view payload) { return write(wire::makeFrame(type, payload)); }

    // Reads frames until `wanted` returns true for one (true) or the other
    // side closes (false).
    template <typename Wanted>
    bool readUntil(Wanted wanted) {
        for (;;) {
            wire::FrameView frame{};
            const auto status = wire::parseFrame(in_, frame);
            if (status == wire::ParseStatus::kMalformed) std::abort();
            if (status == wire::ParseStatus::kFrame) {
                const bool found = wanted(frame);
                in_.erase(0, frame.frameBytes);
                if (found) return true;
                continue;
            }
            if (closed_) return false;
            char chunk[64 * 1024];
            const ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;  // libFuzzer's timer signal
            if (n <= 0) {
                closed_ = true;
                continue;
            }
            in_.append(chunk, static_cast<std::size_t>(n));
        }
    }

private:
    int fd_ = -1;
    std::string in_;
    bool closed_ = false;
};

}  // namespace zodizazuvov::testing
