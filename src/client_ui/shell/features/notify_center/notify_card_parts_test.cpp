#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/notify_center/file_transfer_base.h"
#include "client_ui/shell/features/notify_center/notify_bottom_widget.h"
#include "client_ui/shell/features/notify_center/notify_box_manager.h"
#include "client_ui/shell/features/notify_center/notify_center_policy.h"
#include "client_ui/shell/features/notify_center/notify_message.h"
#include "client_ui/shell/features/notify_center/notify_middle_widget.h"
#include "client_ui/shell/features/notify_center/notify_title_widget.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/tests/kit_test_env.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

namespace {

using namespace client_ui::notify_center;

class TitlePolicy : public INotifyCenterPolicy {
public:
    NotifyContentBase* createContent(const NotifyMessage&, QWidget*) override { return nullptr; }
    QString appTitle() const override { return QStringLiteral("Policy title"); }
    QRect preferredArea() const override { return {}; }
    void requestDisconnect(const QString&) override {}
};

void saveShot(QWidget* widget, const char* name) {
    const QByteArray folder = qgetenv("ORVO_SHOT_DIR");
    if (!folder.isEmpty())
        widget->grab().save(QString::fromLocal8Bit(folder) + QStringLiteral("/%1.png").arg(QLatin1String(name)));
}

TEST(NotifyTitleWidget, ShowsThePolicyTitleAndRaisesClose) {
    NotifyBoxManager::instance()->setPolicy(nullptr);
    NotifyTitleWidget fallback(nullptr);
    EXPECT_EQ(fallback.titleLabel()->text(), ui_text::kKerrowin);
    EXPECT_EQ(fallback.size(), QSize(364, 44));
    EXPECT_EQ(fallback.titleLabel()->geometry(), QRect(40, 8, 220, 28));
    EXPECT_EQ(fallback.closeButton()->geometry(), QRect(328, 10, 24, 24));
    const auto* icon = fallback.findChild<ui_kit::SvgLabel*>();
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->geometry(), QRect(16, 13, 18, 18));

    TitlePolicy policy;
    NotifyBoxManager::instance()->setPolicy(&policy);
    NotifyTitleWidget title(nullptr);
    NotifyBoxManager::instance()->setPolicy(nullptr);
    EXPECT_EQ(title.titleLabel()->text(), QStringLiteral("Policy title"));

    QSignalSpy closed(&title, &NotifyTitleWidget::sigCloseWindow);
    title.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&title));
    saveShot(&title, "notify_title_strip");
    QTest::mouseClick(title.closeButton(), Qt::LeftButton, Qt::NoModifier, QPoint(12, 12));
    EXPECT_TRUE(kit_test::waitUntil([&] { return closed.count() == 1; }));
}

TEST(NotifyContentBase, CloseWindowOnlySignalsAndBaseMatchesNothing) {
    NotifyContentBase content(nullptr);
    QSignalSpy closed(&content, &NotifyContentBase::sigCloseWindow);
    content.closeWindow();
    content.closeWindow();
    EXPECT_EQ(closed.count(), 2);
    NotifyMessage request;
    request.type = 1;
    EXPECT_FALSE(content.matches(request));
    EXPECT_EQ(content.focusPolicy(), Qt::NoFocus);
}

TEST(NotifyMiddleWidget, DetailLabelOnlyWhenSetUpWithDetail) {
    NotifyMiddleWidget withDetail(nullptr);
    withDetail.setup(QStringLiteral("common/ic_simple_log"), QStringLiteral("新版本 V1.2.3 发布"),
                     QStringLiteral("修复了若干问题"));
    ASSERT_NE(withDetail.detailLabel(), nullptr);
    withDetail.setTexts(QStringLiteral("common/ic_simple_log"), QStringLiteral("T2"), QStringLiteral("D2"));
    EXPECT_EQ(withDetail.titleLabel()->text(), QStringLiteral("T2"));
    EXPECT_EQ(withDetail.detailLabel()->text(), QStringLiteral("D2"));
    // The 48-pixel icon 16 in, the texts 16 after it in a column of 265,
    // the detail 2 under the title.
    withDetail.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&withDetail));
    const auto at = [&](const QWidget* widget) { return QRect(widget->mapTo(&withDetail, QPoint()), widget->size()); };
    EXPECT_EQ(at(withDetail.iconLabel()), QRect(16, 2, 48, 48));
    const QRect title = at(withDetail.titleLabel());
    EXPECT_EQ(title.topLeft(), QPoint(80, 6));
    EXPECT_EQ(title.width(), 265);
    EXPECT_EQ(at(withDetail.detailLabel()).topLeft(), QPoint(80, title.bottom() + 1 + 2));
    EXPECT_EQ(at(withDetail.detailLabel()).width(), 265);
    EXPECT_EQ(withDetail.titleLabel()->textFormat(), Qt::PlainText);

    NotifyMiddleWidget titleOnly(nullptr);
    titleOnly.setup(QStringLiteral("common/ic_simple_log"), QStringLiteral("T"), QString());
    EXPECT_EQ(titleOnly.detailLabel(), nullptr);
    titleOnly.setTexts(QStringLiteral("common/ic_simple_log"), QStringLiteral("T3"), QStringLiteral("ignored"));
    EXPECT_EQ(titleOnly.titleLabel()->text(), QStringLiteral("T3"));
    EXPECT_EQ(titleOnly.detailLabel(), nullptr);
    EXPECT_GE(titleOnly.height(), 52);  // 48-pixel icon and the margins
}

