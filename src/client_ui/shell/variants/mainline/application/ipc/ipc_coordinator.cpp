// The application's reactions to what orvo_server tells the client over its
// IPC channel beyond the connection itself: the assisted controller asking
// whether files may be exchanged, and the result of a proxy change that the
// settings page asked the server to store. The proxy raises its signals on
// its own threads; each handler reads only thread-safe state there and moves
// widget and proxy work to the GUI thread.

#include <QPointer>

#include "client_core/config/config_store.h"
#include "client_core/config/safe_lock_preference_store.h"
#include "client_core/main/client_core.h"
#include "client_core/main/ipc_events.h"
#include "client_core/main/ipc_svr_proxy.h"
#include "client_ui/shell/variants/mainline/application/application.h"
#include "client_ui/shell/variants/mainline/application/session/session_context.h"
#include "shared/business/business_api/network_proxy_manager.h"
#include "utils/log/log_line.h"

namespace client_ui::mainline {
namespace {

constexpr const char* kTag = "Client.Core";

}  // namespace

void MarrowApplication::onEventRemoteAssistFileTransferQuery() {
    if (!clientCore_) return;
    client_core::config::ConfigStore* config = clientCore_->configStore();
    const bool enabled = config ? config->userPreferences().clipboardInAssist() : true;
    clientCore_->ipcSvrProxy()->remoteAssistFileTransfer(enabled);
}

void MarrowApplication::onEventProxyConfigSetResult(const IpcProxyConfigSetResult& result) {
    const int seqNo = result.seq_no;
    ORVO_LOG_INFO(kTag) << "client_proxy_config_callback result=received seq_no=" << seqNo
                        << " success=" << (result.success ? 1 : 0);
    if (!result.success) return;
    ORVO_LOG_INFO(kTag) << "client_proxy_config_callback result=scheduled action=apply_proxy_and_reset_webview seq_no="
                        << seqNo;
    QPointer<MarrowApplication> guard(this);
    runOnMainThread([guard, seqNo] {
        if (!guard) return;
        ORVO_LOG_INFO(kTag)
            << "client_proxy_config_callback result=executing action=apply_proxy_and_reset_webview seq_no=" << seqNo;
        const auto config = shared::business_api::NetworkProxyManager::instance().getConfig(true);
        ORVO_LOG_INFO(kTag) << "client_proxy_config_callback result=reload_complete seq_no=" << seqNo
                            << " setting=" << config.settingType << " type=" << config.type
                            << " host_present=" << (config.host.empty() ? 0 : 1) << " port=" << config.port;
        SessionContext::applyProxyAndResetWebViews();
    });
}

}  // namespace client_ui::mainline
