#pragma once

// At most one terminal window per device: a second request raises the
// window that is there; a window's destruction drops its entry only when
// the entry still holds that window.
//
// Ownership: the home window owns the manager; windows delete themselves
// on close. Threading: GUI thread only.

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <string>
#include <unordered_map>

namespace client_ui::terminal {

class TerminalHostRegistry;
class TerminalMainWindow;

class HomeTerminalWindowManager : public QObject {
    Q_OBJECT
public:
    explicit HomeTerminalWindowManager(TerminalHostRegistry* registry);
    ~HomeTerminalWindowManager() override;

    void openTerminalWindow(const std::string& deviceId, int platform);
    // The home frame disconnected the device.
    void promptTerminalConnection(const std::string& deviceId);
    void closeAllTerminalWindows();
    TerminalMainWindow* window(const std::string& deviceId) const;

private:
    struct TerminalWindowEntry {
        QPointer<TerminalMainWindow> window;
        TerminalMainWindow* windowAddress = nullptr;
        QMetaObject::Connection destroyedConnection;
    };

    TerminalHostRegistry* registry_;
    std::unordered_map<std::string, TerminalWindowEntry> windows_;
};

}  // namespace client_ui::terminal
