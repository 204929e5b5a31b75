#include "client_ui/shell/variants/mainline/application/window/window_manager.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QScreen>
#include <QSplashScreen>
#include <QSystemTrayIcon>
#include <QTimer>

#include "client_core/config/config_store.h"
#include "client_core/login/model/login_model.h"
#include "client_core/main/client_core.h"
#include "client_core/model/model_context.h"
#include "client_core/safe_lock/presenter/safe_lock_presenter.h"
#include "client_core/upgrade/coordinator/upgrade_coordinator.h"
#include "client_ui/shell/features/home/help_menu_view.h"
#include "client_ui/shell/features/home/home_page_content.h"
#include "client_ui/shell/features/home/home_page_main_window.h"
#include "client_ui/shell/features/keyboard/global_key_event_handler.h"
#include "client_ui/shell/features/keyboard/keyboard_manager.h"
#include "client_ui/shell/features/login/new_ui/login_top_level_window.h"
#include "client_ui/shell/features/safe_lock/safe_lock_window.h"
#include "client_ui/shell/features/video_ui/boss_key_hook.h"
#include "client_ui/shell/features/video_ui/home_video_window_manager.h"
#include "client_ui/shell/variants/mainline/application/application.h"
#include "client_ui/shell/variants/mainline/application/lifecycle/application_lifecycle.h"
#include "client_ui/shell/variants/mainline/application/lifecycle/power_maintainer.h"
#include "client_ui/shell/variants/mainline/composition/placeholder_window.h"
#include "client_ui/shell/variants/mainline/composition/window_factories.h"
#include "client_ui/shell/variants/mainline/ui_text_rows.h"
#include "client_ui/uikit/labels/brand_splash.h"
#include "client_ui/uikit/menu/round_menu_widget.h"
#include "client_ui/uikit/utils/resource_registration.h"
#include "shared/business/business_state/business_data_paths.h"
#include "shared/reporting/reporting_runtime.h"
#include "utils/log/log_line.h"

UI_KIT_DECLARE_RESOURCES(brand);

namespace client_ui::mainline {
namespace {

constexpr const char* kTag = "Client.Core";
constexpr int kSplashSide = 320;

void centerOnScreen(QWidget* window) {
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
}

client_core::ClientCore* core() { return client_core::ClientCore::instance(); }

}  // namespace

WindowManager::WindowManager(MarrowApplication* application,
                             std::shared_ptr<client_core::safe_lock::SafeLockPresenter> lock)
    : application_(application), lockPresenter_(std::move(lock)) {
    UI_KIT_REGISTER_RESOURCES(brand);
}

WindowManager::~WindowManager() { reset(); }

void WindowManager::createTrayIcon() {
    if (trayIcon_) return;
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        ORVO_LOG_WARN(kTag) << "system_tray result=pending reason=no_system_tray_host";
    }
    if (!trayMenu_) {
        ORVO_LOG_INFO(kTag) << "MarrowApplication createTrayMenu";
        trayMenu_ = std::make_unique<ui_kit::RoundMenuWidget>();
        QObject::connect(trayMenu_.get(), &ui_kit::RoundMenuWidget::actionTriggered, application_,
                         [this](int id) { onTrayMenuAction(id); });
        const QString check = QStringLiteral("检查更新");
        ui_kit::buildRoundMenuItems(
            trayMenu_.get(),
            {{0, QStringLiteral("common/tray/tray_show_main_window"), ui_text::trayShowMainWindow(), false, 0},
             {1, QStringLiteral("common/tray/tray_safe_lock"), ui_text::traySecurityLock(), false, 0},
             {2, QStringLiteral("common/tray/tray_help_feedback"), ui_text::trayHelpFeedback(), false, 0},
             {-1, {}, {}, false, 1},
             {3, QStringLiteral("common/tray/tray_check_update"), check, false, 0},
             {-1, {}, {}, false, 1},
             {4, QStringLiteral("common/tray/tray_exit"), ui_text::trayQuit(), false, 0}});
    }
    auto* icon = new QSystemTrayIcon(QIcon(QStringLiteral(":/brand/orvo_trans_bg.ico")), trayMenu_.get());
    trayIcon_ = icon;
    icon->setToolTip(ui_text::productName());
    icon->setContextMenu(trayMenu_.get());
    QObject::connect(icon, &QSystemTrayIcon::activated, application_, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger) onActiveWindow();
    });
    // The boss key takes the tray icon (and an open tray menu) away with the
    // windows and brings the icon back with them.
    if (keyboard::GlobalKeyEventHandler* handler = bossKeyHandler()) {
        QObject::connect(handler, &keyboard::GlobalKeyEventHandler::bossKeyAboutToHide, icon, [this, icon] {
            if (trayMenu_) trayMenu_->hide();
            icon->setVisible(false);
        });
        QObject::connect(handler, &keyboard::GlobalKeyEventHandler::bossKeyShown, icon,
                         [icon] { icon->setVisible(true); });
    }
    // Created while the boss key hides the client (during start-up): the
    // icon waits for the windows.
    icon->setVisible(!bossKeyHidesWindows());
}

