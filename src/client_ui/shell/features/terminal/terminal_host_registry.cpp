#include "client_ui/shell/features/terminal/terminal_host_registry.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QX11Info>
#include <vector>

#include "client_ui/shell/features/terminal/terminal_ipc_bridge.h"
#include "platform/process_info.h"
#include "platform/x11_window.h"
#include "utils/log/log_line.h"

namespace client_ui::terminal {
namespace {

constexpr const char* kTag = "Client.Terminal";
constexpr int kMaxAncestorSteps = 64;

QString canonical(const QString& path) { return QFileInfo(path).canonicalFilePath(); }

bool sameSession(const TerminalHostMetadata& a, const TerminalHostMetadata& b) {
    if (a.hasSessionId != b.hasSessionId) return false;
    return !a.hasSessionId || a.sessionId == b.sessionId;
}

struct FoundWindow {
    uint64_t window = 0;
    int32_t ownerPid = 0;
    uint64_t ownerStartTime = 0;
};

// The one window among the host's ancestors that carries the window name.
// Two windows at two ancestors mean that none can be trusted.
FoundWindow findHostWindow(_XDisplay* display, uint32_t parentPid, const std::string& marker) {
    FoundWindow found;
    uint32_t pid = parentPid;
    const uid_t uid = ::geteuid();
    for (int step = 0; pid >= 2 && step < kMaxAncestorSteps; ++step) {
        const std::optional<platform::ProcessStat> stat = platform::readProcessStat(pid, uid);
        if (!stat) break;
        const uint32_t window = platform::findProcessWindowByMarker(display, pid, stat->startTime, marker, uid);
        if (window != 0) {
            if (found.window != 0) return {};
            found = {window, static_cast<int32_t>(pid), stat->startTime};
        }
        pid = stat->parentPid;
    }
    return found;
}

}  // namespace

TerminalHostRegistry::TerminalHostRegistry(QString cliExecutable) : cliExecutable_(std::move(cliExecutable)) {}

TerminalHostRegistry::~TerminalHostRegistry() = default;

void TerminalHostRegistry::setDisplayForTesting(_XDisplay* display, bool useDisplay) {
    displayOverridden_ = true;
    displayOverride_ = useDisplay ? display : nullptr;
}

_XDisplay* TerminalHostRegistry::display() const {
    if (displayOverridden_) return displayOverride_;
    return QX11Info::isPlatformX11() ? QX11Info::display() : nullptr;
}

const TerminalHostEntry* TerminalHostRegistry::entry(const QString& token) const {
    auto found = entries_.constFind(token);
    return found == entries_.constEnd() ? nullptr : &found.value();
}

void TerminalHostRegistry::pruneExpired() {
    const auto now = clock_();
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->pending && now - it->launchTime >= kPendingLifetime) {
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

TerminalHostEntry* TerminalHostRegistry::findBySession(const QString& deviceId, uint32_t sessionId) {
    for (auto& entry : entries_) {
        if (entry.metadata.deviceId == deviceId && entry.metadata.hasSessionId &&
            entry.metadata.sessionId == sessionId) {
            return &entry;
        }
    }
    return nullptr;
}

const TerminalHostEntry* TerminalHostRegistry::findBySession(const QString& deviceId, uint32_t sessionId) const {
    return const_cast<TerminalHostRegistry*>(this)->findBySession(deviceId, sessionId);
}

TerminalHostEntry* TerminalHostRegistry::findByBridge(TerminalIpcBridge* bridge) {
    if (!bridge) return nullptr;
    for (auto& entry : entries_) {
        if (entry.bridge == bridge) return &entry;
    }
    return nullptr;
}

bool TerminalHostRegistry::expectHost(const TerminalHostMetadata& metadata) {
    if (metadata.token.isEmpty() || metadata.deviceId.isEmpty() || metadata.sessionName.isEmpty()) return false;
    if (metadata.hasSessionId && metadata.sessionId == 0) return false;
    pruneExpired();
    if (entries_.contains(metadata.token)) return false;
    if (metadata.hasSessionId && findBySession(metadata.deviceId, metadata.sessionId)) return false;
    TerminalHostEntry entry;
    entry.metadata = metadata;
    entry.launchTime = clock_();
    entries_.insert(metadata.token, entry);
    return true;
}

bool TerminalHostRegistry::cancelExpectedHost(const QString& token) {
    auto found = entries_.find(token);
    if (found == entries_.end() || !found->pending) return false;
    entries_.erase(found);
    return true;
}

// The peer of the bridge's socket is the process the metadata names, runs
// as this user, is the installed orvo-cli and sits on a terminal.
bool TerminalHostRegistry::peerMatches(TerminalIpcBridge* bridge, const TerminalHostMetadata& metadata) const {
    const QString cli = canonical(cliExecutable_.isEmpty()
                                      ? QDir(QCoreApplication::applicationDirPath()).filePath("orvo-cli")
                                      : cliExecutable_);
    struct ucred credentials {};
    socklen_t length = sizeof(credentials);
    const qintptr fd = bridge->socketDescriptor();
    if (fd < 0 || ::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof(credentials)) {
        return false;
    }
    if (credentials.uid != ::geteuid() || credentials.pid <= 0 ||
        static_cast<uint32_t>(credentials.pid) != metadata.processId || cli.isEmpty()) {
        return false;
    }
    if (canonical(QStringLiteral("/proc/%1/exe").arg(credentials.pid)) != cli) return false;
    return platform::hasTerminalStdio(metadata.processId);
}

bool TerminalHostRegistry::registerHost(const TerminalHostMetadata& metadata, TerminalIpcBridge* bridge,
                                        bool allowWithoutWindow) {
    if (!bridge || metadata.token.isEmpty() || metadata.deviceId.isEmpty()) return false;
    auto found = entries_.find(metadata.token);
    if (found == entries_.end() || !found->pending || !bridge->hasSocket()) return false;
    const TerminalHostMetadata& expected = found->metadata;
    if (metadata.kind != kTerminalHostLinux || expected.deviceId != metadata.deviceId ||
        !sameSession(expected, metadata) || expected.sessionName != metadata.sessionName ||
        expected.windowName != metadata.windowName) {
        return false;
    }
    if (!peerMatches(bridge, metadata)) return false;
    const uid_t uid = ::geteuid();
    const std::optional<platform::ProcessStat> host = platform::readProcessStat(metadata.processId, uid);
    if (!host) return false;

    FoundWindow window;
    if (_XDisplay* x11 = display()) {
        const std::string marker = metadata.windowName.toStdString();
        window = findHostWindow(x11, host->parentPid, marker);
        const bool marked = window.window != 0 &&
                            platform::setWindowUtf8Property(x11, static_cast<uint32_t>(window.window),
                                                            kWindowProperty, marker);
        if (marked && !verifyHostWindow(window.window, window.ownerPid, window.ownerStartTime, metadata.windowName)) {
            window = {};
            if (!allowWithoutWindow) return false;
        } else if (!marked) {
            window = {};
            if (!allowWithoutWindow) return false;
        }
    }
    // The process must still be the one whose identity was checked above.
    const std::optional<platform::ProcessStat> again = platform::readProcessStat(metadata.processId, uid);
    if (!again || again->startTime != host->startTime) return false;

    found->metadata = metadata;
    found->bridge = bridge;
    found->pending = false;
    found->windowOwnerPid = window.ownerPid;
    found->windowOwnerStartTime = window.ownerStartTime;
    found->hostStartTime = host->startTime;
    found->window = window.window;
    if (window.window == 0) {
        ORVO_LOG_INFO(kTag) << "terminal_host_window result=unavailable effect=window_operations_disabled";
    }
    Q_EMIT linuxHostRegistered(metadata.token);
    ORVO_LOG_INFO(kTag) << "terminal_host_register result=success kind=" << metadata.kind
                        << " session_known=" << (metadata.hasSessionId ? 1 : 0);
    return true;
}

bool TerminalHostRegistry::verifyHostWindow(uint64_t window, int32_t ownerPid, uint64_t ownerStartTime,
                                            const QString& windowName) const {
    _XDisplay* x11 = display();
    if (!x11 || window == 0 || ownerPid <= 0) return false;
    return platform::verifyProcessWindow(x11, static_cast<uint32_t>(window), static_cast<uint32_t>(ownerPid),
                                         ownerStartTime, kWindowProperty, ::geteuid(), windowName.toStdString());
}

ActivateHostResult TerminalHostRegistry::activateHost(const QString& deviceId, uint32_t sessionId) {
    pruneExpired();
    TerminalHostEntry* entry = findBySession(deviceId, sessionId);
    if (!entry) return kNoLiveHost;
    if (entry->pending) return kHostPending;
    const std::optional<platform::ProcessStat> stat =
        platform::readProcessStat(entry->metadata.processId, ::geteuid());
    const bool alive = stat && stat->startTime == entry->hostStartTime;
    const bool windowValid = verifyHostWindow(entry->window, entry->windowOwnerPid, entry->windowOwnerStartTime,
                                              entry->metadata.windowName);
    if (alive) {
        if (!windowValid) return kHostActivationFailed;
        return platform::sendWindowManagerMessage(display(), static_cast<uint32_t>(entry->window),
                                                  "_NET_ACTIVE_WINDOW")
                   ? kHostRaised
                   : kHostActivationFailed;
    }
    if (windowValid) {
        platform::sendWindowManagerMessage(display(), static_cast<uint32_t>(entry->window), "_NET_CLOSE_WINDOW");
    }
    if (entry->bridge) {
        entry->bridge->finish();
    } else {
        entries_.remove(entry->metadata.token);
    }
    return kNoLiveHost;
}

bool TerminalHostRegistry::bindSession(TerminalIpcBridge* bridge, uint32_t sessionId, const QString& sessionName) {
    if (sessionId == 0 || sessionName.isEmpty()) return false;
    TerminalHostEntry* entry = findByBridge(bridge);
    if (!entry) return false;
    const TerminalHostEntry* other = findBySession(entry->metadata.deviceId, sessionId);
    if (other && other != entry) return false;
    entry->metadata.sessionId = sessionId;
    entry->metadata.hasSessionId = true;
    entry->metadata.sessionName = sessionName;
    return true;
}

bool TerminalHostRegistry::markBridgeGone(TerminalIpcBridge* bridge) {
    TerminalHostEntry* entry = findByBridge(bridge);
    if (!entry) return false;
    entry->bridge = nullptr;
    entry->detached = true;
    entry->pending = false;
    return true;
}

void TerminalHostRegistry::removeBridge(TerminalIpcBridge* bridge) {
    if (!bridge) return;
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->bridge == bridge) {
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

bool TerminalHostRegistry::closeSession(const QString& deviceId, uint32_t sessionId) {
    TerminalHostEntry* entry = findBySession(deviceId, sessionId);
    if (!entry || !entry->bridge) return false;
    entry->bridge->finish();
    return true;
}

bool TerminalHostRegistry::renameSession(const QString& deviceId, uint32_t sessionId, const QString& sessionName) {
    TerminalHostEntry* entry = findBySession(deviceId, sessionId);
    if (!entry || sessionName.isEmpty()) return false;
    if (entry->metadata.sessionName == sessionName) return true;
    if (!entry->bridge || !entry->bridge->sendSessionName(sessionName)) return false;
    entry->metadata.sessionName = sessionName;
    return true;
}

bool TerminalHostRegistry::hasAttachedHost(const QString& deviceId, uint32_t sessionId) const {
    for (const auto& entry : entries_) {
        if (entry.metadata.deviceId == deviceId && entry.bridge &&
            (!entry.metadata.hasSessionId || entry.metadata.sessionId == sessionId)) {
            return true;
        }
    }
    return false;
}

int TerminalHostRegistry::hostCount(const QString& deviceId) const {
    int count = 0;
    for (const auto& entry : entries_) count += entry.metadata.deviceId == deviceId ? 1 : 0;
    return count;
}

void TerminalHostRegistry::closeWindows(const QString& deviceId) {
    for (const auto& entry : entries_) {
        if (entry.metadata.deviceId != deviceId) continue;
        if (verifyHostWindow(entry.window, entry.windowOwnerPid, entry.windowOwnerStartTime,
                             entry.metadata.windowName)) {
            platform::sendWindowManagerMessage(display(), static_cast<uint32_t>(entry.window), "_NET_CLOSE_WINDOW");
        }
    }
}

void TerminalHostRegistry::closeDevice(const QString& deviceId, bool closeHostWindows) {
    std::vector<QPointer<TerminalIpcBridge>> bridges;
    for (const auto& entry : entries_) {
        if (entry.metadata.deviceId == deviceId && entry.bridge) bridges.emplace_back(entry.bridge);
    }
    if (closeHostWindows) closeWindows(deviceId);
    for (const auto& bridge : bridges) {
        if (bridge) bridge->finish();
    }
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->metadata.deviceId == deviceId && (it->detached || it->pending)) {
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace client_ui::terminal
