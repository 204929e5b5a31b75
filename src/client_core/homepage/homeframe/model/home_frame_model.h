#pragma once

// The event hub of the home window. Pages and windows that do not own the
// home window ask it for something the window must do (open a control
// session or a file-transfer window, disconnect a device, switch tabs,
// minimise); the model publishes each request as a typed event for the home
// frame presenter and the few other subscribers. It relays orvo_server's
// notifications (signalling state, remote-assistance settings and requests,
// remote-boot and Wake-on-LAN switches) and the push model's terminal
// upgrades and the remote-assistance model's session-window requests, keeps the remote-boot switch in the client's runtime settings,
// and fetches the peers' feature ability maps from the business backend.
//
// Threading: created, attached and destroyed on the GUI thread. Requests
// publish synchronously on the caller's thread; relayed events arrive on
// the thread of their origin (the IPC proxy's owner thread, the push
// model's thread). Backend replies arrive on the transport's thread and are
// applied in a task posted to the GUI thread, bound to the model's
// lifetime. No lock: the attachment and bootStateReported are GUI-thread
// state.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client_core/homepage/homeframe/model/home_frame_requests.h"
#include "client_core/main/ipc_events.h"
#include "utils/thread_runtime/signal.h"
#include "utils/thread_runtime/weak_callback.h"

class IpcSvrProxy;

namespace shared::feature_ability {
class FeatureAbilityConfig;
}
namespace client_core::push {
class PushModel;
struct TerminalUpgradeEvent;
}  // namespace client_core::push
namespace client_core::remote_assist {
class RemoteAssistModel;
struct RemoteAssistControlWindowRequestData;
}  // namespace client_core::remote_assist

namespace client_core::homeframe {

// The analytics event "controlled_boot_open".
void reportControlledBootOpen(bool enabled, const std::string& source);

class HomeFrameModel : public utils::thread_runtime::WeakCallbackOwner {
public:
    // The feature ability query's outside services.
    struct Dependencies {
        // Configuration name -> text; an absent name has no text.
        using ConfigReply = std::function<void(int32_t httpStatus, int32_t code,
                                               const std::map<std::string, std::string>& configures)>;
        std::function<void(const std::vector<std::string>& names, ConfigReply reply)> queryConfigures;
        std::function<void(std::function<void()> task)> postMainThreadTask;
        std::function<shared::feature_ability::FeatureAbilityConfig&(int32_t role)> abilityConfig;
    };

    HomeFrameModel();
    explicit HomeFrameModel(Dependencies dependencies);
    ~HomeFrameModel();
    HomeFrameModel(const HomeFrameModel&) = delete;
    HomeFrameModel& operator=(const HomeFrameModel&) = delete;

    utils::Signal<HomeFrameNavigationDispatch> deviceTabRequested{utils::SignalDisconnectMode::WaitForCalls};
    utils::Signal<HomeFrameNavigationDispatch> remoteAssistTabRequested{utils::SignalDisconnectMode::WaitForCalls};
    utils::Signal<const HomeFrameFileTransferOpenRequest> fileTransferOpenRequested{
        utils::SignalDisconnectMode::WaitForCalls};
    utils::Signal<const HomeFrameDeviceControlRequest> deviceControlRequested{
        utils::SignalDisconnectMode::WaitForCalls};
    utils::Signal<const HomeFrameDeviceDisconnectRequest> deviceDisconnectRequested{
        utils::SignalDisconnectMode::WaitForCalls};
    utils::Signal<> fileTransferWindowsCloseRequested{utils::SignalDisconnectMode::WaitForCalls};
    utils::Signal<const remote_assist::RemoteAssistControlWindowRequestData> remoteAssistControlWindowRequested{
        utils::SignalDisconnectMode::WaitForCalls};
    utils::Signal<const push::TerminalUpgradeEvent> terminalUpgradeReceived{
        utils::SignalDisconnectMode::WaitForCalls};
    utils::Signal<const SignalServerState> signalServerStateChanged{utils::SignalDisconnectMode::WaitForCalls};
    utils::Signal<const shared::misc::remote_assist::RemoteAssistSettingInfo> remoteAssistSettingChanged{
        utils::SignalDisconnectMode::WaitForCalls};
    utils::Signal<const bool> controlledBootSwitchChanged{utils::SignalDisconnectMode::WaitForCalls};
    utils::Signal<const shared::misc::remote_assist::RemoteAssistRequest> remoteAssistRequestReceived{
        utils::SignalDisconnectMode::WaitForCalls};
    utils::Signal<const shared::misc::remote_assist::RemoteAssistRequest> remoteAssistRequestCancelled{
        utils::SignalDisconnectMode::WaitForCalls};
    // Raised by the settings model after it changed the assistance
    // file-transfer switch.
    utils::Signal<> assistFileTransferSettingChanged{utils::SignalDisconnectMode::WaitForCalls};
    // Published without a sender.
    utils::Signal<const HomeFrameWindowAction> windowActionRequested{utils::SignalDisconnectMode::WaitForCalls};

