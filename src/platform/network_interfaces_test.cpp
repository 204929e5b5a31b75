#include "platform/network_interfaces.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cctype>
#include <fstream>
#include <netinet/in.h>

namespace {

using namespace platform;

TEST(NetworkInterfaces, LoopbackIsListedAndCounts) {
    std::vector<NetworkInterfaceInfo> interfaces;
    ASSERT_TRUE(enumerateNetworkInterfaces(interfaces));
    const NetworkInterfaceInfo* loopback = nullptr;
    for (const auto& info : interfaces) {
        if (info.name == "lo") loopback = &info;
        EXPECT_EQ(info.ipv4Addresses.size(), info.ipv4Netmasks.size()) << info.name;
        // The link address as the kernel shows it in sysfs, lo's six zero
        // bytes included.
        std::ifstream sysfs("/sys/class/net/" + info.name + "/address");
        std::string shown;
        if (std::getline(sysfs, shown) && shown.size() == 17) {
            for (char& c : shown) c = char(std::toupper(static_cast<unsigned char>(c)));
            EXPECT_EQ(info.macAddress, shown) << info.name;
        }
    }
    ASSERT_NE(loopback, nullptr);
    EXPECT_EQ(loopback->displayName, "lo");
    EXPECT_TRUE(loopback->isUp);
    EXPECT_NE(loopback->index, 0u);
    ASSERT_FALSE(loopback->ipv4Addresses.empty());
    EXPECT_EQ(loopback->ipv4Addresses[0], "127.0.0.1");
    EXPECT_EQ(loopback->ipv4Netmasks[0], "255.0.0.0");
    EXPECT_TRUE(hasActiveIpv4Interface());
}

TEST(NetworkInterfaces, DefaultRoutesFromTheRouteTable) {
    // Gateways are printed in the machine's byte order; build the fixture
    // the same way so that it holds on any endianness.
    auto hex = [](const char* dotted) {
        in_addr address{};
        inet_pton(AF_INET, dotted, &address);
        char text[9];
        snprintf(text, sizeof(text), "%08X", address.s_addr);
        return std::string(text);
    };
    std::string table = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\n";
    table += "eth0\t00000000\t" + hex("192.168.1.1") + "\t0003\t0\t0\t0\t00000000\n";
    table += "eth0\t00000000\t" + hex("192.168.1.254") + "\t0003\t0\t0\t100\t00000000\n";
    table += "eth0\t0001A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\n";    // network route
    table += "wlan0\t00000000\t00000000\t0001\t0\t0\t0\t00000000\n";   // on-link default
    table += "wlan0\t00000000\t" + hex("10.0.0.1") + "\t0001\t0\t0\t0\t00000000\n";  // no RTF_GATEWAY
    table += "eth1\t0000000G\t" + hex("10.0.0.2") + "\t0003\t0\t0\t0\t00000000\n";   // not hex
    table += "eth1\t000000000\t" + hex("10.0.0.3") + "\t0003\t0\t0\t0\t00000000\n";  // nine digits still fit
    table += "eth1\t100000000\t" + hex("10.0.0.4") + "\t0003\t0\t0\t0\t00000000\n";  // above 32 bits
    table += "eth2\t00000000\n";                                                      // short line
    std::string lower = hex("175.160.9.255");
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    table += "eth3\t00000000\t" + lower + "\t0003\t0\t0\t0\t00000000\n";  // lowercase digits a..f and 9
    table += "eth3\t00000000\tFFFFFFFF\t0003\t0\t0\t0\t00000000\n";       // the largest that fits
    auto routes = parseIpv4DefaultGateways(table);
    std::vector<std::pair<std::string, std::string>> expected = {
        {"eth0", "192.168.1.1"}, {"eth0", "192.168.1.254"}, {"eth1", "10.0.0.3"},
        {"eth3", "175.160.9.255"}, {"eth3", "255.255.255.255"}};
    EXPECT_EQ(routes, expected);
}

TEST(NetworkInterfaces, AddressText) {
    EXPECT_EQ(socketAddressText(nullptr), "");
    sockaddr_in6 in6{};
    in6.sin6_family = AF_INET6;
    inet_pton(AF_INET6, "fe80::1", &in6.sin6_addr);
    in6.sin6_scope_id = 2;
    EXPECT_EQ(socketAddressText(reinterpret_cast<sockaddr*>(&in6)), "fe80::1");
    sockaddr unknown{};
    unknown.sa_family = AF_UNIX;
    EXPECT_EQ(socketAddressText(&unknown), "");
}

}  // namespace
