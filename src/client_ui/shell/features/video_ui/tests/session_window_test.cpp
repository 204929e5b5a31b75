// The session window and its manager without a session: identity, the
// presenter hand-over, the default placement and the requests refused.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QUuid>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client_core/config/preference_facades.h"
#include "client_core/video/model/connection_screen_info.h"
#include "client_core/video/model/submodel/recording_session_peer.h"
#include "client_core/video/model/video_model.h"
#include "client_core/video/presenter/video_presenter.h"
#include "client_ui/shell/features/video_ui/home_video_window_manager.h"
#include "client_ui/shell/features/video_ui/tab_elements/tab_item.h"
#include "client_ui/shell/features/video_ui/tab_elements/tab_widget.h"
#include "client_ui/shell/features/video_ui/tests/content_session_fixture.h"
#include "client_ui/shell/features/video_ui/tests/pointer_drive.h"
#include "client_ui/shell/features/video_ui/tests/test_screens.h"
#include "client_ui/shell/features/video_ui/title_bar/title_tool_widget.h"
#include "client_ui/uikit/buttons/icon_text_buttons.h"
#include "client_ui/shell/features/video_ui/title_bar/video_content_title.h"
#include "client_ui/shell/features/video_ui/video_content_window.h"
#include "client_ui/shell/features/video_ui/video_main_window.h"
#include "client_ui/shell/features/video_ui/video_message_boxes.h"
#include "client_ui/shell/features/video_ui/video_widget.h"
#include "client_ui/shell/features/video_ui/window_placement.h"
#include "client_ui/shell/support/common/playback_volume.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "platform/audio_linux.h"
#include "tests/support/pulse_daemon.h"
#include "tests/support/temp_dir.h"
#include "utils/system/settings_store.h"

namespace client_ui::video_ui {
namespace {

// A session of "dev-1" ("Office") on a recording peer of platform 8 at
// version 4.1.0.0, its presenter following the model.
struct RecordedSession {
    RecordedSession() {
        peer->peerPlatform = 8;
        model = std::make_shared<client_core::video::VideoModel>("dev-1", false, peer);
        model->setControlledVersion("4.1.0.0");
        presenter = std::make_shared<VideoPresenter>(model, "dev-1", "Office");
        presenter->subscribeModelSignals();
    }
    // A primary window on the presenter, the model's screen list giving it
    // screen 1 (the window not shown yet); null if it refuses the presenter.
    VideoMainWindow* primaryWindowOnScreenOne() {
        auto* window = new VideoMainWindow("dev-1", "", 1);
        window->becomePrimary();
        if (!window->attachPresenter(presenter)) {
            ADD_FAILURE() << "the window refused the presenter";
            delete window;
            return nullptr;
        }
        shared::streaming::ScreenSource shown = test_screens::screen(1);
        shown.videoTrackIndex = 0;
        model->onProtocolScreenInfo(ConnectionScreenInfo{{shown}, 1});
        return window;
    }

    std::shared_ptr<client_core::video::testing::RecordingSessionPeer> peer =
        std::make_shared<client_core::video::testing::RecordingSessionPeer>();
    std::shared_ptr<client_core::video::VideoModel> model;
    std::shared_ptr<VideoPresenter> presenter;
};

TEST(SessionWindow, EachWindowHasItsOwnIdAndOnePresenter) {
    ASSERT_TRUE(kit_test::display());
    VideoMainWindow first("dev-1", "", 1);
    VideoMainWindow second("dev-1", "", 1);
    EXPECT_NE(first.windowId(), second.windowId());
    EXPECT_FALSE(QUuid::fromString(QString::fromStdString(first.windowId())).isNull());
    EXPECT_EQ(first.objectName(), "VideoMainWindow");
    EXPECT_EQ(first.currentScreenId(), -1) << "no tab yet";
    EXPECT_FALSE(first.titleBarState().isChild) << "a window whose session has not started is no clone";

    EXPECT_FALSE(first.attachPresenter(nullptr));
    auto presenter = std::make_shared<VideoPresenter>(nullptr, "dev-1", "Office");
    EXPECT_TRUE(first.attachPresenter(presenter));
    EXPECT_FALSE(first.attachPresenter(std::make_shared<VideoPresenter>(nullptr, "dev-1", "Office")))
        << "the first presenter stays";
    EXPECT_EQ(first.presenter(), presenter.get());
    EXPECT_EQ(presenter->windowCount(), 1u);
    EXPECT_FALSE(first.promoteSiblingToPrimary()) << "a window that is not primary hands nothing on";
    EXPECT_FALSE(first.initialise("Office", "Office", "4.0.0.0", 8)) << "a presenter is already attached";
}

// The primary role passes to another window of the same device only.
TEST(SessionWindow, ThePrimaryRoleGoesOnlyToAWindowOfTheSameDevice) {
    ASSERT_TRUE(kit_test::display());
    VideoMainWindow primary("dev-1", "", 1);
    VideoMainWindow stranger("dev-2", "", 1);
    primary.becomePrimary();
    EXPECT_FALSE(primary.promoteSiblingToPrimary()) << "dev-1 has no other window";
    EXPECT_TRUE(stranger.isChildWindow());
    VideoMainWindow sibling("dev-1", "", 1);
    EXPECT_TRUE(primary.promoteSiblingToPrimary());
    EXPECT_FALSE(sibling.isChildWindow());
    EXPECT_TRUE(stranger.isChildWindow());
}

TEST(SessionWindow, TheRenderSurfaceFindsItsWindowAndPresenter) {
    VideoMainWindow window("dev-1", "", 1);
    ASSERT_TRUE(window.videoWidget());
    EXPECT_EQ(findVideoMainWindow(window.videoWidget()), &window);
    EXPECT_EQ(window.videoWidget()->videoPresenter(), nullptr);
    auto presenter = std::make_shared<VideoPresenter>(nullptr, "dev-1", "Office");
    window.attachPresenter(presenter);
    EXPECT_EQ(window.videoWidget()->videoPresenter(), presenter.get());
    EXPECT_EQ(findVideoMainWindow(nullptr), nullptr);
}

TEST(SessionWindowManager, TheDefaultPlacementIsCentredAtEightyPercent) {
    struct Case {
        QRect available;
        QRect placed;
    };
    for (const Case& c : {Case{{0, 0, 1920, 1040}, {192, 84, 1536, 872}},
                          Case{{100, 50, 1000, 500}, {200, 80, 800, 440}}, Case{{0, 0, 1, 1}, {0, 0, 1, 1}},
                          // The title bar's 40 pixels fill a strip of 200 exactly, and
                          // a lower one whole.
                          Case{{0, 0, 1000, 200}, {100, 0, 800, 200}}, Case{{0, 0, 1000, 150}, {100, 0, 800, 150}}}) {
        EXPECT_EQ(HomeVideoWindowManager::defaultPlacement(c.available), c.placed);
    }
}

// A close while the engine still refuses to stop the render (as during its
// start) leaves the window open, and it is tried again until the engine
// answers: then the window goes, without the user closing it twice.
TEST(SessionWindowClose, ACloseTheEngineRefusesIsTriedAgainUntilItGoesThrough) {
    ASSERT_TRUE(kit_test::display());
    RecordedSession session;
    auto& [peer, model, presenter] = session;
    QPointer<VideoMainWindow> window = session.primaryWindowOnScreenOne();
    ASSERT_TRUE(window);
    ASSERT_EQ(window->currentScreenId(), 1);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    peer->renderResult = 5;
    EXPECT_FALSE(window->close()) << "the engine has not stopped the render";
    ASSERT_TRUE(kit_test::waitUntil([&] { return peer->renderStops.size() >= 3; }))
        << "tried " << peer->renderStops.size() << " times";
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible()) << "a refused close leaves the window open";

