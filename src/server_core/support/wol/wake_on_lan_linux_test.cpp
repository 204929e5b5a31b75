#include "server_core/support/wol/wake_on_lan_linux.h"

#include <gtest/gtest.h>

#include "server_core/support/wol/test_network_namespace.h"
#include "tests/support/dbus_daemon.h"
#include "tests/support/scoped_environment.h"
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
                      "veth0\tzz\tnot-hex\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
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

// NetworkManager as python3-dbusmock's template on a private system bus:
// a wired device eth0 whose active connection carries the given
// "802-3-ethernet" group and "Unsaved" flag.
class NetworkManagerWakeOnLanTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!bus_.ok()) GTEST_SKIP() << bus_.error();
        bus_.exportAddress();
        manager_ = bus_.startMock({"--template", "networkmanager"}, "org.freedesktop.NetworkManager");
        ASSERT_TRUE(manager_);
        ASSERT_EQ(mock("AddEthernetDevice", {"wired1", "eth0", "100"}).exitCode, 0);
        ASSERT_EQ(mock("AddEthernetDevice", {"wired2", "eth1", "30"}).exitCode, 0);
    }

    orvo_test::ProcessResult mock(const std::string& method, const std::vector<std::string>& arguments) const {
        return bus_.call("org.freedesktop.NetworkManager", "/org/freedesktop/NetworkManager",
                         "org.freedesktop.DBus.Mock." + method, arguments);
    }
    // A connection with `groups` (gdbus syntax, without the "connection"
    // group), made active on eth0; returns its settings path.
    std::string activate(const std::string& name, const std::string& groups, bool unsaved) {
        const orvo_test::ProcessResult added = bus_.call(
            "org.freedesktop.NetworkManager", "/org/freedesktop/NetworkManager/Settings",
            "org.freedesktop.NetworkManager.Settings.AddConnection",
            {"{'connection': {'id': <'" + name + "'>, 'uuid': <'" + name + "-uuid'>, 'type': <'802-3-ethernet'>}" +
             (groups.empty() ? "" : ", " + groups) + "}"});
        const std::size_t start = added.out.find("'/");
        if (added.exitCode != 0 || start == std::string::npos) {
            ADD_FAILURE() << added.out << added.err;
            return {};
        }
        const std::string path = added.out.substr(start + 1, added.out.find('\'', start + 1) - start - 1);
        if (unsaved) {
            bus_.call("org.freedesktop.NetworkManager", path, "org.freedesktop.DBus.Properties.Set",
                      {"org.freedesktop.NetworkManager.Settings.Connection", "Unsaved", "<true>"});
        }
        if (mock("AddActiveConnection", {"['/org/freedesktop/NetworkManager/Devices/wired1']", path, "/",
                                         name, "2"})
                .exitCode != 0) {
            return {};
        }
        return path;
    }
    std::string settings(const std::string& path) const {
        return bus_
            .call("org.freedesktop.NetworkManager", path, "org.freedesktop.NetworkManager.Settings.Connection.GetSettings")
            .out;
    }

    orvo_test::DbusDaemon bus_{orvo_test::DbusDaemon::Kind::System};
    std::unique_ptr<orvo_test::BackgroundProcess> manager_;
};

TEST_F(NetworkManagerWakeOnLanTest, MagicPacketWakeUpIsReadAndSwitchedOnInTheActiveConnection) {
    struct Case {
        const char* name;
        std::string ethernet;  // the "802-3-ethernet" group, empty for none
        bool unsaved;
        bool ready;
        bool enabled;
        const char* after;  // what the group holds after enabling
    };
    const std::vector<Case> cases{
        {"magic", "'802-3-ethernet': {'wake-on-lan': <uint32 64>}", false, true, true, "<uint32 64>"},
        {"among_others", "'802-3-ethernet': {'wake-on-lan': <uint32 66>}", false, true, true, "<uint32 66>"},
        {"unsaved", "'802-3-ethernet': {'wake-on-lan': <uint32 64>}", true, false, true, "<uint32 64>"},
        {"phy_only", "'802-3-ethernet': {'wake-on-lan': <uint32 2>, 'mtu': <uint32 1400>}", false, false, true,
         "<uint32 64>"},
        {"unset", "'802-3-ethernet': {'mtu': <uint32 1400>}", false, false, true, "<uint32 64>"},
        {"no_wired_group", "", false, false, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = activate(c.name, c.ethernet, c.unsaved);
        ASSERT_FALSE(path.empty());
        EXPECT_EQ(networkManagerWakeOnLan("eth0", false), c.ready);
        const std::string before = settings(path);
        EXPECT_EQ(networkManagerWakeOnLan("eth0", true), c.enabled);
        const std::string after = settings(path);
        if (c.ready) {
            EXPECT_EQ(after, before) << "a ready connection is left alone";
        } else if (c.after) {
            EXPECT_NE(after.find(std::string("'wake-on-lan': ") + c.after), std::string::npos) << after;
            if (c.ethernet.find("mtu") != std::string::npos) {
                EXPECT_NE(after.find("'mtu': <uint32 1400>"), std::string::npos) << "other values kept: " << after;
            }
            EXPECT_NE(after.find("'id': <'" + std::string(c.name) + "'>"), std::string::npos) << after;
        }
    }
}

TEST_F(NetworkManagerWakeOnLanTest, WithoutAManagedActiveConnectionTheAnswerIsNo) {
    EXPECT_FALSE(networkManagerWakeOnLan("eth1", false)) << "no active connection";
    EXPECT_FALSE(networkManagerWakeOnLan("eth1", true));
    orvo_test::StderrCapture capture;
    EXPECT_FALSE(networkManagerWakeOnLan("wlan9", true)) << "not a device NetworkManager knows";
    EXPECT_NE(capture.finish().find("wol_network_manager result=failed operation=GetDeviceByIpIface"),
              std::string::npos);
}

TEST(NetworkManagerWakeOnLanUnreachableTest, WithoutASystemBusTheAnswerIsNoAndSaysWhy) {
    orvo_test::TempDir dir;
    const orvo_test::ScopedEnvironment noBus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").string());
    orvo_test::StderrCapture capture;
    const bool answer = networkManagerWakeOnLan("eth0", true);
    const std::string logged = capture.finish();
    EXPECT_FALSE(answer);
    EXPECT_NE(logged.find("wol_network_manager result=failed stage=connect code="), std::string::npos) << logged;
}

}  // namespace
}  // namespace host
