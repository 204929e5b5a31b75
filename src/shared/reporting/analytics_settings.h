#pragma once

// Where usage events go and with which project keys. Every value has a
// built-in default (the production deployment); a program or a test may
// replace them before reporting starts, in code or from an INI file.
//
// Thread-safe: readers get a copy taken under a mutex.

#include <filesystem>
#include <string>

namespace shared::reporting {

struct AnalyticsSettings {
    // App keys of the production and the test project (base64 text; the
    // first decoded byte selects the backend region).
    std::string productionAppKey;
    std::string testAppKey;
    // Base address of the analytics backend ("https://host[:port]", no
    // trailing "/"); empty uses the built-in address of the key's region.
    std::string apiBaseUrl;
    // PEM bundle of trusted CA certificates; empty = the system bundle.
    std::string caBundle;
};

AnalyticsSettings defaultAnalyticsSettings();
AnalyticsSettings currentAnalyticsSettings();
void setAnalyticsSettings(const AnalyticsSettings& settings);

// Applies the keys present in section "Analytics" ("production_app_key",
// "test_app_key", "api_base_url", "ca_bundle") on top of the current
// settings. False when the file cannot be read; the settings stay unchanged.
bool applyAnalyticsSettingsFile(const std::filesystem::path& iniFile);

}  // namespace shared::reporting
