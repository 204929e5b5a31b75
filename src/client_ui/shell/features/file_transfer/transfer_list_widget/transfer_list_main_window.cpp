/*
 * Builds the transfer list (title with a count, four buttons for the whole list, the table) and
 * connects it to its model. Clicks become calls on the model or outgoing signals; the model's
 * change signals come back through scheduleRefresh and set the buttons and the count. Setup has
 * two steps: the constructor lays out the widgets, and startUp, run later from the event loop,
 * creates the model, the delegate and the loading cover and begins reading the history. Until then
 * model_ is null, which is why the methods check it. Callbacks that may come late hold a QPointer
 * to the window.
 */
#include "client_ui/shell/features/file_transfer/transfer_list_widget/transfer_list_main_window.h"

#include <QBoxLayout>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHeaderView>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>

#include "client_core/file_transfer/model/client_ft_events.h"
#include "client_core/file_transfer/model/client_task_base.h"
#include "client_core/main/client_core.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/file_transfer/element/table_list_loading_widget.h"
#include "client_ui/shell/features/file_transfer/file_transfer_main_window.h"
#include "client_ui/shell/features/file_transfer/file_transfer_utils.h"
#include "client_ui/shell/features/file_transfer/model/transfer_list_history.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/controls/item_view_presses.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "shared/reporting/reporting_runtime.h"
#include "utils/log/log_line.h"

