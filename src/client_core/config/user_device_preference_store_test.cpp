// The per-device preferences against a real account file, cross-checked
// with Qt's QSettings.

#include "client_core/config/user_device_preference_store.h"

#include <cstdlib>

#include <QSettings>
#include <QString>
#include <gtest/gtest.h>

#include "client_core/config/config_store.h"
#include "tests/support/temp_dir.h"
#include "utils/log/log_test_util.h"
#include "utils/string/encoding.h"

namespace client_core::config {
namespace {

class DevicePreferencesTest : public ::testing::Test {
protected:
    DevicePreferencesTest() {
        ::setenv("XDG_DATA_HOME", home_.path().c_str(), 1);
        config_.setUserIdProvider([this] { return userId_; });
    }
    ~DevicePreferencesTest() override { ::unsetenv("XDG_DATA_HOME"); }

    QString file() const { return QString::fromStdString(dataFilePath("setting_u1.ini").string()); }
    void qtWrite(const QString& key, const QVariant& value) {
        QSettings qt(file(), QSettings::IniFormat);
        qt.setValue(key, value);
        qt.sync();
    }
    QVariant qtRead(const QString& key) const { return QSettings(file(), QSettings::IniFormat).value(key); }

    orvo_test::TempDir home_;
    std::string userId_ = "u1";
    ConfigStore config_;
};

TEST_F(DevicePreferencesTest, VideoSettingsUseTheCallersDefaultsUntilStored) {
    UserDevicePreferences prefs = config_.userDevicePreferences();
    orvo_test::StderrCapture capture;
    DeviceVideoSettings expected;  // quality 4, 60 fps, 30 Mbps, nothing stored
    EXPECT_EQ(prefs.videoSettings("dev-1", 4, 60), expected);
    EXPECT_NE(capture.finish().find("quality_source=default fps_source=default"), std::string::npos);

    DeviceVideoSettings chosen;
    chosen.quality = 1;
    chosen.frameRate = 30;
    chosen.resolutionWidth = 1280;
    chosen.widthStored = true;  // the height is not written
    chosen.hdr = true;
    chosen.hdrStored = true;
    prefs.setVideoSettings("dev-1", chosen);
    EXPECT_EQ(qtRead("dev-1/frame_rate").toInt(), 30);
    EXPECT_FALSE(qtRead("dev-1/resolutions_height").isValid());
    EXPECT_EQ(qtRead("dev-1/hdr").toInt(), 1);
    DeviceVideoSettings read = prefs.videoSettings("dev-1", 4, 60);
    EXPECT_EQ(read, chosen);
    EXPECT_TRUE(migrateQualityLevel(read.quality, read.customBitrateMbps));
    EXPECT_EQ(read.quality, 5);
    EXPECT_EQ(read.customBitrateMbps, 1);
    EXPECT_FALSE(migrateQualityLevel(read.quality, read.customBitrateMbps));
}

TEST(SnapCustomBitrateTest, SnapsToTheSlidersSteps) {
    const std::pair<int, int> cases[] = {{-3, -3}, {20, 20}, {21, 20},   {99, 95},   {100, 100}, {101, 100},
                                         {109, 100}, {249, 200}, {255, 250}, {400, 400}, {401, 400}, {10000, 500}};
    for (const auto& [in, out] : cases) EXPECT_EQ(snapCustomBitrate(in), out) << in;
}

TEST_F(DevicePreferencesTest, OpacityIsClampedAndGeometryKeepsOneEntryPerScreen) {
    UserDevicePreferences prefs = config_.userDevicePreferences();
    const std::pair<const char*, double> opacities[] = {{"0.05", 0.1}, {"2", 1.0}, {"inf", 1.0}, {"nan", 1.0}, {"x", 0.1}};
    for (const auto& [stored, expected] : opacities) {
        qtWrite("dev-1/mini_window_opacity", stored);
        EXPECT_DOUBLE_EQ(prefs.miniWindowOpacity("dev-1"), expected) << stored;
    }
    prefs.setMiniWindowOpacity("dev-1", 0.5);
    EXPECT_DOUBLE_EQ(qtRead("dev-1/mini_window_opacity").toDouble(), 0.5);

    EXPECT_FALSE(prefs.miniWindowGeometry("dev-1", "HDMI-1").has_value());
    EXPECT_TRUE(prefs.setMiniWindowGeometry("dev-1", "HDMI-1", {1, 2, 3, 4, false}));
    EXPECT_TRUE(prefs.setMiniWindowGeometry("dev-1", "DP-1", {5, 6, 7, 8, true}));
    EXPECT_TRUE(prefs.setMiniWindowGeometry("dev-1", "DP-2", {0, 0, 9, 9, false}));
    EXPECT_TRUE(prefs.setMiniWindowGeometry("dev-1", "DP-2", {1, 1, 9, 9, true}));
    EXPECT_EQ(qtRead("dev-1/mini_window_geometry/count").toInt(), 3);
    EXPECT_EQ(qtRead("dev-1/mini_window_geometry/2/screen_name").toString(), "DP-2");
    EXPECT_EQ(prefs.miniWindowGeometry("dev-1", "DP-2"), (MiniWindowGeometry{1, 1, 9, 9, true}));
    EXPECT_EQ(prefs.miniWindowGeometry("dev-1", "DP-1"), (MiniWindowGeometry{5, 6, 7, 8, true}));
    EXPECT_FALSE(prefs.setMiniWindowGeometry("", "DP-1", {}));
}

TEST_F(DevicePreferencesTest, MouseModeMigratesFromTheLegacyFlagsOnce) {
    struct Case {
        const char* device;
        const char* canonical;  // nullptr: absent
        const char *smart, *controlled, *master;
        MouseMode mode;
        const char* logged;
    } const cases[] = {
        {"d1", nullptr, nullptr, nullptr, nullptr, MouseMode::SmartMouse, "legacy_value_count=0"},
        {"d2", "2", "1", nullptr, nullptr, MouseMode::ControlledMouse, "source=canonical mode=2"},  // no migration
        {"d3", "3", "0", "1", "1", MouseMode::ControlledMouse, "reason=conflicting_legacy_flags"},
        {"d4", " 1", nullptr, nullptr, "1", MouseMode::MasterMouse, "reason=invalid_canonical value= 1"},
        {"d5", nullptr, "yes", nullptr, "1", MouseMode::MasterMouse, "reason=invalid_legacy key=smart_mouse value=yes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        const QString group = QString(c.device) + "/";
        if (c.canonical) qtWrite(group + "mouse_mode", c.canonical);
        if (c.smart) qtWrite(group + "smart_mouse", c.smart);
        if (c.controlled) qtWrite(group + "controlled_mouse", c.controlled);
        if (c.master) qtWrite(group + "master_mouse", c.master);
        UserDevicePreferences prefs = config_.userDevicePreferences();
        orvo_test::StderrCapture capture;
        EXPECT_EQ(prefs.mouseMode(c.device), c.mode);
        const std::string logged = capture.finish();
        EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
        const int mode = static_cast<int>(c.mode);
        EXPECT_EQ(qtRead(group + "mouse_mode").toInt(), mode);
        if (std::string(c.device) == "d2") {
            EXPECT_EQ(qtRead(group + "smart_mouse").toInt(), 1) << "a valid mode leaves the legacy flags alone";
            continue;
        }
        EXPECT_EQ(qtRead(group + "smart_mouse").toInt(), mode == 0 ? 1 : 0);
        EXPECT_EQ(qtRead(group + "master_mouse").toInt(), mode == 1 ? 1 : 0);
        EXPECT_EQ(qtRead(group + "controlled_mouse").toInt(), mode == 2 ? 1 : 0);
    }
    UserDevicePreferences prefs = config_.userDevicePreferences();
    prefs.setMouseMode("d1", static_cast<MouseMode>(9));
    EXPECT_EQ(prefs.mouseMode("d1"), MouseMode::SmartMouse);
}

TEST_F(DevicePreferencesTest, ToolOrderRoundTripsAndRefusesOtherShapes) {
    UserDevicePreferences prefs = config_.userDevicePreferences();
    ASSERT_TRUE(prefs.setDeviceToolOrder("dev-1", {"a", "b"}));
    EXPECT_EQ(qtRead("dev-1/device_tool_order_v1").toString().toStdString(),
              utils::string::base64Encode(R"(["a","b"])", true));
    EXPECT_EQ(prefs.deviceToolOrder("dev-1"), (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(prefs.setDeviceToolOrder("dev-1", {"\xff"})) << "not UTF-8: refused without a crash";

    const std::pair<std::string, const char*> broken[] = {
        {"%%%", "reason=invalid_base64"},
        {utils::string::base64Encode("[", true), "reason=invalid_json"},
        {utils::string::base64Encode(R"({"a":1})", true), "reason=unexpected_root_type"},
        {utils::string::base64Encode(R"(["a",1])", true), "reason=unexpected_item_type item_index=1 item_count=2"},
    };
    for (const auto& [stored, logged] : broken) {
        qtWrite("dev-2/device_tool_order_v1", QString::fromStdString(stored));
        orvo_test::StderrCapture capture;
        EXPECT_FALSE(prefs.deviceToolOrder("dev-2").has_value()) << logged;
        EXPECT_NE(capture.finish().find(logged), std::string::npos);
    }
    EXPECT_TRUE(prefs.removeDeviceToolOrder("dev-1"));
    EXPECT_FALSE(prefs.deviceToolOrder("dev-1").has_value());
}

TEST_F(DevicePreferencesTest, RecentDevicesKeepTheLastTwoAndFlagsDegradeWithoutAnAccount) {
    UserDevicePreferences prefs = config_.userDevicePreferences();
    qtWrite("deviceslatest/old", 5);  // long ago
    prefs.setLastConnectedDevice("dev-a");
    prefs.setLastConnectedDevice("dev-b");
    EXPECT_EQ(prefs.lastConnectedDevices(), (std::vector<std::string>{"dev-a", "dev-b"}));
    EXPECT_TRUE(prefs.setInternationalConnectPromptShown("dev-a", true));
    EXPECT_TRUE(prefs.internationalConnectPromptShown("dev-a"));
    prefs.setViewingToolbarVisible("dev-a", false);
    bool stored = false;
    EXPECT_FALSE(prefs.viewingToolbarVisible("dev-a", &stored));
    EXPECT_TRUE(stored);

    userId_.clear();
    UserDevicePreferences none = config_.userDevicePreferences();
    EXPECT_FALSE(none.isOpen());
    orvo_test::StderrCapture capture;
    EXPECT_TRUE(none.viewingToolbarVisible("dev-a", &stored));
    EXPECT_FALSE(stored);
    EXPECT_NE(capture.finish().find("result=degraded device_present=1 available=0 visible=1"), std::string::npos);
    EXPECT_FALSE(none.setInternationalConnectPromptShown("dev-a", true));
    EXPECT_EQ(none.mouseMode("dev-a"), MouseMode::SmartMouse);
    none.setLastConnectedDevice("dev-c");
    EXPECT_TRUE(none.lastConnectedDevices().empty());
}

}  // namespace
}  // namespace client_core::config
