// Mini mode on a real X server with a window manager: the tiling layout,
// entering and leaving (back to full screen or the former geometry), the
// toggle's settling, the chrome's content, and two mini windows of one
// session tiled from the bottom-right corner.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <QCursor>
#include <QFontMetrics>
#include <QLayout>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <QX11Info>

#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

#include "client_core/video/model/submodel/recording_session_peer.h"
#include "client_core/video/presenter/video_presenter.h"
#include "client_ui/application/ui_text/testing/english_ui_texts.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/video_ui/mini_window/mini_message_box.h"
#include "client_ui/shell/features/video_ui/mini_window/mini_tiling.h"
#include "client_ui/shell/features/video_ui/mini_window/mini_window_chrome.h"
#include "client_ui/shell/features/video_ui/session_content.h"
#include "client_ui/shell/features/video_ui/video_content_window.h"
#include "client_ui/shell/features/video_ui/video_main_window.h"
#include "client_ui/shell/features/video_ui/video_message_boxes.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/controls/toast_widget.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/tests/screen_probe.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/widgets/windows/translucent_window_shape.h"
#include "client_core/config/config_store.h"
#include "client_core/main/client_core.h"
#include "tests/support/child_process.h"
#include "tests/support/qt_ui_delegate.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/file_open_watch.h"

namespace client_ui::video_ui {
namespace {

TEST(MiniTiling, ColumnsOfThreeStandFromTheBottomRightCorner) {
    const QRect area(0, 0, 1920, 1040);
    const QSize tile(290, 196);
    std::vector<MiniTile> tiles;
    for (int slot = 0; slot < 5; ++slot) tiles.push_back({slot, tile});
    EXPECT_EQ(computeMiniTileLayout(tiles, area),
              (std::vector<QPoint>{{1618, 834}, {1618, 626}, {1618, 418}, {1316, 834}, {1316, 626}}));

    // A wide window widens its column; a narrower one stands right-aligned
    // in it, and a tall lowest window lifts the next of its column.
    const std::vector<QPoint> mixed = computeMiniTileLayout({{0, {400, 250}}, {1, {290, 196}}, {3, {290, 196}}}, area);
    EXPECT_EQ(mixed[0], QPoint(1908 - 400, 1030 - 250));
    EXPECT_EQ(mixed[1], QPoint(1908 - 290, 1030 - 262 - 196));
    EXPECT_EQ(mixed[2], QPoint(1908 - 412 - 290, 1030 - 196)) << "the next column starts 412 further left";
    EXPECT_EQ(computeMiniTileLayout({{0, {0, 0}}}, area), std::vector<QPoint>{QPoint(1618, 834)})
        << "a window not yet sized stands as a usual tile";
    EXPECT_EQ(computeMiniTileLayout({{0, {1, 1}}}, area), std::vector<QPoint>{QPoint(1907, 1029)})
        << "a window of a single pixel keeps its size";

    struct Case {
        QRect rect;
        bool inside;
    };
    const std::vector<QRect> screens{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
    for (const Case& c :
         {Case{{100, 100, 290, 196}, true}, Case{{1800, 100, 290, 196}, true}, Case{{1800, 900, 290, 196}, false},
          Case{{0, 0, 0, 196}, false}, Case{{0, 0, 290, 0}, false}, Case{{0, 0, 1, 1}, true}, Case{{1, 1, 3200, 1023}, false},
          Case{{0, 0, 3200, 1025}, false}}) {
        EXPECT_EQ(isFullyInside(c.rect, screens), c.inside)
            << c.rect.x() << "," << c.rect.y() << " " << c.rect.width() << "x" << c.rect.height();
    }
}

// A window no tile holds yet goes where its slot's tile would stand: three
// to a column from the primary screen's bottom-right corner.
TEST(MiniTiling, AWindowWithoutATileGoesToItsSlotsPlace) {
    ASSERT_TRUE(kit_test::display());
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget window;
    window.resize(0, 0);
    for (const int slot : {0, 4}) {
        placeMiniWindowAtSlot(&window, slot, nullptr);
        EXPECT_EQ(window.size(), kDefaultMiniTileSize) << slot;
        const int column = slot / 3;
        const int row = slot % 3;
        EXPECT_EQ(window.pos(), QPoint(area.right() - 301 - 302 * column, area.bottom() - 196 - 9 - 208 * row)) << slot;
    }
}

shared::streaming::ScreenSource screen(int32_t id, const wchar_t* name) {
    shared::streaming::ScreenSource s;
    s.id = id;
    s.current.width = 1920;
    s.current.height = 1080;
    s.identity.displayName = name;
    return s;
}

class MiniModeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kit_test::display());
        auto model = std::make_shared<client_core::video::VideoModel>(
            "dev-1", false, std::make_shared<client_core::video::testing::RecordingSessionPeer>());
        presenter_ = std::make_shared<VideoPresenter>(model, "dev-1", "Office");
        primary_ = openWindow(true, {screen(1, L"Left"), screen(2, L"Right")});
    }
    void TearDown() override {
        for (const QPointer<VideoMainWindow>& window : windows_) delete window.data();
    }

    VideoMainWindow* openWindow(bool primary, std::vector<shared::streaming::ScreenSource> screens) {
        auto* window = new VideoMainWindow("dev-1", "", 1);
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        if (primary) window->becomePrimary();
        window->setDeviceName("Office");
        window->attachPresenter(presenter_);
        window->applyScreenSources({}, screens);
        window->setGeometry(200, 150, 900, 560);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        windows_.push_back(window);
        return window;
    }

    // The primary's clone showing its right screen, shown; null (and a
    // failure) when it does not open.
    VideoMainWindow* openCloneOfRightScreen() {
        auto* clone = new VideoMainWindow("dev-1", "", 1);
        clone->setAttribute(Qt::WA_DeleteOnClose, false);
        windows_.push_back(clone);
        if (!primary_->clone(clone, {screen(2, L"Right"), QSize(900, 560)})) {
            ADD_FAILURE() << "the clone was refused";
            return nullptr;
        }
        clone->show();
        if (!QTest::qWaitForWindowExposed(clone)) {
            ADD_FAILURE() << "the clone was not exposed";
            return nullptr;
        }
        return clone;
    }
    // Turns the primary and then the clone mini, each until its toggle settled.
    void turnBothMini(VideoMainWindow* clone) {
        primary_->toggleMiniMode();
        ASSERT_TRUE(settled(primary_));
        clone->toggleMiniMode();
        ASSERT_TRUE(settled(clone));
    }
    // The tiles of two mini windows at the minimum size.
    static std::vector<QPoint> tilesOfTwo(const QRect& area) {
        return computeMiniTileLayout({{0, kMiniMinimumSize}, {1, kMiniMinimumSize}}, area);
    }

    static QString chromeText(VideoMainWindow* window) { return window->miniChrome()->nameLabel()->text(); }
    // A toggle settles after the event that made it: a request before that
    // is counted instead of handled.
    static bool settled(VideoMainWindow* window) {
        return kit_test::waitUntil([&] { return !window->isMiniToggleSettling(); });
    }

    // Whether the primary window, mini, sits on its tile at the mini size.
    bool primaryOnItsMiniTile() const {
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        const QPoint tile = computeMiniTileLayout({{0, kMiniMinimumSize}}, area)[0];
        return primary_->pos() == tile && primary_->size() == kMiniMinimumSize;
    }
    // Whether the window has reported the maximised state since this watch began.
    struct MaximisedWatch {
        explicit MaximisedWatch(QWindow* window) {
            QObject::connect(window, &QWindow::windowStateChanged, &context,
                             [this](Qt::WindowState state) { seen = seen || state == Qt::WindowMaximized; });
        }
        QObject context;
        bool seen = false;
    };

