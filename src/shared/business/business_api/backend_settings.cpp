#include "shared/business/business_api/backend_settings.h"

#include <fstream>
#include <iterator>
#include <mutex>

#include "utils/system/ini_settings_file.h"

namespace shared::business_api {
namespace {

// The public half of the key the production backend signs replies with.
constexpr const char* kReplyPublicKeyPem =
    "-----BEGIN PUBLIC KEY-----\n"
    "MIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEAz/yWGlHY1s1UDKfeMfXr\n"
    "j3mf4aqwZRYnKFXcmI5CCtxvzTdZVPzirM1ysE3OlfTrBDzrxF3sqPGVLMEqWhi7\n"
    "r5zQN19hTnTzmi4UMTj14WW3YxqFAgizFUppv87+39f196bXR2O3jUPo2pazP1GI\n"
    "xkx2mjHh9jfO+2VhmfRZ7GmIWTbxzoQtOFrQTtMU2set82242G+Kn56hCiA0QpkM\n"
    "RG4x3sWDrupx385UNuuugCAJjnomUZNviHy5lLvhwOcLnPCMaZbvZRC0lw4K3XX3\n"
    "Fg1k+nFtRxvDHod6rvfo1m53BEg0XGCqViR/3mMNa377M/iPWiddM7F/MFd7ISJ1\n"
    "+QIDAQAB\n"
    "-----END PUBLIC KEY-----\n";

std::mutex& settingsMutex() {
    static std::mutex mutex;
    return mutex;
}

BackendSettings& settingsStore() {
    static BackendSettings settings = defaultBackendSettings();
    return settings;
}

}  // namespace

BackendSettings defaultBackendSettings() {
    BackendSettings s;
    s.productionBaseUrl = "https://api.orvo-remote.com";
    s.cdnBaseUrl = "https://api-cdn.orvo-remote.com";
    s.productionConnectIp = "203.0.113.20";
    s.testConnectIp = "203.0.113.21";
    s.lanReportBaseUrl = "https://api-v4.orvo-remote.com";
    s.eventReportBaseUrl = "https://event.orvo-remote.com";
    s.downloadSiteBaseUrl = "https://dl.orvo-remote.com";
    s.signingKey = "yJdAOL0zZ0UWDzVQOYx0pZYI";
    s.pluginSigningKey = "ny6z0MMEIIFPO4uMIdto4LKW";
    s.replyPublicKeyPem = kReplyPublicKeyPem;
    return s;
}

BackendSettings currentBackendSettings() {
    std::lock_guard lock(settingsMutex());
    return settingsStore();
}

void setBackendSettings(const BackendSettings& settings) {
    std::lock_guard lock(settingsMutex());
    settingsStore() = settings;
}

bool applyBackendSettingsFile(const std::filesystem::path& iniFile) {
    // A file that cannot even be looked at (a folder on its path without
    // access, a link loop) is no settings file; it must not stop a program.
    std::error_code error;
    if (!std::filesystem::is_regular_file(iniFile, error)) {
        return false;
    }
    const utils::IniSettingsFile file(iniFile);
    BackendSettings next = currentBackendSettings();
    const auto take = [&file](const char* key, std::string& target) {
        if (auto value = file.getValue("Backend", key)) {
            target = *value;
        }
    };
    take("production_base_url", next.productionBaseUrl);
    take("cdn_base_url", next.cdnBaseUrl);
    take("production_connect_ip", next.productionConnectIp);
    take("test_connect_ip", next.testConnectIp);
    take("primary_connect_ip", next.primaryConnectIp);
    take("cdn_connect_ip", next.cdnConnectIp);
    take("lan_report_base_url", next.lanReportBaseUrl);
    take("event_report_base_url", next.eventReportBaseUrl);
    take("download_site_base_url", next.downloadSiteBaseUrl);
    take("signing_key", next.signingKey);
    take("plugin_signing_key", next.pluginSigningKey);
    take("ca_bundle", next.caBundle);
    if (auto keyFile = file.getValue("Backend", "reply_public_key_file")) {
        std::ifstream in(*keyFile, std::ios::binary);
        if (!in) {
            return false;
        }
        next.replyPublicKeyPem.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    setBackendSettings(next);
    return true;
}

}  // namespace shared::business_api
