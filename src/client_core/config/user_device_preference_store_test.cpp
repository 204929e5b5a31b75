// The per-device preferences against a real account file, cross-checked
// with Qt's QSettings.

#include "client_core/config/user_device_preference_store.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include <QSettings>
#include <QString>
#include <gtest/gtest.h>

#include "client_core/config/config_store.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "utils/log/log_test_util.h"
#include "utils/string/encoding.h"

namespace client_core::config {
namespace {

class DevicePreferencesTest : public ::testing::Test {
protected:
    DevicePreferencesTest() {
        config_.setUserIdProvider([this] { return userId_; });
    }

    QString file() const { return QString::fromStdString(account().string()); }
    std::filesystem::path account() const { return dataFilePath("setting_u1.ini"); }
    // QSettings keeps a file it has read while its size and time in
    // milliseconds stay the same, so a write of the store within the same
    // millisecond could be missed: Qt reads and writes a copy of its own.
    std::filesystem::path freshCopy() const {
        const std::filesystem::path copy = home_.path() / ("qt" + std::to_string(++copies_) + ".ini");
        if (std::filesystem::exists(account())) std::filesystem::copy_file(account(), copy);
        return copy;
    }
    void qtWrite(const QString& key, const QVariant& value) {
        const std::filesystem::path copy = freshCopy();
        {
            QSettings qt(QString::fromStdString(copy.string()), QSettings::IniFormat);
            qt.setValue(key, value);
            qt.sync();
        }
        std::filesystem::create_directories(account().parent_path());
        std::filesystem::rename(copy, account());
    }
    QVariant qtRead(const QString& key) const {
        const std::filesystem::path copy = freshCopy();
        const QVariant value = QSettings(QString::fromStdString(copy.string()), QSettings::IniFormat).value(key);
        std::filesystem::remove(copy);
        return value;
    }

