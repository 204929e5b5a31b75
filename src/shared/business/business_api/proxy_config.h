#pragma once

// The machine-wide proxy settings record (see network_proxy_manager.h).

#include <cstdint>
#include <string>

namespace shared::business_api {

enum class ProxySettingType : std::int32_t { None = 0, System = 1, Manual = 2 };
enum class ProxyType : std::int32_t { Http = 0, Https = 1, Socks5 = 2 };
enum class ProxyManagerMode : std::int32_t { ReadOnly = 0, Writable = 1 };

struct ProxyConfig {
    std::int32_t settingType = 0;  // ProxySettingType
    std::int32_t type = 0;         // ProxyType
    std::string host;
    std::uint16_t port = 0;        // 0 = unset
    std::string username;          // empty = no proxy authentication
    std::string password;          // in the clear in memory only
    std::string bypass;            // hosts reached directly, as entered

    // A proxy is configured: a setting other than None with a host and a port.
    bool isConfigured() const {
        return settingType != static_cast<std::int32_t>(ProxySettingType::None) && !host.empty() && port != 0;
    }
};

// "%s://%s:%u" with the scheme http, https or socks5h ("http" for another
// type); empty when no proxy is configured. Credentials never appear in it.
std::string buildProxyUrl(const ProxyConfig& config);

}  // namespace shared::business_api
