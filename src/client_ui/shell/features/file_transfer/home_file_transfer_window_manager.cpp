/*
 * Maps device ids to windows through weak pointers and keeps the map in step with windows that
 * close or vanish by themselves. A new window is registered first, then hooked to its closing and
 * destroyed signals, placed, brought forward and last told to start its session. Both handlers
 * carry the identity recorded at creation, so a late signal from an old window cannot erase its
 * successor's entry. Bulk closing works on a copied list, because closing a window edits the map.
 */
#include "client_ui/shell/features/file_transfer/home_file_transfer_window_manager.h"

#include <QApplication>
#include <QTimer>
#include <sstream>
#include <vector>

#include "client_ui/shell/features/file_transfer/file_transfer_main_window.h"
#include "client_ui/uikit/utils/screen_utils.h"
#include "utils/log/log_line.h"

namespace client_ui::file_transfer {
namespace {

constexpr const char* kTag = "Client.Transfer";

SessionWindowQuery& sessionWindowQuery() {
    // Built on first use, so a caller does not depend on the order in which static objects are
    // initialised.
    static SessionWindowQuery query;
    return query;
}

std::string kindText(client_core::homeframe::HomeFrameDeviceKind kind) {
    std::ostringstream text;
    text << kind;
    return text.str();
}

}  // namespace

void setSessionWindowQuery(SessionWindowQuery query) { sessionWindowQuery() = std::move(query); }

bool hasSessionWindowFor(const QString& deviceId) {
    const auto& query = sessionWindowQuery();
    // An empty id or an uninstalled query answers false without a call.
    return !deviceId.isEmpty() && query && query(deviceId);
}

HomeFileTransferWindowManager::HomeFileTransferWindowManager(QObject* parent) : QObject(parent) {}

HomeFileTransferWindowManager::~HomeFileTransferWindowManager() {
    // Set before any window closes, so an open request that arrives during the closing is refused
    // by openWindow.
    shuttingDown_ = true;
    std::vector<QPointer<FileTransferMainWindow>> live;
    std::vector<QMetaObject::Connection> connections;
    for (auto& [id, entry] : windows_) {
        // Collected first: close() can raise windowClosing, whose handler erases from windows_ and
        // would break this iteration.
        if (entry.window) live.push_back(entry.window);
        connections.push_back(entry.destroyedConnection);
    }
    for (auto& window : live) {
        if (window) window->close();
    }
    // The members are destroyed before the QObject base drops its connections, so a window deleted
    // in between would otherwise call onWindowDestroyed on a dead map.
    for (auto& connection : connections) QObject::disconnect(connection);
    windows_.clear();
}

void HomeFileTransferWindowManager::openWindow(const client_core::homeframe::HomeFrameFileTransferOpenRequest& request,
                                               int refreshRate) {
    if (shuttingDown_) return;
    const std::string kind = kindText(request.deviceKind);
    ORVO_LOG_INFO(kTag) << "home_file_transfer_open requested device_kind=" << kind << " source=" << request.source
                        << " force_clean_room=" << (request.forceCleanRoom ? 1 : 0);
    if (request.deviceId.empty()) {
        ORVO_LOG_WARN(kTag) << "home_file_transfer_open result=blocked reason=device_unavailable device_kind=" << kind;
        return;
    }
    if (auto found = windows_.find(request.deviceId); found != windows_.end()) {
        if (found->second.window) {
            ORVO_LOG_INFO(kTag) << "home_file_transfer_open result=activated_existing device_kind=" << kind
                                << " source=" << request.source;
            bringToFront(found->second.window, request.source);
            return;
        }
        // The entry outlived its window. It has to go, or the emplace below would refuse the new
        // window as a conflict.
        ORVO_LOG_WARN(kTag) << "home_file_transfer_registry result=recovered reason=destroyed_window";
        windows_.erase(found);
    }
    auto* window = new FileTransferMainWindow(QString::fromStdString(request.deviceId), request.source, nullptr);
    // The address kept as a plain number: it is compared but never dereferenced, so it stays
    // usable after the window is gone.
    const auto identity = reinterpret_cast<quintptr>(window);
    WindowEntry entry;
    entry.deviceKind = request.deviceKind;
    entry.window = window;
    entry.identity = identity;
    const auto [slot, inserted] = windows_.emplace(request.deviceId, entry);
    if (!inserted) {
        ORVO_LOG_WARN(kTag) << "home_file_transfer_open result=blocked reason=registry_conflict device_kind=" << kind;
        window->close();
        return;
    }
    const std::string deviceId = request.deviceId;
    // Stored through slot, because emplace copied entry into the map and a handle set on the local
    // one would be lost. The lambdas take their own copy of the id since they outlive the request.
    slot->second.destroyedConnection =
        connect(window, &QObject::destroyed, this,
                [this, deviceId, identity](QObject* object) { onWindowDestroyed(deviceId, identity, object); });
    // Dropping the entry as soon as closing starts lets a new request for the same device create a
    // fresh window instead of raising the one going away. When the old window is destroyed later,
    // its handler finds no entry, or one with another identity, and erases nothing.
    connect(window, &FileTransferMainWindow::windowClosing, this, [this, deviceId, identity] {
        const auto found = windows_.find(deviceId);
        if (found != windows_.end() && found->second.identity == identity) windows_.erase(found);
    });
    ORVO_LOG_INFO(kTag) << "home_file_transfer_open result=created device_kind=" << kind
                        << " source=" << request.source;
    // Over the window it was opened from (the home window or a session).
    ui_kit::centerOnWindow(window, QApplication::activeWindow());
    bringToFront(window, request.source);
    window->openFileTransferSession(request.forceCleanRoom, refreshRate);
}

void HomeFileTransferWindowManager::bringToFront(FileTransferMainWindow* window, const std::string& source) {
    if (source == "control_page") {
        QPointer<FileTransferMainWindow> guard(window);
        // For this source the window comes forward half a second later, while openWindow starts
        // the session without waiting. The window is also the timer's context, so destroying it
        // cancels the call. The resize applies to a window that was already open too.
        QTimer::singleShot(500, window, [guard] {
            if (!guard) return;
            ORVO_LOG_INFO(kTag) << "delayActiveWindow";
            guard->showNormal();
            guard->raise();
            guard->activateWindow();
            guard->resize(962, 616);
        });
        return;
    }
    window->showNormal();
    window->raise();
    window->activateWindow();
}

void HomeFileTransferWindowManager::onWindowDestroyed(const std::string& deviceId, quintptr identity,
                                                      QObject* object) {
    const auto found = windows_.find(deviceId);
    if (found == windows_.end()) return;
    // By now the entry's QPointer is already null, so the check relies on the stored address: it
    // must match both the handler's identity and the object being destroyed.
    if (found->second.identity == identity && identity == reinterpret_cast<quintptr>(object)) {
        ORVO_LOG_INFO(kTag) << "home_file_transfer_destroy result=registry_erased device_kind="
                            << kindText(found->second.deviceKind);
        windows_.erase(found);
    } else {
        ORVO_LOG_WARN(kTag) << "home_file_transfer_destroy result=ignored reason=identity_mismatch";
    }
}

bool HomeFileTransferWindowManager::hasWindow(const std::string& deviceId) const {
    const auto found = windows_.find(deviceId);
    if (found == windows_.end()) return false;
    if (found->second.window) return true;
    // A const lookup only reports the stale entry; the next openWindow for the device removes it.
    ORVO_LOG_WARN(kTag) << "home_file_transfer_registry result=invalid reason=destroyed_window";
    return false;
}

FileTransferMainWindow* HomeFileTransferWindowManager::window(const std::string& deviceId) const {
    const auto found = windows_.find(deviceId);
    // Null stands for both an unknown device and an entry whose window is gone.
    return found == windows_.end() ? nullptr : found->second.window.data();
}

void HomeFileTransferWindowManager::closeWindow(const std::string& deviceId) {
    const auto found = windows_.find(deviceId);
    if (found == windows_.end() || !found->second.window) return;
    ORVO_LOG_INFO(kTag) << "home_file_transfer_close result=closing";
    // The closing handler may erase this entry, so found must not be used after the call.
    found->second.window->close();
}

void HomeFileTransferWindowManager::closeAllWindows() {
    std::vector<QPointer<FileTransferMainWindow>> live;
    for (auto& [id, entry] : windows_) {
        if (entry.window) live.push_back(entry.window);
    }
    ORVO_LOG_INFO(kTag) << "home_file_transfer_close_all requested count=" << live.size();
    for (auto& window : live) {
        // Tested again for each window, since closing one may have destroyed another.
        if (window) window->close();
    }
}

}  // namespace client_ui::file_transfer
