/*
 * Drives the statistics ball, the statistics panel and the delay reason notice as real widgets and
 * compares their texts, colours, geometry and signals with fixed expectations. Most tests feed a
 * filled record through updateStatistics and read the labels back by name. Others compare the ball
 * with the pixels on the screen, or open the panel through SessionPanels to check its mode and
 * place. A display is needed, and the tests skip themselves without one. The English texts must be
 * in place before a widget is built, because rows are looked up by their displayed names.
 */
#include "client_ui/application/ui_text/testing/english_ui_texts.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/video_ui/panels/delay_reason_window.h"
#include "client_ui/shell/features/video_ui/panels/session_panels.h"
#include "client_ui/shell/features/video_ui/panels/statistics_ball_widget.h"
#include "client_ui/shell/features/video_ui/panels/statistics_panel.h"
#include "client_ui/shell/features/video_ui/panels/statistics_records.h"
#include "client_ui/shell/features/video_ui/panels/statistics_text.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/buttons/themed_push_button.h"
#include "client_ui/uikit/labels/single_line_label.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/tests/screen_probe.h"
#include "client_ui/uikit/theme/theme_font.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>

#include <algorithm>
#include <memory>
#include <optional>

namespace client_ui::video_ui {
namespace {

// Saves a picture of the widget when the environment variable names a folder and does nothing
// otherwise. The result of the save is not checked, so a missing folder does not fail a test.
void shoot(QWidget* widget, const char* name) {
    const QByteArray folder = qgetenv("ORVO_SHOT_DIR");
    if (!folder.isEmpty()) widget->grab().save(QString("%1/%2.png").arg(QString::fromLocal8Bit(folder), name));
}

class StatisticsWidgetsTest : public ::testing::Test {
protected:
    // A skip raised in SetUp keeps the test body from running, so the bodies can create widgets
    // without checking for a display again.
    void SetUp() override {
        if (!kit_test::display()) GTEST_SKIP() << "no X display";
    }
    // As a member it is constructed before SetUp and destroyed after the body, so it outlives the
    // widgets that a test creates on its stack.
    ui_text::testing::EnglishUiTexts english_;
};

TEST_F(StatisticsWidgetsTest, BallShowsTheFiguresInTheirLevelColours) {
    StatisticsBallWidget ball;
    EXPECT_EQ(ball.size(), QSize(96, 136));
    // With this attribute Qt delivers no mouse events to the ball or its children, so a click goes
    // to what lies beneath.
    EXPECT_TRUE(ball.testAttribute(Qt::WA_TransparentForMouseEvents));
    // One 16-pixel row for each figure, from 4 below the top.
    const char* const rows[] = {
        "timeLabel",         "protocalLabel",     "frameRateContent",      "bandWidthLabel",
        "currentDelayLabel", "frameDelayContent", "lossPacketRateContent", "pictureQualityContent"};
    for (int row = 0; row < 8; ++row) {
        ASSERT_NE(ball.label(rows[row]), nullptr) << rows[row];
        // The last row starts at 4 + 16 * 7 = 116 and ends at 132, which leaves 4 pixels below it
        // in the height of 136.
        EXPECT_EQ(ball.label(rows[row])->geometry(), QRect(4, 4 + 16 * row, 96, 16)) << rows[row];
    }
    StatisticsBallData data;
    // 90061 seconds are 25 hours, 1 minute and 1 second, so the time row also shows that hours are
    // not wrapped at a day.
    data.connectedSeconds = 90061;
    data.protocol = "udp";
    data.connectionType = "relay";
    data.frameRate = 60;
    data.bitRate = 2500000;
    data.pictureQuality = "1080p";
    data.frameDelay = 16.5;
    data.frameDelayLevel = 1;
    data.networkDelay = 1200;
    data.networkDelayLevel = 2;
    data.lossRate = 0.0001;
    // The colour of the time row comes from this alert state and not from a level in the report:
    // state 1 gives the danger colour, state 0 further down the ordinary white. The colour is read
    // after the update that follows each change.
    ball.setAlertState(1);
    ball.updateStatistics(data);
    auto text = [&](const char* name) { return ball.label(name)->text(); };
    EXPECT_EQ(text("timeLabel"), "25:01:01");
    EXPECT_EQ(text("protocalLabel"), "UDP relay");
    EXPECT_EQ(text("frameRateContent"), "60 fps");
    EXPECT_EQ(text("bandWidthLabel"), "2.5 Mbps");
    // The two delays are formatted differently: the network delay of 1200 ms is above 999 and is
    // capped, while the frame delay keeps its fraction and reads 16.5.
    EXPECT_EQ(text("currentDelayLabel"), "999+ ms");
    EXPECT_EQ(text("frameDelayContent"), "16.5 ms frm.");
    EXPECT_EQ(text("lossPacketRateContent"), "0.1% loss");
    EXPECT_EQ(text("pictureQualityContent"), "1080p");
    EXPECT_EQ(ball.label("timeLabel")->textColor(), client::theme::kTextPerformanceDanger);
    EXPECT_EQ(ball.label("frameDelayContent")->textColor(), client::theme::kTextPerformanceWarning);
    EXPECT_EQ(ball.label("currentDelayLabel")->textColor(), client::theme::kTextPerformanceDanger);
    // lossLevel was left at its default of 0. The colour follows the level handed in and not the
    // rate, so a loss of 0.1% still has the good colour.
    EXPECT_EQ(ball.label("lossPacketRateContent")->textColor(), client::theme::kTextWhiteAlpha179);

    ball.setAlertState(0);
    ball.updateStatistics(data);
    EXPECT_EQ(ball.label("timeLabel")->textColor(), client::theme::kTextWhiteAlpha179);
    ball.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&ball));
    shoot(&ball, "statistics_ball");
}

