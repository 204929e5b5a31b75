#pragma once

// The navigation row of a file pane: back, up, refresh, a separator, new
// folder and the path box. It only relays: clicks and the path box's choice
// leave as signals, the pane's state comes in through the setters.
//
// Threading: GUI thread only.

#include <QWidget>
#include <memory>

#include "client_ui/shell/features/file_transfer/file_transfer_types.h"

namespace file_transfer {
class FileTransferPresenter;
}
namespace ui_kit {
class SvgPushButton;
}

namespace client_ui::file_transfer {

class FileComboBox;

class FileToolBarWidget : public QWidget {
    Q_OBJECT
public:
    explicit FileToolBarWidget(QWidget* parent = nullptr);

    void setBackEnabled(bool enabled);
    void setUpEnabled(bool enabled);
    void setCreateFolderEnabled(bool enabled);
    void setSide(int side);
    void setPresenter(std::weak_ptr<::file_transfer::FileTransferPresenter> presenter);
    void setPath(const QString& path);
    void markPathFailed();

    FileComboBox* pathBox() const { return pathEdit_; }
    ui_kit::SvgPushButton* backButton() const { return back_; }
    ui_kit::SvgPushButton* upButton() const { return up_; }
    ui_kit::SvgPushButton* refreshButton() const { return refresh_; }
    ui_kit::SvgPushButton* mkdirButton() const { return mkdir_; }

Q_SIGNALS:
    void sendSelectPath(QString path, client_ui::file_transfer::ReadFolderSourceType source_type);
    void sendRollbackBtnClicked();
    void sendUpBtnClicked();
    void sendRefreshBtnClicked();
    void sendCreateFolderBtnClicked();

private:
    ui_kit::SvgPushButton* back_;
    ui_kit::SvgPushButton* up_;
    ui_kit::SvgPushButton* refresh_;
    ui_kit::SvgPushButton* mkdir_;
    FileComboBox* pathEdit_;
};

}  // namespace client_ui::file_transfer
