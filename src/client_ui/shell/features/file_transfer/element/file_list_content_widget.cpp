#include "client_ui/shell/features/file_transfer/element/file_list_content_widget.h"

#include <QBoxLayout>
#include <QDir>
#include <QPainter>
#include <QStyleOption>
#include <QTimer>

#include "client_core/file_transfer/presenter/file_transfer_presenter.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/file_transfer/element/check_box_header_view.h"
#include "client_ui/shell/features/file_transfer/element/file_list_delegate.h"
#include "client_ui/shell/features/file_transfer/element/file_tool_bar_widget.h"
#include "client_ui/shell/features/file_transfer/element/table_list_loading_widget.h"
#include "client_ui/shell/features/file_transfer/file_transfer_utils.h"
#include "client_ui/shell/features/file_transfer/model/file_list_model.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "utils/log/log_line.h"

namespace client_ui::file_transfer {
namespace {

constexpr const char* kTag = "Client.Transfer";
constexpr int kCritical = 3;
constexpr int kInfo = 1;

bool isSeparator(QChar c) { return c == QLatin1Char('/') || c == QLatin1Char('\\'); }

}  // namespace

QString parentPath(const QString& path, QString* childName) {
    childName->clear();
    const bool bareDrive = path.size() == 2 && path.at(1) == QLatin1Char(':');
    const bool driveRoot = path.size() == 3 && path.at(1) == QLatin1Char(':') && isSeparator(path.at(2));
    if (bareDrive || driveRoot || path == QLatin1String("/") || path == QLatin1String("\\") || path == kVirtualRoot) {
        return kVirtualRoot;
    }
    QString p = path;
    if (!p.isEmpty() && isSeparator(p.back())) p.chop(1);
    const int split = std::max(p.lastIndexOf(QLatin1Char('/')), p.lastIndexOf(QLatin1Char('\\')));
    if (split < 0) return path;
    *childName = p.mid(split + 1);
    return split == 0 ? p.left(1) : p.left(split);
}

FileListContentWidget::FileListContentWidget(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("contentWidget"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    toolBar_ = new FileToolBarWidget(this);
    toolBar_->setObjectName(QStringLiteral("headerWidet"));
    toolBar_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    toolBar_->setMinimumSize(100, 48);
    toolBar_->setMaximumSize(16777215, 48);
    table_ = new FileListTableView(this);
    table_->setObjectName(QStringLiteral("tableView"));
    table_->setWordWrap(false);
    layout->addWidget(toolBar_);
    layout->addWidget(table_, 1);
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ui_kit::themeColor(client::theme::kFillGray249Blue));
    setPalette(pal);

    header_ = new CheckBoxHeaderView(Qt::Horizontal, table_);
    table_->setHorizontalHeader(header_);
    connect(header_, &CheckBoxHeaderView::signalCheckStateChanged, this,
            &FileListContentWidget::onHeaderCheckStateChanged);
    connect(header_, &CheckBoxHeaderView::signalSortStateChanged, this, &FileListContentWidget::onSortStateChanged);
    connect(toolBar_, &FileToolBarWidget::sendSelectPath, this, &FileListContentWidget::onSelectPath);
    connect(toolBar_, &FileToolBarWidget::sendRollbackBtnClicked, this, &FileListContentWidget::onRollbackBtnClicked);
    connect(toolBar_, &FileToolBarWidget::sendUpBtnClicked, this, &FileListContentWidget::onUpBtnClicked);
    connect(toolBar_, &FileToolBarWidget::sendRefreshBtnClicked, this, &FileListContentWidget::onRefreshBtnClicked);
    connect(toolBar_, &FileToolBarWidget::sendCreateFolderBtnClicked, this,
            &FileListContentWidget::onCreateFolderBtnClicked);
    connect(table_, &FileListTableView::hoverIndexChanged, this, &FileListContentWidget::onHoverIndexChanged);
    connect(table_, &FileListTableView::rowClicked, this, &FileListContentWidget::onRowClicked);
    connect(table_, &FileListTableView::menuActionTrigger, this, &FileListContentWidget::onMenuActionTrigger);
}

FileListContentWidget::~FileListContentWidget() = default;

void FileListContentWidget::paintEvent(QPaintEvent*) {
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

void FileListContentWidget::resizeEvent(QResizeEvent* event) {
    Q_EMIT sendResized(size());
    QWidget::resizeEvent(event);
}

void FileListContentWidget::setSide(::file_transfer::FileTransferSide side) {
    side_ = side;
    toolBar_->setSide(static_cast<int>(side));
    if (isRemote() && !cover_ && !model_) {
        cover_ = new TableListLoadingWidget(this);
        cover_->setGeometry(rect());
        cover_->show();
        connect(this, &FileListContentWidget::sendResized, cover_.data(), &TableListLoadingWidget::onMainWindowResized);
    }
}

void FileListContentWidget::setPresenter(std::weak_ptr<::file_transfer::FileTransferPresenter> presenter) {
    presenter_ = presenter;
    toolBar_->setPresenter(std::move(presenter));
}

void FileListContentWidget::checkedItems(QVector<FileListItem>& out) const {
    if (model_) model_->checkedItems(out);
}

QString FileListContentWidget::currentPath() const { return model_ ? model_->currentPath() : QString(); }

QStringList FileListContentWidget::itemNames() const { return model_ ? model_->itemNames() : QStringList(); }

void FileListContentWidget::refreshIfShowing(const QString& path) {
    if (model_ && model_->currentPath() == path) onRefreshBtnClicked();
}

void FileListContentWidget::clearChecks() { setAllChecked(false); }

void FileListContentWidget::setAllChecked(bool checked) {
    if (!model_ || model_->itemCount() == 0) return;
    const QItemSelection all(model_->index(0, 0), model_->index(model_->itemCount() - 1, 0));
    table_->selectionModel()->select(
        all, (checked ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) | QItemSelectionModel::Rows);
}

void FileListContentWidget::toast(int kind, const QString& text) { showToastIn(this, kind, text); }

void FileListContentWidget::updateBackButton() { toolBar_->setBackEnabled(history_.size() >= 2); }

void FileListContentWidget::onSelectPath(const QString& full_path, ReadFolderSourceType source_type) {
    // The side's starting folder comes once its places are known; a folder
    // the user asked for before that stays.
    if (source_type == kPresetPath && pathChosen_) return;
    if (source_type != kPresetPath) pathChosen_ = true;
    if (!model_) {
        model_ = new FileListModel(this);
        model_->setPresenter(presenter_, side_);
        connect(model_, &FileListModel::sendCheckStateChanged, this, &FileListContentWidget::onCheckeStateChanged);
        connect(model_, &FileListModel::sendReadFolder, this, &FileListContentWidget::onReadFolderPath);
        connect(model_, &FileListModel::sendReadFolderFailed, this, &FileListContentWidget::onReadFolderFailed);
        connect(model_, &FileListModel::sendRenameFolderError, this, &FileListContentWidget::onRenameFolderError);
        connect(model_, &FileListModel::sendRenameFolderSuccess, this, &FileListContentWidget::onRenameFolderSuccess);
        connect(model_, &FileListModel::sendItemChecked, this, &FileListContentWidget::onItemChecked);
        table_->setModel(model_);
        delegate_ = new FileListDelegate(this);
        table_->setItemDelegate(delegate_);
        connect(delegate_, &FileListDelegate::sendEditDataFinished, this, &FileListContentWidget::onEditDataFinished,
                Qt::QueuedConnection);
        table_->initTableView();
        connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                &FileListContentWidget::onSelectionChanged);
        table_->setSortingEnabled(true);
        if (cover_) {
            cover_->stopLoading();
            cover_->close();
            cover_->deleteLater();
        }
    }
    model_->readItems(full_path, QString(), false, source_type);
}

void FileListContentWidget::onRollbackBtnClicked() {
    if (!model_ || history_.size() < 2) return;
    backPending_ = true;
    model_->readItems(history_.at(history_.size() - 2), QString(), false, kNavigate);
}

void FileListContentWidget::onUpBtnClicked() {
    if (!model_) return;
    QString child;
    const QString parent = parentPath(model_->currentPath(), &child);
    model_->readItems(parent, child, false, kNavigate);
}

void FileListContentWidget::onRefreshBtnClicked() {
    if (model_) model_->readItems(model_->currentPath(), QString(), true, kNavigate);
}

void FileListContentWidget::onReadFolderPath(const QString& folder_path, int row, bool refresh) {
    if (!model_) return;
    ORVO_LOG_INFO(kTag) << "file_list_pane result=listed side=" << (isRemote() ? "remote" : "local")
                        << " items=" << model_->itemCount() << " refresh=" << refresh;
    header_->clearSortIndicator();
    if (!refresh) {
        toolBar_->setPath(folder_path);
        const bool notRoot = folder_path != kVirtualRoot;
        toolBar_->setUpEnabled(notRoot);
        toolBar_->setCreateFolderEnabled(notRoot);
        if (backPending_) {
            backPending_ = false;
            if (history_.size() >= 2) {
                history_.removeLast();
                updateBackButton();
            }
        } else if (history_.isEmpty() || history_.last() != folder_path) {
            history_.push_back(folder_path);
            updateBackButton();
        }
    }
    if (row != -1) {
        QPointer<FileListContentWidget> guard(this);
        QTimer::singleShot(0, this, [guard, row] {
            if (!guard || !guard->model_ || row >= guard->model_->itemCount()) return;
            guard->table_->scrollTo(guard->model_->index(row, 0), QAbstractItemView::EnsureVisible);
            guard->onItemChecked(row, true);
        });
    }
}

void FileListContentWidget::onReadFolderFailed(int, ReadFolderSourceType source_type) {
    backPending_ = false;
    switch (source_type) {
        case kPresetPath:
            if (model_) model_->readItems(kVirtualRoot, QString(), false, kNavigate);
            break;
        case kInputPath:
            toolBar_->markPathFailed();
            toast(kCritical, ui_text::kWindowsCantFindThePath);
            break;
        case kNavigate:
            toast(kCritical, ui_text::kCannotOpenThisFolder);
            break;
    }
}

void FileListContentWidget::onSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    const auto rowsOf = [](const QItemSelection& selection) {
        QVector<int> rows;
        for (const QItemSelectionRange& range : selection) {
            for (int row = range.top(); row <= range.bottom(); ++row) rows.push_back(row);
        }
        return rows;
    };
    if (model_) model_->applySelection(rowsOf(selected), rowsOf(deselected));
}

