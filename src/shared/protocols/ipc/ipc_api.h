#pragma once

// The one entry point of the local IPC in a process. It owns at most one
// client transport and one server transport, creates each on first use, and
// forwards their events to the dispatch interfaces the application
// implements. The GUI client uses the client half, orvo_server the server
// half. Payloads are opaque text (one JSON command each).
//
// Threading: the facade takes no lock of its own. Creating a transport,
// releaseClient, setDiscovery and changing a dispatch pointer belong to the
// owner's thread and must not overlap other facade calls; the transports'
// operations are thread-safe. Events arrive on the transports' threads
// ("ipc-linux-client"; "ipc-linux-server" for newClientConnection; each
// connection's "ipc-linux-server-connection" for its data and close) and are
// forwarded synchronously; dispatchers must return promptly, re-post to
// their own threads, and never call releaseClient or closeServer from an
// event. A dispatch pointer is read atomically at each event: set it before
// starting a transport and clear it before destroying the dispatcher.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "shared/protocols/ipc/ipc_transport.h"

namespace shared::ipc {

class IIPCClientDispatch {
public:
    virtual void onConnected() = 0;
    virtual void onDisconnected() = 0;
    virtual void onError(LocalSocketError error) = 0;
    virtual void onRecvData(const std::string& payload) = 0;

protected:
    ~IIPCClientDispatch() = default;
};

class IIPCServerDispatch {
public:
    virtual void newClientConnection(const std::string& connectionId) = 0;
    virtual void clientConnectionClose(const std::string& connectionId) = 0;
    virtual void onRecvData(const std::string& connectionId, const std::string& payload) = 0;
    virtual void onClientSignatureVerificationFailed() = 0;

protected:
    ~IIPCServerDispatch() = default;
};

class IPCApi {
public:
    class Impl;

    static IPCApi& instance();

    // Replaces how transports made from now on find and check their peer
    // (the default asks the system service). For tools and tests.
    void setDiscovery(IpcDiscovery discovery);

    // Client half.
    void setClientDispatch(IIPCClientDispatch* dispatch);
    void clearClientDispatch();
    IIPCClientDispatch* clientDispatch() const;
    bool initClient(const std::wstring& initKey);
    void connectToServer(const std::wstring& serverName);
    bool sendToServer(std::string payload);
    // Destroys the client transport (closing it, joining its threads); no
    // event of it reaches the dispatch afterwards.
    void releaseClient();

    // Server half.
    void setServerDispatch(IIPCServerDispatch* dispatch);
    void clearServerDispatch();
    IIPCServerDispatch* serverDispatch() const;
    // Throws std::logic_error once the server listens.
    void setServerAdmission(IpcAdmissionCheck admission);
    // Throws as IPCServerObject::initServer.
    void initServer(std::wstring_view endpointName, std::wstring_view initKey);
    void sendToClient(std::string connectionId, std::string payload);
    void broadcastToClients(std::string payload);
    // 0 without a server transport (none is created).
    std::uint32_t clientProcessId(std::string connectionId);
    // Stops the server transport; a later initServer starts it again.
    void closeServer();

    // A private facade, for tests; production code uses instance().
    IPCApi();
    ~IPCApi();
    IPCApi(const IPCApi&) = delete;
    IPCApi& operator=(const IPCApi&) = delete;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace shared::ipc
