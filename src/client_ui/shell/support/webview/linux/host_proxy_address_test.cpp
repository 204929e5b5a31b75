/*
 * Pins the accepted form of proxy addresses and the splitting of bypass lists, using tables and
 * literal lists without any network access.
 */
#include "client_ui/shell/support/webview/linux/host_proxy_address.h"

#include <gtest/gtest.h>

namespace {

using client_ui::webview::isProxyAddress;
using client_ui::webview::proxyBypassList;

// Ports are tried at 0, 1, 65535 and 65536, so both ends of the range are fixed. The upper-case
// scheme passes because QUrl lowers it before the comparison, while a lone trailing slash already
// counts as a path.
TEST(HostProxyAddressTest, OnlySchemeHostAndExplicitPort) {
    const struct {
        const char* url;
        bool accepted;
    } cases[] = {
        {"http://127.0.0.1:8080", true},    {"https://proxy.example:3128", true},
        {"socks5://[::1]:1080", true},      {"http://127.0.0.1:8080/", false},
        {"http://127.0.0.1", false},        {"http://user:pw@127.0.0.1:8080", false},
        {"ftp://127.0.0.1:8080", false},    {"http://127.0.0.1:8080?x", false},
        {"http://127.0.0.1:8080#x", false}, {"http://:8080", false},
        {"http://127.0.0.1:0", false},      {"", false},
        {"http://127.0.0.1:1", true},       {"socks5://127.0.0.1:65535", true},
        {"http://127.0.0.1:65536", false},  {"http://127.0.0.1:65535", true},
        {"http://user@127.0.0.1:8080", false},
        {"socks4://127.0.0.1:1080", false}, {"HTTP://127.0.0.1:8080", true},
    };
    for (const auto& c : cases) EXPECT_EQ(isProxyAddress(c.url), c.accepted) << c.url;
}

TEST(HostProxyAddressTest, BypassSplitsAtSemicolonsAndCommasAndTrims) {
    EXPECT_EQ(proxyBypassList(" localhost ;;10.0.0.0/8"), (std::vector<std::string>{"localhost", "10.0.0.0/8"}));
    EXPECT_EQ(proxyBypassList("a,b;c"), (std::vector<std::string>{"a", "b", "c"}));
    // A piece of blanks stays as an empty entry.
    EXPECT_EQ(proxyBypassList("a; ;b"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_TRUE(proxyBypassList("").empty());
}

}  // namespace
