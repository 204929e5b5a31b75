#pragma once

// The machine's network interfaces with their addresses and IPv4 default
// gateways, read fresh from getifaddrs and "/proc/net/route" on each call.
// Stateless and thread-safe; no logging.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct sockaddr;

namespace platform {

struct NetworkInterfaceInfo {
    std::string name;
    std::string displayName;
    std::string macAddress;  // "AA:BB:CC:DD:EE:FF", empty without a 6-byte link-layer address
    std::vector<std::string> ipv4Addresses;
    std::vector<std::string> ipv4Netmasks;  // same positions as ipv4Addresses; "" when unknown
    std::vector<std::string> ipv4Gateways;  // default routes through this interface, file order
    std::vector<std::string> ipv6Addresses;
    std::uint32_t index = 0;
    std::uint32_t hardwareType = 0;  // ARPHRD_* of the link-layer entry, 0 without one
    bool isUp = false;
    bool isRunning = false;
};

// False only when getifaddrs fails (the list is then empty). One record per
// name, in the order names first appear.
bool enumerateNetworkInterfaces(std::vector<NetworkInterfaceInfo>& interfaces);

// True when some interface is up with an IPv4 address (loopback counts).
bool hasActiveIpv4Interface();

// Numeric text of an IPv4 or IPv6 address; empty for null or other families.
std::string socketAddressText(const sockaddr* address);

// The IPv4 default routes of a "/proc/net/route" text as (interface,
// dotted gateway) pairs in file order. Malformed lines are skipped.
std::vector<std::pair<std::string, std::string>> parseIpv4DefaultGateways(std::string_view routeTable);

}  // namespace platform
