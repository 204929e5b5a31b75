// LAN, router and remote-boot requests of the device part.

#include <nlohmann/json.hpp>

#include "shared/business/business_api/business_api_paths.h"
#include "shared/business/business_api/zrb_device.h"
#include "utils/http/url_utils.h"
#include "utils/string/json_utils.h"

namespace shared::business_api {
namespace {

ReplySteps lanSteps(bool handOver, EmptyCallback emptyCallback) {
    ReplySteps steps;
    steps.family = ReplyFamily::Device;
    steps.tokenExpiredHandOver = handOver;
    steps.emptyCallback = emptyCallback;
    return steps;
}

nlohmann::json routerObject(const RuDozData& router) {
    return {{"type", router.type}, {"sn", router.sn}, {"model", router.model}};
}

}  // namespace

void ZrbDevice::reportLanInfo(const std::string& mac, const std::string& innerIp, const std::string& subnetMask,
                              const RuDozData* router, const Callback<LanInfoResponse>& callback) {
    nlohmann::json body{{"mac", mac}, {"inner_ip", innerIp}, {"subnet_mask", subnetMask}};
    if (router != nullptr) {
        body["zo_router"] = routerObject(*router);
    }
    ZrbHttpRequest request;
    request.setUrl(paths::lanReportInfoUrl());
    request.setMethod(paths::kPost);
    setJsonBody(request, body);
    appendIdentityAndLogin(request);
    sendParsedRequest<LanInfoResponse>(request, callback, lanSteps(true, EmptyCallback::SkipBeforeParse),
                                       SendFlags{true, false},
                                       [](const nlohmann::json& data, LanInfoResponse& record) {
                                           record.support_wol = readBoolField(data, "support_wol");
                                       });
}

void ZrbDevice::getRouterInfo(const RuDozData& router, const Callback<RouterPluginInfo>& callback) {
    if (!callback) {
        return;
    }
    ZrbHttpRequest request;
    request.setUrl(paths::kDeviceRouterInfo);
    request.setMethod(paths::kPost);
    setJsonBody(request, routerObject(router));
    appendIdentityAndLogin(request);
    sendParsedRequest<RouterPluginInfo>(request, callback, lanSteps(true, EmptyCallback::Silent),
                                        SendFlags{true, false},
                                        [](const nlohmann::json& data, RouterPluginInfo& record) {
                                            record.router_name = readStringField(data, "router_name");
                                            record.version = readStringField(data, "version");
                                            record.support_wol = readBoolField(data, "support_wol");
                                        });
}

void ZrbDevice::getRouterWolSupport(const std::string& routerModels, const Callback<RouterWolSupportInfo>& callback) {
    if (!callback) {
        return;
    }
    ZrbHttpRequest request;
    request.setUrl(paths::kDeviceRouterWolSupport + "?router_models=" + utils::urlEscape(routerModels));
    request.setMethod(paths::kGet);
    request.setContentType("application/json");
    appendIdentityAndLogin(request);
    sendParsedRequest<RouterWolSupportInfo>(request, callback, lanSteps(true, EmptyCallback::Silent),
                                            SendFlags{true, false},
                                            [](const nlohmann::json& data, RouterWolSupportInfo& record) {
                                                record.support_wol = readBoolField(data, "support_wol");
                                                record.router_model = readStringField(data, "router_model");
                                                record.router_type = readStringField(data, "router_type");
                                            });
}

void ZrbDevice::setSupportRemoteBoot(bool supported, const CommonCallback& callback) {
    if (!callback) {
        return;
    }
    ZrbHttpRequest request;
    request.setUrl(paths::kDeviceSetSupportWol);
    request.setMethod(paths::kPost);
    request.setBody(utils::json::dump({{"support_wol", supported}}));
    appendIdentityAndLogin(request);
    ReplySteps steps = lanSteps(false, EmptyCallback::Silent);
    steps.guard = DataGuard::Never;
    sendParsedRequest<CommonResponse>(request, callback, steps, SendFlags{true, false}, noTypedParse);
}

}  // namespace shared::business_api