void FileListContentWidget::onItemChecked(int row, bool checked) {
    if (!model_) return;
    table_->selectionModel()->select(
        model_->index(row, 0),
        (checked ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) | QItemSelectionModel::Rows);
}

void FileListContentWidget::onCheckeStateChanged(int checked_count) {
    header_->setChecked(model_ && checked_count > 0 && checked_count == model_->itemCount());
    Q_EMIT sendSelectFileCount(checked_count);
}

void FileListContentWidget::onHeaderCheckStateChanged(bool checked) {
    setAllChecked(checked);
    // The box has turned itself; over an empty folder (or before the first
    // listing) no count follows to set it back.
    header_->setChecked(model_ && model_->itemCount() > 0 && model_->checkedCount() == model_->itemCount());
}

void FileListContentWidget::onSortStateChanged(int index, Qt::SortOrder order) {
    if (!model_) return;
    setAllChecked(false);
    model_->sortItems(index, order);
}

void FileListContentWidget::onCreateFolderBtnClicked() {
    if (!model_) return;
    QString directory = model_->currentPath();
    if (directory == kVirtualRoot) {
        toast(kCritical, ui_text::kOperationNotAllowedInCurrentDirectory);
        return;
    }
    const QChar separator = isRemote() ? QLatin1Char('\\') : QDir::separator();
    if (!directory.endsWith(separator)) directory += separator;
    const auto presenter = presenter_.lock();
    if (!presenter) {
        toast(kCritical, ui_text::kFailedToCreateFolder);
        return;
    }
    QPointer<FileListContentWidget> guard(this);
    const QString shownFolder = model_->currentPath();
    presenter->onCreateFolderBtnClicked(
        static_cast<std::int32_t>(side_), directory.toStdWString(), ui_text::kNewFolder2.toStdWString(),
        [guard, shownFolder](const ::file_transfer::FileAccessResult& result) {
            if (!guard || !guard->model_) return;
            if (result.code != ::file_transfer::kCallbackSuccess) {
                guard->toast(kCritical, ui_text::kFailedToCreateFolder);
                return;
            }
            // The pane may have moved on while the folder was made: the row
            // belongs to the listing it was asked from, and to no other.
            if (guard->model_->currentPath() != shownFolder) return;
            const int row = guard->model_->addNewFolder(QString::fromStdWString(result.path));
            guard->table_->openNewFolderEditor(row);
            guard->table_->scrollTo(guard->model_->index(row, 0));
        });
}