    std::shared_ptr<VideoPresenter> presenter_;
    VideoMainWindow* primary_ = nullptr;
    std::vector<QPointer<VideoMainWindow>> windows_;
};

TEST_F(MiniModeTest, EntersOnItsTileAndReturnsToItsFormerPlace) {
    const QRect before = primary_->geometry();
    primary_->toggleMiniMode();
    ASSERT_TRUE(primary_->isMiniMode());
    EXPECT_TRUE(primary_->miniChrome()->isVisible());
    EXPECT_FALSE(primary_->findChild<QWidget*>("VideoContentTitle")->isVisible());
    EXPECT_EQ(primary_->miniState().slotIndex, 0);
    EXPECT_EQ(chromeText(primary_), "Office");
    EXPECT_TRUE(primary_->miniChrome()->screenIcon()->currentImage().contains("logo_screen"))
        << primary_->miniChrome()->screenIcon()->currentImage().toStdString();
    EXPECT_TRUE(primary_->miniChrome()->switchScreenButton()->isVisibleTo(primary_->miniChrome()))
        << "two screens: the chrome can switch";
    // The window manager's late answer to an earlier request moves and
    // sizes the window off its tile; it goes back onto the tile.
    primary_->setGeometry(QRect(before.topLeft(), kMiniMinimumSize + QSize(60, 40)));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint tile = computeMiniTileLayout({{0, kMiniMinimumSize}}, area)[0];
    ASSERT_TRUE(kit_test::waitUntil([&] { return primary_->pos() == tile && primary_->size() == kMiniMinimumSize; }))
        << primary_->x() << "," << primary_->y() << " " << primary_->width() << "x" << primary_->height();

    primary_->onMiniSwitchScreenClicked();
    EXPECT_EQ(primary_->currentScreenId(), 2) << "the chrome walks the screens";

    ASSERT_TRUE(settled(primary_));
    primary_->toggleMiniMode();
    ASSERT_FALSE(primary_->isMiniMode());
    EXPECT_TRUE(primary_->findChild<QWidget*>("VideoContentTitle")->isVisible());
    ASSERT_TRUE(kit_test::waitUntil([&] { return primary_->geometry() == before; }));
}

// The screensaver settings box waiting for the private screen does not
// open over a mini window; in the full window it opens again.
TEST_F(MiniModeTest, TheScreensaverSettingsBoxDoesNotOpenOverAMiniWindow) {
    auto* content = primary_->findChild<VideoContentWindow*>("VideoContentWindow");
    ASSERT_NE(content, nullptr);
    content->requestPrivacyScreensaverDialogAfterPrivateScreen(false);
    ASSERT_TRUE(content->privacyDialogPending());
    primary_->toggleMiniMode();
    ASSERT_TRUE(primary_->isMiniMode());
    primary_->onPrivateScreenResponse(0, 0, 2, 2, 5);
    EXPECT_FALSE(content->privacyDialogPending());
    EXPECT_EQ(content->privacyChooser(), nullptr) << "no box over the mini window";

    ASSERT_TRUE(settled(primary_));
    primary_->toggleMiniMode();
    ASSERT_FALSE(primary_->isMiniMode());
    content->showPrivacyScreensaverSettings();
    EXPECT_NE(content->privacyChooser(), nullptr);
}

TEST_F(MiniModeTest, TwoRequestsBeforeTheToggleSettlesCancelOutAndThreeToggleOnce) {
    primary_->toggleMiniMode();
    primary_->toggleMiniMode();
    EXPECT_TRUE(primary_->isMiniMode()) << "the second request waits";
    ASSERT_TRUE(kit_test::waitUntil([&] { return !primary_->isMiniMode(); })) << "and then leaves again";
    ASSERT_TRUE(settled(primary_));
    primary_->toggleMiniMode();
    primary_->toggleMiniMode();
    primary_->toggleMiniMode();
    ASSERT_TRUE(settled(primary_));
    EXPECT_TRUE(primary_->isMiniMode());
}

TEST_F(MiniModeTest, AWindowEnteredFromFullScreenReturnsToItAndLaterToItsNormalPlace) {
    const QRect before = primary_->geometry();
    primary_->switchFullScreen();
    ASSERT_TRUE(kit_test::waitUntil([&] { return primary_->isFullScreen(); }));
    EXPECT_FALSE(primary_->findChild<QWidget*>("VideoContentTitle")->isVisible()) << "full screen has no title";
    primary_->toggleMiniMode();
    ASSERT_TRUE(primary_->isMiniMode());
    ASSERT_TRUE(kit_test::waitUntil([&] { return !primary_->isFullScreen(); }));
    ASSERT_TRUE(settled(primary_));
    primary_->toggleMiniMode();
    ASSERT_TRUE(kit_test::waitUntil([&] { return primary_->isFullScreen(); }));
    EXPECT_TRUE(primary_->isSessionFullScreen());
    primary_->switchFullScreen();
    ASSERT_TRUE(kit_test::waitUntil([&] { return primary_->geometry() == before; }))
        << primary_->x() << "," << primary_->y() << " " << primary_->width() << "x" << primary_->height();
    EXPECT_TRUE(primary_->findChild<QWidget*>("VideoContentTitle")->isVisible()) << "the title comes back";
}

TEST_F(MiniModeTest, AWindowMaximisedBeforeMiniModeComesBackMaximisedAndLaterToItsNormalPlace) {
    const QPoint before = primary_->geometry().topLeft();
    primary_->showMaximized();
    ASSERT_TRUE(kit_test::waitUntil([&] { return primary_->isMaximized(); }));
    primary_->toggleMiniMode();
    ASSERT_TRUE(primary_->isMiniMode());
    ASSERT_TRUE(kit_test::waitUntil([&] { return !primary_->isMaximized(); })) << "a mini window is not maximised";
    ASSERT_TRUE(settled(primary_));
    primary_->toggleMiniMode();
    ASSERT_FALSE(primary_->isMiniMode());
    ASSERT_TRUE(kit_test::waitUntil([&] { return primary_->isMaximized(); }));
    primary_->showNormal();
    EXPECT_TRUE(kit_test::waitUntil([&] { return !primary_->isMaximized() && primary_->geometry().topLeft() == before; }))
        << primary_->x() << "," << primary_->y() << " " << primary_->width() << "x" << primary_->height();
}

TEST_F(MiniModeTest, TwoMiniWindowsOfASessionAreTiledAndCloseUpWhenOneLeaves) {
    VideoMainWindow* clone = openCloneOfRightScreen();
    ASSERT_TRUE(clone);
    primary_->toggleMiniMode();
    ASSERT_TRUE(settled(primary_));
    clone->toggleMiniMode();
    ASSERT_TRUE(primary_->isMiniMode() && clone->isMiniMode());
    EXPECT_EQ(clone->miniState().slotIndex, 1);
    EXPECT_EQ(chromeText(clone), "Office-Right") << "a secondary window names its screen";
    EXPECT_TRUE(clone->miniChrome()->screenIcon()->currentImage().contains("real_screen"))
        << clone->miniChrome()->screenIcon()->currentImage().toStdString();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const std::vector<QPoint> tiles = tilesOfTwo(area);
    // Both windows stand on their tiles at the mini size before one leaves:
    // the close-up lays the tiles out by the windows' sizes.
    auto onTile = [](VideoMainWindow* window, QPoint tile) {
        return window->pos() == tile && window->size() == kMiniMinimumSize;
    };
    auto where = [](VideoMainWindow* window) {
        return QString("%1,%2 %3x%4").arg(window->x()).arg(window->y()).arg(window->width()).arg(window->height())
            .toStdString();
    };
    ASSERT_TRUE(kit_test::waitUntil([&] { return onTile(primary_, tiles[0]) && onTile(clone, tiles[1]); }))
        << "primary " << where(primary_) << " clone " << where(clone);
    if (const QByteArray shots = qgetenv("ORVO_SHOT_DIR"); !shots.isEmpty()) {
        QTest::qWait(150);
        QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromLocal8Bit(shots) + "/mini_windows_tiled.png");
    }

    ASSERT_TRUE(settled(primary_));
    primary_->toggleMiniMode();
    ASSERT_FALSE(primary_->isMiniMode());
    EXPECT_EQ(clone->miniState().slotIndex, 0) << "the other closes up";
    // and stays there once its own placement has settled (the window
    // manager's answers to its entry may come after the other one left).
    ASSERT_TRUE(kit_test::waitUntil([&] { return clone->miniGeometry().isValid() && onTile(clone, tiles[0]); }))
        << "clone " << where(clone);
}