namespace client_ui::file_transfer {
namespace {

constexpr const char* kTag = "Client.Transfer";
// How long, in milliseconds, start all and pause all ignore further clicks after one they
// accepted.
constexpr int kFrozenMs = 200;

// Selected by object name, so the border and background do not spread to the child widgets.
const char* const kContentStyle =
    "#contentWidget{border-width:1px;border-style:solid;border-color:rgb(217, 217, 217);border-radius:4px;"
    "background-color: rgba(255, 255, 255, 153);}\n";

const char* const kTableStyle =
    "QTableView{border:none;border-top:1px solid rgb(217, 217, 217);background:transparent;"
    "selection-background-color:rgb(220, 220, 220);selection-color:rgb(0, 0, 0);"
    "font-size:14px;font-family:Microsoft YaHei UI;}"
    "QHeaderView{background:transparent;font-size:14px;font-family:Microsoft YaHei UI;}"
    "QHeaderView::section{background:transparent;font-size:14px;font-family:Microsoft YaHei UI;"
    "color:rgba(0, 0, 0, 156);border:none;border-left:1px solid rgb(233, 236, 241);padding-top:4px;"
    "padding-left:7px;}"
    "QScrollBar:vertical{margin:10px 2px 10px 2px;background:rgba(252,252,252,217);width:14px;border-radius:5px;}"
    "QScrollBar::handle:vertical{width:2px;margin:0px 4px;background:rgba(0,0,0,115);border-radius:1px;"
    "min-height:50px;}"
    "QScrollBar::handle:vertical:hover{width:14px;border-radius:5px;margin:0px;}"
    "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{border:none;}"
    "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:transparent;}"
    "QScrollBar:horizontal{margin:2px 10px 2px 10px;background:rgba(252,252,252,217);height:14px;"
    "border-radius:5px;}"
    "QScrollBar::handle:horizontal{height:2px;margin:4px 0px;background:rgba(0,0,0,115);border-radius:1px;"
    "min-width:50px;}"
    "QScrollBar::handle:horizontal:hover{height:14px;border-radius:5px;margin:0px;}"
    "QScrollBar::add-line:horizontal,QScrollBar::sub-line:horizontal{border:none;}"
    "QScrollBar::add-page:horizontal,QScrollBar::sub-page:horizontal{background:transparent;}";

ui_kit::SvgPushButton* makeToolButton(QWidget* parent, const char* name, const char* prefix, int width) {
    auto* button = new ui_kit::SvgPushButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setMinimumSize(width, 36);
    button->setFixedSize(width, 36);
    button->setIconPrefix(QLatin1String(prefix));
    // Starts off; refreshButtons sets it from the task counts after the first change in the model.
    button->setIconEnabled(false);
    return button;
}

}  // namespace

// --- TransferListTitleWidget ---

TransferListTitleWidget::TransferListTitleWidget(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TransferListTitleWidgetClass"));
    setMinimumSize(445, 36);
    setMaximumHeight(36);
    title_ = new ui_kit::ThemedLabel(ui_text::kTransferList, this);
    title_->setObjectName(QStringLiteral("titleLabel"));
    title_->setMaximumWidth(300);
    title_->setTextPixelSize(16);
    selected_ = new ui_kit::ThemedLabel(this);
    selected_->setObjectName(QStringLiteral("selectedLabel"));
    selected_->setTextColor(client::theme::kTextBlackAlpha154);
    selected_->setTextPixelSize(12);
    selected_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // A style sheet's font takes effect when the widget is polished, which otherwise waits until
    // it is first shown. Without this the width below could be measured in another font.
    title_->ensurePolished();
    const int a = title_->fontMetrics().horizontalAdvance(ui_text::kTransferList);
    // The count starts where the title ends: a text 64 pixels wide gives a title of 72 and a count
    // label at x = 72. The title is measured because its width changes with the language.
    title_->setGeometry(0, 0, a + 8, 36);
    selected_->setGeometry(a + 8, 6, 300, 24);
    setTransferredCount(0);
}

// Zero hides the label instead of showing a count of 0; its old text stays but is replaced before
// it is shown again.
void TransferListTitleWidget::setTransferredCount(int n) {
    selected_->setVisible(n != 0);
    if (n != 0) selected_->setText(ui_text::kTransferred1FileS.arg(n));
}

// --- TransferListTableView ---

// A double click means nothing in the list: two quick clicks on a row
// button are two clicks.
TransferListTableView::TransferListTableView(QWidget* parent) : QTableView(parent) {
    // Without tracking, a widget gets mouse moves only while a button is held, and the delegate
    // could not highlight a row button under a free pointer.
    setMouseTracking(true);
    ui_kit::takeDoubleClicksAsPresses(this);
}

void TransferListTableView::setFlexibleWidths(int width) {
    // The fixed columns set in initStyle take 240 + 104 + 86 = 430; the rest is split in half,
    // quarter and quarter. A viewport of 910 leaves 480: 240 for column 0 and 120 each for columns
    // 3 and 4. Whoever changes a fixed width must change 430 too. The casts round down, so a pixel
    // or two may stay unused.
    const float x = static_cast<float>(width - 430);
    setColumnWidth(0, static_cast<int>(0.5f * x));
    setColumnWidth(3, static_cast<int>(0.25f * x));
    setColumnWidth(4, static_cast<int>(0.25f * x));
}

// The viewport changes width with the table and when the vertical scroll
// bar comes or goes.
bool TransferListTableView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Leave) {
        // Once the pointer is outside, the delegate gets no more mouse moves that could clear its
        // highlight. clearPointer only resets the state, hence the update below.
        if (auto* delegate = qobject_cast<TransferListDelegate*>(itemDelegate())) delegate->clearPointer();
        viewport()->update();
    }
    if (event->type() == QEvent::Resize) {
        const int w = static_cast<QResizeEvent*>(event)->size().width();
        // A change of height alone keeps the widths the user has dragged; a new width lays the
        // three flexible columns out afresh.
        if (w != lastWidth_) {
            lastWidth_ = w;
            setFlexibleWidths(w);
        }
    }
    // Both events still go to the base class, which does its own work on them.
    return QTableView::viewportEvent(event);
}