void FileListContentWidget::onRenameFolderSuccess(const QString& new_display_name, const QString& old_full_path) {
    if (!model_) return;
    int split = old_full_path.startsWith(QLatin1Char('/')) ? old_full_path.lastIndexOf(QLatin1Char('/'))
                                                           : std::max(old_full_path.lastIndexOf(QLatin1Char('\\')),
                                                                      old_full_path.lastIndexOf(QLatin1Char('/')));
    QString directory;
    QString oldName;
    if (split >= 0 && split != old_full_path.size() - 1) {
        directory =
            split == 0 && old_full_path.startsWith(QLatin1Char('/')) ? QStringLiteral("/") : old_full_path.left(split);
        oldName = old_full_path.mid(split + 1);
    }
    if (oldName == new_display_name) return;
    QString newPath;
    if (isRemote()) {
        newPath = directory + QLatin1Char('\\') + new_display_name;
    } else {
        newPath =
            directory + (directory.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + new_display_name;
    }
    const auto presenter = presenter_.lock();
    if (!presenter) {
        model_->renameItem(new_display_name, oldName);
        toast(kCritical, ui_text::kRenameFailed);
        return;
    }
    QPointer<FileListContentWidget> guard(this);
    const QString shownFolder = model_->currentPath();
    presenter->onRenameFolderSuccess(
        static_cast<std::int32_t>(side_), old_full_path.toStdWString(), newPath.toStdWString(),
        [guard, new_display_name, old_full_path, oldName,
         shownFolder](const ::file_transfer::FileAccessResult& result) {
            if (!guard || !guard->model_) return;
            if (result.code != ::file_transfer::kCallbackSuccess) {
                // The name is taken back by name, so only in the listing the
                // edit was made in: another folder may hold the same name.
                if (guard->model_->currentPath() == shownFolder) guard->model_->renameItem(new_display_name, oldName);
                guard->toast(kCritical, ui_text::kRenameFailed);
                return;
            }
            guard->model_->updateItemPath(old_full_path, QString::fromStdWString(result.path));
        });
}

void FileListContentWidget::onRenameFolderError() { toast(kCritical, ui_text::kRenameFailed); }

void FileListContentWidget::onEditDataFinished(int) { table_->closeRenameEditor(); }

void FileListContentWidget::removeFiles() {
    if (!model_) return;
    QVector<FileListItem> rows;
    model_->checkedItems(rows);
    if (rows.isEmpty()) {
        ORVO_LOG_INFO(kTag) << "No file selected";
        return;
    }
    const QString question = rows.size() == 1 ? ui_text::kDelete1ThisActionCannotBeUndone.arg(elideTextForFont(
                                                    rows.first().name, 230, 14, Qt::ElideRight, QFont::Normal))
                                              : ui_text::kConfirmDeletionThisActionCannotBeUndone;
    QPointer<FileListContentWidget> guard(this);
    showMessageBox(
        this,
        [guard, rows](MessageBoxReturnButtonType answer) {
            if (!guard || answer != kRightBtn1) return;
            for (const FileListItem& row : rows) {
                const auto presenter = guard->presenter_.lock();
                if (!presenter) {
                    guard->toast(kCritical, ui_text::kFailedToDelete);
                    return;
                }
                presenter->deleteFile(static_cast<std::int32_t>(guard->side_), row.fullPath.toStdWString(),
                                      row.fileType == kEntryDirectory,
                                      [guard](const ::file_transfer::FileAccessResult& result) {
                                          if (!guard || !guard->model_) return;
                                          if (result.code != ::file_transfer::kCallbackSuccess) {
                                              guard->toast(kCritical, ui_text::kFailedToDelete);
                                              return;
                                          }
                                          guard->model_->removeItem(QString::fromStdWString(result.path));
                                          guard->toast(kInfo, ui_text::kDeleted);
                                      });
            }
        },
        ui_text::kNotice3, question, ui_text::kOK4, ui_text::kCancel3, QString());
}

void FileListContentWidget::onMenuActionTrigger(const QModelIndex& index, MenuActionOperate operate) {
    if (!model_) return;
    const bool atRoot = model_->currentPath() == kVirtualRoot;
    switch (operate) {
        case kDelete: {
            QPointer<FileListContentWidget> guard(this);
            QTimer::singleShot(0, this, [guard] {
                if (!guard || !guard->model_) return;
                if (guard->model_->currentPath() == kVirtualRoot) {
                    guard->toast(kCritical, ui_text::kOperationNotAllowedInCurrentDirectory);
                } else {
                    guard->removeFiles();
                }
            });
            break;
        }
        case kRename:
            if (atRoot) {
                toast(kCritical, ui_text::kOperationNotAllowedInCurrentDirectory);
            } else {
                table_->openRenameEditor(index.row());
            }
            break;
        case kNewFolder:
            if (atRoot) {
                toast(kCritical, ui_text::kOperationNotAllowedInCurrentDirectory);
            } else {
                onCreateFolderBtnClicked();
            }
            break;
        case kSelectAll:
            setAllChecked(true);
            break;
    }
}

}  // namespace client_ui::file_transfer
