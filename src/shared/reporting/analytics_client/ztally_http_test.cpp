/*
 * Exercises HttpSend against a local HTTPS server and checks GzipCompress by unpacking its result.
 * The fixture builds requests that trust the server's own certificate; tests then change a
 * property, such as the CA file, the timeout or the size cap, and read the outcome from curl_code,
 * status_code and body. The refused-connection and gzip tests need no server and stand outside the
 * fixture.
 */
#include "shared/reporting/analytics_client/ztally_http.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/https_server.h"
#include "utils/string/compression_zlib.h"

namespace ztally {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

class ZtallyHttpTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so a machine where the server cannot
        // start reports skipped tests, not failures.
        if (!server_.ok()) GTEST_SKIP() << server_.error();
    }
    HttpRequest request(const std::string& path, std::int32_t method = kHttpPost) {
        HttpRequest r;
        r.url = server_.url(path);
        r.method = method;
        // Without this the server's certificate fails verification, as the untrusted request in
        // StatusesAndTransportFailures shows.
        r.ca_file = server_.certificate().string();
        return r;
    }
    orvo_test::HttpsServer server_;
};

TEST_F(ZtallyHttpTest, PostSendsSortedHeadersAndBody) {
    HttpRequest r = request("/echo");
    r.SetHeader("X-Content-Type", "application/list");
    r.SetHeader("X-Auth-User", "u");
    r.SetHeader("Content-Type", "application/json");
    r.SetHeader("X-Auth-Token", "old");
    // The second value replaces the first, so the token is sent once, as t.
    r.SetHeader("X-Auth-Token", "t");
    r.body = "[1]";
    const HttpResponse response = HttpSend(r);
    ASSERT_EQ(response.curl_code, 0) << response.body;
    EXPECT_EQ(response.status_code, 200);
    const auto echo = nlohmann::json::parse(response.body);
    EXPECT_EQ(echo["method"], "POST");
    EXPECT_EQ(echo["body"], "[1]");
    // libcurl adds headers of its own, so the comparison keeps Content-Type and names starting
    // with X-. Set in another order, they arrive in the map's name order.
    std::vector<std::string> ours;
    for (const auto& header : echo["headers"]) {
        const std::string name = header[0];
        if (name == "Content-Type" || name.rfind("X-", 0) == 0) ours.push_back(name + "=" + header[1].get<std::string>());
    }
    const std::vector<std::string> expected = {"Content-Type=application/json", "X-Auth-Token=t", "X-Auth-User=u",
                                               "X-Content-Type=application/list"};
    EXPECT_EQ(ours, expected);

    const auto get = nlohmann::json::parse(HttpSend(request("/echo", kHttpGet)).body);
    EXPECT_EQ(get["method"], "GET");
}

// A line break in a header would end it and start one the caller never
// wrote; a NUL would cut it short. Such a request is not sent at all.
TEST_F(ZtallyHttpTest, HeaderTextThatWouldBreakItsLineIsNotSent) {
    const std::pair<std::string, std::string> headers[] = {
        {"X-Auth-Token", "t\r\nX-Injected: 1"},
        {"X-Auth-Token", "t\nX-Injected: 1"},
        {"X-Auth-Token", std::string("t\0x", 3)},
        {"X-Auth\r\nX-Injected", "1"},
        {"X-Auth\rX", "1"},
    };
    for (const auto& [name, value] : headers) {
        HttpRequest r = request("/echo");
        r.SetHeader(name, value);
        EXPECT_EQ(HttpSend(r).curl_code, 43) << name;  // CURLE_BAD_FUNCTION_ARGUMENT
    }
    // The server's log shows that nothing was sent; the plain request after it shows that the log
    // does count requests.
    EXPECT_TRUE(server_.requestLog().empty());
    HttpRequest clean = request("/echo");
    clean.SetHeader("X-Auth-Token", "t");
    EXPECT_EQ(HttpSend(clean).curl_code, 0);
    EXPECT_EQ(server_.requestLog().size(), 1u);
}

