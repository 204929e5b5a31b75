#pragma once

// The transfer list in the lower part of the file-transfer window: a title
// row with the count of finished files, four tool buttons (pause all, start
// all, clear all, remove finished) and the table with one row per task. It
// turns clicks into requests and relays the model's requests to the content
// window; it reads the device's history once at start-up and covers the
// table until that answer arrives. The buttons follow the rows' states,
// refreshed once per turn of the event loop.
//
// Threading: GUI thread only.

#include <QTableView>
#include <QWidget>
#include <string>

#include "client_ui/shell/features/file_transfer/model/transfer_list_model.h"
#include "client_ui/shell/features/file_transfer/transfer_list_widget/transfer_list_delegate.h"

namespace ui_kit {
class SvgPushButton;
class ThemedLabel;
}  // namespace ui_kit

namespace client_ui::file_transfer {

class TableListLoadingWidget;

class TransferListTitleWidget : public QWidget {
    Q_OBJECT
public:
    explicit TransferListTitleWidget(QWidget* parent = nullptr);
    void setTransferredCount(int n);
    ui_kit::ThemedLabel* selectedLabel() const { return selected_; }

private:
    ui_kit::ThemedLabel* title_;
    ui_kit::ThemedLabel* selected_;
};

class TransferListTableView : public QTableView {
    Q_OBJECT
public:
    explicit TransferListTableView(QWidget* parent = nullptr);
    void initStyle();

protected:
    bool viewportEvent(QEvent* event) override;

private:
    // Columns 0, 3 and 4 share what the fixed ones leave of the viewport
    // (a vertical scroll bar takes its part of the table).
    void setFlexibleWidths(int width);
    int lastWidth_ = 0;
};

class TransferListMainWindow : public QWidget {
    Q_OBJECT
public:
    explicit TransferListMainWindow(QWidget* parent = nullptr);
    ~TransferListMainWindow() override;

    void addTransferTasks(const QVector<SharedTaskKey>& keys, const QVector<FileListItem>& files,
                          const QString& destination, TransferType type);
    void replaceTaskKey(SharedTaskKey oldKey, SharedTaskKey newKey);
    void onTaskStateChanged(const ::file_transfer::TaskStateChange& event, const std::string& reportText);
    void onTaskProgressChanged(const ::file_transfer::TaskProgressChange& event);
    bool hasTransferringTask() const;
    // Nothing is written before the history read at start-up has answered:
    // the file would lose the rows not yet read back.
    void saveHistory(const QString& name);
    bool findUnfinishedTask(const FileListItem& file, const QString& destination, SharedTaskKey& key,
                            int& status) const;
    void resumeInterruptedTasks();
    QWidget* contentWidget() const { return contentWidget_; }

    TransferListModel* model() const { return model_; }
    TransferListTableView* tableView() const { return table_; }
    TransferListTitleWidget* titleWidget() const { return title_; }
    TableListLoadingWidget* loadingCover() const { return cover_; }
    ui_kit::SvgPushButton* pauseAllButton() const { return pauseAll_; }
    ui_kit::SvgPushButton* startAllButton() const { return startAll_; }
    ui_kit::SvgPushButton* clearAllButton() const { return clearAll_; }
    ui_kit::SvgPushButton* removeCompleteButton() const { return removeComplete_; }
    // Sets the tool buttons and the finished count from the rows.
    void refreshButtons();

Q_SIGNALS:
    void sendResized(QSize new_size);
    void sendTransferFinished(client_ui::file_transfer::TransferType task_type, QString recv_path);
    void sendTerminateTask(client_ui::file_transfer::SharedTaskKey task_id);
    void sendPauseTask(client_ui::file_transfer::SharedTaskKey task_id);
    void sendResumeTask(client_ui::file_transfer::ResumeTaskItems resume_tasks);
    void sendRetryTask(client_ui::file_transfer::SharedTaskKey old_task_id,
                       client_ui::file_transfer::TransferType task_type, QString file_path, QString target_path,
                       bool resume);
    void sendStartReadHistory();

public Q_SLOTS:
    void onLeftBtnClicked(int row_index, client_ui::file_transfer::TransferListDelegate::TableButtonType type);
    void onRightBtnClicked(int row_index, client_ui::file_transfer::TransferListDelegate::TableButtonType type);
    void onStartAllBtnClicked();
    void onPauseAllBtnClicked();
    void onClearAllBtnClicked();
    void onRemoveCompletedBtnClicked();
    void onStartReadHistory();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void startUp();
    void scheduleRefresh();
    bool peerCanPause();
    void reportStateEvent(const ::file_transfer::TaskStateChange& event, TransferType type,
                          const std::string& reportText);

    QWidget* contentWidget_;
    TransferListTitleWidget* title_;
    ui_kit::SvgPushButton* pauseAll_;
    ui_kit::SvgPushButton* startAll_;
    ui_kit::SvgPushButton* clearAll_;
    ui_kit::SvgPushButton* removeComplete_;
    TransferListTableView* table_;
    TransferListModel* model_ = nullptr;
    TransferListDelegate* delegate_ = nullptr;
    TableListLoadingWidget* cover_ = nullptr;
    bool startAllFrozen_ = false;
    bool pauseAllFrozen_ = false;
    bool refreshPending_ = false;
    bool historyRead_ = false;
};

}  // namespace client_ui::file_transfer
