/*
 * Runs one device's file-transfer window from connecting to closing. It owns the presenter and
 * registers itself as its view, so connection, upgrade and task events arrive as method calls and
 * become page changes, prompts, toasts or forwards to the content page. The stack moves one way,
 * from loading to content, once a connection exists. Every new prompt first closes the earlier one
 * through closePrompts, and terminated_ and notControllableShown_ mark that a final dialog has
 * taken over. Closing passes through closeEvent, and deletion follows, so callbacks that run later
 * hold a guarded pointer and check it.
 */
#include "client_ui/shell/features/file_transfer/file_transfer_main_window.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QHostInfo>
#include <QStackedWidget>
#include <QTimer>
#include <QWindow>

#include "client_core/config/config_store.h"
#include "client_core/file_transfer/presenter/file_transfer_presenter.h"
#include "client_core/main/client_core.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/file_transfer/element/message_box_window.h"
#include "client_ui/shell/features/file_transfer/file_transfer_content_window.h"
#include "client_ui/shell/features/file_transfer/file_transfer_title.h"
#include "client_ui/shell/features/file_transfer/home_file_transfer_window_manager.h"
#include "client_ui/shell/features/file_transfer/loading_widget/loading_widget.h"
#include "client_ui/uikit/boxes/message_boxes.h"
#include "client_ui/uikit/controls/toast_widget.h"
#include "client_ui/uikit/controls/upgrade_loading_widget.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/widgets/windows/global_message_frame.h"
#include "client_ui/uikit/widgets/windows/message_content_widget.h"
#include "shared/reporting/reporting_runtime.h"
#include "utils/log/log_line.h"
#include "utils/string/time_utils.h"

// The window's pictures live in this static library: the call below keeps
// their registration in every program that opens the window.
static void registerFileTransferResources() { Q_INIT_RESOURCE(file_transfer); }

namespace client_ui::file_transfer {
namespace {

constexpr const char* kTag = "Client.Transfer";
constexpr const char* kVersion = "V5.0.42";
// These match the order in which pages are added to the stack: the loading page in the
// constructor, the content page on first connection. A page inserted ahead of them would break
// showRightPage.
constexpr int kPageLoading = 0;
constexpr int kPageContent = 1;
const QSize kWindowSize(962, 616);

// Yields nothing when the client core or its config store is not there, so callers have to cope
// with missing preferences rather than assume defaults.
std::optional<client_core::config::FileTransferWindowPreferences> preferences() {
    auto* core = client_core::ClientCore::instance();
    if (!core || !core->configStore()) return std::nullopt;
    return core->configStore()->fileTransferWindowPreferences();
}

}  // namespace

FileTransferMainWindow::FileTransferMainWindow(const QString& deviceId, const std::string& source, QWidget* parent)
    : ui_kit::BasicMainWindow(parent), m_controlledDeviceId(deviceId), source_(source) {
    // A function-local static runs its initializer once per process, at the first window. The
    // macro behind it must be expanded outside any namespace, which is why it is wrapped in a
    // global function.
    static const bool resourcesRegistered = [] {
        registerFileTransferResources();
        return true;
    }();
    (void)resourcesRegistered;
    presenter_ = std::make_shared<::file_transfer::FileTransferPresenter>(deviceId.toStdString());
    // The presenter receives a plain pointer to this window, so the destructor has to take it back
    // before the object goes.
    presenter_->setView(this);
    // The presenter may already be connected when the window opens. This value then decides which
    // page showRightPage picks and which branch ends the constructor.
    connected_ = presenter_->isPbConnected();
    localDeviceName_ = QHostInfo::localHostName();
    peerDeviceName_ = QString::fromStdString(presenter_->deviceName());
    // An unnamed device is shown by its id, both in the window title and above the remote pane.
    if (peerDeviceName_.isEmpty()) peerDeviceName_ = deviceId;

    resize(kWindowSize);
    setMinimumSize(kWindowSize);
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    titleWidget_ = new FileTransferTitle(this);
    titleWidget_->setObjectName(QStringLiteral("titleWidget"));
    titleWidget_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    titleWidget_->setFixedHeight(32);
    stackedWidget_ = new QStackedWidget(this);
    stackedWidget_->setObjectName(QStringLiteral("stackedWidget"));
    layout->addWidget(titleWidget_);
    layout->addWidget(stackedWidget_, 1);
    setWindowTitle(peerDeviceName_);
    setObjectName(QStringLiteral("FileTransferMainWindow"));
    setTitleBar(titleWidget_);
    // A closed window is destroyed, not hidden. Code that runs after close() or from a timer must
    // not assume that the object still exists.
    setAttribute(Qt::WA_DeleteOnClose);

    // Queued because the signal is emitted from inside a message box's answer; the window closes
    // once that handler has returned.
    connect(this, &FileTransferMainWindow::sendCloseWindow, this, &QWidget::close, Qt::QueuedConnection);
    connect(titleWidget_, &FileTransferTitle::sendMinBtnClicked, this, &FileTransferMainWindow::onMinBtnClicked);
    connect(titleWidget_, &FileTransferTitle::sendCloseBtnClicked, this, &FileTransferMainWindow::onCloseBtnClicked);
    connect(titleWidget_, &FileTransferTitle::sendRestoreBtnClicked, this,
            &FileTransferMainWindow::onRestoreBtnClicked);
    connect(titleWidget_, &FileTransferTitle::sendMaxBtnClicked, this, &FileTransferMainWindow::onMaxBtnClicked);

    loadingWidget_ = new LoadingWidget(stackedWidget_);
    loadingWidget_->setObjectName(QStringLiteral("FileTransferLoadingWidget"));
    stackedWidget_->addWidget(loadingWidget_);
    // Needs the stack and the loading widget, so it comes after both. With a live connection it
    // goes straight to the content page.
    showRightPage();
    refreshIconCache(devicePixelRatioF());
    registerTitleBarWidgets(reinterpret_cast<QWidget*>(titleWidget_->titleLabel()));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ui_kit::themeColor(client::theme::kFillPanelBackground));
    setPalette(pal);
    setAutoFillBackground(true);

