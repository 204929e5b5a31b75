// The presenter's headers come first: they carry the client core's signal
// header, which must be read before Qt defines its "emit" keyword.
#include "client_core/terminal/presenter/terminal_management_presenter.h"

#include "client_ui/shell/features/terminal/terminal_main_window.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QRegularExpression>
#include <QStackedLayout>
#include <QSvgRenderer>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "client_core/homepage/homeframe/model/home_frame_requests.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/all_device/main_window_delegate.h"
#include "client_ui/shell/features/terminal/device_terminal_launcher.h"
#include "client_ui/shell/features/terminal/terminal_dialogs.h"
#include "client_ui/shell/features/terminal/terminal_host_registry.h"
#include "client_ui/shell/features/terminal/terminal_session_list_page.h"
#include "client_ui/shell/features/terminal/terminal_state_page.h"
#include "client_ui/shell/features/terminal/terminal_widgets.h"
#include "client_ui/uikit/boxes/message_boxes.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/widgets/windows/message_content_widget.h"

namespace client_ui::terminal {
namespace {

using namespace client::theme;
using terminal_management::TerminalManagementPage;
using terminal_management::TerminalManagementPresenter;

constexpr QSize kWindowSize(680, 480);
constexpr QSize kStateIconSize(100, 100);

QString& helpUrl() {
    static QString url = QStringLiteral("https://www.orvo.example/help/terminal");
    return url;
}

// The limit the presenter enforces, in place of the number the text table
// was written with, so that the notice and the limit always agree.
QString sessionLimitText() {
    QString text = ui_text::kTerminalCreateSessionLimitExceeded;
    return text.replace(QRegularExpression(QStringLiteral("\\d+")),
                        QString::number(TerminalManagementPresenter::kMaxSessions));
}

}  // namespace

void TerminalMainWindow::setHelpUrl(const QString& url) { helpUrl() = url; }

TerminalMainWindow::TerminalMainWindow(std::string deviceId, int platform, TerminalHostRegistry* registry,
                                       QWidget* parent)
    : TerminalMainWindow(deviceId, platform, registry, std::make_unique<TerminalManagementPresenter>(deviceId),
                         parent) {}

TerminalMainWindow::TerminalMainWindow(std::string deviceId, int platform, TerminalHostRegistry* registry,
                                       std::unique_ptr<TerminalManagementPresenter> presenter, QWidget* parent)
    : ui_kit::BasicMainWindow(parent),
      deviceId_(std::move(deviceId)),
      platform_(platform),
      registry_(registry),
      presenter_(std::move(presenter)) {
    initTerminalResources();
    build();
    presenter_->setView(this);
    presenter_->start();
}

TerminalMainWindow::~TerminalMainWindow() {
    presenter_->setView(nullptr);
    presenter_.reset();
}

void TerminalMainWindow::build() {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("TerminalMainWindow"));
    setWindowTitle(ui_text::kTerminalManagementWindowTitle);
    setFixedWindowSize(kWindowSize);
    titleBar_ = new TerminalTitleBar(this);
    setTitleBar(titleBar_);
    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("terminalContent"));
    stack_ = new QStackedLayout(content);
    stack_->setContentsMargins(0, 0, 0, 0);
    statePage_ = new TerminalStatePage(content);
    sessionListPage_ = new TerminalSessionListPage(content);
    stack_->addWidget(statePage_);
    stack_->addWidget(sessionListPage_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(titleBar_, 0);
    layout->addWidget(content, 1);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    setAutoFillBackground(true);

    connect(titleBar_, &TerminalTitleBar::minimizeRequested, this, &QWidget::showMinimized);
    connect(titleBar_, &TerminalTitleBar::closeRequested, this, &QWidget::close);
    connect(statePage_, &TerminalStatePage::primaryActionRequested, this,
            &TerminalMainWindow::onPrimaryActionRequested);
    connect(sessionListPage_, &TerminalSessionListPage::createRequested, this,
            [this] { presenter_->createSession(); });
    connect(sessionListPage_, &TerminalSessionListPage::openRequested, this,
            [this](uint32_t id) { presenter_->openSession(id); });
    connect(sessionListPage_, &TerminalSessionListPage::renameRequested, this,
            [this](uint32_t id) { presenter_->requestRename(id); });
    connect(sessionListPage_, &TerminalSessionListPage::killRequested, this,
            [this](uint32_t id) { presenter_->requestKill(id); });
    if (registry_) {
        connect(registry_, &TerminalHostRegistry::linuxLaunchFailed, this, [this](const QString& deviceId) {
            if (!stopping_ && deviceId == QString::fromStdString(deviceId_)) showTerminalUnavailableError();
        });
    }
}