// A mini clone that takes over as the session's primary window (the primary
// went) shows the primary's chrome: the device's name and a close button.
TEST_F(MiniModeTest, AMiniCloneTakingOverAsPrimaryShowsThePrimarysChrome) {
    VideoMainWindow* clone = openCloneOfRightScreen();
    ASSERT_TRUE(clone);
    turnBothMini(clone);
    ASSERT_EQ(clone->miniChrome()->closeToolTip(), ui_text::kBackToMainWindow);
    ASSERT_EQ(chromeText(clone), "Office-Right");

    primary_->requestCloseAsBusinessTransition();
    ASSERT_TRUE(clone->isPrimary());
    EXPECT_EQ(clone->miniChrome()->closeToolTip(), ui_text::kClose);
    EXPECT_EQ(chromeText(clone), "Office");
}

// The screen switch shows in a mini window with a second screen to switch
// to, and not in one that shows a single screen.
TEST_F(MiniModeTest, TheScreenSwitchShowsOnlyWithASecondScreen) {
    ASSERT_EQ(primary_->tabCount(), 2);
    primary_->toggleMiniMode();
    ASSERT_TRUE(settled(primary_));
    ASSERT_TRUE(primary_->isMiniMode());
    EXPECT_TRUE(primary_->miniChrome()->switchScreenButton()->isVisibleTo(primary_->miniChrome()));
    primary_->toggleMiniMode();
    ASSERT_TRUE(settled(primary_));

    // The clone takes the right screen along: each window shows one.
    VideoMainWindow* clone = openCloneOfRightScreen();
    ASSERT_TRUE(clone);
    ASSERT_EQ(primary_->tabCount(), 1);
    ASSERT_EQ(clone->tabCount(), 1);
    turnBothMini(clone);
    EXPECT_FALSE(primary_->miniChrome()->switchScreenButton()->isVisibleTo(primary_->miniChrome()));
    EXPECT_FALSE(clone->miniChrome()->switchScreenButton()->isVisibleTo(clone->miniChrome()));
}

// What the chrome shows follows the window while it is mini: a new name
// for the device, and a second screen to switch to.
TEST_F(MiniModeTest, TheChromeFollowsARenamedDeviceAndAnAddedScreen) {
    VideoMainWindow* clone = openCloneOfRightScreen();
    ASSERT_TRUE(clone);
    clone->toggleMiniMode();
    ASSERT_TRUE(settled(clone));
    ASSERT_TRUE(clone->isMiniMode());
    ASSERT_EQ(chromeText(clone), "Office-Right");
    ASSERT_FALSE(clone->miniChrome()->switchScreenButton()->isVisibleTo(clone->miniChrome()));

    clone->setDeviceName("Lab");
    EXPECT_EQ(chromeText(clone), "Lab-Right");
    clone->addScreenTab(screen(3, L"Third"));
    EXPECT_EQ(clone->tabCount(), 2);
    EXPECT_TRUE(clone->miniChrome()->switchScreenButton()->isVisibleTo(clone->miniChrome()));
}

// The real pointer's left button pressed on `window`'s mini chrome, moved
// by `by` and let go there.
bool dragMiniChrome(VideoMainWindow* window, QPoint by) {
    const auto moveTo = [](QPoint to) {
        return orvo_test::runProcess({"xdotool", "mousemove", "--sync", std::to_string(to.x()), std::to_string(to.y())})
                       .exitCode == 0 &&
               kit_test::waitUntil([&] { return QCursor::pos() == to; });
    };
    QWidget* grip = window->miniChrome()->nameLabel();
    const QPoint from = grip->mapToGlobal(QPoint(8, grip->height() / 2));
    const QPoint start = window->pos();
    if (!moveTo(from) || orvo_test::runProcess({"xdotool", "mousedown", "1"}).exitCode != 0) return false;
    // Each step waits for the window to follow, as a user's hand does.
    for (int step = 1; step <= 4; ++step) {
        if (!moveTo(from + by * step / 4)) return false;
        if (!kit_test::waitUntil([&] { return window->pos() == start + by * step / 4; })) return false;
    }
    if (orvo_test::runProcess({"xdotool", "mouseup", "1"}).exitCode != 0) return false;
    // The drag ends once the window lets the pointer go; a press sent before
    // Qt has passed that on to the X server still reaches this window.
    if (!kit_test::waitUntil([&] { return QWidget::mouseGrabber() != window; })) return false;
    QCoreApplication::processEvents();
    return true;
}

// The user drags a mini window by its chrome: dropped still over its tile
// it keeps the tile; dropped elsewhere it stays where it was dropped, off
// the tiles, and the session's other mini window closes up.
TEST_F(MiniModeTest, AMiniWindowDraggedOffItsTileStaysWhereDroppedAndTheOtherClosesUp) {
    VideoMainWindow* clone = openCloneOfRightScreen();
    ASSERT_TRUE(clone);
    ASSERT_NO_FATAL_FAILURE(turnBothMini(clone));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const std::vector<QPoint> tiles = tilesOfTwo(area);
    ASSERT_TRUE(kit_test::waitUntil([&] {
        return primary_->pos() == tiles[0] && clone->pos() == tiles[1] && primary_->miniGeometry().isValid() &&
               clone->miniGeometry().isValid();
    }));

    ASSERT_TRUE(dragMiniChrome(clone, QPoint(-20, 12)));
    ASSERT_TRUE(kit_test::waitUntil([&] { return clone->pos() == tiles[1] + QPoint(-20, 12); }))
        << clone->x() << "," << clone->y();
    EXPECT_FALSE(clone->miniState().detached) << "a drop still over its tile keeps the tile";
    EXPECT_EQ(clone->miniState().slotIndex, 1);

    const QPoint dropped = area.topLeft() + QPoint(80, 60);
    ASSERT_TRUE(dragMiniChrome(primary_, dropped - tiles[0]));
    ASSERT_TRUE(kit_test::waitUntil([&] { return primary_->miniState().detached; })) << "the drop keeps the tile";
    EXPECT_EQ(primary_->miniState().slotIndex, -1);
    EXPECT_EQ(clone->miniState().slotIndex, 0) << "the other closes up";
    const QPoint firstTile = computeMiniTileLayout({{0, kMiniMinimumSize}}, area)[0];
    EXPECT_TRUE(kit_test::waitUntil([&] { return clone->pos() == firstTile; })) << clone->x() << "," << clone->y();
    EXPECT_EQ(primary_->pos(), dropped) << "the dropped window stays where the user put it";
}

