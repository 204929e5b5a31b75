// The request operations of IpcSvrProxy: one JSON object per request, its
// members named by the server's reader.

#include <sstream>

#include <nlohmann/json.hpp>

#include "client_core/main/ipc_svr_proxy.h"
#include "shared/business/feature/ipc_cmd.h"
#include "utils/log/log.h"
#include "utils/string/string_utils.h"

using namespace shared::ipc_cmd;

namespace {

constexpr const char* kTag = "Client.IPC";

// " key=value" fields of a log line; booleans as 0 or 1.
class Fields {
public:
    template <typename T>
    Fields& add(const char* key, const T& value) {
        if constexpr (std::is_same_v<T, bool>) {
            out_ << ' ' << key << '=' << (value ? 1 : 0);
        } else {
            out_ << ' ' << key << '=' << value;
        }
        return *this;
    }
    std::string str() const { return out_.str(); }

private:
    std::ostringstream out_;
};

nlohmann::json none() { return nlohmann::json::object(); }

}  // namespace

void IpcSvrProxy::loginPoboToken(const std::string& token) {
    nlohmann::json m = {{"token", token}};
    sendSignIn("login_pobo_token", kIpcReqLoginPoboToken, m);
}

void IpcSvrProxy::loginZoToken(const std::string& token) {
    nlohmann::json m = {{"token", token}};
    sendSignIn("login_zo_token", kIpcReqLoginZoToken, m);
}

void IpcSvrProxy::loginSms(const std::string& countryCode, const std::string& phoneNumber, const std::string& code) {
    nlohmann::json m = {{"country_code", countryCode}, {"phone_number", phoneNumber}, {"code", code}};
    sendSignIn("login_sms", kIpcReqLoginSms, m);
}

void IpcSvrProxy::autoLogin() {
    nlohmann::json m = none();
    sendSignIn("auto_login", kIpcReqAutoLogin, m);
}

void IpcSvrProxy::loginQrCode(const std::string& token, const std::string& jumpUrl) {
    nlohmann::json m = {{"token", token}, {"jump_url", jumpUrl}};
    sendSignIn("login_qr_code", kIpcReqLoginQrCode, m);
}

void IpcSvrProxy::retryInitDevice() {
    nlohmann::json m = none();
    sendSignIn("retry_init_device", kIpcReqRetryInitDevice, m);
}

void IpcSvrProxy::logout() {
    nlohmann::json m = none();
    sendSignIn("logout", kIpcReqLogout, m);
}

void IpcSvrProxy::terminateConnection() {
    nlohmann::json m = none();
    sendLogged("terminate_connection", kIpcReqTerminateConnection, m);
}

void IpcSvrProxy::disablePrivacyAndLock() {
    nlohmann::json m = none();
    sendLogged("disable_privacy_and_lock", kIpcReqDisablePrivacyAndLock, m);
}

void IpcSvrProxy::roomCreateFinished() {
    nlohmann::json m = none();
    sendLogged("room_create_finished", kIpcReqRoomCreateFinished, m);
    if (!isConnected()) {
        ORVO_LOG_WARN(kTag) << "room_create_notification result=skipped reason=ipc_disconnected";
    }
}

void IpcSvrProxy::reconnectSignalServer() {
    nlohmann::json m = none();
    sendLogged("reconnect_signal_server", kIpcReqReconnectSignalServer, m);
}

void IpcSvrProxy::autoRunSetting(bool enabled) {
    nlohmann::json m = {{"data", enabled}};
    sendLogged("auto_run_setting", kIpcReqAutoRunSetting, m, Fields().add("enabled", enabled).str());
}

void IpcSvrProxy::fileReceivePath(const std::wstring& path) {
    std::string utf8;
    if (!utils::string::wideToUtf8(path, utf8)) utf8.clear();
    nlohmann::json m = {{"data", utf8}};
    sendLogged("file_receive_path", kIpcReqFileReceivePath, m, Fields().add("path_present", !path.empty()).str());
}

void IpcSvrProxy::shareDeviceStatus(bool status) {
    nlohmann::json m = {{"status", status}};
    sendLogged("share_device_status", kIpcReqShareDeviceStatus, m, Fields().add("enabled", status).str());
}

void IpcSvrProxy::clipboardText(const std::string& text) {
    nlohmann::json m = {{"data", text}};
    sendLogged("clipboard_text", kIpcReqClipboardText, m, Fields().add("payload_bytes", text.size()).str());
}

void IpcSvrProxy::sendRemoteText(const std::string& text) {
    nlohmann::json m = {{"data", text}};
    sendLogged("send_remote_text", kIpcReqSendRemoteText, m, Fields().add("payload_bytes", text.size()).str());
}

