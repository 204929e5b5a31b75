#include "client_core/video/model/video_model.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client_core/connection/control_connection_model.h"
#include "client_core/main/client_core.h"
#include "client_core/main/test_gui_thread.h"
#include "client_core/model/model_context.h"
#include "client_core/video/model/signal_binding.h"
#include "client_core/video/model/submodel/recording_session_peer.h"
#include "client_core/video/model/video_model_fixture.h"
#include "shared/business/feature/feature_flag_helper.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "tests/support/private_home.h"

namespace client_core::video {
namespace {

using testing::ModelFixture;
using testing::RecordingSessionPeer;

struct BindingCounter {
    void onValue(const int& value) { values.push_back(value); }
    void onOther(const int& value) { others.push_back(value); }
    std::vector<int> values;
    std::vector<int> others;
};

TEST(SignalBindingTest, BindingTwiceCallsOnceAndUnbindingRemovesOnlyThatSlot) {
    utils::Signal<const int> signal;
    BindingCounter counter;
    bindSlot(signal, memberSlot(&counter, &BindingCounter::onValue), true);
    bindSlot(signal, memberSlot(&counter, &BindingCounter::onValue), true);
    bindSlot(signal, memberSlot(&counter, &BindingCounter::onOther), true);
    const int first = 7;
    signal.emit(nullptr, first);
    EXPECT_EQ(counter.values, std::vector<int>{7});
    bindSlot(signal, memberSlot(&counter, &BindingCounter::onValue), false);
    const int second = 9;
    signal.emit(nullptr, second);
    EXPECT_EQ(counter.values, std::vector<int>{7});
    EXPECT_EQ(counter.others, (std::vector<int>{7, 9}));
    bindSlot(signal, memberSlot(&counter, &BindingCounter::onValue), false);
    EXPECT_FALSE(signal.isConnected(memberSlot(&counter, &BindingCounter::onValue)));
}

TEST(VideoModelTest, Version4OrLaterReadsTheMajorNumber) {
    for (const char* yes : {"4.0.0.0", "10.0.0.0", "255.255.255.255"}) {
        EXPECT_TRUE(ModelFixture(yes).model->isControlledVersion4Plus()) << yes;
    }
    for (const char* no : {"3.9.9.9", "", "x"}) EXPECT_FALSE(ModelFixture(no).model->isControlledVersion4Plus()) << no;
}

TEST(VideoModelTest, TracksReportedBeforeTheProtocolChannelStartTogether) {
    ModelFixture f;
    f.peer->pbConnected = false;
    f.model->onConnectionVideo(1);
    f.model->onConnectionVideo(-1);
    f.model->onConnectionVideo(2);
    for (int again = 0; again < 100000; ++again) f.model->onConnectionVideo(again % 2 + 1);
    EXPECT_TRUE(f.trackRequests().empty());

    f.peer->pbConnected = true;
    f.model->onPbConnected();
    EXPECT_EQ(f.trackRequests(), (std::vector<std::vector<int32_t>>{{1, 2}})) << "each track once";
    EXPECT_EQ(f.published.pbConnected, 1);
    f.model->onPbConnected();
    EXPECT_EQ(f.trackRequests().size(), 1u) << "the pending list is emptied";

    f.model->onConnectionVideo(3);
    EXPECT_EQ(f.trackRequests().back(), std::vector<int32_t>{3}) << "sent at once while the channel is up";

    // A failed request still empties the list.
    f.peer->pbConnected = false;
    f.model->onConnectionVideo(4);
    f.peer->pbConnected = true;
    f.peer->sendResult = false;
    f.model->onPbConnected();
    f.peer->sendResult = true;
    f.model->onPbConnected();
    EXPECT_EQ(f.trackRequests().size(), 3u);
}

// A session window opened after the session's video arrived still asks
// for those tracks, at once or once the protocol channel is up.
TEST(VideoModelTest, TracksTheSessionAlreadyHasAreAskedForWhenTheModelBinds) {
    ModelFixture f;
    f.model->disconnectFromConnectionModel();
    f.peer->videoTracks = {0, 2};
    f.model->connectToConnectionModel();
    EXPECT_EQ(f.trackRequests(), (std::vector<std::vector<int32_t>>{{0}, {2}}));

    ModelFixture down;
    down.model->disconnectFromConnectionModel();
    down.peer->videoTracks = {1, 0};
    down.peer->pbConnected = false;
    down.model->connectToConnectionModel();
    EXPECT_TRUE(down.trackRequests().empty());
    down.peer->pbConnected = true;
    down.model->onPbConnected();
    EXPECT_EQ(down.trackRequests(), (std::vector<std::vector<int32_t>>{{1, 0}}));
}

TEST(VideoModelTest, PeersWithoutMultipleScreensGetNoTrackRequests) {
    ModelFixture old("3.5.0.0");
    old.model->onConnectionVideo(1);
    old.model->onPbConnected();
    EXPECT_TRUE(old.trackRequests().empty());

    ModelFixture cloud("1.0.0.0", 51);
    cloud.model->onConnectionVideo(1);
    EXPECT_EQ(cloud.trackRequests().size(), 1u) << "cloud devices always take them";
}

TEST(VideoModelTest, AcceptedStatisticsHandleFollowsHandleChanges) {
    struct Case {
        uint32_t changedTo;
        uint32_t expected;
    };
    const Case cases[] = {{7, 7}, {0, 0}, {9, 0}};
    for (const Case& c : cases) {
        ModelFixture f;
        EXPECT_EQ(f.peer->qosConsumers, 1) << "bound at construction";
        f.model->onPeerConnected(7);
        f.model->onConnectionHandleChanged(c.changedTo);
        EXPECT_EQ(f.model->acceptedStatisticsHandle(), c.expected) << c.changedTo;
    }
    ModelFixture f;
    f.model->connectToConnectionModel();
    EXPECT_EQ(f.peer->qosConsumers, 1) << "a second start subscribes no second time";
    f.model->releaseQosSubscription();
    EXPECT_EQ(f.peer->qosConsumers, 0);
    f.model->releaseQosSubscription();
    f.model->disconnectFromConnectionModel();
    EXPECT_EQ(f.peer->qosConsumers, 0) << "released once";
    f.model->onPeerConnected(7);
    EXPECT_EQ(f.model->acceptedStatisticsHandle(), 0u) << "no subscription, no handle";
    f.model->connectToConnectionModel();
    EXPECT_EQ(f.peer->qosConsumers, 1) << "a stopped model subscribes again";
    EXPECT_EQ(f.model->acceptedStatisticsHandle(), 7u) << "a session already up is accepted at once";
}

TEST(VideoModelTest, StatisticsOfTheAcceptedSessionAreDiagnosed) {
    ModelFixture f;
    ConnectionStatistics report;
    report.handle = 8;
    f.model->onConnectionStatistics(report);
    EXPECT_TRUE(f.published.statistics.empty()) << "another session";
    ModelFixture released;
    released.model->releaseQosSubscription();
    report.handle = 0;
    released.model->onConnectionStatistics(report);
    EXPECT_TRUE(released.published.statistics.empty()) << "no accepted session";

    qz_pb::FeatureFlag flags;
    flags.set_ff_qos_stat(1);
    f.peer->setPeerFlags(flags);
    report.handle = 7;
    for (const wchar_t* text :
         {L"abnormal_network", L"abnormal_none", L"Abnormal_none", L"", L"abnormal_controlled_driver"}) {
        MediaStreamStatistics stream;
        stream.video_track_index = 3;
        stream.abnormal_analyze = text;
        report.media_streams.push_back(stream);
    }
    f.model->onConnectionStatistics(report);
    ASSERT_EQ(f.published.statistics.size(), 1u);
    std::vector<uint32_t> codes;
    for (const auto& stream : f.published.statistics[0].media_streams) {
        codes.push_back(stream.abnormal_code);
        EXPECT_EQ(stream.screen_index, -1);
    }
    EXPECT_EQ(codes, (std::vector<uint32_t>{3, 0, 4, 4, 7}));
}

TEST(VideoModelTest, OlderPeersStatisticsNameTheEncoderOfTheirQosReport) {
    for (const char* version : {"3.5.0.0", "4.2.0.0"}) {
        SCOPED_TRACE(version);
        ModelFixture f(version);
        qz_pb::Message qos;
        qos.mutable_report_qos_stats()->set_encoder_type("nvenc_h264");
        f.model->onControlPbMessage(qos);
        ConnectionStatistics report;
        report.handle = 7;
        report.media_streams.resize(1);
        report.media_streams[0].encoder = L"engine";
        f.model->onConnectionStatistics(report);
        ASSERT_EQ(f.published.statistics.size(), 1u);
        const bool older = std::string(version) < "4";
        EXPECT_EQ(f.published.statistics[0].media_streams[0].encoder, older ? L"nvenc_h264" : L"engine");
    }
}

TEST(VideoModelTest, OlderPeersGetTheirQualityClassifiedFromTheLastTenSamples) {
    const auto run = [](int lossy, int slowFrames, int newestGood = 0) {
        ModelFixture f;
        ConnectionStatistics report;
        report.handle = 7;
        report.media_streams.resize(1);
        for (int i = 0; i < 31; ++i) {
            const int fromEnd = 30 - i - newestGood;  // the last ten samples decide
            report.media_streams[0].current_packet_loss_rate = fromEnd >= 0 && fromEnd < lossy ? 0.08 : 0.0;
            report.media_streams[0].frame_total_delay = fromEnd < slowFrames ? 151 : 0;
            f.model->onConnectionStatistics(report);
        }
        std::vector<uint32_t> codes;
        for (const auto& r : f.published.statistics) codes.push_back(r.media_streams[0].abnormal_code);
        return codes;
    };
    auto codes = run(8, 0);
    ASSERT_EQ(codes.size(), 31u);
    EXPECT_EQ(codes[29], 0u) << "the first thirty samples are not classified";
    EXPECT_EQ(codes[30], 3u);
    EXPECT_EQ(run(7, 0)[30], 0u);
    EXPECT_EQ(run(0, 5)[30], 4u);
    EXPECT_EQ(run(0, 4)[30], 0u);
    EXPECT_EQ(run(8, 0, 2)[30], 3u) << "the oldest of the ten counts as much as the newest";
}

// Each of the samples' measures, just past and just at its limit, and the
// share of the last ten samples that makes the call.
TEST(VideoModelTest, EachQualityMeasureCountsOnlyPastItsLimit) {
    enum Measure { kDelay, kLoss, kLatency, kJank, kTotalDelay };
    struct Case {
        const char* name;
        Measure measure;
        double value;
        int samples;  // of the last ten
        uint32_t code;
    };
    const Case cases[] = {
        {"delay", kDelay, 100.5, 8, 3},
        {"delay at its limit", kDelay, 100.0, 10, 0},
        {"seven delays", kDelay, 101, 7, 0},
        {"loss", kLoss, 0.071, 8, 3},
        {"loss at its limit", kLoss, 0.07, 10, 0},
        {"latency", kLatency, 121, 8, 3},
        {"latency at its limit", kLatency, 120, 10, 0},
        {"seven latencies", kLatency, 121, 7, 0},
        {"jank", kJank, 1, 8, 4},
        {"seven janks", kJank, 1, 7, 0},
        {"slow frames", kTotalDelay, 151, 5, 4},
        {"slow frames at their limit", kTotalDelay, 150, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelFixture f;
        ConnectionStatistics report;
        report.handle = 7;
        report.media_streams.resize(1);
        for (int i = 0; i < 31; ++i) {
            MediaStreamStatistics& s = report.media_streams[0];
            const double v = 30 - i < c.samples ? c.value : 0;
            s.current_delay = c.measure == kDelay ? v : 0;
            s.current_packet_loss_rate = c.measure == kLoss ? v : 0;
            s.frame_network_latency = c.measure == kLatency ? static_cast<int32_t>(v) : 0;
            s.jank = c.measure == kJank ? static_cast<int32_t>(v) : 0;
            s.frame_total_delay = c.measure == kTotalDelay ? static_cast<int32_t>(v) : 0;
            f.model->onConnectionStatistics(report);
        }
        ASSERT_EQ(f.published.statistics.size(), 31u);
        EXPECT_EQ(f.published.statistics.back().media_streams[0].abnormal_code, c.code);
    }

    // A network measure past its limit in fewer than eight samples still
    // speaks for the network: the frames' own measures are not consulted.
    ModelFixture f;
    ConnectionStatistics report;
    report.handle = 7;
    report.media_streams.resize(1);
    for (int i = 0; i < 31; ++i) {
        report.media_streams[0].current_delay = 30 - i < 1 ? 101 : 0;
        report.media_streams[0].jank = 1;
        f.model->onConnectionStatistics(report);
    }
    EXPECT_EQ(f.published.statistics.back().media_streams[0].abnormal_code, 0u);
}

TEST(VideoModelTest, ScreenReportWaitsForTheFirstTrackAndMapsTracksToScreens) {
    ModelFixture f;
    f.model->onConnectionHandleChanged(0);  // a new session: not polled yet
    qz_pb::Message message;
    auto* screens = message.mutable_screens();
    for (int id : {1, 2}) {
        auto* screen = screens->add_screens();
        screen->set_id(id);
        screen->set_video_track_index(id - 1);
        screen->set_display_name(id == 1 ? "HDMI-1" : "\xff\xfe");  // the second is not UTF-8
        screen->mutable_current_resolution()->set_width(1920);
    }
    screens->set_current_screen_id(2);
    f.model->onControlPbMessage(message);
    EXPECT_TRUE(f.published.screens.empty()) << "held until the video flows";

    f.peer->pbConnected = false;
    f.model->onConnectionVideo(1);
    EXPECT_TRUE(f.published.screens.empty()) << "the first track's video releases it";
    f.model->onConnectionVideo(0);
    ASSERT_EQ(f.published.screens.size(), 1u);
    const ConnectionScreenInfo& info = f.published.screens[0];
    EXPECT_EQ(info.currentScreenId, 2);
    ASSERT_EQ(info.screens.size(), 2u);
    EXPECT_EQ(info.screens[0].identity.displayName, L"HDMI-1");
    EXPECT_TRUE(info.screens[1].identity.displayName.empty());
    EXPECT_EQ(info.screens[0].current.pixelWidth, 1920) << "a zero pixel size reads as the size";

    ConnectionFrameRectWithTrack engineRect;
    engineRect.left = 1;
    engineRect.top = 2;
    engineRect.width = 3;
    engineRect.height = 4;
    engineRect.width_offset = 5;
    engineRect.height_offset = 6;
    engineRect.x_scale = 0.5f;
    engineRect.y_scale = 0.25f;
    engineRect.trackIndex = 1;
    f.model->onFrameRectWithTrack(engineRect);
    ASSERT_EQ(f.published.frames.size(), 1u);
    EXPECT_EQ(f.published.frames[0].rect, (std::array<float, 8>{1, 2, 3, 4, 5, 6, 0.5f, 0.25f}));
    f.published.frames.clear();
    f.model->onFrameRect(1, {});
    f.model->onFrameRect(5, {});
    ASSERT_EQ(f.published.frames.size(), 2u);
    EXPECT_EQ(f.published.frames[0].screenIndex, 2);
    EXPECT_EQ(f.published.frames[1].screenIndex, -1) << "published even without a screen";

    // A screen added later: its track's first frame size comes before the
    // report that maps it, and is published for the screen with the report.
    f.published.frames.clear();
    std::array<float, 8> rect{0, 0, 1280, 1024, 0, 0, 1, 1};
    f.model->onFrameRect(2, rect);
    ASSERT_EQ(f.published.frames.size(), 1u);
    EXPECT_EQ(f.published.frames[0].screenIndex, -1);
    auto* third = screens->add_screens();
    third->set_id(3);
    third->set_video_track_index(2);
    third->mutable_current_resolution()->set_width(1280);
    f.model->onControlPbMessage(message);
    f.model->onConnectionVideo(0);
    ASSERT_EQ(f.published.frames.size(), 2u);
    EXPECT_EQ(f.published.frames[1].screenIndex, 3);
    EXPECT_EQ(f.published.frames[1].rect, rect);
    f.model->onControlPbMessage(message);
    f.model->onConnectionVideo(0);
    EXPECT_EQ(f.published.frames.size(), 2u) << "published once";

    // Reset screens forget the frame sizes and the report they wait for.
    f.model->onFrameRect(7, rect);
    ASSERT_EQ(f.published.frames.size(), 3u);
    f.model->onConnectionHandleChanged(0);
    f.model->onControlPbMessage(message);
    f.model->resetScreens();
    const size_t reports = f.published.screens.size();
    f.model->onConnectionVideo(0);
    EXPECT_EQ(f.published.screens.size(), reports) << "no held report after the reset";
    auto* fourth = screens->add_screens();
    fourth->set_id(4);
    fourth->set_video_track_index(7);
    f.model->onPeerConnected(7);
    f.model->onControlPbMessage(message);
    EXPECT_EQ(f.published.screens.size(), reports + 1);
    EXPECT_EQ(f.published.frames.size(), 3u) << "the frame size from before the reset is forgotten";

    // A report held for one session is dropped when the session changes.
    f.model->onConnectionHandleChanged(0);
    f.model->onControlPbMessage(message);
    f.model->onConnectionHandleChanged(8);
    f.model->onConnectionVideo(0);
    EXPECT_EQ(f.published.screens.size(), reports + 1);
    f.peer->handle = 0;
    f.model->onPeerConnected(7);
    f.model->onControlPbMessage(message);
    EXPECT_EQ(f.published.screens.size(), reports + 1) << "held while there is no session";

    // With the session up a report is published at once, with the frame
    // sizes of the tracks it maps.
    f.peer->handle = 7;
    f.model->onFrameRect(9, rect);
    ASSERT_EQ(f.published.frames.size(), 4u);
    auto* fifth = screens->add_screens();
    fifth->set_id(5);
    fifth->set_video_track_index(9);
    f.model->onControlPbMessage(message);
    EXPECT_EQ(f.published.screens.size(), reports + 2);
    ASSERT_EQ(f.published.frames.size(), 5u);
    EXPECT_EQ(f.published.frames[4].screenIndex, 5);
}

TEST(VideoModelTest, RenderStartsForAnOpenedScreenOnItsTrack) {
    ModelFixture f;
    auto state =
        std::make_unique<VideoScreenState>(ScreenLabelTexts{}, L"", 1, "dev-1", nullptr, nullptr, [] { return 3; });
    VideoScreenState* raw = state.get();
    f.model->setScreenState(std::move(state));
    shared::streaming::ScreenSource screen;
    screen.id = 4;
    screen.videoTrackIndex = 1;
    raw->mergeScreenState({screen});
    f.model->onProtocolScreenInfo(ConnectionScreenInfo{{screen}, 4});
    f.model->onConnectionVideo(0);

    int window = 0;
    EXPECT_FALSE(f.model->startScreenVideoRender(4, &window, false)) << "the screen is not opened";
    raw->requestCaptureRestart(4, true);
    EXPECT_TRUE(f.model->startScreenVideoRender(4, &window, true));
    ASSERT_EQ(f.peer->renderStarts.size(), 1u);
    EXPECT_EQ(f.peer->renderStarts[0].track, 1);
    EXPECT_EQ(f.peer->renderStarts[0].mode, 3);
    EXPECT_EQ(f.peer->renderStarts[0].window, &window);
    EXPECT_TRUE(f.peer->renderStarts[0].skipStop);
    EXPECT_TRUE(f.model->startScreenVideoRender(4, &window, false));
    ASSERT_EQ(f.peer->renderStarts.size(), 2u);
    EXPECT_FALSE(f.peer->renderStarts[1].skipStop);
    EXPECT_FALSE(f.model->startScreenVideoRender(9, &window, false)) << "no track shows screen 9";
    EXPECT_FALSE(f.model->startScreenVideoRender(4, nullptr, false));
    EXPECT_TRUE(f.model->stopScreenVideoRender(4));
    EXPECT_EQ(f.peer->renderStops, std::vector<int32_t>{1});
    f.model->stopTrackVideoRender(5);
    EXPECT_EQ(f.peer->renderStops, (std::vector<int32_t>{1, 5}));
    EXPECT_TRUE(f.model->releaseVideoWindow(&window));
    EXPECT_EQ(f.peer->releasedWindows, std::vector<void*>{&window});
}

// The peer's settings are passed on as they come; a signalling error only
// when it names this model's device and kind of session.
TEST(VideoModelTest, MetricsAndTheSessionsOwnSignallingErrorsArePassedOn) {
    ModelFixture f;
    SystemMetricsData metrics;
    metrics.autoLock = 1;
    metrics.privateScreenType = 3;
    f.model->onSystemMetrics(metrics);
    ASSERT_EQ(f.published.metrics.size(), 1u);
    EXPECT_EQ(f.published.metrics[0].autoLock, 1);
    EXPECT_EQ(f.model->systemMetrics().privateScreenType, 3);

    struct Sink {
        std::vector<VideoSignalServerErrorEvent> errors;
        void on(const VideoSignalServerErrorEvent& e) { errors.push_back(e); }
    } sink;
    f.model->signal_server_error_signal_.connect(
        utils::makeSignalSlot<const VideoSignalServerErrorEvent>(&sink, &Sink::on));
    f.model->onConnectError({false, "dev-2", 5, "other device"});
    f.model->onConnectError({true, "dev-1", 6, "remote assistance"});
    f.model->onConnectError({false, "dev-1", 7, "ours"});
    ASSERT_EQ(sink.errors.size(), 1u);
    EXPECT_EQ(sink.errors[0].code, 7);
    EXPECT_EQ(sink.errors[0].text, "ours");
}

// The screen requests of the session window reach the peer as they were
// asked for: the screen, the size, the switch.
TEST(VideoModelTest, ScreenRequestsReachThePeerAsAsked) {
    ModelFixture f;
    qz_pb::FeatureFlag flags;
    flags.set_ff_simple_action(2);
    flags.set_ff_virtual_mouse_device(1);
    f.peer->setPeerFlags(flags);
    auto state = std::make_unique<VideoScreenState>(ScreenLabelTexts{}, L"", 1, "dev-1", nullptr, nullptr, nullptr);
    shared::streaming::ScreenSource screen;
    screen.id = 3;
    screen.resolutions = {{0, 0, 1280, 720, 0, 0}};
    state->mergeScreenState({screen});
    f.model->setScreenState(std::move(state));
    EXPECT_TRUE(f.model->checkScreenResolution(3, 1280, 720));
    EXPECT_FALSE(f.model->checkScreenResolution(3, 720, 1280));
    f.model->selectScreenResolution(2560, 1440, 1920, 1200);
    const VideoConnectConfig connect = f.model->videoConnectConfig(60);
    EXPECT_EQ(std::vector<int32_t>({connect.resolutionWidth, connect.resolutionHeight, connect.localWidth,
                                    connect.localHeight}),
              (std::vector<int32_t>{2560, 1440, 1920, 1200}));

    f.model->restartScreenCapture(3);
    f.model->stopScreenCapture(4);
    int64_t sequence = 0;
    f.model->createVirtualDisplay(1280, 800, sequence);
    EXPECT_EQ(f.model->removeVirtualDisplay(5).second, true);
    f.model->quitSuperScreen();
    EXPECT_EQ(f.model->setAutoLock(true), 1);
    EXPECT_EQ(f.model->setVirtualDriver(false), 0) << "sent";
    const auto& m = f.peer->messages;
    ASSERT_EQ(m.size(), 7u);
    EXPECT_EQ(m[0].simple_action().action(), qz_pb::SimpleAction::ACTION_TYPE_RESTART_CAPTURE);
    EXPECT_EQ(m[0].simple_action().args(), "{ \"screen_id\":3}");
    EXPECT_EQ(m[1].simple_action().action(), qz_pb::SimpleAction::ACTION_TYPE_STOP_CAPTURE);
    EXPECT_EQ(m[1].simple_action().args(), "{ \"screen_id\":4}");
    const auto& display = m[2].rpc_request().create_virtual_display_req();
    ASSERT_EQ(display.local_resolution_size(), 1);
    EXPECT_EQ(display.local_resolution(0).width(), 1280);
    EXPECT_EQ(display.local_resolution(0).height(), 800);
    EXPECT_EQ(sequence, m[2].seq());
    EXPECT_EQ(m[3].rpc_request().remove_virtual_display_req().screen_id(0), 5);
    EXPECT_TRUE(m[4].rpc_request().has_quit_super_screen());
    EXPECT_EQ(m[5].simple_action().action(), qz_pb::SimpleAction::ACTION_TYPE_SET_AUTO_LOCK);
    EXPECT_EQ(m[5].simple_action().value(), 2) << "on";
    ASSERT_TRUE(m[6].rpc_request().has_mouse_switch_request());
    EXPECT_FALSE(m[6].rpc_request().mouse_switch_request().enable());
}

// Refreshing the screens (a new session) arms one initial render config,
// sent for the primary screen once the protocol channel comes up.
TEST(VideoModelTest, RefreshedScreensSendOneInitialRenderConfig) {
    ModelFixture f;
    auto state = std::make_unique<VideoScreenState>(ScreenLabelTexts{}, L"", 1, "dev-1", nullptr, nullptr, nullptr);
    shared::streaming::ScreenSource screen;
    screen.id = 6;
    screen.isPrimary = true;
    screen.current = {0, 0, 2560, 1440, 2560, 1440};
    state->mergeScreenState({screen});
    f.model->setScreenState(std::move(state));
    const auto captureConfigs = [&f] {
        std::vector<int32_t> screens;
        for (const auto& message : f.peer->messages) {
            if (message.has_capture_config()) screens.push_back(message.capture_config().screen_id());
        }
        return screens;
    };

    f.model->onPbConnected();
    EXPECT_TRUE(captureConfigs().empty()) << "not armed";
    f.model->refreshScreens();
    f.model->onPbConnected();
    f.model->onPbConnected();
    EXPECT_EQ(captureConfigs(), std::vector<int32_t>{6}) << "once per refresh";
    f.model->refreshScreens();
    f.model->onPbConnected();
    EXPECT_EQ(captureConfigs(), (std::vector<int32_t>{6, 6}));
}

TEST(VideoModelTest, InputIsGatedAndKeyedPerScreenForNewPeers) {
    ModelFixture f("10.0.0.0");
    f.model->setInputScreenSize(3, 1000, 600);
    EXPECT_TRUE(f.model->inputModel()->findInputDevices(3, true)) << "10.0.0.0 takes input per screen";
    f.model->setInputGating(true);
    f.model->sendKeyboardEvent(false, 65, false, 3, 0);
    f.model->sendMouseEvent(6, 0, 1, 1, 3, 0);
    f.model->sendWheelEvent(3, 0, 120);
    EXPECT_TRUE(f.peer->controlData.empty());
    f.model->setInputGating(false);
    f.model->sendKeyboardEvent(false, 65, false, 3, 0);
    EXPECT_EQ(f.peer->controlData.size(), 1u);
    f.model->sendMouseEvent(6, 0, 1, 2, 3, 0);
    f.model->sendWheelEvent(3, 5, -120);
    f.model->sendMouseEvent(2, 1, 10, 20, 3, 0);
    EXPECT_EQ(f.peer->controlData,
              (std::vector<std::string>{R"({"action":"kbd_press","key":65,"kseq":1})",
                                        R"({"action":"mouse_move_relative","delta_x":1,"delta_y":2,"mousetype":0})",
                                        R"({"action":"mouse_scroll","delta_x":5,"delta_y":-120})",
                                        R"({"action":"mouse_press","button":1,"screen_id":3})"}))
        << "each on screen 3's own input devices";
    f.model->setShortcutGate(false);
    f.model->sendKeyboardEvent(true, 65, false, 3, 0);
    EXPECT_EQ(f.peer->controlData.size(), 4u) << "no keys while shortcuts are gated";
    f.model->setShortcutGate(true);
    f.model->sendKeyboardEvent(true, 65, false, 3, 0);
    EXPECT_EQ(f.peer->controlData.size(), 5u);

    ModelFixture mac("10.0.0.0", 4);
    mac.model->setInputScreenSize(3, 1000, 600);
    mac.model->sendKeyboardEvent(false, 65, false, 3, 0);
    EXPECT_EQ(mac.peer->controlData.size(), 1u) << "a Mac peer's keys go through the screen's input devices";
}

TEST(VideoModelTest, CaptureSettingOrOlderCaptureConfigByPeerLevel) {
    VideoRenderConfig config;
    config.screenId = 2;
    config.frameRate = 144;
    config.quality = 5;
    config.chromaFormat = 0;
    config.width = 2560;
    config.height = 1600;
    config.cursorCapture = true;
    config.maxCustomBitrate = 9000000;
    config.dpiScale = 125;
    config.hdr = true;
    config.maxScaleWidth = 3840;
    config.maxScaleHeight = 2160;
    config.pixelWidth = 2048;
    config.pixelHeight = 1280;
    config.frameRateCount = 120;
    int64_t requestId = -1;

    ModelFixture older;
    older.model->updateVideoRenderConfig(2, config, requestId);
    ASSERT_EQ(older.peer->messages.size(), 1u);
    const auto& capture = older.peer->messages[0].capture_config();
    EXPECT_EQ(capture.fps(), qz_pb::CaptureConfig::FPS_30);
    EXPECT_EQ(capture.frame_quality(), qz_pb::CaptureConfig::QUALITY_General);
    EXPECT_EQ(older.model->lastFrameRateCode(), 0u);
    EXPECT_EQ(requestId, -1);
    EXPECT_EQ(capture.client(), qz_pb::CaptureConfig::Client_LINUX);
    EXPECT_TRUE(capture.cursor_capture());
    EXPECT_EQ(capture.screen_id(), 2);
    EXPECT_EQ(capture.resolution_width(), 2560);
    EXPECT_EQ(capture.resolution_height(), 1600);

    ModelFixture newer;
    qz_pb::FeatureFlag flags;
    flags.set_ff_capture_setting(1);
    newer.peer->setPeerFlags(flags);
    newer.model->updateVideoRenderConfig(2, config, requestId);
    ASSERT_EQ(newer.peer->messages.size(), 1u);
    const auto& message = newer.peer->messages[0];
    const auto& setting = message.rpc_request().capture_setting();
    EXPECT_EQ(requestId, message.seq());
    EXPECT_EQ(message.rpc_request().request_header().request_id(), message.seq());
    EXPECT_EQ(static_cast<int>(setting.fps()), 1) << "144 is not a recognised rate";
    EXPECT_EQ(static_cast<int>(setting.frame_quality()), 6);
    EXPECT_EQ(static_cast<int>(setting.chorma_format()), 1);
    EXPECT_EQ(setting.resolution_width(), 2560);
    EXPECT_EQ(setting.resolution_height(), 1600);
    EXPECT_TRUE(setting.cursor_capture());
    EXPECT_EQ(setting.screen_id(), 2);
    EXPECT_EQ(setting.max_custom_bitrate(), 9000000);
    EXPECT_EQ(setting.dpi_scale(), 125);
    EXPECT_TRUE(setting.enable_hdr());
    EXPECT_EQ(setting.max_scale_width(), 3840);
    EXPECT_EQ(setting.max_scale_height(), 2160);
    EXPECT_EQ(setting.resolution_pixel_width(), 2048);
    EXPECT_EQ(setting.resolution_pixel_height(), 1280);
    EXPECT_EQ(setting.fpscount(), 120);

    newer.model->updateVideoRenderConfig(-1, config, requestId);
    newer.peer->handle = 0;
    newer.model->updateVideoRenderConfig(2, config, requestId);
    EXPECT_EQ(newer.peer->messages.size(), 1u) << "screen -1 and a missing session are refused";
}

// What each of the render settings becomes on the wire, for peers that take
// the capture setting and for older peers that take the capture config.
TEST(VideoModelTest, RenderSettingsMapToTheirWireValuesAtEachEnd) {
    struct Case {
        int32_t frameRate;
        int32_t quality;
        int32_t chroma;
        int32_t resolutionType;
        int32_t codec;
        int settingFps, settingChroma, settingResolutionType, settingCodec;
        int olderFps, olderQuality;
        uint32_t olderRateCode;
    };
    const Case cases[] = {
        {30, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1},
        {60, 2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 2},
        {90, 3, 4, 4, 0, 3, 4, 4, 2, 2, 4, 3},
        {kHighestFrameRate, 4, 5, 5, 3, 4, 1, 1, 2, 3, 5, 4},
        {144, 5, 0, 0, 1, 1, 1, 1, 1, 0, 2, 0},
        {24, 0, 3, 3, 2, 1, 3, 3, 2, 0, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frameRate);
        VideoRenderConfig config;
        config.screenId = 2;
        config.frameRate = c.frameRate;
        config.quality = c.quality;
        config.chromaFormat = c.chroma;
        config.resolutionType = c.resolutionType;
        config.codec = c.codec;
        int64_t requestId = -1;

        ModelFixture newer;
        qz_pb::FeatureFlag flags;
        flags.set_ff_capture_setting(1);
        newer.peer->setPeerFlags(flags);
        newer.model->updateVideoRenderConfig(2, config, requestId);
        ASSERT_EQ(newer.peer->messages.size(), 1u);
        const auto& setting = newer.peer->messages[0].rpc_request().capture_setting();
        EXPECT_EQ(static_cast<int>(setting.fps()), c.settingFps);
        EXPECT_EQ(newer.model->lastFrameRateCode(), static_cast<uint32_t>(c.settingFps));
        EXPECT_EQ(static_cast<int>(setting.chorma_format()), c.settingChroma);
        EXPECT_EQ(static_cast<int>(setting.resolution_type()), c.settingResolutionType);
        EXPECT_EQ(static_cast<int>(setting.codec_type()), c.settingCodec);

        ModelFixture older;
        older.model->updateVideoRenderConfig(2, config, requestId);
        ASSERT_EQ(older.peer->messages.size(), 1u);
        const auto& capture = older.peer->messages[0].capture_config();
        EXPECT_EQ(static_cast<int>(capture.fps()), c.olderFps);
        EXPECT_EQ(static_cast<int>(capture.frame_quality()), c.olderQuality);
        EXPECT_EQ(older.model->lastFrameRateCode(), c.olderRateCode);
    }
}

// The session's super-screen requests reach the peer with the size, the
// scale and, when the frame rate is the reason, the frame count asked for.
TEST(VideoModelTest, SuperScreenRequestsCarryWhatWasAskedFor) {
    ModelFixture f;
    f.model->enterSuperScreen(3840, 1080, 125, 144);
    f.model->enterSuperScreen(2560, 1440, 150);
    ASSERT_EQ(f.peer->messages.size(), 2u);
    const auto& forFps = f.peer->messages[0].rpc_request().enter_super_screen_req();
    EXPECT_EQ(forFps.reason(), qz_pb::EnterSuperScreenRequest::REASON_FPS_NOT_SUPPORT);
    EXPECT_EQ(forFps.resolution().width(), 3840);
    EXPECT_EQ(forFps.resolution().height(), 1080);
    EXPECT_EQ(forFps.dpi_scale(), 125);
    EXPECT_EQ(forFps.enter_fps().fps_count(), 144);
    const auto& manual = f.peer->messages[1].rpc_request().enter_super_screen_req();
    EXPECT_EQ(manual.reason(), qz_pb::EnterSuperScreenRequest::REASON_MANUAL);
    EXPECT_EQ(manual.resolution().width(), 2560);
    EXPECT_EQ(manual.resolution().height(), 1440);
    EXPECT_EQ(manual.dpi_scale(), 150);
    EXPECT_FALSE(manual.has_enter_fps());
}

// Stopping the stream is offered only from the peer's third level of simple
// actions on.
TEST(VideoModelTest, StopStreamingNeedsTheThirdLevelOfSimpleActions) {
    for (const auto& [level, supported] : {std::pair{0, false}, {2, false}, {3, true}, {4, true}}) {
        ModelFixture f;
        qz_pb::FeatureFlag flags;
        flags.set_ff_simple_action(level);
        f.peer->setPeerFlags(flags);
        EXPECT_EQ(f.model->isStopStreamingSupported(), supported) << level;
    }
}

// The enhanced privacy screen needs the peer's second level; a capture
// setting of kind 0 to 6 needs the peer's level to reach that kind.
TEST(VideoModelTest, PrivacyAndCaptureSettingsFollowThePeersLevels) {
    for (const auto& [level, supported] : {std::pair{0, false}, {1, false}, {2, true}, {3, true}}) {
        ModelFixture f;
        qz_pb::FeatureFlag flags;
        flags.set_ff_private_screen(level);
        f.peer->setPeerFlags(flags);
        EXPECT_EQ(f.model->isEnhancedPrivacySupported(), supported) << level;
    }
    struct Case {
        int32_t level, kind;
        bool supported;
    };
    const Case cases[] = {{0, 0, true}, {0, 1, false}, {3, 3, true}, {3, 4, false}, {6, 6, true},
                          {7, 7, false}, {6, -1, false}};
    for (const Case& c : cases) {
        ModelFixture f;
        qz_pb::FeatureFlag flags;
        flags.set_ff_capture_setting(c.level);
        f.peer->setPeerFlags(flags);
        EXPECT_EQ(f.model->isCaptureSettingSupported(c.kind), c.supported) << c.level << " " << c.kind;
    }
}

// The peer's levels belong to its control connection: a session model over
// the live connection reads them while the engine session has no handle
// (before it starts, or after it left its room).
TEST(VideoModelTest, PeerLevelsComeFromTheConnectionEvenWithoutAnEngineHandle) {
    const orvo_test::PrivateHome home;  // the client core makes its user data folder there
    client_core::testing::TestGuiThread gui;
    auto core = gui.run([&] { return std::make_unique<ClientCore>(&gui); });
    gui.run([&] {
        auto connection = core->modelContext()->ensureControlConnectionModel("dev-1", 8, "Office PC").lock();
        if (!connection) return ADD_FAILURE() << "no connection model", 0;
        qz_pb::FeatureFlag flags;
        flags.set_ff_simple_action(3);
        flags.set_ff_private_screen(2);
        flags.set_ff_capture_setting(4);
        connection->featureHelper()->updatePeerFeatureFlags(flags);
        EXPECT_EQ(connection->sessionHandle(), 0u) << "no engine session yet";

        VideoModel model("dev-1", false);
        EXPECT_TRUE(model.isStopStreamingSupported());
        EXPECT_TRUE(model.isEnhancedPrivacySupported());
        EXPECT_TRUE(model.isCaptureSettingSupported(4));
        EXPECT_FALSE(model.isCaptureSettingSupported(5));
        return 0;
    });
}

// While the quality is automatic, the automatic quality a capture setting
// asks for is capped by what the negotiated stream of that chroma, depth and
// codec carries; a chosen quality, or no usable stream, is left alone.
TEST(VideoModelTest, AutomaticQualityIsCappedByTheNegotiatedStream) {
    // Stream quality 3 is the client's quality 2 (high definition), wire 3.
    const std::string capability =
        R"({"frame_quality_capability":[{"chroma_sampling":1,"max_frame_quality":3,"result":0,"bit_depth":8,)"
        R"("video_codec":2,"max_width":3840,"max_height":2160},{"chroma_sampling":3,"max_frame_quality":3,)"
        R"("result":-2,"bit_depth":8,"video_codec":2,"max_width":3840,"max_height":2160}]})";
    struct Case {
        const char* name;
        int32_t quality;
        int32_t autoQuality;
        int32_t chroma;
        int wireAutoQuality;
    };
    const Case cases[] = {
        {"automatic, above the stream", 4, 3, 1, 3},
        {"automatic, below the stream", 4, 1, 1, 1},
        {"chosen quality", 3, 3, 1, 4},
        {"automatic, stream refused", 4, 3, 3, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelFixture f;
        qz_pb::FeatureFlag flags;
        flags.set_ff_capture_setting(6);
        f.peer->setPeerFlags(flags);
        f.model->parseStreamCapability(capability);
        VideoRenderConfig config;
        config.screenId = 1;
        config.quality = c.quality;
        config.autoQuality = c.autoQuality;
        config.chromaFormat = c.chroma;
        int64_t requestId = -1;
        f.model->updateVideoRenderConfig(1, config, requestId);
        ASSERT_EQ(f.peer->messages.size(), 1u);
        EXPECT_EQ(static_cast<int>(f.peer->messages[0].rpc_request().capture_setting().auto_frame_quality()),
                  c.wireAutoQuality);
    }
}

TEST(VideoModelTest, StartMediaCaptureSkipsNegativeTracks) {
    ModelFixture f;
    EXPECT_FALSE(f.model->sendStartMediaCapture({-1, -5}));
    EXPECT_TRUE(f.trackRequests().empty());
    EXPECT_TRUE(f.model->sendStartMediaCapture({-1, 0, 2}));
    EXPECT_EQ(f.trackRequests(), (std::vector<std::vector<int32_t>>{{0, 2}}));
    f.peer->sendResult = false;
    EXPECT_FALSE(f.model->sendStartMediaCapture({3})) << "a refused request is no success";
    f.peer->sendResult = true;

    f.peer->handle = 0;
    EXPECT_FALSE(f.model->sendStartMediaCapture({1})) << "no message sequence without a session";
    f.peer->handle = 7;
    f.peer->pbConnected = false;
    EXPECT_FALSE(f.model->sendStartMediaCapture({1})) << "nor before the protocol channel is up";
    f.peer->present = false;
    EXPECT_FALSE(f.model->sendStartMediaCapture({1})) << "nor without a connection";
    EXPECT_EQ(f.peer->messages.size(), 2u) << "the first request and the refused one";
}

TEST(VideoModelTest, PrivateScreenRequestUpdatesTheMetricsOrReportsTheFailure) {
    ModelFixture f;
    EXPECT_EQ(f.model->requestPrivateScreen(false, 2, "menu"), 0);
    ASSERT_EQ(f.published.metrics.size(), 1u);
    EXPECT_EQ(f.published.metrics[0].privateScreenType, 2);
    f.peer->handle = 0;
    EXPECT_EQ(f.model->requestPrivateScreen(false, 3, "menu"), 2);
    EXPECT_EQ(f.published.privateFailures, std::vector<int32_t>{2});
    EXPECT_EQ(f.model->systemMetrics().privateScreenType, 2);
}

// The update prompt waits for the secure desktop of a peer other than Linux
// and for its client UI; the model hands both states to the gate.
TEST(VideoModelTest, UpgradePromptGateFollowsThePeerPlatformAndItsDesktopState) {
    using S = UpgradePromptState;
    ModelFixture windows("4.50.0.0", 1);
    EXPECT_EQ(windows.model->upgradePromptState(), S::kAwaitingSecureDesktop);
    ConnectionSecureDesktopState state;
    state.is_locked = true;
    windows.model->onSecureDesktopState(state);
    EXPECT_EQ(windows.model->upgradePromptState(), S::kLocked);
    state.is_locked = false;
    state.has_client_ui_ready = true;
    state.is_client_ui_ready = false;
    windows.model->onSecureDesktopState(state);
    EXPECT_EQ(windows.model->upgradePromptState(), S::kClientUiNotReady);
    EXPECT_FALSE(windows.model->isUpgradePromptReady());
    windows.model->onClientUiReadyState(true);
    EXPECT_EQ(windows.model->upgradePromptState(), S::kMayQuery);
    EXPECT_TRUE(windows.model->isUpgradePromptReady());
    windows.model->markControlledUpdateQueried();
    EXPECT_EQ(windows.model->upgradePromptState(), S::kQueried);

    ModelFixture linuxPeer("4.50.0.0", testing::kLinux);
    EXPECT_EQ(linuxPeer.model->upgradePromptState(), S::kMayQuery) << "a Linux peer's desktop is not waited for";
    ModelFixture gone("4.50.0.0", testing::kLinux);
    gone.peer->present = false;
    EXPECT_EQ(gone.model->upgradePromptState(), S::kAwaitingSecureDesktop) << "no peer, no platform to go by";
}

}  // namespace
}  // namespace client_core::video
