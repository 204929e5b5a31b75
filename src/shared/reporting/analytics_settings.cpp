/*
 * Holds one process-wide settings value behind a mutex: reads copy it out and writes replace it
 * whole. Applying an INI file starts from a copy of the current value, overwrites the fields the
 * file names and stores the result, so values set earlier in code survive unless the file names
 * them.
 */
#include "shared/reporting/analytics_settings.h"

#include <mutex>

#include "utils/system/ini_settings_file.h"

namespace shared::reporting {
namespace {

std::mutex& settingsMutex() {
    static std::mutex mutex;
    return mutex;
}

// Built from the defaults on first use; callers hold settingsMutex() for as long as they use the
// reference.
AnalyticsSettings& settingsSlot() {
    static AnalyticsSettings settings = defaultAnalyticsSettings();
    return settings;
}

}  // namespace

AnalyticsSettings defaultAnalyticsSettings() {
    AnalyticsSettings settings;
    settings.productionAppKey = "AG6nom1jtKOhO3TsaMZaIKRk";
    settings.testAppKey = "EG5ewn6piSKbK3NwuPVxoMBa";
    return settings;
}

AnalyticsSettings currentAnalyticsSettings() {
    std::lock_guard lock(settingsMutex());
    return settingsSlot();
}

void setAnalyticsSettings(const AnalyticsSettings& settings) {
    std::lock_guard lock(settingsMutex());
    settingsSlot() = settings;
}

bool applyAnalyticsSettingsFile(const std::filesystem::path& iniFile) {
    std::error_code ec;
    // With the error_code overload a missing path or a folder gives false here instead of an
    // exception.
    if (!std::filesystem::is_regular_file(iniFile, ec)) return false;
    utils::IniSettingsFile file(iniFile);
    AnalyticsSettings settings = currentAnalyticsSettings();
    auto apply = [&file](const char* key, std::string& target) {
        if (auto value = file.getValue("Analytics", key)) target = *value;
    };
    apply("production_app_key", settings.productionAppKey);
    apply("test_app_key", settings.testAppKey);
    apply("api_base_url", settings.apiBaseUrl);
    apply("ca_bundle", settings.caBundle);
    setAnalyticsSettings(settings);
    return true;
}

}  // namespace shared::reporting
