#include "server_core/business/session_auth/auto_lock_setting_manager.h"

#include "shared/business/business_state/business_data_paths.h"
#include "utils/log/log.h"

namespace host {
namespace {

constexpr char kTag[] = "Server.Settings";
constexpr char kSection[] = "global";
constexpr char kKey[] = "auto_lock";
constexpr int32_t kEnabled = 2;
constexpr int32_t kDisabled = 1;

}  // namespace

AutoLockSettingManager::AutoLockSettingManager() : settings_(settingsPath()) { loadSetting(); }

std::filesystem::path AutoLockSettingManager::settingsPath() {
    return shared::business_state::getBusinessDataPaths().machineDataDirectory / "user_setting.ini";
}

bool AutoLockSettingManager::readEnabled(const utils::IniSettingsFile& settings) {
    return settings.getInt(kSection, kKey) == kEnabled;
}

void AutoLockSettingManager::loadSetting() {
    enabled_ = readEnabled(settings_);
    ORVO_LOG_INFO(kTag) << "auto_lock_setting result=loaded enabled=" << enabled_.load();
}

bool AutoLockSettingManager::setAutoLock(int32_t value) {
    if (value != kEnabled && value != kDisabled) return false;
    if (!settings_.setInt(kSection, kKey, value)) {
        ORVO_LOG_ERROR(kTag) << "auto_lock_setting result=failed stage=write enabled=" << enabled_.load();
        return false;
    }
    enabled_ = value == kEnabled;
    ORVO_LOG_INFO(kTag) << "auto_lock_setting result=updated enabled=" << enabled_.load();
    return true;
}

}  // namespace host