home::HelpMenuView* WindowManager::helpMenu() const {
    return homeWindow_ && homeWindow_->content() ? homeWindow_->content()->helpMenuView() : nullptr;
}

keyboard::GlobalKeyEventHandler* WindowManager::bossKeyHandler() const {
    keyboard::KeyboardManager* keys = application_ ? application_->keyboardManager() : nullptr;
    return keys ? keys->globalKeyEventHandler() : nullptr;
}

bool WindowManager::bossKeyHidesWindows() const {
    const keyboard::GlobalKeyEventHandler* handler = bossKeyHandler();
    return handler && handler->bossKeyWindowsHidden();
}

void WindowManager::destroyTray() {
    delete trayIcon_.data();
    if (trayMenu_) trayMenu_->hide();
}

void WindowManager::reset() {
    ready_ = false;
    destroyTray();
    delete splash_;
    splash_ = nullptr;
    powerMaintainer_.reset();
    // Session windows go first: they stop their video while the client
    // core still runs.
    videoWindows_.reset();
    homeWindow_.reset();
    loginWindow_.reset();
    lockWindow_.reset();
}

void WindowManager::closeSessionWindows() {
    if (videoWindows_) videoWindows_->closeAllDeviceWindows();
}

void WindowManager::onTrayMenuAction(int id) {
    if (trayMenu_) trayMenu_->hide();
    switch (id) {
        case 0:
            ORVO_LOG_INFO(kTag) << "tray_menu_action action=show_main_window result=requested";
            onActiveWindow();
            return;
        case 1:
            // The help menu's lock action: it asks for a sign-in, offers to
            // turn the lock on or to set a PIN first, and only then locks.
            // A signed-out client's login window is the sign-in that action
            // would ask for: its prompt would wait on the hidden home window.
            if (!homeWindow_) return;
            onActiveWindow();
            if (loginWindowInFront()) return;
            if (home::HelpMenuView* help = helpMenu()) help->requestSafeLock();
            return;
        case 2:
            if (!homeWindow_) return;
            if (!application_ || !application_->isLoggedIn()) onActiveWindow();
            if (loginWindowInFront()) return;
            // A signed-in client's feedback page is a window of its own; a
            // refused page brings the client forward to say so.
            if (home::HelpMenuView* help = helpMenu()) {
                help->requestFeedback([this] { onActiveWindow(); });
            }
            return;
        case 3:
            if (!homeWindow_) return;
            onActiveWindow();
            ORVO_LOG_INFO(kTag) << "manual_update_check requested source=tray";
            // A signed-out client shows its login window, not the home
            // window: the answer goes there.
            if (home::HelpMenuView* help = helpMenu()) {
                QWidget* shown = frontWindow();
                help->requestUpdateCheck(shown == loginWindow_.get() ? shown : nullptr);
            }
            return;
        case 4:
            if (isClientLocked()) {
                ORVO_LOG_INFO(kTag) << "tray_menu_action action=exit result=blocked reason=safe_lock";
                onActiveWindow();
                return;
            }
            ORVO_LOG_INFO(kTag) << "tray_menu_action action=exit result=requested";
            if (application_ && application_->lifecycle()) application_->lifecycle()->quit();
            return;
        default:
            ORVO_LOG_WARN(kTag) << "tray_menu_action result=ignored reason=unknown_action action_id=" << id;
    }
}

