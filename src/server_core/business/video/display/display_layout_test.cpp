#include "server_core/business/video/display/display_layout.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <tuple>

#include "server_core/business/session_auth/connection_auto_lock_service.h"
#include "server_core/support/display/display_info_manipulate.h"
#include "server_core/support/display/screen_config.h"
#include "shared/protocols/qz_pb/connect.pb.h"
#include "tests/support/mutter_mock.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

namespace host {
namespace {

using shared::streaming::ScreenSource;

ScreenSource output(const wchar_t* name, int width, int height, int fps = 60) {
    ScreenSource s;
    s.identity.name = name;
    s.current = {0, 0, width, height, width, height};
    s.resolutions = {{0, 0, width, height, width, height}};
    s.fps = fps;
    return s;
}

class RecordingAutoLock final : public business::session_auth::IConnectionAutoLockService {
public:
    void onDisplayOpened(bool assistance) override { opened_.push_back(assistance); }
    void onDisplayClosed(bool gui) override { closed_.push_back(gui); }
    std::vector<bool> opened_;
    std::vector<bool> closed_;
};

class DisplayLayoutTest : public ::testing::Test {
protected:
    DisplayLayoutTest() { layout_ = makeLayout(); }
    std::unique_ptr<DisplayLayout> makeLayout() {
        DisplayLayout::Environment env;
        env.scan = [this](std::vector<ScreenSource>& list) { list = outputs_; };
        env.saveSettings = [] { return std::vector<support::display::DisplaySetting>{}; };
        return std::make_unique<DisplayLayout>(&autoLock_, std::move(env));
    }