    shared::reporting::ReportFields click;
    click.add("zrb_source", source_);
    shared::reporting::reportFields("click_files_transfer", std::move(click));
    ORVO_LOG_INFO(kTag) << "report: click_files_transfer" << ", source:" << source_;
    if (connected_) {
        checkResumableFeature();
    } else {
        // Starts the waiting time that reportStart later ends. A window that opens already
        // connected has no wait to measure and skips both events.
        reportEnter();
    }
}

FileTransferMainWindow::~FileTransferMainWindow() {
    // Detaching comes first, so the presenter has no view to call while the steps below take the
    // window apart.
    if (presenter_) presenter_->setView(nullptr);
    // The content page is a child widget and is destroyed only after this body ends, so its
    // heights can still be read here.
    if (contentWindow_) contentWindow_->saveSplitterRatio(m_controlledDeviceId);
    // Does nothing if the connection came through, as the pending flag is cleared by then.
    // Otherwise it records that the window went away without connecting.
    reportStart(false);
    closePrompts();
    if (toast_) {
        toast_->closeToast();
        delete toast_;
    }
    presenter_.reset();
}

void FileTransferMainWindow::showEvent(QShowEvent* event) {
    ui_kit::BasicMainWindow::showEvent(event);
    // The native window handle is not available in the constructor, so its state signal is
    // connected at the first show. The flag keeps later shows from adding further connections,
    // which would run the handler several times per change.
    if (!iconsRefreshed_ && windowHandle()) {
        iconsRefreshed_ = true;
        connect(windowHandle(), &QWindow::windowStateChanged, this, &FileTransferMainWindow::onWindowStateChanged);
    }
}

void FileTransferMainWindow::openFileTransferSession(bool forceCleanRoom, int refreshRate) {
    if (!presenter_) {
        ORVO_LOG_WARN(kTag) << "openFileTransferSession failed, presenter is empty";
        return;
    }
    presenter_->startSession(forceCleanRoom, refreshRate, source_);
}

