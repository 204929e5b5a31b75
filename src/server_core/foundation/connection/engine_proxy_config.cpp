#include "server_core/foundation/connection/engine_proxy_config.h"

#include "utils/log/log.h"

namespace host {
namespace {

constexpr char kTag[] = "Server.Session";

}  // namespace

void applyProxyToRoomConfig(const shared::business_api::ProxyConfig& proxy, StreamerRoomConfig& config) {
    if (!proxy.isConfigured()) return;
    int32_t engineType = 0;
    switch (proxy.type) {
        case 0:
        case 1:
            engineType = 1;
            break;
        case 2:
            engineType = 2;
            break;
        default:
            ORVO_LOG_WARN(kTag) << "CreateRoom proxy: unknown type=" << proxy.type;
            return;
    }
    config.proxyType = engineType;
    config.proxyHost = proxy.host.c_str();
    config.proxyHostLength = static_cast<int32_t>(proxy.host.size());
    config.proxyPort = proxy.port;
    const bool credentials = !proxy.username.empty();
    if (credentials) {
        config.proxyUser = proxy.username.c_str();
        config.proxyUserLength = static_cast<int32_t>(proxy.username.size());
        config.proxyPassword = proxy.password.c_str();
        config.proxyPasswordLength = static_cast<int32_t>(proxy.password.size());
    }
    ORVO_LOG_INFO(kTag) << "streamer_proxy_apply result=success type=" << engineType
                        << " credentials_present=" << (credentials ? 1 : 0);
}

}  // namespace host
