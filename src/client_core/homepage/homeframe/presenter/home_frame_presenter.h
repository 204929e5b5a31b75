#pragma once

// The presenter of the home window's frame. It carries out what the home
// frame model publishes (tab switches, file-transfer windows, session
// starts, device disconnects), relays the models' events to the home window
// (sign-in state, device changes and removals, rename results, signalling
// state, remote-assistance requests), starts control sessions after the
// checks the home page needs (signalling, forced upgrade, a device occupied
// by another controller), upgrades a device through its session, and offers
// the operations the home window calls.
//
// A device upgrade asks the backend to release the pending update on the
// device as soon as the device's session is up: at once on a session that
// already speaks the protocol, else when the connection reports connected.
// At most one upgrade waits per device; it has no time limit and ends when
// its trigger goes out or it is cancelled (replaced, device or connection
// removed, sign-out, view, model or context detached).
//
// Threading: GUI thread only. Its slots run on the publishing thread, and
// every model it follows publishes on the GUI thread, except a connection's
// connected notice, which is re-posted to the GUI thread before it touches
// the presenter's state.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "client_core/homepage/device_list/home_device_list_model.h"
#include "client_core/homepage/homeframe/model/home_frame_requests.h"
#include "client_core/main/ipc_events.h"
#include "utils/thread_runtime/weak_callback.h"

class LoginModel;
enum class LoginIdentityState : int32_t;
class ControlConnectionModel;
struct NotifyConnected;

namespace client_core::model {
class ModelContext;
}
namespace client_core::diagnostics {
class IClientLogUploadModel;
}
namespace client_core::controlled_session {
class HomeControlledSessionModel;
}
namespace client_core::push {
class PushModel;
struct DeviceChangedEvent;
struct TerminalUpgradeEvent;
}  // namespace client_core::push
namespace client_core::remote_assist {
struct RemoteAssistControlWindowRequestData;
}
namespace client_core::my_device {
struct DeviceSnapshot;
struct MyDeviceDeviceListChangedEvent;
struct MyDeviceChangedEvent;
struct MyDeviceRemovedEvent;
struct MyDeviceQueryFinishedEvent;
}  // namespace client_core::my_device
namespace client_core::all_device {
struct AllDeviceRenameDeviceResult;
}

namespace client_core::homeframe {

class HomeFrameModel;

enum class HomeFrameLoginState : uint32_t { SignedOut = 0, SignedIn = 1 };

struct HomeFrameLoginStatus {
    HomeFrameLoginState state = HomeFrameLoginState::SignedOut;
    bool signedIn = false;
};

struct HomeFrameFileTransferTakeover {
    HomeFrameDeviceKind deviceKind = HomeFrameDeviceKind::MyDevice;
    std::string deviceId;
    std::string source;
    bool secondScreen = false;
};

struct HomeFrameOccupiedDevicePrompt {
    HomeFrameDeviceControlRequest request;
    bool secondScreen = false;
};

struct HomeControlSessionLaunch {
    HomeFrameDeviceControlRequest request;
    std::wstring deviceName;
    std::string wallpaperUrl;
    std::string clientVersion;
    uint32_t platform = 0;
    uint32_t windowMode = 1;
    bool forceStart = false;
};

HomeControlSessionLaunch makeControlSessionLaunch(HomeFrameDeviceControlRequest request, bool forceStart,
                                                  const my_device::DeviceSnapshot& snapshot);

class IHomeFrameView {
public:
    virtual ~IHomeFrameView() = default;
    virtual void setLoginState(const HomeFrameLoginStatus& status) = 0;
    virtual bool navigate(const navigation::HomeNavigationRequest& request) = 0;
    virtual void refreshNavigationPanel(int reason) = 0;
    virtual void openFileTransferWindow(const HomeFrameFileTransferOpenRequest& request) = 0;
    virtual bool hasFileTransferWindow(const std::string& deviceId) = 0;
    virtual void showFileTransferUnavailable(bool unsupported, const std::wstring& deviceName) = 0;
    virtual void confirmFileTransferTakeover(const HomeFrameFileTransferTakeover& takeover) = 0;
    virtual void closeAllFileTransferWindows() = 0;
    virtual void refreshAssistFileTransferSetting() = 0;
    virtual void openRemoteAssistControlWindow(const remote_assist::RemoteAssistControlWindowRequestData& request) = 0;
    virtual void onDeviceListChanged(const my_device::MyDeviceDeviceListChangedEvent& event) = 0;
    virtual void showSignalServerUnavailable() = 0;
    virtual void showForcedUpgradeRequired() = 0;
    virtual void confirmOccupiedDeviceControl(const HomeFrameOccupiedDevicePrompt& prompt) = 0;
    virtual void startControlSession(const HomeControlSessionLaunch& launch) = 0;
    virtual void closeDeviceSessionWindows(const std::string& deviceId, bool promptTerminalConnection,
                                           bool closeByUser) = 0;
    virtual void updateDevice(const std::string& deviceId, const std::wstring& name, const std::string& clientVersion,
                              bool online) = 0;
    virtual void forceLogout() = 0;
    virtual void showDeviceListQueryFailed(const my_device::MyDeviceQueryFinishedEvent& event) = 0;
    virtual void showRenameResult(bool success, const std::string& deviceId, const std::wstring& alias) = 0;
    virtual void onLoggedOut() = 0;
    virtual void setSignalServerState(bool connected, int32_t errorCode) = 0;
    virtual void applyRemoteAssistSetting(const shared::misc::remote_assist::RemoteAssistSettingInfo& info) = 0;
    virtual void onRemoteAssistRequestReceived(const std::string& controlId, const std::wstring& requesterName) = 0;
    virtual void onRemoteAssistRequestCancelled(const shared::misc::remote_assist::RemoteAssistRequest& request) = 0;
};

class HomeFramePresenter : private utils::thread_runtime::WeakCallbackOwner {
public:
    HomeFramePresenter() = default;
    ~HomeFramePresenter();
    HomeFramePresenter(const HomeFramePresenter&) = delete;
    HomeFramePresenter& operator=(const HomeFramePresenter&) = delete;

