// The session's video settings from the device's stored preferences, and
// the frame count against the local display's refresh rate read through
// RandR (Xvfb and Xorg's dummy driver).

#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client_core/config/config_store.h"
#include "client_core/connection/control_connection_session.h"
#include "client_core/video/model/submodel/recording_session_peer.h"
#include "client_core/video/presenter/video_presenter.h"
#include "platform/xrandr_monitors.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xorg_dummy_display.h"
#include "tests/support/xvfb_display.h"

namespace {

using client_core::video::VideoModel;
using client_core::video::testing::RecordingSessionPeer;

class RenderConfigTest : public ::testing::Test {
protected:
    RenderConfigTest() {
        config_.setUserIdProvider([] { return std::string("u1"); });
    }

    std::shared_ptr<VideoPresenter> presenter(const std::string& version = "4.1.0.0",
                                              const std::string& device = "dev-1") {
        model_ = std::make_shared<VideoModel>(device, false, peer_);
        model_->setConfigStore(&config_);
        model_->setControlledVersion(version);
        return std::make_shared<VideoPresenter>(model_, device, "Office PC");
    }
    client_core::config::UserDevicePreferences prefs() { return config_.userDevicePreferences(); }

    orvo_test::TempDir home_;
    orvo_test::ScopedEnvironment dataHome_{"XDG_DATA_HOME", home_.path().string()};
    client_core::config::ConfigStore config_;
    std::shared_ptr<RecordingSessionPeer> peer_ = std::make_shared<RecordingSessionPeer>();
    std::shared_ptr<VideoModel> model_;
};

TEST_F(RenderConfigTest, StoredSettingsAreMigratedSnappedAndApplied) {
    struct Case {
        int32_t quality;
        int32_t mbps;
        int32_t appliedQuality;
        int32_t appliedBps;
    };
    // A stored value too far below zero for bit/s stays at the bottom of the
    // range instead of turning into gigabits.
    const Case cases[] = {{1, 30, 5, 1000000},    {5, 37, 5, 35000000},
                          {5, 450, 5, 400000000}, {5, 700, 5, 500000000},
                          {5, -3, 5, -3000000},   {5, -3000, 5, std::numeric_limits<int32_t>::min()}};
    for (const Case& c : cases) {
        prefs().setQuality("dev-1", c.quality);
        prefs().setCustomBitrate("dev-1", c.mbps);
        auto p = presenter();
        p->initRenderConfig(1920, 1080);
        auto* state = p->screenState();
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->currentVideoQuality(nullptr), c.appliedQuality) << c.quality << "/" << c.mbps;
        EXPECT_EQ(state->customBitrate(), c.appliedBps) << c.quality << "/" << c.mbps;
    }
    EXPECT_EQ(prefs().quality("dev-1"), 5);
    auto again = presenter();
    again->initRenderConfig(1920, 1080);
    EXPECT_TRUE(again->openedBefore()) << "an earlier session stored it";
}

TEST_F(RenderConfigTest, TheStoredResolutionAndTheLocalSizeReachTheVideoConnection) {
    prefs().setResolution("dev-1", 2560, 1440);
    auto p = presenter();
    p->initRenderConfig(1920, 1200);
    const auto connect = model_->videoConnectConfig(60);
    EXPECT_EQ(std::vector<int32_t>({connect.resolutionWidth, connect.resolutionHeight, connect.localWidth,
                                    connect.localHeight}),
              (std::vector<int32_t>{2560, 1440, 1920, 1200}));
}

// A resolution is only taken when both sides of it were stored and neither
// is negative; otherwise the session follows the remote screen (-1).
TEST_F(RenderConfigTest, AStoredResolutionIsTakenOnlyWhenWhole) {
    struct Case {
        bool widthStored;
        bool heightStored;
        int32_t width;
        int32_t height;
        std::vector<int32_t> sent;
    };
    const Case cases[] = {{true, true, 0, 0, {0, 0}},         {true, true, 1280, 0, {1280, 0}},
                          {true, true, 0, 720, {0, 720}},     {false, true, 0, 720, {-1, -1}},
                          {true, false, 1280, 0, {-1, -1}},   {true, true, -1, 720, {-1, -1}},
                          {true, true, 1280, -1, {-1, -1}}};
    for (const Case& c : cases) {
        client_core::config::DeviceVideoSettings stored;
        stored.resolutionWidth = c.width;
        stored.resolutionHeight = c.height;
        stored.widthStored = c.widthStored;
        stored.heightStored = c.heightStored;
        const std::string device = "res-" + std::to_string(&c - cases);
        prefs().setVideoSettings(device, stored);
        presenter("4.1.0.0", device)->initRenderConfig(1920, 1200);
        const auto connect = model_->videoConnectConfig(60);
        EXPECT_EQ(std::vector<int32_t>({connect.resolutionWidth, connect.resolutionHeight}), c.sent)
            << c.widthStored << c.heightStored << " " << c.width << "x" << c.height;
    }
}

