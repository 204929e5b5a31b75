#pragma once

// The card that reports files sent from this machine: one card per target
// device lists the files sent to it, up to a limit (the first with a
// "files" prefix, the rest lined up under it), and counts successes and
// failures. Made from a request of type 13, subtype 7 (`text` the file
// name, `device_name` the target). GUI thread only.

#include "client_ui/shell/features/notify_center/file_transfer_base.h"

class QScrollArea;
class QVBoxLayout;

namespace ui_kit {
class SvgLabel;
class ThemedLabel;
}  // namespace ui_kit

namespace client_ui::notify_center {

class NotifyBottomWidget;
class NotifyTitleWidget;

// No signals or slots of its own, so no meta-object of its own either.
class FileTransferSend : public FileTransferBase {
public:
    // File rows the list shows at most; later results are only counted.
    static constexpr int kMaxFileRows = 200;

    FileTransferSend(const NotifyMessage& message, QWidget* parent);

    void updateTransfer(const NotifyMessage& message) override;
    // Same subtype and target device.
    bool matchesTransfer(const NotifyMessage& message) override;

    ui_kit::SvgLabel* iconLabel() const { return icon_; }
    ui_kit::ThemedLabel* captionLabel() const { return caption_; }
    QWidget* listContainer() const { return list_; }
    NotifyBottomWidget* bottomWidget() const { return bottom_; }

private:
    void addRow(const QString& text, int indent);

    bool first_file_row_ = true;
    int file_rows_ = 0;
    QString icon_name_;
    ui_kit::SvgLabel* icon_;
    ui_kit::ThemedLabel* caption_;
    QScrollArea* scroll_;
    NotifyTitleWidget* title_;
    NotifyBottomWidget* bottom_;
    QWidget* list_ = nullptr;
    QVBoxLayout* list_layout_ = nullptr;
};

}  // namespace client_ui::notify_center