// A double click on the mini chrome asks for the maximised state as on the
// full title bar; a mini window refuses it and stays on its tile, its title
// bar still showing the normal state.
TEST_F(MiniModeTest, ADoubleClickOnTheMiniChromeLeavesTheWindowOnItsTile) {
    primary_->toggleMiniMode();
    ASSERT_TRUE(settled(primary_));
    const auto onTile = [&] { return primaryOnItsMiniTile(); };
    ASSERT_TRUE(kit_test::waitUntil(onTile));

    MaximisedWatch askedToMaximise(primary_->windowHandle());
    QWidget* grip = primary_->miniChrome()->nameLabel();
    const QPoint at = grip->mapToGlobal(QPoint(8, grip->height() / 2));
    ASSERT_EQ(orvo_test::runProcess({"xdotool", "mousemove", "--sync", std::to_string(at.x()), std::to_string(at.y()),
                                     "click", "--repeat", "2", "--delay", "60", "1"})
                  .exitCode,
              0);
    ASSERT_TRUE(kit_test::waitUntil([&] { return askedToMaximise.seen; })) << "the double click reached the window";
    ASSERT_TRUE(kit_test::waitUntil([&] {
        return !primary_->isMaximized() && primary_->windowHandle()->windowState() == Qt::WindowNoState && onTile();
    })) << primary_->x() << "," << primary_->y() << " " << primary_->width() << "x" << primary_->height();
    EXPECT_TRUE(primary_->isMiniMode());
    EXPECT_FALSE(primary_->isTitleBarMaximized());
}

// Maximised by the window manager rather than asked by the app, a mini
// window goes back to its tile all the same.
TEST_F(MiniModeTest, AMiniWindowTheWindowManagerMaximisesGoesBackToItsTile) {
    primary_->toggleMiniMode();
    ASSERT_TRUE(settled(primary_));
    const auto onTile = [&] { return primaryOnItsMiniTile(); };
    ASSERT_TRUE(kit_test::waitUntil(onTile));

    MaximisedWatch maximised(primary_->windowHandle());
    kit_test::askWindowManagerToMaximise(*primary_);
    ASSERT_TRUE(kit_test::waitUntil([&] { return maximised.seen; })) << "the window manager maximised the window";
    EXPECT_TRUE(kit_test::waitUntil([&] {
        return !primary_->isMaximized() && primary_->windowHandle()->windowState() == Qt::WindowNoState &&
               !kit_test::maximisedByWindowManager(*primary_) && onTile();
    })) << primary_->x() << "," << primary_->y() << " " << primary_->width() << "x" << primary_->height();
    EXPECT_TRUE(primary_->isMiniMode());
}

// A client core whose settings live in a home of the test's own, signed in
// as one user: the session windows find their stored places there.
struct ClientSettingsAtHand {
    QTemporaryDir home;
    orvo_test::ScopedEnvironment data{"XDG_DATA_HOME", (home.path() + "/data").toStdString()};
    orvo_test::ScopedEnvironment config{"XDG_CONFIG_HOME", (home.path() + "/config").toStdString()};
    orvo_test::QtUiDelegate delegate;
    client_core::ClientCore core{&delegate};
    ClientSettingsAtHand() { core.configStore()->setUserIdProvider([] { return std::string("u1"); }); }
};

// With the client's settings at hand, a mini window the user dragged off
// its tile comes back to that place the next time it turns mini, unless
// the place is no longer wholly on a screen: then it takes its tile.
TEST_F(MiniModeTest, AMiniWindowReturnsWhereTheUserLeftItWhileThatPlaceIsOnAScreen) {
    ClientSettingsAtHand settings;
    ASSERT_TRUE(settings.home.isValid());
    client_core::ClientCore& core = settings.core;
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint tile = computeMiniTileLayout({{0, kMiniMinimumSize}}, area)[0];
    const auto enterMini = [&] {
        ASSERT_TRUE(settled(primary_));
        primary_->toggleMiniMode();
        ASSERT_TRUE(settled(primary_));
        ASSERT_TRUE(primary_->isMiniMode());
    };
    const auto leaveMini = [&] {
        ASSERT_TRUE(settled(primary_));
        primary_->toggleMiniMode();
        ASSERT_TRUE(settled(primary_));
        ASSERT_FALSE(primary_->isMiniMode());
    };
    ASSERT_NO_FATAL_FAILURE(enterMini());
    ASSERT_TRUE(kit_test::waitUntil([&] { return primary_->pos() == tile && primary_->miniGeometry().isValid(); }));
    const QPoint dropped = area.topLeft() + QPoint(90, 70);
    ASSERT_TRUE(dragMiniChrome(primary_, dropped - tile));
    ASSERT_TRUE(kit_test::waitUntil([&] { return primary_->miniState().detached && primary_->pos() == dropped; }));

    ASSERT_NO_FATAL_FAILURE(leaveMini());
    ASSERT_NO_FATAL_FAILURE(enterMini());
    EXPECT_TRUE(kit_test::waitUntil([&] { return primary_->pos() == dropped; }))
        << "at " << primary_->x() << "," << primary_->y() << ", not where the user left it";
    EXPECT_TRUE(primary_->miniState().detached);

    // A place partly off every screen (a monitor gone since) is not used.
    ASSERT_NO_FATAL_FAILURE(leaveMini());
    auto prefs = core.configStore()->userDevicePreferences();
    ASSERT_TRUE(prefs.setMiniWindowGeometry("dev-1", "Left", {area.right() - 50, area.top() + 40, 290, 196, false}));
    ASSERT_NO_FATAL_FAILURE(enterMini());
    EXPECT_FALSE(primary_->miniState().detached);
    EXPECT_EQ(primary_->miniState().slotIndex, 0);
    EXPECT_TRUE(kit_test::waitUntil([&] { return primary_->pos() == tile; })) << primary_->x() << "," << primary_->y();
}

// Whether the window manager keeps `window` above the others (its
// _NET_WM_STATE holds the above atom).
bool keptAboveByWindowManager(const QWidget& window) {
    xcb_connection_t* connection = QX11Info::connection();
    const auto atom = [&](const char* name) {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, std::strlen(name), name), nullptr);
        const xcb_atom_t found = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return found;
    };
    const xcb_atom_t above = atom("_NET_WM_STATE_ABOVE");
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, static_cast<xcb_window_t>(window.winId()), atom("_NET_WM_STATE"),
                         XCB_ATOM_ATOM, 0, 64),
        nullptr);
    bool held = false;
    if (reply && above != XCB_ATOM_NONE) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        const int count = xcb_get_property_value_length(reply) / static_cast<int>(sizeof(xcb_atom_t));
        held = std::find(atoms, atoms + count, above) != atoms + count;
    }
    std::free(reply);
    return held;
}

// The pin keeps a mini window above the others and is remembered with its
// place: the next entry comes back pinned. Leaving mini mode lets go of it.
TEST_F(MiniModeTest, ThePinKeepsTheMiniWindowAboveAndIsRememberedWithItsPlace) {
    ClientSettingsAtHand settings;
    ASSERT_TRUE(settings.home.isValid());
    const auto stored = [&] {
        return settings.core.configStore()->userDevicePreferences().miniWindowGeometry("dev-1", "Left");
    };
    primary_->toggleMiniMode();
    ASSERT_TRUE(settled(primary_));
    ASSERT_TRUE(primary_->isMiniMode());
    EXPECT_FALSE(primary_->isPinnedOnTop()) << "a mini window starts unpinned";
    ASSERT_TRUE(kit_test::waitUntil([&] { return primary_->miniGeometry().isValid(); }));

    primary_->onMiniPinTopClicked();
    EXPECT_TRUE(primary_->isPinnedOnTop());
    EXPECT_EQ(primary_->miniChrome()->pinToolTip(), ui_text::kUnpin);
    EXPECT_TRUE(kit_test::waitUntil([&] { return keptAboveByWindowManager(*primary_); }));
    ASSERT_TRUE(stored().has_value());
    EXPECT_TRUE(stored()->pinned);
    EXPECT_EQ(QRect(stored()->x, stored()->y, stored()->width, stored()->height), primary_->frameGeometry());

    primary_->onMiniPinTopClicked();
    EXPECT_FALSE(primary_->isPinnedOnTop());
    EXPECT_EQ(primary_->miniChrome()->pinToolTip(), ui_text::kPinned);
    EXPECT_TRUE(kit_test::waitUntil([&] { return !keptAboveByWindowManager(*primary_); }));
    EXPECT_FALSE(stored()->pinned);

    primary_->onMiniPinTopClicked();
    ASSERT_TRUE(kit_test::waitUntil([&] { return keptAboveByWindowManager(*primary_); }));
    primary_->toggleMiniMode();
    ASSERT_TRUE(settled(primary_));
    ASSERT_FALSE(primary_->isMiniMode());
    EXPECT_FALSE(primary_->isPinnedOnTop());
    EXPECT_TRUE(kit_test::waitUntil([&] { return !keptAboveByWindowManager(*primary_); })) << "a normal window";

    primary_->toggleMiniMode();
    ASSERT_TRUE(settled(primary_));
    ASSERT_TRUE(primary_->isMiniMode());
    EXPECT_TRUE(primary_->isPinnedOnTop()) << "the remembered place comes back pinned";
    EXPECT_EQ(primary_->miniChrome()->pinToolTip(), ui_text::kUnpin);
    EXPECT_TRUE(kit_test::waitUntil([&] { return keptAboveByWindowManager(*primary_); }));

    // A pinned window's own box stands above the others too.
    primary_->onCloseBtnClicked();
    MiniMessageBox* box = primary_->miniConfirmBox();
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QTest::keyClick(box, Qt::Key_A);
    EXPECT_EQ(primary_->miniConfirmBox(), box) << "only Escape answers it";
    QTest::keyClick(box, Qt::Key_Escape);
    EXPECT_TRUE(kit_test::waitUntil([&] { return primary_->miniConfirmBox() == nullptr; }));
}

