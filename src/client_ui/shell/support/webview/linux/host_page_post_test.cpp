/*
 * Checks which page posts are accepted and what the resulting event holds. A table varies one
 * accepted post by a single defect per row, and padded posts test the size limit from both sides.
 */
#include "client_ui/shell/support/webview/linux/host_page_post.h"

#include <gtest/gtest.h>

namespace {

using client_ui::webview::bridgeEventOfPost;
using client_ui::webview::kMaxPagePostBytes;

// The baseline post padded with blanks to exactly `size` bytes.
std::string postOfSize(std::size_t size) {
    // The text lacks its closing brace, so the blanks land inside the object, where JSON permits
    // them. The length is post.size() + (size - post.size() - 1) + 1 = size; a size no larger than
    // the text would wrap the subtraction.
    const std::string post = R"({"token":"t0k","callback":"3","message":"hi")";
    return post + std::string(size - post.size() - 1, ' ') + '}';
}

// The number given as callback meets the shape test, which only asks that the member exists; its
// refusal comes from the trial encoding of the frame.
TEST(HostPagePostTest, OnlyTheExactShapeWithThePagesTokenBecomesABridgeEvent) {
    const struct {
        const char* name;
        std::string posted;
        bool accepted;
    } cases[] = {
        {"baseline", R"({"token":"t0k","callback":"3","message":"hi"})", true},
        {"another page's token", R"({"token":"t0l","callback":"3","message":"hi"})", false},
        {"token as a number", R"({"token":7,"callback":"3","message":"hi"})", false},
        {"no token", R"({"tokens":"t0k","callback":"3","message":"hi"})", false},
        {"no callback", R"({"token":"t0k","callbacks":"3","message":"hi"})", false},
        {"no message", R"({"token":"t0k","callback":"3","messages":"hi"})", false},
        {"a fourth member", R"({"token":"t0k","callback":"3","message":"hi","x":1})", false},
        {"callback as a number", R"({"token":"t0k","callback":3,"message":"hi"})", false},
        {"an array", R"([{"token":"t0k","callback":"3","message":"hi"}])", false},
        {"empty", "", false},
        {"not UTF-8", "{\"token\":\"t0k\",\"callback\":\"3\",\"message\":\"\xff\"}", false},
        {"the largest post", postOfSize(kMaxPagePostBytes), true},
        {"one byte more", postOfSize(kMaxPagePostBytes + 1), false},
    };
    for (const auto& c : cases) {
        const auto event = bridgeEventOfPost(c.posted, QStringLiteral("t0k"), 5);
        EXPECT_EQ(event.has_value(), c.accepted) << c.name;
        if (!event) continue;
        EXPECT_EQ(event->action, "bridge");
        EXPECT_EQ(event->generation, 5u);
        // The token must not travel on, so the payload holds two members, not three.
        EXPECT_EQ(event->payload, (QJsonObject{{"callback", "3"}, {"message", "hi"}}));
    }
    // A token that is no text never matches, not even a page's empty one.
    EXPECT_FALSE(bridgeEventOfPost(R"({"token":null,"callback":"3","message":"hi"})", QString(""), 5));
}

}  // namespace
