// The content window inside a real session window on the test display: the
// picture fitted, shown at original size with scroll bars, zoomed and
// cropped; crop offsets kept per screen; the session menu and the floating
// ball of full screen.
#include "client_ui/shell/features/video_ui/video_content_window.h"

#include "client_core/video/model/submodel/recording_session_peer.h"
#include "client_core/video/model/video_screen_state.h"
#include "client_core/video/presenter/video_presenter.h"
#include "client_ui/application/ui_text/testing/english_ui_texts.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/video_ui/custom_scroll_area.h"
#include "client_ui/shell/features/video_ui/menus/video_menu.h"
#include "client_ui/shell/features/video_ui/tests/configure_answers.h"
#include "client_ui/shell/features/video_ui/tests/test_screens.h"
#include "client_ui/shell/features/video_ui/video_main_window.h"
#include "client_ui/shell/features/video_ui/video_widget.h"
#include "client_ui/uikit/boxes/message_boxes.h"
#include "client_ui/uikit/controls/toast_widget.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/menu/custom_menu.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "tests/support/temp_dir.h"
#include "utils/log/log_test_util.h"

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace client_ui::video_ui {
namespace {

void shoot(const char* name) {
    const QByteArray folder = qgetenv("ORVO_SHOT_DIR");
    if (folder.isEmpty()) return;
    // A window resized just now is painted at its new size before the grab.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->isVisible()) top->repaint();
    }
    QApplication::primaryScreen()->grabWindow(0).save(QString("%1/%2.png").arg(QString::fromLocal8Bit(folder), name));
}

using content_test::ConfigureAnswers;

class VideoContentWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kit_test::display()) GTEST_SKIP() << "no X display";
        static orvo_test::TempDir cache;
        ui_kit::CustomMenu::setCacheDirectory(QString::fromStdString(cache.path().string()));
        ui_kit::CustomMenu::setAnimationDurations(0, 0);
        peer_->peerPlatform = 8;
        model_ = std::make_shared<client_core::video::VideoModel>("dev-1", false, peer_);
        presenter_ = std::make_shared<VideoPresenter>(model_, "dev-1", "Office PC");
        window_ = new VideoMainWindow("dev-1", "Office PC", 1);
        window_->becomePrimary();
        ASSERT_TRUE(window_->attachPresenter(presenter_));
        window_->resize(1000, 640);
        window_->move(100, 100);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
        content_ = window_->findChild<VideoContentWindow*>("VideoContentWindow");
        ASSERT_NE(content_, nullptr);
        // The peer's three 1920x1080 screens arrive, each with its tab; the
        // first is shown, and the window takes its aspect ratio.
        std::vector<shared::streaming::ScreenSource> screens;
        for (int id = 0; id < 3; ++id) screens.push_back(test_screens::screen(id));
        presenter_->screenState()->mergeScreenState(screens);
        window_->applyScreenSources({}, screens);
        ASSERT_EQ(content_->currentScreenId(), 0);
        fittedAtFirstScreen_ =
            kit_test::waitUntil([&] { return content_->height() == sixteenByNine(content_->width()); });
        settle();
    }
    void TearDown() override {
        if (window_) {
            delete window_;
        }
    }
    // Runs the deferred layout passes.
    void settle() { QTest::qWait(30); }
    static int sixteenByNine(int width) { return int(std::floor(width * 9.0 / 16.0)); }
    // Where the session's input puts a point of the shown screen's surface
    // on the remote screen of 1920x1080, within half a pixel.
    void expectRemotePoint(QPoint local, QPointF remote) const {
        const auto mapped = model_->inputModel()->mapAnnotationPoint(content_->currentScreenId(), local.x(), local.y(),
                                                                     model_->isControlledVersion4Plus(), "test");
        ASSERT_TRUE(mapped) << local.x() << "," << local.y();
        EXPECT_NEAR(mapped->first * 1920, remote.x(), 0.5) << local.x() << "," << local.y();
        EXPECT_NEAR(mapped->second * 1080, remote.y(), 0.5) << local.x() << "," << local.y();
    }

    ui_text::testing::EnglishUiTexts english_;
    bool fittedAtFirstScreen_ = false;

    std::shared_ptr<client_core::video::testing::RecordingSessionPeer> peer_ =
        std::make_shared<client_core::video::testing::RecordingSessionPeer>();
    std::shared_ptr<client_core::video::VideoModel> model_;
    std::shared_ptr<VideoPresenter> presenter_;
    VideoMainWindow* window_ = nullptr;
    VideoContentWindow* content_ = nullptr;
};

