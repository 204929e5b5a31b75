#include "client_ui/shell/features/home/home_page_content.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QDateTime>
#include <QTimer>

#include "client_core/homepage/navigation/home_navigation_coordinator.h"
#include "client_core/homepage/navigation_panel/presenter/home_navigation_panel_presenter.h"
#include "client_core/login/model/login_model.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/all_device/content_base_view.h"
#include "client_ui/shell/features/controlled_window/controlled_window.h"
#include "client_ui/shell/features/device_manager/device_manager_view.h"
#include "client_ui/shell/features/home/home_page_scene_host.h"
#include "client_ui/shell/features/home/home_page_view.h"
#include "client_ui/uikit/controls/toast_widget.h"
#include "utils/log/log_line.h"

namespace client_ui::home {
namespace {

using client_core::navigation::HomeNavigationKind;
using client_core::navigation::HomeNavigationRequest;
using client_core::navigation::HomeNavigationTrigger;

constexpr const char* kTag = "Client.Home";
constexpr int kToastSeconds = 3;

QString fromWide(const std::wstring& text) { return QString::fromStdWString(text); }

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
    setMainWindowDelegate(this);
}

HomePageContent::~HomePageContent() {
    if (mainWindowDelegate() == this) setMainWindowDelegate(nullptr);
    if (controlledPresenter_) {
        controlledPresenter_->detachView();
        controlledPresenter_->detachModel();
    }
    delete controlledWindow_;
    if (framePresenter_) {
        framePresenter_->detachView();
        framePresenter_->detachModelContext();
        framePresenter_->detachLoginModel();
    }
    delete sidePanel_;
    sidePanel_ = nullptr;
    framePresenter_.reset();
    coordinator_.reset();
    sceneHost_.reset();
}

void HomePageContent::initializeLinuxRuntime(
    std::unique_ptr<client_core::navigation_panel::HomeNavigationPanelPresenter> panel,
    std::unique_ptr<client_core::homeframe::HomeFramePresenter> frame, SessionLauncher sessionLauncher,
    LoginModel* loginModel) {
    sessionLauncher_ = std::move(sessionLauncher);
    loginModel_ = loginModel;
    sidePanel_->setPresenter(std::move(panel));
    sceneHost_ = std::make_unique<HomePageSceneHost>(this);
    framePresenter_ = std::move(frame);
    if (framePresenter_) framePresenter_->attachView(this);
    coordinator_ = std::make_unique<client_core::navigation::HomeNavigationCoordinator>(sceneHost_.get());

    connect(sidePanel_, &device_manager::DeviceManagerView::navigationRequested, this,
            [this](const HomeNavigationRequest& request) { navigateTo(request); });
    connect(sidePanel_, &device_manager::DeviceManagerView::deviceControlRequested, this,
            &HomePageContent::onNavigationPanelDeviceControlRequested);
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
}

void HomePageContent::setControlledSessionPresenter(
    std::unique_ptr<client_core::controlled_session::HomeControlledSessionPresenter> presenter) {
    if (controlledPresenter_) controlledPresenter_->detachView();
    controlledPresenter_ = std::move(presenter);
    if (controlledPresenter_) controlledPresenter_->attachView(this);
}

controlled_window::ControlledWindow* HomePageContent::controlledWindow() const { return controlledWindow_; }

// ---- IHomeControlledSessionView

void HomePageContent::showRemoteControl(const client_core::controlled_session::ControlledSessionInfo& session) {
    if (session.isSecondScreen()) return;
    ORVO_LOG_INFO(kTag) << "controlled_window result=shown controller_id=" << session.deviceId;
    if (!controlledWindow_) {
        controlledWindow_ = new controlled_window::ControlledWindow(window());
        connect(controlledWindow_, &controlled_window::ControlledWindow::disconnectRequested, this,
                [this](const QString& controllerId) {
                    ORVO_LOG_INFO(kTag) << "controlled_disconnect result=requested controller_id="
                                        << controllerId.toStdString();
                    // One incoming session at a time: the shown controller's.
                    if (controlledWindow_ && controlledWindow_->controllerId() == controllerId && controlledPresenter_) {
                        controlledPresenter_->requestLocalDisconnect();
                    }
                });
    }
    controlledWindow_->showController(QString::fromStdString(session.deviceId), QString::fromStdString(session.alias),
                                      QDateTime::currentMSecsSinceEpoch());
    if (QWidget* host = window()) {
        controlledWindow_->move(host->geometry().topRight() - QPoint(controlledWindow_->width() + 16, -64));
    }
    controlledWindow_->show();
    controlledWindow_->raise();
    sidePanel_->requestControlledCard(true);
    Q_EMIT sendConnectState(true);
}

void HomePageContent::updateRemoteControl(const client_core::controlled_session::ControlledSessionInfo& session) {
    if (!controlledWindow_ || session.isSecondScreen()) return;
    if (controlledWindow_->controllerId() != QString::fromStdString(session.deviceId)) showRemoteControl(session);
}

void HomePageContent::hideRemoteControl() {
    ORVO_LOG_INFO(kTag) << "controlled_window result=hidden";
    if (controlledWindow_) controlledWindow_->close();
    sidePanel_->releaseControlledCard();
    Q_EMIT sendConnectState(false);
}

void HomePageContent::setSecondScreenActive(bool active, const client_core::controlled_session::ControlledSessionInfo&) {
    ORVO_LOG_INFO(kTag) << "second_screen_state active=" << active;
}

void HomePageContent::setControlledApplicationState(bool connected,
                                                    const client_core::controlled_session::ControlledSessionInfo&) {
    ORVO_LOG_INFO(kTag) << "controlled_application_state connected=" << connected;
}

void HomePageContent::showRemoteAssistNotification(bool connected,
                                                   const client_core::controlled_session::ControlledSessionInfo&) {
    ORVO_LOG_INFO(kTag) << "remote_assist_notification connected=" << connected;
}

void HomePageContent::showRemoteAssistDisconnectLoginReminder() {}
void HomePageContent::applyRemoteAssistSafeLock(int) {}
void HomePageContent::releaseRemoteAssistSafeLock() {}

void HomePageContent::checkLockAfterDisconnect(const client_core::controlled_session::ControlledSessionInfo& session) {
    ORVO_LOG_INFO(kTag) << "controlled_session_end action=lock_check controller_id=" << session.deviceId;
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
    userLoggedIn_ = state == 2;
    if (framePresenter_) {
        framePresenter_->applyLoginState(userLoggedIn_ ? client_core::homeframe::HomeFrameLoginState::SignedIn
                                                       : client_core::homeframe::HomeFrameLoginState::SignedOut);
    }
    if (auto* page = qobject_cast<ContentBaseView*>(currentPage_.data())) {
        ORVO_LOG_INFO(kTag) << "changeAppLoginType, currentContentType:" << page->contentType();
        if (page->contentType() == kRemoteAssistContent) page->onLoginTypeChanged();
    }
    if (userLoggedIn_) refreshDeviceList();
}

bool HomePageContent::closeAllSessionWindows() {
    if (framePresenter_) framePresenter_->closeAllFileTransferWindows();
    return true;
}

void HomePageContent::setCurrentPageRoute(const HomeNavigationRequest& request) {
    const bool devicePage =
        request.kind == HomeNavigationKind::DeviceDetail || request.kind == HomeNavigationKind::CloudDeviceDetail;
    currentPageRoute_ = devicePage ? QString::fromStdString(request.deviceId) : QString();
    sidePanel_->setCurrentRoute(request);
}

// ---- IMainWindowDelegate

void HomePageContent::showToast(const QString& text, int kind) {
    if (toast_) toast_->closeToast();
    toast_ = new ui_kit::ToastWidget(static_cast<ui_kit::ToastType>(kind), text, QString(), QPoint(-1, 24), false,
                                     window());
    toast_->setObjectName(QStringLiteral("HomeToast"));
    toast_->setAttribute(Qt::WA_DeleteOnClose);
    toast_->showToast(kToastSeconds);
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

void HomePageContent::logout(bool serverRequest) {
    ORVO_LOG_INFO(kTag) << "logout_flow result=requested server_request=" << serverRequest;
    if (serverRequest && framePresenter_) {
        framePresenter_->logout();
        return;
    }
    Q_EMIT logoutRequested();
}

// ---- IHomeFrameView

void HomePageContent::setLoginState(const client_core::homeframe::HomeFrameLoginStatus& status) {
    userLoggedIn_ = status.signedIn;
}

bool HomePageContent::navigate(const HomeNavigationRequest& request) { return navigateTo(request); }

void HomePageContent::refreshNavigationPanel(int) { sidePanel_->selectNavigationItem({}); }

void HomePageContent::openFileTransferWindow(const client_core::homeframe::HomeFrameFileTransferOpenRequest& request) {
    ORVO_LOG_INFO(kTag) << "file_transfer_window result=unavailable device_id=" << request.deviceId;
}

bool HomePageContent::hasFileTransferWindow(const std::string&) { return false; }

void HomePageContent::showFileTransferUnavailable(bool unsupported, const std::wstring& deviceName) {
    showToast(unsupported ? ui_text::kTheControlledDeviceVersionIsOutdatedUpgrade : ui_text::kDevice1IsOffline.arg(fromWide(deviceName)),
              static_cast<int>(ui_kit::ToastType::kWarning));
}

void HomePageContent::confirmFileTransferTakeover(const client_core::homeframe::HomeFrameFileTransferTakeover&) {}
void HomePageContent::closeAllFileTransferWindows() {}
void HomePageContent::refreshAssistFileTransferSetting() {}
void HomePageContent::openRemoteAssistControlWindow(const client_core::remote_assist::RemoteAssistControlWindowRequestData&) {}
void HomePageContent::onDeviceListChanged(const client_core::my_device::MyDeviceDeviceListChangedEvent&) {}

void HomePageContent::showSignalServerUnavailable() {
    showToast(ui_text::kNetworkExceptionRemoteControlCannotBeInitiated, static_cast<int>(ui_kit::ToastType::kWarning));
}

void HomePageContent::showForcedUpgradeRequired() {
    ORVO_LOG_INFO(kTag) << "forced_update_prompt result=shown";
}

void HomePageContent::confirmOccupiedDeviceControl(const client_core::homeframe::HomeFrameOccupiedDevicePrompt& prompt) {
    ORVO_LOG_INFO(kTag) << "control_takeover_prompt device_id=" << prompt.request.deviceId;
}

void HomePageContent::startControlSession(const client_core::homeframe::HomeControlSessionLaunch& launch) {
    ORVO_LOG_INFO(kTag) << "home_control_session_start requested device_id=" << launch.request.deviceId
                        << " force=" << launch.forceStart << " has_source=" << !launch.request.source.empty();
    if (sessionLauncher_) sessionLauncher_(launch);
}

void HomePageContent::closeDeviceSessionWindows(const std::string&, bool, bool) {}
void HomePageContent::updateDevice(const std::string&, const std::wstring&, const std::string&, bool) {}

void HomePageContent::forceLogout() {
    ORVO_LOG_WARN(kTag) << "logout_flow result=requested source=forced";
    logout(true);
}

void HomePageContent::showDeviceListQueryFailed(const client_core::my_device::MyDeviceQueryFinishedEvent&) {
    showToast(ui_text::kFailedToReadTheDeviceListPlease, static_cast<int>(ui_kit::ToastType::kWarning));
}

void HomePageContent::showRenameResult(bool, const std::string&, const std::wstring&) {}

void HomePageContent::onLoggedOut() { changeAppLoginType(); }

void HomePageContent::setSignalServerState(bool connected, int32_t errorCode) {
    if (connected) {
        ORVO_LOG_INFO(kTag) << "signal_server_status result=connected";
    } else {
        ORVO_LOG_WARN(kTag) << "signal_server_status result=disconnected code=" << errorCode << " action=refresh_ui";
    }
    if (connected == signalServerConnected_) return;
    signalServerConnected_ = connected;
    if (connected && userLoggedIn_) {
        ORVO_LOG_INFO(kTag) << "client_server_state result=connected action=refresh_device_list source=signal_reconnect";
        refreshDeviceList();
    }
}

void HomePageContent::applyRemoteAssistSetting(const shared::misc::remote_assist::RemoteAssistSettingInfo&) {}
void HomePageContent::onRemoteAssistRequestReceived(const std::string&, const std::wstring&) {}
void HomePageContent::onRemoteAssistRequestCancelled(const shared::misc::remote_assist::RemoteAssistRequest&) {}

void HomePageContent::onNavigationPanelDeviceControlRequested(const QString& deviceId) {
    const std::string id = deviceId.toStdString();
    QTimer::singleShot(kControlDelayMs, this, [this, id] {
        if (framePresenter_) framePresenter_->startDesktopControl(id);
    });
}

}  // namespace client_ui::home