    peer->renderResult = 0;
    ASSERT_TRUE(kit_test::waitUntil([&] { return window.isNull(); })) << "the close goes through once it can";
    EXPECT_EQ(presenter->windowCount(), 0u);
}

// Stopping the session's video stops the render of each screen the window
// has a tab for, the one not shown too, once: a second stop asks the engine
// nothing more.
TEST(SessionWindowClose, StoppingTheVideoStopsEachScreensRenderOnce) {
    ASSERT_TRUE(kit_test::display());
    RecordedSession session;
    auto& [peer, model, presenter] = session;
    std::unique_ptr<VideoMainWindow> window(session.primaryWindowOnScreenOne());
    ASSERT_TRUE(window);
    std::vector<shared::streaming::ScreenSource> screens{test_screens::screen(1), test_screens::screen(2)};
    screens[0].videoTrackIndex = 0;
    screens[1].videoTrackIndex = 1;
    model->onProtocolScreenInfo(ConnectionScreenInfo{screens, 1});
    ASSERT_EQ(window->tabCount(), 2);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(kit_test::waitUntil([&] { return window->currentScreenId() == 1; }));
    peer->renderStops.clear();
    window->stopAllVideo();
    EXPECT_EQ(peer->renderStops, (std::vector<int32_t>{0, 1})) << "the renders of screen 1's and screen 2's tracks";
    window->stopAllVideo();
    EXPECT_EQ(peer->renderStops.size(), 2u);
}

TEST(SessionWindowManager, WithoutTheClientCoreNothingOpens) {
    HomeVideoWindowManager manager;
    HomeControlSessionRequest request;
    request.deviceId = "dev-1";
    manager.startControlSession(request, {}, 60);
    EXPECT_TRUE(manager.deviceWindows("dev-1").empty());
    request.deviceId.clear();
    manager.startControlSession(request, {}, 60);
    EXPECT_TRUE(manager.closeAllDeviceWindows());
    EXPECT_EQ(manager.cloneWindow(nullptr, {}), nullptr);
}

// A tab torn off a session window becomes a window of the same device, or
// of the same remote-assist partner: closing that device's (or partner's)
// windows closes it too, and the other one's window stays. No event runs in
// the test: without a backend the sessions would end and close their windows.
TEST(SessionWindowManager, ATornOffTabStaysWithItsDeviceOrPartner) {
    ASSERT_TRUE(kit_test::display());
    content_test::TestClientCore core("orvo-torn-off-");
    HomeVideoWindowManager manager;
    for (const char* id : {"dev-a", "dev-b"}) {
        HomeControlSessionRequest request;
        request.deviceId = id;
        request.displayName = L"Office";
        request.remoteVersion = "4.30.0";
        request.platform = 8;
        manager.startControlSession(request, {}, 60);
        ASSERT_EQ(manager.deviceWindows(id).size(), 1u) << id;
    }
    for (const char* partner : {"partner-a", "partner-b"}) {
        client_core::video::VideoSessionRequest assist;
        assist.remoteAssist = true;
        assist.remoteAssistOptions.login.token = "room";
        assist.remoteAssistOptions.publisher_device_id = std::string(partner) + "-device";
        manager.startRemoteAssistSession(partner, "Partner", assist);
        ASSERT_EQ(manager.remoteAssistWindows(partner).size(), 1u) << partner;
    }
    const auto tearOff = [](VideoMainWindow* source) {
        EXPECT_TRUE(source->isVisible());
        std::vector<shared::streaming::ScreenSource> screens{test_screens::screen(1), test_screens::screen(2)};
        source->applyScreenSources({}, screens);
        return QPointer<VideoMainWindow>(source->onTabDraggedOut(2, QPoint(300, 300)));
    };
    VideoMainWindow* source = manager.deviceWindows("dev-b").front();
    const QPointer<VideoMainWindow> clone = tearOff(source);
    ASSERT_TRUE(clone);
    EXPECT_EQ(manager.deviceWindows("dev-b"), (std::vector<VideoMainWindow*>{source, clone.data()}));
    EXPECT_EQ(manager.deviceWindows("dev-a").size(), 1u);
    VideoMainWindow* partner = manager.remoteAssistWindows("partner-b").front();
    const QPointer<VideoMainWindow> partnerClone = tearOff(partner);
    ASSERT_TRUE(partnerClone);
    EXPECT_EQ(manager.remoteAssistWindows("partner-b"), (std::vector<VideoMainWindow*>{partner, partnerClone.data()}));
    EXPECT_EQ(manager.remoteAssistWindows("partner-a").size(), 1u);

    manager.closeDeviceWindows("dev-b", false);
    EXPECT_FALSE(clone && clone->isVisible()) << "the torn-off window closes with its device";
    EXPECT_TRUE(manager.deviceWindows("dev-a").front()->isVisible());
    manager.closeRemoteAssistWindows("partner-b");
    EXPECT_FALSE(partnerClone && partnerClone->isVisible()) << "the torn-off window closes with its partner's";
    EXPECT_TRUE(manager.remoteAssistWindows("partner-a").front()->isVisible());
}


}  // namespace
}  // namespace client_ui::video_ui

