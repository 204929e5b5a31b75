// The statistics ball, the delay-reason notice and the title bar's two
// panels in a real session window over the real presenter and a recording
// peer: reports of the window's own screen reach them, the panels open
// from the title bar's icons with the mouse (and again once closed), and
// the privacy panel's controls each send the controlled side their own
// request, as do the session menu's privacy modes; the menus offer only
// what the window reaches and come one at a time.
#include "client_core/connection/engine_events.h"
#include "client_ui/shell/features/video_ui/menus/video_menu.h"
#include "client_ui/shell/features/video_ui/panels/delay_reason_window.h"
#include "client_ui/shell/features/video_ui/panels/privacy_panel.h"
#include "client_ui/shell/features/video_ui/panels/session_panels.h"
#include "client_ui/shell/features/video_ui/panels/statistics_ball_widget.h"
#include "client_ui/shell/features/video_ui/panels/statistics_panel.h"
#include "client_ui/shell/features/video_ui/panels/title_status_widgets.h"
#include "client_ui/shell/features/video_ui/tab_elements/tab_item.h"
#include "client_ui/shell/features/video_ui/tab_elements/tab_widget.h"
#include "client_ui/shell/features/video_ui/tests/content_session_fixture.h"
#include "client_ui/shell/features/video_ui/title_bar/video_content_title.h"
#include "client_ui/uikit/buttons/svg_select_change_button.h"
#include "client_ui/uikit/buttons/toggle_switch.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/uikit/controls/combo_box.h"
#include "client_ui/uikit/controls/toast_widget.h"
#include "client_ui/uikit/labels/single_line_label.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/menu/custom_menu.h"
#include "client_ui/uikit/menu/widgets/menu_item_widget.h"
#include "client_ui/uikit/tests/screen_probe.h"

#include <QApplication>
#include <QCursor>
#include <QDateTime>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidgetAction>

#include <algorithm>
#include <functional>
#include <limits>

