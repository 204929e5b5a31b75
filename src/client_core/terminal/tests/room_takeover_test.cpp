// The room takeover as the client's terminal host asks the business
// backend stand-in for it: the device's room with force_join 1, and the
// reply's status, code and message handed back unchanged.

#include <gtest/gtest.h>

#include <future>

#include <nlohmann/json.hpp>

#include "client_core/terminal/terminal_connection_host.h"
#include "shared/business/business_api/backend_settings.h"
#include "shared/business/business_api/business_api.h"
#include "tests/support/business_backend.h"
#include "tests/support/temp_dir.h"

namespace terminal_connection {
namespace {

TEST(RoomTakeoverTest, AsksForTheDevicesRoomWithForceJoinAndHandsTheReplyBack) {
    orvo_test::BusinessBackend backend;
    if (!backend.ok()) GTEST_SKIP() << backend.error();
    orvo_test::TempDir dir("orvo-takeover-");
    ASSERT_TRUE(backend.writeClientSettings(dir / "backend.ini"));
    backend.setRoutes(R"({"/api/v1/room/join/by_device/dev-7":{"status":200,"code":1131,"msg":"in use","data":{}}})");
    ASSERT_TRUE(shared::business_api::applyBackendSettingsFile(dir / "backend.ini"));
    shared::business_api::init(false, "system-id", 0, "4.50.0.0", "", dir / "cache");

    std::promise<RoomTakeoverReply> replied;
    makeClientTerminalConnectionHost()->requestRoomTakeover(
        "dev-7", [&](const RoomTakeoverReply& reply) { replied.set_value(reply); });
    auto future = replied.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const RoomTakeoverReply reply = future.get();
    shared::business_api::stop();
    EXPECT_EQ(reply.httpStatus, 200);
    EXPECT_EQ(reply.businessCode, 1131);
    EXPECT_EQ(reply.message, "in use");

    bool asked = false;
    for (const std::string& line : backend.requestLog()) {
        const auto request = nlohmann::json::parse(line, nullptr, false);
        if (!request.is_object() || request.value("path", "") != "/api/v1/room/join/by_device/dev-7") continue;
        const auto body = nlohmann::json::parse(request.value("body", ""), nullptr, false);
        asked = body.is_object() && body.value("force_join", 0) == 1;
    }
    EXPECT_TRUE(asked) << "no takeover request with force_join 1 reached the backend";
}

}  // namespace
}  // namespace terminal_connection