TEST_F(ZtallyHttpTest, StatusesAndTransportFailures) {
    const HttpResponse error = HttpSend(request("/status/500"));
    EXPECT_EQ(error.status_code, 500);
    EXPECT_EQ(error.curl_code, 0);
    EXPECT_EQ(error.body, "status 500");

    HttpRequest untrusted = request("/status/200");
    // An empty ca_file falls back to the system store, which does not know the server's
    // certificate. That gives code 60, a TLS failure, so the description ends with the libcurl
    // version.
    untrusted.ca_file.clear();
    const HttpResponse tls = HttpSend(untrusted);
    EXPECT_EQ(tls.status_code, -1);
    EXPECT_EQ(tls.curl_code, 60);
    EXPECT_THAT(tls.body, HasSubstr(" | curl_code=60"));
    EXPECT_THAT(tls.body, HasSubstr(" | curl=libcurl/"));

    HttpRequest slow = request("/delay/3000");
    // The limit runs out while the server still holds its answer; code 28 is no TLS failure, so no
    // version is added.
    slow.timeout_ms = 200;
    const HttpResponse timedOut = HttpSend(slow);
    EXPECT_EQ(timedOut.status_code, -1);
    EXPECT_EQ(timedOut.curl_code, 28);
    EXPECT_THAT(timedOut.body, Not(HasSubstr("curl=libcurl")));
}

// The endpoint comes from settings: no other scheme is read, and a reply
// larger than any analytics answer ends the transfer instead of the memory.
TEST_F(ZtallyHttpTest, OtherSchemesAndOversizedRepliesAreRefused) {
    struct Case {
        const char* what;
        std::string url;
        std::int64_t cap;
        std::int32_t curlCode;
    };
    // The first two stop at the scheme, code 1. The next two pass the cap by announced length and
    // by counted bytes, both code 63. The last is exactly as long as its cap and goes through,
    // since only a larger reply is refused.
    const Case cases[] = {
        {"a local file", "file:///etc/passwd", 1024 * 1024, 1},
        {"plain http", "http://127.0.0.1:" + std::to_string(server_.port()) + "/status/200", 1024 * 1024, 1},
        {"an announced length past the cap", server_.url("/bytes/4096"), 1000, 63},
        {"a body without a length past the cap", server_.url("/endless"), 100000, 63},
        {"a reply within the cap", server_.url("/bytes/1000"), 1000, 0},
    };
    for (const Case& c : cases) {
        HttpRequest r = request("/");
        r.url = c.url;
        r.method = kHttpGet;
        r.max_reply_bytes = c.cap;
        const HttpResponse response = HttpSend(r);
        EXPECT_EQ(response.curl_code, c.curlCode) << c.what << ": " << response.body;
        if (c.curlCode != 0) { EXPECT_THAT(response.body, Not(HasSubstr("root:"))) << c.what; }
    }
}

TEST(ZtallyHttpRefusedTest, RefusedConnectionHasNoVersionSuffix) {
    HttpRequest r;
    // Port 1 is expected to have no listener, so the connection fails with code 7 before any TLS
    // step.
    r.url = "https://127.0.0.1:1/";
    const HttpResponse refused = HttpSend(r);
    EXPECT_EQ(refused.status_code, -1);
    EXPECT_EQ(refused.curl_code, 7);
    EXPECT_THAT(refused.body, Not(HasSubstr("curl=libcurl")));
}

TEST(ZtallyGzipTest, OutputIsAGzipMemberOfTheInput) {
    for (const std::string& input : {std::string(), std::string("[{\"event\":\"x\"}]"), std::string(100000, 'a')}) {
        const std::string packed = GzipCompress(input);
        // A gzip member has a 10-byte header and an 8-byte trailer, so even empty input gives at
        // least 18 bytes; 0x1f 0x8b is the format's opening mark.
        ASSERT_GE(packed.size(), 18u);
        EXPECT_EQ(static_cast<unsigned char>(packed[0]), 0x1f);
        EXPECT_EQ(static_cast<unsigned char>(packed[1]), 0x8b);
        if (!input.empty()) {
            EXPECT_EQ(utils::string::gzipDecompress(packed), input);
        }
    }
}

}  // namespace
}  // namespace ztally
