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

TEST(UpdateFailureNotice, OnlyAClickOnTheFeedbackLinkAsksForFeedback) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    IdleUpdatingTimeoutWidget notice(nullptr);
    notice.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&notice));
    QSignalSpy feedback(&notice, &IdleUpdatingTimeoutWidget::feedbackRequested);
    auto* label = notice.contentLabel();
    const QString text = ui_text::kRestartAppOnDevice;
    const int linkStart = ui_kit::textWidth(label->font(), text.left(text.indexOf(QLatin1String("%1"))));
    const int linkWidth = ui_kit::textWidth(label->font(), ui_text::kSubmitFeedback);

    QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(2, 9));
    EXPECT_EQ(feedback.count(), 0) << "the sentence before the link";
    QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(linkStart + linkWidth / 2, 9));
    EXPECT_EQ(feedback.count(), 1) << "the link";
    QTest::mouseClick(label, Qt::RightButton, {}, QPoint(linkStart + linkWidth / 2, 9));
    EXPECT_EQ(feedback.count(), 1) << "a right click on the link";
}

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
    EXPECT_EQ(close->geometry(), QRect(562, 6, 32, 32));
    QTest::mouseClick(close, Qt::LeftButton, {}, close->rect().center());
    EXPECT_EQ(closed.count(), 1);
    QTest::mouseClick(close, Qt::LeftButton, {}, close->rect().center());
    EXPECT_EQ(closed.count(), 1) << "already closed";
}

// The power-on failure notice opens its two help pages and nothing else.
TEST(OfflineNotices, BootFailureLinksOpenOnlyTheirPages) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    kit_test::UrlRecorder browser;
    OfflineBootFailedWidget notice(nullptr);
    Q_EMIT notice.tutorialLabel()->linkActivated(client_ui::device_data::wakeOnLanTutorialUrl());
    Q_EMIT notice.serviceLabel()->linkActivated(client_ui::device_data::customerServiceUrl());
    Q_EMIT notice.serviceLabel()->linkActivated(QStringLiteral("https://elsewhere.example/"));
    EXPECT_EQ(browser.texts(), QStringList({client_ui::device_data::wakeOnLanTutorialUrl(),
                                         client_ui::device_data::customerServiceUrl()}));
}

// A link's cursor: the hand while the mouse is on it or presses it, the arrow
// once it leaves.
TEST(OfflineNotices, LinkCursorFollowsTheMouse) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    IdleUpdatingTimeoutWidget updateFailed(nullptr);
    OfflineBootFailedWidget bootFailed(nullptr);
    struct Case {
        const char* what;
        ui_kit::CustomLinkLabel* label;
        const char* event;
        Qt::CursorShape cursor;
    };
    const Case cases[] = {
        {"feedback enter", updateFailed.contentLabel(), "Enter", Qt::PointingHandCursor},
        {"feedback leave", updateFailed.contentLabel(), "", Qt::ArrowCursor},
        {"feedback press", updateFailed.contentLabel(), "Press", Qt::PointingHandCursor},
        {"feedback leave again", updateFailed.contentLabel(), "", Qt::ArrowCursor},
        {"tutorial enter", bootFailed.tutorialLabel(), "Enter", Qt::PointingHandCursor},
        {"tutorial leave", bootFailed.tutorialLabel(), "", Qt::ArrowCursor},
        {"service enter", bootFailed.serviceLabel(), "Enter", Qt::PointingHandCursor},
        {"service leave", bootFailed.serviceLabel(), "", Qt::ArrowCursor},
    };
    for (const Case& c : cases) {
        Q_EMIT c.label->customLinkHovered(QString::fromLatin1(c.event));
        EXPECT_EQ(c.label->cursor().shape(), c.cursor) << c.what;
    }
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
    ASSERT_FALSE(labels.isEmpty());
    for (ui_kit::ThemedLabel* label : labels) {
        SCOPED_TRACE(label->objectName().toStdString());
        label->ensurePolished();
        EXPECT_EQ(label->font().family(), QStringLiteral("Microsoft YaHei UI"));
    }
    EXPECT_EQ(notice.contentLabel()->font().pixelSize(), 12) << "the size stays the line's own";
}

}  // namespace

