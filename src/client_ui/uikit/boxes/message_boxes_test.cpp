#include "client_ui/uikit/boxes/message_boxes.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/uikit/buttons/spin_icon_widget.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/labels/html_label.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/utils/multi_line_text_edit.h"
#include "client_ui/uikit/utils/text_fit_check.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>

#include <cstdio>
#include <cstdlib>

namespace {

TEST(CommandMessageBox, TitleOnlyLayout) {
    ui_kit::CommandMessageBox box;
    box.setMessage("Delete device", "", "Delete");
    const int titleHeight = box.titleLabel()->height();
    EXPECT_EQ(box.height(), 24 + titleHeight + 104);
    EXPECT_EQ(box.okButton()->y(), box.height() - 56);
    EXPECT_EQ(box.cancelButton()->y(), box.height() - 56);
    EXPECT_EQ(box.cancelButton()->text(), "取消");
    EXPECT_TRUE(box.contentLabel()->isHidden());
}

TEST(CommandMessageBox, ContentGrowsTheBoxAndButtonsFollow) {
    ui_kit::CommandMessageBox box;
    box.setMessage("Title", QString("A long line of text that wraps. ").repeated(8), "OK");
    EXPECT_GT(box.contentLabel()->height(), 40);
    const int contentBottom = box.contentLabel()->y() + box.contentLabel()->height();
    EXPECT_EQ(box.contentLabel()->y(), box.titleLabel()->height() + 24 + 12);
    EXPECT_EQ(box.height(), contentBottom + 104);
    EXPECT_EQ(box.okButton()->y(), contentBottom + 48);
}

// A picture at the top left moves the texts right of it; a host may move
// the content down and grow the box, and the buttons keep to its bottom.
TEST(CommandMessageBox, AnIconMovesTheTextsAndAdjustingKeepsTheButtonsAtTheBottom) {
    ui_kit::CommandMessageBox box;
    box.setMessage("Title", "Some content", "OK");
    box.show();
    const QRect iconPlace(24, 24, 36, 36);
    box.showIcon(true, true);
    const QImage bare = box.grab(iconPlace).toImage();
    box.setPngIcon(QStringLiteral(":/common/message_box/network_message_menu.png"));
    auto* png = box.findChild<QLabel*>(QStringLiteral("pngIconLabel"));
    ASSERT_NE(png, nullptr);
    EXPECT_TRUE(png->isVisibleTo(&box));
    EXPECT_NE(box.grab(iconPlace).toImage(), bare) << "the picture is drawn in its place";
    EXPECT_EQ(box.titleLabel()->x(), 76);
    EXPECT_EQ(box.contentLabel()->x(), 76);
    box.setIconSpace(false);
    EXPECT_EQ(box.titleLabel()->x(), 24);
    EXPECT_EQ(box.contentLabel()->x(), 24);

    const int contentY = box.contentLabel()->y();
    const int height = box.height();
    box.adjustContent(10, 30);
    EXPECT_EQ(box.contentLabel()->y(), contentY + 10);
    EXPECT_EQ(box.height(), height + 30);
    EXPECT_EQ(box.width(), 448);
    EXPECT_EQ(box.okButton()->y(), box.height() - 56);
    EXPECT_EQ(box.cancelButton()->y(), box.height() - 56);
}

// "Disconnect & Log In" shows its "&", not a shortcut underline.
TEST(CommandMessageBox, ButtonTextsShowAnAmpersandAsWritten) {
    ui_kit::CommandMessageBox box;
    box.setMessage("Log in", "Disconnect first?", "Disconnect & Log In");
    box.setCancelText("Stay & Wait");
    box.show();
    EXPECT_TRUE(ui_kit::findClippedTexts(&box).isEmpty()) << ui_kit::describeClippedTexts(ui_kit::findClippedTexts(&box)).toStdString();
}

TEST(CommandMessageBox, SingleButtonForms) {
    ui_kit::CommandMessageBox noConfirm;
    noConfirm.setMessage("T", "c", "");
    EXPECT_TRUE(noConfirm.okButton()->isHidden());

    ui_kit::CommandMessageBox noCancel;
    noCancel.setMessage("T", "c", "OK");
    noCancel.setCancelText("");
    EXPECT_TRUE(noCancel.cancelButton()->isHidden());
    EXPECT_EQ(noCancel.okButton()->pos(), noCancel.cancelButton()->pos());
}

TEST(CommandMessageBox, ConfirmWaitsByDefault) {
    ui_kit::CommandMessageBox box;
    box.setMessage("Title", "Content", "OK");
    QSignalSpy confirmed(&box, &ui_kit::CommandMessageBox::sigConfirmClicked);
    QSignalSpy closed(&box, &ui_kit::CommandMessageBox::sigCloseWindow);
    box.okButton()->click();
    EXPECT_EQ(confirmed.count(), 1);
    EXPECT_EQ(closed.count(), 0);
    EXPECT_TRUE(box.okButton()->isHidden());
    EXPECT_FALSE(box.cancelButton()->isEnabled());
    EXPECT_FALSE(box.loadingWidget()->isHidden());
    EXPECT_EQ(box.loadingWidget()->pos(), box.okButton()->pos());
    EXPECT_TRUE(box.spinner()->isRunning());
    EXPECT_EQ(box.titleLabel()->textColor(), client::theme::kTextBlackAlpha115);
    EXPECT_TRUE(box.contentLabel()->text().contains("rgba(0, 0, 0, 89)"));
}

TEST(CommandMessageBox, ButtonsCloseWhenNotWaiting) {
    ui_kit::CommandMessageBox box;
    box.setLoadingOnConfirm(false);
    box.setMessage("Title", "Content", "OK");
    box.setMessage("Title", "Content", "OK");  // set up twice: still one report per click
    QStringList order;
    QObject::connect(&box, &ui_kit::CommandMessageBox::sigConfirmClicked, [&] { order << "confirm"; });
    QObject::connect(&box, &ui_kit::CommandMessageBox::sigCancelClicked, [&] { order << "cancel"; });
    QObject::connect(&box, &ui_kit::CommandMessageBox::sigCloseWindow, [&] { order << "close"; });
    box.okButton()->click();
    box.cancelButton()->click();
    EXPECT_EQ(order, QStringList({"confirm", "close", "cancel", "close"}));
}

TEST(MessageBoxes, PlainMessageShowsMarkupLiterally) {
    ui_kit::CommandMessageBox box;
    box.setPlainMessage("<b>x</b>", "<b>x</b> & <i>y</i>", "OK");
    QTextDocument document;
    document.setHtml(box.contentLabel()->text());
    EXPECT_EQ(document.toPlainText(), "<b>x</b> & <i>y</i>");
    EXPECT_EQ(box.titleLabel()->textFormat(), Qt::PlainText);

    ui_kit::ErrorMessageBox error;
    error.setPlainMessage("", "<b>x</b>");
    document.setHtml(error.contentLabel()->text());
    EXPECT_EQ(document.toPlainText(), "<b>x</b>");
}

TEST(ErrorMessageBox, DefaultsAndLayout) {
    ui_kit::ErrorMessageBox box;
    EXPECT_EQ(box.titleLabel()->text(), "操作失败");
    EXPECT_EQ(box.button()->text(), "知道了");
    EXPECT_EQ(box.button()->buttonType(), ui_kit::TextPushButton::kSecondary);
    QSignalSpy closed(&box, &ui_kit::ErrorMessageBox::sigCloseWindow);
    box.button()->click();
    EXPECT_EQ(closed.count(), 1);

    box.setMessage("", "One line");
    ASSERT_EQ(box.contentLabel()->height(), 20);
    EXPECT_EQ(box.contentLabel()->y(), 32);
    EXPECT_EQ(box.button()->y(), 108);
    EXPECT_EQ(box.height(), 164);

    box.setMessage("Title", "One line");
    EXPECT_EQ(box.contentLabel()->y(), box.titleLabel()->height() + 24 + 8);
}

// In the English edition: exits with 0 when the error box's defaults and the
// boxes' cancel button show the rows that edition gives them.
[[noreturn]] void checkEnglishBoxTextsAndExit() {
    ui_text::assign_ui_texts();
    ui_kit::ErrorMessageBox error;
    ui_kit::CommandMessageBox command;
    command.setMessage("Title", "", "OK");
    const struct {
        QString shown;
        const char* expected;
    } texts[] = {
        {error.titleLabel()->text(), "Operation failed"},
        {error.contentLabel()->text(), "Please check the network status or try again."},
        {error.button()->text(), "Got It"},
        {command.cancelButton()->text(), "Cancel"},
    };
    bool same = true;
    for (const auto& text : texts) {
        if (text.shown.contains(QString::fromUtf8(text.expected))) continue;
        std::fprintf(stderr, "shown \"%s\", expected \"%s\"\n", text.shown.toUtf8().constData(), text.expected);
        same = false;
    }
    std::exit(same ? 0 : 1);
}

// The English pass is one-way, so the English edition is looked at in a
// child run of this program.
TEST(ErrorMessageBox, EnglishEditionShowsItsOwnTexts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(checkEnglishBoxTextsAndExit(), ::testing::ExitedWithCode(0), "");
}

}  // namespace

