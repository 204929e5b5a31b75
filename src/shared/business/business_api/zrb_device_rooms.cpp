// Device registration and signalling-room requests. Room replies carry room
// tokens and are never written to the HTTP manager's log.

#include <nlohmann/json.hpp>

#include "shared/business/business_api/business_api_paths.h"
#include "shared/business/business_api/service_util.h"
#include "shared/business/business_api/zrb_business_entry.h"
#include "shared/business/business_api/zrb_device.h"
#include "shared/business/business_api/zrb_login.h"
#include "utils/http/url_utils.h"
#include "utils/log/log.h"
#include "utils/string/json_utils.h"

namespace shared::business_api {
namespace {

constexpr const char* kTag = "";
const std::string kDeviceInitPath = "/api/v1/device/linux/init";

ReplySteps deviceSteps(DataGuard guard, bool handOver, EmptyCallback emptyCallback) {
    ReplySteps steps;
    steps.family = ReplyFamily::Device;
    steps.guard = guard;
    steps.tokenExpiredHandOver = handOver;
    steps.emptyCallback = emptyCallback;
    return steps;
}

void readRoomTail(const nlohmann::json& data, RoomResponse& room) {
    readRoomSignalling(data, room.streamer_config, room.signaling_list, room.sni_required_signaling_list);
}

void readOwnDeviceRoom(const nlohmann::json& data, RoomResponse& room) {
    room.token = readStringField(data, "token");
    room.ws_connect_timeout_ms = readInt32Field(data, "ws_connect_timeout_ms");
    room.report_token = readStringField(data, "report_token");
    room.report_url = readStringField(data, "report_url");
    room.report_server_address = readStringField(data, "report_server_address");
    room.streamer_retry_delta_ms = readInt32Field(data, "streamer_retry_delta_ms");
    room.international_connect = readBoolField(data, "international_connect");
    readRoomTail(data, room);
}

}  // namespace

void readCreatedRoom(const nlohmann::json& data, RoomResponse& room) {
    room.token = readStringField(data, "token");
    room.ws_connect_timeout_ms = readInt32Field(data, "ws_connect_timeout_ms");
    room.max_reconnect_delta = readInt32Field(data, "max_reconnect_delta");
    room.report_token = readStringField(data, "report_token");
    room.report_url = readStringField(data, "report_url");
    room.report_server_address = readStringField(data, "report_server_address");
    room.streamer_retry_delta_ms = readInt32Field(data, "streamer_retry_delta_ms");
    readRoomTail(data, room);
}

// Shared with the remote-assistance join requests.
void readJoinedRoom(const nlohmann::json& data, ConnectOtherDeviceResponse& room) {
    room.token = readStringField(data, "token");
    room.share_id = readStringField(data, "share_id");
    room.device_name = readStringField(data, "device_name");
    room.ws_connect_timeout_ms = readInt32Field(data, "ws_connect_timeout_ms");
    room.publisher_version_name = readStringField(data, "publisher_version_name");
    room.publisher_platform = filterPlatform(readInt32Field(data, "publisher_platform"));
    room.report_token = readStringField(data, "report_token");
    room.report_url = readStringField(data, "report_url");
    room.report_server_address = readStringField(data, "report_server_address");
    room.streamer_retry_delta_ms = readInt32Field(data, "streamer_retry_delta_ms");
    room.device_binding = readStringField(data, "device_binding");
    room.publisher_device_id = readStringField(data, "publisher_device_id");
    room.control_id = readStringField(data, "control_id");
    room.international_connect = readBoolField(data, "international_connect");
    readRoomTail(data, room);
}

void ZrbDevice::initDevice(const InitDeviceInfo& info, const Callback<InitDeviceResponse>& callback) {
    if (!callback) {
        return;
    }
    ZrbHttpRequest request;
    request.setUrl(kDeviceInitPath);
    request.setMethod(paths::kPost);
    setJsonBody(request, {{"name", info.name},
                          {"client_id", info.client_id},
                          {"system_id", info.system_id},
                          {"machine_guid", info.machine_guid},
                          {"os", info.os},
                          {"base_board", info.base_board},
                          {"cpu", info.cpu},
                          {"video", info.video},
                          {"mac", info.mac},
                          {"memory", info.memory},
                          {"screen", info.screen},
                          {"platform", info.platform},
                          {"controllable", info.controllable}});
    sendParsedRequest<InitDeviceResponse>(
        request, callback, deviceSteps(DataGuard::SuccessAnd200, false, EmptyCallback::Silent),
        SendFlags{false, false}, [](const nlohmann::json& data, InitDeviceResponse& record) {
            record.device_id = requireStringField(data, "device_id");
            record.alias = requireStringField(data, "alias");
        });
}

namespace {

void sendCreateRoom(const char* operation, const std::string& path, std::int64_t interval,
                    const std::function<void(const RoomResponse&)>& callback) {
    if (!callback) {
        ORVO_LOG_ERROR(kTag) << "unimplemented: " << operation;
        return;
    }
    ZrbHttpRequest request;
    request.setUrl(path);
    request.setMethod(paths::kPost);
    request.setBody(utils::json::dump({{"last_controlled_interval", interval}}));
    appendIdentityAndLogin(request);
    sendParsedRequest<RoomResponse>(request, callback,
                                    deviceSteps(DataGuard::AnyDataObject, false, EmptyCallback::Silent),
                                    SendFlags{false, false}, readCreatedRoom);
}

}  // namespace

void ZrbDevice::createRoom(std::int64_t interval, const Callback<RoomResponse>& callback) {
    sendCreateRoom("createRoom", paths::kRoomCreate, interval, callback);
}

void ZrbDevice::createGuestRoom(std::int64_t interval, const Callback<RoomResponse>& callback) {
    sendCreateRoom("createGuestRoom", paths::kGuestRoomCreate, interval, callback);
}

void ZrbDevice::refetchCreateRoom(std::int64_t interval, const Callback<RoomResponse>& callback) {
    sendCreateRoom("refetchCreateRoom", paths::kRoomCreateRefetch, interval, callback);
}

void ZrbDevice::connectMyDevice(const std::string& deviceId, bool forceJoin, const Callback<RoomResponse>& callback) {
    ZrbHttpRequest request;
    request.setUrl(paths::kRoomJoinByDevice + "/" + utils::urlEscape(deviceId));
    request.setMethod(paths::kPost);
    setJsonBody(request, {{"force_join", forceJoin}});
    appendIdentityAndLogin(request);
    sendParsedRequest<RoomResponse>(request, callback,
                                    deviceSteps(DataGuard::AnyDataObject, true, EmptyCallback::Silent),
                                    SendFlags{false, false}, readOwnDeviceRoom);
}

void ZrbDevice::refetchRoomToken(const std::string& roomToken, const Callback<ConnectOtherDeviceResponse>& callback) {
    ZrbHttpRequest request;
    request.setUrl(paths::kRoomJoinRefetch);
    request.setMethod(paths::kPost);
    setJsonBody(request, {{"token", roomToken}});
    appendIdentityAndLogin(request);
    sendParsedRequest<ConnectOtherDeviceResponse>(
        request, callback, deviceSteps(DataGuard::AnyDataObject, true, EmptyCallback::Silent),
        SendFlags{false, false}, readJoinedRoom);
}

void ZrbDevice::uploadSign2(bool canRemoteControl, const std::string& controlId, const std::string& sign,
                            const std::string& backupSign, const std::string& controlMode, bool needConfirmation,
                            const CommonCallback& callback) {
    nlohmann::json body{{"can_remote_control", canRemoteControl},
                        {"control_id", controlId},
                        {"sign", sign},
                        {"control_mode", controlMode},
                        {"need_confirmation", needConfirmation}};
    if (!backupSign.empty()) {
        body["backup_sign"] = backupSign;
    }
    const bool guest = ZrbBusinessEntry::instance().login().userId().empty();
    ZrbHttpRequest request;
    request.setUrl(guest ? paths::kGuestRoomShareUploadSign : paths::kRoomShareUploadSign);
    request.setMethod(paths::kPost);
    setJsonBody(request, body);
    appendIdentityAndLogin(request);
    sendRawRequest(
        request,
        [callback](const HttpResponse& reply) {
            if (!callback) {
                return;
            }
            CommonResponse response;
            response.http_code = reply.status;
            response.code = -1;
            response.msg = reply.body;
            callback(response);
        },
        SendFlags{true, false});
}

void ZrbDevice::cleanRoomByDevice(const std::string& deviceId, const CommonCallback& callback) {
    ZrbHttpRequest request;
    request.setUrl(paths::kRoomClearByDevice + utils::urlEscape(deviceId));
    request.setMethod(paths::kPost);
    request.setContentType("application/json");
    appendIdentityAndLogin(request);
    sendParsedRequest<CommonResponse>(request, callback,
                                      deviceSteps(DataGuard::Never, true, EmptyCallback::SkipBeforeParse),
                                      SendFlags{true, false}, noTypedParse);
}

}  // namespace shared::business_api
