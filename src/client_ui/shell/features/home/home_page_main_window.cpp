#include "client_ui/shell/features/home/home_page_main_window.h"

#include <QDateTime>
#include <QEvent>
#include <QWindowStateChangeEvent>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>
#include <QVariant>
#include <QWindow>

#include "client_core/config/config_store.h"
#include "client_core/login/model/login_model.h"
#include "client_core/login/presenter/login_presenter.h"
#include "client_core/main/client_core.h"
#include "client_core/upgrade/coordinator/upgrade_coordinator.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/home/help_menu_view.h"
#include "client_ui/shell/features/home/message_center_host.h"
#include "client_ui/shell/features/home/home_account_view.h"
#include "client_ui/shell/features/home/home_message_boxes.h"
#include "client_ui/shell/features/home/home_page_assembler.h"
#include "client_ui/shell/features/home/home_page_content.h"
#include "client_ui/shell/features/home/home_page_title.h"
#include "client_ui/shell/features/home/user_login_message_box.h"
#include "client_ui/shell/features/login/new_ui/new_login_main_window.h"
#include "client_ui/shell/features/upgrade/upgrade_prompt_widget.h"
#include "client_ui/uikit/widgets/windows/global_message_frame.h"
#include "client_ui/uikit/widgets/windows/message_content_widget.h"
#include "shared/reporting/reporting_runtime.h"
#include "utils/log/log_line.h"