namespace {

// A wrapped title shortens its marker, keeps what surrounds it whole, stays
// within its lines and pushes the content down; a later single-line layout
// puts the label back.
TEST(CommandMessageBox, MultiLineTitleShortensItsMarker) {
    ui_kit::CommandMessageBox box;
    const QString device = QString("Workstation-in-the-back-office-").repeated(6);
    const QString title = QString("Disconnect <b>%1</b> from this account now?").arg(device);
    box.setMultiLineTitle(true);
    box.setTitleMaxLines(2);
    box.setTitleElisionMarker(device);
    box.setMessage(title, "Content", "OK");
    const QString shown = box.titleEditor()->toPlainText();
    EXPECT_TRUE(box.titleLabel()->isHidden());
    EXPECT_FALSE(box.titleEditor()->isHidden());
    EXPECT_TRUE(shown.startsWith("Disconnect <b>Workstation")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("...</b> from this account now?")) << shown.toStdString();
    EXPECT_LT(shown.size(), title.size());
    const int lineHeight = QFontMetrics(ui_kit::CommandMessageBox::titleFont()).lineSpacing();
    EXPECT_LE(box.titleEditor()->height(), 2 * lineHeight + 4);
    EXPECT_GT(box.titleEditor()->height(), lineHeight);
    EXPECT_EQ(box.contentLabel()->y(), box.titleEditor()->height() + 24 + 12);

    box.setMultiLineTitle(false);
    box.setMessage("Short", "Content", "OK");
    EXPECT_TRUE(box.titleEditor()->isHidden());
    EXPECT_FALSE(box.titleLabel()->isHidden());
}

}  // namespace

