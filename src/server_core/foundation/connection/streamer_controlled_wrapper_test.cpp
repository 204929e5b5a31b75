#include "server_core/foundation/connection/streamer_controlled_wrapper.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "server_core/foundation/connection/engine_test_peers.h"
#include "server_core/foundation/connection/runtime_test_thread.h"
#include "shared/business/business_api/zrb_device_records.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "tests/support/temp_dir.h"

namespace host {
namespace {

using namespace std::chrono_literals;
using testing::EventLines;

// Records the wrapper's events with the thread they arrived on.
class EventRecorder {
public:
    explicit EventRecorder(ControlledWrapper& wrapper) {
        wrapper.roomStateChanged.connect(
            utils::makeSignalSlot<const foundation::RoomStateNotification>(this, &EventRecorder::onRoom));
        wrapper.peerConnectionStateChanged.connect(
            utils::makeSignalSlot<const foundation::PeerStateNotification>(this, &EventRecorder::onPeer));
        wrapper.controlDataReceived.connect(
            utils::makeSignalSlot<const foundation::ConnectionData>(this, &EventRecorder::onControl));
        wrapper.binaryDataReceived.connect(
            utils::makeSignalSlot<const foundation::ConnectionData>(this, &EventRecorder::onBinary));
        wrapper.newControlReceived.connect(
            utils::makeSignalSlot<const foundation::ConnectionData>(this, &EventRecorder::onNewControl));
    }
    void onRoom(const foundation::RoomStateNotification& e) { add("room", e.handle, e.state); }
    void onPeer(const foundation::PeerStateNotification& e) { add("peer", e.handle, e.state); }
    void onControl(const foundation::ConnectionData& e) { add("control", e.handle, e.data.size()); }
    void onBinary(const foundation::ConnectionData& e) { add("binary", e.handle, e.data.size()); }
    void onNewControl(const foundation::ConnectionData& e) { add("newcontrol", e.handle, e.data.size()); }

    EventLines lines;
    std::mutex mutex;
    std::map<std::string, std::thread::id> threadOf;

private:
    void add(const std::string& kind, uint32_t handle, std::size_t value) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            threadOf[kind] = std::this_thread::get_id();
        }
        lines.add(kind + " " + std::to_string(handle) + " " + std::to_string(value));
    }
};

shared::business_api::RoomResponse roomFor(const std::string& token, const std::string& server) {
    shared::business_api::RoomResponse room;
    room.token = token;
    room.signaling_list = {server};
    room.ws_connect_timeout_ms = 3000;
    room.streamer_retry_delta_ms = 100;
    return room;
}

TEST(ControlledWrapperTest, RejectedInitialisationKeepsTheEngineUnreached) {
    orvo_test::TempDir logs;
    ControlledWrapper wrapper;
    const std::string nulSuffix("a\0b", 3);
    EXPECT_FALSE(wrapper.initialize(logs.path().string(), nulSuffix));
    EXPECT_FALSE(wrapper.initialize("\xff\xfe", "suffix"));

    ASSERT_EQ(ZodizazuvovTestCommand("fail controlled.Initialize -7 times 1"), 0);
    EXPECT_FALSE(wrapper.initialize(logs.path().string(), "suffix"));
    EXPECT_FALSE(wrapper.isInitialized());
    // A room request that reached the engine would sit there for a minute.
    ASSERT_EQ(ZodizazuvovTestCommand("delay controlled.CreateRoom 60000"), 0);
    auto created = std::async(std::launch::async, [&] { return wrapper.createRoom(roomFor("t", "127.0.0.1:1")); });
    ASSERT_EQ(created.wait_for(20s), std::future_status::ready) << "the request reached the engine";
    EXPECT_EQ(created.get(), 0u);
    EXPECT_FALSE(wrapper.sendControlData(1, "x"));
    EXPECT_EQ(wrapper.probeEngineHealth(), -1);
    ASSERT_EQ(ZodizazuvovTestCommand("reset"), 0);

    // The next call binds again and succeeds.
    EXPECT_TRUE(wrapper.initialize(logs.path().string(), "suffix"));
    EXPECT_EQ(wrapper.probeEngineHealth(), 0);
    wrapper.finalize();
    wrapper.finalize();
    EXPECT_FALSE(wrapper.isInitialized());
    EXPECT_EQ(wrapper.probeEngineHealth(), -1);
}

TEST(ControlledWrapperTest, RoomEventsAndControllerDataArriveOnTheirRunners) {
    testing::RelayProcess relay;
    ASSERT_TRUE(relay.ready());
    orvo_test::TempDir logs;
    testing::RuntimeThread runtime;
    ControlledWrapper wrapper;
    EventRecorder recorder(wrapper);
    ASSERT_TRUE(wrapper.initialize(logs.path().string(), "room"));
    wrapper.setRuntime(&runtime.runtime());

    const uint32_t handle = runtime.call([&] { return wrapper.createRoom(roomFor("tok-1", relay.address())); });
    ASSERT_NE(handle, 0u);
    ASSERT_TRUE(recorder.lines.waitFor("room " + std::to_string(handle) + " 2"));

    testing::TestController controller;
    const SessionHandle_t controllerHandle = controller.join("tok-1", relay.address());
    ASSERT_NE(controllerHandle, 0u);
    // Under load the relay may not have paired the two sides yet.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    int started = controller.start(controllerHandle, "options");
    while (started == kZodErrorNotConnected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
        started = controller.start(controllerHandle, "options");
    }
    ASSERT_EQ(started, 0);
    ASSERT_TRUE(recorder.lines.waitFor("peer " + std::to_string(handle) + " 5"));
    ASSERT_TRUE(recorder.lines.waitFor("newcontrol " + std::to_string(handle) + " 7"));
    ASSERT_TRUE(testing::TestController::lines().waitFor("peer " + std::to_string(controllerHandle) + " 5"));

    const std::string control(100, 'c');
    const std::string binary(50, 'b');
    ASSERT_EQ(controller->SendControlData(controllerHandle, control.data(), 100), 0);
    ASSERT_EQ(controller->SendBinaryData(controllerHandle, binary.data(), 50), 0);
    ASSERT_TRUE(recorder.lines.waitFor("control " + std::to_string(handle) + " 100"));
    ASSERT_TRUE(recorder.lines.waitFor("binary " + std::to_string(handle) + " 50"));
    {
        std::lock_guard<std::mutex> lock(recorder.mutex);
        EXPECT_EQ(recorder.threadOf["room"], runtime.mainThreadId());
        EXPECT_EQ(recorder.threadOf["binary"], runtime.mainThreadId());
        EXPECT_NE(recorder.threadOf["control"], runtime.mainThreadId());
    }

    qz_pb::Message first;
    qz_pb::Message second;
    EXPECT_TRUE(wrapper.sendCustomData(handle, first));
    EXPECT_TRUE(wrapper.sendControlData(handle, "raw"));
    EXPECT_TRUE(wrapper.sendCustomData(handle, second));
    EXPECT_EQ(first.seq(), 1);
    EXPECT_EQ(second.seq(), 2);
    EXPECT_GT(second.timestamp(), 0);
    ASSERT_TRUE(testing::TestController::lines().waitFor("control " + std::to_string(controllerHandle) + " 3"));

    EXPECT_FALSE(wrapper.sendControlData(0, "x"));
    runtime.call([&] {
        wrapper.destroyRoom(handle);
        wrapper.finalize();
        return 0;
    });
    EXPECT_FALSE(wrapper.sendControlData(handle, "x"));
    wrapper.clearRuntime();
}

}  // namespace
}  // namespace host
