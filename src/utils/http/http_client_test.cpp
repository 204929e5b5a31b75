/*
 * Exercises the synchronous client against local HTTPS and proxy servers, then checks the retry
 * classifier and the URL helpers without any network. The fixture holds one server and one client
 * and builds requests aimed at that server; the tests change a few fields, send, and compare the
 * response or what the server echoed back. Tests that need other server options start their own.
 * Where a server cannot start, the test is skipped, while a proxy that cannot start is a failure.
 */
#include "utils/http/http_client.h"

#include "tests/support/https_server.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/scoped_environment.h"
#include "utils/http/url_utils.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <curl/curl.h>

namespace utils {
namespace {

using orvo_test::ConnectProxy;
using orvo_test::HttpsServer;

// Returns the values in arrival order and compares names case-sensitively. No match gives an empty
// vector, which differs from a header present with an empty value: that gives one empty string.
std::vector<std::string> headerValues(const HttpResponse& response, const std::string& name) {
    std::vector<std::string> values;
    for (const auto& [key, value] : response.headers) {
        if (key == name) {
            values.push_back(value);
        }
    }
    return values;
}

class HttpClientTest : public ::testing::Test {
protected:
    // Skipping in SetUp keeps the test body from running. GoogleTest builds a new fixture for each
    // test, so the server is constructed and checked each time.
    void SetUp() override {
        if (!server_.ok()) {
            GTEST_SKIP() << "local HTTPS server unavailable: " << server_.error();
        }
    }

    // Certificate checks are off because the local server's certificate is self-signed; a test
    // that wants them turns them back on.
    HttpRequest request(const std::string& path) const {
        HttpRequest r;
        r.url = server_.url(path);
        r.verifyTls = false;
        return r;
    }

