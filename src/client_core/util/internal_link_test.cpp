#include "client_core/util/internal_link.h"

#include <gtest/gtest.h>

namespace client_core {
namespace {

InternalLinkRoute route(InternalLinkKind kind, std::optional<std::string> url = std::nullopt, std::string path = "",
                        std::string id = "") {
    return InternalLinkRoute{kind, std::move(url), std::move(path), std::move(id)};
}

TEST(InternalLinkTest, SplitsActionAndParameters) {
    struct Case {
        std::string link;
        std::optional<InternalLinkRoute> expected;
    };
    using K = InternalLinkKind;
    const std::vector<Case> cases = {
        {"zoremote://internal/", route(K::kOther)},
        {"zoremote://internal/Feedback?path=a%2Fb&id=7", route(K::kFeedback, std::nullopt, "a/b", "7")},
        {"zoremote://internal/openbrowser", route(K::kOpenBrowser)},
        {"zoremote://internal/openbrowser?url=a+b%zz", route(K::kOpenBrowser, "a b%zz")},
        {"zoremote://internal/close?x", route(K::kClose)},
        {"zoremote://internal/close?flag&id=5", route(K::kClose, std::nullopt, "", "5")},
        {"zoremote://internal/feedback/", route(K::kOther)},
        {"zoremote://internal/PURCHASE/center?&&id=1&id=2&ID=3&url=", route(K::kPurchaseCenter, "", "", "2")},
        {"zoremote://internal/customerservice?path=%41=b", route(K::kCustomerService, std::nullopt, "A=b")},
        {"zoremote://internal/close%20?id=1", route(K::kOther, std::nullopt, "", "1")},
        {"ZOREMOTE://internal/close", std::nullopt},
        {"zoremote://internal", std::nullopt},
        {"https://example.com/zoremote://internal/close", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseInternalLink(c.link), c.expected) << c.link;
    }
}

}  // namespace
}  // namespace client_core