void FileTransferMainWindow::showRightPage() {
    if (terminated_) return;
    // A reconnection ends here, so the content page is neither rebuilt nor initialized a second
    // time and keeps its rows.
    if (stackedWidget_->currentIndex() == kPageContent) {
        ORVO_LOG_INFO(kTag) << "current stack is FTP";
        return;
    }
    if (!connected_) {
        stackedWidget_->setCurrentIndex(kPageLoading);
        return;
    }
    if (!contentWindow_) {
        // Built on the first connection only. Before that contentWindow_ is null, which is why the
        // methods that use it test it.
        contentWindow_ = new FileTransferContentWindow(this);
        contentWindow_->setObjectName(QStringLiteral("FileTransferContentWindow"));
        stackedWidget_->addWidget(contentWindow_);
    }
    stackedWidget_->setCurrentIndex(kPageContent);
    QPointer<FileTransferMainWindow> guard(this);
    // Waiting for the event loop gives pending layout work a chance to size the new page;
    // initialize restores the splitter from the page's height and would otherwise find too little
    // of it.
    QTimer::singleShot(0, this, [guard] {
        if (!guard || !guard->contentWindow_) return;
        guard->loadingWidget_->stopLoading();
        guard->contentWindow_->initialize(guard->localDeviceName_, guard->m_controlledDeviceId,
                                          guard->peerDeviceName_, guard->presenter_);
    });
}

// --- View operations ---

void FileTransferMainWindow::onReportErrorInfo(const ReportErrorInfo& info) {
    ORVO_LOG_INFO(kTag) << "error:" << info.errorCode;
}

void FileTransferMainWindow::onPbConnected() {
    ORVO_LOG_INFO(kTag) << "pb connected";
    // Set before showRightPage, which reads it to choose the page. On a reconnection reportStart
    // does nothing, since it sends once per reportEnter.
    connected_ = true;
    reportStart(true);
    showRightPage();
    // A visible panel means that this connection follows the device's upgrade. The tasks stopped
    // in onControlledUpgradeStarted are now taken up again.
    if (upgradePanel_ && upgradePanel_->isVisible()) {
        upgradePanel_->stopAndHide();
        if (contentWindow_) contentWindow_->resumeInterruptedTasks();
    }
    if (presenter_) presenter_->requestSystemMetrics();
    checkResumableFeature();
}

void FileTransferMainWindow::onConnectionStepNotice(std::int32_t step) {
    ORVO_LOG_INFO(kTag) << "stepNotice:" << step;
    loadingWidget_->setStep(step);
}

void FileTransferMainWindow::onNotifyConnectedError(const NotifyConnectedError& error) {
    ORVO_LOG_INFO(kTag) << "[event] " << ", id_: " << error.deviceId << ", error_code_: " << error.code
                        << ", fromType" << 1;
    showNotControllableBox();
}

void FileTransferMainWindow::onConnectErrorMessage(const ConnectErrorMessage& error) {
    ORVO_LOG_INFO(kTag) << "error code:" << error.code;
    // Kept for reportStart, which sends it as the failure code if the window closes without having
    // connected.
    lastErrorCode_ = error.code;
    showDisconnectMessageBox();
}

void FileTransferMainWindow::onDeviceDisconnected() { showDisconnectMessageBox(); }

