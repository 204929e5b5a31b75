// Parsing and publishing the server's notifications (IpcSvrProxy::
// handleRecvData). Members are read leniently and all of them before
// anything is logged or published, so a bad message publishes nothing.

#include <exception>
#include <limits>

#include <nlohmann/json.hpp>

#include "client_core/main/client_core.h"
#include "client_core/main/ipc_svr_proxy.h"
#include "shared/business/feature/ipc_cmd.h"
#include "utils/log/log.h"
#include "utils/string/json_utils.h"
#include "utils/string/string_utils.h"

using namespace shared::ipc_cmd;

namespace {

constexpr const char* kTag = "Client.IPC";
using utils::json::ReadMode;

// Reads members of one message; the first failure sticks.
class MemberReader {
public:
    explicit MemberReader(const nlohmann::json& message) : message_(message) {}

    bool failed() const { return failed_; }

    int32_t int32(const char* key) { return integer<int32_t>(key); }
    uint32_t uint32(const char* key) { return integer<uint32_t>(key); }
    uint64_t uint64(const char* key) { return integer<uint64_t>(key); }

    bool boolean(const char* key) {
        bool out = false;
        if (const nlohmann::json* m = member(key)) check(utils::json::readBool(*m, out, error_, ReadMode::Lenient));
        return out;
    }
    double number(const char* key) {
        double out = 0;
        if (const nlohmann::json* m = member(key)) check(utils::json::readNumber(*m, out, error_, ReadMode::Lenient));
        return out;
    }
    std::string text(const char* key) {
        std::string out;
        if (const nlohmann::json* m = member(key)) check(utils::json::readString(*m, out, error_, ReadMode::Lenient));
        return out;
    }
    std::wstring wide(const char* key) {
        const std::string utf8 = text(key);
        std::wstring out;
        if (!failed_ && !utils::string::utf8ToWide(utf8, out)) failed_ = true;
        return out;
    }
    bool has(const char* key) const { return utils::json::contains(message_, key); }

private:
    const nlohmann::json* member(const char* key) {
        if (failed_) return nullptr;
        const nlohmann::json* m = utils::json::requireMember(message_, key, error_);
        if (!m) failed_ = true;
        return m;
    }
    void check(bool ok) {
        if (!ok) failed_ = true;
    }
    // A boolean reads as 1 or 0; anything else goes through the lenient
    // 64-bit reading and must fit the target.
    template <typename Integer>
    Integer integer(const char* key) {
        Integer out = 0;
        const nlohmann::json* m = member(key);
        if (!m) return out;
        if (m->is_boolean()) return m->get<bool>() ? 1 : 0;
        check(utils::json::readInteger(*m, out, error_, ReadMode::Lenient));
        return out;
    }

    const nlohmann::json& message_;
    std::string error_;
    bool failed_ = false;
};

struct ParseFailure {};

}  // namespace

void IpcSvrProxy::handleRecvData(const std::string& payload) {
    try {
        nlohmann::json message;
        std::string error;
        if (!utils::json::parseObject(payload, message, error)) throw ParseFailure{};
        MemberReader reader(message);
        const int32_t cmd = reader.int32(kIpcCmdKey);
        if (reader.failed()) throw ParseFailure{};
        publishNotification(cmd, message, payload);
    } catch (const ParseFailure&) {
        ORVO_LOG_ERROR(kTag) << "ipc_message_parse result=failed reason=invalid_json";
    } catch (const std::exception&) {
        // A subscriber threw: the emission stops there, the proxy stays usable.
        ORVO_LOG_ERROR(kTag) << "ipc_message_parse result=failed reason=invalid_json";
    }
}

