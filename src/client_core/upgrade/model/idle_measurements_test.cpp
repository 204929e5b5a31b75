/*
 * Checks the parser on literal gdbus replies, the battery rule on a temporary directory laid out
 * like the system's supply tree, and the full idle query against a mocked monitor on a private
 * session bus. The bus test skips itself when the daemon or the mock cannot start.
 */
#include "client_core/upgrade/model/idle_measurements.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/dbus_daemon.h"
#include "tests/support/temp_dir.h"

namespace client_core::upgrade {
namespace {

TEST(IdleMeasurementsTest, IdleTimeFromGdbusOutput) {
    // 2147483648 is one past the signed 32-bit range and must not wrap; 9223372036854775807 is the
    // largest int64_t, and the longer number overflows it.
    const std::pair<const char*, int64_t> cases[] = {
        {"(uint64 65432,)\n", 65},
        {"(uint64 999,)", 0},
        {"  (uint64 0,) ", 0},
        {"(uint64 2147483648,)", 2147483},
        {"(uint64 9223372036854775807,)", 9223372036854775},
        {"(uint32 5000,)", -1},
        {"(uint64 -5,)", -1},
        {"(uint64 99999999999999999999999,)", -1},
        {"", -1},
    };
    for (const auto& [output, seconds] : cases) EXPECT_EQ(parseIdleTimeOutput(output), seconds) << output;
}

TEST(IdleMeasurementsTest, BatteryIsLowWhenDischargingBelowTwentyOrUnreadable) {
    orvo_test::TempDir root;
    auto supply = [&](const std::string& name, const char* status, const char* capacity) {
        std::filesystem::create_directories(root / name);
        if (status) std::ofstream(root / name / "status") << status << "\n";
        if (capacity) std::ofstream(root / name / "capacity") << capacity << "\n";
    };
    EXPECT_FALSE(isBatteryLow(root / "missing"));
    // Supplies pile up in the same root, so each expectation also covers the earlier ones. AC has
    // no status and BAT0 is charging, hence neither counts, even at 5 %.
    supply("AC", nullptr, nullptr);
    supply("BAT0", "Charging", "5");
    EXPECT_FALSE(isBatteryLow(root.path()));
    supply("BAT1", "Discharging", "20");
    EXPECT_FALSE(isBatteryLow(root.path()));
    supply("BAT2", "Discharging", "abc");
    EXPECT_TRUE(isBatteryLow(root.path()));
    // BAT2 alone would keep the result true and hide what BAT3 does, so it goes first.
    std::filesystem::remove_all(root / "BAT2");
    supply("BAT3", "Discharging", nullptr);
    EXPECT_TRUE(isBatteryLow(root.path()));
    std::filesystem::remove_all(root / "BAT3");
    supply("BAT4", "Discharging", "19");
    EXPECT_TRUE(isBatteryLow(root.path()));
}

// The real gdbus asks a mock of the GNOME idle monitor on a private session bus.
TEST(IdleMeasurementsTest, GdbusAsksTheIdleMonitorOfTheSessionBus) {
    orvo_test::DbusDaemon bus(orvo_test::DbusDaemon::Kind::Session);
    if (!bus.ok()) GTEST_SKIP() << bus.error();
    // The gdbus child finds its session bus through the inherited environment, so the address must
    // be exported before the first query.
    bus.exportAddress();
    EXPECT_EQ(readInputIdleSeconds(), -1) << "nobody owns the name yet";
    auto mock = bus.startMock(
        {"org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core", "org.gnome.Mutter.IdleMonitor"},
        "org.gnome.Mutter.IdleMonitor");
    if (!mock) GTEST_SKIP() << "python3-dbusmock did not start";
    // Adds a method without arguments that returns 65432 as a uint64 (t), in milliseconds; the
    // query below rounds it down to 65 seconds.
    const auto added =
        bus.call("org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core",
                 "org.freedesktop.DBus.Mock.AddMethod", {"''", "'GetIdletime'", "''", "'t'", "'ret = 65432'"});
    ASSERT_EQ(added.exitCode, 0) << added.err;
    EXPECT_EQ(readInputIdleSeconds(), 65);
    EXPECT_EQ(readInputIdleSeconds("/nonexistent/gdbus"), -1);
}

}  // namespace
}  // namespace client_core::upgrade
