// What every request of both HTTP clients gets by default: https only, for
// the first address and every redirect, and a cap on the body as received
// and as decoded. Each case runs through the synchronous and the
// asynchronous client.

#include "utils/http/http_async_client.h"
#include "utils/http/http_client.h"

#include "tests/support/https_server.h"

#include <gtest/gtest.h>

#include <future>

namespace utils {
namespace {

using orvo_test::HttpsServer;

constexpr std::int32_t kUnsupportedProtocol = 1;  // CURLE_UNSUPPORTED_PROTOCOL
constexpr std::int32_t kFileSizeExceeded = 63;    // CURLE_FILESIZE_EXCEEDED
constexpr std::int64_t kMiB = 1024 * 1024;

// Gives the callback interface the shape of the synchronous send: the callback fulfils the
// promise, and get() blocks until it has. Each call starts its own client, so no case depends on
// an earlier one.
HttpResponse sendAsync(const HttpRequest& request) {
    HttpAsyncClient client;
    EXPECT_TRUE(client.start());
    std::promise<HttpResponse> done;
    EXPECT_TRUE(client.submit(request, [&done](const HttpResponse& response) { done.set_value(response); }));
    return done.get_future().get();
}

class DownloadPolicyTest : public ::testing::Test {
protected:
    // Skipping in SetUp keeps the test body from running, so a machine where the servers cannot
    // start reports a skip and not a row of failures.
    void SetUp() override {
        if (!server_.ok() || !plain_.ok()) GTEST_SKIP() << "local HTTP servers unavailable: " << server_.error();
    }

    // The common base of the cases: caps and allowed schemes keep their defaults, so a case shows
    // exactly what it changes. Verification is off so that the local server's certificate does not
    // decide the result, and the 20 second limit bounds a transfer that no cap stops.
    HttpRequest request(const std::string& path) const {
        HttpRequest r;
        r.url = server_.url(path);
        r.verifyTls = false;
        r.timeoutMs = 20000;
        return r;
    }

    HttpsServer server_;
    // Supplies the plain http addresses, both as a direct target and as the place an https
    // redirect leads to.
    HttpsServer plain_{HttpsServer::Options{{}, true}};
};

TEST_F(DownloadPolicyTest, SchemesAndBodyCapsHoldForBothClients) {
    // Separate codes per client are needed for one row, the inflating body; in the others both
    // clients must agree.
    struct Case {
        const char* what;
        HttpRequest request;
        std::int32_t syncCode;
        std::int32_t asyncCode;
    };
    const std::string redirect = "/redirect-to?location=";
    HttpRequest file = request("");
    file.url = "file:///etc/passwd";
    // The first address is https and passes, so the refusal has to come from the check on the
    // redirect target.
    HttpRequest toFile = request(redirect + "file:///etc/passwd");
    toFile.followRedirects = true;
    HttpRequest toPlain = request(redirect + plain_.url("/bytes/10"));
    toPlain.followRedirects = true;
    HttpRequest plain = request("");
    plain.url = plain_.url("/bytes/10");
    // Differs from `plain` in the scheme list alone, which shows that the list, and not the
    // server, decides between refusal and success.
    HttpRequest plainAllowed = plain;
    plainAllowed.allowedProtocols = "http,https";
    // A list libcurl cannot read must not leave every scheme allowed.
    HttpRequest unreadableList = request("/bytes/10");
    unreadableList.allowedProtocols = "no-such-scheme";
    // Twice the cap, with the length known up front, so the transfer can be refused before the
    // body is read.
    HttpRequest announced = request("/bytes/" + std::to_string(2 * kMiB));
    announced.maxReceivedBytes = kMiB;
    // A pair around the limit: 1000 received bytes against a cap of 1000 pass, 1001 do not. With
    // no announced length, the bytes have to be counted as they arrive.
    HttpRequest unsizedAtCap = request("/unsized/1000");
    unsizedAtCap.maxReceivedBytes = 1000;
    HttpRequest unsizedPastCap = request("/unsized/1001");
    unsizedPastCap.maxReceivedBytes = 1000;
    // This body has no end of its own, so the file size code, and not a timeout, proves that the
    // cap stopped it.
    HttpRequest endless = request("/endless");
    endless.maxReceivedBytes = kMiB;
    // 64 MiB of zeros arrive as about 64 KiB: only the decoded cap sees it.
    // The synchronous client asks for no encoding and keeps the bytes.
    HttpRequest bomb = request("/gzip-zeros/" + std::to_string(64 * kMiB));
    // For the synchronous client the roughly 64 KiB of stored bytes lie far below 1 MiB, hence its
    // code of 0; the asynchronous client decodes and passes the cap on the way to 64 MiB.
    bomb.maxBodyBytes = kMiB;
    HttpRequest withinCaps = request("/bytes/1000");
    withinCaps.maxReceivedBytes = withinCaps.maxBodyBytes = 1000;

    const Case cases[] = {
        {"a file address", file, kUnsupportedProtocol, kUnsupportedProtocol},
        {"a redirect to a file", toFile, kUnsupportedProtocol, kUnsupportedProtocol},
        {"a redirect from https to plain http", toPlain, kUnsupportedProtocol, kUnsupportedProtocol},
        {"plain http by default", plain, kUnsupportedProtocol, kUnsupportedProtocol},
        {"plain http where the caller allows it", plainAllowed, 0, 0},
        {"an allowed-scheme list that does not read", unreadableList, kUnsupportedProtocol, kUnsupportedProtocol},
        {"an announced body past the cap", announced, kFileSizeExceeded, kFileSizeExceeded},
        {"a body without length at the cap", unsizedAtCap, 0, 0},
        {"a body without length one byte past the cap", unsizedPastCap, kFileSizeExceeded, kFileSizeExceeded},
        {"a body without length past the cap", endless, kFileSizeExceeded, kFileSizeExceeded},
        {"a small body that inflates past the cap", bomb, 0, kFileSizeExceeded},
        {"a body exactly at both caps", withinCaps, 0, 0},
    };
    for (const Case& c : cases) {
        // Index 0 is the synchronous client and index 1 the asynchronous one, in both arrays.
        const HttpResponse responses[] = {HttpClient().send(c.request), sendAsync(c.request)};
        const std::int32_t expected[] = {c.syncCode, c.asyncCode};
        for (int kind = 0; kind < 2; ++kind) {
            const HttpResponse& response = responses[kind];
            const char* client = kind == 0 ? "synchronous" : "asynchronous";
            EXPECT_EQ(response.curlCode, expected[kind]) << c.what << " (" << client << "): " << response.error;
            // A failure must look alike whichever step caused it: no partial body, status -1 and
            // an error text. This holds even when the server had already answered and part of the
            // body had arrived, as with the endless one.
            if (expected[kind] != 0) {
                EXPECT_TRUE(response.body.empty()) << c.what << " (" << client << ")";
                EXPECT_EQ(response.statusCode, -1) << c.what << " (" << client << ")";
                EXPECT_FALSE(response.error.empty()) << c.what << " (" << client << ")";
            } else {
                EXPECT_EQ(response.statusCode, 200) << c.what << " (" << client << ")";
            }
        }
    }
}

}  // namespace
}  // namespace utils
