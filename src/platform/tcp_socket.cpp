#include "platform/tcp_socket.h"

#include "platform/socket_selector.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <climits>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace platform {

// ---- SocketBase ----

SocketBase::SocketBase() : record_(std::make_unique<Record>()) {}

SocketBase::SocketBase(SocketFamily family, int type, int protocol) : record_(std::make_unique<Record>()) {
    record_->family = family;
    record_->descriptor = createSocket(socketFamilyToNative(family), type, protocol);
}

SocketBase::SocketBase(int descriptor, SocketFamily family) : record_(std::make_unique<Record>()) {
    record_->descriptor = descriptor;
    record_->family = family;
}

SocketBase::~SocketBase() { close(); }

SocketBase& SocketBase::operator=(SocketBase&& other) noexcept {
    if (this != &other) {
        std::unique_ptr<Record> previous = std::move(record_);
        record_ = std::move(other.record_);
        if (previous && previous->descriptor != -1) ::close(previous->descriptor);
    }
    return *this;
}

bool SocketBase::isValid() const { return record_ && record_->descriptor != -1; }

int SocketBase::nativeHandle() const { return descriptor(); }

SocketFamily SocketBase::family() const { return record_ ? record_->family : SocketFamily::IPv4; }

void SocketBase::close() {
    if (record_ && record_->descriptor != -1) {
        ::close(record_->descriptor);
        record_->descriptor = -1;
    }
}

bool SocketBase::setNonBlocking(bool nonBlocking) {
    return setSocketNonBlocking(descriptor(), nonBlocking);
}

bool SocketBase::localAddress(std::string& text, std::uint16_t& port) const {
    return localSocketAddress(descriptor(), text, port);
}

bool SocketBase::setIntOption(int level, int name, int value) {
    return ::setsockopt(descriptor(), level, name, &value, sizeof(value)) == 0;
}

bool SocketBase::setTimeoutOption(int name, int milliseconds) {
    if (milliseconds < 0) {
        errno = EINVAL;
        return false;
    }
    timeval value{};
    value.tv_sec = milliseconds / 1000;
    value.tv_usec = (milliseconds % 1000) * 1000;
    return ::setsockopt(descriptor(), SOL_SOCKET, name, &value, sizeof(value)) == 0;
}

bool SocketBase::fillAddress(const std::string& address, std::uint16_t port, sockaddr_storage& storage,
                             unsigned& length) const {
    if (!fillSocketAddress(address, port, family(), storage, length)) {
        errno = EINVAL;
        return false;
    }
    return true;
}

