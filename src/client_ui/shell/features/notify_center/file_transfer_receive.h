#pragma once

// The card that reports files received on this machine: one card per
// source device and save folder gathers every result for them, counting
// successes and failures, and offers to open the folder. Made from a
// request of type 13, subtype 8 (`id` the folder, `device_name` the
// source). GUI thread only.

#include "client_ui/shell/features/notify_center/file_transfer_base.h"

namespace client_ui::notify_center {

class NotifyBottomWidget;
class NotifyMiddleWidget;
class NotifyTitleWidget;

class FileTransferReceive : public FileTransferBase {
    Q_OBJECT
public:
    FileTransferReceive(const NotifyMessage& message, QWidget* parent);

    void updateTransfer(const NotifyMessage& message) override;
    // Same subtype, source device and folder.
    bool matchesTransfer(const NotifyMessage& message) override;

    NotifyMiddleWidget* middleWidget() const { return middle_; }
    NotifyBottomWidget* bottomWidget() const { return bottom_; }

public Q_SLOTS:
    // Opens the folder, else its parent, else the program's folder; closes
    // the card in every case.
    void onOpenFolderClicked();

private:
    struct Texts {
        QString icon;
        QString title;
        QString detail;
    };
    // Counts the result and words the card for the new totals.
    Texts countAndDescribe(const NotifyMessage& message);

    QString save_folder_;
    NotifyTitleWidget* title_;
    NotifyMiddleWidget* middle_;
    NotifyBottomWidget* bottom_;
};

}  // namespace client_ui::notify_center
