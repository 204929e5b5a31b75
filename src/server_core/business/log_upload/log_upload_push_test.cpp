#include "server_core/business/log_upload/log_upload_push.h"

#include <gtest/gtest.h>

#include <string>

namespace host::business::log_upload {
namespace {

bool parse(const std::string& text, LogUploadPush& out) { return parseLogUploadPush(text.size(), text.data(), out); }

TEST(LogUploadPushTest, ReadsIdsOfBothPushTypes) {
    struct Case {
        std::string text;
        LogUploadPush expected;
    } cases[] = {
        {R"({"type":"trigger_upload_log","data":{"collect_id":"c1"}})", {"c1", "", ""}},
        {R"({"type":"performer_log_end","data":{"collect_id":"c","user_device_id":"u","device_id":"d"}})",
         {"c", "u", "d"}},
        {R"({"type":"trigger_upload_log"})", {"", "", ""}},
        {R"({"type":"trigger_upload_log","data":{"collect_id":7,"device_id":null}})", {"", "", ""}},
    };
    for (const Case& c : cases) {
        LogUploadPush out{"old", "old", "old"};
        ASSERT_TRUE(parse(c.text, out)) << c.text;
        EXPECT_EQ(out.collectId, c.expected.collectId) << c.text;
        EXPECT_EQ(out.userDeviceId, c.expected.userDeviceId) << c.text;
        EXPECT_EQ(out.deviceId, c.expected.deviceId) << c.text;
    }
}

TEST(LogUploadPushTest, OtherPushesLeaveTheRecordAlone) {
    for (const std::string text :
         {R"({"type":"device_unbind","data":{"collect_id":"c"}})", R"({"type":1})", R"({"data":{}})", "not json",
          R"(["trigger_upload_log"])", R"({"type":"trigger_upload_log_x"})", ""}) {
        LogUploadPush out{"keep", "keep", "keep"};
        EXPECT_FALSE(parse(text, out)) << text;
        EXPECT_EQ(out.collectId, "keep");
    }
    // No bytes behind a size is no push, and nothing is read.
    LogUploadPush out{"keep", "keep", "keep"};
    EXPECT_FALSE(parseLogUploadPush(40, nullptr, out));
    EXPECT_FALSE(parseLogUploadPush(0, nullptr, out));
    EXPECT_EQ(out.collectId, "keep");
}

}  // namespace
}  // namespace host::business::log_upload
