/*
 * Serves one folder's entries as a four-column table and turns edits into signals. A read goes
 * through the presenter and returns to applyListing, which replaces the rows and then announces
 * the folder, or reports the failure and keeps the old rows. A rename changes the row's name at
 * once and announces it, while path and icon key follow through updateItemPath. Check requests are
 * only forwarded by setData; applySelection writes the flags and reports the new count.
 */
#include "client_ui/shell/features/file_transfer/model/file_list_model.h"

#include <QDateTime>
#include <QLocale>
#include <QPointer>
#include <QTextDocument>
#include <algorithm>

#include "client_core/file_transfer/presenter/file_transfer_presenter.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/file_transfer/file_transfer_utils.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "utils/log/log_line.h"

namespace client_ui::file_transfer {
namespace {

constexpr const char* kTag = "Client.Transfer";
constexpr int kColumnCount = 4;

QString modifiedTimeText(std::uint64_t seconds) {
    // Zero means the time is unknown; other values are seconds since the epoch, shown in local
    // time.
    if (seconds == 0) return QStringLiteral("--");
    const QDateTime time = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(seconds));
    return QLocale::system().toString(time, QStringLiteral("yyyy/MM/dd hh:mm"));
}

QString sizeColumnText(const FileListItem& item) {
    return (isFolderLike(item.fileType) ? QStringLiteral("--") : formatFileSize(item.size)) + QStringLiteral("  ");
}

bool isDriveRoot(const QString& path) {
    // True for "C:" and "C:\", false for "C:/" and "C:\a". The first character is not examined.
    if (path.size() == 2 && path.at(1) == QLatin1Char(':')) return true;
    return path.size() == 3 && path.at(1) == QLatin1Char(':') && path.at(2) == QLatin1Char('\\');
}

// The name part of a path as the engines write it: after the last '/' for
// a rooted path, else after the last backslash.
QString lastComponent(const QString& path) {
    // "/home/u" gives "u" and "C:\a\b" gives "b". Without a separator the whole path is returned,
    // and a path that ends in its separator gives an empty name.
    const int split = path.startsWith(QLatin1Char('/')) ? path.lastIndexOf(QLatin1Char('/'))
                                                       : path.lastIndexOf(QLatin1Char('\\'));
    return split < 0 ? path : path.mid(split + 1);
}

}  // namespace

FileListModel::FileListModel(QObject* parent) : QAbstractTableModel(parent) {}
FileListModel::~FileListModel() = default;

// Cells have no children, so a valid parent must report zero rows.
int FileListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : items_.size(); }
int FileListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

// The base flags include neither editable nor user-checkable, so a standard view starts no editor
// or toggle by itself; such changes need a direct setData call.
Qt::ItemFlags FileListModel::flags(const QModelIndex& index) const { return QAbstractTableModel::flags(index); }

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
        case 0: return ui_text::kName2;
        case 1: return ui_text::kDateModified;
        case 2: return ui_text::kType;
        case 3: return ui_text::kSize;
        default: return {};
    }
}

QVariant FileListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= items_.size()) return {};
    const FileListItem& item = items_.at(index.row());
    const int column = index.column();
    switch (role) {
        case Qt::DisplayRole:
            switch (column) {
                case 0: return item.name;
                case 1: return modifiedTimeText(item.modifiedTime);
                case 2: return item.typeText;
                case 3: return sizeColumnText(item);
                default: return {};
            }
        case Qt::DecorationRole:
            if (column != 0) return {};
            // The role yields a text key, not a QIcon. The key is empty for a file whose name has
            // no extension after refreshIconKey, and "file" then takes its place.
            if (!item.iconKey.isEmpty()) return item.iconKey;
            return item.fileType != kEntryDirectory ? QStringLiteral("file") : QStringLiteral("folder");
        case Qt::EditRole:
            return column == 0 ? QVariant(item.name) : QVariant();
        case Qt::ToolTipRole:
            // Tool tips render anything that looks like markup: a name from
            // the controlled side goes in escaped.
            return column == 0 ? QVariant(Qt::convertFromPlainText(item.name)) : QVariant();
        case Qt::TextAlignmentRole:
            return column == 3 ? int(Qt::AlignRight | Qt::AlignVCenter) : int(Qt::AlignLeft | Qt::AlignVCenter);
        case Qt::ForegroundRole:
            return ui_kit::themeColor(client::theme::kFillBlackAlpha154);
        case Qt::CheckStateRole:
            // A plain bool rather than a Qt::CheckState value, so it is to be read as a bool.
            return column == 0 ? QVariant(item.checked) : QVariant();
        default:
            return {};
    }
}

bool FileListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.row() >= items_.size()) return false;
    const int row = index.row();
    if (role == Qt::EditRole) {
        if (index.column() != 0) return false;
        return renameRow(row, value.toString());
    }
    // Writing this role means "open the row": the value is ignored, nothing is stored, and false
    // is returned even when a folder read was started.
    if (role == Qt::UserRole) {
        const FileListItem& item = items_.at(row);
        if (isFolderLike(item.fileType)) readItems(item.fullPath, QString(), false, kNavigate);
        return false;
    }
    if (role == Qt::CheckStateRole && index.column() == 0) {
        // The flag itself stays as it is until applySelection sets it; true only says that the
        // request was passed on.
        Q_EMIT sendItemChecked(row, value.toBool());
        return true;
    }
    return false;
}