    void attachView(IHomeFrameView* view) { view_ = view; }
    void detachView();
    // The context is not owned and outlives the attachment; null detaches.
    void attachModelContext(model::ModelContext* context);
    void detachModelContext();
    void attachLoginModel(LoginModel* loginModel);
    void detachLoginModel();
    void detachModel();
    void setLogUploadModel(std::shared_ptr<diagnostics::IClientLogUploadModel> model) {
        logUploadModel_ = std::move(model);
    }
    void setControlledSessionModel(std::shared_ptr<controlled_session::HomeControlledSessionModel> model) {
        controlledSessionModel_ = std::move(model);
    }
    // How the side panel orders device names; an empty order restores the
    // list's own. Needs an attached context.
    void setDeviceListComparator(device_list::HomeDeviceNameOrder order);

    void activate();
    void deactivate();
    void onViewReady();
    void attachPushModel(const std::weak_ptr<push::PushModel>& pushModel);

    bool navigate(const navigation::HomeNavigationRequest& request);
    void applyLoginState(HomeFrameLoginState state);
    HomeFrameLoginState loginState() const { return loginState_; }
    void logout();
    void reconnectSignalServer();
    void terminateIncomingConnection();
    void closeAllFileTransferWindows();
    void forwardWindowAction(int32_t action);
    void refreshDeviceList();
    bool hasActiveControlSession(const std::string& deviceId) const;
    int activeControlSessionCount() const;
    std::string deviceVersion(const std::string& deviceId) const;
    void requestLogUpload(const std::string& collectId);
    void confirmFileTransferTakeover(const HomeFrameFileTransferTakeover& takeover);
    void promptTerminalConnection(const HomeFrameDeviceDisconnectRequest& request);

    // Session starts.
    void startHomeControlSession(const HomeFrameDeviceControlRequest& request);
    void startDesktopControl(std::string deviceId);
    void confirmOccupiedDeviceControl(const HomeFrameOccupiedDevicePrompt& prompt);

    // Device upgrades through a session.
    void confirmDeviceUpgrade(const HomeFrameDeviceControlRequest& request);
    bool hasPendingUpgrade(const std::string& deviceId) const { return pendingUpgrades_.count(deviceId) != 0; }

