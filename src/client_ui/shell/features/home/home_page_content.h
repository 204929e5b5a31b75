#pragma once

// The home window below its title bar: the side panel on the left and the
// page view on the right. It is the view of the home frame presenter and of
// the incoming-session presenter, routes navigation through the navigation
// coordinator and its scene host, hands session starts to the session
// launcher the shell gives it, and owns the file-transfer, terminal and
// port-mapping windows and the clipboard of incoming sessions. Other
// windows reach it through mainWindowDelegate().
//
// Threading: GUI thread only. A side-panel control request is carried out
// 300 ms later with the content as context; the desktop lock after a
// session runs on a pool thread (it waits on the system bus).

#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "client_core/homepage/controlled_session/presenter/home_controlled_session_presenter.h"
#include "client_core/homepage/homeframe/presenter/home_frame_presenter.h"
#include "client_core/homepage/navigation_panel/presenter/home_navigation_panel_presenter.h"
#include "client_core/homepage/remote_assist/presenter/remote_assist_page_view.h"
#include "client_ui/shell/features/all_device/main_window_delegate.h"

#include <system_error>

class LoginModel;

namespace client_core::navigation {
class HomeNavigationCoordinator;
}
namespace ui_kit {
class ToastWidget;
}

namespace client_ui::device_manager {
class DeviceManagerView;
}
namespace client_ui::clipboard {
class ClipboardManager;
}
namespace client_ui::file_transfer {
class HomeFileTransferWindowManager;
}
namespace client_ui::port_mapping {
class HomePortMappingWindowManager;
}
namespace client_ui::terminal {
class HomeTerminalWindowManager;
class TerminalHostRegistry;
}  // namespace client_ui::terminal
namespace client_ui::video_ui {
class HomeVideoWindowManager;
}
namespace client_core::upgrade {
class UpgradeCoordinator;
}
namespace client_core::feedback {
struct FeedbackContext;
}
namespace client_core::homepage::upgrade {
struct UpgradeVersionInfo;
}
namespace client_ui::home {

class AnimationControlledWindow;
class HelpMenuView;
class MessageCenterHost;
class HomePageMainWindow;
class HomePageSceneHost;
class HomePageView;

// Opens or reuses the session window of a device (the session window
// family's manager, given by the shell).
using SessionLauncher = std::function<void(const client_core::homeframe::HomeControlSessionLaunch&)>;

// What the shell lends the home content; none of it is owned, all of it
// outlives the home window. Any member may be empty.
struct HomeWindowServices {
    SessionLauncher sessionLauncher;
    video_ui::HomeVideoWindowManager* sessionWindows = nullptr;
    terminal::TerminalHostRegistry* terminalHosts = nullptr;
    // Starts installing the pending update (the application's upgrade
    // coordinator); empty: the forced-update prompt offers nothing more.
    std::function<void()> startUpdateFlow;
    // Locks the client now (the application's lock window).
    std::function<void()> lockClient;
    // The client lock a remote-assistance controller puts on (the lock
    // window in its assistance form, for the controller's platform) and
    // takes off when it leaves.
    std::function<void(int platform)> lockForRemoteAssist;
    std::function<void()> unlockForRemoteAssist;
    // The application's upgrade coordinator; may be null.
    client_core::upgrade::UpgradeCoordinator* upgradeCoordinator = nullptr;
    // Whether the start-up check may show the guest guide (this run's first
    // sign-in ended without an identity and the client was started by the
    // user); empty: never.
    std::function<bool()> guestGuideAllowed;
    // The application's local sign-out: the home window gives way to the
    // login window. Empty: the home window stays, signed out.
    std::function<void()> applyLogout;
};

// Locks this desktop session (systemd-logind); tests replace it.
using DesktopLocker = std::function<std::error_code()>;
// Wall-clock milliseconds since the epoch; tests replace it.
using WallClock = std::function<int64_t()>;

class HomePageContent : public QWidget,
                        public IMainWindowDelegate,
                        public client_core::controlled_session::IHomeControlledSessionView,
                        public client_core::homeframe::IHomeFrameView,
                        public client_core::remote_assist::IRemoteAssistWindowHost {
    Q_OBJECT

public:
    static constexpr int kControlDelayMs = 300;
    // A sign-out during an incoming session waits this long for the
    // session's overlay to go.
    static constexpr int kLogoutOverlayMs = 200;
    // A session shorter than this does not lock the desktop when it ends.
    static constexpr int64_t kShortSessionMs = 3000;

    explicit HomePageContent(QWidget* parent = nullptr);
    ~HomePageContent() override;

    // The composition; called once by the assembly. Takes both presenters.
    void initializeLinuxRuntime(std::unique_ptr<client_core::navigation_panel::HomeNavigationPanelPresenter> panel,
                                std::unique_ptr<client_core::homeframe::HomeFramePresenter> frame,
                                HomeWindowServices services, LoginModel* loginModel);
    // Takes the incoming-session presenter and becomes its view.
    void setControlledSessionPresenter(
        std::unique_ptr<client_core::controlled_session::HomeControlledSessionPresenter> presenter);
    AnimationControlledWindow* controlledWindow() const;
    // Ends the incoming session when `controllerId` is its controller's.
    void disconnectController(const QString& controllerId);
    file_transfer::HomeFileTransferWindowManager* fileTransferWindows() const { return fileTransferWindows_.get(); }
    clipboard::ClipboardManager* clipboardManager() const { return clipboardManager_; }
    HelpMenuView* helpMenuView() const;
    // Takes the host of the message-center window (replacing an earlier one).
    void setMessageCenterHost(std::unique_ptr<MessageCenterHost> host);
    MessageCenterHost* messageCenterHost() const { return messageCenterHost_.get(); }
    client_core::upgrade::UpgradeCoordinator* upgradeCoordinator() const;

    // For the help menu.
    void openSetSafeLockPinWindow();
    void lockClient();
    // Opens the feedback page for a fresh token; a toast when there is none.
    void openFeedbackPage(const std::string& token, const client_core::feedback::FeedbackContext& context);
    QUrl customerServiceUrl() const;
    void showAddDeviceGuide();
    void showToastFor(const QString& text, int kind, int seconds);
    // The home content's toast on `host`, whether or not the home window
    // is shown.
    void showToastOn(QWidget* host, const QString& text, int kind, int seconds);
    // The prompt offering the version a manual check found; replaces an
    // open one. `host` null: over the home content.
    void showManualUpdateConfirm(bool useReadyVersion, const QString& version,
                                 const client_core::homepage::upgrade::UpgradeVersionInfo& info,
                                 QWidget* host = nullptr);
    bool isUpgradeRunning() const;
    // Runs the desktop lock when a session ends and reads the time of
    // incoming sessions; null restores the real ones.
    void setDesktopLocker(DesktopLocker locker);
    void setWallClock(WallClock clock);
    // Ends the incoming session on this side; true when one was active and
    // its end started.
    bool disconnectLocalControlledSession();
    // How long the signalling may stay lost before the incoming session is
    // ended here: a relay that restarts comes back well within it, and the
    // session recovers on its own.
    static constexpr int kSignalLossBudgetMs = 30000;
    void setSignalLossBudget(int ms) { signalLossBudgetMs_ = ms; }
    // Shows the first-run guide the identity and the number of devices call
    // for (once per installation).
    void showGuideIfNeeded(int deviceCount, bool guestGuideAllowed);

    device_manager::DeviceManagerView* sidePanel() const { return sidePanel_; }
    client_core::homeframe::HomeFramePresenter* framePresenter() const { return framePresenter_.get(); }
    void forwardWindowAction(int action);
    void changeAppLoginType();
    bool closeAllSessionWindows();
    // Records the route the scene host now shows.
    void setCurrentPageRoute(const client_core::navigation::HomeNavigationRequest& request);
    const QString& currentPageRoute() const { return currentPageRoute_; }

    // IMainWindowDelegate
    void showToast(const QString& text, int kind) override;
    bool navigateTo(const client_core::navigation::HomeNavigationRequest& request) override;
    QWidget* pageView() const override;
    QWidget* currentContentPage() const override { return currentPage_; }
    void setCurrentContentPage(QWidget* page) override;
    bool hasActiveControlSession(const std::string& deviceId) const override;
    void refreshDeviceList() override;
    void startDesktopControl(const std::string& deviceId) override;
    void startHomeControlSession(const client_core::homeframe::HomeFrameDeviceControlRequest& request) override;
    void logout(bool serverRequest) override;
    void closeToast() override;
    ui_kit::GlobalMessageFrame* showMessageWindow(ui_kit::MessageContentWidget* widget, bool windowModal,
                                                  bool autoClose, int frameType, bool dragDisabled) override;
    void closeMessageWindow() override;
    ui_kit::GlobalMessageFrame* showUserLoginMessage(const UserLoginMessageOptions& options) override;
    void showLoginWindow(const QString& source, std::function<void()> onConfirm,
                         std::function<void()> onCancel) override;
    void guestGuideChangePage(int pageType) override;
    bool isUserLoggedIn() const override { return userLoggedIn_; }
    void closeDeviceSessionWindows(const QString& deviceId) override;
    void selectNavigationItem(const QString& itemId) override;
    QString deviceDisplayName(const QString& deviceId) const override;
    void reconnectSignalServerIfVisible() override;
    int screenRefreshRate() const override;
    bool hasMultipleActiveSessions() const override;
    void showCentered(QWidget* widget) override;
    void openTerminalWindow(const std::string& deviceId, int platform) override;
    void openPortMappingWindow(const std::string& deviceId, bool takeOver, const std::string& source) override;
    void terminateIncomingConnection() override;
    bool isControlledSessionActive() const override { return controlledSessionActive_; }
    void expandControlledWindow() override;
    std::shared_ptr<const client_core::controlled_session::ControlledSessionInfo> controlledSessionInfo()
        const override {
        return controlledInfo_;
    }
    void sendClipboardTextToServer(const std::string& text) override;
    std::shared_ptr<client_core::clipboard::Clipboard> clipboardFileService() const override;
    void answerRemoteAssistRequest(const QString& controlId, bool allowed) override;
    void requestFeedback() override;

    // IRemoteAssistWindowHost
    bool activateRemoteAssistWindow(const std::string& partnerId) override;

    // IHomeControlledSessionView
    void showRemoteControl(const client_core::controlled_session::ControlledSessionInfo& session) override;
    void updateRemoteControl(const client_core::controlled_session::ControlledSessionInfo& session) override;
    void hideRemoteControl() override;
    void setSecondScreenActive(bool active,
                               const client_core::controlled_session::ControlledSessionInfo& session) override;
    void setControlledApplicationState(bool connected,
                                       const client_core::controlled_session::ControlledSessionInfo& session) override;
    void showRemoteAssistNotification(bool connected,
                                      const client_core::controlled_session::ControlledSessionInfo& session) override;
    void showRemoteAssistDisconnectLoginReminder() override;
    void applyRemoteAssistSafeLock(int platform) override;
    void releaseRemoteAssistSafeLock() override;
    void checkLockAfterDisconnect(const client_core::controlled_session::ControlledSessionInfo& session) override;

    // IHomeFrameView
    void setLoginState(const client_core::homeframe::HomeFrameLoginStatus& status) override;
    bool navigate(const client_core::navigation::HomeNavigationRequest& request) override;
    void refreshNavigationPanel(int reason) override;
    void openFileTransferWindow(const client_core::homeframe::HomeFrameFileTransferOpenRequest& request) override;
    bool hasFileTransferWindow(const std::string& deviceId) override;
    void showFileTransferUnavailable(bool unsupported, const std::wstring& deviceName) override;
    void confirmFileTransferTakeover(const client_core::homeframe::HomeFrameFileTransferTakeover& takeover) override;
    void closeAllFileTransferWindows() override;
    void refreshAssistFileTransferSetting() override;
    void openRemoteAssistControlWindow(
        const client_core::remote_assist::RemoteAssistControlWindowRequestData& request) override;
    void onDeviceListChanged(const client_core::my_device::MyDeviceDeviceListChangedEvent& event) override;
    void showSignalServerUnavailable() override;
    void showForcedUpgradeRequired() override;
    void confirmOccupiedDeviceControl(const client_core::homeframe::HomeFrameOccupiedDevicePrompt& prompt) override;
    void startControlSession(const client_core::homeframe::HomeControlSessionLaunch& launch) override;
    void closeDeviceSessionWindows(const std::string& deviceId, bool promptTerminalConnection,
                                   bool closeByUser) override;
    void updateDevice(const std::string& deviceId, const std::wstring& name, const std::string& clientVersion,
                      bool online) override;
    void forceLogout() override;
    void showDeviceListQueryFailed(const client_core::my_device::MyDeviceQueryFinishedEvent& event) override;
    void showRenameResult(bool success, const std::string& deviceId, const std::wstring& alias) override;
    void onLoggedOut() override;
    void setSignalServerState(bool connected, int32_t errorCode) override;
    void applyRemoteAssistSetting(const shared::misc::remote_assist::RemoteAssistSettingInfo& info) override;
    // This machine's remote-assistance settings as the server last sent
    // them; empty until it has.
    const std::optional<shared::misc::remote_assist::RemoteAssistSettingInfo>& remoteAssistSetting() const {
        return remoteAssistSetting_;
    }
    void onRemoteAssistRequestReceived(const std::string& controlId, const std::wstring& requesterName) override;
    void onRemoteAssistRequestCancelled(const shared::misc::remote_assist::RemoteAssistRequest& request) override;

Q_SIGNALS:
    void sendConnectState(bool connected);
    void preventSleep(int prevent);
    void contentPageChanged();

public Q_SLOTS:
    void onNavigationPanelDeviceControlRequested(const QString& deviceId);
    void onControlledAnimationStarted(int animationType);
    void onControlledAnimationFinished(int animationType);

private:
    // Closes what the account opened and, for a user's sign-out, signs out.
    void finishLogout(bool serverRequest);
    int64_t nowMs() const;
    // The home window this content fills; null while it has another parent.
    HomePageMainWindow* homeWindow() const;
    // Whether the message window shows a dialog (a kit modal frame, such as
    // the device details) rather than a single box.
    bool messageWindowHoldsDialog() const;

    device_manager::DeviceManagerView* sidePanel_ = nullptr;
    HomePageView* pageView_ = nullptr;
    std::unique_ptr<HomePageSceneHost> sceneHost_;
    std::unique_ptr<client_core::navigation::HomeNavigationCoordinator> coordinator_;
    std::unique_ptr<client_core::homeframe::HomeFramePresenter> framePresenter_;
    std::unique_ptr<client_core::controlled_session::HomeControlledSessionPresenter> controlledPresenter_;
    void ensureControlledWindow();
    void onControlledCollapseRequested();

    QPointer<AnimationControlledWindow> controlledWindow_;
    bool collapsePending_ = false;
    SessionLauncher sessionLauncher_;
    std::function<void()> startUpdateFlow_;
    std::function<void()> lockClient_;
    std::function<void(int)> lockForRemoteAssist_;
    std::function<void()> unlockForRemoteAssist_;
    std::function<void()> applyLogout_;
    QPointer<QObject> upgradeCoordinator_;
    QPointer<HelpMenuView> helpMenuView_;
    std::unique_ptr<MessageCenterHost> messageCenterHost_;
    QPointer<video_ui::HomeVideoWindowManager> sessionWindows_;
    std::unique_ptr<file_transfer::HomeFileTransferWindowManager> fileTransferWindows_;
    std::unique_ptr<terminal::HomeTerminalWindowManager> terminalWindows_;
    std::unique_ptr<port_mapping::HomePortMappingWindowManager> portMappingWindows_;
    clipboard::ClipboardManager* clipboardManager_ = nullptr;  // child
    std::shared_ptr<const client_core::controlled_session::ControlledSessionInfo> controlledInfo_;
    DesktopLocker desktopLocker_;
    WallClock wallClock_;
    int64_t controlledConnectedAtMs_ = 0;
    bool controlledSessionActive_ = false;
    QString pendingRemoteAssistControlId_;
    std::optional<shared::misc::remote_assist::RemoteAssistSettingInfo> remoteAssistSetting_;
    LoginModel* loginModel_ = nullptr;
    QPointer<QWidget> currentPage_;
    QPointer<ui_kit::ToastWidget> toast_;
    QString currentPageRoute_;
    bool userLoggedIn_ = false;
    bool signalServerConnected_ = false;
    int signalLossBudgetMs_ = kSignalLossBudgetMs;
    // Counts signalling losses: a loss's delayed end runs only while no later
    // change came.
    int signalLossGeneration_ = 0;
};

}  // namespace client_ui::home
