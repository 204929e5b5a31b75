#pragma once

// Plain POSIX socket helpers shared by the TCP/UDP classes and their callers.
// No thread, no log line, no exception: results are bool, a count or -1, and
// errno is left for the caller (lastSocketError). Every descriptor created
// here is close-on-exec. All functions are thread-safe.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

struct sockaddr;
struct sockaddr_storage;
struct sockaddr_un;

namespace platform {

enum class SocketFamily : std::int32_t { IPv4 = 0, IPv6 = 1 };

struct ResolvedAddress {
    SocketFamily family = SocketFamily::IPv4;
    std::string address;  // numeric text
};

// Maps the family to AF_INET6 for IPv6 and AF_INET for anything else.
int socketFamilyToNative(SocketFamily family);

bool initializeSockets();
void shutdownSockets();

int createSocket(int family, int type, int protocol);
int acceptSocket(int listeningDescriptor);
void closeSocket(int descriptor);
bool setSocketNonBlocking(int descriptor, bool nonBlocking);

int lastSocketError();
bool isWouldBlockError(int error);
bool isTimeoutError(int error);
bool isConnectionClosedError(int error);
bool isConnectInProgress(int error);

// Fills `storage` for `address` (empty: the any-address) and `port` (host
// order). False when the text is not an address of that family.
bool fillSocketAddress(const std::string& address, std::uint16_t port, SocketFamily family,
                       sockaddr_storage& storage, unsigned& length);
bool describeSocketAddress(const sockaddr* address, std::string& text, std::uint16_t& port);
bool localSocketAddress(int descriptor, std::string& text, std::uint16_t& port);

// Resolves `host` for stream sockets; the list keeps the resolver's order.
bool resolveHost(const std::string& host, const std::string& service, std::vector<ResolvedAddress>& out);

// "message" alone for code 0, else "message (code)".
std::string formatSocketError(const std::string& message, int code);

// Binds an IPv4 TCP socket to 127.0.0.1:0 and reports the port the kernel
// chose. The port is free only at that moment.
bool findFreeLoopbackPort(std::uint16_t& port);

// Starts connecting the non-blocking local stream socket `descriptor` to
// the first `length` bytes of `address` (an abstract name counts by its
// length): 0 when connected, EINPROGRESS when it goes on, else the error. A
// listener whose backlog is full refuses a local connect at once with
// EAGAIN instead of letting it wait, so it is asked again every few
// milliseconds until `deadline` (then ETIMEDOUT), as a blocking connect
// would have waited.
int startLocalConnect(int descriptor, const sockaddr_un& address, unsigned length,
                      std::chrono::steady_clock::time_point deadline);

}  // namespace platform