bool TerminalMainWindow::hasBlockingOverlay() const { return overlay_ && overlay_->isVisible(); }

void TerminalMainWindow::showState(const terminal_management::TerminalManagementViewState& state) {
    lastViewState_ = state;
    syncSessionTitles(state);
    if (state.page != TerminalManagementPage::PageSessions && renameSessionId_ != 0) {
        renameSessionId_ = 0;
        renameDialog_ = nullptr;
        dismissDialogOverlay();
    }
    auto showInfo = [this](const QString& title, const QString& body, const QString& button, const QString& icon) {
        statePage_->showState(title, body, button, icon, kStateIconSize, 24, 700);
        stack_->setCurrentWidget(statePage_);
    };
    auto showSpinner = [this](const QString& text) {
        statePage_->showLoading(text);
        stack_->setCurrentWidget(statePage_);
    };
    switch (state.page) {
        case TerminalManagementPage::PageConnecting:
            showSpinner(ui_text::kTerminalManagementConnecting);
            break;
        case TerminalManagementPage::PagePreparing:
            showSpinner(ui_text::kTerminalManagementPreparingComponent);
            break;
        case TerminalManagementPage::PageLocked:
            showInfo(ui_text::kTerminalManagementLockedTitle, ui_text::kTerminalManagementLockedBody,
                     ui_text::kTerminalManagementLockedAction, QStringLiteral("terminal/device_locked"));
            break;
        case TerminalManagementPage::PageUnlock:
            showInfo(ui_text::kTerminalManagementLockedTitle, ui_text::kTerminalManagementWindowsNotLoggedInBody,
                     ui_text::kTerminalManagementLockedAction, QStringLiteral("terminal/device_locked"));
            break;
        case TerminalManagementPage::PageLocalLogin:
            showInfo(ui_text::kTerminalManagementMacNotLoggedInTitle, ui_text::kTerminalManagementMacNotLoggedInBody,
                     ui_text::kTerminalManagementOpenRemoteControl, QStringLiteral("terminal/device_locked"));
            break;
        case TerminalManagementPage::PageComponentUnavailable:
            showInfo(ui_text::kTerminalManagementComponentUnavailableTitle,
                     ui_text::kTerminalManagementComponentUnavailableBody,
                     ui_text::kTerminalManagementComponentSolution, QStringLiteral("terminal/component_unavailable"));
            break;
        case TerminalManagementPage::PageLoading:
            showSpinner(ui_text::kTerminalManagementLoadSessions);
            break;
        case TerminalManagementPage::PageSessions: {
            const QString name = state.device_name.empty() ? QString(ui_text::kTerminalManagementDeviceNamePlaceholder)
                                                           : QString::fromStdWString(state.device_name);
            sessionListPage_->setSessions(name, static_cast<int>(state.link_status), state.sessions);
            stack_->setCurrentWidget(sessionListPage_);
            break;
        }
        case TerminalManagementPage::PageCheckFailed:
            showInfo(ui_text::kTerminalManagementEnvironmentFailed, QString(), ui_text::kTerminalManagementRetry,
                     QStringLiteral("terminal/component_unavailable"));
            break;
        case TerminalManagementPage::PageConnectionFailed:
            showInfo(ui_text::kTerminalManagementConnectionFailed, QString(), QString(),
                     QStringLiteral("terminal/info"));
            break;
    }
}