bool IpcSvrProxy::upgradeArguments(const std::vector<std::string>& arguments) {
    nlohmann::json m = {{"args", arguments}};
    switch (send(kIpcReqUpgradeArguments, m)) {
        case SendOutcome::Skipped:
            ORVO_LOG_WARN(kTag) << "ipc_request operation=upgrade_arguments result=skipped reason=disconnected";
            return false;
        case SendOutcome::Lost:
            ORVO_LOG_WARN(kTag) << "ipc_request operation=upgrade_arguments result=failed action=skip_upgrade_start";
            return false;
        case SendOutcome::Dispatched:
            break;
    }
    ORVO_LOG_INFO(kTag) << "ipc_request operation=upgrade_arguments result=queued argument_count="
                        << arguments.size();
    return true;
}

void IpcSvrProxy::acquireReleaseDecompressed() {
    nlohmann::json m = none();
    sendLogged("acquire_release_decompressed", kIpcReqAcquireReleaseDecompressed, m);
}

void IpcSvrProxy::refreshSensorConfig(const std::string& data) {
    nlohmann::json m = {{"data", data}};
    sendLogged("refresh_sensor_config", kIpcReqRefreshSensorConfig, m,
               Fields().add("payload_bytes", data.size()).str());
}

void IpcSvrProxy::refreshRemoteAssistCode(const shared::misc::remote_assist::RemoteAssistSettingInfo& s) {
    nlohmann::json m = {{"refresh_type", s.refresh_type},   {"enable_remote_assist", s.enable_remote_assist},
                        {"code", s.code},                   {"remote_device_id", s.remote_device_id},
                        {"modify_type", s.modify_type},     {"operation", s.operation},
                        {"verify_type", s.verify_type},     {"connect_type", s.connect_type},
                        {"customize_code", s.customize_code}};
    sendLogged("refresh_remote_assist_code", kIpcReqRefreshRemoteAssistCode, m,
               Fields()
                   .add("refresh_type", s.refresh_type)
                   .add("enabled", s.enable_remote_assist)
                   .add("modify_type", s.modify_type)
                   .add("operation_type", s.operation)
                   .add("verify_type", s.verify_type)
                   .add("connect_type", s.connect_type)
                   .str());
}

void IpcSvrProxy::remoteAssistFileTransfer(bool enabled) {
    nlohmann::json m = {{"enabled", enabled}};
    sendLogged("remote_assist_file_transfer", kIpcReqRemoteAssistFileTransfer, m,
               Fields().add("enabled", enabled).str());
}

void IpcSvrProxy::checkWolSetting(const std::string& requestId) {
    nlohmann::json m = {{"req_id", requestId}};
    sendLogged("check_wol_setting", kIpcReqCheckWolSetting, m, Fields().add("request_id", requestId).str());
}

void IpcSvrProxy::enableWolSetting(const std::string& requestId) {
    nlohmann::json m = {{"req_id", requestId}};
    sendLogged("enable_wol_setting", kIpcReqEnableWolSetting, m, Fields().add("request_id", requestId).str());
}

void IpcSvrProxy::queryAppList() {
    nlohmann::json m = none();
    sendLogged("query_app_list", kIpcReqQueryAppList, m);
}

void IpcSvrProxy::queryControlledState() {
    nlohmann::json m = none();
    sendLogged("query_controlled_state", kIpcReqQueryControlledState, m);
}

void IpcSvrProxy::checkNetworkCard() {
    nlohmann::json m = none();
    sendLogged("check_network_card", kIpcReqCheckNetworkCard, m);
}

void IpcSvrProxy::powerManagementEvent(int32_t type) {
    nlohmann::json m = {{"type", type}};
    sendLogged("power_management_event", kIpcReqPowerManagementEvent, m, Fields().add("event_type", type).str());
}

void IpcSvrProxy::inputMethodInfo(const std::string& data) {
    nlohmann::json m = {{"data", data}};
    sendLogged("input_method_info", kIpcReqInputMethodInfo, m, Fields().add("payload_bytes", data.size()).str());
}

void IpcSvrProxy::reportPluginInstallState(const IpcPluginInstallReport& report) {
    nlohmann::json m = {{"plugin_id", report.plugin_id},
                        {"state", report.state},
                        {"local_path", report.local_path},
                        {"md5", report.md5},
                        {"update_type", report.update_type}};
    send(kIpcReqPluginInstallState, m);
}

void IpcSvrProxy::remoteAssistResponse(const shared::misc::remote_assist::RemoteAssistRequest& request) {
    nlohmann::json m = {{"control_id", request.control_id}, {"allow", request.allow}};
    switch (send(kIpcReqRemoteAssistResponse, m)) {
        case SendOutcome::Dispatched:
            ORVO_LOG_INFO(kTag) << "remote_assist_response result=sent control_id_present="
                                << (request.control_id.empty() ? 0 : 1) << " allowed=" << (request.allow ? 1 : 0);
            break;
        case SendOutcome::Lost:
            ORVO_LOG_WARN(kTag) << "remote_assist_response result=lost reason=send_refused";
            break;
        case SendOutcome::Skipped:
            ORVO_LOG_WARN(kTag) << "remote_assist_response result=skipped reason=ipc_disconnected";
            break;
    }
}

