#pragma once

// The application object of the client's mainline variant and the owner of
// the shell's application-wide services: the client core and its UI
// delegate, the window manager, deep-link handling, launch commands and the
// upgrade coordinator. The constructor does the single-instance exchange
// before any service starts and publishes instance() only on the primary
// path; main() runs startup() afterwards and shutdown() after the loop.
//
// Threading: lives on the GUI thread. runOnMainThread may be called from
// any thread; instance() may be read from any thread.

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "client_ui/application/runtime_application.h"

struct IpcProxyConfigSetResult;
namespace client_core {
class ClientCore;
namespace my_device {
struct MyDeviceQueryFinishedEvent;
}
namespace upgrade {
class UpgradeCoordinator;
}
namespace safe_lock {
class SafeLockPresenter;
}
}  // namespace client_core
struct IpcProxyConfigSetResult;
namespace shared::misc::user_login {
struct UserLoginInfo;
}

namespace client_ui::core_bridge {
class ClientCoreUiDelegate;
}

namespace client_ui::terminal {
class TerminalHostRegistry;
}

namespace client_ui::keyboard {
class KeyboardManager;
class LinuxGlobalKeyHook;
}  // namespace client_ui::keyboard

namespace client_ui::mainline {

class ApplicationLifecycle;
class DeeplinkCommandDispatcher;
class DeeplinkCommandHandler;
class LaunchCommandController;
class SessionContext;
class WindowManager;
class GlobalInputManager;
class DragDropFeature;
class FileTransferResultCards;

class MarrowApplication : public client_ui::application::RuntimeApplication {
    Q_OBJECT

public:
    static client_ui::application::SingleApplicationOptions singleApplicationOptions();

    MarrowApplication(int& argc, char** argv, client_ui::application::SingleApplicationOptions options);
    ~MarrowApplication() override;

    static MarrowApplication* instance();
    static DeeplinkCommandDispatcher* currentDeeplinkCommandDispatcher();

    // An internal deep link came from outside: the process must end with 1.
    bool launchRefused() const;
    // Start-up after construction: false when the launch was refused.
    bool startup(int argc, char** argv);
    // Tears down what start-up built; safe to run twice.
    void shutdown();

    // Sends the control-socket request 133 (start) or 132 (stop) without
    // waiting; its answer is logged.
    void controlServerProcess(bool start);

    client_core::ClientCore* clientCore() const { return clientCore_.get(); }
    core_bridge::ClientCoreUiDelegate* uiDelegate() const { return uiDelegate_.get(); }
    DeeplinkCommandDispatcher* deeplinkCommandDispatcher() const { return deeplinkCommandDispatcher_.get(); }
    DeeplinkCommandHandler* deeplinkCommandHandler() const { return deeplinkCommandHandler_.get(); }
    LaunchCommandController* launchCommandController() const { return launchCommandController_.get(); }
    SessionContext* sessionContext() const { return sessionContext_.get(); }
    WindowManager* windowManager() const { return windowManager_.get(); }
    // The local terminal hosts of this client (orvo-cli in terminal emulators).
    client_ui::terminal::TerminalHostRegistry* terminalHostRegistry() const { return terminalHosts_.get(); }
    ApplicationLifecycle* lifecycle() const { return lifecycle_.get(); }
    client_core::upgrade::UpgradeCoordinator* upgradeCoordinator() const { return upgradeCoordinator_.get(); }
    std::shared_ptr<client_core::safe_lock::SafeLockPresenter> lockPresenter() const { return lockPresenter_; }
    // The desktop-wide key path; null before start-up created it.
    client_ui::keyboard::KeyboardManager* keyboardManager() const { return keyboardManager_; }

    // Runs `task` at once on the GUI thread, else posts it there.
    static void runOnMainThread(std::function<void()> task);

    // SIGUSR1 and the message window's close: an orderly quit.
    void onMessageWindowClosed();
    void onMainWindowCloseRequested();
    void hideMainWindow();
    // Each time the GUI event loop is about to wait: the refresh event to
    // every registered window.
    void onEventLoopAboutToBlock();

    bool isLoggedIn() const;
    // The first window after the first auto-login result.
    void showMainOrLoginWindow();
    void setLogout();

    QByteArray messageToPrimary() override;
    int handleCustomMessage(const QByteArray& line, QLocalSocket* connection) override;
    void activateMainWindow() override;
    bool interceptEvent(QObject* receiver, QEvent* event) override;

Q_SIGNALS:
    void windowActionTriggered(int action);

private:
    void initOnce();
    void applyInterfaceLanguage();
    void initClientCore();
    void subscribeCoreEvents();
    void unsubscribeCoreEvents();
    void startCoreServices(const std::wstring& logSessionId);
    void onUpgradeStartupFinished(bool allowed);

    // Core signal handlers: each moves its work to the GUI thread.
    void onEventDeeplinkLoginInfoChanged(const shared::misc::user_login::UserLoginInfo& info);
    void onEventDeeplinkLogout();
    void onEventAutoLoginFinished();
    void onEventGuestLoginFinished();
    void onEventMyDeviceQueryFinished(const void* sender, const client_core::my_device::MyDeviceQueryFinishedEvent&);
    void onEventIpcConnected();
    void onEventRemoteAssistFileTransferQuery();
    void onEventProxyConfigSetResult(const IpcProxyConfigSetResult& result);

    void handleAutoLoginFinished();
    // Once the connection to the session's server is asked for, it gets the
    // start request's budget, else the user is told it cannot be reached.
    void watchServerConnection();
    void showServerUnreachable();
    void closeServerUnreachable();
    void releaseMembers();
    void showSplashScreen();
    void startCrashReporting(const std::string& deviceId, const std::string& userId);
    void startHeartbeat();
    void installKeyboard();
    void removeKeyboard();

    std::unique_ptr<core_bridge::ClientCoreUiDelegate> uiDelegate_;
    std::unique_ptr<client_core::ClientCore> clientCore_;
    std::unique_ptr<DeeplinkCommandHandler> deeplinkCommandHandler_;
    std::unique_ptr<DeeplinkCommandDispatcher> deeplinkCommandDispatcher_;
    std::unique_ptr<LaunchCommandController> launchCommandController_;
    std::unique_ptr<ApplicationLifecycle> lifecycle_;
    std::unique_ptr<SessionContext> sessionContext_;
    std::unique_ptr<WindowManager> windowManager_;
    std::unique_ptr<GlobalInputManager> inputManager_;
    std::unique_ptr<client_ui::terminal::TerminalHostRegistry> terminalHosts_;
    std::shared_ptr<client_core::safe_lock::SafeLockPresenter> lockPresenter_;
    std::unique_ptr<client_core::upgrade::UpgradeCoordinator> upgradeCoordinator_;
    std::unique_ptr<DragDropFeature> dragDropFeature_;
    std::unique_ptr<FileTransferResultCards> fileTransferCards_;
    bool activationPending_ = false;
    bool subscribed_ = false;
    QTimer* heartbeatTimer_ = nullptr;
    QTimer* serverReachTimer_ = nullptr;
    QPointer<QWidget> serverUnreachableBox_;  // owned by its frame
    // Children of the application object.
    client_ui::keyboard::KeyboardManager* keyboardManager_ = nullptr;
    client_ui::keyboard::LinuxGlobalKeyHook* keyHook_ = nullptr;
    bool firstAutoLoginSeen_ = false;
};

}  // namespace client_ui::mainline