TEST_F(VideoContentWindowTest, FitShowsTheWholePictureWithoutScrollBars) {
    content_->showScreen(0, 1920, 1080);
    settle();
    QAbstractScrollArea* area = content_->scrollArea();
    EXPECT_EQ(area->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(area->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    VideoWidget* surface = content_->videoWidget();
    EXPECT_EQ(surface->geometry(), QRect(QPoint(0, 0), area->viewport()->size()));
    EXPECT_EQ(content_->cropRect(), QRect(QPoint(0, 0), area->viewport()->size()));
    // The picture keeps its aspect and is centred.
    const QRect picture = surface->contentRect();
    EXPECT_NEAR(double(picture.width()) / picture.height(), 16.0 / 9.0, 0.01);
    EXPECT_TRUE(picture.width() == surface->width() || picture.height() == surface->height());
    EXPECT_NEAR(picture.center().x(), surface->width() / 2, 1);
    // The peer's input maps the picture's corners onto the remote screen's.
    expectRemotePoint(picture.topLeft(), QPointF(0, 0));
    expectRemotePoint(picture.bottomRight() + QPoint(1, 1), QPointF(1920, 1080));
    shoot("content_fit");
}

// A viewport with no width or no height (the area squeezed to a line) is
// not laid out: the crop stays that of the last real size.
TEST_F(VideoContentWindowTest, AViewportWithoutWidthOrHeightKeepsTheLastCrop) {
    content_->showScreen(0, 1920, 1080);
    settle();
    const QRect crop = content_->cropRect();
    ASSERT_FALSE(crop.isEmpty());
    QAbstractScrollArea* area = content_->scrollArea();
    const QSize full = area->size();
    const QSize sizes[] = {{0, full.height()}, {full.width(), 0}};
    for (const QSize& size : sizes) {
        area->resize(size);
        orvo_test::StderrCapture capture;
        content_->updateVideoLayout(false, "test");
        const std::string logged = capture.finish();
        EXPECT_NE(logged.find("video_layout result=ignored reason=invalid_viewport source=test"), std::string::npos)
            << size.width() << "x" << size.height() << "\n" << logged;
        EXPECT_EQ(content_->cropRect(), crop) << size.width() << "x" << size.height();
        area->resize(full);
    }
}

// The window takes the aspect ratio of its first remote screen and of a
// new resolution of the screen it shows: a too tall content keeps its
// width, a too wide one its height; the title bar stays on top of it.
TEST_F(VideoContentWindowTest, ANewResolutionOfAnotherAspectFitsTheWindowToIt) {
    const ConfigureAnswers answers(window_->winId());
    const int title = window_->visibleTitleHeight();
    ASSERT_GT(title, 0);
    // Opened at 1000x640 (taller than 16:9), fitted at the first screen.
    EXPECT_TRUE(fittedAtFirstScreen_) << content_->width() << "x" << content_->height();
    EXPECT_EQ(content_->width(), 1000);
    EXPECT_EQ(window_->size(), QSize(1000, sixteenByNine(1000) + title));

    const QSize fitted = content_->size();
    const QSize wide(int(std::floor(1280.0 / 1024.0 * fitted.height())), fitted.height());
    content_->showScreen(0, 1280, 1024);
    EXPECT_TRUE(kit_test::waitUntil([&] { return content_->size() == wide; }))
        << content_->width() << "x" << content_->height();
    EXPECT_EQ(window_->size(), QSize(wide.width(), wide.height() + title));
    shoot("content_fitted_to_aspect");

    const QSize tall(wide.width(), sixteenByNine(wide.width()));
    content_->showScreen(0, 1920, 1080);
    EXPECT_TRUE(kit_test::waitUntil([&] { return content_->size() == tall; }))
        << content_->width() << "x" << content_->height();
    EXPECT_EQ(window_->size(), QSize(tall.width(), tall.height() + title));

    // The same resolution again and another screen (tab clicks) keep a size
    // the user chose. The user resizes a window the window manager has
    // sized; a late answer to an earlier fit would undo the resize for a
    // moment.
    ASSERT_TRUE(answers.waitFor(window_->size())) << answers.last().width() << "x" << answers.last().height();
    window_->resize(900, 600);
    ASSERT_TRUE(answers.waitFor(QSize(900, 600))) << answers.last().width() << "x" << answers.last().height();
    content_->showScreen(0, 1920, 1080);
    content_->showScreen(1, 1280, 1024);
    QApplication::processEvents();
    EXPECT_EQ(window_->size(), QSize(900, 600));
}

// Only the resolution of a screen this window has a tab for is applied;
// one that is applied is logged with the sizes it was laid out in.
TEST_F(VideoContentWindowTest, OnlyAShownScreensResolutionIsAppliedAndLogged) {
    const QSize windowSize = window_->size();
    const QRect crop = content_->cropRect();
    {
        orvo_test::StderrCapture capture;
        content_->setVideoResolution(7, 1280, 1024, 1280, 1024);  // no tab, unknown to the peer
        content_->setVideoResolution(7, 0, 1024, 0, 1024);        // not shown: not even a warning
        content_->setVideoResolution(-1, 1280, 1024, 1280, 1024);  // no screen at all
        const std::string logged = capture.finish();
        EXPECT_EQ(logged.find("resolution_applied"), std::string::npos) << logged;
        EXPECT_EQ(logged.find("invalid_size"), std::string::npos) << logged;
    }
    QApplication::processEvents();
    EXPECT_EQ(content_->currentScreenId(), 0);
    EXPECT_EQ(content_->cropRect(), crop);
    EXPECT_EQ(window_->size(), windowSize);

    orvo_test::StderrCapture capture;
    content_->setVideoResolution(0, 0, 1080, 0, 1080);
    content_->setVideoResolution(1, 2560, 1440, 5120, 2880);
    const std::string logged = capture.finish();
    EXPECT_NE(logged.find("video_resolution result=ignored reason=invalid_size width=0 height=1080"), std::string::npos)
        << logged;
    EXPECT_EQ(content_->currentScreenId(), 1);
    // The remote cursor is scaled by the peer's own size of the screen.
    EXPECT_EQ(content_->videoWidget()->videoResolution(), QSize(5120, 2880));
    const QSize viewport = content_->scrollArea()->viewport()->size();
    const std::string applied =
        QString(
            "video_layout stage=resolution_applied screen_id=1 mode=1 pixel_width=2560 pixel_height=1440 "
            "peer_width=5120 peer_height=2880 window_width=%1 window_height=%2 viewport_width=%3 "
            "viewport_height=%4 content_width=%5 content_height=%6 resizable=1")
            .arg(window_->width())
            .arg(window_->height())
            .arg(viewport.width())
            .arg(viewport.height())
            .arg(content_->width())
            .arg(content_->height())
            .toStdString();
    EXPECT_NE(logged.find(applied), std::string::npos) << logged;

    // No height is refused as no width is; one pixel each way is a picture.
    orvo_test::StderrCapture edges;
    content_->setVideoResolution(1, 2560, 0, 5120, 0);
    EXPECT_EQ(content_->videoWidget()->videoResolution(), QSize(5120, 2880));
    content_->setVideoResolution(1, 1, 1, 3, 2);
    const std::string edgesLogged = edges.finish();
    EXPECT_NE(edgesLogged.find("invalid_size width=2560 height=0"), std::string::npos) << edgesLogged;
    EXPECT_EQ(edgesLogged.find("invalid_size width=1 height=1"), std::string::npos) << edgesLogged;
    EXPECT_EQ(content_->videoWidget()->videoResolution(), QSize(3, 2));
}

TEST_F(VideoContentWindowTest, OriginalSizeScrollsAndZoomCropsAroundTheAnchor) {
    content_->showScreen(0, 1920, 1080);
    presenter_->setVideoMode(0);
    settle();
    QAbstractScrollArea* area = content_->scrollArea();
    ASSERT_EQ(area->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    ASSERT_EQ(area->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // The kit's thin bars: the layout leaves room for exactly their width.
    EXPECT_EQ(area->objectName(), QStringLiteral("VideoCustomScrollArea"));
    const int bar = CustomScrollArea::scrollBarExtent();
    const QSize view(area->width() - bar, area->height() - bar);
    EXPECT_EQ(area->viewport()->size(), view);
    EXPECT_EQ(area->verticalScrollBar()->width(), bar);
    EXPECT_EQ(area->horizontalScrollBar()->height(), bar);
    EXPECT_EQ(content_->videoWidget()->size(), view);
    EXPECT_EQ(content_->cropRect(), QRect(QPoint(0, 0), view));
    EXPECT_EQ(area->horizontalScrollBar()->maximum(), 1920 - view.width());
    EXPECT_EQ(area->verticalScrollBar()->maximum(), 1080 - view.height());
    EXPECT_EQ(area->horizontalScrollBar()->pageStep(), view.width());
    EXPECT_EQ(area->verticalScrollBar()->pageStep(), view.height());

    // Scrolling moves the crop and translates the picture, nothing else.
    area->horizontalScrollBar()->setValue(300);
    area->verticalScrollBar()->setValue(100);
    EXPECT_EQ(content_->cropOffset(), QPoint(300, 100));
    EXPECT_FLOAT_EQ(content_->videoWidget()->videoTransform().transX, -300.f);
    EXPECT_FLOAT_EQ(content_->videoWidget()->videoTransform().transY, -100.f);
    // The hand drags the picture: the crop moves against the drag.
    content_->scrollBy(QPoint(50, 20));
    EXPECT_EQ(content_->cropOffset(), QPoint(250, 80));
    content_->scrollBy(QPoint(-50, -20));
    EXPECT_EQ(content_->cropOffset(), QPoint(300, 100));
    expectRemotePoint(QPoint(0, 0), QPointF(300, 100));
    expectRemotePoint(QPoint(view.width(), view.height()), QPointF(300 + view.width(), 100 + view.height()));
    shoot("content_original_size");

    // Zooming in keeps the frame point under the anchor.
    const QPoint anchor(200, 150);
    const double frameX = (anchor.x() + 300) / 1.0;
    content_->setZoomAnchor(anchor);
    content_->setViewingZoom(2.0);
    settle();
    EXPECT_DOUBLE_EQ(content_->zoomScale(), 2.0);
    EXPECT_NEAR((anchor.x() + content_->cropOffset().x()) / 2.0, frameX, 1.0);
    EXPECT_EQ(area->horizontalScrollBar()->maximum(), 3840 - view.width());
    EXPECT_FLOAT_EQ(content_->videoWidget()->videoTransform().xScale, 2.f);
    // The bars say where the crop lies.
    EXPECT_EQ(area->horizontalScrollBar()->value(), content_->cropOffset().x());
    EXPECT_EQ(area->verticalScrollBar()->value(), content_->cropOffset().y());
    shoot("content_zoom");

    // A step without an anchor keeps the frame point in the view's middle.
    const double middleX = (view.width() / 2 + content_->cropOffset().x()) / 2.0;
    const double middleY = (view.height() / 2 + content_->cropOffset().y()) / 2.0;
    content_->setViewingZoom(3.0);
    settle();
    EXPECT_NEAR((view.width() / 2 + content_->cropOffset().x()) / 3.0, middleX, 1.0);
    EXPECT_NEAR((view.height() / 2 + content_->cropOffset().y()) / 3.0, middleY, 1.0);

    content_->setViewingZoom(9.0);  // held at the maximum
    EXPECT_DOUBLE_EQ(content_->zoomScale(), 4.0);

    // A picture wider than the view but lower needs the horizontal bar only.
    content_->viewActualSize();
    EXPECT_DOUBLE_EQ(content_->zoomScale(), 1.0);
    content_->showScreen(0, 1920, 300);
    settle();
    EXPECT_EQ(area->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(area->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

TEST_F(VideoContentWindowTest, EachScreenKeepsItsCropUntilActualSize) {
    presenter_->setVideoMode(0);
    content_->showScreen(1, 1920, 1080);
    settle();
    content_->scrollArea()->horizontalScrollBar()->setValue(250);
    content_->showScreen(2, 2560, 1440);
    settle();
    EXPECT_EQ(content_->cropOffset(), QPoint(0, 0));
    content_->showScreen(1, 1920, 1080);
    settle();
    EXPECT_EQ(content_->cropOffset().x(), 250);

    content_->showScreen(1, 0, 1080);  // ignored
    EXPECT_EQ(content_->cropOffset().x(), 250);
    content_->showScreen(2, 2560, 1440);
    settle();
    content_->scrollArea()->horizontalScrollBar()->setValue(100);
    content_->showScreen(1, 1920, 1080);
    settle();
    content_->viewActualSize();
    EXPECT_EQ(content_->cropOffset(), QPoint(0, 0));
    // Every screen's crop goes back to its corner.
    content_->showScreen(2, 2560, 1440);
    settle();
    EXPECT_EQ(content_->cropOffset(), QPoint(0, 0));
}

TEST_F(VideoContentWindowTest, MenuOpensFromTheWindowAndTheBallInFullScreen) {
    content_->showScreen(0, 1920, 1080);
    setVideoMenuModalForTesting(false);
    content_->showMenu(content_->mapToGlobal(QPoint(content_->width() - 20, 10)));
    QMenu* menu = nullptr;
    ASSERT_TRUE(kit_test::waitUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* m = qobject_cast<QMenu*>(w); m && m->property("is_video_menu").toBool() && m->isVisible()) {
                menu = m;
            }
        }
        return menu != nullptr;
    }));
    QTest::qWait(50);
    shoot("content_menu");
    Q_EMIT content_->sigCloseMenu();
    delete menu;
    setVideoMenuModalForTesting(true);

    // Full screen waits for the session's screens (the fixture's).
    content_->switchFullScreen();
    ASSERT_TRUE(kit_test::waitUntil([&] { return window_->isFullScreen(); }));
    ASSERT_TRUE(kit_test::waitUntil([&] { return content_->floatingBall()->isVisible(); }));
    // Without a stored place the ball docks at the top of the screen.
    EXPECT_EQ(content_->floatingBall()->collapseState(), 3);
    EXPECT_EQ(content_->floatingBall()->y(), window_->screen()->geometry().top());
    QTest::qWait(50);
    shoot("content_full_screen_ball");
    content_->switchFullScreen();
    ASSERT_TRUE(kit_test::waitUntil([&] { return !window_->isFullScreen(); }));
    EXPECT_TRUE(kit_test::waitUntil([&] { return !content_->floatingBall()->isVisible(); }, 10000));
}

// The title's "Control Center" button opens the menu again at its next
// click once the menu has closed, however the menu was closed.
TEST_F(VideoContentWindowTest, TheMenuButtonOpensTheMenuAtEachClick) {
    content_->showScreen(0, 1920, 1080);
    auto* button = window_->findChild<QPushButton*>("menuBtn");
    ASSERT_NE(button, nullptr);
    int opened = 0;
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* m = qobject_cast<QMenu*>(w); m && m->property("is_video_menu").toBool() && m->isVisible()) {
                ++opened;
                m->close();
            }
        }
    });
    closer.start();
    for (int click = 1; click <= 3; ++click) {
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(kit_test::waitUntil([&] { return opened == click; })) << "click " << click;
        EXPECT_FALSE(button->isChecked());
        QTest::qWait(150);  // past the button's pause after a menu
    }
}

