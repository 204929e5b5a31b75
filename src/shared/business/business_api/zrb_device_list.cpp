// Device lists, one device's record, detail lines, preferences, tool order,
// the caller's IP address, rename and unbind.

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "shared/business/business_api/business_api_paths.h"
#include "shared/business/business_api/service_util.h"
#include "shared/business/business_api/zrb_device.h"
#include "utils/log/log.h"
#include "utils/string/json_utils.h"

namespace shared::business_api {
namespace {

constexpr const char* kTag = "";
constexpr std::int64_t kPreferencesTimeoutUs = 3'000'000;

ReplySteps listSteps(EmptyCallback emptyCallback, DataGuard guard = DataGuard::AnyDataObject,
                     const char* failureLine = nullptr) {
    ReplySteps steps;
    steps.family = ReplyFamily::Device;
    steps.guard = guard;
    steps.tokenExpiredHandOver = true;
    steps.emptyCallback = emptyCallback;
    steps.failureLine = failureLine;
    return steps;
}

ZrbHttpRequest deviceRequest(const std::string& path, const std::string& method, bool withLogin = true) {
    ZrbHttpRequest request;
    request.setUrl(path);
    request.setMethod(method);
    appendIdentityHeaders(request);
    if (withLogin) {
        appendLoginHeaders(request);
    }
    return request;
}

DeviceParticipant parseParticipant(const nlohmann::json& object) {
    DeviceParticipant participant;
    participant.alias = readStringField(object, "alias");
    participant.client_id = readStringField(object, "client_id");
    participant.device_id = readStringField(object, "device_id");
    if (const nlohmann::json* appFlag = utils::json::findObject(object, "app_flag")) {
        participant.control_mode = readStringField(*appFlag, "control_mode");
    }
    participant.platform = filterPlatform(readInt32Field(object, "platform"));
    participant.user_join_type = readInt32Field(object, "user_join_type");
    participant.controlled_time = readInt32Field(object, "controlled_time");
    return participant;
}

// The count and presence of a tool sequence, for the summary lines.
template <typename Record>
void logToolSequence(const Record& record, const char* api, const std::string& countText) {
    const bool present = record.sequence.has_value();
    const std::size_t count = present ? record.sequence->size() : 0;
    if (present && record.http_code == 200 && record.code == 0) {
        ORVO_LOG_INFO(kTag) << api << " result=success http_code=" << record.http_code << " code=" << record.code
                            << countText << count;
        return;
    }
    const std::int32_t shownCode = resultCode(record);
    ORVO_LOG_WARN(kTag) << api << " result=failed http_code=" << record.http_code << " code=" << shownCode
                        << " sequence_present=" << present << countText << count;
}

}  // namespace

DeviceInfo parseDeviceInfo(const nlohmann::json& object) {
    DeviceInfo device;
    device.device_id = requireStringField(object, "device_id");
    device.alias = readStringField(object, "alias");
    device.status = readStringField(object, "status");
    device.platform = filterPlatform(readInt32Field(object, "platform"));
    device.wallpaper_url = readStringField(object, "wallpaper_url");
    device.version_name = readStringField(object, "version_name");
    device.support_wol = readBoolField(object, "support_wol");
    if (utils::json::containsNonNull(object, "controllable")) {
        device.controllable = readBoolField(object, "controllable");
    }
    device.controlled_support = readBoolField(object, "controlled_support");
    device.update_started_at = readUint64Field(object, "update_started_at");
    if (const nlohmann::json* participants = utils::json::findArray(object, "participants_info")) {
        for (const nlohmann::json& item : *participants) {
            if (item.is_object()) {
                device.participants_info.push_back(parseParticipant(item));
            }
        }
    }
    return device;
}

std::vector<DeviceInfo> parseDeviceArray(const nlohmann::json& data, const char* key) {
    std::vector<DeviceInfo> devices;
    if (const nlohmann::json* items = utils::json::findArray(data, key)) {
        for (const nlohmann::json& item : *items) {
            if (item.is_object()) {
                devices.push_back(parseDeviceInfo(item));
            }
        }
    }
    return devices;
}

void ZrbDevice::queryAllDeviceList(const Callback<QueryDeviceListResponse>& callback) {
    ZrbHttpRequest request = deviceRequest(paths::kDeviceGroupsOfMy, paths::kGet);
    sendParsedRequest<QueryDeviceListResponse>(
        request, callback, listSteps(EmptyCallback::LogAndSkip), SendFlags{true, false},
        [](const nlohmann::json& data, QueryDeviceListResponse& record) {
            record.current_device_id = requireStringField(data, "current_device_id");
            record.mobile_devices = parseDeviceArray(data, "mobile_devices");
            record.desktop_devices = parseDeviceArray(data, "desktop_devices");
            record.tv_devices = parseDeviceArray(data, "tv_devices");
        });
}

void ZrbDevice::queryControlledDeviceList(const Callback<QueryDeviceListResponse>& callback) {
    ZrbHttpRequest request = deviceRequest(paths::kDeviceList, paths::kGet);
    sendParsedRequest<QueryDeviceListResponse>(
        request, callback, listSteps(EmptyCallback::LogAndSkip), SendFlags{true, false},
        [](const nlohmann::json& data, QueryDeviceListResponse& record) {
            const nlohmann::json* current = utils::json::findObject(data, "current_device");
            if (current == nullptr) {
                return;
            }
            DeviceInfo device = parseDeviceInfo(*current);
            record.current_device_id = device.device_id;
            std::vector<DeviceInfo> devices{std::move(device)};
            for (DeviceInfo& bound : parseDeviceArray(data, "my_binded_devices")) {
                devices.push_back(std::move(bound));
            }
            record.desktop_devices = std::move(devices);
        });
}

void ZrbDevice::queryDeviceInfo(const std::string& deviceId, const Callback<QueryDeviceInfoResponse>& callback) {
    ZrbHttpRequest request = deviceRequest(escapedPath(paths::kDeviceInfo, deviceId), paths::kGet);
    // The guard needs code 0 and HTTP 200 even without a "data" object.
    ReplySteps steps = listSteps(EmptyCallback::LogAndSkip, DataGuard::Never,
                                 "device_info_response_parse result=failed reason=invalid_json");
    reply_detail::send(
        request,
        [callback, steps](const ZrbHttpResponse& reply) {
            if (!callback) {
                reply_detail::logMissingCallback(steps);
                return;
            }
            QueryDeviceInfoResponse record;
            const bool parsed = parseReply(reply, record, steps, noTypedParse);
            if (parsed && record.code == 0 && record.http_code == 200) {
                try {
                    nlohmann::json body;
                    std::string error;
                    utils::json::parseObject(reply.body, body, error);
                    const nlohmann::json* data = utils::json::findObject(body, "data");
                    const nlohmann::json* device =
                        data != nullptr ? utils::json::findObject(*data, "my_binded_device") : nullptr;
                    if (device == nullptr) {
                        throw std::runtime_error("missing my_binded_device");
                    }
                    record.my_binded_device = parseDeviceInfo(*device);
                } catch (const std::exception& error) {
                    reply_detail::logParseFailure(steps);
                    record.code = -1;
                    record.msg = error.what();
                }
            }
            callback(record);
        },
        SendFlags{true, false});
}

void ZrbDevice::queryDeviceDetail(const std::string& deviceId, const Callback<QueryDeviceDetailResponse>& callback) {
    ZrbHttpRequest request = deviceRequest(escapedPath(paths::kDeviceDetail, deviceId), paths::kGet);
    sendParsedRequest<QueryDeviceDetailResponse>(
        request, callback, listSteps(EmptyCallback::LogAndSkip), SendFlags{true, false},
        [](const nlohmann::json& data, QueryDeviceDetailResponse& record) {
            const nlohmann::json* details = utils::json::findArray(data, "details");
            if (details == nullptr) {
                return;
            }
            for (const nlohmann::json& item : *details) {
                if (!item.is_array() || item.size() < 2) {
                    continue;
                }
                std::string label;
                std::string value;
                std::string error;
                if (utils::json::readString(item[0], label, error, utils::json::ReadMode::Lenient) &&
                    utils::json::readString(item[1], value, error, utils::json::ReadMode::Lenient)) {
                    record.details.emplace_back(std::move(label), std::move(value));
                }
            }
        });
}

void ZrbDevice::queryDevicePreferences(const std::string& deviceId,
                                       const Callback<QueryDevicePreferencesResponse>& callback) {
    ZrbHttpRequest request = deviceRequest(escapedPath(paths::kDevicePreferences, deviceId), paths::kGet);
    request.setTimeout(kPreferencesTimeoutUs);
    sendParsedRequest<QueryDevicePreferencesResponse>(
        request, callback,
        listSteps(EmptyCallback::LogAndSkip, DataGuard::AnyDataObject,
                  "device_preferences_response_parse result=failed reason=invalid_json"),
        SendFlags{true, false},
        [](const nlohmann::json& data, QueryDevicePreferencesResponse& record) {
            record.sequence = readDeviceToolOrder(data);
        },
        [](const QueryDevicePreferencesResponse& record, bool parsed) {
            if (!parsed || record.code != kAuthExpiredCode) {
                logToolSequence(record, "device_tool_order_query_api", " tool_count=");
            }
        });
}

void ZrbDevice::updateDeviceToolOrder(const std::string& deviceId, const std::vector<std::string>& tools,
                                      const Callback<UpdateDeviceToolOrderResponse>& callback) {
    ZrbHttpRequest request = deviceRequest(escapedPath(paths::kDevicePreferencesTools, deviceId), paths::kPut);
    setJsonBody(request, {{"sequence", tools}});
    request.setTimeout(kPreferencesTimeoutUs);
    const std::string countText = " requested_count=" + std::to_string(tools.size()) + " response_count=";
    sendParsedRequest<UpdateDeviceToolOrderResponse>(
        request, callback,
        listSteps(EmptyCallback::LogAndSkip, DataGuard::AnyDataObject,
                  "device_tool_order_response_parse result=failed reason=invalid_json"),
        SendFlags{true, false},
        [](const nlohmann::json& data, UpdateDeviceToolOrderResponse& record) {
            record.sequence = readStringArray(data, "sequence");
        },
        [countText](const UpdateDeviceToolOrderResponse& record, bool parsed) {
            if (!parsed || record.code != kAuthExpiredCode) {
                logToolSequence(record, "device_tool_order_update_api", countText);
            }
        });
}

void ZrbDevice::queryIpInfo(const std::function<void(QueryIpInfoResponse&)>& callback) {
    ZrbHttpRequest request = deviceRequest(paths::kEventIpInfo, paths::kGet, false);
    std::function<void(const QueryIpInfoResponse&)> deliver;
    if (callback) {
        deliver = [callback](const QueryIpInfoResponse& record) {
            QueryIpInfoResponse copy = record;
            callback(copy);
        };
    }
    sendParsedRequest<QueryIpInfoResponse>(request, deliver, listSteps(EmptyCallback::SkipBeforeParse),
                                           SendFlags{true, false},
                                           [](const nlohmann::json& data, QueryIpInfoResponse& record) {
                                               record.ip = requireStringField(data, "ip");
                                           });
}

void ZrbDevice::renameDevice(const std::string& deviceId, const std::string& alias,
                             const Callback<RenameDeviceResponse>& callback) {
    ZrbHttpRequest request = deviceRequest(paths::kDevice + "/" + escapedPath("%s", deviceId), paths::kPut);
    setJsonBody(request, {{"alias", alias}});
    sendParsedRequest<RenameDeviceResponse>(request, callback, listSteps(EmptyCallback::SkipBeforeParse),
                                            SendFlags{true, false},
                                            [](const nlohmann::json& data, RenameDeviceResponse& record) {
                                                record.device_id = requireStringField(data, "device_id");
                                                record.alias = requireStringField(data, "alias");
                                            });
}

void ZrbDevice::deleteDevice(const std::string& deviceId, bool ownDevice, const CommonCallback& callback) {
    ZrbHttpRequest request =
        deviceRequest(escapedPath(ownDevice ? paths::kDeviceUnbind : paths::kDeviceShareUnbind, deviceId),
                      paths::kPost);
    request.setContentType("application/json");
    sendParsedRequest<CommonResponse>(request, callback,
                                      listSteps(EmptyCallback::SkipBeforeParse, DataGuard::Never),
                                      SendFlags{true, false}, noTypedParse);
}

}  // namespace shared::business_api
