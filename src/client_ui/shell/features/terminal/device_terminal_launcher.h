#pragma once

// Opens a remote terminal session of a device in a terminal emulator on the
// user's own desktop: raises the window of a host already running for the
// session, or records an expected host under a new token in the registry and
// runs the launcher script beside the client ("terminal-launcher/
// xdg-terminal-exec", through /bin/sh), which starts orvo-cli in a terminal
// emulator. Every value reaches orvo-cli as its own argument; nothing is
// ever put together into a shell command.
//
// Threading: GUI thread only. A LinuxTerminalLaunch is a child of the
// registry and deletes itself once its host registered, the wait ran out
// (15 s) or the registry dropped its entry.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <cstdint>

#include "client_ui/shell/features/terminal/terminal_host_metadata.h"

namespace client_ui::terminal {

class TerminalHostRegistry;

struct TerminalLaunchRequest {
    QString deviceId;
    int32_t platform = 0;
    uint32_t sessionId = 0;
    bool hasSessionId = false;
    QString sessionName;
    bool createNew = false;
};

enum TerminalLaunchResult : int32_t {
    Started = 0,
    Activated = 1,
    ActivationFailed = 2,
    Failed = 3,
};

TerminalLaunchResult launchDeviceTerminal(const TerminalLaunchRequest& request, TerminalHostRegistry* registry);
QString cliExecutablePath();
// The directory the client's helper programs are looked up in; the
// application's own by default (tests point it at their build).
void setLauncherProgramDirectory(const QString& directory);

// The words after "/bin/sh": script, title, "--", orvo-cli and its options.
// The window's token is not among them (every user can read a command
// line): the script gets it in its environment.
QStringList terminalLauncherArguments(const TerminalLaunchRequest& request, const QString& windowName);

class LinuxTerminalLaunch : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kRegistrationTimeout{15};

    LinuxTerminalLaunch(TerminalLaunchRequest request, TerminalHostRegistry* registry);
    bool start();
    QString token() const { return token_; }

private:
    void onHostRegistered(const QString& token);
    void onRegistrationTick();

    TerminalLaunchRequest request_;
    TerminalHostRegistry* registry_;
    QTimer timer_;
    QString token_;
    std::chrono::steady_clock::time_point launchTime_;
};

}  // namespace client_ui::terminal