void FileTransferMainWindow::onControlledUpgradeStarted() {
    const bool sessionWindow = hasSessionWindowFor(m_controlledDeviceId);
    ORVO_LOG_INFO(kTag) << "server start upgrade. exist_video_window:" << (sessionWindow ? 1 : 0)
                        << " m_controlledDeviceId:" << m_controlledDeviceId.toStdString();
    // When a session window for the same device is open, this one gives way and closes. Otherwise
    // it stays and waits for the device to come back.
    if (sessionWindow) {
        close();
        return;
    }
    if (toast_) {
        toast_->closeToast();
        delete toast_;
    }
    closePrompts();
    // Prompts are closed and tasks stopped before the panel covers the window. onPbConnected later
    // resumes the interrupted ones.
    if (presenter_) presenter_->stopAllTasks();
    // The panel is created once and shown again for a further upgrade.
    if (!upgradePanel_) upgradePanel_ = new ui_kit::UpgradeLoadingWidget(this, false);
    upgradePanel_->resize(width(), height());
    upgradePanel_->move(0, 36);
    upgradePanel_->show();
    upgradePanel_->raise();
    upgradePanel_->activateWindow();
    upgradePanel_->startCountdown(isMaximized());
}

void FileTransferMainWindow::onControlledUpgradeDownloaded() {
    ORVO_LOG_INFO(kTag) << "acquire update start";
    // The button on this toast ends in onToastBtnClicked, which hands the click to the presenter.
    // The toast is given ten seconds.
    showToast(4, ui_text::kTheHostDeviceWillCompleteUpdatingAnd, ui_text::kNotUpdated, 10);
}

void FileTransferMainWindow::onSystemMetrics(const SystemMetricsData& metrics) {
    // Only the value 1 leads to the dialog and ends the session; 0, 2 or any other value leaves
    // the window alone.
    if (metrics.controlAllowed != 1) return;
    ORVO_LOG_INFO(kTag) << "[FT] system_metrics: controllable=false, show not controllable dialog";
    showNotControllableBox();
}

void FileTransferMainWindow::onControlledUpgradeResult(std::int32_t result) {
    ORVO_LOG_INFO(kTag) << "result:" << result;
    // A result matters only while the upgrade panel is up; without it there is no stage to show.
    if (upgradePanel_ && upgradePanel_->isVisible()) upgradePanel_->showStage(result);
}

void FileTransferMainWindow::onTaskStateChanged(const ::file_transfer::TaskStateChange& event) {
    // Events that arrive before the first connection are dropped, because there is no list yet to
    // hold their rows.
    if (contentWindow_) contentWindow_->onTaskStateChanged(event, std::string());
}

void FileTransferMainWindow::onTaskProgressChanged(const ::file_transfer::TaskProgressChange& event) {
    if (contentWindow_) contentWindow_->onTaskProgressChanged(event);
}

// The flag only selects the body text. Both variants offer the same action, which runs after the
// box's click has been handled and checks the presenter again.
void FileTransferMainWindow::showFileAccessNotice(bool denied) {
    QPointer<FileTransferMainWindow> guard(this);
    showCommandBox(ui_text::kUnableToAccessThisFilePath,
                   denied ? ui_text::kTheControlledDeviceDoesNotHaveAccess
                          : ui_text::kTheControlledDeviceDoesNotHaveAccess2,
                   ui_text::kEnterDesktop, ui_text::kGotIt4, true, [guard] {
                       if (guard && guard->presenter_) guard->presenter_->requestDesktopControl();
                   });
}

// --- Resumable transfers ---

void FileTransferMainWindow::checkResumableFeature() {
    // The value is remembered per device group, and 1 or more means that the prompt was already
    // shown. It is written as soon as the box is up, not when it is answered, so postponing counts
    // too. Without preferences the value reads as 0 and the prompt comes back at the next check.
    auto prefs = preferences();
    const int value = prefs ? prefs->updateWindFeature(deviceGroup().toStdString()) : 0;
    ORVO_LOG_INFO(kTag) << "update_wind_feature:" << value;
    if (value >= 1) return;
    if (!supportResumableTransfer(ui_text::kClientDeviceSystemIsOutdated2, ui_text::kUpdateTheClientDeviceToEnablePausing) &&
        prefs) {
        prefs->setUpdateWindFeature(deviceGroup().toStdString(), 1);
    }
}

