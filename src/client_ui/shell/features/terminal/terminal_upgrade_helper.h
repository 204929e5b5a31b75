#pragma once

// Offers to update a device whose controlled side is too old for the remote
// terminal. On confirmation it sends the device a release trigger through
// the device's connection model, once its control session is connected:
// it starts a session through the home window when none is connected and
// waits for the device's connection when it does not come up at once.
// Lives until its parent is deleted.
//
// Threading: GUI thread; the connection signal may arrive on the connection
// layer's thread and is handed back to this object's thread.

#include <QObject>
#include <QString>
#include <functional>

struct NotifyConnected;
namespace client_core::homeframe {
struct HomeFrameDeviceControlRequest;
}
namespace client_ui::home {
class IMainWindowDelegate;
}

namespace client_ui::terminal {

class TerminalUpgradeHelper : public QObject {
    Q_OBJECT
public:
    // Starts the home window's control session for a request; without one
    // the home window opens the device's desktop session.
    using SessionStarter = std::function<void(const client_core::homeframe::HomeFrameDeviceControlRequest&)>;

    TerminalUpgradeHelper(home::IMainWindowDelegate* delegate, QObject* parent, SessionStarter starter = {});
    ~TerminalUpgradeHelper() override;

    // Shows the prompt over the parent widget's window.
    void promptUpgrade(const QString& deviceId);
    // The user confirmed: send the trigger now or once connected.
    void triggerUpgrade(const QString& deviceId);
    void onNotifyConnected(const void* sender, const NotifyConnected& event);

    const QString& pendingDeviceId() const { return pendingDeviceId_; }

private:
    void onConnectedOnOwnThread(const std::string& deviceId);
    void waitForConnection(const QString& deviceId);
    void stopWaiting();

    home::IMainWindowDelegate* delegate_;
    SessionStarter starter_;
    QString pendingDeviceId_;
};

}  // namespace client_ui::terminal
