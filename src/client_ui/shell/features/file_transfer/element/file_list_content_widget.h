#pragma once

// One file pane: the tool bar over the file table, with its own check-box
// header. It owns the pane's FileListModel (made on the first path
// selection) and handles navigation (path box, back, up, refresh, opening
// a folder), creating, renaming and deleting through the presenter, the
// table's context menu, and keeps check marks, table selection and the
// header's box in step. The row selection of the table is the source of
// the check marks. Messages go to the enclosing file-transfer window.
//
// Threading: GUI thread only; presenter answers arrive there and do nothing
// once the pane is gone.

#include <QItemSelection>
#include <QModelIndex>
#include <QPointer>
#include <QVector>
#include <QWidget>
#include <memory>

#include "client_core/file_transfer/model/file_data_engine.h"
#include "client_ui/shell/features/file_transfer/element/file_list_table_view.h"
#include "client_ui/shell/features/file_transfer/element/table_list_loading_widget.h"
#include "client_ui/shell/features/file_transfer/file_transfer_types.h"

namespace file_transfer {
class FileTransferPresenter;
}

namespace client_ui::file_transfer {

class CheckBoxHeaderView;
class FileListDelegate;
class FileListModel;
class FileToolBarWidget;


// The parent folder of a path and the name of the child left; the parent of
// a drive, of a root and of ":/" is ":/".
QString parentPath(const QString& path, QString* childName);

class FileListContentWidget : public QWidget {
    Q_OBJECT
public:
    explicit FileListContentWidget(QWidget* parent = nullptr);
    ~FileListContentWidget() override;

    void setSide(::file_transfer::FileTransferSide side);
    void setPresenter(std::weak_ptr<::file_transfer::FileTransferPresenter> presenter);
    void checkedItems(QVector<FileListItem>& out) const;
    QString currentPath() const;
    void refreshIfShowing(const QString& path);
    void clearChecks();
    void setAllChecked(bool checked);
    QStringList itemNames() const;

    FileListModel* model() const { return model_; }
    FileListTableView* tableView() const { return table_; }
    FileToolBarWidget* toolBar() const { return toolBar_; }
    CheckBoxHeaderView* header() const { return header_; }
    TableListLoadingWidget* loadingCover() const { return cover_; }
    const QVector<QString>& history() const { return history_; }
    void removeFiles();

Q_SIGNALS:
    void sendSelectFileCount(int cnt);
    void sendResized(QSize new_size);

public Q_SLOTS:
    void onHeaderCheckStateChanged(bool checked);
    void onSortStateChanged(int index, Qt::SortOrder order);
    void onCheckeStateChanged(int checked_count);
    void onReadFolderPath(const QString& folder_path, int row, bool refresh);
    void onSelectPath(const QString& full_path, client_ui::file_transfer::ReadFolderSourceType source_type);
    void onRollbackBtnClicked();
    void onUpBtnClicked();
    void onRefreshBtnClicked();
    void onCreateFolderBtnClicked();
    void onHoverIndexChanged(const QModelIndex&) {}
    void onRowClicked(const QModelIndex&) {}
    void onMenuActionTrigger(const QModelIndex& index, client_ui::file_transfer::MenuActionOperate operate);
    void onSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void onRenameFolderError();
    void onEditDataFinished(int row_index);
    void onRenameFolderSuccess(const QString& new_display_name, const QString& old_full_path);
    void onItemChecked(int row, bool checked);
    void onReadFolderFailed(int error_code, client_ui::file_transfer::ReadFolderSourceType source_type);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool isRemote() const { return side_ == ::file_transfer::FileTransferSide::Remote; }
    void toast(int kind, const QString& text);
    void updateBackButton();

    ::file_transfer::FileTransferSide side_ = ::file_transfer::FileTransferSide::Local;
    std::weak_ptr<::file_transfer::FileTransferPresenter> presenter_;
    FileToolBarWidget* toolBar_;
    FileListTableView* table_;
    CheckBoxHeaderView* header_;
    FileListModel* model_ = nullptr;
    FileListDelegate* delegate_ = nullptr;
    QPointer<TableListLoadingWidget> cover_;
    QVector<QString> history_;
    bool backPending_ = false;
    bool pathChosen_ = false;  // the user asked for a folder: a late starting folder is dropped
};

}  // namespace client_ui::file_transfer