TEST_F(VideoContentWindowTest, PrivateScreenResultsToastAndOpenAWaitingScreensaverBox) {
    // The controlled side has not switched its private screen on yet: the
    // settings box waits for its success.
    content_->requestPrivacyScreensaverDialogAfterPrivateScreen(true);
    EXPECT_TRUE(content_->privacyDialogPending());
    window_->onPrivateScreenResponse(0, 10001, 0, 2, 5);
    EXPECT_FALSE(content_->privacyDialogPending());
    EXPECT_EQ(content_->privacyDialogsOpened(), 0);
    ASSERT_NE(content_->toast(), nullptr);
    EXPECT_EQ(content_->toast()->textLabel()->text(),
              "Privacy screen not supported on remote device (system version too old).");

    content_->requestPrivacyScreensaverDialogAfterPrivateScreen(false);
    window_->onPrivateScreenResponse(0, 0, 2, 2, 6);
    EXPECT_EQ(content_->privacyDialogsOpened(), 1);
    EXPECT_FALSE(content_->privacyDialogPending());
    EXPECT_EQ(content_->toast()->textLabel()->text(), "Black Screen Protection enabled for Host Device Privacy Mode");
    // A later result opens nothing more.
    window_->onPrivateScreenResponse(0, 0, 2, 2, 7);
    EXPECT_EQ(content_->privacyDialogsOpened(), 1);
}

