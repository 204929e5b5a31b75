/*
 * Both answers go through the home window that is current at the moment of the call; blocking
 * files takes a remote-assistance session and a readable preference that says no.
 */
#include "client_ui/shell/features/home/mainline_clipboard_policy.h"

#include "client_core/config/config_store.h"
#include "client_core/homepage/controlled_session/model/home_controlled_session_model.h"
#include "client_core/main/client_core.h"
#include "client_ui/shell/features/all_device/main_window_delegate.h"

namespace client_ui::home {

void MainlineClipboardPolicy::onClipboardTextChanged(std::string text) {
    if (IMainWindowDelegate* home = mainWindowDelegate()) home->sendClipboardTextToServer(text);
}

bool MainlineClipboardPolicy::isFileTransferBlocked() {
    IMainWindowDelegate* home = mainWindowDelegate();
    const auto session = home ? home->controlledSessionInfo() : nullptr;
    // Decided before the preference is looked up, so a session of another join type is not blocked
    // even with the preference off.
    if (!session || session->userJoinType != client_core::controlled_session::kRemoteAssistJoinType) return false;
    auto* core = client_core::ClientCore::instance();
    auto* config = core ? core->configStore() : nullptr;
    // An unreadable preference counts as allowed, as an unset one does.
    return config && !config->userPreferences().clipboardInAssist();
}

}  // namespace client_ui::home
