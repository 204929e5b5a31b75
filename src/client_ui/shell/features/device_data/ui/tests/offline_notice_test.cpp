// The update-failure notice's feedback link: a click on it asks for the
// feedback page; the rest of the line does nothing.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/device_data/ui/device_page_links.h"
#include "client_ui/shell/features/device_data/ui/offline_notice/offline_notices.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/labels/html_label.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/tests/url_recorder.h"
#include "client_ui/uikit/utils/text_metrics.h"

namespace {

using client_ui::device_data::IdleUpdatingTimeoutWidget;
using client_ui::device_data::MacNoSupportWidget;
using client_ui::device_data::OfflineBaseWidget;
using client_ui::device_data::OfflineBootFailedWidget;

// Works out where the link lies from the font and the text, then clicks before it, on it, and on
// it with the other button.
TEST(UpdateFailureNotice, OnlyAClickOnTheFeedbackLinkAsksForFeedback) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    IdleUpdatingTimeoutWidget notice(nullptr);
    notice.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&notice));
    QSignalSpy feedback(&notice, &IdleUpdatingTimeoutWidget::feedbackRequested);
    auto* label = notice.contentLabel();
    const QString text = ui_text::kRestartAppOnDevice;
    // The "%1" marks where the link text is put in, so the width of what precedes it is the link's
    // left edge. Without a "%1", indexOf() gives -1 and left(-1) the whole text, and the clicks
    // would land past the sentence.
    const int linkStart = ui_kit::textWidth(label->font(), text.left(text.indexOf(QLatin1String("%1"))));
    const int linkWidth = ui_kit::textWidth(label->font(), ui_text::kSubmitFeedback);

    QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(2, 9));
    EXPECT_EQ(feedback.count(), 0) << "the sentence before the link";
    // Aims at the link's middle, so small differences in measured width do not matter: a link
    // starting at 200 and 60 wide is clicked at 230.
    QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(linkStart + linkWidth / 2, 9));
    EXPECT_EQ(feedback.count(), 1) << "the link";
    // The spy's count adds up over the test, so an ignored click leaves it at 1, not 0.
    QTest::mouseClick(label, Qt::RightButton, {}, QPoint(linkStart + linkWidth / 2, 9));
    EXPECT_EQ(feedback.count(), 1) << "a right click on the link";
}

// The notices are never shown here, so each must have its size as soon as it is constructed.
TEST(OfflineNotices, EachNoticeHasItsFixedSize) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    IdleUpdatingTimeoutWidget updateFailed(nullptr);
    OfflineBootFailedWidget bootFailed(nullptr);
    MacNoSupportWidget macNoSupport(nullptr, 4);
    EXPECT_EQ(updateFailed.size(), QSize(600, 64));
    EXPECT_EQ(bootFailed.size(), QSize(600, 104));
    EXPECT_EQ(macNoSupport.size(), QSize(600, 68));
}

// The close button closes a notice once: a second click reports nothing more.
TEST(OfflineNotices, TheCloseButtonClosesOnce) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    OfflineBootFailedWidget notice(nullptr);
    notice.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&notice));
    QSignalSpy closed(&notice, &OfflineBaseWidget::sigOfflineWidgetClose);
    auto* close = notice.findChild<ui_kit::SvgPushButton*>(QStringLiteral("closeBtn"));
    ASSERT_NE(close, nullptr);
    // In a notice 600 wide the button ends at 562 + 32 = 594, which leaves 6 pixels on the right,
    // the same as above it.
    EXPECT_EQ(close->geometry(), QRect(562, 6, 32, 32));
    QTest::mouseClick(close, Qt::LeftButton, {}, close->rect().center());
    EXPECT_EQ(closed.count(), 1);
    // Sent to the same button without running the event loop in between, as in a quick double
    // press.
    QTest::mouseClick(close, Qt::LeftButton, {}, close->rect().center());
    EXPECT_EQ(closed.count(), 1) << "already closed";
}

// The power-on failure notice opens its two help pages and nothing else.
TEST(OfflineNotices, BootFailureLinksOpenOnlyTheirPages) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    // Must exist before the first link is activated, so that the addresses are recorded.
    kit_test::UrlRecorder browser;
    OfflineBootFailedWidget notice(nullptr);
    // The label's signal is emitted directly, so neither a shown window nor the link's position
    // matters.
    Q_EMIT notice.tutorialLabel()->linkActivated(client_ui::device_data::wakeOnLanTutorialUrl());
    Q_EMIT notice.serviceLabel()->linkActivated(client_ui::device_data::customerServiceUrl());
    // An address that is not the label's own; if it were let through it would be a third entry in
    // the list compared below.
    Q_EMIT notice.serviceLabel()->linkActivated(QStringLiteral("https://elsewhere.example/"));
    EXPECT_EQ(browser.texts(), QStringList({client_ui::device_data::wakeOnLanTutorialUrl(),
                                         client_ui::device_data::customerServiceUrl()}));
}