namespace {

// A one-line title is the label's own text; an empty title hides the label and
// the next title shows it again. Wrapped titles keep to one line unless told
// otherwise, sit where the label sat and leave the label hidden.
TEST(CommandMessageBox, TitleShowsInItsLabelOrItsWrappedEditor) {
    ui_kit::CommandMessageBox box;
    box.setMessage("Delete device", "Content", "OK");
    EXPECT_EQ(box.titleLabel()->text(), "Delete device");
    EXPECT_FALSE(box.titleLabel()->isHidden());
    EXPECT_TRUE(box.titleEditor()->isHidden());

    box.setMessage("", "Content", "OK");
    EXPECT_TRUE(box.titleLabel()->isHidden());
    box.setMessage("Rename device", "Content", "OK");
    EXPECT_EQ(box.titleLabel()->text(), "Rename device");
    EXPECT_FALSE(box.titleLabel()->isHidden());

    const QString device = QString("Workstation-in-the-back-office-").repeated(6);
    box.setMultiLineTitle(true);
    box.setTitleElisionMarker(device);
    box.setMessage(QString("Disconnect %1 now?").arg(device), "Content", "OK");
    const int lineHeight = QFontMetrics(ui_kit::CommandMessageBox::titleFont()).lineSpacing();
    EXPECT_TRUE(box.titleLabel()->isHidden());
    EXPECT_FALSE(box.titleEditor()->isHidden());
    EXPECT_LE(box.titleEditor()->height(), lineHeight + 4) << "one line by default";
    EXPECT_EQ(box.titleEditor()->pos(), box.titleLabel()->pos());
    EXPECT_EQ(box.contentLabel()->y(), box.titleEditor()->height() + 24 + 12);
}

}  // namespace

namespace {

// A cancel text renames the button and leaves both buttons in place; a plain
// message wraps at the same 400 pixels as a rich one unless told otherwise.
TEST(CommandMessageBox, CancelTextKeepsBothButtons) {
    ui_kit::CommandMessageBox box;
    box.setMessage("T", "c", "OK");
    const QPoint okPlace = box.okButton()->pos();
    box.setCancelText("Stay");
    EXPECT_FALSE(box.cancelButton()->isHidden());
    EXPECT_EQ(box.cancelButton()->text(), "Stay");
    EXPECT_EQ(box.okButton()->pos(), okPlace);
    EXPECT_NE(box.okButton()->pos(), box.cancelButton()->pos());

    ui_kit::CommandMessageBox plain;
    plain.setPlainMessage("T", QString("A long line of text that wraps. ").repeated(8), "OK");
    EXPECT_EQ(plain.contentLabel()->width(), 400);
    plain.setPlainMessage("T", "c", "OK", 300);
    EXPECT_EQ(plain.contentLabel()->width(), 300);
}

}  // namespace
