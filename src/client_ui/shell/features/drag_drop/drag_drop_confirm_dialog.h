#pragma once

// Asks the local user to confirm sending the files just dropped on the
// overlay: names the files, the controlling side and the folder they will
// be saved in. It never closes itself; the manager acts on sendClicked and
// cancelClicked. The paths come as a list on the request (a file name may
// hold a line break). GUI thread only.

#include "client_ui/shell/features/notify_center/notify_content_base.h"

#include <QPixmap>
#include <QStringList>

namespace ui_kit {
class MediaLabel;
class ThemedLabel;
class ThemedPushButton;
}  // namespace ui_kit

namespace client_ui::notify_center {
struct NotifyMessage;
}

namespace client_ui::drag_drop {

class DragDropConfirmDialog : public notify_center::NotifyContentBase {
    Q_OBJECT
public:
    DragDropConfirmDialog(const notify_center::NotifyMessage& message, QWidget* parent);

    bool matches(const notify_center::NotifyMessage& message) override;

    const QStringList& filePaths() const { return file_paths_; }
    ui_kit::ThemedLabel* titleLabel() const { return title_; }
    ui_kit::ThemedLabel* targetLabel() const { return target_; }
    ui_kit::ThemedLabel* folderLabel() const { return folder_; }
    ui_kit::ThemedPushButton* sendButton() const { return send_; }
    ui_kit::ThemedPushButton* cancelButton() const { return cancel_; }
    ui_kit::ThemedPushButton* closeButton() const { return close_; }

Q_SIGNALS:
    void sendClicked(const QStringList& file_paths);
    void cancelClicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString titleText() const;

    QStringList file_paths_;
    QString target_name_;
    QString download_folder_;
    QPixmap logo_;
    QPixmap confirm_image_;
    QPixmap close_image_;
    ui_kit::ThemedPushButton* close_;
    ui_kit::MediaLabel* image_;
    ui_kit::ThemedLabel* title_;
    ui_kit::ThemedLabel* target_;
    ui_kit::ThemedLabel* folder_;
    ui_kit::ThemedPushButton* send_;
    ui_kit::ThemedPushButton* cancel_;
};

}  // namespace client_ui::drag_drop
