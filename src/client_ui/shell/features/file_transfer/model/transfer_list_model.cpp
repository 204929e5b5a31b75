/*
 * Keeps the transfer rows in one vector and offers them to a Qt view by column and role. Rows
 * enter in front as new batches or at the end from history; engine events find their row by key,
 * change it and announce the change. User actions go out as signals carrying task keys or resume
 * items. Row numbers shift when rows are added or removed, so the key is what ties a row to its
 * task.
 */
#include "client_ui/shell/features/file_transfer/model/transfer_list_model.h"

#include <QDir>
#include <QTextDocument>

#include "client_core/file_transfer/model/client_ft_events.h"
#include "client_core/file_transfer/model/client_task_base.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/file_transfer/file_transfer_utils.h"
#include "client_ui/shell/features/file_transfer/model/transfer_list_history.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "utils/log/log_line.h"

namespace client_ui::file_transfer {
namespace {

constexpr const char* kTag = "Client.Transfer";
constexpr int kColumnCount = 6;
// Roles of the row repaint after an engine event.
const QVector<int> kRowRoles(6, Qt::UserRole + 1);

}  // namespace

TransferListModel::TransferListModel(QObject* parent) : QAbstractTableModel(parent) {
    // Registered under the full names that the signals spell out, since Qt looks up queued
    // arguments by that text.
    qRegisterMetaType<TransferItem>("client_ui::file_transfer::TransferItem");
    qRegisterMetaType<ResumeTaskItems>("client_ui::file_transfer::ResumeTaskItems");
    qRegisterMetaType<SharedTaskKey>("client_ui::file_transfer::SharedTaskKey");
}

int TransferListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : items_.size(); }
int TransferListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QVariant TransferListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
        case 0: return ui_text::kName2;
        case 1: return ui_text::kStatus;
        case 2: return ui_text::kSize;
        case 3: return ui_text::kSendPath;
        case 4: return ui_text::kReceivePath;
        case 5: return ui_text::kAction;
        default: return {};
    }
}

// A folder shows "--" until its status reaches 3 or its size is known. Waiting with size 0 it
// gives "--", at status 3 "0 KB", and waiting with 4096 bytes "4.00 KB". The two spaces at the end
// are added in every case.
QString TransferListModel::sizeText(const TransferItem& item) {
    QString text;
    if (item.fileType == kEntryFile || item.fileType == kEntryFileLink || item.status >= 3 || item.fileSize != 0) {
        text = formatFileSize(item.fileSize);
    } else {
        text = QStringLiteral("--");
    }
    return text + QStringLiteral("  ");
}

QVariant TransferListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= items_.size()) return {};
    const TransferItem& item = items_.at(index.row());
    const int column = index.column();
    switch (role) {
        case Qt::DisplayRole:
            switch (column) {
                case kNameColumn: return item.displayName;
                case kStatusColumn:
                case kActionColumn: return item.status;
                case kSizeColumn: return sizeText(item);
                case kSendPathColumn: return shownPath(item, false);
                case kRecvPathColumn: return shownPath(item, true);
                default: return {};
            }
        case Qt::DecorationRole:
            if (column == kNameColumn) {
                // The icon goes out as a key text and the direction below as a number; a stock Qt
                // delegate draws neither as an icon, so the view needs one that understands them.
                if (!item.iconType.isEmpty()) return item.iconType;
                return item.fileType != kEntryDirectory ? QStringLiteral("file") : QStringLiteral("folder");
            }
            return column == kSizeColumn || column >= kColumnCount ? QVariant() : QVariant(int(item.type));
        case Qt::ToolTipRole:
            // Paths of the controlled side, escaped: tool tips render markup.
            if (column == kSendPathColumn) return Qt::convertFromPlainText(shownPath(item, false));
            if (column == kRecvPathColumn) return Qt::convertFromPlainText(shownPath(item, true));
            return {};
        case Qt::TextAlignmentRole:
            return column == kSizeColumn ? int(Qt::AlignRight | Qt::AlignVCenter) : int(Qt::AlignLeft | Qt::AlignVCenter);
        case Qt::ForegroundRole:
            return ui_kit::themeColor(column == kSizeColumn ? client::theme::kFillBlackAlpha154
                                                            : client::theme::kFillBlackAlpha255);
        case Qt::UserRole:
            return QVariant::fromValue(item);
        default:
            return {};
    }
}

// The path is the peer's for the receive side of an upload (true == true) and the send side of a
// download (false == false). The other two pairs lie on this computer and are shown unchanged.
QString TransferListModel::shownPath(const TransferItem& item, bool receiving) const {
    // Uploads send from this computer, downloads receive on it.
    const bool peerPath = receiving == (item.type == kUpload);
    const QString& path = receiving ? item.recvPath : item.sendPath;
    return peerPath ? peerDisplayPath(path, peerPlatform_) : path;
}

int TransferListModel::rowOfKey(SharedTaskKey key) const {
    for (int row = 0; row < items_.size(); ++row) {
        if (items_.at(row).taskKey == key) return row;
    }
    return -1;
}

