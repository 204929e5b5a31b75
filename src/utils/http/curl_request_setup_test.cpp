// The request header list each client builds, and the methods whose body
// the asynchronous client always sends.

#include "utils/http/curl_request_setup.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace utils::http_detail {
namespace {

// The texts are copied into strings before the unique_ptr frees the list on return. A null list
// gives no lines.
std::vector<std::string> linesOf(const HttpRequest& request, ClientKind kind) {
    std::unique_ptr<curl_slist, SlistDeleter> list(buildHeaderList(request, kind));
    std::vector<std::string> lines;
    for (const curl_slist* entry = list.get(); entry != nullptr; entry = entry->next) lines.emplace_back(entry->data);
    return lines;
}

// "post" shows that the comparison depends on case, and "POSTS" and the empty string that the
// whole word must match.
TEST(CurlRequestSetup, EachBodyMethodAmongItsSiblings) {
    for (const char* method : {"POST", "PUT", "PATCH", "DELETE"}) EXPECT_TRUE(isBodyMethod(method)) << method;
    for (const char* method : {"GET", "HEAD", "OPTIONS", "post", "", "POSTS"}) EXPECT_FALSE(isBodyMethod(method)) << method;
}

TEST(CurlRequestSetup, HeaderListsByClientMethodAndContentType) {
    HttpRequest request;
    // The empty value is there to reach the "Name;" form in every row below.
    request.headers = {{"X-A", "1"}, {"X-Empty", ""}};
    struct Case {
        const char* method;
        const char* contentType;
        ClientKind kind;
        std::vector<std::string> lines;
    };
    // The asynchronous rows cover the three outcomes: GET adds nothing, DELETE without a type gets
    // both suppressing lines, and PATCH with a type gets "Expect:" after its real Content-Type.
    // The synchronous rows show that a body method alone adds neither. Order matters, since the
    // vectors are compared entry by entry.
    const Case cases[] = {
        {"GET", "", ClientKind::Asynchronous, {"X-A: 1", "X-Empty;"}},
        {"DELETE", "", ClientKind::Asynchronous, {"X-A: 1", "X-Empty;", "Expect:", "Content-Type:"}},
        {"PATCH", "application/json", ClientKind::Asynchronous,
         {"X-A: 1", "X-Empty;", "Content-Type: application/json", "Expect:"}},
        {"POST", "", ClientKind::Synchronous, {"X-A: 1", "X-Empty;"}},
        {"PUT", "text/plain", ClientKind::Synchronous, {"X-A: 1", "X-Empty;", "Content-Type: text/plain"}},
    };
    for (const Case& c : cases) {
        request.method = c.method;
        request.contentType = c.contentType;
        EXPECT_EQ(linesOf(request, c.kind), c.lines) << c.method << " " << c.contentType;
    }
    // With no headers, no type and no body method nothing is appended, so the result is a null
    // pointer and there is nothing to free.
    HttpRequest bare;
    bare.method = "GET";
    EXPECT_EQ(buildHeaderList(bare, ClientKind::Asynchronous), nullptr);
}

// A CR, LF or NUL in a header's name or value, or in the content type, ends
// the set-up before anything is sent.
TEST(CurlRequestSetup, HeaderTextThatWouldBreakItsLineEndsTheSetUp) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string contentType;
        CURLcode result;
    };
    // The row with NUL passes its length of 3 explicitly, as a string built from the bare literal
    // would stop at the NUL and hold a harmless "1". The first row shows that an empty value is
    // accepted.
    const Case cases[] = {
        {"plain", {{"X-A", "1"}, {"X-Empty", ""}}, "application/json", CURLE_OK},
        {"CR LF in a value", {{"X-A", "1\r\nX-Injected: 1"}}, "", CURLE_BAD_FUNCTION_ARGUMENT},
        {"LF in a value", {{"X-A", "1"}, {"X-B", "2\n"}}, "", CURLE_BAD_FUNCTION_ARGUMENT},
        {"NUL in a value", {{"X-A", std::string("1\0X", 3)}}, "", CURLE_BAD_FUNCTION_ARGUMENT},
        {"CR in a name", {{"X-A\rX", "1"}}, "", CURLE_BAD_FUNCTION_ARGUMENT},
        {"CR LF in the content type", {}, "text/plain\r\nX-Injected: 1", CURLE_BAD_FUNCTION_ARGUMENT},
    };
    for (const Case& c : cases) {
        for (const ClientKind kind : {ClientKind::Synchronous, ClientKind::Asynchronous}) {
            HttpRequest request;
            // No transfer is run on the handle, so nothing has to listen at this address.
            request.url = "https://127.0.0.1:9/";
            request.method = "POST";
            request.headers = c.headers;
            request.contentType = c.contentType;
            HttpResponse response;
            // Request and response must be set before the set-up, which reads through both; the
            // two flags keep their false defaults.
            TransferSink sink{&request, &response};
            std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
            ASSERT_NE(easy, nullptr);
            std::unique_ptr<curl_slist, SlistDeleter> list(buildHeaderList(request, kind));
            // The synchronous kind passes no place for a connect-to list. The pointer stays null
            // unless the set-up fills it, and curl_slist_free_all accepts null.
            curl_slist* connectTo = nullptr;
            EXPECT_EQ(configureEasyHandle(easy.get(), sink, kind, list.get(),
                                          kind == ClientKind::Asynchronous ? &connectTo : nullptr),
                      c.result)
                << c.what;
            curl_slist_free_all(connectTo);
        }
    }
}

}  // namespace
}  // namespace utils::http_detail