// The see-through look chosen in mini mode is stored for the device a moment
// after the wheel stops, and the next entry takes it; a normal window is
// opaque. A picture at its original size turns adaptive for mini mode and
// comes back at its original size.
TEST_F(MiniModeTest, TheMiniOpacityIsStoredForTheDeviceAndTheOriginalSizeComesBack) {
    ClientSettingsAtHand settings;
    ASSERT_TRUE(settings.home.isValid());
    const auto storedOpacity = [&] {
        return settings.core.configStore()->userDevicePreferences().miniWindowOpacity("dev-1");
    };
    presenter_->setVideoMode(0);
    ASSERT_EQ(presenter_->videoMode(), 0);
    primary_->toggleMiniMode();
    ASSERT_TRUE(settled(primary_));
    ASSERT_TRUE(primary_->isMiniMode());
    EXPECT_EQ(presenter_->videoMode(), 1) << "a mini window fits the picture";
    primary_->adjustMiniOpacityByWheel(-2);
    primary_->adjustMiniOpacityByWheel(-1);  // steps on from the look not yet stored
    EXPECT_NEAR(primary_->windowOpacity(), 0.85, 0.01);
    EXPECT_NEAR(storedOpacity(), 1.0, 0.001) << "stored once the wheel has stopped";
    EXPECT_TRUE(kit_test::waitUntil([&] { return std::abs(storedOpacity() - 0.85) < 0.001; })) << storedOpacity();

    primary_->toggleMiniMode();
    ASSERT_TRUE(settled(primary_));
    ASSERT_FALSE(primary_->isMiniMode());
    EXPECT_DOUBLE_EQ(primary_->windowOpacity(), 1.0);
    EXPECT_EQ(presenter_->videoMode(), 0) << "the original size comes back";

    primary_->toggleMiniMode();
    ASSERT_TRUE(settled(primary_));
    ASSERT_TRUE(primary_->isMiniMode());
    EXPECT_NEAR(primary_->windowOpacity(), 0.85, 0.01) << "the device's stored look";

    // Closing stores nothing that did not change meanwhile.
    settings.core.configStore()->userDevicePreferences().setMiniWindowOpacity("dev-1", 0.6);
    primary_->setAttribute(Qt::WA_DeleteOnClose, false);
    primary_->close();
    EXPECT_NEAR(storedOpacity(), 0.6, 0.001);
}

// A second request before the toggle settles leaves the window normal, also
// when the remembered mini place was being applied: that place's later steps
// do nothing to a window that is back to normal.
TEST_F(MiniModeTest, ARequestThatUndoesTheToggleKeepsTheRememberedMiniPlaceOffTheNormalWindow) {
    ClientSettingsAtHand settings;
    ASSERT_TRUE(settings.home.isValid());
    client_core::ClientCore& core = settings.core;
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect remembered(area.left() + 90, area.top() + 70, 300, 200);
    ASSERT_TRUE(core.configStore()->userDevicePreferences().setMiniWindowGeometry(
        "dev-1", "Left", {remembered.x(), remembered.y(), remembered.width(), remembered.height(), false}));

    primary_->toggleMiniMode();
    ASSERT_TRUE(primary_->isMiniMode());
    EXPECT_TRUE(primary_->miniState().detached) << "the remembered place applies";
    primary_->toggleMiniMode();
    ASSERT_TRUE(kit_test::waitUntil([&] { return !primary_->isMiniMode(); }));
    ASSERT_TRUE(settled(primary_));
    // Once the steps the remembered place posted have run, none of them has
    // taken the normal window for a mini one. Where the window manager puts
    // the window after two moves this quick is up to it, so the place
    // itself is not compared.
    QTest::qWait(50);
    EXPECT_FALSE(primary_->miniGeometry().isValid()) << "no mini place was taken from the normal window";
}

// Closing a tiled mini window frees its tile: the session's other mini
// window closes up into it.
TEST_F(MiniModeTest, ClosingATiledMiniWindowLetsTheOtherCloseUp) {
    VideoMainWindow* clone = openCloneOfRightScreen();
    ASSERT_TRUE(clone);
    ASSERT_NO_FATAL_FAILURE(turnBothMini(clone));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const std::vector<QPoint> tiles = tilesOfTwo(area);
    ASSERT_TRUE(kit_test::waitUntil([&] { return primary_->pos() == tiles[0] && clone->pos() == tiles[1]; }));

    ASSERT_TRUE(primary_->close());
    EXPECT_EQ(clone->miniState().slotIndex, 0);
    EXPECT_TRUE(kit_test::waitUntil([&] { return clone->pos() == tiles[0]; })) << clone->x() << "," << clone->y();
}

// The wheel over the mini chrome steps the mini window's see-through look
// by 5 % (never past opaque); over the picture it changes nothing.
TEST_F(MiniModeTest, TheWheelOverTheMiniChromeStepsTheWindowsOpacity) {
    primary_->toggleMiniMode();
    ASSERT_TRUE(settled(primary_));
    // Under load the window manager can still be placing the mini window:
    // aim where the X server has it, once Qt agrees.
    const auto wheelAt = [this](QWidget* widget, QPoint local, int button) {
        const auto placed = [&] { return kit_test::serverOrigin(*primary_) == primary_->mapToGlobal(QPoint()); };
        return kit_test::waitUntil(placed) &&
               kit_test::movePointer(kit_test::serverOrigin(*primary_) + widget->mapTo(primary_, local)) &&
               orvo_test::runProcess({"xdotool", "click", std::to_string(button)}).exitCode == 0;
    };
    QWidget* name = primary_->miniChrome()->nameLabel();
    const QPoint onName(8, name->height() / 2);
    ASSERT_TRUE(wheelAt(name, onName, 5));
    ASSERT_TRUE(wheelAt(name, onName, 5));
    EXPECT_TRUE(kit_test::waitUntil([&] { return std::abs(primary_->windowOpacity() - 0.9) < 0.01; }))
        << primary_->windowOpacity();
    ASSERT_TRUE(wheelAt(name, onName, 4));
    ASSERT_TRUE(wheelAt(name, onName, 4));
    ASSERT_TRUE(wheelAt(name, onName, 4));
    EXPECT_TRUE(kit_test::waitUntil([&] { return primary_->windowOpacity() > 0.99; })) << primary_->windowOpacity();
    EXPECT_DOUBLE_EQ(primary_->miniOpacity(), 1.0) << "never past opaque";

    const QPoint belowTheChrome(primary_->width() / 2, primary_->height() - 20);
    ASSERT_TRUE(wheelAt(primary_, belowTheChrome, 5));
    QTest::qWait(50);  // nothing to wait for: the picture's wheel goes to the peer
    EXPECT_DOUBLE_EQ(primary_->miniOpacity(), 1.0) << "a wheel over the picture";
}