    orvo_test::TempDir home_;
    orvo_test::ScopedEnvironment dataHome_{"XDG_DATA_HOME", home_.path().string()};
    std::vector<ScreenSource> outputs_{output(L"DP-1", 2560, 1440), output(L"HDMI-1", 1920, 1080, 30)};
    RecordingAutoLock autoLock_;
    std::unique_ptr<DisplayLayout> layout_;
};

TEST_F(DisplayLayoutTest, ScreenIdsStayWithTheirNames) {
    ASSERT_TRUE(layout_->refreshScreens());
    EXPECT_EQ(layout_->screens()[0].id, 1);
    EXPECT_EQ(layout_->screens()[1].id, 2);
    EXPECT_EQ(layout_->primaryScreenId(), 1) << "no primary: the first";

    const std::vector<std::vector<ScreenSource>> refused = {
        {output(L"DP-1", 800, 600), output(L"DP-1", 800, 600)},
        {output(L"", 800, 600)},
        {},
    };
    for (const auto& list : refused) EXPECT_FALSE(layout_->applyScreenList(list));
    EXPECT_EQ(layout_->screens().size(), 2u) << "the previous list stays";

    ASSERT_TRUE(layout_->applyScreenList({output(L"HDMI-1", 1920, 1080), output(L"DP-3", 800, 600)}));
    ASSERT_TRUE(layout_->applyScreenList({output(L"DP-1", 1920, 1080), output(L"HDMI-1", 1920, 1080)}));
    EXPECT_EQ(layout_->findScreen(1)->identity.name, L"DP-1") << "DP-1 came back with its id";
    ASSERT_TRUE(layout_->applyScreenList({output(L"DP-4", 800, 600)}));
    EXPECT_EQ(layout_->screens()[0].id, 4) << "new names keep counting";
}

TEST_F(DisplayLayoutTest, InitialResolutionLastsUntilTheConnectionIsLost) {
    layout_->refreshScreens();
    outputs_[0] = output(L"DP-1", 1920, 1080);
    layout_->refreshScreens();
    EXPECT_EQ(layout_->findScreen(1)->initial.width, 2560);
    layout_->onConnectionStateChanged(false);
    layout_->refreshScreens();
    EXPECT_EQ(layout_->findScreen(1)->initial.width, 1920);
}

// The initial resolution is a size, not a place: the current mode's logical
// and pixel sizes, at no offset.
TEST_F(DisplayLayoutTest, TheInitialResolutionIsTheCurrentSizeInBothUnits) {
    outputs_[1].current = {2560, 100, 1280, 720, 2560, 1440};
    ASSERT_TRUE(layout_->refreshScreens());
    const ScreenSource::Rect& initial = layout_->findScreen(2)->initial;
    EXPECT_EQ(std::make_tuple(initial.left, initial.top, initial.width, initial.height, initial.pixelWidth,
                              initial.pixelHeight),
              std::make_tuple(0, 0, 1280, 720, 2560, 1440));
}

TEST_F(DisplayLayoutTest, FrameRateFollowsTheScreen) {
    layout_->refreshScreens();
    bool degraded = false;
    EXPECT_EQ(layout_->adjustFps(60, 2, &degraded), 30);
    EXPECT_TRUE(degraded);
    EXPECT_EQ(layout_->adjustFps(60, 1, &degraded), 60);
    EXPECT_FALSE(degraded);
    outputs_[0].fps = 0;
    layout_->refreshScreens();
    EXPECT_EQ(layout_->adjustFps(60, 1, &degraded), 60) << "0 Hz: kept";
    EXPECT_EQ(layout_->adjustFps(60, 9, &degraded), 60) << "unknown screen: kept";
    EXPECT_EQ(layout_->adjustFps(0, 2, &degraded), 0);
}

TEST_F(DisplayLayoutTest, TheMarkedPrimaryScreenAndTheDesktopRectSpanEveryScreen) {
    EXPECT_EQ(layout_->primaryScreenId(), -1) << "no screens yet";
    outputs_[1].isPrimary = true;
    // The first screen bounds no side: each edge comes from a later one.
    outputs_[0].current.top = 100;
    outputs_[1].current.left = -1920;
    outputs_[1].current.top = -200;
    outputs_.push_back(output(L"DP-2", 800, 600));
    outputs_[2].current.left = 2560;
    outputs_[2].current.top = 1000;
    ASSERT_TRUE(layout_->refreshScreens());
    EXPECT_EQ(layout_->primaryScreenId(), 2) << "the marked one, not the first";
    layout_->updateDesktopRect();
    const DisplayLayout::DesktopRect& rect = layout_->desktopRect();
    EXPECT_EQ(std::make_tuple(rect.left, rect.top, rect.width, rect.height),
              std::make_tuple(-1920, -200, 1920 + 2560 + 800, 200 + 1000 + 600));
}

TEST_F(DisplayLayoutTest, TheFrameRateIsOnlyLoweredBelowTheScreensOwn) {
    layout_->refreshScreens();
    bool degraded = true;
    EXPECT_EQ(layout_->adjustFps(30, 2, &degraded), 30);
    EXPECT_FALSE(degraded) << "30 fps on a 30 Hz screen is no degrade";
    EXPECT_EQ(layout_->adjustFps(31, 2, &degraded), 30);
    EXPECT_TRUE(degraded);
    EXPECT_EQ(layout_->adjustFps(60, 2, nullptr), 30);
    EXPECT_EQ(layout_->adjustFps(60, -1, &degraded), 60) << "no screen chosen";
    EXPECT_TRUE(degraded) << "left as it was";
    EXPECT_EQ(layout_->adjustFps(-5, 2, &degraded), -5);
    EXPECT_TRUE(degraded) << "left as it was";
}

TEST_F(DisplayLayoutTest, ScreensSentToTheControllerAreWhatTheFirstScanIsComparedWith) {
    layout_->rememberReportedScreens();
    EXPECT_FALSE(layout_->updateScreenInfo(outputs_)) << "nothing was sent: the first scan only remembers";
    auto fresh = makeLayout();
    ASSERT_TRUE(fresh->refreshScreens());
    fresh->rememberReportedScreens();
    std::vector<ScreenSource> added = outputs_;
    added.push_back(output(L"DP-2", 800, 600));
    EXPECT_TRUE(fresh->updateScreenInfo(added)) << "a monitor added before the first comparison";
    EXPECT_EQ(fresh->screens().size(), 3u);
    std::vector<ScreenSource> scaled = outputs_;
    scaled[0].identity.currentDpi = 125;
    EXPECT_TRUE(fresh->updateDpiInfo(scaled)) << "a scale changed before the first comparison";
    EXPECT_FALSE(fresh->updateScreenInfo({})) << "an empty scan is no change";
    EXPECT_EQ(fresh->screens().size(), 2u);
}

TEST_F(DisplayLayoutTest, AConnectionThatComesUpKeepsTheInitialResolutions) {
    layout_->refreshScreens();
    outputs_[0] = output(L"DP-1", 1920, 1080);
    layout_->onConnectionStateChanged(true);
    layout_->refreshScreens();
    EXPECT_EQ(layout_->findScreen(1)->initial.width, 2560);
    EXPECT_EQ(layout_->findScreen(2)->initial.width, 1920);
    EXPECT_EQ(layout_->initialResolutions().size(), 2u);
}

TEST_F(DisplayLayoutTest, UnknownScreensAreRefused) {
    layout_->refreshScreens();
    EXPECT_FALSE(layout_->changeResolution(9, false, 4, 2560, 1440));
    EXPECT_FALSE(layout_->applyDpi(9, false, 2560, 1440, 150, true));
}

TEST_F(DisplayLayoutTest, ChangesAreReportedOnceAndTheFirstCallOnlyRemembers) {
    layout_->refreshScreens();
    EXPECT_FALSE(layout_->updateScreenInfo(outputs_));
    EXPECT_FALSE(layout_->updateScreenInfo(outputs_));
    EXPECT_FALSE(layout_->updateDpiInfo(outputs_));
    std::vector<ScreenSource> unnamed = outputs_;
    unnamed[1].identity.name = L"DP-1";
    unnamed[1].identity.currentDpi = 150;
    unnamed[1].current.left = 2560;
    EXPECT_FALSE(layout_->updateDpiInfo(unnamed)) << "two screens of one name: no change to report";
    EXPECT_FALSE(layout_->updateScreenInfo(unnamed));
    outputs_[1].identity.currentDpi = 150;
    EXPECT_FALSE(layout_->updateScreenInfo(outputs_)) << "a scale is no geometry";
    EXPECT_TRUE(layout_->updateDpiInfo(outputs_));
    outputs_[1].current.left = 2560;
    EXPECT_TRUE(layout_->updateScreenInfo(outputs_));
    layout_->updateDesktopRect();
    EXPECT_EQ(layout_->desktopRect().width, 2560 + 1920);
    EXPECT_EQ(layout_->desktopRect().height, 1440);
}

TEST_F(DisplayLayoutTest, OpenAndClose) {
    int screen = 7;
    EXPECT_EQ(layout_->open(&screen, false), -1) << "no options";
    qz_pb::ConnectOptions options;
    options.set_capture_type(qz_pb::ConnectOptions::CT_TERMINAL);
    layout_->setConnectOptions(options.SerializeAsString());
    EXPECT_EQ(layout_->open(&screen, false), 0);
    EXPECT_EQ(screen, -1) << "a terminal connection chooses no screen";
    EXPECT_EQ(layout_->open(&screen, false), -1) << "already open";
    EXPECT_EQ(autoLock_.opened_, std::vector<bool>{false});
    layout_->close(true, false);
    layout_->close(true, false);
    EXPECT_EQ(autoLock_.closed_, std::vector<bool>{true});

    options.set_capture_type(qz_pb::ConnectOptions::CT_DESKTOP);
    options.set_control_connect_type(qz_pb::ControlConnectType_Assistance);
    options.mutable_capture_params()->set_choose_resolution_type(qz_pb::ChooseType_RESOLUTION);
    options.mutable_capture_params()->mutable_choose_resolution()->set_width(0);
    options.mutable_capture_params()->mutable_choose_resolution()->set_height(1080);
    options.mutable_capture_params()->mutable_local_resolution()->set_width(0);
    layout_->setConnectOptions(options.SerializeAsString());
    EXPECT_EQ(layout_->open(&screen, false), 0) << "an invalid choice applies nothing";
    EXPECT_EQ(screen, 1);
    std::int32_t w = 0;
    std::int32_t h = 0;
    layout_->localResolution(w, h);
    EXPECT_EQ(w, 1920) << "an invalid local resolution keeps the default";
    EXPECT_EQ(autoLock_.opened_.back(), true) << "remote assistance";

    layout_->close(true, false);
    layout_->setConnectOptions("\xff\xff not a message");
    EXPECT_EQ(layout_->open(&screen, false), -1) << "unreadable options are no options";
}

TEST_F(DisplayLayoutTest, ADesktopWithoutScreensCannotOpen) {
    outputs_.clear();
    qz_pb::ConnectOptions options;
    options.set_capture_type(qz_pb::ConnectOptions::CT_DESKTOP);
    layout_->setConnectOptions(options.SerializeAsString());
    int screen = 7;
    EXPECT_EQ(layout_->open(&screen, false), -2);
    EXPECT_EQ(screen, -1);
}

// The primary screen DP-1 offers 2560x1440 only: a choice it does not offer
// is handed back as -2, one it offers (or none) opens with 0.
TEST_F(DisplayLayoutTest, OpenFollowsTheControllersChoiceAndLocalSize) {
    constexpr int kNone = -1;
    struct Case {
        const char* name;
        int chooseType;  // kNone: no capture parameters
        int chooseWidth, chooseHeight;
        int localWidth, localHeight;  // 0, 0: none sent
        bool assistance;
        bool savedConfig;
        int result;
        int openedLocalWidth, openedLocalHeight;
    } cases[] = {
        {"no capture parameters", kNone, 0, 0, 0, 0, false, false, 0, 1920, 1080},
        {"offered choice", qz_pb::ChooseType_RESOLUTION, 2560, 1440, 0, 0, false, false, 0, 1920, 1080},
        {"choice not offered", qz_pb::ChooseType_RESOLUTION, 1920, 1080, 0, 0, false, false, -2, 1920, 1080},
        {"choice without height", qz_pb::ChooseType_RESOLUTION, 1920, 0, 0, 0, false, false, 0, 1920, 1080},
        {"choice without width", qz_pb::ChooseType_RESOLUTION, 0, 1080, 0, 0, false, false, 0, 1920, 1080},
        {"local size offered", qz_pb::ChooseType_FOLLOW_LOCAL, 0, 0, 2560, 1440, false, false, 0, 2560, 1440},
        {"local size not offered", qz_pb::ChooseType_FOLLOW_LOCAL, 0, 0, 1280, 720, false, false, -2, 1280, 720},
        {"local size without height", qz_pb::ChooseType_FOLLOW_LOCAL, 0, 0, 2560, 0, false, false, -2, 1920, 1080},
        {"local size without width", qz_pb::ChooseType_FOLLOW_LOCAL, 0, 0, 0, 1440, false, false, -2, 1920, 1080},
        {"saved sizes win", qz_pb::ChooseType_RESOLUTION, 1920, 1080, 0, 0, false, true, 0, 1920, 1080},
        {"not for assistance", qz_pb::ChooseType_RESOLUTION, 1920, 1080, 0, 0, true, true, -2, 1920, 1080},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string device = "dev-" + std::to_string(++n);
        if (c.savedConfig) support::display::saveScreenResolutionConfig(device, "DP-1", 3, 2560, 1440);
        qz_pb::ConnectOptions options;
        options.set_device_id(device);
        options.set_capture_type(qz_pb::ConnectOptions::CT_DESKTOP);
        if (c.assistance) options.set_control_connect_type(qz_pb::ControlConnectType_Assistance);
        if (c.chooseType != kNone) {
            auto* params = options.mutable_capture_params();
            params->set_choose_resolution_type(static_cast<qz_pb::ChooseResolutionType>(c.chooseType));
            params->mutable_choose_resolution()->set_width(c.chooseWidth);
            params->mutable_choose_resolution()->set_height(c.chooseHeight);
            if (c.localWidth != 0 || c.localHeight != 0) {
                params->mutable_local_resolution()->set_width(c.localWidth);
                params->mutable_local_resolution()->set_height(c.localHeight);
            }
        }
        auto layout = makeLayout();
        layout->setConnectOptions(options.SerializeAsString());
        int screen = 7;
        EXPECT_EQ(layout->open(&screen, false), c.result) << c.name;
        EXPECT_EQ(screen, 1) << c.name;
        std::int32_t w = 0;
        std::int32_t h = 0;
        layout->localResolution(w, h);
        EXPECT_EQ(std::make_pair(w, h), std::make_pair(c.openedLocalWidth, c.openedLocalHeight)) << c.name;
        layout->close(true, false);
    }
}

// On a Mutter desktop the scale a controller picks is kept for its device:
// that device's next resolution choice on the screen brings the scale back.
// An assisting controller's pick is not kept.
TEST(DisplayLayoutMutterTest, AControllersScaleReturnsWithItsNextResolutionChoice) {
    orvo_test::MutterMock mutter;
    if (!mutter.ok()) GTEST_SKIP() << mutter.error();
    mutter.exportSession();
    orvo_test::TempDir home;
    const orvo_test::ScopedEnvironment dataHome("XDG_DATA_HOME", home.path().string());
    RecordingAutoLock autoLock;
    const auto connected = [&](const std::string& deviceId, bool assistance) {
        auto layout = std::make_unique<DisplayLayout>(&autoLock);
        qz_pb::ConnectOptions options;
        options.set_device_id(deviceId);
        options.set_capture_type(qz_pb::ConnectOptions::CT_DESKTOP);
        if (assistance) options.set_control_connect_type(qz_pb::ControlConnectType_Assistance);
        layout->setConnectOptions(options.SerializeAsString());
        EXPECT_TRUE(layout->refreshScreens());
        return layout;
    };
    const auto dpiAfterNextChoice = [&](const std::string& deviceId) {
        auto next = connected(deviceId, false);
        EXPECT_TRUE(next->changeResolution(1, false, 0, 1920, 1080));
        return next->findScreen(1)->identity.currentDpi;
    };

    auto first = connected("peer-1", false);
    ASSERT_TRUE(first->applyDpi(1, false, 1920, 1080, 125, true));
    EXPECT_EQ(first->findScreen(1)->identity.currentDpi, 125);
    EXPECT_FALSE(first->applyDpi(1, false, 1920, 1080, 125, true)) << "already in force";
    ASSERT_TRUE(first->applyDpi(1, false, 1920, 1080, 100, false)) << "not kept";
    EXPECT_EQ(dpiAfterNextChoice("peer-1"), 125);
    EXPECT_EQ(dpiAfterNextChoice("peer-2"), 100) << "another device has the recommended scale";

    auto assisting = connected("peer-3", true);
    ASSERT_TRUE(assisting->applyDpi(1, false, 1920, 1080, 200, true));
    EXPECT_EQ(dpiAfterNextChoice("peer-3"), 100);
}

// A size the desktop took but a scan that then reads no screens is a failed
// change: the controller is told so and the old list stays.
TEST(DisplayLayoutMutterTest, ASizeSetButNotReadBackFails) {
    orvo_test::MutterMock mutter;
    if (!mutter.ok()) GTEST_SKIP() << mutter.error();
    mutter.exportSession();
    orvo_test::TempDir home;
    const orvo_test::ScopedEnvironment dataHome("XDG_DATA_HOME", home.path().string());
    bool scanFails = false;
    DisplayLayout::Environment env;
    env.scan = [&](std::vector<ScreenSource>& list) {
        if (!scanFails) support::display::getScreenList(list);
    };
    RecordingAutoLock autoLock;
    DisplayLayout layout(&autoLock, std::move(env));
    ASSERT_TRUE(layout.refreshScreens());
    scanFails = true;
    EXPECT_FALSE(layout.applyResolution(1, 1920, 1080));
    EXPECT_EQ(layout.screens().size(), 1u);
    scanFails = false;
    EXPECT_TRUE(layout.applyResolution(1, 1920, 1080));
}

// Two monitors side by side. With a global scale the desktop changes both
// scales at once: the one the controller did not pick is kept for its device
// too; without one only the picked screen's scale is kept.
TEST(DisplayLayoutMutterTest, AScaleThatMovesAnotherScreenIsKeptForThatScreenToo) {
    const std::string monitor = R"({"spec": ["NAME", "ACM", "Acme 24", "SERIAL"], "display_name": "Acme",
        "builtin": false, "modes": [{"id": "1920x1080@60", "width": 1920, "height": 1080, "rate": 60.0,
        "preferred": 1.0, "scales": [1.0, 1.25, 2.0], "current": true}]})";
    const auto named = [&](const std::string& name, const std::string& serial) {
        std::string text = monitor;
        text.replace(text.find("NAME"), 4, name);
        text.replace(text.find("SERIAL"), 6, serial);
        return text;
    };
    for (const bool globalScale : {true, false}) {
        SCOPED_TRACE(globalScale ? "global scale" : "scale per monitor");
        orvo_test::MutterMockOptions mockOptions;
        mockOptions.stateJson = std::string(R"({"global_scale_required": )") + (globalScale ? "true" : "false") +
                                R"(, "monitors": [)" + named("DP-1", "S1") + ", " + named("HDMI-1", "S2") +
                                R"(], "logical": [{"x": 0, "y": 0, "scale": 1.0, "transform": 0, "primary": true,
                                "monitors": ["DP-1"]}, {"x": 1920, "y": 0, "scale": 1.0, "transform": 0,
                                "primary": false, "monitors": ["HDMI-1"]}]})";
        orvo_test::MutterMock mutter(mockOptions);
        if (!mutter.ok()) GTEST_SKIP() << mutter.error();
        mutter.exportSession();
        orvo_test::TempDir home;
        const orvo_test::ScopedEnvironment dataHome("XDG_DATA_HOME", home.path().string());
        RecordingAutoLock autoLock;
        DisplayLayout layout(&autoLock);
        qz_pb::ConnectOptions options;
        options.set_device_id("peer-1");
        layout.setConnectOptions(options.SerializeAsString());
        ASSERT_TRUE(layout.refreshScreens());
        ASSERT_EQ(layout.screens().size(), 2u);
        ASSERT_EQ(layout.findScreen(2)->identity.name, L"HDMI-1");

        ASSERT_TRUE(layout.applyDpi(1, false, 1920, 1080, 125, true));
        EXPECT_EQ(support::display::readScreenDpiConfig("peer-1", "DP-1", 1920, 1080, 0), 125);
        EXPECT_EQ(layout.findScreen(2)->identity.currentDpi, globalScale ? 125 : 100);
        EXPECT_EQ(support::display::readScreenDpiConfig("peer-1", "HDMI-1", 1920, 1080, 0), globalScale ? 125 : 0);
    }
}

