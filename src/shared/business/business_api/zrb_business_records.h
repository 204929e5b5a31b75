#pragma once

// Request and reply records of the business entry's own requests:
// configuration, releases, feedback, remote-assistance answers, relayed
// calls and Wake-on-LAN. Plain values.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "shared/business/business_api/business_json_utils.h"

namespace shared::business_api {

// One configuration of a versioned reply.
struct ConfigureVersionItem {
    std::string data;     // compact JSON text; empty when there is none
    std::string version;
    std::int32_t status = 0;  // 0: fresh data; otherwise the cached copy stands
};

struct QueryConfigureWidthVersionResponse : CommonResponse {
    std::map<std::string, ConfigureVersionItem> configures;
};

struct QueryMultiConfigureResponse : CommonResponse {
    std::map<std::string, std::string> configures;  // name -> data text
};

struct QueryConfigureResponse : CommonResponse {
    std::string data;
};

struct GetUpgradeInfoResponse : CommonResponse {
    std::string version_name;
    std::string url;
    std::string md5;
    std::string release_type;
    std::string subtitle;
    std::int32_t version_code = 0;
    std::vector<std::string> change_logs;
    std::string update_type;
    std::string update_prompt_type;
};

struct GetControlledUpdateInfoRequest {
    std::string device_id;
    std::string platform;  // decimal platform number
    std::string version_name;
};

struct GetControlledUpdateInfoResponse : CommonResponse {
    std::string update_type;
    std::string version_name;
};

struct ThirdFeedbackToken {
    std::int32_t httpStatus = -1;
    std::string token;
};

// A call the backend relays to a device.
struct TransportRpcRequestConfig {
    std::string device_id;
    std::string p;  // method name
    bool need_response = false;
    std::string data;  // JSON object text; empty for none
};

// The answer to a relayed call.
struct TransportRpcResponseConfig {
    std::int32_t code = 0;
    std::string msg;
    std::string call_id;
    std::string data;  // JSON object text; empty for none
};

struct TransportRpcRequestRsp : CommonResponse {
    TransportRpcRequestConfig request;
    std::string data;  // the reply's "data" object as JSON text
};

struct TransportRpcResponseRsp : CommonResponse {
    TransportRpcResponseConfig request;
};

// What the remote-boot guide QR code describes.
struct WolQrCodeData {
    std::string board_manufacturer;
    bool router_support_wol = false;
    std::string router_model;
    std::string router_name;
    std::string router_type;
    std::string router_sn;
    std::string device_name;
};

struct WakeDeviceResponse : CommonResponse {
    bool current_device_in_same_network = false;
    std::int32_t assist_count = 0;
    bool router_wol = false;
    std::string router_type;
    std::string router_model;
    std::string base_board;
};

}  // namespace shared::business_api