// The waiting settings box belongs to the screensaver coming on: another
// success (the peer's own state report, the answer to a display-off
// request sent before) leaves it waiting instead of opening it over a
// private screen that is not the screensaver.
TEST_F(VideoContentWindowTest, AWaitingScreensaverBoxOpensOnlyOnceTheScreensaverIsOn) {
    content_->requestPrivacyScreensaverDialogAfterPrivateScreen(true);
    ASSERT_TRUE(content_->privacyDialogPending());
    struct Result {
        const char* what;
        int currentType;
        int requestedType;
        quint64 requestId;
    };
    for (const Result& r : {Result{"state report, off", 0, 0, 0}, Result{"display off answered", 3, 3, 8}}) {
        window_->onPrivateScreenResponse(0, 0, r.currentType, r.requestedType, r.requestId);
        EXPECT_EQ(content_->privacyDialogsOpened(), 0) << r.what;
        EXPECT_TRUE(content_->privacyDialogPending()) << r.what;
    }
    window_->onPrivateScreenResponse(0, 0, 2, 2, 9);
    EXPECT_EQ(content_->privacyDialogsOpened(), 1);
    EXPECT_FALSE(content_->privacyDialogPending());
}

TEST_F(VideoContentWindowTest, StatisticsBallFollowsTheNetworkStatusSwitch) {
    content_->showScreen(0, 1920, 1080);
    ConnectionStatistics report;
    report.protocol = L"udp";
    report.candidate_type = L"relay";
    MediaStreamStatistics stream;
    stream.screen_index = 0;
    stream.render_framerate = 60;
    stream.band_width = 2500000;
    stream.current_delay = 180;
    stream.current_packet_loss_rate = 0.0001;
    report.media_streams.push_back(stream);

    window_->updateStatistics(report);
    EXPECT_EQ(content_->statisticsBall(), nullptr);  // switched off
    window_->showNetworkStatus(true);
    window_->updateStatistics(report);
    window_->onUpdateConnectSeconds(90061);
    ASSERT_NE(content_->statisticsBall(), nullptr);
    EXPECT_TRUE(content_->statisticsBall()->isVisible());
    EXPECT_EQ(content_->statisticsBall()->label("timeLabel")->text(), "25:01:01");
    window_->onUpdateConnectSeconds(-5);
    EXPECT_EQ(content_->statisticsBall()->label("timeLabel")->text(), "00:00:00") << "never before the start";
    window_->onUpdateConnectSeconds(90061);
    EXPECT_EQ(content_->statisticsBall()->label("protocalLabel")->text(), "UDP relay");
    EXPECT_EQ(content_->statisticsBall()->label("currentDelayLabel")->text(), "180 ms");
    EXPECT_EQ(content_->statisticsBall()->label("currentDelayLabel")->textColor(),
              client::theme::kTextPerformanceDanger);
    QTest::qWait(50);
    shoot("content_statistics_ball");
    window_->showNetworkStatus(false);
    EXPECT_EQ(content_->statisticsBall(), nullptr);
    // A mini window has no ball, whatever the figures.
    window_->showNetworkStatus(true);
    content_->hideOverlaysForMiniMode();
    content_->updateStatisticsBall(StatisticsBallData{});
    EXPECT_EQ(content_->statisticsBall(), nullptr);
    content_->restoreOverlaysFromMiniMode();
}

