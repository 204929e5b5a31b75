// The application's reactions to the login model's events: the first
// auto-login result decides the first window, later ones are network
// reconnects; sign-in changes cancel deep links pending for another user.
// The core emits on its own threads: every handler moves its work to the
// GUI thread before it touches a window or the session context.

#include <QPointer>
#include <QSplashScreen>
#include <QTimer>

#include "client_core/login/model/login_model.h"
#include "client_core/main/client_core.h"
#include "client_core/main/ipc_svr_proxy.h"
#include "client_core/model/model_context.h"
#include "client_core/upgrade/coordinator/upgrade_coordinator.h"
#include "client_ui/shell/features/notify_center/notify_box_manager.h"
#include "client_ui/shell/variants/mainline/application/application.h"
#include "client_ui/shell/variants/mainline/application/command/deeplink_command_dispatcher.h"
#include "client_ui/shell/variants/mainline/application/lifecycle/application_lifecycle.h"
#include "client_ui/shell/variants/mainline/application/lifecycle/network_proxy.h"
#include "client_ui/shell/variants/mainline/application/session/session_context.h"
#include "client_ui/shell/variants/mainline/application/window/window_manager.h"
#include "shared/business/business_api/network_proxy_manager.h"
#include "shared/business/business_state/business_data_paths.h"
#include "shared/business/business_state/user_login.h"
#include "shared/reporting/reporting_runtime.h"
#include "utils/log/log_line.h"