bool WindowManager::onActiveWindow() {
    ORVO_LOG_INFO(kTag) << "onActiveWindow";
    if (isClientLocked() && !lockWindow_) showSafeLockWindow(true, hardLock(), "", 0);
    if (!homeWindow_) return false;
    QWidget* target = frontWindow();
    target->showNormal();
    target->raise();
    target->activateWindow();
    return true;
}

QWidget* WindowManager::frontWindow() const {
    QWidget* target = activeWindow();
    if (loginWindow_ && target == homeWindow_.get() && !application_->isLoggedIn()) return loginWindow_.get();
    return target;
}

bool WindowManager::loginWindowInFront() const {
    return loginWindow_ && homeWindow_ && frontWindow() == loginWindow_.get();
}

bool WindowManager::activateOrDefer() {
    if (onActiveWindow()) return true;
    showOnCreate_ = true;
    return false;
}

void WindowManager::minimizeActiveWindow() {
    if (homeWindow_ && homeWindow_->isVisible() && lockPresenter_ && lockPresenter_->applyHideLock()) {
        homeWindow_->hide();
        if (QWidget* lock = showSafeLockWindow(false, false, "minimize", 0)) lock->showMinimized();
        return;
    }
    if (QWidget* window = activeWindow()) window->showMinimized();
}

void WindowManager::hideActiveWindow() {
    if (QWidget* window = activeWindow()) window->hide();
}

QWidget* WindowManager::activeWindow() const {
    if (lockWindow_ && lockPresenter_ && lockPresenter_->isLockActive()) return lockWindow_.get();
    return homeWindow_.get();
}

QPixmap WindowManager::splashPixmap(const QScreen* screen) {
    // Drawn rather than a picture: the edition's name is text.
    return ui_kit::brandSplash(kSplashSide, screen ? screen->devicePixelRatio() : 1.0);
}

bool WindowManager::isHomeWindowVisible() const { return homeWindow_ && homeWindow_->isVisible(); }
QWidget* WindowManager::homeWindow() const { return homeWindow_.get(); }
QWidget* WindowManager::loginWindow() const { return loginWindow_.get(); }
QWidget* WindowManager::lockWindow() const { return lockWindow_.get(); }

// Session windows drop their toast before the boss key hides them, and a
// boss key pressed inside a session toggles through the same handler.
void WindowManager::connectSessionsToBossKey() {
    keyboard::GlobalKeyEventHandler* handler = bossKeyHandler();
    if (!handler) return;
    QObject::connect(handler, &keyboard::GlobalKeyEventHandler::bossKeyAboutToHide, videoWindows_.get(),
                     &video_ui::HomeVideoWindowManager::onBossKeyAboutToHide);
    video_ui::setBossKeyToggle([guard = QPointer<keyboard::GlobalKeyEventHandler>(handler)] {
        if (guard) guard->toggle();
    });
}