// Needs the model to be set already: resize modes and widths apply to existing columns, and a
// table without a model has none.
void TransferListTableView::initStyle() {
    setShowGrid(false);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    verticalHeader()->hide();
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    QHeaderView* header = horizontalHeader();
    header->setMinimumSectionSize(80);
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The user can drag the name and path columns; the others hold content of fixed size, such as
    // the progress bar and the row buttons.
    for (int column : {0, 3, 4}) header->setSectionResizeMode(column, QHeaderView::Interactive);
    for (int column : {1, 2, 5}) header->setSectionResizeMode(column, QHeaderView::Fixed);
    setColumnWidth(1, 240);
    setColumnWidth(2, 104);
    setColumnWidth(5, 86);
    // A resize that came before the model had no columns to size, yet lastWidth_ already holds its
    // width, so a later event of the same width would be skipped. The widths are therefore set
    // here once.
    setFlexibleWidths(viewport()->width());
    // A stretched last column would take in spare pixels and no longer keep its 86.
    header->setStretchLastSection(false);
    header->setFixedHeight(28);
    // The delegate's status cell counts on this height: its bar starts 6 pixels down and its small
    // label covers 10 to 30.
    verticalHeader()->setDefaultSectionSize(36);
    // Replaces the short style sheet the window's constructor gave the table, as setStyleSheet
    // keeps only the latest one.
    setStyleSheet(QLatin1String(kTableStyle));
}

// --- TransferListMainWindow ---

TransferListMainWindow::TransferListMainWindow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TransferListMainWindowClass"));
    resize(914, 424);
    setStyleSheet(QStringLiteral("#TransferListMainWindowClass{background-color: rgb(249, 251, 253);}\n"));
    auto* outer = new QVBoxLayout(this);
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    contentWidget_ = new QWidget(this);
    contentWidget_->setObjectName(QStringLiteral("contentWidget"));
    contentWidget_->setAttribute(Qt::WA_StyledBackground);
    contentWidget_->setStyleSheet(QLatin1String(kContentStyle));
    outer->addWidget(contentWidget_);
    auto* inner = new QVBoxLayout(contentWidget_);
    inner->setSpacing(0);
    inner->setContentsMargins(1, 0, 1, 4);
    auto* header = new QWidget(contentWidget_);
    header->setObjectName(QStringLiteral("headerWidet"));
    header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    header->setMinimumSize(100, 48);
    header->setMaximumSize(16777215, 48);
    auto* row = new QHBoxLayout(header);
    row->setSpacing(2);
    row->setContentsMargins(10, 6, 0, 6);
    title_ = new TransferListTitleWidget(header);
    title_->setObjectName(QStringLiteral("titleWidget"));
    title_->setFixedSize(300, 36);
    pauseAll_ = makeToolButton(header, "pauseAllBtn", "file_transfer/file_transfer_pause_all", 90);
    startAll_ = makeToolButton(header, "startAllBtn", "file_transfer/file_transfer_start_all", 90);
    clearAll_ = makeToolButton(header, "clearAllBtn", "file_transfer/file_transfer_clear_all", 90);
    removeComplete_ = makeToolButton(header, "removeComplete", "file_transfer/file_transfer_remove_complete", 118);
    row->addWidget(title_);
    row->addStretch(1);
    row->addWidget(pauseAll_);
    row->addWidget(startAll_);
    row->addWidget(clearAll_);
    row->addWidget(removeComplete_);
    table_ = new TransferListTableView(contentWidget_);
    table_->setObjectName(QStringLiteral("tableView"));
    table_->setStyleSheet(QStringLiteral("#tableView{border:none;background: transparent;}"));
    inner->addWidget(header);
    // The header has a fixed height, so the table takes all the height that is left.
    inner->addWidget(table_, 1);
    connect(pauseAll_, &ui_kit::SvgPushButton::btnClicked, this, &TransferListMainWindow::onPauseAllBtnClicked);
    connect(startAll_, &ui_kit::SvgPushButton::btnClicked, this, &TransferListMainWindow::onStartAllBtnClicked);
    connect(clearAll_, &ui_kit::SvgPushButton::btnClicked, this, &TransferListMainWindow::onClearAllBtnClicked);
    connect(removeComplete_, &ui_kit::SvgPushButton::btnClicked, this,
            &TransferListMainWindow::onRemoveCompletedBtnClicked);
    connect(this, &TransferListMainWindow::sendStartReadHistory, this, &TransferListMainWindow::onStartReadHistory);
    // Runs after the constructor has returned, which lets the caller connect to this widget's
    // signals first. With this object as the timer's context, nothing is called if the widget is
    // destroyed before that.
    QTimer::singleShot(0, this, &TransferListMainWindow::startUp);
}