// The ball over a picture of one colour, as the screen shows it: without a
// compositing manager its dark panel whole (as X shows it, over black) with
// the figures of the last update on it, with one blended over the picture;
// after new figures and after a move too.
TEST_F(StatisticsWidgetsTest, TheScreenShowsTheBallsPanelAndItsLastFiguresOnEitherDesktop) {
    // Declared outside the loop so that the same picture stays behind the ball in both passes.
    const kit_test::ScreenBackdrop picture(QColor(0x30, 0x90, 0x50));
    for (const bool composited : {false, true}) {
        SCOPED_TRACE(composited);
        // Created before the ball and therefore destroyed after it, so the ball lives wholly under
        // one kind of desktop in each pass.
        kit_test::Compositor compositor(composited);
        ASSERT_TRUE(compositor.ok()) << "no xcompmgr";
        StatisticsBallWidget ball;
        const auto misdrawn = [&] { return kit_test::misdrawnPixels(ball, picture.colour(), composited, true); };
        // Passed to waitUntilShown as a condition, because the screen catches up with the widget
        // only some time after show, update or move returns.
        const auto shownAsPainted = [&] { return misdrawn() == 0; };
        ball.move(500, 300);
        ball.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&ball));
        EXPECT_TRUE(compositor.waitUntilShown(shownAsPainted)) << "shown";
        // The ball is already on the screen when these figures arrive, so this step checks the
        // repaint of a visible window and not its first painting.
        StatisticsBallData data;
        data.connectedSeconds = 3725;
        data.protocol = "tcp";
        data.connectionType = "LAN";
        data.frameRate = 144;
        data.bitRate = 12800000;
        data.pictureQuality = "1080p";
        data.frameDelay = 123.25;
        data.networkDelay = 87;
        data.lossRate = 0.0456;
        ball.updateStatistics(data);
        EXPECT_TRUE(compositor.waitUntilShown(shownAsPainted))
            << "new figures: " << misdrawn();
        kit_test::saveScreenShot(ball, composited ? "statistics_ball_compositor.png" : "statistics_ball_no_compositor.png");
        const QPoint before = kit_test::serverOrigin(ball);
        ball.move(ball.pos() + QPoint(-120, 70));
        // A move is a request that the X server carries out later. Without waiting for the origin
        // to change, the next check could compare the ball at its old place and pass without
        // testing the move.
        ASSERT_TRUE(kit_test::waitUntil([&] { return kit_test::serverOrigin(ball) != before; }));
        EXPECT_TRUE(compositor.waitUntilShown(shownAsPainted)) << "after a move";
    }
}