void TransferListModel::emitRowChanged(int row) {
    Q_EMIT dataChanged(index(row, 0), index(row, kColumnCount - 1), kRowRoles);
}

void TransferListModel::addTransferTasks(const QVector<SharedTaskKey>& keys, const QVector<FileListItem>& files,
                                         const QString& destination, TransferType type) {
    // The assert is gone in release builds; there the smaller of the two counts keeps keys.at(n)
    // within range, and files without a key get no row.
    Q_ASSERT(keys.size() >= files.size());
    beginResetModel();
    // The batch goes in front of the rows as one block, in its own order.
    const int count = std::min(keys.size(), files.size());
    QVector<TransferItem> added;
    added.reserve(count + items_.size());
    for (int n = 0; n < count; ++n) {
        const FileListItem& file = files.at(n);
        TransferItem item;
        item.taskKey = keys.at(n);
        item.displayName = file.name;
        item.sendPath = file.fullPath;
        item.recvPath = destination;
        item.fileType = file.fileType;
        item.iconType = file.iconKey;
        item.speed = QStringLiteral("0KB/s");
        item.leftTime = QStringLiteral("--:--:--");
        item.modifiedTimestamp = file.modifiedTime;
        item.fileSize = file.size;
        item.status = 1;
        item.type = type;
        added.push_back(item);
    }
    // The old rows follow the new block: keys 3, 4, 5 added to rows 1, 2 give 3, 4, 5, 1, 2.
    added += items_;
    items_ = std::move(added);
    endResetModel();
}

void TransferListModel::replaceTaskKey(SharedTaskKey oldKey, SharedTaskKey newKey) {
    const int row = rowOfKey(oldKey);
    if (row >= 0) items_[row].taskKey = newKey;
}

// An unknown key returns kUpload and leaves recvPath as the caller set it.
TransferType TransferListModel::updateTaskState(const ::file_transfer::TaskStateChange& event, QString& recvPath) {
    const int row = rowOfKey(event.key);
    if (row < 0) return kUpload;
    TransferItem& item = items_[row];
    recvPath = item.recvPath;
    switch (event.newState) {
        case ::file_transfer::Waiting: item.status = 1; break;
        case ::file_transfer::Starting: item.status = 2; break;
        case ::file_transfer::Running: item.status = 3; break;
        case ::file_transfer::Canceled:
        case ::file_transfer::Failed:
            item.status = 6;
            item.failed_code = event.errorCode;
            break;
        case ::file_transfer::Succeeded: item.status = 4; break;
        case ::file_transfer::Stopped: item.status = 7; break;
        case ::file_transfer::Paused: item.status = 8; break;
        // The status stays as it was, but the row is still announced as changed.
        default: ORVO_LOG_INFO(kTag) << "Unknown task state: " << event.newState; break;
    }
    emitRowChanged(row);
    return item.type;
}

void TransferListModel::updateTaskProgress(const ::file_transfer::TaskProgressChange& event) {
    const int row = rowOfKey(event.key);
    if (row < 0) return;
    TransferItem& item = items_[row];
    const auto speed = event.speed > 0 ? static_cast<std::uint64_t>(event.speed) : 0;
    item.speed = formatFileSize(speed) + QStringLiteral("/s");
    item.leftTime = formatRemainingTime(event.remainingSeconds);
    // With an unknown total (0 or below) there is nothing to divide by, and the last percentage
    // stays.
    if (event.totalSize > 0) {
        int percent = static_cast<int>(static_cast<double>(event.transferred) / static_cast<double>(event.totalSize) * 100.0);
        // Rounding alone could show 100 too early: (2^60 - 1) / 2^60 is 1.0 as a double. The cap
        // holds 100 back until the transferred bytes reach the total.
        if (event.transferred < event.totalSize) percent = std::min(percent, 99);
        item.progressPercent = percent;
    }
    item.transferedSize = static_cast<std::uint64_t>(std::max<std::int64_t>(event.transferred, 0));
    item.fileSize = static_cast<std::uint64_t>(std::max<std::int64_t>(event.totalSize, 0));
    emitRowChanged(row);
}

bool TransferListModel::findTaskItem(SharedTaskKey key, TransferItem& out) const {
    const int row = rowOfKey(key);
    if (row < 0) return false;
    out = items_.at(row);
    return true;
}

// Takes the first row from the top that has the same source path and destination and is not
// finished; failed and paused rows count too. Paths are compared as exact text, and key and status
// are written only on a match.
bool TransferListModel::findUnfinishedTask(const FileListItem& file, const QString& destination, SharedTaskKey& key,
                                           int& status) const {
    for (const TransferItem& item : items_) {
        if (item.status != 4 && item.sendPath == file.fullPath && item.recvPath == destination) {
            key = item.taskKey;
            status = item.status;
            return true;
        }
    }
    return false;
}

bool TransferListModel::hasTransferringTask() const {
    return std::any_of(items_.begin(), items_.end(), [](const TransferItem& item) { return item.status == 3; });
}