void IpcSvrProxy::publishNotification(int32_t cmd, const nlohmann::json& message, const std::string& payload) {
    namespace ra = shared::misc::remote_assist;
    MemberReader r(message);
    auto ready = [&r] {
        if (r.failed()) throw ParseFailure{};
    };
    switch (cmd) {
        case kIpcNotifyMobile: {
            const std::string text = r.text("mobile");
            ready();
            mobileSignal.emit(nullptr, text);
            return;
        }
        case kIpcNotifyDeviceInited: {
            IpcDeviceInited e;
            e.isDeviceInited = r.boolean("isDeviceInited");
            e.clientId = r.text("clientId");
            e.deviceId = r.text("deviceId");
            ready();
            deviceInitedSignal.emit(nullptr, e);
            return;
        }
        case kIpcNotifyLoginResult: {
            shared::misc::user_login::UserLoginInfo e;
            e.loginType = r.int32("loginType");
            e.loginResultCategory = r.int32("loginResultCategory");
            e.isLoginSuccess = r.boolean("isLoginSuccess");
            e.isDeviceInited = r.boolean("isDeviceInited");
            e.token = r.text("token");
            e.userId = r.text("userId");
            e.guestToken = r.text("guestToken");
            e.guestId = r.text("guestId");
            e.nickName = r.text("nickName");
            e.clientId = r.text("clientId");
            e.deviceId = r.text("deviceId");
            e.errorMsg = r.text("errorMsg");
            e.serverVersion = r.text("serverVersion");
            e.errorCode = r.int32("errorCode");
            ready();
            ORVO_LOG_INFO(kTag) << "ipc_response operation=login result=received type=" << e.loginType
                                << " success=" << (e.isLoginSuccess ? 1 : 0) << " code=" << e.errorCode;
            loginResultSignal.emit(nullptr, e);
            return;
        }
        case kIpcNotifyLogoutResult:
            ORVO_LOG_INFO(kTag) << "ipc_response operation=logout result=received";
            logoutResultSignal.emit(nullptr);
            return;
        case kIpcNotifyRelogin:
            reloginSignal.emit(nullptr);
            return;
        case kIpcNotifySignalServerState: {
            const int32_t state = r.int32("state");
            SignalServerState e;
            e.errorCode = r.int32("errorCode");
            ready();
            e.state = state != 0;
            if (e.state) {
                ORVO_LOG_INFO(kTag) << "signal_server_state result=connected";
            } else {
                ORVO_LOG_WARN(kTag) << "signal_server_state result=disconnected code=" << e.errorCode;
            }
            signalServerStateSignal.emit(nullptr, e);
            return;
        }
        case kIpcNotifyControlledConnected:
            controlledConnectedSignal.emit(nullptr, std::string());
            return;
        case kIpcNotifyControlledDisconnected:
            controlledDisconnectedSignal.emit(nullptr);
            return;
        case kIpcNotifyConnectionQuality: {
            IpcConnectionQuality e;
            e.current_delay = r.number("current_delay");
            e.average_delay = r.number("average_delay");
            e.max_delay = r.number("max_delay");
            e.average_fps = r.number("average_fps");
            e.max_fps = r.number("max_fps");
            e.local_ip = r.wide("local_ip");
            e.remote_ip = r.wide("remote_ip");
            e.band_width = r.number("band_width");
            e.frame_latency = r.number("frame_latency");
            ready();
            connectionQualitySignal.emit(nullptr, e);
            return;
        }
        case kIpcNotifyPushMessage:
        case kIpcNotifyClipboardText:
        case kIpcNotifySessionText30:
        case kIpcNotifySessionText31:
        case kIpcNotifySessionText33:
        case kIpcNotifySessionText34: {
            const std::string data = r.text("data");
            ready();
            auto& signal = cmd == kIpcNotifyPushMessage     ? pushMessageSignal
                           : cmd == kIpcNotifyClipboardText ? clipboardTextSignal
                           : cmd == kIpcNotifySessionText30 ? sessionText30Signal
                           : cmd == kIpcNotifySessionText31 ? sessionText31Signal
                           : cmd == kIpcNotifySessionText33 ? sessionText33Signal
                                                            : sessionText34Signal;
            signal.emit(nullptr, data);
            return;
        }
        case kIpcNotifyRemoteAssistSetting: {
            ra::RemoteAssistSettingInfo e;
            e.refresh_type = r.uint32("refresh_type");
            e.enable_remote_assist = r.boolean("enable_remote_assist");
            e.code = r.text("code");
            e.remote_device_id = r.text("remote_device_id");
            e.modify_type = r.uint32("modify_type");
            e.operation = r.uint32("operation");
            e.verify_type = r.uint32("verify_type");
            e.connect_type = r.uint32("connect_type");
            e.customize_code = r.text("customize_code");
            ready();
            remoteAssistSettingSignal.emit(nullptr, e);
            return;
        }
        case kIpcNotifyUpgradeLaunchResult: {
            IpcUpgradeLaunchResult e;
            e.result = r.text("result");
            e.silent_mode_param = r.text("silent_mode_param");
            ready();
            ORVO_LOG_INFO(kTag) << "ipc_response operation=launch_upgrade_result result=received mode="
                                << e.silent_mode_param << " result_msg=" << e.result;
            upgradeLaunchResultSignal.emit(nullptr, e);
            return;
        }
        case kIpcNotifyRoomCreated:
            roomCreatedSignal.emit(nullptr);
            return;
        case kIpcNotifyFileTransferResult: {
            shared::business_api::FileTransferResult e;
            e.path = r.wide("path");
            e.file_name = r.wide("file_name");
            e.is_send = r.boolean("is_send");
            e.success = r.boolean("success");
            ready();
            fileTransferResultSignal.emit(nullptr, e);
            return;
        }
        case kIpcNotifyStopAcquireUpdate:
            stopAcquireUpdateSignal.emit(nullptr);
            return;
        case kIpcNotifyClipboardOpen:
        case kIpcNotifyControlledState:
        case kIpcNotifySwitch: {
            const char* key = cmd == kIpcNotifyClipboardOpen ? "is_open" : cmd == kIpcNotifySwitch ? "switch"
                                                                                                   : "is_controlled";
            const bool flag = r.boolean(key);
            ready();
            if (cmd == kIpcNotifyClipboardOpen) {
                clipboardOpenSignal.emit(nullptr, flag);
            } else if (cmd == kIpcNotifySwitch) {
                switchSignal.emit(nullptr, flag);
            } else {
                ORVO_LOG_INFO(kTag) << "Received controlled state: " << (flag ? 1 : 0);
                controlledStateSignal.emit(nullptr, flag);
            }
            return;
        }
        case kIpcNotifyClipboardRequest:
        case kIpcNotifyClipboardResponse: {
            shared::business_api::ClipboardMessage e;
            e.handle = r.int32("handle");
            e.data = r.text("data");
            ready();
            (cmd == kIpcNotifyClipboardRequest ? clipboardRequestSignal : clipboardResponseSignal).emit(nullptr, e);
            return;
        }
        case kIpcNotifyWolSetting: {
            shared::misc::WolSetting e;
            e.req_id = r.text("req_id");
            e.wol_supported = r.boolean("wol_supported");
            e.cable_connected = r.boolean("cable_connected");
            e.allow_S5_wake_on_lan = r.boolean("allow_S5_wake_on_lan");
            e.allow_wake_on_magic_packet = r.boolean("allow_wake_on_magic_packet");
            e.allow_wake_up_this_device = r.boolean("allow_wake_up_this_device");
            e.board_manufacturer = r.text("board_manufacturer");
            e.router_support_wol = r.boolean("router_support_wol");
            e.router_model = r.text("router_model");
            e.router_name = r.text("router_name");
            e.router_type = r.text("router_type");
            e.router_sn = r.text("router_sn");
            ready();
            wolSettingSignal.emit(nullptr, e);
            return;
        }
        case kIpcNotifyAppList: {
            const std::string list = r.text("app_list");
            ready();
            appListSignal.emit(nullptr, list);
            return;
        }
        case kIpcNotifyWolSwitch: {
            WolSwitch e;
            e.motherboard_wol = r.boolean("motherboard_wol");
            e.networkcard_wol = r.boolean("networkcard_wol");
            ready();
            wolSwitchSignal.emit(nullptr, e);
            return;
        }
        case kIpcNotifyPluginDownload: {
            IpcPluginDownloadInfo e;
            e.plugin_id = r.text("plugin_id");
            e.download_url = r.text("download_url");
            e.md5 = r.text("md5");
            e.file_size = r.uint64("file_size");
            e.download_dir = r.text("download_dir");
            e.update_type = r.int32("update_type");
            ready();
            pluginDownloadSignal.emit(nullptr, e);
            return;
        }
        case kIpcNotifyPluginState: {
            IpcPluginInstallState e;
            e.plugin_id = r.text("plugin_id");
            e.state = r.int32("state");
            e.local_path = r.text("local_path");
            e.update_type = r.int32("update_type");
            ready();
            pluginStateSignal.emit(nullptr, e);
            return;
        }
        case kIpcNotifyRemoteAssistRequest: {
            ra::RemoteAssistRequest e;
            e.control_id = r.text("control_id");
            e.control_name = r.wide("control_name");
            ready();
            remoteAssistRequestSignal.emit(nullptr, e);
            return;
        }
        case kIpcNotifyRemoteAssistCancel: {
            ra::RemoteAssistRequest e;
            e.control_id = r.text("control_id");
            ready();
            remoteAssistCancelSignal.emit(nullptr, e);
            return;
        }
        case kIpcNotifySessionNegotiation: {
            IpcNegotiationData e;
            e.data = r.text("data");
            e.negotiation = r.text("negotiation");
            ready();
            sessionNegotiationSignal.emit(nullptr, e);
            return;
        }
        case kIpcNotifySessionEvent35:
            sessionEvent35Signal.emit(nullptr);
            return;
        case kIpcNotifySessionError: {
            const int code = r.int32("error_code");
            ready();
            sessionErrorSignal.emit(nullptr, code);
            return;
        }
        case kIpcNotifyDownloadPath:
        case kIpcNotifyPath: {
            const std::string path = r.text(cmd == kIpcNotifyPath ? "path" : "download_path");
            ready();
            (cmd == kIpcNotifyPath ? pathSignal : downloadPathSignal).emit(nullptr, path);
            return;
        }
        case kIpcNotifyControllerClientInfo: {
            IpcControllerClientInfo e;
            e.client_version = r.text("client_version");
            e.client_type = r.int32("client_type");
            ready();
            controllerClientInfoSignal.emit(nullptr, e);
            return;
        }
        case kIpcNotifyAssistClipboardQuery:
            assistClipboardQuerySignal.emit(nullptr);
            return;
        case kIpcNotifyControllableResult: {
            IpcControllableResult e;
            e.controllable = r.boolean("controllable");
            e.code = r.int32("code");
            e.msg = r.text("msg");
            if (r.has("request_type")) e.request_type = r.int32("request_type");
            ready();
            if (e.code != 0) {
                ORVO_LOG_ERROR(kTag) << "controllable_query result=failed code=" << e.code
                                     << " request_type=" << e.request_type;
            } else {
                ORVO_LOG_INFO(kTag) << "controllable_query result=success controllable=" << (e.controllable ? 1 : 0)
                                    << " request_type=" << e.request_type;
            }
            controllableResultSignal.emit(nullptr, e);
            return;
        }
        case kIpcPreviewScreensaverStopped: {
            const int reason = r.has("reason") ? r.int32("reason") : 0;
            ready();
            ORVO_LOG_INFO(kTag) << "kIpcPreviewScreensaverStopped: reason=" << reason;
            screensaverPreviewStoppedSignal.emit(nullptr, reason);
            return;
        }
        case kIpcNotifyProxyConfigSetResult: {
            IpcProxyConfigSetResult e;
            if (r.has("seq_no")) e.seq_no = r.int32("seq_no");
            if (r.has("success")) e.success = r.boolean("success");
            if (r.has("error_msg")) e.error_msg = r.text("error_msg");
            ready();
            proxyConfigSetResultSignal.emit(nullptr, e);
            return;
        }
        case kIpcNotifyRequestResult: {
            IpcRequestResult e;
            e.error_code = 1;
            if (r.has("req_id")) e.req_id = r.int32("req_id");
            if (r.has("success")) e.success = r.boolean("success");
            if (r.has("error_code")) e.error_code = r.int32("error_code");
            ready();
            requestResultSignal.emit(nullptr, e);
            return;
        }
        case kIpcNotifyDeferredMessage:
            // Handed on whole, after this handler has returned.
            postToOwner([this, copy = payload] { deferredMessageSignal.emit(nullptr, copy); });
            return;
        default:
            ORVO_LOG_ERROR(kTag) << "unknown cmd: " << cmd;
            return;
    }
}