QWidget* WindowManager::createHomeWindow(bool showRequested) {
    ready_ = false;
    if (homeWindow_) {
        ORVO_LOG_INFO(kTag) << "Uncexpected m_pHomeMainWindow != nullptr";
        homeWindow_.reset();
    }
    client_core::model::ModelContext* context = core() ? core()->modelContext() : nullptr;
    if (core() && !context) {
        ORVO_LOG_ERROR(kTag) << "home_runtime_create result=failed reason=mainline home model context is unavailable";
        return nullptr;
    }
    if (!videoWindows_) {
        videoWindows_ = std::make_unique<video_ui::HomeVideoWindowManager>();
        connectSessionsToBossKey();
    }
    home::HomeWindowServices services;
    services.terminalHosts = application_ ? application_->terminalHostRegistry() : nullptr;
    services.upgradeCoordinator = application_ ? application_->upgradeCoordinator() : nullptr;
    services.startUpdateFlow = [app = application_] {
        if (app && app->upgradeCoordinator()) app->upgradeCoordinator()->installNow();
    };
    services.lockClient = [this] {
        if (homeWindow_) showSafeLockWindow(true, true, "self", 0);
    };
    services.lockForRemoteAssist = [this](int platform) { showSafeLockWindow(true, false, "assistance", platform); };
    services.unlockForRemoteAssist = [this] { closeSafeLockWindow(false); };
    services.applyLogout = [app = application_] {
        if (app) app->setLogout();
    };
    homeWindow_ = createHomePageMainWindow(context, videoWindows_.get(), std::move(services));
    openRequestedTestSession();
    home::HomePageMainWindow* home = homeWindow_.get();
    QObject::connect(home, &home::HomePageMainWindow::sigCloseWindow, application_,
                     [app = application_] { app->onMainWindowCloseRequested(); });
    auto hiddenOrMinimized = [this] {
        if (!ready_ || !lockPresenter_ || !lockPresenter_->applyHideLock()) return;
        QTimer::singleShot(0, application_, [this] {
            if (!ready_ || !homeWindow_ || !lockPresenter_ || !lockPresenter_->isLockActive()) return;
            if (!bossKeyHidesWindows()) {
                showSafeLockWindow(true, false, "minimize", 0);
                return;
            }
            // Hidden by the boss key: the lock window stays hidden too and
            // comes back in the home window's place.
            QWidget* lock = showSafeLockWindow(false, false, "minimize", 0);
            if (keyboard::GlobalKeyEventHandler* handler = bossKeyHandler())
                handler->replaceHiddenWindow(homeWindow_.get(), lock);
        });
    };
    QObject::connect(home, &home::HomePageMainWindow::sigWindowHidden, application_, hiddenOrMinimized);
    QObject::connect(home, &home::HomePageMainWindow::sigWindowMinimized, application_, hiddenOrMinimized);
    QObject::connect(home, &home::HomePageMainWindow::sigWindowShown, application_, [this] {
        if (!ready_ || !isClientLocked()) return;
        QTimer::singleShot(0, application_, [this] {
            if (homeWindow_ && isClientLocked()) onActiveWindow();
        });
    });
    QPointer<home::HomePageMainWindow> guard(home);
    QObject::connect(application_, &MarrowApplication::windowActionTriggered, home, [guard](int action) {
        if (!guard) return;
        if (action == 0) {
            ORVO_LOG_INFO(kTag) << "main_window_action_dispatch action=minimize target=home_page";
            guard->showMinimized();
        } else if (action == 1) {
            ORVO_LOG_INFO(kTag) << "main_window_action_dispatch action=close_to_tray target=home_page";
            guard->hide();
        }
    });
    centerOnScreen(home);
    powerMaintainer_ = std::make_unique<PowerMaintainer>();
    powerMaintainer_->start();
    // The display stays awake while this machine is controlled, as the
    // prevent-sleep setting (changed on the settings page) allows.
    QObject::connect(home->content(), &home::HomePageContent::sendConnectState, application_, [this](bool connected) {
        ORVO_LOG_INFO(kTag) << "controlled_connect_state connected=" << connected;
        if (powerMaintainer_) powerMaintainer_->onConnectionChanged(connected);
    });
    QObject::connect(home->content(), &home::HomePageContent::preventSleep, application_, [this](int prevent) {
        ORVO_LOG_INFO(kTag) << "prevent_sleep setting=" << prevent;
        if (powerMaintainer_) powerMaintainer_->onPreventSleepChanged(prevent == 1);
    });

    bool applied = false;
    bool locked = false;
    if (lockPresenter_) {
        applied = lockPresenter_->applyStartupLock();
        locked = lockPresenter_->isLockActive();
    }
    ORVO_LOG_INFO(kTag) << (locked ? "safe_lock_restore result=required" : "safe_lock_restore result=not_required");
    const bool signedIn = application_->isLoggedIn();
    // The boss key pressed during start-up hid the splash: the first window
    // stays hidden with it and comes back at the next press.
    const bool bossKeyHidden = bossKeyHidesWindows();
    const bool show = showRequested && !bossKeyHidden;
    if (locked || !show || !signedIn) {
        ORVO_LOG_INFO(kTag) << "hide";
        home->hide();
    } else {
        ORVO_LOG_INFO(kTag) << "show";
        home->show();
    }
    QWidget* result = home;
    if (!signedIn) {
        showLoginWindow(show);
        result = loginWindow_.get();
    } else if (locked) {
        result = showSafeLockWindow(show, true, applied ? "start" : "autoself", 0);
    }
    if (showRequested && bossKeyHidden && result) {
        if (keyboard::GlobalKeyEventHandler* handler = bossKeyHandler()) handler->addHiddenWindow(result);
    }
    ready_ = true;
    return result;
}

