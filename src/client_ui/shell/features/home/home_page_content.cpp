#include "client_ui/shell/features/home/home_page_content.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QThreadPool>
#include <QTimer>

#include <cstdlib>

#include "client_core/clipboard/ui/clipboard_manager.h"
#include "client_core/config/config_store.h"
#include "client_core/feedback/feedback_model.h"
#include "client_core/homepage/my_device/model/my_device_model.h"
#include "client_core/homepage/navigation/home_navigation_coordinator.h"
#include "client_core/homepage/navigation_panel/presenter/home_navigation_panel_presenter.h"
#include "client_core/homepage/remote_assist/model/remote_assist_control.h"
#include "client_core/login/model/login_model.h"
#include "client_core/main/client_core.h"
#include "client_core/main/ipc_svr_proxy.h"
#include "client_core/model/model_context.h"
#include "client_core/upgrade/coordinator/upgrade_coordinator.h"
#include "client_core/video/model/video_model.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/all_device/content_base_view.h"
#include "client_ui/shell/features/all_device/guest_guide/guest_guide_page.h"
#include "client_ui/shell/features/all_device/user_help/user_help_guide.h"
#include "client_ui/shell/features/controlled_window/animation_controlled_window.h"
#include "client_ui/shell/features/device_manager/device_manager_view.h"
#include "client_ui/shell/features/feedback/feedback_widget.h"
#include "client_ui/shell/features/file_transfer/home_file_transfer_window_manager.h"
#include "client_ui/shell/features/home/desktop_lock_setting.h"
#include "client_ui/shell/features/home/feedback_page_address.h"
#include "client_ui/shell/features/home/help_menu_view.h"
#include "client_ui/shell/features/home/home_message_boxes.h"
#include "client_ui/shell/features/home/home_page_main_window.h"
#include "client_ui/shell/features/home/home_page_scene_host.h"
#include "client_ui/shell/features/home/home_page_view.h"
#include "client_ui/shell/features/home/mainline_clipboard_policy.h"
#include "client_ui/shell/features/home/message_center_host.h"
#include "client_ui/shell/features/notify_center/notify_box_manager.h"
#include "client_ui/shell/features/notify_center/notify_message.h"
#include "client_ui/shell/features/notify_center/upgrade_message_box.h"
#include "client_ui/shell/features/port_mapping/port_mapping_main_window.h"
#include "client_ui/shell/features/port_mapping/port_mapping_rule_editor.h"
#include "client_ui/shell/features/safe_lock/set_safe_lock_pin_window.h"
#include "client_ui/shell/features/terminal/home_terminal_window_manager.h"
#include "client_ui/shell/features/upgrade/upgrade_prompt_widget.h"
#include "client_ui/shell/features/video_ui/home_video_window_manager.h"
#include "client_ui/shell/features/video_ui/video_main_window.h"
#include "client_ui/uikit/boxes/message_boxes.h"
#include "client_ui/uikit/controls/toast_widget.h"
#include "client_ui/uikit/utils/notify_center.h"
#include "client_ui/uikit/widgets/windows/global_message_frame.h"
#include "client_ui/uikit/widgets/windows/modal_box_frame.h"
#include "platform/logind_session.h"
#include "shared/business/business_state/business_data_paths.h"
#include "shared/business/environment/environment.h"
#include "shared/reporting/reporting_runtime.h"
#include "utils/log/log_line.h"
#include "utils/string/encoding.h"
#include "utils/string/string_utils.h"