// Returns at once with the presenter's answer; the upgrade prompt is still open at that point, so
// false says nothing about the user's choice. Without a presenter the result is also false, but no
// prompt appears.
bool FileTransferMainWindow::supportResumableTransfer(const QString& title, const QString& content) {
    if (!presenter_) {
        ORVO_LOG_WARN(kTag) << "file transfer presenter is empty";
        return false;
    }
    const bool supported = presenter_->supportResumableTransfer();
    if (!supported) {
        QPointer<FileTransferMainWindow> guard(this);
        showMessageBox(
            [guard](MessageBoxReturnButtonType answer) {
                if (!guard || !guard->presenter_) return;
                // The presenter hears about both answers: true for the update button, false for
                // any other. The download toast follows only the first.
                guard->presenter_->requestPeerUpgrade(answer == kRightBtn1, ReleaseTriggerScene::kFunction);
                if (answer == kRightBtn1) {
                    guard->showToast(0, ui_text::kControlledClientIsDownloadingTheUpdatePlease, QString(), 3);
                }
            },
            title, content, ui_text::kUpdateNow6, ui_text::kLater4, QString());
    }
    ORVO_LOG_INFO(kTag) << "support:" << (supported ? 1 : 0);
    return supported;
}

// --- Disconnection and errors ---

void FileTransferMainWindow::showDisconnectMessageBox() {
    QPointer<FileTransferMainWindow> guard(this);
    // Deferred so that the session is not closed from inside the presenter callback that reported
    // the loss. The check below is made in here for the same reason: a not-controllable dialog
    // opened in the meantime still takes precedence.
    QTimer::singleShot(0, this, [guard] {
        if (!guard) return;
        if (guard->notControllableShown_) {
            ORVO_LOG_INFO(kTag) << "[FT] skip disconnect dialog, not controllable dialog already shown";
            return;
        }
        // Set before anything is closed, so an answer still under way from an earlier prompt is
        // ignored and no new prompt can open.
        guard->terminated_ = true;
        if (guard->presenter_) guard->presenter_->closeSession();
        guard->closePrompts();
        // Created directly because openMessageBox returns null once terminated_ is set.
        auto* box = new MessageBoxWindow(guard);
        guard->messageBox_ = box;
        connect(guard.data(), &FileTransferMainWindow::sendResized, box, &MessageBoxWindow::onMainWindowResized);
        // Queued, as the slot closes this very box and then the window; both wait until the box
        // has finished emitting.
        connect(box, &MessageBoxWindow::sendClose, guard.data(),
                &FileTransferMainWindow::onDisconnectMessageBoxOkBtnClicked, Qt::QueuedConnection);
        box->setTitle(ui_text::kNotice);
        box->setContent(ui_text::kConnectionToRemoteDeviceLostExitAnd);
        box->setButtonTexts(ui_text::kOK4, QString(), QString());
        box->setGeometry(0, 0, guard->width(), guard->height());
        box->show();
        box->raise();
        box->activateWindow();
    });
}

void FileTransferMainWindow::onDisconnectMessageBoxOkBtnClicked() {
    closePrompts();
    // This leads to closeEvent, which calls closeSession again, so on this path the presenter gets
    // that call twice.
    close();
}

