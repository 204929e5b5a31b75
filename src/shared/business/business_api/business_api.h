#pragma once

// The flat facade through which the programs reach the business backend.
// Each function forwards to the process-wide business entry (created on
// first use) or its login or device part. Any thread; reply callbacks run
// on the process thread pool, exactly once per request (a refused or failed
// request gets a record with http_code -1).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "shared/business/business_api/business_json_utils.h"
#include "shared/business/business_api/zrb_business_entry.h"

namespace shared::business_api {

// Lifecycle and identity.
void init(bool switchDisabled, const std::string& systemId, std::int32_t languageId, const std::string& version,
          const std::string& channel, const std::filesystem::path& cacheBaseDirectory);
void stop();
void setDeviceIdentity(const std::string& clientId, const std::string& deviceId);
void setDeviceId(const std::string& deviceId);
void setLoginIdentity(const std::string& userToken, const std::string& userId);
void setGuestIdentity(const std::string& guestToken, const std::string& guestId);
void setAuthExpiredCallback(std::function<void()> callback);

// Reporting.
void reportEvent(const std::string& event, std::int32_t code, const std::string& message,
                 const std::vector<std::map<std::string, std::string>>& parameters);
// The "client_upload_log" event after a successful log upload.
void reportClientUploadLog(const std::string& collectId, const std::string& userDeviceId,
                           const std::string& deviceId, const std::string& url);

// Uploads and log collection.
void uploadToFilepicker(const UploadToFilepickerRequest& request,
                        const std::function<void(const UploadToFilepickerResponse&)>& callback);
void getUploadFileToken(const std::function<void(const GetUploadFileTokenResponse&)>& callback);
void getUploadLogToken(const std::function<void(const GetUploadFileTokenResponse&)>& callback);
void queryNotifyUploadLog(const std::string& collectId, const std::function<void(const CommonResponse&)>& callback);

// Privacy screensaver.
void getPrivacyScreensaverDetail(const std::string& deviceId, const std::function<void(const CommonResponse&)>& callback);
void savePrivacyScreensaverSelection(const std::string& deviceId, const std::string& selectedType,
                                     const std::string& selectedPresetId,
                                     const std::function<void(const CommonResponse&)>& callback);
void bindPrivacyScreensaverCustomImage(const std::string& deviceId, const std::string& imageUrl,
                                       const std::function<void(const CommonResponse&)>& callback);

// The product's short name ("orvo").
std::string productShortName();

}  // namespace shared::business_api
