/*
 * Builds the two panes and the transfer list, and turns clicks on them into presenter tasks. A
 * send passes through onSendBtnClicked, which filters the checked items and compares names, then
 * createTransferTasks, either directly or later from the conflict box's answer. Sends, resumes and
 * retries all meet in createTask, where a returned key of 0 means that no task was made. List rows
 * are tied to tasks by key, so a row that gets a new task has to be moved over with
 * replaceTaskKey. The presenter is empty until initialize runs, and until then the task slots only
 * log an error and return.
 */
#include "client_ui/shell/features/file_transfer/file_transfer_content_window.h"

#include <QBoxLayout>
#include <QEvent>
#include <QPointer>
#include <QSet>
#include <QSplitter>

#include "client_core/config/config_store.h"
#include "client_core/file_transfer/presenter/file_transfer_presenter.h"
#include "client_core/main/client_core.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/file_transfer/element/side_main_windows.h"
#include "client_ui/shell/features/file_transfer/file_transfer_utils.h"
#include "client_ui/shell/features/file_transfer/model/transfer_list_model.h"
#include "client_ui/shell/features/file_transfer/transfer_list_widget/transfer_list_main_window.h"
#include "utils/log/log_line.h"

namespace client_ui::file_transfer {
namespace {

constexpr const char* kTag = "Client.Transfer";
constexpr int kCritical = 3;
constexpr int kTextOnly = 0;
constexpr int kKeepBoth = 0;
// These two are answers to a name conflict. kKeepBoth is also the default for a name that was
// never asked about, while kSkip is handled in createTransferTasks and never reaches the
// presenter. Other answers are passed on unchanged.
constexpr int kSkip = 2;

// The two sheets differ only in border colour, so swapping them on hover does not shift the
// layout. The #contentWidget selector keeps the border off child widgets.
const char* const kFrameBlue =
    "#contentWidget{border-width:1px;border-style:solid;border-color:rgb(58,123,252);border-radius:4px;"
    "background-color: rgba(255, 255, 255, 153);}";
const char* const kFrameGrey =
    "#contentWidget{border-width:1px;border-style:solid;border-color:rgb(217, 217, 217);border-radius:4px;"
    "background-color: rgba(255, 255, 255, 153);}";

}  // namespace

FileTransferContentWindow::FileTransferContentWindow(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(24, 15, 24, 24);
    splitter_ = new QSplitter(Qt::Vertical, this);
    splitter_->setObjectName(QStringLiteral("splitter"));
    splitter_->setOpaqueResize(true);
    // A handle of zero width takes no height of its own, so the heights of the two children add up
    // to the whole splitter. Both ratio functions count on that.
    splitter_->setHandleWidth(0);
    splitter_->setChildrenCollapsible(false);
    top_ = new QWidget(splitter_);
    top_->setObjectName(QStringLiteral("topWidget"));
    top_->setMinimumSize(230, 0);
    auto* panes = new QHBoxLayout(top_);
    panes->setSpacing(24);
    panes->setContentsMargins(0, 0, 0, 22);
    local_ = new LocalMainWindow(top_);
    local_->setObjectName(QStringLiteral("localWidget"));
    remote_ = new RemoteMainWindow(top_);
    remote_->setObjectName(QStringLiteral("remoteWidget"));
    panes->addWidget(local_, 1);
    panes->addWidget(remote_, 1);
    transferList_ = new TransferListMainWindow(splitter_);
    transferList_->setObjectName(QStringLiteral("transferlistwidget"));
    transferList_->setMinimumSize(168, 0);
    // The order of these two calls fixes the indexes: panes at 0, list at 1. The stretch factors,
    // handle(1) and the setSizes call in restoreSplitterRatio all depend on it.
    splitter_->addWidget(top_);
    splitter_->addWidget(transferList_);
    layout->addWidget(splitter_);
    splitter_->setStretchFactor(0, 75);
    splitter_->setStretchFactor(1, 25);
    // handle(1) sits between the two widgets and exists only once the second one has been added,
    // so the filter cannot be installed earlier.
    splitter_->handle(1)->installEventFilter(this);

    // Both panes share one slot. The direction comes from the signal's type argument, not from
    // which pane sent it.
    connect(local_, &SideMainWindow::sendBtnClicked, this, &FileTransferContentWindow::onSendBtnClicked);
    connect(remote_, &SideMainWindow::sendBtnClicked, this, &FileTransferContentWindow::onSendBtnClicked);
    connect(transferList_, &TransferListMainWindow::sendTransferFinished, this,
            &FileTransferContentWindow::onTransferFinished);
    connect(transferList_, &TransferListMainWindow::sendTerminateTask, this,
            &FileTransferContentWindow::onTerminateTask);
    connect(transferList_, &TransferListMainWindow::sendPauseTask, this, &FileTransferContentWindow::onPauseTask);
    connect(transferList_, &TransferListMainWindow::sendResumeTask, this, &FileTransferContentWindow::onResumeTask);
    connect(transferList_, &TransferListMainWindow::sendRetryTask, this, &FileTransferContentWindow::onRetryTask);
}

FileTransferContentWindow::~FileTransferContentWindow() = default;

// The returned shared pointer keeps the presenter alive for as long as the caller holds it, even
// if the main window drops its own reference meanwhile. Callers must test for null, which is what
// they get before initialize and can get during teardown.
std::shared_ptr<::file_transfer::FileTransferPresenter> FileTransferContentWindow::lockPresenter() const {
    auto presenter = presenter_.lock();
    if (!presenter) ORVO_LOG_ERROR(kTag) << "::file_transfer::FileTransferPresenter is null";
    return presenter;
}

void FileTransferContentWindow::initialize(const QString& localDeviceName, const QString& peerDeviceId,
                                           const QString& remoteDeviceName,
                                           std::weak_ptr<::file_transfer::FileTransferPresenter> presenter) {
    // The argument is moved from here, so everything below has to use presenter_; passing the
    // parameter on to the panes would hand them an empty pointer.
    presenter_ = std::move(presenter);
    restoreSplitterRatio(peerDeviceId);
    local_->setTitle(localDeviceName);
    remote_->setTitle(remoteDeviceName);
    local_->setPresenter(presenter_);
    remote_->setPresenter(presenter_);
    if (const auto shared = presenter_.lock()) transferList_->model()->setPeerPlatform(shared->devicePlatform(true));
}

// Applies the ratio stored for this device, and leaves the splitter as it is when there is no id,
// no config store, no stored value or too little height. The height is read from this widget, so
// the call makes sense only after the page has been laid out.
void FileTransferContentWindow::restoreSplitterRatio(const QString& peerDeviceId) {
    auto* core = client_core::ClientCore::instance();
    if (peerDeviceId.isEmpty() || !core || !core->configStore()) return;
    bool stored = false;
    const double ratio =
        core->configStore()->fileTransferWindowPreferences().topStretchFactor(peerDeviceId.toStdString(), &stored);
    const int h = height();
    // Asked as a range so that a stored "nan" fails it too.
    if (!stored || !(ratio > 0 && ratio < 1) || h < 40) return;
    // 39 is the layout's top margin of 15 plus its bottom margin of 24. With a height of 539 and a
    // ratio of 0.75, 500 pixels are shared out as 375 for the panes and 125 for the list. The
    // check for 40 above guarantees at least one pixel to share.
    const int available = h - 39;
    const int first = static_cast<int>(ratio * available);
    splitter_->setSizes({first, available - first});
}

// Stores the panes' share of the combined height, for example 375 and 125 as 0.75. It reads live
// widget heights, so it has to run while the children still exist; the main window calls it from
// its destructor body for that reason.
void FileTransferContentWindow::saveSplitterRatio(const QString& peerDeviceId) {
    auto* core = client_core::ClientCore::instance();
    if (!core || !core->configStore()) return;
    const int top = top_->height();
    const int bottom = transferList_->height();
    // Without any height there is no ratio to store, and the division below would be by zero. The
    // value stored earlier then stays.
    if (top + bottom <= 0) return;
    core->configStore()->fileTransferWindowPreferences().setTopStretchFactor(
        peerDeviceId.toStdString(), static_cast<double>(top) / static_cast<double>(top + bottom));
}

void FileTransferContentWindow::stopAllTasks() {
    if (auto presenter = lockPresenter()) presenter->stopAllTasks();
}

void FileTransferContentWindow::onTaskStateChanged(const ::file_transfer::TaskStateChange& event,
                                                   const std::string& reportText) {
    transferList_->onTaskStateChanged(event, reportText);
}

void FileTransferContentWindow::onTaskProgressChanged(const ::file_transfer::TaskProgressChange& event) {
    transferList_->onTaskProgressChanged(event);
}

bool FileTransferContentWindow::hasTransferringTask() const { return transferList_->hasTransferringTask(); }
void FileTransferContentWindow::saveHistory(const QString& name) { transferList_->saveHistory(name); }
void FileTransferContentWindow::resumeInterruptedTasks() { transferList_->resumeInterruptedTasks(); }

void FileTransferContentWindow::onSendBtnClicked(int type) {
    if (!lockPresenter()) return;
    // The two pane classes are unrelated to each other, so one branch is cast to their common base
    // to give the conditional a single type. A type other than kUpload is taken as a download.
    SideMainWindow* source = type == kUpload ? static_cast<SideMainWindow*>(local_) : remote_;
    SideMainWindow* target = type == kUpload ? static_cast<SideMainWindow*>(remote_) : local_;
    const QString sourceFolder = source->currentPath();
    const QString targetFolder = target->currentPath();
    // This is checked before the selection is touched, so a refused send leaves the user's check
    // marks in place.
    if (targetFolder.isEmpty() || targetFolder == kVirtualRoot) {
        showToastIn(this, kCritical, ui_text::kCannotSendFilesToThisPath);
        return;
    }
    QVector<FileListItem> items;
    source->checkedItems(items);
    // The checks must be collected before they are cleared. From here on they are gone, even if
    // all the items turn out to be unsendable.
    source->clearChecks();
    const QStringList listedNames = target->itemNames();
    const QSet<QString> targetNames(listedNames.cbegin(), listedNames.cend());
    bool droppedDrive = false;
    bool droppedShortcut = false;
    QVector<FileListItem> kept;
    for (const FileListItem& item : items) {
        // Both conditions are needed: an entry at the virtual root that is not a drive can still
        // be sent, and the icon key alone does not exclude an item inside a normal folder.
        if (sourceFolder == kVirtualRoot && item.iconKey == QLatin1String("disk")) {
            droppedDrive = true;
        } else if (item.name.endsWith(QLatin1String(".lnk"))) {
            droppedShortcut = true;
        } else {
            kept.push_back(item);
        }
    }
    // Also reached when nothing was checked, in which case the directory message appears. If a
    // drive and a shortcut were both dropped, the shortcut message wins here.
    if (kept.isEmpty()) {
        showToastIn(this, kCritical, droppedShortcut ? ui_text::kCannotTransferShortcutFiles
                                                     : ui_text::kOperationNotAllowedInCurrentDirectory);
        return;
    }
    // Here the drive message takes precedence. With a drive, a shortcut and a document checked,
    // the document goes on and the user reads about the drive. The text travels along to
    // createTransferTasks and replaces the usual start toast.
    const QString notice = droppedDrive      ? ui_text::kDiskOperationFailedSomeTasksWereCanceled
                           : droppedShortcut ? ui_text::kCannotTransferShortcutFiles
                                             : QString();
    QStringList conflicts;
    for (const FileListItem& item : kept) {
        QString folder;
        QString name;
        if (splitFilePath(item.fullPath, &folder, &name) && targetNames.contains(name)) conflicts.push_back(name);
    }
    if (conflicts.isEmpty()) {
        createTransferTasks(type, kept, targetFolder, {}, notice);
        return;
    }
    // The answer arrives after this function has returned, possibly after the window is gone,
    // hence the guarded pointer and the captured copies. The target folder is the one from the
    // moment of the click, so browsing elsewhere while the box is open does not redirect the
    // transfer.
    QPointer<FileTransferContentWindow> guard(this);
    showConflictBox(
        this,
        [guard, type, kept, targetFolder, conflicts, notice](const QVector<int>& actions) {
            if (!guard) return;
            QMap<QString, int> answers;
            // Answers are matched to names by position. For conflicts a, b, c and answers 0, 2,
            // the map holds a=0 and b=2; c has no entry and later falls back to kKeepBoth.
            for (int i = 0; i < actions.size() && i < conflicts.size(); ++i) answers.insert(conflicts.at(i), actions.at(i));
            guard->createTransferTasks(type, kept, targetFolder, answers, notice);
        },
        conflicts);
}

// Hides the two directions behind one call. A key of 0 asks for a fresh task, while another value
// names the earlier task to continue. The result starts at 0, so it stays 0 if the presenter
// assigns no key, and callers read that as failure.
SharedTaskKey FileTransferContentWindow::createTask(::file_transfer::FileTransferPresenter& presenter, int type,
                                                    const QString& folder, const QString& target,
                                                    const QString& name, int action, SharedTaskKey key) {
    SharedTaskKey created = 0;
    if (type == kDownload) {
        presenter.createReceiveTask(created, folder.toStdWString(), target.toStdWString(), name.toStdWString(), action,
                                    key);
    } else {
        presenter.createSendTask(created, folder.toStdWString(), target.toStdWString(), name.toStdWString(), action,
                                 key);
    }
    return created;
}

void FileTransferContentWindow::createTransferTasks(int type, const QVector<FileListItem>& items,
                                                    const QString& targetFolder, const QMap<QString, int>& answers,
                                                    const QString& notice) {
    // Locked again here because a conflict answer can come long after the check made at the click.
    const auto presenter = lockPresenter();
    if (!presenter) return;
    QVector<SharedTaskKey> startedKeys;
    QVector<FileListItem> startedItems;
    for (const FileListItem& item : items) {
        QString folder;
        QString name;
        if (!splitFilePath(item.fullPath, &folder, &name)) continue;
        const int action = answers.value(name, kKeepBoth);
        if (action == kSkip) continue;
        SharedTaskKey key = 0;
        // Three outcomes are tracked by key and wantsRow. A new item keeps key 0 and gets a row.
        // An unfinished task with status 6 to 8 keeps its existing row. A paused one also hands
        // over its old key so the presenter continues it.
        bool wantsRow = true;
        SharedTaskKey oldKey = 0;
        int status = 0;
        if (transferList_->findUnfinishedTask(item, targetFolder, oldKey, status)) {
            // The same item is already on its way to the same folder, so a second send is ignored
            // rather than doubled.
            if (isActiveStatus(status)) continue;
            if (status >= 6 && status <= 8) {
                ORVO_LOG_INFO(kTag) << "file_transfer_task action=restart status=" << status;
                wantsRow = false;
            }
            // Only a paused or stopped transfer kept what it needs to go on.
            // A failed or cancelled one let its record and partial files go,
            // so asking to resume it would only fail again: it starts over,
            // as its row's retry does.
            if (isPausedStatus(status)) key = oldKey;
        }
        const SharedTaskKey created = createTask(*presenter, type, folder, targetFolder, name, action, key);
        // A row taken up by a fresh start follows its new task.
        if (created != 0 && !wantsRow && key == 0) transferList_->replaceTaskKey(oldKey, created);
        const char* direction = type == kUpload ? "send" : "receive";
        if (created != 0) {
            ORVO_LOG_INFO(kTag) << "file_transfer_task_create direction=" << direction << " result=success";
        } else {
            ORVO_LOG_ERROR(kTag) << "file_transfer_task_create direction=" << direction
                                 << " result=failed reason=invalid_task";
        }
        // The two vectors are filled together, so the same index means the same transfer in both.
        // Tasks that took up an existing row are left out, as adding them would show them twice.
        if (created != 0 && wantsRow) {
            startedItems.push_back(item);
            startedKeys.push_back(created);
        }
    }
    // Reached with nothing to add when all items were skipped, failed or went on in an existing
    // row; no toast appears then.
    if (startedKeys.isEmpty()) return;
    showToastIn(this, kTextOnly, notice.isEmpty() ? ui_text::kStartTransfer : notice);
    transferList_->addTransferTasks(startedKeys, startedItems, targetFolder, type == kUpload ? kUpload : kDownload);
}

void FileTransferContentWindow::onTransferFinished(TransferType task_type, const QString& recv_path) {
    if (task_type == kDownload) {
        local_->onTransferFinished(recv_path);
    } else {
        remote_->onTransferFinished(recv_path);
    }
}

void FileTransferContentWindow::onTerminateTask(SharedTaskKey task_id) {
    if (auto presenter = lockPresenter()) presenter->onTerminateTask(task_id);
}

void FileTransferContentWindow::onPauseTask(SharedTaskKey task_id) {
    if (auto presenter = lockPresenter()) presenter->onPauseTask(task_id);
}

void FileTransferContentWindow::onResumeTask(const ResumeTaskItems& resume_tasks) {
    const auto presenter = lockPresenter();
    if (!presenter) return;
    if (resume_tasks.isEmpty()) {
        ORVO_LOG_INFO(kTag) << "ResumeTask is empty";
        return;
    }
    for (const ResumeTaskItem& item : resume_tasks) {
        QString folder;
        QString name;
        if (!splitFilePath(item.sendPath, &folder, &name)) continue;
        // An item that cannot be resumed is started from scratch with key 0. Either way its row is
        // still known by the old key, which is why replaceTaskKey below uses item.taskKey and not
        // this value.
        const SharedTaskKey key = item.resume ? item.taskKey : 0;
        const SharedTaskKey created = createTask(*presenter, item.taskType == kDownload ? kDownload : kUpload, folder,
                                                 item.recvPath, name, kKeepBoth, key);
        if (created != 0) {
            transferList_->replaceTaskKey(item.taskKey, created);
        } else {
            // A failed item keeps its row and old key, and the loop goes on with the remaining
            // ones.
            ORVO_LOG_WARN(kTag) << "file_transfer_retry result=failed reason=task_creation_failed";
        }
    }
    showToastIn(this, kTextOnly, ui_text::kStartTransfer);
}

// Restarts one row, continuing the old task when resume is set and starting afresh otherwise. If
// no task is created, the row keeps its old key, so it can be retried again.
void FileTransferContentWindow::onRetryTask(SharedTaskKey old_task_id, TransferType task_type,
                                            const QString& file_path, const QString& target_path, bool resume) {
    const auto presenter = lockPresenter();
    if (!presenter) return;
    QString folder;
    QString name;
    if (!splitFilePath(file_path, &folder, &name)) return;
    const SharedTaskKey created =
        createTask(*presenter, task_type, folder, target_path, name, kKeepBoth, resume ? old_task_id : 0);
    if (created == 0) {
        ORVO_LOG_WARN(kTag) << "file_transfer_retry result=failed reason=task_creation_failed";
        return;
    }
    showToastIn(this, kTextOnly, ui_text::kStartTransfer);
    transferList_->replaceTaskKey(old_task_id, created);
}

bool FileTransferContentWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == splitter_->handle(1)) {
        if (event->type() == QEvent::Enter || event->type() == QEvent::MouseButtonPress) {
            transferList_->contentWidget()->setStyleSheet(QLatin1String(kFrameBlue));
        } else if (event->type() == QEvent::Leave) {
            transferList_->contentWidget()->setStyleSheet(QLatin1String(kFrameGrey));
        }
    }
    // The event is only observed. Passing it to the base class lets the handle still receive it;
    // returning true above would stop the splitter from being dragged.
    return QWidget::eventFilter(watched, event);
}

}  // namespace client_ui::file_transfer
