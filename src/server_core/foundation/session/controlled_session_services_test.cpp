// The session's outward path: what each notice tells the business modules
// and, where it should, the GUI client.

#include "server_core/foundation/session/controlled_session_services.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server_core/foundation/business_modules.h"
#include "server_core/foundation/connection/runtime_test_thread.h"
#include "server_core/foundation/messaging/ipc_svr_wrapper.h"
#include "server_core/foundation/messaging/ipc_test_client.h"
#include "server_core/foundation/session/controlled_state.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"

namespace foundation {
namespace {

using namespace std::chrono_literals;

class EventLog : public IBusinessModule {
public:
    explicit EventLog(std::vector<std::string>& log) : log_(log) {}
    void initialize(BusinessContext&) override {}
    void deinitialize() override {}
    void onRoomStateChanged(uint8_t state) override { log_.push_back("room state " + std::to_string(state)); }
    void onRoomCreated() override { log_.push_back("room created"); }
    void onControlledSessionEnd() override { log_.push_back("session end"); }
    void onControlledActiveChanged(bool active) override { log_.push_back(active ? "active" : "inactive"); }
    void onSessionFlagChanged(bool value) override { log_.push_back(value ? "flag on" : "flag off"); }
    void onControllerConnectionClosed(int32_t handle) override { log_.push_back("closed " + std::to_string(handle)); }
    void onLoginStateChanged(bool loggedIn, const std::string& userId, const std::string& deviceId) override {
        log_.push_back(std::string(loggedIn ? "in " : "out ") + userId + " " + deviceId);
    }

private:
    std::vector<std::string>& log_;
};

class ControlledSessionServicesTest : public ::testing::Test {
protected:
    ControlledSessionServicesTest() {
        discovery_ = host::testing::usePrivateEndpoint(serverApi_, dir_.path());
        context_.runtime = &runtime_.runtime();
        context_.controlledState = &state_;
        modules_.add(std::make_unique<EventLog>(log_));
        ipc_ = std::make_unique<host::IpcSvrWrapper>(context_, modules_, nullptr, serverApi_);
        ipc_->startServer();
    }
    ~ControlledSessionServicesTest() override {
        ipc_->stopServer();
        runtime_.call([this] {
            ipc_.reset();
            return 0;
        });
    }

    orvo_test::TempDir dir_;
    shared::ipc::IpcDiscovery discovery_;
    shared::ipc::IPCApi serverApi_;
    host::testing::RuntimeThread runtime_;
    ControlledState state_;
    BusinessContext context_;
    BusinessModules modules_;
    std::vector<std::string> log_;
    std::unique_ptr<host::IpcSvrWrapper> ipc_;
};

TEST_F(ControlledSessionServicesTest, ModulesHearEachNoticeWithItsOwnValue) {
    ControlledSessionServices services(&modules_, nullptr, nullptr);
    services.notifyRoomStateChanged(true);
    services.notifyRoomStateChanged(false);
    services.notifySessionEnd(false);
    services.notifySessionEnd(true);
    services.notifyControlledActiveChanged(true);
    services.notifySessionFlagChanged(false);
    services.notifyControllerConnectionClosed(7);
    services.notifyLoginStateChanged(true, "u1", "d2");
    services.notifyRoomCreated(true);
    EXPECT_EQ(log_, (std::vector<std::string>{"room state 1", "room state 0", "session end", "active", "flag off",
                                              "closed 7", "in u1 d2", "room created"}));
}

TEST_F(ControlledSessionServicesTest, TheGuiHearsTheRoomCreatedNoticeOnlyWhenItAsked) {
    host::testing::TestClient client(discovery_);
    ASSERT_TRUE(client.connect());
    ASSERT_TRUE(orvo_test::waitFor([this] { return runtime_.call([this] { return ipc_->hasClient(); }); }, 5s));
    ControlledSessionServices services(&modules_, nullptr, ipc_.get());
    // Notices arrive in order: past the controlled-state answer, nothing sent
    // before it is still to come.
    const auto roomNoticesUpToHere = [&] {
        ipc_->respondControlledState(true);
        EXPECT_TRUE(client.notification(23).has_value());
        const std::size_t count = client.notificationsNow(15).size();
        client.clear();
        return count;
    };
    services.notifyRoomCreated(false);
    EXPECT_EQ(roomNoticesUpToHere(), 0u) << "the GUI did not ask";
    services.notifyRoomCreated(true);
    EXPECT_EQ(roomNoticesUpToHere(), 1u);
    services.notifyControlledConnected();
    ipc_->respondControlledState(true);
    ASSERT_TRUE(client.notification(23).has_value());
    EXPECT_EQ(client.notificationsNow(7).size(), 1u);
    EXPECT_EQ(log_, (std::vector<std::string>{"room created", "room created"}));
}

}  // namespace
}  // namespace foundation
