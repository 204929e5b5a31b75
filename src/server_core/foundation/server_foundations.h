#pragma once

// Builds, wires, starts and tears down the server's infrastructure: the
// engine binding, the runtime, the product context, the controlled state,
// the health reporting, the room heartbeat and the service monitor. It fills
// the BusinessContext every module receives and forwards the modules'
// session requests.
//
// Threading: construction, start, the runtime-signal slots, stopServices,
// stop and destruction run on the main thread. The IPC sender may be used
// from any thread.

#include <functional>
#include <memory>

#include "server_core/foundation/business_modules.h"
#include "server_core/foundation/i_controlled_session_control.h"
#include "server_core/foundation/i_ipc_sender.h"
#include "server_core/foundation/i_local_server_services.h"
#include "server_core/foundation/runtime/product_context.h"
#include "server_core/foundation/runtime_context.h"
#include "server_core/foundation/server_start_options.h"

namespace host {
class ControlledWrapper;
class IpcSvrWrapper;
}  // namespace host

namespace shared::business_state {
class BusinessData;
}  // namespace shared::business_state

namespace shared::reporting {
struct InitOptions;
}  // namespace shared::reporting

namespace foundation {

class ControlledState;
class ServerHealthd;
class RoomHeartbeatReporter;
class SystemServices;
class IServiceMonitor;
class ControlledSession;
class ControlledSessionServices;
class ControlledConnectionContext;
class PushMessageDispatcher;
class FeatureAbilityConfigLoader;
class StreamerMessageDispatcher;

// How the server starts the reporting runtime: its process kind and start
// source, and the context every event carries (the same version text the
// login manager refreshes it with later).
shared::reporting::InitOptions serverReportingOptions(shared::business_state::BusinessData& data);

class ServerFoundations final : public IControlledSessionControl {
public:
    ServerFoundations();
    ~ServerFoundations() override;
    ServerFoundations(const ServerFoundations&) = delete;
    ServerFoundations& operator=(const ServerFoundations&) = delete;

    void start(const ServerStartOptions& options, BusinessModules& modules);
    // Stops the session, the health reporting and the engine; objects stay.
    void stopServices();
    void stop();
    void startHealthReporting();
    void stopHealthReporting();

    RuntimeContext& runtime() { return runtime_; }
    IProductContext& product() { return product_; }
    BusinessContext& businessContext() { return context_; }
    IServiceMonitor& serviceMonitor();
    host::ControlledWrapper& engine() { return *engine_; }
    ControlledState& controlledState() { return *controlledState_; }

    // IControlledSessionControl
    void completeDeviceInitialization() override;
    void onConnectionClosed() override;
    void onControllerConnected(uint32_t handle) override;
    void onControllerDisconnected(uint32_t handle) override;

private:
    class IpcSender final : public IIpcSender, public IIpcClientState {
    public:
        bool send(const IpcMessage& message) override { return sender ? sender(message) : false; }
        bool isClientConnected() const override { return connected ? connected() : false; }
        bool isClientUiReady() const override { return uiReady ? uiReady() : false; }

        std::function<bool(const IpcMessage&)> sender;
        std::function<bool()> connected;
        std::function<bool()> uiReady;
    };

    class LocalServerServices final : public ILocalServerServices {
    public:
        void launchApp(const std::string& commandLine, const std::string& arguments,
                       const std::string& workingDirectory) override;
        void sendAppList(const std::string& appList) override;
        bool guiSessionId(uint32_t& sessionId) const override;

        host::IpcSvrWrapper* target = nullptr;
    };

    void onRuntimeStarted();
    void onRuntimeStopping();
    void startBusinessApi();
    void connectStreamerDispatcher(bool connect);
    void startIpcServer();
    void startReporting();
    void onSessionPhaseChanged(const SessionPhase& phase);
    // A graphical user session came up on the seat or replaced another:
    // the modules hear of the desktop user's logon.
    void onSessionStarted(unsigned int auditSessionId);

    BusinessModules* modules_ = nullptr;
    std::unique_ptr<host::ControlledWrapper> engine_;
    RuntimeContext runtime_;
    ProductContext product_;
    IpcSender ipcSender_;
    LocalServerServices localServices_;
    std::unique_ptr<ControlledState> controlledState_;
    std::unique_ptr<ControlledConnectionContext> connection_;
    std::unique_ptr<RoomHeartbeatReporter> roomHeartbeat_;
    std::unique_ptr<SystemServices> system_;
    std::unique_ptr<ServerHealthd> health_;
    BusinessContext context_;
    std::unique_ptr<PushMessageDispatcher> pushDispatcher_;
    std::unique_ptr<StreamerMessageDispatcher> streamerDispatcher_;
    std::shared_ptr<host::IpcSvrWrapper> ipcServer_;
    std::unique_ptr<ControlledSessionServices> sessionServices_;
    std::unique_ptr<ControlledSession> session_;
    std::unique_ptr<FeatureAbilityConfigLoader> featureLoader_;
    ServerStartOptions options_;
    bool started_ = false;
};

}  // namespace foundation
