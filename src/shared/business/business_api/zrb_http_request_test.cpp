#include "shared/business/business_api/zrb_http_request.h"

#include <gtest/gtest.h>

namespace shared::business_api {
namespace {

TEST(ZrbHttpRequestTest, RelativeAndWholeUrls) {
    ZrbHttpRequest relative(true);
    relative.setUrl("/device/list?page=1");
    EXPECT_TRUE(relative.url().empty());
    relative.applyBaseAddress(1, "https://cdn.example");
    EXPECT_EQ(relative.url(), "https://cdn.example/device/list?page=1");
    EXPECT_EQ(relative.path(), "/device/list?page=1");
    EXPECT_EQ(relative.addressIndex(), 1);
    EXPECT_TRUE(relative.isHttps());

    ZrbHttpRequest whole(true);
    whole.setUrl("https://files.example/upload");
    EXPECT_TRUE(whole.absoluteUrl());
    EXPECT_EQ(whole.path(), "/upload");
    whole.applyBaseAddress(2, "https://other.example");
    EXPECT_EQ(whole.url(), "https://files.example/upload");
    EXPECT_EQ(whole.addressIndex(), 0);

    ZrbHttpRequest empty(true);
    empty.setUrl("");
    EXPECT_TRUE(empty.path().empty());
    EXPECT_TRUE(empty.url().empty());
}

TEST(ZrbHttpRequestTest, HeadersKeepDuplicatesButMapKeepsLastLowerCased) {
    ZrbHttpRequest request(true);
    request.addHeader("X-Param-A", "1");
    request.addHeader("x-param-a", "2");
    EXPECT_EQ(request.headers().size(), 3u);
    EXPECT_EQ(request.signedHeaderMap().at("x-param-a"), "2");
    EXPECT_EQ(request.signedHeaderMap().count("X-Param-A"), 0u);

    request.setCookies({{"b", "2"}, {"a", "1"}});
    EXPECT_EQ(request.headers().back(), (std::pair<std::string, std::string>("Cookie", "a=1; b=2")));
    EXPECT_EQ(request.signedHeaderMap().count("cookie"), 0u);
    const size_t before = request.headers().size();
    request.setCookies({});
    EXPECT_EQ(request.headers().size(), before);
}

// Each part of an identity gives its own header, and only when it is there.
TEST(ZrbHttpRequestTest, LoginHeadersComeOnlyFromTheGivenParts) {
    using Headers = std::vector<std::pair<std::string, std::string>>;
    const struct {
        const char* userToken;
        const char* userId;
        const char* guestToken;
        const char* guestId;
        Headers expected;
    } cases[] = {
        {"ut", "uid", "", "", {{"Authorization", "Bearer ut"}, {"X-Param-user-id", "uid"}}},
        {"", "uid", "", "", {{"X-Param-user-id", "uid"}}},
        {"ut", "", "", "", {{"Authorization", "Bearer ut"}}},
        {"", "", "gt", "gid", {{"Authorization", "Bearer gt"}, {"X-Param-Guest-ID", "gid"}}},
        {"", "", "", "gid", {{"X-Param-Guest-ID", "gid"}}},
        {"", "", "gt", "", {{"Authorization", "Bearer gt"}}},
        {"", "", "", "", {}},
    };
    for (const auto& c : cases) {
        ZrbHttpRequest request(true);
        const std::size_t before = request.headers().size();
        request.setLoginHeaders(c.userToken, c.userId, c.guestToken, c.guestId);
        const Headers added(request.headers().begin() + static_cast<std::ptrdiff_t>(before), request.headers().end());
        EXPECT_EQ(added, c.expected) << c.userToken << "/" << c.userId << "/" << c.guestToken << "/" << c.guestId;
    }
}

TEST(ZrbHttpRequestTest, ReplyHeaderLookupAndTimestamp) {
    const HeaderList headers{{"X-Param-Nonce", "first"}, {"x-param-nonce", "second"}};
    EXPECT_EQ(findReplyHeader(headers, "X-Param-Nonce"), "second");
    EXPECT_EQ(findReplyHeader(headers, "absent"), "");

    struct Case {
        const char* value;
        std::optional<std::int64_t> expected;
    };
    const Case cases[] = {{"1700000000", 1700000000}, {"+17", std::nullopt},   {"-1", std::nullopt},
                          {"12a", std::nullopt},      {"", std::nullopt},      {"123456789012345678901", std::nullopt},
                          {"9223372036854775807", INT64_MAX}, {"9223372036854775808", std::nullopt}};
    for (const Case& c : cases) {
        ZrbHttpResponse reply;
        reply.headers = {{"x-param-ts", c.value}};
        EXPECT_EQ(reply.timestampHeader(), c.expected) << c.value;
    }
}

TEST(ZrbHttpRequestTest, EventReportPathIsRecognisedExactly) {
    ZrbHttpRequest report(true);
    report.setUrl("https://event.example/api/v1/event/report");
    EXPECT_TRUE(report.isEventReport());
    ZrbHttpRequest batch(true);
    batch.setUrl("https://event.example/api/v1/event/report/batch");
    EXPECT_FALSE(batch.isEventReport());
}

}  // namespace
}  // namespace shared::business_api
