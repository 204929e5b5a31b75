// Viewing mode of the session presenter over a recording connection and
// recording windows: the input gate and its recovery, the pen toggle with
// its answers and time-out, the zoom steps and the cursor capture.

#include <chrono>
#include <cmath>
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
#include "client_core/video/presenter/video_widget_presenter.h"
#include "shared/business/feature/feature_ability_config.h"
#include "shared/reporting/reporting_test_hooks.h"
#include "utils/log/log_test_util.h"

namespace {

using client_core::video::DrawStrokeResult;
using client_core::video::DrawToggleResult;
using client_core::video::VideoModel;
using client_core::video::testing::RecordingSessionPeer;
using client_core::video::testing::RecordingVideoWindow;

constexpr int32_t kPress = 2;
constexpr int32_t kRelease = 3;
constexpr int64_t kSecondNs = 1'000'000'000;

struct Notices {
    std::vector<interfaces::IVideoWindow*> hints;
    std::vector<std::pair<interfaces::IVideoWindow*, interfaces::ViewingTool>> toggleFailures;
    int unavailable = 0;
    int locked = 0;
    void onHint(interfaces::IVideoWindow* const& window) { hints.push_back(window); }
    void onToggleFailed(interfaces::IVideoWindow* const& window, const interfaces::ViewingTool& tool) {
        toggleFailures.emplace_back(window, tool);
    }
    void onUnavailable() { ++unavailable; }
    void onLocked() { ++locked; }
};

struct ViewingFixture {
    std::shared_ptr<RecordingSessionPeer> peer = std::make_shared<RecordingSessionPeer>();
    std::shared_ptr<VideoModel> model;
    std::shared_ptr<VideoPresenter> presenter;
    RecordingVideoWindow window{1};
    Notices notices;
    int64_t now = 100 * kSecondNs;

    explicit ViewingFixture(int32_t platform = 8, const std::string& version = "4.41.0.0") {
        shared::feature_ability::FeatureAbilityConfig::instance(0).loadDefault();
        peer->peerPlatform = platform;
        model = std::make_shared<VideoModel>("dev-1", false, peer);
        model->setControlledVersion(version);
        presenter = std::make_shared<VideoPresenter>(model, "dev-1", "Office PC");
        presenter->subscribeModelSignals();
        presenter->setSteadyClockForTesting([this] { return now; });
        presenter->addVideoWindow(&window);
        presenter->setViewSize(1, 1000, 600);
        presenter->setRenderRect(1, 0, 0, 1000, 600);
        using utils::makeSignalSlot;
        presenter->viewing_input_blocked_signal_.connect(
            makeSignalSlot<interfaces::IVideoWindow* const>(&notices, &Notices::onHint));
        presenter->viewing_pen_toggle_failed_signal_.connect(
            makeSignalSlot<interfaces::IVideoWindow* const, const interfaces::ViewingTool>(&notices,
                                                                                           &Notices::onToggleFailed));
        presenter->viewing_pen_unavailable_signal_.connect(makeSignalSlot<>(&notices, &Notices::onUnavailable));
        presenter->viewing_pen_locked_signal_.connect(makeSignalSlot<>(&notices, &Notices::onLocked));
    }

