#include "client_core/video/model/submodel/video_screen_model.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "client_core/video/model/submodel/recording_session_peer.h"
#include "tests/support/temp_dir.h"
#include "utils/log/log_test_util.h"
#include "utils/system/settings_store.h"

namespace client_core::video {
namespace {

using shared::streaming::ScreenSource;
using testing::RecordingSessionPeer;

std::unique_ptr<VideoScreenState> stateWith(std::vector<ScreenSource> screens) {
    auto state = std::make_unique<VideoScreenState>(ScreenLabelTexts{L"S", L"Virtual", L"Monitor", L"Monitor %d (%ls)"},
                                                    L"", 1, "dev-1", nullptr, nullptr, nullptr);
    state->mergeScreenState(screens);
    return state;
}

ScreenSource screen(int id, bool primary) {
    ScreenSource s;
    s.id = id;
    s.isPrimary = primary;
    s.current = {0, 0, 2560, 1440, 2560, 1440};
    s.resolutions = {{0, 0, 1920, 1080, 0, 0}, {0, 0, 2560, 1440, 1280, 720}};
    return s;
}

struct ScreenFixture {
    std::shared_ptr<RecordingSessionPeer> peer = std::make_shared<RecordingSessionPeer>();
    VideoScreenModel model{"dev-1", peer};
    std::vector<std::pair<int32_t, VideoRenderConfig>> sent;

