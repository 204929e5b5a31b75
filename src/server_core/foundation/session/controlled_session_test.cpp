// The controlled session against the local business backend and the engine
// stand-in's relay: registration, guest login, room creation, recovery from
// an engine that failed to start, and re-creation after a lost room.

#include "server_core/foundation/session/controlled_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "server_core/foundation/business_modules.h"
#include "server_core/foundation/connection/engine_test_peers.h"
#include "server_core/foundation/connection/runtime_test_thread.h"
#include "server_core/foundation/connection/streamer_controlled_wrapper.h"
#include "server_core/foundation/healthd/server_healthd.h"
#include "server_core/foundation/session/controlled_state.h"
#include "shared/business/business_api/backend_settings.h"
#include "shared/business/business_api/business_api.h"
#include "shared/business/business_api/business_test_fixture.h"
#include "shared/business/business_state/business_data.h"
#include "tests/support/business_exchange.h"

namespace foundation {
namespace {

using namespace std::chrono_literals;

class ControlledSessionTest : public shared::business_api::testing::BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(relay_.ready());
        // Whole production addresses need no name lookup.
        shared::business_api::BackendSettings settings = shared::business_api::currentBackendSettings();
        settings.productionBaseUrl = backend_->directBaseUrl();
        shared::business_api::setBackendSettings(settings);
        shared::business_api::init(false, "system-id", 0, "4.50.0.7156", "", cache_.path());
        script(R"({"token":"tok-1","ws_connect_timeout_ms":3000,"streamer_retry_delta_ms":100,"signaling_list":[")" +
                   relay_.address() + R"("]})",
               0);
    }
    void TearDown() override {
        if (session_) {
            runtime_.call([this] {
                session_->stop();
                wrapper_.finalize();
                return 0;
            });
        }
        wrapper_.clearRuntime();
        shared::business_api::stop();
        ZodizazuvovTestCommand("reset");
        BackendTest::TearDown();
    }
    // Device registration and guest login succeed; the guest room request
    // answers `roomData` with `roomCode`.
    void script(const std::string& roomData, int roomCode) {
        backend_->setRoutes(orvo_test::routesJson({
            {"/api/v1/device/linux/init", 200, 0, "ok", R"({"device_id":"dev-1","alias":"desk"})"},
            {"/api/v1/guest/create", 200, 0, "ok", R"({"token":"gt","guest_id":"g1"})"},
            {"/api/v1/guest/room/create", 200, roomCode, "ok", roomData},
        }));
    }
    void startSession() {
        wrapper_.setRuntime(&runtime_.runtime());
        ControlledSession::Parts parts;
        parts.state = &state_;
        parts.data = &data_;
        parts.mainLoop = runtime_.runtime().mainLoop();
        parts.rooms = &wrapper_;
        parts.streaming = &wrapper_;
        parts.heartbeat = &heartbeat_;
        parts.modules = &modules_;
        session_ = std::make_unique<ControlledSession>(parts);
        runtime_.call([this] {
            session_->start();
            return 0;
        });
    }
    int32_t roomState() {
        return runtime_.call([this] { return state_.roomState(); });
    }
    bool waitRoomState(int32_t state, std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (roomState() == state) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    int requestsTo(const std::string& path) {
        int count = 0;
        for (const std::string& line : backend_->requestLog()) count += line.find(path) != std::string::npos;
        return count;
    }

    host::testing::RelayProcess relay_;
    orvo_test::TempDir cache_{"orvo-cache-"};
    host::testing::RuntimeThread runtime_;
    host::ControlledWrapper wrapper_;
    ControlledState state_;
    shared::business_state::BusinessData data_;
    RoomHeartbeatReporter heartbeat_{&runtime_.runtime()};
    BusinessModules modules_;
    std::unique_ptr<ControlledSession> session_;
};

TEST_F(ControlledSessionTest, EngineStartFailureReturnsToIdleAndIsRetriedWithTheBackoff) {
    ASSERT_EQ(ZodizazuvovTestCommand("fail controlled.Initialize -7 times 1"), 0);
    startSession();
    // The first room reply finds the engine refusing to start; the back-off
    // (1 to 5 s) asks again and the room comes up.
    ASSERT_TRUE(waitRoomState(2, 10s)) << "room state " << roomState();
    EXPECT_EQ(requestsTo("/api/v1/device/linux/init"), 1);
    EXPECT_EQ(requestsTo("/api/v1/guest/room/create"), 2);
    EXPECT_EQ(runtime_.call([this] { return state_.sessionPhase(); }), SessionPhase::RoomCreated);
}

TEST_F(ControlledSessionTest, ALostRoomIsRecreatedAfterOneToFiveSeconds) {
    startSession();
    ASSERT_TRUE(waitRoomState(2, 10s));
    EXPECT_EQ(requestsTo("/api/v1/guest/room/create"), 1);
    ASSERT_EQ(ZodizazuvovTestCommand("raise room_lost controlled"), 0);
    ASSERT_TRUE(waitRoomState(0, 5s));
    const auto lost = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitRoomState(2, 10s));
    const auto waited = std::chrono::steady_clock::now() - lost;
    EXPECT_GE(waited, 900ms);
    EXPECT_LE(waited, 6s);
    EXPECT_EQ(requestsTo("/api/v1/guest/room/create"), 2);
}

TEST_F(ControlledSessionTest, RefusedRoomRequestsAreRetriedTwiceThenStop) {
    script("", 1004);
    startSession();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (requestsTo("/api/v1/guest/room/create") < 3 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(requestsTo("/api/v1/guest/room/create"), 3);
    EXPECT_TRUE(waitRoomState(3, 2s));
    std::this_thread::sleep_for(1500ms);  // no fourth attempt follows the third refusal
    EXPECT_EQ(requestsTo("/api/v1/guest/room/create"), 3);
}

}  // namespace
}  // namespace foundation
