#include "server_core/foundation/connection/engine_proxy_config.h"

#include <gtest/gtest.h>

#include <string>

namespace host {
namespace {

using shared::business_api::ProxyConfig;

ProxyConfig manual(int type, std::string user = "", std::string password = "") {
    ProxyConfig proxy;
    proxy.settingType = 2;
    proxy.type = type;
    proxy.host = "proxy.example";
    proxy.port = 3128;
    proxy.username = std::move(user);
    proxy.password = std::move(password);
    return proxy;
}

std::string text(const char* data, int32_t length) { return data ? std::string(data, length) : "<null>"; }

TEST(EngineProxyConfigTest, ProxyKindsAndCredentialsReachTheRoomConfig) {
    const struct {
        const char* name;
        ProxyConfig proxy;
        int32_t engineType;  // 0: the config stays without a proxy
        std::string user;
        std::string password;
    } cases[] = {
        {"http", manual(0), 1, "<null>", "<null>"},
        {"https", manual(1), 1, "<null>", "<null>"},
        {"socks5", manual(2), 2, "<null>", "<null>"},
        {"unknown type", manual(3), 0, "<null>", "<null>"},
        {"negative type", manual(-1), 0, "<null>", "<null>"},
        {"with credentials", manual(2, "ann", "secret"), 2, "ann", "secret"},
        {"password without user", manual(1, "", "secret"), 1, "<null>", "<null>"},
        {"setting none", [] { ProxyConfig p = manual(1); p.settingType = 0; return p; }(), 0, "<null>", "<null>"},
        {"system setting", [] { ProxyConfig p = manual(1); p.settingType = 1; return p; }(), 1, "<null>", "<null>"},
        {"no host", [] { ProxyConfig p = manual(1); p.host.clear(); return p; }(), 0, "<null>", "<null>"},
        {"no port", [] { ProxyConfig p = manual(1); p.port = 0; return p; }(), 0, "<null>", "<null>"},
        {"highest port", [] { ProxyConfig p = manual(1); p.port = 65535; return p; }(), 1, "<null>", "<null>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StreamerRoomConfig config{};
        applyProxyToRoomConfig(c.proxy, config);
        EXPECT_EQ(config.proxyType, c.engineType);
        EXPECT_EQ(text(config.proxyUser, config.proxyUserLength), c.user);
        EXPECT_EQ(text(config.proxyPassword, config.proxyPasswordLength), c.password);
        if (c.engineType == 0) {
            EXPECT_EQ(config.proxyHost, nullptr);
            EXPECT_EQ(config.proxyPort, 0);
        } else {
            EXPECT_EQ(text(config.proxyHost, config.proxyHostLength), c.proxy.host);
            EXPECT_EQ(config.proxyPort, c.proxy.port);
        }
    }
}

}  // namespace
}  // namespace host
