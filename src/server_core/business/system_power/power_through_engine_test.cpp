// Power requests reaching the server the way they do in production: a
// controller's simple action over the engine stand-in's relay and backend
// pushes raised through the engine's test hook, carried by the server's
// engine binding and dispatchers to the system actions and system power
// modules, with python3-dbusmock's logind on a private system bus.

#include <gtest/gtest.h>

#include <atomic>

#include <nlohmann/json.hpp>

#include "server_core/business/session_auth/auto_lock_setting_manager.h"
#include "server_core/business/system_actions/system_actions_module.h"
#include "server_core/business/system_power/system_power_module.h"
#include "server_core/business/testing/logind_power_mock.h"
#include "server_core/business/testing/module_test_context.h"
#include "server_core/foundation/business_modules.h"
#include "server_core/foundation/connection/controlled_connection_context.h"
#include "server_core/foundation/connection/engine_test_peers.h"
#include "server_core/foundation/connection/streamer_controlled_wrapper.h"
#include "server_core/foundation/i_controlled_session_control.h"
#include "server_core/foundation/messaging/push_message_dispatcher.h"
#include "server_core/foundation/messaging/streamer_message_dispatcher.h"
#include "server_core/foundation/session/controlled_state.h"
#include "shared/business/business_api/zrb_device_records.h"
#include "shared/business/business_state/business_data_paths.h"

namespace host::business {
namespace {

using testing::eventually;
using Methods = std::vector<std::string>;
using namespace std::chrono_literals;

class NoSessionControl final : public foundation::IControlledSessionControl {
public:
    void completeDeviceInitialization() override {}
    void onConnectionClosed() override {}
    void onControllerConnected(uint32_t) override {}
    void onControllerDisconnected(uint32_t) override {}
};

// The controlled room's state as the engine reports it.
class RoomProbe {
public:
    void onRoomState(const foundation::RoomStateNotification& notification) { state = notification.state; }
    std::atomic<int32_t> state{0};
};

class PowerThroughEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string error = logind_.start(); !error.empty()) GTEST_SKIP() << error;
        ASSERT_TRUE(relay_.ready());
        shared::business_state::setMachineDataDirectoryOverride(data_.path());
        ASSERT_TRUE(wrapper_.initialize(logs_.path().string(), "modules"));
        wrapper_.setRuntime(&runtime_.runtime());
        context_.runtime = &runtime_.runtime();
        context_.connection = &connection_;
        context_.ipcSender = &ipc_;
        context_.ipcClientState = &ipc_;
        context_.streaming = &wrapper_;
        modules_.add(std::make_unique<system_actions::SystemActionsModule>(
            std::make_shared<AutoLockSettingManager>(), system_actions::SystemActionsModule::LockKeySync()));
        modules_.add(std::make_unique<system_power::SystemPowerModule>());
        dispatcher_ = std::make_unique<foundation::StreamerMessageDispatcher>(&modules_, &state_, &pushes_, &ipc_,
                                                                              &runtime_.runtime());
        wrapper_.controlDataReceived.connect(utils::makeSignalSlot<const foundation::ConnectionData>(
            dispatcher_.get(), &foundation::StreamerMessageDispatcher::onControlData));
        wrapper_.signalPushReceived.connect(utils::makeSignalSlot<const foundation::ConnectionPush>(
            dispatcher_.get(), &foundation::StreamerMessageDispatcher::onConnectionPush));