void WindowManager::showLoginWindow(bool show) {
    if (!loginWindow_) {
        loginWindow_ = createLoginWindow(core() ? core()->modelContext() : nullptr);
        QObject::connect(loginWindow_.get(), &client_ui::login::LoginTopLevelWindow::sigCloseWindow, application_,
                         [app = application_] { app->onMainWindowCloseRequested(); });
        // Queued: the window goes away in the handler, after its signal.
        QObject::connect(
            loginWindow_.get(), &client_ui::login::LoginTopLevelWindow::sigLoginSucceeded, application_,
            [this] { onSignedIn(); }, Qt::QueuedConnection);
        centerOnScreen(loginWindow_.get());
    }
    if (show) {
        loginWindow_->show();
        loginWindow_->raise();
    }
}

// Until the home window can start sessions, tests start one here: with
// ORVO_TEST_SESSION_DEVICE set (a device id, or "self" for this machine's
// own device), a session to that device opens as soon as this machine's
// device is registered.
void WindowManager::openRequestedTestSession() {
    const QByteArray wanted = qgetenv("ORVO_TEST_SESSION_DEVICE");
    if (wanted.isEmpty()) return;
    auto* timer = new QTimer(application_);
    timer->setInterval(100);
    auto tries = std::make_shared<int>(600);
    QObject::connect(timer, &QTimer::timeout, application_, [this, timer, tries, wanted] {
        client_core::ClientCore* clientCore = core();
        auto login = clientCore && clientCore->modelContext() ? clientCore->modelContext()->loginModel() : nullptr;
        const bool ready = login && login->isDeviceReady();
        if (!ready && --*tries > 0) return;
        timer->deleteLater();
        if (!ready || !videoWindows_) {
            ORVO_LOG_WARN(kTag) << "test_session_open result=failed reason=device_not_ready";
            return;
        }
        video_ui::HomeControlSessionRequest request;
        request.deviceId = wanted == "self" ? login->deviceId() : wanted.toStdString();
        request.source = "test_session";
        request.displayName = L"orvo-desk";
        request.remoteVersion = shared::business_state::getAppVersion();
        request.platform = 8;
        ORVO_LOG_INFO(kTag) << "test_session_open result=requested device_id=" << request.deviceId;
        videoWindows_->startControlSession(request, {}, 60);
    });
    timer->start();
}

void WindowManager::onSignedIn() {
    if (!homeWindow_) return;
    const bool wasShown = loginWindow_ && loginWindow_->isVisible();
    loginWindow_.reset();
    if (wasShown) onActiveWindow();
}

void WindowManager::restoreLockAfterAutoLogin(bool show) {
    if (lockPresenter_) {
        const bool applied = lockPresenter_->applyStartupLock();
        if (lockPresenter_->isLockActive()) {
            showSafeLockWindow(show, true, "start", 0);
            ORVO_LOG_INFO(kTag) << "safe_lock_restore result=required trigger=auto_login applied=" << applied;
            return;
        }
    }
    ORVO_LOG_INFO(kTag) << "safe_lock_restore result=not_required trigger=auto_login";
}

void WindowManager::onLogout() {
    if (lockWindow_) onSafeLockWindowCloseRequested();
    if (homeWindow_) {
        const bool shown = homeWindow_->isVisible();
        homeWindow_->hide();
        showLoginWindow(shown);
    }
}

bool WindowManager::isClientLocked() const {
    client_core::ClientCore* clientCore = core();
    if (!clientCore || !clientCore->modelContext() || !clientCore->configStore()) return false;
    auto login = clientCore->modelContext()->loginModel();
    if (!login || login->loginIdentityState() != LoginIdentityState::kUser) return false;
    return clientCore->configStore()->hardLockEnabled();
}

bool WindowManager::hardLock() const {
    client_core::ClientCore* clientCore = core();
    return clientCore && clientCore->configStore() && clientCore->configStore()->userPreferences().hardLock();
}

void WindowManager::setHardLock(bool value) {
    client_core::ClientCore* clientCore = core();
    if (clientCore && clientCore->configStore()) clientCore->configStore()->userPreferences().setHardLock(value);
}

