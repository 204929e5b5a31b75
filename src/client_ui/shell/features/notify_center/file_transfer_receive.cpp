#include "client_ui/shell/features/notify_center/file_transfer_receive.h"

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/notify_center/notify_bottom_widget.h"
#include "client_ui/shell/features/notify_center/notify_message.h"
#include "client_ui/shell/features/notify_center/notify_middle_widget.h"
#include "client_ui/shell/features/notify_center/notify_title_widget.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QUrl>
#include <QVBoxLayout>

namespace client_ui::notify_center {

FileTransferReceive::FileTransferReceive(const NotifyMessage& message, QWidget* parent)
    : FileTransferBase(message, parent),
      save_folder_(message.id),
      title_(new NotifyTitleWidget(this)),
      middle_(new NotifyMiddleWidget(this)),
      bottom_(new NotifyBottomWidget(this)) {
    if (objectName().isEmpty()) setObjectName(QStringLiteral("FileTransferReceiveClass"));
    resize(364, 158);
    title_->setObjectName(QStringLiteral("titleWidget"));
    middle_->setObjectName(QStringLiteral("middleWidget"));
    bottom_->setObjectName(QStringLiteral("bottomWidget"));
    bottom_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    bottom_->setMinimumHeight(20);
    bottom_->setMaximumHeight(65);
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(title_);
    layout->addWidget(middle_);
    layout->addWidget(bottom_);
    setWindowTitle(QStringLiteral("FileTransferReceive"));

    const Texts texts = countAndDescribe(message);
    middle_->setup(texts.icon, texts.title, texts.detail);
    bottom_->setup({ui_text::kOpenFolder, ui_text::kOK2}, false, 59);
    connect(bottom_, &NotifyBottomWidget::sigOkBtnClicked, this, &FileTransferReceive::onOpenFolderClicked);
    connect(bottom_, &NotifyBottomWidget::sigCancelBtnClicked, this, &FileTransferReceive::closeWindow);
    connect(title_, &NotifyTitleWidget::sigCloseWindow, this, &FileTransferReceive::closeWindow);
    setFixedWidth(364);
    adjustSize();
}

FileTransferReceive::Texts FileTransferReceive::countAndDescribe(const NotifyMessage& message) {
    ++total_count;
    if (message.success) ++success_count;
    Texts texts;
    if (success_count == 0) {
        texts.icon = QStringLiteral("notify_center/file_transfer_recv_failed");
        texts.title = ui_text::kFileReceptionFailed;
    } else if (success_count == total_count) {
        texts.icon = QStringLiteral("notify_center/file_transfer_recv_success");
        texts.title = ui_text::kReceived1FileS.arg(total_count);
    } else {
        texts.icon = QStringLiteral("notify_center/file_transfer_recv_part_failed");
        texts.title = ui_text::kReceived1FileSFailed2.arg(success_count).arg(total_count - success_count);
    }
    texts.detail = elideText(captioned(ui_text::kFileSource, device_name), 265) + QLatin1Char('\n') +
                   elideText(captioned(ui_text::kSaveLocation, save_folder_), 265);
    return texts;
}

void FileTransferReceive::updateTransfer(const NotifyMessage& message) {
    const Texts texts = countAndDescribe(message);
    middle_->setTexts(texts.icon, texts.title, texts.detail);
}

bool FileTransferReceive::matchesTransfer(const NotifyMessage& message) {
    return message.subtype == subtype && message.device_name == device_name && message.id == save_folder_;
}

void FileTransferReceive::onOpenFolderClicked() {
    const QString path = QDir::toNativeSeparators(save_folder_);
    QDir folder(path);
    if (folder.exists()) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    } else if (folder.cdUp() && folder.exists()) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder.path()));
    } else {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QCoreApplication::applicationDirPath()));
    }
    closeWindow();
}

}  // namespace client_ui::notify_center
