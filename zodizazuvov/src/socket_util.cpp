/*
 * Turns endpoint text into a host and port, and opens non-blocking TCP sockets for connecting or
 * listening. Both directions walk the address list from getaddrinfo and close a candidate that
 * fails before trying the next. An outgoing connect has two halves: startConnect may return
 * mid-handshake, and finishConnect reads the outcome once the descriptor is writable. The caller
 * owns the returned descriptor.
 */
#include "socket_util.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zodizazuvov::net {

std::optional<Endpoint> parseEndpoint(std::string_view text, bool allowPortZero) {
    for (std::string_view scheme : {"ws://", "wss://", "tcp://"}) {
        if (text.substr(0, scheme.size()) == scheme) {
            text.remove_prefix(scheme.size());
            break;
        }
    }
    // The path goes first, so a colon inside it cannot be taken for the port separator below.
    if (auto slash = text.find('/'); slash != std::string_view::npos) text = text.substr(0, slash);
    std::string_view host;
    std::string_view port;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') return std::nullopt;
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        const auto colon = text.rfind(':');
        if (colon == std::string_view::npos) return std::nullopt;
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    unsigned value = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // The end check refuses trailing characters such as "80x". The range check must precede the
    // narrowing to 16 bits, where 65536 would become 0.
    if (host.empty() || ec != std::errc() || end != port.data() + port.size() || (value == 0 && !allowPortZero) || value > 65535) {
        return std::nullopt;
    }
    return Endpoint{std::string(host), static_cast<std::uint16_t>(value)};
}

namespace {
// getaddrinfo reports through its return value, so errno is set here for startConnect to pass on.
// A non-null list must be released with freeaddrinfo.
addrinfo* resolve(const Endpoint& endpoint) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* result = nullptr;
    const std::string port = std::to_string(endpoint.port);
    if (getaddrinfo(endpoint.host.c_str(), port.c_str(), &hints, &result) != 0) {
        errno = EHOSTUNREACH;
        return nullptr;
    }
    return result;
}
}  // namespace


void setNoDelay(int fd) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Writes -1 back through the reference, so a repeated call does nothing and cannot close a
// descriptor number that has since been reused.
void closeQuietly(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

int startConnect(const Endpoint& endpoint) {
    addrinfo* list = resolve(endpoint);
    if (!list) return -1;
    int fd = -1;
    int lastError = ECONNREFUSED;
    for (addrinfo* ai = list; ai; ai = ai->ai_next) {
        fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
        if (fd < 0) {
            lastError = errno;
            continue;
        }
        setNoDelay(fd);
        if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0 || errno == EINPROGRESS) break;
        // Saved before the close, which may overwrite errno.
        lastError = errno;
        closeQuietly(fd);
    }
    freeaddrinfo(list);
    if (fd < 0) errno = lastError;
    return fd;
}

// Reading SO_ERROR also clears it, so keep the result. A handshake still in progress reads as 0
// too, hence the wait for writability.
int finishConnect(int fd) {
    int error = 0;
    socklen_t len = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) return errno;
    return error;
}

int listenOn(const Endpoint& endpoint, std::uint16_t* boundPort) {
    Endpoint wanted = endpoint;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | AI_PASSIVE;
    addrinfo* list = nullptr;
    const std::string port = std::to_string(wanted.port);
    if (getaddrinfo(wanted.host.c_str(), port.c_str(), &hints, &list) != 0) return -1;
    int fd = -1;
    for (addrinfo* ai = list; ai; ai = ai->ai_next) {
        fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
        if (fd < 0) continue;
        int one = 1;
        // A restarted relay must get its old port back while the previous
        // connections linger in TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(fd, ai->ai_addr, ai->ai_addrlen) == 0 && ::listen(fd, 64) == 0) break;
        closeQuietly(fd);
    }
    freeaddrinfo(list);
    // Port 0 lets the kernel choose, so the real number has to be read back from the socket. On
    // failure boundPort is left untouched.
    if (fd >= 0 && boundPort) {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        *boundPort = addr.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port)
                                                : ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
    }
    return fd;
}

}  // namespace zodizazuvov::net
