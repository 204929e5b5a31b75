#pragma once

// The interfaces between the IPC facade and its two transports: what a
// transport offers (IpcClientTransport, IpcServerTransport), what it reports
// (IpcTransportEvents), and how it finds and checks its peer (IpcDiscovery,
// replaceable so that tools and tests can point it at another service).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "shared/protocols/ipc/ipc_connection_config_linux.h"
#include "shared/protocols/ipc/local_socket_types.h"

namespace utils {
class LocalSocket;
}

namespace shared::ipc {

// Given with every end of a client connection attempt or connection.
enum class LocalSocketError : std::int32_t {
    NoError = 0,
    ServerNotFound = 2,    // no endpoint, peer program rejected, or no server on the socket
    AccessDenied = 3,      // the server runs as an unexpected uid
    Timeout = 5,
    Disconnected = 7,
    InvalidOperation = 8,  // invalid argument or state
    OtherError = 9,        // I/O error, corrupt stream, anything else
};

LocalSocketError localSocketErrorFromStatus(utils::LocalSocketStatus status);

// Raised synchronously on the transports' threads (see each transport).
class IpcTransportEvents {
public:
    virtual ~IpcTransportEvents() = default;
    virtual void onClientConnected() = 0;
    virtual void onClientDisconnected() = 0;
    virtual void onClientError(LocalSocketError error) = 0;
    virtual void onClientRecvData(const std::string& payload) = 0;
    virtual void onServerNewConnection(const std::string& connectionId) = 0;
    virtual void onServerConnectionClose(const std::string& connectionId) = 0;
    virtual void onServerRecvData(const std::string& connectionId, const std::string& payload) = 0;
    virtual void onServerSignatureVerificationFailed() = 0;
};

class IpcClientTransport {
public:
    virtual ~IpcClientTransport() = default;
    virtual bool initialize(const std::wstring& initKey) = 0;
    virtual void connectToServer(const std::wstring& serverName) = 0;
    virtual void disconnect() = 0;
    virtual bool sendPayload(std::string payload) = 0;
};

class IpcServerTransport {
public:
    virtual ~IpcServerTransport() = default;
    virtual void initServer(std::wstring_view endpointName, std::wstring_view initKey) = 0;
    virtual void stop() = 0;
    virtual void sendPayload(std::string connectionId, std::string payload) = 0;
    virtual void broadcastPayload(std::string payload) = 0;
    virtual std::uint32_t clientProcessId(std::string connectionId) = 0;
};

// Decides whether a connected peer (process id, expected uid) may use the
// server; a zero code admits it.
using IpcAdmissionCheck = std::function<std::error_code(std::uint32_t peerPid, std::uint32_t expectedPeerUid)>;

// How a transport learns its endpoint and checks the peer's program.
struct IpcDiscovery {
    std::function<std::optional<utils::ExplicitEndpoint>(bool serverSide, std::int64_t timeoutMs,
                                                         std::error_code& error)>
        queryTarget;
    std::function<bool(utils::LocalSocket& socket, bool serverSide, std::int64_t timeoutMs)> verifyPeerProgram;
};

// The production discovery: queryIpcTarget and verifyIpcPeerProgram on the
// service's control socket.
IpcDiscovery serviceIpcDiscovery(std::string controlSocketPath = kServiceControlSocketPath);

}  // namespace shared::ipc
