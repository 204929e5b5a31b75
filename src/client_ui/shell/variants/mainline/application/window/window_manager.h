#pragma once

// Owner of the shell's top-level windows other than session windows: the
// tray icon and its menu, the splash screen, the home window, the login
// window shown while nobody is signed in, and the client lock window. It
// decides which of the home and lock windows activation, minimising and
// hiding act on, and restores the client lock when the home window is
// created and after a later automatic sign-in.
//
// Threading: GUI thread only.

#include <QPointer>
#include <memory>
#include <string>

class QPixmap;
class QScreen;
class QSplashScreen;
class QSystemTrayIcon;
class QWidget;

namespace ui_kit {
class RoundMenuWidget;
}
namespace client_core::safe_lock {
class SafeLockPresenter;
}
namespace client_ui::video_ui {
class HomeVideoWindowManager;
}
namespace client_ui::login {
class LoginTopLevelWindow;
}
namespace client_ui::safe_lock {
class SafeLockWindow;
}

namespace client_ui::home {
class HelpMenuView;
class HomePageMainWindow;
}  // namespace client_ui::home
namespace client_ui::keyboard {
class GlobalKeyEventHandler;
}

namespace client_ui::mainline {

class MarrowApplication;
class PlaceholderWindow;
class PowerMaintainer;

class WindowManager {
public:
    WindowManager(MarrowApplication* application, std::shared_ptr<client_core::safe_lock::SafeLockPresenter> lock);
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    void createTrayIcon();
    void destroyTray();
    // Drops every window (shutdown).
    void reset();
    // Asks the home window to close its session windows (quit).
    void closeSessionWindows();

    bool onActiveWindow();
    bool activateOrDefer();
    void minimizeActiveWindow();
    void hideActiveWindow();
    QWidget* activeWindow() const;
    void onTrayMenuAction(int id);

    bool hasHomeWindow() const { return homeWindow_ != nullptr; }
    bool isHomeWindowVisible() const;
    QWidget* homeWindow() const;
    QWidget* loginWindow() const;
    QWidget* lockWindow() const;
    // The registry of session windows; null before the home window exists.
    video_ui::HomeVideoWindowManager* videoWindowManager() const { return videoWindows_.get(); }
    // The start-up splash for a screen, 320 logical pixels square, drawn at
    // the screen's pixel ratio with the edition's product name.
    static QPixmap splashPixmap(const QScreen* screen);
    QSplashScreen* splashScreen() const { return splash_; }
    void setSplashScreen(QSplashScreen* splash) { splash_ = splash; }
    bool showOnCreate() const { return showOnCreate_; }
    void setShowOnCreate(bool show) { showOnCreate_ = show; }

    // Creates the home window (and the login window while nobody is signed
    // in) and restores the client lock; returns the window the splash
    // finishes on, or null.
    QWidget* createHomeWindow(bool showRequested);
    void restoreLockAfterAutoLogin(bool show);
    void onLogout();
    // A later sign-in: the login window gives way to the home window.
    void onSignedIn();

    // The client lock.
    bool isClientLocked() const;
    QWidget* showSafeLockWindow(bool show, bool keep, const std::string& trigger, int platform);
    void closeSafeLockWindow(bool force);

private:
    void connectSessionsToBossKey();
    home::HelpMenuView* helpMenu() const;
    // The window `onActiveWindow` brings forward: the login window stands
    // in for the home window of a signed-out client.
    QWidget* frontWindow() const;
    bool loginWindowInFront() const;
    keyboard::GlobalKeyEventHandler* bossKeyHandler() const;
    bool bossKeyHidesWindows() const;
    void onSafeLockWindowCloseRequested();
    void showLoginWindow(bool show);
    void setHardLock(bool value);
    void openRequestedTestSession();
    bool hardLock() const;

    MarrowApplication* application_;
    std::shared_ptr<client_core::safe_lock::SafeLockPresenter> lockPresenter_;
    std::unique_ptr<ui_kit::RoundMenuWidget> trayMenu_;
    QPointer<QSystemTrayIcon> trayIcon_;
    QSplashScreen* splash_ = nullptr;
    std::unique_ptr<home::HomePageMainWindow> homeWindow_;
    std::unique_ptr<client_ui::login::LoginTopLevelWindow> loginWindow_;
    std::unique_ptr<client_ui::safe_lock::SafeLockWindow> lockWindow_;
    std::unique_ptr<PowerMaintainer> powerMaintainer_;
    // Owned here until the home window's content takes it over.
    std::unique_ptr<video_ui::HomeVideoWindowManager> videoWindows_;
    bool showOnCreate_ = false;
    bool ready_ = false;
};

}  // namespace client_ui::mainline