// One device at a time may have mini windows: entering mini mode while
// another device's window is mini asks first, and a yes brings that one back.
TEST_F(MiniModeTest, AnotherDevicesMiniWindowReturnsOnlyOnceTheUserAgrees) {
    auto otherPresenter = std::make_shared<VideoPresenter>(
        std::make_shared<client_core::video::VideoModel>(
            "dev-2", false, std::make_shared<client_core::video::testing::RecordingSessionPeer>()),
        "dev-2", "Lab");
    auto* other = new VideoMainWindow("dev-2", "", 1);
    other->setAttribute(Qt::WA_DeleteOnClose, false);
    windows_.push_back(other);
    other->becomePrimary();
    other->attachPresenter(otherPresenter);
    std::vector<shared::streaming::ScreenSource> screens{screen(1, L"Main")};
    other->applyScreenSources({}, screens);
    other->setGeometry(300, 200, 900, 560);
    other->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(other));
    other->toggleMiniMode();
    ASSERT_TRUE(other->isMiniMode());

    const auto answer = [&](const char* button) {
        primary_->toggleMiniMode();
        ASSERT_TRUE(settled(primary_));
        VideoMessageFrame* frame = primary_->messageWindow();
        ASSERT_NE(frame, nullptr) << "asked first";
        auto* box = frame->findChild<VideoQuestionMessageBox*>();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->findChild<ui_kit::ThemedLabel*>("titleLabel")->text(), ui_text::kSwitchMiniWindowToThisDevice);
        QTest::mouseClick(box->findChild<QPushButton*>(button), Qt::LeftButton);
        ASSERT_TRUE(kit_test::waitUntil([&] { return primary_->messageWindow() == nullptr; }));
    };
    answer("cancelBtn");
    EXPECT_FALSE(primary_->isMiniMode());
    EXPECT_TRUE(other->isMiniMode()) << "cancel leaves the other device's window mini";

    answer("okBtn");
    EXPECT_TRUE(primary_->isMiniMode());
    EXPECT_FALSE(other->isMiniMode());
}

// A minimised mini window comes back with the toggle and stays mini.
TEST_F(MiniModeTest, TheToggleBringsBackAMinimisedMiniWindow) {
    primary_->toggleMiniMode();
    ASSERT_TRUE(settled(primary_));
    ASSERT_TRUE(primary_->isMiniMode());
    primary_->showMinimized();
    ASSERT_TRUE(kit_test::waitUntil([&] { return kit_test::iconifiedByWindowManager(*primary_); }));
    primary_->toggleMiniMode();
    EXPECT_TRUE(kit_test::waitUntil([&] { return !primary_->isMinimized() && primary_->isVisible(); }));
    EXPECT_TRUE(primary_->isMiniMode());
}

TEST_F(MiniModeTest, OnlyTheMiniConfirmBoxShowsInMiniMode) {
    QPointer<ui_kit::ToastWidget> before = primary_->showToast(0, "before", QString(), 30);
    ASSERT_TRUE(before);
    ASSERT_TRUE(kit_test::waitUntil([&] { return before && before->isVisible(); }));
    primary_->toggleMiniMode();
    ASSERT_TRUE(primary_->isMiniMode());
    EXPECT_TRUE(kit_test::waitUntil([&] { return !before || !before->isVisible(); })) << "a toast over a mini window";
    primary_->switchFullScreen();
    EXPECT_FALSE(primary_->isSessionFullScreen()) << "a mini window does not go full screen";
    EXPECT_EQ(primary_->showToast(0, "hidden", QString(), 3), nullptr);
    primary_->showErrorMessageBox("t", "c");
    EXPECT_EQ(primary_->messageWindow(), nullptr);
    primary_->showTypedMessageBox(MessageBoxHelper::kQuitControl, {});
    EXPECT_EQ(primary_->messageWindow(), nullptr) << "a box of a known type";
    primary_->showQuestionMessageBox("t", "c", "yes", "no", {}, {});
    EXPECT_EQ(primary_->messageWindow(), nullptr) << "a question";
    EXPECT_EQ(primary_->decideNoticePresentation(VideoMainWindow::NoticeKind::kMiniConfirmBox),
              VideoMainWindow::NoticePresentation::kShowInMiniMode);
}

// The mini title joins the device's name and the peer's screen name: both
// come from outside, so markup in them is shown as written and a picture
// it names is never loaded.
TEST_F(MiniModeTest, TheMiniTitleShowsNamesAsWrittenAndLoadsNoPictureTheyName) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString probe = QDir(dir.path()).filePath(QStringLiteral("probe.png"));
    QImage picture(300, 200, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(probe));
    orvo_test::FileOpenWatch watch(probe.toStdString());
    ASSERT_TRUE(watch.ok());
    const QString name = QStringLiteral("<u>O</u><img src=\"file://%1\">").arg(probe);
    const std::wstring screenName = name.toStdWString();
    VideoMainWindow* second = openWindow(false, {screen(2, screenName.c_str())});
    second->setDeviceName(name);
    second->toggleMiniMode();
    ASSERT_TRUE(settled(second));
    ASSERT_TRUE(second->isMiniMode());
    ui_kit::ThemedLabel* title = second->miniChrome()->nameLabel();
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    second->grab();
    QTest::qWait(20);
    EXPECT_FALSE(watch.opened()) << "the title loaded the picture its text names";
    EXPECT_TRUE(chromeText(second).startsWith(QStringLiteral("<u>"))) << chromeText(second).toStdString();
}

TEST_F(MiniModeTest, AMiniWindowAsksToQuitInItsOwnBoxNamingTheDeviceAsText) {
    // The box's two lines leave room for a name beside the short question
    // (the English one leaves only "…"): the test sets it, whatever texts
    // the tests before it installed.
    struct QuestionText {
        QString& text = const_cast<QString&>(ui_text::kAreYouSureYouWantToExit);
        const QString saved = text;
        QuestionText() { text = QStringLiteral("确定要退出与【%1】的远程连接吗？"); }
        ~QuestionText() { text = saved; }
    } question;
    primary_->setDeviceName("<b>Office</b>");
    VideoMessageBoxOptions options;
    primary_->showMiniConfirmMessageBox(MessageBoxHelper::kQuitControl, options, false);
    EXPECT_EQ(primary_->miniConfirmBox(), nullptr) << "only a mini window has one";

    primary_->toggleMiniMode();
    ASSERT_TRUE(primary_->isMiniMode());
    primary_->onCloseBtnClicked();
    MiniMessageBox* box = primary_->miniConfirmBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->titleLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(box->titleLabel()->text().contains("<b>Office</b>")) << box->titleLabel()->text().toStdString();
    EXPECT_EQ(primary_->minimumSize(), primary_->maximumSize()) << "the size is fixed while it asks";
    if (const QByteArray shots = qgetenv("ORVO_SHOT_DIR"); !shots.isEmpty()) {
        QTest::qWait(200);
        QGuiApplication::primaryScreen()
            ->grabWindow(0)
            .copy(primary_->frameGeometry())
            .save(QString::fromLocal8Bit(shots) + "/mini_quit_box.png");
    }
    QTest::keyClick(box, Qt::Key_Escape);
    ASSERT_TRUE(kit_test::waitUntil([&] { return primary_->miniConfirmBox() == nullptr; }));
    EXPECT_EQ(primary_->maximumSize(), kMiniMaximumSize);
    EXPECT_TRUE(primary_->isVisible()) << "cancel keeps the session";
}

