/*
 * Drives a presenter between a recording peer and recording windows, and checks what comes out at
 * either end. Reports, metrics and answers go in through the model or straight into the presenter;
 * the windows note what they were told, and the peer notes render starts, stops, released windows
 * and control data. Most tests stay on the test thread with a bare fixture, while those about
 * delayed or posted work build a GUI thread and a client core first and touch the fixture only
 * inside gui.run. The recorders accumulate, so a test clears the lists it is about to compare, and
 * counts of mouse modes include the one a window gets on being attached.
 */
#include "client_core/video/presenter/video_presenter.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client_core/config/config_store.h"
#include "client_core/connection/control_connection_session.h"
#include "client_core/homepage/my_device/model/my_device_model.h"
#include "client_core/main/client_core.h"
#include "client_core/main/test_gui_thread.h"
#include "client_core/video/model/submodel/recording_session_peer.h"
#include "client_core/video/presenter/recording_video_window.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"
#include "utils/log/log_test_util.h"

namespace {

using client_core::video::VideoModel;
using client_core::video::testing::RecordingSessionPeer;
using client_core::video::testing::RecordingVideoWindow;
using shared::streaming::ScreenSource;

// Id and track are separate numbers on purpose: the windows are asked about ids, the peer about
// tracks. With screen(2, 1), a render of screen 2 must show up at the peer as track 1, so a mix-up
// of the two fails the test. The last four values of the rectangle are what a window's applied
// size is compared with.
ScreenSource screen(int id, int track) {
    ScreenSource s;
    s.id = id;
    s.videoTrackIndex = track;
    s.current = {0, 0, 1920, 1080, 1920, 1080};
    return s;
}

// Differs from a physical screen by the flag alone, so a test that treats the two differently
// proves that the flag decides, not the id or the size.
ScreenSource virtualScreen(int id, int track) {
    ScreenSource s = screen(id, track);
    s.isVirtual = true;
    return s;
}

ScreenSource superScreen(int id, int track) {
    ScreenSource s = screen(id, track);
    s.isSuperScreen = true;
    return s;
}

// Keeps order and duplicates, so a comparison with a literal list also catches a screen that was
// handed over twice or in the wrong place.
std::vector<int32_t> idsOf(const std::vector<ScreenSource>& sources) {
    std::vector<int32_t> ids;
    for (const auto& source : sources) ids.push_back(source.id);
    return ids;
}

// Returns once the GUI thread ran every task due within delayMs from now.
void settle(client_core::testing::TestGuiThread& gui, client_core::ClientCore& core, uint32_t delayMs) {
    // Shared between this function and the posted task: if the wait below times out, the task may
    // still run later and must not write to a dead local.
    auto ran = std::make_shared<std::atomic<bool>>(false);
    // Posting happens on the GUI thread, but the waiting is done by the caller's thread. Calling
    // this from inside gui.run would block the very thread that has to run the task.
    gui.run([&] {
        core.postMainThreadTask([ran] { *ran = true; }, delayMs);
        return 0;
    });
    // A fatal assertion in a helper returns from the helper only; the calling test goes on with
    // its next line, though it is marked as failed.
    ASSERT_TRUE(orvo_test::waitFor([&] { return ran->load(); }));
}

// Wires peer, model and presenter the way the tests need them. Members are destroyed in reverse
// order, so the presenter's reference goes first, then the model's, then the peer's.
struct PresenterFixture {
    std::shared_ptr<RecordingSessionPeer> peer = std::make_shared<RecordingSessionPeer>();
    std::shared_ptr<VideoModel> model;
    std::shared_ptr<VideoPresenter> presenter;

