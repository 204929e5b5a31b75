#pragma once

// The machine's proxy setting in the engine's room configuration: the
// engine knows two proxy kinds (1: HTTP or HTTPS, 2: SOCKS5) and sends the
// credentials only when a user name is set. The config keeps pointers into
// `proxy`, which must outlive the engine call.

#include <zodizazuvov/zodizazuvov.h>

#include "shared/business/business_api/proxy_config.h"

namespace host {

// Leaves `config` unchanged when no proxy is configured or its type is unknown.
void applyProxyToRoomConfig(const shared::business_api::ProxyConfig& proxy, StreamerRoomConfig& config);

}  // namespace host
