#include "client_ui/shell/features/video_ui/panels/privacy_panel.h"

#include "client_core/video/presenter/video_presenter_decisions.h"
#include "client_ui/application/ui_text/testing/english_ui_texts.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/uikit/buttons/toggle_switch.h"
#include "client_ui/uikit/controls/combo_box.h"
#include "client_ui/uikit/tests/kit_test_env.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

namespace client_ui::video_ui {
namespace {

class PrivacyPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kit_test::display()) GTEST_SKIP() << "no X display";
    }
    ui_text::testing::EnglishUiTexts english_;
};

TEST_F(PrivacyPanelTest, StateChoosesRowsTextsAndBadgeWithoutSignals) {
    PrivacyPanel panel;
    QSignalSpy type(&panel, &PrivacyPanel::sigPrivateScreenTypeChanged);
    QSignalSpy mute(&panel, &PrivacyPanel::sigMuteToggled);
    QSignalSpy lock(&panel, &PrivacyPanel::sigAutoLockToggled);
    EXPECT_EQ(panel.width(), 280);
    EXPECT_EQ(panel.typeRows(), (QStringList{"Off", "Screensaver", "Display Off"}));

    PrivacyPanelState state;
    state.privateScreen = 1;  // screensaver, though not offered
    state.muteOn = true;
    state.autoLockOn = false;
    state.attention = true;
    panel.applyState(state);
    EXPECT_EQ(panel.typeRows(), (QStringList{"Off", "Screensaver"}));
    EXPECT_EQ(panel.typeCodes(), (QVector<int>{1, 2}));
    EXPECT_EQ(panel.currentTypeRow(), 1);
    EXPECT_EQ(panel.typeDescription(), "Screen content is protected");
    EXPECT_EQ(panel.muteDescription(), "Muted");
    EXPECT_EQ(panel.muteStateText(), "On");
    EXPECT_EQ(panel.autoLockDescription(), "Off");
    EXPECT_EQ(panel.badgeText(), "Attention");

    state.screensaverAvailable = state.displayOffAvailable = true;
    state.privateScreen = 2;
    state.attention = false;
    panel.applyState(state);
    EXPECT_EQ(panel.typeCodes(), (QVector<int>{1, 2, 3}));
    EXPECT_EQ(panel.currentTypeRow(), 2);
    EXPECT_EQ(panel.typeDescription(), "Display is off for full privacy");
    EXPECT_EQ(panel.badgeText(), "Enhanced");

    // The display off, though not offered, gets its own row too.
    state.screensaverAvailable = state.displayOffAvailable = false;
    panel.applyState(state);
    EXPECT_EQ(panel.typeRows(), (QStringList{"Off", "Display Off"}));
    EXPECT_EQ(panel.typeCodes(), (QVector<int>{1, 3}));
    EXPECT_EQ(panel.currentTypeRow(), 1);
    EXPECT_EQ(type.count() + mute.count() + lock.count(), 0);
}

TEST_F(PrivacyPanelTest, UserChangesAreReportedWithTheirCodes) {
    PrivacyPanel panel;
    PrivacyPanelState state;
    state.displayOffAvailable = true;
    panel.applyState(state);  // rows: Off (1), Display Off (3)
    QSignalSpy type(&panel, &PrivacyPanel::sigPrivateScreenTypeChanged);
    QSignalSpy mute(&panel, &PrivacyPanel::sigMuteToggled);
    Q_EMIT panel.typeCombo()->currentIndexChanged(1);
    Q_EMIT panel.typeCombo()->currentIndexChanged(7);  // no such row
    Q_EMIT panel.typeCombo()->currentIndexChanged(2);  // the first past the last row
    Q_EMIT panel.typeCombo()->currentIndexChanged(-1);  // the combo emptied
    ASSERT_EQ(type.count(), 1);
    EXPECT_EQ(type.takeFirst().at(0).toInt(), 3);

    QString textWhenSignalled;
    QObject::connect(&panel, &PrivacyPanel::sigMuteToggled, &panel, [&] { textWhenSignalled = panel.muteStateText(); });
    Q_EMIT panel.muteSwitch()->valueChanged(true);
    ASSERT_EQ(mute.count(), 1);
    EXPECT_TRUE(mute.takeFirst().at(0).toBool());
    EXPECT_EQ(textWhenSignalled, "On");
    EXPECT_EQ(panel.muteDescription(), "Speaker on");  // until the next state

    // The auto-lock switch reports on its own signal, not on the mute one.
    QSignalSpy autoLock(&panel, &PrivacyPanel::sigAutoLockToggled);
    Q_EMIT panel.autoLockSwitch()->valueChanged(true);
    ASSERT_EQ(autoLock.count(), 1);
    EXPECT_TRUE(autoLock.takeFirst().at(0).toBool());
    EXPECT_EQ(mute.count(), 0);
    EXPECT_EQ(panel.autoLockStateText(), "On");
    Q_EMIT panel.autoLockSwitch()->valueChanged(false);
    EXPECT_EQ(panel.autoLockStateText(), ui_text::kOff3);
}

