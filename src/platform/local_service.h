#pragma once

// One short exchange with a root-owned local service over a Unix-domain
// stream socket: connect, send one request, read the whole reply until the
// service closes, optionally passing one descriptor either way. The socket,
// every directory above it and the answering peer must belong to root; one
// time limit bounds the exchange and the reply size is capped.
//
// Also the building blocks (stream and packet senders and receivers with
// descriptor passing and sender checks). Errors are std::error_code in the
// generic category (errno values); the code is cleared at the start of each
// call. Nothing is logged; no state is kept; every function may run on any
// thread. Received descriptors belong to the caller once handed out.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <sys/types.h>

namespace platform {

// Plain form: no descriptor either way; a reply carrying one fails with EBADMSG.
bool exchangeLocalService(const std::filesystem::path& socketPath, std::string_view request,
                          std::size_t maxReplyBytes, int timeoutMs, std::string& reply,
                          std::error_code& error);

// Descriptor form: sends `sendDescriptor` (-1 for none) with the request,
// half-closes the writing side, and accepts one descriptor with the reply
// (`receivedDescriptor`, -1 when none came).
bool exchangeLocalService(const std::filesystem::path& socketPath, std::string_view request,
                          std::size_t maxReplyBytes, int timeoutMs, std::string& reply,
                          std::error_code& error, int sendDescriptor, int& receivedDescriptor);

bool exchangeLocalServiceImpl(const std::filesystem::path& socketPath, std::string_view request,
                              std::size_t maxReplyBytes, int timeoutMs, std::string& reply,
                              std::error_code& error, int sendDescriptor, int& receivedDescriptor,
                              bool descriptorForm);

// Polls one descriptor for `events` until `deadline`; POLLHUP counts as
// ready, POLLERR/POLLNVAL fail with ECONNRESET, the deadline with ETIMEDOUT.
bool waitForDescriptor(int descriptor, short events, std::chrono::steady_clock::time_point deadline,
                       std::error_code& error);

bool sendLocalStream(int socket, std::string_view bytes, int timeoutMs, std::error_code& error,
                     int descriptor);
bool sendLocalStream(int socket, std::string_view bytes, int timeoutMs, std::error_code& error);

// Reads until the peer closes; at most `maxBytes` in total (EMSGSIZE beyond).
bool receiveLocalStream(int socket, std::string& output, std::size_t maxBytes, int timeoutMs,
                        std::error_code& error, int& receivedDescriptor);

// One recvmsg with the control-data checks; returns the byte count, 0 at the
// end of the stream, -1 with `error` set.
ssize_t readLocalMessage(int socket, void* buffer, std::size_t size, std::optional<pid_t> requiredSender,
                         int& heldDescriptor, std::error_code& error);

// A non-blocking, close-on-exec SOCK_SEQPACKET pair; the first socket
// receives its peer's credentials.
bool createPacketSocketPair(int (&descriptors)[2], std::error_code& error);

bool sendLocalPacket(int socket, std::string_view packet, int timeoutMs, std::error_code& error,
                     int descriptor);
bool sendLocalPacket(int socket, std::string_view packet, int timeoutMs, std::error_code& error);

bool receiveLocalPacket(int socket, std::string& output, std::size_t maxBytes,
                        std::optional<pid_t> requiredSender, int timeoutMs, std::error_code& error,
                        int& receivedDescriptor);
// Refuses a packet that carries a descriptor (EBADMSG).
bool receiveLocalPacket(int socket, std::string& output, std::size_t maxBytes,
                        std::optional<pid_t> requiredSender, int timeoutMs, std::error_code& error);

// True when the connected peer runs as `uid` (and, if given, is process `pid`).
bool checkPeerCredentials(int socket, uid_t uid, std::optional<pid_t> pid);

}  // namespace platform
