#include "client_ui/shell/support/webview/webview_url_policy.h"

#include <gtest/gtest.h>

namespace client_ui::webview {
namespace {

TEST(WebViewUrlPolicy, OriginTable) {
    const struct {
        QString origin;
        bool allowed;
    } cases[] = {
        {"https://example.test", true},
        {"https://example.test/", true},
        {"https://example.test:443", true},
        {"HTTPS://Example.Test:443/", true},
        {"https://example.test:8443", false},
        {"https://example.test/app", false},
        {"https://example.test/?", false},
        {"https://example.test/#", false},
        {"https://example.test?a=1", false},
        {"https://user@example.test", false},
        {"https://user:secret@example.test", false},
        {"https://:secret@example.test", false},
        {"http://example.test", false},
        {"https://", false},
        {"https:///", false},
        {"https://:443", false},
        {"example.test", false},
        {"", false},
        {QString("https://example.test") + QChar(u'\0'), false},
        {"https://exa mple.test", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isAllowedOrigin(c.origin), c.allowed) << c.origin.toStdString();
}

TEST(WebViewUrlPolicy, NavigationTable) {
    const QStringList origins{"https://bad.test/path", "https://other.test", "https://Example.Test/"};
    const struct {
        QString url;
        QStringList origins;
        bool allowed;
    } cases[] = {
        {"about:blank", {}, true},
        {"about:blank#x", origins, false},
        {"https://example.test/any/path?q=1#frag", origins, true},
        {"https://EXAMPLE.test:443/", origins, true},
        {"https://example.test:8443/", origins, false},
        {"https://user@example.test/", origins, false},
        {"http://example.test/", origins, false},
        {"https://sub.example.test/", origins, false},
        {"https://example.test.evil.test/", origins, false},
        {"https://bad.test/path", origins, false},  // a malformed origin allows nothing
        {"https://other.test/x", origins, true},
        {"https://example.test/", {}, false},
        {"https:///x", {"https://:443"}, false},
        {QString("https://example.test/") + QChar(u'\0'), origins, false},
        {QString("https://example.test/?q=") + QChar(u'\0'), origins, false},
        {QString("https://example.test/#") + QChar(u'\0'), origins, false},
        {QString("https://example.test/a") + QChar(u'\0') + "b", origins, false},
        // An origin that is no https authority allows nothing, even a host's own page.
        {"https://other.test/x", {"https://other.test:80"}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(isAllowedUrl(c.url, c.origins), c.allowed) << c.url.toStdString();
}

}  // namespace
}  // namespace client_ui::webview
