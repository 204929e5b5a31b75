#pragma once

// Asks the LAN router who it is: the router plugin's multicast search, and
// the model lookup that runs seven probes at once (SSDP with the device
// description, three router web pages, an H3C query, a JSON-RPC broadcast
// and a CGI page) and keeps the first answer.
//
// Every LAN read is bounded in time and size: a host on the LAN can delay a
// lookup by at most the limits below, never hold the calling thread or fill
// the memory.
//
// Threading: blocking calls for any thread; lookupRouterModel starts seven
// threads and returns after all have ended.

#include <chrono>
#include <optional>
#include <string>

#include "shared/business/business_api/zrb_device_records.h"

namespace host {

inline constexpr int kMaxLanDatagrams = 32;                           // per receive loop
inline constexpr std::chrono::milliseconds kLanReceiveBudget{3000};   // per receive loop
inline constexpr std::size_t kMaxDescriptionBytes = 256 * 1024;       // SSDP device description
inline constexpr std::size_t kMaxRouterPageBytes = 512 * 1024;        // router web pages
inline constexpr std::chrono::milliseconds kDescriptionBudget{2000};  // connect plus reads

std::optional<shared::business_api::RuDozData> lookupRudozByUdp(const std::string& gateway);
std::string lookupRouterModel(const std::string& gateway);

// The probes and their text helpers, for the lookup and its tests.
std::string searchSsdp(const std::string& gateway);
std::string searchDeviceInfo(const std::string& gateway, bool extended);
std::string searchWnmCheck(const std::string& gateway);
std::string searchCgiWeb(const std::string& gateway);
std::string searchUdpH3c(const std::string& gateway);
std::string searchUdpBroadcast(const std::string& gateway);
std::string routerHttpGet(const std::string& url, int maxRedirects, int timeoutSeconds);
std::string extractHttpHeader(const std::string& text, const std::string& name);
std::string extractXmlElement(const std::string& text, const std::string& name);
std::string extractReplyField(const std::string& text, const std::string& key);
// The model a CGI page names, by its three patterns in order; empty when none matches.
std::string matchCgiModel(const std::string& body);
// Host, port text and path of an SSDP LOCATION value; false without "://".
bool splitLocation(const std::string& location, std::string& host, std::string& port, std::string& path);

}  // namespace host
