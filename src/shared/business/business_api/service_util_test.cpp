#include "shared/business/business_api/service_util.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "shared/business/business_api/backend_settings.h"
#include "shared/business/business_api/zrb_business_entry.h"
#include "shared/business/business_api/zrb_http_request.h"
#include "shared/business/business_api/zrb_login.h"
#include "shared/business/business_api/zrb_reply_handling.h"
#include "utils/crypto/crypto_utils.h"
#include "tests/support/scoped_environment.h"

namespace shared::business_api {
namespace {

std::string header(const ZrbHttpRequest& request, const std::string& name) {
    return findReplyHeader(request.headers(), name);
}

int count(const ZrbHttpRequest& request, const std::string& name) {
    int n = 0;
    for (const auto& pair : request.headers()) {
        n += pair.first == name ? 1 : 0;
    }
    return n;
}

TEST(ServiceUtilTest, SigningTextCoversMethodPathSortedParamHeadersAndBody) {
    ZrbHttpRequest request(true);
    request.setMethod("GET");
    request.setUrl("/api/v1/device/list");
    request.addHeader("X-Param-TS", "1700000000");
    request.addHeader("X-Param-PLAT", "8");
    request.addHeader("X-Param-client-id", "abc");
    request.addHeader("Authorization", "Bearer t");
    EXPECT_EQ(signingText(request), "GET/api/v1/device/listx-param-client-id=abc&x-param-plat=8&x-param-ts=1700000000");

    // The query is part of the path; the last value of a repeated name is signed.
    request.setUrl("/api/v1/x?a=1");
    request.addHeader("X-PARAM-ts", "5");
    request.setBody("{}");
    EXPECT_EQ(signingText(request), "GET/api/v1/x?a=1x-param-client-id=abc&x-param-plat=8&x-param-ts=5{}");
    EXPECT_EQ(count(request, "X-Param-TS") + count(request, "X-PARAM-ts"), 2) << "both are sent";

    ZrbHttpRequest bare(true);
    bare.setMethod("POST");
    bare.setUrl("/upload");
    bare.setBody("data");
    EXPECT_EQ(signingText(bare), "POST/uploaddata");
}

TEST(ServiceUtilTest, SignatureIsHmacOfSigningTextUnderConfiguredKey) {
    BackendSettings settings = defaultBackendSettings();
    settings.signingKey = "AAAAAAAAAAAAAAAAAAAAAAAA";
    settings.pluginSigningKey = "BBBBBBBBBBBBBBBBBBBBBBBB";
    setBackendSettings(settings);
    ZrbHttpRequest request(true);
    request.setMethod("GET");
    request.setUrl("/p");
    ASSERT_TRUE(appendNonceHeader(request));
    const std::string text = signingText(request);
    EXPECT_NE(text.find("x-param-nonce=" + request.nonce()), std::string::npos);

    ZrbHttpRequest plugin = request;
    ASSERT_TRUE(sign_request(request));
    ASSERT_TRUE(sign_plugin_request(plugin));
    std::string expected;
    ASSERT_TRUE(utils::crypto::hmacSha256Hex(settings.signingKey.data(), 24, text.data(), text.size(), expected, false));
    EXPECT_EQ(header(request, "X-Param-SIGN"), expected);
    EXPECT_NE(header(plugin, "X-Param-SIGN"), expected);
    EXPECT_EQ(request.nonce().size(), 64u);

    settings.signingKey.clear();
    setBackendSettings(settings);
    ZrbHttpRequest unsigned_(true);
    EXPECT_FALSE(sign_request(unsigned_)) << "a request that cannot be signed is not sent";
    EXPECT_EQ(count(unsigned_, "X-Param-SIGN"), 0);
    setBackendSettings(defaultBackendSettings());
}

TEST(ServiceUtilTest, CommonHeadersFollowVersionChannelAndLocale) {
    struct Case {
        const char* version;
        const char* channel;
        const char* lang;
        const char* vc;
        const char* chn;
        const char* cnt;
    };
    const Case cases[] = {
        {"4.50.0.7156", "", "de_DE.UTF-8", "7156", "nochannel", "de-DE"},
        {"5", "store", "C", "5", "store", ""},
        {"4.50.", "x", "zh_CN.UTF-8", "", "x", "zh-CN"},
    };
    const orvo_test::ScopedEnvironment noLcAll("LC_ALL", std::nullopt);
    const orvo_test::ScopedEnvironment noLcMessages("LC_MESSAGES", std::nullopt);
    auto& entry = ZrbBusinessEntry::instance();
    for (const Case& c : cases) {
        const orvo_test::ScopedEnvironment lang("LANG", std::string(c.lang));
        entry.init(true, "sys", 0, c.version, c.channel, {});
        const ZrbHttpRequest request;
        EXPECT_EQ(header(request, "X-Param-VN"), c.version);
        EXPECT_EQ(header(request, "X-Param-VC"), c.vc) << c.version;
        EXPECT_EQ(header(request, "X-Param-CHN"), c.chn);
        EXPECT_EQ(header(request, "X-Param-CNT"), c.cnt) << c.lang;
        EXPECT_EQ(header(request, "X-Param-LANG"), "zh-CN");
        EXPECT_EQ(header(request, "X-Param-PLAT"), "8");
        EXPECT_EQ(request.headers().back().first, "Accept-Encoding");
        entry.stop();
    }
}

TEST(ServiceUtilTest, LoginHeadersCarryEitherUserOrGuest) {
    auto& login = ZrbBusinessEntry::instance().login();
    login.setUserIdentity("utok", "u1");
    ZrbHttpRequest user(true);
    appendLoginHeaders(user);
    EXPECT_EQ(count(user, "Authorization"), 1);
    EXPECT_EQ(header(user, "Authorization"), "Bearer utok");
    EXPECT_EQ(header(user, "X-Param-user-id"), "u1");

    login.setGuestIdentity("gtok", "g1");
    ZrbHttpRequest guest(true);
    appendLoginHeaders(guest);
    EXPECT_EQ(header(guest, "Authorization"), "Bearer gtok");
    EXPECT_EQ(header(guest, "X-Param-Guest-ID"), "g1");
    EXPECT_EQ(count(guest, "X-Param-user-id"), 0);

    login.setGuestIdentity("", "");
    ZrbHttpRequest none(true);
    appendLoginHeaders(none);
    EXPECT_EQ(count(none, "Authorization"), 0);
}

TEST(ServiceUtilTest, IdentityHeadersAreAlwaysPresent) {
    auto& entry = ZrbBusinessEntry::instance();
    entry.setDeviceIdentity("client", "");
    ZrbHttpRequest request(true);
    appendIdentityHeaders(request);
    EXPECT_EQ(header(request, "X-Param-client-id"), "client");
    EXPECT_EQ(count(request, "X-Param-device-id"), 1);
    EXPECT_EQ(count(request, "X-Param-system-id"), 1);
}

TEST(ServiceUtilTest, EachIdentitySetterFillsItsOwnHeader) {
    struct Case {
        void (*set)(ZrbHttpRequest&, const std::string&);
        const char* value;
        const char* name;
        const char* sent;
    };
    const Case cases[] = {
        {setPluginIdentHeader, "plug", "X-Param-Plugin-Ident", "plug"},
        {setAuthorizationHeader, "tok", "Authorization", "Bearer tok"},
        {setUserIdHeader, "u7", "X-Param-user-id", "u7"},
        {setClientIdHeader, "c7", "X-Param-client-id", "c7"},
        {setDeviceIdHeader, "d7", "X-Param-device-id", "d7"},
    };
    for (const Case& c : cases) {
        ZrbHttpRequest request(true);
        const std::size_t before = request.headers().size();
        c.set(request, c.value);
        EXPECT_EQ(request.headers().size(), before + 1) << c.name;
        EXPECT_EQ(request.headers().back().first, c.name);
        EXPECT_EQ(request.headers().back().second, c.sent);
    }
}

TEST(ServiceUtilTest, PathWithThreePartsEscapesEachPart) {
    EXPECT_EQ(escapedPath("/a/%s/b/%s/c/%s", "x y", "1/2", "p&q"), "/a/x%20y/b/1%2F2/c/p%26q");
    // An escaped part that itself reads "%s" is never substituted again.
    EXPECT_EQ(escapedPath("/%s/%s/%s", "%s", "b", "c"), "/%25s/b/c");
    EXPECT_EQ(escapedPath("/%s/%s", "a", "b", "c"), "/a/b") << "no third place: the third part is dropped";
}

}  // namespace
}  // namespace shared::business_api
