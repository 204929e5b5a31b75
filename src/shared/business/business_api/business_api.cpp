#include "shared/business/business_api/business_api.h"

#include "shared/business/business_api/zrb_device.h"
#include "shared/business/business_api/zrb_login.h"

namespace shared::business_api {
namespace {
ZrbBusinessEntry& entry() { return ZrbBusinessEntry::instance(); }
}  // namespace

void init(bool switchDisabled, const std::string& systemId, std::int32_t languageId, const std::string& version,
          const std::string& channel, const std::filesystem::path& cacheBaseDirectory) {
    entry().init(switchDisabled, systemId, languageId, version, channel, cacheBaseDirectory);
}

void stop() { entry().stop(); }

void setDeviceIdentity(const std::string& clientId, const std::string& deviceId) {
    entry().setDeviceIdentity(clientId, deviceId);
}

void setDeviceId(const std::string& deviceId) { entry().setDeviceId(deviceId); }

void setLoginIdentity(const std::string& userToken, const std::string& userId) {
    entry().login().setUserIdentity(userToken, userId);
}

void setGuestIdentity(const std::string& guestToken, const std::string& guestId) {
    entry().login().setGuestIdentity(guestToken, guestId);
}

void setAuthExpiredCallback(std::function<void()> callback) { entry().setAuthExpiredCallback(std::move(callback)); }

void reportEvent(const std::string& event, std::int32_t code, const std::string& message,
                 const std::vector<std::map<std::string, std::string>>& parameters) {
    entry().reportEvent(event, code, message, parameters);
}

void reportClientUploadLog(const std::string& collectId, const std::string& userDeviceId,
                           const std::string& deviceId, const std::string& url) {
    std::map<std::string, std::string> parameters{{"collect_id", collectId}, {"device_id", deviceId}, {"url", url}};
    if (!userDeviceId.empty()) {
        parameters["user_device_id"] = userDeviceId;
    }
    entry().reportEvent("client_upload_log", 0, "ok", {parameters});
}

void uploadToFilepicker(const UploadToFilepickerRequest& request,
                        const std::function<void(const UploadToFilepickerResponse&)>& callback) {
    entry().uploadToFilepicker(request, callback);
}

void getUploadFileToken(const std::function<void(const GetUploadFileTokenResponse&)>& callback) {
    entry().getUploadFileToken(callback);
}

void getUploadLogToken(const std::function<void(const GetUploadFileTokenResponse&)>& callback) {
    entry().getUploadLogToken(callback);
}

void queryNotifyUploadLog(const std::string& collectId, const std::function<void(const CommonResponse&)>& callback) {
    entry().device().queryNotifyUploadLog(collectId, callback);
}

void getPrivacyScreensaverDetail(const std::string& deviceId,
                                 const std::function<void(const CommonResponse&)>& callback) {
    entry().getPrivacyScreensaverDetail(deviceId, callback);
}

void savePrivacyScreensaverSelection(const std::string& deviceId, const std::string& selectedType,
                                     const std::string& selectedPresetId,
                                     const std::function<void(const CommonResponse&)>& callback) {
    entry().savePrivacyScreensaverSelection(deviceId, selectedType, selectedPresetId, callback);
}

void bindPrivacyScreensaverCustomImage(const std::string& deviceId, const std::string& imageUrl,
                                       const std::function<void(const CommonResponse&)>& callback) {
    entry().bindPrivacyScreensaverCustomImage(deviceId, imageUrl, callback);
}

std::string productShortName() { return "orvo"; }

}  // namespace shared::business_api
