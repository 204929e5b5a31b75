#include "client_ui/application/ui_text/testing/english_ui_texts.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/notify_center/file_transfer_send.h"
#include "client_ui/shell/features/notify_center/notify_bottom_widget.h"
#include "client_ui/shell/features/notify_center/notify_message.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/tests/painted_states.h"

#include <gtest/gtest.h>

#include <QFrame>
#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <climits>

namespace {

using namespace client_ui::notify_center;

NotifyMessage sent(const QString& file, bool success, const QString& device = QStringLiteral("会议室电脑")) {
    NotifyMessage message;
    message.type = 13;
    message.subtype = 7;
    message.text = file;
    message.success = success;
    message.device_name = device;
    return message;
}

// The row labels of the card's list, top to bottom.
QList<ui_kit::ThemedLabel*> rows(const FileTransferSend& card) {
    QList<ui_kit::ThemedLabel*> labels;
    for (QFrame* row : card.listContainer()->findChildren<QFrame*>(QString(), Qt::FindDirectChildrenOnly))
        labels.append(row->findChild<ui_kit::ThemedLabel*>());
    return labels;
}

TEST(FileTransferSend, ListsTheTargetAndEveryFileLinedUp) {
    FileTransferSend card(sent(QStringLiteral("report.pdf"), true), nullptr);
    card.updateTransfer(sent(QStringLiteral("photo.png"), true));
    card.updateTransfer(sent(QString(), true));
    EXPECT_EQ(card.captionLabel()->text(), ui_text::kSent1FileS.arg(3));
    EXPECT_EQ(card.iconLabel()->currentImage(), QStringLiteral(":/notify_center/file_transfer_send_success.svg"));

    const auto labels = rows(card);
    ASSERT_EQ(labels.size(), 4);
    EXPECT_EQ(labels[0]->text(), ui_text::kReceivingDevice + QStringLiteral("会议室电脑"));
    EXPECT_EQ(labels[1]->text(), ui_text::kFilesToSend + QStringLiteral("report.pdf"));
    EXPECT_EQ(labels[1]->x(), 0);
    EXPECT_EQ(labels[2]->text(), QStringLiteral("photo.png"));
    EXPECT_GT(labels[2]->x(), 0);
    EXPECT_EQ(labels[3]->text(), QString());
    EXPECT_EQ(labels[3]->x(), labels[2]->x());
    EXPECT_EQ(card.size(), QSize(364, 180));

    card.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
    const QByteArray shots = qgetenv("ORVO_SHOT_DIR");
    if (!shots.isEmpty()) card.grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/file_transfer_send.png"));
    QSignalSpy closed(&card, &NotifyContentBase::sigCloseWindow);
    QTest::mouseClick(card.bottomWidget()->firstButton(), Qt::LeftButton);
    EXPECT_EQ(closed.count(), 1);
}

// The English captions end in a colon: the name follows after a space.
TEST(FileTransferSend, EnglishCaptionsKeepASpaceBeforeTheName) {
    ui_text::testing::EnglishUiTexts english;
    FileTransferSend card(sent(QStringLiteral("report.pdf"), true, QStringLiteral("Den")), nullptr);
    card.updateTransfer(sent(QStringLiteral("photo.png"), true, QStringLiteral("Den")));
    const auto labels = rows(card);
    ASSERT_EQ(labels.size(), 3);
    EXPECT_EQ(labels[0]->text(), QStringLiteral("Receiving device: Den"));
    EXPECT_EQ(labels[1]->text(), QStringLiteral("Files to send: report.pdf"));
    EXPECT_EQ(labels[2]->text(), QStringLiteral("photo.png"));
    EXPECT_EQ(FileTransferBase::captioned(QStringLiteral("a:"), QStringLiteral("b")), QStringLiteral("a: b"));
    EXPECT_EQ(FileTransferBase::captioned(QStringLiteral("a"), QStringLiteral("b")), QStringLiteral("ab"));
}

// Names that look like markup show as they are: a file or device name can
// neither restyle the card nor make it load a picture.
TEST(FileTransferSend, NamesThatLookLikeMarkupShowAsTheyAre) {
    const QString device = QStringLiteral("<i>PC</i>");
    FileTransferSend card(sent(QStringLiteral("<img src=\"/p.png\">.txt"), true, device), nullptr);
    card.updateTransfer(sent(QStringLiteral("<b>second</b>"), true, device));
    const auto labels = rows(card);
    ASSERT_EQ(labels.size(), 3);
    EXPECT_EQ(labels[0]->text(), ui_text::kReceivingDevice + device);
    EXPECT_EQ(labels[2]->text(), QStringLiteral("<b>second</b>"));
    for (ui_kit::ThemedLabel* label : labels) EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
}

TEST(FileTransferSend, FailuresChangeCaptionAndIcon) {
    FileTransferSend card(sent(QStringLiteral("a.txt"), false), nullptr);
    card.updateTransfer(sent(QStringLiteral("b.txt"), false));
    EXPECT_EQ(card.captionLabel()->text(), ui_text::kSent1FileSFailed2.arg(0).arg(2));
    EXPECT_EQ(card.iconLabel()->currentImage(), QStringLiteral(":/notify_center/file_transfer_send_part_success.svg"));
}

// A summary's own counts stand over its success flag; a count past the
// batch's files or a batch of no files is bounded.
TEST(FileTransferSend, SummariesCountWhatTheyName) {
    struct Row {
        int files;
        int succeeded;
        bool success;
        QString caption;
    };
    const Row rows[] = {
        {3, 2, true, ui_text::kSent1FileSFailed2.arg(2).arg(1)},
        {3, 0, true, ui_text::kSent1FileSFailed2.arg(0).arg(3)},
        {2, 5, false, ui_text::kSent1FileS.arg(2)},
        {0, -1, true, ui_text::kSent1FileS.arg(1)},
        {1, -1, false, ui_text::kSent1FileSFailed2.arg(0).arg(1)},
    };
    for (const Row& row : rows) {
        NotifyMessage summary = sent(QStringLiteral("a.txt"), row.success);
        summary.file_count = row.files;
        summary.success_count = row.succeeded;
        const FileTransferSend card(summary, nullptr);
        EXPECT_EQ(card.captionLabel()->text(), row.caption) << row.files << " " << row.succeeded;
    }
}

// Summaries of a peer's huge batches add up without wrapping round.
TEST(FileTransferSend, SummariesOfHugeBatchesAddUpWithoutWrapping) {
    NotifyMessage summary = sent(QStringLiteral("a.txt"), true);
    summary.file_count = INT_MAX;
    summary.success_count = INT_MAX - 1;
    FileTransferSend card(summary, nullptr);
    card.updateTransfer(summary);
    EXPECT_FALSE(card.captionLabel()->text().contains(QLatin1Char('-'))) << card.captionLabel()->text().toStdString();
}

TEST(FileTransferSend, MatchesSameTargetDevice) {
    FileTransferSend card(sent(QStringLiteral("a.txt"), true), nullptr);
    EXPECT_TRUE(card.matchesTransfer(sent(QStringLiteral("other.txt"), false)));
    EXPECT_FALSE(card.matchesTransfer(sent(QStringLiteral("a.txt"), true, QStringLiteral("其他设备"))));
}

// Style sheets and the box that hosts the card reach it by its class name.
TEST(FileTransferSend, GoesByItsClassName) {
    QWidget box;
    auto* card = new FileTransferSend(sent(QStringLiteral("a.txt"), true), &box);
    EXPECT_EQ(box.findChild<FileTransferSend*>(QStringLiteral("FileTransferSendClass")), card);
}

}  // namespace

