#include "client_core/homepage/settings/security/security_settings_model.h"

#include "client_core/config/config_store.h"
#include "client_core/homepage/homeframe/model/home_frame_model.h"
#include "client_core/login/model/login_model.h"
#include "client_core/main/client_core.h"
#include "client_core/main/ipc_svr_proxy.h"
#include "client_core/model/model_context.h"
#include "client_core/safe_lock/model/safe_lock_model.h"

namespace client_core::settings {
namespace {

using shared::misc::remote_assist::RemoteAssistSettingInfo;

constexpr uint32_t kModifySwitch = 1;
constexpr uint32_t kModifyVerify = 16;
constexpr uint32_t kModifyConnect = 32;

config::ConfigStore* configStore() {
    ClientCore* core = ClientCore::instance();
    return core ? core->configStore() : nullptr;
}

IpcSvrProxy* proxy() {
    ClientCore* core = ClientCore::instance();
    return core ? core->ipcSvrProxy() : nullptr;
}

int32_t knownType(int32_t type) { return type == 1 || type == 2 ? type : 0; }

model::ModelContext* models() {
    ClientCore* core = ClientCore::instance();
    return core ? core->modelContext() : nullptr;
}

}  // namespace

SecuritySettingsModel::SecuritySettingsModel()
    : SecuritySettingsModel(models() ? models()->loginModel().get() : nullptr,
                            models() ? models()->safeLockModel() : nullptr,
                            models() ? models()->homeFrameModel() : nullptr) {}

SecuritySettingsModel::SecuritySettingsModel(ILoginIdentityModel* loginModel,
                                             std::shared_ptr<safe_lock::SafeLockModel> safeLockModel,
                                             std::weak_ptr<homeframe::HomeFrameModel> homeFrameModel)
    : safeLockModel_(std::move(safeLockModel)), homeFrameModel_(std::move(homeFrameModel)) {
    attachLoginModel(loginModel);
    subscribeProxy(true);
    if (safeLockModel_) {
        safeLockModel_->clientLockChanged.connect(
            utils::makeSignalSlot<const bool>(this, &SecuritySettingsModel::onClientLockChanged));
    }
}

SecuritySettingsModel::~SecuritySettingsModel() {
    if (safeLockModel_) {
        safeLockModel_->clientLockChanged.disconnect(
            utils::makeSignalSlot<const bool>(this, &SecuritySettingsModel::onClientLockChanged));
    }
    detachLoginModel();
    subscribeProxy(false);
}

void SecuritySettingsModel::subscribeProxy(bool connect) {
    IpcSvrProxy* ipc = proxy();
    if (!ipc) return;
    using M = SecuritySettingsModel;
    const auto result = utils::makeSignalSlot<const IpcControllableResult>(this, &M::onIpcControllableResult);
    const auto assist = utils::makeSignalSlot<const RemoteAssistSettingInfo>(this, &M::onRemoteAssistSettingInfo);
    const auto connected = utils::makeSignalSlot<>(this, &M::onIpcConnected);
    if (connect) {
        ipc->controllableResultSignal.connect(result);
        ipc->remoteAssistSettingSignal.connect(assist);
        ipc->connectedSignal.connect(connected);
    } else {
        ipc->controllableResultSignal.disconnect(result);
        ipc->remoteAssistSettingSignal.disconnect(assist);
        ipc->connectedSignal.disconnect(connected);
    }
}

void SecuritySettingsModel::attachLoginModel(ILoginIdentityModel* model) {
    detachLoginModel();
    loginModel_ = model;
    state_ = model ? model->loginIdentityState() : LoginIdentityState::kUnlogin;
    applyIdentity();
    if (model) {
        model->loginIdentityStateChanged.connect(
            utils::makeSignalSlot<const LoginIdentityState>(this, &SecuritySettingsModel::onLoginIdentityStateChanged));
    }
}

void SecuritySettingsModel::detachLoginModel() {
    if (!loginModel_) return;
    loginModel_->loginIdentityStateChanged.disconnect(
        utils::makeSignalSlot<const LoginIdentityState>(this, &SecuritySettingsModel::onLoginIdentityStateChanged));
    loginModel_ = nullptr;
}

void SecuritySettingsModel::publish() { dataChanged.emit(this, data_); }

void SecuritySettingsModel::applyIdentity() {
    data_.isLogin = isLogin();
    if (isLogin()) {
        reload();
        data_.controllable = true;
        publish();
        if (IpcSvrProxy* ipc = proxy()) ipc->getControllable();
        return;
    }
    data_.clientLockEnabled = data_.autoLockOnRemoteAssist = data_.autoLockOnStartup = data_.autoLockOnHide = false;
    data_.hasPin = false;
    data_.controllable = true;
    publish();
}

void SecuritySettingsModel::reload() {
    data_.isLogin = isLogin();
    config::ConfigStore* config = configStore();
    data_.lockToggle = config && config->settingCenterPreferences().lockToggle();
    data_.clientLockEnabled = data_.autoLockOnRemoteAssist = data_.autoLockOnStartup = data_.autoLockOnHide = false;
    data_.hasPin = isLogin() && safeLockModel_ && safeLockModel_->hasPin();
    if (isLogin() && config) {
        auto preferences = config->userPreferences();
        data_.clientLockEnabled = safeLockModel_ && safeLockModel_->clientLockEnabled();
        data_.autoLockOnRemoteAssist = preferences.autoLockOnRemoteAssist();
        data_.autoLockOnStartup = preferences.autoLockOnStartup();
        data_.autoLockOnHide = preferences.autoLockOnHide();
        // The automatic locks at start-up and on hide never stay on without a PIN.
        if (!data_.hasPin && data_.autoLockOnStartup) {
            preferences.setAutoLockOnStartup(false);
            data_.autoLockOnStartup = false;
        }
        if (!data_.hasPin && data_.autoLockOnHide) {
            preferences.setAutoLockOnHide(false);
            data_.autoLockOnHide = false;
        }
    }
    data_.clipboardInAssist = config ? config->userPreferences().clipboardInAssist() : true;
    if (!isLogin()) data_.controllable = true;
    publish();
}

void SecuritySettingsModel::requestControllable() {
    data_.controllable = true;
    publish();
    if (isLogin()) {
        if (IpcSvrProxy* ipc = proxy()) ipc->getControllable();
    }
}

void SecuritySettingsModel::requestRemoteAssistSettings() {
    RemoteAssistSettingInfo info;
    info.enable_remote_assist = false;
    info.refresh_type = 2;
    info.verify_type = 0;
    info.connect_type = 0;
    info.modify_type = 1;
    info.operation = 1;
    if (IpcSvrProxy* ipc = proxy()) ipc->refreshRemoteAssistCode(info);
}

void SecuritySettingsModel::setLockToggle(bool expanded) {
    if (expanded == data_.lockToggle) return;
    data_.lockToggle = expanded;
    if (config::ConfigStore* config = configStore()) config->settingCenterPreferences().setLockToggle(expanded ? 1 : 0);
    publish();
}

void SecuritySettingsModel::setClientLockEnabled(bool enable) {
    if (isLogin() && safeLockModel_) safeLockModel_->setClientLockEnabled(enable);
}

void SecuritySettingsModel::setAutoLockOnRemoteAssist(bool enable) {
    if (!isLogin()) return;
    data_.autoLockOnRemoteAssist = enable;
    if (config::ConfigStore* config = configStore()) config->userPreferences().setAutoLockOnRemoteAssist(enable);
    publish();
}

void SecuritySettingsModel::setAutoLockOnStartup(bool enable) {
    if (!isLogin()) return;
    data_.autoLockOnStartup = enable;
    if (config::ConfigStore* config = configStore()) config->userPreferences().setAutoLockOnStartup(enable);
    publish();
}

void SecuritySettingsModel::setAutoLockOnHide(bool enable) {
    if (!isLogin()) return;
    data_.autoLockOnHide = enable;
    if (config::ConfigStore* config = configStore()) config->userPreferences().setAutoLockOnHide(enable);
    publish();
}

void SecuritySettingsModel::setClipboardInAssist(bool enable) {
    data_.clipboardInAssist = enable;
    if (config::ConfigStore* config = configStore()) config->userPreferences().setClipboardInAssist(enable);
    if (IpcSvrProxy* ipc = proxy()) ipc->remoteAssistFileTransfer(enable);
    if (auto homeFrame = homeFrameModel_.lock()) homeFrame->assistFileTransferSettingChanged.emit(this);
    publish();
}

void SecuritySettingsModel::setControllable(bool enable) {
    if (IpcSvrProxy* ipc = proxy()) ipc->setControllable(enable);
}

void SecuritySettingsModel::setRemoteAssistEnabled(bool enable) {
    data_.remoteAssist.enabled = enable;
    sendRemoteAssistSetting(kModifySwitch);
    publish();
}

void SecuritySettingsModel::setVerifyType(int32_t verifyType, std::string customCode) {
    data_.remoteAssist.verifyType = verifyType;
    if (!customCode.empty()) data_.remoteAssist.customCode = std::move(customCode);
    sendRemoteAssistSetting(kModifyVerify);
    publish();
}

void SecuritySettingsModel::setConnectType(int32_t connectType) {
    data_.remoteAssist.connectType = connectType;
    sendRemoteAssistSetting(kModifyConnect);
    publish();
}

void SecuritySettingsModel::sendRemoteAssistSetting(uint32_t modifyType) {
    RemoteAssistSettingInfo info;
    info.enable_remote_assist = data_.remoteAssist.enabled;
    info.refresh_type = 2;
    info.verify_type = static_cast<uint32_t>(knownType(data_.remoteAssist.verifyType));
    info.connect_type = static_cast<uint32_t>(knownType(data_.remoteAssist.connectType));
    info.modify_type = modifyType;
    info.operation = 2;
    info.customize_code = data_.remoteAssist.customCode;
    if (IpcSvrProxy* ipc = proxy()) ipc->refreshRemoteAssistCode(info);
}

void SecuritySettingsModel::onLoginIdentityStateChanged(const LoginIdentityState& state) {
    if (state == state_) return;
    state_ = state;
    applyIdentity();
}

void SecuritySettingsModel::onClientLockChanged(const bool& enabled) {
    if (!isLogin() || enabled == data_.clientLockEnabled) return;
    data_.clientLockEnabled = enabled;
    publish();
}

void SecuritySettingsModel::onIpcControllableResult(const IpcControllableResult& result) {
    SecurityControllableResult event;
    event.controllable = result.controllable;
    event.success = result.code == 0;
    event.requestType = result.request_type == 1 || result.request_type == 2 ? result.request_type : 0;
    event.msg = result.msg;
    if (event.success) {
        data_.controllable = result.controllable;
        publish();
    }
    controllableResult.emit(this, event);
}

void SecuritySettingsModel::onRemoteAssistSettingInfo(const RemoteAssistSettingInfo& info) {
    data_.remoteAssist.enabled = info.enable_remote_assist;
    data_.remoteAssist.remoteDeviceId = info.remote_device_id;
    data_.remoteAssist.verifyType = knownType(static_cast<int32_t>(info.verify_type));
    data_.remoteAssist.connectType = knownType(static_cast<int32_t>(info.connect_type));
    data_.remoteAssist.customCode = info.customize_code;
    data_.remoteAssistUnavailable = info.remote_device_id.empty();
    publish();
}

void SecuritySettingsModel::onIpcConnected() {
    data_.controllable = true;
    publish();
    if (isLogin()) {
        if (IpcSvrProxy* ipc = proxy()) ipc->getControllable();
    }
    requestRemoteAssistSettings();
}

}  // namespace client_core::settings