namespace client_ui::video_ui {
namespace {

ConnectionStatistics reportFor(int screen, uint32_t reason) {
    ConnectionStatistics report;
    report.protocol = L"udp";
    report.candidate_type = L"relay";
    report.remote_ip = L"10.0.0.7";
    report.local_ip = L"10.0.0.3";
    MediaStreamStatistics stream;
    stream.screen_index = screen;
    stream.render_framerate = 60;
    stream.band_width = 2500000;
    stream.current_delay = 180;
    stream.frame_total_delay = 42;
    stream.current_packet_loss_rate = 0.0001;
    stream.encoder_impl = L"hardware";
    stream.abnormal_code = reason;
    report.media_streams.push_back(stream);
    return report;
}

// Picks `row` of the privacy panel's type combo in its list, clicked once
// the list has faded in.
void pickPrivacyType(PrivacyPanel* panel, int row) {
    ui_kit::LegacyComboBox* combo = panel->typeCombo();
    combo->showPopup();
    QWidget* popup = combo->list()->window();
    ASSERT_TRUE(kit_test::waitUntil([&] { return popup->isVisible() && popup->windowOpacity() == 1.0; }));
    const QRect place = combo->list()->visualRect(combo->model()->index(row, 0));
    QTest::mouseClick(combo->list()->viewport(), Qt::LeftButton, {}, place.center());
}

class ContentPanelsTest : public content_test::ContentSessionTest {
protected:
    void SetUp() override {
        ContentSessionTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        content_->showScreen(1, 1920, 1080);
        title_ = window_->findChild<VideoContentTitle*>("VideoContentTitle");
        ASSERT_NE(title_, nullptr);
        window_->activateWindow();
        ASSERT_TRUE(kit_test::waitUntil([&] { return window_->isActiveWindow(); }));
    }
    // A left click on a title-bar icon, as the user makes it.
    void clickIcon(QWidget* status) {
        auto* button = status->findChild<ui_kit::SvgSelectChangeButton*>();
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }
    // The privacy panel of a peer that offers the private screen and muting,
    // opened from its title-bar icon.
    void openPrivacyPanel(PrivacyPanel** panel) {
        qz_pb::FeatureFlag flags;
        flags.set_ff_system_metrics(3);
        flags.set_ff_private_screen(2);
        flags.set_ff_simple_action(qz_pb::FF_SIMPLE_ACTION_MUTING);
        peer_->setPeerFlags(flags);
        clickIcon(title_->privacyStatus());
        *panel = content_->sessionPanels()->privacyPanel();
        ASSERT_NE(*panel, nullptr);
        ASSERT_TRUE(kit_test::waitUntil([&] { return (*panel)->isVisible(); }));
    }
    VideoContentTitle* title_ = nullptr;
};

TEST_F(ContentPanelsTest, OnlyReportsOfTheShownScreenFeedTheBallAtTheBottomRight) {
    window_->showNetworkStatus(true);
    window_->updateStatistics(reportFor(2, 0));
    EXPECT_EQ(content_->statisticsBall(), nullptr) << "another screen's report";

    window_->updateStatistics(reportFor(1, 0));
    StatisticsBallWidget* ball = content_->statisticsBall();
    ASSERT_NE(ball, nullptr);
    EXPECT_TRUE(ball->isVisible());
    EXPECT_EQ(ball->label("frameRateContent")->text(), "60 fps");
    const QPoint corner = content_->mapToGlobal(QPoint(content_->width(), content_->height()));
    EXPECT_EQ(ball->geometry().topLeft(), corner - QPoint(12 + ball->width(), 80 + ball->height()));
    EXPECT_EQ(title_->connectionStatus()->signalLevel(), 2) << "180 ms is a poor link";
    // The connected time turns red while the engine reports the stream
    // abnormal, and back once it no longer does.
    auto timeColour = [&] { return ball->label("timeLabel")->textColor(); };
    EXPECT_EQ(timeColour(), client::theme::kTextWhiteAlpha179);
    window_->updateStatistics(reportFor(1, 3));
    EXPECT_EQ(timeColour(), client::theme::kTextPerformanceDanger);
    window_->updateStatistics(reportFor(1, 0));
    EXPECT_EQ(timeColour(), client::theme::kTextWhiteAlpha179);

    // Not while the controlled side cannot be controlled, and hidden while
    // the window is minimised.
    window_->showMinimized();
    ASSERT_TRUE(kit_test::waitUntil([&] { return kit_test::iconifiedByWindowManager(*window_); }));
    EXPECT_FALSE(ball->isVisible());
    window_->showNormal();
    ASSERT_TRUE(kit_test::waitUntil([&] { return ball->isVisible(); }));
    content_->closeStatisticsBall();
    content_->setControllable(false);
    window_->updateStatistics(reportFor(1, 0));
    EXPECT_EQ(content_->statisticsBall(), nullptr);
}

// A device whose network status was never switched shows it: the first
// report of the shown screen brings the ball.
TEST_F(ContentPanelsTest, TheBallShowsUnlessTheDevicesNetworkStatusWasSwitchedOff) {
    window_->updateStatistics(reportFor(1, 0));
    ASSERT_NE(content_->statisticsBall(), nullptr);
    EXPECT_TRUE(content_->statisticsBall()->isVisible());
}

// The ball names the picture quality the session runs at.
TEST_F(ContentPanelsTest, TheBallNamesThePictureQualityInUse) {
    model_->parseStreamCapability(
        R"({"frame_quality_capability":[{"chroma_sampling":1,"max_frame_quality":4,"result":0,"bit_depth":8,)"
        R"("video_codec":2,"max_width":3840,"max_height":2160}]})");
    window_->showNetworkStatus(true);
    struct Row {
        int level;
        const char* shown;
    };
    for (const Row& row : {Row{0, "1080P"}, Row{2, "2K"}, Row{3, "4K"}, Row{0, "1080P"}}) {
        SCOPED_TRACE(row.shown);
        ASSERT_TRUE(presenter_->changeVideoQuality(1, row.level, 0));
        window_->updateStatistics(reportFor(1, 0));
        StatisticsBallWidget* ball = content_->statisticsBall();
        ASSERT_NE(ball, nullptr);
        EXPECT_EQ(ball->label("pictureQualityContent")->text(), QString::fromLatin1(row.shown));
    }
    // The qualities the session may be left at otherwise: the standard one,
    // automatic at the level it picked, and a bitrate of the user's own.
    struct StateRow {
        int quality;
        int autoLevel;
        int bitrate;
        const char* shown;
    };
    for (const StateRow& row : {StateRow{1, 0, 0, "480P"}, StateRow{4, 1, 0, "480P auto"},
                                StateRow{4, 3, 0, "4K auto"}, StateRow{4, 4, 0, "auto"}, StateRow{4, -1, 0, "auto"},
                                StateRow{5, 0, 8000000, "8 Mbps"}, StateRow{6, 0, 0, "auto"}}) {
        SCOPED_TRACE(row.shown);
        presenter_->screenState()->setCurrentVideoQuality(row.quality, row.autoLevel);
        if (row.bitrate) presenter_->screenState()->setCurrentVideoQualityBitrate(row.quality, row.bitrate);
        window_->updateStatistics(reportFor(1, 0));
        EXPECT_EQ(content_->statisticsBall()->label("pictureQualityContent")->text(), QString::fromLatin1(row.shown));
    }
}

// The session window with its statistics on, on either desktop: the ball at
// the bottom right of the picture shows its panel whole (without a
// compositing manager as if over black, with one blended over the picture)
// and the figures of the last report on it, also after the next report and
// after the session window moved.
TEST_F(ContentPanelsTest, TheBallOverThePictureShowsItsPanelAndLastFiguresOnEitherDesktop) {
    window_->showNetworkStatus(true);
    for (const bool composited : {false, true}) {
        SCOPED_TRACE(composited);
        kit_test::Compositor compositor(composited);
        ASSERT_TRUE(compositor.ok()) << "no xcompmgr";
        window_->updateStatistics(reportFor(1, 0));
        StatisticsBallWidget* ball = content_->statisticsBall();
        ASSERT_NE(ball, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(ball));
        // What the picture shows where the ball lies: once the ball has left
        // the screen, Qt has had the exposures its leaving brought (and
        // painted what they uncovered), and the screen there shows what the
        // session window holds (with a compositing manager, once it has
        // drawn that place again).
        const auto pictureBeneath = [&] {
            const QRect area(kit_test::serverOrigin(*ball), ball->size());
            ball->hide();
            EXPECT_TRUE(kit_test::waitUntil([&] { return !kit_test::shownOnServer(*ball); })) << "the ball stayed";
            QGuiApplication::sync();
            EXPECT_TRUE(kit_test::waitUntil([&] {
                return kit_test::screenImage(area) == kit_test::windowImage(*window_, area);
            })) << "the ball's place did not show the session window";
            const QImage picture = kit_test::screenImage(area);
            ball->show();
            return picture;
        };
        QImage picture = pictureBeneath();
        const auto misdrawn = [&] { return kit_test::misdrawnPixels(*ball, picture, composited, true); };
        EXPECT_TRUE(compositor.waitUntilShown([&] { return misdrawn() == 0; })) << "shown: " << misdrawn();
        window_->updateStatistics(reportFor(1, 0));
        EXPECT_TRUE(compositor.waitUntilShown([&] { return misdrawn() == 0; })) << "next report: " << misdrawn();
        kit_test::saveScreenShot(*window_, composited ? "session_statistics_compositor.png"
                                                      : "session_statistics_no_compositor.png",
                                 0);
        const QPoint before = kit_test::serverOrigin(*ball);
        window_->move(window_->pos() + QPoint(60, 40));
        ASSERT_TRUE(kit_test::waitUntil([&] { return kit_test::serverOrigin(*ball) != before; }));
        picture = pictureBeneath();
        EXPECT_TRUE(compositor.waitUntilShown([&] { return misdrawn() == 0; })) << "moved: " << misdrawn();
        content_->closeStatisticsBall();
        window_->move(window_->pos() - QPoint(60, 40));
    }
}

TEST_F(ContentPanelsTest, TheSignalIconOpensTheStatisticsPanelWithTheEnginesFigures) {
    window_->updateStatistics(reportFor(1, 0));
    clickIcon(title_->connectionStatus());
    StatisticsPanel* panel = content_->sessionPanels()->statisticsPanel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(kit_test::waitUntil([&] { return panel->isVisible(); }));
    window_->updateStatistics(reportFor(1, 0));
    EXPECT_EQ(panel->titleText(), ui_text::kNetworkLatency1Ms.arg(180));
    EXPECT_EQ(panel->valueOf(ui_text::kFrameRate)->text(), "60 fps");
    EXPECT_EQ(panel->valueOf(ui_text::kClientDeviceIP)->text(), "10.0.0.7");
    EXPECT_EQ(panel->signalIndex(), 2);
    content_test::shootScreen("content_statistics_panel", {panel});
    panel->close();
    EXPECT_FALSE(panel->isVisible());
}

TEST_F(ContentPanelsTest, ADelayPastTheIntRangeStillShowsAPoorLinkInTheTitle) {
    const struct {
        double delay;
        int level;
    } cases[] = {{3e9, 2},
                 {std::numeric_limits<double>::infinity(), 2},
                 {1e300, 2},
                 {-5, 0},
                 {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const auto& c : cases) {
        ConnectionStatistics report = reportFor(1, 0);
        report.media_streams[0].current_delay = c.delay;
        window_->updateStatistics(report);
        EXPECT_EQ(title_->connectionStatus()->signalLevel(), c.level) << c.delay;
    }
    // A report without the shown screen's stream leaves its level alone.
    window_->updateStatistics(reportFor(1, 0));
    ASSERT_EQ(title_->connectionStatus()->signalLevel(), 2);
    ConnectionStatistics other = reportFor(2, 0);
    other.media_streams[0].current_delay = 10;
    content_->sessionPanels()->onStatistics(other, 1);
    EXPECT_EQ(title_->connectionStatus()->signalLevel(), 2);
}

// The panel's figures from the engine's report of one screen: a stalled
// renderer still reads one frame a second, a LAN link says so whatever
// candidate carried it, and a report without the screen gives nothing.
TEST(StatisticsPanelData, TakesTheFiguresOfItsOwnScreen) {
    struct Case {
        const char* name;
        int screen;
        int frameRate;
        bool lan;
        bool found;
        int shownFrameRate;
        std::string connectionType;
    };
    const Case cases[] = {
        {"a relayed screen", 1, 60, false, true, 60, "relay"},
        {"a stalled renderer", 1, 0, false, true, 1, "relay"},
        {"a LAN link", 1, 30, true, true, 30, "LAN"},
        {"another screen's report", 2, 60, false, false, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectionStatistics report = reportFor(1, 0);
        report.media_streams[0].render_framerate = c.frameRate;
        report.is_lan_connection = c.lan;
        report.media_streams[0].codec = L"H.265";
        report.media_streams[0].decoder_impl = L"software";
        report.media_streams[0].capture_impl = L"pipewire";
        StatisticsPanelData data;
        ASSERT_EQ(statisticsPanelDataFrom(report, c.screen, &data), c.found);
        if (!c.found) continue;
        EXPECT_EQ(data.frameRate, c.shownFrameRate);
        EXPECT_EQ(data.connectionType, c.connectionType);
        EXPECT_EQ(data.peerAddress, "10.0.0.7");
        EXPECT_EQ(data.localAddress, "10.0.0.3");
        EXPECT_EQ(data.networkDelay, 180);
        EXPECT_EQ(data.frameDelay, 42);
        EXPECT_EQ(data.bitRate, 2500000);
        EXPECT_EQ(data.lossRate, 0.0001);
        EXPECT_EQ(data.protocol, "udp");
        EXPECT_EQ(data.codingMode, "H.265");
        EXPECT_EQ(data.encoderKind, "hardware");
        EXPECT_EQ(data.decoderKind, "software");
        EXPECT_EQ(data.captureMethod, "pipewire");
        // The worse of the delay's level (180 ms, poor) and the loss's (good).
        EXPECT_EQ(data.signalLevel, 2);
    }
}

// The signal bars take the worse of the delay's level and the loss's.
TEST(StatisticsPanelData, TheSignalLevelIsTheWorseOfDelayAndLoss) {
    const struct {
        int delay;
        double loss;
        int level;
    } cases[] = {{40, 0.0001, 0}, {40, 0.12, 2}, {40, 0.06, 1}, {120, 0.12, 2}, {120, 0.0001, 1}};
    for (const auto& c : cases) {
        ConnectionStatistics report = reportFor(1, 0);
        report.media_streams[0].current_delay = c.delay;
        report.media_streams[0].current_packet_loss_rate = c.loss;
        StatisticsPanelData data;
        ASSERT_TRUE(statisticsPanelDataFrom(report, 1, &data));
        EXPECT_EQ(data.signalLevel, c.level) << c.delay << " ms, loss " << c.loss;
    }
}

// The connected time as the title shows it, with a count the engine got
// wrong kept within what the clock can show.
TEST_F(ContentPanelsTest, TheTitleShowsTheConnectedTimeWithinItsRange) {
    const struct {
        int64_t seconds;
        const char* shown;
    } cases[] = {{-5, "00:00:00"}, {0, "00:00:00"}, {3725, "01:02:05"}, {int64_t{1} << 40, "1193046:28:15"}};
    for (const auto& c : cases) {
        content_->sessionPanels()->onConnectSeconds(c.seconds);
        EXPECT_EQ(title_->connectionStatus()->timeText(), c.shown) << c.seconds;
    }
}

TEST_F(ContentPanelsTest, NoDelayReasonWithinTenSecondsOfAVirtualDisplay) {
    // Within 10 s of asking for a virtual display (the title bar's add
    // button) the notice stays away.
    Q_EMIT title_->addTabClick();
    ASSERT_NE(content_->lastCreateVirtualDisplayTime(), 0);
    ASSERT_TRUE(kit_test::waitUntil(
        [&] { return QDateTime::currentMSecsSinceEpoch() > content_->lastCreateVirtualDisplayTime(); }));
    window_->updateStatistics(reportFor(1, 3));
    EXPECT_EQ(content_->delayReasonWindow(), nullptr);
}

TEST_F(ContentPanelsTest, NoDelayReasonWhileAnotherWindowIsActive) {
    QWidget other;
    other.setGeometry(1200, 100, 200, 100);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    other.activateWindow();
    ASSERT_TRUE(kit_test::waitUntil([&] { return other.isActiveWindow() && !window_->isActiveWindow(); }));
    window_->updateStatistics(reportFor(1, 3));
    EXPECT_EQ(content_->delayReasonWindow(), nullptr);
}

// A refused private screen, whatever its error code's sign, drops the guide
// that waited for it: the next success opens no box.
TEST_F(ContentPanelsTest, ARefusedPrivateScreenDropsTheWaitingGuide) {
    for (const int code : {1, -1}) {
        SCOPED_TRACE(code);
        content_->preparePrivacyScreensaverGuide();
        ASSERT_TRUE(content_->privacyDialogPending());
        window_->onPrivateScreenResponse(0, code, 1, 2, 9);
        EXPECT_FALSE(content_->privacyDialogPending());
        window_->onPrivateScreenResponse(0, 0, 2, 2, 10);
        EXPECT_EQ(content_->privacyDialogsOpened(), 0);
        EXPECT_EQ(content_->privacyChooser(), nullptr);
    }
}

// The screensaver guide waits for the private screen once per device: the
// box it opens marks the device as shown, and a later request asks no more.
TEST_F(ContentPanelsTest, TheScreensaverGuideIsShownOncePerDevice) {
    const auto configured = [&] {
        return core_->configStore()->userDevicePreferences().privacyScreensaverConfigured("dev-1");
    };
    ASSERT_FALSE(configured());
    content_->preparePrivacyScreensaverGuide();
    EXPECT_TRUE(content_->privacyDialogPending());
    window_->onPrivateScreenResponse(0, 0, 2, 2, 9);
    EXPECT_EQ(content_->privacyDialogsOpened(), 1);
    EXPECT_NE(content_->privacyChooser(), nullptr) << "the screensaver box is up";
    EXPECT_TRUE(configured());
    content_->preparePrivacyScreensaverGuide();
    EXPECT_FALSE(content_->privacyDialogPending()) << "the device has seen it";
}

TEST_F(ContentPanelsTest, ADeclinedDelayReasonStaysAway) {
    window_->updateStatistics(reportFor(1, 0));
    EXPECT_EQ(content_->delayReasonWindow(), nullptr) << "no reason";
    window_->updateStatistics(reportFor(1, 3));
    DelayReasonWindow* notice = content_->delayReasonWindow();
    ASSERT_NE(notice, nullptr);
    ASSERT_TRUE(kit_test::waitUntil([&] { return notice->isVisible(); }));
    EXPECT_EQ(notice->delayReason(), 3);
    // 348x188, 20 in from the picture's right and 17 below its top, also
    // once the window moved.
    const auto place = [&] { return content_->mapToGlobal(QPoint(content_->width() - 348 - 20, 17)); };
    EXPECT_EQ(notice->size(), QSize(348, 188));
    EXPECT_EQ(notice->pos(), place());
    window_->move(window_->pos() + QPoint(30, 20));
    EXPECT_TRUE(kit_test::waitUntil([&] { return notice->pos() == place(); }))
        << notice->x() << "," << notice->y() << " for " << place().x() << "," << place().y();
    content_test::shootScreen("content_delay_reason", {notice});

    // "Don't Show Again", then the confirm button, with the mouse.
    QTest::mouseClick(notice->findChild<QWidget*>("tipsLabel"), Qt::LeftButton);
    QTest::mouseClick(notice->findChild<QPushButton*>("okBtn"), Qt::LeftButton);
    EXPECT_TRUE(kit_test::waitUntil([&] { return content_->delayReasonWindow() == nullptr; }));
    EXPECT_TRUE(content_->delayReasonDeclined());
    window_->updateStatistics(reportFor(1, 4));
    EXPECT_EQ(content_->delayReasonWindow(), nullptr);
}

TEST_F(ContentPanelsTest, ADelayReasonClosedForMiniModeStaysAwayForAMinute) {
    window_->updateStatistics(reportFor(1, 3));
    QPointer<DelayReasonWindow> notice = content_->delayReasonWindow();
    ASSERT_TRUE(notice);
    ASSERT_TRUE(kit_test::waitUntil([&] { return notice->isVisible(); }));

    content_->hideOverlaysForMiniMode();
    EXPECT_TRUE(kit_test::waitUntil([&] { return notice.isNull(); }));
    content_->restoreOverlaysFromMiniMode();
    window_->activateWindow();
    ASSERT_TRUE(kit_test::waitUntil([&] { return window_->isActiveWindow(); }));
    window_->updateStatistics(reportFor(1, 3));
    EXPECT_EQ(content_->delayReasonWindow(), nullptr) << "closed less than 60 s ago";
}

TEST_F(ContentPanelsTest, ThePrivacyIconOpensThePanelWhoseSwitchesReachThePeer) {
    PrivacyPanel* panel = nullptr;
    ASSERT_NO_FATAL_FAILURE(openPrivacyPanel(&panel));
    EXPECT_EQ(panel->typeCodes(), (QVector<int>{1, 2, 3}));
    EXPECT_EQ(panel->attention(), 1) << "nothing is switched on yet";
    EXPECT_EQ(title_->privacyStatus()->privacyState(), 1);
    content_test::shootScreen("content_privacy_panel", {panel});

    // "Display Off" picked from the combo's list, and the mute switch
    // clicked where the pointer is.
    size_t before = sentCount();
    ASSERT_NO_FATAL_FAILURE(pickPrivacyType(panel, 2));
    ASSERT_TRUE(kit_test::waitUntil([&] { return sentCount() > before; })) << "chosen once the list has closed";
    EXPECT_EQ(peer_->messages.back().rpc_request().private_screen_setting().privacy_type(), 3);
    EXPECT_FALSE(content_->privacyDialogPending()) << "no screensaver guide for the display turned off";

    // The screensaver: its guide waits for the answer.
    before = sentCount();
    ASSERT_NO_FATAL_FAILURE(pickPrivacyType(panel, 1));
    ASSERT_TRUE(kit_test::waitUntil([&] { return sentCount() > before; }));
    EXPECT_EQ(peer_->messages.back().rpc_request().private_screen_setting().privacy_type(), 2);
    EXPECT_TRUE(content_->privacyDialogPending());

    before = sentCount();
    ui_kit::ToggleSwitch* mute = panel->muteSwitch();
    QCursor::setPos(mute->mapToGlobal(mute->rect().center()));
    QTest::mouseClick(mute, Qt::LeftButton, {}, mute->rect().center());
    EXPECT_TRUE(kit_test::waitUntil([&] { return panel->muteStateText() == ui_text::kOn; }));
    EXPECT_GT(sentCount(), before);
}

// A Windows peer whose system metrics predate the private screen is asked
// nothing from the panel either: the user is told to try again.
void expectAnOldWindowsPeerAskedNothing(VideoContentWindow* content,
                                        client_core::video::testing::RecordingSessionPeer* peer, PrivacyPanel* panel) {
    qz_pb::FeatureFlag flags;
    flags.set_ff_system_metrics(2);
    flags.set_ff_private_screen(2);
    flags.set_ff_simple_action(qz_pb::FF_SIMPLE_ACTION_MUTING);
    peer->setPeerFlags(flags);
    peer->messages.clear();
    ASSERT_NO_FATAL_FAILURE(pickPrivacyType(panel, 2));
    ASSERT_TRUE(kit_test::waitUntil([&] {
        ui_kit::ToastWidget* toast = content->toast();
        return toast && toast->isVisible() && toast->textLabel()->text() == ui_text::kPleaseCheckTheNetworkStatusOrTry;
    }));
    EXPECT_EQ(content->toast()->toastType(), ui_kit::ToastType::kCritical);
    EXPECT_EQ(content->toast()->hideTimer()->interval(), 3000) << "shown for three seconds";
    for (const auto& message : peer->messages) EXPECT_FALSE(message.rpc_request().has_private_screen_setting());
}

TEST_F(ContentPanelsTest, ThePanelAsksAnOldWindowsPeerForNoPrivateScreen) {
    PrivacyPanel* panel = nullptr;
    ASSERT_NO_FATAL_FAILURE(openPrivacyPanel(&panel));
    expectAnOldWindowsPeerAskedNothing(content_, peer_.get(), panel);
}

// The other Windows family is asked the same way.
class ContentPanelsWindowsFamilyPeerTest : public ContentPanelsTest {
protected:
    ContentPanelsWindowsFamilyPeerTest() { setup_.peerPlatform = 51; }
};

TEST_F(ContentPanelsWindowsFamilyPeerTest, ThePanelAsksAnOldPeerForNoPrivateScreen) {
    PrivacyPanel* panel = nullptr;
    ASSERT_NO_FATAL_FAILURE(openPrivacyPanel(&panel));
    expectAnOldWindowsPeerAskedNothing(content_, peer_.get(), panel);
}

// A switch the link cannot carry to the peer tells the user to try again;
// one that reaches it says nothing.
TEST_F(ContentPanelsTest, ASwitchThatCannotReachThePeerTellsTheUser) {
    PrivacyPanel* panel = nullptr;
    ASSERT_NO_FATAL_FAILURE(openPrivacyPanel(&panel));
    const auto networkToast = [&] {
        ui_kit::ToastWidget* toast = content_->toast();
        return toast && toast->isVisible() && toast->textLabel()->text() == ui_text::kPleaseCheckTheNetworkStatusOrTry;
    };
    // A peer that takes the auto-lock too.
    qz_pb::FeatureFlag flags;
    flags.set_ff_system_metrics(3);
    flags.set_ff_private_screen(2);
    flags.set_ff_simple_action(qz_pb::FF_SIMPLE_ACTION_AUTO_LOCK);
    peer_->setPeerFlags(flags);
    for (ui_kit::ToggleSwitch* toggle : {panel->muteSwitch(), panel->autoLockSwitch()}) {
        SCOPED_TRACE(toggle == panel->muteSwitch() ? "mute" : "auto-lock");
        ASSERT_TRUE(toggle->isVisible());
        if (content_->toast()) content_->toast()->hide();
        peer_->sendResult = true;
        QCursor::setPos(toggle->mapToGlobal(toggle->rect().center()));
        const size_t before = peer_->messages.size();
        QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->rect().center());
        ASSERT_TRUE(kit_test::waitUntil([&] { return peer_->messages.size() > before; }));
        EXPECT_FALSE(networkToast()) << "the request went out";

        peer_->sendResult = false;
        QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->rect().center());
        ASSERT_TRUE(kit_test::waitUntil(networkToast));
        EXPECT_EQ(content_->toast()->toastType(), ui_kit::ToastType::kCritical);
        EXPECT_EQ(content_->toast()->hideTimer()->interval(), 3000) << "shown for three seconds";
    }

    // The screensaver that did not go out leaves no guide waiting.
    content_->toast()->hide();
    ASSERT_FALSE(content_->privacyDialogPending());
    ASSERT_NO_FATAL_FAILURE(pickPrivacyType(panel, 1));
    ASSERT_TRUE(kit_test::waitUntil(networkToast));
    EXPECT_EQ(content_->toast()->hideTimer()->interval(), 3000);
    EXPECT_FALSE(content_->privacyDialogPending());
}

// Each control of the privacy panel, used as the user does, sends the peer
// its own request and nothing else: the fields of what reached the peer,
// message by message.
TEST_F(ContentPanelsTest, EachPrivacyPanelControlSendsItsOwnRequestOnly) {
    PrivacyPanel* panel = nullptr;
    ASSERT_NO_FATAL_FAILURE(openPrivacyPanel(&panel));
    const auto sentSince = [&](size_t from) {
        QStringList sent;
        for (size_t i = from; i < peer_->messages.size(); ++i) {
            const google::protobuf::Message& message = peer_->messages[i].has_rpc_request()
                                                           ? static_cast<const google::protobuf::Message&>(
                                                                 peer_->messages[i].rpc_request())
                                                           : peer_->messages[i];
            std::vector<const google::protobuf::FieldDescriptor*> fields;
            message.GetReflection()->ListFields(message, &fields);
            for (const auto* field : fields) {
                if (!field->name().ends_with("header")) sent << QString::fromStdString(field->name());
            }
        }
        return sent;
    };
    const auto pickType = [&](int row) {
        return [&, row] {
            ASSERT_NO_FATAL_FAILURE(pickPrivacyType(panel, row));
            QWidget* popup = panel->typeCombo()->list()->window();
            ASSERT_TRUE(kit_test::waitUntil([&] { return !popup->isVisible(); }));
        };
    };
    const auto flip = [&](ui_kit::ToggleSwitch* toggle) {
        return [toggle] {
            ASSERT_TRUE(toggle->isVisible());
            QCursor::setPos(toggle->mapToGlobal(toggle->rect().center()));
            QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->rect().center());
        };
    };
    struct Row {
        const char* control;
        std::function<void()> act;
        QStringList sent;
        size_t controlTexts;  // the engine's control texts it sends
        std::function<void()> check;
    };
    const auto lastPrivacyType = [&] {
        return peer_->messages.back().rpc_request().private_screen_setting().privacy_type();
    };
    const Row rows[] = {
        {"mute switch", flip(panel->muteSwitch()), {"simple_action", "simple_action"}, 0,
         [&] {
             const auto& sent = peer_->messages;
             EXPECT_EQ(sent[sent.size() - 2].simple_action().action(), qz_pb::SimpleAction::ACTION_TYPE_MUTE_SYSTEM);
         }},
        {"privacy screen: Display Off", pickType(2), {"private_screen_setting"}, 0,
         [&] { EXPECT_EQ(lastPrivacyType(), 3); }},
        {"privacy screen: off again", pickType(0), {"private_screen_setting"}, 0,
         [&] { EXPECT_EQ(lastPrivacyType(), 0); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.control);
        const size_t before = peer_->messages.size();
        const size_t controlBefore = peer_->controlData.size();
        row.act();
        EXPECT_TRUE(kit_test::waitUntil([&] {
            return sentSince(before).size() >= row.sent.size() && peer_->controlData.size() >= controlBefore + row.controlTexts;
        }));
        QTest::qWait(50);  // anything more would have been sent by now
        EXPECT_EQ(sentSince(before), row.sent) << sentSince(before).join('|').toStdString();
        EXPECT_EQ(peer_->controlData.size(), controlBefore + row.controlTexts);
        if (row.check && sentCount() > before + controlBefore) row.check();
    }
}

// A title-bar icon stays pressed while its panel is open; the panel's
// close lets it go, so that the next click opens the panel again.
TEST_F(ContentPanelsTest, AClosedPanelLetsItsIconOpenItAgain) {
    struct Row {
        const char* icon;
        std::function<QWidget*()> status;
        std::function<QWidget*()> panel;
    };
    const Row rows[] = {
        {"privacy", [&] { return title_->privacyStatus(); },
         [&]() -> QWidget* { return content_->sessionPanels()->privacyPanel(); }},
        {"connection", [&] { return title_->connectionStatus(); },
         [&]() -> QWidget* { return content_->sessionPanels()->statisticsPanel(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.icon);
        for (int opening = 1; opening <= 2; ++opening) {
            SCOPED_TRACE(opening);
            clickIcon(row.status());
            QWidget* panel = row.panel();
            ASSERT_NE(panel, nullptr);
            ASSERT_TRUE(kit_test::waitUntil([&] { return panel->isVisible(); }));
            panel->close();
            auto* button = row.status()->findChild<ui_kit::SvgSelectChangeButton*>();
            EXPECT_TRUE(kit_test::waitUntil([&] { return !button->isSelected(); })) << "the icon is let go";
        }
    }
}

// The presenter hears the model, as in a session: what the controlled side
// reports reaches the window through it.
class ContentPanelsReportTest : public ContentPanelsTest {
protected:
    ContentPanelsReportTest() { setup_.followModel = true; }
};

TEST_F(ContentPanelsReportTest, TheBadgeAndTheOpenPanelFollowWhatThePeerReports) {
    PrivacyPanel* panel = nullptr;
    ASSERT_NO_FATAL_FAILURE(openPrivacyPanel(&panel));
    ASSERT_EQ(title_->privacyStatus()->privacyState(), 1) << "nothing is switched on yet";

    // The controlled side reports its display off, its sound kept muted and
    // the lock after the session: nothing is left to ask for.
    SystemMetricsData metrics;
    metrics.keepMute = 2;
    metrics.autoLock = 2;
    metrics.privateScreenType = 3;
    model_->onSystemMetrics(metrics);
    EXPECT_TRUE(kit_test::waitUntil([&] { return title_->privacyStatus()->privacyState() == 0; }));
    EXPECT_EQ(panel->attention(), 0);
    ASSERT_GE(panel->currentTypeRow(), 0);
    EXPECT_EQ(panel->typeCodes().value(panel->currentTypeRow()), 3) << "display off";

    // Each protection left off alone is enough to ask for it.
    const struct {
        const char* off;
        int SystemMetricsData::*field;
    } protections[] = {{"the sound", &SystemMetricsData::keepMute}, {"the lock", &SystemMetricsData::autoLock}};
    for (const auto& p : protections) {
        SCOPED_TRACE(p.off);
        SystemMetricsData one = metrics;
        one.*p.field = 1;
        model_->onSystemMetrics(one);
        EXPECT_TRUE(kit_test::waitUntil([&] { return title_->privacyStatus()->privacyState() == 1; }));
        model_->onSystemMetrics(metrics);
        EXPECT_TRUE(kit_test::waitUntil([&] { return title_->privacyStatus()->privacyState() == 0; }));
    }

    metrics.privateScreenType = 1;  // switched off on the controlled side
    model_->onSystemMetrics(metrics);
    EXPECT_TRUE(kit_test::waitUntil([&] { return title_->privacyStatus()->privacyState() == 1; }));
    EXPECT_EQ(panel->typeCodes().value(panel->currentTypeRow()), 1);

    // A report that comes while the panel is closed shows when it opens again.
    panel->close();
    auto* icon = title_->privacyStatus()->findChild<ui_kit::SvgSelectChangeButton*>();
    ASSERT_TRUE(kit_test::waitUntil([&] { return !panel->isVisible() && !icon->isSelected(); }));
    metrics.privateScreenType = 3;
    model_->onSystemMetrics(metrics);
    EXPECT_TRUE(kit_test::waitUntil([&] { return title_->privacyStatus()->privacyState() == 0; }));
    clickIcon(title_->privacyStatus());
    ASSERT_TRUE(kit_test::waitUntil([&] { return panel->isVisible(); }));
    EXPECT_EQ(panel->typeCodes().value(panel->currentTypeRow()), 3);
    EXPECT_EQ(panel->attention(), 0);
}

QMenu* openSessionMenu() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* menu = qobject_cast<QMenu*>(widget);
        if (menu && menu->property("is_video_menu").toBool() && menu->isVisible()) return menu;
    }
    return nullptr;
}

QAction* actionNamed(QMenu* menu, const QString& name) {
    for (QAction* action : menu->actions()) {
        if (action->objectName() == name) return action;
    }
    return nullptr;
}

// The item at the end of `path` in the open session menu, each sub-menu on
// the way opened as the pointer would open it (a sub-menu fills itself when
// it is about to show).
ui_kit::MenuItemWidget* openMenuItem(std::initializer_list<const char*> path) {
    QMenu* menu = openSessionMenu();
    QAction* action = nullptr;
    for (const char* name : path) {
        if (!menu || !(action = actionNamed(menu, name))) return nullptr;
        if (QMenu* sub = action->menu()) {
            sub->popup(menu->geometry().topLeft() - QPoint(sub->sizeHint().width(), 0));
            menu = sub;
        }
    }
    auto* item = qobject_cast<QWidgetAction*>(action);
    return item ? qobject_cast<ui_kit::MenuItemWidget*>(item->defaultWidget()) : nullptr;
}

TEST_F(ContentPanelsTest, TheMenusPrivacyModesTurnThePeersPrivateScreenOnAndOff) {
    qz_pb::FeatureFlag flags;
    flags.set_ff_system_metrics(3);
    flags.set_ff_private_screen(2);
    peer_->setPeerFlags(flags);
    setVideoMenuModalForTesting(false);
    // Each mode from a menu opened afresh: 3 "Display Off", then 0
    // "Don't Enable".
    for (const auto& [item, type] : {std::pair{"privacy_screen_turn_off_display", 3}, {"privacy_screen_disable", 0}}) {
        const auto path = {"safety", "privacy_screen_mode", item};
        const size_t before = sentCount();
        content_->showMenu(content_->mapToGlobal(QPoint(content_->width() - 20, 10)));
        ui_kit::MenuItemWidget* entry = nullptr;
        ASSERT_TRUE(kit_test::waitUntil([&] { return (entry = openMenuItem(path)) != nullptr; })) << item;
        EXPECT_TRUE(entry->isEnabled()) << item;
        QTest::mouseClick(entry, Qt::LeftButton, {}, entry->rect().center());
        ASSERT_TRUE(kit_test::waitUntil([&] { return sentCount() > before; })) << item;
        const auto& request = peer_->messages.back().rpc_request();
        ASSERT_TRUE(request.has_private_screen_setting()) << item;
        EXPECT_EQ(request.private_screen_setting().privacy_type(), type) << item;
        EXPECT_EQ(request.private_screen_setting().setting_source(), "menu");
        // The root menu and the sub-menus opened on the way.
        const auto anyMenuShown = [] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (qobject_cast<QMenu*>(widget) && widget->isVisible()) return true;
            }
            return false;
        };
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<QMenu*>(widget) && widget->isVisible()) widget->close();
        }
        ASSERT_TRUE(kit_test::waitUntil([&] { return !anyMenuShown(); }));
    }
    setVideoMenuModalForTesting(true);
}

