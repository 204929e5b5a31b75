#include "client_ui/shell/features/file_transfer/element/file_list_table_view.h"

#include <QAction>
#include <QFontMetrics>
#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/file_transfer/element/file_list_delegate.h"
#include "client_ui/shell/features/file_transfer/file_transfer_utils.h"
#include "client_ui/uikit/menu/custom_menu.h"
#include "client_ui/uikit/utils/image_render.h"
#include "utils/log/log_line.h"

namespace client_ui::file_transfer {
namespace {

QChar widestDigit(const QFontMetrics& metrics) {
    QChar widest = QLatin1Char('0');
    for (char digit = '1'; digit <= '9'; ++digit) {
        if (metrics.horizontalAdvance(QLatin1Char(digit)) > metrics.horizontalAdvance(widest))
            widest = QLatin1Char(digit);
    }
    return widest;
}

constexpr const char* kTag = "Client.Transfer";

const char* const kScrollBarStyle =
    "QScrollBar:vertical{margin:10px 2px 10px 2px;background:rgba(252,252,252,217);width:14px;border-radius:5px;"
    "padding:0px;}"
    "QScrollBar::handle:vertical{width:2px;background:rgba(0,0,0,115);margin:0px 4px;border-radius:1px;"
    "min-height:50px;}"
    "QScrollBar::handle:vertical:hover{width:14px;border-radius:5px;margin:0px;}"
    "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{border:none;}"
    "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:transparent;}"
    "QScrollBar:horizontal{margin:2px 10px 2px 10px;background:rgba(252,252,252,217);height:14px;"
    "border-radius:5px;padding:0px;}"
    "QScrollBar::handle:horizontal{height:2px;background:rgba(0,0,0,115);margin:4px 0px;border-radius:1px;"
    "min-width:50px;}"
    "QScrollBar::handle:horizontal:hover{height:14px;border-radius:5px;margin:0px;}"
    "QScrollBar::add-line:horizontal,QScrollBar::sub-line:horizontal{border:none;}"
    "QScrollBar::add-page:horizontal,QScrollBar::sub-page:horizontal{background:transparent;}";

const char* const kTableStyle =
    "QTableView{border:none;border-top:1px solid rgb(217, 217, 217);background:transparent;"
    "selection-background-color:rgb(220, 220, 220);selection-color:rgb(0, 0, 0);"
    "font-size:14px;font-family:Microsoft YaHei UI;}"
    "QHeaderView{background:transparent;font-size:14px;font-family:Microsoft YaHei UI;}"
    "QHeaderView::section{background:transparent;font-size:14px;font-family:Microsoft YaHei UI;border:none;"
    "border-left:1px solid rgb(217, 217, 217);padding-top:4px;padding-left:7px;}";

}  // namespace

FileListTableView::FileListTableView(QWidget* parent) : QTableView(parent) {
    qRegisterMetaType<MenuActionOperate>("client_ui::file_transfer::MenuActionOperate");
    setAttribute(Qt::WA_MouseTracking);
    setMouseTracking(true);
    menu_ = new ui_kit::CustomMenu(true, false, false, this, devicePixelRatioF());
    const std::pair<const QString*, const char*> entries[] = {{&ui_text::kDelete, "delete"},
                                                               {&ui_text::kRename, "rename"},
                                                               {&ui_text::kNewFolder, "new_folder"},
                                                               {&ui_text::kSelectAll, "select_all"}};
    for (int i = 0; i < 4; ++i) {
        auto* action = new QAction(*entries[i].first, menu_);
        action->setData(i);
        action->setIcon(QIcon(ui_kit::renderSvgPixmap(itemIconPath(QLatin1String(entries[i].second)), QSize(20, 20),
                                                      devicePixelRatioF())));
        connect(action, &QAction::triggered, this, &FileListTableView::onCustomMenuTriggered);
        menu_->addAction(action);
        actions_[i] = action;
    }
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &FileListTableView::onCustomMenuRequested);
}

FileListTableView::~FileListTableView() {
    if (watchingPresses_) qApp->removeEventFilter(this);
}