TransferListMainWindow::~TransferListMainWindow() = default;

// The buttons follow the rows once per turn of the event loop, however many
// rows changed in it: a progress tick of every running task costs one refresh.
void TransferListMainWindow::scheduleRefresh() {
    if (refreshPending_) return;
    refreshPending_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the refresh, so a change raised during it schedules another one instead
        // of being lost.
        refreshPending_ = false;
        refreshButtons();
    });
}

void TransferListMainWindow::startUp() {
    model_ = new TransferListModel(this);
    // These three pass the model's signals straight on as the window's own; the tasks are acted on
    // by whoever is connected to the window.
    connect(model_, &TransferListModel::sendTerminateTask, this, &TransferListMainWindow::sendTerminateTask);
    connect(model_, &TransferListModel::sendPauseTask, this, &TransferListMainWindow::sendPauseTask);
    connect(model_, &TransferListModel::sendResumeTask, this, &TransferListMainWindow::sendResumeTask);
    // Comes before initStyle, which sizes columns that exist only once the model is set.
    table_->setModel(model_);
    connect(model_, &QAbstractItemModel::modelReset, this, &TransferListMainWindow::scheduleRefresh);
    connect(model_, &QAbstractItemModel::rowsInserted, this, &TransferListMainWindow::scheduleRefresh);
    connect(model_, &QAbstractItemModel::rowsRemoved, this, &TransferListMainWindow::scheduleRefresh);
    connect(model_, &QAbstractItemModel::dataChanged, this, &TransferListMainWindow::scheduleRefresh);
    delegate_ = new TransferListDelegate(this);
    // Queued because the delegate emits from inside the view's mouse handling. The slots may
    // remove the row or open a message box, and that has to wait until the view is done with the
    // event. The row number can be out of date by the time the slot runs.
    connect(delegate_, &TransferListDelegate::sendLeftBtnClicked, this, &TransferListMainWindow::onLeftBtnClicked,
            Qt::QueuedConnection);
    connect(delegate_, &TransferListDelegate::sendRightBtnClicked, this, &TransferListMainWindow::onRightBtnClicked,
            Qt::QueuedConnection);
    table_->setItemDelegate(delegate_);
    table_->initStyle();
    cover_ = new TableListLoadingWidget(this);
    connect(this, &TransferListMainWindow::sendResized, cover_, &TableListLoadingWidget::onMainWindowResized);
    // sendResized reports only later changes of size, so the cover gets the present one by hand.
    cover_->setGeometry(rect());
    cover_->show();
    // Must stay last: the slot is called directly and may finish at once, and finishing uses both
    // the model and the cover.
    Q_EMIT sendStartReadHistory();
}

void TransferListMainWindow::resizeEvent(QResizeEvent* event) {
    Q_EMIT sendResized(event->size());
    QWidget::resizeEvent(event);
}

void TransferListMainWindow::onStartReadHistory() {
    const QString name = controlledDeviceIdOf(this);
    QPointer<TransferListMainWindow> guard(this);
    // The one way out of loading, taken both with and without stored rows, so the cover always
    // comes off. The read may end after the window has been closed, hence the guard.
    const auto finish = [guard](const QVector<TransferItem>& items) {
        if (!guard) return;
        // Set for an empty result too; it is what allows saveHistory to write.
        guard->historyRead_ = true;
        if (guard->model_) guard->model_->appendHistoryItems(items);
        if (guard->cover_) {
            guard->cover_->stopLoading();
            guard->cover_->close();
        }
    };
    // Without a usable name or a client core there is nothing to read, and the list opens empty
    // rather than staying under the cover.
    if (!isPlainHistoryName(name) || !client_core::ClientCore::instance()) {
        finish({});
        return;
    }
    readListHistory(name, finish);
}