    PresenterFixture() {
        // Platform and version are set before the presenter exists and before any report comes in.
        // The tab switching test asserts that with these values the model supports several
        // screens.
        peer->peerPlatform = 8;
        model = std::make_shared<VideoModel>("dev-1", false, peer);
        model->setControlledVersion("4.1.0.0");
        presenter = std::make_shared<VideoPresenter>(model, "dev-1", "Office PC");
        // Events emitted on the model reach the presenter through these subscriptions; tests that
        // go in through the model depend on this call.
        presenter->subscribeModelSignals();
    }
};

// Follows one report from the model to two windows, then opens and closes the capture of one
// screen. The peer's records show both the track and the render target that were used.
TEST(VideoPresenterTest, ScreenReportGoesToTheWindowsAndStartsRenderWhereAScreenIsShown) {
    PresenterFixture f;
    RecordingVideoWindow first(1);
    RecordingVideoWindow second(2);
    f.presenter->addVideoWindow(&first);
    f.presenter->addVideoWindow(&second);
    f.presenter->addVideoWindow(&first);
    EXPECT_EQ(f.presenter->windowCount(), 2u) << "a window is attached once";
    EXPECT_EQ(first.mouseModes.size(), 2u) << "a duplicate still gets the mouse mode";

    // The model publishes the report once the first video track flows.
    f.model->onProtocolScreenInfo(ConnectionScreenInfo{{screen(1, 0), screen(2, 1), screen(3, 2)}, 1});
    // Three screens meet two windows: screen 1 goes to the first, one screen to the second, and
    // screen 3 is left over and ends as a tab of the first.
    ASSERT_EQ(first.shownScreens.size(), 1u);
    EXPECT_EQ(first.shownScreens[0].id, 1);
    ASSERT_EQ(second.shownScreens.size(), 1u);
    EXPECT_EQ(first.tabs, std::vector<int32_t>{3}) << "a screen no window shows becomes a tab of the first";

    // Showing screen 2 opens its capture and renders its track into the
    // window that shows it; the windows lay out their screens again.
    second.appliedSizes.clear();
    second.appliedSources.clear();
    // Two effects are checked from one call: every screen of the report is laid out again in the
    // window, and one render starts, on track 1, because screen 2 was built with that track.
    EXPECT_TRUE(f.presenter->applyVideoTransform(2, true));
    ASSERT_FALSE(second.appliedSizes.empty());
    EXPECT_EQ(second.appliedSources, (std::vector<int32_t>{1, 2, 3})) << "each screen of the report once";
    EXPECT_EQ(second.appliedSizes.front(), (std::array<int32_t, 4>{1920, 1080, 1920, 1080}));
    ASSERT_EQ(f.peer->renderStarts.size(), 1u);
    EXPECT_EQ(f.peer->renderStarts[0].track, 1);
    EXPECT_EQ(f.peer->renderStarts[0].window, reinterpret_cast<void*>(second.renderTarget()));
    EXPECT_FALSE(f.presenter->startScreenRender(7, false)) << "no window shows screen 7";

    // The same call with false undoes the start. The stop is recorded by track, 1, while the
    // release is recorded by render target, so the two lists hold different kinds of values.
    EXPECT_TRUE(f.presenter->applyVideoTransform(2, false));
    EXPECT_EQ(f.peer->renderStops, std::vector<int32_t>{1});
    EXPECT_EQ(f.peer->releasedWindows, std::vector<void*>{reinterpret_cast<void*>(second.renderTarget())})
        << "the window that shows screen 2 lets go of its render";
}

// The engine tells a screen's frame size only when it changes: a window
// that starts showing a screen already on view elsewhere (a torn-off tab)
// learns it from the presenter, once its render has started.
TEST(VideoPresenterTest, AWindowStartingAScreenWhoseFramesFlowIsToldItsFrameSize) {
    PresenterFixture f;
    RecordingVideoWindow first(1);
    f.presenter->addVideoWindow(&first);
    f.model->onProtocolScreenInfo(ConnectionScreenInfo{{screen(1, 0), screen(2, 1)}, 1});
    EXPECT_TRUE(f.presenter->applyVideoTransform(1, true));
    EXPECT_TRUE(first.frameChanges.empty()) << "no size known yet";
    client_core::video::ConnectionFrameRectWithScreen rect;
    // The rectangle is for screen 2, which has no render yet. The presenter has to remember it,
    // since it is not sent again when a window later starts that screen.
    rect.screenIndex = 2;
    rect.rect = {0, 0, 1280, 1024, 0, 0, 1.0f, 1.0f};
    f.presenter->onFrameRectWithScreen(rect);
    first.frameChanges.clear();

    // Attached after the screen report, so this window can't have learned anything from it. What
    // it knows about screen 2 comes from the render start below.
    RecordingVideoWindow torn(2);
    f.presenter->addVideoWindow(&torn);
    EXPECT_TRUE(f.presenter->applyVideoTransform(2, true));
    ASSERT_EQ(f.peer->renderStarts.size(), 2u);
    EXPECT_EQ(f.peer->renderStarts.back().window, reinterpret_cast<void*>(torn.renderTarget()));
    // False says the rectangle itself did not change; the window is told all the same, since it
    // has not heard the size before.
    EXPECT_EQ(torn.frameChanges, (std::vector<std::pair<bool, int32_t>>{{false, 2}}));
    EXPECT_TRUE(first.frameChanges.empty()) << "only the window that starts the screen";

    // A render the model refuses tells nothing.
    RecordingVideoWindow unknown(3);
    f.presenter->addVideoWindow(&unknown);
    // Gives the presenter a size for screen 3 on purpose. With a size on record, the silence
    // checked below can come only from the refused render, not from there being nothing to tell.
    rect.screenIndex = 3;
    f.presenter->onFrameRectWithScreen(rect);
    unknown.frameChanges.clear();
    EXPECT_FALSE(f.presenter->startScreenRender(3, false)) << "screen 3 has no track";
    EXPECT_TRUE(unknown.frameChanges.empty());
}

// A tab switch is a stop of the screen left followed by a start of the one shown, both seen at the
// peer as tracks.
TEST(VideoPresenterTest, SwitchingTabsStopsTheScreenLeftAndStartsTheOneShown) {
    PresenterFixture f;
    RecordingVideoWindow window(2);
    f.presenter->addVideoWindow(&window);
    f.model->onProtocolScreenInfo(ConnectionScreenInfo{{screen(1, 0), screen(2, 1)}, 1});
    ASSERT_TRUE(f.model->isMultiScreenSupported());
    // Empties both lists so that the counts below belong to the two switches alone.
    f.peer->renderStops.clear();
    f.peer->renderStarts.clear();
    // Minus one as the tab left means there is nothing to stop, yet the start for screen 2 still
    // happens. That is why two starts are expected after the second call, against a single stop:
    // track 0, of screen 1.
    f.presenter->switchTab(-1, 2);
    EXPECT_TRUE(f.peer->renderStops.empty()) << "no tab was shown before";
    f.presenter->switchTab(1, 2);
    EXPECT_EQ(f.peer->renderStops, std::vector<int32_t>{0}) << "the screen left stops its track";
    ASSERT_EQ(f.peer->renderStarts.size(), 2u);
    EXPECT_EQ(f.peer->renderStarts.back().track, 1);
    EXPECT_EQ(f.peer->renderStarts.back().window, reinterpret_cast<void*>(window.renderTarget()));
    f.presenter->removeVideoWindow(&window);
}

// Closes windows down to none and checks what ends with the last one: the render, the input path
// and the count that goes into the log. A new session on the same presenter must then start
// counting afresh.
TEST(VideoPresenterTest, LastWindowEndsTheSessionVideo) {
    // Both refusals come back as a null pointer, so a caller has to test the result of create
    // before using it.
    EXPECT_FALSE(VideoPresenter::create("", "device", false)) << "no device, no presenter";
    EXPECT_FALSE(VideoPresenter::create("dev-1", "device", false)) << "no client core, no connection model";
    PresenterFixture f;
    RecordingVideoWindow window(1);
    RecordingVideoWindow torn(2);
    f.presenter->addVideoWindow(&window);
    f.presenter->addVideoWindow(&torn);
    EXPECT_EQ(torn.toolbarStates.size(), 1u) << "a new window is told the viewing toolbar's state";
    f.presenter->removeVideoWindow(&torn);
    // At this point the number of open windows has gone 1, 2, 1. The repeated attach must neither
    // raise it nor lower the maximum of 2 that the log line reports.
    f.presenter->addVideoWindow(&window);  // once more, with one window open
    EXPECT_FALSE(f.presenter->isVideoStopped()) << "a window is still open";
    // Capture starts just before the last window goes, because the count is logged on that
    // removal. finish() hands back the text written in between.
    orvo_test::StderrCapture log;
    f.presenter->removeVideoWindow(&window);
    EXPECT_NE(log.finish().find("event_connect_window video_view_max_count_:2"), std::string::npos)
        << "the report counts the most windows open at once";
    // The order is that of closing, torn first. The extra attach of the other window must not
    // produce a second release.
    EXPECT_EQ(f.peer->releasedWindows, (std::vector<void*>{reinterpret_cast<void*>(torn.renderTarget()),
                                                           reinterpret_cast<void*>(window.renderTarget())}))
        << "each closed window lets go of its render";
    EXPECT_TRUE(f.presenter->isVideoStopped());
    // A report that comes in after the end must not bring a window back to life, and a key press
    // must not reach the peer, even though model and peer both still exist.
    f.model->onProtocolScreenInfo(ConnectionScreenInfo{{screen(1, 0)}, 1});
    EXPECT_TRUE(window.shownScreens.empty());
    f.presenter->sendKeyboardEvent(false, 65, false, 1, nullptr, 0);
    EXPECT_TRUE(f.peer->controlData.empty()) << "no input after the video stopped";

    // Starting a session resets the maximum. Without the reset the next line would still say 2,
    // although just one window is opened this time.
    f.presenter->onRemoteSessionStarted(1920, 1080);
    f.presenter->addVideoWindow(&window);
    orvo_test::StderrCapture again;
    f.presenter->removeVideoWindow(&window);
    EXPECT_NE(again.finish().find("event_connect_window video_view_max_count_:1"), std::string::npos)
        << "the next session counts its own windows";
}

// Checks the JSON the peer receives, character by character where the content is fixed. Positions
// go out as fractions of the picture, not as pixels.
TEST(VideoPresenterTest, KeysAndMouseReachThePeerThroughTheModel) {
    PresenterFixture f;
    RecordingVideoWindow window(1);
    f.presenter->addVideoWindow(&window);
    f.presenter->setViewSize(1, 1000, 600);
    f.presenter->setRenderRect(1, 0, 0, 1000, 600);
    // The picture fills the view, so the fractions are 250 / 1000 = 0.25 and 150 / 600 = 0.25.
    f.presenter->sendMouseEvent(1, 0, 250, 150, 1, 0, nullptr);
    ASSERT_EQ(f.peer->controlData.size(), 1u);
    EXPECT_EQ(f.peer->controlData[0], R"({"abs_x":0.25,"abs_y":0.25,"action":"mouse_move_absolute","screen_id":1})");
    f.presenter->sendKeyboardEvent(true, 13, false, 1, nullptr, 0);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The value after kseq is left open. The first argument, true, makes the event a release.
    EXPECT_EQ(f.peer->controlData.back().rfind(R"({"action":"kbd_release","key":13,"kseq":)", 0), 0u);

    // A picture offset in a view of another shape: each axis maps on its own.
    f.presenter->setViewSize(1, 1000, 600);
    // The picture's offset is taken off before dividing by its own size: (300 - 100) / 800 = 0.25
    // and (300 - 50) / 500 = 0.5. Dividing by the view's 1000 by 600 would give other numbers, as
    // would one shared scale for both axes.
    f.presenter->setRenderRect(1, 100, 50, 800, 500);
    f.presenter->sendMouseEvent(1, 0, 300, 300, 1, 0, nullptr);
    EXPECT_EQ(f.peer->controlData.back(), R"({"abs_x":0.25,"abs_y":0.5,"action":"mouse_move_absolute","screen_id":1})");
}

// Goes through the events that are spread over all windows, and through the state the presenter
// keeps from them: the relay flag, the last rectangle and the last connect error.
TEST(VideoPresenterTest, StatisticsFrameRectsAndErrorsReachEveryWindow) {
    PresenterFixture f;
    RecordingVideoWindow first(1);
    RecordingVideoWindow second(2);
    f.presenter->addVideoWindow(&first);
    f.presenter->addVideoWindow(&second);

    ConnectionStatistics statistics;
    statistics.candidate_type = L"relay";
    f.presenter->onConnectionStatistics(statistics);
    EXPECT_EQ(second.statistics_.size(), 1u);
    EXPECT_TRUE(f.presenter->isCurrentRelay());
    // A second report with another candidate type has to take the relay flag back; it follows the
    // latest statistics and does not stick.
    statistics.candidate_type = L"host";
    f.presenter->onConnectionStatistics(statistics);
    EXPECT_FALSE(f.presenter->isCurrentRelay());

    client_core::video::ConnectionFrameRectWithScreen rect;
    rect.screenIndex = 1;
    // Positions as the log line below names them: left, top, width, height, the two offsets, then
    // the x and y scale. The changes further down go by these indexes, 2 for the width up to 7 for
    // the y scale.
    rect.rect = {0, 0, 1280, 720, 8, 4, 0.5f, 0.5f};
    {
        // The block ends the capture before the later rectangles are sent. The expected text stops
        // right after adaptive_mode=, so the value of that field is left open.
        orvo_test::StderrCapture log;
        f.presenter->onFrameRectWithScreen(rect);
        EXPECT_NE(log.finish().find("video_layout stage=frame_rect_received screen_id=1 left=0 top=0 width=1280 "
                                    "height=720 width_offset=8 height_offset=4 x_scale=0.5 y_scale=0.5 adaptive_mode="),
                  std::string::npos);
    }
    // Moves the x scale by 0.00001, which counts as unchanged, while the y scale's step of 0.001
    // below counts as a change.
    rect.rect[6] = 0.50001f;  // within the tolerance
    f.presenter->onFrameRectWithScreen(rect);
    rect.rect[7] = 0.501f;  // past it
    f.presenter->onFrameRectWithScreen(rect);
    rect.rect[2] = 1281;
    f.presenter->onFrameRectWithScreen(rect);
    // Nothing was altered since the last call, so this must read as unchanged. The scales now
    // differ, 0.50001 against 0.501, and comparing x with the stored y would wrongly see a change.
    f.presenter->onFrameRectWithScreen(rect);  // each scale against its own, not its sibling
    rect.rect[3] = 721;
    f.presenter->onFrameRectWithScreen(rect);
    rect.rect[4] = 9;  // the offsets alone are no new rectangle
    f.presenter->onFrameRectWithScreen(rect);
    // One entry per call, also for unchanged rectangles: first sight, x within tolerance, y past
    // it, new width, plain repeat, new height, new offset. The flag tells the window whether the
    // rectangle counts as new.
    EXPECT_EQ(first.frameChanges, (std::vector<std::pair<bool, int32_t>>{
                                      {true, 1}, {false, 1}, {true, 1}, {true, 1}, {false, 1}, {true, 1}, {false, 1}}));

    f.presenter->onSignalServerError({2001, "room closed"});
    ASSERT_EQ(first.serverErrors.size(), 1u);
    // The flag picks the window that shows the message, so that two windows do not both put it up.
    // The other one still receives the text, converted to a wide string.
    EXPECT_TRUE(first.serverErrors[0].first);
    EXPECT_FALSE(second.serverErrors[0].first) << "only the first window shows the message";
    EXPECT_EQ(second.serverErrors[0].message, L"room closed");

    NotifyConnectedError error;
    error.code = -9;
    f.presenter->onNotifyConnectedError(error);
    EXPECT_EQ(first.connectErrors, std::vector<int32_t>{-9});
    // The code is kept as well as passed on, so it can be asked for after the event.
    EXPECT_EQ(f.presenter->connectErrorCode(), -9);

    // The model republishes the connection's reports to the presenter.
    ReportErrorInfo report;
    report.errorCode = -6;
    f.model->report_error_signal_.emit(f.model.get(), report);
    EXPECT_EQ(second.sessionErrors, std::vector<int32_t>{-6});
    SystemMetricsData metrics;
    metrics.controlAllowed = 1;  // refused
    // A refusal followed by an unknown value must give false and then true: the second report
    // lifts the first.
    f.model->onSystemMetrics(metrics);
    metrics.controlAllowed = 0;  // unknown counts as allowed
    f.model->onSystemMetrics(metrics);
    EXPECT_EQ(first.controllableStates, (std::vector<bool>{false, true}));
}

// Each of the peer's refusals (1) turns off its own right in every window;
// 0 (unknown) and other values leave it on.
TEST(VideoPresenterTest, EachRefusedRightOfTheSystemMetricsTurnsOffOnlyItself) {
    // One row holds the four values the peer sends and the rights a window should then show, in
    // the same order: control, capture, operation, sound.
    struct Case {
        const char* what;
        int32_t control, capture, operate, sound;
        std::array<bool, 4> shown;
    };
    const Case cases[] = {
        {"nothing refused", 0, 0, 0, 0, {true, true, true, true}},
        {"control refused", 1, 0, 0, 0, {false, true, true, true}},
        {"capture refused", 0, 1, 0, 0, {true, false, true, true}},
        {"operation refused", 0, 0, 1, 0, {true, true, false, true}},
        {"sound unsupported", 0, 0, 0, 1, {true, true, true, false}},
        {"other values allow", 2, 2, 2, 2, {true, true, true, true}},
    };
    // All rows share one fixture, so each row also checks that the right refused in the row before
    // comes back. After control was refused, for example, the capture row expects control to be
    // true again.
    PresenterFixture f;
    RecordingVideoWindow first(1);
    RecordingVideoWindow second(2);
    f.presenter->addVideoWindow(&first);
    f.presenter->addVideoWindow(&second);
    // Spans the whole loop, because the check at the end is about how often a line appears over
    // all rows, not in one of them.
    orvo_test::StderrCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SystemMetricsData metrics;
        metrics.controlAllowed = c.control;
        metrics.capturePermission = c.capture;
        metrics.operationPermission = c.operate;
        metrics.systemSoundSupport = c.sound;
        f.model->onSystemMetrics(metrics);
        ASSERT_FALSE(first.permissionStates.empty());
        EXPECT_EQ(first.permissionStates.back(), c.shown);
        ASSERT_FALSE(second.permissionStates.empty());
        EXPECT_EQ(second.permissionStates.back(), c.shown);
    }
    const std::string text = log.finish();
    EXPECT_NE(text.find("home_control_session_lifecycle: system_metrics_received, controllable=0, allow_capture=1, "
                        "allow_operate=1, support_sound=1"),
              std::string::npos);
    const std::string refused =
        "home_control_session_end: failed, reason=system_not_controllable, allow_capture=1, allow_operate=1";
    // Looks for the line a second time from one place past the first hit. If there is no first
    // hit, npos + 1 wraps to 0, so the second search still starts at a valid position.
    const size_t at = text.find(refused);
    EXPECT_NE(at, std::string::npos);
    EXPECT_EQ(text.find(refused, at + 1), std::string::npos) << "only the refused control ends the session";
}

