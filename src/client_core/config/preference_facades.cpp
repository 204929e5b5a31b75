#include "client_core/config/preference_facades.h"

#include <charconv>

#include "shared/business/environment/environment.h"
#include "utils/system/ini_settings_file.h"

namespace client_core::config {
namespace {

constexpr const char* kSettingCenter = "settingCenter";
constexpr const char* kGlobal = "global";
constexpr const char* kGuestRemind = "guestRemind";
constexpr const char* kPrivacyPromptSection = "privacy_screen_not_set_prompt_";

}  // namespace

std::optional<int32_t> parsePlainInt32(std::string_view text) {
    int32_t value = 0;
    if (text.empty() || text.front() == '+') return std::nullopt;
    const char* end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || ptr != end) return std::nullopt;
    return value;
}

int SettingCenterPreferences::intValue(const std::string& key, int fallback) const {
    return store_->getInt(kSettingCenter, key).value_or(fallback);
}

void SettingCenterPreferences::setIntValue(const std::string& key, int value) {
    store_->setInt(kSettingCenter, key, value);
}

bool GlobalPreferences::boolValue(const std::string& key, bool fallback) const {
    return store_->getBool(kGlobal, key).value_or(fallback);
}

void GlobalPreferences::setBool(const char* key, bool value) { store_->setBool(kGlobal, key, value); }

int GlobalPreferences::remoteAssistGuideStep(int fallback, bool* stored) const {
    const auto value = store_->getInt(kGlobal, "remoteassist_guide_step");
    if (stored) *stored = value.has_value();
    return value.value_or(fallback);
}

void GlobalPreferences::setRemoteAssistGuideStep(int value) { store_->setInt(kGlobal, "remoteassist_guide_step", value); }

float GlobalPreferences::volume(float fallback) const { return store_->getFloat(kGlobal, "volume").value_or(fallback); }

void GlobalPreferences::setVolume(float value) { store_->setDouble(kGlobal, "volume", static_cast<double>(value)); }

std::string GlobalPreferences::trustedWebAppDomain(const std::string& fallback) const {
    return store_->getString(kGlobal, "trusted_web_app_domain").value_or(fallback);
}

void GlobalPreferences::setTrustedWebAppDomain(const std::string& value) {
    store_->setString(kGlobal, "trusted_web_app_domain", value);
}

int64_t GlobalPreferences::trustedWebAppDomainLastFetch() const {
    return store_->getInt64(kGlobal, "trusted_web_app_domain_last_fetch").value_or(0);
}

void GlobalPreferences::setTrustedWebAppDomainLastFetch(int64_t value) {
    store_->setInt64(kGlobal, "trusted_web_app_domain_last_fetch", value);
}

int64_t GuestRemindPreferences::lastRemindTime() const { return store_->getInt64(kGuestRemind, "lastTime").value_or(0); }
void GuestRemindPreferences::setLastRemindTime(int64_t value) { store_->setInt64(kGuestRemind, "lastTime", value); }
bool GuestRemindPreferences::dayRemind() const { return store_->getBool(kGuestRemind, "dayRemind").value_or(false); }
void GuestRemindPreferences::setDayRemind(bool value) { store_->setBool(kGuestRemind, "dayRemind", value); }
bool GuestRemindPreferences::controlledRemind() const {
    return store_->getBool(kGuestRemind, "controledRemind").value_or(false);
}
void GuestRemindPreferences::setControlledRemind(bool value) { store_->setBool(kGuestRemind, "controledRemind", value); }

std::vector<int> RemoteBootPreferences::remoteBootTimeouts(const std::string& group) const {
    std::vector<int> values;
    if (!isOpen()) return values;
    const std::string text = store_->getString(group, "remote_boot_timeout").value_or(std::string());
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        if (const auto value = parsePlainInt32(std::string_view(text).substr(start, end - start))) {
            values.push_back(*value);
        }
        start = end + 1;
    }
    return values;
}

void RemoteBootPreferences::setRemoteBootTimeouts(const std::string& group, const std::vector<int>& values) {
    std::string text;
    for (size_t i = 0; i < values.size(); ++i) text += (i ? "," : "") + std::to_string(values[i]);
    if (isOpen()) store_->setString(group, "remote_boot_timeout", text);
}

bool RemoteBootPreferences::closeRemoteBootGuide(const std::string& group) const {
    return isOpen() && store_->getInt(group, "CloseRemoteBootGuide").value_or(0) > 0;
}

void RemoteBootPreferences::setCloseRemoteBootGuide(const std::string& group, int value) {
    if (isOpen()) store_->setInt(group, "CloseRemoteBootGuide", value);
}

bool PrivacyScreenPromptStore::markConnectionSeen(const std::string& deviceId) {
    const bool seen = flag(deviceId, "connection_seen");
    setFlag(deviceId, "connection_seen", true);
    return seen;
}

bool PrivacyScreenPromptStore::flag(const std::string& deviceId, const std::string& key) const {
    if (deviceId.empty() || path_.empty()) return false;
    const utils::IniSettingsFile file(path_);
    const auto value = file.getInt(kPrivacyPromptSection + deviceId, key);
    return value.has_value() && *value != 0;
}

void PrivacyScreenPromptStore::setFlag(const std::string& deviceId, const std::string& key, bool value) {
    if (deviceId.empty() || path_.empty()) return;
    utils::IniSettingsFile file(path_);
    file.setInt(kPrivacyPromptSection + deviceId, key, value ? 1 : 0);
}

FileTransferLastFolder FileTransferWindowPreferences::lastFolder(const std::string& group) const {
    return {store_->getString(group, "lastFolderName").value_or(std::string()),
            store_->getString(group, "lastFolderPath").value_or(std::string())};
}

void FileTransferWindowPreferences::setLastFolder(const std::string& group, const FileTransferLastFolder& folder) {
    store_->setString(group, "lastFolderName", folder.name);
    store_->setString(group, "lastFolderPath", folder.path);
}

double FileTransferWindowPreferences::topStretchFactor(const std::string& group, bool* stored) const {
    const auto value = store_->getDouble(group, "top_strench_factor");
    if (stored) *stored = value.has_value();
    return value.value_or(0.0);
}

void FileTransferWindowPreferences::setTopStretchFactor(const std::string& group, double value) {
    store_->setDouble(group, "top_strench_factor", value);
}

int FileTransferWindowPreferences::updateWindFeature(const std::string& group) const {
    return store_->getInt(group, "updateWindFeature").value_or(0);
}

void FileTransferWindowPreferences::setUpdateWindFeature(const std::string& group, int value) {
    store_->setInt(group, "updateWindFeature", value);
}

bool isReportTestEnvironment() { return shared::environment::isReportTestEnvironment(); }

}  // namespace client_core::config