void IpcSvrProxy::changeCaptureSetting(const std::string& data, bool needSync) {
    nlohmann::json m = {{"data", data}, {"need_sync", needSync}};
    sendLogged("change_capture_setting", kIpcReqChangeCaptureSetting, m,
               Fields().add("payload_bytes", data.size()).add("need_sync", needSync).str());
}

void IpcSvrProxy::flipScreen(const std::string& data) {
    nlohmann::json m = {{"data", data}};
    sendLogged("flip_screen", kIpcReqFlipScreen, m, Fields().add("payload_bytes", data.size()).str());
}

void IpcSvrProxy::dragDropPaste(int32_t screenId, double targetX, double targetY) {
    nlohmann::json m = {{"screen_id", screenId}, {"target_x", targetX}, {"target_y", targetY}};
    sendLogged("drag_drop_paste", kIpcReqDragDropPaste, m, Fields().add("screen_id", screenId).str());
}

void IpcSvrProxy::setControllable(bool controllable) {
    nlohmann::json m = {{"controllable", controllable}};
    sendLogged("set_controllable", kIpcReqSetControllable, m, Fields().add("enabled", controllable).str());
}

void IpcSvrProxy::getControllable() {
    nlohmann::json m = none();
    sendLogged("get_controllable", kIpcReqGetControllable, m);
}

void IpcSvrProxy::screensaverPreviewStart(const std::string& imagePath, const std::string& monitorDeviceName) {
    nlohmann::json m = {{"image_path", imagePath}, {"monitor_device_name", monitorDeviceName}};
    sendLogged("screensaver_preview_start", kIpcReqScreensaverPreviewStart, m,
               Fields()
                   .add("image_path_present", !imagePath.empty())
                   .add("monitor_present", !monitorDeviceName.empty())
                   .str());
    if (!isConnected()) {
        ORVO_LOG_WARN(kTag) << "sendPreviewScreensaverStart skipped: ipc disconnected";
    }
}

void IpcSvrProxy::screensaverPreviewStop() {
    nlohmann::json m = none();
    sendLogged("screensaver_preview_stop", kIpcReqScreensaverPreviewStop, m);
    if (!isConnected()) {
        ORVO_LOG_WARN(kTag) << "screensaver_preview_stop result=skipped reason=ipc_disconnected";
    }
}

void IpcSvrProxy::setBitrateLimit(int32_t megabitsPerSecond) {
    nlohmann::json m = {{"bitrate_mbps", megabitsPerSecond}};
    sendLogged("set_bitrate_limit", kIpcReqSetBitrateLimit, m, Fields().add("bitrate_mbps", megabitsPerSecond).str());
}

void IpcSvrProxy::enableLitePunch(bool enabled) {
    nlohmann::json m = {{"enabled", enabled}};
    sendLogged("enable_lite_punch", kIpcReqEnableLitePunch, m, Fields().add("enabled", enabled).str());
}

void IpcSvrProxy::proxyConfigSync(int32_t sequence, int32_t settingType, int32_t proxyType, const std::string& host,
                                  int32_t port, const std::string& userName, const std::string& password,
                                  const std::string& bypass) {
    // The password travels in the clear over the local channel, whose peers
    // are verified; it never reaches a log line.
    nlohmann::json m = {{"seq_no", sequence}, {"setting_type", settingType}, {"type", proxyType},
                        {"host", host},       {"port", port},                {"username", userName},
                        {"password", password}, {"bypass", bypass}};
    sendLogged("proxy_config_sync", kIpcReqProxyConfigSet, m,
               Fields()
                   .add("sequence", sequence)
                   .add("setting_type", settingType)
                   .add("proxy_type", proxyType)
                   .add("authentication_configured", !userName.empty() || !password.empty())
                   .add("bypass_configured", !bypass.empty())
                   .str());
    if (!isConnected()) {
        ORVO_LOG_WARN(kTag) << "proxy_config_sync result=skipped reason=ipc_disconnected";
    }
}

void IpcSvrProxy::cleanupOldFiles(const std::string& installRoot) {
    nlohmann::json m = {{"install_root", installRoot}};
    sendLogged("cleanup_old_files", kIpcReqCleanupOldFiles, m, {},
               Fields().add("path_chars", installRoot.size()).str());
}

void IpcSvrProxy::sendRequestId(int32_t requestId) {
    nlohmann::json m = {{"req_id", requestId}};
    send(kIpcReqRequestId, m);
}

void IpcSvrProxy::queryFileReceivePath() {
    nlohmann::json m = none();
    sendLogged("query_file_receive_path", kIpcReqQueryFileReceivePath, m);
}
