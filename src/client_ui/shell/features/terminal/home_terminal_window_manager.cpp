#include "client_core/terminal/presenter/terminal_management_presenter.h"

#include "client_ui/shell/features/terminal/home_terminal_window_manager.h"

#include <QApplication>
#include <vector>

#include "client_ui/shell/features/terminal/terminal_main_window.h"
#include "client_ui/uikit/utils/screen_utils.h"
#include "utils/log/log_line.h"

namespace client_ui::terminal {
namespace {
constexpr const char* kTag = "Client.Terminal";
}

HomeTerminalWindowManager::HomeTerminalWindowManager(TerminalHostRegistry* registry) : registry_(registry) {}

HomeTerminalWindowManager::~HomeTerminalWindowManager() {
    closeAllTerminalWindows();
    for (auto& [device, entry] : windows_) QObject::disconnect(entry.destroyedConnection);
    windows_.clear();
}

TerminalMainWindow* HomeTerminalWindowManager::window(const std::string& deviceId) const {
    const auto found = windows_.find(deviceId);
    return found == windows_.end() ? nullptr : found->second.window.data();
}

void HomeTerminalWindowManager::openTerminalWindow(const std::string& deviceId, int platform) {
    if (deviceId.empty()) {
        ORVO_LOG_WARN(kTag) << "terminal_window_open result=ignored reason=device_unavailable";
        return;
    }
    auto found = windows_.find(deviceId);
    if (found != windows_.end() && found->second.window) {
        TerminalMainWindow* existing = found->second.window;
        existing->showNormal();
        existing->raise();
        existing->activateWindow();
        return;
    }
    if (found != windows_.end()) windows_.erase(found);
    auto* created = new TerminalMainWindow(deviceId, platform, registry_);
    TerminalWindowEntry entry;
    entry.window = created;
    entry.windowAddress = created;
    entry.destroyedConnection = connect(created, &QObject::destroyed, this, [this, deviceId, created](QObject* gone) {
        const auto it = windows_.find(deviceId);
        if (it != windows_.end() && it->second.windowAddress == created && gone == created) windows_.erase(it);
    });
    windows_[deviceId] = entry;
    ui_kit::centerOnWindow(created, QApplication::activeWindow());
    created->showNormal();
    created->raise();
    created->activateWindow();
}

void HomeTerminalWindowManager::promptTerminalConnection(const std::string& deviceId) {
    TerminalMainWindow* existing = window(deviceId);
    ORVO_LOG_INFO(kTag) << "terminal_connection_prompt result=requested source=home_frame window_present="
                        << (existing ? 1 : 0);
    if (existing) existing->showConnectionFailed();
}

void HomeTerminalWindowManager::closeAllTerminalWindows() {
    std::vector<QPointer<TerminalMainWindow>> live;
    for (auto& [device, entry] : windows_) {
        if (entry.window) live.push_back(entry.window);
    }
    for (const auto& window : live) {
        if (!window) continue;
        window->stopTerminalManagementForClose();
        window->close();
    }
}

}  // namespace client_ui::terminal