// Returns true for a refused name as well, so the result means "handled"; the outcome is told by
// the success or error signal.
bool FileListModel::renameRow(int row, const QString& newName) {
    FileListItem& item = items_[row];
    if (newName == item.name) return true;
    const QString& path = item.fullPath;
    // A name another entry of the folder already has is refused here: a
    // rename onto it would replace that entry, and the rows could no longer
    // be told apart when a failed rename is rolled back by name.
    const bool taken = std::any_of(items_.begin(), items_.end(),
                                   [&newName](const FileListItem& other) { return other.name == newName; });
    // The virtual root and drive roots are not entries that can be renamed. The duplicate test is
    // case-sensitive, so changing "a.txt" to "A.txt" passes.
    const bool accepted =
        isValidFileName(newName) && !taken && !path.isEmpty() && path != kVirtualRoot && !isDriveRoot(path);
    if (!accepted) {
        Q_EMIT sendRenameFolderError();
        return true;
    }
    item.name = newName;
    // The path sent is still the old one: renaming C:\d\a.txt to b.txt sends "b.txt" with
    // "C:\d\a.txt", which lets the receiver locate the entry.
    Q_EMIT sendRenameFolderSuccess(newName, item.fullPath);
    return true;
}

bool FileListModel::isValidFileName(const QString& name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name == kVirtualRoot) {
        return false;
    }
    // A separator would make the name a path and turn the rename into a move. "a/b" and "a\b" are
    // refused on both sides, whatever the platform.
    return !name.contains(QLatin1Char('\\')) && !name.contains(QLatin1Char('/'));
}

void FileListModel::setPresenter(std::weak_ptr<::file_transfer::FileTransferPresenter> presenter,
                                 ::file_transfer::FileTransferSide side) {
    presenter_ = std::move(presenter);
    side_ = side;
}

int FileListModel::platform() const {
    const auto presenter = presenter_.lock();
    // Falls back to 0, the unknown platform, once the presenter is gone.
    return presenter ? presenter->devicePlatform(side_ == ::file_transfer::FileTransferSide::Remote) : 0;
}

void FileListModel::readItems(const QString& fullPath, const QString& selectName, bool refresh,
                              ReadFolderSourceType source) {
    const auto presenter = presenter_.lock();
    if (!presenter) {
        // This failure is signalled before readItems returns, so callers must be ready for it
        // during the call.
        Q_EMIT sendReadFolderFailed(::file_transfer::kCallbackDisconnected, source);
        return;
    }
    const int sidePlatform = presenter->devicePlatform(side_ == ::file_transfer::FileTransferSide::Remote);
    // The answer may come after the model is gone; the guard then drops it. The other values are
    // copied for the same reason.
    QPointer<FileListModel> guard(this);
    presenter->getFolders(static_cast<std::int32_t>(side_), fullPath.toStdWString(),
                          [guard, selectName, refresh, source, sidePlatform](const ::file_transfer::FileAccessResult& result) {
                              if (guard) guard->applyListing(result, sidePlatform, selectName, refresh, source);
                          });
}

void FileListModel::applyListing(const ::file_transfer::FileAccessResult& result, int platform,
                                 const QString& selectName, bool refresh, ReadFolderSourceType source) {
    // A cancelled read sends no signal and leaves rows and path untouched, so a listener waiting
    // for an answer gets none.
    if (result.code == ::file_transfer::kCallbackCanceled) {
        ORVO_LOG_INFO(kTag) << "Task has been cancel";
        return;
    }
    if (result.code != ::file_transfer::kCallbackSuccess) {
        Q_EMIT sendReadFolderFailed(result.code, source);
        return;
    }
    currentPath_ = QString::fromStdWString(result.path);
    beginResetModel();
    items_ = makeFileListItems(result.items, platform);
    // The listing of the virtual root can start with the root itself, which would otherwise appear
    // as its own child.
    if (currentPath_ == kVirtualRoot && !items_.isEmpty() && items_.first().fullPath == kVirtualRoot) {
        items_.removeFirst();
    }
    endResetModel();
    // Stays -1 when no name was asked for or none matches exactly; with several matches the first
    // wins.
    int row = -1;
    if (!selectName.isEmpty()) {
        for (int i = 0; i < items_.size(); ++i) {
            if (items_.at(i).name == selectName) {
                row = i;
                break;
            }
        }
    }
    // Sent after the reset has ended, so listeners already see the new rows and can use the row
    // number.
    Q_EMIT sendReadFolder(currentPath_, row, refresh);
    // Reports 1 for the row just announced without counting flags, as this method sets none.
    Q_EMIT sendCheckStateChanged(row != -1 ? 1 : 0);
}

int FileListModel::checkedCount() const {
    return static_cast<int>(std::count_if(items_.begin(), items_.end(), [](const FileListItem& i) { return i.checked; }));
}

