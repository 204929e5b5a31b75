#include "client_core/deeplink/deeplink_command.h"

#include <string>

#include <gtest/gtest.h>

namespace client_core::deeplink {
namespace {

DeeplinkDecodeResult decode(const std::string& link) { return decodeDeeplinkCommand(parseUrl(link)); }

TEST(DeeplinkParseTest, StatusesAndParts) {
    struct Case {
        std::string link;
        UrlParseStatus status;
        DeeplinkHostKind kind;
    };
    const Case cases[] = {
        {"zoremote://internal/close", UrlParseStatus::Ok, DeeplinkHostKind::Internal},
        {"ZoRemote://EXTERNAL/home", UrlParseStatus::Ok, DeeplinkHostKind::External},
        {"zoremote://other/home", UrlParseStatus::Ok, DeeplinkHostKind::None},
        {"zr", UrlParseStatus::Malformed, DeeplinkHostKind::None},
        {"zoremote:internal/close", UrlParseStatus::Malformed, DeeplinkHostKind::None},
        {"://internal/close", UrlParseStatus::Malformed, DeeplinkHostKind::None},
        {"1zoremote://internal/close", UrlParseStatus::Malformed, DeeplinkHostKind::None},
        {"zoremote://internal?x=1", UrlParseStatus::Malformed, DeeplinkHostKind::Internal},
        {"zoremote://internal", UrlParseStatus::Malformed, DeeplinkHostKind::Internal},
        {"zoremote:///close", UrlParseStatus::Malformed, DeeplinkHostKind::None},
        {"zoremote://internal/close#top", UrlParseStatus::Malformed, DeeplinkHostKind::Internal},
        {std::string("zoremote://internal/cl\0se", 25), UrlParseStatus::InvalidEncoding, DeeplinkHostKind::Internal},
        {"zoremote://internal/close\xff", UrlParseStatus::InvalidEncoding, DeeplinkHostKind::Internal},
        {"zoremote://internal/feedback?path=%", UrlParseStatus::InvalidEncoding, DeeplinkHostKind::Internal},
        {"zoremote://internal/feedback?path=%zz", UrlParseStatus::InvalidEncoding, DeeplinkHostKind::Internal},
        {"zoremote://internal/feedback?path=%00", UrlParseStatus::InvalidEncoding, DeeplinkHostKind::Internal},
        {"zoremote://internal/feedback?path=%c3", UrlParseStatus::InvalidEncoding, DeeplinkHostKind::Internal},
        // A host ending in a number is an IPv4 address to browsers and libcurl:
        // only its dotted-decimal spelling is taken.
        {"d://2/5I", UrlParseStatus::Malformed, DeeplinkHostKind::None},
        {"zoremote://0x7f.1/close", UrlParseStatus::Malformed, DeeplinkHostKind::None},
        {"zoremote://010.0.0.1/close", UrlParseStatus::Malformed, DeeplinkHostKind::None},
        {"zoremote://1.2.3.256/close", UrlParseStatus::Malformed, DeeplinkHostKind::None},
        {"zoremote://1.2.3.4./close", UrlParseStatus::Malformed, DeeplinkHostKind::None},
        {"zoremote://internal.0/close", UrlParseStatus::Malformed, DeeplinkHostKind::None},
        {"zoremote://%32/close", UrlParseStatus::Malformed, DeeplinkHostKind::None},
        {"zoremote://user@2:80/close", UrlParseStatus::Malformed, DeeplinkHostKind::None},
        {"zoremote://1.2.3.4/close", UrlParseStatus::Ok, DeeplinkHostKind::None},
        // Dotted decimal is four labels, each of at most three digits.
        {"zoremote://1.2.3/close", UrlParseStatus::Malformed, DeeplinkHostKind::None},
        {"zoremote://1.2.3.4.5/close", UrlParseStatus::Malformed, DeeplinkHostKind::None},
        {"zoremote://1.2.3.99999999999/close", UrlParseStatus::Malformed, DeeplinkHostKind::None},
        // Each dotted-decimal label runs to 255, and "0x" alone is a
        // hexadecimal number too.
        {"zoremote://255.255.255.255/close", UrlParseStatus::Ok, DeeplinkHostKind::None},
        {"zoremote://1.2.3.254/close", UrlParseStatus::Ok, DeeplinkHostKind::None},
        {"zoremote://a.0x/close", UrlParseStatus::Malformed, DeeplinkHostKind::None},
        {"zoremote://a.0X1f/close", UrlParseStatus::Malformed, DeeplinkHostKind::None},
        {"zoremote://a.0/close", UrlParseStatus::Malformed, DeeplinkHostKind::None},
        {"zoremote://a.x0/close", UrlParseStatus::Ok, DeeplinkHostKind::None},
        // An escape needs two hexadecimal digits, wherever the bad one is.
        {"zoremote://internal/feedback?path=%4g", UrlParseStatus::InvalidEncoding, DeeplinkHostKind::Internal},
        {"zoremote://internal/feedback?path=%g4", UrlParseStatus::InvalidEncoding, DeeplinkHostKind::Internal},
        {"zoremote://internal/feedback?path=%4", UrlParseStatus::InvalidEncoding, DeeplinkHostKind::Internal},
        {"zoremote://internal/feedback?path=%4F", UrlParseStatus::Ok, DeeplinkHostKind::Internal},
        {"zoremote://1.2.3.4:80/close", UrlParseStatus::Ok, DeeplinkHostKind::None},
        {"zoremote://2a.1b/close", UrlParseStatus::Ok, DeeplinkHostKind::None},
        {"zoremote://[::2]/close", UrlParseStatus::Ok, DeeplinkHostKind::None},
        // The shortest link, and a scheme of every character a scheme may hold.
        {"z://h/", UrlParseStatus::Ok, DeeplinkHostKind::None},
        {"z+y.-1://internal/close", UrlParseStatus::Ok, DeeplinkHostKind::None},
        {"z_y://internal/close", UrlParseStatus::Malformed, DeeplinkHostKind::None},
        // A scheme starts with a letter: the ends of both letter ranges are
        // taken, the characters beside them are not; digits run from 0 to 9.
        {"a://h/", UrlParseStatus::Ok, DeeplinkHostKind::None},
        {"A://h/", UrlParseStatus::Ok, DeeplinkHostKind::None},
        {"Z09://h/", UrlParseStatus::Ok, DeeplinkHostKind::None},
        {"`z://h/", UrlParseStatus::Malformed, DeeplinkHostKind::None},
        {"{z://h/", UrlParseStatus::Malformed, DeeplinkHostKind::None},
        {"@z://h/", UrlParseStatus::Malformed, DeeplinkHostKind::None},
        {"[z://h/", UrlParseStatus::Malformed, DeeplinkHostKind::None},
        {"z`://h/", UrlParseStatus::Malformed, DeeplinkHostKind::None},
        {"z{://h/", UrlParseStatus::Malformed, DeeplinkHostKind::None},
        {"z@://h/", UrlParseStatus::Malformed, DeeplinkHostKind::None},
        {"z[://h/", UrlParseStatus::Malformed, DeeplinkHostKind::None},
        {"z:://h/", UrlParseStatus::Malformed, DeeplinkHostKind::None},
        {"z/0://h/", UrlParseStatus::Malformed, DeeplinkHostKind::None},
        {"zoremote://internal/feedback?path=%4G", UrlParseStatus::InvalidEncoding, DeeplinkHostKind::Internal},
        {"zoremote://internal/feedback?path=%4@", UrlParseStatus::InvalidEncoding, DeeplinkHostKind::Internal},
        {"zoremote://internal/feedback?path=%4`", UrlParseStatus::InvalidEncoding, DeeplinkHostKind::Internal},
        {"zoremote://internal/feedback?path=%4/", UrlParseStatus::InvalidEncoding, DeeplinkHostKind::Internal},
        {"zoremote://internal/feedback?path=%4:", UrlParseStatus::InvalidEncoding, DeeplinkHostKind::Internal},
        // Host names match whole, and a bad escape in a key counts as in a value.
        {"zoremote://interna/close", UrlParseStatus::Ok, DeeplinkHostKind::None},
        {"zoremote://internals/close", UrlParseStatus::Ok, DeeplinkHostKind::None},
        {"zoremote://internal/feedback?%zz=1", UrlParseStatus::InvalidEncoding, DeeplinkHostKind::Internal},
        // A lone zero is a dotted-decimal label; an empty label is none.
        {"zoremote://0.0.0.0/close", UrlParseStatus::Ok, DeeplinkHostKind::None},
        {"zoremote://1..3.4/close", UrlParseStatus::Malformed, DeeplinkHostKind::None},
        {"zoremote://a../close", UrlParseStatus::Ok, DeeplinkHostKind::None},
    };
    for (const Case& c : cases) {
        const ParsedUrl url = parseUrl(c.link);
        EXPECT_EQ(url.status, c.status) << c.link;
        EXPECT_EQ(classifyDeeplink(url), c.kind) << c.link;
        if (c.status == UrlParseStatus::InvalidEncoding) {
            EXPECT_TRUE(url.query.empty()) << c.link;
        }
    }
    const ParsedUrl url = parseUrl("zoremote://internal/feedback?&&path=main&id=1&id=2&a+b=%41%c3%bc&flag&");
    ASSERT_EQ(url.status, UrlParseStatus::Ok);
    EXPECT_EQ(url.scheme, "zoremote");
    EXPECT_EQ(url.host, "internal");
    EXPECT_EQ(url.path, "/feedback");
    ASSERT_EQ(url.query.size(), 5u);
    EXPECT_EQ(*url.queryValue("id"), "2");
    EXPECT_EQ(*url.queryValue("a+b"), "A\xc3\xbc");
    EXPECT_EQ(*url.queryValue("flag"), "");
    EXPECT_EQ(url.queryValue("ID"), nullptr);
    // Every end of the three digit ranges an escape may use.
    EXPECT_EQ(*parseUrl("zoremote://h/?p=%4a%4A%4f%4F%30%39").queryValue("p"), "JJOO09");
}

// An escape cut by the end of the text is refused, even where the bytes
// after that end would complete it.
TEST(DeeplinkParseTest, AnEscapeCutByTheEndIsRefused) {
    const std::string_view whole = "%4F";
    EXPECT_EQ(percentDecode(whole), "O");
    EXPECT_EQ(percentDecode(whole.substr(0, 2)), std::nullopt);
    EXPECT_EQ(percentDecode(whole.substr(0, 1)), std::nullopt);
}

// A bad digit on either side refuses the escape, even where the byte it would
// make completes valid UTF-8 with what follows.
TEST(DeeplinkParseTest, AnEscapeWithABadDigitOnEitherSideIsRefused) {
    EXPECT_EQ(percentDecode("%F0%9F%98%80"), "\xF0\x9F\x98\x80");
    EXPECT_EQ(percentDecode("%f0%9f%98%80"), "\xF0\x9F\x98\x80");
    for (const char* text : {"%Z0%9F%98%80", "%F0%9G%98%80", "%F0%9F%98%8g", "%/0%9F%98%80", "%:0%9F%98%80"}) {
        EXPECT_EQ(percentDecode(text), std::nullopt) << text;
    }
}

TEST(DeeplinkDecodeTest, Routes) {
    auto command = std::get<DeeplinkCommand>(decode("ZoRemote://INTERNAL/OpenBrowser?url=a%20b"));
    EXPECT_EQ(std::get<OpenBrowserRoute>(command.route).url, "a b");
    EXPECT_STREQ(routeName(command.route), "open_browser");
    for (const char* link : {"zoremote://internal/openbrowser?url=", "zoremote://internal/openbrowser"}) {
        EXPECT_EQ(std::get<DeeplinkDecodeError>(decode(link)).code, DeeplinkDecodeErrorCode::MissingArgument) << link;
    }
    EXPECT_EQ(std::get<DeeplinkDecodeError>(decode("zoremote://external/Home")).code,
              DeeplinkDecodeErrorCode::UnrecognizedRoute);
    const auto assistance = std::get<DeeplinkDecodeError>(decode("zoremote://external/assistance?deviceId=1"));
    EXPECT_EQ(assistance.hostKind, DeeplinkHostKind::External);
    const std::pair<const char*, HomeTab> tabs[] = {{"zoremote://external/home", HomeTab::Unchanged},
                                                    {"zoremote://external/home?tab=device", HomeTab::Device},
                                                    {"zoremote://external/home?tab=assist", HomeTab::Assist},
                                                    {"zoremote://external/home?tab=Device", HomeTab::Unsupported},
                                                    {"zoremote://external/home?tab=", HomeTab::Unsupported}};
    for (const auto& [link, tab] : tabs) {
        EXPECT_EQ(std::get<HomeRoute>(std::get<DeeplinkCommand>(decode(link)).route).tab, tab) << link;
    }
    EXPECT_STREQ(routeName(std::get<DeeplinkCommand>(decode("zoremote://external/home")).route), "home");
    const auto feedback = std::get<FeedbackRoute>(
        std::get<DeeplinkCommand>(decode("zoremote://internal/feedback?path=faq&id=1&id=2")).route);
    EXPECT_EQ(feedback.path, "faq");
    EXPECT_EQ(feedback.id, "2");
    EXPECT_STREQ(routeName(std::get<DeeplinkCommand>(decode("zoremote://internal/CLOSE")).route), "close");
    const auto bare = std::get<FeedbackRoute>(std::get<DeeplinkCommand>(decode("zoremote://internal/feedback")).route);
    EXPECT_EQ(bare.path, "");
    EXPECT_EQ(bare.id, "");
    // Each route belongs to one host.
    for (const char* link : {"zoremote://internal/home", "zoremote://external/close", "zoremote://external/feedback",
                             "zoremote://external/openbrowser?url=https://a/", "zoremote://internal/other"}) {
        EXPECT_EQ(std::get<DeeplinkDecodeError>(decode(link)).code, DeeplinkDecodeErrorCode::UnrecognizedRoute) << link;
    }
}

}  // namespace
}  // namespace client_core::deeplink
