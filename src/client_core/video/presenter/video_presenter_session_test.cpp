// Session life of the presenter: the connect clock from the first frame,
// the report when the last window closes, the end of a relay switch, and
// the peer's control data for capture and the cursor.

#include <atomic>
#include <chrono>
#include <climits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "client_core/main/client_core.h"
#include "client_core/main/test_gui_thread.h"
#include "client_core/video/model/submodel/recording_session_peer.h"
#include "client_core/video/presenter/recording_video_window.h"
#include "client_core/video/presenter/video_presenter.h"
#include "shared/business/feature/feature_ability_config.h"
#include "shared/reporting/reporting_test_hooks.h"
#include "tests/support/wait_for.h"
#include "utils/log/log_test_util.h"
#include "utils/thread_runtime/timer.h"

namespace {

using client_core::video::VideoModel;
using client_core::video::testing::RecordingSessionPeer;
using client_core::video::testing::RecordingVideoWindow;

struct SessionFixture {
    std::shared_ptr<RecordingSessionPeer> peer = std::make_shared<RecordingSessionPeer>();
    std::shared_ptr<VideoModel> model;
    std::shared_ptr<VideoPresenter> presenter;
    RecordingVideoWindow window{1};

    SessionFixture() {
        peer->peerPlatform = 8;
        model = std::make_shared<VideoModel>("dev-1", false, peer);
        model->setControlledVersion("4.41.0.0");
        presenter = std::make_shared<VideoPresenter>(model, "dev-1", "Office PC");
        presenter->subscribeModelSignals();
        presenter->addVideoWindow(&window);
    }
    void frame() {
        client_core::video::ConnectionFrameRectWithScreen rect;
        rect.screenIndex = 1;
        rect.rect = {0, 0, 1920, 1080, 0, 0, 1, 1};
        presenter->onFrameRectWithScreen(rect);
    }
    void control(const std::string& text) { presenter->onControlData(ConnectionData{0, text}); }
};

TEST(VideoPresenterSessionTest, ClockRunsFromTheFirstFrameAndTheLastWindowEndsIt) {
    client_core::testing::TestGuiThread gui;
    auto core = gui.run([&] { return std::make_unique<client_core::ClientCore>(&gui); });
    auto f = gui.run([&] {
        auto fixture = std::make_unique<SessionFixture>();
        fixture->frame();
        return fixture;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (gui.run([&] { return f->window.connectSeconds.size(); }) < 2 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    orvo_test::StderrCapture log;
    gui.run([&] {
        EXPECT_EQ(f->window.connectSeconds, (std::vector<int64_t>{1, 2})) << "one tick a second";
        f->presenter->removeVideoWindow(&f->window);
        EXPECT_EQ(f->presenter->clockTicks(), 0u);
        EXPECT_TRUE(f->presenter->isVideoStopped());
        f.reset();
        return 0;
    });
    const std::string text = log.finish();
    EXPECT_EQ(text.find("first_frame_missing"), std::string::npos) << "a frame arrived";
    EXPECT_NE(text.find("event_connect_window video_view_max_count_:1"), std::string::npos) << text;
}

// A screen closed for longer than its grace time has its capture stopped on
// the stream timer's next tick, where the peer can stop streaming.
TEST(VideoPresenterSessionTest, AScreenClosedPastItsGraceTimeHasItsCaptureStopped) {
    for (const auto& [level, stops] : {std::pair{2, 0}, {3, 1}}) {
        SCOPED_TRACE(level);
        SessionFixture f;
        qz_pb::FeatureFlag flags;
        flags.set_ff_simple_action(level);
        f.peer->setPeerFlags(flags);
        int64_t clock = 1000;
        f.presenter->screenState()->setClockForTesting([&clock] { return clock; });
        shared::streaming::ScreenSource screen;
        screen.id = 1;
        screen.current = {0, 0, 1920, 1080, 1920, 1080};
        f.presenter->screenState()->mergeScreenState({screen});
        f.presenter->screenState()->requestCaptureRestart(1, true);
        f.presenter->screenState()->requestCaptureRestart(1, false);
        clock += 10;
        f.presenter->onStreamTimerTick();
        std::vector<std::string> stopped;
        for (const auto& m : f.peer->messages) {
            if (m.has_simple_action() && m.simple_action().action() == qz_pb::SimpleAction::ACTION_TYPE_STOP_CAPTURE) {
                stopped.push_back(m.simple_action().args());
            }
        }
        ASSERT_EQ(stopped.size(), static_cast<size_t>(stops));
        if (stops) {
            EXPECT_EQ(stopped.front(), "{ \"screen_id\":1}");
        }
    }
}

// Once the last window has closed, the stream timer is stopped with the
// clock: a screen closed past its grace time afterwards keeps its capture.
// A reference timer of the stream timer's period, started after the close,
// ticks twice: a stream timer still running would have ticked in between.
TEST(VideoPresenterSessionTest, TheLastWindowStopsTheStreamTimer) {
    client_core::testing::TestGuiThread gui;
    auto core = gui.run([&] { return std::make_unique<client_core::ClientCore>(&gui); });
    int64_t clock = 1000;
    auto f = gui.run([&] {
        auto fixture = std::make_unique<SessionFixture>();
        qz_pb::FeatureFlag flags;
        flags.set_ff_simple_action(3);
        fixture->peer->setPeerFlags(flags);
        fixture->presenter->screenState()->setClockForTesting([&clock] { return clock; });
        shared::streaming::ScreenSource screen;
        screen.id = 1;
        screen.current = {0, 0, 1920, 1080, 1920, 1080};
        fixture->presenter->screenState()->mergeScreenState({screen});
        fixture->presenter->screenState()->requestCaptureRestart(1, true);
        fixture->frame();
        fixture->presenter->removeVideoWindow(&fixture->window);
        fixture->presenter->screenState()->requestCaptureRestart(1, false);
        clock += 10;
        return fixture;
    });
    const auto stops = [&f] {
        size_t count = 0;
        for (const auto& m : f->peer->messages) {
            const bool stop = m.simple_action().action() == qz_pb::SimpleAction::ACTION_TYPE_STOP_CAPTURE;
            count += m.has_simple_action() && stop;
        }
        return count;
    };
    std::atomic<int> referenceTicks{0};
    utils::Timer reference(1000, 1000);
    ASSERT_TRUE(reference.start([&referenceTicks](utils::Timer&) { ++referenceTicks; }));
    ASSERT_TRUE(orvo_test::waitFor([&] { return referenceTicks >= 2; }));
    reference.stop();
    gui.run([&] {
        EXPECT_EQ(stops(), 0u) << "the stream timer ran on after the last window closed";
        f->presenter->onStreamTimerTick();
        EXPECT_EQ(stops(), 1u) << "the screen was due to have its capture stopped";
        f.reset();
        return 0;
    });
}

TEST(VideoPresenterSessionTest, ClosingBeforeAnyFrameReportsTheFailure) {
    SessionFixture f;
    f.presenter->onNotifyConnectedError(NotifyConnectedError{"dev-1", 1010, 0});
    EXPECT_EQ(f.peer->roomExits, 1) << "the engine's failure leaves the room";
    orvo_test::StderrCapture log;
    f.presenter->removeVideoWindow(&f.window);
    EXPECT_NE(log.finish().find("video_connection result=failed reason=first_frame_missing"), std::string::npos);
    EXPECT_EQ(f.peer->stops, 1);
}

TEST(VideoPresenterSessionTest, TheEndOfControlCountsEachKindOfScreen) {
    SessionFixture f;
    shared::streaming::ScreenSource monitor;
    monitor.id = 1;
    monitor.current = {0, 0, 1920, 1080, 0, 0};
    shared::streaming::ScreenSource virtualScreen = monitor;
    virtualScreen.id = 2;
    virtualScreen.isVirtual = true;
    virtualScreen.current = {0, 0, 1280, 720, 0, 0};
    shared::streaming::ScreenSource super = monitor;
    super.id = 3;
    super.isSuperScreen = true;
    super.current = {0, 0, 3840, 1080, 0, 0};
    std::vector<shared::reporting::ReportField> fields;
    ASSERT_TRUE(shared::reporting::testing::setReportCallHook([&](shared::reporting::testing::ReportCall call) {
        if (call.name == "event_control_end") fields = call.fields.entries();
    }));
    f.presenter->screenState()->mergeScreenState({monitor, super, virtualScreen});
    f.presenter->reportControlEnd(2);
    const auto first = fields;
    f.presenter->screenState()->mergeScreenState({monitor});
    f.presenter->reportControlEnd(1);
    shared::reporting::testing::clearReportCallHook();
    const auto value = [](const std::vector<shared::reporting::ReportField>& all, const std::string& name) {
        for (const auto& field : all) {
            if (field.name == name) return field.value;
        }
        return shared::reporting::ReportValue{};
    };
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(std::get<int>(value(first, "content4_num")), 2);
    EXPECT_EQ(std::get<int>(value(first, "content5_num")), 3);
    EXPECT_EQ(std::get<int>(value(first, "content6_num")), 2) << "virtual and universal screens";
    EXPECT_EQ(std::get<int>(value(first, "content7_num")), 1);
    EXPECT_EQ(std::get<std::string>(value(first, "content8_string")),
              R"({"screen1":"1920x1080","screen2":"3840x1080","screen3":"1280x720"})");
    EXPECT_TRUE(std::get<bool>(value(first, "type_bool")));
    EXPECT_EQ(std::get<int>(value(first, "controlled_platform")), 8);
    EXPECT_FALSE(std::get<bool>(value(fields, "type_bool")));
    EXPECT_EQ(std::get<int>(value(fields, "content6_num")), 0);
    EXPECT_EQ(std::get<int>(value(fields, "content7_num")), 1);

    // Only a peer too old for the privacy screen is offered an update.
    f.presenter->onPrivacyScreenRequestFailed(2);
    EXPECT_EQ(f.window.updateOffers, 0);
    f.presenter->onPrivacyScreenRequestFailed(3);
    EXPECT_EQ(f.window.updateOffers, 1);
}

TEST(VideoPresenterSessionTest, SoundAndDpiAnswersReachTheMenu) {
    SessionFixture f;
    EXPECT_FALSE(f.presenter->muteControlledSound(true)) << "the peer cannot mute";
    EXPECT_FALSE(f.presenter->restoreSoundAfterConnect(true));
    EXPECT_EQ(f.window.outdatedNotices, 2) << "each refusal tells the window the peer is too old";
    qz_pb::FeatureFlag flags;
    flags.set_ff_simple_action(qz_pb::FF_SIMPLE_ACTION_MUTING);
    f.peer->setPeerFlags(flags);
    const auto sound = [&f] {
        const SystemMetricsData metrics = f.model->systemMetrics();
        return std::make_pair(metrics.keepMute, metrics.mutePermanent);
    };
    EXPECT_TRUE(f.presenter->muteControlledSound(true));
    EXPECT_EQ(sound(), std::make_pair(2, 1)) << "muted until the session ends";
    EXPECT_TRUE(f.presenter->restoreSoundAfterConnect(false));
    EXPECT_EQ(sound(), std::make_pair(2, 2)) << "muted for good";
    EXPECT_TRUE(f.presenter->muteControlledSound(false));
    EXPECT_EQ(sound(), std::make_pair(1, 2));
    EXPECT_TRUE(f.presenter->restoreSoundAfterConnect(true));
    EXPECT_EQ(sound(), std::make_pair(1, 1));
    EXPECT_TRUE(f.presenter->restoreSoundAfterConnect(false));
    EXPECT_EQ(sound(), std::make_pair(1, 2));

    f.peer->domainSendsLeft = 1;
    EXPECT_FALSE(f.presenter->muteControlledSound(true)) << "the duration did not go out";
    EXPECT_EQ(sound(), std::make_pair(2, 2)) << "the mute itself did; the lasting choice stays";
    f.peer->domainSendsLeft = -1;
    f.peer->sendResult = false;
    EXPECT_FALSE(f.presenter->muteControlledSound(false));
    EXPECT_FALSE(f.presenter->restoreSoundAfterConnect(false));
    EXPECT_EQ(sound(), std::make_pair(2, 2)) << "nothing went out, nothing changed";
    EXPECT_EQ(f.window.outdatedNotices, 2);

    f.presenter->notifyDpiScaleSettingUnavailable(2, 1);
    EXPECT_EQ(f.window.checkedUpdateOffers, 1);
    EXPECT_TRUE(f.window.unsupportedCodes.empty());
    f.presenter->notifyDpiScaleSettingUnavailable(2, 0);
    EXPECT_EQ(f.window.checkedUpdateOffers, 1);
    EXPECT_EQ(f.window.unsupportedCodes, std::vector<int32_t>{2});
    f.presenter->notifyDpiScaleSettingUnavailable(2, 2);
    EXPECT_EQ(f.window.checkedUpdateOffers, 1) << "only reason 1 offers an update";
    EXPECT_EQ(f.window.unsupportedCodes, (std::vector<int32_t>{2, 2}));
}

TEST(VideoPresenterSessionTest, RelaySwitchEndsWhenTheStatisticsSayRelayOrAfterThreeSeconds) {
    shared::feature_ability::FeatureAbilityConfig::instance(0).loadDefault();
    SessionFixture f;
    int64_t now = 10'000;
    f.presenter->setClockForTesting([&now] { return now; });
    f.presenter->setRelayMode(1, true);
    ASSERT_TRUE(f.presenter->isRelayCheckPending());
    ConnectionStatistics statistics;
    statistics.candidate_type = L"host";
    now += 1000;
    f.presenter->onConnectionStatistics(statistics);
    EXPECT_TRUE(f.presenter->isRelayCheckPending());
    statistics.candidate_type = L"relay";
    f.presenter->onConnectionStatistics(statistics);
    EXPECT_FALSE(f.presenter->isRelayCheckPending());
    ASSERT_FALSE(f.window.relayStates.empty());
    EXPECT_EQ(f.window.relayStates.back(), (std::array<bool, 3>{false, true, false}));

    now += 10'000;
    statistics.candidate_type = L"host";
    f.presenter->onConnectionStatistics(statistics);
    f.presenter->setRelayMode(1, true);
    now += 2999;
    f.presenter->onConnectionStatistics(statistics);
    EXPECT_TRUE(f.presenter->isRelayCheckPending()) << "still waiting just under 3 s";
    now += 1;
    const size_t shown = f.window.relayStates.size();
    f.presenter->onConnectionStatistics(statistics);
    EXPECT_FALSE(f.presenter->isRelayCheckPending()) << "given up after 3 s";
    EXPECT_EQ(f.window.relayStates.size(), shown);
}

TEST(VideoPresenterSessionTest, ControlDataForCaptureAndCursor) {
    SessionFixture f;
    f.presenter->updateCaptureMouse(&f.window, true);
    f.control(R"({"action":"controlled_mouse_capture_unavailable"})");
    EXPECT_EQ(f.presenter->mouseMode().mode, 0) << "not in controlled mode: ignored";
    EXPECT_EQ(f.window.mouseModes.size(), 1u);
    f.presenter->updateCaptureMouse(&f.window, false);
    f.presenter->requestMouseMode(2);
    f.control(R"({"action":"controlled_mouse_capture_unavailable"})");
    EXPECT_EQ(f.presenter->mouseMode().mode, 2) << "no window holds the pointer: ignored";
    EXPECT_EQ(f.window.mouseModes.back().reason, 2);
    f.presenter->updateCaptureMouse(&f.window, true);
    f.control(R"({"action":"controlled_mouse_capture_unavailable"})");
    EXPECT_EQ(f.presenter->mouseMode().mode, 1) << "controlled mouse falls back to master";
    EXPECT_EQ(f.window.mouseModes.back().reason, 11);

    for (const char* text :
         {R"({"action":"cursor_change","cursor_type":5})",
          R"({"action":"cursor_change","cursor_type":"6","obsoleted":null})",
          R"({"action":"cursor_change","cursor_type":7,"obsoleted":true})",
          R"({"action":"cursor_change","cursor_type":8,"obsoleted":false})",
          R"({"action":"cursor_change","cursor_type":3,"obsoleted":"yes"})",
          R"({"action":"cursor_change","cursor_type":-2147483648})",
          R"({"action":"cursor_change","cursor_type":-2147483649})",
          R"({"action":"cursor_change","cursor_type":2147483648})",
          R"({"action":"cursor_change","cursor_type":{}})", R"({"action":"cursor_change","cursor_type":99999999999})",
          R"({"action":"cursor_change"})", R"([1,2])", R"({"action":"gpd_vibration"})"}) {
        f.control(text);
    }
    EXPECT_EQ(f.window.cursorTypes, (std::vector<int32_t>{5, 6, 8, INT32_MIN}));
}

}  // namespace