// Sets each button by whether any row could be affected by it. With 2 active, 1 paused, 3
// completed and 0 failed tasks all four are on and the title counts 3; with only the 2 active
// ones, just pause all and clear all are on.
void TransferListMainWindow::refreshButtons() {
    if (!model_) return;
    TransferStatusCount count;
    model_->transferStatusCount(count);
    // Failed tasks count here as well as paused ones, so start all is also on when nothing is
    // paused.
    startAll_->setIconEnabled(count.failed + count.paused > 0);
    pauseAll_->setIconEnabled(count.active > 0);
    clearAll_->setIconEnabled(count.paused + count.active > 0);
    // Failed rows count as finished here but not in the title, which shows completed ones only.
    removeComplete_->setIconEnabled(count.failed + count.completed > 0);
    title_->setTransferredCount(count.completed);
}

void TransferListMainWindow::addTransferTasks(const QVector<SharedTaskKey>& keys, const QVector<FileListItem>& files,
                                              const QString& destination, TransferType type) {
    if (!model_) return;
    model_->addTransferTasks(keys, files, destination, type);
    // Jumps to the top after adding, even if the user had scrolled down.
    table_->verticalScrollBar()->setValue(0);
}

void TransferListMainWindow::replaceTaskKey(SharedTaskKey oldKey, SharedTaskKey newKey) {
    if (model_) model_->replaceTaskKey(oldKey, newKey);
}

// False before startUp has run, when there is no model and so no task.
bool TransferListMainWindow::hasTransferringTask() const { return model_ && model_->hasTransferringTask(); }

void TransferListMainWindow::saveHistory(const QString& name) {
    if (!model_) return;
    // Until the stored rows have been appended, the model holds only the tasks of this session;
    // saving then would write a list that lacks them. A window closed while still loading
    // therefore writes nothing.
    if (!historyRead_) {
        ORVO_LOG_WARN(kTag) << "transfer_history_write result=skipped reason=history_not_read";
        return;
    }
    model_->saveHistory(name);
}

// Before startUp this returns false and leaves key and status untouched.
bool TransferListMainWindow::findUnfinishedTask(const FileListItem& file, const QString& destination,
                                                SharedTaskKey& key, int& status) const {
    return model_ && model_->findUnfinishedTask(file, destination, key, status);
}

void TransferListMainWindow::resumeInterruptedTasks() {
    if (model_) model_->resumeInterruptedTasks();
}

void TransferListMainWindow::onTaskProgressChanged(const ::file_transfer::TaskProgressChange& event) {
    if (model_) model_->updateTaskProgress(event);
}

void TransferListMainWindow::onTaskStateChanged(const ::file_transfer::TaskStateChange& event,
                                                const std::string& reportText) {
    if (!model_) return;
    QString recvPath;
    // The model comes first: it supplies the type and path used below, and the report reads the
    // row's percentage after this update.
    const TransferType type = model_->updateTaskState(event, recvPath);
    // A range test, so it depends on the order of the enum values from Canceled to Succeeded. The
    // signal therefore tells that a task has ended, not that it succeeded: a cancellation sends it
    // too.
    if (event.newState >= ::file_transfer::Canceled && event.newState <= ::file_transfer::Succeeded) {
        Q_EMIT sendTransferFinished(type, recvPath);
    }
    reportStateEvent(event, type, reportText);
}