TEST_F(RenderConfigTest, ARemoteSessionStartsWithTheStoredSettings) {
    prefs().setQuality("dev-1", 2);
    prefs().setFrameRate("dev-1", 30);
    prefs().setResolution("dev-1", 2560, 1440);
    auto p = presenter();
    p->onRemoteSessionStarted(1920, 1200);
    EXPECT_EQ(p->screenState()->currentVideoQuality(nullptr), 2);
    EXPECT_EQ(p->screenState()->frameRate(), 30);
    const auto connect = model_->videoConnectConfig(60);
    EXPECT_EQ(std::vector<int32_t>({connect.resolutionWidth, connect.resolutionHeight, connect.localWidth,
                                    connect.localHeight}),
              (std::vector<int32_t>{2560, 1440, 1920, 1200}));
    EXPECT_TRUE(prefs().openedBefore("dev-1"));
}

TEST_F(RenderConfigTest, OldControlledSidesGetNoTrueColour) {
    prefs().setTrueColor("dev-1", 1);
    auto p = presenter("2.4.0.2759");
    p->initRenderConfig(1920, 1080);
    EXPECT_FALSE(p->screenState()->trueColorEnabled());
    EXPECT_FALSE(prefs().trueColor("dev-1")) << "the stored switch is turned off";
    auto newer = presenter("2.4.0.2760");
    prefs().setTrueColor("dev-1", 1);
    newer->initRenderConfig(1920, 1080);
    EXPECT_TRUE(newer->screenState()->trueColorEnabled());
}

TEST_F(RenderConfigTest, MouseModeIsStoredPerDevice) {
    auto p = presenter();
    p->requestMouseMode(2);
    EXPECT_EQ(p->restoreMouseMode(), 2);
    EXPECT_EQ(presenter()->mouseMode().mode, 2) << "the next session of the device starts in it";
    p->requestMouseMode(7);
    EXPECT_EQ(p->restoreMouseMode(), 0) << "an unknown mode is the smart mouse";
}

// frame rate -> frame count on the display the test runs.
void expectFrameCounts(VideoPresenter& p, int32_t refresh) {
    const std::pair<int32_t, int32_t> cases[] = {{240, std::min(240, refresh)},
                                                 {std::numeric_limits<int32_t>::max(), std::min(144, refresh)},
                                                 {24, std::min(24, refresh)},
                                                 {1, 1},
                                                 {0, 0}};
    for (const auto& [rate, count] : cases) {
        VideoPresenter::RenderSettings settings;
        settings.frameRate = rate;
        p.applyRenderConfig(settings);
        EXPECT_EQ(p.screenState()->frameRateCount(), count) << rate;
    }
}

TEST_F(RenderConfigTest, FrameCountIsCappedByTheDisplaysRefreshRate) {
    {
        orvo_test::XvfbDisplay x("1600x900x24");
        if (!x.ok()) GTEST_SKIP() << x.error();
        x.exportDisplay();
        // Xvfb's mode has no dot clock: the floor of 30 Hz.
        ASSERT_EQ(platform::getMaxDisplayRefreshRate(), 30);
        expectFrameCounts(*presenter(), 30);
    }
    if (::geteuid() != 0) GTEST_SKIP() << "Xorg's dummy driver needs root";
    orvo_test::XorgDummyDisplay dummy;
    if (!dummy.ok()) GTEST_SKIP() << dummy.error();
    dummy.exportDisplay();
    const int32_t refresh = platform::getMaxDisplayRefreshRate();
    EXPECT_GT(refresh, 30) << "the dummy driver's modes have a dot clock";
    expectFrameCounts(*presenter(), refresh);
}

}  // namespace