void TerminalMainWindow::syncSessionTitles(const terminal_management::TerminalManagementViewState& state) {
    QHash<uint32_t, QString> titles;
    bool pending = false;
    const QString device = QString::fromStdString(deviceId_);
    for (const auto& session : state.sessions) {
        const QString name = QString::fromStdString(session.name);
        const auto cached = sessionTitles_.constFind(session.session_id);
        if (!registry_ || (cached != sessionTitles_.constEnd() && *cached == name)) {
            titles.insert(session.session_id, name);
            continue;
        }
        const bool delivered = registry_->renameSession(device, session.session_id, name);
        if (!pending && !delivered) pending = registry_->hasAttachedHost(device, session.session_id);
        if (delivered) {
            titles.insert(session.session_id, name);
        } else if (cached != sessionTitles_.constEnd()) {
            titles.insert(session.session_id, *cached);
        }
    }
    sessionTitles_ = titles;
    if (pending && !titleSyncScheduled_) {
        titleSyncScheduled_ = true;
        QTimer::singleShot(100, this, [this] {
            titleSyncScheduled_ = false;
            syncSessionTitles(lastViewState_);
        });
    }
}

void TerminalMainWindow::openTerminal(uint32_t sessionId) {
    if (!registry_) return;
    TerminalLaunchRequest request;
    request.deviceId = QString::fromStdString(deviceId_);
    request.platform = platform_;
    request.sessionId = sessionId;
    request.hasSessionId = sessionId != 0;
    request.createNew = sessionId == 0;
    for (const auto& session : lastViewState_.sessions) {
        if (session.session_id == sessionId && sessionId != 0) request.sessionName = QString::fromStdString(session.name);
    }
    switch (launchDeviceTerminal(request, registry_)) {
        case ActivationFailed:
            showErrorBox(ui_text::kOperationFailed, ui_text::kUnableToActivateTheExistingTerminalWindow, QString(),
                         [this] { dismissDialogOverlay(); });
            break;
        case Failed:
            showTerminalUnavailableError();
            break;
        case Started:
        case Activated:
            break;
    }
}

void TerminalMainWindow::showTerminalUnavailableError() {
    showErrorBox(ui_text::kOperationFailed, ui_text::kTheSystemTerminalIsUnavailableOrFailed, QString(),
                 [this] { dismissDialogOverlay(); });
}

void TerminalMainWindow::sessionKilled(uint32_t sessionId) {
    if (registry_) registry_->closeSession(QString::fromStdString(deviceId_), sessionId);
}

void TerminalMainWindow::showRenameDialog(uint32_t sessionId, const std::string& currentName) {
    renameSessionId_ = sessionId;
    auto* dialog = new TerminalRenameDialog;
    dialog->setInitialName(QString::fromStdString(currentName));
    connect(dialog, &TerminalRenameDialog::submitted, this,
            [this](const QString& text) { presenter_->renameSession(renameSessionId_, text.toStdString()); });
    connect(dialog, &TerminalRenameDialog::cancelled, this, [this] { closeRenameDialog(); });
    showDialogOverlay(dialog);
    renameDialog_ = dialog;
}

void TerminalMainWindow::showRenameError(int32_t reason) {
    if (!renameDialog_) return;
    switch (reason) {
        case 0: renameDialog_->setError(ui_text::kTerminalRenameErrorEmpty); break;
        case 1: renameDialog_->setError(ui_text::kTerminalRenameErrorTooLong); break;
        case 2: renameDialog_->setError(ui_text::kTerminalRenameErrorInvalidCharacter); break;
        case 3: renameDialog_->setError(ui_text::kTerminalRenameErrorConflict); break;
        default: renameDialog_->setError(ui_text::kTerminalRenameErrorFailed); break;
    }
}

