#include "platform/network_interfaces.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cctype>
#include <fstream>
#include <iterator>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace {

using namespace platform;

std::string readFirstLine(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

TEST(NetworkInterfaces, LoopbackIsListedAndCounts) {
    std::vector<NetworkInterfaceInfo> interfaces;
    ASSERT_TRUE(enumerateNetworkInterfaces(interfaces));
    std::ifstream routeFile("/proc/net/route");
    const std::string routeTable{std::istreambuf_iterator<char>(routeFile), std::istreambuf_iterator<char>()};
    const auto routes = parseIpv4DefaultGateways(routeTable);
    const NetworkInterfaceInfo* loopback = nullptr;
    for (const auto& info : interfaces) {
        if (info.name == "lo") loopback = &info;
        EXPECT_EQ(info.ipv4Addresses.size(), info.ipv4Netmasks.size()) << info.name;
        // Index, link type and the up flag as sysfs shows them; a link that
        // is down does not run.
        const std::string folder = "/sys/class/net/" + info.name + "/";
        EXPECT_EQ(std::to_string(info.index), readFirstLine(folder + "ifindex")) << info.name;
        EXPECT_EQ(std::to_string(info.hardwareType), readFirstLine(folder + "type")) << info.name;
        const bool up = (std::stoul(readFirstLine(folder + "flags"), nullptr, 16) & IFF_UP) != 0;
        EXPECT_EQ(info.isUp, up) << info.name;
        if (!up) {
            EXPECT_FALSE(info.isRunning) << info.name;
        }
        std::vector<std::string> gateways;
        for (const auto& [name, gateway] : routes) {
            if (name == info.name) gateways.push_back(gateway);
        }
        EXPECT_EQ(info.ipv4Gateways, gateways) << info.name;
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
    EXPECT_TRUE(loopback->isRunning);
    if (readFirstLine("/proc/sys/net/ipv6/conf/lo/disable_ipv6") == "0") {
        EXPECT_EQ(loopback->ipv6Addresses, std::vector<std::string>{"::1"});
    }
    EXPECT_NE(loopback->index, 0u);
    ASSERT_FALSE(loopback->ipv4Addresses.empty());
    EXPECT_EQ(loopback->ipv4Addresses[0], "127.0.0.1");
    EXPECT_EQ(loopback->ipv4Netmasks[0], "255.0.0.0");
    EXPECT_TRUE(hasActiveIpv4Interface());
}

// Each link as "name:up|down[,running],<IPv4 count>", then whether any
// link counts as active.
std::string describeLinks() {
    std::vector<NetworkInterfaceInfo> interfaces;
    if (!enumerateNetworkInterfaces(interfaces)) return "failed";
    std::string text;
    for (const auto& info : interfaces) {
        text += info.name + ":" + (info.isUp ? "up" : "down") + (info.isRunning ? ",running," : ",") +
                std::to_string(info.ipv4Addresses.size()) + " ";
    }
    return text + (hasActiveIpv4Interface() ? "active" : "inactive");
}

// In a network namespace of its own: a loopback with an address but down,
// and a link that is up without a carrier (one end of a pair whose other end
// is down). Only an up link with an IPv4 address is active.
TEST(NetworkInterfaces, UpRunningAndActiveInANamespaceOfItsOwn) {
    if (geteuid() != 0) GTEST_SKIP() << "a network namespace needs root";
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipeFds[0]);
        std::string text;
        if (unshare(CLONE_NEWNET) != 0) {
            text = "no namespace";
        } else if (std::system("ip link add va type veth peer name vb && ip link set va up && "
                               "ip addr add 127.0.0.1/8 dev lo") != 0) {
            text = "no veth pair";
        } else {
            text = describeLinks() + "\n";
            if (std::system("ip link set lo up") == 0) text += describeLinks();
        }
        const ssize_t written = write(pipeFds[1], text.data(), text.size());
        _exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
    }
    close(pipeFds[1]);
    std::string text;
    char buffer[512];
    for (ssize_t count; (count = read(pipeFds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, count);
    close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (text == "no namespace" || text == "no veth pair") GTEST_SKIP() << text;
    EXPECT_EQ(text,
              "lo:down,1 vb:down,0 va:up,0 inactive\n"
              "lo:up,running,1 vb:down,0 va:up,0 active");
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
    table += "eth0\t0002A8C0\t" + hex("192.168.1.2") + "\t0003\t0\t0\t0\t00FFFFFF\n";  // a network via a gateway
    table += "wlan0\t00000000\t00000000\t0003\t0\t0\t0\t00000000\n";  // a gateway flag on no gateway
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