TEST_F(StatisticsWidgetsTest, PanelRowsFollowTheModeAndTheReport) {
    // Both modes are built side by side: 0 has all rows, while 1 lacks those for addresses,
    // version and system, for which valueOf gives null. The shorter size hint confirms that the
    // rows are left out and do not stay as gaps.
    StatisticsPanel full(nullptr, 0);
    StatisticsPanel compact(nullptr, 1);
    EXPECT_GE(full.width(), 296);
    EXPECT_NE(full.valueOf(ui_text::kClientDeviceIP), nullptr);
    EXPECT_EQ(compact.valueOf(ui_text::kClientDeviceIP), nullptr);
    EXPECT_EQ(compact.valueOf(ui_text::kClientVersion), nullptr);
    EXPECT_EQ(compact.layout()->contentsMargins().top(), 4);
    EXPECT_EQ(full.layout()->contentsMargins().top(), 0);
    EXPECT_LT(compact.sizeHint().height(), full.sizeHint().height());

    StatisticsPanelData data;
    // 999 is the largest delay still shown as a number, while the frame delay of 1000 below is
    // capped. The bit rate of exactly 1000 likewise stays in bps, as the Kbps limit is strict.
    data.networkDelay = 999;
    data.frameRate = 30;
    data.frameDelay = 1000;
    data.bitRate = 1000;
    data.lossRate = 0.05;
    data.protocol = "udp";
    data.connectionType = "LAN";
    data.peerAddress = "10.0.0.2";
    data.encoderKind = "hardware";
    data.decoderKind = "software";
    data.captureMethod = "";
    data.signalLevel = 2;
    full.updateStatistics(data);
    EXPECT_EQ(full.titleText(), "Network Latency: 999 ms");
    EXPECT_EQ(full.valueOf(ui_text::kFrameRate)->text(), "30 fps");
    EXPECT_EQ(full.valueOf(ui_text::kFrameLatency)->text(), "999+ ms");
    EXPECT_EQ(full.valueOf(ui_text::kBandwidthUsage)->text(), "1000 bps");
    EXPECT_EQ(full.valueOf(ui_text::kPacketLoss)->text(), "5.0%");
    EXPECT_EQ(full.valueOf(ui_text::kEncryption)->text(), "UDP Secure Connection On Lan");
    EXPECT_EQ(full.valueOf(ui_text::kClientDeviceIP)->text(), "10.0.0.2");
    EXPECT_EQ(full.valueOf(ui_text::kLocalDeviceIP)->text(), " ");  // empty shows a space
    EXPECT_EQ(full.valueOf(ui_text::kCodec)->text(), "Hardware Encoding/Software Decoding");
    EXPECT_EQ(full.valueOf(ui_text::kCapture)->text(), "Unknown");
    EXPECT_EQ(full.signalIndex(), 2);
    // What the session reports is shown as written, the whole of it in the tip.
    data.codingMode = "<b>4:4:4</b> &amp; <img src=\"/tmp/x.png\"> and a mode name far too long for its column";
    full.updateStatistics(data);
    const auto* mode = full.valueOf(ui_text::kCodingMode);
    // With plain text format the label does not interpret the tags and the entity in the mode
    // name, so the peer's text cannot change the look of the panel or load an image.
    EXPECT_EQ(mode->textFormat(), Qt::PlainText);
    EXPECT_EQ(mode->text().toStdString(), data.codingMode);
    QTextDocument tip;
    // A tool tip may be read as rich text, so the test renders it as HTML and expects the original
    // characters back. That holds only if the tags and the ampersand were escaped when the tip was
    // set.
    tip.setHtml(mode->toolTip());
    EXPECT_EQ(tip.toPlainText().toStdString(), data.codingMode);
    data.networkDelay = 999.5;
    // Level 5 has no picture and falls back to index 0. The index was 2 before, so a panel that
    // merely kept its last picture would fail here.
    data.signalLevel = 5;
    full.updateStatistics(data);
    EXPECT_EQ(full.titleText(), "Network Latency: 999+ ms");
    EXPECT_EQ(full.signalIndex(), 0);
    // Each known level keeps its own picture.
    for (const auto& [level, index] : {std::pair{1, 1}, std::pair{0, 0}, std::pair{2, 2}}) {
        // The index is 0 when the loop starts, so the order 1, 0, 2 makes each step change the
        // picture, and an update that did nothing would be noticed.
        data.signalLevel = level;
        full.updateStatistics(data);
        EXPECT_EQ(full.signalIndex(), index) << level;
    }

    // The spy has to be connected before the close, because it records only signals sent after its
    // construction.
    QSignalSpy closed(&full, &StatisticsPanel::windowClosed);
    full.move(100, 100);
    full.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&full));
    shoot(&full, "statistics_panel");
    full.close();
    EXPECT_EQ(closed.count(), 1);
}