void FileTransferMainWindow::showNotControllableBox() {
    // Whichever final dialog comes first wins. After a disconnection this one is not shown, and
    // once this one is up the disconnection prompt stays away.
    if (notControllableShown_ || terminated_) {
        ORVO_LOG_INFO(kTag) << "[FT] skip not controllable dialog, already shown=" << (notControllableShown_ ? 1 : 0)
                            << ", terminated=" << (terminated_ ? 1 : 0);
        return;
    }
    // Set before closeSession, so a disconnection reported as a result does not put a second
    // dialog on top.
    notControllableShown_ = true;
    // Tasks are stopped before the session they run over is closed. History is saved afterwards,
    // from the list as it stands once the stop has been requested.
    if (contentWindow_) contentWindow_->stopAllTasks();
    if (presenter_) presenter_->closeSession();
    if (contentWindow_) contentWindow_->saveHistory(m_controlledDeviceId);
    closePrompts();
    auto* errorBox = new ui_kit::ErrorMessageBox();
    errorBox->setMessage(QString(), ui_text::kRemoteConnectionLostRetry);
    errorBox_ = new ui_kit::CommonContentBox(errorBox->size());
    errorBox_->setContentWidget(errorBox, 80);
    connect(errorBox, &ui_kit::ErrorMessageBox::sigCloseWindow, errorBox_.data(),
            &ui_kit::MessageContentWidget::sigCloseWindow);
    errorFrame_ = new ui_kit::GlobalMessageFrame(false, false, size(), this);
    // Dismissing the frame closes the whole window, since nothing more can be done in this
    // session.
    connect(errorFrame_.data(), &ui_kit::GlobalMessageFrame::sigCloseWindow, this, &QWidget::close);
    connect(this, &FileTransferMainWindow::sendResized, errorFrame_.data(), [this](const QSize& newSize) {
        if (!errorFrame_ || !errorBox_) return;
        // The previous resize left the frame pinned to a fixed size. This value is Qt's maximum
        // widget size and lifts that limit; otherwise setGeometry would be held to the old size.
        errorFrame_->setFixedSize(16777215, 16777215);
        errorFrame_->setGeometry(0, 0, newSize.width(), newSize.height());
        errorFrame_->setFixedSize(newSize);
        // Centres the box: in a frame 962 wide, a box 400 wide starts at 281. When the frame is
        // smaller than the box, the lower bound of 0 keeps its top left corner in view.
        errorBox_->move(std::max(0, (errorFrame_->width() - errorBox_->width()) / 2),
                        std::max(0, (errorFrame_->height() - errorBox_->height()) / 2));
    });
    errorFrame_->setContentWidget(errorBox_, true, false);
}

void FileTransferMainWindow::showCommandBox(const QString& title, const QString& content, const QString& confirmText,
                                            const QString& cancelText, bool withIcon,
                                            std::function<void()> confirmAction) {
    // After termination the request is dropped silently and confirmAction never runs.
    if (terminated_) return;
    closePrompts();
    auto* box = new ui_kit::CommandMessageBox();
    box->setLoadingOnConfirm(false);
    box->setMessage(title, content, confirmText, withIcon ? 348 : 400);
    box->setCancelText(cancelText);
    if (withIcon) {
        box->setIcon(QStringLiteral("common/message_box/warning_icon"));
        box->showIcon(true, false);
    }
    QPointer<FileTransferMainWindow> guard(this);
    connect(box, &ui_kit::CommandMessageBox::sigConfirmClicked, this, [guard, confirmAction] {
        if (!guard || guard->terminated_) return;
        // The action may open another prompt or close the window, so it runs after the box has
        // finished handling its own click. Both conditions are tested again, because the window
        // can go or the session can end in between.
        QTimer::singleShot(0, guard.data(), [guard, confirmAction] {
            if (guard && !guard->terminated_) confirmAction();
        });
    });
    commandBox_ = new ui_kit::CommonContentBox(box->size());
    commandBox_->setContentWidget(box, 80);
    connect(box, &ui_kit::CommandMessageBox::sigCloseWindow, commandBox_.data(),
            &ui_kit::MessageContentWidget::sigCloseWindow);
    commandFrame_ = new ui_kit::GlobalMessageFrame(false, false, size(), this);
    activateWindow();
    commandFrame_->setContentWidget(commandBox_, true, false);
}

// --- Prompts and toasts ---

// A prompt may be replaced from inside its own answer (the answer opens the
// next prompt), so it is deleted once control is back in the event loop.
void FileTransferMainWindow::closePrompts() {
    // The pointers are cleared at once although the objects live until the event loop runs, so a
    // second call in the same turn finds nothing left to close.
    if (messageBox_) {
        messageBox_->closeWithoutReturn();
        messageBox_->deleteLater();
        messageBox_ = nullptr;
    }
    if (conflictBox_) {
        conflictBox_->closeWithoutReturn();
        conflictBox_->deleteLater();
        conflictBox_ = nullptr;
    }
    // The command box is shown inside this frame, so the two pointers are dropped together. The
    // error frame from showNotControllableBox is not touched here and stays up through later
    // calls.
    if (commandFrame_) commandFrame_->closeFrame();
    commandFrame_ = nullptr;
    commandBox_ = nullptr;
}