namespace {

int sendAll(int descriptor, const void* data, int length) {
    if (length < 0) {
        errno = EINVAL;
        return -1;
    }
    ssize_t sent;
    do {
        sent = ::send(descriptor, data, static_cast<size_t>(length), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return static_cast<int>(sent);
}

int receiveSome(int descriptor, void* buffer, int size) {
    if (size < 0) {
        errno = EINVAL;
        return -1;
    }
    ssize_t received;
    do {
        received = ::recv(descriptor, buffer, static_cast<size_t>(size), 0);
    } while (received < 0 && errno == EINTR);
    return static_cast<int>(received);
}

}  // namespace

// ---- TcpSocket ----

TcpSocket::TcpSocket(SocketFamily family) : SocketBase(family, SOCK_STREAM, IPPROTO_TCP) {}

bool TcpSocket::connect(const std::string& address, std::uint16_t port) {
    sockaddr_storage storage;
    unsigned length = 0;
    if (!fillAddress(address, port, storage, length)) return false;
    return ::connect(descriptor(), reinterpret_cast<sockaddr*>(&storage), length) == 0;
}

bool TcpSocket::setNoDelay(bool enabled) { return setIntOption(IPPROTO_TCP, TCP_NODELAY, enabled ? 1 : 0); }

int TcpSocket::send(const void* data, int length) { return sendAll(descriptor(), data, length); }

int TcpSocket::receive(void* buffer, int size) { return receiveSome(descriptor(), buffer, size); }

bool TcpSocket::setReceiveTimeout(int milliseconds) { return setTimeoutOption(SO_RCVTIMEO, milliseconds); }

bool TcpSocket::setSendTimeout(int milliseconds) { return setTimeoutOption(SO_SNDTIMEO, milliseconds); }

void TcpSocket::shutdown() {
    if (isValid()) ::shutdown(descriptor(), SHUT_RDWR);
}

// ---- TcpListener ----

TcpListener::TcpListener(SocketFamily family) : SocketBase(family, SOCK_STREAM, IPPROTO_TCP) {}

bool TcpListener::bind(const std::string& address, std::uint16_t port) {
    sockaddr_storage storage;
    unsigned length = 0;
    if (!fillAddress(address, port, storage, length)) return false;
    if (!setIntOption(SOL_SOCKET, SO_REUSEADDR, 1)) return false;
    return ::bind(descriptor(), reinterpret_cast<sockaddr*>(&storage), length) == 0;
}

bool TcpListener::listen(int backlog) { return ::listen(descriptor(), backlog) == 0; }

TcpSocket TcpListener::accept() { return TcpSocket(acceptSocket(descriptor()), family()); }

// ---- UdpSocket ----

UdpSocket::UdpSocket(SocketFamily family) : SocketBase(family, SOCK_DGRAM, IPPROTO_UDP) {}

bool UdpSocket::bind(const std::string& address, std::uint16_t port) {
    sockaddr_storage storage;
    unsigned length = 0;
    if (!fillAddress(address, port, storage, length)) return false;
    return ::bind(descriptor(), reinterpret_cast<sockaddr*>(&storage), length) == 0;
}

bool UdpSocket::connect(const std::string& address, std::uint16_t port) {
    sockaddr_storage storage;
    unsigned length = 0;
    if (!fillAddress(address, port, storage, length)) return false;
    return ::connect(descriptor(), reinterpret_cast<sockaddr*>(&storage), length) == 0;
}

bool UdpSocket::setBroadcast(bool enabled) { return setIntOption(SOL_SOCKET, SO_BROADCAST, enabled ? 1 : 0); }

bool UdpSocket::setReuseAddress(bool enabled) { return setIntOption(SOL_SOCKET, SO_REUSEADDR, enabled ? 1 : 0); }

bool UdpSocket::joinMulticastGroup(const std::string& group, const std::string& interfaceAddress) {
    ip_mreq request{};
    if (inet_pton(AF_INET, group.c_str(), &request.imr_multiaddr) != 1) {
        errno = EINVAL;
        return false;
    }
    if (interfaceAddress.empty()) {
        request.imr_interface.s_addr = htonl(INADDR_ANY);
    } else if (inet_pton(AF_INET, interfaceAddress.c_str(), &request.imr_interface) != 1) {
        errno = EINVAL;
        return false;
    }
    return ::setsockopt(descriptor(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof(request)) == 0;
}

bool UdpSocket::setMulticastTtl(int ttl) { return setIntOption(IPPROTO_IP, IP_MULTICAST_TTL, ttl); }

bool UdpSocket::setMulticastInterface(const std::string& interfaceAddress) {
    in_addr address{};
    if (interfaceAddress.empty()) {
        address.s_addr = htonl(INADDR_ANY);
    } else if (inet_pton(AF_INET, interfaceAddress.c_str(), &address) != 1) {
        errno = EINVAL;
        return false;
    }
    return ::setsockopt(descriptor(), IPPROTO_IP, IP_MULTICAST_IF, &address, sizeof(address)) == 0;
}

int UdpSocket::send(const void* data, int length) { return sendAll(descriptor(), data, length); }

int UdpSocket::receive(void* buffer, int size) { return receiveSome(descriptor(), buffer, size); }

int UdpSocket::sendTo(const void* data, int length, const std::string& address, std::uint16_t port) {
    sockaddr_storage storage;
    unsigned addressLength = 0;
    if (length < 0 || !fillAddress(address, port, storage, addressLength)) {
        errno = EINVAL;
        return -1;
    }
    ssize_t sent;
    do {
        sent = ::sendto(descriptor(), data, static_cast<size_t>(length), MSG_NOSIGNAL,
                        reinterpret_cast<sockaddr*>(&storage), addressLength);
    } while (sent < 0 && errno == EINTR);
    return static_cast<int>(sent);
}

int UdpSocket::receiveFrom(void* buffer, int size, std::string& address, std::uint16_t& port) {
    if (size < 0) {
        errno = EINVAL;
        return -1;
    }
    sockaddr_storage storage{};
    ssize_t received;
    do {
        socklen_t length = sizeof(storage);
        received = ::recvfrom(descriptor(), buffer, static_cast<size_t>(size), 0,
                              reinterpret_cast<sockaddr*>(&storage), &length);
    } while (received < 0 && errno == EINTR);
    if (received >= 0) describeSocketAddress(reinterpret_cast<sockaddr*>(&storage), address, port);
    return static_cast<int>(received);
}

bool UdpSocket::setReceiveTimeout(int milliseconds) { return setTimeoutOption(SO_RCVTIMEO, milliseconds); }

// ---- connectTcpWithTimeout ----

namespace {

using Clock = std::chrono::steady_clock;

int millisecondsLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return 0;
    return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

// One attempt on one address; an invalid socket and `errorText` on failure.
TcpSocket connectOne(const ResolvedAddress& target, std::uint16_t port, Clock::time_point deadline,
                     bool keepNonBlocking, bool noDelay, std::string& errorText) {
    TcpSocket socket(target.family);
    if (!socket.isValid()) {
        errorText = formatSocketError("create socket failed", errno);
        return TcpSocket();
    }
    if (!socket.setNonBlocking(true)) {
        errorText = formatSocketError("set non-blocking failed", errno);
        return TcpSocket();
    }
    if (!socket.connect(target.address, port)) {
        int error = errno;
        if (!isConnectInProgress(error)) {
            errorText = formatSocketError("connect failed", error);
            return TcpSocket();
        }
        SocketSelector selector;
        selector.addWrite(socket.nativeHandle());
        int ready = selector.wait(millisecondsLeft(deadline));
        if (ready == 0) {
            errorText = "connect timed out";
            return TcpSocket();
        }
        if (ready < 0) {
            errorText = formatSocketError("wait for connect failed", errno);
            return TcpSocket();
        }
        int soError = 0;
        socklen_t length = sizeof(soError);
        if (::getsockopt(socket.nativeHandle(), SOL_SOCKET, SO_ERROR, &soError, &length) != 0) {
            errorText = formatSocketError("get connect result failed", errno);
            return TcpSocket();
        }
        if (soError != 0) {
            errorText = formatSocketError("connect failed", soError);
            return TcpSocket();
        }
        if (!selector.isWritable(socket.nativeHandle())) {
            errorText = "connect failed";
            return TcpSocket();
        }
    }
    if (!socket.setNoDelay(noDelay)) {
        errorText = formatSocketError("set TCP_NODELAY failed", errno);
        return TcpSocket();
    }
    if (!keepNonBlocking && !socket.setNonBlocking(false)) {
        errorText = formatSocketError("set blocking mode failed", errno);
        return TcpSocket();
    }
    return socket;
}

}  // namespace

TcpSocket connectTcpWithTimeout(const std::string& host, std::uint16_t port, int timeoutMs,
                                bool keepNonBlocking, bool noDelay, std::string& errorText) {
    errorText.clear();
    std::vector<ResolvedAddress> addresses;
    if (!resolveHost(host, std::to_string(port), addresses)) {
        errorText = "resolve hostname failed";
        return TcpSocket();
    }
    return connectTcpToAddresses(addresses, port, timeoutMs, keepNonBlocking, noDelay, errorText);
}

TcpSocket connectTcpToAddresses(const std::vector<ResolvedAddress>& addresses, std::uint16_t port,
                                int timeoutMs, bool keepNonBlocking, bool noDelay, std::string& errorText) {
    // "localhost" commonly resolves to ::1 first while the service listens on
    // 127.0.0.1 only, so every address is tried before giving up.
    errorText = "resolve hostname failed";
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (const ResolvedAddress& address : addresses) {
        std::string attemptError;
        TcpSocket socket = connectOne(address, port, deadline, keepNonBlocking, noDelay, attemptError);
        if (socket.isValid()) {
            errorText.clear();
            return socket;
        }
        errorText = attemptError;
        if (attemptError == "connect timed out") break;
    }
    return TcpSocket();
}

}  // namespace platform
