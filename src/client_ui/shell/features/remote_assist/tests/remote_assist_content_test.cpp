// The remote-assistance content on a real display: this device's ID and
// code as rendered, the code dots, show/hide, copy & share through the X
// clipboard, the copied bubble's minimum time, availability and the partner
// entry's submit paths.

#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/remote_assist/device_id_format.h"
#include "client_ui/shell/features/remote_assist/remote_assist_content.h"
#include "client_ui/shell/features/remote_assist/remote_assist_history_item.h"
#include "client_ui/shell/features/remote_assist/remote_assist_history_panel.h"
#include "client_ui/uikit/buttons/icon_text_buttons.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/buttons/toggle_switch.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/tooltip/tool_tip.h"

namespace client_ui::remote_assist {
namespace {

using client_core::remote_assist::RemoteAssistRefreshType;
using client_core::remote_assist::RemoteAssistSettingsViewData;

// Puts a RemoteAssistContent page on a real display, feeds it view data and checks what comes out
// as text, geometry, pixels, signals and clipboard content. settings() is the common starting
// point, an enabled device with an ID and a code; a test changes the fields it is about and
// renders the result. Parts of the page are reached by object name through the fixture's child().
// The choice to show or hide the code outlives a page, so a test that changes it has to leave the
// code hidden for the others.
RemoteAssistSettingsViewData settings() {
    RemoteAssistSettingsViewData data;
    data.enabled = true;
    data.settingsEnabled = true;
    data.hasAssistId = true;
    data.assistId = "123456789";
    data.verifyCode = "ab12cd34";
    return data;
}

class RemoteAssistContentTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kit_test::display()) GTEST_SKIP() << "no X display";
        // The page must be on screen first: isVisible() is false for any child while its window is
        // not shown, whatever the render did.
        content_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&content_));
    }
    // The plain QWidget form is enough for geometry, visibility and enabled state; name a type to
    // reach more. An unknown name and a child of another class both give null. The search is
    // recursive, so parts inside the cards are found by their bare names.
    template <typename T = QWidget>
    T* child(const char* name) const {
        return content_.findChild<T*>(QLatin1String(name));
    }
    QLineEdit* codeEdit() const { return child<QLineEdit>("localCodeEdit"); }
    // The named widget is a container, and the entry that takes the keys sits inside it.
    QLineEdit* partnerEdit() const { return child<QWidget>("remoteIdEdit")->findChild<QLineEdit*>(); }
    // The field is transparent: grab it over its card's white background.
    QImage grabCode() const { return child("localWidget")->grab(codeEdit()->geometry()).toImage(); }
    // Does nothing unless ORVO_SHOT_DIR names a directory.
    void shot(const char* name) {
        const QByteArray dir = qgetenv("ORVO_SHOT_DIR");
        if (!dir.isEmpty()) content_.grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(QLatin1String(name)));
    }

    RemoteAssistContent content_{nullptr, true};
};

TEST(InsertGroupSpaces, GroupsByThreeWithoutTrailingBlank) {
    // A blank goes in before a character that starts a new group, so nine characters get two and
    // none trails. A short last group stays short, as in "123 456 78", and dashes are grouped like
    // digits.
    const struct {
        const char* in;
        int group;
        const char* out;
    } cases[] = {{"123456789", 3, "123 456 789"}, {"12345678", 3, "123 456 78"}, {"---------", 3, "--- --- ---"},
                 {"123", 3, "123"},               {"", 3, ""},                   {"12345", 0, "12345"}};
    for (const auto& c : cases) {
        EXPECT_EQ(insertGroupSpaces(QString::fromLatin1(c.in), c.group), QString::fromLatin1(c.out)) << c.in;
    }
}

// Groups of one put a blank between every two characters; a size of zero
// or below leaves the text as it is.
TEST(InsertGroupSpaces, GroupsOfEachSizeAndNoneBelowOne) {
    // Exactly one full group gets no blank, "abcd" by 4; the fifth character is what brings it in,
    // "abcd e".
    const struct {
        const char* in;
        int group;
        const char* out;
    } cases[] = {{"abc", 1, "a b c"},   {"a", 1, "a"},         {"abcd", 2, "ab cd"},
                 {"abcd", 4, "abcd"},   {"abcde", 4, "abcd e"}, {"abc", -1, "abc"}};
    for (const auto& c : cases) {
        EXPECT_EQ(insertGroupSpaces(QString::fromLatin1(c.in), c.group), QString::fromLatin1(c.out))
            << c.in << " by " << c.group;
    }
}

