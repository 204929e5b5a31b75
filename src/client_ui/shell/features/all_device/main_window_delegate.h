#pragma once

// What other windows and pages of the client ask of the home window. The
// home content implements it; mainWindowDelegate() returns it while a home
// content exists and null otherwise, so every caller tests for null.
//
// Threading: GUI thread only.

#include <QString>
#include <functional>
#include <memory>
#include <string>

class QScreen;
class QWidget;

namespace ui_kit {
class GlobalMessageFrame;
class MessageContentWidget;
}
namespace client_core::clipboard {
class Clipboard;
}
namespace client_core::controlled_session {
struct ControlledSessionInfo;
}

namespace client_core::navigation {
struct HomeNavigationRequest;
}
namespace client_core::homeframe {
struct HomeFrameDeviceControlRequest;
}

namespace client_ui::home {

// What the login message box shows; the callbacks run on its two buttons.
struct UserLoginMessageOptions {
    QString title;
    QString content;
    QString confirmText;
    QString loginSource;
    std::function<void()> onConfirm;
    std::function<void()> onCancel;
};

// The operations below the first block have harmless answers for callers
// that run without a home window (tests, pages shown on their own).
class IMainWindowDelegate {
public:
    virtual ~IMainWindowDelegate() = default;
    // A short notice over the home window; kind is the kit's toast type.
    virtual void showToast(const QString& text, int kind) = 0;
    virtual bool navigateTo(const client_core::navigation::HomeNavigationRequest& request) = 0;
    // The page area new pages are created in.
    virtual QWidget* pageView() const = 0;
    virtual QWidget* currentContentPage() const = 0;
    virtual void setCurrentContentPage(QWidget* page) = 0;
    virtual bool hasActiveControlSession(const std::string& deviceId) const = 0;
    virtual void refreshDeviceList() = 0;
    // Opens the device's desktop (a session window) when the device allows it.
    virtual void startDesktopControl(const std::string& deviceId) = 0;
    virtual void logout(bool serverRequest) = 0;

    // One message window floats over the home window at a time; showing one
    // closes the one before. Null when nothing was shown.
    virtual ui_kit::GlobalMessageFrame* showMessageWindow(ui_kit::MessageContentWidget* widget, bool windowModal,
                                                          bool autoClose, int frameType, bool dragDisabled) {
        (void)widget, (void)windowModal, (void)autoClose, (void)frameType, (void)dragDisabled;
        return nullptr;
    }
    virtual void closeMessageWindow() {}
    virtual void closeToast() {}
    virtual bool isUserLoggedIn() const { return false; }
    // The box asking the user to sign in; a login window opens on confirm.
    virtual ui_kit::GlobalMessageFrame* showUserLoginMessage(const UserLoginMessageOptions& options) {
        (void)options;
        return nullptr;
    }
    virtual void showLoginWindow(const QString& source, std::function<void()> onConfirm,
                                 std::function<void()> onCancel) {
        (void)source, (void)onConfirm, (void)onCancel;
    }
    // 1 the login window, 3 the remote-assistance page.
    virtual void guestGuideChangePage(int pageType) { (void)pageType; }
    virtual void closeDeviceSessionWindows(const QString& deviceId) { (void)deviceId; }
    virtual void selectNavigationItem(const QString& itemId) { (void)itemId; }
    virtual QString deviceDisplayName(const QString& deviceId) const {
        (void)deviceId;
        return {};
    }
    // disconnectAll also closes the device's terminal windows.
    virtual void disconnectDevice(const QString& deviceId, bool disconnectAll) { (void)deviceId, (void)disconnectAll; }
    virtual void reconnectSignalServerIfVisible() {}
    virtual int screenRefreshRate() const { return 60; }
    virtual bool hasMultipleActiveSessions() const { return false; }
    // Centres the widget over the home window and shows it.
    virtual void showCentered(QWidget* widget) { (void)widget; }
    virtual void openTerminalWindow(const std::string& deviceId, int platform) { (void)deviceId, (void)platform; }
    // Starts the home window's control session for the request (the home
    // frame's checks and prompts included).
    virtual void startHomeControlSession(const client_core::homeframe::HomeFrameDeviceControlRequest& request) {
        (void)request;
    }
    virtual void openPortMappingWindow(const std::string& deviceId, bool takeOver, const std::string& source) {
        (void)deviceId, (void)takeOver, (void)source;
    }
    // Ends the session in which another device controls this machine.
    virtual void terminateIncomingConnection() {}
    virtual bool isControlledSessionActive() const { return false; }
    virtual void expandControlledWindow() {}
    // The incoming session now connected; null when none.
    virtual std::shared_ptr<const client_core::controlled_session::ControlledSessionInfo> controlledSessionInfo() const {
        return nullptr;
    }
    // Text copied on this machine, for the controller while one is connected.
    virtual void sendClipboardTextToServer(const std::string& text) { (void)text; }
    // The shared clipboard of the incoming session; null while stopping.
    virtual std::shared_ptr<client_core::clipboard::Clipboard> clipboardFileService() const { return nullptr; }
    // Sends the answer to a remote-assistance request and forgets the pending
    // request; a home window that takes no requests ignores it.
    virtual void answerRemoteAssistRequest(const QString& /*controlId*/, bool /*allowed*/) {}
    // Opens the feedback page (asking the user to sign in first when the
    // page needs it), as the help menu's feedback entry does.
    virtual void requestFeedback() {}
};

IMainWindowDelegate* mainWindowDelegate();
// The home content registers itself while it lives (null unregisters).
void setMainWindowDelegate(IMainWindowDelegate* delegate);

}  // namespace client_ui::home
