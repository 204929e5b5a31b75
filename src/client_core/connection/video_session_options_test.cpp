#include "client_core/connection/video_session_options.h"

#include <gtest/gtest.h>

#include "shared/business/business_api/zrb_device_records.h"

namespace {

// Every member of the backend's reply a value of its own, so that a member
// copied from its neighbour shows.
TEST(VideoSessionOptionsTest, EveryMemberOfTheReplyLandsInItsOwnField) {
    shared::business_api::ConnectOtherDeviceResponse reply;
    reply.code = 17;
    reply.msg = "gr\xc3\xbc\xc3\x9f";
    reply.token = "token";
    reply.streamer_config = "config";
    reply.signaling_list = {"s1", "s2"};
    reply.sni_required_signaling_list = {"sni"};
    reply.ws_connect_timeout_ms = 3;
    reply.max_reconnect_delta = 4;
    reply.report_token = "report-token";
    reply.streamer_retry_delta_ms = 5;
    reply.report_url = "report-url";
    reply.report_server_address = "report-address";
    reply.publisher_platform = 8;
    reply.international_connect = true;
    reply.share_id = "share";
    reply.device_name = "name";
    reply.publisher_version_name = "version";
    reply.device_binding = "binding";
    reply.publisher_device_id = "device";
    reply.control_id = "control";

    const VideoSessionOptions options = toVideoSessionOptions(reply);
    EXPECT_EQ(options.code, 17);
    EXPECT_EQ(options.msg, L"gr\u00fc\u00df");
    EXPECT_EQ(options.login.token, "token");
    EXPECT_EQ(options.login.streamer_config, "config");
    EXPECT_EQ(options.login.signaling_list, (std::vector<std::string>{"s1", "s2"}));
    EXPECT_EQ(options.login.sni_required_signaling_list, std::vector<std::string>{"sni"});
    EXPECT_EQ(options.login.ws_connect_timeout_ms, 3);
    EXPECT_EQ(options.login.max_reconnect_delta, 4);
    EXPECT_EQ(options.login.report_token, "report-token");
    EXPECT_EQ(options.login.streamer_retry_delta_ms, 5);
    EXPECT_EQ(options.login.report_url, "report-url");
    EXPECT_EQ(options.login.report_server_address, "report-address");
    EXPECT_EQ(options.max_reconnect_delta, 4);
    EXPECT_EQ(options.publisher_platform, 8);
    EXPECT_TRUE(options.international_connect);
    EXPECT_EQ(options.share_id, "share");
    EXPECT_EQ(options.device_name, "name");
    EXPECT_EQ(options.publisher_version_name, "version");
    EXPECT_EQ(options.device_binding, "binding");
    EXPECT_EQ(options.publisher_device_id, "device");
    EXPECT_EQ(options.control_id, "control");
}

}  // namespace
