#include "shared/business/business_api/proxy_choice.h"

#include <gtest/gtest.h>

#include "shared/business/business_api/proxy_config.h"

namespace shared::business_api {
namespace {

TEST(ProxyChoiceTest, PrivateIpv4HostsAreRecognisedByText) {
    const std::pair<const char*, bool> cases[] = {
        {"127.0.0.1", true},  {"10.0.0.8", true},  {"172.20.1.1", true}, {"192.168.0.1", true},
        {"172.32.0.1", false}, {"172.16", false},   {"172.15.0.1", false}, {"10", false},
        {"example.com", false}, {"192.168", false},
        {"172.16.0.1", true},   {"172.31.255.1", true}, {"172.", false},       {"10.", true},
        {"10x", false},         {"127.", true},         {"192.168.", true},    {"192.169.0.1", false},
        {"11.0.0.1", false},    {"1", false},
    };
    for (const auto& [host, expected] : cases) {
        EXPECT_EQ(isPrivateIPv4Host(host), expected) << host;
    }
}

TEST(ProxyChoiceTest, BypassListDecidesPerHost) {
    const std::string bypass = " Example.COM ;*.corp.example, 203.0.113.*";
    const std::pair<const char*, bool> cases[] = {
        {"example.com", false}, {"a.corp.example", false}, {"corp.example", false}, {"203.0.113.7", false},
        {"b.example.com", true}, {"203.0.114.7", true},     {"localhost", false},     {"172.20.1.1", false},
    };
    for (const auto& [host, viaProxy] : cases) {
        EXPECT_EQ(proxyAppliesToHost(host, bypass), viaProxy) << host;
    }
    EXPECT_TRUE(bypassListMatches("intranet", "<local>"));
    EXPECT_FALSE(bypassListMatches("intranet.example", "<local>"));
    EXPECT_FALSE(bypassListMatches("anything", ""));
    // Each way <local> matches, and the shapes of the other entries.
    const struct {
        const char* host;
        const char* bypass;
        bool matches;
    } rows[] = {
        {"", "<local>", true},          {"LocalHost", "<local>", true},     {"10.1.2.3", "<local>", true},
        {"a.b", "<LOCAL>", false},      {"a.b", " ; ,a.b", true},           {"x.corp", "*.corp", true},
        {"corp", "*.corp", true},       {"xcorp", "*.corp", false},         {"a.corp.x", "*.corp", false},
        {"abc", "ab*", true},           {"xab", "ab*", false},              {"anything", "*", true},
        {"a", "*.", false},             {"b", "a,b", true},                 {"c", "a;b", false},
        {"", "*.", false},              {"", " ; ,a.b", false},         {"h.x", "*.x", true},
        {"x", "*.x", true},             {"hx", "*.x", false},           {"a.", "*.", false},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(bypassListMatches(r.host, r.bypass), r.matches) << r.host << " / " << r.bypass;
    }
}

TEST(ProxyChoiceTest, ProxyUrlNeverCarriesCredentials) {
    ProxyConfig config;
    config.settingType = static_cast<std::int32_t>(ProxySettingType::System);
    config.type = static_cast<std::int32_t>(ProxyType::Socks5);
    config.host = "proxy.example";
    config.port = 1080;
    config.username = "user";
    config.password = "secret";
    EXPECT_EQ(buildProxyUrl(config), "socks5h://proxy.example:1080");
    config.type = 7;
    EXPECT_EQ(buildProxyUrl(config), "http://proxy.example:1080");
    config.port = 0;
    EXPECT_EQ(buildProxyUrl(config), "");
    config.port = 1;
    config.settingType = 0;
    EXPECT_EQ(buildProxyUrl(config), "");
}

}  // namespace
}  // namespace shared::business_api