// Joins the receive folder and the display name. For a download this names a file here; an
// upload's receive folder is on the peer.
QString TransferListModel::localFilePath(int row) const {
    if (row < 0 || row >= items_.size()) return QString();
    const TransferItem& item = items_.at(row);
    QString path = item.recvPath;
    if (!path.endsWith(QDir::separator())) path += QDir::separator();
    return path + item.displayName;
}

void TransferListModel::transferStatusCount(TransferStatusCount& count) const {
    count = TransferStatusCount{};
    for (const TransferItem& item : items_) {
        switch (item.status) {
            case 1: case 2: case 3: ++count.active; break;
            case 4: ++count.completed; break;
            case 5: case 6: ++count.failed; break;
            case 7: case 8: ++count.paused; break;
            default:
                // Counted on every turn of the event loop that changed a row,
                // for every such row a history file may hold: a few lines say it.
                ORVO_LOG_LIMITED(::utils::kLogWarn, kTag, 16)
                    << "transfer_status_count result=skipped reason=unknown_status status=" << item.status;
        }
    }
}

void TransferListModel::terminateTaskRow(int row) {
    if (row < 0 || row >= items_.size()) return;
    // The key has to be read before the row goes: after the removal the index names the next row
    // or none.
    Q_EMIT sendTerminateTask(items_.at(row).taskKey);
    removeTaskRow(row);
}

// Takes the row out without telling the engine; terminateTaskRow sends the request as well.
void TransferListModel::removeTaskRow(int row) {
    if (row < 0 || row >= items_.size()) return;
    // Both ends are inclusive, so row, row is a single row. The vector may change only between
    // begin and end, or attached views lose track.
    beginRemoveRows(QModelIndex(), row, row);
    items_.removeAt(row);
    endRemoveRows();
}

void TransferListModel::pauseTaskRow(int row) {
    if (row < 0 || row >= items_.size()) return;
    Q_EMIT sendPauseTask(items_.at(row).taskKey);
}

void TransferListModel::pauseAllTasks() {
    // The loop runs on a copy because a slot may change items_ while the signals go out. The
    // vector's data is shared until then, so the copy is cheap.
    const auto rows = items_;
    for (const TransferItem& item : rows) {
        if (isActiveStatus(item.status)) Q_EMIT sendPauseTask(item.taskKey);
    }
}

void TransferListModel::startAllTasks() {
    ResumeTaskItems resume;
    for (const TransferItem& item : items_) {
        // 5 and 6 have failed and start from the beginning; 7 and 8 get the resume flag. The
        // statuses stay untouched here and move when the engine reports back.
        if (item.status >= 5 && item.status <= 8) {
            resume.push_back({item.taskKey, item.type, item.sendPath, item.recvPath, item.status >= 7});
        }
    }
    if (!resume.isEmpty()) Q_EMIT sendResumeTask(resume);
}

void TransferListModel::clearUnfinishedTasks() {
    beginResetModel();
    // The index moves on only when nothing was removed, because a removal pulls the next row into
    // the same place.
    for (int row = 0; row < items_.size();) {
        const int status = items_.at(row).status;
        if (isActiveStatus(status) || isPausedStatus(status)) {
            Q_EMIT sendTerminateTask(items_.at(row).taskKey);
            items_.removeAt(row);
        } else {
            ++row;
        }
    }
    endResetModel();
}

void TransferListModel::removeFinishedTasks() {
    beginResetModel();
    for (int row = 0; row < items_.size();) {
        const int status = items_.at(row).status;
        // Status 5 stays in the list: only 4 and 6 are taken out here.
        if (status == 4 || status == 6) {
            Q_EMIT sendTerminateTask(items_.at(row).taskKey);
            items_.removeAt(row);
        } else {
            ++row;
        }
    }
    endResetModel();
}

void TransferListModel::resumeInterruptedTasks() {
    ResumeTaskItems resume;
    for (TransferItem& item : items_) {
        if (isActiveStatus(item.status) || item.status == 7) {
            // Has to be read before the status is overwritten. A row at 3 becomes 1 with continued
            // true; a second call before any event sends it again with continued false.
            const bool continued = item.status == 3 || item.status == 7;
            item.status = 1;
            resume.push_back({item.taskKey, item.type, item.sendPath, item.recvPath, continued});
        }
    }
    if (!resume.isEmpty()) Q_EMIT sendResumeTask(resume);
}

void TransferListModel::appendHistoryItems(const QVector<TransferItem>& history) {
    QVector<TransferItem> rows = history;
    ResumeTaskItems resume;
    // The rows are changed in the copy before they join the model, so one reset shows them in
    // their final state. Status 8 is left alone and sends no request.
    for (TransferItem& item : rows) {
        if (isActiveStatus(item.status) || item.status == 7) {
            const bool continued = item.status == 3 || item.status == 7;
            item.status = 1;
            resume.push_back({item.taskKey, item.type, item.sendPath, item.recvPath, continued});
        }
    }
    beginResetModel();
    items_ += rows;
    endResetModel();
    // Sent after the reset, so that a slot looking up a key finds the row already in place.
    if (!resume.isEmpty()) Q_EMIT sendResumeTask(resume);
}

void TransferListModel::saveHistory(const QString& name) const { writeListHistory(name, items_); }

}  // namespace client_ui::file_transfer