TEST(NotifyBottomWidget, ButtonRowFollowsTheTexts) {
    const struct {
        QStringList texts;
        int height;
        int firstWidth;  // 0: no button
        bool second;
    } cases[] = {
        {{}, 20, 0, false},
        {{QStringLiteral("重启软件")}, 65, 330, false},
        {{QStringLiteral("接受"), QStringLiteral("拒绝")}, 65, 160, true},
        {{QStringLiteral("接受"), QStringLiteral("拒绝"), QStringLiteral("ignored")}, 65, 160, true},
    };
    for (const auto& c : cases) {
        NotifyBottomWidget bottom(nullptr);
        bottom.setup(c.texts, false, 59);
        EXPECT_EQ(bottom.size(), QSize(364, c.height));
        EXPECT_EQ(bottom.firstButton() != nullptr, c.firstWidth != 0);
        if (bottom.firstButton() != nullptr) {
            EXPECT_EQ(bottom.firstButton()->geometry(), QRect(16, 22, c.firstWidth, 30));
        }
        EXPECT_EQ(bottom.secondButton() != nullptr, c.second);
        if (c.second) { EXPECT_EQ(bottom.secondButton()->geometry(), QRect(186, 22, 160, 30)); }
    }
}

TEST(NotifyBottomWidget, CountdownShowsSecondsAndCancelsAfterTheLast) {
    NotifyBottomWidget bottom(nullptr);
    bottom.setup({QStringLiteral("接受"), QStringLiteral("拒绝(%1s)")}, true, 2);
    EXPECT_EQ(bottom.secondButton()->text(), QStringLiteral("拒绝(2s)"));
    QSignalSpy cancelled(&bottom, &NotifyBottomWidget::sigCancelBtnClicked);
    bottom.onTimerTimeOut();
    EXPECT_EQ(bottom.secondButton()->text(), QStringLiteral("拒绝(1s)"));
    bottom.onTimerTimeOut();
    EXPECT_EQ(bottom.secondButton()->text(), QStringLiteral("拒绝(0s)"));
    EXPECT_EQ(cancelled.count(), 0);
    bottom.onTimerTimeOut();
    EXPECT_EQ(cancelled.count(), 1);

    // With no seconds the first real tick already answers.
    NotifyBottomWidget zero(nullptr);
    zero.setup({QStringLiteral("接受"), QStringLiteral("拒绝(%1s)")}, true, 0);
    QSignalSpy zeroCancelled(&zero, &NotifyBottomWidget::sigCancelBtnClicked);
    EXPECT_TRUE(kit_test::waitUntil([&] { return zeroCancelled.count() == 1; }, 5000));
    QTest::qWait(1100);  // the timer stopped: no second answer follows
    EXPECT_EQ(zeroCancelled.count(), 1);
}

TEST(NotifyBottomWidget, SecondButtonStopsTheCountdown) {
    NotifyBottomWidget bottom(nullptr);
    bottom.setup({QStringLiteral("接受"), QStringLiteral("拒绝(%1s)")}, true, 59);
    QSignalSpy ok(&bottom, &NotifyBottomWidget::sigOkBtnClicked);
    QSignalSpy cancelled(&bottom, &NotifyBottomWidget::sigCancelBtnClicked);
    bottom.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bottom));
    saveShot(&bottom, "notify_bottom_strip");
    QTest::mouseClick(bottom.firstButton(), Qt::LeftButton);
    EXPECT_EQ(ok.count(), 1);
    QTest::mouseClick(bottom.secondButton(), Qt::LeftButton);
    EXPECT_EQ(cancelled.count(), 1);
    const QString shown = bottom.secondButton()->text();
    QTest::qWait(1100);
    EXPECT_EQ(bottom.secondButton()->text(), shown);
}

TEST(FileTransferBase, ElidesLongTextsInTheMiddleOnly) {
    const QString fits = QStringLiteral("report.pdf");
    EXPECT_EQ(FileTransferBase::elideText(fits, 265), fits);
    const QString longName = QStringLiteral("a_very_long_file_name_that_cannot_fit_in_the_card_at_all_0123456789.tar.gz");
    const QString elided = FileTransferBase::elideText(longName, 265);
    EXPECT_NE(elided, longName);
    EXPECT_TRUE(elided.startsWith(QStringLiteral("a_very"))) << elided.toStdString();
    EXPECT_TRUE(elided.endsWith(QStringLiteral("tar.gz"))) << elided.toStdString();
}

}  // namespace
