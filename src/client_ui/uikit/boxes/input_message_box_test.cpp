#include "client_ui/uikit/boxes/input_message_box.h"
#include "client_ui/uikit/buttons/spin_icon_widget.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/controls/line_edit_widget.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/tests/kit_test_env.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>

namespace {

using client::theme::kTextBlackAlpha115;
using client::theme::kTextBlackAlpha89;

TEST(InputMessageBox, SetUpWithAName) {
    ui_kit::InputMessageBox box;
    box.setup("Rename", "abc", 40, "Save");
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    QApplication::setActiveWindow(&box);
    EXPECT_EQ(box.countLabel()->text(), "3/40");
    EXPECT_EQ(box.noticeLabel()->text(), "最多可输入40个字符");
    EXPECT_TRUE(box.okButton()->isEnabled());
    EXPECT_TRUE(kit_test::waitUntil([&] { return box.lineEdit()->edit()->hasFocus(); }));
    EXPECT_EQ(box.lineEdit()->edit()->selectedText(), "abc");

    box.lineEdit()->setText(QString(50, 'x'));
    EXPECT_EQ(box.countLabel()->text(), "40/40");
    box.lineEdit()->setText("");
    EXPECT_EQ(box.countLabel()->text(), "0/40");
    EXPECT_FALSE(box.okButton()->isEnabled());
}

TEST(InputMessageBox, ConfirmWaitsAndSendsTheTextOnce) {
    ui_kit::InputMessageBox box;
    box.setup("Rename", "Office PC", 40, "Save");
    QSignalSpy texts(&box, &ui_kit::InputMessageBox::sigInputedText);
    QSignalSpy closes(&box, &ui_kit::InputMessageBox::sigCloseWindow);
    QTest::keyClick(&box, Qt::Key_Return);
    ASSERT_EQ(texts.count(), 1);
    EXPECT_EQ(texts.at(0).at(0).toString(), "Office PC");
    EXPECT_EQ(closes.count(), 0);
    EXPECT_TRUE(box.isWaiting());
    EXPECT_EQ(box.titleLabel()->textColor(), kTextBlackAlpha115);
    EXPECT_EQ(box.noticeLabel()->textColor(), kTextBlackAlpha89);
    EXPECT_EQ(box.countLabel()->textColor(), kTextBlackAlpha89);
    EXPECT_TRUE(box.okButton()->isHidden());
    EXPECT_FALSE(box.cancelButton()->isEnabled());
    EXPECT_FALSE(box.lineEdit()->isEditable());
    EXPECT_EQ(box.loadingWidget()->pos(), QPoint(24, 164));
    EXPECT_FALSE(box.loadingWidget()->isHidden());
    const auto* spinner = box.loadingWidget()->findChild<ui_kit::SpinIconWidget*>();
    ASSERT_NE(spinner, nullptr);
    EXPECT_TRUE(spinner->isRunning());

    // A second Return or Enter while waiting starts no second request.
    QTest::keyClick(&box, Qt::Key_Enter);
    QTest::keyClick(&box, Qt::Key_Return);
    EXPECT_EQ(texts.count(), 1);
}

TEST(InputMessageBox, ReturnNeedsAnAcceptableName) {
    ui_kit::InputMessageBox box;
    box.setup("Rename", "", 40, "Save");
    EXPECT_FALSE(box.okButton()->isEnabled());
    QSignalSpy texts(&box, &ui_kit::InputMessageBox::sigInputedText);
    QTest::keyClick(&box, Qt::Key_Return);
    EXPECT_EQ(texts.count(), 0);
    EXPECT_FALSE(box.isWaiting());

    box.lineEdit()->edit()->insert("abc");
    QTest::keyClick(&box, Qt::Key_Space);
    EXPECT_EQ(texts.count(), 0) << "only Return and Enter confirm";
    box.lineEdit()->edit()->clear();

    box.setInputPattern("[a-z]{3,10}", false);
    box.lineEdit()->edit()->insert("ab");  // intermediate: not yet a name
    QTest::keyClick(&box, Qt::Key_Enter);
    EXPECT_EQ(texts.count(), 0);
    box.lineEdit()->edit()->insert("c");
    QTest::keyClick(&box, Qt::Key_Enter);
    EXPECT_EQ(texts.count(), 1);
}

TEST(InputMessageBox, CancelOnlyAsksToClose) {
    ui_kit::InputMessageBox box;
    box.setup("Rename", "abc", 40, "Save");
    QSignalSpy texts(&box, &ui_kit::InputMessageBox::sigInputedText);
    QSignalSpy closes(&box, &ui_kit::InputMessageBox::sigCloseWindow);
    box.cancelButton()->click();
    EXPECT_EQ(closes.count(), 1);
    EXPECT_EQ(texts.count(), 0);
    EXPECT_FALSE(box.isWaiting());
}

}  // namespace

namespace {

// Style sheets and the windows that host the box find it and its parts by
// name; the notice and the count share one row, left and right.
TEST(InputMessageBox, PartsSitAtTheirPlaces) {
    ui_kit::InputMessageBox box;
    box.setup("Rename", "abc", 40, "Save");
    EXPECT_EQ(box.objectName(), "InputMessageBox");
    EXPECT_EQ(box.titleLabel()->geometry(), QRect(24, 24, 400, 24));
    EXPECT_EQ(box.noticeLabel()->geometry(), QRect(24, 100, 350, 16));
    EXPECT_EQ(box.countLabel()->geometry(), QRect(384, 100, 40, 16));
    EXPECT_EQ(box.lineEdit()->pos(), QPoint(24, 60));
    EXPECT_EQ(box.okButton()->geometry(), QRect(24, 164, 196, 32));
    EXPECT_EQ(box.cancelButton()->geometry(), QRect(228, 164, 196, 32));
    EXPECT_EQ(box.loadingWidget()->size(), QSize(196, 32));
}

}  // namespace