namespace client_ui::home {
namespace {

constexpr const char* kTag = "Client.Home";
constexpr const char* kFrameNameProperty = "FrameName";
constexpr int kSignedInUser = 2;

client_core::config::ConfigStore* configStore() {
    auto* core = client_core::ClientCore::instance();
    return core ? core->configStore() : nullptr;
}

}  // namespace

HomePageMainWindow::HomePageMainWindow(QWidget* parent) : ui_kit::BasicMainWindow(parent) {
    setFixedWindowSize(QSize(920, 680));
    setObjectName(QStringLiteral("HomePageMainWindow"));
    setStyleSheet(QStringLiteral("#HomePageMainWindow{background-color:@ThemeColor(kFillWindowPanel)}"));
    setWindowTitle(ui_text::kKerrowin);
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(this);
    layout->setAlignment(Qt::AlignTop);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    content_ = new HomePageContent(this);
    content_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    titleBar_ = new HomePageTitle(this);
    titleBar_->setFixedSize(920, 48);
    titleBar_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setTitleBar(titleBar_);
    registerTitleBarWidgets(titleBar_->logoWidget());
    layout->addWidget(titleBar_);
    layout->addWidget(content_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(titleBar_, &HomePageTitle::closeRequested, this, [this] {
        ORVO_LOG_INFO(kTag) << "home_window_close result=requested source=title_bar";
        Q_EMIT sigCloseWindow();
    });
}

HomePageMainWindow::~HomePageMainWindow() {
    {
        std::lock_guard lock(pendingShowTasksMutex_);
        pendingShowTasks_.clear();
    }
    clearPendingLogin();
    // The frame goes with the base's children, after this class's members:
    // its closing must not reach them then.
    if (messageWindow_) messageWindow_->disconnect(this);
    // The content's presenters go before the assembler's models.
    delete content_;
    content_ = nullptr;
}

void HomePageMainWindow::assemble(std::unique_ptr<HomePageAssembler> assembler) {
    if (!assembler || assembler_ || !content_) return;
    assembler_ = std::move(assembler);
    assembler_->createUpgradeModel(this);
    titleBar_->setPresenter(assembler_->createTitleBarPresenter());
    content_->initializeLinuxRuntime(assembler_->createNavigationPanelPresenter(),
                                     assembler_->createHomeFramePresenter(), assembler_->services(),
                                     assembler_->loginModel());
    content_->setControlledSessionPresenter(assembler_->createControlledSessionPresenter());
    content_->setMessageCenterHost(
        std::make_unique<MessageCenterHost>(assembler_->createMessageCenterPresenter(), this));
    connect(titleBar_, &HomePageTitle::messageCenterOpenRequested, this, [this] {
        if (content_ && content_->messageCenterHost()) content_->messageCenterHost()->showMessageCenter();
    });
    accountView_ = assembler_->createAccountView(this);
    connect(titleBar_, &HomePageTitle::sendUserInfoClicked, accountView_, &HomeAccountView::onUserInfoClicked);
    connect(accountView_, &HomeAccountView::loginRequested, this, &HomePageMainWindow::sigLoginRequested);
    connect(accountView_, &HomeAccountView::logoutConfirmed, this, [this] {
        if (content_) content_->logout(true);
    });
    if (HelpMenuView* help = content_->helpMenuView()) {
        auto presenter = assembler_->createHelpMenuPresenter();
        help->setPresenter(presenter);
        connect(help, &HelpMenuView::manualUpdateFound, titleBar_, &HomePageTitle::onManualUpdateFound);
    }
    connect(titleBar_, &HomePageTitle::helpMenuRequested, this, [this](const QRect& anchor) {
        if (!content_ || !content_->helpMenuView()) return;
        content_->helpMenuView()->showHelpMenu(anchor, content_->devicePixelRatioF());
    });
    connect(titleBar_, &HomePageTitle::sendManualUpdateClicked, this, [this] {
        ORVO_LOG_INFO(kTag) << "manual_update_check requested source=title_bar";
        if (content_ && content_->helpMenuView()) content_->helpMenuView()->requestUpdateCheck();
    });
    if (auto* coordinator = content_->upgradeCoordinator()) {
        connect(coordinator, &client_core::upgrade::UpgradeCoordinator::upgradeReady, titleBar_,
                &HomePageTitle::onUpgradeReady);
        connect(coordinator, &client_core::upgrade::UpgradeCoordinator::upgradeHidden, titleBar_,
                &HomePageTitle::hideUpgradeButton);
    }
    connect(titleBar_, &HomePageTitle::sendUpgradeAppClicked, this, &HomePageMainWindow::showUpgradePrompt);
    content_->changeAppLoginType();
    startRemindLoginTimer();
}

HomeAccountView* HomePageMainWindow::accountView() const { return accountView_; }

void HomePageMainWindow::showUpgradePrompt(const QString& clickSource, const QString& version) {
    QPointer<client_core::upgrade::UpgradeCoordinator> coordinator =
        content_ ? content_->upgradeCoordinator() : nullptr;
    if (!coordinator) return;
    const auto prepared = coordinator->findPreparedPackage(version.toStdString());
    if (!prepared) {
        ORVO_LOG_WARN(kTag) << "upgrade_prompt result=ignored reason=prepared_data_unavailable";
        return;
    }
    // The user reads what is new first: installing closes the client, and
    // with it any session that is running.
    client_core::upgrade::UpgradePromptViewData data;
    data.entry = 1;
    data.clickSource = clickSource.toStdString();
    data.version = prepared->version;
    data.displayVersion = version.section(QLatin1Char('.'), 0, 2).toStdString();
    data.changeLogs = prepared->changeLogs;
    upgrade::UpgradePromptWidget::showHomeConfirmation(std::move(data), this, this,
                                                       [coordinator](const QString&, const QString& toVersion) {
                                                           if (coordinator) {
                                                               coordinator->installReadyVersion(
                                                                   toVersion.toStdString(), false);
                                                           }
                                                       });
}

void HomePageMainWindow::forwardWindowAction(int action) {
    if (!content_) {
        ORVO_LOG_WARN(kTag) << "home_window_action result=ignored reason=content_unavailable action=" << action;
        return;
    }
    ORVO_LOG_INFO(kTag) << "home_window_action result=forwarded action=" << action;
    content_->forwardWindowAction(action);
}

bool HomePageMainWindow::closeAllSessionWindows() { return content_ ? content_->closeAllSessionWindows() : true; }

// ---- The message window

ui_kit::GlobalMessageFrame* HomePageMainWindow::showMessageWindow(ui_kit::MessageContentWidget* widget,
                                                                  bool windowModal, bool autoClose, int frameType,
                                                                  bool dragDisabled) {
    ORVO_LOG_INFO(kTag) << "HomePageMainWindow::showMessageWindow. Type: " << frameType;
    closeMessageWindow();
    if (!widget) return nullptr;
    ui_kit::GlobalMessageFrame* frame = nullptr;
    QPoint position;
    if (windowModal) {
        frame = new ui_kit::GlobalMessageFrame(true, false, widget->size(), this);
        frame->setWindowModality(Qt::WindowModal);
        const QPoint placed = widget->centeredPositionIn(width(), height());
        position = mapToGlobal(QPoint(std::max(0, placed.x()), std::max(0, placed.y())));
    } else {
        // A veil over the whole window, as its child: it hides and shows
        // with the window.
        frame = new ui_kit::GlobalMessageFrame(false, false, size(), this);
    }
    messageWindow_ = frame;
    frame->setProperty(kFrameNameProperty, frameType);
    if (frameType == kLoginMessageWindow) {
        // A login window closed by its own button or time-out ends its
        // request too: the caller hears of it once, through its cancel.
        connect(frame, &QObject::destroyed, this, [this, id = pendingLoginId_] {
            if (id.isEmpty() || id != pendingLoginId_) return;
            ORVO_LOG_INFO(kTag) << "login_window result=closed reason=closed_by_itself";
            const std::function<void()> cancel = pendingLoginCancel_;
            clearPendingLogin();
            if (cancel) cancel();
        });
    }
    connect(frame, &ui_kit::GlobalMessageFrame::sigTimeOutClose, this, [] { showErrorMessageBox(); });
    frame->move(position);
    frame->raise();
    frame->setContentWidget(widget, isVisible() && !isMinimized(), autoClose);
    if (dragDisabled) Q_EMIT widget->sigBlockMove(true);
    return messageWindow_;
}

ui_kit::GlobalMessageFrame* HomePageMainWindow::messageWindow() const { return messageWindow_; }

int HomePageMainWindow::getExistGlobalWindowType() const {
    if (messageWindow_) {
        bool ok = false;
        const int type = messageWindow_->property(kFrameNameProperty).toInt(&ok);
        if (ok && type != kNoMessageWindow) {
            ORVO_LOG_INFO(kTag) << "HomePageMainWindow::getExistGlobalWindowType: " << type;
            return type;
        }
    }
    ORVO_LOG_INFO(kTag) << "HomePageMainWindow::getExistGlobalWindowType none";
    return kNoMessageWindow;
}

void HomePageMainWindow::closeMessageWindow() {
    onGlobalMessageWindowClosing(getExistGlobalWindowType());
    if (!messageWindow_) return;
    ORVO_LOG_INFO(kTag) << "HomePageMainWindow::closeMessageWindow";
    ui_kit::GlobalMessageFrame* frame = messageWindow_;
    messageWindow_ = nullptr;
    frame->closeFrame();
}

void HomePageMainWindow::onGlobalMessageWindowClosing(int frameType) {
    if (frameType != kLoginMessageWindow) return;
    ORVO_LOG_INFO(kTag) << "HomePageMainWindow::onGlobalMessageWindowClosing: UserLogin";
    const std::function<void()> cancel = pendingLoginCancel_;
    clearPendingLogin();
    if (cancel) cancel();
}

void HomePageMainWindow::clearPendingLogin() {
    pendingLoginId_.clear();
    pendingLoginSuccess_ = nullptr;
    pendingLoginCancel_ = nullptr;
}

bool HomePageMainWindow::isMoveResizeBlocked() const { return messageWindow_ && messageWindow_->isVisible(); }

// ---- The in-window login

int HomePageMainWindow::loginIdentityState() const {
    LoginModel* login = assembler_ ? assembler_->loginModel() : nullptr;
    return login ? static_cast<int>(login->loginIdentityState()) : 0;
}

void HomePageMainWindow::showLoginWindow(int loginType, const QString& token, const QString& mobile,
                                         const QString& source, std::function<void()> onSuccess,
                                         std::function<void()> onCancel) {
    ORVO_LOG_INFO(kTag) << "login_window result=requested type=" << loginType << " source=" << source.toStdString()
                        << " current_identity=" << loginIdentityState()
                        << " global_window_type=" << getExistGlobalWindowType();
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // An open login window gives way first (its cancel runs), so the new
    // request is never taken for the one being closed.
    closeMessageWindow();
    clearPendingLogin();
    pendingLoginId_ = id;
    pendingLoginSuccess_ = std::move(onSuccess);
    pendingLoginCancel_ = std::move(onCancel);
    const auto type = static_cast<login::UserLoginType>(loginType);
    auto* window = new login::NewLoginMainWindow(type, id, source, this);
    if (!assembler_) {
        window->deleteLater();
        return;
    }
    window->setPresenter(assembler_->createLoginPresenter(window));
    connect(window, &login::NewLoginMainWindow::sendLoginSuccess, this, &HomePageMainWindow::onLoginSuccess,
            Qt::QueuedConnection);
    window->updateTokenLoginContext(type, token, mobile);
    showMessageWindow(window, true, false, kLoginMessageWindow, false);
}

void HomePageMainWindow::onLoginSuccess(const QString& uniqueId, const QString& source) {
    ORVO_LOG_INFO(kTag) << "safe_lock_state action=clear result=requested trigger=login_success";
    if (auto* config = configStore()) config->userPreferences().setHardLock(false);
    const bool match = !pendingLoginId_.isEmpty() && uniqueId == pendingLoginId_;
    ORVO_LOG_INFO(kTag) << "login_ui_completion result=success callback_match=" << match
                        << " source=" << source.toStdString();
    const std::function<void()> success = pendingLoginSuccess_;
    // The request that signed in is not cancelled by its window closing; a
    // pending request that another window's sign-in overtook is.
    if (match) pendingLoginCancel_ = nullptr;
    closeMessageWindow();
    if (content_) content_->changeAppLoginType();
    if (!match) {
        ORVO_LOG_WARN(kTag) << "login_success_callback result=ignored reason=request_mismatch";
        return;
    }
    pendingLoginSuccess_ = nullptr;
    shared::reporting::ReportFields fields;
    fields.add("login_source", source.isEmpty() ? std::string("others") : source.toStdString());
    shared::reporting::reportFields("event_login_source", std::move(fields));
    if (success) success();
}

ui_kit::GlobalMessageFrame* HomePageMainWindow::showUserLoginMessageBox(const UserLoginMessageOptions& options) {
    auto* box = new UserLoginMessageBox(options, this);
    connect(box, &UserLoginMessageBox::sigOkClicked, this, &HomePageMainWindow::onConfirmShowLoginDialog);
    connect(box, &UserLoginMessageBox::sigCancelClicked, this, [cancel = options.onCancel] {
        if (cancel) cancel();
    });
    auto* content = new ui_kit::CommonContentBox(box->size());
    content->setContentWidget(box, 80);
    connect(box, &UserLoginMessageBox::sigCloseWindow, content, &ui_kit::CommonContentBox::sigCloseWindow);
    IMainWindowDelegate* home = mainWindowDelegate();
    if (!home) {
        delete content;
        return nullptr;
    }
    return home->showMessageWindow(content, false, false, kPromptMessageWindow, false);
}

void HomePageMainWindow::onConfirmShowLoginDialog() {
    auto* box = qobject_cast<UserLoginMessageBox*>(sender());
    if (!box) {
        ORVO_LOG_WARN(kTag) << "login_message result=ignored reason=message_box_unavailable";
        return;
    }
    QPointer<HomePageMainWindow> self(this);
    QTimer::singleShot(0, this, [self, source = box->loginSource(), confirm = box->confirmCallback(),
                                 cancel = box->cancelCallback()] {
        if (self) self->showLoginWindow(0, QString(), QString(), source, confirm, cancel);
    });
    if (content_ && content_->isControlledSessionActive()) content_->terminateIncomingConnection();
}

// ---- The login reminder

void HomePageMainWindow::startRemindLoginTimer() {
    if (remindTimer_) return;
    remindTimer_ = new QTimer(this);
    remindTimer_->setInterval(kRemindIntervalMs);
    connect(remindTimer_, &QTimer::timeout, this, &HomePageMainWindow::onRemindLoginTimeout);
    remindTimer_->start();
    onRemindLoginTimeout();
}

void HomePageMainWindow::onRemindLoginTimeout() {
    if (loginIdentityState() == kSignedInUser) return;
    auto* config = configStore();
    if (!config) return;
    auto preferences = config->guestRemindPreferences();
    const int64_t last = preferences.lastRemindTime();
    preferences.setLastRemindTime(QDateTime::currentSecsSinceEpoch());
    if (last == 0 || preferences.dayRemind()) return;
    if (QDateTime::fromSecsSinceEpoch(last).date() < QDate::currentDate()) {
        processRemindLogin();
        preferences.setDayRemind(true);
    }
}

void HomePageMainWindow::remindLoginAfterRemoteAssist() {
    if (loginIdentityState() == kSignedInUser) {
        ORVO_LOG_INFO(kTag) << "User is already logged in, no need to show login reminder.";
        return;
    }
    auto* config = configStore();
    if (!config) return;
    auto preferences = config->guestRemindPreferences();
    if (preferences.dayRemind() && !preferences.controlledRemind()) {
        processRemindLogin();
        preferences.setControlledRemind(true);
    }
}

bool HomePageMainWindow::isShownOnScreen() const {
    if (!isVisible() || isMinimized()) return false;
    const QWindow* native = windowHandle();
    return !native || native->isExposed();
}

void HomePageMainWindow::processRemindLogin() {
    const int type = getExistGlobalWindowType();
    ORVO_LOG_INFO(kTag) << "processRemindLogin, appLoginType:" << loginIdentityState() << ", globalWindowType:" << type
                        << ", visible:" << isVisible() << ", minimized:" << isMinimized();
    if (type == kLoginMessageWindow) return;
    if (loginIdentityState() == kSignedInUser) {
        ORVO_LOG_INFO(kTag) << "User is already logged in, no need to show login reminder.";
        return;
    }
    if (isShownOnScreen()) {
        showLoginReminder();
        return;
    }
    QPointer<HomePageMainWindow> self(this);
    std::lock_guard lock(pendingShowTasksMutex_);
    pendingShowTasks_.push_back([self] {
        if (self) self->showLoginReminder();
    });
}

void HomePageMainWindow::showLoginReminder() {
    const int type = getExistGlobalWindowType();
    ORVO_LOG_INFO(kTag) << "delayed login reminder callback runs, appLoginType:" << loginIdentityState()
                        << ", globalWindowType:" << type;
    if (type == kLoginMessageWindow) return;
    if (loginIdentityState() == kSignedInUser) {
        ORVO_LOG_INFO(kTag)
            << "User is already logged in when delayed login reminder runs, no need to show login reminder.";
        return;
    }
    UserLoginMessageOptions options;
    options.title = ui_text::kHollinZo;
    options.content = ui_text::kLogInToAccessYourPersonalDevices;
    options.confirmText = ui_text::kLogIn2;
    options.loginSource = QStringLiteral("LoginGuide");
    showUserLoginMessageBox(options);
}

// ---- Show, hide and minimise

void HomePageMainWindow::showEvent(QShowEvent* event) {
    ui_kit::BasicMainWindow::showEvent(event);
    Q_EMIT sigWindowShown();
    QTimer::singleShot(kShowTaskDelayMs, this, [this] {
        std::vector<std::function<void()>> tasks;
        {
            std::lock_guard lock(pendingShowTasksMutex_);
            tasks.swap(pendingShowTasks_);
        }
        for (const auto& task : tasks) task();
    });
}

void HomePageMainWindow::hideEvent(QHideEvent* event) {
    ui_kit::BasicMainWindow::hideEvent(event);
    Q_EMIT sigWindowHidden();
}

void HomePageMainWindow::changeEvent(QEvent* event) {
    ui_kit::BasicMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange) return;
    if (isMinimized()) {
        Q_EMIT sigWindowMinimized();
    } else if ((static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowMinimized) && content_ &&
               content_->messageCenterHost()) {
        content_->messageCenterHost()->refreshAfterHomeWindowRestore();
    }
}

}  // namespace client_ui::home