    // Slots.
    void onLoginIdentityChanged(const void* sender, const LoginIdentityState& state);
    void onLogoutNotified(const void* sender);
    void onDeviceTabRequested(const void* sender, HomeFrameNavigationDispatch& dispatch);
    void onRemoteAssistTabRequested(const void* sender, HomeFrameNavigationDispatch& dispatch);
    void openFileTransfer(const void* sender, const HomeFrameFileTransferOpenRequest& request);
    void onFileTransferWindowsCloseRequested(const void* sender);
    void onAssistFileTransferSettingChanged(const void* sender);
    void onDeviceControlRequested(const void* sender, const HomeFrameDeviceControlRequest& request);
    void onDeviceDisconnectRequested(const void* sender, const HomeFrameDeviceDisconnectRequest& request);
    void onRemoteAssistControlWindowRequested(const void* sender,
                                              const remote_assist::RemoteAssistControlWindowRequestData& request);
    void onTerminalUpgradeReceived(const void* sender, const push::TerminalUpgradeEvent& event);
    void onSignalServerStateChanged(const void* sender, const SignalServerState& state);
    void onRemoteAssistSettingChanged(const void* sender,
                                      const shared::misc::remote_assist::RemoteAssistSettingInfo& info);
    void onRemoteAssistRequestReceived(const void* sender, const shared::misc::remote_assist::RemoteAssistRequest& r);
    void onRemoteAssistRequestCancelled(const void* sender, const shared::misc::remote_assist::RemoteAssistRequest& r);
    void onDeviceListChanged(const void* sender, const my_device::MyDeviceDeviceListChangedEvent& event);
    void onMyDeviceChanged(const void* sender, const my_device::MyDeviceChangedEvent& event);
    void onMyDeviceRemoved(const void* sender, const my_device::MyDeviceRemovedEvent& event);
    void onMyDeviceQueryFinished(const void* sender, const my_device::MyDeviceQueryFinishedEvent& event);
    void onRenameResult(const void* sender, const all_device::AllDeviceRenameDeviceResult& result);
    void onPushDeviceChanged(const void* sender, const push::DeviceChangedEvent& event);
    void onConnectionModelRemoved(const void* sender, const std::string& deviceId);
    // Any thread: the sender is the connection model.
    void onDeviceUpgradeConnectionSucceeded(const void* sender, const NotifyConnected& event);

private:
    struct PendingUpgrade {
        HomeFrameDeviceControlRequest request;
        // The connection whose connected notice the wait follows.
        std::weak_ptr<ControlConnectionModel> connection;
    };

    void startUpgradeWait(HomeFrameDeviceControlRequest request);
    std::optional<HomeFrameDeviceControlRequest> takeUpgradeWait(const std::string& deviceId);
    void cancelUpgradeWait(const std::string& deviceId, const char* reason);
    void cancelAllUpgradeWaits(const char* reason);
    void onUpgradeSessionConnected(const std::string& deviceId, uint32_t sessionHandle);
    void sendUpgradeTrigger(ControlConnectionModel& connection, const std::string& source, const char* stage);
    std::shared_ptr<ControlConnectionModel> liveConnection(const std::string& deviceId) const;
    // Taking an occupied device over: its connection model (made when
    // missing) leaves the device's signalling room. False without a live one.
    bool leaveSignalRoom(const std::string& deviceId, const my_device::DeviceSnapshot& snapshot);

    void attachModel(const std::shared_ptr<HomeFrameModel>& model);
    void connectModel(bool connect);
    void connectContext(bool connect);
    void subscribePush();
    void unsubscribePush();
    void signInContext();
    void updateUiReady();
    HomeFrameLoginStatus loginStatus() const;
    std::string localDeviceId() const;
    bool hasLiveConnection(const std::string& deviceId, uint32_t flags) const;
    void cleanRoom(const std::string& deviceId);

    IHomeFrameView* view_ = nullptr;
    HomeFrameModel* model_ = nullptr;
    std::shared_ptr<diagnostics::IClientLogUploadModel> logUploadModel_;
    LoginModel* loginModel_ = nullptr;
    model::ModelContext* context_ = nullptr;
    std::weak_ptr<push::PushModel> pushModel_;
    HomeFrameLoginState loginState_ = HomeFrameLoginState::SignedOut;
    bool viewReady_ = false;
    bool pushSubscribed_ = false;
    std::shared_ptr<controlled_session::HomeControlledSessionModel> controlledSessionModel_;
    std::map<std::string, PendingUpgrade> pendingUpgrades_;
};

}  // namespace client_core::homeframe
