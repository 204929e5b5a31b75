#include "server_core/business/video/video_module.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "server_core/foundation/business_modules.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "shared/protocols/qz_pb/rpc_main.pb.h"
#include "utils/string/encoding.h"

namespace host::business::video {
namespace {

TEST(VideoModule, SetBitrateLimitFromTheGuiClient) {
    foundation::BusinessContext context;
    foundation::BusinessModules modules;
    VideoModule module(context, modules, nullptr, nullptr);
    EXPECT_EQ(module.desktopBinding(), nullptr) << "no services, no binding";
    ASSERT_EQ(module.ipcMessageTypes().size(), 2u);
    struct Case {
        const char* payload;
        bool limited;
        int32_t bits;
    };
    const Case cases[] = {
        {"not json", false, 0},
        {"{}", false, 0},
        {R"({"bitrate":8})", false, 0},
        {R"({"bitrate_mbps":null})", false, 0},
        {R"({"bitrate_mbps":[8]})", false, 0},
        {R"({"bitrate_mbps":"x"})", false, 0},
        {R"({"bitrate_mbps":4294967296})", false, 0},
        {R"({"bitrate_mbps":"8"})", true, 8'000'000},
        {R"({"bitrate_mbps":900})", true, 500'000'000},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(module.onIpcMessage({46, 0, c.payload, false})) << c.payload;
        EXPECT_EQ(module.bitrateSetting().hasLimit(), c.limited) << c.payload;
        EXPECT_EQ(module.bitrateSetting().limitBitsPerSecond(), c.bits) << c.payload;
    }
    EXPECT_FALSE(module.onIpcMessage({33, 0, "{}", false}));
}

// A capture setting from the GUI is an RPC request carrying a capture
// setting, Base64 in "data"; anything else is not taken.
TEST(VideoModule, ACaptureSettingFromTheGuiMustBeACaptureSettingRequest) {
    foundation::BusinessContext context;
    foundation::BusinessModules modules;
    VideoModule module(context, modules, nullptr, nullptr);
    qz_pb::Message action;
    action.mutable_simple_action();
    qz_pb::Message otherRequest;
    otherRequest.mutable_rpc_request()->mutable_clip_request();
    const auto carrying = [](const qz_pb::Message& message) {
        return nlohmann::json{{"data", utils::string::base64Encode(message.SerializeAsString(), false)}}.dump();
    };
    for (const std::string& payload : {std::string("not json"), std::string(R"({"data":null})"),
                                       std::string(R"({"data":["x"]})"), std::string(R"({"data":"!!"})"),
                                       carrying(action), carrying(otherRequest)}) {
        EXPECT_FALSE(module.onIpcMessage({33, 0, payload, false})) << payload;
    }
    qz_pb::Message setting;
    setting.mutable_rpc_request()->mutable_capture_setting();
    EXPECT_TRUE(module.onIpcMessage({33, 0, carrying(setting), false}));
}

}  // namespace
}  // namespace host::business::video
