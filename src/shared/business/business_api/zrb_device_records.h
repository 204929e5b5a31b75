#pragma once

// Request and reply records of the device part's requests: rooms and
// registration, remote assistance, device lists, applications, LAN and
// router. Plain values.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shared/business/business_api/business_json_utils.h"

namespace shared::business_api {

// --- Registration and rooms ---

struct InitDeviceInfo {
    std::string name;
    std::string client_id;
    std::string system_id;
    std::string machine_guid;
    std::string os;
    std::string base_board;
    std::string cpu;
    std::vector<std::string> video;
    std::string mac;
    std::string screen;
    std::uint32_t memory = 0;
    std::int32_t platform = 0;
    bool controllable = false;
};

struct InitDeviceResponse : CommonResponse {
    std::string device_id;
    std::string alias;
};

struct RoomResponse : CommonResponse {
    std::string token;
    std::string streamer_config;
    std::vector<std::string> signaling_list;
    std::vector<std::string> sni_required_signaling_list;
    std::int32_t ws_connect_timeout_ms = 0;
    std::int32_t max_reconnect_delta = 0;
    std::string report_token;
    std::int32_t streamer_retry_delta_ms = 0;
    std::string report_url;
    std::string report_server_address;
    std::int32_t publisher_platform = 1;
    bool international_connect = false;
};

struct ConnectOtherDeviceResponse : RoomResponse {
    std::string share_id;
    std::string device_name;
    std::string publisher_version_name;
    std::string device_binding;
    std::string publisher_device_id;
    std::string control_id;
};

// --- Remote assistance ---

struct ShareDeviceResponse : CommonResponse {
    std::string connect_id;
    std::string connect_code;
};

struct QueryControlModeResponse : CommonResponse {
    bool can_remote_control = false;
    std::string control_mode;
};

struct RemoteAssistSavedDeviceItem {
    std::string publisher_device_id;
    std::string connect_id;
    std::string remark;
    bool is_favorite = false;
    std::int64_t last_connected_at = 0;
    std::int64_t favorited_at = 0;
};

struct RemoteAssistSavedDeviceListResponse : CommonResponse {
    std::vector<RemoteAssistSavedDeviceItem> saved;
};

struct RemoteAssistFavoriteUpsertResponse : CommonResponse {
    std::vector<RemoteAssistSavedDeviceItem> saved;
};

struct RemoteAssistFavoriteUpsertItem {
    std::string connect_id;
    std::string remark;
    std::int64_t favorited_at = 0;
};

// --- Device lists, detail and preferences ---

struct DeviceParticipant {
    std::string client_id;
    std::string device_id;
    std::string alias;
    std::string control_mode;
    std::int32_t platform = 0;
    std::int32_t user_join_type = 0;
    std::int32_t controlled_time = 0;
};

struct DeviceInfo {
    std::string device_id;
    std::string alias;
    std::string status;
    std::int32_t platform = 0;
    std::string wallpaper_url;
    std::string version_name;
    bool support_wol = false;
    bool controllable = true;
    bool controlled_support = false;
    std::uint64_t update_started_at = 0;
    std::vector<DeviceParticipant> participants_info;
};

struct QueryDeviceListResponse : CommonResponse {
    std::string current_device_id;
    std::vector<DeviceInfo> mobile_devices;
    std::vector<DeviceInfo> desktop_devices;
    std::vector<DeviceInfo> tv_devices;
};

struct QueryDeviceInfoResponse : CommonResponse {
    std::optional<DeviceInfo> my_binded_device;
};

struct QueryDeviceDetailResponse : CommonResponse {
    std::vector<std::pair<std::string, std::string>> details;  // label, value
};

struct QueryDevicePreferencesResponse : CommonResponse {
    std::optional<std::vector<std::string>> sequence;
};

struct UpdateDeviceToolOrderResponse : CommonResponse {
    std::optional<std::vector<std::string>> sequence;
};

struct QueryIpInfoResponse : CommonResponse {
    std::string ip;
};

struct RenameDeviceResponse : CommonResponse {
    std::string device_id;
    std::string alias;
};

// --- Applications of a device ---

struct PinApplicationResponse : CommonResponse {
    std::string dapp_id;
    std::string app_id;
    std::uint32_t app_type = 1;
    std::string name;
    std::string icon_url;
    std::string cover_url;
    std::string target_path;
    std::uint64_t last_launched_at = 0;
    std::uint32_t app_status = 0;
    std::uint64_t pined_at = 0;
};

struct DeviceAppStatus {
    std::string dapp_id;
    std::uint64_t last_launched_at = 0;  // 0: not sent
    std::uint32_t app_status = 0;
};

struct ReportDeviceAppStatusRequest {
    std::vector<DeviceAppStatus> statuses;
};

struct DeviceAppInfo {
    std::string dapp_id;
    std::string app_id;
    std::uint32_t app_type = 0;
    std::string name;
    std::string icon_url;
    std::string cover_url;
    std::string target_path;
    std::uint64_t last_launched_at = 0;
    std::uint32_t app_status = 0;
    std::uint64_t pined_at = 0;
    std::string control_config;  // JSON text
    bool asAdmin = false;
    std::string steam_app_id;
    bool desktop_icon_delegate = false;
    std::string boot_params;
};

struct DeviceAppListResponse : CommonResponse {
    std::vector<DeviceAppInfo> device_app_list;
    std::string data_json;
};

// --- LAN, router and remote boot ---

// The router box found in the LAN.
struct RuDozData {
    std::string type;
    std::string sn;
    std::string model;
};

struct LanInfoResponse : CommonResponse {
    bool support_wol = false;
};

struct RouterPluginInfo : CommonResponse {
    bool support_wol = false;
    std::string router_name;
    std::string version;
};

struct RouterWolSupportInfo : CommonResponse {
    bool support_wol = false;
    std::string router_model;
    std::string router_type;
};

}  // namespace shared::business_api