// The name column holds the widest name in the font its labels draw with
// (their style's, not the font set on them), with 16 pixels to spare (90 at
// least), the value column the widest of its fixed sentences, in a value's
// own font, with 4 (164 at least); the panel takes both with its margins,
// 296 at least.
TEST_F(StatisticsWidgetsTest, TheColumnsAreAsWideAsTheirWidestTextsNeed) {
    StatisticsPanel compact(nullptr, 1);
    // The style sets the label fonts during polishing. Measuring before that would use other
    // metrics than those the columns are made for.
    compact.ensurePolished();
    // Name labels carry the object name "name:" followed by their text, which tells them apart
    // from value labels.
    const QWidget* nameLabel = compact.findChild<QWidget*>("name:" + ui_text::kFrameRate);
    ASSERT_NE(nameLabel, nullptr);
    const QFontMetrics nameMetrics = nameLabel->fontMetrics();
    // The list below also holds names that the compact panel does not show, such as the addresses.
    // The expected column is thus the same in both modes.
    int nameWidth = 90;
    for (const QString* name :
         {&ui_text::kFrameLatency, &ui_text::kFrameRate, &ui_text::kBandwidthUsage, &ui_text::kPacketLoss,
          &ui_text::kEncryption, &ui_text::kClientDeviceIP, &ui_text::kLocalDeviceIP, &ui_text::kClientVersion,
          &ui_text::kClientSystem, &ui_text::kCodec, &ui_text::kCodingMode, &ui_text::kCapture}) {
        nameWidth = std::max(nameWidth, nameMetrics.horizontalAdvance(*name) + 16);
    }
    const auto* valueLabel = compact.valueOf(ui_text::kEncryption);
    ASSERT_NE(valueLabel, nullptr);
    const QFontMetrics valueMetrics = valueLabel->fontMetrics();
    // Only sentences known beforehand count towards the width. Reported texts such as the coding
    // mode may be longer than the column, which is why that row has a tool tip.
    int valueWidth = 164;
    for (const QString& text :
         {encryptionText("tcp", "relay"), encryptionText("tcp", "LAN"), codecText("hardware", "hardware"),
          codecText("hardware", "software"), codecText("software", "hardware"), codecText("software", "software")}) {
        valueWidth = std::max(valueWidth, valueMetrics.horizontalAdvance(text) + 4);
    }
    // The equalities below hold only while the measured widths stay within these limits, so a
    // longer text stops the test here with a clear message.
    ASSERT_LE(nameWidth, 160) << "the names of this language fit the widest column";
    ASSERT_LE(valueWidth, 300) << "the sentences of this language fit the widest column";
    EXPECT_EQ(nameLabel->width(), nameWidth);
    EXPECT_EQ(valueLabel->width(), valueWidth);
    // With the least column widths the sum is 16 + 32 + 90 + 10 + 164 = 312, so the columns decide
    // the width.
    EXPECT_EQ(compact.width(), std::max(296, 16 + 32 + nameWidth + 10 + valueWidth));
}