// A size or scale a device picks is kept for it unless it assists; a scale
// the desktop took but a scan then failed to read back still counts as set.
TEST(DisplayLayoutMutterTest, OnlyAnOwnControllersPickIsKeptAndAScaleSetCountsWithoutAScan) {
    orvo_test::MutterMock mutter;
    if (!mutter.ok()) GTEST_SKIP() << mutter.error();
    mutter.exportSession();
    orvo_test::TempDir home;
    const orvo_test::ScopedEnvironment dataHome("XDG_DATA_HOME", home.path().string());
    bool scanFails = false;
    DisplayLayout::Environment env;
    env.scan = [&](std::vector<ScreenSource>& list) {
        if (!scanFails) support::display::getScreenList(list);
    };
    RecordingAutoLock autoLock;
    DisplayLayout layout(&autoLock, std::move(env));
    ASSERT_TRUE(layout.refreshScreens());
    EXPECT_TRUE(layout.changeResolution(1, false, 4, 1920, 1080)) << "no options: applied, kept for nobody";

    for (const bool assistance : {true, false}) {
        qz_pb::ConnectOptions options;
        options.set_device_id(assistance ? "assisting" : "owner");
        if (assistance) options.set_control_connect_type(qz_pb::ControlConnectType_Assistance);
        layout.setConnectOptions(options.SerializeAsString());
        EXPECT_TRUE(layout.changeResolution(1, false, 4, 1920, 1080));
        EXPECT_EQ(support::display::hasScreenResolutionConfig(options.device_id(), "DP-1"), !assistance)
            << options.device_id();
    }

    scanFails = true;
    EXPECT_TRUE(layout.applyDpi(1, false, 1920, 1080, 200, true));
    EXPECT_EQ(layout.findScreen(1)->identity.currentDpi, 100) << "the old list stays";
    EXPECT_EQ(support::display::readScreenDpiConfig("owner", "DP-1", 1920, 1080, 0), 0) << "nothing read back to keep";
}

}  // namespace
}  // namespace host