QWidget* WindowManager::showSafeLockWindow(bool show, bool keep, const std::string& trigger, int platform) {
    const std::string shownTrigger = trigger.empty() ? "reactivate" : trigger;
    client_core::ClientCore* clientCore = core();
    const bool hardLocked = clientCore && clientCore->configStore() && clientCore->configStore()->hardLockEnabled();
    if (hardLocked && lockWindow_) {
        ORVO_LOG_INFO(kTag) << "safe_lock_window action=show result=reused reason=already_locked trigger="
                            << shownTrigger << " window_exists=true";
        return lockWindow_.get();
    }
    if (keep) setHardLock(true);
    if (!trigger.empty()) {
        shared::reporting::ReportFields fields;
        fields.add("zrb_source", trigger).add("controller_platform", platform);
        shared::reporting::reportFields("event_security_lock", std::move(fields));
    }
    if (!lockWindow_) {
        lockWindow_ = createSafeLockWindow(lockPresenter_, trigger == "assistance");
        using client_ui::safe_lock::SafeLockWindow;
        QObject::connect(lockWindow_.get(), &SafeLockWindow::sigCloseWindow, application_,
                         [this] { onSafeLockWindowCloseRequested(); });
        QObject::connect(lockWindow_.get(), &SafeLockWindow::sigMinimizeRequested, application_,
                         [this] { minimizeActiveWindow(); });
        QObject::connect(lockWindow_.get(), &SafeLockWindow::sigHideRequested, application_,
                         [this] { hideActiveWindow(); });
    }
    bool minimized = false;
    bool hidden = false;
    if (homeWindow_) {
        minimized = homeWindow_->isMinimized();
        hidden = homeWindow_->isHidden();
        ORVO_LOG_INFO(kTag) << "hide home main window, now is_hidden:" << hidden << ", is_minimized:" << minimized;
        homeWindow_->hide();
    }
    centerOnScreen(lockWindow_.get());
    const bool initial = trigger.empty() || trigger == "start" || trigger == "autoself";
    const char* result = "hidden";
    if (show && (!hidden || initial)) {
        if (minimized) {
            lockWindow_->showMinimized();
            result = "minimized";
        } else {
            lockWindow_->show();
            result = "shown";
        }
    } else {
        lockWindow_->hide();
    }
    ORVO_LOG_INFO(kTag) << "safe_lock_window action=show result=" << result << " trigger=" << shownTrigger
                        << " keep=" << keep << " window_exists=1 platform=" << platform;
    return lockWindow_.get();
}

void WindowManager::closeSafeLockWindow(bool force) {
    const bool hard = hardLock();
    if (!force && hard) {
        ORVO_LOG_INFO(kTag) << "safe_lock_window action=close result=kept reason=hard_lock_enabled force=false "
                               "window_exists="
                            << (lockWindow_ != nullptr);
        return;
    }
    if (force) setHardLock(false);
    const bool existed = lockWindow_ != nullptr;
    bool minimized = false;
    bool lockHidden = false;
    bool disconnected = false;
    if (lockWindow_) {
        minimized = lockWindow_->isMinimized();
        lockHidden = lockWindow_->isHidden();
        disconnected = lockWindow_->disconnectRequested();
        // While the boss key keeps the windows hidden, the home window takes
        // the lock's place again, so that the next press brings it back.
        if (homeWindow_ && bossKeyHidesWindows()) {
            if (keyboard::GlobalKeyEventHandler* handler = bossKeyHandler())
                handler->replaceHiddenWindow(lockWindow_.get(), homeWindow_.get());
        }
        lockWindow_->hide();
        lockWindow_.release()->deleteLater();
    }
    if (homeWindow_) {
        ORVO_LOG_INFO(kTag) << "show home main window";
        if (lockHidden) {
            homeWindow_->hide();
        } else if (minimized) {
            homeWindow_->showMinimized();
        } else if (disconnected) {
            // The controllers were just disconnected: the home window comes
            // back once their session windows had time to go.
            QTimer::singleShot(500, application_, [this] { onActiveWindow(); });
        } else {
            onActiveWindow();
        }
    }
    ORVO_LOG_INFO(kTag) << "safe_lock_window action=close result=" << (existed ? "closed" : "no_window")
                        << " force=" << force << " window_exists=false";
}

void WindowManager::onSafeLockWindowCloseRequested() {
    ORVO_LOG_INFO(kTag) << "safe_lock_window action=close result=requested trigger=window_signal";
    closeSafeLockWindow(true);
}

}  // namespace client_ui::mainline
