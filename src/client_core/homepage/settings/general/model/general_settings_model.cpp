/*
 * Holds one in-memory copy of the settings, filled from the configuration store and the autostart
 * entry, and publishes a full copy of it after each load and each setter call. The plain setters
 * change the copy, write the store and publish, in that order; autostart goes the other way round,
 * because its entry has to accept the change first. The receive folder is not written to the store
 * here but sent to the server, at once or on the next connection. The two business requests answer
 * later through their own signals, emitted from a task on the main thread.
 */
#include "client_core/homepage/settings/general/model/general_settings_model.h"

#include "client_core/config/config_store.h"
#include "client_core/homepage/settings/general/model/autostart_entry.h"
#include "client_core/login/model/login_model.h"
#include "client_core/main/client_core.h"
#include "client_core/main/ipc_svr_proxy.h"
#include "client_core/model/model_context.h"
#include "platform/system_info.h"
#include "shared/business/business_api/business_api.h"
#include "shared/business/business_api/business_json_utils.h"
#include "shared/business/business_api/zrb_login_records.h"
#include "utils/log/log.h"
#include "utils/string/string_utils.h"

namespace client_core::settings {
namespace {

constexpr const char* kTag = "Client.Settings";

// Looked up again at each use, so no pointer to the store is kept beyond the life of the core.
// Null when there is no core; loading then leaves the affected fields as they are, and setters
// change only the copy in memory.
config::ConfigStore* configStore() {
    ClientCore* core = ClientCore::instance();
    return core ? core->configStore() : nullptr;
}

IpcSvrProxy* proxy() {
    ClientCore* core = ClientCore::instance();
    return core ? core->ipcSvrProxy() : nullptr;
}

}  // namespace

// The subscription lets a folder chosen while disconnected go out later. It is made only here, so
// the core and its proxy have to exist before the model is built.
GeneralSettingsModel::GeneralSettingsModel() {
    if (IpcSvrProxy* ipc = proxy()) {
        ipc->connectedSignal.connect(utils::makeSignalSlot<>(this, &GeneralSettingsModel::sendPendingReceivePath));
    }
}

GeneralSettingsModel::~GeneralSettingsModel() {
    if (IpcSvrProxy* ipc = proxy()) {
        ipc->connectedSignal.disconnect(utils::makeSignalSlot<>(this, &GeneralSettingsModel::sendPendingReceivePath));
    }
    // Has to happen in the destructor body: the base class is destroyed only after the signals and
    // settings_ are gone, and a late reply would otherwise still reach them through its captured
    // this.
    invalidateWeakCallbacks();
}

void GeneralSettingsModel::load() {
    if (config::ConfigStore* config = configStore()) {
        const auto center = config->settingCenterPreferences();
        // Stored as a number of which only 0 means off, so a stored 2 loads as on.
        settings_.preventSleep = center.preventSleep() != 0;
        settings_.autoUpdate = center.autoUpdate();
        settings_.closeOption = center.closeOption();
        settings_.smartClipboard = center.remoteAssistSmartClipboard();
        settings_.dragDropOverlay = config->userPreferences().dragDropOverlay();
    }
    loadPlatformSettings();
    if (config::ConfigStore* config = configStore()) settings_.remoteBoot = config->remoteBootSwitch();
    publishSettings();
}

void GeneralSettingsModel::loadPlatformSettings() {
    // This query can also write: when the autostart entry is missing it is created enabled, so a
    // first load yields true.
    settings_.autoStart = isAutoStartEnabled();
    if (config::ConfigStore* config = configStore()) settings_.fileReceivePath = config->fileReceivePath().native();
    // Set even when no store was found, so it tells that a load ran, not that stored values were
    // read.
    settings_.loaded = true;
}

void GeneralSettingsModel::setAutoStart(bool enabled) {
    // The field and the server follow only after the entry was really changed. On failure the old
    // value is published, which sets the switch in the view back.
    if (setAutoStartEnabled(enabled)) {
        settings_.autoStart = enabled;
        if (IpcSvrProxy* ipc = proxy()) ipc->autoRunSetting(enabled);
        ORVO_LOG_INFO(kTag) << "auto_start_setting result=success enabled=" << enabled;
    }
    publishSettings();
}

void GeneralSettingsModel::setPreventSleep(bool enabled) {
    settings_.preventSleep = enabled;
    if (config::ConfigStore* config = configStore()) config->settingCenterPreferences().setPreventSleep(enabled ? 1 : 0);
    publishSettings();
}

void GeneralSettingsModel::setAutoUpdate(bool enabled) {
    settings_.autoUpdate = enabled;
    if (config::ConfigStore* config = configStore()) config->settingCenterPreferences().setAutoUpdate(enabled ? 1 : 0);
    publishSettings();
}

void GeneralSettingsModel::setCloseOption(int32_t option) {
    settings_.closeOption = option;
    if (config::ConfigStore* config = configStore()) config->settingCenterPreferences().setCloseOption(option);
    publishSettings();
}

void GeneralSettingsModel::setFileReceivePath(const std::string& path) {
    settings_.fileReceivePath = path;
    // Requests made while the server is away are dropped by the proxy: keep
    // the folder until the connection comes back.
    pendingReceivePath_ = path;
    sendPendingReceivePath();
    publishSettings();
}

// Runs both from the setter and from the connected signal. Without a connection the folder stays
// pending, and a newer choice replaces it: choosing A and then B while disconnected sends only B.
void GeneralSettingsModel::sendPendingReceivePath() {
    IpcSvrProxy* ipc = proxy();
    if (!pendingReceivePath_ || !ipc || !ipc->isConnected()) return;
    std::wstring wide;
    if (!utils::string::utf8ToWide(*pendingReceivePath_, wide)) {
        ORVO_LOG_WARN(kTag) << "file_receive_path result=ignored reason=invalid_text";
        // Text that is not valid UTF-8 would fail again on every connection, so it is dropped
        // instead of kept for a retry.
        pendingReceivePath_.reset();
        return;
    }
    ipc->fileReceivePath(wide);
    // Cleared after sending, or each later reconnection would send the same folder again.
    pendingReceivePath_.reset();
}

void GeneralSettingsModel::setDragDropOverlay(bool enabled) {
    settings_.dragDropOverlay = enabled;
    if (config::ConfigStore* config = configStore()) config->userPreferences().setDragDropOverlay(enabled);
    publishSettings();
}

void GeneralSettingsModel::setSmartClipboard(bool enabled) {
    settings_.smartClipboard = enabled;
    if (config::ConfigStore* config = configStore()) {
        config->settingCenterPreferences().setRemoteAssistSmartClipboard(enabled ? 1 : 0);
    }
    ORVO_LOG_INFO(kTag) << "general_settings smart_clipboard result=updated enabled=" << enabled;
    publishSettings();
}

bool GeneralSettingsModel::setRemoteBoot(bool enabled) {
    config::ConfigStore* config = configStore();
    // Read before the write below, since the result compares old and new. Two calls with true on a
    // switch that was off return true and then false. Without a store the old value counts as off.
    const bool previous = config && config->remoteBootSwitch();
    settings_.remoteBoot = enabled;
    if (config) config->setRemoteBootSwitch(enabled);
    publishSettings();
    return previous != enabled;
}

// Leaves settings_.remoteBoot alone; whoever handles remoteBootSupportFinished decides whether to
// call setRemoteBoot().
void GeneralSettingsModel::setRemoteBootSupport(bool enable) {
    auto onReply = weakCallback([this, enable](const shared::business_api::CommonResponse& reply) {
        GeneralRemoteBootSupportFinishedEvent event{enable, reply.code == 0, reply.code, reply.msg};
        if (ClientCore* core = ClientCore::instance()) {
            // Guarded a second time because the model can be destroyed between posting and running
            // the task. The event is captured by value, as the reply is only a reference valid
            // during the callback.
            core->postMainThreadTask(weakCallback([this, event] { remoteBootSupportFinished.emit(this, event); }));
        }
    });
    shared::business_api::setSupportRemoteBoot(
        enable, [onReply](const shared::business_api::CommonResponse& reply) { onReply(reply); });
}

void GeneralSettingsModel::queryAuthInfo() {
    ClientCore* core = ClientCore::instance();
    model::ModelContext* models = core ? core->modelContext() : nullptr;
    const std::shared_ptr<LoginModel> login = models ? models->loginModel() : nullptr;
    const std::string userId = login ? login->userId() : std::string();
    // Without a user id no request is made and authInfoFinished is not emitted, so callers must
    // not wait for it.
    if (userId.empty()) {
        ORVO_LOG_WARN(kTag) << "auth_info_query result=skipped reason=user_login_required";
        return;
    }
    auto onReply = weakCallback([this](const shared::business_api::GetUserInfoResponse& reply) {
        GeneralAuthInfoFinishedEvent event{reply.code == 0, reply.isVerifiedRealname};
        if (ClientCore* live = ClientCore::instance()) {
            live->postMainThreadTask(weakCallback([this, event] { authInfoFinished.emit(this, event); }));
        }
    });
    shared::business_api::getUserInfo(
        [onReply](const shared::business_api::GetUserInfoResponse& reply) { onReply(reply); });
}

void GeneralSettingsModel::checkNetworkCard() {
    if (IpcSvrProxy* ipc = proxy()) ipc->checkNetworkCard();
}

RemoteBootSupport GeneralSettingsModel::remoteBootSupport(const std::filesystem::path& dmiRoot) {
    RemoteBootSupport support;
    if (config::ConfigStore* config = configStore()) {
        support.motherboardWol = config->motherboardWol != 0;
        support.networkCardWol = config->networkCardWol != 0;
    }
    // The board is identified only when its flag is off, which is also the case when there is no
    // store. The two files are then read from dmiRoot.
    if (!support.motherboardWol) {
        support.boardVendor = platform::readSmallTextFile(dmiRoot / "board_vendor");
        support.boardName = platform::readSmallTextFile(dmiRoot / "board_name");
    }
    return support;
}

void GeneralSettingsModel::requestRemoteAssistRefresh() {
    shared::misc::remote_assist::RemoteAssistSettingInfo info;
    info.enable_remote_assist = false;
    info.refresh_type = 2;
    info.verify_type = 0;
    info.connect_type = 0;
    info.modify_type = 1;
    info.operation = 1;
    if (IpcSvrProxy* ipc = proxy()) ipc->refreshRemoteAssistCode(info);
}

// The event carries a copy, so listeners may keep it while settings_ changes further.
void GeneralSettingsModel::publishSettings() { settingsChanged.emit(this, GeneralSettingsChangedEvent{settings_}); }

}  // namespace client_core::settings