    HttpsServer server_;
    HttpClient client_;
};

TEST_F(HttpClientTest, DefaultGetIgnoresProxyEnvironment) {
    // A proxy from the environment would make every request fail here.
    const HttpResponse response = [this] {
        // libcurl reads either spelling for https, so both are set. The lambda ends the lifetime
        // of these two objects before the checks run, while the response survives as its return
        // value.
        const orvo_test::ScopedEnvironment lowerProxy("https_proxy", "http://127.0.0.1:1");
        const orvo_test::ScopedEnvironment upperProxy("HTTPS_PROXY", "http://127.0.0.1:1");
        return client_.send(request("/echo"));
    }();
    // A fatal assertion, since the status and body checks below mean little once the transfer
    // itself has failed.
    ASSERT_EQ(response.curlCode, 0) << response.error;
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_TRUE(response.error.empty());
    EXPECT_NE(response.body.find("\"method\": \"GET\""), std::string::npos) << response.body;
    EXPECT_EQ(headerValues(response, "Content-Type"), std::vector<std::string>{"application/json"});
}

TEST_F(HttpClientTest, SendsHeadersContentTypeAndBody) {
    HttpRequest r = request("/echo");
    r.method = "PUT";
    r.body = "payload";
    // libcurl drops a custom header written as a name and colon with nothing after it, so the
    // empty value checks that such a header still reaches the server.
    r.headers = {{"X-First", "1"}, {"X-Empty", ""}};
    r.contentType = "application/json";
    r.userAgent = "orvo-test/1";
    const HttpResponse response = client_.send(r);
    ASSERT_EQ(response.curlCode, 0) << response.error;
    const std::string& echo = response.body;
    EXPECT_NE(echo.find("\"method\": \"PUT\""), std::string::npos);
    EXPECT_NE(echo.find("\"body\": \"payload\""), std::string::npos);
    EXPECT_NE(echo.find("[\"X-Empty\", \"\"]"), std::string::npos) << echo;
    EXPECT_NE(echo.find("[\"User-Agent\", \"orvo-test/1\"]"), std::string::npos);
    // A missing X-First fails the order check too: find then gives npos, the largest size_t, which
    // is not less than any real position.
    const size_t first = echo.find("X-First");
    const size_t type = echo.find("[\"Content-Type\", \"application/json\"]");
    ASSERT_NE(type, std::string::npos) << echo;
    EXPECT_LT(first, type) << "extra headers come before Content-Type";

    // The synchronous client sends a body whatever the method, and none
    // when it is empty.
    HttpRequest get = request("/echo");
    get.body = "with-get";
    EXPECT_NE(client_.send(get).body.find("\"body\": \"with-get\""), std::string::npos);
    HttpRequest post = request("/echo");
    post.method = "POST";
    EXPECT_NE(client_.send(post).body.find("\"method\": \"POST\""), std::string::npos);
}

// A completed exchange gives curlCode 0 whatever the status, and the body is kept for 404 and 500
// just as for 201.
TEST_F(HttpClientTest, ErrorStatusesAreNoTransferFailure) {
    for (const int status : {201, 404, 500}) {
        const HttpResponse response = client_.send(request("/status/" + std::to_string(status)));
        EXPECT_EQ(response.curlCode, 0);
        EXPECT_EQ(response.statusCode, status);
        EXPECT_EQ(response.body, "status " + std::to_string(status));
    }
}

TEST_F(HttpClientTest, CollectsHeaderLinesAsSent) {
    const HttpResponse response = client_.send(request("/headers"));
    ASSERT_EQ(response.curlCode, 0) << response.error;
    // Repeated names stay separate entries in the order received, instead of being joined or
    // overwritten.
    EXPECT_EQ(headerValues(response, "X-Twice"), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(headerValues(response, "X-Empty"), std::vector<std::string>{""});
    // The trailing space is part of the expected value, so a change that trims both ends of a
    // header line fails here.
    EXPECT_EQ(headerValues(response, "X-Padded"), std::vector<std::string>{"padded value "});
    for (const auto& [name, value] : response.headers) {
        EXPECT_EQ(name.rfind("HTTP/", 0), std::string::npos) << "status lines give no entry";
    }
}

// The same request is sent three times with only the redirect settings changed: not followed,
// followed to the end, and followed with too low a limit.
TEST_F(HttpClientTest, Redirects) {
    HttpRequest r = request("/redirect/2");
    const HttpResponse notFollowed = client_.send(r);
    EXPECT_EQ(notFollowed.statusCode, 302);

    r.followRedirects = true;
    const HttpResponse followed = client_.send(r);
    ASSERT_EQ(followed.curlCode, 0) << followed.error;
    EXPECT_EQ(followed.statusCode, 200);
    EXPECT_EQ(followed.body, "done");
    // Headers pile up over the whole chain. /redirect/2 points to /redirect/1, that to
    // /redirect/0, and the final answer adds no Location, which leaves two values.
    EXPECT_EQ(headerValues(followed, "Location"), (std::vector<std::string>{"/redirect/1", "/redirect/0"}));

    // The chain needs two hops, so a limit of 1 stops at the second. The status is -1 although 302
    // answers did arrive, because the transfer as a whole failed.
    r.maxRedirects = 1;
    const HttpResponse tooMany = client_.send(r);
    EXPECT_EQ(tooMany.curlCode, CURLE_TOO_MANY_REDIRECTS);
    EXPECT_EQ(tooMany.statusCode, -1);
}

TEST_F(HttpClientTest, TransferFailures) {
    HttpRequest aborted = request("/bytes/100000");
    int calls = 0;
    // The first call compares 1 with 1000000 and returns false, which asks for the abort. The
    // count checked below shows that the callback is not called again afterwards.
    aborted.onProgress = [&](std::int64_t, std::int64_t) { return ++calls > 1000000; };
    const HttpResponse abortedResponse = client_.send(aborted);
    EXPECT_EQ(abortedResponse.curlCode, CURLE_ABORTED_BY_CALLBACK);
    EXPECT_EQ(abortedResponse.statusCode, -1);
    EXPECT_EQ(abortedResponse.error, curl_easy_strerror(CURLE_ABORTED_BY_CALLBACK));
    EXPECT_EQ(calls, 1);

    // Both limits lie far below the delay named in the path, and both must give the same code
    // however far the transfer had got.
    for (const std::int64_t timeoutMs : {1, 200}) {
        HttpRequest slow = request("/delay/3000");
        slow.timeoutMs = timeoutMs;
        EXPECT_EQ(client_.send(slow).curlCode, CURLE_OPERATION_TIMEDOUT) << timeoutMs;
    }

    const orvo_test::RefusingLoopbackPort refusing;
    ASSERT_NE(refusing.port(), 0);
    // Built by hand, so certificate checks stay on. That has no effect here, as the connection is
    // refused before TLS starts.
    HttpRequest refused;
    refused.url = "https://127.0.0.1:" + std::to_string(refusing.port()) + "/";
    const HttpResponse refusedResponse = client_.send(refused);
    EXPECT_EQ(refusedResponse.curlCode, CURLE_COULDNT_CONNECT);
    EXPECT_FALSE(refusedResponse.error.empty());

    // Depending on when the connection breaks, libcurl reports a receive error or an empty reply,
    // so either code is accepted. Both count as retryable.
    const HttpResponse reset = client_.send(request("/reset"));
    EXPECT_TRUE(reset.curlCode == CURLE_RECV_ERROR || reset.curlCode == CURLE_GOT_NOTHING) << reset.curlCode;

    HttpRequest verified = request("/echo");
    verified.verifyTls = true;
    EXPECT_EQ(client_.send(verified).curlCode, CURLE_PEER_FAILED_VERIFICATION) << "self-signed certificate";
}

// A HEAD answer may announce a length but carries no body. A client that waited for the 5000 bytes
// would not finish with code 0.
TEST_F(HttpClientTest, HeadEndsAfterTheHeaders) {
    HttpRequest r = request("/bytes/5000");
    r.method = "HEAD";
    const HttpResponse response = client_.send(r);
    ASSERT_EQ(response.curlCode, 0) << response.error;
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_TRUE(response.body.empty());
}

TEST_F(HttpClientTest, TunnelsThroughProxyWithCredentials) {
    ConnectProxy proxy("user:secret");
    ASSERT_TRUE(proxy.ok()) << proxy.error();
    HttpRequest r = request("/echo");
    r.proxy = proxy.url();
    r.proxyTunnel = true;
    // When the CONNECT is refused there is no tunnel and no answer from the server, so the proxy's
    // status shows up as a failed transfer, unlike an error status sent by the server itself.
    EXPECT_NE(client_.send(r).curlCode, 0) << "no credentials, proxy answers 407";

    r.proxyUser = "user";
    r.proxyPassword = "secret";
    // The proxy chosen for the request holds whatever the environment's
    // exclusions say.
    const HttpResponse response = [&] {
        // Both lists name the server's own host. If they were obeyed, the request would still
        // succeed by going direct, and only the connect log checked below would reveal it.
        const orvo_test::ScopedEnvironment upperExclusions("NO_PROXY", "127.0.0.1,localhost");
        const orvo_test::ScopedEnvironment lowerExclusions("no_proxy", "127.0.0.1,localhost");
        return client_.send(r);
    }();
    ASSERT_EQ(response.curlCode, 0) << response.error;
    EXPECT_EQ(response.statusCode, 200);
    // Two requests were sent but one entry is expected: the attempt without credentials must not
    // appear.
    EXPECT_EQ(proxy.connectLog(), std::vector<std::string>{"127.0.0.1:" + std::to_string(server_.port())});
}

// Without tunnelling, a plain HTTP request goes to the proxy as a request
// for the whole address, not as a CONNECT (which this proxy alone serves).
TEST(HttpClientProxy, APlainRequestIsTunnelledOnlyWhenAsked) {
    HttpsServer::Options options;
    options.plainHttp = true;
    HttpsServer server(options);
    if (!server.ok()) {
        GTEST_SKIP() << server.error();
    }
    ConnectProxy proxy;
    ASSERT_TRUE(proxy.ok()) << proxy.error();
    HttpRequest r;
    r.url = server.url("/echo");
    // The default allows https alone, so libcurl would refuse this http URL before contacting the
    // proxy.
    r.allowedProtocols = "http";
    r.proxy = proxy.url();
    const HttpResponse direct = HttpClient().send(r);
    ASSERT_EQ(direct.curlCode, 0) << direct.error;
    // The 405 comes from the proxy, which was asked for the whole address. The server would have
    // answered 200, as it does once the tunnel is used.
    EXPECT_EQ(direct.statusCode, 405);
    EXPECT_TRUE(proxy.connectLog().empty());

    r.proxyTunnel = true;
    const HttpResponse tunnelled = HttpClient().send(r);
    ASSERT_EQ(tunnelled.curlCode, 0) << tunnelled.error;
    EXPECT_EQ(tunnelled.statusCode, 200);
    EXPECT_EQ(proxy.connectLog(), std::vector<std::string>{"127.0.0.1:" + std::to_string(server.port())});
}

TEST(HttpClientScripted, RoutesFileAnswersAsScripted) {
    HttpsServer::Options options;
    // The raw string leaves the backslashes for the JSON parser, so the body sent is {"code": 7}
    // with plain quotes.
    options.routesJson = R"({"/api/login": {"status": 403, "body": "{\"code\": 7}",
                             "headers": [["X-Trace", "abc"]]}})";
    HttpsServer server(options);
    if (!server.ok()) {
        GTEST_SKIP() << server.error();
    }
    HttpRequest r;
    r.url = server.url("/api/login");
    r.verifyTls = false;
    const HttpResponse response = HttpClient().send(r);
    ASSERT_EQ(response.curlCode, 0) << response.error;
    EXPECT_EQ(response.statusCode, 403);
    EXPECT_EQ(response.body, "{\"code\": 7}");
    EXPECT_EQ(headerValues(response, "X-Trace"), std::vector<std::string>{"abc"});
}

TEST(HttpClientHelpers, RetryableCodes) {
    // Plain numbers instead of libcurl's names pin the actual values; these eight match the eight
    // cases of the switch. The second list takes the default branch, including success and -1,
    // which is no libcurl code.
    for (const int code : {5, 7, 28, 35, 52, 55, 56, 60}) {
        EXPECT_TRUE(isRetryableCurlError(code)) << code;
    }
    for (const int code : {0, 6, 22, 42, 61, -1}) {
        EXPECT_FALSE(isRetryableCurlError(code)) << code;
    }
}

TEST(HttpClientHelpers, UrlUtilities) {
    EXPECT_EQ(urlEscape(" "), "%20");
    // Hyphen, dot, underscore and tilde pass unchanged, but the slash becomes %2F, so a whole path
    // cannot be escaped in one call without losing its separators.
    EXPECT_EQ(urlEscape("a-b.c_d~e/f"), "a-b.c_d~e%2Ff");
    EXPECT_EQ(urlUnescape("%41"), "A");
    EXPECT_EQ(urlUnescape(""), "");
    // A plus sign stays a plus sign and %00 becomes a real NUL byte. The expected string needs its
    // length of 5, or it would end at that NUL after three characters.
    EXPECT_EQ(urlUnescape("a+b%00c"), std::string("a+b\0c", 5));
    EXPECT_EQ(urlUnescape("%"), "%");
    // An empty view into longer text stays empty (libcurl reads a length of 0
    // as "up to the NUL").
    const std::string_view longer = "a b%41";
    EXPECT_EQ(urlEscape(longer.substr(0, 0)), "");
    EXPECT_EQ(urlUnescape(longer.substr(0, 0)), "");
    // Views that stop before the end of the text must be handled by length: the first two
    // characters are "a ", and the three from position 3 are "%41".
    EXPECT_EQ(urlEscape(longer.substr(0, 2)), "a%20");
    EXPECT_EQ(urlUnescape(longer.substr(3, 3)), "A");

    struct Case {
        const char* url;
        const char* host;
        const char* pathAndQuery;
    };
    // The rows cover a port and user name left out of the host, IPv6 brackets kept, a missing path
    // given as "/", escapes left undecoded, and text that does not parse, which gives an empty
    // host and "/".
    const Case cases[] = {
        {"https://api.example.com/a/b?x=1", "api.example.com", "/a/b?x=1"},
        {"https://api.example.com", "api.example.com", "/"},
        {"http://[::1]:8080/p%20q", "[::1]", "/p%20q"},
        {"not a url", "", "/"},
        {"https://h.example?x=1&y", "h.example", "/?x=1&y"},
        {"ftp://user@files.example:21/f", "files.example", "/f"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(urlHost(c.url), c.host) << c.url;
        EXPECT_EQ(urlPathAndQuery(c.url), c.pathAndQuery) << c.url;
    }
}

}  // namespace
}  // namespace utils