// The figures are those of the screen whose tab is selected, even while the
// content still shows another screen.
TEST_F(VideoContentWindowTest, StatisticsAreTakenForTheSelectedTabsScreen) {
    content_->showScreen(1, 1920, 1080);
    ASSERT_EQ(content_->currentScreenId(), 1);
    ASSERT_EQ(window_->currentScreenId(), 0);
    ConnectionStatistics report;
    report.protocol = L"udp";
    report.candidate_type = L"relay";
    MediaStreamStatistics stream;
    stream.screen_index = 0;
    stream.current_delay = 180;
    report.media_streams.push_back(stream);

    window_->showNetworkStatus(true);
    window_->updateStatistics(report);
    ASSERT_NE(content_->statisticsBall(), nullptr);
    EXPECT_EQ(content_->statisticsBall()->label("currentDelayLabel")->text(), "180 ms");
}

TEST_F(VideoContentWindowTest, VirtualScreenRemovalAsksWithThePeersNameAsPlainText) {
    content_->showRemoveVirtualDisplayMessageBox(3, "<b>Virtual</b>");
    ASSERT_NE(content_->removalBox(), nullptr);
    auto* box = content_->removalBox()->findChild<ui_kit::CommandMessageBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->titleLabel()->text(), "Are you sure you want to delete <b>Virtual</b>?");
    EXPECT_EQ(box->titleLabel()->textFormat(), Qt::PlainText);
    Q_EMIT box->sigCancelClicked();
    Q_EMIT box->sigCloseWindow();
    EXPECT_TRUE(kit_test::waitUntil([&] { return content_->removalBox() == nullptr; }));
    EXPECT_TRUE(presenter_->pendingVirtualDisplayDeletes().empty());
}

