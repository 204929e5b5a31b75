#include "shared/business/environment/environment.h"

#include <memory>

#include "shared/business/business_state/business_data_paths.h"
#include "utils/system/ini_settings_file.h"

namespace shared::environment {
namespace {

utils::IniSettingsFile& globalConfigFile() {
    static utils::IniSettingsFile file(shared::business_state::getBusinessDataPaths().machineDataDirectory /
                                       "global_config.ini");
    return file;
}

std::string readInstallValue(const char* key, const char* fallback) {
    const utils::IniSettingsFile file(shared::business_state::getBusinessDataPaths().machineDataDirectory /
                                      "install_config.ini");
    return file.getValue("Install", key).value_or(fallback);
}

}  // namespace

bool isGlobalLanguage() { return globalConfigFile().getValue("General", "global_language").value_or("") == "1"; }

void setGlobalLanguage(bool global) { globalConfigFile().setValue("General", "global_language", global ? "1" : "0"); }

int getLanguageOption() {
    const std::string value = globalConfigFile().getValue("General", "LanguageOption").value_or("");
    if (value.size() == 1 && value[0] >= '1' && value[0] <= '4') {
        return value[0] - '0';
    }
    return 0;
}

void setLanguageOption(unsigned option) {
    if (option <= 4) {
        globalConfigFile().setValue("General", "LanguageOption", std::to_string(option));
    }
}

std::string brandLogoResource() { return isGlobalLanguage() ? "brand/ic_main_logo_en" : "brand/main_logo"; }
std::string aboutLogoResource() { return "brand/about_logo"; }
std::string upgradeLogoResource() { return "upgrade/upgrade_logo"; }

std::string getInstallChannel() {
    static const std::string value = readInstallValue("Channel", "");
    return value;
}

std::string getLastInstallChannel() {
    static const std::string value = readInstallValue("LastChannel", "nochannel");
    return value;
}

bool isReportTestEnvironment() {
    static const bool value = readInstallValue("report_test_env", "") == "true";
    return value;
}

bool isOpsChannel(const std::string& channel) {
    static constexpr std::string_view kCpaDev = "morvane_cpa_dev";
    if (channel.size() > 14 && channel.compare(channel.size() - kCpaDev.size(), kCpaDev.size(), kCpaDev) == 0) {
        return true;
    }
    if (channel.size() < 7 || channel.compare(0, 7, "support") != 0) {
        return false;
    }
    for (size_t i = 7; i < channel.size(); ++i) {
        if (channel[i] < '0' || channel[i] > '9') {
            return false;
        }
    }
    return true;
}

int getSoftwareVersionType() { return 0; }
std::string getChannelOverride() { return {}; }

}  // namespace shared::environment