void FileListModel::checkedItems(QVector<FileListItem>& out) const {
    for (const FileListItem& item : items_) {
        // Appends to out without clearing it first.
        if (item.checked) out.push_back(item);
    }
}

QStringList FileListModel::itemNames() const {
    QStringList names;
    names.reserve(items_.size());
    for (const FileListItem& item : items_) names.push_back(item.name);
    return names;
}

int FileListModel::addNewFolder(const QString& fullPath) {
    FileListItem item;
    item.name = lastComponent(fullPath);
    item.fullPath = fullPath;
    item.fileType = kEntryDirectory;
    item.iconKey = folderIconKey(QStringLiteral("folder"), platform());
    item.typeText = ui_text::kFolder;
    item.modifiedTime = static_cast<std::uint64_t>(QDateTime::currentSecsSinceEpoch());
    // The folder goes to the end whatever the current sort order, and the returned row is valid
    // until the rows next change.
    const int row = items_.size();
    beginInsertRows(QModelIndex(), row, row);
    items_.push_back(item);
    endInsertRows();
    return row;
}

void FileListModel::refreshIconKey(FileListItem& item) const {
    if (item.fileType == kEntryDirectory) return;
    const int dot = item.name.lastIndexOf(QLatin1Char('.'));
    // The key keeps its dot: "a.tar.gz" gives ".gz". A dot in first place does not count, so
    // ".profile" gets an empty key, as does "README".
    item.iconKey = dot > 0 ? item.name.mid(dot) : QString();
}

// Only the first row with exactly this name changes, and its path stays as it was.
void FileListModel::renameItem(const QString& displayName, const QString& newDisplayName) {
    for (int row = 0; row < items_.size(); ++row) {
        if (items_.at(row).name != displayName) continue;
        items_[row].name = newDisplayName;
        refreshIconKey(items_[row]);
        Q_EMIT dataChanged(index(row, 0), index(row, kColumnCount - 1));
        return;
    }
}

void FileListModel::updateItemPath(const QString& oldFullPath, const QString& newFullPath) {
    for (int row = 0; row < items_.size(); ++row) {
        if (items_.at(row).fullPath != oldFullPath) continue;
        // Changes the path alone; the icon key is rebuilt from the name the row already has.
        items_[row].fullPath = newFullPath;
        refreshIconKey(items_[row]);
        Q_EMIT dataChanged(index(row, 0), index(row, kColumnCount - 1));
        return;
    }
}

void FileListModel::removeItem(const QString& fullPath) {
    for (int row = 0; row < items_.size(); ++row) {
        if (items_.at(row).fullPath != fullPath) continue;
        beginRemoveRows(QModelIndex(), row, row);
        items_.removeAt(row);
        endRemoveRows();
        break;
    }
    // Sent even when no row matched, and needed after a removal because the row may have been a
    // checked one.
    Q_EMIT sendCheckStateChanged(checkedCount());
}

void FileListModel::applySelection(const QVector<int>& selected, const QVector<int>& deselected) {
    for (int row : selected) {
        // Row numbers outside the current listing are skipped. Deselection runs second, so a row
        // in both lists ends unchecked.
        if (row >= 0 && row < items_.size()) items_[row].checked = true;
    }
    for (int row : deselected) {
        if (row >= 0 && row < items_.size()) items_[row].checked = false;
    }
    // One range from the first to the last row covers all changes; an empty model has no valid
    // index to give.
    if (!items_.isEmpty()) Q_EMIT dataChanged(index(0, 0), index(items_.size() - 1, 0), {});
    Q_EMIT sendCheckStateChanged(checkedCount());
}

void FileListModel::sortItems(int column, Qt::SortOrder order) {
    // A reset makes views drop their selection and current index, but the checked flags move with
    // their items. It happens even for a column out of range, where the order stays the same.
    beginResetModel();
    if (column >= 0 && column < kColumnCount) {
        const auto compare = [column](const FileListItem& a, const FileListItem& b) -> int {
            const auto numeric = [](std::uint64_t x, std::uint64_t y) { return x < y ? -1 : (x > y ? 1 : 0); };
            switch (column) {
                case 0: return QString::compare(a.name, b.name, Qt::CaseInsensitive);
                case 1: return numeric(a.modifiedTime, b.modifiedTime);
                case 2: return QString::compare(a.typeText, b.typeText, Qt::CaseInsensitive);
                default: {
                    // Compares the raw byte count, not the cell text, in which "10" would sort
                    // before "9". Equal sizes fall back to the name.
                    const int bySize = numeric(a.size, b.size);
                    return bySize != 0 ? bySize : QString::compare(a.name, b.name, Qt::CaseInsensitive);
                }
            }
        };
        const bool ascending = order == Qt::AscendingOrder;
        std::stable_sort(items_.begin(), items_.end(), [&](const FileListItem& a, const FileListItem& b) {
            const int c = compare(a, b);
            // Descending tests c > 0 rather than negating c < 0: std::stable_sort needs equal
            // items to compare false both ways, and such items then keep their earlier order.
            return ascending ? c < 0 : c > 0;
        });
    }
    endResetModel();
}

}  // namespace client_ui::file_transfer