// A mini window that leaves mini mode while its confirm box asks (another
// device took the mini window) takes the box with it, unanswered, and keeps
// the size limits of a normal window.
TEST_F(MiniModeTest, AMiniWindowLeavingMiniModeTakesItsConfirmBoxAlong) {
    const QRect before = primary_->geometry();
    primary_->toggleMiniMode();
    ASSERT_TRUE(settled(primary_));
    bool answered = false;
    VideoMessageBoxOptions options;
    options.title = "Office";
    options.onConfirm = [&] { answered = true; };
    options.onCancel = [&] { answered = true; };
    primary_->showMiniConfirmMessageBox(MessageBoxHelper::kQuitControl, options, false);
    QPointer<MiniMessageBox> box = primary_->miniConfirmBox();
    ASSERT_TRUE(box);
    ASSERT_TRUE(kit_test::waitUntil([&] { return box->isVisible(); }));

    restoreMiniWindowsOfOtherDevices("dev-2");
    ASSERT_FALSE(primary_->isMiniMode());
    EXPECT_EQ(primary_->miniConfirmBox(), nullptr);
    EXPECT_TRUE(kit_test::waitUntil([&] { return !box || !box->isVisible(); })) << "the box stayed on the screen";
    EXPECT_TRUE(kit_test::waitUntil([&] { return box.isNull(); }));
    EXPECT_FALSE(answered);
    EXPECT_EQ(primary_->minimumSize(), QSize(640, 360));
    EXPECT_GT(primary_->maximumWidth(), kMiniMaximumSize.width());
    EXPECT_TRUE(kit_test::waitUntil([&] { return primary_->geometry() == before; }))
        << primary_->width() << "x" << primary_->height();
}

// Without a compositing manager the box cannot be translucent: it paints
// the window beneath and dims it.
TEST(MiniMessageBox, WithoutCompositingItDimsThePictureOfTheWindowBeneath) {
    ASSERT_TRUE(kit_test::display());
    if (ui_kit::compositingActive()) GTEST_SKIP() << "a compositing manager shows the window beneath itself";
    QWidget window;
    window.resize(290, 196);
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, Qt::red);
    window.setPalette(palette);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    MiniMessageBox box("dev-1", MessageBoxHelper::kQuitControl, {}, false, &window);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    const QColor corner = box.grab().toImage().pixelColor(3, 3);
    EXPECT_EQ(corner.alpha(), 255);
    EXPECT_NEAR(corner.red(), 51, 2) << "red beneath black at 80%";
    EXPECT_EQ(corner.green(), 0);
}

// The close and pin buttons show the picture and tooltip of what they do
// now; hiding the chrome drops a hovered look.
TEST(MiniWindowChrome, ButtonsShowTheirCurrentActionAndHidingDropsTheHover) {
    ASSERT_TRUE(kit_test::display());
    const ui_text::testing::EnglishUiTexts english;
    MiniWindowChrome chrome(nullptr);
    chrome.resize(290, 36);
    // Every button starts in its usable look.
    const QList<ui_kit::SvgPushButton*> buttons = chrome.findChildren<ui_kit::SvgPushButton*>();
    ASSERT_EQ(buttons.size(), 5);
    for (ui_kit::SvgPushButton* button : buttons) {
        EXPECT_TRUE(button->isIconEnabled());
        EXPECT_TRUE(button->currentImage().endsWith("_normal.svg")) << button->currentImage().toStdString();
    }
    for (const bool returnToMain : {true, false}) {
        chrome.setReturnToMainWindow(returnToMain);
        EXPECT_EQ(chrome.closeButton()->currentImage().contains("return_main_window"), returnToMain);
        EXPECT_EQ(chrome.closeToolTip(), returnToMain ? ui_text::kBackToMainWindow : ui_text::kClose);
        EXPECT_EQ(chrome.closeButton()->toolTipText(), chrome.closeToolTip());
    }
    for (const bool pinned : {true, false}) {
        chrome.setPinned(pinned);
        EXPECT_EQ(chrome.pinButton()->currentImage().contains("pinned"), pinned);
        EXPECT_EQ(chrome.pinToolTip(), pinned ? ui_text::kUnpin : ui_text::kPinned);
    }

    chrome.move(100, 100);
    ASSERT_TRUE(kit_test::movePointer(QPoint(20, 20)));  // off the chrome, whatever the last test left
    chrome.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chrome));
    ui_kit::SvgPushButton* close = chrome.closeButton();
    const QString resting = close->currentImage();
    ASSERT_TRUE(kit_test::movePointer(close->mapToGlobal(close->rect().center())));
    ASSERT_TRUE(kit_test::waitUntil([&] { return close->currentImage() != resting; }));
    chrome.hide();
    EXPECT_EQ(close->currentImage(), resting) << "hovered when shown again";
}

// The screen icon 2 in and 4 before the name; at the right end the pin, 2,
// leaving mini mode, 6, minimise and close. The switch-screen button
// follows the name, 8 after its end, the dot of a separator 4 after it.
TEST(MiniWindowChrome, TheRowKeepsItsButtonsInPlaceAndTheSwitchAfterTheName) {
    ASSERT_TRUE(kit_test::display());
    const ui_text::testing::EnglishUiTexts english;
    MiniWindowChrome chrome(nullptr);
    chrome.resize(290, 32);
    chrome.move(100, 100);
    chrome.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chrome));
    EXPECT_EQ(chrome.height(), 32);
    const QList<ui_kit::SvgPushButton*> buttons = chrome.findChildren<ui_kit::SvgPushButton*>();
    ASSERT_EQ(buttons.size(), 5);
    EXPECT_EQ(chrome.screenIcon()->geometry(), QRect(2, 2, 28, 28));
    EXPECT_EQ(chrome.nameLabel()->geometry(), QRect(34, 4, 128, 24));
    std::vector<QRect> rightEnd;
    for (const ui_kit::SvgPushButton* button : buttons) {
        if (button != chrome.switchScreenButton()) rightEnd.push_back(button->geometry());
    }
    std::sort(rightEnd.begin(), rightEnd.end(), [](const QRect& a, const QRect& b) { return a.x() < b.x(); });
    EXPECT_EQ(rightEnd, (std::vector<QRect>{{162, 0, 28, 32}, {192, 0, 28, 32}, {226, 0, 32, 32}, {258, 0, 32, 32}}));
    EXPECT_EQ(chrome.pinButton()->x(), 162);
    EXPECT_EQ(chrome.closeButton()->x(), 258);

    chrome.setDeviceName("Office");
    chrome.setSwitchScreenVisible(true);
    const QFontMetrics metrics(chrome.nameLabel()->font());
    const int end = metrics.horizontalAdvance("Office");
    EXPECT_TRUE(chrome.separator()->isVisible());
    EXPECT_EQ(chrome.separator()->geometry(), QRect(34 + end + 4, 13, 1, 6));
    EXPECT_EQ(chrome.switchScreenButton()->geometry(), QRect(34 + end + 8, 0, 28, 32));

    // A long name leaves the switch its 36 pixels of the label.
    const QString longName(60, QLatin1Char('W'));
    chrome.setDeviceName(longName);
    EXPECT_EQ(chrome.nameLabel()->text(), metrics.elidedText(longName, Qt::ElideMiddle, 128 - 36));
    EXPECT_EQ(chrome.switchScreenButton()->x(), 34 + 128 - 36 + 8);
    chrome.setSwitchScreenVisible(false);
    EXPECT_FALSE(chrome.separator()->isVisible());
    EXPECT_FALSE(chrome.switchScreenButton()->isVisible());
    EXPECT_EQ(chrome.nameLabel()->text(), metrics.elidedText(longName, Qt::ElideMiddle, 128)) << "the whole label";
}