namespace client_ui::video_ui {
namespace {

SavedWindowGeometry saved(int64_t x, int64_t y, int64_t w, int64_t h, int64_t cw, int64_t ch) {
    return SavedWindowGeometry{x, y, w, h, cw, ch, 0, 0, 1919, 1079};
}

TEST(SavedPlacement, IsUsedOnlyWhenItFitsAScreenOfThisDesktop) {
    // A second screen right of the first and lower, whose area starts
    // elsewhere on each axis.
    const std::vector<PlacementScreen> screens{{"a", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}},
                                               {"b", {1920, 100, 1280, 1024}, {1920, 100, 1280, 1000}},
                                               {"c", {3200, 0, 100, 100}, {3200, 0, 1, 1}}};
    struct Case {
        const char* name;
        SavedWindowGeometry saved;
        std::string failure;
        QRect placement;
    };
    SavedWindowGeometry otherScreen = saved(0, 0, 800, 600, 800, 560);
    otherScreen.sr = 2559;
    SavedWindowGeometry upsideDown = saved(0, 0, 800, 600, 800, 560);
    upsideDown.sb = -5;
    // The saved screen with one edge or span changed.
    auto screenWith = [](int64_t sl, int64_t st, int64_t sr, int64_t sb) {
        SavedWindowGeometry g = saved(0, 0, 800, 600, 800, 560);
        g.sl = sl;
        g.st = st;
        g.sr = sr;
        g.sb = sb;
        return g;
    };
    auto onOnePixel = [&] {
        SavedWindowGeometry g = screenWith(3200, 0, 3299, 99);
        g.x = 3200;
        g.w = g.h = g.cw = g.ch = 1;
        return g;
    };
    auto onSecond = [&](int64_t x, int64_t y) {
        SavedWindowGeometry g = screenWith(1920, 100, 3199, 1123);
        g.x = x;
        g.y = y;
        return g;
    };
    for (const Case& c : {
             Case{"content limits the size", saved(100, 50, 1500, 900, 1200, 800), "", {100, 50, 1200, 840}},
             Case{"touches the edge", saved(420, 0, 1500, 1040, 1500, 1000), "", {420, 0, 1500, 1040}},
             Case{"one pixel past the area", saved(421, 0, 1500, 1040, 1500, 1000), "outside_work_area", {}},
             Case{"content height overflow", saved(0, 0, 800, 600, 800, 2147483608), "invalid_config_values", {}},
             Case{"empty size", saved(0, 0, 0, 600, 800, 560), "invalid_config_values", {}},
             Case{"screen gone", otherScreen, "screen_not_found", {}},
             Case{"screen edges reversed", upsideDown, "invalid_screen_geometry", {}},
             Case{"left of the screen", saved(-10, 0, 800, 600, 800, 560), "outside_work_area", {}},
             Case{"above the screen", saved(0, -1, 800, 600, 800, 560), "outside_work_area", {}},
             Case{"touches the bottom", saved(0, 440, 800, 600, 800, 560), "", {0, 440, 800, 600}},
             Case{"one pixel past the bottom", saved(0, 441, 800, 600, 800, 560), "outside_work_area", {}},
             Case{"the title bar over the content", saved(0, 0, 800, 700, 800, 560), "", {0, 0, 800, 600}},
             Case{"content height at its limit", saved(0, 0, 800, 600, 800, 2147483607), "", {0, 0, 800, 600}},
             Case{"empty height", saved(0, 0, 800, 0, 800, 560), "invalid_config_values", {}},
             Case{"empty content width", saved(0, 0, 800, 600, 0, 560), "invalid_config_values", {}},
             Case{"empty content height", saved(0, 0, 800, 600, 800, 0), "invalid_config_values", {}},
             Case{"screen left past its right", screenWith(1920, 0, 1919, 1079), "invalid_screen_geometry", {}},
             Case{"screen widest there is", screenWith(-1, 0, 2147483645, 1079), "screen_not_found", {}},
             Case{"screen one wider", screenWith(-1, 0, 2147483646, 1079), "invalid_screen_geometry", {}},
             Case{"screen tallest there is", screenWith(0, -1, 1919, 2147483645), "screen_not_found", {}},
             Case{"screen one taller", screenWith(0, -1, 1919, 2147483646), "invalid_screen_geometry", {}},
             Case{"screen left edge moved", screenWith(1, 0, 1919, 1079), "screen_not_found", {}},
             Case{"screen top edge moved", screenWith(0, 1, 1919, 1079), "screen_not_found", {}},
             Case{"screen bottom edge moved", screenWith(0, 0, 1919, 1078), "screen_not_found", {}},
             Case{"screen one pixel wide", screenWith(5, 0, 5, 1079), "screen_not_found", {}},
             Case{"screen one pixel tall", screenWith(0, 5, 1919, 5), "screen_not_found", {}},
             Case{"on the second screen", onSecond(1920, 100), "", {1920, 100, 800, 600}},
             Case{"above the second screen's area", onSecond(1920, 99), "outside_work_area", {}},
             Case{"left of the second screen's area", onSecond(1919, 100), "outside_work_area", {}},
             Case{"a pixel in a work area of one", onOnePixel(), "", {3200, 0, 1, 1}},
         }) {
        const PlacementCheck check = checkSavedPlacement(c.saved, screens);
        EXPECT_EQ(check.failure, c.failure) << c.name;
        if (c.failure.empty()) { EXPECT_EQ(check.placement, c.placement) << c.name; }
    }
}

}  // namespace
}  // namespace client_ui::video_ui

