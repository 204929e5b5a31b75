// Applications of a device: pins, actions, the global white lists, the
// launch-state report and the reader of a device's application list.

#include <cstdio>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "shared/business/business_api/business_api_paths.h"
#include "shared/business/business_api/zrb_device.h"
#include "utils/http/url_utils.h"
#include "utils/log/log.h"
#include "utils/string/json_utils.h"

namespace shared::business_api {
namespace {

constexpr const char* kTag = "";

ReplySteps appSteps(DataGuard guard, bool handOver) {
    ReplySteps steps;
    steps.family = ReplyFamily::Device;
    steps.guard = guard;
    steps.tokenExpiredHandOver = handOver;
    steps.emptyCallback = EmptyCallback::LogAndSkip;
    return steps;
}

void readPinnedApp(const nlohmann::json& data, PinApplicationResponse& record) {
    record.dapp_id = requireStringField(data, "dapp_id");
    record.app_id = readStringField(data, "app_id");
    record.app_type = readUint32Field(data, "app_type");
    record.name = readStringField(data, "name");
    record.icon_url = readStringField(data, "icon_url");
    record.target_path = readStringField(data, "target_path");
    record.last_launched_at = readUint64Field(data, "last_launched_at");
    record.app_status = readUint32Field(data, "app_status");
    record.pined_at = readUint64Field(data, "pined_at");
    record.cover_url = readStringField(data, "cover_url");
}

void sendPinRequest(ZrbHttpRequest& request, const ZrbDevice::PinCallback& callback) {
    request.setContentType("application/json");
    appendIdentityAndLogin(request);
    std::function<void(const PinApplicationResponse&)> deliver;
    if (callback) {
        deliver = [callback](const PinApplicationResponse& record) {
            PinApplicationResponse copy = record;
            callback(std::move(copy));
        };
    }
    sendParsedRequest<PinApplicationResponse>(request, deliver, appSteps(DataGuard::AnyDataObject, false),
                                              SendFlags{true, false}, readPinnedApp);
}

// One entry of an application list; `lastEntryId` follows the entries read.
DeviceAppInfo readAppEntry(const nlohmann::json& element, std::string& lastEntryId) {
    DeviceAppInfo app;
    app.dapp_id = readStringField(element, "dapp_id");
    app.app_id = readStringField(element, "app_id");
    app.app_type = readUint32Field(element, "app_type");
    app.name = readStringField(element, "name");
    app.icon_url = readStringField(element, "icon_url");
    app.target_path = readStringField(element, "target_path");
    app.last_launched_at = readUint64Field(element, "last_launched_at");
    app.app_status = readUint32Field(element, "app_status");
    app.pined_at = readUint64Field(element, "pined_at");
    app.cover_url = readStringField(element, "cover_url");
    app.desktop_icon_delegate = readBoolField(element, "desktop_icon_delegate");
    app.boot_params = readStringField(element, "boot_params");
    lastEntryId = app.dapp_id;
    const nlohmann::json* config = utils::json::findObject(element, "control_config");
    app.control_config = config != nullptr ? utils::json::dump(*config) : readStringField(element, "control_config");
    if (utils::json::containsNonNull(element, "steam_app_id")) {
        app.steam_app_id = std::to_string(readUint32Field(element, "steam_app_id"));
    }
    if (!app.control_config.empty()) {
        nlohmann::json parsed;
        std::string error;
        if (utils::json::parseObject(app.control_config, parsed, error)) {
            try {
                app.asAdmin = readBoolField(parsed, "asAdmin");
            } catch (const std::exception&) {
                ORVO_LOG_ERROR(kTag) << "device_response_parse result=failed reason=invalid_json";
                app.asAdmin = false;
            }
        }
    }
    return app;
}

}  // namespace

void ZrbDevice::doPinDeviceApp(const std::string& dappId, const std::string& deviceId,
                               const std::string& replaceDappId, const PinCallback& callback) {
    ZrbHttpRequest request;
    request.setUrl(escapedPath(paths::kAppPinOfDevice, dappId, deviceId));
    request.setMethod(paths::kPut);
    if (!replaceDappId.empty()) {
        request.setBody(utils::json::dump({{"replace_dapp_id", replaceDappId}}));
    }
    sendPinRequest(request, callback);
}

void ZrbDevice::cancelPinDeviceApp(const std::string& dappId, const std::string& deviceId,
                                   const PinCallback& callback) {
    ZrbHttpRequest request;
    request.setUrl(escapedPath(paths::kAppPinOfDevice, dappId, deviceId));
    request.setMethod(paths::kDelete);
    sendPinRequest(request, callback);
}

void ZrbDevice::doApplicationAction(const std::string& dappId, const std::string& deviceId, std::int32_t action,
                                    const CommonCallback& callback) {
    ZrbHttpRequest request;
    request.setUrl(escapedPath(paths::kAppActionOfDevice, dappId, deviceId));
    request.setMethod(paths::kPost);
    setJsonBody(request, {{"app_action", action}, {"extra_info", ""}});
    request.addHeader("dapp_id", dappId);
    request.addHeader("device_id", deviceId);
    appendIdentityAndLogin(request);
    sendParsedRequest<CommonResponse>(request, callback, appSteps(DataGuard::Never, true), SendFlags{true, false},
                                      noTypedParse);
}

void ZrbDevice::queryWhiteListUrl(const Callback<HttpResponse>& callback) {
    ZrbHttpRequest request;
    request.setUrl(paths::kAppGlobalWhitelistUrl);
    request.setMethod(paths::kGet);
    appendIdentityAndLogin(request);
    sendRawRequest(request, callback, SendFlags{false, false});
}

void ZrbDevice::queryWhiteList(const Callback<HttpResponse>& callback) {
    ZrbHttpRequest request;
    request.setUrl(paths::kAppGlobalWhitelist);
    request.setMethod(paths::kGet);
    appendIdentityAndLogin(request);
    sendRawRequest(request, callback, SendFlags{false, false});
}

void ZrbDevice::queryDeviceAppList(const std::string& deviceId,
                                   const std::function<void(const DeviceAppListResponse&)>& callback) {
    ZrbHttpRequest request;
    request.setUrl(paths::kAppListOfDevice + "?device_id=" + utils::urlEscape(deviceId));
    request.setMethod(paths::kGet);
    appendIdentityAndLogin(request);
    reply_detail::send(
        request, [callback](const ZrbHttpResponse& reply) { parseDeviceAppList(reply, callback); },
        SendFlags{true, false});
}

void ZrbDevice::reportDeviceAppStatus(const ReportDeviceAppStatusRequest& report, const CommonCallback& callback) {
    nlohmann::json statuses;  // null when there is nothing to report
    for (const DeviceAppStatus& status : report.statuses) {
        nlohmann::json entry{{"dapp_id", status.dapp_id}, {"app_status", status.app_status}};
        if (status.last_launched_at != 0) {
            entry["last_launched_at"] = status.last_launched_at;
        }
        statuses.push_back(std::move(entry));
    }
    ZrbHttpRequest request;
    request.setUrl(paths::kAppListCurrentDeviceStatus);
    request.setMethod(paths::kPost);
    setJsonBody(request, statuses);
    appendIdentityAndLogin(request);
    sendParsedRequest<CommonResponse>(request, callback, appSteps(DataGuard::Never, true), SendFlags{true, false},
                                      noTypedParse);
}

void parseDeviceAppList(const ZrbHttpResponse& reply, const std::function<void(const DeviceAppListResponse&)>& callback) {
    if (!callback) {
        return;
    }
    DeviceAppListResponse record;
    std::string lastEntryId;
    try {
        const nlohmann::json data = parseCommonResponse(reply, record);
        if (data.is_object()) {
            record.data_json = utils::json::dump(data);
            if (const nlohmann::json* apps = utils::json::findArray(data, "device_app_list")) {
                for (const nlohmann::json& element : *apps) {
                    if (!element.is_object()) continue;
                    if (record.device_app_list.size() == kMaxDeviceApps) {
                        ORVO_LOG_WARN(kTag) << "device_apps_parse result=truncated count=" << apps->size()
                                            << " kept=" << kMaxDeviceApps;
                        break;
                    }
                    record.device_app_list.push_back(readAppEntry(element, lastEntryId));
                }
            }
        }
    } catch (const std::exception& error) {
        ORVO_LOG_ERROR(kTag) << "device_response_parse result=failed reason=invalid_json";
        record.code = -1;
        record.msg = std::string(error.what()) + ", item_dapp_id:" + lastEntryId;
    }
    callback(record);
}

}  // namespace shared::business_api
