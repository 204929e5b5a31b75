#include "server_core/support/wol/wake_on_lan_linux.h"

#include <gtest/gtest.h>

#include "server_core/support/wol/test_network_namespace.h"
#include "tests/support/temp_dir.h"
#include "utils/log/log_test_util.h"

namespace host {
namespace {

// sysfs and /proc/net/route as the kernel writes them for a wired veth0 (a
// "device" link, carrier 1) and a wireless veth1; the veths themselves are real.
class AdapterFacts {
public:
    explicit AdapterFacts(const std::string& carrier) {
        dir.writeFile("net/veth0/address", "aa:bb:cc:dd:ee:01\n");
        dir.writeFile("net/veth0/carrier", carrier + "\n");
        std::filesystem::create_directories(dir / "net/veth0/device");
        dir.writeFile("net/veth1/address", "aa:bb:cc:dd:ee:02\n");
        dir.writeFile("net/veth1/carrier", "1\n");
        std::filesystem::create_directories(dir / "net/veth1/device");
        std::filesystem::create_directories(dir / "net/veth1/wireless");
        // Gateway 10.77.0.2 in network order printed as a host number: 02004D0A.
        dir.writeFile("route",
                      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
                      "veth1\t00000000\t01004D0A\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
                      "garbage line\n"
                      "veth0\t004D0A00\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
                      "veth0\t00000000\t02004D0A\t0003\t0\t0\t0\t00000000\t0\t0\t0\n");
        setAdapterFactRootsForTesting({(dir / "net").string(), (dir / "route").string()});
    }
    ~AdapterFacts() { setAdapterFactRootsForTesting({}); }

    orvo_test::TempDir dir;
};

TEST(WakeOnLanAdapterTest, WiredInterfaceWithMaskAndGateway) {
    if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
    EthernetInterface any, connected, unplugged, unpluggedConnected, filtered;
    std::string local;
    bool supportsWol = true;
    std::string logged;
    const std::string error = testing::runInNetworkNamespace([&] {
        {
            AdapterFacts facts("1");
            local = getLocalIpAddress();
            any = getEthernetInterface("", false);
            connected = getEthernetInterface(local, true);
            filtered = getEthernetInterface("10.77.0.99", false);
            orvo_test::StderrCapture capture;
            supportsWol = networkCardSupportsWol();
            logged = capture.finish();
        }
        AdapterFacts facts("0");
        unplugged = getEthernetInterface("", false);
        unpluggedConnected = getEthernetInterface("", true);
    });
    if (!error.empty()) GTEST_SKIP() << error;
    EXPECT_EQ(local, testing::kNamespaceLocal);
    EXPECT_EQ(any.name, "veth0") << "veth1 is wireless";
    EXPECT_EQ(any.ipv4Address, testing::kNamespaceLocal);
    EXPECT_EQ(any.mask, "255.255.255.0");
    EXPECT_EQ(any.gateway, testing::kNamespacePeer);
    EXPECT_EQ(any.mac, "aa:bb:cc:dd:ee:01");
    EXPECT_TRUE(any.hasMac);
    EXPECT_TRUE(any.connected);
    EXPECT_EQ(connected.name, "veth0");
    EXPECT_TRUE(filtered.name.empty());
    EXPECT_EQ(unplugged.name, "veth0");
    EXPECT_FALSE(unplugged.connected);
    EXPECT_TRUE(unpluggedConnected.name.empty());
    // A veth has no Wake-on-LAN in its driver: the ethtool query fails and says so.
    EXPECT_FALSE(supportsWol);
    EXPECT_NE(logged.find("wol_adapter result=failed operation=query code="), std::string::npos);
    std::string source = "kept";
    EXPECT_FALSE(getWakeSource(source));
    EXPECT_EQ(source, "kept");
}

}  // namespace
}  // namespace host