namespace client_ui::video_ui {
namespace {

std::vector<int32_t> tabIds(VideoMainWindow& window) {
    std::vector<int32_t> ids;
    for (const TabInfo& tab : window.tabWidget()->tabs()) ids.push_back(tab.screenId);
    return ids;
}

using test_screens::screen;

// A torn-off tab becomes a clone of the window it left, as the shell's
// window factory makes it.
void tearsOffIntoClones(VideoMainWindow& primary) {
    primary.setCloneWindowFactory([](VideoMainWindow* source, const VideoWindowCloneOptions& options) {
        auto* window = new VideoMainWindow(source->deviceId(), source->sessionText(), source->sessionKind());
        if (!source->clone(window, options)) {
            delete window;
            return static_cast<VideoMainWindow*>(nullptr);
        }
        return window;
    });
}

TEST(CloneWindows, ATornOffTabBecomesAWindowAndComesBackOnClose) {
    ASSERT_TRUE(kit_test::display());
    // A session over a recording peer: its renders start and stop at once.
    auto model = std::make_shared<client_core::video::VideoModel>(
        "dev-1", false, std::make_shared<client_core::video::testing::RecordingSessionPeer>());
    auto presenter = std::make_shared<VideoPresenter>(model, "dev-1", "Office");
    auto* primary = new VideoMainWindow("dev-1", "", 1);
    primary->becomePrimary();
    ASSERT_TRUE(primary->attachPresenter(presenter));
    // The torn-off screen is the peer's first, numbered 0.
    std::vector<shared::streaming::ScreenSource> remaining{screen(1), screen(0)};
    primary->applyScreenSources({}, remaining);
    EXPECT_TRUE(remaining.empty()) << "the primary window takes every screen";
    ASSERT_EQ(tabIds(*primary), (std::vector<int32_t>{1, 0}));
    primary->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(primary));
    if (const QByteArray shots = qgetenv("ORVO_SHOT_DIR"); !shots.isEmpty()) {
        QTest::qWait(100);
        primary->grab().save(QString::fromLocal8Bit(shots) + "/session_window_two_tabs.png");
    }

    QPointer<VideoMainWindow> clone;
    tearsOffIntoClones(*primary);
    clone = primary->onTabDraggedOut(0, QPoint(300, 300));
    ASSERT_TRUE(clone);
    EXPECT_EQ(clone->pos(), QPoint(300 - clone->width() / 2, 280)) << "the pointer holds the new title bar";
    EXPECT_TRUE(clone->titleBarState().isChild);
    EXPECT_EQ(tabIds(*primary), (std::vector<int32_t>{1}));
    EXPECT_EQ(tabIds(*clone), (std::vector<int32_t>{0}));
    EXPECT_EQ(clone->currentScreenId(), 0);
    EXPECT_TRUE(clone->isChildWindow());
    auto* cloneTitle = clone->findChild<VideoContentTitle*>();
    ASSERT_NE(cloneTitle, nullptr);
    EXPECT_TRUE(cloneTitle->titleTool()->menuButton()->isVisibleTo(clone)) << "a clone offers the session menu";
    EXPECT_EQ(presenter->windowCount(), 2u) << "one session, two windows";
    EXPECT_EQ(primary->onTabDraggedOut(1, QPoint(300, 300)), nullptr) << "the last tab stays";

    clone->onCloseBtnClicked();
    ASSERT_TRUE(kit_test::waitUntil([&] { return clone.isNull(); })) << "the clone closes";
    ASSERT_TRUE(kit_test::waitUntil([&] { return primary->currentScreenId() == 0; }));
    EXPECT_EQ(tabIds(*primary), (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(presenter->windowCount(), 1u);
    EXPECT_FALSE(primary->videoStopped()) << "the session goes on";

    clone = primary->onTabDraggedOut(1, QPoint(300, 300));
    ASSERT_TRUE(clone) << "the first tab tears off as well";
    EXPECT_EQ(tabIds(*clone), (std::vector<int32_t>{1}));
    clone->onCloseBtnClicked();
    ASSERT_TRUE(kit_test::waitUntil([&] { return clone.isNull(); }));

    // A clone takes a screen the window shows, into another window.
    auto* other = new VideoMainWindow("dev-1", "", 1);
    other->setAttribute(Qt::WA_DeleteOnClose, false);
    EXPECT_FALSE(primary->clone(other, {screen(7), QSize(900, 560)})) << "a screen without its tab";
    EXPECT_FALSE(primary->clone(primary, {screen(1), QSize(900, 560)})) << "into itself";
    EXPECT_FALSE(primary->clone(nullptr, {screen(1), QSize(900, 560)}));
    EXPECT_EQ(presenter->windowCount(), 1u);
    delete other;
    primary->setAttribute(Qt::WA_DeleteOnClose, false);
    delete primary;
}

// A recording peer that also keeps the order of render starts and stops:
// true for a start, with the track.
struct RenderOrderPeer : client_core::video::testing::RecordingSessionPeer {
    int startVideoRender(void* window, int32_t track, int32_t mode, bool skipStop) override {
        renders.emplace_back(true, track);
        return RecordingSessionPeer::startVideoRender(window, track, mode, skipStop);
    }
    int stopVideoRender(int32_t track) override {
        renders.emplace_back(false, track);
        return RecordingSessionPeer::stopVideoRender(track);
    }
    // Whether the last start or stop of the track was a start.
    bool rendering(int32_t track) const {
        for (auto it = renders.rbegin(); it != renders.rend(); ++it) {
            if (it->second == track) return it->first;
        }
        return false;
    }
    std::vector<std::pair<bool, int32_t>> renders;
};

// The screen a closing clone hands back keeps rendering in the primary
// window: the clone's own stop on its way out must not leave it dark.
TEST(CloneWindows, AScreenHandedBackOnCloseRendersInThePrimaryWindow) {
    ASSERT_TRUE(kit_test::display());
    auto peer = std::make_shared<RenderOrderPeer>();
    peer->peerPlatform = 8;
    auto model = std::make_shared<client_core::video::VideoModel>("dev-1", false, peer);
    model->setControlledVersion("4.1.0.0");
    auto presenter = std::make_shared<VideoPresenter>(model, "dev-1", "Office");
    presenter->subscribeModelSignals();
    auto primary = std::make_unique<VideoMainWindow>("dev-1", "", 1);
    primary->setAttribute(Qt::WA_DeleteOnClose, false);
    primary->becomePrimary();
    ASSERT_TRUE(primary->attachPresenter(presenter));
    std::vector<shared::streaming::ScreenSource> screens{screen(1), screen(2)};
    screens[0].videoTrackIndex = 0;
    screens[1].videoTrackIndex = 1;
    model->onProtocolScreenInfo(ConnectionScreenInfo{screens, 1});
    ASSERT_EQ(tabIds(*primary), (std::vector<int32_t>{1, 2}));
    primary->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(primary.get()));
    tearsOffIntoClones(*primary);
    QPointer<VideoMainWindow> clone = primary->onTabDraggedOut(2, QPoint(300, 300));
    ASSERT_TRUE(clone);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(clone));

