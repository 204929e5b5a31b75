#pragma once

// The machine's business identity: device id, signed-in user id and token
// (protected, in user_info.ini), the device uuid and two device settings
// (config.ini), the system id and the guest id of this run (memory only).
// orvo_server is the writer.
//
// Thread-safe: the caches are guarded by one mutex; file access is
// serialised by the INI file lock. Protected reads and writes block on the
// machine storage service (up to 2000 ms per request).

#include <mutex>
#include <string>

#include "shared/business/business_state/business_settings.h"

namespace shared::business_state {

class BusinessData {
public:
    BusinessData();
    BusinessData(const BusinessData&) = delete;
    BusinessData& operator=(const BusinessData&) = delete;

    std::string getDeviceId(bool refresh);
    void setDeviceId(const std::string& deviceId);
    std::string getToken();
    void setToken(const std::string& token);
    std::string getUserId();
    void setUserId(const std::string& userId);
    std::string getGuestId() const;
    void setGuestId(const std::string& guestId);
    bool getAutoRun() const;
    void setAutoRun(bool autoRun);
    std::string getWallpaperMd5();
    void setWallpaperMd5(const std::string& md5);
    std::string getSystemId();
    std::string loadDeviceUuid(bool refresh);
    std::string readDeviceUuid();
    void setDeviceUuid(const std::string& uuid);
    void resetDeviceUuid();
    std::string getInstallChannel() const;
    std::string getLastInstallChannel() const;
    std::string getProductShortName() const;

private:
    BusinessSettings configFile_;
    BusinessSettings userInfoFile_;
    mutable std::mutex mutex_;
    std::string deviceId_;
    bool deviceIdLoaded_ = false;
    std::string systemId_;
    std::string deviceUuid_;
    bool deviceUuidLoaded_ = false;
    std::string guestId_;
};

}  // namespace shared::business_state
