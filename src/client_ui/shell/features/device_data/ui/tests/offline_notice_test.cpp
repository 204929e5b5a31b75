// The update-failure notice's feedback link: a click on it asks for the
// feedback page; the rest of the line does nothing.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/device_data/ui/offline_notice/offline_notices.h"
#include "client_ui/uikit/labels/html_label.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/utils/text_metrics.h"

namespace {

using client_ui::device_data::IdleUpdatingTimeoutWidget;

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
