#pragma once

// Reads the desktop's proxy settings: GNOME's "org.gnome.system.proxy"
// through GSettings, else (or when GNOME gives nothing usable) the proxy
// variables of the environment. Synchronous, stateless; any thread.

#include <cstdint>
#include <string>

namespace shared::business_api {

enum class DetectedProxyKind : std::uint32_t { None = 0, Http = 1, Https = 2, Socks = 3 };

struct DetectedProxySettings {
    std::uint32_t kind = 0;  // DetectedProxyKind of the fixed proxy
    std::string host;        // an IPv6 literal comes without brackets
    std::uint16_t port = 0;
    std::string bypass;
    std::string pacUrl;
    bool autoDetect = false;
    bool hasManualProxy = false;
};

// Always true; finding no proxy leaves the default record.
bool detectSystemProxySettings(DetectedProxySettings& settings);
// True when the text names a usable proxy; sets kind, host, port and
// hasManualProxy. User information before "@" is dropped.
bool parseProxyUrl(const std::string& text, DetectedProxyKind defaultKind, DetectedProxySettings& settings);

}  // namespace shared::business_api