    void key(bool release, int32_t code) { presenter->sendKeyboardEvent(release, code, false, 1, &window, 0); }
    void button(int32_t kind, int32_t which) { presenter->sendMouseEvent(kind, which, 100, 60, 1, 0, &window); }
    size_t sent() const { return peer->controlData.size(); }
    // The draw toggles sent, as their enable flags.
    std::vector<bool> toggles() const {
        std::vector<bool> out;
        for (const auto& m : peer->messages) {
            if (m.rpc_request().draw_req().has_toggle_request()) {
                out.push_back(m.rpc_request().draw_req().toggle_request().enable());
            }
        }
        return out;
    }
    size_t strokesSent() const {
        size_t count = 0;
        for (const auto& m : peer->messages) count += m.rpc_request().draw_req().has_stroke_request() ? 1 : 0;
        return count;
    }
    uint64_t lastRequestId() const {
        return static_cast<uint64_t>(peer->messages.back().rpc_request().request_header().request_id());
    }
};

// Closing the last window while viewing hands the clipboard back; outside
// viewing it was never taken.
TEST(VideoPresenterViewingTest, ClosingTheLastWindowWhileViewingUnblocksTheClipboard) {
    for (const bool viewing : {true, false}) {
        ViewingFixture f;
        if (viewing) f.presenter->setViewingMode(true, "control_center");
        f.presenter->removeVideoWindow(&f.window);
        EXPECT_EQ(f.peer->clipboardBlocks, viewing ? (std::vector<bool>{true, false}) : std::vector<bool>{})
            << viewing;
    }
}

TEST(VideoPresenterViewingTest, ViewingBlocksInputReleasesWhatWasSentAndRecoversAfterTheLastRelease) {
    ViewingFixture f;
    f.key(false, 65);
    f.button(kPress, 1);
    ASSERT_EQ(f.sent(), 2u);

    f.presenter->setViewingMode(true, "control_center");
    ASSERT_EQ(f.sent(), 4u) << "the key and the button that went down are released at the peer";
    EXPECT_EQ(f.peer->controlData[2].rfind(R"({"action":"kbd_release","key":65,)", 0), 0u) << f.peer->controlData[2];
    EXPECT_NE(f.peer->controlData[3].find("release"), std::string::npos) << f.peer->controlData[3];
    EXPECT_EQ(f.peer->clipboardBlocks, std::vector<bool>{true});
    EXPECT_TRUE(f.presenter->isCursorCaptured()) << "viewing captures the cursor without an owner";
    ASSERT_FALSE(f.window.toolbarStates.empty());
    EXPECT_TRUE(f.window.toolbarStates.back().viewing);

    // Blocked keys raise the hint at most once per 5 s; modifiers never.
    f.key(false, 66);
    f.key(false, 67);
    EXPECT_EQ(f.notices.hints, std::vector<interfaces::IVideoWindow*>{&f.window});
    f.now += 5 * kSecondNs - 1;
    f.key(false, 67);
    EXPECT_EQ(f.notices.hints.size(), 1u) << "a moment short of 5 s";
    f.now += 1;
    f.key(false, 0xA0);
    f.presenter->sendWheelEvent(1, 0, 120, &f.window);
    EXPECT_EQ(f.notices.hints.size(), 1u);
    f.key(false, 68);
    EXPECT_EQ(f.notices.hints.size(), 2u);
    f.button(kPress, 2);
    f.button(kRelease, 2);
    EXPECT_EQ(f.sent(), 4u) << "nothing reaches the peer while viewing";

    // Leaving with keys still held: blocked until the last is let go, and
    // that release itself is not sent.
    f.presenter->setViewingMode(false, "shortcut");
    EXPECT_TRUE(f.presenter->isInputRecoveryPending());
    EXPECT_EQ(f.peer->clipboardBlocks, (std::vector<bool>{true, false}));
    for (int32_t code : {65, 66, 67, 0xA0}) f.key(true, code);
    f.button(kRelease, 1);
    EXPECT_TRUE(f.presenter->isInputRecoveryPending()) << "key 68 is still down";
    f.key(true, 68);
    EXPECT_FALSE(f.presenter->isInputRecoveryPending());
    EXPECT_EQ(f.sent(), 4u);
    f.key(false, 69);
    EXPECT_EQ(f.sent(), 5u) << "input flows again";
    EXPECT_FALSE(f.presenter->isCursorCaptured());

    // Leaving with nothing held lifts the gate at once.
    f.presenter->setViewingMode(true, "toolbar");
    f.key(true, 69);
    f.presenter->setViewingMode(false, "toolbar");
    EXPECT_FALSE(f.presenter->isInputRecoveryPending());
    f.key(false, 70);
    EXPECT_EQ(f.sent(), 7u) << "69's release went out on entry, 70 now";
}

// The wheel reaches the peer while input flows, not while viewing; once the
// last window is closed no key, button or wheel goes out.
TEST(VideoPresenterViewingTest, WheelFlowsWithInputAndNothingGoesOutOnceTheWindowsAreClosed) {
    ViewingFixture f;
    f.presenter->sendWheelEvent(1, 0, 120, &f.window);
    ASSERT_EQ(f.sent(), 1u);
    EXPECT_EQ(f.peer->controlData[0], R"({"action":"mouse_scroll","delta_x":0,"delta_y":120})");
    f.presenter->setViewingMode(true, "toolbar");
    f.presenter->sendWheelEvent(1, 0, 120, &f.window);
    EXPECT_EQ(f.sent(), 1u) << "no wheel while viewing";
    f.presenter->setViewingMode(false, "toolbar");
    f.presenter->sendWheelEvent(1, 0, -120, &f.window);
    EXPECT_EQ(f.sent(), 2u);

    f.presenter->removeVideoWindow(&f.window);
    const size_t before = f.sent();
    f.presenter->sendWheelEvent(1, 0, 120, &f.window);
    f.key(false, 65);
    f.presenter->sendKeyboardEvent(false, 66, false, 1, nullptr, 0);
    f.button(kPress, 1);
    EXPECT_EQ(f.sent(), before) << "the session's video has stopped";
    for (size_t i = before; i < f.sent(); ++i) ADD_FAILURE() << f.peer->controlData[i];
}

// The hint goes to the window the blocked key came from, and never to one
// that was closed since: a late key of a closed window raises no hint.
TEST(VideoPresenterViewingTest, TheViewModeHintNeverGoesToAClosedWindow) {
    ViewingFixture f;
    RecordingVideoWindow second{2};
    f.presenter->addVideoWindow(&second);
    f.presenter->setViewingMode(true, "toolbar");
    f.presenter->sendKeyboardEvent(false, 66, false, 2, &second, 0);
    ASSERT_EQ(f.notices.hints, std::vector<interfaces::IVideoWindow*>{&second});

    f.presenter->removeVideoWindow(&second);
    f.now += 5 * kSecondNs;
    f.presenter->sendKeyboardEvent(false, 67, false, 2, &second, 0);
    EXPECT_EQ(f.notices.hints.size(), 1u) << "the closed window is no longer the input window";
    f.key(false, 68);
    EXPECT_EQ(f.notices.hints, (std::vector<interfaces::IVideoWindow*>{&second, &f.window}));

    // A closed window that never typed: its late key raises no hint on it.
    RecordingVideoWindow third{3};
    f.presenter->addVideoWindow(&third);
    f.presenter->removeVideoWindow(&third);
    f.now += 5 * kSecondNs;
    f.presenter->sendKeyboardEvent(false, 69, false, 3, &third, 0);
    for (auto* window : f.notices.hints) EXPECT_NE(window, &third);
}

// A session opened view-only keeps control until the peer is connected and
// turns view-only then; one already connected turns at once.
TEST(VideoPresenterViewingTest, ViewOnlyAskedForBeforeTheConnectionStartsWithIt) {
    ViewingFixture f;
    f.peer->present = false;
    f.presenter->requestInitialViewMode(true);
    EXPECT_FALSE(f.presenter->isViewingMode()) << "no peer yet";
    f.peer->present = true;
    f.model->onPbConnected();
    EXPECT_TRUE(f.presenter->isViewingMode());

    f.presenter->setViewingMode(false, "shortcut");
    f.presenter->requestInitialViewMode(true);
    EXPECT_TRUE(f.presenter->isViewingMode());
    f.presenter->setViewingMode(false, "shortcut");
    f.model->onPbConnected();
    EXPECT_FALSE(f.presenter->isViewingMode()) << "the request was used up";
}

// The render surface's keyboard path: the widget's key decision, carried
// out against the presenter as the surface does.
void typeThroughSurface(ViewingFixture& f, client_core::video::VideoWidgetPresenter& widget, bool pressed,
                        uint32_t code) {
    client_core::video::KeyContext c;
    c.pressed = pressed;
    c.keyCode = code;
    c.releaseCode = static_cast<int32_t>(code);
    c.contentAvailable = true;
    c.cursorInWindow = true;
    c.viewingMode = f.presenter->isViewingMode();
    const client_core::video::KeyDecision d = widget.decideKey(c);
    for (uint32_t released : d.releaseKeys) f.key(true, static_cast<int32_t>(released));
    if (d.keyEvent) f.key(d.keyEvent->release, d.keyEvent->keyCode);
}

TEST(VideoPresenterViewingTest, KeyHeldIntoViewingModeAndRepeatedThereStillEndsTheRecovery) {
    ViewingFixture f;
    client_core::video::VideoWidgetPresenter widget;
    typeThroughSurface(f, widget, true, 'A');
    ASSERT_EQ(f.sent(), 1u);
    f.presenter->setViewingMode(true, "toolbar");
    ASSERT_EQ(f.sent(), 2u) << "A is released at the peer on entry";
    // Auto-repeat of the held key while viewing, then viewing ends and the
    // key is let go: that release must reach the gate and end the recovery.
    typeThroughSurface(f, widget, true, 'A');
    f.presenter->setViewingMode(false, "toolbar");
    EXPECT_TRUE(f.presenter->isInputRecoveryPending());
    typeThroughSurface(f, widget, false, 'A');
    EXPECT_FALSE(f.presenter->isInputRecoveryPending()) << "nothing is held any more";
    typeThroughSurface(f, widget, true, 'B');
    EXPECT_EQ(f.sent(), 3u) << "input flows again";

    // A key first pressed while viewing keeps its release local.
    f.presenter->setViewingMode(true, "toolbar");
    typeThroughSurface(f, widget, true, 'C');
    f.presenter->setViewingMode(false, "toolbar");
    typeThroughSurface(f, widget, false, 'C');
    typeThroughSurface(f, widget, false, 'B');
    EXPECT_FALSE(f.presenter->isInputRecoveryPending());
}

// Each answer code to a stroke: an unknown failure leaves the pen on, the
// locked screen discards the stroke with a notice, a signed-out controlled
// side switches the pen off.
TEST(VideoPresenterViewingTest, AStrokesAnswerCodeDecidesWhatHappensToThePen) {
    ViewingFixture f;
    f.presenter->setViewingMode(true, "device_detail_connected");
    f.presenter->toggleViewModePen(1, &f.window);
    f.presenter->onDrawToggleResult(DrawToggleResult{static_cast<int64_t>(f.lastRequestId()), 0});
    ASSERT_TRUE(f.presenter->isViewingPenActive());
    const auto answerStroke = [&f](int32_t code) {
        EXPECT_TRUE(f.presenter->beginViewingStroke(1, false, 0.5f, 0.5f)) << code;
        f.presenter->finishViewingStroke();
        f.presenter->onDrawStrokeResult(DrawStrokeResult{static_cast<int64_t>(f.lastRequestId()), code});
    };
    answerStroke(7);
    EXPECT_TRUE(f.presenter->isViewingPenActive());
    EXPECT_EQ(f.notices.locked, 0);
    EXPECT_EQ(f.notices.unavailable, 0);
    answerStroke(3);
    EXPECT_TRUE(f.presenter->isViewingPenActive());
    EXPECT_EQ(f.notices.locked, 1);
    EXPECT_EQ(f.notices.unavailable, 0);
    answerStroke(2);
    EXPECT_EQ(f.notices.unavailable, 1);
    EXPECT_EQ(f.notices.locked, 1);
    EXPECT_EQ(f.presenter->viewingPenState(), 0);
    EXPECT_EQ(f.window.toolbarStates.back().penState, 0);
}

TEST(VideoPresenterViewingTest, PenToggleIsOptimisticAndRestoredOnEveryFailure) {
    ViewingFixture f;
    f.presenter->toggleViewModePen(1, &f.window);
    EXPECT_TRUE(f.toggles().empty()) << "no pen outside viewing mode";
    f.presenter->setViewingMode(true, "device_detail_connected");

    f.presenter->toggleViewModePen(1, &f.window);
    EXPECT_EQ(f.presenter->viewingPenState(), 1);
    EXPECT_TRUE(f.presenter->isPenTogglePending());
    const uint64_t first = f.lastRequestId();
    f.presenter->toggleViewModePen(0, &f.window);
    EXPECT_EQ(f.toggles(), std::vector<bool>{true}) << "a second toggle waits for the answer";
    f.presenter->onDrawToggleResult(DrawToggleResult{static_cast<int64_t>(first + 100), 0});
    EXPECT_TRUE(f.presenter->isPenTogglePending()) << "another request's answer is stale";
    f.presenter->onDrawToggleResult(DrawToggleResult{static_cast<int64_t>(first), 5});
    EXPECT_EQ(f.presenter->viewingPenState(), 0);
    ASSERT_EQ(f.notices.toggleFailures.size(), 1u);
    EXPECT_EQ(f.notices.toggleFailures[0].first, &f.window);
    EXPECT_EQ(f.notices.toggleFailures[0].second, interfaces::ViewingTool::kPen);

    // Accepted: strokes go out, and the answers to them are matched.
    f.presenter->toggleViewModePen(1, &f.window);
    f.presenter->onViewingPenToggleTimeout(first);
    EXPECT_TRUE(f.presenter->isPenTogglePending()) << "an earlier toggle's time-out is stale";
    EXPECT_EQ(f.presenter->viewingPenState(), 1);
    EXPECT_EQ(f.notices.toggleFailures.size(), 1u);
    const size_t optimisticStates = f.window.toolbarStates.size();
    f.presenter->onDrawToggleResult(DrawToggleResult{static_cast<int64_t>(f.lastRequestId()), 0});
    EXPECT_TRUE(f.presenter->isViewingPenActive());
    EXPECT_EQ(f.window.toolbarStates.size(), optimisticStates) << "the answer confirms what the toolbar shows";
    const uint64_t answered = f.lastRequestId();
    f.presenter->onDrawToggleResult(DrawToggleResult{static_cast<int64_t>(answered), 5});
    f.presenter->onViewingPenToggleTimeout(answered);
    EXPECT_TRUE(f.presenter->isViewingPenActive()) << "a second answer or a late time-out of an answered toggle";
    EXPECT_EQ(f.notices.toggleFailures.size(), 1u);
    const size_t togglesSent = f.toggles().size();
    f.presenter->toggleViewModePen(1, &f.window);
    EXPECT_EQ(f.toggles().size(), togglesSent) << "the pen is on already";
    EXPECT_FALSE(f.presenter->isPenTogglePending());
    EXPECT_FALSE(f.presenter->beginViewingStroke(-1, false, 0.5f, 0.5f));
    ASSERT_TRUE(f.presenter->beginViewingStroke(0, false, 0.5f, 0.5f)) << "the first screen takes strokes";
    EXPECT_TRUE(f.presenter->addViewingStrokePoint(0.6f, 0.6f));
    f.presenter->finishViewingStroke();
    ASSERT_TRUE(f.peer->messages.back().rpc_request().draw_req().has_stroke_request());
    EXPECT_EQ(f.peer->messages.back().rpc_request().draw_req().stroke_request().screen_id(), 0);
    f.presenter->onDrawStrokeResult(DrawStrokeResult{static_cast<int64_t>(f.lastRequestId()), 0});
    EXPECT_EQ(f.notices.locked, 0) << "an accepted stroke tells nothing";
    ASSERT_TRUE(f.presenter->beginViewingStroke(1, false, 0.4f, 0.4f));
    EXPECT_TRUE(f.presenter->addViewingStrokePoint(0.3f, 0.3f));
    f.presenter->finishViewingStroke();
    const uint64_t stroke = f.lastRequestId();
    f.presenter->onDrawStrokeResult(DrawStrokeResult{static_cast<int64_t>(stroke), 3});
    f.presenter->onDrawStrokeResult(DrawStrokeResult{static_cast<int64_t>(stroke), 3});
    EXPECT_EQ(f.notices.locked, 1) << "the second answer is stale";

    // The controlled side is not signed in: the pen goes off.
    f.presenter->toggleViewModePen(0, &f.window);
    f.presenter->toggleViewModePen(1, &f.window);  // pending: ignored
    f.presenter->onDrawToggleResult(DrawToggleResult{static_cast<int64_t>(f.lastRequestId()), 0});
    f.presenter->toggleViewModePen(1, &f.window);
    f.presenter->onDrawToggleResult(DrawToggleResult{static_cast<int64_t>(f.lastRequestId()), 2});
    EXPECT_EQ(f.notices.unavailable, 1);
    EXPECT_EQ(f.presenter->viewingPenState(), 0);
    EXPECT_EQ(f.window.toolbarStates.back().penState, 0) << "the toolbar no longer shows the pen on";

    // A toggle that cannot be sent is undone at once and told with id 0.
    f.peer->sendResult = false;
    f.presenter->toggleViewModePen(1, &f.window);
    EXPECT_EQ(f.presenter->viewingPenState(), 0);
    EXPECT_FALSE(f.presenter->isPenTogglePending());
    EXPECT_EQ(f.notices.toggleFailures.size(), 2u);

    // Leaving viewing mode switches the pen off at the peer.
    f.peer->sendResult = true;
    const size_t before = f.toggles().size();
    f.presenter->setViewingMode(false, "toolbar");
    EXPECT_EQ(f.toggles().size(), before + 1);
    EXPECT_FALSE(f.toggles().back());
}

// A stroke still being drawn when the session closes is dropped: the peer
// never gets its unsent points as a finished stroke.
// Answers of the controlled side that match no request are dropped; a
// flood of them is counted in the log, not written line by line, and the
// answer awaited still counts.
TEST(VideoPresenterViewingTest, AFloodOfStaleDrawingAnswersIsCountedInTheLog) {
    constexpr int kFlood = 10000;
    ViewingFixture f;
    f.presenter->setViewingMode(true, "device_detail_connected");
    f.presenter->toggleViewModePen(1, &f.window);
    const uint64_t pending = f.lastRequestId();
    orvo_test::StderrCapture capture;
    for (int i = 1; i <= kFlood; ++i) {
        f.presenter->onDrawToggleResult(DrawToggleResult{static_cast<int64_t>(pending + i), 0});
        f.presenter->onDrawStrokeResult(DrawStrokeResult{static_cast<int64_t>(pending + i), 3});
    }
    const std::string log = capture.finish();
    for (const char* line : {"view_mode_pen_toggle result=ignored reason=stale_response",
                             "view_mode_stroke result=ignored reason=stale_response"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line;
    }
    EXPECT_LE(std::count(log.begin(), log.end(), '\n'), 2 * (kFlood / 100 + 1));
    EXPECT_EQ(f.notices.locked, 0);
    f.presenter->onDrawToggleResult(DrawToggleResult{static_cast<int64_t>(pending), 0});
    EXPECT_TRUE(f.presenter->isViewingPenActive());
}

TEST(VideoPresenterViewingTest, AStrokeReachesThePeerWhenFinishedButNotWhenTheSessionCloses) {
    for (const bool finished : {true, false}) {
        ViewingFixture f;
        f.presenter->setViewingMode(true, "toolbar");
        f.presenter->toggleViewModePen(1, &f.window);
        f.presenter->onDrawToggleResult(DrawToggleResult{static_cast<int64_t>(f.lastRequestId()), 0});
        ASSERT_TRUE(f.presenter->beginViewingStroke(1, false, 0.5f, 0.5f));
        ASSERT_TRUE(f.presenter->addViewingStrokePoint(0.6f, 0.6f));
        if (finished) {
            f.presenter->finishViewingStroke();
        } else {
            f.presenter.reset();
        }
        EXPECT_EQ(f.strokesSent(), finished ? 1u : 0u) << (finished ? "finished" : "closed");
    }
}

TEST(VideoPresenterViewingTest, PeerWithoutAnnotationGetsTheUpdateOfferInstead) {
    ViewingFixture mac(4, "4.1.0.0");
    mac.presenter->setViewingMode(true, "toolbar");
    ASSERT_FALSE(mac.window.toolbarStates.empty());
    EXPECT_FALSE(mac.window.toolbarStates.back().annotationAvailable) << "an old macOS peer";
    ViewingFixture f(1, "4.1.0.0");
    f.presenter->setViewingMode(true, "toolbar");
    ASSERT_FALSE(f.window.toolbarStates.empty());
    EXPECT_TRUE(f.window.toolbarStates.back().annotationAvailable) << "hidden only for Linux and macOS peers";
    f.presenter->toggleViewModePen(1, &f.window);
    EXPECT_EQ(f.window.checkedUpdateOffers, 1);
    EXPECT_EQ(f.presenter->viewingPenState(), 0);
    EXPECT_TRUE(f.toggles().empty());
}

TEST(VideoPresenterViewingTest, UnansweredToggleTimesOutAfterThreeSeconds) {
    client_core::testing::TestGuiThread gui;
    bool pendingAfterToggle = false;
    auto core = gui.run([&] { return std::make_unique<client_core::ClientCore>(&gui); });
    // Taken before the toggle: the time-out counts from it, and a loaded
    // machine may take a while to return from the call.
    const auto started = std::chrono::steady_clock::now();
    auto f = gui.run([&] {
        auto fixture = std::make_unique<ViewingFixture>();
        fixture->presenter->setViewingMode(true, "toolbar");
        fixture->presenter->toggleViewModePen(1, &fixture->window);
        pendingAfterToggle = fixture->presenter->isPenTogglePending();
        return fixture;
    });
    EXPECT_TRUE(pendingAfterToggle) << "pending until answered or timed out";
    // Waits on the time-out itself; the budget only bounds a hung presenter.
    while (gui.run([&] { return f->presenter->isPenTogglePending(); }) &&
           std::chrono::steady_clock::now() - started < std::chrono::seconds(45)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2900)) << "not before its time-out";
    gui.run([&] {
        EXPECT_FALSE(f->presenter->isPenTogglePending());
        EXPECT_EQ(f->presenter->viewingPenState(), 0);
        EXPECT_EQ(f->notices.toggleFailures.size(), 1u);
        f.reset();
        return 0;
    });
}

TEST(VideoPresenterViewingTest, ZoomStepsClampAndLeaveTheFitToWindowBase) {
    struct Case {
        const char* name;
        bool adaptive;  // fit-to-window base, with the scale below
        float scale;    // 0: no scale known for the screen
        std::vector<int> directions;
        double zoom;  // expected afterwards
        bool customZoom;
        int32_t videoMode;
    };
    const Case cases[] = {
        {"one step in from original size", false, 0, {1}, 1.05, true, 0},
        {"one step out from original size", false, 0, {-1}, 0.95, true, 0},
        {"in to the top and no further", true, 3.93f, {1, 1, 1}, 4.0, true, 0},
        {"out to the bottom", true, 0.32f, {-1, -1, -1}, 0.25, true, 0},
        {"small fit scale jumps to the floor", true, 0.1f, {1}, 0.25, true, 0},
        {"a fit scale on the floor steps up", true, 0.25f, {1}, 0.30, true, 0},
        {"a fit scale on the floor goes no lower", true, 0.25f, {-1}, 1.0, false, 1},
        {"large fit scale steps out to the top", true, 6.0f, {-1}, 4.0, true, 0},
        {"a fit scale on the top steps down", true, 4.0f, {-1}, 3.95, true, 0},
        // A step that would move the zoom by less than a thousandth is none.
        {"a fit scale a hair under the floor stays", true, 0.2495f, {1}, 1.0, false, 1},
        {"a fit scale a hair over the top stays", true, 4.0005f, {-1}, 1.0, false, 1},
        {"no fit scale yet: ignored", true, 0, {1}, 1.0, false, 1},
        {"direction 0: nothing", false, 0, {0}, 1.0, false, 0},
    };
    for (const Case& c : cases) {
        ViewingFixture f;
        if (!c.adaptive) f.presenter->setViewModeWindow(false, "toolbar");
        if (c.scale > 0) {
            client_core::video::ConnectionFrameRectWithScreen rect;
            rect.screenIndex = 1;
            rect.rect = {0, 0, 1920, 1080, 0, 0, c.scale, c.scale};
            f.presenter->onFrameRectWithScreen(rect);
        }
        f.presenter->setViewingMode(true, "toolbar");
        for (int direction : c.directions) f.presenter->applyViewModeZoom(1, direction, "wheel");
        EXPECT_NEAR(f.presenter->viewZoom(), c.zoom, 1e-9) << c.name;
        EXPECT_EQ(f.presenter->hasCustomViewZoom(), c.customZoom) << c.name;
        EXPECT_EQ(f.presenter->videoMode(), c.videoMode) << c.name;
        const interfaces::ViewingToolbarState state = f.presenter->viewingToolbarState(1);
        const bool fitZoomsIn = !c.adaptive || (c.scale > 0 && c.scale < 3.9999f);
        EXPECT_EQ(state.zoomInEnabled, c.customZoom ? c.zoom < 3.9999 : fitZoomsIn) << c.name;
        EXPECT_EQ(state.zoomOutEnabled, c.customZoom ? c.zoom > 0.2501 : !c.adaptive || c.scale > 0.2501f)
            << c.name;
        f.presenter->setViewingMode(false, "toolbar");
        const interfaces::ViewingToolbarState off = f.presenter->viewingToolbarState(1);
        EXPECT_FALSE(off.zoomInEnabled || off.zoomOutEnabled) << c.name << ": no zoom outside viewing mode";
    }

    // Fitting to the window again drops the custom zoom.
    ViewingFixture f;
    f.presenter->setViewModeWindow(false, "toolbar");
    f.presenter->setViewingMode(true, "toolbar");
    const int layouts = f.window.layouts;
    f.presenter->setViewModeWindow(false, "toolbar");
    EXPECT_EQ(f.window.layouts, layouts) << "original size again, with no zoom of its own: nothing to lay out";
    f.presenter->applyViewModeZoom(1, 1, "toolbar");
    f.presenter->setViewModeWindow(true, "toolbar");
    EXPECT_FALSE(f.presenter->hasCustomViewZoom());
    EXPECT_EQ(f.presenter->viewZoom(), 1.0);
}

// The toolbar's visibility is kept per user; setting what it shows already
// stores and tells nothing.
TEST(VideoPresenterViewingTest, TheToolbarStoresOnlyAChangeOfItsVisibility) {
    ViewingFixture f;
    f.presenter->setViewingMode(true, "toolbar");
    ASSERT_FALSE(f.window.toolbarStates.empty());
    const bool shown = f.window.toolbarStates.back().toolbarVisible;
    std::vector<std::string> reports;
    ASSERT_TRUE(shared::reporting::testing::setReportCallHook(
        [&](shared::reporting::testing::ReportCall call) { reports.push_back(call.name); }));
    const size_t states = f.window.toolbarStates.size();
    f.presenter->setViewModeToolbarVisible(shown, "toolbar");
    EXPECT_EQ(f.window.toolbarStates.size(), states);
    EXPECT_TRUE(reports.empty());
    f.presenter->setViewModeToolbarVisible(!shown, "toolbar");
    shared::reporting::testing::clearReportCallHook();
    ASSERT_EQ(f.window.toolbarStates.size(), states + 1);
    EXPECT_EQ(f.window.toolbarStates.back().toolbarVisible, !shown);
    EXPECT_EQ(reports, std::vector<std::string>{"viewmode_toolbar_status"});
}

// Switching between control and viewing, and zooming, are reported with
// where the user asked for them.
TEST(VideoPresenterViewingTest, ModeSwitchesAndZoomsAreReportedWithTheirSource) {
    std::vector<std::pair<std::string, std::string>> sources;  // event, refer_source
    ASSERT_TRUE(shared::reporting::testing::setReportCallHook([&](shared::reporting::testing::ReportCall call) {
        for (const auto& field : call.fields.entries()) {
            if (field.name == "refer_source") sources.emplace_back(call.name, std::get<std::string>(field.value));
        }
    }));
    ViewingFixture f;
    f.presenter->setViewModeWindow(false, "toolbar");
    f.presenter->setViewingMode(true, "shortcut");
    f.presenter->applyViewModeZoom(1, 1, "wheel");
    f.presenter->applyViewModeZoom(1, 1, "toolbar");
    f.presenter->setViewingMode(false, "control_center");
    f.presenter->setViewingMode(true, "device_detail_connected");
    shared::reporting::testing::clearReportCallHook();
    using Source = std::pair<std::string, std::string>;
    EXPECT_EQ(sources, (std::vector<Source>{{"control_mode_switch", "by_shortcut"},
                                            {"viewmode_toolbar_zoom", "by_wheel"},
                                            {"viewmode_toolbar_zoom", "by_button"},
                                            {"control_mode_switch", "by_menu"}}));
}

// A switch made from the control centre or by shortcut says which way it
// went and whether the session controls a cloud PC.
TEST(VideoPresenterViewingTest, AModeSwitchIsReportedWithItsDirectionAndTheCloudPc) {
    std::vector<std::pair<std::string, bool>> switches;  // control_or_view, is_cloudpc
    ASSERT_TRUE(shared::reporting::testing::setReportCallHook([&](shared::reporting::testing::ReportCall call) {
        if (call.name != "control_mode_switch") return;
        std::pair<std::string, bool> entry;
        for (const auto& field : call.fields.entries()) {
            if (field.name == "control_or_view") entry.first = std::get<std::string>(field.value);
            if (field.name == "is_cloudpc") entry.second = std::get<bool>(field.value);
        }
        switches.push_back(entry);
    }));
    ViewingFixture f;
    f.presenter->setControlMode(4);
    f.presenter->setViewingMode(true, "shortcut");
    f.presenter->setControlMode(1);
    f.presenter->setViewingMode(false, "control_center");
    shared::reporting::testing::clearReportCallHook();
    EXPECT_EQ(switches, (std::vector<std::pair<std::string, bool>>{{"view", true}, {"control", false}}));
}

// The fit-to-window scale the frames report is what the toolbar zooms
// from: a scale that is not a positive number is no scale, and a change
// smaller than the rounding of the report keeps the one known.
TEST(VideoPresenterViewingTest, TheToolbarZoomsFromTheLastValidFitScale) {
    const double nan = std::nan("");
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> scales;  // x, y of the frames in order
        bool known;
        double zoom;
    };
    const Case cases[] = {
        {"a scale", {{0.5, 0.5}}, true, 0.5},
        {"zero", {{0, 0}}, false, 1.0},
        {"zero height", {{0.5, 0}}, false, 1.0},
        {"zero width", {{0, 0.5}}, false, 1.0},
        {"negative", {{-0.5, -0.5}}, false, 1.0},
        {"not a number", {{nan, 0.5}}, false, 1.0},
        {"height not a number", {{0.5, nan}}, false, 1.0},
        {"the width wins when they differ", {{0.6, 0.4}}, true, 0.6},
        {"a later scale replaces it", {{0.5, 0.5}, {0.505, 0.505}}, true, 0.505},
        {"a rounding difference keeps it", {{0.5, 0.5}, {0.50005, 0.50005}}, true, 0.5},
        {"a rounding difference of the width keeps it whatever the height",
         {{0.6, 0.4}, {0.60005, 0.4}},
         true,
         0.6},
        {"an invalid scale keeps the last", {{0.5, 0.5}, {0, 0}}, true, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewingFixture f;
        f.presenter->setViewingMode(true, "toolbar");
        for (const auto& [x, y] : c.scales) {
            client_core::video::ConnectionFrameRectWithScreen rect;
            rect.screenIndex = 1;
            rect.rect = {0, 0, 1920, 1080, 0, 0, static_cast<float>(x), static_cast<float>(y)};
            f.presenter->onFrameRectWithScreen(rect);
        }
        const interfaces::ViewingToolbarState state = f.presenter->viewingToolbarState(1);
        EXPECT_NEAR(state.zoom, c.zoom, 1e-6);
        EXPECT_EQ(state.zoomInEnabled, c.known);
        ASSERT_FALSE(f.window.toolbarStates.empty());
        EXPECT_NEAR(f.window.toolbarStates.back().zoom, c.zoom, 1e-6) << "the window was told";
    }
}

// Restarting a screen's render fits it to the window anew: the toolbar
// stops zooming from the old fit scale until a frame reports the new one,
// and is told so at once.
TEST(VideoPresenterViewingTest, ARenderRestartForgetsTheFitScaleUntilTheNextFrame) {
    ViewingFixture f;
    f.presenter->setViewingMode(true, "toolbar");
    client_core::video::ConnectionFrameRectWithScreen rect;
    rect.screenIndex = 1;
    rect.rect = {0, 0, 1920, 1080, 0, 0, 0.5f, 0.5f};
    f.presenter->onFrameRectWithScreen(rect);
    ASSERT_TRUE(f.presenter->viewingToolbarState(1).zoomInEnabled);
    const size_t told = f.window.toolbarStates.size();

    f.presenter->applyVideoTransform(1, true);
    EXPECT_FALSE(f.presenter->viewingToolbarState(1).zoomInEnabled);
    ASSERT_GT(f.window.toolbarStates.size(), told);
    EXPECT_FALSE(f.window.toolbarStates.back().zoomInEnabled) << "the window was told";

    f.presenter->onFrameRectWithScreen(rect);
    EXPECT_TRUE(f.presenter->viewingToolbarState(1).zoomInEnabled) << "the same scale counts again";
}

// The fit scale is the toolbar's zoom only while the view fits the window.
TEST(VideoPresenterViewingTest, OriginalSizeShowsItsOwnZoomNotTheLastFitScale) {
    ViewingFixture f;
    f.presenter->setViewingMode(true, "toolbar");
    client_core::video::ConnectionFrameRectWithScreen rect;
    rect.screenIndex = 1;
    rect.rect = {0, 0, 1920, 1080, 0, 0, 0.5f, 0.5f};
    f.presenter->onFrameRectWithScreen(rect);
    ASSERT_NEAR(f.presenter->viewingToolbarState(1).zoom, 0.5, 1e-6);
    f.presenter->setViewModeWindow(false, "toolbar");
    EXPECT_EQ(f.presenter->viewingToolbarState(1).zoom, 1.0);
}

// A Mac peer takes keys through the devices of the screen they went down
// on: the release on entering viewing mode goes through the same screen.
TEST(VideoPresenterViewingTest, OnAMacPeerAKeyHeldIntoViewingIsReleasedThroughItsOwnScreen) {
    ViewingFixture f(4);
    RecordingVideoWindow second{2};
    f.presenter->addVideoWindow(&second);
    f.presenter->setViewSize(2, 800, 500);
    f.presenter->setRenderRect(2, 0, 0, 800, 500);
    f.presenter->sendKeyboardEvent(false, 66, false, 2, &second, 0);
    ASSERT_EQ(f.sent(), 1u);
    f.presenter->setViewingMode(true, "toolbar");
    ASSERT_EQ(f.sent(), 2u) << "the release reaches the peer";
    EXPECT_NE(f.peer->controlData[1].find("kbd_release"), std::string::npos) << f.peer->controlData[1];
}

// Two windows on two screens: each toolbar shows the fit scale of the screen
// its window shows.
TEST(VideoPresenterViewingTest, EachToolbarShowsTheFitScaleOfItsOwnScreen) {
    ViewingFixture f;
    RecordingVideoWindow second{2};
    f.presenter->addVideoWindow(&second);
    f.presenter->setViewSize(2, 800, 500);
    f.presenter->setRenderRect(2, 0, 0, 800, 500);
    f.presenter->setViewingMode(true, "toolbar");
    for (const auto& [screen, scale] : {std::pair{1, 0.5f}, std::pair{2, 0.8f}}) {
        client_core::video::ConnectionFrameRectWithScreen rect;
        rect.screenIndex = screen;
        rect.rect = {0, 0, 1920, 1080, 0, 0, scale, scale};
        f.presenter->onFrameRectWithScreen(rect);
    }
    ASSERT_FALSE(f.window.toolbarStates.empty());
    ASSERT_FALSE(second.toolbarStates.empty());
    EXPECT_NEAR(f.window.toolbarStates.back().zoom, 0.5, 1e-6);
    EXPECT_NEAR(second.toolbarStates.back().zoom, 0.8, 1e-6);
}

// The first blocked key raises the hint however early the clock is; a key
// let go while viewing is no attempt to type. The pen-locked toast is
// spaced the same way.
TEST(VideoPresenterViewingTest, NoticesComeAtOnceThenAtMostOncePerSpacing) {
    ViewingFixture f;
    f.now = 1;
    f.presenter->setViewingMode(true, "toolbar");
    f.key(true, 66);
    EXPECT_TRUE(f.notices.hints.empty()) << "a release raises no hint";
    f.key(false, 66);
    EXPECT_EQ(f.notices.hints.size(), 1u) << "the first press raises it at once";

    f.presenter->toggleViewModePen(1, &f.window);
    f.presenter->onDrawToggleResult(DrawToggleResult{static_cast<int64_t>(f.lastRequestId()), 0});
    ASSERT_TRUE(f.presenter->isViewingPenActive());
    const auto lockedStroke = [&f] {
        ASSERT_TRUE(f.presenter->beginViewingStroke(1, false, 0.5f, 0.5f));
        f.presenter->finishViewingStroke();
        f.presenter->onDrawStrokeResult(DrawStrokeResult{static_cast<int64_t>(f.lastRequestId()), 3});
    };
    lockedStroke();
    EXPECT_EQ(f.notices.locked, 1) << "the first toast comes at once";
    f.now += kSecondNs;
    lockedStroke();
    EXPECT_EQ(f.notices.locked, 1) << "a second within the spacing is dropped";
    f.now += 4 * kSecondNs - 1;
    lockedStroke();
    EXPECT_EQ(f.notices.locked, 1) << "a moment short of 5 s";
    f.now += 1;
    lockedStroke();
    EXPECT_EQ(f.notices.locked, 2);
}

// Entering viewing mode with only a mouse button down still holds input
// back until that button is let go.
TEST(VideoPresenterViewingTest, AButtonHeldIntoViewingModeHoldsInputUntilReleased) {
    ViewingFixture f;
    f.button(kPress, 1);
    f.presenter->setViewingMode(true, "toolbar");
    f.presenter->setViewingMode(false, "toolbar");
    EXPECT_TRUE(f.presenter->isInputRecoveryPending());
    const size_t sent = f.sent();
    f.presenter->sendWheelEvent(1, 0, 120, &f.window);
    EXPECT_EQ(f.sent(), sent) << "held back";
    f.button(kRelease, 1);
    EXPECT_FALSE(f.presenter->isInputRecoveryPending());
    f.presenter->sendWheelEvent(1, 0, 120, &f.window);
    EXPECT_EQ(f.sent(), sent + 1);
}

// A change of cursor capture goes to the peer for every open screen, with
// that screen's own scale.
TEST(VideoPresenterViewingTest, ACursorCaptureChangeSendsEachOpenScreensSettingWithItsScale) {
    ViewingFixture f;
    qz_pb::FeatureFlag flags;
    flags.set_ff_capture_setting(6);
    f.peer->setPeerFlags(flags);
    shared::streaming::ScreenSource screen;
    screen.id = 1;
    screen.current = {0, 0, 1920, 1080, 1920, 1080};
    screen.identity.currentDpi = 150;
    f.presenter->screenState()->mergeScreenState({screen});
    f.presenter->screenState()->requestCaptureRestart(1, true);
    const size_t before = f.peer->messages.size();
    f.presenter->updateCaptureMouse(&f.window, true);
    ASSERT_EQ(f.peer->messages.size(), before + 1);
    const auto& setting = f.peer->messages.back().rpc_request().capture_setting();
    EXPECT_EQ(setting.screen_id(), 1);
    EXPECT_TRUE(setting.cursor_capture());
    EXPECT_EQ(setting.dpi_scale(), 150);
}

TEST(VideoPresenterViewingTest, CursorCaptureFollowsTheOwningWindow) {
    ViewingFixture f;
    RecordingVideoWindow other(2);
    f.presenter->addVideoWindow(&other);
    f.presenter->updateCaptureMouse(&f.window, true);
    EXPECT_TRUE(f.presenter->isCursorCaptured());
    f.presenter->updateCaptureMouse(&other, true);
    f.presenter->updateCaptureMouse(&f.window, false);
    EXPECT_TRUE(f.presenter->isCursorCaptured()) << "only the owner's release counts";
    RecordingVideoWindow stranger(3);
    f.presenter->updateCaptureMouse(&stranger, false);
    EXPECT_TRUE(f.presenter->isCursorCaptured());
    f.presenter->removeVideoWindow(&other);
    EXPECT_FALSE(f.presenter->isCursorCaptured()) << "a removed owner lets go";

    // A pointer outside its own video goes to the first window that takes it.
    f.presenter->addVideoWindow(&other);
    f.presenter->offerMousePositionToWindows(10, 20);
    f.window.takesOfferedPositions = true;
    f.presenter->offerMousePositionToWindows(30, 40);
    EXPECT_EQ(f.window.offeredPositions.size(), 2u);
    EXPECT_EQ(other.offeredPositions, (std::vector<std::pair<int32_t, int32_t>>{{10, 20}}));
}

}  // namespace
