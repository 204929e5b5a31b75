#pragma once

// The table model behind the transfer list: one TransferItem per upload or
// download started from the window or read back from the history. It
// applies the engine's state and progress events to the rows, turns user
// actions into requests (sendTerminateTask, sendPauseTask, sendResumeTask)
// and hands its rows to the history file of the device.
//
// Row status: 1 waiting, 2 retrieving file information, 3 transferring,
// 4 finished, 5 failed (only read from old history files), 6 failed or
// cancelled (failed_code holds the reason), 7 stopped (resumed when read
// again), 8 paused (stays paused until the user resumes it).
//
// Threading: GUI thread only.

#include <QAbstractTableModel>
#include <QVector>

#include "client_ui/shell/features/file_transfer/file_transfer_types.h"

namespace file_transfer {
struct TaskStateChange;
struct TaskProgressChange;
}  // namespace file_transfer

namespace client_ui::file_transfer {

struct TransferItem {
    SharedTaskKey taskKey = 0;
    QString displayName;
    QString sendPath;
    QString recvPath;
    int fileType = 0;
    QString iconType;
    QString speed;
    QString leftTime;
    int progressPercent = 0;
    std::uint64_t modifiedTimestamp = 0;
    std::uint64_t transferedSize = 0;
    std::uint64_t fileSize = 0;
    int status = 1;
    TransferType type = kUpload;
    int failed_code = 0;
};

struct TransferStatusCount {
    int active = 0;
    int completed = 0;
    int failed = 0;
    int paused = 0;
};

class TransferListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { kNameColumn = 0, kStatusColumn, kSizeColumn, kSendPathColumn, kRecvPathColumn, kActionColumn };

    explicit TransferListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // New rows at the top, in the order of the files; one key per file.
    void addTransferTasks(const QVector<SharedTaskKey>& keys, const QVector<FileListItem>& files,
                          const QString& destination, TransferType type);
    void replaceTaskKey(SharedTaskKey oldKey, SharedTaskKey newKey);
    // The row's direction (0 when no row has the key) and its receive folder.
    TransferType updateTaskState(const ::file_transfer::TaskStateChange& event, QString& recvPath);
    void updateTaskProgress(const ::file_transfer::TaskProgressChange& event);
    bool findTaskItem(SharedTaskKey key, TransferItem& out) const;
    bool findUnfinishedTask(const FileListItem& file, const QString& destination, SharedTaskKey& key,
                            int& status) const;
    bool hasTransferringTask() const;
    TransferItem taskItem(int row) const { return items_.value(row); }
    // The controlled device's platform code: its paths show in its own form.
    void setPeerPlatform(int platform) { peerPlatform_ = platform; }
    QString localFilePath(int row) const;
    void transferStatusCount(TransferStatusCount& count) const;

    void terminateTaskRow(int row);
    void removeTaskRow(int row);
    void pauseTaskRow(int row);
    void pauseAllTasks();
    void startAllTasks();
    void clearUnfinishedTasks();
    void removeFinishedTasks();
    void resumeInterruptedTasks();
    void appendHistoryItems(const QVector<TransferItem>& history);
    void saveHistory(const QString& name) const;

    const QVector<TransferItem>& items() const { return items_; }
    static QString sizeText(const TransferItem& item);

Q_SIGNALS:
    void sendTerminateTask(client_ui::file_transfer::SharedTaskKey task_id);
    void sendPauseTask(client_ui::file_transfer::SharedTaskKey task_id);
    void sendResumeTask(client_ui::file_transfer::ResumeTaskItems resume_tasks);

private:
    int rowOfKey(SharedTaskKey key) const;
    void emitRowChanged(int row);
    QString shownPath(const TransferItem& item, bool receiving) const;

    QVector<TransferItem> items_;
    int peerPlatform_ = 0;
};

}  // namespace client_ui::file_transfer

Q_DECLARE_METATYPE(client_ui::file_transfer::TransferItem)