// Whether the label shows a line in the link's blue, unbroken over at least
// three quarters of `linkText`'s width: the underline. The glyphs alone never
// paint such a run.
bool underlineShown(ui_kit::CustomLinkLabel* label, const QString& linkText) {
    // grab() paints the label into a pixmap on the spot, so a change of underline is seen without
    // waiting for a repaint.
    const QImage shot = label->grab().toImage();
    // Whole-number arithmetic: a link 80 wide needs a run of 60. An empty link text gives 0, which
    // the first pixel already meets, so callers must pass the real text.
    const int wanted = ui_kit::textWidth(label->font(), linkText) * 3 / 4;
    for (int y = 0; y < shot.height(); ++y) {
        // Starts again on each line, so a run cannot carry over from the end of one line to the
        // next.
        int run = 0;
        for (int x = 0; x < shot.width(); ++x) {
            const QColor pixel = shot.pixelColor(x, y);
            // Counts a pixel that is mostly opaque and clearly bluer than it is red: (0, 100, 255)
            // extends the run, while a grey (120, 120, 120) sets it back to 0.
            run = pixel.alpha() > 128 && pixel.blue() > pixel.red() + 60 ? run + 1 : 0;
            if (run >= wanted) return true;
        }
    }
    return false;
}

// A link's cursor and underline: the hand and the underline while the mouse
// is on it or presses it, the arrow and no underline once it leaves.
TEST(OfflineNotices, LinkCursorAndUnderlineFollowTheMouse) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    IdleUpdatingTimeoutWidget updateFailed(nullptr);
    OfflineBootFailedWidget bootFailed(nullptr);
    updateFailed.show();
    bootFailed.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&updateFailed));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bootFailed));
    // `event` is the text the label's hover signal carries: "Enter", "Press", or empty once the
    // mouse has left.
    struct Case {
        const char* what;
        ui_kit::CustomLinkLabel* label;
        QString linkText;
        const char* event;
        Qt::CursorShape cursor;
        bool underlined;
    };
    // The rows share labels and run in order: each leave row undoes the row before it, so it shows
    // that the hand and underline are really taken away.
    const Case cases[] = {
        {"feedback enter", updateFailed.contentLabel(), ui_text::kSubmitFeedback, "Enter", Qt::PointingHandCursor,
         true},
        {"feedback leave", updateFailed.contentLabel(), ui_text::kSubmitFeedback, "", Qt::ArrowCursor, false},
        {"feedback press", updateFailed.contentLabel(), ui_text::kSubmitFeedback, "Press", Qt::PointingHandCursor,
         true},
        {"feedback leave again", updateFailed.contentLabel(), ui_text::kSubmitFeedback, "", Qt::ArrowCursor, false},
        {"tutorial enter", bootFailed.tutorialLabel(), ui_text::kViewTutorial, "Enter", Qt::PointingHandCursor, true},
        {"tutorial leave", bootFailed.tutorialLabel(), ui_text::kViewTutorial, "", Qt::ArrowCursor, false},
        {"service enter", bootFailed.serviceLabel(), ui_text::kContactOurCustomerService, "Enter",
         Qt::PointingHandCursor, true},
        {"service leave", bootFailed.serviceLabel(), ui_text::kContactOurCustomerService, "", Qt::ArrowCursor, false},
    };
    for (const Case& c : cases) {
        Q_EMIT c.label->customLinkHovered(QString::fromLatin1(c.event));
        EXPECT_EQ(c.label->cursor().shape(), c.cursor) << c.what;
        EXPECT_EQ(underlineShown(c.label, c.linkText), c.underlined) << c.what;
    }
    // The label's other hover signal, which carries the link's address, or an empty string when
    // the mouse leaves, must drive the cursor as well.
    Q_EMIT bootFailed.tutorialLabel()->linkHovered(client_ui::device_data::wakeOnLanTutorialUrl());
    EXPECT_EQ(bootFailed.tutorialLabel()->cursor().shape(), Qt::PointingHandCursor) << "tutorial link hovered";
    Q_EMIT bootFailed.tutorialLabel()->linkHovered(QString());
    EXPECT_EQ(bootFailed.tutorialLabel()->cursor().shape(), Qt::ArrowCursor) << "tutorial link left";
}

// Every title and text line of the notices asks for the same face.
TEST(OfflineNotices, TitlesAndTextsAskForTheNoticeFont) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    IdleUpdatingTimeoutWidget notice(nullptr);
    notice.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&notice));
    const auto labels = notice.findChildren<ui_kit::ThemedLabel*>();
    // With no labels found the loop below would check nothing and still pass.
    ASSERT_FALSE(labels.isEmpty());
    for (ui_kit::ThemedLabel* label : labels) {
        SCOPED_TRACE(label->objectName().toStdString());
        // A font set through a style sheet is applied only when the widget is polished, so this
        // comes before the font is read.
        label->ensurePolished();
        // font() gives the family asked for, not the one the system substitutes, so the check also
        // holds where this font is not installed.
        EXPECT_EQ(label->font().family(), QStringLiteral("Microsoft YaHei UI"));
    }
    EXPECT_EQ(notice.contentLabel()->font().pixelSize(), 12) << "the size stays the line's own";
}

}  // namespace