void TerminalMainWindow::closeRenameDialog() {
    renameSessionId_ = 0;
    // The overlay may hold another dialog by now (the user gave the rename
    // up and opened it): only the rename dialog goes.
    if (renameDialog_) dismissDialogOverlay();
    renameDialog_ = nullptr;
}

void TerminalMainWindow::showKillConfirmation(uint32_t sessionId, const std::string&) {
    killSessionId_ = sessionId;
    auto* dialog = new QFrame;
    dialog->setObjectName(QStringLiteral("terminalKillDialog"));
    dialog->setFixedSize(448, 149);
    dialog->setAttribute(Qt::WA_StyledBackground);
    dialog->setStyleSheet(QStringLiteral("QFrame#terminalKillDialog{background:%1;border-radius:7px;}")
                              .arg(tokenCss(kFillWindowPanel)));
    auto* shadow = new QGraphicsDropShadowEffect(dialog);
    shadow->setBlurRadius(42);
    shadow->setColor(QColor(0, 0, 0, 48));
    shadow->setOffset(0, 8);
    dialog->setGraphicsEffect(shadow);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* content = new QWidget(dialog);
    content->setObjectName(QStringLiteral("terminalKillContent"));
    content->setFixedHeight(68);
    content->setAttribute(Qt::WA_StyledBackground);
    content->setStyleSheet(QStringLiteral("QWidget#terminalKillContent{background:%1;border-top-left-radius:7px;"
                                          "border-top-right-radius:7px;}")
                               .arg(tokenCss(kFillSolidWhite)));
    auto* contentRow = new QHBoxLayout(content);
    contentRow->setContentsMargins(24, 24, 24, 24);
    auto* body = makeTerminalLabel(content, QStringLiteral("terminalKillBody"), kTextBlackAlpha230, 14, 400);
    body->setFixedHeight(20);
    body->setText(ui_text::kTerminalKillDialogBody);
    contentRow->addWidget(body);
    auto* divider = new QFrame(dialog);
    divider->setObjectName(QStringLiteral("terminalKillDivider"));
    divider->setFixedHeight(1);
    divider->setAttribute(Qt::WA_StyledBackground);
    divider->setStyleSheet(
        QStringLiteral("QFrame#terminalKillDivider{background:%1;border:0;}").arg(tokenCss(kBorderBlackAlpha15)));
    auto* footer = new QWidget(dialog);
    footer->setObjectName(QStringLiteral("terminalKillFooter"));
    footer->setFixedHeight(80);
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(24, 24, 24, 24);
    footerRow->setSpacing(8);
    auto* confirm = new ui_kit::TextPushButton(footer);
    confirm->setObjectName(QStringLiteral("terminalKillConfirmButton"));
    confirm->setButtonType(ui_kit::TextPushButton::kPrimary);
    confirm->setFixedSize(196, 32);
    confirm->setText(ui_text::kTerminalKillDialogConfirm);
    auto* cancel = new ui_kit::TextPushButton(footer);
    cancel->setObjectName(QStringLiteral("terminalKillCancelButton"));
    cancel->setButtonType(ui_kit::TextPushButton::kSecondary);
    cancel->setFixedSize(196, 32);
    cancel->setText(ui_text::kCancel);
    footerRow->addWidget(confirm);
    footerRow->addWidget(cancel);
    layout->addWidget(content);
    layout->addWidget(divider);
    layout->addWidget(footer);
    auto* border = new QFrame(dialog);
    border->setObjectName(QStringLiteral("terminalKillBorder"));
    border->setGeometry(0, 0, 448, 149);
    border->setAttribute(Qt::WA_StyledBackground);
    border->setAttribute(Qt::WA_TransparentForMouseEvents);
    border->setStyleSheet(
        QStringLiteral("QFrame#terminalKillBorder{background:transparent;border:1px solid %1;border-radius:7px;}")
            .arg(tokenCss(kBorderGray117Alpha115)));
    border->raise();
    connect(confirm, &QPushButton::clicked, this, [this] {
        const uint32_t id = killSessionId_;
        killSessionId_ = 0;
        dismissDialogOverlay();
        presenter_->killSession(id);
    });
    connect(cancel, &QPushButton::clicked, this, [this] { dismissDialogOverlay(); });
    showDialogOverlay(dialog);
}