    peer->renders.clear();
    clone->onCloseBtnClicked();
    ASSERT_TRUE(kit_test::waitUntil([&] { return clone.isNull(); }));
    ASSERT_EQ(primary->currentScreenId(), 2);
    EXPECT_TRUE(kit_test::waitUntil([&] { return peer->rendering(1); }))
        << "screen 2 (track 1) was left stopped after " << peer->renders.size() << " starts and stops";
}

// A primary window on screens 1 and 2 of a session over a recording peer,
// screen 2 torn off into a clone.
struct TornOffSession {
    TornOffSession() {
        peer->peerPlatform = 8;
        model->setControlledVersion("4.1.0.0");
        presenter->subscribeModelSignals();
        primary->setAttribute(Qt::WA_DeleteOnClose, false);
        primary->becomePrimary();
        EXPECT_TRUE(primary->attachPresenter(presenter));
        screens[0].videoTrackIndex = 0;
        screens[1].videoTrackIndex = 1;
        model->onProtocolScreenInfo(ConnectionScreenInfo{screens, 1});
        primary->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(primary));
        tearsOffIntoClones(*primary);
        clone = primary->onTabDraggedOut(2, QPoint(300, 300));
    }
    ~TornOffSession() {
        delete clone.data();
        delete primary.data();
    }

    std::shared_ptr<RenderOrderPeer> peer = std::make_shared<RenderOrderPeer>();
    std::shared_ptr<client_core::video::VideoModel> model =
        std::make_shared<client_core::video::VideoModel>("dev-1", false, peer);
    std::shared_ptr<VideoPresenter> presenter = std::make_shared<VideoPresenter>(model, "dev-1", "Office");
    QPointer<VideoMainWindow> primary = new VideoMainWindow("dev-1", "", 1);
    QPointer<VideoMainWindow> clone;
    std::vector<shared::streaming::ScreenSource> screens{screen(1), screen(2)};
};

// The peer's next screen lists leave a torn-off screen with its own window:
// the primary window does not take it back as a second tab.
TEST(CloneWindows, LaterScreenListsLeaveATornOffScreenInItsWindow) {
    ASSERT_TRUE(kit_test::display());
    TornOffSession session;
    ASSERT_TRUE(session.clone);
    ASSERT_EQ(tabIds(*session.primary), (std::vector<int32_t>{1}));
    for (int list = 0; list < 2; ++list) {
        SCOPED_TRACE(list);
        session.model->onProtocolScreenInfo(ConnectionScreenInfo{session.screens, 1});
        EXPECT_EQ(tabIds(*session.primary), (std::vector<int32_t>{1}));
        EXPECT_EQ(tabIds(*session.clone), (std::vector<int32_t>{2}));
    }
}

// A list without any of the primary window's screens closes it, as its last
// tab closing would, and the torn-off window takes the primary role.
TEST(CloneWindows, APrimaryWindowLeftWithoutScreensClosesAndHandsOnItsRole) {
    ASSERT_TRUE(kit_test::display());
    TornOffSession session;
    ASSERT_TRUE(session.clone);
    session.primary->setAttribute(Qt::WA_DeleteOnClose, true);
    session.model->onProtocolScreenInfo(ConnectionScreenInfo{{session.screens[1]}, 1});
    EXPECT_TRUE(kit_test::waitUntil([&] { return session.primary.isNull(); })) << "an empty window stayed open";
    ASSERT_TRUE(session.clone);
    EXPECT_TRUE(session.clone->isPrimary());
    EXPECT_EQ(tabIds(*session.clone), (std::vector<int32_t>{2}));
}