// The session menu offers only what this window carries out: the entries it
// does not reach are off once their level opens.
TEST_F(ContentPanelsTest, TheMenusEntriesOutOfReachAreOffOnceTheirLevelOpens) {
    setVideoMenuModalForTesting(false);
    content_->showMenu(content_->mapToGlobal(QPoint(content_->width() - 20, 10)));
    QMenu* menu = nullptr;
    ASSERT_TRUE(kit_test::waitUntil([&] { return (menu = openSessionMenu()) != nullptr; }));
    QAction* peripheral = actionNamed(menu, "peripheral");
    ASSERT_TRUE(peripheral && peripheral->menu());
    EXPECT_TRUE(peripheral->isEnabled());
    QMenu* sub = peripheral->menu();
    sub->popup(menu->geometry().topLeft() - QPoint(sub->sizeHint().width(), 0));
    ASSERT_TRUE(kit_test::waitUntil([&] { return sub->isVisible(); }));
    for (const char* name : {"keyboard", "shortcut_keyboard_config"}) {
        QAction* entry = actionNamed(sub, name);
        ASSERT_NE(entry, nullptr) << name;
        EXPECT_FALSE(entry->isEnabled()) << name;
    }
    QAction* mouse = actionNamed(sub, "mouse");
    ASSERT_NE(mouse, nullptr);
    EXPECT_TRUE(mouse->isEnabled());
    sub->close();
    menu->close();
    ASSERT_TRUE(kit_test::waitUntil([] { return openSessionMenu() == nullptr; }));
    setVideoMenuModalForTesting(true);
}