void TerminalMainWindow::showPasswordDialog() {
    auto* dialog = new TerminalPasswordDialog(lastViewState_.page == TerminalManagementPage::PageUnlock);
    connect(dialog, &TerminalPasswordDialog::submitted, this, [this](const QString& password) {
        passwordDialog_ = nullptr;
        dismissDialogOverlay();
        statePage_->showLoading(ui_text::kTerminalManagementCheckingLock);
        stack_->setCurrentWidget(statePage_);
        presenter_->unlock(password.toStdString());
    });
    connect(dialog, &TerminalPasswordDialog::cancelled, this, [this] {
        passwordDialog_ = nullptr;
        dismissDialogOverlay();
        showState(lastViewState_);
    });
    showDialogOverlay(dialog);
    passwordDialog_ = dialog;
}

void TerminalMainWindow::showUnlockError(bool wrongPassword) {
    if (!passwordDialog_) showPasswordDialog();
    passwordDialog_->showError(wrongPassword ? ui_text::kTerminalPasswordError
                                             : ui_text::kTerminalPasswordVerifyFailed);
}

void TerminalMainWindow::showUnlockLockedOut() {
    showErrorBox(ui_text::kOperationFailed, ui_text::kTerminalUnlockAttemptsExceeded, ui_text::kTerminalExit, [this] {
        dismissDialogOverlay();
        close();
    });
}

void TerminalMainWindow::showSessionLimitReached() {
    showErrorBox(ui_text::kOperationFailed, sessionLimitText(), QString(), [this] { dismissDialogOverlay(); });
}

void TerminalMainWindow::showConnectionFailed() {
    if (connectionLost_ || stopping_) return;
    connectionLost_ = true;
    if (registry_) registry_->closeWindows(QString::fromStdString(deviceId_));
    showErrorBox(QString(), ui_text::kTerminalConnectionClosed, ui_text::kGotIt, [this] {
        dismissDialogOverlay();
        stopTerminalManagement(false);
        close();
    });
}

void TerminalMainWindow::openRemoteControl() {
    // The device's user is not signed in, so its terminal cannot open: the
    // desktop session lets the user sign in there.
    if (home::IMainWindowDelegate* home = home::mainWindowDelegate()) {
        client_core::homeframe::HomeFrameDeviceControlRequest request;
        request.deviceId = deviceId_;
        request.source = "terminal_mac_not_logged_in";
        home->startHomeControlSession(request);
    }
    close();
}

void TerminalMainWindow::openHelp() { QDesktopServices::openUrl(QUrl(helpUrl())); }

void TerminalMainWindow::showErrorBox(const QString& title, const QString& content, const QString& buttonText,
                                      std::function<void()> done) {
    auto* box = new ui_kit::ErrorMessageBox;
    box->setMessage(title, content);
    if (!buttonText.isEmpty()) box->setButtonText(buttonText);
    box->adjustSize();
    auto* frame = new ui_kit::CommonContentBox(box->size());
    frame->setContentWidget(box, 80);
    connect(box, &ui_kit::ErrorMessageBox::sigCloseWindow, frame, &ui_kit::MessageContentWidget::sigCloseWindow);
    connect(frame, &ui_kit::MessageContentWidget::sigCloseWindow, this, [done = std::move(done)] { done(); });
    showDialogOverlay(frame);
}