    VideoScreenModel::ConfigSender sender() {
        return [this](int32_t screen, const VideoRenderConfig& config, int64_t&) { sent.emplace_back(screen, config); };
    }
};

TEST(VideoScreenModelTest, InitialRenderConfigGoesOncePerArming) {
    ScreenFixture f;
    f.model.armInitialRenderConfig();
    f.model.sendRenderConfig(true, nullptr, f.sender());
    EXPECT_TRUE(f.sent.empty()) << "no screen state yet";

    f.model.setScreenState(stateWith({screen(3, false), screen(5, true)}));
    f.model.sendRenderConfig(true, nullptr, f.sender());
    f.model.sendRenderConfig(true, nullptr, f.sender());
    ASSERT_EQ(f.sent.size(), 1u);
    EXPECT_EQ(f.sent[0].first, 5) << "the primary screen";
    EXPECT_EQ(f.sent[0].second.width, 2560);

    f.model.sendRenderConfig(false, nullptr, f.sender());
    f.model.sendRenderConfig(false, nullptr, f.sender());
    EXPECT_EQ(f.sent.size(), 3u) << "re-sends are not limited";

    f.model.setScreenState(stateWith({screen(3, false)}));
    f.model.sendRenderConfig(false, nullptr, f.sender());
    EXPECT_EQ(f.sent.back().first, -1) << "no primary screen";
}

TEST(VideoScreenModelTest, BitrateLimitCapsACustomBitrate) {
    struct Case {
        int quality;
        int bitrate;
        std::optional<int32_t> limitMbps;
        int expected;
        bool capped;
    };
    const Case cases[] = {
        {5, 30000000, 20, 20000000, true},
        {5, 20000001, 20, 20000000, true},
        {5, 20000000, 20, 20000000, false},
        {5, 10000000, 20, 10000000, false},
        {5, 30000000, std::nullopt, 30000000, false},
        {4, 30000000, 20, 0, false},
    };
    for (const Case& c : cases) {
        ScreenFixture f;
        f.model.setScreenState(stateWith({screen(1, true)}));
        f.model.screenState()->setCurrentVideoQualityBitrate(c.quality, c.bitrate);
        orvo_test::StderrCapture capture;
        f.model.sendRenderConfig(
            false, [&] { return c.limitMbps; }, f.sender());
        const std::string log = capture.finish();
        ASSERT_EQ(f.sent.size(), 1u);
        EXPECT_EQ(f.sent[0].second.maxCustomBitrate, c.expected) << c.quality << " " << c.bitrate;
        EXPECT_EQ(log.find("bitrate_limit result=applied source=runtime") != std::string::npos, c.capped)
            << c.quality << " " << c.bitrate;
        if (c.quality == 5) {
            EXPECT_EQ(f.model.screenState()->customBitrate(), c.expected);
        }
    }
}

TEST(VideoScreenModelTest, BitrateLimitLowersTheStoredCustomBitrate) {
    struct Case {
        std::optional<int32_t> storedMbps;
        std::optional<int32_t> limitMbps;
        std::optional<int32_t> expected;
        bool logged;
    };
    const Case cases[] = {
        {50, 20, 20, true},
        {20, 20, 20, false},
        {10, 20, 10, false},
        {50, std::nullopt, 50, false},
        {std::nullopt, 20, std::nullopt, false},
    };
    for (const Case& c : cases) {
        orvo_test::TempDir dir;
        utils::SettingsStore file(dir / "setting.ini");
        if (c.storedMbps) file.setInt("dev-1", "custom_bitrate", *c.storedMbps);
        config::UserDevicePreferences preferences(&file);
        ScreenFixture f;
        f.model.setScreenState(stateWith({screen(1, true)}));
        orvo_test::StderrCapture capture;
        f.model.sendRenderConfig(
            false, [&] { return c.limitMbps; }, f.sender(), &preferences);
        const std::string log = capture.finish();
        EXPECT_EQ(file.getInt("dev-1", "custom_bitrate"), c.expected);
        EXPECT_EQ(log.find("bitrate_limit result=applied source=preference configured_mbps=50 limit_mbps=20") !=
                      std::string::npos,
                  c.logged)
            << log;
        EXPECT_EQ(f.sent.size(), 1u);
    }
}

TEST(VideoScreenModelTest, ResolutionCheckUsesPixelSizesWhenGiven) {
    ScreenFixture f;
    EXPECT_FALSE(f.model.checkScreenResolution(1, 1920, 1080)) << "no screen state";
    f.model.setScreenState(stateWith({screen(1, true)}));
    EXPECT_TRUE(f.model.checkScreenResolution(1, 1920, 1080));
    EXPECT_TRUE(f.model.checkScreenResolution(1, 1280, 720));
    EXPECT_FALSE(f.model.checkScreenResolution(1, 2560, 1440));
    EXPECT_FALSE(f.model.checkScreenResolution(9, 1920, 1080));
    EXPECT_FALSE(f.model.checkScreenResolution(1, 1920, 720)) << "width of one mode, height of another";
    EXPECT_FALSE(f.model.checkScreenResolution(1, 1280, 1080));

    // A pixel size counts only when both of its sides are at least 1.
    ScreenSource odd = screen(2, false);
    odd.resolutions = {{0, 0, 800, 600, 1, 1}, {0, 0, 1024, 768, 640, 0}, {0, 0, 1600, 900, 0, 450}};
    f.model.setScreenState(stateWith({screen(1, true), odd}));
    EXPECT_TRUE(f.model.checkScreenResolution(2, 1, 1));
    EXPECT_FALSE(f.model.checkScreenResolution(2, 800, 600));
    EXPECT_TRUE(f.model.checkScreenResolution(2, 1024, 768));
    EXPECT_FALSE(f.model.checkScreenResolution(2, 640, 0));
    EXPECT_TRUE(f.model.checkScreenResolution(2, 1600, 900));
}

TEST(VideoScreenModelTest, RenderConfigNeedsArmingASenderAndTakesTheFirstPrimary) {
    ScreenFixture f;
    f.model.setScreenState(stateWith({screen(3, false), screen(4, true), screen(5, true)}));
    f.model.sendRenderConfig(true, nullptr, f.sender());
    EXPECT_TRUE(f.sent.empty()) << "an initial config goes only once armed";

    f.model.armInitialRenderConfig();
    f.model.sendRenderConfig(true, nullptr, nullptr);
    f.model.sendRenderConfig(false, nullptr, nullptr);
    f.model.sendRenderConfig(false, nullptr, f.sender());
    ASSERT_EQ(f.sent.size(), 1u);
    EXPECT_EQ(f.sent[0].first, 4);
}

TEST(VideoScreenModelTest, HeldScreenReportComesOutOnce) {
    ScreenFixture f;
    ConnectionScreenInfo first{{screen(1, true)}, 1};
    ConnectionScreenInfo second{{screen(2, true)}, 2};
    EXPECT_TRUE(f.model.holdScreenInfo(first, true).has_value());
    EXPECT_FALSE(f.model.takeHeldScreenInfo());
    EXPECT_FALSE(f.model.holdScreenInfo(first, false));
    EXPECT_FALSE(f.model.holdScreenInfo(second, false));
    const auto taken = f.model.takeHeldScreenInfo();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->currentScreenId, 2);
    EXPECT_FALSE(f.model.takeHeldScreenInfo());
}

TEST(VideoScreenModelTest, ScreenRequestsOnTheWire) {
    ScreenFixture f;
    f.model.restartScreenCapture(-3);
    ASSERT_EQ(f.peer->messages.size(), 1u);
    EXPECT_EQ(f.peer->messages[0].simple_action().action(), qz_pb::SimpleAction::ACTION_TYPE_RESTART_CAPTURE);
    EXPECT_EQ(f.peer->messages[0].simple_action().args(), "{ \"screen_id\":-3}");
    EXPECT_EQ(f.peer->messages[0].seq(), 0);

    int64_t sequence = -1;
    f.model.createVirtualDisplay(1920, 1080, sequence);
    const auto& create = f.peer->messages.back();
    EXPECT_EQ(sequence, create.seq());
    EXPECT_EQ(create.rpc_request().request_header().request_id(), create.seq());
    EXPECT_EQ(create.rpc_request().create_virtual_display_req().local_resolution(0).width(), 1920);

    EXPECT_EQ(create.rpc_request().create_virtual_display_req().local_resolution(0).height(), 1080);
    EXPECT_EQ(create.rpc_request().create_virtual_display_req().virtual_display_count(), 1);

    f.model.enterSuperScreen(3840, 1080, 100, 144);
    const auto& fps = f.peer->messages.back().rpc_request().enter_super_screen_req();
    EXPECT_EQ(fps.reason(), qz_pb::EnterSuperScreenRequest::REASON_FPS_NOT_SUPPORT);
    EXPECT_EQ(fps.enter_fps().fps_count(), 144);
    f.model.enterSuperScreen(3840, 1200, 150);
    const auto& manual = f.peer->messages.back().rpc_request().enter_super_screen_req();
    EXPECT_EQ(manual.reason(), qz_pb::EnterSuperScreenRequest::REASON_MANUAL);
    EXPECT_FALSE(manual.has_enter_fps());
    EXPECT_EQ(manual.resolution().width(), 3840);
    EXPECT_EQ(manual.resolution().height(), 1200);
    EXPECT_EQ(manual.dpi_scale(), 150);

    f.model.stopScreenCapture(2);
    EXPECT_EQ(f.peer->messages.back().simple_action().action(), qz_pb::SimpleAction::ACTION_TYPE_STOP_CAPTURE);
    EXPECT_EQ(f.peer->messages.back().simple_action().args(), "{ \"screen_id\":2}");
    f.model.quitSuperScreen();
    EXPECT_TRUE(f.peer->messages.back().rpc_request().has_quit_super_screen());
    EXPECT_TRUE(f.model.updateScreensaver());
    EXPECT_TRUE(f.peer->messages.back().rpc_request().has_update_screen_saver_req());
    const auto removed = f.model.removeVirtualDisplay(6);
    EXPECT_TRUE(removed.second);
    EXPECT_EQ(removed.first, f.peer->messages.back().seq());
    EXPECT_EQ(f.peer->messages.back().rpc_request().remove_virtual_display_req().screen_id(0), 6);

    EXPECT_EQ(f.model.setAutoLock(true), -1) << "simple-action level 0";
    qz_pb::FeatureFlag flags;
    flags.set_ff_simple_action(2);
    flags.set_ff_virtual_mouse_device(1);
    f.peer->setPeerFlags(flags);
    EXPECT_EQ(f.model.setAutoLock(true), 1);
    EXPECT_EQ(f.peer->messages.back().simple_action().value(), 2u);
    EXPECT_EQ(f.model.setAutoLock(false), 1);
    EXPECT_EQ(f.peer->messages.back().simple_action().value(), 1u);
    EXPECT_EQ(f.model.setVirtualDriver(true), 0);
    EXPECT_TRUE(f.peer->messages.back().rpc_request().mouse_switch_request().enable());
    EXPECT_EQ(f.model.setVirtualDriver(false), 0);
    EXPECT_FALSE(f.peer->messages.back().rpc_request().mouse_switch_request().enable());

    f.peer->handle = 0;
    const size_t before = f.peer->messages.size();
    EXPECT_FALSE(f.model.removeVirtualDisplay(2).second) << "no session, no sequence number";
    EXPECT_FALSE(f.model.updateScreensaver());
    EXPECT_EQ(f.peer->messages.size(), before);
}

TEST(VideoScreenModelTest, SwitchesFollowThePeerLevelAndReportFailures) {
    struct Case {
        int32_t simpleAction;
        int32_t virtualMouse;
        bool present;
        bool sendResult;
        int32_t autoLock;
        int32_t virtualDriver;
    };
    const Case cases[] = {
        {1, 0, true, true, -1, -1}, {2, 1, true, true, 1, 0},  {2, 1, true, false, 0, 2},
        {2, 1, false, true, 0, 2},
    };
    for (const Case& c : cases) {
        ScreenFixture f;
        qz_pb::FeatureFlag flags;
        flags.set_ff_simple_action(c.simpleAction);
        flags.set_ff_virtual_mouse_device(c.virtualMouse);
        f.peer->setPeerFlags(flags);
        f.peer->present = c.present;
        f.peer->sendResult = c.sendResult;
        EXPECT_EQ(f.model.setAutoLock(true), c.autoLock) << c.simpleAction << " " << c.present << c.sendResult;
        EXPECT_EQ(f.model.setVirtualDriver(true), c.virtualDriver) << c.virtualMouse << " " << c.present;
    }
}

TEST(VideoScreenModelTest, RequestsNeedTheirChannelAndReportASendFailure) {
    ScreenFixture f;
    f.peer->pbConnected = false;
    EXPECT_FALSE(f.model.updateScreensaver()) << "the screensaver needs the message channel";
    EXPECT_TRUE(f.peer->messages.empty());
    int64_t sequence = -1;
    f.model.createVirtualDisplay(800, 600, sequence);
    ASSERT_EQ(f.peer->messages.size(), 1u) << "other requests go without it";
    EXPECT_EQ(sequence, 1);

    f.peer->pbConnected = true;
    f.peer->sendResult = false;
    EXPECT_FALSE(f.model.updateScreensaver());
    EXPECT_FALSE(f.model.removeVirtualDisplay(1).second);
    EXPECT_EQ(f.model.updatePrivateScreen(false, 1, ""), kPrivateScreenFailed);

    f.peer->present = false;
    const size_t before = f.peer->messages.size();
    f.model.restartScreenCapture(1);
    f.model.stopScreenCapture(1);
    EXPECT_EQ(f.peer->messages.size(), before);
    EXPECT_EQ(f.model.updatePrivateScreen(false, 1, ""), kPrivateScreenFailed);
}

TEST(VideoScreenModelTest, PrivateScreenFollowsThePeerVersion) {
    struct Case {
        bool checkVersion;
        int32_t type;
        int32_t systemMetrics;
        int32_t privateScreen;
        int32_t result;
        int32_t privacyType;  // -1: not set
        int32_t enable;       // -1: not set
    };
    const Case cases[] = {
        {false, 7, 0, 0, 0, 0, -1}, {true, 2, 2, 2, 3, -1, -1}, {true, 3, 3, 1, 3, -1, -1},
        {true, 3, 3, 2, 0, 3, -1},  {true, 2, 3, 1, 0, -1, 1},  {true, 0, 3, 1, 0, -1, 0},
        {false, 1, 0, 0, 0, 1, -1}, {false, 3, 0, 0, 0, 3, -1}, {false, 4, 0, 0, 0, 0, -1},
        {false, 0, 0, 0, 0, 0, -1}, {true, 1, 3, 1, 0, 0, 0},   {true, 1, 3, 2, 0, 1, -1},
    };
    for (const Case& c : cases) {
        ScreenFixture f;
        qz_pb::FeatureFlag flags;
        flags.set_ff_system_metrics(c.systemMetrics);
        flags.set_ff_private_screen(c.privateScreen);
        f.peer->setPeerFlags(flags);
        EXPECT_EQ(f.model.updatePrivateScreen(c.checkVersion, c.type, "menu"), c.result) << c.type;
        EXPECT_EQ(f.peer->sequence, 1u) << "a sequence number is used even when unsupported";
        if (c.result != 0) {
            EXPECT_TRUE(f.peer->messages.empty());
            continue;
        }
        ASSERT_EQ(f.peer->messages.size(), 1u);
        const auto& request = f.peer->messages[0].rpc_request().private_screen_setting();
        EXPECT_EQ(request.setting_source(), "menu");
        if (c.privacyType >= 0) {
            EXPECT_EQ(request.privacy_type(), c.privacyType);
        }
        if (c.enable >= 0) {
            EXPECT_EQ(request.enable(), c.enable == 1);
        }
    }
}

}  // namespace
}  // namespace client_core::video