// Every row's name is drawn whole, in the font its label draws with, in
// both editions and both modes.
TEST(StatisticsPanelNames, EveryNameIsDrawnWholeInBothEditions) {
    // This test does not use the fixture, whose English texts would be in place during the "zh"
    // pass as well. It therefore has to check for the display itself.
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    for (const char* edition : {"zh", "en"}) {
        SCOPED_TRACE(edition);
        // Filled only in the "en" pass. Being local to the loop body, it is destroyed at the end
        // of that pass, after the panels made inside it.
        std::optional<ui_text::testing::EnglishUiTexts> english;
        if (QByteArray(edition) == "en") english.emplace();
        for (const int mode : {0, 1}) {
            StatisticsPanel panel(nullptr, mode);
            panel.ensurePolished();
            const auto labels = panel.findChildren<ui_kit::SingleLineOpticallyAlignedLabel*>();
            int names = 0;
            for (const auto* label : labels) {
                // The search also finds the title and the value labels, which are not the subject
                // here and may hold longer texts.
                if (!label->objectName().startsWith(QStringLiteral("name:"))) continue;
                ++names;
                EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width())
                    << label->text().toStdString() << " is cut in mode " << mode;
            }
            // Guards against an empty success: if the object names changed, no label would match
            // and the width check above would never run.
            EXPECT_GE(names, 7) << "mode " << mode;
        }
    }
}

// The session's statistics panel: compact in the compact window kind only
// (not in a remote-assistance window, whatever its kind's other bits), and
// centred under the icon's anchor, kept on the screen.
TEST_F(StatisticsWidgetsTest, TheSessionsStatisticsPanelTakesItsKindsModeAndOpensUnderItsIcon) {
    // Kind 4 alone gives the compact panel, but 6, which is 4 with the bit of value 2 added, gives
    // the full one. A mode chosen by testing the bit of value 4 alone would fail on the last row.
    const struct {
        int windowKind;
        int mode;
    } kinds[] = {{0, 0}, {1, 0}, {4, 1}, {6, 0}};
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.windowKind);
        QWidget host;
        SessionPanels panels(&host, nullptr, k.windowKind, {});
        // The centre of the screen leaves room on all sides, so the position checked below is the
        // plain centring, without any shift to keep the panel on the screen.
        panels.showStatisticsPanel(area.center());
        StatisticsPanel* panel = panels.statisticsPanel();
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->mode(), k.mode);
        EXPECT_TRUE(panel->isVisible());
        EXPECT_EQ(panel->geometry().topLeft(), area.center() - QPoint(panel->width() / 2, 0));
        // The expected size takes the larger of hint and minimum for width and height separately.
        EXPECT_EQ(panel->geometry().size(), panel->sizeHint().expandedTo(panel->minimumSize()));
        panel->close();
    }
    // Each shown the first time there: its size is known before it is placed.
    const struct {
        const char* name;
        QPoint anchor;
    } edges[] = {{"top left corner", area.topLeft()},
                 {"right edge", QPoint(area.right(), area.center().y())},
                 {"bottom edge", QPoint(area.center().x(), area.bottom())}};
    for (const auto& e : edges) {
        SCOPED_TRACE(e.name);
        QWidget host;
        // A new SessionPanels for each edge means a new panel, so no size left from an earlier
        // showing can hide a wrong first placement.
        SessionPanels panels(&host, nullptr, 1, {});
        panels.showStatisticsPanel(e.anchor);
        StatisticsPanel* panel = panels.statisticsPanel();
        ASSERT_NE(panel, nullptr);
        const QRect place = panel->geometry();
        EXPECT_TRUE(area.contains(place)) << place.x() << "," << place.y() << " " << place.width() << "x"
                                          << place.height();
        // Centring would put the left edge half a panel width outside the screen, so the panel is
        // pushed right until it is flush with the corner.
        if (e.anchor == area.topLeft()) {
            EXPECT_EQ(place.topLeft(), area.topLeft());
        }
        if (e.anchor.x() == area.right()) {
            // QRect::right() is the last column inside the rectangle, so equality means flush with
            // the edge. On an area of columns 0 to 1919, a panel 320 wide would be centred over
            // columns 1759 to 2078 and has to move to 1600.
            EXPECT_EQ(place.right(), area.right());
            EXPECT_EQ(place.top(), e.anchor.y());
        }
        if (e.anchor.y() == area.bottom()) {
            // Here the panel moves up and covers the anchor, while its horizontal centring stays
            // as it was.
            EXPECT_EQ(place.bottom(), area.bottom());
            EXPECT_EQ(place.left(), e.anchor.x() - panel->width() / 2);
        }
        panel->close();
    }
}

