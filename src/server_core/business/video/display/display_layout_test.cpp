#include "server_core/business/video/display/display_layout.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "server_core/business/session_auth/connection_auto_lock_service.h"
#include "shared/protocols/qz_pb/connect.pb.h"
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
    DisplayLayoutTest() {
        setenv("XDG_DATA_HOME", home_.path().c_str(), 1);
        DisplayLayout::Environment env;
        env.scan = [this](std::vector<ScreenSource>& list) { list = outputs_; };
        env.saveSettings = [] { return std::vector<support::display::DisplaySetting>{}; };
        layout_ = std::make_unique<DisplayLayout>(&autoLock_, std::move(env));
    }
    ~DisplayLayoutTest() override { unsetenv("XDG_DATA_HOME"); }

    orvo_test::TempDir home_;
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

TEST_F(DisplayLayoutTest, ChangesAreReportedOnceAndTheFirstCallOnlyRemembers) {
    layout_->refreshScreens();
    EXPECT_FALSE(layout_->updateScreenInfo(outputs_));
    EXPECT_FALSE(layout_->updateScreenInfo(outputs_));
    EXPECT_FALSE(layout_->updateDpiInfo(outputs_));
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
}

}  // namespace
}  // namespace host