// Leaving the remote connection from the primary window ends the session in
// every window of the device: a torn-off window does not keep it going.
TEST(CloneWindows, LeavingTheConnectionFromThePrimaryClosesItsClonesToo) {
    ASSERT_TRUE(kit_test::display());
    auto model = std::make_shared<client_core::video::VideoModel>(
        "dev-1", false, std::make_shared<client_core::video::testing::RecordingSessionPeer>());
    auto presenter = std::make_shared<VideoPresenter>(model, "dev-1", "Office");
    QPointer<VideoMainWindow> primary = new VideoMainWindow("dev-1", "", 1);
    primary->becomePrimary();
    ASSERT_TRUE(primary->attachPresenter(presenter));
    std::vector<shared::streaming::ScreenSource> remaining{screen(1), screen(2)};
    primary->applyScreenSources({}, remaining);
    primary->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(primary));
    tearsOffIntoClones(*primary);
    QPointer<VideoMainWindow> clone = primary->onTabDraggedOut(2, QPoint(300, 300));
    ASSERT_TRUE(clone);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(clone));
    primary->activateWindow();

    primary->onCloseBtnClicked();
    ASSERT_TRUE(kit_test::waitUntil([&] { return primary->messageWindow() != nullptr; })) << "asked first";
    auto* ok = primary->messageWindow()->findChild<QPushButton*>("okBtn");
    ASSERT_NE(ok, nullptr);
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_TRUE(kit_test::waitUntil([&] { return primary.isNull(); })) << "the primary window stayed";
    EXPECT_TRUE(kit_test::waitUntil([&] { return clone.isNull(); })) << "the torn-off window kept the session";
    EXPECT_EQ(presenter->windowCount(), 0u);
    delete clone.data();
    delete primary.data();
}

using pointer_drive::at;
using pointer_drive::dragTo;
using pointer_drive::xdotool;

// A point of the window's title bar with nothing under it but the bar
// itself (a press there starts a window move), or null.
QPoint titleDragPoint(VideoMainWindow& window) {
    QWidget* title = window.titleBar();
    if (!title) return {};
    for (int x = title->width() / 2; x < title->width() - 8; x += 4) {
        const QPoint inTitle(x, title->height() / 2);
        QWidget* child = title->childAt(inTitle);
        if (child && !qobject_cast<QLabel*>(child) && child->metaObject() != &QWidget::staticMetaObject) continue;
        const QPoint local = title->mapTo(&window, inTitle);
        if (window.isInDragArea(local)) return window.mapToGlobal(local);
    }
    return {};
}

TEST(CloneWindows, ATornOffWindowMovedBackOverTheTabsJoinsAgain) {
    ASSERT_TRUE(kit_test::display());
    auto model = std::make_shared<client_core::video::VideoModel>(
        "dev-1", false, std::make_shared<client_core::video::testing::RecordingSessionPeer>());
    auto presenter = std::make_shared<VideoPresenter>(model, "dev-1", "Office");
    auto* primary = new VideoMainWindow("dev-1", "", 1);
    primary->setAttribute(Qt::WA_DeleteOnClose, false);
    primary->becomePrimary();
    primary->setMultiScreenSupported(true);
    ASSERT_TRUE(primary->attachPresenter(presenter));
    std::vector<shared::streaming::ScreenSource> remaining{screen(1), screen(2)};
    primary->applyScreenSources({}, remaining);
    primary->setGeometry(40, 40, 900, 520);
    primary->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(primary));
    tearsOffIntoClones(*primary);
    QPointer<VideoMainWindow> clone = primary->onTabDraggedOut(2, QPoint(1300, 700));
    ASSERT_TRUE(clone);
    clone->resize(600, 360);
    clone->move(1000, 600);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(clone));
    ASSERT_TRUE(kit_test::waitUntil([&] { return clone->pos().x() >= 900; }));
    const QRect zone = primary->tabDropZone();
    ASSERT_FALSE(zone.isEmpty());
    {
        // The zone spans the title's height from the strip's left end to 86
        // pixels short of the bar's blank part (the add button's room).
        QWidget* title = primary->titleBar();
        const QWidget* blank = title->findChild<QWidget*>(QStringLiteral("TitleBlankArea"));
        ASSERT_NE(blank, nullptr);
        const int blankEnd = blank->mapToGlobal(QPoint(blank->width(), 0)).x();
        ASSERT_GT(blankEnd, primary->tabWidget()->mapToGlobal(QPoint(primary->tabWidget()->width(), 0)).x())
            << "the blank part reaches past the strip";
        EXPECT_EQ(zone.left(), primary->tabWidget()->mapToGlobal(QPoint(0, 0)).x());
        EXPECT_EQ(zone.right() + 1, blankEnd - 86);
        EXPECT_EQ(zone.top(), title->mapToGlobal(QPoint(0, 0)).y());
        EXPECT_EQ(zone.height(), title->height());
    }
    const QPoint grip = titleDragPoint(*clone);
    ASSERT_FALSE(grip.isNull()) << "the clone's title bar has a drag area";

    // Let go beside the strip (over the window's body): nothing joins.
    xdotool("mousemove " + at(grip));
    xdotool("mousedown 1");
    ASSERT_TRUE(kit_test::waitUntil([&] { return clone->isNativeMoveResizeActive(); }))
        << "the press starts the window manager's move";
    const QPoint body = primary->mapToGlobal(QPoint(450, 400));
    dragTo(grip, body);
    QTest::qWait(300);
    xdotool("mouseup 1");
    // The window manager's last position reaches the window in its own
    // time, later under load.
    EXPECT_TRUE(kit_test::waitUntil([&] { return !clone || clone->pos().x() < 900; }, 20000)) << "the window was moved";
    ASSERT_TRUE(clone) << "over the picture the window only moves";
    EXPECT_EQ(tabIds(*primary), (std::vector<int32_t>{1}));

    // Over the tabs it joins as a tab while the button is still held.
    const QPoint grip2 = titleDragPoint(*clone);
    ASSERT_FALSE(grip2.isNull());
    const QPoint target(zone.left() + 40, zone.center().y());
    xdotool("mousemove " + at(grip2));
    xdotool("mousedown 1");
    ASSERT_TRUE(kit_test::waitUntil([&] { return clone->isNativeMoveResizeActive(); }));
    dragTo(grip2, target);
    const bool joined = kit_test::waitUntil([&] { return clone.isNull(); });
    xdotool("mouseup 1");
    ASSERT_TRUE(joined) << "the torn-off window closes into the strip";
    ASSERT_TRUE(kit_test::waitUntil([&] { return primary->currentScreenId() == 2; }));
    EXPECT_EQ(tabIds(*primary), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(presenter->windowCount(), 1u);
    EXPECT_FALSE(primary->videoStopped()) << "the session goes on";
    delete primary;
}