// The screen icon names the screen's kind; each button, left to right,
// names its action and raises its own signal only; the row is painted in
// the chrome's grey.
TEST(MiniWindowChrome, EachPieceNamesAndDoesItsOwnThing) {
    ASSERT_TRUE(kit_test::display());
    const ui_text::testing::EnglishUiTexts english;
    MiniWindowChrome chrome(nullptr);
    chrome.resize(290, 32);
    EXPECT_TRUE(chrome.screenIcon()->currentImage().contains("logo_screen")) << "the logo at first";
    const struct {
        bool logo;
        bool virtualScreen;
        const char* icon;
    } icons[] = {{false, true, "virtual_screen"}, {false, false, "real_screen"}, {true, true, "logo_screen"}};
    for (const auto& c : icons) {
        chrome.hideScreenIcon();
        EXPECT_TRUE(chrome.screenIcon()->isHidden());
        chrome.setScreenIcon(c.logo, c.virtualScreen);
        EXPECT_FALSE(chrome.screenIcon()->isHidden()) << c.icon;
        EXPECT_TRUE(chrome.screenIcon()->currentImage().contains(c.icon)) << c.icon;
    }

    chrome.move(100, 100);
    chrome.setSwitchScreenVisible(true);
    chrome.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chrome));
    std::vector<ui_kit::SvgPushButton*> buttons;
    for (auto* button : chrome.findChildren<ui_kit::SvgPushButton*>()) buttons.push_back(button);
    std::sort(buttons.begin(), buttons.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
    ASSERT_EQ(buttons.size(), 5u);
    ASSERT_EQ(buttons[0], chrome.switchScreenButton());
    std::vector<QString> fired;
    const std::pair<void (MiniWindowChrome::*)(), QString> actions[] = {
        {&MiniWindowChrome::sigSwitchScreenClicked, ui_text::kSwitchMonitor},
        {&MiniWindowChrome::sigPinTopClicked, ui_text::kPinned},
        {&MiniWindowChrome::sigExitMiniClicked, ui_text::kExitMiniWindow},
        {&MiniWindowChrome::sigMinClicked, ui_text::kMinimize},
        {&MiniWindowChrome::sigCloseClicked, ui_text::kClose},
    };
    for (const auto& [signal, name] : actions) {
        QObject::connect(&chrome, signal, [&fired, name = name] { fired.push_back(name); });
    }
    for (size_t i = 0; i < buttons.size(); ++i) {
        EXPECT_EQ(buttons[i]->toolTipText(), actions[i].second);
        fired.clear();
        QTest::mouseClick(buttons[i], Qt::LeftButton);
        EXPECT_EQ(fired, std::vector<QString>{actions[i].second});
    }
    EXPECT_EQ(chrome.grab().toImage().pixelColor(32, 16), ui_kit::themeColor(client::theme::kFillCoolGray));
}

TEST(MiniMessageBox, EachButtonShowsItsOwnTextOrTheUsualOne) {
    ASSERT_TRUE(kit_test::display());
    const ui_text::testing::EnglishUiTexts english;
    VideoMessageBoxOptions options;
    options.title = "Office";
    MiniMessageBox usual("dev-1", MessageBoxHelper::kQuitControl, options, false, nullptr);
    EXPECT_EQ(usual.findChild<QPushButton*>("MiniMessageBoxOkBtn")->text(), ui_text::kOK);
    EXPECT_EQ(usual.findChild<QPushButton*>("MiniMessageBoxCancelBtn")->text(), ui_text::kCancel);
    options.confirmText = "Quit";
    options.cancelText = "Stay";
    MiniMessageBox named("dev-1", MessageBoxHelper::kQuitControl, options, true, nullptr);
    EXPECT_EQ(named.findChild<QPushButton*>("MiniMessageBoxOkBtn")->text(), "Quit");
    EXPECT_EQ(named.findChild<QPushButton*>("MiniMessageBoxCancelBtn")->text(), "Stay");

    // Where each part sits on its panel, the panel in the middle of the box.
    const auto place = [](const QWidget& box, const char* name) {
        const auto* child = box.findChild<QWidget*>(name);
        return child ? child->geometry() : QRect();
    };
    const auto panelOf = [](QWidget& box) {
        box.layout()->activate();
        return box.findChild<QWidget*>("MiniMessageBoxTitle")->parentWidget()->geometry();
    };
    EXPECT_EQ(panelOf(named), QRect((290 - 240) / 2, (196 - 68) / 2, 240, 68));
    EXPECT_EQ(place(named, "MiniMessageBoxTitle"), QRect(0, 0, 240, 20));
    EXPECT_EQ(place(named, "MiniMessageBoxOkBtn"), QRect(0, 36, 116, 32));
    EXPECT_EQ(place(named, "MiniMessageBoxCancelBtn"), QRect(124, 36, 116, 32));
    EXPECT_EQ(named.findChild<QWidget*>("MiniMessageBoxCheckAll"), nullptr) << "the compact box asks nothing more";

    const QRect title = place(usual, "MiniMessageBoxTitle");
    EXPECT_EQ(title.topLeft(), QPoint(0, 0));
    EXPECT_EQ(title.width(), 208);
    EXPECT_EQ(title.height() % 20, 0) << "20 pixels a line";
    const int checkTop = title.height() + 12;
    EXPECT_EQ(place(usual, "MiniMessageBoxCheckAll"), QRect(70, checkTop, 16, 16));
    EXPECT_EQ(place(usual, "MiniMessageBoxNeverShow").topLeft(), QPoint(90, checkTop - 1));
    EXPECT_EQ(place(usual, "MiniMessageBoxNeverShow").height(), 16);
    const int buttonsTop = std::max(84, checkTop + 32);
    EXPECT_EQ(place(usual, "MiniMessageBoxOkBtn"), QRect(2, buttonsTop, 96, 32));
    EXPECT_EQ(place(usual, "MiniMessageBoxCancelBtn"), QRect(110, buttonsTop, 96, 32));
    const int panelHeight = buttonsTop + 32;
    EXPECT_EQ(panelOf(usual), QRect((290 - 208) / 2, (196 - panelHeight) / 2, 208, panelHeight));
}

TEST(MiniMessageBox, DoNotShowAgainCountsOnlyWhenConfirmed) {
    ASSERT_TRUE(kit_test::display());
    struct Case {
        const char* name;
        int ticks;
        const char* button;
        std::vector<bool> stored;
    };
    for (const Case& c : {Case{"ticked and confirmed", 1, "MiniMessageBoxOkBtn", {true}},
                          Case{"ticked and cancelled", 1, "MiniMessageBoxCancelBtn", {}},
                          Case{"ticked twice and confirmed", 2, "MiniMessageBoxOkBtn", {false}}}) {
        std::vector<bool> stored;
        int confirmed = 0;
        VideoMessageBoxOptions options;
        options.title = "Office";
        options.onConfirm = [&] { ++confirmed; };
        options.onNeverShowConfirmed = [&](bool never) { stored.push_back(never); };
        MiniMessageBox box("dev-1", MessageBoxHelper::kQuitControl, options, false, nullptr);
        // The text beside the box ticks it too.
        for (int i = 0; i < c.ticks; ++i) {
            QTest::mouseClick(box.findChild<QWidget*>("MiniMessageBoxNeverShow"), Qt::LeftButton);
        }
        EXPECT_EQ(box.neverShowChecked(), c.ticks % 2 == 1) << c.name;
        box.findChild<QPushButton*>(c.button)->click();
        EXPECT_EQ(stored, c.stored) << c.name;
        EXPECT_EQ(confirmed, std::string(c.button) == "MiniMessageBoxOkBtn" ? 1 : 0) << c.name;
    }
}

}  // namespace
}  // namespace client_ui::video_ui
