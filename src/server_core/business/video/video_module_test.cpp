#include "server_core/business/video/video_module.h"

#include <gtest/gtest.h>

#include "server_core/foundation/business_modules.h"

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

}  // namespace
}  // namespace host::business::video