// Keeps one toast at a time: the earlier one is removed before the new one is built. The kind is
// cast to the toast type unchecked, so callers must pass a value that the enumeration has.
void FileTransferMainWindow::showToast(int kind, const QString& text, const QString& buttonText, int seconds) {
    if (toast_) {
        toast_->closeToast();
        delete toast_;
    }
    toast_ = new ui_kit::ToastWidget(static_cast<ui_kit::ToastType>(kind), text, buttonText, QPoint(-1, 80), false,
                                     this);
    connect(toast_.data(), &ui_kit::ToastWidget::sendBtnClicked, this, &FileTransferMainWindow::onToastBtnClicked);
    toast_->showToast(seconds);
}

// Once the session ended, the disconnection prompt is the last word: a later
// prompt neither shows nor takes its place (the window would stay open with
// nothing to close it by).
MessageBoxWindow* FileTransferMainWindow::openMessageBox() {
    if (terminated_) return nullptr;
    closePrompts();
    auto* box = new MessageBoxWindow(this);
    messageBox_ = box;
    // The box covers the whole window, so it has to follow every resize.
    connect(this, &FileTransferMainWindow::sendResized, box, &MessageBoxWindow::onMainWindowResized);
    return box;
}

// Returns before the user answers. The callback is not called at all if the session has already
// ended or ends while the box is open, so callers cannot count on an answer.
void FileTransferMainWindow::showMessageBox(MessageBoxCallback callback, const QString& title, const QString& content,
                                            const QString& button1, const QString& button2, const QString& button3) {
    MessageBoxWindow* box = openMessageBox();
    if (!box) return;
    QPointer<FileTransferMainWindow> guard(this);
    connect(box, &MessageBoxWindow::sendReturnBtnClicked, this,
            [guard, callback](MessageBoxReturnButtonType answer) {
                if (!guard) return;
                // Covers a connection lost between opening the box and answering it: the answer is
                // logged and dropped instead of acting on a closed session.
                if (guard->terminated_) {
                    ORVO_LOG_INFO(kTag) << "File transfer has terminate";
                    return;
                }
                if (callback) callback(answer);
            });
    box->setTitle(title);
    box->setContent(content);
    box->setButtonTexts(button1, button2, button3);
    box->setGeometry(0, 0, width(), height());
    box->show();
    box->raise();
    box->activateWindow();
}

void FileTransferMainWindow::showConflictBox(ConflictBoxCallback callback, const QStringList& names) {
    // A refusal does not call the callback, so whatever waits for the answer simply does not go
    // ahead.
    if (terminated_ || names.isEmpty()) return;
    closePrompts();
    auto* box = new MultiMessageBoxWindow(this);
    conflictBox_ = box;
    connect(this, &FileTransferMainWindow::sendResized, box, &MultiMessageBoxWindow::onMainWindowResized);
    QPointer<FileTransferMainWindow> guard(this);
    // Delivers a list of actions rather than a single button, and is dropped after termination
    // just like a message box answer.
    connect(box, &MultiMessageBoxWindow::sendReturnBtnClicked, this, [guard, callback](const QVector<int>& actions) {
        if (!guard) return;
        if (guard->terminated_) {
            ORVO_LOG_INFO(kTag) << "File transfer has terminate";
            return;
        }
        if (callback) callback(actions);
    });
    box->setFileNames(names);
    box->setGeometry(0, 0, width(), height());
    box->show();
    box->raise();
    box->activateWindow();
}

void FileTransferMainWindow::onToastBtnClicked() {
    ORVO_LOG_INFO(kTag) << "on toast btn clicked";
    if (presenter_) {
        ORVO_LOG_INFO(kTag) << "stop acquire update";
        presenter_->onToastBtnClicked();
    }
}

// --- Closing and window state ---

