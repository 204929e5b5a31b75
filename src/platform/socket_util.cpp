#include "platform/socket_util.h"

#include <arpa/inet.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <thread>

namespace platform {

namespace {

// Sets FD_CLOEXEC on a descriptor made without SOCK_CLOEXEC; closes it and
// keeps errno when that fails.
int markCloseOnExec(int descriptor) {
    if (descriptor < 0) return -1;
    int flags = fcntl(descriptor, F_GETFD);
    if (flags < 0 || fcntl(descriptor, F_SETFD, flags | FD_CLOEXEC) < 0) {
        int saved = errno;
        ::close(descriptor);
        errno = saved;
        return -1;
    }
    return descriptor;
}

}  // namespace

int socketFamilyToNative(SocketFamily family) {
    return family == SocketFamily::IPv6 ? AF_INET6 : AF_INET;
}

bool initializeSockets() { return true; }

void shutdownSockets() {}

int createSocket(int family, int type, int protocol) {
    int descriptor = ::socket(family, type | SOCK_CLOEXEC, protocol);
    if (descriptor >= 0) return descriptor;
    if (errno != EINVAL) return -1;
    return markCloseOnExec(::socket(family, type, protocol));
}

int acceptSocket(int listeningDescriptor) {
    int descriptor;
    do {
        descriptor = ::accept4(listeningDescriptor, nullptr, nullptr, SOCK_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor >= 0 || (errno != ENOSYS && errno != EINVAL)) return descriptor;
    do {
        descriptor = ::accept(listeningDescriptor, nullptr, nullptr);
    } while (descriptor < 0 && errno == EINTR);
    return markCloseOnExec(descriptor);
}

void closeSocket(int descriptor) { ::close(descriptor); }

bool setSocketNonBlocking(int descriptor, bool nonBlocking) {
    int flags = fcntl(descriptor, F_GETFL);
    if (flags < 0) return false;
    flags = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return fcntl(descriptor, F_SETFL, flags) == 0;
}

int lastSocketError() { return errno; }
bool isWouldBlockError(int error) { return error == EAGAIN; }
bool isTimeoutError(int error) { return error == EAGAIN || error == ETIMEDOUT; }
bool isConnectionClosedError(int error) {
    return error == EPIPE || error == ECONNABORTED || error == ECONNRESET;
}
bool isConnectInProgress(int error) { return error == EALREADY || error == EINPROGRESS; }

bool fillSocketAddress(const std::string& address, std::uint16_t port, SocketFamily family,
                       sockaddr_storage& storage, unsigned& length) {
    std::memset(&storage, 0, sizeof(storage));
    if (family == SocketFamily::IPv6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        length = sizeof(sockaddr_in6);
        if (address.empty()) {
            in6->sin6_addr = in6addr_any;
            return true;
        }
        return inet_pton(AF_INET6, address.c_str(), &in6->sin6_addr) == 1;
    }
    auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
    in4->sin_family = AF_INET;
    in4->sin_port = htons(port);
    length = sizeof(sockaddr_in);
    if (address.empty()) {
        in4->sin_addr.s_addr = htonl(INADDR_ANY);
        return true;
    }
    return inet_pton(AF_INET, address.c_str(), &in4->sin_addr) == 1;
}

bool describeSocketAddress(const sockaddr* address, std::string& text, std::uint16_t& port) {
    if (address == nullptr) return false;
    char buffer[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
        if (!inet_ntop(AF_INET6, &in6->sin6_addr, buffer, sizeof(buffer))) return false;
        port = ntohs(in6->sin6_port);
    } else {
        const auto* in4 = reinterpret_cast<const sockaddr_in*>(address);
        if (!inet_ntop(AF_INET, &in4->sin_addr, buffer, sizeof(buffer))) return false;
        port = ntohs(in4->sin_port);
    }
    text = buffer;
    return true;
}

bool localSocketAddress(int descriptor, std::string& text, std::uint16_t& port) {
    sockaddr_storage storage;
    std::memset(&storage, 0, sizeof(storage));
    socklen_t length = sizeof(storage);
    if (::getsockname(descriptor, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return false;
    return describeSocketAddress(reinterpret_cast<sockaddr*>(&storage), text, port);
}

bool resolveHost(const std::string& host, const std::string& service, std::vector<ResolvedAddress>& out) {
    out.clear();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* results = nullptr;
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &results) != 0) return false;
    for (addrinfo* entry = results; entry != nullptr; entry = entry->ai_next) {
        char buffer[INET6_ADDRSTRLEN] = {};
        if (entry->ai_family == AF_INET6) {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(entry->ai_addr);
            if (inet_ntop(AF_INET6, &in6->sin6_addr, buffer, sizeof(buffer)))
                out.push_back({SocketFamily::IPv6, buffer});
        } else if (entry->ai_family == AF_INET) {
            const auto* in4 = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
            if (inet_ntop(AF_INET, &in4->sin_addr, buffer, sizeof(buffer)))
                out.push_back({SocketFamily::IPv4, buffer});
        }
    }
    ::freeaddrinfo(results);
    return !out.empty();
}

std::string formatSocketError(const std::string& message, int code) {
    if (code == 0) return message;
    return message + " (" + std::to_string(code) + ")";
}

bool findFreeLoopbackPort(std::uint16_t& port) {
    int descriptor = createSocket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (descriptor < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    std::string text;
    if (ok) ok = localSocketAddress(descriptor, text, port);
    ::close(descriptor);
    return ok;
}

int startLocalConnect(int descriptor, const sockaddr_un& address, unsigned length,
                      std::chrono::steady_clock::time_point deadline) {
    constexpr std::chrono::milliseconds kFullBacklogRetry{5};
    for (;;) {
        if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), length) == 0) return 0;
        const int failure = errno;
        if (failure != EAGAIN) return failure;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return ETIMEDOUT;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kFullBacklogRetry, deadline - now));
    }
}

}  // namespace platform