namespace client_ui::home {
namespace {

using client_core::navigation::HomeNavigationKind;
using client_core::navigation::HomeNavigationRequest;
using client_core::navigation::HomeNavigationTrigger;

constexpr const char* kTag = "Client.Home";
constexpr int kToastSeconds = 3;
// Broadcast to the registered windows when the signed-in identity changes.
constexpr int kAccountChangedEvent = 9;
// Broadcast to the registered windows when another machine starts
// controlling this one.
constexpr int kIncomingSessionEvent = 5;
// The feedback page of the deployment and of the test environment.
constexpr const char* kFeedbackAddress = "https://feedback.hollin.cn/pc/feedback";
constexpr const char* kFeedbackTestAddress = "https://feedback-test.hollin.cn/pc/feedback";

bool opsChannelInstall() { return shared::environment::isOpsChannel(shared::environment::getLastInstallChannel()); }

QString fromWide(const std::wstring& text) { return QString::fromStdWString(text); }

client_core::ClientCore* core() { return client_core::ClientCore::instance(); }

int refreshRateOf(const QWidget* widget) {
    QScreen* screen = widget && widget->screen() ? widget->screen() : QGuiApplication::primaryScreen();
    return screen ? qRound(screen->refreshRate()) : 60;
}

}  // namespace

HomePageContent::HomePageContent(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("HomePageContent"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    sidePanel_ = new device_manager::DeviceManagerView(this);
    layout->addWidget(sidePanel_);
    pageView_ = new HomePageView(this);
    pageView_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(pageView_);
    helpMenuView_ = new HelpMenuView(this, this);
    setMainWindowDelegate(this);
}

HomePageContent::~HomePageContent() {
    if (mainWindowDelegate() == this) setMainWindowDelegate(nullptr);
    if (framePresenter_) {
        framePresenter_->detachView();
        framePresenter_->detachModelContext();
        framePresenter_->detachLoginModel();
    }
    if (controlledPresenter_) {
        controlledPresenter_->detachView();
        controlledPresenter_->detachModel();
    }
    messageCenterHost_.reset();
    if (sessionWindows_) {
        sessionWindows_->closeAllDeviceWindows();
        sessionWindows_->closeAllRemoteAssistWindows();
    }
    if (portMappingWindows_) portMappingWindows_->closeAllWindows();
    if (terminalWindows_) terminalWindows_->closeAllTerminalWindows();
    terminalWindows_.reset();
    portMappingWindows_.reset();
    fileTransferWindows_.reset();
    delete sidePanel_;
    sidePanel_ = nullptr;
    if (helpMenuView_) helpMenuView_->deleteLater();
    helpMenuView_ = nullptr;
    delete controlledWindow_;
    controlledPresenter_.reset();
    framePresenter_.reset();
    coordinator_.reset();
    sceneHost_.reset();
    if (toast_) toast_->closeToast();
    controlledInfo_.reset();
    delete clipboardManager_;
}

void HomePageContent::initializeLinuxRuntime(
    std::unique_ptr<client_core::navigation_panel::HomeNavigationPanelPresenter> panel,
    std::unique_ptr<client_core::homeframe::HomeFramePresenter> frame, HomeWindowServices services,
    LoginModel* loginModel) {
    delete clipboardManager_;
    clipboardManager_ = new clipboard::ClipboardManager(std::make_unique<MainlineClipboardPolicy>(), this);
    sessionLauncher_ = std::move(services.sessionLauncher);
    startUpdateFlow_ = std::move(services.startUpdateFlow);
    lockClient_ = std::move(services.lockClient);
    lockForRemoteAssist_ = std::move(services.lockForRemoteAssist);
    unlockForRemoteAssist_ = std::move(services.unlockForRemoteAssist);
    applyLogout_ = std::move(services.applyLogout);
    upgradeCoordinator_ = services.upgradeCoordinator;
    sessionWindows_ = services.sessionWindows;
    if (sessionWindows_) {
        sessionWindows_->setHomeScreenSource(
            [self = QPointer<HomePageContent>(this)]() -> QScreen* { return self ? self->screen() : nullptr; });
    }
    loginModel_ = loginModel;
    sidePanel_->setPresenter(std::move(panel));
    sceneHost_ = std::make_unique<HomePageSceneHost>(this);
    framePresenter_ = std::move(frame);
    if (framePresenter_) framePresenter_->attachView(this);
    portMappingWindows_ = std::make_unique<port_mapping::HomePortMappingWindowManager>(
        [self = QPointer<HomePageContent>(this)] { return refreshRateOf(self); });
    terminalWindows_ = std::make_unique<terminal::HomeTerminalWindowManager>(services.terminalHosts);
    fileTransferWindows_ = std::make_unique<file_transfer::HomeFileTransferWindowManager>();
    file_transfer::setSessionWindowQuery([self = QPointer<HomePageContent>(this)](const QString& deviceId) {
        return self && self->sessionWindows_ && !self->sessionWindows_->deviceWindows(deviceId.toStdString()).empty();
    });
    coordinator_ = std::make_unique<client_core::navigation::HomeNavigationCoordinator>(sceneHost_.get());

    connect(sidePanel_, &device_manager::DeviceManagerView::navigationRequested, this,
            [this](const HomeNavigationRequest& request) { navigateTo(request); });
    connect(sidePanel_, &device_manager::DeviceManagerView::deviceControlRequested, this,
            &HomePageContent::onNavigationPanelDeviceControlRequested);
    connect(sidePanel_, &device_manager::DeviceManagerView::controlledExpandRequested, this,
            &HomePageContent::expandControlledWindow);
    connect(sidePanel_, &device_manager::DeviceManagerView::reconnectSignalServerRequested, this, [this] {
        if (framePresenter_) framePresenter_->reconnectSignalServer();
    });

    if (framePresenter_) {
        framePresenter_->activate();
        framePresenter_->onViewReady();
    }
    HomeNavigationRequest initial;
    initial.kind = HomeNavigationKind::AllDevice;
    initial.trigger = HomeNavigationTrigger::Auto;
    navigateTo(initial);
    QTimer::singleShot(0, this, [this, allowed = std::move(services.guestGuideAllowed)] {
        showGuideIfNeeded(0, allowed && allowed());
    });
}

void HomePageContent::setControlledSessionPresenter(
    std::unique_ptr<client_core::controlled_session::HomeControlledSessionPresenter> presenter) {
    if (controlledPresenter_) controlledPresenter_->detachView();
    controlledPresenter_ = std::move(presenter);
    if (controlledPresenter_) controlledPresenter_->attachView(this);
}

AnimationControlledWindow* HomePageContent::controlledWindow() const { return controlledWindow_; }

// ---- IHomeControlledSessionView

void HomePageContent::ensureControlledWindow() {
    if (controlledWindow_) return;
    controlledWindow_ = new AnimationControlledWindow(QSize(920, 632), this);
    controlledWindow_->setSessionInfo(controlledInfo_);
    connect(controlledWindow_, &AnimationControlledWindow::signalAnimationFinished, this,
            &HomePageContent::onControlledAnimationFinished, Qt::DirectConnection);
    connect(controlledWindow_, &AnimationControlledWindow::signalAnimationStarted, this,
            &HomePageContent::onControlledAnimationStarted, Qt::DirectConnection);
    connect(controlledWindow_, &AnimationControlledWindow::controlledCollapseRequested, this,
            &HomePageContent::onControlledCollapseRequested, Qt::DirectConnection);
    connect(controlledWindow_, &AnimationControlledWindow::disconnectRequested, this,
            &HomePageContent::disconnectController);
    controlledWindow_->move(0, 1);
}

void HomePageContent::disconnectController(const QString& controllerId) {
    ORVO_LOG_INFO(kTag) << "controlled_disconnect result=requested controller_id=" << controllerId.toStdString();
    // One incoming session at a time: only its own controller's request ends
    // it, at orvo_server as well as here.
    if (controlledInfo_ && QString::fromStdString(controlledInfo_->deviceId) == controllerId) {
        terminateIncomingConnection();
    }
}

void HomePageContent::showRemoteControl(const client_core::controlled_session::ControlledSessionInfo& session) {
    if (session.isSecondScreen()) return;
    ORVO_LOG_INFO(kTag) << "controlled_window result=shown controller_id=" << session.deviceId;
    controlledSessionActive_ = true;
    updateRemoteControl(session);
    ensureControlledWindow();
    controlledWindow_->raise();
    controlledWindow_->playAnimation(Show);
    if (auto* center = ui_kit::INotifyCenter::instance()) center->notify(kIncomingSessionEvent, 0, this);
}

void HomePageContent::updateRemoteControl(const client_core::controlled_session::ControlledSessionInfo& session) {
    controlledInfo_ = std::make_shared<const client_core::controlled_session::ControlledSessionInfo>(session);
    if (controlledWindow_) controlledWindow_->setSessionInfo(controlledInfo_);
}

void HomePageContent::hideRemoteControl() {
    ORVO_LOG_INFO(kTag) << "controlled_window result=hidden";
    controlledSessionActive_ = false;
    if (controlledWindow_ && controlledWindow_->isVisible()) {
        controlledWindow_->playAnimation(Hide);
    } else {
        sidePanel_->releaseControlledCard(true);
    }
}

void HomePageContent::expandControlledWindow() {
    if (!controlledSessionActive_ || !controlledWindow_) return;
    controlledWindow_->raise();
    controlledWindow_->playAnimation(Expand);
}

void HomePageContent::onControlledCollapseRequested() {
    if (!controlledSessionActive_ || collapsePending_) return;
    collapsePending_ = true;
    ensureControlledWindow();
    controlledWindow_->playAnimation(Collapse);
}

void HomePageContent::onControlledAnimationStarted(int animationType) {
    switch (animationType) {
        case Show:
        case Hide:
            sidePanel_->releaseControlledCard(false);
            break;
        case Collapse:
            sidePanel_->requestControlledCard(false, false);
            break;
        default:
            break;
    }
}

void HomePageContent::onControlledAnimationFinished(int animationType) {
    switch (animationType) {
        case Expand:
            sidePanel_->releaseControlledCard(false);
            break;
        case Collapse:
            collapsePending_ = false;
            sidePanel_->showControlledCardText(true);
            if (controlledWindow_) controlledWindow_->hide();
            break;
        case Hide:
            if (controlledWindow_) controlledWindow_->hide();
            collapsePending_ = false;
            break;
        case CollapseAndHide:
            collapsePending_ = false;
            sidePanel_->showControlledCardText(false);
            sidePanel_->releaseControlledCard(true);
            if (controlledWindow_) controlledWindow_->hide();
            break;
        default:
            break;
    }
}

void HomePageContent::setSecondScreenActive(bool, const client_core::controlled_session::ControlledSessionInfo&) {}

void HomePageContent::setControlledApplicationState(
    bool connected, const client_core::controlled_session::ControlledSessionInfo& session) {
    ORVO_LOG_INFO(kTag) << "controlled_application_state changed connected=" << connected
                        << " user_join_type=" << session.userJoinType << " platform=" << session.platform;
    if (connected) {
        controlledSessionActive_ = !session.isSecondScreen();
        controlledInfo_ = std::make_shared<const client_core::controlled_session::ControlledSessionInfo>(session);
        controlledConnectedAtMs_ = nowMs();
    } else {
        controlledSessionActive_ = false;
        controlledInfo_.reset();
    }
    if (clipboardManager_) clipboardManager_->updateFileTransferBlocked();
    if (!session.isSecondScreen()) Q_EMIT sendConnectState(connected);
}

void HomePageContent::showRemoteAssistNotification(
    bool connected, const client_core::controlled_session::ControlledSessionInfo& session) {
    ORVO_LOG_INFO(kTag) << "remote_assist_notification shown connected=" << connected;
    notify_center::NotifyMessage message;
    message.type = 3;
    message.subtype = connected ? 2 : 3;
    message.id = QString::fromStdString(session.alias);
    message.text = QString::fromStdString(session.deviceId);
    message.success = true;
    notify_center::NotifyBoxManager::instance()->showNotification(message);
}

void HomePageContent::showRemoteAssistDisconnectLoginReminder() {
    ORVO_LOG_INFO(kTag) << "[HomeControlledSessionView] show remote assist disconnect login reminder";
    if (HomePageMainWindow* home = homeWindow()) home->remindLoginAfterRemoteAssist();
}

void HomePageContent::applyRemoteAssistSafeLock(int platform) {
    if (!lockForRemoteAssist_) {
        ORVO_LOG_WARN(kTag) << "remote_assist_safe_lock action=lock result=degraded reason=window_manager_unavailable";
        return;
    }
    lockForRemoteAssist_(platform);
    ORVO_LOG_INFO(kTag) << "remote_assist_safe_lock action=lock result=applied platform=" << platform;
}

void HomePageContent::releaseRemoteAssistSafeLock() {
    if (!unlockForRemoteAssist_) {
        ORVO_LOG_WARN(kTag)
            << "remote_assist_safe_lock action=unlock result=degraded reason=window_manager_unavailable";
        return;
    }
    unlockForRemoteAssist_();
    ORVO_LOG_INFO(kTag) << "remote_assist_safe_lock action=unlock result=applied";
}

bool HomePageContent::disconnectLocalControlledSession() {
    const bool wasActive = controlledSessionActive_;
    const bool disconnected = controlledPresenter_ && controlledPresenter_->requestLocalDisconnect();
    ORVO_LOG_INFO(kTag) << "[HomeControlledSessionView] local disconnect requested, disconnected:" << disconnected
                        << ", wait_for_overlay:" << (wasActive && disconnected);
    return wasActive && disconnected;
}

void HomePageContent::setDesktopLocker(DesktopLocker locker) { desktopLocker_ = std::move(locker); }
void HomePageContent::setWallClock(WallClock clock) { wallClock_ = std::move(clock); }

int64_t HomePageContent::nowMs() const { return wallClock_ ? wallClock_() : QDateTime::currentMSecsSinceEpoch(); }

void HomePageContent::checkLockAfterDisconnect(const client_core::controlled_session::ControlledSessionInfo&) {
    ORVO_LOG_INFO(kTag) << "controlled_session_disconnect lock_check=required";
    if (!desktopAutoLockEnabled(desktopLockSettingsFile())) return;
    const int64_t now = nowMs();
    ORVO_LOG_INFO(kTag) << "closeControlledMask curDateTime: " << now
                        << " lastCloseVideoWindowTime: " << controlledConnectedAtMs_;
    const int64_t elapsed = now - controlledConnectedAtMs_;
    if (controlledConnectedAtMs_ != 0 && elapsed <= kShortSessionMs) {
        controlledConnectedAtMs_ = 0;
        ORVO_LOG_INFO(kTag) << "closeControlledMask not lockScreenOption: " << elapsed;
        return;
    }
    // The lock waits on logind over the system bus: off the GUI thread.
    DesktopLocker locker = desktopLocker_ ? desktopLocker_ : DesktopLocker(&platform::lockCurrentLogindSession);
    QThreadPool::globalInstance()->start([locker] {
        const std::error_code code = locker();
        const char* sessionId = std::getenv("XDG_SESSION_ID");
        ORVO_LOG_INFO(kTag) << "session_lock result=" << (code ? "failed" : "requested") << " code=" << code.value()
                            << " has_xdg_session_id=" << (sessionId && *sessionId ? 1 : 0);
    });
}

void HomePageContent::forwardWindowAction(int action) {
    if (!framePresenter_) {
        ORVO_LOG_WARN(kTag) << "home_window_action result=ignored reason=presenter_unavailable action=" << action;
        return;
    }
    ORVO_LOG_INFO(kTag) << "home_window_action result=forwarded_to_home_frame action=" << action;
    framePresenter_->forwardWindowAction(action);
}

void HomePageContent::changeAppLoginType() {
    const int state = loginModel_ ? static_cast<int>(loginModel_->loginIdentityState()) : 0;
    ORVO_LOG_INFO(kTag) << "current login identity state: " << state;
    if (messageCenterHost_) messageCenterHost_->resetForSessionChange();
    userLoggedIn_ = state == 2;
    // Windows tied to the previous account (the feedback page) close.
    if (auto* center = ui_kit::INotifyCenter::instance()) center->notify(kAccountChangedEvent, 0, this);
    if (framePresenter_) {
        framePresenter_->applyLoginState(userLoggedIn_ ? client_core::homeframe::HomeFrameLoginState::SignedIn
                                                       : client_core::homeframe::HomeFrameLoginState::SignedOut);
    }
    if (auto* page = qobject_cast<ContentBaseView*>(currentPage_.data())) {
        ORVO_LOG_INFO(kTag) << "changeAppLoginType, currentContentType:" << page->contentType();
        if (page->contentType() == kRemoteAssistContent) page->onLoginTypeChanged();
    }
    if (userLoggedIn_) {
        refreshDeviceList();
        return;
    }
    // Signed out: nothing the account opened stays.
    if (sessionWindows_) {
        sessionWindows_->closeAllDeviceWindows();
        sessionWindows_->closeAllRemoteAssistWindows();
    }
    if (portMappingWindows_) portMappingWindows_->closeAllWindows();
}

bool HomePageContent::closeAllSessionWindows() {
    bool closed = !sessionWindows_ || sessionWindows_->closeAllDeviceWindows();
    if (portMappingWindows_) portMappingWindows_->closeAllWindows();
    if (framePresenter_) framePresenter_->closeAllFileTransferWindows();
    if (sessionWindows_ && !sessionWindows_->closeAllRemoteAssistWindows()) closed = false;
    // A window that refused keeps its registration, so the next attempt
    // reaches it again.
    if (!closed) return false;
    return !sessionWindows_ || sessionWindows_->releaseAllWindows();
}

void HomePageContent::setCurrentPageRoute(const HomeNavigationRequest& request) {
    const bool devicePage =
        request.kind == HomeNavigationKind::DeviceDetail || request.kind == HomeNavigationKind::CloudDeviceDetail;
    currentPageRoute_ = devicePage ? QString::fromStdString(request.deviceId) : QString();
    sidePanel_->setCurrentRoute(request);
}

// ---- IMainWindowDelegate

void HomePageContent::showToast(const QString& text, int kind) { showToastFor(text, kind, kToastSeconds); }

void HomePageContent::showToastFor(const QString& text, int kind, int seconds) {
    // Nobody would see it: a hidden or minimised window keeps its old toast.
    if (QWidget* home = window(); !home->isVisible() || home->isMinimized()) return;
    showToastOn(window(), text, kind, seconds);
}

void HomePageContent::showToastOn(QWidget* host, const QString& text, int kind, int seconds) {
    if (toast_) toast_->closeToast();
    toast_ =
        new ui_kit::ToastWidget(static_cast<ui_kit::ToastType>(kind), text, QString(), QPoint(-1, 24), false, host);
    toast_->setObjectName(QStringLiteral("HomeToast"));
    toast_->setAttribute(Qt::WA_DeleteOnClose);
    toast_->showToast(seconds);
}

bool HomePageContent::navigateTo(const HomeNavigationRequest& request) {
    if (!coordinator_) return false;
    return coordinator_->navigate(request) == client_core::navigation::HomeNavigationResult::Navigated;
}

QWidget* HomePageContent::pageView() const { return pageView_; }

void HomePageContent::setCurrentContentPage(QWidget* page) {
    const bool replaced = currentPage_ != nullptr;
    if (currentPage_ && currentPage_ != page) {
        if (auto* old = qobject_cast<ContentBaseView*>(currentPage_.data())) {
            old->closeContent();
        } else {
            currentPage_->deleteLater();
        }
    }
    currentPage_ = page;
    if (auto* fresh = qobject_cast<ContentBaseView*>(page)) {
        fresh->showContent(replaced);
    } else if (page) {
        page->show();
    }
    Q_EMIT contentPageChanged();
}

bool HomePageContent::hasActiveControlSession(const std::string& deviceId) const {
    return framePresenter_ && framePresenter_->hasActiveControlSession(deviceId);
}

void HomePageContent::refreshDeviceList() {
    if (framePresenter_) framePresenter_->refreshDeviceList();
}

void HomePageContent::startDesktopControl(const std::string& deviceId) {
    if (framePresenter_) framePresenter_->startDesktopControl(deviceId);
}

void HomePageContent::startHomeControlSession(const client_core::homeframe::HomeFrameDeviceControlRequest& request) {
    if (framePresenter_) framePresenter_->startHomeControlSession(request);
}

void HomePageContent::closeToast() {
    if (!toast_) return;
    toast_->closeToast();
    toast_ = nullptr;
}

HelpMenuView* HomePageContent::helpMenuView() const { return helpMenuView_; }

void HomePageContent::setMessageCenterHost(std::unique_ptr<MessageCenterHost> host) {
    messageCenterHost_ = std::move(host);
}

client_core::upgrade::UpgradeCoordinator* HomePageContent::upgradeCoordinator() const {
    return static_cast<client_core::upgrade::UpgradeCoordinator*>(upgradeCoordinator_.data());
}

void HomePageContent::openSetSafeLockPinWindow() {
    safe_lock::openSetSafeLockPinWindow(
        false, true,
        [self = QPointer<HomePageContent>(this)] {
            if (self) self->lockClient();
        },
        window());
}

void HomePageContent::lockClient() {
    if (lockClient_) lockClient_();
}

void HomePageContent::openFeedbackPage(const std::string& token,
                                       const client_core::feedback::FeedbackContext& context) {
    if (token.empty()) {
        showToast(ui_text::kRequestDataErrorPleaseCheckYourNetwork, static_cast<int>(ui_kit::ToastType::kCritical));
        return;
    }
    if (!context.logCollectId.empty() && framePresenter_) framePresenter_->requestLogUpload(context.logCollectId);
    const FeedbackPageAddress address = feedbackPageAddress(
        context.isTestEnvironment ? QString::fromLatin1(kFeedbackTestAddress) : QString::fromLatin1(kFeedbackAddress),
        {token, context.controllerVersion, context.deviceId, context.logCollectId, context.systemVersion,
         context.controlledDeviceIds},
        screen());
    QTimer::singleShot(0, this, [address, token = QString::fromStdString(token)] {
        feedback::FeedbackWidget::showInstance(address.url, token, address.clientExtraInfo);
    });
}

QUrl HomePageContent::customerServiceUrl() const {
    QUrl url = notify_center::officialSiteUrl();
    url.setPath(QStringLiteral("/d/g/zoremote/c/customer_service"));
    url.setQuery(QString());
    return url;
}

void HomePageContent::showAddDeviceGuide() {
    std::string loginName;
    if (loginModel_ && loginModel_->loginIdentityState() == LoginIdentityState::kUser) {
        // The name the login model shows for the account, as the all-devices
        // page's button hands it too.
        loginName = utils::string::wideToUtf8(loginModel_->displayName());
    }
    showMessageWindow(new all_device::UserHelpGuide(loginName), true, false, kUserGuideMessageWindow, false);
}

void HomePageContent::showManualUpdateConfirm(bool useReadyVersion, const QString& version,
                                              const client_core::homepage::upgrade::UpgradeVersionInfo& info,
                                              QWidget* host) {
    ORVO_LOG_INFO(kTag) << "manual_update_confirm shown use_ready_version=" << useReadyVersion;
    client_core::upgrade::UpgradePromptViewData data;
    data.entry = useReadyVersion ? 2 : 3;
    data.clickSource = "manual_check_update";
    data.version = version.toStdString();
    data.displayVersion = QString::fromStdString(info.version).section(QLatin1Char('.'), 0, 2).toStdString();
    data.changeLogs = info.changeLogs;
    upgrade::UpgradePromptWidget::showHomeConfirmation(
        data, host ? host : this, this,
        [self = QPointer<HomePageContent>(this)](const QString&, const QString& toVersion) {
            if (!self) return;
            if (self->helpMenuView_) self->helpMenuView_->resetUpdateNotice();
            if (auto* coordinator = self->upgradeCoordinator()) {
                coordinator->installReadyVersion(toVersion.toStdString(), false);
            }
        });
}

bool HomePageContent::isUpgradeRunning() const {
    auto* coordinator = upgradeCoordinator();
    return coordinator && coordinator->isExecutionRunning();
}

HomePageMainWindow* HomePageContent::homeWindow() const { return qobject_cast<HomePageMainWindow*>(parentWidget()); }

ui_kit::GlobalMessageFrame* HomePageContent::showMessageWindow(ui_kit::MessageContentWidget* widget, bool windowModal,
                                                               bool autoClose, int frameType, bool dragDisabled) {
    HomePageMainWindow* home = homeWindow();
    if (!home) {
        delete widget;
        return nullptr;
    }
    return home->showMessageWindow(widget, windowModal, autoClose, frameType, dragDisabled);
}

void HomePageContent::closeMessageWindow() {
    if (HomePageMainWindow* home = homeWindow()) home->closeMessageWindow();
}

ui_kit::GlobalMessageFrame* HomePageContent::showUserLoginMessage(const UserLoginMessageOptions& options) {
    HomePageMainWindow* home = homeWindow();
    return home ? home->showUserLoginMessageBox(options) : nullptr;
}

void HomePageContent::showLoginWindow(const QString& source, std::function<void()> onConfirm,
                                      std::function<void()> onCancel) {
    HomePageMainWindow* home = homeWindow();
    if (!home) return;
    if (controlledSessionActive_) {
        UserLoginMessageOptions options;
        options.title = ui_text::kLogInToKerrowin;
        options.content = ui_text::kPCIsRemotelyControlledDisconnectToLog;
        options.confirmText = ui_text::kDisconnectLogIn;
        options.loginSource = source;
        options.onConfirm = std::move(onConfirm);
        options.onCancel = std::move(onCancel);
        showUserLoginMessage(options);
        return;
    }
    home->showLoginWindow(0, QString(), QString(), source, std::move(onConfirm), std::move(onCancel));
}

void HomePageContent::guestGuideChangePage(int pageType) {
    ORVO_LOG_INFO(kTag) << "guestGuideChangePage: " << pageType;
    QTimer::singleShot(0, this, [this, pageType] {
        if (pageType == 3) {
            HomeNavigationRequest request;
            request.kind = HomeNavigationKind::RemoteAssist;
            request.itemId = client_core::navigation::HomeNavigationItemIds().remoteAssistStartId;
            request.originSection = client_core::navigation::kOriginRemoteAssistance;
            request.trigger = HomeNavigationTrigger::Auto;
            navigateTo(request);
        } else if (pageType == 1) {
            showLoginWindow(QString(), nullptr, nullptr);
        } else {
            ORVO_LOG_WARN(kTag) << "guestGuideChangePage result=ignored reason=unsupported_page_type page_type="
                                << pageType;
        }
    });
}

void HomePageContent::closeDeviceSessionWindows(const QString& deviceId) {
    if (sessionWindows_) sessionWindows_->closeDeviceWindows(deviceId.toStdString(), false);
}

void HomePageContent::selectNavigationItem(const QString& itemId) {
    sidePanel_->selectNavigationItem(itemId.toStdString());
}

QString HomePageContent::deviceDisplayName(const QString& deviceId) const {
    auto* context = core() ? core()->modelContext() : nullptr;
    auto devices = context ? context->myDeviceModel() : nullptr;
    const auto snapshot = devices ? devices->deviceSnapshot(deviceId.toStdString()) : std::nullopt;
    return snapshot ? fromWide(snapshot->alias) : QString();
}

void HomePageContent::reconnectSignalServerIfVisible() {
    if (!isVisible() || !framePresenter_) return;
    ORVO_LOG_INFO(kTag) << "signal_server_reconnect requested source=home_visible";
    framePresenter_->reconnectSignalServer();
}

int HomePageContent::screenRefreshRate() const { return refreshRateOf(this); }

bool HomePageContent::hasMultipleActiveSessions() const {
    const int assisted = sessionWindows_ ? sessionWindows_->activeRemoteAssistWindowCount() : 0;
    return (framePresenter_ ? framePresenter_->activeControlSessionCount() : 0) + assisted > 1;
}

void HomePageContent::showCentered(QWidget* widget) {
    if (!widget) return;
    const QWidget* host = window();
    const QPoint origin = host->mapToGlobal(QPoint(0, 0));
    widget->move(origin + QPoint((host->width() - widget->width()) / 2, (host->height() - widget->height()) / 2));
    widget->show();
}

void HomePageContent::openTerminalWindow(const std::string& deviceId, int platform) {
    if (terminalWindows_) terminalWindows_->openTerminalWindow(deviceId, platform);
}

void HomePageContent::openPortMappingWindow(const std::string& deviceId, bool takeOver, const std::string& source) {
    if (portMappingWindows_) portMappingWindows_->openWindow(deviceId, takeOver, source);
}

void HomePageContent::terminateIncomingConnection() {
    disconnectLocalControlledSession();
    if (framePresenter_) framePresenter_->terminateIncomingConnection();
}

void HomePageContent::sendClipboardTextToServer(const std::string& text) {
    if (!controlledSessionActive_) return;
    IpcSvrProxy* proxy = core() ? core()->ipcSvrProxy() : nullptr;
    if (proxy) proxy->clipboardText(utils::string::base64Encode(text, true));
}

std::shared_ptr<client_core::clipboard::Clipboard> HomePageContent::clipboardFileService() const {
    return clipboardManager_ ? clipboardManager_->clipboard() : nullptr;
}

void HomePageContent::answerRemoteAssistRequest(const QString& controlId, bool allowed) {
    ORVO_LOG_INFO(kTag) << "remote_assist_request updated control_id=" << controlId.toStdString()
                        << " allowed=" << allowed;
    if (IpcSvrProxy* proxy = core() ? core()->ipcSvrProxy() : nullptr) {
        shared::misc::remote_assist::RemoteAssistRequest request;
        request.control_id = controlId.toStdString();
        request.allow = allowed;
        proxy->remoteAssistResponse(request);
    }
    // A replaced request is answered after its successor became the
    // pending one; that one stays pending.
    if (controlId == pendingRemoteAssistControlId_) pendingRemoteAssistControlId_.clear();
}

void HomePageContent::requestFeedback() {
    ORVO_LOG_INFO(kTag) << "feedback_request result=forwarded has_help_menu=" << bool(helpMenuView_);
    if (helpMenuView_) helpMenuView_->requestFeedback();
}

bool HomePageContent::activateRemoteAssistWindow(const std::string& partnerId) {
    return sessionWindows_ && sessionWindows_->activateRemoteAssistWindow(QString::fromStdString(partnerId));
}

void HomePageContent::logout(bool serverRequest) {
    ORVO_LOG_INFO(kTag) << "logout_flow phase=ui_cleanup message_window_close=requested server_request="
                        << serverRequest;
    closeMessageWindow();
    // An incoming session ends first; its overlay needs a moment to go.
    const bool waitForOverlay = disconnectLocalControlledSession();
    if (serverRequest) {
        ORVO_LOG_INFO(kTag) << "logout_flow result=started server_request=true deferred_for_overlay=" << waitForOverlay;
    }
    if (!waitForOverlay) {
        finishLogout(serverRequest);
        return;
    }
    QTimer::singleShot(kLogoutOverlayMs, this, [this, serverRequest] { finishLogout(serverRequest); });
}

void HomePageContent::finishLogout(bool serverRequest) {
    if (sessionWindows_) sessionWindows_->closeAllDeviceWindows();
    if (portMappingWindows_) portMappingWindows_->closeAllWindows();
    if (framePresenter_) framePresenter_->closeAllFileTransferWindows();
    if (sessionWindows_) sessionWindows_->closeAllRemoteAssistWindows();
    if (serverRequest && framePresenter_) {
        framePresenter_->logout();
        // The home window gives way to the login window.
        if (applyLogout_) applyLogout_();
        changeAppLoginType();
        ORVO_LOG_INFO(kTag) << "logout_flow phase=local_state result=applied";
    }
    // An assistance request still waiting is refused: nobody is left to
    // answer it.
    if (!pendingRemoteAssistControlId_.isEmpty()) {
        ORVO_LOG_INFO(kTag) << "logout_prepare remote_assist_request=pending";
        notify_center::NotifyMessage command;
        command.type = 1;
        command.subtype = 4;
        command.id = pendingRemoteAssistControlId_;
        command.text = QStringLiteral("refuse-connect");
        command.success = true;
        notify_center::NotifyBoxManager::instance()->dispatchCommand(command);
    }
}

// ---- IHomeFrameView

void HomePageContent::setLoginState(const client_core::homeframe::HomeFrameLoginStatus& status) {
    userLoggedIn_ = status.signedIn;
}

bool HomePageContent::navigate(const HomeNavigationRequest& request) { return navigateTo(request); }

void HomePageContent::refreshNavigationPanel(int) { sidePanel_->selectNavigationItem({}); }

void HomePageContent::openFileTransferWindow(const client_core::homeframe::HomeFrameFileTransferOpenRequest& request) {
    if (!fileTransferWindows_) {
        ORVO_LOG_WARN(kTag) << "file_transfer_window result=unavailable device_id=" << request.deviceId;
        return;
    }
    fileTransferWindows_->openWindow(request, screenRefreshRate());
}

bool HomePageContent::hasFileTransferWindow(const std::string& deviceId) {
    return fileTransferWindows_ && fileTransferWindows_->hasWindow(deviceId);
}

void HomePageContent::showFileTransferUnavailable(bool unsupported, const std::wstring& deviceName) {
    showToast(unsupported ? ui_text::kTheControlledDeviceVersionIsOutdatedUpgrade
                          : ui_text::kDevice1IsOffline.arg(fromWide(deviceName)),
              static_cast<int>(ui_kit::ToastType::kWarning));
}

void HomePageContent::confirmFileTransferTakeover(
    const client_core::homeframe::HomeFrameFileTransferTakeover& takeover) {
    auto* box = new ui_kit::CommandMessageBox();
    box->setLoadingOnConfirm(false);
    if (takeover.secondScreen) {
        shared::reporting::reportFields("cast_screen_takeover_pop");
        box->setMessage(QString(), ui_text::kThisDeviceIsUsingTheWirelessSecondary, ui_text::kContinueFileTransfer);
    } else {
        box->setMessage(ui_text::kTakeOverDevice, ui_text::kDeviceIsUnderControlTakeOverTo, ui_text::kTakeOverDevice);
    }
    connect(box, &ui_kit::CommandMessageBox::sigConfirmClicked, this, [this, takeover] {
        if (framePresenter_) framePresenter_->confirmFileTransferTakeover(takeover);
        if (takeover.secondScreen) {
            shared::reporting::ReportFields fields;
            fields.add("disconnect_reason", "controller_takeover");
            shared::reporting::reportFields("cast_screen_disconnect_result", std::move(fields));
        }
    });
    showCommandMessageBox(box, 80, kPromptMessageWindow);
}
void HomePageContent::closeAllFileTransferWindows() {
    if (fileTransferWindows_) fileTransferWindows_->closeAllWindows();
}
void HomePageContent::refreshAssistFileTransferSetting() {
    if (clipboardManager_) clipboardManager_->updateFileTransferBlocked();
}
void HomePageContent::openRemoteAssistControlWindow(
    const client_core::remote_assist::RemoteAssistControlWindowRequestData& request) {
    ORVO_LOG_INFO(kTag) << "remote_assist_window result=requested source=" << request.source;
    if (!sessionWindows_) return;
    client_core::video::VideoSessionRequest session;
    session.remoteAssist = true;
    session.source = "remote_assist";
    session.remoteAssistOptions = request.options;
    session.accessCode = request.verifyCode;
    QScreen* screen = window() && window()->screen() ? window()->screen() : QGuiApplication::primaryScreen();
    session.refreshRate = screen ? qRound(screen->refreshRate()) : 60;
    sessionWindows_->startRemoteAssistSession(request.remoteAssistId,
                                              QString::fromStdString(request.options.device_name), session);
}

void HomePageContent::onDeviceListChanged(const client_core::my_device::MyDeviceDeviceListChangedEvent& event) {
    showGuideIfNeeded(static_cast<int>(event.devices.size()), false);
}

void HomePageContent::showGuideIfNeeded(int deviceCount, bool guestGuideAllowed) {
    client_core::config::ConfigStore* config = core() ? core()->configStore() : nullptr;
    if (!config) return;
    const bool user = userLoggedIn_;
    if (user) {
        if (deviceCount != 1 || config->globalPreferences().showUserGuide()) return;
    } else if (!guestGuideAllowed || config->showGuestGuide()) {
        return;
    } else if (opsChannelInstall()) {
        // Installs handed out by the operations staff start without the
        // first-run tour, as the remote-assistance page's guide does.
        ORVO_LOG_INFO(kTag) << "first_run_guide result=suppressed kind=guest reason=ops_channel";
        return;
    }
    QTimer::singleShot(0, this, [this, user] {
        client_core::config::ConfigStore* config = core() ? core()->configStore() : nullptr;
        HomePageMainWindow* home = homeWindow();
        if (!config || user != userLoggedIn_ || !home) return;
        if (user) {
            if (config->globalPreferences().showUserGuide()) return;
            ORVO_LOG_INFO(kTag) << "first_run_guide result=shown kind=user";
            showAddDeviceGuide();
            if (home->getExistGlobalWindowType() == kUserGuideMessageWindow) {
                config->globalPreferences().setShowUserGuide(true);
            }
            return;
        }
        if (config->showGuestGuide()) return;
        const int shown = home->getExistGlobalWindowType();
        if (shown == kGuestGuideMessageWindow || shown == kLoginMessageWindow) return;
        ORVO_LOG_INFO(kTag) << "first_run_guide result=shown kind=guest";
        if (showMessageWindow(new all_device::GuestGuidePage(), true, false, kGuestGuideMessageWindow, false)) {
            config->globalPreferences().setShowGuestGuide(true);
        }
    });
}

void HomePageContent::showSignalServerUnavailable() {
    showToast(ui_text::kNetworkExceptionRemoteControlCannotBeInitiated, static_cast<int>(ui_kit::ToastType::kWarning));
}

void HomePageContent::showForcedUpgradeRequired() {
    ORVO_LOG_INFO(kTag) << "forced_update_prompt result=shown";
    auto* box = new ui_kit::CommandMessageBox(this);
    box->setLoadingOnConfirm(false);
    box->setMessage(ui_text::kStartRemoteControlFailed, ui_text::kLocalVersionOutdated, ui_text::kUpdateNow3);
    box->setCancelText(ui_text::kNotNow);
    connect(box, &ui_kit::CommandMessageBox::sigConfirmClicked, this, [this] {
        ORVO_LOG_INFO(kTag) << "forced_update_prompt result=confirmed has_update_flow=" << bool(startUpdateFlow_);
        if (startUpdateFlow_) startUpdateFlow_();
    });
    showCommandMessageBox(box, 80, kPromptMessageWindow);
}

void HomePageContent::confirmOccupiedDeviceControl(
    const client_core::homeframe::HomeFrameOccupiedDevicePrompt& prompt) {
    ORVO_LOG_INFO(kTag) << "control_takeover_prompt device_id=" << prompt.request.deviceId
                        << " second_screen=" << prompt.secondScreen;
    auto* box = new ui_kit::CommandMessageBox(this);
    box->setLoadingOnConfirm(false);
    if (prompt.secondScreen) {
        box->setMessage(QString(), ui_text::kThisDeviceIsUsingTheWirelessSecondary2, ui_text::kContinueRemoteControl2);
    } else {
        box->setMessage(ui_text::kTakeOverDevice, ui_text::kThisDeviceIsCurrentlyBeingControlledTake,
                        ui_text::kTakeOverDevice2);
    }
    connect(box, &ui_kit::CommandMessageBox::sigConfirmClicked, this, [this, prompt] {
        showToast(ui_text::kTakingOverRemoteControl, static_cast<int>(ui_kit::ToastType::kNoIcon));
        if (framePresenter_) framePresenter_->confirmOccupiedDeviceControl(prompt);
    });
    showCommandMessageBox(box, 80, kPromptMessageWindow);
}

void HomePageContent::startControlSession(const client_core::homeframe::HomeControlSessionLaunch& launch) {
    ORVO_LOG_INFO(kTag) << "home_control_session_start requested device_id=" << launch.request.deviceId
                        << " force=" << launch.forceStart << " has_source=" << !launch.request.source.empty();
    if (sessionLauncher_) sessionLauncher_(launch);
}

void HomePageContent::closeDeviceSessionWindows(const std::string& deviceId, bool promptTerminalConnection,
                                                bool closeByUser) {
    if (sessionWindows_) sessionWindows_->closeDeviceWindows(deviceId, closeByUser);
    if (promptTerminalConnection && terminalWindows_) terminalWindows_->promptTerminalConnection(deviceId);
}

void HomePageContent::updateDevice(const std::string& deviceId, const std::wstring& name,
                                   const std::string& clientVersion, bool) {
    if (sessionWindows_) sessionWindows_->updateDeviceWindows(deviceId, fromWide(name), clientVersion, false);
}

void HomePageContent::forceLogout() {
    ORVO_LOG_WARN(kTag) << "logout_flow result=requested source=forced";
    logout(true);
}

void HomePageContent::showDeviceListQueryFailed(const client_core::my_device::MyDeviceQueryFinishedEvent&) {
    showToast(ui_text::kFailedToReadTheDeviceListPlease, static_cast<int>(ui_kit::ToastType::kWarning));
}

void HomePageContent::showRenameResult(bool success, const std::string& deviceId, const std::wstring& alias) {
    // A rename from the all-devices list waits in the message window for its
    // result; the device details answer their own renames inside the dialog.
    if (!messageWindowHoldsDialog()) {
        closeMessageWindow();
        if (!success) showErrorMessageBox();
    }
    if (success && sessionWindows_) sessionWindows_->updateDeviceWindows(deviceId, fromWide(alias), {}, false);
}

bool HomePageContent::messageWindowHoldsDialog() const {
    HomePageMainWindow* home = homeWindow();
    ui_kit::GlobalMessageFrame* frame = home ? home->messageWindow() : nullptr;
    return frame && frame->findChild<ui_kit::ModalBoxFrame*>();
}

void HomePageContent::onLoggedOut() { changeAppLoginType(); }

void HomePageContent::setSignalServerState(bool connected, int32_t errorCode) {
    if (connected) {
        ORVO_LOG_INFO(kTag) << "signal_server_status result=connected";
    } else {
        ORVO_LOG_WARN(kTag) << "signal_server_status result=disconnected code=" << errorCode << " action=refresh_ui";
    }
    if (connected == signalServerConnected_) return;
    signalServerConnected_ = connected;
    const int generation = ++signalLossGeneration_;
    if (!connected) {
        // A relay restart drops the signalling for a few seconds while the
        // incoming session rides it out: end the session only when the
        // signalling stays away past the reconnect budget.
        QTimer::singleShot(signalLossBudgetMs_, this, [this, generation] {
            if (generation != signalLossGeneration_ || signalServerConnected_) return;
            ORVO_LOG_WARN(kTag) << "signal_server_status result=lost action=end_incoming_session budget_ms="
                                << signalLossBudgetMs_;
            disconnectLocalControlledSession();
        });
        return;
    }
    if (userLoggedIn_) {
        ORVO_LOG_INFO(kTag)
            << "client_server_state result=connected action=refresh_device_list source=signal_reconnect";
        refreshDeviceList();
    }
}

void HomePageContent::applyRemoteAssistSetting(const shared::misc::remote_assist::RemoteAssistSettingInfo& info) {
    remoteAssistSetting_ = info;
}
void HomePageContent::onRemoteAssistRequestReceived(const std::string& controlId, const std::wstring& requesterName) {
    ORVO_LOG_INFO(kTag) << "remote_assist_request started control_id=" << controlId;
    pendingRemoteAssistControlId_ = QString::fromStdString(controlId);
    notify_center::NotifyMessage message;
    message.type = 1;
    message.subtype = 4;
    message.id = pendingRemoteAssistControlId_;
    message.text = fromWide(requesterName);
    message.success = true;
    notify_center::NotifyBoxManager::instance()->showNotification(message);
}

void HomePageContent::onRemoteAssistRequestCancelled(const shared::misc::remote_assist::RemoteAssistRequest& request) {
    ORVO_LOG_INFO(kTag) << "remote_assist_request cancelled";
    // A replaced request withdrawn late leaves its successor pending.
    if (QString::fromStdString(request.control_id) == pendingRemoteAssistControlId_) {
        pendingRemoteAssistControlId_.clear();
    }
    // The request's box closes without an answer of its own.
    notify_center::NotifyMessage message;
    message.type = 1;
    message.subtype = 4;
    message.id = QString::fromStdString(request.control_id);
    message.success = true;
    notify_center::NotifyBoxManager::instance()->dispatchCommand(message);
}

void HomePageContent::onNavigationPanelDeviceControlRequested(const QString& deviceId) {
    const std::string id = deviceId.toStdString();
    QTimer::singleShot(kControlDelayMs, this, [this, id] {
        if (framePresenter_) framePresenter_->startDesktopControl(id);
    });
}

}  // namespace client_ui::home