// The open panel takes the height its texts need, also when they get
// shorter.
TEST_F(PrivacyPanelTest, TheHeightFollowsTheTextsDownAsWellAsUp) {
    PrivacyPanel panel;
    PrivacyPanelState shortTexts;
    shortTexts.privateScreen = 1;  // "Screen content is protected", auto lock "Off"
    PrivacyPanelState longTexts = shortTexts;
    longTexts.privateScreen = 2;  // "Display is off for full privacy"
    longTexts.autoLockOn = true;  // "Lock after session ends"
    panel.applyState(shortTexts);
    panel.move(200, 200);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    const int shortHeight = panel.height();

    panel.applyState(longTexts);
    EXPECT_GT(panel.height(), shortHeight) << "the longer texts wrap onto more lines";
    panel.applyState(shortTexts);
    EXPECT_EQ(panel.height(), shortHeight);
}

// The type box is as wide as its longest row plus 44, but never narrower
// than 114 nor wider than 140.
TEST_F(PrivacyPanelTest, TheTypeBoxFitsItsLongestRowWithinItsLimits) {
    ui_kit::LegacyComboBox probe;
    QFont font = probe.font();
    font.setPixelSize(12);
    const QFontMetrics metrics(font);
    QString middle = QStringLiteral("n");
    while (metrics.horizontalAdvance(middle) + 44 <= 120) middle += QLatin1Char('n');
    const int middleWidth = metrics.horizontalAdvance(middle) + 44;
    ASSERT_LT(middleWidth, 140);

    const struct {
        QString off, screensaver, displayOff;
        int width;
    } cases[] = {
        {"x", "y", "z", 114},
        {"x", middle, "z", middleWidth},
        {"x", "y", middle, middleWidth},
        {QString(60, 'W'), "y", "z", 140},
    };
    // english_ puts every row back as it goes.
    QString& off = const_cast<QString&>(ui_text::kOff3);
    QString& screensaver = const_cast<QString&>(ui_text::kScreensaver);
    QString& displayOff = const_cast<QString&>(ui_text::kDisplayOff);
    for (const auto& c : cases) {
        off = c.off;
        screensaver = c.screensaver;
        displayOff = c.displayOff;
        PrivacyPanel panel;
        panel.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
        auto* combo = panel.findChild<ui_kit::LegacyComboBox*>();
        ASSERT_NE(combo, nullptr);
        EXPECT_EQ(combo->width(), c.width) << c.off.size() << " " << c.screensaver.size() << " " << c.displayOff.size();
    }
}

TEST_F(PrivacyPanelTest, PresenterSummaryMapsOntoThePanel) {
    video_decisions::PrivacyPanelState summary;
    summary.privacyScreenCapable = true;
    summary.privacyWallpaperSupported = true;
    summary.privacyScreenState = 1;
    summary.remoteMuteSupported = true;
    summary.protectionOff = true;
    const PrivacyPanelState state = PrivacyPanelState::from(summary);
    EXPECT_TRUE(state.screensaverAvailable);
    EXPECT_FALSE(state.displayOffAvailable);
    EXPECT_EQ(state.privateScreen, 1);
    EXPECT_TRUE(state.attention);

    PrivacyPanel panel;
    panel.applyState(state);
    QSignalSpy closed(&panel, &PrivacyPanel::windowClosed);
    panel.move(200, 200);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    const QByteArray folder = qgetenv("ORVO_SHOT_DIR");
    if (!folder.isEmpty()) panel.grab().save(QString::fromLocal8Bit(folder) + "/privacy_panel.png");
    panel.close();
    EXPECT_EQ(closed.count(), 1);
}

}  // namespace
}  // namespace client_ui::video_ui
