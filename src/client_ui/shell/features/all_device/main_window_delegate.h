#pragma once

// What other windows and pages of the client ask of the home window. The
// home content implements it; mainWindowDelegate() returns it while a home
// content exists and null otherwise, so every caller tests for null.
//
// Threading: GUI thread only.

#include <QString>
#include <string>

class QWidget;

namespace client_core::navigation {
struct HomeNavigationRequest;
}

namespace client_ui::home {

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
    // The tool windows of a device; a home content without those windows
    // logs the request and drops it.
    virtual void openPortMappingWindow(const std::string& deviceId, bool afterConfirmation, const std::string& source);
    virtual void openTerminalWindow(const std::string& deviceId, int platform);
    // Switches the home window to a page of the guest guide (1: control your
    // own PC; 3: remote assistance).
    virtual void guestGuideChangePage(int page);
};

IMainWindowDelegate* mainWindowDelegate();
// The home content registers itself while it lives (null unregisters).
void setMainWindowDelegate(IMainWindowDelegate* delegate);

}  // namespace client_ui::home
