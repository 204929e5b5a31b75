#pragma once

// The table model behind one file pane: asks the presenter for the listing
// of a folder on its side, keeps one FileListItem per entry with a check
// mark, shows four columns (name, date modified, type, size), checks
// in-place renames and sorts on request. What it does is reported through
// its signals; the pane (FileListContentWidget) decides what to show.
//
// Threading: GUI thread only; the presenter answers listings there. A
// listing that arrives after the model is gone does nothing.

#include <QAbstractTableModel>
#include <QVector>
#include <memory>

#include "client_core/file_transfer/model/file_data_engine.h"
#include "client_ui/shell/features/file_transfer/file_transfer_types.h"

namespace file_transfer {
class FileTransferPresenter;
}

namespace client_ui::file_transfer {

class FileListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit FileListModel(QObject* parent = nullptr);
    ~FileListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void setPresenter(std::weak_ptr<::file_transfer::FileTransferPresenter> presenter,
                      ::file_transfer::FileTransferSide side);
    void readItems(const QString& fullPath, const QString& selectName, bool refresh, ReadFolderSourceType source);
    QString currentPath() const { return currentPath_; }
    int itemCount() const { return items_.size(); }
    int checkedCount() const;
    void checkedItems(QVector<FileListItem>& out) const;
    QStringList itemNames() const;
    const FileListItem& item(int row) const { return items_.at(row); }

    // Row edits after an answer of the presenter.
    int addNewFolder(const QString& fullPath);
    void renameItem(const QString& displayName, const QString& newDisplayName);
    void updateItemPath(const QString& oldFullPath, const QString& newFullPath);
    void removeItem(const QString& fullPath);

    // A row in both lists ends unchecked.
    void applySelection(const QVector<int>& selected, const QVector<int>& deselected);
    void sortItems(int column, Qt::SortOrder order);

    // Replaces the rows as a successful listing of `path` would (used by the
    // read callback and by tests).
    void applyListing(const ::file_transfer::FileAccessResult& result, int platform, const QString& selectName,
                      bool refresh, ReadFolderSourceType source);

    static bool isValidFileName(const QString& name);

Q_SIGNALS:
    void sendCheckStateChanged(int checked_count);
    void sendReadFolder(QString folder_path, int row, bool refresh);
    void sendReadFolderFailed(int error_code, client_ui::file_transfer::ReadFolderSourceType source_type);
    void sendRenameFolderError();
    void sendRenameFolderSuccess(QString new_display_name, QString old_full_path);
    void sendItemChecked(int row, bool checked);

private:
    bool renameRow(int row, const QString& newName);
    void refreshIconKey(FileListItem& item) const;
    int platform() const;

    std::weak_ptr<::file_transfer::FileTransferPresenter> presenter_;
    ::file_transfer::FileTransferSide side_ = ::file_transfer::FileTransferSide::Local;
    QVector<FileListItem> items_;
    QString currentPath_;
};

}  // namespace client_ui::file_transfer