    // Relays the remote-assistance model's session-window requests; an
    // empty reference only detaches.
    void attachRemoteAssist(const std::weak_ptr<remote_assist::RemoteAssistModel>& remoteAssistModel);
    // Relays the push model's terminal upgrades; an empty reference only
    // detaches. The model never keeps the push model alive.
    void attachPush(const std::weak_ptr<push::PushModel>& pushModel);

    // Requests with an empty device id are dropped.
    void requestDeviceControl(const HomeFrameDeviceControlRequest& request);
    void requestDeviceDisconnect(const HomeFrameDeviceDisconnectRequest& request);
    void openFileTransferWindow(const HomeFrameFileTransferOpenRequest& request);
    void closeAllFileTransferWindows();
    void requestWindowAction(int32_t action);
    // 0 navigated, 1 not navigated, 2 nobody took the request.
    uint32_t requestDeviceTab(navigation::HomeNavigationTrigger trigger);
    uint32_t requestRemoteAssistTab(navigation::HomeNavigationTrigger trigger);
    uint32_t requestRemoteAssistTab(navigation::HomeNavigationTrigger trigger,
                                    const navigation::RemoteAssistRouteArgs& args);
    // Fire-and-forget requests to orvo_server (IPC terminate_connection and
    // reconnect_signal_server); dropped by the proxy while it is down.
    void terminateConnection();
    // False when the request could not go out (no connection to orvo_server).
    bool reconnectSignalServer();

    // Stores the remote-boot switch and reports a change.
    void setControlledBootSwitch(bool enabled);
    // At most once per model: reports a remote-boot switch that is off.
    void reportControlledBootStateOnce();

    // The peers' feature ability maps: fetched again each time the home view
    // is ready, and at a session start when a default map is six hours old.
    void onHomeViewReady();
    void reloadFeatureAbilityConfig();
    void requestFeatureAbilityConfig(const char* trigger);

private:
    void subscribeToServer();
    void unsubscribeFromServer();
    void onSignalServerState(const SignalServerState& state);
    void onRemoteAssistSetting(const shared::misc::remote_assist::RemoteAssistSettingInfo& info);
    void onRemoteBootSwitch(const bool& enabled);
    void onWolSwitch(const WolSwitch& wol);
    void onRemoteAssistRequest(const shared::misc::remote_assist::RemoteAssistRequest& request);
    void onRemoteAssistCancel(const shared::misc::remote_assist::RemoteAssistRequest& request);
    void onTerminalUpgrade(const push::TerminalUpgradeEvent& event);
    void onRemoteAssistControlWindow(const remote_assist::RemoteAssistControlWindowRequestData& request);
    void detachPush();
    void detachRemoteAssist();
    uint32_t dispatchTab(utils::Signal<HomeFrameNavigationDispatch>& signal, navigation::HomeNavigationTrigger trigger,
                         const navigation::RemoteAssistRouteArgs* args);
    void applyFeatureAbilityConfigs(const std::string& trigger, int32_t httpStatus, int32_t code,
                                    const std::string& controlled, const std::string& controller);
    void applyFeatureAbilityConfig(int32_t role, const std::string& text, const char* roleName,
                                   const std::string& trigger);

    Dependencies dependencies_;
    std::weak_ptr<push::PushModel> pushModel_;
    std::weak_ptr<remote_assist::RemoteAssistModel> remoteAssistModel_;
    bool bootStateReported_ = false;
    IpcSvrProxy* server_ = nullptr;  // the proxy subscribed to; outlives the model
};

HomeFrameModel::Dependencies makeDefaultDependencies();

}  // namespace client_core::homeframe