// While the controlled side refuses control the tabs are switched off: a
// press on one is inert, it neither changes the screen nor moves the window
// (the bar's free area still does: CloneWindows above drags by it).
TEST(SessionWindowTitle, ADisabledTabNeitherSwitchesNorMovesTheWindow) {
    ASSERT_TRUE(kit_test::display());
    auto presenter = std::make_shared<VideoPresenter>(nullptr, "dev-1", "Office");
    VideoMainWindow window("dev-1", "", 1);
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.becomePrimary();
    ASSERT_TRUE(window.attachPresenter(presenter));
    std::vector<shared::streaming::ScreenSource> remaining{screen(1), screen(2)};
    window.applyScreenSources({}, remaining);
    window.setGeometry(60, 60, 900, 520);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const int32_t shown = window.currentScreenId();
    window.setTabsEnabled(false);
    TabWidget* strip = window.findChild<VideoContentTitle*>()->tabWidget();
    const QPoint before = window.pos();

    TabItem* other = strip->itemAt(strip->indexOf(shown) == 0 ? 1 : 0);
    ASSERT_TRUE(other);
    const QPoint tab = other->mapToGlobal(other->rect().center());
    xdotool("mousemove " + at(tab));
    xdotool("mousedown 1");
    QTest::qWait(200);
    EXPECT_FALSE(window.isNativeMoveResizeActive()) << "no window move starts";
    dragTo(tab, tab + QPoint(150, 120));
    xdotool("mouseup 1");
    QTest::qWait(200);
    EXPECT_EQ(window.pos(), before) << "the window stays put";
    EXPECT_EQ(window.currentScreenId(), shown);
}

}  // namespace
}  // namespace client_ui::video_ui

namespace client_ui::video_ui {
namespace {

// A reconnect stops every render; the first screen list after it selects the
// primary screen (else the one shown) again, so that its render starts anew,
// and later lists leave the selection alone.
TEST(SessionWindowReconnect, TheFirstScreenListAfterAReconnectSelectsTheScreenAgain) {
    ASSERT_TRUE(kit_test::display());
    struct Case {
        const char* name;
        int32_t primaryScreen;  // -1: none flagged
        std::pair<int, int> reselected;
    };
    for (const Case& c : {Case{"the screen shown", -1, {1, 1}}, Case{"the primary screen", 2, {1, 2}}}) {
        SCOPED_TRACE(c.name);
        VideoMainWindow window("dev-1", "", 1);
        window.becomePrimary();
        auto list = [&] {
            std::vector<shared::streaming::ScreenSource> screens{screen(1), screen(2)};
            for (auto& s : screens) s.isPrimary = s.id == c.primaryScreen;
            return screens;
        };
        auto first = list();
        window.applyScreenSources({}, first);
        window.switchScreen(1, false);
        QSignalSpy changed(window.tabWidget(), &TabWidget::tabChanged);
        auto again = list();
        window.applyScreenSources({}, again);
        EXPECT_EQ(changed.count(), 0) << "a list without a reconnect keeps the screen";
        window.onStartReconnect();
        auto afterReconnect = list();
        window.applyScreenSources({}, afterReconnect);
        ASSERT_EQ(changed.count(), 1);
        EXPECT_EQ(changed[0][0].toInt(), c.reselected.first);
        EXPECT_EQ(changed[0][1].toInt(), c.reselected.second);
        auto later = list();
        window.applyScreenSources({}, later);
        EXPECT_EQ(changed.count(), 1) << "only the first list after the reconnect selects again";
    }
}

// A screen list handed back by the content window (after a super screen's
// answer) selects the screen flagged primary; with none flagged, or one
// flagged without an id, the list's first.
// A tab names its monitor by the display name, else by the system's name,
// else by its number counted from 1.
TEST(SessionWindowScreens, ATabNamesTheDisplayNameElseTheSystemsNameElseTheNumber) {
    ASSERT_TRUE(kit_test::display());
    VideoMainWindow window("dev-1", "", 1);
    window.becomePrimary();
    std::vector<shared::streaming::ScreenSource> screens{screen(0), screen(1), screen(2)};
    screens[0].identity = {};
    screens[1].identity = {};
    screens[1].identity.name = L"HDMI-1";
    screens[2].identity.name = L"DP-2";
    window.applyScreenSources({}, screens);
    std::vector<QString> names;
    for (const TabInfo& tab : window.tabWidget()->tabs()) names.push_back(tab.name);
    EXPECT_EQ(names, (std::vector<QString>{"1", "HDMI-1", "Screen 2"}));
}

TEST(SessionWindowScreens, AHandedBackScreenListSelectsItsPrimaryScreen) {
    ASSERT_TRUE(kit_test::display());
    struct Case {
        const char* name;
        std::vector<int32_t> ids;
        int32_t flagged;  // the id flagged primary; 0: none
        int32_t selected;
    };
    for (const Case& c : {Case{"the primary screen", {2, 3, 4}, 4, 4}, Case{"none flagged", {2, 3, 4}, 0, 2},
                          Case{"flagged without an id", {2, -1, 4}, -1, 2}}) {
        SCOPED_TRACE(c.name);
        VideoMainWindow window("dev-1", "", 1);
        window.becomePrimary();
        std::vector<shared::streaming::ScreenSource> screens;
        for (const int32_t id : c.ids) {
            screens.push_back(screen(id));
            screens.back().isPrimary = id == c.flagged;
        }
        window.updatePrimaryScreen(screens);
        EXPECT_EQ(tabIds(window), c.ids);
        EXPECT_EQ(window.currentScreenId(), c.selected);
    }
}

// The stored playback volume goes to the client's streams with the first
// screen list of a window, and only with the first.
TEST(SessionWindowScreens, TheFirstScreenListAppliesTheStoredPlaybackVolume) {
    ASSERT_TRUE(kit_test::display());
    orvo_test::PulseDaemon pulse;
    if (!pulse.ok()) GTEST_SKIP() << pulse.error();
    pulse.exportEnvironment();
    orvo_test::TempDir dir{"orvo-volume-"};
    utils::SettingsStore store(dir.path() / "setting.ini");
    // Put back however the test ends: later tests would use a destroyed store.
    struct StoreInUse {
        explicit StoreInUse(utils::SettingsStore* store) { common::setPlaybackVolumeStoreForTesting(store); }
        ~StoreInUse() { common::setPlaybackVolumeStoreForTesting(nullptr); }
    } storeInUse(&store);
    client_core::config::GlobalPreferences(&store).setVolume(0.3f);
    // Until the process's sound client has reached this test's daemon.
    ASSERT_TRUE(kit_test::waitUntil([] { return platform::setProcessAudioVolume(0.9f); }));

    VideoMainWindow window("dev-1", "", 1);
    window.becomePrimary();
    auto first = std::vector<shared::streaming::ScreenSource>{screen(1)};
    window.applyScreenSources({}, first);
    float applied = -1;
    ASSERT_TRUE(platform::getProcessAudioVolume(applied));
    EXPECT_FLOAT_EQ(applied, 0.3f);

    ASSERT_TRUE(platform::setProcessAudioVolume(0.9f));
    auto later = std::vector<shared::streaming::ScreenSource>{screen(1), screen(2)};
    window.applyScreenSources({}, later);
    ASSERT_TRUE(platform::getProcessAudioVolume(applied));
    EXPECT_FLOAT_EQ(applied, 0.9f) << "a later list leaves the volume alone";
}

}  // namespace

// From the session menus (their header also names a QObject overload of
// findVideoMainWindow, which the tests above call with a null widget).
void closeVideoMenu();
void setVideoMenuModalForTesting(bool modal);

namespace {

QMenu* shownVideoMenu() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* menu = qobject_cast<QMenu*>(widget);
        if (menu && menu->property("is_video_menu").toBool() && menu->isVisible()) return menu;
    }
    return nullptr;
}