// The title's privacy icon shows for a peer that offers all three
// protections (the private screen, the mute and the lock after the session),
// as its platform and version in the feature table tell; Linux has no
// private screen. A remote-assistance window offers none of them.
TEST_F(ContentPanelsTest, ThePrivacyIconShowsOnlyForAPeerOfferingEveryProtection) {
    const struct {
        const char* peer;
        int platform;
        const char* version;
        bool icon;
    } cases[] = {
        {"Windows", 1, "4.30.0", true},
        {"Windows before its private screen, which it can update to", 1, "4.0.0", true},
        {"macOS", 4, "4.40.0", true},
        {"macOS before its lock after the session", 4, "4.10.0", false},
        {"Linux", 8, "4.50.0.7156", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.peer);
        peer_->peerPlatform = c.platform;
        window_->applyControlledVersion(c.version);
        EXPECT_EQ(window_->titleBarState().privacyIconVisible, c.icon);
        EXPECT_EQ(title_->privacyStatus()->isVisible(), c.icon);
    }

    peer_->peerPlatform = 1;
    auto* assistance = new VideoMainWindow("assist-1", QString(), 2);
    ASSERT_TRUE(assistance->attachPresenter(presenter_));
    assistance->applyControlledVersion("4.30.0");
    EXPECT_FALSE(assistance->titleBarState().privacyIconVisible);
    EXPECT_EQ(assistance->titleBarState().privacyAttention, 0u) << "nothing is offered, so nothing is off";
    delete assistance;

    // A table the backend sends may give a peer the private screen and the
    // mute without the lock after the session: no icon, though what the
    // peer offers stays offered to the panel.
    ASSERT_TRUE(shared::feature_ability::FeatureAbilityConfig::instance(0).update(
        R"([{"platform":1,"abilitys":[{"feature":"privacy_wallpaper","original_version":"1.0.0","final_version":""},)"
        R"({"feature":"remote_mute","original_version":"1.0.0","final_version":""}]}])"));
    window_->applyControlledVersion("4.30.0");
    EXPECT_FALSE(window_->titleBarState().privacyIconVisible);
    const PrivacyPanelState offered = content_->sessionPanels()->currentPrivacyState();
    EXPECT_TRUE(offered.privateScreenSupported);
    EXPECT_TRUE(offered.screensaverAvailable);
    EXPECT_FALSE(offered.displayOffAvailable);
    EXPECT_TRUE(offered.muteSupported);
    EXPECT_FALSE(offered.autoLockSupported);

    // The display turned off alone is a private screen too.
    ASSERT_TRUE(shared::feature_ability::FeatureAbilityConfig::instance(0).update(
        R"([{"platform":1,"abilitys":[{"feature":"screen_privacy_enhanced","original_version":"1.0.0",)"
        R"("final_version":""},{"feature":"disconnect_lock","original_version":"1.0.0","final_version":""}]}])"));
    window_->applyControlledVersion("4.30.0");
    const PrivacyPanelState displayOff = content_->sessionPanels()->currentPrivacyState();
    EXPECT_TRUE(displayOff.privateScreenSupported);
    EXPECT_TRUE(displayOff.displayOffAvailable);
    EXPECT_FALSE(displayOff.screensaverAvailable);
    EXPECT_FALSE(displayOff.muteSupported);
    EXPECT_TRUE(displayOff.autoLockSupported);

    // A peer that can update itself is offered the screensaver its version
    // lacks (choosing it leads to the update); one that cannot is not.
    const char* const laterScreensaver =
        R"({"feature":"privacy_wallpaper","original_version":"9.0.0","final_version":""})";
    ASSERT_TRUE(shared::feature_ability::FeatureAbilityConfig::instance(0).update(
        QStringLiteral(R"([{"platform":1,"abilitys":[%1,)"
                       R"({"feature":"controlled_update","original_version":"1.0.0","final_version":""}]}])")
            .arg(laterScreensaver)
            .toStdString()));
    window_->applyControlledVersion("4.30.0");
    EXPECT_TRUE(content_->sessionPanels()->currentPrivacyState().screensaverAvailable);
    ASSERT_TRUE(shared::feature_ability::FeatureAbilityConfig::instance(0).update(
        QStringLiteral(R"([{"platform":1,"abilitys":[%1]}])").arg(laterScreensaver).toStdString()));
    window_->applyControlledVersion("4.30.0");
    EXPECT_FALSE(content_->sessionPanels()->currentPrivacyState().screensaverAvailable);
}