void TerminalMainWindow::showExitConfirmation() {
    if (exitConfirmOpen_ || stopping_) return;
    auto* box = new ui_kit::CommandMessageBox;
    box->setMessage(ui_text::kTerminalExitRemoteTitle, ui_text::kTerminalExitRemoteBody, ui_text::kConfirm4, 400);
    box->setLoadingOnConfirm(false);
    box->adjustSize();
    auto* frame = new ui_kit::CommonContentBox(box->size());
    frame->setContentWidget(box, 80);
    connect(box, &ui_kit::CommandMessageBox::sigCloseWindow, frame, &ui_kit::MessageContentWidget::sigCloseWindow);
    connect(box, &ui_kit::CommandMessageBox::sigConfirmClicked, this, [this] {
        dismissDialogOverlay();
        stopTerminalManagement(true);
        close();
    });
    connect(frame, &ui_kit::MessageContentWidget::sigCloseWindow, this, [this] {
        exitConfirmOpen_ = false;
        dismissDialogOverlay();
    });
    showDialogOverlay(frame);
    // After the overlay is up: putting it up clears the flag with the dialog
    // it replaces.
    exitConfirmOpen_ = true;
}

void TerminalMainWindow::onPrimaryActionRequested() {
    switch (lastViewState_.page) {
        case TerminalManagementPage::PageLocked:
        case TerminalManagementPage::PageUnlock:
            showPasswordDialog();
            break;
        case TerminalManagementPage::PageLocalLogin:
            presenter_->openRemoteControl();
            break;
        case TerminalManagementPage::PageComponentUnavailable:
            presenter_->openHelp();
            break;
        case TerminalManagementPage::PageCheckFailed:
            presenter_->retry();
            break;
        default:
            break;
    }
}

void TerminalMainWindow::showDialogOverlay(QWidget* dialog) {
    dismissDialogOverlay();
    sessionListPage_->closeSessionMenu();
    auto* overlay = new QWidget(this);
    overlay->setObjectName(QStringLiteral("terminalDialogOverlay"));
    overlay->setGeometry(rect());
    overlay->setAttribute(Qt::WA_StyledBackground);
    overlay->setStyleSheet(
        QStringLiteral("QWidget#terminalDialogOverlay{background:%1;}").arg(tokenCss(kBorderBlackAlpha77)));
    auto* layout = new QVBoxLayout(overlay);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(dialog, 0, Qt::AlignCenter);
    overlay_ = overlay;
    overlay->show();
    overlay->raise();
}

void TerminalMainWindow::dismissDialogOverlay() {
    if (overlay_) {
        overlay_->hide();
        // Out of the window at once: the dialog may be the caller's sender,
        // so it is deleted later, but it is no longer this window's.
        overlay_->setParent(nullptr);
        overlay_->deleteLater();
        overlay_ = nullptr;
    }
    passwordDialog_ = nullptr;
    renameDialog_ = nullptr;
    // The exit question may be the dialog just removed (another dialog can
    // take its place); a flag left set would make the close button mute.
    exitConfirmOpen_ = false;
}

void TerminalMainWindow::stopTerminalManagement(bool closeHostWindows) {
    if (stopping_) return;
    stopping_ = true;
    presenter_->stop();
    if (registry_) registry_->closeDevice(QString::fromStdString(deviceId_), closeHostWindows && !connectionLost_);
}

void TerminalMainWindow::closeEvent(QCloseEvent* event) {
    if (stopping_) {
        QWidget::closeEvent(event);
        return;
    }
    if (connectionLost_) {
        stopTerminalManagement(false);
        QWidget::closeEvent(event);
        return;
    }
    if (registry_ && registry_->hostCount(QString::fromStdString(deviceId_)) != 0) {
        event->ignore();
        showExitConfirmation();
        return;
    }
    stopTerminalManagement(true);
    QWidget::closeEvent(event);
}

void TerminalMainWindow::paintEvent(QPaintEvent* event) {
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        painter.setOpacity(0.2);
        QSvgRenderer background(QStringLiteral(":/terminal/background.svg"));
        background.render(&painter, QRectF(0, 0, 680, 200));
    }
    ui_kit::BasicMainWindow::paintEvent(event);
}

}  // namespace client_ui::terminal