// A list longer than its area gets the thin scroll bar, its handle painted
// in the theme's colour for a handle at rest.
TEST(FileTransferSend, TheListsHandleIsPaintedInTheRestingColour) {
    FileTransferSend card(sent(QStringLiteral("first.txt"), true), nullptr);
    for (int i = 1; i < 6; ++i) card.updateTransfer(sent(QStringLiteral("f%1.txt").arg(i), true));
    card.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
    QScrollBar* bar = card.findChild<QAbstractScrollArea*>()->verticalScrollBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(kit_test::waitUntil([&] { return bar->isVisible() && bar->maximum() > 0; }));
    const QImage image = card.grab().toImage();
    const QRect handle(bar->mapTo(&card, QPoint(0, 0)), QSize(bar->width() - 2, 8));
    const QColor beneath = image.pixelColor(handle.left() - 3, handle.center().y());
    const QPoint middle(handle.left() + 1, handle.top() + 4);
    EXPECT_TRUE(kit_test::paintedAs(image, middle, {client::theme::ThemeColorToken::kFillBlackAlpha64}, 12, beneath))
        << bar->geometry().x() << "," << bar->geometry().y() << " " << bar->width() << "x" << bar->height();
}

// Every result of a large batch counts, but the list stops growing: each
// further row would lay out the whole list again on the GUI thread.
TEST(FileTransferSend, ALargeBatchIsCountedWithoutAnEndlessList) {
    FileTransferSend card(sent(QStringLiteral("first.txt"), true), nullptr);
    card.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
    const int results = 1000;
    for (int i = 1; i < results; ++i) card.updateTransfer(sent(QStringLiteral("f%1.txt").arg(i), i % 2 == 0));
    EXPECT_EQ(card.captionLabel()->text(), ui_text::kSent1FileSFailed2.arg(500).arg(500));
    const auto labels = rows(card);
    // The device's row and the first 200 files.
    ASSERT_EQ(labels.size(), 201);
    EXPECT_EQ(labels[1]->text(), ui_text::kFilesToSend + QStringLiteral("first.txt"));
    EXPECT_EQ(labels.last()->text(), QStringLiteral("f199.txt"));
}
