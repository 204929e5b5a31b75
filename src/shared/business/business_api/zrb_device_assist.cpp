// Remote-assistance requests of the device part: joining a shared device,
// the shared device's own identity, and the assisting user's saved partners.
// Replies carrying a room token or a connect code are not logged.

#include <nlohmann/json.hpp>

#include "shared/business/business_api/business_api_paths.h"
#include "shared/business/business_api/zrb_business_entry.h"
#include "shared/business/business_api/zrb_device.h"
#include "shared/business/business_api/zrb_login.h"
#include "utils/string/json_utils.h"

namespace shared::business_api {
namespace {

constexpr std::int64_t kJoinByConfirmTimeoutUs = 65'000'000;

ReplySteps deviceSteps(DataGuard guard, bool handOver, EmptyCallback emptyCallback) {
    ReplySteps steps;
    steps.family = ReplyFamily::Device;
    steps.guard = guard;
    steps.tokenExpiredHandOver = handOver;
    steps.emptyCallback = emptyCallback;
    return steps;
}

ZrbHttpRequest postJson(const std::string& path, const nlohmann::json& body) {
    ZrbHttpRequest request;
    request.setUrl(path);
    request.setMethod(paths::kPost);
    setJsonBody(request, body);
    appendIdentityAndLogin(request);
    return request;
}

void readShareIdentity(const nlohmann::json& data, ShareDeviceResponse& record) {
    record.connect_id = requireStringField(data, "connect_id");
    record.connect_code = requireStringField(data, "connect_code");
}

template <typename Record>
void readSavedList(const nlohmann::json& data, Record& record) {
    const nlohmann::json* saved = utils::json::findArray(data, "saved");
    if (saved == nullptr) {
        return;
    }
    for (const nlohmann::json& element : *saved) {
        if (!element.is_object()) {
            continue;
        }
        RemoteAssistSavedDeviceItem item;
        item.publisher_device_id = readStringField(element, "publisher_device_id");
        item.connect_id = readStringField(element, "connect_id");
        item.remark = readStringField(element, "remark");
        item.is_favorite = readBoolField(element, "is_favorite");
        item.last_connected_at = readInt64Field(element, "last_connected_at");
        item.favorited_at = readInt64Field(element, "favorited_at");
        record.saved.push_back(std::move(item));
    }
}

void sendShareIdentityRequest(ZrbHttpRequest& request,
                              const std::function<void(const ShareDeviceResponse&)>& callback) {
    appendIdentityAndLogin(request);
    sendParsedRequest<ShareDeviceResponse>(request, callback,
                                           deviceSteps(DataGuard::AnyDataObject, true, EmptyCallback::SkipBeforeParse),
                                           SendFlags{false, false}, readShareIdentity);
}

std::string savedPath(const std::string& listName) {
    return paths::kDeviceShareSaved + "/" + escapedPath("%s", listName);
}

void sendSavedCommon(ZrbHttpRequest& request, const std::function<void(const CommonResponse&)>& callback) {
    request.setContentType("application/json");
    appendIdentityAndLogin(request);
    sendParsedRequest<CommonResponse>(request, callback, deviceSteps(DataGuard::Never, false, EmptyCallback::Silent),
                                      SendFlags{true, false}, noTypedParse);
}

}  // namespace

void ZrbDevice::connectOtherDevice(const std::string& connectId, const std::string& connectCode,
                                   const Callback<ConnectOtherDeviceResponse>& callback) {
    ZrbHttpRequest request =
        postJson(paths::kRoomJoinShareByCode, {{"connect_id", connectId}, {"connect_code", connectCode}});
    sendParsedRequest<ConnectOtherDeviceResponse>(
        request, callback, deviceSteps(DataGuard::AnyDataObject, true, EmptyCallback::Silent),
        SendFlags{false, false}, readJoinedRoom);
}

void ZrbDevice::queryJoinRoomByConfirm(const std::string& connectId, const std::string& controlId,
                                       const Callback<ConnectOtherDeviceResponse>& callback) {
    ZrbHttpRequest request =
        postJson(paths::kRoomJoinShareByConfirmation, {{"connect_id", connectId}, {"control_id", controlId}});
    request.setTimeout(kJoinByConfirmTimeoutUs);
    sendParsedRequest<ConnectOtherDeviceResponse>(
        request, callback, deviceSteps(DataGuard::AnyDataObject, true, EmptyCallback::Silent),
        SendFlags{false, false}, readJoinedRoom);
}

void ZrbDevice::cancelRemoteAssist(const std::string& connectId, const CommonCallback& callback) {
    if (!callback) {
        return;
    }
    ZrbHttpRequest request;
    request.setUrl(paths::kRoomShareCancelRemoteAssist);
    request.setMethod(paths::kPost);
    request.setBody(utils::json::dump({{"connect_id", connectId}}));
    appendIdentityAndLogin(request);
    sendParsedRequest<CommonResponse>(request, callback, deviceSteps(DataGuard::Never, false, EmptyCallback::Silent),
                                      SendFlags{true, false}, noTypedParse);
}

void ZrbDevice::queryRemoteControlMode(const std::string& connectId,
                                       const Callback<QueryControlModeResponse>& callback) {
    ZrbHttpRequest request = postJson(paths::kRoomShareControlMode, {{"connect_id", connectId}});
    ReplySteps steps = deviceSteps(DataGuard::AnyDataObject, true, EmptyCallback::Silent);
    steps.tokenExpiredLine = "device_request result=failed reason=token_expired";
    sendParsedRequest<QueryControlModeResponse>(
        request, callback, steps, SendFlags{true, false},
        [](const nlohmann::json& data, QueryControlModeResponse& record) {
            record.can_remote_control = requireBoolField(data, "can_remote_control");
            record.control_mode = requireStringField(data, "control_mode");
        });
}

void ZrbDevice::queryDeviceShareInfo(const Callback<ShareDeviceResponse>& callback) {
    ZrbHttpRequest request;
    request.setUrl(paths::kDeviceShareInfo);
    request.setMethod(paths::kGet);
    sendShareIdentityRequest(request, callback);
}

void ZrbDevice::shareDevice(const Callback<ShareDeviceResponse>& callback) {
    const bool guest = ZrbBusinessEntry::instance().login().userId().empty();
    ZrbHttpRequest request;
    request.setUrl(guest ? paths::kGuestShareInfo : paths::kDeviceShareInfoRefresh);
    request.setMethod(paths::kPost);
    sendShareIdentityRequest(request, callback);
}

void ZrbDevice::refreshShareDeviceId(const Callback<ShareDeviceResponse>& callback) {
    ZrbHttpRequest request;
    request.setUrl(paths::kDeviceShareInfoRefreshId);
    request.setMethod(paths::kPost);
    sendShareIdentityRequest(request, callback);
}

void ZrbDevice::cancelShareDevice(const CommonCallback& callback) {
    ZrbHttpRequest request;
    request.setUrl(paths::kDeviceShareCancel);
    request.setMethod(paths::kPost);
    appendIdentityAndLogin(request);
    sendParsedRequest<CommonResponse>(request, callback,
                                      deviceSteps(DataGuard::Never, true, EmptyCallback::SkipBeforeParse),
                                      SendFlags{true, false}, noTypedParse);
}

void ZrbDevice::queryRemoteAssistSavedDevices(const std::string& listName,
                                              const Callback<RemoteAssistSavedDeviceListResponse>& callback) {
    if (!callback) {
        return;
    }
    ZrbHttpRequest request;
    request.setUrl(savedPath(listName));
    request.setMethod(paths::kGet);
    request.setContentType("application/json");
    appendIdentityAndLogin(request);
    sendParsedRequest<RemoteAssistSavedDeviceListResponse>(
        request, callback, deviceSteps(DataGuard::SuccessOnly, false, EmptyCallback::Silent), SendFlags{true, false},
        readSavedList<RemoteAssistSavedDeviceListResponse>);
}

void ZrbDevice::clearRemoteAssistRecentSavedDevices(const CommonCallback& callback) {
    if (!callback) {
        return;
    }
    ZrbHttpRequest request;
    request.setUrl(savedPath("recent"));
    request.setMethod(paths::kDelete);
    sendSavedCommon(request, callback);
}

void ZrbDevice::deleteRemoteAssistSavedDevice(const std::string& listName, const std::string& entryId,
                                              const CommonCallback& callback) {
    if (!callback) {
        return;
    }
    ZrbHttpRequest request;
    request.setUrl(paths::kDeviceShareSaved + "/" + escapedPath("%s/%s", listName, entryId));
    request.setMethod(paths::kDelete);
    sendSavedCommon(request, callback);
}

void ZrbDevice::postRemoteAssistFavoriteSavedDevices(const std::vector<RemoteAssistFavoriteUpsertItem>& items,
                                                     bool skipInvalid,
                                                     const Callback<RemoteAssistFavoriteUpsertResponse>& callback) {
    if (!callback) {
        return;
    }
    nlohmann::json favorites = nlohmann::json::array();
    for (const RemoteAssistFavoriteUpsertItem& item : items) {
        favorites.push_back(
            {{"connect_id", item.connect_id}, {"remark", item.remark}, {"favorited_at", item.favorited_at}});
    }
    ZrbHttpRequest request =
        postJson(savedPath("favorites"), {{"favorites", std::move(favorites)}, {"skip_invalid", skipInvalid}});
    sendParsedRequest<RemoteAssistFavoriteUpsertResponse>(
        request, callback, deviceSteps(DataGuard::SuccessOnly, false, EmptyCallback::Silent), SendFlags{true, false},
        readSavedList<RemoteAssistFavoriteUpsertResponse>);
}

}  // namespace shared::business_api