// The backend's "offline" answers to a connect have the device's record
// fetched again, as a manual refresh of its page does; other errors, and a
// session with no device list behind it, fetch nothing.
TEST(VideoPresenterTest, AnOfflineAnswerFetchesTheDeviceRecordAgain) {
    using client_core::my_device::MyDeviceModel;
    // The expected list holds ids, not a flag, so a fetch for the wrong device or a second fetch
    // for the same answer fails the row as well.
    struct Case {
        const char* name;
        int32_t code;
        bool attached;
        std::vector<std::string> fetched;
    };
    const Case cases[] = {
        {"device offline", 2001, true, {"dev-1"}},
        {"device not reachable", 2003, true, {"dev-1"}},
        {"room token refused", 1005, true, {}},
        {"no device list", 2001, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PresenterFixture f;
        RecordingVideoWindow window(1);
        f.presenter->addVideoWindow(&window);
        std::vector<std::string> fetched;
        // A real device list with its outside calls replaced: the second callback takes down the
        // ids asked for, the first does nothing. No request leaves the test.
        auto devices = std::make_shared<MyDeviceModel>(
            [](auto) {}, [&fetched](const std::string& id, auto) { fetched.push_back(id); },
            client_core::my_device::MyDeviceToolOrderRequestEnvironment{}, nullptr,
            client_core::my_device::WakeDeviceRuntimeEnvironment{});
        devices->start("user-1");
        // Both the attached and the detached row build and start the list. The sole difference is
        // whether the presenter knows of it, so the last row proves that the fetch goes through
        // the attachment.
        if (c.attached) f.presenter->attachMyDeviceModel(devices);

        f.presenter->onSignalServerError({c.code, "refused"});
        EXPECT_EQ(fetched, c.fetched);
        EXPECT_EQ(window.serverErrors.size(), 1u) << "the window is told either way";
    }
}

// The model's other events: steps, negotiation, virtual-display removal,
// the virtual mouse, cursors, file drops and the layout after leaving the
// super screen.
TEST(VideoPresenterTest, ConnectionStepsCursorsDropsAndPeerAnswersReachTheWindows) {
    client_core::testing::TestGuiThread gui;
    // Delayed work is posted through the client core, so it has to exist, on the GUI thread,
    // before the fixture is used.
    auto core = gui.run([&] { return std::make_unique<client_core::ClientCore>(&gui); });
    auto f = gui.run([&] { return std::make_unique<PresenterFixture>(); });
    RecordingVideoWindow window(1);
    gui.run([&] {
        f->presenter->addVideoWindow(&window);
        f->model->onProtocolScreenInfo(ConnectionScreenInfo{{screen(1, 0), screen(2, 1)}, 1});
        f->model->step_notice_signal_.emit(nullptr, 3);
        ConnectionCustomCursor cursor;
        cursor.cursor_type = 9;
        f->model->custom_cursor_signal_.emit(nullptr, cursor);
        f->model->file_drop_enabled_signal_.emit(nullptr, false);
        f->model->dual_negotiate_signal_.emit(nullptr, DualNegotiateCapability{0, ""});
        EXPECT_FALSE(f->model->hasStreamCapability()) << "an empty capability is not applied";

        // Order matters here: the accepted result comes before the metrics are set, then 2 is
        // stored, then a refusal with code 5. Setting 2 first makes the fall to 1 visible.
        f->model->virtual_mouse_update_result_signal_.emit(nullptr, 0);
        SystemMetricsData on;
        on.virtualMouse = 2;
        f->model->onSystemMetrics(on);
        f->model->virtual_mouse_update_result_signal_.emit(nullptr, 5);
        EXPECT_EQ(f->model->systemMetrics().virtualMouse, 1) << "a refused switch reads as off";

        int64_t sequence = 0;
        f->presenter->removeVirtualDisplay(2);
        // The guard keeps begin() from being read on an empty map. The key is the sequence number
        // of the request, which the peer's answer must carry.
        if (!f->presenter->pendingVirtualDisplayDeletes().empty()) {
            sequence = f->presenter->pendingVirtualDisplayDeletes().begin()->first;
        }
        // An answer is matched by its sequence number. One that is 100 off leaves the request
        // waiting; the exact one removes the entry and also clears the mark on screen 2.
        f->model->virtual_display_delete_result_signal_.emit(nullptr, RpcErrorCode{sequence + 100, {}});
        EXPECT_EQ(f->presenter->pendingVirtualDisplayDeletes().size(), 1u) << "an answer to another request";
        f->model->virtual_display_delete_result_signal_.emit(nullptr, RpcErrorCode{sequence, {}});
        EXPECT_TRUE(f->presenter->pendingVirtualDisplayDeletes().empty());
        EXPECT_FALSE(f->presenter->screenState()->isPendingRemoveScreen(2));

        window.appliedSources.clear();  // the screen report laid them out once
        window.appliedSizes.clear();
        f->model->super_screen_quit_result_signal_.emit(nullptr, 0);
        // Checked inside the same GUI task that emitted the result, so a layout seen here could
        // only have been done directly in the handler.
        EXPECT_TRUE(window.appliedSources.empty()) << "the layout follows half a second later";
        return 0;
    });
    // The size is read on the GUI thread as well, since that is where the window's lists are
    // filled; reading them from the test thread would be a race. Two entries are awaited because
    // the report has two screens.
    EXPECT_TRUE(orvo_test::waitFor([&] { return gui.run([&] { return window.appliedSources.size() >= 2; }); }));
    gui.run([&] {
        EXPECT_EQ(window.appliedSources, (std::vector<int32_t>{1, 2}));
        EXPECT_EQ(window.appliedSizes, (std::vector<std::array<int32_t, 4>>(2, {1920, 1080, 1920, 1080})));
        EXPECT_EQ(window.steps, (std::vector<std::pair<int32_t, int32_t>>{{-1, 3}}));
        EXPECT_EQ(window.customCursors, std::vector<int64_t>{9});
        EXPECT_EQ(window.fileDrops, std::vector<bool>{false});
        EXPECT_EQ(window.virtualMouseResults, (std::vector<int32_t>{0, 5}));
        // Window and fixture are let go on the GUI thread they were used on, and before the locals
        // of the test are destroyed.
        f->presenter->removeVideoWindow(&window);
        f.reset();
        return 0;
    });
}

TEST(VideoPresenterTest, GameMouseControlDataIsCheckedBeforeItIsApplied) {
    // A row that gives just the text and false leaves the other fields zero; they are not read,
    // because the loop moves on once the payload is seen to be refused.
    struct Case {
        const char* json;
        bool applied;
        bool forced;
        int32_t forceKind;
        bool restore;
        float x;
        float y;
    };
    // Accepted are modes 0 and 1 with force_mode true, giving kinds 1 and 2, and mode 2, which
    // leaves the forced state whatever force_mode says. Scales are taken with mode 2 and
    // force_mode false, both or neither, as numbers from 0 to 1 inclusive. Types are strict: "1"
    // is no mode and 1 is no boolean. The row with 4294967296 is 2 to the power of 32, which would
    // become the valid mode 0 if cut to 32 bits.
    const Case cases[] = {
        {R"({"action":"special_game_mouse","mouse_mode":1,"force_mode":true})", true, true, 2, false, 0, 0},
        {R"({"action":"special_game_mouse","mouse_mode":0,"force_mode":true})", true, true, 1, false, 0, 0},
        {R"({"action":"special_game_mouse","mouse_mode":2,"force_mode":false,"coordinate_x_scale":0.25,"coordinate_y_scale":1})",
         true, false, 0, true, 0.25f, 1},
        {R"({"action":"special_game_mouse","mouse_mode":2,"force_mode":false,"coordinate_x_scale":1,"coordinate_y_scale":0})",
         true, false, 0, true, 1, 0},
        {R"({"action":"special_game_mouse","mouse_mode":2,"force_mode":false,"coordinate_x_scale":0,"coordinate_y_scale":0.75})",
         true, false, 0, true, 0, 0.75f},
        {R"({"action":"special_game_mouse","mouse_mode":2,"force_mode":true})", true, false, 0, false, 0, 0},
        {R"({"action":"special_game_mouse","mouse_mode":2,"force_mode":false})", true, false, 0, false, 0, 0},
        {R"({"action":"special_game_mouse","mouse_mode":2,"force_mode":true,"coordinate_x_scale":0.5,"coordinate_y_scale":0.5})",
         false},
        {R"({"action":"special_game_mouse","mouse_mode":2,"force_mode":false,"coordinate_x_scale":1.5,"coordinate_y_scale":0})",
         false},
        {R"({"action":"special_game_mouse","mouse_mode":2,"force_mode":false,"coordinate_x_scale":-0.1,"coordinate_y_scale":0})",
         false},
        {R"({"action":"special_game_mouse","mouse_mode":2,"force_mode":false,"coordinate_x_scale":0.5,"coordinate_y_scale":1.01})",
         false},
        {R"({"action":"special_game_mouse","mouse_mode":2,"force_mode":false,"coordinate_x_scale":0.5,"coordinate_y_scale":-0.5})",
         false},
        {R"({"action":"special_game_mouse","mouse_mode":2,"force_mode":false,"coordinate_x_scale":0.5,"coordinate_y_scale":"0.5"})",
         false},
        {R"({"action":"special_game_mouse","mouse_mode":2,"force_mode":false,"coordinate_x_scale":0.5})", false},
        {R"({"action":"special_game_mouse","mouse_mode":2,"force_mode":false,"coordinate_y_scale":0.5})", false},
        {R"({"action":"special_game_mouse","mouse_mode":0,"force_mode":true,"coordinate_x_scale":0.5,"coordinate_y_scale":0.5})",
         false},
        {R"({"action":"special_game_mouse","mouse_mode":1,"force_mode":true,"coordinate_y_scale":0.5})", false},
        {R"({"action":"special_game_mouse","mouse_mode":0,"force_mode":false})", false},
        {R"({"action":"special_game_mouse","mouse_mode":1,"force_mode":false})", false},
        {R"({"action":"special_game_mouse","mouse_mode":1})", false},
        {R"({"action":"special_game_mouse","mouse_mode":1,"force_mode":1})", false},
        {R"({"action":"special_game_mouse","force_mode":true})", false},
        {R"({"action":"special_game_mouse","mouse_mode":4294967296,"force_mode":true})", false},
        {R"({"action":"special_game_mouse","mouse_mode":7,"force_mode":true})", false},
        {R"({"action":"special_game_mouse","mouse_mode":-1,"force_mode":true})", false},
        {R"({"action":"special_game_mouse","mouse_mode":"1","force_mode":true})", false},
        {R"({"action":7})", false},
        {R"([1,2])", false},
        {"not json", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        PresenterFixture f;
        RecordingVideoWindow window(1);
        f.presenter->addVideoWindow(&window);
        f.presenter->onControlData({0, c.json});
        // The first entry comes from attaching the window, so two entries mean the payload was
        // applied and one means it was dropped without telling the window.
        ASSERT_EQ(window.mouseModes.size(), c.applied ? 2u : 1u);
        if (!c.applied) continue;
        const auto& applied = window.mouseModes.back();
        EXPECT_EQ(applied.reason, 3);
        EXPECT_EQ(applied.state.forced, c.forced);
        EXPECT_EQ(applied.state.forceKind, c.forceKind);
        EXPECT_EQ(applied.state.restorePresent, c.restore);
        EXPECT_EQ(applied.restore.present, c.restore);
        // The point travels twice, beside the state and inside it, and both copies have to agree.
        // Without a point the coordinates carry no meaning, so they are not compared.
        if (c.restore) {
            EXPECT_FLOAT_EQ(applied.restore.x, c.x);
            EXPECT_FLOAT_EQ(applied.restore.y, c.y);
            EXPECT_FLOAT_EQ(applied.state.restoreX, c.x);
            EXPECT_FLOAT_EQ(applied.state.restoreY, c.y);
        }
        EXPECT_EQ(f.presenter->mouseMode().forced, c.forced) << "the presenter keeps what it told the windows";
    }
    // Leaving a forced mode clears the force and its kind; a restore point of an
    // earlier exit is not carried into the next one.
    {
        // One presenter takes four payloads in a row, because the subject is what is left over
        // from the one before. The count goes from 1 on attaching to 2, 3 and 4, and stays at 4
        // for the refused mode 7.
        PresenterFixture f;
        RecordingVideoWindow window(1);
        f.presenter->addVideoWindow(&window);
        f.presenter->onControlData(
            {0, R"({"action":"special_game_mouse","mouse_mode":2,"force_mode":false,"coordinate_x_scale":0.5,"coordinate_y_scale":0.5})"});
        f.presenter->onControlData({0, R"({"action":"special_game_mouse","mouse_mode":1,"force_mode":true})"});
        ASSERT_EQ(window.mouseModes.size(), 3u);
        EXPECT_FALSE(window.mouseModes.back().state.restorePresent);
        // Leaves the forced mode without giving a point. The 0.5, 0.5 of the first payload must
        // not turn up again here.
        f.presenter->onControlData({0, R"({"action":"special_game_mouse","mouse_mode":2,"force_mode":false})"});
        ASSERT_EQ(window.mouseModes.size(), 4u);
        EXPECT_FALSE(window.mouseModes.back().state.forced);
        EXPECT_EQ(window.mouseModes.back().state.forceKind, 0);
        EXPECT_FALSE(window.mouseModes.back().state.restorePresent);
        f.presenter->onControlData({0, R"({"action":"special_game_mouse","mouse_mode":7,"force_mode":true})"});
        EXPECT_EQ(window.mouseModes.size(), 4u);
        EXPECT_FALSE(f.presenter->mouseMode().forced) << "a refused payload leaves the state as it was";
    }
    // Padded with blanks: control data of 64 KiB is taken, a byte more is not.
    const std::string game = R"({"action":"special_game_mouse","mouse_mode":1,"force_mode":true})";
    // Blanks after the object are legal JSON, so both texts mean the same and length alone
    // decides: 65536 bytes pass, 65537 do not.
    for (const auto& [size, applied] : {std::pair<std::size_t, bool>{64 * 1024, true}, {64 * 1024 + 1, false}}) {
        PresenterFixture f;
        RecordingVideoWindow window(1);
        f.presenter->addVideoWindow(&window);
        f.presenter->onControlData({0, game + std::string(size - game.size(), ' ')});
        EXPECT_EQ(window.mouseModes.size(), applied ? 2u : 1u) << size;
    }
}

// A request is first brought into range and then compared with the current mode. Doing it the
// other way round would tell the windows about mode 5 although nothing changes.
TEST(VideoPresenterTest, MouseModeRequestsAreBoundedAndDeduplicated) {
    PresenterFixture f;
    RecordingVideoWindow window(1);
    f.presenter->addVideoWindow(&window);
    f.presenter->requestMouseMode(5);  // is 0, the current mode
    EXPECT_EQ(window.mouseModes.size(), 1u);
    f.presenter->requestMouseMode(2);
    ASSERT_EQ(window.mouseModes.size(), 2u);
    EXPECT_EQ(window.mouseModes.back().state.mode, 2);
    EXPECT_EQ(window.mouseModes.back().reason, 2);
    // Falls back to 0 just like 5 did, but now the current mode is 2, so this is a change and the
    // window hears of it.
    f.presenter->requestMouseMode(3);  // the first mode past the known ones
    ASSERT_EQ(window.mouseModes.size(), 3u);
    EXPECT_EQ(window.mouseModes.back().state.mode, 0);
}

}  // namespace

// The peer's privacy-screen answers: the stored type, the reminder for a
// device seen before, and the layout half a second after a success. The
// cases run in order on one device: the first marks it seen.
TEST(VideoPresenterTest, PrivacyScreenAnswersStoreTheTypeRemindOnceSeenAndLayOutAgainOnSuccess) {
    orvo_test::TempDir home;
    // The variable is redirected before the config store is built, so that the record of seen
    // devices starts out empty and the user's own data directory is left alone. Being declared
    // earlier, it also outlives the store.
    const orvo_test::ScopedEnvironment dataHome("XDG_DATA_HOME", home.path().string());
    client_core::config::ConfigStore config;
    config.setUserIdProvider([] { return std::string("u1"); });
    client_core::testing::TestGuiThread gui;
    auto core = gui.run([&] { return std::make_unique<client_core::ClientCore>(&gui); });
    auto f = gui.run([&] { return std::make_unique<PresenterFixture>(); });
    RecordingVideoWindow window(1);
    gui.run([&] {
        // Passed as a plain pointer, so the store has to outlive the model; the fixture is reset
        // at the end of the test while the store is still there.
        f->model->setConfigStore(&config);
        f->presenter->addVideoWindow(&window);
        // Emitted on the signal itself, so the presenter gets the report without any video track
        // having to flow. With a single screen, one layout pass leaves exactly one entry.
        f->model->screen_info_signal_.emit(nullptr, ConnectionScreenInfo{{screen(1, 0)}, 1});
        return 0;
    });

    struct Case {
        const char* what;
        PrivateScreenResponse answer;  // code, current type, requested type, request id
        int32_t storedType;
        int prompts;
        bool laidOut;
    };
    // The stored type is the reported current type if it is not 0. If it is 0, a success stores
    // the requested type, as 2 in the first row, and a failure stores 1, as in the last. The
    // reminder comes for a success with current type 1 and request id 0 on a device seen before.
    // The layout follows the code alone: 0 brings it, 5 does not.
    const Case cases[] = {
        {"the first state of a device only marks it seen", {0, 0, 2, 0}, 2, 0, true},
        {"a device seen before is reminded while the screen is off", {0, 1, 0, 0}, 1, 1, true},
        {"no reminder while the privacy screen is on", {0, 2, 0, 0}, 2, 0, true},
        {"no reminder for the answer to a request", {0, 1, 2, 7}, 1, 0, true},
        {"a failure keeps the reported type", {5, 2, 1, 8}, 2, 0, false},
        {"a failure without a type reads as off", {5, 0, 2, 9}, 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gui.run([&] {
            // Rows share one window because the seen mark must carry over from row to row; the
            // window's records must not, so they are emptied.
            window.appliedSources.clear();
            window.privacyResponses.clear();
            window.privacyPrompts = 0;
            f->model->private_screen_response_signal_.emit(nullptr, c.answer);
            const RecordingVideoWindow::PrivacyResponse told{c.answer.errorCode, c.answer.currentType,
                                                             c.answer.requestedType, c.answer.requestId};
            // The answer is handed on unchanged, failures included; the rule for the stored type
            // applies to the metrics, not to what the window is told.
            EXPECT_EQ(window.privacyResponses, std::vector{told});
            EXPECT_EQ(window.privacyPrompts, c.prompts);
            EXPECT_EQ(f->model->systemMetrics().privateScreenType, c.storedType);
            EXPECT_TRUE(window.appliedSources.empty()) << "the layout waits half a second";
            return 0;
        });
        // 600 ms lies past the half second of the layout. A fixed wait is needed because the
        // failure rows expect nothing to happen, which polling for a result could not show.
        settle(gui, *core, 600);
        gui.run([&] {
            EXPECT_EQ(window.appliedSources, c.laidOut ? std::vector<int32_t>{1} : std::vector<int32_t>{});
            return 0;
        });
    }
    gui.run([&] {
        f->presenter->removeVideoWindow(&window);
        f.reset();
        return 0;
    });
}

// The result is told to the windows in a later GUI task, not within the handler. That leaves a gap
// in which the presenter may go away, and the second half of the test is about that gap.
TEST(VideoPresenterTest, SuperScreenEnterResultIsPostedToTheWindowsAndDroppedWithThePresenter) {
    client_core::testing::TestGuiThread gui;
    auto core = gui.run([&] { return std::make_unique<client_core::ClientCore>(&gui); });
    auto f = gui.run([&] { return std::make_unique<PresenterFixture>(); });
    RecordingVideoWindow first(1);
    RecordingVideoWindow second(2);
    gui.run([&] {
        f->presenter->addVideoWindow(&first);
        f->presenter->addVideoWindow(&second);
        f->model->super_screen_enter_result_signal_.emit(nullptr, 4);
        EXPECT_TRUE(first.superScreenEnterResults.empty()) << "told after the handler returned";
        return 0;
    });
    EXPECT_TRUE(
        orvo_test::waitFor([&] { return gui.run([&] { return second.superScreenEnterResults.size() == 1; }); }));
    gui.run([&] {
        EXPECT_EQ(first.superScreenEnterResults, std::vector<int32_t>{4});
        // Emits and drops the presenter within one GUI task, so the posted task can't run in
        // between and finds the presenter gone.
        f->model->super_screen_enter_result_signal_.emit(nullptr, 0);
        f->presenter.reset();
        return 0;
    });
    // The marker task is posted after the result and with a delay, so once it has run, the
    // result's turn has come and gone too.
    settle(gui, *core, 50);
    gui.run([&] {
        EXPECT_EQ(first.superScreenEnterResults, std::vector<int32_t>{4}) << "the presenter went first";
        f.reset();
        return 0;
    });
}

// A report of one super screen goes whole to the first window, and any
// report to a window that asked to enter or leave the super screen; only
// the rest is shared out screen by screen.
TEST(VideoPresenterTest, ASuperScreenReportGoesWholeToOneWindow) {
    using Handed = std::vector<std::pair<bool, std::vector<int32_t>>>;
    // The flag in a handed report tells a super screen, true, from ordinary screens, false. A row
    // fills either the handed lists or the shown ones, since a report given away whole is not
    // shared out as well.
    struct Case {
        const char* what;
        std::vector<ScreenSource> report;
        bool secondAsked;
        Handed first, second;
        std::vector<int32_t> firstShows, secondShows, tabs;
    };
    const Case cases[] = {
        {"a super screen, nobody asked", {superScreen(9, 0)}, false, {{true, {9}}}, {}, {}, {}, {}},
        {"screens for the window that asked", {screen(1, 0), screen(2, 1)}, true, {}, {{false, {1, 2}}}, {}, {}, {}},
        {"screens, nobody asked", {screen(1, 0), screen(2, 1), screen(3, 2)}, false, {}, {}, {1}, {2}, {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PresenterFixture f;
        RecordingVideoWindow first(1);
        RecordingVideoWindow second(2);
        f.presenter->addVideoWindow(&first);
        f.presenter->addVideoWindow(&second);
        // Set before the report comes in, as the request decides who gets it. Here the second
        // window asks, so the report must pass over the first one although that was attached
        // earlier.
        second.superScreenAsked = c.secondAsked;
        f.model->onProtocolScreenInfo(ConnectionScreenInfo{c.report, 1});
        EXPECT_EQ(first.superScreenSources, c.first);
        EXPECT_EQ(second.superScreenSources, c.second);
        EXPECT_EQ(idsOf(first.shownScreens), c.firstShows);
        EXPECT_EQ(idsOf(second.shownScreens), c.secondShows);
        EXPECT_EQ(first.tabs, c.tabs);
        EXPECT_FALSE(second.superScreenAsked) << "the request is answered";
        f.presenter->removeVideoWindow(&first);
        f.presenter->removeVideoWindow(&second);
    }
}

// Every window hears of a report, also once the windows before it took all
// its screens: a window whose screen is gone must learn so.
TEST(VideoPresenterTest, AWindowWhoseScreenIsGoneHearsOfTheReportToo) {
    PresenterFixture f;
    RecordingVideoWindow first(1);
    RecordingVideoWindow second(2);
    f.presenter->addVideoWindow(&first);
    f.presenter->addVideoWindow(&second);
    f.model->onProtocolScreenInfo(ConnectionScreenInfo{{screen(1, 0), screen(2, 1)}, 1});
    // The first window takes the one screen left, so nothing remains for the second. Its count
    // must still rise to 2, while its shown list stays at screen 2 from the earlier report.
    f.model->onProtocolScreenInfo(ConnectionScreenInfo{{screen(1, 0)}, 1});
    EXPECT_EQ(first.screenListsHanded, 2);
    EXPECT_EQ(second.screenListsHanded, 2);
    EXPECT_EQ(idsOf(second.shownScreens), std::vector<int32_t>{2});
    f.presenter->removeVideoWindow(&first);
    f.presenter->removeVideoWindow(&second);
}

// While a window waits for the virtual display it asked for, a report that
// brings the new display without a physical screen keeps that screen.
TEST(VideoPresenterTest, ANewVirtualDisplayKeepsThePhysicalScreensOnlyWhileAWindowAwaitsIt) {
    // A row gives the screens known before, the number of displays the window waits for, the ids
    // expected afterwards and how many physical screens were put back.
    struct Case {
        const char* what;
        std::vector<ScreenSource> before;
        int32_t awaited;
        std::vector<int32_t> after;
        int restored;
    };
    // The same report, screen 1 and virtual display 10, follows in all rows. Screens are put back
    // if a window waits, display 10 was not a virtual display before, and a physical screen has
    // dropped out; they go in front of the new display. From 1, 2, 3 the result is 1, 2, 3, 10
    // with two restored. In the last row id 10 was physical, so it counts as new, and screen 2
    // alone is put back.
    const Case cases[] = {
        {"awaited and new: screen 2 stays in front of it", {screen(1, 0), screen(2, 1)}, 1, {1, 2, 10}, 1},
        {"nobody waits: screen 2 is gone", {screen(1, 0), screen(2, 1)}, 0, {1, 10}, 0},
        {"a virtual display known before is no news",
         {screen(1, 0), screen(2, 1), virtualScreen(10, 2)},
         1,
         {1, 10},
         0},
        {"two screens stay in their order", {screen(1, 0), screen(2, 1), screen(3, 3)}, 1, {1, 2, 3, 10}, 2},
        {"a virtual display that left is not put back", {screen(1, 0), virtualScreen(9, 1)}, 1, {1, 10}, 0},
        {"nor is a super screen that left", {screen(1, 0), superScreen(9, 1)}, 1, {1, 10}, 0},
        {"a physical screen of the same id before is no virtual display",
         {screen(1, 0), screen(2, 1), screen(10, 2)},
         1,
         {1, 2, 10},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PresenterFixture f;
        RecordingVideoWindow window(1);
        f.presenter->addVideoWindow(&window);
        f.model->screen_info_signal_.emit(nullptr, ConnectionScreenInfo{c.before, 1});
        // Set after the first report, which in one row already brings a virtual display; otherwise
        // that report could use up the wait before the part under test begins.
        window.pendingVirtualDisplays = c.awaited;
        window.tabs.clear();
        f.peer->renderStops.clear();

        orvo_test::StderrCapture log;
        f.model->screen_info_signal_.emit(nullptr, ConnectionScreenInfo{{screen(1, 0), virtualScreen(10, 2)}, 1});
        const std::string text = log.finish();
        EXPECT_EQ(idsOf(f.presenter->screenState()->screenSources()), c.after);
        const bool merged = c.restored > 0;
        // The line must be present with the exact count when screens were put back, and absent
        // otherwise; a count of 0 is not logged.
        EXPECT_EQ(text.find("reason=transient_virtual_display_create restored_physical_count=" +
                            std::to_string(c.restored)) != std::string::npos,
                  merged);
        // In the rows without a merge the screen that drops out was built with track 1, hence the
        // fixed expectation. A screen that was put back keeps its render running, so nothing
        // stops.
        EXPECT_EQ(f.peer->renderStops, merged ? std::vector<int32_t>{} : std::vector<int32_t>{1})
            << "only a screen that left stops its track";
        // The wait ends in all rows that had one, even where the display was known before and no
        // screen was put back.
        if (c.awaited) { EXPECT_EQ(window.pendingVirtualDisplays, 0) << "the new display is the awaited one"; }
        f.presenter->removeVideoWindow(&window);
    }
}
