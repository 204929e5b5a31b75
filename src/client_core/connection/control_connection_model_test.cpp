// The connection model's own bookkeeping, without an engine: activation,
// the stored request time, remote-assistance source and the
// international-connection flag.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "client_core/connection/control_connection_clipboard_helper.h"
#include "client_core/connection/control_connection_model.h"

namespace {

struct FlagWatcher {
    std::vector<bool> flags;
    void onFlag(const bool& international) { flags.push_back(international); }
};

// A subscriber whose call stays in progress until it is released.
struct HeldErrorSubscriber {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    std::atomic<bool> unsubscribed{false};
    bool unsubscribedDuringCall = false;

    void onError(const ConnectErrorMessage&) {
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [this] { return released; });
        unsubscribedDuringCall = unsubscribed.load();
    }
};

bool isUtcText(const std::string& text) {
    return std::regex_match(text, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"));
}

TEST(ControlConnectionModelTest, ActivationMarksAStartAndTheRequestTimeIsTakenOnce) {
    auto model = std::make_shared<ControlConnectionModel>("dev-1", 8, "Desk");
    const std::string fresh = model->takeRequestTimestamp();
    EXPECT_TRUE(isUtcText(fresh)) << "without a stored time: now, " << fresh;
    EXPECT_EQ(model->connectionState(), ControlConnectionState::kNone);

    model->activateHomeControlSession();
    EXPECT_EQ(model->connectionState(), ControlConnectionState::kConnecting);
    ASSERT_TRUE(model->startTimeText().has_value());
    const std::string stored = model->takeRequestTimestamp();
    EXPECT_EQ(stored, *model->startTimeText()) << "the start's own time is the stored one";
    EXPECT_TRUE(model->startTimeText().has_value()) << "taking the request time keeps the start time";
    EXPECT_TRUE(isUtcText(model->takeRequestTimestamp())) << "taken once, then now again";
    EXPECT_FALSE(model->audioTrackIndex().has_value());

    // Any start of the session (an upgrade reconnect, a login) counts: a
    // failed connection is connecting again and its failure cleared.
    model->session()->connectFailedSignal.emit(nullptr, NotifyConnectedError{"dev-1", 4, 0});
    ASSERT_EQ(model->connectionState(), ControlConnectionState::kFailed);
    ASSERT_TRUE(model->lastFailure().has_value());
    model->session()->attemptStartedSignal.emit(nullptr);
    EXPECT_EQ(model->connectionState(), ControlConnectionState::kConnecting);
    EXPECT_FALSE(model->lastFailure().has_value());
}

// The command line lists a device whose connection has closed only when
// the command line itself asked for it; starts of the session do not.
TEST(ControlConnectionModelTest, OnlyACommandLineStartStaysMarkedAfterTheClose) {
    auto model = std::make_shared<ControlConnectionModel>("dev-2", 8, "Desk");
    model->activateHomeControlSession();
    model->session()->attemptStartedSignal.emit(nullptr);
    ASSERT_EQ(model->connectionState(), ControlConnectionState::kConnecting);
    model->session()->closedSignal.emit(nullptr, ConnectionClosedNotification{});
    EXPECT_FALSE(model->startTimeText().has_value());
    EXPECT_FALSE(model->isCliInitiated()) << "a start of the session is no command-line request";

    model->markConnecting(true);
    model->session()->attemptStartedSignal.emit(nullptr);
    model->session()->closedSignal.emit(nullptr, ConnectionClosedNotification{});
    EXPECT_FALSE(model->startTimeText().has_value());
    EXPECT_TRUE(model->isCliInitiated());
}

TEST(ControlConnectionModelTest, RemoteAssistSourceAndInternationalFlagArePublished) {
    auto model = std::make_shared<ControlConnectionModel>("assist-1", 8, "");
    FlagWatcher watcher;
    model->internationalConnectSignal.connect(utils::makeSignalSlot<const bool>(&watcher, &FlagWatcher::onFlag));
    EXPECT_FALSE(model->isInternationalConnect());
    model->session()->internationalConnectSignal.emit(nullptr, true);
    model->session()->internationalConnectSignal.emit(nullptr, false);
    EXPECT_EQ(watcher.flags, (std::vector<bool>{true, false})) << "every login's flag is passed on";

    EXPECT_EQ(model->remoteAssistFromFavorite(), 0);
    model->setRemoteAssistSource(true, "office");
    EXPECT_EQ(model->remoteAssistFromFavorite(), 1);
    EXPECT_EQ(model->remoteAssistText(), "office");

    // A remote-assistance start joins the reply's room: the desktop channel
    // is taken and the login's flag reaches the model's subscribers.
    VideoSessionOptions options;
    options.login.token = "room";
    options.international_connect = true;
    model->connectRemoteAssist(ControlConnectionStartRequest{}, options);
    EXPECT_TRUE(model->hasConnectFlags(kConnectFlagDesktop));
    EXPECT_TRUE(model->isInternationalConnect());
    EXPECT_EQ(watcher.flags.back(), true);
    model->internationalConnectSignal.disconnect(utils::makeSignalSlot<const bool>(&watcher, &FlagWatcher::onFlag));
}

// Viewing mode blocks the connection's clipboard sync and resumes it after.
TEST(ControlConnectionModelTest, ClipboardSyncFollowsTheBlockedState) {
    auto model = std::make_shared<ControlConnectionModel>("dev-4", 8, "Desk");
    ASSERT_FALSE(model->clipboardHelper()->isClipboardSyncBlocked());
    for (const bool blocked : {true, true, false}) {
        model->syncClipboardState(blocked);
        EXPECT_EQ(model->clipboardHelper()->isClipboardSyncBlocked(), blocked);
    }
}

// What a feature hears from the model of the session's own events.
struct SessionEventListener {
    ControlConnectionModel* model = nullptr;
    std::vector<std::string> heard;
    ControlConnectionState stateWhenClosed = ControlConnectionState::kConnecting;

    void peer(const uint32_t& handle) { heard.push_back("peer " + std::to_string(handle)); }
    void handle(const uint32_t& handle) { heard.push_back("handle " + std::to_string(handle)); }
    void closed(const ConnectionClosedNotification& closed) {
        heard.push_back("closed " + std::to_string(closed.handle));
        stateWhenClosed = model->connectionState();
    }
    void reconnecting() { heard.push_back("reconnecting"); }
    void step(const int32_t& step) { heard.push_back("step " + std::to_string(step)); }
    void frame(const ConnectionFrameRectWithTrack& rect) { heard.push_back("frame " + std::to_string(rect.width)); }
    void dual(const DualNegotiateCapability& dual) { heard.push_back("dual " + dual.text); }
    void control(const ConnectionData& data) { heard.push_back("control " + data.data); }
    void binary(const ConnectionData& data) { heard.push_back("binary " + data.data); }
};

// Features listen to the model only: every session event they need is
// passed on by it, once each, and a closed connection is already closed in
// the model's own state when its subscribers hear of it.
TEST(ControlConnectionModelTest, SessionEventsReachFeaturesThroughTheModel) {
    using utils::makeSignalSlot;
    using L = SessionEventListener;
    auto model = std::make_shared<ControlConnectionModel>("dev-3", 8, "Desk");
    L listener{model.get()};
    model->peerConnectedSignal.connect(makeSignalSlot<const uint32_t>(&listener, &L::peer));
    model->sessionHandleChangedSignal.connect(makeSignalSlot<const uint32_t>(&listener, &L::handle));
    model->connectionClosedSignal.connect(makeSignalSlot<const ConnectionClosedNotification>(&listener, &L::closed));
    model->reconnectingSignal.connect(makeSignalSlot<>(&listener, &L::reconnecting));
    model->connectionStepSignal.connect(makeSignalSlot<const int32_t>(&listener, &L::step));
    model->frameRectSignal.connect(makeSignalSlot<const ConnectionFrameRectWithTrack>(&listener, &L::frame));
    model->dualNegotiateSignal.connect(makeSignalSlot<const DualNegotiateCapability>(&listener, &L::dual));
    model->controlDataSignal.connect(makeSignalSlot<const ConnectionData>(&listener, &L::control));
    model->binaryDataSignal.connect(makeSignalSlot<const ConnectionData>(&listener, &L::binary));

    model->activateHomeControlSession();
    ControlConnectionSession& session = *model->session();
    session.p2pConnectedSignal.emit(nullptr, 7u);
    session.handleSignal.emit(nullptr, 8u);
    session.reconnectingSignal.emit(nullptr);
    session.stepNoticeSignal.emit(nullptr, 3);
    session.frameRectSignal.emit(nullptr, ConnectionFrameRectWithTrack{8, 0, 0, 1280});
    session.dualNegotiateSignal.emit(nullptr, DualNegotiateCapability{8, "dual"});
    session.controlDataSignal.emit(nullptr, ConnectionData{8, "ctl"});
    session.binaryDataSignal.emit(nullptr, ConnectionData{8, "bin"});
    ASSERT_EQ(model->connectionState(), ControlConnectionState::kConnecting);
    session.closedSignal.emit(nullptr, ConnectionClosedNotification{8});
    EXPECT_EQ(listener.heard, (std::vector<std::string>{"peer 7", "handle 8", "reconnecting", "step 3", "frame 1280",
                                                         "dual dual", "control ctl", "binary bin", "closed 8"}));
    EXPECT_EQ(listener.stateWhenClosed, ControlConnectionState::kNone);
}

qz_pb::Message simpleAction(qz_pb::SimpleAction::ActionType type, int32_t captureLevel = -1) {
    qz_pb::Message message;
    message.set_seq(5);
    message.mutable_simple_action()->set_action(type);
    if (captureLevel >= 0) message.mutable_simple_action()->mutable_feature_flag()->set_ff_capture_setting(captureLevel);
    return message;
}

// The peer's echo request is answered in place with this side's levels and
// its sequence number; its echo response marks the connection up. Both
// replace the peer's levels only when they carry them.
TEST(ControlConnectionModelTest, EchoMessagesCarryThePeersFeatureLevels) {
    using qz_pb::SimpleAction;
    auto model = std::make_shared<ControlConnectionModel>("dev-3", 8, "Desk");
    model->activateHomeControlSession();
    ControlConnectionSession& session = *model->session();
    const auto features = model->featureHelper();

    qz_pb::Message request = simpleAction(SimpleAction::ACTION_TYPE_ECHO_REQUEST, 4);
    session.simpleActionSignal.emit(nullptr, request);
    EXPECT_EQ(features->peerCaptureSetting(), 4);
    EXPECT_EQ(request.simple_action().action(), SimpleAction::ACTION_TYPE_ECHO_RESPONSE);
    EXPECT_TRUE(request.simple_action().has_feature_flag());
    EXPECT_EQ(request.simple_action().args(), "{ \"seq\" : 5 }");
    EXPECT_FALSE(model->isPbConnected());

    qz_pb::Message bare = simpleAction(SimpleAction::ACTION_TYPE_ECHO_REQUEST);
    session.simpleActionSignal.emit(nullptr, bare);
    EXPECT_EQ(features->peerCaptureSetting(), 4) << "a request without levels keeps the known ones";

    qz_pb::Message other = simpleAction(SimpleAction::ACTION_TYPE_SHOW_DESKTOP, 6);
    session.simpleActionSignal.emit(nullptr, other);
    EXPECT_EQ(features->peerCaptureSetting(), 4);
    EXPECT_EQ(other.simple_action().action(), SimpleAction::ACTION_TYPE_SHOW_DESKTOP) << "only an echo is answered";

    qz_pb::Message notAnAction;
    notAnAction.mutable_report_error();
    session.simpleActionSignal.emit(nullptr, notAnAction);
    EXPECT_EQ(notAnAction.which_case(), qz_pb::Message::kReportError);
    EXPECT_FALSE(model->isPbConnected());

    qz_pb::Message response = simpleAction(SimpleAction::ACTION_TYPE_ECHO_RESPONSE, 2);
    session.simpleActionSignal.emit(nullptr, response);
    EXPECT_EQ(features->peerCaptureSetting(), 2);
    EXPECT_TRUE(model->isPbConnected());
    EXPECT_EQ(model->connectionState(), ControlConnectionState::kConnected);
    qz_pb::Message bareResponse = simpleAction(SimpleAction::ACTION_TYPE_ECHO_RESPONSE);
    session.simpleActionSignal.emit(nullptr, bareResponse);
    EXPECT_EQ(features->peerCaptureSetting(), 2);
}

// A subscriber that leaves (as the signalling status model does when it is
// destroyed) must not be called any more once it has left, also when the
// error arrived on a session thread just before.
TEST(ControlConnectionModelTest, LeavingConnectErrorSubscriberWaitsForItsCallInProgress) {
    auto model = std::make_shared<ControlConnectionModel>("dev-2", 8, "Desk");
    HeldErrorSubscriber subscriber;
    const auto slot = utils::makeSignalSlot<const ConnectErrorMessage>(&subscriber, &HeldErrorSubscriber::onError);
    model->connectErrorSignal.connect(slot);
    std::thread session([&] { model->connectErrorSignal.emit(nullptr, ConnectErrorMessage{false, "dev-2", -1, ""}); });
    {
        std::unique_lock lock(subscriber.mutex);
        ASSERT_TRUE(subscriber.changed.wait_for(lock, std::chrono::seconds(5), [&] { return subscriber.entered; }));
    }
    std::thread leaving([&] {
        model->connectErrorSignal.disconnect(slot);
        subscriber.unsubscribed.store(true);
    });
    // Give an early return the time to show.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (!subscriber.unsubscribed.load() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(subscriber.unsubscribed.load()) << "disconnect returned while the call was still running";
    {
        std::lock_guard lock(subscriber.mutex);
        subscriber.released = true;
    }
    subscriber.changed.notify_all();
    session.join();
    leaving.join();
    EXPECT_TRUE(subscriber.unsubscribed.load());
    EXPECT_FALSE(subscriber.unsubscribedDuringCall);
}

}  // namespace