void TransferListMainWindow::reportStateEvent(const ::file_transfer::TaskStateChange& event, TransferType type,
                                              const std::string& reportText) {
    shared::reporting::ReportFields fields;
    fields.add("content3_string", reportText);
    fields.add("state_string", type != kUpload ? "download" : "upload");
    const int state = event.newState;
    // A first start is reported with the two fields above and nothing more. A resumed task is also
    // Running, but goes on to be reported as a continue.
    if (state == ::file_transfer::Running && !event.resume) {
        ORVO_LOG_INFO(kTag) << "report: files_FTP_task_start";
        shared::reporting::reportFields("files_FTP_task_start", std::move(fields));
        return;
    }
    TransferItem item;
    // A task whose row is no longer in the list is reported with 0 percent.
    const int percent = model_->findTaskItem(event.key, item) ? item.progressPercent : 0;
    // Keeps the switch below to states from Running to Paused; anything outside is logged and not
    // reported.
    if (state < ::file_transfer::Running || state > ::file_transfer::Paused) {
        ORVO_LOG_INFO(kTag) << "report: files_FTP_task_unknown, content=" << state;
        return;
    }
    const char* name = "files_FTP_task_end";
    // Time and bytes go only with reports of a task that ended or paused; a continue leaves them
    // out.
    const auto counts = [&] {
        fields.add("count_num", static_cast<int>(event.elapsedSeconds));
        fields.add("content2_num", static_cast<std::int64_t>(event.transferred));
    };
    // Tells a task that was stopped while still waiting from one stopped after it had begun.
    const char* origin = event.oldState == ::file_transfer::Waiting ? "Queue" : "Process";
    // For example, a task canceled while waiting is sent as files_FTP_task_end with type cancel,
    // origin Queue and state 0. One that failed while running has type error and origin Process.
    switch (state) {
        case ::file_transfer::Running: name = "files_FTP_task_continue"; break;
        case ::file_transfer::Canceled:
        case ::file_transfer::Failed:
            fields.add("type_string", state == ::file_transfer::Canceled ? "cancel" : "error");
            counts();
            fields.add("content4_string", origin);
            break;
        case ::file_transfer::Succeeded:
            fields.add("type_string", "success");
            counts();
            fields.add("content4_string", "Process");
            break;
        // Paused ends up here, as would any other state in the range that has no case above.
        default:
            name = "files_FTP_task_pause";
            counts();
            break;
    }
    fields.add("content_num", std::to_string(event.totalSize));
    fields.add("content_string", event.extension);
    fields.add("state", state == ::file_transfer::Succeeded ? 1 : 0);
    fields.add("state_num", percent);
    ORVO_LOG_INFO(kTag) << "report:" << name << ", task_state:" << state << ", task key:" << event.key;
    shared::reporting::reportFields(name, std::move(fields));
}

// True if the file transfer window says that the other side supports resuming. With no window
// found the answer is also true, so pause all still goes ahead; the pause button of a row looks
// for the window itself first and stops without it.
bool TransferListMainWindow::peerCanPause() {
    auto* window = findFileTransferWindow(this);
    if (!window) {
        ORVO_LOG_WARN(kTag) << "main window is null";
        return true;
    }
    const bool supported =
        window->supportResumableTransfer(ui_text::kClientDeviceSystemIsOutdated2, ui_text::kPauseIsntSupportedYetUpdateTheClient);
    ORVO_LOG_INFO(kTag) << "support:" << (supported ? 1 : 0);
    return supported;
}

void TransferListMainWindow::onStartAllBtnClicked() {
    if (startAllFrozen_) {
        ORVO_LOG_INFO(kTag) << "Froze resume all";
        return;
    }
    // Drops clicks that follow too soon: after one accepted at 0 ms, a click at 150 ms is ignored
    // and one at 250 ms works. Ignored clicks return above and do not extend the time.
    startAllFrozen_ = true;
    if (model_) model_->startAllTasks();
    QPointer<TransferListMainWindow> guard(this);
    QTimer::singleShot(kFrozenMs, this, [guard] {
        if (guard) guard->startAllFrozen_ = false;
    });
}

void TransferListMainWindow::onPauseAllBtnClicked() {
    // Asked before the freeze, so a refusal leaves the button free and the next click asks again.
    if (!peerCanPause()) return;
    if (pauseAllFrozen_) {
        ORVO_LOG_INFO(kTag) << "Froze pause all";
        return;
    }
    pauseAllFrozen_ = true;
    if (model_) model_->pauseAllTasks();
    QPointer<TransferListMainWindow> guard(this);
    QTimer::singleShot(kFrozenMs, this, [guard] {
        if (guard) guard->pauseAllFrozen_ = false;
    });
}

