// The request header list each client builds, and the methods whose body
// the asynchronous client always sends.

#include "utils/http/curl_request_setup.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace utils::http_detail {
namespace {

std::vector<std::string> linesOf(const HttpRequest& request, ClientKind kind) {
    std::unique_ptr<curl_slist, SlistDeleter> list(buildHeaderList(request, kind));
    std::vector<std::string> lines;
    for (const curl_slist* entry = list.get(); entry != nullptr; entry = entry->next) lines.emplace_back(entry->data);
    return lines;
}

TEST(CurlRequestSetup, EachBodyMethodAmongItsSiblings) {
    for (const char* method : {"POST", "PUT", "PATCH", "DELETE"}) EXPECT_TRUE(isBodyMethod(method)) << method;
    for (const char* method : {"GET", "HEAD", "OPTIONS", "post", "", "POSTS"}) EXPECT_FALSE(isBodyMethod(method)) << method;
}

TEST(CurlRequestSetup, HeaderListsByClientMethodAndContentType) {
    HttpRequest request;
    request.headers = {{"X-A", "1"}, {"X-Empty", ""}};
    struct Case {
        const char* method;
        const char* contentType;
        ClientKind kind;
        std::vector<std::string> lines;
    };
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
    HttpRequest bare;
    bare.method = "GET";
    EXPECT_EQ(buildHeaderList(bare, ClientKind::Asynchronous), nullptr);
}

}  // namespace
}  // namespace utils::http_detail
