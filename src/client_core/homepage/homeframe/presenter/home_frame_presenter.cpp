#include "client_core/homepage/homeframe/presenter/home_frame_presenter.h"

#include "client_core/connection/control_connection_model.h"
#include "client_core/connection/control_connection_session.h"
#include "client_core/diagnostics/client_log_upload_model.h"
#include "client_core/homepage/all_device/model/all_device_model.h"
#include "client_core/homepage/device_list/home_device_list_model.h"
#include "client_core/homepage/homeframe/model/home_frame_model.h"
#include "client_core/homepage/my_device/model/my_device_model.h"
#include "client_core/homepage/remote_assist/model/remote_assist_model.h"
#include "client_core/homepage/signaling/signaling_status_model.h"
#include "client_core/login/model/login_model.h"
#include "client_core/model/model_context.h"
#include "client_core/push/push_model.h"
#include "utils/log/log.h"

namespace client_core::homeframe {
namespace {

using navigation::HomeNavigationKind;
using navigation::HomeNavigationRequest;

constexpr const char* kTag = "";

template <typename... Event, typename Member>
auto slot(HomeFramePresenter* p, Member member) {
    return utils::makeSignalSlot<Event...>(p, member);
}

// Connects or disconnects one slot, so that attaching and detaching walk
// the same table.
template <typename Signal, typename Slot>
void link(Signal& signal, const Slot& s, bool connect) {
    if (connect) {
        signal.connect(s);
    } else {
        signal.disconnect(s);
    }
}

}  // namespace

HomeFramePresenter::~HomeFramePresenter() {
    invalidateWeakCallbacks();
    detachLoginModel();
    detachModelContext();
    detachModel();
    cancelAllUpgradeWaits("view_detached");
    viewReady_ = false;
    view_ = nullptr;
}

void HomeFramePresenter::detachView() {
    cancelAllUpgradeWaits("view_detached");
    viewReady_ = false;
    view_ = nullptr;
}

void HomeFramePresenter::attachModelContext(model::ModelContext* context) {
    detachModelContext();
    context_ = context;
    if (!context_) {
        detachModel();
        return;
    }
    attachModel(context_->homeFrameModel());
    connectContext(true);
}

void HomeFramePresenter::detachModelContext() {
    cancelAllUpgradeWaits("context_detached");
    unsubscribePush();
    if (!context_) return;
    context_->updateUiReady(false);
    connectContext(false);
    context_ = nullptr;
}

void HomeFramePresenter::connectContext(bool connect) {
    link(context_->connectionModelRemovedSignal,
         slot<const std::string>(this, &HomeFramePresenter::onConnectionModelRemoved), connect);
    if (auto devices = context_->myDeviceModel()) {
        using namespace my_device;
        link(devices->deviceListChangedSignal,
             slot<const MyDeviceDeviceListChangedEvent>(this, &HomeFramePresenter::onDeviceListChanged), connect);
        link(devices->deviceChangedSignal,
             slot<const MyDeviceChangedEvent>(this, &HomeFramePresenter::onMyDeviceChanged), connect);
        link(devices->deviceRemovedSignal,
             slot<const MyDeviceRemovedEvent>(this, &HomeFramePresenter::onMyDeviceRemoved), connect);
        link(devices->queryFinishedSignal,
             slot<const MyDeviceQueryFinishedEvent>(this, &HomeFramePresenter::onMyDeviceQueryFinished), connect);
    }
    if (auto allDevices = context_->allDeviceModel()) {
        link(allDevices->renameFinished,
             slot<const all_device::AllDeviceRenameDeviceResult>(this, &HomeFramePresenter::onRenameResult), connect);
    }
}

void HomeFramePresenter::attachModel(const std::shared_ptr<HomeFrameModel>& model) {
    detachModel();
    model_ = model.get();
    if (!model_) return;
    subscribePush();
    connectModel(true);
}

void HomeFramePresenter::detachModel() {
    cancelAllUpgradeWaits("model_detached");
    if (!model_) return;
    connectModel(false);
    model_ = nullptr;
}

void HomeFramePresenter::connectModel(bool connect) {
    using shared::misc::remote_assist::RemoteAssistRequest;
    using shared::misc::remote_assist::RemoteAssistSettingInfo;
    HomeFrameModel& m = *model_;
    link(m.deviceTabRequested, slot<HomeFrameNavigationDispatch>(this, &HomeFramePresenter::onDeviceTabRequested),
         connect);
    link(m.remoteAssistTabRequested,
         slot<HomeFrameNavigationDispatch>(this, &HomeFramePresenter::onRemoteAssistTabRequested), connect);
    link(m.fileTransferOpenRequested,
         slot<const HomeFrameFileTransferOpenRequest>(this, &HomeFramePresenter::openFileTransfer), connect);
    link(m.fileTransferWindowsCloseRequested, slot<>(this, &HomeFramePresenter::onFileTransferWindowsCloseRequested),
         connect);
    link(m.assistFileTransferSettingChanged, slot<>(this, &HomeFramePresenter::onAssistFileTransferSettingChanged),
         connect);
    link(m.deviceControlRequested,
         slot<const HomeFrameDeviceControlRequest>(this, &HomeFramePresenter::onDeviceControlRequested), connect);
    link(m.deviceDisconnectRequested,
         slot<const HomeFrameDeviceDisconnectRequest>(this, &HomeFramePresenter::onDeviceDisconnectRequested), connect);
    link(m.remoteAssistControlWindowRequested,
         slot<const remote_assist::RemoteAssistControlWindowRequestData>(
             this, &HomeFramePresenter::onRemoteAssistControlWindowRequested),
         connect);
    link(m.terminalUpgradeReceived,
         slot<const push::TerminalUpgradeEvent>(this, &HomeFramePresenter::onTerminalUpgradeReceived), connect);
    link(m.signalServerStateChanged,
         slot<const SignalServerState>(this, &HomeFramePresenter::onSignalServerStateChanged), connect);
    link(m.remoteAssistSettingChanged,
         slot<const RemoteAssistSettingInfo>(this, &HomeFramePresenter::onRemoteAssistSettingChanged), connect);
    link(m.remoteAssistRequestReceived,
         slot<const RemoteAssistRequest>(this, &HomeFramePresenter::onRemoteAssistRequestReceived), connect);
    link(m.remoteAssistRequestCancelled,
         slot<const RemoteAssistRequest>(this, &HomeFramePresenter::onRemoteAssistRequestCancelled), connect);
}

void HomeFramePresenter::attachLoginModel(LoginModel* loginModel) {
    detachLoginModel();
    loginModel_ = loginModel;
    if (!loginModel_) return;
    loginState_ = loginModel_->loginIdentityState() == LoginIdentityState::kUser ? HomeFrameLoginState::SignedIn
                                                                                 : HomeFrameLoginState::SignedOut;
    subscribePush();
    loginModel_->loginIdentityStateChanged.connect(
        slot<const LoginIdentityState>(this, &HomeFramePresenter::onLoginIdentityChanged));
    loginModel_->logoutNotified.connect(slot<>(this, &HomeFramePresenter::onLogoutNotified));
}

void HomeFramePresenter::detachLoginModel() {
    if (!loginModel_) return;
    loginModel_->loginIdentityStateChanged.disconnect(
        slot<const LoginIdentityState>(this, &HomeFramePresenter::onLoginIdentityChanged));
    loginModel_->logoutNotified.disconnect(slot<>(this, &HomeFramePresenter::onLogoutNotified));
    loginModel_ = nullptr;
}

void HomeFramePresenter::setDeviceListComparator(device_list::HomeDeviceNameOrder order) {
    if (!context_) return;
    if (auto list = context_->homeDeviceListModel()) list->setNameOrder(std::move(order));
}

void HomeFramePresenter::activate() {
    if (!context_) return;
    context_->attachPushModel();
    updateUiReady();
    attachPushModel(context_->pushModel());
}

void HomeFramePresenter::deactivate() {
    if (context_) context_->detachPushModel();
}

void HomeFramePresenter::onViewReady() {
    viewReady_ = true;
    if (model_) {
        model_->onHomeViewReady();
        model_->reportControlledBootStateOnce();
    }
    if (view_) view_->setLoginState(loginStatus());
}

void HomeFramePresenter::attachPushModel(const std::weak_ptr<push::PushModel>& pushModel) {
    unsubscribePush();
    pushModel_ = pushModel;
    subscribePush();
    if (!context_) return;
    if (auto allDevices = context_->allDeviceModel()) allDevices->attachPush(pushModel);
}

void HomeFramePresenter::subscribePush() {
    if (pushSubscribed_) return;
    auto push = pushModel_.lock();
    if (!push) return;
    push->deviceChanged.connect(slot<const push::DeviceChangedEvent>(this, &HomeFramePresenter::onPushDeviceChanged));
    pushSubscribed_ = true;
}

void HomeFramePresenter::unsubscribePush() {
    if (!pushSubscribed_) return;
    if (auto push = pushModel_.lock()) {
        push->deviceChanged.disconnect(
            slot<const push::DeviceChangedEvent>(this, &HomeFramePresenter::onPushDeviceChanged));
    }
    pushSubscribed_ = false;
}

HomeFrameLoginStatus HomeFramePresenter::loginStatus() const {
    return {loginState_, loginState_ == HomeFrameLoginState::SignedIn};
}

void HomeFramePresenter::updateUiReady() {
    if (context_) context_->updateUiReady(loginState_ == HomeFrameLoginState::SignedIn);
}

void HomeFramePresenter::onLoginIdentityChanged(const void*, const LoginIdentityState& state) {
    applyLoginState(state == LoginIdentityState::kUser ? HomeFrameLoginState::SignedIn
                                                       : HomeFrameLoginState::SignedOut);
}

void HomeFramePresenter::applyLoginState(HomeFrameLoginState state) {
    if (state == loginState_) {
        updateUiReady();
        return;
    }
    loginState_ = state;
    subscribePush();
    updateUiReady();
    if (!view_) return;
    view_->setLoginState(loginStatus());
    view_->refreshNavigationPanel(1);
}

void HomeFramePresenter::onLogoutNotified(const void*) {
    cancelAllUpgradeWaits("logout");
    if (view_) view_->onLoggedOut();
}

std::string HomeFramePresenter::localDeviceId() const {
    if (context_) {
        if (auto devices = context_->myDeviceModel(); devices && !devices->localDeviceId().empty()) {
            return devices->localDeviceId();
        }
    }
    return loginModel_ ? loginModel_->deviceId() : std::string();
}

void HomeFramePresenter::onPushDeviceChanged(const void*, const push::DeviceChangedEvent& event) {
    if (!model_ || event.deviceId.empty()) return;
    if (event.deviceId == localDeviceId()) model_->setControlledBootSwitch(event.supportWol);
}

bool HomeFramePresenter::navigate(const HomeNavigationRequest& request) { return view_ && view_->navigate(request); }

void HomeFramePresenter::onDeviceTabRequested(const void*, HomeFrameNavigationDispatch& dispatch) {
    if (!view_ || !viewReady_ || !loginModel_) return;
    std::string selection;
    if (loginModel_->loginIdentityState() == LoginIdentityState::kUser) {
        auto list = context_ ? context_->homeDeviceListModel() : nullptr;
        if (!list) return;
        const auto state = list->myDeviceQueryState();
        if (state == my_device::MyDeviceQueryState::Idle || state == my_device::MyDeviceQueryState::Querying) return;
        if (state == my_device::MyDeviceQueryState::Loaded) {
            if (!list->cachedData()) return;
            selection = device_list::firstDeviceId(*list->cachedData());
        }
    }
    const navigation::HomeNavigationRoute route =
        selection.empty() ? navigation::HomeNavigationRoute{HomeNavigationKind::AllDevice,
                                                            {},
                                                            navigation::HomeNavigationItemIds{}.allDeviceId,
                                                            1}
                          : navigation::HomeNavigationRoute{HomeNavigationKind::DeviceDetail, selection, {}, 1};
    dispatch.result = view_->navigate(navigation::makeHomeNavigationRequest(route, dispatch.trigger))
                          ? kNavigationDispatchNavigated
                          : kNavigationDispatchNotNavigated;
    ORVO_LOG_INFO(kTag) << "home_navigation_request result=" << dispatch.result
                        << " selection=" << (selection.empty() ? "all_devices" : "first_device");
}

void HomeFramePresenter::onRemoteAssistTabRequested(const void*, HomeFrameNavigationDispatch& dispatch) {
    if (!view_ || !viewReady_) return;
    HomeNavigationRequest request = navigation::makeHomeNavigationRequest(
        {HomeNavigationKind::RemoteAssist, {}, navigation::HomeNavigationItemIds{}.remoteAssistStartId, 3},
        dispatch.trigger);
    request.remoteAssistArgs = dispatch.remoteAssistArgs;
    dispatch.result = view_->navigate(request) ? kNavigationDispatchNavigated : kNavigationDispatchNotNavigated;
    ORVO_LOG_INFO(kTag) << "home_navigation_request result=" << dispatch.result << " target=remote_assist";
}

void HomeFramePresenter::openFileTransfer(const void*, const HomeFrameFileTransferOpenRequest& request) {
    if (!view_ || !context_) return;
    auto devices = context_->myDeviceModel();
    const char* rejection = nullptr;
    if (!devices) {
        rejection = "device_model_unavailable";
    } else if (devices->localDeviceId().empty()) {
        rejection = "self_device_unavailable";
    } else if (request.deviceKind == HomeFrameDeviceKind::CloudDevice) {
        return;
    } else if (request.deviceKind != HomeFrameDeviceKind::MyDevice) {
        rejection = "unsupported_device_kind";
    } else if (!devices->findDevice(request.deviceId)) {
        rejection = "device_snapshot_unavailable";
    }
    if (rejection) {
        ORVO_LOG_WARN(kTag) << "file_transfer_open result=ignored reason=" << rejection
                            << " device_kind=" << request.deviceKind;
        return;
    }
    if (request.forceCleanRoom) {
        view_->openFileTransferWindow(request);
        return;
    }
    const auto snapshot = devices->deviceSnapshot(request.deviceId);
    if (!snapshot) return;
    if (snapshot->connectionState == my_device::DeviceConnectionState::Offline) {
        view_->showFileTransferUnavailable(false, snapshot->alias);
    } else if (!snapshot->supportsFileTransferV4) {
        view_->showFileTransferUnavailable(true, snapshot->alias);
    } else if (view_->hasFileTransferWindow(request.deviceId) || !snapshot->controlledByOthers) {
        view_->openFileTransferWindow(request);
    } else {
        view_->confirmFileTransferTakeover(
            {request.deviceKind, request.deviceId, request.source, snapshot->secondScreen});
    }
}

void HomeFramePresenter::confirmFileTransferTakeover(const HomeFrameFileTransferTakeover& takeover) {
    if (!context_ || !model_) return;
    auto devices = context_->myDeviceModel();
    if (const auto snapshot = devices ? devices->deviceSnapshot(takeover.deviceId) : std::nullopt) {
        leaveSignalRoom(takeover.deviceId, *snapshot);
    }
    model_->openFileTransferWindow({takeover.deviceKind, takeover.deviceId, takeover.source, true});
}

void HomeFramePresenter::onFileTransferWindowsCloseRequested(const void*) {
    if (view_) view_->closeAllFileTransferWindows();
}

void HomeFramePresenter::onAssistFileTransferSettingChanged(const void*) {
    if (view_) view_->refreshAssistFileTransferSetting();
}

void HomeFramePresenter::onDeviceControlRequested(const void*, const HomeFrameDeviceControlRequest& request) {
    if (request.deviceUpgrade) {
        confirmDeviceUpgrade(request);
    } else {
        startHomeControlSession(request);
    }
}

void HomeFramePresenter::onDeviceDisconnectRequested(const void*, const HomeFrameDeviceDisconnectRequest& request) {
    promptTerminalConnection(request);
}

void HomeFramePresenter::onRemoteAssistControlWindowRequested(
    const void*, const remote_assist::RemoteAssistControlWindowRequestData& request) {
    if (view_) view_->openRemoteAssistControlWindow(request);
}

void HomeFramePresenter::onSignalServerStateChanged(const void*, const SignalServerState& state) {
    if (view_) view_->setSignalServerState(state.state, state.errorCode);
}

void HomeFramePresenter::onRemoteAssistSettingChanged(
    const void*, const shared::misc::remote_assist::RemoteAssistSettingInfo& info) {
    if (view_) view_->applyRemoteAssistSetting(info);
}

void HomeFramePresenter::onRemoteAssistRequestReceived(const void*,
                                                       const shared::misc::remote_assist::RemoteAssistRequest& r) {
    if (view_) view_->onRemoteAssistRequestReceived(r.control_id, r.control_name);
}

void HomeFramePresenter::onRemoteAssistRequestCancelled(const void*,
                                                        const shared::misc::remote_assist::RemoteAssistRequest& r) {
    if (view_) view_->onRemoteAssistRequestCancelled(r);
}

void HomeFramePresenter::onDeviceListChanged(const void*, const my_device::MyDeviceDeviceListChangedEvent& event) {
    if (view_) view_->onDeviceListChanged(event);
}

void HomeFramePresenter::onMyDeviceChanged(const void*, const my_device::MyDeviceChangedEvent& event) {
    if (!view_) return;
    const auto& d = event.device;
    view_->updateDevice(d.deviceId, d.alias, d.versionName, d.status != "OFFLINE");
}

void HomeFramePresenter::onMyDeviceRemoved(const void*, const my_device::MyDeviceRemovedEvent& event) {
    cancelUpgradeWait(event.deviceId, "device_removed");
    if (!view_ || event.deviceId.empty()) return;
    ORVO_LOG_INFO(kTag) << "terminal_connection_prompt result=requested source=my_device_removed device_present=1";
    view_->closeDeviceSessionWindows(event.deviceId, true, false);
    // An empty own id names no device, so it never signs the user out.
    const std::string self = localDeviceId();
    if (!self.empty() && event.deviceId == self) view_->forceLogout();
}

void HomeFramePresenter::onMyDeviceQueryFinished(const void*, const my_device::MyDeviceQueryFinishedEvent& event) {
    if (view_ && !event.success) view_->showDeviceListQueryFailed(event);
}

void HomeFramePresenter::onRenameResult(const void*, const all_device::AllDeviceRenameDeviceResult& result) {
    if (view_) view_->showRenameResult(result.success, result.deviceId, result.alias);
}

bool HomeFramePresenter::hasLiveConnection(const std::string& deviceId, uint32_t flags) const {
    const auto connection = liveConnection(deviceId);
    return connection && (flags == 0 || connection->hasConnectFlags(flags));
}

void HomeFramePresenter::cleanRoom(const std::string& deviceId) {
    if (auto devices = context_->myDeviceModel()) devices->cleanRoom({deviceId, 1});
}

void HomeFramePresenter::promptTerminalConnection(const HomeFrameDeviceDisconnectRequest& request) {
    if (!view_ || !model_ || !context_ || request.deviceId.empty()) return;
    auto devices = context_->myDeviceModel();
    if (!devices || !devices->deviceSnapshot(request.deviceId)) return;
    ORVO_LOG_INFO(kTag) << "terminal_connection_prompt result=requested source=disconnect_device disconnect_all="
                        << request.disconnectAll << " preserve_terminal_window=" << request.preserveTerminalWindow
                        << " device_present=1";
    view_->closeDeviceSessionWindows(request.deviceId, !request.preserveTerminalWindow, false);
    // A session that still carries files, terminals or port mappings keeps
    // the room; only "disconnect all" clears it regardless.
    const bool channelsOpen = hasLiveConnection(request.deviceId, kConnectFlagFileTransfer) ||
                              hasLiveConnection(request.deviceId, kConnectFlagPortMapping) ||
                              hasLiveConnection(request.deviceId, kConnectFlagTerminal);
    if (request.disconnectAll || !channelsOpen) cleanRoom(request.deviceId);
}

void HomeFramePresenter::onTerminalUpgradeReceived(const void*, const push::TerminalUpgradeEvent& event) {
    if (event.type != "silent_upgrade") return;
    if (!event.hasParticipantsInfo) {
        ORVO_LOG_WARN(kTag) << "terminal_upgrade result=ignored reason=participants_unavailable";
        return;
    }
    const std::string self = loginModel_ ? loginModel_->deviceId() : std::string();
    // An empty own id matches no participant.
    bool involved = false;
    for (const auto& participant : event.participants)
        involved = involved || (!self.empty() && participant.clientId == self);
    if (!involved) return;
    // The push names the upgraded (controlled) device as its server.
    if (event.serverId.empty()) {
        ORVO_LOG_WARN(kTag) << "terminal_upgrade result=ignored reason=target_device_unavailable";
        return;
    }
    if (const auto connection = liveConnection(event.serverId)) {
        connection->finishControlledUpgrade(connection->takeRequestTimestamp(), event.result);
    }
}

void HomeFramePresenter::logout() {
    if (loginModel_) loginModel_->logout();
}

void HomeFramePresenter::reconnectSignalServer() {
    if (loginModel_ && loginModel_->loginIdentityState() == LoginIdentityState::kUnlogin) {
        loginModel_->requestAutoLogin();
    } else if (model_ && !model_->reconnectSignalServer() && context_) {
        // The side panel marked a reconnect as under way; a request that
        // never left must not keep it so, or no later reconnect goes out.
        if (auto signaling = context_->signalingStatusModel()) signaling->endReconnect();
    }
}

void HomeFramePresenter::terminateIncomingConnection() {
    if (model_) model_->terminateConnection();
}

void HomeFramePresenter::closeAllFileTransferWindows() {
    if (model_) model_->closeAllFileTransferWindows();
}

void HomeFramePresenter::forwardWindowAction(int32_t action) {
    if (!model_) {
        ORVO_LOG_WARN(kTag) << "home_frame_window_action result=ignored reason=model_unavailable action=" << action;
        return;
    }
    ORVO_LOG_INFO(kTag) << "home_frame_window_action result=forwarded action=" << action;
    model_->requestWindowAction(action);
}

void HomeFramePresenter::refreshDeviceList() {
    auto devices = context_ ? context_->myDeviceModel() : nullptr;
    if (!devices) return;
    if (devices->hasDeviceList()) {
        devices->refreshDeviceList();
    } else {
        devices->requestDeviceList();
    }
}

bool HomeFramePresenter::hasActiveControlSession(const std::string& deviceId) const {
    return hasLiveConnection(deviceId, kConnectFlagDesktop);
}

int HomeFramePresenter::activeControlSessionCount() const {
    auto devices = context_ ? context_->myDeviceModel() : nullptr;
    if (!devices) return 0;
    int count = 0;
    for (const auto& device : devices->deviceList()) count += hasActiveControlSession(device.deviceId) ? 1 : 0;
    return count;
}

std::string HomeFramePresenter::deviceVersion(const std::string& deviceId) const {
    if (!context_ || deviceId.empty()) return {};
    if (auto devices = context_->myDeviceModel()) {
        if (auto device = devices->findDevice(deviceId)) return device->versionName;
    }
    const auto connection = liveConnection(deviceId);
    return connection ? connection->deviceName() : std::string();
}

void HomeFramePresenter::requestLogUpload(const std::string& collectId) {
    if (!logUploadModel_) return;
    diagnostics::ClientLogUploadRequest request;
    request.collect_id = collectId;
    request.device_id = loginModel_ ? loginModel_->deviceId() : std::string();
    request.trigger = diagnostics::ClientLogUploadTrigger::Feedback;
    logUploadModel_->requestUpload(std::move(request));
}

}  // namespace client_core::homeframe
