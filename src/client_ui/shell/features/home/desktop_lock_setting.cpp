#include "client_ui/shell/features/home/desktop_lock_setting.h"

#include "shared/business/business_state/business_data_paths.h"
#include "utils/system/ini_settings_file.h"

namespace client_ui::home {

bool desktopAutoLockEnabled(const std::filesystem::path& settingsFile) {
    return utils::IniSettingsFile(settingsFile).getInt("global", "auto_lock") == 2;
}

std::filesystem::path desktopLockSettingsFile() {
    return shared::business_state::getBusinessDataPaths().machineDataDirectory / "user_setting.ini";
}

}  // namespace client_ui::home