        wrapper_.roomStateChanged.connect(
            utils::makeSignalSlot<const foundation::RoomStateNotification>(&roomProbe_, &RoomProbe::onRoomState));
        shared::business_api::RoomResponse room;
        // A fresh room per test: the relay may still hold the last one.
        static int rooms = 0;
        const std::string token = "modules-room-" + std::to_string(++rooms);
        room.token = token;
        room.signaling_list = {relay_.address()};
        room.ws_connect_timeout_ms = 3000;
        handle_ = runtime_.call([&] {
            const uint32_t handle = wrapper_.createRoom(room);
            state_.setLoggedIn(true);
            state_.setDeviceInitialized(true);
            state_.applyRoomState(2);
            state_.setCurrentHandle(handle);
            state_.setControlled(true);
            connection_.start();
            modules_.attach(&context_);
            return handle;
        });
        ASSERT_NE(handle_, 0u);
        // A controller that logs in before the room reached the relay finds no room.
        ASSERT_TRUE(eventually([&] { return roomProbe_.state == 2; }));
        controllerHandle_ = controller_.join(token, relay_.address());
        ASSERT_NE(controllerHandle_, 0u) << controllerLines();
        ASSERT_TRUE(eventually([&] { return controller_.start(controllerHandle_, "options") == 0; }));
        ASSERT_TRUE(host::testing::TestController::lines().waitFor("peer " + std::to_string(controllerHandle_) + " 5"));
    }
    void TearDown() override {
        if (!dispatcher_) return;
        runtime_.call([&] {
            modules_.detach();
            connection_.stop();
            wrapper_.finalize();
            return 0;
        });
        wrapper_.clearRuntime();
        runtime_.drain();
        ZodizazuvovTestCommand("reset");
        shared::business_state::setMachineDataDirectoryOverride({});
    }
    static std::string controllerLines() {
        std::string text;
        for (const std::string& line : host::testing::TestController::lines().snapshot()) text += line + "; ";
        return text;
    }
    void sendAction(qz_pb::SimpleAction::ActionType type) {
        qz_pb::Message message;
        message.mutable_simple_action()->set_action(type);
        const std::string bytes = message.SerializeAsString();
        ASSERT_EQ(controller_->SendControlData(controllerHandle_, bytes.data(), static_cast<int>(bytes.size())), 0);
    }
    void push(const std::string& text) {
        ASSERT_EQ(ZodizazuvovTestCommand(("push controlled " + text).c_str()), 0) << text;
    }
    // The pushes the GUI client received, as their texts.
    std::vector<std::string> pushesToGui() {
        std::vector<std::string> texts;
        for (const foundation::IpcMessage& message : ipc_.sent()) {
            if (message.cmd == 10) texts.push_back(nlohmann::json::parse(message.payload)["data"]);
        }
        return texts;
    }

    testing::LogindPowerMock logind_;
    orvo_test::TempDir data_{"orvo-power-"};
    orvo_test::TempDir logs_{"orvo-power-log-"};
    host::testing::RelayProcess relay_;
    host::testing::RuntimeThread runtime_;
    host::ControlledWrapper wrapper_;
    RoomProbe roomProbe_;
    foundation::ControlledState state_;
    NoSessionControl session_;
    foundation::ControlledConnectionContext connection_{&state_, &session_, &wrapper_, runtime_.runtime().mainLoop()};
    testing::RecordingIpc ipc_;
    foundation::BusinessContext context_;
    foundation::BusinessModules modules_;
    foundation::PushMessageDispatcher pushes_{&modules_};
    std::unique_ptr<foundation::StreamerMessageDispatcher> dispatcher_;
    host::testing::TestController controller_;
    uint32_t handle_ = 0;
    SessionHandle_t controllerHandle_ = 0;
};

TEST_F(PowerThroughEngineTest, ControllerRebootIsScheduledThreeSecondsAhead) {
    sendAction(qz_pb::SimpleAction::ACTION_TYPE_REBOOT_SYSTEM);
    ASSERT_TRUE(eventually([&] { return !logind_.calls().empty(); }));
    const testing::LogindPowerMock::Call call = logind_.calls()[0];
    EXPECT_EQ(call.method, "ScheduleShutdown");
    EXPECT_EQ(call.arguments.rfind("<'reboot'>", 0), 0u) << call.arguments;
}

TEST_F(PowerThroughEngineTest, FirmwareRebootPushRestoresTheFlagWhenTheRebootFails) {
    logind_.fail("Reboot", "b");
    const std::string text = R"({"type":"transport_rpc","data":{"p":"reboot_bios","call_id":"x"}})";
    push(text);
    ASSERT_TRUE(eventually([&] { return logind_.methods().size() == 3; }));
    EXPECT_EQ(logind_.methods(), (Methods{"SetRebootToFirmwareSetup", "Reboot", "SetRebootToFirmwareSetup"}));
    EXPECT_FALSE(logind_.firmwareFlag());
    // Handled pushes still reach the GUI.
    ASSERT_TRUE(eventually([&] { return pushesToGui().size() == 1; }));
    EXPECT_EQ(pushesToGui()[0], text);
}

TEST_F(PowerThroughEngineTest, DeviceRebootPushRebootsAtOnce) {
    push(R"({"type":"device_reboot","data":{"device_id":"d"}})");
    ASSERT_TRUE(eventually([&] { return !logind_.calls().empty(); }));
    EXPECT_EQ(logind_.methods(), Methods{"Reboot"});
}

}  // namespace
}  // namespace host::business
