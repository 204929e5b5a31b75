#include "client_ui/uikit/boxes/triple_command_box.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/labels/html_label.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/utils/multi_line_text_edit.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QSignalSpy>
#include <QTextDocument>

namespace {

QString shownText(const ui_kit::HtmlLabel* label) {
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText();
}

TEST(TripleCommandBox, LayoutFollowsTheTexts) {
    ui_kit::TripleCommandBox titleOnly;
    titleOnly.setMessage("Wake on LAN", "", "Set up", "Done");
    ASSERT_EQ(titleOnly.titleLabel()->height(), 24);
    EXPECT_EQ(titleOnly.height(), 152);
    EXPECT_EQ(titleOnly.doneButton()->y(), 96);
    EXPECT_EQ(titleOnly.size().width(), 472);

    ui_kit::TripleCommandBox sub;
    sub.setSubContent("Second paragraph");
    sub.setMessage("", "", "Set up", "Done");
    EXPECT_EQ(sub.subContentLabel()->y(), 36);

    ui_kit::TripleCommandBox full;
    full.setSubContent("More");
    full.setCheckBoxVisible(true);
    full.setMessage("Title", "Content", "Set up", "Done");
    EXPECT_EQ(full.contentLabel()->y(), 24 + 24 + 12);
    const int bottom = full.checkBox()->y() + full.checkBox()->height();
    EXPECT_EQ(full.height(), bottom + 104);
    EXPECT_EQ(full.okButton()->y(), full.height() - 56);
    QSignalSpy toggled(&full, &ui_kit::TripleCommandBox::sigCheckBoxtoggled);
    full.checkBox()->setChecked(true);
    ASSERT_EQ(toggled.count(), 1);
    EXPECT_TRUE(toggled.at(0).at(0).toBool());
}

TEST(TripleCommandBox, ButtonsReportAndWaitingKeepsDone) {
    ui_kit::TripleCommandBox box;
    box.setMessage("Title", "Content", "Set up", "Done");
    QStringList order;
    QObject::connect(&box, &ui_kit::TripleCommandBox::sigConfirmClicked, [&] { order << "confirm"; });
    QObject::connect(&box, &ui_kit::TripleCommandBox::sigDoneClicked, [&] { order << "done"; });
    QObject::connect(&box, &ui_kit::TripleCommandBox::sigCloseWindow, [&] { order << "close"; });
    box.okButton()->click();
    EXPECT_TRUE(box.okButton()->isHidden());
    EXPECT_FALSE(box.cancelButton()->isEnabled());
    EXPECT_TRUE(box.doneButton()->isEnabled());
    EXPECT_EQ(box.loadingWidget()->pos(), box.okButton()->pos());
    box.doneButton()->click();
    EXPECT_EQ(order, QStringList({"confirm", "done", "close"}));

    ui_kit::TripleCommandBox quiet;
    quiet.setLoadingOnConfirm(false);
    quiet.setCloseOnButton(false);
    quiet.setMessage("Title", "Content", "Set up", "Done");
    QSignalSpy closes(&quiet, &ui_kit::TripleCommandBox::sigCloseWindow);
    quiet.okButton()->click();
    quiet.doneButton()->click();
    quiet.cancelButton()->click();
    EXPECT_EQ(closes.count(), 0);
}

TEST(TripleCommandBox, MultiLineTitleWrapsAtItsOwnWidth) {
    ui_kit::TripleCommandBox box;
    box.setMultiLineTitle(true);
    box.setTitleMaxLines(3);
    box.setMessage(QString("A title long enough to wrap. ").repeated(4), "", "Set up", "Done");
    ASSERT_FALSE(box.titleEditor()->isHidden());
    EXPECT_TRUE(box.titleLabel()->isHidden());
    EXPECT_EQ(box.titleEditor()->width(), ui_kit::TripleCommandBox::titleTextWidth());
    EXPECT_EQ(box.height(), 24 + box.titleEditor()->height() + 104);
}

// Each paragraph keeps its own text, shown literally; with no second
// paragraph set, none appears.
TEST(TripleCommandBox, PlainMessageShowsEachParagraphLiterally) {
    ui_kit::TripleCommandBox box;
    box.setSubContent("<i>later</i> & more");
    box.setPlainMessage("Title", "<b>now</b> & here", "Set up", "Done");
    EXPECT_EQ(shownText(box.contentLabel()), "<b>now</b> & here");
    EXPECT_FALSE(box.subContentLabel()->isHidden());
    EXPECT_EQ(shownText(box.subContentLabel()), "<i>later</i> & more");
    box.setPlainMessage("Title", "<b>again</b>", "Set up", "Done");
    EXPECT_EQ(shownText(box.subContentLabel()), "<i>later</i> & more");

    ui_kit::TripleCommandBox single;
    single.setPlainMessage("Title", "Only this", "Set up", "Done");
    EXPECT_TRUE(single.subContentLabel()->isHidden());
    EXPECT_EQ(single.height(), single.contentLabel()->y() + single.contentLabel()->height() + 104);
}

}  // namespace

namespace {

// Cancel reports itself before the box closes, and alone when the owner keeps
// the box open; the title is drawn at 18 pixels, the box's own title size.
TEST(TripleCommandBox, CancelReportsBeforeClosing) {
    ui_kit::TripleCommandBox box;
    box.setMessage("Title", "Content", "Set up", "Done");
    QStringList order;
    QObject::connect(&box, &ui_kit::TripleCommandBox::sigCancelClicked, [&] { order << "cancel"; });
    QObject::connect(&box, &ui_kit::TripleCommandBox::sigDoneClicked, [&] { order << "done"; });
    QObject::connect(&box, &ui_kit::TripleCommandBox::sigCloseWindow, [&] { order << "close"; });
    box.cancelButton()->click();
    EXPECT_EQ(order, QStringList({"cancel", "close"}));

    ui_kit::TripleCommandBox kept;
    kept.setCloseOnButton(false);
    kept.setMessage("Title", "Content", "Set up", "Done");
    QSignalSpy cancelled(&kept, &ui_kit::TripleCommandBox::sigCancelClicked);
    QSignalSpy closes(&kept, &ui_kit::TripleCommandBox::sigCloseWindow);
    kept.cancelButton()->click();
    EXPECT_EQ(cancelled.count(), 1);
    EXPECT_EQ(closes.count(), 0);
    EXPECT_EQ(ui_kit::TripleCommandBox::titleFont().pixelSize(), 18);
}

}  // namespace
