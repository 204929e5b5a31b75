#pragma once

// Move-only owners of one TCP or UDP socket descriptor. Not thread-safe: one
// owner uses an object at a time. No exceptions and no logging; failures are
// false or -1 with errno (platform::lastSocketError). Sends never raise
// SIGPIPE. A moved-from object is not valid and its operations fail as on a
// closed socket.

#include "platform/socket_util.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// The part every socket class shares: the descriptor record and the calls
// that only need the descriptor.
class SocketBase {
public:
    SocketBase(SocketBase&&) noexcept = default;
    SocketBase& operator=(SocketBase&& other) noexcept;
    SocketBase(const SocketBase&) = delete;
    SocketBase& operator=(const SocketBase&) = delete;

    bool isValid() const;
    int nativeHandle() const;
    SocketFamily family() const;
    void close();
    bool setNonBlocking(bool nonBlocking);
    bool localAddress(std::string& text, std::uint16_t& port) const;

protected:
    struct Record {
        int descriptor = -1;
        SocketFamily family = SocketFamily::IPv4;
    };
    SocketBase();
    SocketBase(SocketFamily family, int type, int protocol);
    SocketBase(int descriptor, SocketFamily family);
    ~SocketBase();

    int descriptor() const { return record_ ? record_->descriptor : -1; }
    bool setIntOption(int level, int name, int value);
    bool setTimeoutOption(int name, int milliseconds);
    bool fillAddress(const std::string& address, std::uint16_t port, struct sockaddr_storage& storage,
                     unsigned& length) const;

    std::unique_ptr<Record> record_;
};

class TcpSocket : public SocketBase {
public:
    TcpSocket() = default;
    explicit TcpSocket(SocketFamily family);
    TcpSocket(int descriptor, SocketFamily family) : SocketBase(descriptor, family) {}

    // One connect to `address` (parsed in the socket's own family); not
    // repeated on EINTR.
    bool connect(const std::string& address, std::uint16_t port);
    bool setNoDelay(bool enabled);
    int send(const void* data, int length);
    int receive(void* buffer, int size);
    bool setReceiveTimeout(int milliseconds);
    bool setSendTimeout(int milliseconds);
    void shutdown();
};

class TcpListener : public SocketBase {
public:
    TcpListener() = default;
    explicit TcpListener(SocketFamily family);

    bool bind(const std::string& address, std::uint16_t port);  // sets SO_REUSEADDR
    bool listen(int backlog);
    TcpSocket accept();  // invalid socket on failure
};

class UdpSocket : public SocketBase {
public:
    UdpSocket() = default;
    explicit UdpSocket(SocketFamily family);

    bool bind(const std::string& address, std::uint16_t port);
    bool connect(const std::string& address, std::uint16_t port);
    bool setBroadcast(bool enabled);
    bool setReuseAddress(bool enabled);
    bool joinMulticastGroup(const std::string& group, const std::string& interfaceAddress);
    bool setMulticastTtl(int ttl);
    bool setMulticastInterface(const std::string& interfaceAddress);
    int send(const void* data, int length);
    int receive(void* buffer, int size);
    int sendTo(const void* data, int length, const std::string& address, std::uint16_t port);
    int receiveFrom(void* buffer, int size, std::string& address, std::uint16_t& port);
    bool setReceiveTimeout(int milliseconds);
};

// Connects to `host`:`port` within `timeoutMs`, trying every resolved
// address in the resolver's order until one answers, all within the one
// time limit. On failure returns an invalid socket and fills `errorText`
// with the failure of the last address tried ("connect failed (111)", ...).
TcpSocket connectTcpWithTimeout(const std::string& host, std::uint16_t port, int timeoutMs,
                                bool keepNonBlocking, bool noDelay, std::string& errorText);

// The building block of connectTcpWithTimeout: tries `addresses` in order
// within one time limit.
TcpSocket connectTcpToAddresses(const std::vector<ResolvedAddress>& addresses, std::uint16_t port,
                                int timeoutMs, bool keepNonBlocking, bool noDelay, std::string& errorText);

}  // namespace platform
