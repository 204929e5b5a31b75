#pragma once

// Where the business backend is and how requests to it are signed and
// replies verified. Every value has a built-in default (the production
// deployment); a program or a test may replace them before the business API
// starts, either in code or from an INI file.
//
// Thread-safe: the current settings are copied under a mutex; readers get a
// snapshot and never see a half-written record.

#include <filesystem>
#include <string>

namespace shared::business_api {

struct BackendSettings {
    // Base addresses: "https://" and the host (and port), no trailing "/".
    std::string productionBaseUrl;
    std::string cdnBaseUrl;
    // IPv4 address that the third base address connects to instead of
    // resolving the production host (production and test deployment).
    std::string productionConnectIp;
    // Connect addresses of the first two base addresses; empty (the
    // default) resolves their hosts normally.
    std::string primaryConnectIp;
    std::string cdnConnectIp;
    std::string testConnectIp;
    // Whole-address hosts: the IPv4-only production address (LAN report)
    // and the event-report service.
    std::string lanReportBaseUrl;
    std::string eventReportBaseUrl;
    // The maker's download site, where its web pages (agreements, privacy
    // policy, official site) lie.
    std::string downloadSiteBaseUrl;
    // HMAC-SHA256 keys of the request signature (24 ASCII letters/digits).
    std::string signingKey;
    std::string pluginSigningKey;
    // RSA public key (PEM, SubjectPublicKeyInfo) of the backend's reply signature.
    std::string replyPublicKeyPem;
    // PEM bundle of trusted CA certificates; empty = the system bundle.
    std::string caBundle;
};

BackendSettings defaultBackendSettings();
BackendSettings currentBackendSettings();
void setBackendSettings(const BackendSettings& settings);

// Applies the keys present in section "Backend" of an INI file on top of the
// current settings ("production_base_url", "cdn_base_url",
// "production_connect_ip", "test_connect_ip", "primary_connect_ip",
// "cdn_connect_ip", "lan_report_base_url",
// "event_report_base_url", "download_site_base_url", "signing_key", "plugin_signing_key",
// "reply_public_key_file", "ca_bundle"). False when the file cannot be read;
// the settings are then unchanged.
bool applyBackendSettingsFile(const std::filesystem::path& iniFile);

}  // namespace shared::business_api
