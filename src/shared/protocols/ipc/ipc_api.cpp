/*
 * Joins the two transports to the application's dispatchers. A facade call goes down through
 * clientTransport() or serverTransport(), which build the transport on first use; an event comes
 * back up through Impl's overrides, which pass it on to the dispatch pointer held at that moment
 * or drop it when that is null. Impl is both the owner of the transports and their event sink, so
 * it has to outlive them.
 */
#include "shared/protocols/ipc/ipc_api.h"

#include <atomic>

#include "shared/protocols/ipc/ipc_client_object_linux.h"
#include "shared/protocols/ipc/ipc_server_object_linux.h"
#include "utils/log/log.h"

namespace shared::ipc {
namespace {
constexpr const char* kTag = "IPC.Core";
}  // namespace

class IPCApi::Impl : public IpcTransportEvents {
public:
    ~Impl() override {
        // Done in the body rather than left to member destruction: the dispatch pointers are
        // declared after the transports and would be destroyed first, while a transport thread
        // could still be loading them for an event.
        client.reset();
        server.reset();
    }

    IPCClientObject& clientTransport() {
        // The client takes its own copy of discovery here, so a later setDiscovery reaches only a
        // client built after releaseClient.
        if (!client) client = std::make_unique<IPCClientObject>(this, discovery);
        return *client;
    }

    IPCServerObject& serverTransport() {
        if (!server) server = std::make_unique<IPCServerObject>(this, discovery);
        return *server;
    }

    void onClientConnected() override {
        // A single load serves both the null test and the call, so clearing the pointer in between
        // cannot turn this into a null call. An event already past the load still reaches the old
        // dispatcher.
        if (auto* d = clientDispatch.load()) d->onConnected();
    }
    void onClientDisconnected() override {
        if (auto* d = clientDispatch.load()) d->onDisconnected();
    }
    void onClientError(LocalSocketError error) override {
        if (auto* d = clientDispatch.load()) d->onError(error);
    }
    void onClientRecvData(const std::string& payload) override {
        if (auto* d = clientDispatch.load()) d->onRecvData(payload);
    }
    void onServerNewConnection(const std::string& connectionId) override {
        if (auto* d = serverDispatch.load()) d->newClientConnection(connectionId);
    }
    void onServerConnectionClose(const std::string& connectionId) override {
        if (auto* d = serverDispatch.load()) d->clientConnectionClose(connectionId);
    }
    void onServerRecvData(const std::string& connectionId, const std::string& payload) override {
        if (auto* d = serverDispatch.load()) d->onRecvData(connectionId, payload);
    }
    void onServerSignatureVerificationFailed() override {
        if (auto* d = serverDispatch.load()) d->onClientSignatureVerificationFailed();
    }

    IpcDiscovery discovery = serviceIpcDiscovery();
    std::unique_ptr<IPCServerObject> server;
    std::unique_ptr<IPCClientObject> client;
    std::atomic<IIPCServerDispatch*> serverDispatch{nullptr};
    std::atomic<IIPCClientDispatch*> clientDispatch{nullptr};
};

IPCApi& IPCApi::instance() {
    static IPCApi api;
    return api;
}

IPCApi::IPCApi() : impl_(std::make_unique<Impl>()) {}
IPCApi::~IPCApi() = default;

void IPCApi::setDiscovery(IpcDiscovery discovery) { impl_->discovery = std::move(discovery); }

void IPCApi::setClientDispatch(IIPCClientDispatch* dispatch) { impl_->clientDispatch = dispatch; }
void IPCApi::clearClientDispatch() { impl_->clientDispatch = nullptr; }
IIPCClientDispatch* IPCApi::clientDispatch() const { return impl_->clientDispatch.load(); }

bool IPCApi::initClient(const std::wstring& initKey) { return impl_->clientTransport().initialize(initKey); }
void IPCApi::connectToServer(const std::wstring& serverName) { impl_->clientTransport().connectToServer(serverName); }
bool IPCApi::sendToServer(std::string payload) { return impl_->clientTransport().sendPayload(std::move(payload)); }
// A client that has been disconnected refuses further connects, so starting afresh means dropping
// the object; the next client call builds a new one. The dispatch pointer stays set.
void IPCApi::releaseClient() { impl_->client.reset(); }

void IPCApi::setServerDispatch(IIPCServerDispatch* dispatch) { impl_->serverDispatch = dispatch; }
void IPCApi::clearServerDispatch() { impl_->serverDispatch = nullptr; }
IIPCServerDispatch* IPCApi::serverDispatch() const { return impl_->serverDispatch.load(); }

void IPCApi::setServerAdmission(IpcAdmissionCheck admission) {
    // Builds the server transport if needed, which lets the admission check be in place before
    // initServer.
    impl_->serverTransport().setAdmission(std::move(admission));
}
void IPCApi::initServer(std::wstring_view endpointName, std::wstring_view initKey) {
    impl_->serverTransport().initServer(endpointName, initKey);
}
void IPCApi::sendToClient(std::string connectionId, std::string payload) {
    impl_->serverTransport().sendPayload(std::move(connectionId), std::move(payload));
}
void IPCApi::broadcastToClients(std::string payload) { impl_->serverTransport().broadcastPayload(std::move(payload)); }

std::uint32_t IPCApi::clientProcessId(std::string connectionId) {
    return impl_->server ? impl_->server->clientProcessId(std::move(connectionId)) : 0;
}

void IPCApi::closeServer() {
    if (!impl_->server) {
        ORVO_LOG_WARN(kTag) << "ipc_close_server result=skipped reason=server_already_released";
        return;
    }
    // Unlike releaseClient this keeps the object, so later server calls reach the same transport.
    impl_->server->stop();
}

}  // namespace shared::ipc