void FileTransferMainWindow::onCloseBtnClicked() {
    // Asks only while a transfer is running. After termination it must close directly, because
    // showMessageBox would refuse to open and the button would do nothing.
    if (!contentWindow_ || !contentWindow_->hasTransferringTask() || terminated_) {
        close();
        return;
    }
    QPointer<FileTransferMainWindow> guard(this);
    showMessageBox(
        [guard](MessageBoxReturnButtonType answer) {
            // Emits the signal instead of calling close(), so that the queued connection made in
            // the constructor closes the window after this answer has been handled.
            if (guard && answer == kRightBtn1) Q_EMIT guard->sendCloseWindow();
        },
        ui_text::kNotice, ui_text::kExitingWillInterruptOngoingTransfersLeaveFile, ui_text::kConfirm3,
        ui_text::kCancel3, QString());
}

void FileTransferMainWindow::closeEvent(QCloseEvent* event) {
    // The title bar, the disconnection prompt and the error frame all end here, so the session is
    // closed and history saved on each of these ways out.
    if (presenter_) presenter_->closeSession();
    if (contentWindow_) contentWindow_->saveHistory(m_controlledDeviceId);
    event->accept();
    // Sent while the window is still complete. Receivers should not keep the pointer, as deletion
    // follows the close.
    Q_EMIT windowClosing(this);
}

void FileTransferMainWindow::onMinBtnClicked() { showMinimized(); }
void FileTransferMainWindow::onMaxBtnClicked() { showMaximized(); }
void FileTransferMainWindow::onRestoreBtnClicked() { showNormal(); }

void FileTransferMainWindow::onWindowStateChanged(Qt::WindowState window_state) {
    // Driven by the native window's state rather than by the buttons, so the title bar also
    // follows when the system maximizes or restores the window.
    titleWidget_->setMaximized(window_state & Qt::WindowMaximized);
}

void FileTransferMainWindow::resizeEvent(QResizeEvent* event) {
    // Overlays take the new size from the signal's argument, which is how they keep covering the
    // window.
    Q_EMIT sendResized(event->size());
    ui_kit::BasicMainWindow::resizeEvent(event);
}

// --- Usage events ---

void FileTransferMainWindow::reportEnter() {
    // Opens a pair of events: this flag and the time below are what reportStart needs to send its
    // half.
    startReportPending_ = true;
    enterTimeMs_ = utils::currentTimeMillis();
    shared::reporting::ReportFields fields;
    fields.add("content_string", std::string());
    fields.add("state_string", kVersion);
    fields.add("content3_string", std::string());
    shared::reporting::reportFields("event_files_control_enter", std::move(fields));
    ORVO_LOG_INFO(kTag) << "report: event_files_control_enter, sourceId:";
}

void FileTransferMainWindow::reportStart(bool success) {
    // At most one start event follows each enter event. The first caller decides the outcome:
    // onPbConnected with success, or the destructor with failure.
    if (!startReportPending_) return;
    startReportPending_ = false;
    // Milliseconds become seconds: entering at 10000 and starting at 12500 gives 2.5.
    const double duration = static_cast<double>(utils::currentTimeMillis() - enterTimeMs_) / 1000.0;
    shared::reporting::ReportFields fields;
    fields.add("state", success ? 1 : 0);
    fields.add("content_string", std::string());
    fields.add("state_string", kVersion);
    fields.add("duration", duration);
    // A failure carries the last code from onConnectErrorMessage, a success carries 0. The stored
    // code is reset to -1 after sending.
    fields.add("type_num", success ? 0 : lastErrorCode_);
    fields.add("type_string", success ? std::string() : std::string("unknown"));
    fields.add("content3_string", std::string());
    shared::reporting::reportFields("event_files_control_start", std::move(fields));
    ORVO_LOG_INFO(kTag) << "report: event_files_control_start" << ", success:" << (success ? 1 : 0)
                        << ", duration:" << duration << ", sourceId:";
    lastErrorCode_ = -1;
}

}  // namespace client_ui::file_transfer
