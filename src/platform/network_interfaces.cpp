#include "platform/network_interfaces.h"

#include <arpa/inet.h>
#include <cstdio>
#include <fstream>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <unordered_map>

namespace platform {

namespace {

// A whole field of hexadecimal digits that fits 32 bits (leading zeros allowed).
bool parseHex32(const std::string& text, std::uint32_t& value) {
    if (text.empty()) return false;
    std::uint64_t result = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return false;
        result = result * 16 + static_cast<std::uint64_t>(digit);
        if (result > 0xffffffffULL) return false;
    }
    value = static_cast<std::uint32_t>(result);
    return true;
}

std::string formatMac(const unsigned char* bytes) {
    char text[18];
    std::snprintf(text, sizeof(text), "%02X:%02X:%02X:%02X:%02X:%02X", bytes[0], bytes[1], bytes[2], bytes[3],
                  bytes[4], bytes[5]);
    return text;
}

std::string readRouteFile() {
    std::ifstream file("/proc/net/route");
    if (!file) return {};
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

}  // namespace

std::string socketAddressText(const sockaddr* address) {
    if (address == nullptr) return {};
    char buffer[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET) {
        const auto* in4 = reinterpret_cast<const sockaddr_in*>(address);
        if (inet_ntop(AF_INET, &in4->sin_addr, buffer, sizeof(buffer))) return buffer;
    } else if (address->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
        if (inet_ntop(AF_INET6, &in6->sin6_addr, buffer, sizeof(buffer))) return buffer;
    }
    return {};
}

std::vector<std::pair<std::string, std::string>> parseIpv4DefaultGateways(std::string_view routeTable) {
    std::vector<std::pair<std::string, std::string>> routes;
    std::istringstream lines{std::string(routeTable)};
    std::string line;
    std::getline(lines, line);  // header
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name, destinationText, gatewayText, flagsText;
        if (!(fields >> name >> destinationText >> gatewayText >> flagsText)) continue;
        std::uint32_t destination, gateway, flags;
        if (!parseHex32(destinationText, destination) || !parseHex32(gatewayText, gateway) ||
            !parseHex32(flagsText, flags))
            continue;
        if (destination != 0 || gateway == 0 || !(flags & RTF_GATEWAY)) continue;
        // The kernel prints the address in the machine's byte order, which
        // is exactly the in_addr layout.
        in_addr address{};
        address.s_addr = gateway;
        char text[INET_ADDRSTRLEN] = {};
        if (inet_ntop(AF_INET, &address, text, sizeof(text))) routes.emplace_back(name, text);
    }
    return routes;
}

bool enumerateNetworkInterfaces(std::vector<NetworkInterfaceInfo>& interfaces) {
    interfaces.clear();
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return false;
    std::unordered_map<std::string, std::size_t> positions;
    for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_name == nullptr) continue;
        const std::string name = entry->ifa_name;
        auto [position, inserted] = positions.emplace(name, interfaces.size());
        if (inserted) {
            NetworkInterfaceInfo info;
            info.name = name;
            info.displayName = name;
            info.index = ::if_nametoindex(name.c_str());
            interfaces.push_back(std::move(info));
        }
        NetworkInterfaceInfo& info = interfaces[position->second];
        info.isUp = info.isUp || (entry->ifa_flags & IFF_UP);
        info.isRunning = info.isRunning || (entry->ifa_flags & IFF_RUNNING);
        if (entry->ifa_addr == nullptr) continue;
        switch (entry->ifa_addr->sa_family) {
        case AF_INET: {
            std::string text = socketAddressText(entry->ifa_addr);
            if (!text.empty()) {
                info.ipv4Addresses.push_back(text);
                info.ipv4Netmasks.push_back(socketAddressText(entry->ifa_netmask));
            }
            break;
        }
        case AF_INET6: {
            std::string text = socketAddressText(entry->ifa_addr);
            if (!text.empty()) info.ipv6Addresses.push_back(text);
            break;
        }
        case AF_PACKET: {
            const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
            info.hardwareType = link->sll_hatype;
            info.macAddress = link->sll_halen >= 6 ? formatMac(link->sll_addr) : std::string();
            break;
        }
        default:
            break;
        }
    }
    ::freeifaddrs(list);
    for (const auto& [name, gateway] : parseIpv4DefaultGateways(readRouteFile())) {
        auto found = positions.find(name);
        if (found != positions.end()) interfaces[found->second].ipv4Gateways.push_back(gateway);
    }
    return true;
}

bool hasActiveIpv4Interface() {
    std::vector<NetworkInterfaceInfo> interfaces;
    if (!enumerateNetworkInterfaces(interfaces)) return false;
    for (const NetworkInterfaceInfo& info : interfaces)
        if (info.isUp && !info.ipv4Addresses.empty()) return true;
    return false;
}

}  // namespace platform