QAction* FileListTableView::menuAction(MenuActionOperate operate) const { return actions_[operate]; }

int FileListTableView::wantedColumnWidth(int column) const {
    // The widest texts of each column: a date, the kinds the window names
    // itself (other rows show their short suffix) and the sizes listed, at
    // most one with four digits before the point (1023.99 MB): the name
    // gets what the sizes do not need. A header title that is wider
    // (English ones are) counts too, with room for the sort arrow.
    const QStringList samples[] = {{},
                                   {QStringLiteral("0000/00/00 00:00")},
                                   {ui_text::kFolder, ui_text::kFile, ui_text::kDisk, QStringLiteral("docx")},
                                   {QStringLiteral("0000.00 MB  ")}};
    const QFontMetrics cell(font());
    int widest = 0;
    for (QString sample : samples[column]) {
        // Digits need not share one width.
        sample.replace(QLatin1Char('0'), widestDigit(cell));
        widest = std::max(widest, cell.horizontalAdvance(sample));
    }
    if (column == 3 && model() && model()->rowCount() > 0) {
        int listed = 0;
        for (int row = 0; row < model()->rowCount(); ++row)
            listed = std::max(listed, cell.horizontalAdvance(model()->index(row, 3).data().toString()));
        widest = std::min(widest, listed);
    }
    const QFontMetrics title(horizontalHeader()->font());
    const QString header = model() ? model()->headerData(column, Qt::Horizontal).toString() : QString();
    // A cell's text starts 10 in and the style keeps its text margin at
    // both ends; one pixel more for the rounding of the text's advance.
    const int textMargin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    return std::max(widest + 10 + 2 * textMargin + 1, title.horizontalAdvance(header) + 24);
}

// The date, type and size columns take what their texts need and the name
// takes the rest, at least 28 % of the width: a name shortens in the middle
// and keeps its ends, a date or a size cut at its end loses the time or the
// unit. When the three do not fit in the rest they share it in proportion
// to their needs, each keeping the header's smallest section. The columns
// always sum to the width, which is the viewport's: a vertical scroll bar
// takes its part of the table.
void FileListTableView::setColumnWidths(int w) {
    int wanted[4] = {0, wantedColumnWidth(1), wantedColumnWidth(2), wantedColumnWidth(3)};
    lastSizeWidth_ = wanted[3];
    const int others = wanted[1] + wanted[2] + wanted[3];
    const int room = std::max(0, std::min(others, w - w * 28 / 100));
    const int smallest = horizontalHeader()->minimumSectionSize();
    int widths[4] = {0, 0, 0, 0};
    for (int column = 1; column < 4; ++column)
        widths[column] = std::max(smallest, others > 0 ? wanted[column] * room / others : 0);
    widths[0] = w - widths[1] - widths[2] - widths[3];
    for (int column = 0; column < 4; ++column) setColumnWidth(column, widths[column]);
}

void FileListTableView::initTableView() {
    setShowGrid(false);
    // A narrow column shortens its text on one line rather than wrapping it.
    setWordWrap(false);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    verticalHeader()->hide();
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked);
    QHeaderView* header = horizontalHeader();
    header->setMinimumSectionSize(60);
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignLeft);
    for (int i = 0; i < 4; ++i) header->setSectionResizeMode(i, QHeaderView::Interactive);
    header->setStretchLastSection(true);
    header->setFixedHeight(28);
    verticalHeader()->setDefaultSectionSize(36);
    verticalScrollBar()->setStyleSheet(QLatin1String(kScrollBarStyle));
    horizontalScrollBar()->setStyleSheet(QLatin1String(kScrollBarStyle));
    setStyleSheet(QLatin1String(kTableStyle));
    ensurePolished();
    setColumnWidths(viewport()->width());
    if (!model()) return;
    // A listing may bring a larger size; the widths follow only when the
    // size column's need changes, so that a refresh keeps widths a user set.
    const auto refit = [this] {
        const int sizeWidth = wantedColumnWidth(3);
        if (sizeWidth == lastSizeWidth_) return;
        lastSizeWidth_ = sizeWidth;
        setColumnWidths(viewport()->width());
    };
    connect(model(), &QAbstractItemModel::modelReset, this, refit);
    connect(model(), &QAbstractItemModel::layoutChanged, this, refit);
    connect(model(), &QAbstractItemModel::rowsInserted, this, refit);
    connect(model(), &QAbstractItemModel::rowsRemoved, this, refit);
    connect(model(), &QAbstractItemModel::dataChanged, this, refit);
}