namespace client_ui::mainline {
namespace {

constexpr const char* kTag = "Client.Core";
constexpr int kReadyUpgradeFallbackMs = 5500;

// Runs `work` on the GUI thread while the application still exists.
template <typename Work>
void onGui(MarrowApplication* application, Work work) {
    QPointer<MarrowApplication> guard(application);
    MarrowApplication::runOnMainThread([guard, work = std::move(work)]() mutable {
        if (guard) work(*guard);
    });
}

}  // namespace

void MarrowApplication::onEventDeeplinkLoginInfoChanged(const shared::misc::user_login::UserLoginInfo& info) {
    std::string userId = info.userId;
    onGui(this, [userId = std::move(userId)](MarrowApplication& app) {
        if (!app.sessionContext_) return;
        std::string& current = app.sessionContext_->deeplinkUserId;
        if (!current.empty() && current != userId && app.deeplinkCommandDispatcher_) {
            app.deeplinkCommandDispatcher_->onSessionEnded();
        }
        current = userId;
    });
}

void MarrowApplication::onEventDeeplinkLogout() {
    onGui(this, [](MarrowApplication& app) {
        if (app.deeplinkCommandDispatcher_) app.deeplinkCommandDispatcher_->onSessionEnded();
        if (app.sessionContext_) app.sessionContext_->deeplinkUserId.clear();
    });
}

void MarrowApplication::onEventAutoLoginFinished() {
    onGui(this, [](MarrowApplication& app) { app.handleAutoLoginFinished(); });
}

void MarrowApplication::handleAutoLoginFinished() {
    if (!clientCore_ || !sessionContext_ || !windowManager_) return;
    auto login = clientCore_->modelContext()->loginModel();
    if (!login) return;
    const int state = static_cast<int>(login->loginIdentityState());
    const bool signedIn = state == 2;
    ORVO_LOG_INFO(kTag) << "bAutoLoginSuccess:" << signedIn << ", isFirstTime:" << !firstAutoLoginSeen_;
    if (firstAutoLoginSeen_) {
        ORVO_LOG_INFO(kTag) << "Reconnect network, bLogined: " << signedIn;
        if (state != sessionContext_->loginIdentity) {
            ORVO_LOG_INFO(kTag) << "Login identity state changed, old:" << sessionContext_->loginIdentity
                                << ", new:" << state;
            if (signedIn) {
                ORVO_LOG_INFO(kTag) << "Auto login success, force close message window";
                windowManager_->onSignedIn();
            }
            sessionContext_->updateLoginIdentity(login.get());
        }
        if (signedIn && sessionContext_->autoLoginRestorePending) {
            const bool show = windowManager_->showOnCreate() || windowManager_->isHomeWindowVisible();
            windowManager_->restoreLockAfterAutoLogin(show);
            sessionContext_->autoLoginRestorePending = false;
        }
        return;
    }
    firstAutoLoginSeen_ = true;
    if (!login->serverVersionMatches()) {
        // Leaving with a failure code tells the session's launcher that the
        // client did not run, where a normal quit would look like the user's.
        ORVO_LOG_ERROR(kTag) << "orvoApplication will quit, check version fail";
        if (lifecycle_) lifecycle_->quit();
        exit(2);
        return;
    }
    sessionContext_->loginIdentity = state;
    sessionContext_->autoLoginRestorePending = state == 0;
    windowManager_->createTrayIcon();
    shared::reporting::ReportFields fields;
    fields.add("content_string", shared::business_state::getAppVersion()).add("state_bool", signedIn);
    shared::reporting::reportFields("application_start", std::move(fields));
    if (upgradeCoordinator_ && upgradeCoordinator_->isMainWindowDeferred()) {
        ORVO_LOG_INFO(kTag) << "[ReadyUpgrade] Defer showing main/login window";
        QPointer<MarrowApplication> guard(this);
        QTimer::singleShot(kReadyUpgradeFallbackMs, this, [guard] {
            if (!guard) return;
            ORVO_LOG_INFO(kTag) << "[ReadyUpgrade] Fallback timeout, show main/login window.";
            guard->showMainOrLoginWindow();
        });
        return;
    }
    ORVO_LOG_INFO(kTag) << "[NoReadyUpgrade] Show main/login window immediately.";
    showMainOrLoginWindow();
}

void MarrowApplication::onEventGuestLoginFinished() {
    onGui(this, [](MarrowApplication& app) {
        if (!app.clientCore_ || !app.sessionContext_) return;
        auto login = app.clientCore_->modelContext()->loginModel();
        if (!login) return;
        const int state = static_cast<int>(login->loginIdentityState());
        ORVO_LOG_INFO(kTag) << "onEventGuestLoginFinished, result: " << (state == 1);
        if (state == app.sessionContext_->loginIdentity) return;
        ORVO_LOG_INFO(kTag) << "Login identity state changed, old:" << app.sessionContext_->loginIdentity
                            << ", new:" << state;
        app.sessionContext_->updateLoginIdentity(login.get());
    });
}

void MarrowApplication::onEventMyDeviceQueryFinished(const void*,
                                                     const client_core::my_device::MyDeviceQueryFinishedEvent&) {
    onGui(this, [](MarrowApplication& app) {
        if (app.deeplinkCommandDispatcher_) app.deeplinkCommandDispatcher_->executePending();
    });
}

// orvo_server stored new proxy settings: reload them, make them the
// application's proxy and restart every embedded page's host with them.
void MarrowApplication::onEventProxyConfigSetResult(const IpcProxyConfigSetResult& result) {
    const int seq = result.seq_no;
    ORVO_LOG_INFO(kTag) << "client_proxy_config_callback result=received seq_no=" << seq
                        << " success=" << (result.success ? 1 : 0);
    if (!result.success) return;
    ORVO_LOG_INFO(kTag) << "client_proxy_config_callback result=scheduled action=apply_proxy_and_reset_webview seq_no="
                        << seq;
    onGui(this, [seq](MarrowApplication&) {
        ORVO_LOG_INFO(kTag)
            << "client_proxy_config_callback result=executing action=apply_proxy_and_reset_webview seq_no=" << seq;
        const auto config = shared::business_api::NetworkProxyManager::instance().getConfig(true);
        ORVO_LOG_INFO(kTag) << "client_proxy_config_callback result=reload_complete seq_no=" << seq
                            << " setting=" << config.settingType << " type=" << config.type
                            << " host_present=" << (config.host.empty() ? 0 : 1) << " port=" << config.port;
        applyProxyAndResetWebViews();
    });
}

void MarrowApplication::onEventIpcConnected() {
    onGui(this, [](MarrowApplication& app) {
        if (!app.clientCore_) return;
        app.closeServerUnreachable();
        if (app.upgradeCoordinator_ && !app.upgradeCoordinator_->isStartupCompleted()) return;
        IpcSvrProxy* proxy = app.clientCore_->ipcSvrProxy();
        proxy->queryControlledState();
        app.clientCore_->syncAutoRunSetting();
        if (auto login = app.clientCore_->modelContext()->loginModel()) login->requestAutoLogin();
    });
}

void MarrowApplication::showMainOrLoginWindow() {
    if (!windowManager_) return;
    const bool visible = windowManager_->showOnCreate() || windowManager_->splashScreen();
    QWidget* window = windowManager_->createHomeWindow(visible);
    if (upgradeCoordinator_ && windowManager_->homeWindow()) {
        upgradeCoordinator_->setMainWindow(windowManager_->homeWindow());
    }
    if (deeplinkCommandDispatcher_) deeplinkCommandDispatcher_->executePending();
    if (QSplashScreen* splash = windowManager_->splashScreen()) {
        // A window the boss key keeps hidden is not waited for.
        splash->finish(window && window->isVisible() ? window : nullptr);
        splash->deleteLater();
        windowManager_->setSplashScreen(nullptr);
    }
}

void MarrowApplication::setLogout() {
    if (!sessionContext_) return;
    ORVO_LOG_INFO(kTag) << "orvoApplication::setLogout, current login identity state: "
                        << sessionContext_->loginIdentity;
    if (sessionContext_->loginIdentity == 0) return;
    if (windowManager_) windowManager_->onLogout();
    client_ui::notify_center::NotifyBoxManager::instance()->closeAll();
    ORVO_LOG_INFO(kTag) << "Login identity state changed, old:" << sessionContext_->loginIdentity << ", new:" << 0;
    sessionContext_->loginIdentity = 0;
}

}  // namespace client_ui::mainline
