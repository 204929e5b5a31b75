#pragma once

// The server end of the local IPC channel to the GUI client: tracks which
// connection is the current client, turns each received JSON command into
// an action (its own, the controlled session's or a module's through the
// IPC message dispatcher) and builds every notification sent to the client.
//
// Threading: the IPC library calls the dispatch operations on its threads;
// their bodies hop to the main loop, bound to the wrapper's lifetime. A
// reader whose command would take the commands waiting for the main loop
// past kMaxWaitingCommandBytes waits in onRecvData (ipc_command_backlog.h).
// send, hasClient, isClientUiReady, guiSessionId and the typed notifications
// may be called from any thread: the current client id, the UI flag and the
// GUI session id are guarded.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "server_core/foundation/business_modules.h"
#include "server_core/foundation/messaging/ipc_command_backlog.h"
#include "server_core/foundation/messaging/ipc_message_dispatcher.h"
#include "shared/protocols/ipc/ipc_api.h"
#include "utils/thread_runtime/weak_callback.h"

namespace shared::misc::user_login {
struct UserLoginInfo;
}

namespace host {

class ControlledWrapper;

class IpcSvrWrapper final : public shared::ipc::IIPCServerDispatch, public utils::thread_runtime::WeakCallbackOwner {
public:
    static constexpr const wchar_t* kEndpointName = L"UMSA-VTR-GDCRFM-7J16V51G-N5K8-016Z-L57Z-4535K91ZZA0V";
    // The built-in key; an installation may name another ("ipc_init_key").
    static constexpr const char* kDefaultInitKey = "ORVO-IPC-SERVER-INIT-KEY-6C1E2B7A-94D3-4F58-A0B2-7E9D31C45F08";
    // The most bytes of received commands that wait for the main loop: 32
    // of the largest, far more than a GUI client sends while the loop works.
    static constexpr std::size_t kMaxWaitingCommandBytes = std::size_t{16} << 20;

    IpcSvrWrapper(foundation::BusinessContext& context, foundation::BusinessModules& modules, ControlledWrapper* engine,
                  shared::ipc::IPCApi& api = shared::ipc::IPCApi::instance());
    ~IpcSvrWrapper();

    // Throws as the IPC library's initServer.
    void startServer(const std::string& initKey = kDefaultInitKey);
    void stopServer();

    bool send(const foundation::IpcMessage& message);
    bool hasClient() const;
    bool isClientUiReady() const { return clientUiReady_.load(); }
    bool guiSessionId(uint32_t& sessionId) const;
    void setSessionHandler(foundation::ControlledSessionMessageHandler* handler) {
        dispatcher_.setSessionHandler(handler);
    }
    void clearSessionHandler() { dispatcher_.clearSessionHandler(); }

    void notifyDeviceInitialized(bool initialized, const std::string& clientId, const std::string& deviceId);
    void respondLogin(const shared::misc::user_login::UserLoginInfo& info);
    void respondLogout();
    void notifyRelogin();
    void notifySignalServerState(bool state, int32_t errorCode);
    void notifyControlledConnected();
    void notifyControlledDisconnected();
    void notifyLaunchApp(const std::string& commandLine, const std::string& arguments,
                         const std::string& workingDirectory);
    void notifyRoomCreated();
    void notifyAppList(const std::string& appList);
    void respondControlledState(bool controlled);
    void respondCurrentControlledState();
    void notifyProxyConfigSetResult(int32_t seqNo, bool success, const std::string& error);

    // shared::ipc::IIPCServerDispatch
    void newClientConnection(const std::string& connectionId) override;
    void clientConnectionClose(const std::string& connectionId) override;
    void onRecvData(const std::string& connectionId, const std::string& payload) override;
    void onClientSignatureVerificationFailed() override;

private:
    template <typename Body>
    void onMainLoop(Body body);
    void handleCommand(const std::string& payload);
    bool handleOwnCommand(int32_t cmd, const nlohmann::json& command, bool handled);
    void handleGuiSessionUpdate(const nlohmann::json& command);
    void handleLitePunch(bool enabled);
    void handleProxyConfig(const nlohmann::json& command);
    void setClientUiReady(bool ready);
    std::string currentClient() const;
    bool sendObject(nlohmann::json& object, int32_t cmd);
    // Notifications whose payload is re-read and re-written member by member.
    bool sendRetyped(int32_t cmd, const std::string& payload);

    foundation::BusinessContext* context_;
    foundation::BusinessModules* modules_;
    ControlledWrapper* engine_;
    shared::ipc::IPCApi& api_;
    foundation::IpcMessageDispatcher dispatcher_;
    std::shared_ptr<IpcCommandBacklog> backlog_ = std::make_shared<IpcCommandBacklog>(kMaxWaitingCommandBytes);

    mutable std::mutex clientMutex_;  // guards currentClientId_
    std::string currentClientId_;
    mutable std::mutex sessionMutex_;  // guards the GUI session pair
    bool guiSessionValid_ = false;
    int32_t guiSessionId_ = 0;
    std::atomic<bool> clientUiReady_{false};
};

}  // namespace host
