// The smart-paste card: its height per mode, the masked code and the
// replace button, and which switches animate.

#include <gtest/gtest.h>

#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QSignalSpy>
#include <QTest>

#include "client_core/homepage/remote_assist/presenter/remote_assist_page_view.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/remote_assist/remote_assist_smart_paste_widget.h"
#include "client_ui/uikit/tests/kit_test_env.h"

namespace client_ui::remote_assist {
namespace {

class RemoteAssistSmartPasteWidgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kit_test::display()) GTEST_SKIP() << "no X display";
        host_.resize(600, 100);
        card_ = new RemoteAssistSmartPasteWidget(&host_);
        host_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host_));
    }
    void show(int mode, const char* code = "") { card_->showSmartPaste({mode, code}); }

    QWidget host_;
    RemoteAssistSmartPasteWidget* card_ = nullptr;
};

TEST_F(RemoteAssistSmartPasteWidgetTest, ModesGiveTheirHeightTitleAndCode) {
    const struct {
        int mode;
        const char* code;
        int height;
        const QString& title;
        const char* shownCode;
        bool codeRow;
        bool replace;
    } cases[] = {
        {1, "ab12cd", 56, ui_text::kDeviceIDFilledFromClipboard, "ab****", true, false},
        {1, "a", 56, ui_text::kDeviceIDFilledFromClipboard, "a", true, false},
        {1, "abc", 56, ui_text::kDeviceIDFilledFromClipboard, "ab*", true, false},
        {1, "", 36, ui_text::kDeviceIDFilledFromClipboard, "", false, false},
        {2, "ab12cd", 36, ui_text::kAUsableDeviceIDAndVerificationCode, "ab****", false, true},
        {2, "", 36, ui_text::kAUsableDeviceIDWasFound, "", false, true},
    };
    for (const auto& c : cases) {
        show(c.mode, c.code);
        card_->applyFinalState();
        EXPECT_EQ(card_->sizeHint(), QSize(568, c.height)) << c.mode << " " << c.code;
        EXPECT_EQ(card_->height(), c.height);
        EXPECT_EQ(card_->titleText(), c.title) << c.mode << " " << c.code;
        EXPECT_EQ(card_->codeText(), QLatin1String(c.shownCode));
        EXPECT_EQ(card_->isCodeRowShown(), c.codeRow) << c.mode << " " << c.code;
        EXPECT_EQ(card_->isReplaceShown(), c.replace) << c.mode << " " << c.code;
        EXPECT_TRUE(card_->isVisible());
    }
    show(3);
    card_->applyFinalState();
    EXPECT_EQ(card_->sizeHint(), QSize(568, 20));
    show(0);
    card_->applyFinalState();
    EXPECT_EQ(card_->sizeHint(), QSize(568, 0));
    EXPECT_FALSE(card_->isVisible());
}

TEST_F(RemoteAssistSmartPasteWidgetTest, OnlyAShownPanelAnimatesAway) {
    show(3);
    EXPECT_FALSE(card_->needsAnimation()) << "nothing was shown before";
    card_->applyFinalState();
    show(0);
    EXPECT_FALSE(card_->needsAnimation()) << "from the off notice the card just goes";
    EXPECT_FALSE(card_->isVisible());

    show(1, "abcd");
    EXPECT_TRUE(card_->needsAnimation());
    card_->applyFinalState();
    show(0);
    EXPECT_TRUE(card_->needsAnimation()) << "a shown panel closes with the transition";
    EXPECT_TRUE(card_->isVisible()) << "the transition, not the switch, hides it";
}

// The transition: 150 ms to the mode's height, the panel fading in for a
// found ID and the notice for the off mode.
TEST_F(RemoteAssistSmartPasteWidgetTest, TheTransitionGoesToTheModesHeightAndLook) {
    const struct {
        int mode;
        const char* code;
        int height;
        double panel;
        double notice;
    } cases[] = {{1, "abcd", 56, 1.0, 0.0}, {2, "", 36, 1.0, 0.0}, {3, "", 20, 0.0, 1.0}};
    for (const auto& c : cases) {
        show(c.mode, c.code);
        QParallelAnimationGroup group;
        card_->addTransitionAnimations(&group);
        ASSERT_EQ(group.animationCount(), 3) << c.mode;
        for (int i = 0; i < 3; ++i) {
            auto* step = qobject_cast<QPropertyAnimation*>(group.animationAt(i));
            ASSERT_NE(step, nullptr);
            EXPECT_EQ(step->duration(), 150) << c.mode << " step " << i;
        }
        EXPECT_EQ(qobject_cast<QPropertyAnimation*>(group.animationAt(0))->endValue().toRect().height(), c.height)
            << c.mode;
        EXPECT_EQ(qobject_cast<QPropertyAnimation*>(group.animationAt(1))->endValue().toDouble(), c.panel) << c.mode;
        EXPECT_EQ(qobject_cast<QPropertyAnimation*>(group.animationAt(2))->endValue().toDouble(), c.notice) << c.mode;
        card_->applyFinalState();
    }
}

TEST_F(RemoteAssistSmartPasteWidgetTest, ButtonsReportTheirRequests) {
    show(2, "x");
    card_->applyFinalState();
    QSignalSpy replace(card_, &RemoteAssistSmartPasteWidget::replaceRequested);
    QSignalSpy disable(card_, &RemoteAssistSmartPasteWidget::disableRequested);
    auto* replaceBtn = card_->findChild<QWidget*>(QStringLiteral("smartPasteReplaceBtn"));
    auto* disableBtn = card_->findChild<QWidget*>(QStringLiteral("smartPasteDisableBtn"));
    ASSERT_TRUE(kit_test::waitUntil([&] { return replaceBtn->isVisible() && disableBtn->isVisible(); }));
    QTest::mouseClick(replaceBtn, Qt::LeftButton);
    QTest::mouseClick(disableBtn, Qt::LeftButton);
    EXPECT_EQ(replace.size(), 1);
    EXPECT_EQ(disable.size(), 1);
}

}  // namespace
}  // namespace client_ui::remote_assist