TEST_F(StatisticsWidgetsTest, DelayReasonNoticeAndItsCheckBox) {
    DelayReasonWindow window;
    EXPECT_EQ(window.size(), QSize(348, 188));
    DelayReasonTips* tips = window.tips();
    QSignalSpy answers(&window, &DelayReasonWindow::sendNoShowDelayReason);
    // A frameless tool window of its own: it floats over the session and
    // takes no place in the task bar.
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::Tool));
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    const auto* content = tips->findChild<QLabel*>(QStringLiteral("contentLabel"));
    ASSERT_NE(content, nullptr);
    EXPECT_TRUE(content->wordWrap()) << "the reasons take three lines";

    // Reasons 1 to 3 are the network's, 4 to 9 the devices'.
    const QString network = "common/message_box/delay_reason_network";
    const QString capability = "common/message_box/delay_reason_capability";
    // The order alternates between the two icons, so each step has to replace the icon as well as
    // the text, and a stale one is noticed. The icon and text members are references to strings
    // that outlive the table.
    const struct {
        int reason;
        const QString& icon;
        const QString& text;
    } reasons[] = {{4, capability, ui_text::kLimitedByDevicePerformanceTheImageMay},
                   {1, network, ui_text::kHighNetworkLatencyIsDetectedPleaseTry},
                   {9, capability, ui_text::kHighResourceConsumptionOnTheControlDevice},
                   {3, network, ui_text::kHighNetworkLatencyIsDetectedPleaseTry3},
                   {7, capability, ui_text::kTheGraphicsCardDriverVersionOnThe},
                   {2, network, ui_text::kHighNetworkLatencyIsDetectedPleaseTry2}};
    for (const auto& r : reasons) {
        window.setDelayReason(r.reason);
        EXPECT_EQ(window.iconName(), r.icon) << r.reason;
        EXPECT_EQ(tips->contentText(), r.text) << r.reason;
    }
    // Reason 9 first sets a known icon and text, so that the empty text and the kept icon after
    // reason 0 can be told from the starting state. Reasons 2 and 10 repeat this above the range,
    // with the other icon.
    window.setDelayReason(9);
    window.setDelayReason(0);
    EXPECT_EQ(tips->contentText(), "") << "no reason 0";
    EXPECT_EQ(window.iconName(), capability) << "reason 0 leaves the icon as it was";
    window.setDelayReason(2);
    EXPECT_EQ(tips->contentText(), ui_text::kHighNetworkLatencyIsDetectedPleaseTry2);
    window.setDelayReason(10);
    EXPECT_EQ(tips->contentText(), "");
    EXPECT_EQ(window.iconName(), "common/message_box/delay_reason_network");  // the icon stays

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The ball overlaps the card's top right corner.
    const struct {
        // Positions are relative to each widget's parent. The ball covers rows 0 to 49 of the
        // window and the card starts at row 35, so they overlap by 15 rows; the card ends at 35 +
        // 153 = 188, the window's height.
        const QWidget* widget;
        QRect rect;
    } places[] = {{window.findChild<QWidget*>("iconBall"), {278, 0, 50, 50}},
                  {tips, {0, 35, 348, 153}},
                  {tips->okButton(), {230, 90, 82, 24}},
                  {tips->tipsLabel(), {65, 92, 120, 20}},
                  {tips->checkBox(), {41, 95, 16, 16}},
                  {tips->findChild<QWidget*>("contentLabel"), {37, 33, 274, 52}}};
    for (const auto& p : places) {
        ASSERT_NE(p.widget, nullptr);
        EXPECT_EQ(p.widget->geometry(), p.rect) << p.widget->objectName().toStdString();
    }
    EXPECT_EQ(tips->checkBox()->currentImage(), ":/file_transfer/checkbox/file_transfer_item_unchecked_normal.svg");
    QTest::mouseClick(tips->okButton(), Qt::LeftButton);
    ASSERT_EQ(answers.count(), 1);
    // takeFirst also removes the recorded signal, so the count of 1 after the second click on the
    // button stands for that click alone.
    EXPECT_FALSE(answers.takeFirst().at(0).toBool());

    // The words toggle the box once per left press; other presses do not.
    QTest::mousePress(tips->tipsLabel(), Qt::LeftButton);
    QTest::mouseRelease(tips->tipsLabel(), Qt::LeftButton);
    EXPECT_TRUE(tips->checked());
    EXPECT_TRUE(tips->checkBox()->currentImage().startsWith(":/file_transfer/checkbox/file_transfer_item_checked_"))
        << tips->checkBox()->currentImage().toStdString();
    QTest::mousePress(tips->tipsLabel(), Qt::RightButton);
    QTest::mouseRelease(tips->tipsLabel(), Qt::RightButton);
    // This point on the card lies below the button, the words and the box, so a click there must
    // leave the tick alone.
    QTest::mouseClick(tips, Qt::LeftButton, {}, QPoint(300, 140));
    EXPECT_TRUE(tips->checked());
    // The second press of a quick double click comes as a double click and
    // toggles the box as well.
    auto doubleClick = [&](Qt::MouseButton button) {
        // The event is sent directly so that the label gets a double click and nothing else. A
        // simulated full sequence would add ordinary presses, whose own toggles would blur the
        // result.
        QMouseEvent event(QEvent::MouseButtonDblClick, QPointF(5, 5), button, button, Qt::NoModifier);
        QApplication::sendEvent(tips->tipsLabel(), &event);
    };
    doubleClick(Qt::LeftButton);
    EXPECT_FALSE(tips->checked());
    doubleClick(Qt::RightButton);
    doubleClick(Qt::MiddleButton);
    EXPECT_FALSE(tips->checked()) << "only the left button toggles";
    doubleClick(Qt::LeftButton);
    EXPECT_TRUE(tips->checked());
    // Changing the reason must not clear the tick: the box was checked just before, and the answer
    // below is still expected to be true.
    window.setDelayReason(1);
    shoot(&window, "delay_reason");
    QTest::mouseClick(tips->okButton(), Qt::LeftButton);
    ASSERT_EQ(answers.count(), 1);
    EXPECT_TRUE(answers.takeFirst().at(0).toBool());
}

}  // namespace
}  // namespace client_ui::video_ui
