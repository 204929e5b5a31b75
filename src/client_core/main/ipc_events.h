#pragma once

// The records that the server IPC proxy publishes for the server's
// notifications (and the two that also serve as request arguments). Plain
// values, copied freely; each field is named after the JSON member that
// fills it.

#include <cstdint>
#include <string>

#include "shared/business/business_state/user_login.h"

struct IpcDeviceInited {
    bool isDeviceInited = false;
    std::string clientId;
    std::string deviceId;
};

struct SignalServerState {
    bool state = false;  // the connection to the signalling server is up
    int32_t errorCode = 0;
};

struct IpcConnectionQuality {
    double current_delay = 0;
    double average_delay = 0;
    double max_delay = 0;
    double average_fps = 0;
    double max_fps = 0;
    std::wstring local_ip;
    std::wstring remote_ip;
    double band_width = 0;
    double frame_latency = 0;
};

struct IpcUpgradeLaunchResult {
    std::string silent_mode_param;
    std::string result;
};

namespace shared::business_api {
struct FileTransferResult {
    std::wstring path;
    std::wstring file_name;
    bool success = false;
    bool is_send = false;
};

struct ClipboardMessage {
    int32_t handle = 0;
    std::string data;
};
}  // namespace shared::business_api

namespace shared::misc {
enum class RemoteAssistRefreshType : uint32_t { kDefault = 2 };

namespace remote_assist {
struct RemoteAssistSettingInfo {
    bool enable_remote_assist = false;
    std::string code;
    std::string remote_device_id;
    uint32_t refresh_type = static_cast<uint32_t>(RemoteAssistRefreshType::kDefault);
    uint32_t verify_type = 0;
    uint32_t connect_type = 0;
    uint32_t modify_type = 31;
    uint32_t operation = 0;
    std::string customize_code;
};

struct RemoteAssistRequest {
    std::string control_id;
    std::wstring control_name;
    bool allow = false;  // the user's answer; notifications leave it false
};
}  // namespace remote_assist

struct WolSetting {
    std::string req_id;
    bool wol_supported = false;
    bool cable_connected = false;
    bool allow_S5_wake_on_lan = false;
    bool allow_wake_on_magic_packet = false;
    bool allow_wake_up_this_device = false;
    std::string board_manufacturer;
    bool router_support_wol = false;
    bool extra_flag = false;  // filled by no notification
    std::string router_model;
    std::string router_name;
    std::string router_type;
    std::string router_sn;
};
}  // namespace shared::misc

struct WolSwitch {
    bool motherboard_wol = false;
    bool networkcard_wol = false;
};

struct IpcPluginDownloadInfo {
    std::string plugin_id;
    std::string download_url;
    std::string md5;
    uint64_t file_size = 0;
    std::string download_dir;
    int32_t update_type = 0;
    std::string extra_text1;  // filled by no notification
    std::string extra_text2;
};

struct IpcPluginInstallState {
    std::string plugin_id;
    int32_t state = 0;
    std::string local_path;
    int32_t update_type = 0;
};

struct IpcPluginInstallReport {
    std::string plugin_id;
    int32_t state = 0;
    std::string local_path;
    std::string md5;
    int32_t update_type = 0;
};

struct IpcNegotiationData {
    std::string data;
    std::string negotiation;
};

struct IpcControllerClientInfo {
    std::string client_version;
    int32_t client_type = -1;
};

struct IpcControllableResult {
    bool controllable = true;
    int32_t code = 0;
    std::string msg;
    int32_t request_type = 0;
};

struct IpcProxyConfigSetResult {
    int32_t seq_no = 0;
    bool success = false;
    std::string error_msg;
};

struct IpcRequestResult {
    int32_t req_id = 0;
    bool success = false;
    int32_t error_code = 0;
};
