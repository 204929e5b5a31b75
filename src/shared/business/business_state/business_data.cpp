#include "shared/business/business_state/business_data.h"

#include "platform/system_info.h"
#include "shared/business/business_api/business_api.h"
#include "shared/business/business_state/business_data_paths.h"
#include "shared/business/environment/environment.h"
#include "utils/log/log.h"
#include "utils/string/string_utils.h"
#include "utils/system/process_utils.h"

namespace shared::business_state {
namespace {

constexpr const char* kTag = "";

std::filesystem::path machineFile(const char* name) {
    const auto directory = getBusinessDataPaths().machineDataDirectory;
    return directory.empty() ? directory : directory / name;
}

std::string newUuid() { return utils::string::wideToUtf8(utils::generateUuid()); }

}  // namespace

BusinessData::BusinessData()
    : configFile_(machineFile("config.ini"), false), userInfoFile_(machineFile("user_info.ini"), true) {}

std::string BusinessData::getDeviceId(bool refresh) {
    {
        std::lock_guard lock(mutex_);
        if (deviceIdLoaded_ && !refresh) {
            return deviceId_;
        }
    }
    const std::string value = userInfoFile_.getValue("deviceId").value_or("");
    std::lock_guard lock(mutex_);
    deviceId_ = value;
    deviceIdLoaded_ = true;
    return deviceId_;
}

void BusinessData::setDeviceId(const std::string& deviceId) {
    userInfoFile_.setValue("deviceId", deviceId);
    std::lock_guard lock(mutex_);
    deviceId_ = deviceId;
    deviceIdLoaded_ = true;
}

std::string BusinessData::getToken() { return userInfoFile_.getValue("token").value_or(""); }
void BusinessData::setToken(const std::string& token) { userInfoFile_.setValue("token", token); }
std::string BusinessData::getUserId() { return userInfoFile_.getValue("userId").value_or(""); }

void BusinessData::setUserId(const std::string& userId) {
    userInfoFile_.setValue("userId", userId);
    if (!userId.empty()) {
        std::lock_guard lock(mutex_);
        guestId_.clear();
    }
    ORVO_LOG_INFO(kTag) << "identity_store result=updated identity=" << (userId.empty() ? "none" : "user")
                        << " guest_cleared=" << (userId.empty() ? 0 : 1);
}

std::string BusinessData::getGuestId() const {
    std::lock_guard lock(mutex_);
    return guestId_;
}

void BusinessData::setGuestId(const std::string& guestId) {
    {
        std::lock_guard lock(mutex_);
        guestId_ = guestId;
    }
    if (!guestId.empty()) {
        setUserId("");
    }
}

bool BusinessData::getAutoRun() const {
    const auto value = configFile_.getGeneralInt("auto_run");
    return value.has_value() && *value != 0;
}

void BusinessData::setAutoRun(bool autoRun) { configFile_.setGeneralValue("auto_run", autoRun ? "1" : "0"); }
std::string BusinessData::getWallpaperMd5() { return configFile_.getValue("wallpaper_md5").value_or(""); }
void BusinessData::setWallpaperMd5(const std::string& md5) { configFile_.setValue("wallpaper_md5", md5); }

std::string BusinessData::getSystemId() {
    {
        std::lock_guard lock(mutex_);
        if (!systemId_.empty()) {
            return systemId_;
        }
    }
    const std::string value = platform::readDmiProductUuid();
    std::lock_guard lock(mutex_);
    systemId_ = value;
    return systemId_;
}

std::string BusinessData::loadDeviceUuid(bool refresh) {
    if (refresh) {
        const std::string stored = configFile_.getValue("uuid").value_or("");
        std::lock_guard lock(mutex_);
        deviceUuid_ = stored;
        deviceUuidLoaded_ = true;
        if (!deviceUuid_.empty()) {
            ORVO_LOG_INFO(kTag) << "device_uuid_load result=success source=persistent action=reused";
            return deviceUuid_;
        }
    }
    std::unique_lock lock(mutex_);
    if (!deviceUuidLoaded_) {
        lock.unlock();
        const std::string stored = configFile_.getValue("uuid").value_or("");
        lock.lock();
        deviceUuid_ = stored;
        deviceUuidLoaded_ = true;
    }
    if (deviceUuid_.empty()) {
        ORVO_LOG_WARN(kTag) << "device_uuid_load result=missing action=create";
        deviceUuid_ = newUuid();
        const std::string created = deviceUuid_;
        lock.unlock();
        configFile_.setGeneralValue("uuid", created);
        ORVO_LOG_INFO(kTag) << "device_uuid_load result=success source=generated action=created persisted=true";
        return created;
    }
    return deviceUuid_;
}

std::string BusinessData::readDeviceUuid() {
    {
        std::lock_guard lock(mutex_);
        if (!deviceUuid_.empty()) {
            return deviceUuid_;
        }
    }
    const std::string stored = configFile_.getValue("uuid").value_or("");
    std::lock_guard lock(mutex_);
    deviceUuid_ = stored;
    if (!deviceUuid_.empty()) {
        ORVO_LOG_INFO(kTag) << "device_uuid_read result=success source=persistent action=reused";
        return deviceUuid_;
    }
    ORVO_LOG_WARN(kTag) << "device_uuid_read result=missing action=create";
    deviceUuid_ = newUuid();
    ORVO_LOG_INFO(kTag) << "device_uuid_read result=success source=generated action=created persisted=false";
    return deviceUuid_;
}

void BusinessData::setDeviceUuid(const std::string& uuid) {
    {
        std::lock_guard lock(mutex_);
        deviceUuid_ = uuid;
        deviceUuidLoaded_ = true;
    }
    configFile_.setGeneralValue("uuid", uuid);
}

void BusinessData::resetDeviceUuid() {
    const std::string uuid = newUuid();
    setDeviceUuid(uuid);
    ORVO_LOG_INFO(kTag) << "device_uuid_reset result=success";
}

std::string BusinessData::getInstallChannel() const { return shared::environment::getInstallChannel(); }
std::string BusinessData::getLastInstallChannel() const { return shared::environment::getLastInstallChannel(); }
std::string BusinessData::getProductShortName() const { return shared::business_api::productShortName(); }

}  // namespace shared::business_state
