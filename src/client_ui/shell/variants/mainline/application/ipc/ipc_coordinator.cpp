// The application's reactions to what orvo_server tells the client over its
// IPC channel beyond the connection itself: the assisted controller asking
// whether files may be exchanged. The IPC proxy raises its signals on its
// own threads; the handler reads only thread-safe state there.

#include "client_core/config/config_store.h"
#include "client_core/config/safe_lock_preference_store.h"
#include "client_core/main/client_core.h"
#include "client_core/main/ipc_svr_proxy.h"
#include "client_ui/shell/variants/mainline/application/application.h"

namespace client_ui::mainline {

void MarrowApplication::onEventRemoteAssistFileTransferQuery() {
    if (!clientCore_) return;
    client_core::config::ConfigStore* config = clientCore_->configStore();
    const bool enabled = config ? config->userPreferences().clipboardInAssist() : true;
    clientCore_->ipcSvrProxy()->remoteAssistFileTransfer(enabled);
}

}  // namespace client_ui::mainline