// A Linux peer, fed to the window as a session feeds it: no privacy icon,
// the session menu's safety entries offer the lock after the session and
// the mute. The lock's entry waits for the controlled side's report of its
// state, then each click sends the switch to the controlled side and the
// entry shows what was sent.
class ContentPanelsLinuxPeerTest : public ContentPanelsTest {
protected:
    ContentPanelsLinuxPeerTest() {
        setup_.peerPlatform = 8;
        setup_.controlledVersion = "4.50.0.7156";
        setup_.followModel = true;
    }
};

TEST_F(ContentPanelsLinuxPeerTest, TheMenusAutoLockReachesThePeerOnceItReportedItsState) {
    window_->applyControlledVersion(setup_.controlledVersion);
    qz_pb::FeatureFlag flags;
    flags.set_ff_system_metrics(qz_pb::FF_SYSTEM_METRICS_SETTING_AUTO_LOCK);
    flags.set_ff_simple_action(qz_pb::FF_SIMPLE_ACTION_AUTO_LOCK);
    peer_->setPeerFlags(flags);
    EXPECT_FALSE(title_->privacyStatus()->isVisible());

    setVideoMenuModalForTesting(false);
    const auto closeMenus = [] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<QMenu*>(widget) && widget->isVisible()) widget->close();
        }
        return kit_test::waitUntil([] { return openSessionMenu() == nullptr; });
    };
    const auto safetyEntry = [&](const char* name) {
        content_->showMenu(content_->mapToGlobal(QPoint(content_->width() - 20, 10)));
        ui_kit::MenuItemWidget* entry = nullptr;
        kit_test::waitUntil([&] { return (entry = openMenuItem({"safety", name})) != nullptr; });
        return entry;
    };
    ui_kit::MenuItemWidget* entry = safetyEntry("controlled_auto_lock");
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(entry->isEnabled()) << "the controlled side has not reported its state yet";
    ui_kit::MenuItemWidget* mute = nullptr;
    ASSERT_TRUE(kit_test::waitUntil([&] { return (mute = openMenuItem({"safety", "controlled_silent"})) != nullptr; }));
    EXPECT_TRUE(mute->isVisibleTo(mute->window()));
    ASSERT_TRUE(closeMenus());

    SystemMetricsData metrics;
    metrics.keepMute = 1;
    metrics.mutePermanent = 1;
    metrics.autoLock = 1;
    model_->onSystemMetrics(metrics);
    for (const uint32_t sent : {2u, 1u}) {
        SCOPED_TRACE(sent);
        entry = safetyEntry("controlled_auto_lock");
        ASSERT_NE(entry, nullptr);
        ASSERT_TRUE(kit_test::waitUntil([&] { return entry->isEnabled(); }));
        const size_t before = peer_->messages.size();
        QTest::mouseClick(entry, Qt::LeftButton, {}, entry->rect().center());
        ASSERT_TRUE(kit_test::waitUntil([&] { return peer_->messages.size() > before; }));
        const qz_pb::SimpleAction& action = peer_->messages.back().simple_action();
        EXPECT_EQ(action.action(), qz_pb::SimpleAction::ACTION_TYPE_SET_AUTO_LOCK);
        EXPECT_EQ(action.value(), sent);
        EXPECT_EQ(content_->sessionPanels()->currentPrivacyState().autoLockOn, sent == 2);
        ASSERT_TRUE(closeMenus());
    }
    setVideoMenuModalForTesting(true);
}

