#pragma once

// The content page of the file-transfer window: this machine's pane and the
// device's pane side by side above the transfer list, in a vertical
// splitter whose ratio is remembered per device. A send click becomes one
// send (upload) or receive (download) task per checked item, after the
// items that cannot travel are dropped and name conflicts at the target are
// asked about; the transfer list's terminate, pause, resume and retry
// requests go to the presenter, and a finished transfer refreshes the pane
// that shows its target folder.
//
// Threading: GUI thread only. The presenter is held weakly; every call
// locks it and logs an error when it is gone.

#include <QMap>
#include <QWidget>
#include <memory>
#include <string>

#include "client_ui/shell/features/file_transfer/file_transfer_types.h"

class QSplitter;

namespace file_transfer {
class FileTransferPresenter;
struct TaskStateChange;
struct TaskProgressChange;
}  // namespace file_transfer

namespace client_ui::file_transfer {

class LocalMainWindow;
class RemoteMainWindow;
class SideMainWindow;
class TransferListMainWindow;

class FileTransferContentWindow : public QWidget {
    Q_OBJECT
public:
    explicit FileTransferContentWindow(QWidget* parent = nullptr);
    ~FileTransferContentWindow() override;

    void initialize(const QString& localDeviceName, const QString& peerDeviceId, const QString& remoteDeviceName,
                    std::weak_ptr<::file_transfer::FileTransferPresenter> presenter);
    void saveSplitterRatio(const QString& peerDeviceId);
    void stopAllTasks();
    void onTaskStateChanged(const ::file_transfer::TaskStateChange& event, const std::string& reportText);
    void onTaskProgressChanged(const ::file_transfer::TaskProgressChange& event);
    bool hasTransferringTask() const;
    void saveHistory(const QString& name);
    void resumeInterruptedTasks();

    LocalMainWindow* localPane() const { return local_; }
    RemoteMainWindow* remotePane() const { return remote_; }
    TransferListMainWindow* transferList() const { return transferList_; }
    QSplitter* splitter() const { return splitter_; }

public Q_SLOTS:
    void onSendBtnClicked(int type);
    void onTransferFinished(client_ui::file_transfer::TransferType task_type, const QString& recv_path);
    void onTerminateTask(client_ui::file_transfer::SharedTaskKey task_id);
    void onPauseTask(client_ui::file_transfer::SharedTaskKey task_id);
    void onResumeTask(const client_ui::file_transfer::ResumeTaskItems& resume_tasks);
    void onRetryTask(client_ui::file_transfer::SharedTaskKey old_task_id,
                     client_ui::file_transfer::TransferType task_type, const QString& file_path,
                     const QString& target_path, bool resume);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::shared_ptr<::file_transfer::FileTransferPresenter> lockPresenter() const;
    void createTransferTasks(int type, const QVector<FileListItem>& items, const QString& targetFolder,
                             const QMap<QString, int>& answers, const QString& notice);
    SharedTaskKey createTask(::file_transfer::FileTransferPresenter& presenter, int type, const QString& folder,
                             const QString& target, const QString& name, int action, SharedTaskKey key);
    void restoreSplitterRatio(const QString& peerDeviceId);

    std::weak_ptr<::file_transfer::FileTransferPresenter> presenter_;
    QSplitter* splitter_;
    QWidget* top_;
    LocalMainWindow* local_;
    RemoteMainWindow* remote_;
    TransferListMainWindow* transferList_;
};

}  // namespace client_ui::file_transfer