// A right click on a screen's tab, through the X server, opens that
// screen's menu in the primary window; a clone window has none.
TEST(SessionWindowScreens, ARightClickOnATabOpensTheScreenMenu) {
    ASSERT_TRUE(kit_test::display());
    RecordedSession session;
    auto& [peer, model, presenter] = session;
    VideoMainWindow window("dev-1", "", 1);
    window.becomePrimary();
    ASSERT_TRUE(window.attachPresenter(presenter));
    window.setMultiScreenSupported(true);
    std::vector<shared::streaming::ScreenSource> screens{test_screens::screen(1), test_screens::screen(2)};
    screens[0].videoTrackIndex = 0;
    model->onProtocolScreenInfo(ConnectionScreenInfo{screens, 1});
    ASSERT_EQ(window.tabCount(), 2);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    setVideoMenuModalForTesting(false);

    const auto rightClickTab = [&](int index) {
        TabItem* tab = window.tabWidget()->itemAt(index);
        ASSERT_NE(tab, nullptr);
        QTest::qWait(50);
        pointer_drive::xdotool("mousemove --sync " + pointer_drive::at(tab->mapToGlobal(tab->rect().center())) +
                               " click 3");
    };
    rightClickTab(1);
    ASSERT_TRUE(kit_test::waitUntil([] { return shownVideoMenu() != nullptr; })) << "no menu for the tab";
    closeVideoMenu();
    ASSERT_TRUE(kit_test::waitUntil([] { return shownVideoMenu() == nullptr; }));

    // Without multi-screen support only the screen shown has a menu.
    window.setMultiScreenSupported(false);
    QSignalSpy clicks(window.tabWidget(), &TabWidget::tabRightClicked);
    const int shown = window.currentScreenId();
    rightClickTab(shown == 1 ? 1 : 0);
    ASSERT_TRUE(kit_test::waitUntil([&] { return clicks.count() == 1; }));
    EXPECT_EQ(shownVideoMenu(), nullptr) << "another screen's tab";

    // While the remote side cannot be controlled, not even the shown
    // screen's tab opens one.
    window.setMultiScreenSupported(true);
    auto* content = qobject_cast<VideoContentWindow*>(window.contentWindow());
    ASSERT_NE(content, nullptr);
    content->setControllable(false);
    rightClickTab(0);
    ASSERT_TRUE(kit_test::waitUntil([&] { return clicks.count() == 2; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(shownVideoMenu(), nullptr) << "a screen menu while control is not possible";
    content->setControllable(true);
    setVideoMenuModalForTesting(true);
}

// A close refused while the session is still starting is tried again as
// soon as the session answers: connected, its first frame or an error
// report. Only the posted events run after the answer, no timer, so the
// window goes on the answer itself and not at the next timed try.
TEST(SessionWindowClose, TheSessionsAnswerRetriesARefusedCloseAtOnce) {
    ASSERT_TRUE(kit_test::display());
    const struct {
        const char* name;
        std::function<void(VideoPresenter&)> answer;
    } answers[] = {
        {"connected", [](auto& presenter) { presenter.onEventConnected(); }},
        {"first frame", [](auto& presenter) { presenter.onFrameRectWithScreen({1, {0, 0, 1, 0, 1, 1, 0, 1}}); }},
        {"error report", [](auto& presenter) { presenter.onReportErrorInfo({0, 2001, "render failed", 1}); }},
    };
    for (const auto& answer : answers) {
        SCOPED_TRACE(answer.name);
        RecordedSession session;
        auto& [peer, model, presenter] = session;
        QPointer<VideoMainWindow> window = session.primaryWindowOnScreenOne();
        ASSERT_TRUE(window);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

        peer->renderResult = 5;
        ASSERT_FALSE(window->close()) << "the engine has not stopped the render";
        peer->renderResult = 0;
        answer.answer(*presenter);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(window.isNull()) << "the window stays open after the session answered";
        delete window.data();
    }
}

}  // namespace
}  // namespace client_ui::video_ui
