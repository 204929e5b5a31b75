#pragma once

// The two file panes of the window: LocalMainWindow (this machine, side 0)
// and RemoteMainWindow (the device, side 1). Each stacks a title row (the
// device name, a side tag, the number of checked items and the send button)
// over one FileListContentWidget. The twins differ only in their side and
// in the order of their title row.
//
// Threading: GUI thread only.

#include <QVector>
#include <QWidget>
#include <memory>

#include "client_ui/shell/features/file_transfer/file_transfer_types.h"

namespace file_transfer {
class FileTransferPresenter;
}
namespace ui_kit {
class SvgPushButton;
class ThemedLabel;
}  // namespace ui_kit

namespace client_ui::file_transfer {

class FileListContentWidget;

class SideTitleWidget : public QWidget {
    Q_OBJECT
public:
    SideTitleWidget(int side, QWidget* parent);
    void setTitle(const QString& name);
    void setSelectedCount(int count);
    ui_kit::ThemedLabel* titleLabel() const { return title_; }
    ui_kit::ThemedLabel* selectedLabel() const { return selected_; }
    ui_kit::SvgPushButton* sendButton() const { return send_; }

Q_SIGNALS:
    void sendBtnClicked();

private:
    ui_kit::ThemedLabel* title_;
    ui_kit::ThemedLabel* tag_;
    ui_kit::ThemedLabel* selected_;
    ui_kit::SvgPushButton* send_;
};

class LocalTitleWidget : public SideTitleWidget {
    Q_OBJECT
public:
    explicit LocalTitleWidget(QWidget* parent = nullptr) : SideTitleWidget(0, parent) {}
};

class RemoteTitleWidget : public SideTitleWidget {
    Q_OBJECT
public:
    explicit RemoteTitleWidget(QWidget* parent = nullptr) : SideTitleWidget(1, parent) {}
};

class SideMainWindow : public QWidget {
    Q_OBJECT
public:
    SideMainWindow(int side, QWidget* parent);

    void setPresenter(std::weak_ptr<::file_transfer::FileTransferPresenter> presenter);
    void checkedItems(QVector<FileListItem>& out) const;
    QString currentPath() const;
    QStringList itemNames() const;
    void clearChecks();
    void onTransferFinished(const QString& folder);
    void setTitle(const QString& name);
    int side() const { return side_; }
    SideTitleWidget* titleWidget() const { return title_; }
    FileListContentWidget* contentWidget() const { return content_; }

Q_SIGNALS:
    void sendBtnClicked(int type);

public Q_SLOTS:
    void onSendBtnClicked();
    void onSelectFileCount(int checked_count);

private:
    int side_;
    SideTitleWidget* title_;
    FileListContentWidget* content_;
};

class LocalMainWindow : public SideMainWindow {
    Q_OBJECT
public:
    explicit LocalMainWindow(QWidget* parent = nullptr) : SideMainWindow(0, parent) {}
};

class RemoteMainWindow : public SideMainWindow {
    Q_OBJECT
public:
    explicit RemoteMainWindow(QWidget* parent = nullptr) : SideMainWindow(1, parent) {}
};

}  // namespace client_ui::file_transfer