void TransferListMainWindow::onClearAllBtnClicked() {
    QPointer<TransferListMainWindow> guard(this);
    showMessageBox(
        this,
        [guard](MessageBoxReturnButtonType answer) {
            // The answer arrives in a callback, by which time the window may be gone. Only
            // kRightBtn1 acts; any other answer leaves the tasks alone.
            if (guard && guard->model_ && answer == kRightBtn1) guard->model_->clearUnfinishedTasks();
        },
        ui_text::kNotice3, ui_text::kCancelAllFileTransfers, ui_text::kOK4, ui_text::kCancel3, QString());
}

void TransferListMainWindow::onRemoveCompletedBtnClicked() {
    QPointer<TransferListMainWindow> guard(this);
    showMessageBox(
        this,
        [guard](MessageBoxReturnButtonType answer) {
            // Same rule as for clear all: nothing is removed unless the answer is kRightBtn1.
            if (guard && guard->model_ && answer == kRightBtn1) guard->model_->removeFinishedTasks();
        },
        ui_text::kNotice3, ui_text::kClearAllCompletedTasks, ui_text::kOK4, ui_text::kCancel3, QString());
}

void TransferListMainWindow::onLeftBtnClicked(int row_index, TransferListDelegate::TableButtonType type) {
    // The signal is queued, so rows may have gone since the click; a row number outside the list
    // is dropped.
    if (!model_ || row_index < 0 || row_index >= model_->rowCount()) return;
    const TransferItem item = model_->taskItem(row_index);
    switch (type) {
        case TransferListDelegate::kOpenLocalFolder: {
            const QString path = model_->localFilePath(row_index);
            const QFileInfo info(path);
            // Stays false both when the file no longer exists and when the system could not open
            // the folder, so the two end in the same message.
            bool opened = false;
            if (info.exists()) {
                ORVO_LOG_INFO(kTag) << "file_transfer_open_local_item requested";
                // absolutePath is the folder without the file name: for /home/a/x.txt it opens
                // /home/a.
                opened = QDesktopServices::openUrl(QUrl::fromLocalFile(info.absolutePath()));
            }
            if (!opened) showToastIn(this, 3, ui_text::kWindowsCantFindThePath);
            break;
        }
        case TransferListDelegate::kRetryFileTransfer:
            // Carries the same four values as a resume; the two differ in the last one, false here
            // and true for kResumeTask.
            Q_EMIT sendRetryTask(item.taskKey, item.type, item.sendPath, item.recvPath, false);
            break;
        case TransferListDelegate::kPauseTask: {
            auto* window = findFileTransferWindow(this);
            if (!window) {
                ORVO_LOG_WARN(kTag) << "main window is null";
                break;
            }
            if (peerCanPause()) model_->pauseTaskRow(row_index);
            break;
        }
        case TransferListDelegate::kResumeTask:
            // Sent as a list with one entry, because the same signal also carries the model's
            // resume requests.
            Q_EMIT sendResumeTask({{item.taskKey, item.type, item.sendPath, item.recvPath, true}});
            break;
        default:
            break;
    }
}

void TransferListMainWindow::onRightBtnClicked(int row_index, TransferListDelegate::TableButtonType type) {
    if (!model_) return;
    // Deleting a record happens at once, while ending a running transfer asks first.
    if (type == TransferListDelegate::kRemoveTask) {
        showToastIn(this, 1, ui_text::kTransferRecordDeleted);
        model_->removeTaskRow(row_index);
    } else if (type == TransferListDelegate::kTerminateFileTransfer) {
        QPointer<TransferListMainWindow> guard(this);
        showMessageBox(
            this,
            [guard, row_index](MessageBoxReturnButtonType answer) {
                // As with the buttons for the whole list, the window and the model are checked
                // again when the answer comes.
                if (guard && guard->model_ && answer == kRightBtn1) guard->model_->terminateTaskRow(row_index);
            },
            ui_text::kNotice3, ui_text::kCancelTheCurrentFileTransfer, ui_text::kOK4, ui_text::kCancel3, QString());
    }
}

}  // namespace client_ui::file_transfer
