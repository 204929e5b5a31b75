#pragma once

// The proxy this desktop uses for the business API, as a System-type
// ProxyConfig: a fixed proxy from the desktop or environment, or one that
// the GLib PAC runner (session bus) names for the production base address,
// using NetworkManager's DHCP WPAD address (system bus) for automatic
// discovery. Blocks on D-Bus calls; stateless; any thread. Log tag
// "Proxy.System".

#include <string>
#include <vector>

#include "shared/business/business_api/proxy_config.h"

namespace shared::business_api {

ProxyConfig readSystemProxy();
ProxyConfig resolveProxyViaPac(bool autoDetect, const std::string& pacUrl);
bool lookupSystemProxyForUrl(const std::string& targetUrl, const std::string& pacUrl, bool autoDetect,
                             std::string& entries);
// The first usable proxy URI as a PAC entry ("PROXY host:port").
bool firstProxyFromUriList(const std::vector<std::string>& uris, std::string& entry);
// The first usable proxy of a PAC entry text ("DIRECT; PROXY h:1").
ProxyConfig proxyFromPacEntries(const std::string& entries);

}  // namespace shared::business_api
