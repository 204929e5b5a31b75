#pragma once

// The local terminal hosts of this client: orvo-cli processes the terminal
// launcher started inside a terminal emulator and that connected back
// through a terminal bridge. One entry per host token. The registry decides
// whether a connecting orvo-cli really is the host the launcher expected
// (same user, the installed orvo-cli, a terminal on its standard input and
// output, matching token, device, session and window name), marks its X11
// window with _ORVO_TERMINAL_WINDOW_ID, and later raises or closes that
// window through the window manager. Refusals are plain false results.
//
// Ownership: the application owns the one registry; launches are its
// children; bridges are not owned and unregister themselves when they close.
// Threading: GUI thread only; the launcher and the bridges call it directly.

#include <QHash>
#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>

#include "client_ui/shell/features/terminal/terminal_host_metadata.h"

struct _XDisplay;

namespace client_ui::terminal {

class TerminalIpcBridge;

enum ActivateHostResult : int {
    kNoLiveHost = 0,
    kHostPending = 1,
    kHostRaised = 2,
    kHostActivationFailed = 3,
};

struct TerminalHostEntry {
    TerminalHostMetadata metadata;
    TerminalIpcBridge* bridge = nullptr;  // not owned
    bool detached = false;
    bool pending = true;
    std::chrono::steady_clock::time_point launchTime;
    int32_t windowOwnerPid = 0;
    uint64_t windowOwnerStartTime = 0;
    uint64_t hostStartTime = 0;
    uint64_t window = 0;
};

class TerminalHostRegistry : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kPendingLifetime{30};
    static constexpr const char* kWindowProperty = "_ORVO_TERMINAL_WINDOW_ID";

    // `cliExecutable` empty: "orvo-cli" in the application's directory.
    explicit TerminalHostRegistry(QString cliExecutable = {});
    ~TerminalHostRegistry() override;

    bool expectHost(const TerminalHostMetadata& metadata);
    bool cancelExpectedHost(const QString& token);
    bool hasEntry(const QString& token) const { return entries_.contains(token); }
    ActivateHostResult activateHost(const QString& deviceId, uint32_t sessionId);
    bool registerHost(const TerminalHostMetadata& metadata, TerminalIpcBridge* bridge, bool allowWithoutWindow);
    bool bindSession(TerminalIpcBridge* bridge, uint32_t sessionId, const QString& sessionName);
    bool markBridgeGone(TerminalIpcBridge* bridge);
    void removeBridge(TerminalIpcBridge* bridge);
    bool closeSession(const QString& deviceId, uint32_t sessionId);
    bool renameSession(const QString& deviceId, uint32_t sessionId, const QString& sessionName);
    bool hasAttachedHost(const QString& deviceId, uint32_t sessionId) const;
    int hostCount(const QString& deviceId) const;
    void closeWindows(const QString& deviceId);
    void closeDevice(const QString& deviceId, bool closeWindows);

    // For tests and the window: the entry of a token, or null.
    const TerminalHostEntry* entry(const QString& token) const;
    // The X11 display the registry works on; null without X11. Tests set
    // their own (not owned).
    void setDisplayForTesting(_XDisplay* display, bool useDisplay);
    // The clock that dates launches and expires pending ones (the
    // launcher's too); tests set their own.
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    void setClockForTesting(Clock clock) { clock_ = std::move(clock); }
    std::chrono::steady_clock::time_point now() const { return clock_(); }

Q_SIGNALS:
    void linuxHostRegistered(QString token);
    void linuxLaunchFailed(QString device_id);

private:
    TerminalHostEntry* findBySession(const QString& deviceId, uint32_t sessionId);
    const TerminalHostEntry* findBySession(const QString& deviceId, uint32_t sessionId) const;
    TerminalHostEntry* findByBridge(TerminalIpcBridge* bridge);
    void pruneExpired();
    bool verifyHostWindow(uint64_t window, int32_t ownerPid, uint64_t ownerStartTime, const QString& windowName) const;
    bool peerMatches(TerminalIpcBridge* bridge, const TerminalHostMetadata& metadata) const;
    _XDisplay* display() const;

    QString cliExecutable_;
    QHash<QString, TerminalHostEntry> entries_;
    bool displayOverridden_ = false;
    _XDisplay* displayOverride_ = nullptr;
    Clock clock_ = [] { return std::chrono::steady_clock::now(); };
};

}  // namespace client_ui::terminal
