/*
 * Reads the stored choice once at load and afterwards answers from memory, so the file is touched
 * again only when the choice changes.
 */
#include "server_core/foundation/connection/punch_mode_setting_manager.h"

#include "shared/business/business_state/business_data_paths.h"
#include "utils/log/log.h"
#include "utils/system/ini_settings_file.h"

namespace host {
namespace {

constexpr char kTag[] = "Server.Settings";
constexpr char kSection[] = "global";
constexpr char kKey[] = "lite_punch_enabled";

}  // namespace

// Constructor and destructor are defined here because the header only forward-declares
// IniSettingsFile, and unique_ptr needs the complete type to delete it.
PunchModeSettingManager::PunchModeSettingManager() = default;
PunchModeSettingManager::~PunchModeSettingManager() = default;

void PunchModeSettingManager::load() {
    settings_ = std::make_unique<utils::IniSettingsFile>(
        shared::business_state::getBusinessDataPaths().machineDataDirectory / "user_setting.ini");
    const std::optional<int32_t> value = settings_->getInt(kSection, kKey);
    enabled_ = !value || *value != 0;
    loaded_ = true;
    ORVO_LOG_INFO(kTag) << "punch_mode_setting result=initialized enabled=" << (enabled_ ? 1 : 0);
}

void PunchModeSettingManager::setLitePunchEnabled(bool enabled) {
    if (settings_) settings_->setInt(kSection, kKey, enabled ? 1 : 0);
    enabled_ = enabled;
    // Set even without a file, so a choice made before load still counts as known to callers that
    // ask loaded().
    loaded_ = true;
    ORVO_LOG_INFO(kTag) << "punch_mode_setting result=updated enabled=" << (enabled ? 1 : 0)
                        << " persisted=" << (settings_ ? 1 : 0);
}

}  // namespace host
