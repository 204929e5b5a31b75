#include "client_core/homepage/homeframe/model/home_frame_model.h"

#include "client_core/config/config_store.h"
#include "client_core/main/client_core.h"
#include "client_core/main/ipc_svr_proxy.h"
#include "client_core/homepage/remote_assist/model/remote_assist_model.h"
#include "client_core/push/push_model.h"
#include "shared/reporting/reporting_runtime.h"
#include "utils/log/log.h"

namespace client_core::homeframe {
namespace {

constexpr const char* kTag = "Client.Home";

config::ConfigStore* configStore() {
    auto* core = ClientCore::instance();
    return core ? core->configStore() : nullptr;
}

IpcSvrProxy* serverProxy() {
    auto* core = ClientCore::instance();
    return core ? core->ipcSvrProxy() : nullptr;
}

template <typename Event, typename Member>
auto slot(HomeFrameModel* model, Member member) {
    return utils::makeSignalSlot<const Event>(model, member);
}

}  // namespace

std::ostream& operator<<(std::ostream& out, HomeFrameDeviceKind kind) {
    switch (kind) {
        case HomeFrameDeviceKind::MyDevice: return out << "MyDevice";
        case HomeFrameDeviceKind::CloudDevice: return out << "CloudDevice";
    }
    return out << "Unknown(" << static_cast<int32_t>(kind) << ")";
}

void reportControlledBootOpen(bool enabled, const std::string& source) {
    shared::reporting::ReportFields fields;
    fields.add("type_bool", enabled).add("zrb_source", enabled ? source : std::string());
    shared::reporting::reportFields("controlled_boot_open", std::move(fields), false);
}

HomeFrameModel::HomeFrameModel() : HomeFrameModel(makeDefaultDependencies()) {}

HomeFrameModel::HomeFrameModel(Dependencies dependencies) : dependencies_(std::move(dependencies)) {
    subscribeToServer();
}

HomeFrameModel::~HomeFrameModel() {
    unsubscribeFromServer();
    detachRemoteAssist();
    detachPush();
    invalidateWeakCallbacks();
}

void HomeFrameModel::subscribeToServer() {
    server_ = serverProxy();
    if (!server_) return;
    try {
        server_->signalServerStateSignal.connect(slot<SignalServerState>(this, &HomeFrameModel::onSignalServerState));
        server_->remoteAssistSettingSignal.connect(
            slot<shared::misc::remote_assist::RemoteAssistSettingInfo>(this, &HomeFrameModel::onRemoteAssistSetting));
        server_->switchSignal.connect(slot<bool>(this, &HomeFrameModel::onRemoteBootSwitch));
        server_->wolSwitchSignal.connect(slot<WolSwitch>(this, &HomeFrameModel::onWolSwitch));
        server_->remoteAssistRequestSignal.connect(
            slot<shared::misc::remote_assist::RemoteAssistRequest>(this, &HomeFrameModel::onRemoteAssistRequest));
        server_->remoteAssistCancelSignal.connect(
            slot<shared::misc::remote_assist::RemoteAssistRequest>(this, &HomeFrameModel::onRemoteAssistCancel));
    } catch (...) {
        unsubscribeFromServer();
        throw;
    }
}

void HomeFrameModel::unsubscribeFromServer() {
    if (!server_) return;
    server_->signalServerStateSignal.disconnect(slot<SignalServerState>(this, &HomeFrameModel::onSignalServerState));
    server_->remoteAssistSettingSignal.disconnect(
        slot<shared::misc::remote_assist::RemoteAssistSettingInfo>(this, &HomeFrameModel::onRemoteAssistSetting));
    server_->switchSignal.disconnect(slot<bool>(this, &HomeFrameModel::onRemoteBootSwitch));
    server_->wolSwitchSignal.disconnect(slot<WolSwitch>(this, &HomeFrameModel::onWolSwitch));
    server_->remoteAssistRequestSignal.disconnect(
        slot<shared::misc::remote_assist::RemoteAssistRequest>(this, &HomeFrameModel::onRemoteAssistRequest));
    server_->remoteAssistCancelSignal.disconnect(
        slot<shared::misc::remote_assist::RemoteAssistRequest>(this, &HomeFrameModel::onRemoteAssistCancel));
    server_ = nullptr;
}

void HomeFrameModel::onSignalServerState(const SignalServerState& state) { signalServerStateChanged.emit(this, state); }

void HomeFrameModel::onRemoteAssistSetting(const shared::misc::remote_assist::RemoteAssistSettingInfo& info) {
    remoteAssistSettingChanged.emit(this, info);
}

void HomeFrameModel::onRemoteBootSwitch(const bool& enabled) { setControlledBootSwitch(enabled); }

void HomeFrameModel::onWolSwitch(const WolSwitch& wol) {
    if (auto* config = configStore()) {
        config->exchangeMotherboardWol(wol.motherboard_wol);
        config->exchangeNetworkCardWol(wol.networkcard_wol);
    }
}

void HomeFrameModel::onRemoteAssistRequest(const shared::misc::remote_assist::RemoteAssistRequest& request) {
    remoteAssistRequestReceived.emit(this, request);
}

void HomeFrameModel::onRemoteAssistCancel(const shared::misc::remote_assist::RemoteAssistRequest& request) {
    remoteAssistRequestCancelled.emit(this, request);
}

void HomeFrameModel::onTerminalUpgrade(const push::TerminalUpgradeEvent& event) {
    terminalUpgradeReceived.emit(this, event);
}

void HomeFrameModel::onRemoteAssistControlWindow(const remote_assist::RemoteAssistControlWindowRequestData& request) {
    remoteAssistControlWindowRequested.emit(this, request);
}

void HomeFrameModel::attachRemoteAssist(const std::weak_ptr<remote_assist::RemoteAssistModel>& remoteAssistModel) {
    detachRemoteAssist();
    remoteAssistModel_ = remoteAssistModel;
    if (auto model = remoteAssistModel_.lock()) {
        model->controlWindowRequested.connect(slot<remote_assist::RemoteAssistControlWindowRequestData>(
            this, &HomeFrameModel::onRemoteAssistControlWindow));
    }
}

void HomeFrameModel::detachRemoteAssist() {
    if (auto model = remoteAssistModel_.lock()) {
        model->controlWindowRequested.disconnect(slot<remote_assist::RemoteAssistControlWindowRequestData>(
            this, &HomeFrameModel::onRemoteAssistControlWindow));
    }
    remoteAssistModel_.reset();
}

void HomeFrameModel::attachPush(const std::weak_ptr<push::PushModel>& pushModel) {
    detachPush();
    pushModel_ = pushModel;
    if (auto push = pushModel_.lock()) {
        push->terminalUpgrade.connect(slot<push::TerminalUpgradeEvent>(this, &HomeFrameModel::onTerminalUpgrade));
    }
}

void HomeFrameModel::detachPush() {
    if (auto push = pushModel_.lock()) {
        push->terminalUpgrade.disconnect(slot<push::TerminalUpgradeEvent>(this, &HomeFrameModel::onTerminalUpgrade));
    }
    pushModel_.reset();
}

void HomeFrameModel::requestDeviceControl(const HomeFrameDeviceControlRequest& request) {
    if (request.deviceId.empty()) return;
    deviceControlRequested.emit(this, request);
}

void HomeFrameModel::requestDeviceDisconnect(const HomeFrameDeviceDisconnectRequest& request) {
    if (request.deviceId.empty()) return;
    deviceDisconnectRequested.emit(this, request);
}

void HomeFrameModel::openFileTransferWindow(const HomeFrameFileTransferOpenRequest& request) {
    ORVO_LOG_INFO(kTag) << "file_transfer_window result=open_requested device_kind=" << request.deviceKind
                        << ", source:" << request.source << ", force_clean_room:" << (request.forceCleanRoom ? 1 : 0);
    fileTransferOpenRequested.emit(this, request);
}

void HomeFrameModel::closeAllFileTransferWindows() {
    ORVO_LOG_INFO(kTag) << "file_transfer_window result=close_all_requested";
    fileTransferWindowsCloseRequested.emit(this);
}

void HomeFrameModel::requestWindowAction(int32_t action) {
    ORVO_LOG_INFO(kTag) << "home_frame_window_action action=" << action;
    windowActionRequested.emit(nullptr, HomeFrameWindowAction{action});
}

uint32_t HomeFrameModel::dispatchTab(utils::Signal<HomeFrameNavigationDispatch>& signal,
                                     navigation::HomeNavigationTrigger trigger,
                                     const navigation::RemoteAssistRouteArgs* args) {
    HomeFrameNavigationDispatch dispatch;
    dispatch.trigger = trigger;
    if (args) dispatch.remoteAssistArgs = *args;
    signal.emit(this, dispatch);
    return dispatch.result;
}

uint32_t HomeFrameModel::requestDeviceTab(navigation::HomeNavigationTrigger trigger) {
    return dispatchTab(deviceTabRequested, trigger, nullptr);
}

uint32_t HomeFrameModel::requestRemoteAssistTab(navigation::HomeNavigationTrigger trigger) {
    return dispatchTab(remoteAssistTabRequested, trigger, nullptr);
}

uint32_t HomeFrameModel::requestRemoteAssistTab(navigation::HomeNavigationTrigger trigger,
                                                const navigation::RemoteAssistRouteArgs& args) {
    return dispatchTab(remoteAssistTabRequested, trigger, &args);
}

void HomeFrameModel::terminateConnection() {
    if (auto* proxy = serverProxy()) proxy->terminateConnection();
}

bool HomeFrameModel::reconnectSignalServer() {
    auto* proxy = serverProxy();
    if (!proxy) return false;
    const bool connected = proxy->isConnected();
    proxy->reconnectSignalServer();
    return connected;
}

void HomeFrameModel::setControlledBootSwitch(bool enabled) {
    auto* config = configStore();
    if (!config || config->remoteBootSwitch() == enabled) return;
    config->setRemoteBootSwitch(enabled);
    reportControlledBootOpen(enabled, "finishtest");
    controlledBootSwitchChanged.emit(this, enabled);
}

void HomeFrameModel::reportControlledBootStateOnce() {
    if (bootStateReported_) return;
    bootStateReported_ = true;
    auto* config = configStore();
    if (config && config->remoteBootSwitch()) return;
    reportControlledBootOpen(false, {});
}

}  // namespace client_core::homeframe