    orvo_test::TempDir home_;
    orvo_test::ScopedEnvironment dataHome_{"XDG_DATA_HOME", home_.path().string()};
    std::string userId_ = "u1";
    ConfigStore config_;
    mutable int copies_ = 0;
};

TEST_F(DevicePreferencesTest, VideoSettingsUseTheCallersDefaultsUntilStored) {
    UserDevicePreferences prefs = config_.userDevicePreferences();
    orvo_test::StderrCapture capture;
    DeviceVideoSettings expected;  // quality 4, 60 fps, 30 Mbps, nothing stored
    EXPECT_EQ(prefs.videoSettings("dev-1", 4, 60), expected);
    EXPECT_NE(capture.finish().find("quality_source=default fps_source=default"), std::string::npos);

    DeviceVideoSettings chosen;
    chosen.quality = 1;
    chosen.customBitrateMbps = 12;
    chosen.frameRate = 30;
    chosen.resolutionWidth = 1280;
    chosen.widthStored = true;  // the height is not written
    chosen.hdr = true;
    chosen.hdrStored = true;
    prefs.setVideoSettings("dev-1", chosen);
    EXPECT_EQ(qtRead("dev-1/frame_rate").toInt(), 30);
    EXPECT_EQ(qtRead("dev-1/custom_bitrate").toInt(), 12);
    EXPECT_FALSE(qtRead("dev-1/resolutions_height").isValid());
    EXPECT_EQ(qtRead("dev-1/hdr").toInt(), 1);
    DeviceVideoSettings read = prefs.videoSettings("dev-1", 4, 60);
    EXPECT_EQ(read, chosen);
    EXPECT_TRUE(migrateQualityLevel(read.quality, read.customBitrateMbps));
    EXPECT_EQ(read.quality, 5);
    EXPECT_EQ(read.customBitrateMbps, 1);
    EXPECT_FALSE(migrateQualityLevel(read.quality, read.customBitrateMbps));

    prefs.setResolution("dev-3", 1920, 1080);
    const DeviceVideoSettings resized = prefs.videoSettings("dev-3", 4, 60);
    EXPECT_EQ(resized.resolutionWidth, 1920);
    EXPECT_EQ(resized.resolutionHeight, 1080);

    // The single switches store 0 or 1 whatever number they are given.
    prefs.setHdr("dev-3", 0);
    prefs.setTrueColor("dev-3", 7);
    EXPECT_EQ(qtRead("dev-3/hdr").toString(), "0");
    EXPECT_EQ(qtRead("dev-3/color_sampling_true_color").toString(), "1");
    bool hdrStored = false;
    EXPECT_FALSE(prefs.hdr("dev-3", &hdrStored));
    EXPECT_TRUE(hdrStored);
    EXPECT_TRUE(prefs.trueColor("dev-3"));
    prefs.setHdr("dev-3", 3);
    prefs.setTrueColor("dev-3", 0);
    EXPECT_EQ(qtRead("dev-3/hdr").toString(), "1");
    EXPECT_TRUE(prefs.hdr("dev-3"));
    EXPECT_FALSE(prefs.trueColor("dev-3"));

    // The other half of the optional fields: height and true colour stored,
    // width and HDR not.
    DeviceVideoSettings other;
    other.resolutionHeight = 720;
    other.heightStored = true;
    other.hdr = true;  // not stored: not written
    other.trueColorStored = true;
    prefs.setVideoSettings("dev-2", other);
    EXPECT_FALSE(qtRead("dev-2/resolutions_width").isValid());
    EXPECT_FALSE(qtRead("dev-2/hdr").isValid());
    EXPECT_EQ(qtRead("dev-2/color_sampling_true_color").toInt(), 0);
    other.hdr = false;
    EXPECT_EQ(prefs.videoSettings("dev-2", 4, 60), other);
    other.trueColor = true;
    prefs.setVideoSettings("dev-2", other);
    EXPECT_EQ(qtRead("dev-2/color_sampling_true_color").toInt(), 1);
    EXPECT_EQ(prefs.videoSettings("dev-2", 4, 60), other);
}

TEST(SnapCustomBitrateTest, SnapsToTheSlidersSteps) {
    const std::pair<int, int> cases[] = {{-3, -3}, {20, 20}, {21, 20},   {99, 95},   {100, 100}, {101, 100},
                                         {109, 100}, {249, 200}, {255, 250}, {400, 400}, {401, 400}, {499, 400},
                                         {500, 500}, {10000, 500}};
    for (const auto& [in, out] : cases) EXPECT_EQ(snapCustomBitrate(in), out) << in;
}

TEST_F(DevicePreferencesTest, OpacityIsClampedAndGeometryKeepsOneEntryPerScreen) {
    UserDevicePreferences prefs = config_.userDevicePreferences();
    const std::pair<const char*, double> opacities[] = {{"0.05", 0.1}, {"2", 1.0}, {"inf", 1.0}, {"-inf", 1.0}, {"nan", 1.0}, {"x", 0.1}};
    for (const auto& [stored, expected] : opacities) {
        qtWrite("dev-1/mini_window_opacity", stored);
        EXPECT_DOUBLE_EQ(prefs.miniWindowOpacity("dev-1"), expected) << stored;
    }
    prefs.setMiniWindowOpacity("dev-1", 0.5);
    EXPECT_DOUBLE_EQ(qtRead("dev-1/mini_window_opacity").toDouble(), 0.5);
    prefs.setMiniWindowOpacity("dev-1", 5.0);
    EXPECT_DOUBLE_EQ(qtRead("dev-1/mini_window_opacity").toDouble(), 1.0) << "clamped before it is written";

    EXPECT_FALSE(prefs.miniWindowGeometry("dev-1", "HDMI-1").has_value());
    EXPECT_TRUE(prefs.setMiniWindowGeometry("dev-1", "HDMI-1", {1, 2, 3, 4, false}));
    EXPECT_TRUE(prefs.setMiniWindowGeometry("dev-1", "DP-1", {5, 6, 7, 8, true}));
    EXPECT_TRUE(prefs.setMiniWindowGeometry("dev-1", "DP-2", {0, 0, 9, 9, false}));
    EXPECT_TRUE(prefs.setMiniWindowGeometry("dev-1", "DP-2", {1, 1, 9, 9, true}));
    EXPECT_EQ(qtRead("dev-1/mini_window_geometry/count").toInt(), 3);
    EXPECT_EQ(qtRead("dev-1/mini_window_geometry/2/screen_name").toString(), "DP-2");
    EXPECT_EQ(prefs.miniWindowGeometry("dev-1", "DP-2"), (MiniWindowGeometry{1, 1, 9, 9, true}));
    EXPECT_EQ(prefs.miniWindowGeometry("dev-1", "DP-1"), (MiniWindowGeometry{5, 6, 7, 8, true}));
    EXPECT_EQ(prefs.miniWindowGeometry("dev-1", "HDMI-1"), (MiniWindowGeometry{1, 2, 3, 4, false}));
    EXPECT_FALSE(prefs.setMiniWindowGeometry("", "DP-1", {}));

    // An entry left past the count is not one of the list.
    qtWrite("dev-1/mini_window_geometry/3/screen_name", "DP-9");
    qtWrite("dev-1/mini_window_geometry/3/width", 99);
    EXPECT_FALSE(prefs.miniWindowGeometry("dev-1", "DP-9").has_value());
    qtWrite("dev-1/mini_window_geometry/count", "x");
    EXPECT_FALSE(prefs.miniWindowGeometry("dev-1", "DP-1").has_value()) << "an unreadable count";

    // The list holds 256 entries at most, whatever a damaged count says.
    qtWrite("dev-1/mini_window_geometry/count", 256);
    qtWrite("dev-1/mini_window_geometry/255/screen_name", "DP-255");
    qtWrite("dev-1/mini_window_geometry/256/screen_name", "DP-256");
    EXPECT_TRUE(prefs.miniWindowGeometry("dev-1", "DP-255").has_value()) << "the last entry";
    EXPECT_FALSE(prefs.setMiniWindowGeometry("dev-1", "DP-7", {1, 1, 1, 1, false})) << "no room for another";
    EXPECT_TRUE(prefs.setMiniWindowGeometry("dev-1", "DP-255", {2, 2, 2, 2, false})) << "an entry in the list";
    qtWrite("dev-1/mini_window_geometry/count", 257);
    EXPECT_FALSE(prefs.miniWindowGeometry("dev-1", "DP-256").has_value()) << "past the largest list";
    qtWrite("dev-1/mini_window_geometry/count", INT32_MAX);
    EXPECT_FALSE(prefs.miniWindowGeometry("dev-1", "DP-256").has_value());
    EXPECT_FALSE(prefs.setMiniWindowGeometry("dev-1", "DP-8", {1, 1, 1, 1, false}));
    EXPECT_EQ(qtRead("dev-1/mini_window_geometry/count").toInt(), INT32_MAX) << "a refused write changes nothing";
}

TEST_F(DevicePreferencesTest, MouseModeMigratesFromTheLegacyFlagsOnce) {
    struct Case {
        const char* device;
        const char* canonical;  // nullptr: absent
        const char *smart, *controlled, *master;
        MouseMode mode;
        const char* logged;
        bool migrated;
    } const cases[] = {
        {"d1", nullptr, nullptr, nullptr, nullptr, MouseMode::SmartMouse, "legacy_value_count=0", true},
        {"d2", "2", "1", nullptr, nullptr, MouseMode::ControlledMouse, "source=canonical mode=2", false},
        {"d3", "3", "0", "1", "1", MouseMode::ControlledMouse, "reason=conflicting_legacy_flags", true},
        {"d4", " 1", nullptr, nullptr, "1", MouseMode::MasterMouse, "reason=invalid_canonical value= 1", true},
        {"d5", nullptr, "yes", nullptr, "1", MouseMode::MasterMouse, "reason=invalid_legacy key=smart_mouse value=yes", true},
        {"d6", "0", nullptr, nullptr, "1", MouseMode::SmartMouse, "source=canonical mode=0", false},
        {"d7", "-1", nullptr, nullptr, "1", MouseMode::MasterMouse, "reason=invalid_canonical value=-1", true},
        // The smart flag wins over both others, the controlled one over master.
        {"d8", nullptr, "1", "1", "1", MouseMode::SmartMouse, "legacy_value_count=3", true},
        {"d10", nullptr, "1", nullptr, "1", MouseMode::SmartMouse, "legacy_value_count=2", true},
        {"d9", nullptr, nullptr, "2", nullptr, MouseMode::SmartMouse, "legacy_value_count=1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        const QString group = QString(c.device) + "/";
        const std::pair<QString, const char*> legacy[] = {
            {"smart_mouse", c.smart}, {"controlled_mouse", c.controlled}, {"master_mouse", c.master}};
        if (c.canonical) qtWrite(group + "mouse_mode", c.canonical);
        for (const auto& [key, value] : legacy) {
            if (value) qtWrite(group + key, value);
        }
        UserDevicePreferences prefs = config_.userDevicePreferences();
        orvo_test::StderrCapture capture;
        EXPECT_EQ(prefs.mouseMode(c.device), c.mode);
        const std::string logged = capture.finish();
        EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
        int setFlags = 0;
        for (const auto& [key, value] : legacy) setFlags += value && std::string(value) == "1";
        EXPECT_EQ(logged.find("conflicting_legacy_flags") != std::string::npos, c.migrated && setFlags > 1) << logged;
        const int mode = static_cast<int>(c.mode);
        EXPECT_EQ(qtRead(group + "mouse_mode").toInt(), mode);
        if (!c.migrated) {
            for (const auto& [key, value] : legacy) {
                if (!value) continue;
                EXPECT_EQ(qtRead(group + key).toString(), value) << "a valid mode leaves the legacy flags alone";
            }
            continue;
        }
        EXPECT_EQ(qtRead(group + "smart_mouse").toInt(), mode == 0 ? 1 : 0);
        EXPECT_EQ(qtRead(group + "master_mouse").toInt(), mode == 1 ? 1 : 0);
        EXPECT_EQ(qtRead(group + "controlled_mouse").toInt(), mode == 2 ? 1 : 0);
    }
    UserDevicePreferences prefs = config_.userDevicePreferences();
    const std::pair<int, MouseMode> written[] = {{-1, MouseMode::SmartMouse},
                                                 {0, MouseMode::SmartMouse},
                                                 {1, MouseMode::MasterMouse},
                                                 {2, MouseMode::ControlledMouse},
                                                 {3, MouseMode::SmartMouse}};
    for (const auto& [value, mode] : written) {
        prefs.setMouseMode("d1", static_cast<MouseMode>(value));
        EXPECT_EQ(qtRead("d1/mouse_mode").toInt(), static_cast<int>(mode)) << value;
        EXPECT_EQ(prefs.mouseMode("d1"), mode) << value;
    }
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
    orvo_test::StderrCapture capture;
    EXPECT_FALSE(prefs.deviceToolOrder("dev-1").has_value());
    EXPECT_EQ(capture.finish().find("device_tool_order_cache_read"), std::string::npos) << "none stored: nothing to refuse";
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
    EXPECT_TRUE(prefs.viewingToolbarVisible("dev-b", &stored)) << "visible until chosen";
    EXPECT_FALSE(stored);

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

    UserDevicePreferences noStore(nullptr);  // every call is a no-op, none crashes
    noStore.setSuspendBallState("dev-a", {1, 0.5, 0.5, true, true, true});
    noStore.setMiniWindowOpacity("dev-a", 0.5);
    noStore.setResolution("dev-a", 1280, 720);
    noStore.setLastConnectedDevice("dev-a");
    EXPECT_FALSE(noStore.setInternationalConnectPromptShown("dev-a", true));
    EXPECT_EQ(noStore.mouseMode("dev-a"), MouseMode::SmartMouse);
    EXPECT_FALSE(noStore.suspendBallState("dev-a").collapseStateStored);
}

TEST_F(DevicePreferencesTest, AnEmptyDeviceIdOrScreenNameNeitherReadsNorWritesTheTopLevel) {
    // Top-level entries that an empty id would otherwise reach.
    qtWrite("viewing_toolbar_visible", false);
    qtWrite("device_tool_order_v1", QString::fromStdString(utils::string::base64Encode(R"(["a"])", true)));
    qtWrite("mini_window_geometry/count", 1);
    qtWrite("mini_window_geometry/0/screen_name", "DP-1");
    // An entry whose screen has no name is no match for an empty name either.
    qtWrite("dev-1/mini_window_geometry/count", 1);
    qtWrite("dev-1/mini_window_geometry/0/screen_name", "");
    UserDevicePreferences prefs = config_.userDevicePreferences();

    bool stored = true;
    EXPECT_TRUE(prefs.viewingToolbarVisible("", &stored));
    EXPECT_FALSE(stored);
    EXPECT_FALSE(prefs.deviceToolOrder("").has_value());
    EXPECT_FALSE(prefs.miniWindowGeometry("", "DP-1").has_value());
    EXPECT_FALSE(prefs.miniWindowGeometry("dev-1", "").has_value());

    prefs.setViewingToolbarVisible("", true);
    EXPECT_FALSE(prefs.setInternationalConnectPromptShown("", true));
    EXPECT_FALSE(prefs.setDeviceToolOrder("", {"b"}));
    EXPECT_FALSE(prefs.removeDeviceToolOrder(""));
    EXPECT_FALSE(prefs.setMiniWindowGeometry("", "DP-2", {1, 2, 3, 4, false}));
    EXPECT_FALSE(prefs.setMiniWindowGeometry("dev-1", "", {1, 2, 3, 4, false}));
    EXPECT_FALSE(qtRead("viewing_toolbar_visible").toBool());
    EXPECT_FALSE(qtRead("international_connect_prompt_shown").isValid());
    EXPECT_TRUE(qtRead("device_tool_order_v1").isValid());
    EXPECT_EQ(qtRead("mini_window_geometry/count").toInt(), 1);
    EXPECT_EQ(qtRead("dev-1/mini_window_geometry/count").toInt(), 1);
}

// Each typed reader tells a stored value from its fallback. A missing entry
// yields the fallback, unstored; a stored non-number reads as 0, as the
// settings file does.
TEST_F(DevicePreferencesTest, TypedReadersSayWhetherTheValueWasStored) {
    qtWrite("dev-1/number", 7);
    qtWrite("dev-1/flag", true);
    qtWrite("dev-1/fraction", 0.5);
    qtWrite("dev-1/garbled", "abc");
    UserDevicePreferences prefs = config_.userDevicePreferences();
    struct Case {
        const char* key;
        bool stored;
        double value;
    };
    const Case ints[] = {{"number", true, 7}, {"garbled", true, 0}, {"missing", false, -3}};
    for (const Case& c : ints) {
        bool stored = !c.stored;
        EXPECT_EQ(prefs.intValue("dev-1", c.key, -3, &stored), c.value) << c.key;
        EXPECT_EQ(stored, c.stored) << c.key;
        stored = !c.stored;
        EXPECT_EQ(prefs.int64Value("dev-1", c.key, -3, &stored), c.value) << c.key;
        EXPECT_EQ(stored, c.stored) << c.key;
    }
    const Case doubles[] = {{"fraction", true, 0.5}, {"garbled", true, 0}, {"missing", false, 0.25}};
    for (const Case& c : doubles) {
        bool stored = !c.stored;
        EXPECT_DOUBLE_EQ(prefs.doubleValue("dev-1", c.key, 0.25, &stored), c.value) << c.key;
        EXPECT_EQ(stored, c.stored) << c.key;
    }
    bool stored = false;
    EXPECT_TRUE(prefs.boolValue("dev-1", "flag", false, &stored));
    EXPECT_TRUE(stored);
    EXPECT_TRUE(prefs.boolValue("dev-1", "missing", true, &stored));
    EXPECT_FALSE(stored);

    userId_.clear();
    UserDevicePreferences none = config_.userDevicePreferences();
    stored = true;
    EXPECT_EQ(none.int64Value("dev-1", "number", -3, &stored), -3);
    EXPECT_FALSE(stored);
}

TEST_F(DevicePreferencesTest, PlainValuesRoundTripUnderTheirOwnKeys) {
    UserDevicePreferences prefs = config_.userDevicePreferences();
    EXPECT_EQ(prefs.controlledRemindUpdateVersion("dev-1"), "");
    EXPECT_EQ(prefs.secondScreenConnectTime("dev-1"), 0);
    prefs.setControlledRemindUpdateVersion("dev-1", "4.51.0.7");
    prefs.setSecondScreenConnectTime("dev-1", 1'800'000'000'123);
    prefs.setSuspendBallState("dev-1", {2, 0.25, 0.75, true, true, true});
    EXPECT_EQ(qtRead("dev-1/controlled_remind_update_version").toString(), "4.51.0.7");
    EXPECT_EQ(qtRead("second_screen_connect_time/dev-1").toLongLong(), 1'800'000'000'123);
    EXPECT_EQ(prefs.controlledRemindUpdateVersion("dev-1"), "4.51.0.7");
    EXPECT_EQ(prefs.secondScreenConnectTime("dev-1"), 1'800'000'000'123);
    const SuspendBallState ball = prefs.suspendBallState("dev-1");
    EXPECT_EQ(ball.collapseState, 2);
    EXPECT_DOUBLE_EQ(ball.xPercent, 0.25);
    EXPECT_DOUBLE_EQ(ball.yPercent, 0.75);
    EXPECT_TRUE(ball.collapseStateStored && ball.xPercentStored && ball.yPercentStored);
    EXPECT_FALSE(prefs.suspendBallState("dev-2").xPercentStored);
}

// Each plain switch starts off, is written under its own key as Qt reads it,
// and reads back after the write.
TEST_F(DevicePreferencesTest, PlainSwitchesAreWrittenUnderTheirOwnKeys) {
    UserDevicePreferences prefs = config_.userDevicePreferences();
    struct Switch {
        const char* key;
        std::function<void(bool)> write;
        std::function<bool()> read;
    } const switches[] = {
        {"dev-1/open_before", [&](bool v) { prefs.setOpenedBefore("dev-1", v); }, [&] { return prefs.openedBefore("dev-1"); }},
        {"dev-1/microphone_switch", [&](bool v) { prefs.setMicrophoneSwitch("dev-1", v); },
         [&] { return prefs.microphoneSwitch("dev-1"); }},
        {"dev-1/no_disk_control_turnoff_confirm_flag", [&](bool v) { prefs.setNoDiskControlTurnoffConfirm("dev-1", v); },
         [&] { return prefs.noDiskControlTurnoffConfirm("dev-1"); }},
        {"microphone/guide", [&](bool v) { prefs.setMicrophoneGuide(v); }, [&] { return prefs.microphoneGuide(); }},
    };
    for (const Switch& s : switches) {
        SCOPED_TRACE(s.key);
        EXPECT_FALSE(s.read());
        s.write(true);
        EXPECT_TRUE(qtRead(s.key).toBool());
        EXPECT_TRUE(s.read());
        s.write(false);
        EXPECT_FALSE(qtRead(s.key).toBool());
        EXPECT_TRUE(qtRead(s.key).isValid());
        EXPECT_FALSE(s.read());
    }
}

// A data directory that cannot be read (the account file is a directory) or
// written (the data directory is a plain file): every transaction-backed
// write reports false and says why.
TEST_F(DevicePreferencesTest, WritesThatCannotReachTheFileReportFailure) {
    const std::filesystem::path account = dataFilePath("setting_u1.ini");
    struct Case {
        const char* name;
        bool accountIsDirectory;
        const char* reason;
    } const cases[] = {{"unreadable", true, "reason=transaction_unavailable"}, {"unwritable", false, "reason=commit_failed"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(account.parent_path());
        if (c.accountIsDirectory) {
            std::filesystem::create_directories(account / "x");
        } else {
            std::ofstream(account.parent_path()) << "not a directory";
        }
        UserDevicePreferences prefs = config_.userDevicePreferences();
        const std::pair<const char*, std::function<bool()>> writes[] = {
            {"international_connect_prompt_history result=failed ",
             [&] { return prefs.setInternationalConnectPromptShown("dev-1", true); }},
            {"device_tool_order_cache_write result=failed ", [&] { return prefs.setDeviceToolOrder("dev-1", {"a"}); }},
        };
        for (const auto& [logged, write] : writes) {
            orvo_test::StderrCapture capture;
            EXPECT_FALSE(write()) << logged;
            EXPECT_NE(capture.finish().find(std::string(logged) + c.reason), std::string::npos) << logged;
        }
        if (c.accountIsDirectory) {
            orvo_test::StderrCapture capture;
            EXPECT_FALSE(prefs.removeDeviceToolOrder("dev-1"));
            EXPECT_NE(capture.finish().find("device_tool_order_cache_remove result=failed reason=transaction_unavailable"),
                      std::string::npos);
        } else {
            EXPECT_TRUE(prefs.removeDeviceToolOrder("dev-1")) << "nothing to remove: nothing written";
        }
        orvo_test::StderrCapture capture;
        prefs.setViewingToolbarVisible("dev-1", false);
        EXPECT_NE(capture.finish().find("operation=viewing_toolbar_visible result=failed"), std::string::npos);
    }
    std::filesystem::remove_all(account.parent_path());
}

}  // namespace
}  // namespace client_core::config