TEST_F(RemoteAssistContentTest, RendersTheIdGroupedAndTheCodeAsDots) {
    content_.renderRemoteAssistSettings(settings());
    EXPECT_EQ(child<QLabel>("localIDLabel")->text(), QStringLiteral("123 456 789"));
    // The field holds the code itself even while dots are drawn; just the echo mode and the
    // painting hide it.
    EXPECT_EQ(codeEdit()->text(), QStringLiteral("ab12cd34"));
    EXPECT_EQ(codeEdit()->echoMode(), QLineEdit::Password);
    shot("remote_assist_content_hidden.png");

    // Eight 7 x 7 dots 14 px apart, centres from 3.5 px at mid-height.
    const auto dotColourAt = [&](int i) {
        // Grabs afresh on each call, so a colour read after a state change comes from the
        // repainted field. Column 3 is the pixel holding the centre at 3.5, which puts dot 2 at 14
        // * 2 + 3 = 31.
        const QImage image = grabCode();
        const QRect area = codeEdit()->contentsRect();
        return image.pixelColor(area.left() + 14 * i + 3, area.top() + area.height() / 2);
    };
    for (int i = 0; i < 8; ++i) EXPECT_LT(dotColourAt(i).lightness(), 120) << "dot " << i;
    const QImage image = grabCode();
    // A ninth dot would have its centre at 14 * 8 + 3 = 115. Column 10 lies between the first dot,
    // columns 0 to 6, and the second, which starts at 14.
    const QRect area = codeEdit()->contentsRect();
    EXPECT_GT(image.pixelColor(area.left() + 14 * 8 + 3, area.top() + area.height() / 2).lightness(), 200)
        << "no ninth dot";
    EXPECT_GT(image.pixelColor(area.left() + 10, area.top() + area.height() / 2).lightness(), 200)
        << "the gap between two dots is empty";

    // Read before the page is disabled, because the greyed colour is judged against it and not
    // against a fixed value.
    const QColor active = dotColourAt(0);
    content_.setSettingsEnabled(false);
    EXPECT_GT(dotColourAt(0).lightness(), active.lightness() + 40) << "greyed dots are lighter";
}

