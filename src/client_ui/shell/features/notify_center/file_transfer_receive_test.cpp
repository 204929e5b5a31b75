#include "client_ui/application/ui_text/testing/english_ui_texts.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/notify_center/file_transfer_receive.h"
#include "client_ui/shell/features/notify_center/notify_bottom_widget.h"
#include "client_ui/shell/features/notify_center/notify_message.h"
#include "client_ui/shell/features/notify_center/notify_middle_widget.h"
#include "client_ui/shell/features/notify_center/notify_title_widget.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/tests/kit_test_env.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

using namespace client_ui::notify_center;

// Takes the place of the desktop's file opener and records what was opened.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    OpenedUrls() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~OpenedUrls() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> urls;

public Q_SLOTS:
    void open(const QUrl& url) { urls.append(url); }
};

NotifyMessage received(const QString& folder, bool success, const QString& device = QStringLiteral("书房电脑")) {
    NotifyMessage message;
    message.type = 13;
    message.subtype = 8;
    message.id = folder;
    message.success = success;
    message.device_name = device;
    return message;
}

TEST(FileTransferReceive, CountsResultsIntoTitleAndIcon) {
    FileTransferReceive card(received(QStringLiteral("/home/u/Downloads"), false), nullptr);
    EXPECT_EQ(card.middleWidget()->titleLabel()->text(), ui_text::kFileReceptionFailed);
    EXPECT_EQ(card.middleWidget()->iconLabel()->currentImage(), QStringLiteral(":/notify_center/file_transfer_recv_failed.svg"));
    EXPECT_EQ(card.middleWidget()->detailLabel()->text(),
              ui_text::kFileSource + QStringLiteral("书房电脑\n") + ui_text::kSaveLocation + QStringLiteral("/home/u/Downloads"));

    card.updateTransfer(received(QStringLiteral("/home/u/Downloads"), true));
    EXPECT_EQ(card.middleWidget()->titleLabel()->text(), ui_text::kReceived1FileSFailed2.arg(1).arg(1));
    card.updateTransfer(received(QStringLiteral("/home/u/Downloads"), true));
    EXPECT_EQ(card.middleWidget()->titleLabel()->text(), ui_text::kReceived1FileSFailed2.arg(2).arg(1))
        << "received first, failed second";
    EXPECT_EQ(card.middleWidget()->iconLabel()->currentImage(),
              QStringLiteral(":/notify_center/file_transfer_recv_part_failed.svg"));

    FileTransferReceive allGood(received(QStringLiteral("/tmp"), true), nullptr);
    allGood.updateTransfer(received(QStringLiteral("/tmp"), true));
    EXPECT_EQ(allGood.middleWidget()->titleLabel()->text(), ui_text::kReceived1FileS.arg(2));
    EXPECT_EQ(allGood.bottomWidget()->firstButton()->text(), ui_text::kOpenFolder);
    EXPECT_EQ(allGood.bottomWidget()->secondButton()->text(), ui_text::kOK2);
    EXPECT_EQ(allGood.middleWidget()->iconLabel()->currentImage(),
              QStringLiteral(":/notify_center/file_transfer_recv_success.svg"));
    EXPECT_EQ(allGood.width(), 364);
    allGood.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&allGood));
    const QByteArray shots = qgetenv("ORVO_SHOT_DIR");
    if (!shots.isEmpty()) allGood.grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/file_transfer_receive.png"));
    // Title, texts and buttons stacked without gaps or margins.
    auto* stackedTitle = allGood.findChild<NotifyTitleWidget*>(QStringLiteral("titleWidget"));
    ASSERT_NE(stackedTitle, nullptr);
    EXPECT_EQ(stackedTitle->geometry().topLeft(), QPoint(0, 0));
    EXPECT_EQ(allGood.middleWidget()->geometry().topLeft(), QPoint(0, stackedTitle->geometry().bottom() + 1));
    EXPECT_EQ(allGood.bottomWidget()->y(), allGood.middleWidget()->geometry().bottom() + 1);
    // OK and the title's close button each close the card, opening nothing.
    OpenedUrls opened;
    QSignalSpy closed(&allGood, &NotifyContentBase::sigCloseWindow);
    QTest::mouseClick(allGood.bottomWidget()->secondButton(), Qt::LeftButton);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_TRUE(opened.urls.empty());
    auto* title = allGood.findChild<NotifyTitleWidget*>(QStringLiteral("titleWidget"));
    ASSERT_NE(title, nullptr);
    Q_EMIT title->sigCloseWindow();
    EXPECT_EQ(closed.count(), 2);
}

TEST(FileTransferReceive, EnglishCaptionsKeepASpaceBeforeTheValue) {
    ui_text::testing::EnglishUiTexts english;
    FileTransferReceive card(received(QStringLiteral("/tmp/in"), true, QStringLiteral("Den")), nullptr);
    EXPECT_EQ(card.middleWidget()->detailLabel()->text(), QStringLiteral("File source: Den\nSave location: /tmp/in"));
}

TEST(FileTransferReceive, MatchesSameDeviceAndFolderOnly) {
    FileTransferReceive card(received(QStringLiteral("/a"), true), nullptr);
    EXPECT_TRUE(card.matchesTransfer(received(QStringLiteral("/a"), false)));
    EXPECT_FALSE(card.matchesTransfer(received(QStringLiteral("/b"), true)));
    EXPECT_FALSE(card.matchesTransfer(received(QStringLiteral("/a"), true, QStringLiteral("other"))));
    NotifyMessage sending = received(QStringLiteral("/a"), true);
    sending.subtype = 7;
    EXPECT_FALSE(card.matchesTransfer(sending));
}

TEST(FileTransferReceive, LongLinesAreShortenedInTheMiddle) {
    const QString longFolder = QStringLiteral("/home/user/") + QString(60, QLatin1Char('x')) + QStringLiteral("/end");
    FileTransferReceive card(received(longFolder, true), nullptr);
    const QStringList lines = card.middleWidget()->detailLabel()->text().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].startsWith(ui_text::kSaveLocation));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("/end")));
    EXPECT_TRUE(lines[1].contains(QChar(0x2026))) << lines[1].toStdString();
}

TEST(FileTransferReceive, OpenFolderFallsBackToParentThenProgramFolderAndCloses) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString existing = root.filePath(QStringLiteral("inbox"));
    ASSERT_TRUE(QDir().mkpath(existing));
    const struct {
        QString folder;
        QString opened;
    } cases[] = {
        {existing, existing},
        {root.filePath(QStringLiteral("deleted")), root.path()},
        {root.filePath(QStringLiteral("gone/deleted")), QCoreApplication::applicationDirPath()},
    };
    for (const auto& c : cases) {
        OpenedUrls opened;
        FileTransferReceive card(received(c.folder, true), nullptr);
        QSignalSpy closed(&card, &NotifyContentBase::sigCloseWindow);
        QTest::mouseClick(card.bottomWidget()->firstButton(), Qt::LeftButton);
        ASSERT_EQ(opened.urls.size(), 1) << c.folder.toStdString();
        EXPECT_EQ(QDir::cleanPath(opened.urls.front().toLocalFile()), QDir::cleanPath(c.opened));
        EXPECT_EQ(closed.count(), 1);
    }
}

}  // namespace

#include "file_transfer_receive_test.moc"
