// Wake-on-LAN requests of the entry: wake a device, probe the LAN router and
// the remote-boot guide QR code.

#include <nlohmann/json.hpp>

#include "shared/business/business_api/business_api_paths.h"
#include "shared/business/business_api/zrb_business_entry.h"

namespace shared::business_api {
namespace {
constexpr std::int64_t kRouterProbeTimeoutUs = 1'000'000;
constexpr std::int64_t kRouterProbeMaxReplyBytes = 64 * 1024;
}  // namespace

void ZrbBusinessEntry::sendWakingDevice(const std::string& deviceId, const Callback<WakeDeviceResponse>& callback) {
    ZrbHttpRequest request;
    request.setUrl(escapedPath(paths::kDeviceWakeOnLanRequest, deviceId));
    request.setMethod(paths::kPost);
    request.setContentType("application/json");
    appendIdentityAndLogin(request);
    sendParsedRequest<WakeDeviceResponse>(request, callback, ReplySteps{}, SendFlags{true, false},
                                          [](const nlohmann::json& data, WakeDeviceResponse& record) {
                                              record.current_device_in_same_network =
                                                  readBoolField(data, "current_device_in_same_network");
                                              record.assist_count = readInt32Field(data, "assist_count");
                                              record.router_wol = readBoolField(data, "router_wol");
                                              record.router_type = readStringField(data, "router_type");
                                              record.router_model = readStringField(data, "router_model");
                                              record.base_board = readStringField(data, "base_board");
                                          });
}

void ZrbBusinessEntry::checkRouter(const std::string& url, const Callback<HttpResponse>& callback) {
    ZrbHttpRequest request(true);
    request.setFullUrl(url);
    request.setMethod(paths::kGet);
    request.setTimeout(kRouterProbeTimeoutUs);
    // The router plugin answers on the LAN in plain http, a few short lines;
    // never a local file.
    request.setAllowedProtocols("http,https");
    request.setMaxReplyBytes(kRouterProbeMaxReplyBytes);
    sendRawRequest(request, callback, SendFlags{false, false});
}

void ZrbBusinessEntry::getQrCode(const WolQrCodeData& data, const Callback<QrCodeInfo>& callback) {
    if (!callback) {
        return;
    }
    const nlohmann::json guide{{"board_manufacturer", data.board_manufacturer},
                               {"router_support_wol", data.router_support_wol},
                               {"router_model", data.router_model},
                               {"router_name", data.router_name},
                               {"router_type", data.router_type},
                               {"router_sn", data.router_sn},
                               {"device_name", data.device_name},
                               {"version", 1u}};
    ZrbHttpRequest request;
    request.setUrl(paths::kQrCodeAbstract);
    request.setMethod(paths::kPost);
    setJsonBody(request, {{"code_type", "wol_guide"}, {"same_user_limit", true}, {"data", guide}});
    appendIdentityAndLogin(request);
    ReplySteps steps;
    steps.guard = DataGuard::SuccessOnly;
    sendParsedRequest<QrCodeInfo>(request, callback, steps, SendFlags{true, false},
                                  [](const nlohmann::json& reply, QrCodeInfo& record) {
                                      readQrCodeFields(reply, record.qrcodeId, record.jumpUrl, "qrcode_id",
                                                       "jump_url");
                                  });
}

}  // namespace shared::business_api
