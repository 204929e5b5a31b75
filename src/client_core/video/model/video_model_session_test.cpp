// Session start, viewing-mode drawing and controlled-side sound against a
// recording peer.

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client_core/connection/control_connection_session.h"
#include "client_core/video/model/video_model.h"
#include "client_core/video/model/video_model_fixture.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "utils/log/log_test_util.h"

namespace client_core::video {
namespace {

using testing::ModelFixture;

struct DrawAnswers {
    std::vector<DrawToggleResult> toggles;
    std::vector<DrawStrokeResult> strokes;
    void onToggle(const DrawToggleResult& r) { toggles.push_back(r); }
    void onStroke(const DrawStrokeResult& r) { strokes.push_back(r); }
};

qz_pb::Message drawAnswer(int64_t requestId, int which, int32_t code) {
    qz_pb::Message message;
    auto* response = message.mutable_rpc_response();
    response->mutable_response_header()->set_request_id(requestId);
    auto* draw = response->mutable_draw_resp();
    if (which == 0) draw->mutable_toggle_response()->set_error_code(code);
    if (which == 1) draw->mutable_stroke_response()->set_error_code(code);
    if (which == 2) draw->mutable_clear_response()->set_error_code(code);
    return message;
}

std::vector<int> simpleActions(const ModelFixture& f) {
    std::vector<int> out;
    for (const auto& m : f.peer->messages) {
        if (m.has_simple_action()) out.push_back(m.simple_action().action());
    }
    return out;
}

TEST(VideoModelSessionTest, DrawRequestsTakeTheConnectionsSequenceAndCarryTheStroke) {
    ModelFixture f;
    f.peer->sequence = 40;  // other requests of the connection came first
    const DrawRequestResult toggle = f.model->sendDrawToggle(true);
    const DrawRequestResult stroke = f.model->sendDrawStroke(5, 2, {{0.25f, 0.75f}});
    const DrawRequestResult clear = f.model->sendDrawClear();
    EXPECT_TRUE(toggle.sent && stroke.sent && clear.sent);
    EXPECT_EQ(toggle.requestId, 41);
    EXPECT_EQ(stroke.requestId, 42);
    EXPECT_EQ(clear.requestId, 43);
    ASSERT_EQ(f.peer->messages.size(), 3u);
    for (const auto& m : f.peer->messages) {
        EXPECT_EQ(m.seq(), m.rpc_request().request_header().request_id());
        EXPECT_GT(m.timestamp(), 0);
    }
    EXPECT_TRUE(f.peer->messages[0].rpc_request().draw_req().toggle_request().enable());
    const auto& s = f.peer->messages[1].rpc_request().draw_req().stroke_request();
    EXPECT_EQ(s.stroke_id(), 5u);
    EXPECT_EQ(s.screen_id(), 2);
    ASSERT_EQ(s.points_size(), 1);
    EXPECT_FLOAT_EQ(s.points(0).x(), 0.25f);
    EXPECT_FLOAT_EQ(s.points(0).y(), 0.75f);
    EXPECT_FLOAT_EQ(s.line_width(), 3.0f);
    EXPECT_EQ(s.color(), 4294919236u);
    const auto& c = f.peer->messages[2].rpc_request().draw_req().clear_request();
    EXPECT_EQ(c.clear_type(), qz_pb::DrawClearRequest::CLEAR_TYPE_ALL);
    EXPECT_FALSE(c.has_screen_id());
}

TEST(VideoModelSessionTest, DrawFailuresAreOneWarningAndNothingSent) {
    struct Case {
        const char* name;
        bool present;
        uint32_t handle;
        bool sendResult;
        const char* reason;
    };
    const Case cases[] = {
        {"no connection", false, 7, true, "reason=connection_unavailable"},
        {"no session", true, 0, true, "reason=sequence_unavailable"},
        {"transport", true, 7, false, "reason=transport sequence=1"},
    };
    for (const Case& c : cases) {
        ModelFixture f;
        f.peer->present = c.present;
        f.peer->handle = c.handle;
        f.peer->sendResult = c.sendResult;
        orvo_test::StderrCapture capture;
        EXPECT_FALSE(f.model->sendDrawToggle(false).sent) << c.name;
        const std::string log = capture.finish();
        EXPECT_NE(log.find("draw_request_send result=failed request_type=toggle " + std::string(c.reason)),
                  std::string::npos)
            << c.name << log;
        EXPECT_EQ(log.find("view_mode_draw_toggle result=sent"), std::string::npos) << c.name;
    }

    // An empty stroke is refused before the connection is looked at.
    ModelFixture f;
    f.peer->present = false;
    orvo_test::StderrCapture capture;
    EXPECT_FALSE(f.model->sendDrawStroke(9, 1, {}).sent);
    const std::string log = capture.finish();
    EXPECT_NE(log.find("view_mode_draw_stroke result=failed reason=empty_points stroke_id=9 screen_id=1"),
              std::string::npos);
    EXPECT_EQ(log.find("connection_unavailable"), std::string::npos);
}

TEST(VideoModelSessionTest, DrawAnswersArriveWithTheirRequestIdAndAClearHasNone) {
    ModelFixture f;
    DrawAnswers answers;
    f.model->draw_toggle_result_signal_.connect(
        utils::makeSignalSlot<const DrawToggleResult>(&answers, &DrawAnswers::onToggle));
    f.model->draw_stroke_result_signal_.connect(
        utils::makeSignalSlot<const DrawStrokeResult>(&answers, &DrawAnswers::onStroke));
    const int64_t id = f.model->sendDrawToggle(true).requestId;
    f.model->onControlPbMessage(drawAnswer(id, 0, 0));
    f.model->onControlPbMessage(drawAnswer(12, 1, 3));
    orvo_test::StderrCapture capture;
    f.model->onControlPbMessage(drawAnswer(13, 2, 0));
    f.model->onControlPbMessage(drawAnswer(14, 2, 7));
    qz_pb::Message headerless = drawAnswer(15, 0, 0);
    headerless.mutable_rpc_response()->clear_response_header();
    f.model->onControlPbMessage(headerless);
    const std::string log = capture.finish();

    ASSERT_EQ(answers.toggles.size(), 1u) << "an answer without a response header is not read";
    EXPECT_EQ(answers.toggles[0].requestId, id);
    ASSERT_EQ(answers.strokes.size(), 1u);
    EXPECT_EQ(answers.strokes[0].requestId, 12);
    EXPECT_EQ(answers.strokes[0].errorCode, 3);
    EXPECT_EQ(log.find("clear_failed error_code=0"), std::string::npos);
    EXPECT_NE(log.find("draw_response result=clear_failed error_code=7"), std::string::npos);
}

TEST(VideoModelSessionTest, MutingNeedsThePeersLevelAndSendsBothActions) {
    using A = qz_pb::SimpleAction;
    struct Case {
        bool enable;
        int level;
        bool sendResult;
        int expected;
        std::vector<int> actions;
    };
    const Case cases[] = {
        {true, 1, true, 1, {A::ACTION_TYPE_MUTE_SYSTEM, A::ACTION_TYPE_MUTE_TEMPORARY}},
        {false, 2, true, 1, {A::ACTION_TYPE_MUTE_RESTORE, A::ACTION_TYPE_MUTE_PERMANENT}},
        {true, 0, true, -1, {}},
        {true, 1, false, 0, {A::ACTION_TYPE_MUTE_SYSTEM}},
    };
    for (const Case& c : cases) {
        ModelFixture f;
        qz_pb::FeatureFlag flags;
        flags.set_ff_simple_action(c.level);
        f.peer->setPeerFlags(flags);
        f.peer->sendResult = c.sendResult;
        EXPECT_EQ(f.model->muteControlledSound(c.enable), c.expected) << c.enable << c.level;
        EXPECT_EQ(simpleActions(f), c.actions) << c.enable << c.level;
    }
}

TEST(VideoModelSessionTest, VirtualAudioPolicyNeedsTheProtocolChannel) {
    ModelFixture f;
    f.peer->pbConnected = false;
    orvo_test::StderrCapture capture;
    EXPECT_FALSE(f.model->sendVirtualAudioPolicy(2).sent);
    EXPECT_NE(capture.finish().find("sendVirtualAudioPolicy failed, connection model invalid or pb disconnected"),
              std::string::npos);
    EXPECT_TRUE(f.peer->messages.empty());

    f.peer->pbConnected = true;
    const DrawRequestResult sent = f.model->sendVirtualAudioPolicy(2);
    ASSERT_EQ(f.peer->messages.size(), 1u);
    const auto& m = f.peer->messages[0];
    EXPECT_EQ(m.seq(), sent.requestId);
    EXPECT_EQ(m.rpc_request().request_header().request_id(), sent.requestId);
    EXPECT_EQ(m.rpc_request().virtual_audio_driver_policy_req().policy(), 2);
}

TEST(VideoModelSessionTest, StartHandsTheCaptureConfigurationAndStartsOrReuses) {
    ModelFixture f;
    f.peer->pbConnected = false;
    f.peer->sessionConnected = false;
    VideoSessionRequest request;
    request.refreshRate = 144;
    request.source = "device_page";
    const std::string sourceId = f.model->startSession(request);
    EXPECT_EQ(sourceId, f.peer->requestTimestamp) << "the connection's request time names the attempt";
    EXPECT_EQ(f.peer->activations, 0) << "a fresh connection is started, not activated";
    ASSERT_EQ(f.peer->connectConfigs.size(), 1u);
    const VideoConnectConfig& config = f.peer->connectConfigs[0];
    EXPECT_EQ(config.refreshRate, 144);
    EXPECT_EQ(config.resolutionWidth, -1);
    EXPECT_EQ(config.resolutionHeight, -1);
    EXPECT_EQ(config.localWidth, 1920);
    EXPECT_EQ(config.localHeight, 1080);
    EXPECT_EQ(config.videoQuality, 0);
    ASSERT_EQ(f.peer->starts.size(), 1u);
    EXPECT_EQ(f.peer->starts[0].source, "device_page");
    EXPECT_EQ(f.peer->starts[0].source_id, sourceId);
    EXPECT_EQ(f.peer->starts[0].connect_flag, kConnectFlagDesktop);
    EXPECT_TRUE(f.model->isCaptureStartPending()) << "asked for once the protocol channel is up";
    EXPECT_EQ(f.peer->connectedNotices, 0);
    f.model->startPendingVideoCapture();
    EXPECT_TRUE(simpleActions(f).empty()) << "not before the protocol channel is up";
    f.peer->pbConnected = true;
    f.model->onPbConnected();
    EXPECT_EQ(simpleActions(f), (std::vector<int>{qz_pb::SimpleAction::ACTION_TYPE_CAPTURE_DESKTOP,
                                                  qz_pb::SimpleAction::ACTION_TYPE_ACQUIRE_SYSTEM_INFO}));
    EXPECT_EQ(f.peer->connectedNotices, 1) << "the capture start counts as connected";
    f.model->onPbConnected();
    EXPECT_EQ(simpleActions(f).size(), 2u) << "asked for once";
    EXPECT_EQ(f.peer->connectedNotices, 1);

    // A session that ends before its channel comes up asks for nothing.
    ModelFixture ended;
    ended.peer->pbConnected = false;
    ended.model->startSession(request);
    ended.model->onConnectionHandleChanged(0);
    EXPECT_FALSE(ended.model->isCaptureStartPending());
    request.sourceId = "given-id";

    // The protocol channel is up: the capture is asked for at once.
    ModelFixture up;
    EXPECT_EQ(up.model->startSession(request), "");
    EXPECT_TRUE(up.peer->starts.empty());
    EXPECT_TRUE(up.peer->hasConnectFlags(kConnectFlagDesktop));
    EXPECT_EQ(simpleActions(up), (std::vector<int>{qz_pb::SimpleAction::ACTION_TYPE_CAPTURE_DESKTOP,
                                                   qz_pb::SimpleAction::ACTION_TYPE_ACQUIRE_SYSTEM_INFO}));
    EXPECT_FALSE(up.model->isCaptureStartPending());
    EXPECT_EQ(up.peer->activations, 1);
    EXPECT_EQ(up.peer->timestampTakes, 0);

    // File transfer holds the connection: the start is announced again and
    // still handed on, under the given source id.
    ModelFixture shared;
    shared.peer->pbConnected = false;
    shared.peer->connectFlags = kConnectFlagFileTransfer;
    EXPECT_EQ(shared.model->startSession(request), "given-id");
    EXPECT_EQ(shared.peer->activations, 1);
    EXPECT_EQ(shared.peer->timestampTakes, 0);
    ASSERT_EQ(shared.peer->starts.size(), 1u);
}

TEST(VideoModelSessionTest, RemoteAssistanceMustMatchTheModel) {
    ModelFixture f;
    VideoSessionRequest request;
    request.remoteAssist = true;
    request.viewMode = true;
    EXPECT_EQ(f.model->startSession(request), "");
    EXPECT_TRUE(f.model->viewModeRequested()) << "the view mode is taken before the check";
    EXPECT_TRUE(f.peer->starts.empty());
    EXPECT_TRUE(f.peer->connectConfigs.empty());

    auto peer = std::make_shared<testing::RecordingSessionPeer>();
    VideoModel assist("dev-2", true, peer);
    request.fromFavorite = true;
    request.remoteAssistOptions.login.token = "room-token";
    request.remoteAssistOptions.international_connect = true;
    request.accessCode = "pin-42";
    const std::string id = assist.startSession(request);
    ASSERT_EQ(peer->assistOptions.size(), 1u) << "remote assistance joins the reply's room";
    EXPECT_EQ(peer->assistOptions[0].login.token, "room-token");
    EXPECT_EQ(peer->accessCodes, std::vector<std::string>{"pin-42"}) << "the connection keeps the code";
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}")))
        << id;
    EXPECT_TRUE(assist.remoteAssistFromFavorite());
    ASSERT_EQ(peer->remoteAssistSources.size(), 1u);
    EXPECT_TRUE(peer->remoteAssistSources[0].first);
    ASSERT_EQ(peer->starts.size(), 1u);
    EXPECT_EQ(peer->starts[0].source_id, id);
    request.sourceId = "kept";
    EXPECT_EQ(assist.startSession(request), "kept");
}

TEST(VideoModelSessionTest, StopAndRoomExitClearThePendingCapture) {
    ModelFixture f;
    f.peer->pbConnected = false;
    f.model->startSession({});
    ASSERT_TRUE(f.model->isCaptureStartPending());
    f.model->stopSession();
    EXPECT_FALSE(f.model->isCaptureStartPending());
    EXPECT_EQ(f.peer->stops, 1);
    f.model->startSession({});
    f.model->exitSignalRoom();
    EXPECT_FALSE(f.model->isCaptureStartPending());
    EXPECT_EQ(f.peer->roomExits, 1);
}

}  // namespace
}  // namespace client_core::video