// The viewport changes width with the table and when the vertical scroll
// bar comes or goes.
bool FileListTableView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Resize) {
        const int w = static_cast<QResizeEvent*>(event)->size().width();
        if (w != lastWidth_) {
            lastWidth_ = w;
            setColumnWidths(w);
        }
    }
    return QTableView::viewportEvent(event);
}

void FileListTableView::mousePressEvent(QMouseEvent* event) {
    Q_EMIT rowClicked(indexAt(event->pos()));
    QTableView::mousePressEvent(event);
}

void FileListTableView::mouseMoveEvent(QMouseEvent* event) {
    Q_EMIT hoverIndexChanged(indexAt(event->pos()));
    QTableView::mouseMoveEvent(event);
}

void FileListTableView::prepareMenu(const QPoint& pos) {
    const QModelIndex index = indexAt(pos);
    if (index.isValid() && model()) {
        actions_[kDelete]->setVisible(true);
        const int selectedRows = selectionModel() ? selectionModel()->selectedRows(0).size() : 0;
        actions_[kRename]->setVisible(selectedRows == 1);
        actions_[kNewFolder]->setVisible(false);
        menuIndex_ = index;
    } else {
        actions_[kDelete]->setVisible(false);
        actions_[kRename]->setVisible(false);
        actions_[kNewFolder]->setVisible(true);
        menuIndex_ = QPersistentModelIndex();
    }
    actions_[kSelectAll]->setVisible(true);
}

void FileListTableView::onCustomMenuRequested(const QPoint& pos) {
    prepareMenu(pos);
    menu_->exec(QCursor::pos());
}

void FileListTableView::onCustomMenuTriggered(bool) {
    auto* action = qobject_cast<QAction*>(sender());
    if (!action) return;
    Q_EMIT menuActionTrigger(QModelIndex(menuIndex_), static_cast<MenuActionOperate>(action->data().toInt()));
    menuIndex_ = QPersistentModelIndex();
}

void FileListTableView::openRenameEditor(int row) {
    if (!model() || row < 0 || row >= model()->rowCount()) return;
    lastEditingIndex_ = model()->index(row, 0);
    openPersistentEditor(lastEditingIndex_);
    if (!watchingPresses_) {
        qApp->installEventFilter(this);
        watchingPresses_ = true;
    }
}

void FileListTableView::openNewFolderEditor(int row) {
    openRenameEditor(row);
    if (verticalScrollBar()->isVisible()) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    if (horizontalScrollBar()->isVisible()) horizontalScrollBar()->setValue(horizontalScrollBar()->minimum());
}

void FileListTableView::closeRenameEditor() {
    if (!lastEditingIndex_.isValid()) {
        ORVO_LOG_WARN(kTag) << "lastEditingIndex is invalid, ignore";
        return;
    }
    if (!isPersistentEditorOpen(lastEditingIndex_)) return;
    closePersistentEditor(lastEditingIndex_);
    lastEditingIndex_ = QPersistentModelIndex();
    clearSelection();
    if (verticalScrollBar()->isVisible()) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    if (watchingPresses_) {
        qApp->removeEventFilter(this);
        watchingPresses_ = false;
    }
}

// A press anywhere while a name editor is open commits the edit when it lies
// outside the editor, as leaving the field would.
bool FileListTableView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress && lastEditingIndex_.isValid()) {
        auto* delegate = qobject_cast<FileListDelegate*>(itemDelegate());
        const QPoint global = static_cast<QMouseEvent*>(event)->globalPos();
        if (delegate && delegate->commitEditorOnOutsideClick(global)) closeRenameEditor();
    }
    return QTableView::eventFilter(watched, event);
}

}  // namespace client_ui::file_transfer