// A window whose session is gone still tells a private screen result as a
// current peer would: the display it turned off is named.
TEST(VideoContentWindowAlone, WithoutASessionAPrivateScreenResultIsToldAsByACurrentPeer) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    const ui_text::testing::EnglishUiTexts english;
    VideoMainWindow window("dev-1", "Office PC", 1);
    window.becomePrimary();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* content = window.findChild<VideoContentWindow*>("VideoContentWindow");
    ASSERT_NE(content, nullptr);
    content->onPrivateScreenUpdated(0, 0, 3, 3, 1);
    ASSERT_NE(content->toast(), nullptr);
    EXPECT_EQ(content->toast()->textLabel()->text(), ui_text::kHostDeviceDisplayTurnedOffUsingVirtual);
}

// Each toast kind has its own look, and the logs and reports name each peer
// platform by its own name.
TEST(VideoContentWindowAlone, EachToastKindAndPeerPlatformHasItsOwnName) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    VideoMainWindow window("dev-1", "Office PC", 1);
    auto* content = window.findChild<VideoContentWindow*>("VideoContentWindow");
    ASSERT_NE(content, nullptr);
    const std::pair<int, ui_kit::ToastType> kinds[] = {{1, ui_kit::ToastType::kInfo},
                                                       {2, ui_kit::ToastType::kWarning},
                                                       {3, ui_kit::ToastType::kCritical},
                                                       {0, ui_kit::ToastType::kNoIcon},
                                                       {4, ui_kit::ToastType::kNoIcon}};
    for (const auto& [kind, type] : kinds) {
        content->showToast(kind, QStringLiteral("kind %1").arg(kind), 3);
        ASSERT_NE(content->toast(), nullptr) << kind;
        EXPECT_EQ(content->toast()->toastType(), type) << kind;
    }

    const std::pair<int, std::string> platforms[] = {{1, "windows"}, {4, "macos"},  {8, "linux"},
                                                     {51, "vivir_idizavi"}, {0, "unknown"}, {2, "unknown"},
                                                     {9, "unknown"}, {50, "unknown"}, {52, "unknown"}};
    for (const auto& [platform, name] : platforms) {
        EXPECT_EQ(VideoContentWindow::platformName(platform), name) << platform;
    }
}

}  // namespace
}  // namespace client_ui::video_ui