// A screen's menu opened from its tab closes the one opened before it:
// one menu at a time.
TEST_F(ContentPanelsTest, AScreensMenuReplacesTheOneOpenBefore) {
    setVideoMenuModalForTesting(false);
    const auto openMenus = [] {
        QList<QMenu*> menus;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* menu = qobject_cast<QMenu*>(widget);
            if (menu && menu->property("is_video_menu").toBool() && menu->isVisible()) menus << menu;
        }
        return menus;
    };
    // Each open menu by its first entry, for the failure messages.
    const auto names = [&] {
        QStringList shown;
        for (QMenu* menu : openMenus()) {
            const QAction* entry = menu->actions().value(0);
            shown << (entry ? entry->objectName() : QStringLiteral("(empty)"));
        }
        return shown.join(", ").toStdString();
    };
    // Whatever an earlier test left open would pass for the first menu.
    ASSERT_TRUE(openMenus().isEmpty()) << "menus open before the first click: " << names();
    TabItem* tab = window_->tabWidget()->itemAt(0);
    ASSERT_NE(tab, nullptr);
    QTest::mouseClick(tab, Qt::RightButton, {}, tab->rect().center());
    ASSERT_TRUE(kit_test::waitUntil([&] { return openMenus().size() == 1; }));
    QPointer<QMenu> first = openMenus().front();
    QTest::mouseClick(tab, Qt::RightButton, {}, tab->rect().center() + QPoint(4, 0));
    // Any menu but the first: the list's order is not the order of opening.
    ASSERT_TRUE(kit_test::waitUntil([&] {
        const QList<QMenu*> menus = openMenus();
        return std::any_of(menus.begin(), menus.end(), [&](QMenu* menu) { return menu != first; });
    })) << "open: " << names();
    EXPECT_TRUE(kit_test::waitUntil([&] { return first.isNull() || !first->isVisible(); })) << "the first menu closed";
    EXPECT_EQ(openMenus().size(), 1) << names();
    for (QMenu* menu : openMenus()) menu->close();
    setVideoMenuModalForTesting(true);
}

}  // namespace
}  // namespace client_ui::video_ui