TEST_F(RemoteAssistContentTest, ShowHideToggleIsRememberedAcrossContents) {
    content_.renderRemoteAssistSettings(settings());
    // The eye beside the code, clicked as the user clicks it.
    auto* eye = child<QWidget>("codeBtn");
    ASSERT_NE(eye, nullptr);
    const auto clickEye = [&] { QTest::mouseClick(eye, Qt::LeftButton, {}, eye->rect().center()); };
    // The tooltip over the eye names what a click does next.
    const auto tipSays = [](const QString& text) {
        // The tooltip is shared and not a child of the page, so it is fetched for the screen's
        // scale. Both its visibility and its text are polled, since it may appear or change a
        // little after the pointer moves.
        ui_kit::ToolTip* tip = ui_kit::sharedToolTip(QGuiApplication::primaryScreen()->devicePixelRatio());
        return kit_test::waitUntil([&] { return tip->isVisible() && tip->contentLabel()->text() == text; });
    };
    // From off the eye, so that it sees the pointer come in.
    QCursor::setPos(content_.mapToGlobal(QPoint(5, 5)));
    // The pointer may happen to rest on the eye already; without having left, it could not enter.
    ASSERT_TRUE(kit_test::waitUntil([&] { return !eye->underMouse(); }));
    QCursor::setPos(eye->mapToGlobal(eye->rect().center()));
    EXPECT_TRUE(tipSays(ui_text::kShowCode)) << "the hidden code can be shown";
    // The pointer stays where it is, so the tooltip has to change its text in place when the code
    // is shown.
    clickEye();
    EXPECT_EQ(codeEdit()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(codeEdit()->font().pixelSize(), 22);
    EXPECT_TRUE(tipSays(ui_text::kHideCode)) << "the shown code can be hidden";
    shot("remote_assist_content_shown.png");
    {
        // This page is neither shown nor rendered: it must know the last choice from its
        // construction.
        RemoteAssistContent reopened;
        EXPECT_FALSE(reopened.isCodeHidden()) << "the last choice holds for a new page";
    }
    // A code that fits the field with a few pixels to spare keeps the large size.
    QFont large = codeEdit()->font();
    // Finds the longest run of eights that leaves 6 pixels free. If an eight were 12 wide in a
    // field of 166, thirteen would need 156 + 6 = 162 and stay, while a fourteenth would need 174
    // and end the loop.
    std::string nearlyFull = "8";
    while (QFontMetrics(large).horizontalAdvance(QString::fromStdString(nearlyFull + "8")) + 6 <= codeEdit()->width())
        nearlyFull += "8";
    // Guards the premise: the text must come within 30 pixels of the field's width, or keeping the
    // large size would prove little.
    ASSERT_GT(QFontMetrics(large).horizontalAdvance(QString::fromStdString(nearlyFull)), codeEdit()->width() - 30);
    auto full = settings();
    full.verifyCode = nearlyFull;
    content_.renderRemoteAssistSettings(full);
    EXPECT_EQ(codeEdit()->font().pixelSize(), 22) << nearlyFull << " fits";
    auto wide = settings();
    // Sixteen of a wide letter, as many characters as the custom-code dialog accepts, overflow the
    // field at size 22.
    wide.verifyCode = "WWWWWWWWWWWWWWWW";
    content_.renderRemoteAssistSettings(wide);
    EXPECT_EQ(codeEdit()->font().pixelSize(), 16) << "a code too wide for the field is drawn smaller";
    // Hides the code again, which also restores the remembered choice that other tests rely on
    // when they expect dots.
    clickEye();
    EXPECT_TRUE(content_.isCodeHidden());
    EXPECT_TRUE(tipSays(ui_text::kShowCode));
    RemoteAssistContent reopened;
    EXPECT_TRUE(reopened.isCodeHidden());
}

// Every part of the two cards at its designed rectangle, with its text's
// size, weight and colour: the page is laid out by hand, so one number moved
// shows as a crooked or clipped card.
TEST_F(RemoteAssistContentTest, EachPartOfTheCardsHasItsDesignedRectangleAndType) {
    using namespace client::theme;
    // Switches on the optional texts. Two-step confirmation also moves the card's title to y 12,
    // where the table expects it; without it the title sits at 22.
    auto data = settings();
    data.refreshHintMode = 1;
    data.twoStepConfirm = true;
    data.hostApproval = true;
    content_.renderRemoteAssistSettings(data);
    const struct {
        const char* name;
        QRect rect;
    } parts[] = {
        {"localWidget", {40, 0, 600, 180}},
        {"line", {1, 68, 598, 1}},
        {"localTitleLabel", {16, 12, 200, 24}},
        {"doubleConfrimLabel", {16, 40, 160, 16}},
        {"enableToggleSwitch", {544, 24, 42, 22}},  // the switch has its own fixed size
        {"localUnavailableLabel", {16, 72, 568, 16}},
        {"localIDTitleLabel", {16, 92, 111, 16}},
        {"noPasswordModeLabel", {198, 92, 160, 16}},
        {"localIDLabel", {16, 122, 150, 28}},
        {"localCodeEdit", {196, 121, 166, 30}},
        {"codeBtn", {380, 120, 32, 32}},
        {"editBtn", {416, 120, 32, 32}},
        {"copyBtn", {460, 120, 124, 32}},
        {"needAllowLabel", {198, 124, 76, 24}},
        {"localCodeFreshLabel", {198, 152, 160, 16}},
        {"remoteWidget", {40, 196, 600, 180}},
        {"line_2", {1, 68, 598, 1}},
        {"remoteTitleLabel", {16, 12, 200, 24}},
        {"remoteTipLabel", {16, 40, 560, 16}},
        {"remoteIDTitleLabel", {16, 92, 111, 16}},
        {"remoteIdEdit", {16, 120, 170, 32}},
        {"smartPasteInputHighlight", {1, 1, 168, 30}},
        {"connBtn", {198, 120, 124, 32}},
        {"historySeparator", {16, 180, 568, 1}},
    };
    for (const auto& part : parts) {
        QWidget* widget = child(part.name);
        ASSERT_NE(widget, nullptr) << part.name;
        EXPECT_EQ(widget->geometry(), part.rect) << part.name;
    }
    // The enable label keeps its right edge against the switch, however wide
    // its text made it.
    auto* enable = child("enableLabel");
    // QRect::right() is the last column inside, left + width - 1, so the edge is 531. A longer
    // text grows to the left: a label 160 wide would start at 372 instead of 392.
    EXPECT_EQ(enable->geometry().right(), 392 + 140 - 1);
    EXPECT_EQ(enable->y(), 23);
    EXPECT_EQ(enable->height(), 20);
    EXPECT_GE(enable->width(), 140);
    auto* method = child("localCodeTypeLabel");
    EXPECT_EQ(method->pos(), QPoint(198, 92));
    // A full-width colon brings blank space of its own, so the button moves 4 pixels into the
    // caption's box instead of standing 4 away. With a caption 60 wide it would start at 254 with
    // that colon and at 262 without.
    const int gap = ui_text::kVerificationMethod.endsWith(QChar(0xFF1A)) ? -4 : 4;
    EXPECT_EQ(child("verifyTypeBtn")->pos(), QPoint(method->x() + method->width() + gap, 88))
        << "the method's button follows its caption";

    // Tokens are compared rather than painted colours, so the check does not depend on what a
    // theme makes of them.
    const struct {
        const char* name;
        int pixels;
        int weight;
        ThemeColorToken color;
    } type[] = {
        {"localTitleLabel", 16, 700, kTextBlackAlpha230},
        {"doubleConfrimLabel", 12, 400, kTextBlackAlpha154},
        {"enableLabel", 14, 400, kTextBlackAlpha230},
        {"localUnavailableLabel", 12, 400, kTextBlackAlpha115},
        {"localIDTitleLabel", 12, 400, kTextBlackAlpha154},
        {"localCodeTypeLabel", 12, 400, kTextBlackAlpha154},
        {"noPasswordModeLabel", 12, 400, kTextBlackAlpha154},
        {"localIDLabel", 22, 700, kTextBlackAlpha230},
        {"needAllowLabel", 12, 400, kTextBrand},
        {"localCodeFreshLabel", 12, 400, kTextBlackAlpha115},
        {"remoteTitleLabel", 16, 700, kTextBlackAlpha230},
        {"remoteTipLabel", 12, 400, kTextBlackAlpha154},
        {"remoteIDTitleLabel", 12, 400, kTextBlackAlpha154},
    };
    for (const auto& t : type) {
        // Looking the label up as a ThemedLabel also fails a label of a plainer class, which could
        // not follow the theme.
        auto* label = child<ui_kit::ThemedLabel>(t.name);
        ASSERT_NE(label, nullptr) << t.name;
        EXPECT_EQ(label->textPixelSize(), t.pixels) << t.name;
        EXPECT_EQ(label->fontWeight(), t.weight) << t.name;
        EXPECT_EQ(label->textColor(), t.color) << t.name;
        // One disabled colour serves the whole table, so a greyed card looks even whatever its
        // parts' normal colours are.
        EXPECT_EQ(label->disabledTextColor(), kTextBlackAlpha89) << t.name;
    }
    auto* approval = child<ui_kit::ThemedLabel>("needAllowLabel");
    EXPECT_EQ(approval->backgroundColor(), kFillPaleBlue);
    EXPECT_EQ(approval->borderRadius(), 4);
    EXPECT_EQ(approval->alignment(), Qt::AlignCenter);
    EXPECT_EQ(child<QLabel>("enableLabel")->alignment(), Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_EQ(child<QLabel>("localUnavailableLabel")->alignment(), Qt::AlignCenter);
}

TEST_F(RemoteAssistContentTest, RefreshHintJoinsItsPiecesWithNothingBetween) {
    auto data = settings();
    data.refreshType = RemoteAssistRefreshType::EveryHour;
    data.refreshHintMode = 1;
    content_.renderRemoteAssistSettings(data);
    // Fetched once and read after each render: rendering changes this label and does not replace
    // it.
    auto* hint = child<QLabel>("localCodeFreshLabel");
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->text(), ui_text::kEveryHour + ui_text::kRefresh);
    // Mode 2 puts the code's kind and a bullet in front of the period that mode 1 shows alone.
    data.refreshHintMode = 2;
    content_.renderRemoteAssistSettings(data);
    EXPECT_EQ(hint->text(), ui_text::kTemporary + ui_text::kBullet + ui_text::kEveryHour + ui_text::kRefresh);
    EXPECT_TRUE(hint->isVisible());
    data.refreshHintMode = 0;
    // A value outside the periods listed in the next test. With mode 0 the hint is hidden, and the
    // text lookup still answers, with the same words as for AfterEachSession.
    data.refreshType = static_cast<RemoteAssistRefreshType>(9);
    content_.renderRemoteAssistSettings(data);
    EXPECT_FALSE(hint->isVisible());
    EXPECT_EQ(content_.refreshTypeText(data.refreshType), ui_text::kAfterRemoteSessionEnds);
}

// Each refresh period and each code kind has its own text, and each switch
// of the settings shows its own label.
TEST_F(RemoteAssistContentTest, EachSettingShowsItsOwnTextAndLabel) {
    using client_core::remote_assist::RemoteAssistVerifyCodeType;
    // The texts are asked for directly, without a render; a failure prints the period's number, so
    // two swapped texts can be told apart.
    const std::pair<RemoteAssistRefreshType, const QString*> periods[] = {
        {RemoteAssistRefreshType::RefreshNow, &ui_text::kRefreshNow},
        {RemoteAssistRefreshType::Off, &ui_text::kOff5},
        {RemoteAssistRefreshType::EveryHour, &ui_text::kEveryHour},
        {RemoteAssistRefreshType::Every12Hours, &ui_text::kEvery12Hours},
        {RemoteAssistRefreshType::Every24Hours, &ui_text::kEvery24Hours},
        {RemoteAssistRefreshType::AfterEachSession, &ui_text::kAfterRemoteSessionEnds},
    };
    for (const auto& [period, text] : periods)
        EXPECT_EQ(content_.refreshTypeText(period), *text) << static_cast<int>(period);

    auto* verifyType = child<ui_kit::IconTextButton>("verifyTypeBtn");
    const std::pair<RemoteAssistVerifyCodeType, const QString*> kinds[] = {
        {RemoteAssistVerifyCodeType::Temporary, &ui_text::kTemporaryCodeOnly},
        {RemoteAssistVerifyCodeType::Custom, &ui_text::kCustomCodeOnly},
        {RemoteAssistVerifyCodeType::Both, &ui_text::kUseBothCodes},
    };
    // The button's caption is set by the render, so each kind needs a fresh one; starting from
    // settings() keeps the passes independent.
    for (const auto& [kind, text] : kinds) {
        auto data = settings();
        data.verifyType = kind;
        content_.renderRemoteAssistSettings(data);
        EXPECT_EQ(verifyType->text(), *text) << static_cast<int>(kind);
    }

    struct Switches {
        bool twoStep;
        bool approval;
    };
    // The fourth combination, both switches on, is the one the geometry test renders.
    for (const Switches& c : {Switches{true, false}, Switches{false, true}, Switches{false, false}}) {
        auto data = settings();
        data.twoStepConfirm = c.twoStep;
        data.hostApproval = c.approval;
        content_.renderRemoteAssistSettings(data);
        EXPECT_EQ(child("doubleConfrimLabel")->isVisible(), c.twoStep) << c.twoStep << c.approval;
        // With the line below it the title moves up to 12. Alone it is centred in the strip above
        // the divider at 68: 22 + 24 / 2 = 34.
        EXPECT_EQ(child("localTitleLabel")->y(), c.twoStep ? 12 : 22);
        EXPECT_EQ(child("noPasswordModeLabel")->isVisible(), c.approval) << c.twoStep << c.approval;
        EXPECT_EQ(child("needAllowLabel")->isVisible(), c.approval) << c.twoStep << c.approval;
    }
}

TEST_F(RemoteAssistContentTest, ShareTextReachesTheXClipboard) {
    // Reading back needs a second program, so the test is skipped where xclip is not installed.
    if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty()) GTEST_SKIP() << "xclip is not installed";
    const auto pasted = [] {
        // A separate process has to fetch the text from the X server's clipboard owner; reading
        // QClipboard here would just return what this process had set.
        QProcess xclip;
        xclip.start(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
        // The clipboard owner is this process: keep its event loop turning.
        kit_test::waitUntil([&] { return xclip.state() == QProcess::NotRunning; }, 10000);
        // Read after the process has ended or ten seconds have passed; a run that did not finish
        // gives an empty or partial text, and the comparison fails.
        return QString::fromUtf8(xclip.readAllStandardOutput());
    };
    // The last field is the share mode. Mode 0 fills in ID, code and link.
    client_core::remote_assist::RemoteAssistShareTextData share{"123456789", "ab12cd34", "https://x.example/a?b=1", 0};
    content_.copyShareText(share);
    EXPECT_EQ(pasted(), ui_text::kUseKerrowinToInitiateRemoteAssistanceNDevice3.arg(
                            QStringLiteral("123456789"), QStringLiteral("ab12cd34"), QStringLiteral("https://x.example/a?b=1")));
    // Mode 1 leaves the code out and keeps ID and link.
    share.shareMode = 1;
    content_.copyShareText(share);
    EXPECT_EQ(pasted(), ui_text::kUseKerrowinToInitiateRemoteAssistanceNDevice.arg(
                            QStringLiteral("123456789"), QStringLiteral("https://x.example/a?b=1")));
    // Mode 2 is checked by content alone: the ID is in the text and the code is not. Its result
    // also serves as the reference for the next step.
    share.shareMode = 2;
    content_.copyShareText(share);
    const QString noCode = pasted();
    EXPECT_FALSE(noCode.contains(QStringLiteral("ab12cd34")));
    EXPECT_TRUE(noCode.contains(QStringLiteral("123456789")));
    // With mode 7 the clipboard must still hold what mode 2 put there.
    share.shareMode = 7;
    content_.copyShareText(share);
    EXPECT_EQ(pasted(), noCode) << "an unknown mode copies nothing";
}

TEST_F(RemoteAssistContentTest, TheCopyButtonAsksToShareOnce) {
    content_.renderRemoteAssistSettings(settings());
    // Checks the request alone; what lands on the clipboard is tested through copyShareText()
    // above.
    QSignalSpy share(&content_, &RemoteAssistContent::sigShareRequested);
    auto* copy = child<QPushButton>("copyBtn");
    ASSERT_NE(copy, nullptr);
    QTest::mouseClick(copy, Qt::LeftButton, {}, copy->rect().center());
    EXPECT_EQ(share.count(), 1);
}

TEST_F(RemoteAssistContentTest, CopiedBubbleStaysAtLeastHalfASecond) {
    auto* copy = child<QPushButton>("copyBtn");
    // Hiding with no bubble up must neither wait nor leave the button hidden.
    content_.hideCopiedTip();
    EXPECT_TRUE(copy->isVisible()) << "nothing to hide: the button is simply shown";

    // Started before the bubble appears, so the measured time is not shorter than the bubble's
    // own.
    QElapsedTimer shown;
    shown.start();
    content_.showCopiedTip();
    // The second call must not stack another bubble. Counting visible ones tolerates a hidden
    // leftover.
    content_.showCopiedTip();
    const auto bubbles = content_.findChildren<QWidget*>(QStringLiteral("copyWidget"));
    EXPECT_EQ(std::count_if(bubbles.begin(), bubbles.end(), [](QWidget* w) { return w->isVisible(); }), 1)
        << "one bubble";
    EXPECT_FALSE(copy->isVisible());
    EXPECT_EQ(content_.findChild<QWidget*>(QStringLiteral("copyWidget"))->geometry(), copy->geometry())
        << "the bubble takes the button's place";
    shot("remote_assist_content_copied.png");
    // An early request is put off, not dropped: the button is still hidden right after the call
    // and comes back without another one.
    content_.hideCopiedTip();
    EXPECT_FALSE(copy->isVisible()) << "hidden too early";
    ASSERT_TRUE(kit_test::waitUntil([&] { return copy->isVisible(); }));
    // 5 ms of slack below the half second, for timer rounding.
    EXPECT_GE(shown.elapsed(), 495);

    content_.showCopiedTip();
    // Waits past the 500 ms, so the next hide has no time left to sit out and the button must be
    // back when the call returns.
    QTest::qWait(520);
    content_.hideCopiedTip();
    EXPECT_TRUE(copy->isVisible()) << "after half a second it goes at once";
}

TEST_F(RemoteAssistContentTest, UnavailableDeviceEmptiesAndGreysTheCard) {
    content_.renderRemoteAssistSettings(settings());
    auto* allow = child<ui_kit::ToggleSwitch>("enableToggleSwitch");
    // Confirms that the switch starts on; otherwise finding it off below would mean nothing.
    ASSERT_TRUE(allow->value());
    // The first value is the device's availability, the second the history's. History stays
    // available, so the change comes from the device alone.
    content_.setPageAvailability({false, true});
    EXPECT_FALSE(allow->value()) << "an unavailable device shows assistance off";
    EXPECT_TRUE(child("localUnavailableLabel")->isVisible());
    // The notice is a line across the card under its title, wide enough for
    // its whole text, and that text is painted in the card's middle.
    const QRect line(16, 72, 568, 16);
    auto* unavailable = child<QLabel>("localUnavailableLabel");
    EXPECT_EQ(unavailable->geometry(), line);
    // A label narrower than its text would clip it, so the width is compared with what the font
    // needs.
    EXPECT_GE(unavailable->width(), unavailable->fontMetrics().horizontalAdvance(unavailable->text()));
    // Grabbed from the card and not from the label, so a sibling painted over the notice would
    // show up here.
    const QImage card = child("localWidget")->grab(line).toImage();
    bool inkInTheMiddle = false;
    for (int y = 0; y < card.height() && !inkInTheMiddle; ++y) {
        // Looks at the middle third alone: at one image pixel per unit, a width of 568 gives
        // columns 189 to 377. The loops stop at the first inked pixel.
        for (int x = card.width() / 3; x < card.width() * 2 / 3 && !inkInTheMiddle; ++x) {
            const QColor pixel = card.pixelColor(x, y);
            // Blends the pixel over white before judging it. A clear pixel gives 255, and black at
            // alpha 128 gives 255 - 128 = 127, which counts as ink.
            inkInTheMiddle = 255 - pixel.alpha() * (255 - qGray(pixel.rgb())) / 255 < 200;  // as over white
        }
    }
    EXPECT_TRUE(inkInTheMiddle) << "the notice's text in the middle of the card";
    EXPECT_TRUE(child<QLabel>("localIDLabel")->text().isEmpty());
    EXPECT_TRUE(codeEdit()->text().isEmpty());
    for (const char* name : {"localTitleLabel", "doubleConfrimLabel", "noPasswordModeLabel", "localIDTitleLabel",
                             "localIDLabel", "localCodeTypeLabel", "localCodeEdit", "localCodeFreshLabel", "copyBtn"})
        EXPECT_FALSE(child(name)->isEnabled()) << name;
    // This button keeps its own enabled state, so it is asked through isButtonEnabled() and not in
    // the loop above.
    EXPECT_FALSE(child<ui_kit::IconTextButton>("verifyTypeBtn")->isButtonEnabled());
    shot("remote_assist_content_unavailable.png");
    // Settings that arrive while the device is unavailable must not light the card up;
    // availability outranks them.
    content_.renderRemoteAssistSettings(settings());
    EXPECT_FALSE(child("copyBtn")->isEnabled()) << "stays greyed until the device is supported again";
    EXPECT_TRUE(child("localUnavailableLabel")->isVisible());
    // Availability comes back first and the settings are rendered after it, because a render under
    // the old state leaves the card greyed.
    content_.setPageAvailability({true, true});
    content_.renderRemoteAssistSettings(settings());
    EXPECT_TRUE(child("copyBtn")->isEnabled());
    EXPECT_FALSE(child("localUnavailableLabel")->isVisible());
}

TEST_F(RemoteAssistContentTest, PartnerIdSubmitsTrimmedByClickAndReturn) {
    QSignalSpy submitted(&content_, &RemoteAssistContent::sigInputSubmitRequested);
    QSignalSpy typed(&content_, &RemoteAssistContent::sigRemoteAssistIdInputChanged);
    partnerEdit()->setFocus();
    // Of 13 keystrokes the letter, the blank and the dash are refused, and the final 0 would be
    // the tenth digit.
    QTest::keyClicks(partnerEdit(), QStringLiteral("12a3 456-7890"));
    EXPECT_EQ(partnerEdit()->text(), QStringLiteral("123456789")) << "digits only, at most nine";
    // Just the latest report is compared, since typing may send one for each accepted digit.
    ASSERT_FALSE(typed.isEmpty());
    EXPECT_EQ(typed.last()[0].toString(), QStringLiteral("123456789"));
    QTest::keyClick(partnerEdit(), Qt::Key_Return);
    ASSERT_EQ(submitted.count(), 1);
    EXPECT_EQ(submitted[0][0].toString(), QStringLiteral("123456789"));
    // An ID submitted from the entry comes with an empty second argument and a false third.
    EXPECT_TRUE(submitted[0][1].toString().isEmpty());
    EXPECT_FALSE(submitted[0][2].toBool());
    QTest::keyClick(partnerEdit(), Qt::Key_Enter);
    ASSERT_EQ(submitted.count(), 2) << "the keypad Enter submits as Return does";
    EXPECT_EQ(submitted[1][0].toString(), QStringLiteral("123456789"));
    // Takes the keypad's submission off the list again, so the click below brings the count from 1
    // to 2.
    submitted.removeLast();

    // Enabled explicitly, so the click does not depend on what enables Connect elsewhere.
    content_.setConnectEnabled(true);
    auto* connect = child<ui_kit::LoadingButton>("connBtn");
    // LoadingButton wraps the real button, so the click goes to the inner one.
    QTest::mouseClick(connect->button(), Qt::LeftButton);
    EXPECT_EQ(submitted.count(), 2);

    const int before = typed.count();
    // The entry's style before any highlight, kept as the reference for both ways the highlight
    // can end.
    const QString plainStyle = partnerEdit()->styleSheet();
    content_.setPartnerIdText(QStringLiteral("987654321"), true);
    EXPECT_EQ(typed.count(), before) << "text written by the page is not reported as typing";
    EXPECT_TRUE(child("smartPasteInputHighlight")->isVisible());
    EXPECT_NE(partnerEdit()->styleSheet(), plainStyle);
    shot("remote_assist_content_partner_highlight.png");
    content_.setPartnerIdText(QStringLiteral("987654321"), false);
    EXPECT_FALSE(child("smartPasteInputHighlight")->isVisible()) << "text written plainly ends the highlight";
    EXPECT_EQ(partnerEdit()->styleSheet(), plainStyle);
    // Highlighted once more, this time to let the highlight run out by itself.
    content_.setPartnerIdText(QStringLiteral("987654321"), true);
    // Half a second of highlight, read from its timer rather than timed, so
    // a loaded machine cannot make it look longer.
    const QList<QTimer*> timers = content_.findChildren<QTimer*>();
    // Finds the timer by its traits, running, single-shot and 500 ms, among the timers below the
    // page in the object tree. A timer owned elsewhere would not be found.
    const auto highlightTimer = std::find_if(timers.begin(), timers.end(), [](const QTimer* timer) {
        return timer->isActive() && timer->isSingleShot() && timer->interval() == 500;
    });
    EXPECT_NE(highlightTimer, timers.end()) << "no half-second timer runs for the highlight";
    // The ten seconds are just an upper limit for a slow machine; the length itself was read from
    // the timer.
    ASSERT_TRUE(kit_test::waitUntil([&] { return !child("smartPasteInputHighlight")->isVisible(); }, 10000));
    EXPECT_EQ(partnerEdit()->styleSheet(), plainStyle) << "the highlight's end restores the entry";

    content_.setConnectLoading(true);
    EXPECT_TRUE(content_.isConnectLoading());
}

// The code's eye and refresh buttons answer only where the settings, the
// device and the code actions all allow it; the custom-code badge follows
// each render.
TEST_F(RemoteAssistContentTest, CodeButtonsAndCustomBadgeFollowEachRender) {
    auto* eye = child<ui_kit::SvgPushButton>("codeBtn");
    auto* refresh = child<ui_kit::SvgPushButton>("editBtn");
    // One row with all three conditions met and one for each condition failing alone, so a
    // condition that is ignored fails its own row.
    const struct {
        bool available;
        bool settingsEnabled;
        bool codeActions;
        bool buttons;
    } cases[] = {{true, true, true, true},
                 {true, true, false, false},
                 {true, false, true, false},
                 {false, true, true, false}};
    for (const auto& c : cases) {
        content_.setPageAvailability({c.available, true});
        auto data = settings();
        data.settingsEnabled = c.settingsEnabled;
        data.codeActionsEnabled = c.codeActions;
        content_.renderRemoteAssistSettings(data);
        EXPECT_EQ(eye->isIconEnabled(), c.buttons) << c.available << c.settingsEnabled << c.codeActions;
        EXPECT_EQ(refresh->isIconEnabled(), c.buttons) << c.available << c.settingsEnabled << c.codeActions;
        // Copy does not depend on the code actions: in the second row it stays enabled while the
        // eye and refresh are off.
        EXPECT_EQ(child("copyBtn")->isEnabled(), c.available && c.settingsEnabled);
    }

    // Each of the render's five visibility switches acts on its own part.
    using Flag = bool RemoteAssistSettingsViewData::*;
    const std::pair<Flag, const char*> switches[] = {
        {&RemoteAssistSettingsViewData::codeButtonVisible, "codeBtn"},
        {&RemoteAssistSettingsViewData::editButtonVisible, "editBtn"},
        {&RemoteAssistSettingsViewData::codeEditVisible, "localCodeEdit"},
        {&RemoteAssistSettingsViewData::codeTypeLabelVisible, "localCodeTypeLabel"},
        {&RemoteAssistSettingsViewData::verifyTypeButtonVisible, "verifyTypeBtn"},
    };
    // Each pass turns one flag off and the other four on, then checks all five parts. A flag wired
    // to the wrong part fails twice, at the part that should have gone and at the one that went.
    for (const auto& [off, name] : switches) {
        auto data = settings();
        // Compares pointers to members: flag != off is false just for the switch under test, and
        // that result is the value written.
        for (const auto& [flag, unused] : switches) data.*flag = flag != off;
        content_.renderRemoteAssistSettings(data);
        for (const auto& [flag, part] : switches) EXPECT_EQ(child(part)->isVisible(), flag != off) << name << " off: " << part;
    }

    auto data = settings();
    // The renders before this left customCodeStateVisible unset, and none of them may have built
    // the badge.
    EXPECT_EQ(child("customizeStateWidget"), nullptr) << "built only when first shown";
    data.customCodeStateVisible = true;
    content_.renderRemoteAssistSettings(data);
    ASSERT_NE(child("customizeStateWidget"), nullptr);
    EXPECT_TRUE(child("customizeStateWidget")->isVisible());
    // The badge takes the approval chip's place: 24 high at 198,124, its
    // text 8 pixels from either end beside a 12-pixel tick.
    const QRect badge = child("customizeStateWidget")->geometry();
    EXPECT_EQ(badge.topLeft(), QPoint(198, 124));
    EXPECT_EQ(badge.height(), 24);
    const QRect badgeText = child("customCodeStateLabel")->geometry();
    // Margin 8, tick 12 and a gap of 4 put the text at 24.
    EXPECT_EQ(badgeText.left(), 8 + 12 + 4);
    // right() is the text's last column, so one more is taken off to get the free pixels after it.
    EXPECT_EQ(badge.width() - badgeText.right() - 1, 8);
    content_.renderRemoteAssistSettings(data);
    EXPECT_EQ(content_.findChildren<QWidget*>(QStringLiteral("customizeStateWidget")).size(), 1)
        << "a second render reuses the badge";
    // The badge is hidden and not destroyed, so it can still be looked up here.
    data.customCodeStateVisible = false;
    content_.renderRemoteAssistSettings(data);
    EXPECT_FALSE(child("customizeStateWidget")->isVisible());
}

// Without history the partner card ends 16 under a shown smart paste card
// that reaches row 165 of it, and at 180 otherwise.
TEST_F(RemoteAssistContentTest, AShownSmartPasteCardPastRow164LengthensThePartnerCard) {
    auto* card = child("remoteWidget");
    auto* paste = card->findChild<QWidget*>(QStringLiteral("RemoteAssistSmartPasteWidget"));
    ASSERT_NE(paste, nullptr);
    // The cases below count from this row, so a moved paste card has to stop the test here.
    ASSERT_EQ(paste->y(), 164);
    content_.setPageAvailability({true, true});
    // The height is the larger of 180 and the paste card's last row plus 16. One row ends at 164
    // and gives exactly 180, two end at 165 and give 181, and 40 end at 203 and give 219. Hidden,
    // the same 40 rows do not count.
    const struct {
        int height;
        bool shown;
        int cardHeight;
    } cases[] = {{1, true, 180}, {2, true, 181}, {40, true, 219}, {40, false, 180}};
    for (const auto& c : cases) {
        paste->setFixedHeight(c.height);
        paste->setVisible(c.shown);
        // Rendering the history is what works the card's height out again; the empty list keeps
        // the history panel from setting it.
        content_.renderHistory({});
        EXPECT_EQ(card->height(), c.cardHeight) << c.height << c.shown;
    }
}

// The history under the partner entry shows when there is some, or when the
// account has no history at all (its own note); the card ends under it.
TEST_F(RemoteAssistContentTest, HistoryDecidesThePartnerCardsFoot) {
    auto* card = child("remoteWidget");
    // The panel is looked up by type, starting from the separator's parent.
    auto* panel = child("historySeparator")->parentWidget()->findChild<RemoteAssistHistoryPanel*>();
    ASSERT_NE(panel, nullptr);
    client_core::remote_assist::RemoteAssistHistoryItemData item;
    item.id = "123456789";
    item.publisherDeviceId = "pub-1";
    item.name = "desk";
    // Empty but available history hides the panel; items show it, and so does history that is not
    // available, even with no items.
    const struct {
        bool historyAvailable;
        bool hasItems;
        bool shown;
    } cases[] = {{true, false, false}, {true, true, true}, {false, false, true}};
    for (const auto& c : cases) {
        content_.setPageAvailability({true, c.historyAvailable});
        content_.renderHistory(c.hasItems ? std::vector{item} : std::vector<decltype(item)>{});
        EXPECT_EQ(panel->isVisible(), c.shown) << c.historyAvailable << c.hasItems;
        EXPECT_EQ(child("historySeparator")->isVisible(), c.shown) << c.historyAvailable << c.hasItems;
        // A shown panel reaches down to the card's edge, so the expected height is computed from
        // the panel's own place and not fixed.
        EXPECT_EQ(card->height(), c.shown ? panel->y() + panel->height() : 180) << c.historyAvailable << c.hasItems;
    }

    // The partner being connected to is the highlighted tile, until it is cleared.
    content_.setPageAvailability({true, true});
    auto other = item;
    other.id = "987654321";
    other.publisherDeviceId = "pub-2";
    // Set before the tiles exist, so the render has to carry the highlight over to the tile it
    // builds for this ID.
    content_.setCurrentPartner({"123456789", ""});
    // The current partner is put second, so a highlight that simply fell on the first tile would
    // be noticed.
    content_.renderHistory({other, item});
    ASSERT_EQ(panel->tiles().size(), 2);
    for (RemoteAssistHistoryItem* tile : panel->tiles())
        EXPECT_EQ(tile->isHighlighted(), tile->id() == QLatin1String("123456789")) << tile->id().toStdString();
    // Clearing has to reach the tiles already on screen, as no render follows.
    content_.clearCurrentPartner();
    for (RemoteAssistHistoryItem* tile : panel->tiles()) EXPECT_FALSE(tile->isHighlighted()) << tile->id().toStdString();
}

}  // namespace
}  // namespace client_ui::remote_assist
