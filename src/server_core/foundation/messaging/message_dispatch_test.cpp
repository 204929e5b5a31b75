#include <gtest/gtest.h>

#include <array>
#include <condition_variable>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "server_core/foundation/connection/runtime_test_thread.h"
#include "server_core/foundation/messaging/envelope_routing.h"
#include "server_core/foundation/messaging/push_message_dispatcher.h"
#include "server_core/foundation/messaging/streamer_message_dispatcher.h"
#include "server_core/foundation/session/controlled_state.h"
#include "server_core/support/input/input_diag.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "shared/protocols/qz_pb/rpc_main.pb.h"
#include "utils/log/log_test_util.h"

namespace foundation {
namespace {

std::string envelope(const std::function<void(qz_pb::Message&)>& fill) {
    qz_pb::Message message;
    fill(message);
    return message.SerializeAsString();
}

const std::string kInput = envelope([](qz_pb::Message& m) { m.mutable_input_event(); });
const std::string kPortFrame = envelope([](qz_pb::Message& m) { m.mutable_port_mapping_frame(); });
const std::string kPortData = envelope([](qz_pb::Message& m) {
    m.mutable_port_mapping_frame()->set_type(qz_pb::PortMappingFrame::DATA);
    m.mutable_port_mapping_frame()->set_payload("bytes");
});
const std::string kClipRequest = envelope([](qz_pb::Message& m) { m.mutable_rpc_request()->mutable_clip_request(); });
const std::string kOtherRequest = envelope([](qz_pb::Message& m) { m.mutable_rpc_request(); });
const std::string kCapture = envelope([](qz_pb::Message& m) { m.mutable_capture_config(); });

TEST(EnvelopeRoutingTest, DirectKinds) {
    struct Case {
        const std::string* bytes;
        bool fromFile;
        bool direct;
    } cases[] = {{&kInput, false, true},       {&kPortFrame, false, false},    {&kPortFrame, true, true},
                 {&kClipRequest, false, true}, {&kOtherRequest, false, false}, {&kCapture, false, false},
                 {&kPortData, true, true}};
    for (const Case& c : cases) {
        const std::optional<int32_t> type = parseEnvelopeType(*c.bytes);
        ASSERT_TRUE(type.has_value());
        EXPECT_EQ(isDirectDispatchMessage(*type, *c.bytes, c.fromFile), c.direct) << *type;
    }
    EXPECT_FALSE(parseEnvelopeType(R"({"action":"kbd_down"})").has_value());
    EXPECT_FALSE(parseEnvelopeType(envelope([](qz_pb::Message& m) { m.set_seq(3); })).has_value());
}

TEST(EnvelopeRoutingTest, PushTypeCodesAreFnv1a) {
    EXPECT_EQ(pushTypeCode("trigger_upload_log"), 415596820u);
    EXPECT_EQ(pushTypeCode("performer_log_end"), 940080438u);
}

// Records which thread delivered which kind.
class ThreadRecordingModule : public IBusinessModule {
public:
    explicit ThreadRecordingModule(std::vector<int32_t> types) : types_(std::move(types)) {}
    void initialize(BusinessContext&) override {}
    void deinitialize() override {}
    std::span<const int32_t> controllerMessageTypes() const override { return types_; }
    bool onControllerMessage(const ControllerMessage& message) override {
        record(message.type);
        return true;
    }
    bool wantsRawControlData() const override { return true; }
    bool onRawControlData(const RawControlMessage&) override {
        record(-1);
        return true;
    }
    std::span<const int32_t> pushMessageTypes() const override { return pushTypes_; }
    bool onPushMessage(PushMessage& push) override {
        push.forwardToGui = false;
        record(-2);
        return true;
    }
    void record(int32_t type) {
        std::lock_guard<std::mutex> lock(mutex);
        seen.emplace_back(type, std::this_thread::get_id());
        arrived.notify_all();
    }
    bool waitFor(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return arrived.wait_for(lock, std::chrono::seconds(5), [&] { return seen.size() >= count; });
    }

    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::pair<int32_t, std::thread::id>> seen;

private:
    std::vector<int32_t> types_;
    std::array<int32_t, 1> pushTypes_{static_cast<int32_t>(pushTypeCode("trigger_upload_log"))};
};

class RecordingSender : public IIpcSender {
public:
    bool send(const IpcMessage& message) override {
        sent.push_back(message);
        return true;
    }
    bool isClientConnected() const override { return true; }
    bool isClientUiReady() const override { return true; }
    std::vector<IpcMessage> sent;
};

class UnbindHandler : public ControlledSessionMessageHandler {
public:
    bool handleIpcSessionMessage(int32_t, std::size_t, const char*) override { return false; }
    void onIpcClientClosed() override {}
    bool handleRecreateRoomRequest() override { return false; }
    bool isRoomCreated() override { return false; }
    void onDeviceUnbind(const std::string& deviceId) override { unbound = deviceId; }
    std::string unbound;
};

class StreamerDispatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto module = std::make_unique<ThreadRecordingModule>(std::vector<int32_t>{
            qz_pb::Message::kInputEvent, qz_pb::Message::kCaptureConfig, qz_pb::Message::kPortMappingFrame});
        module_ = module.get();
        modules_.add(std::move(module));
        runtime_.call([this] {
            state_.setCurrentHandle(7);
            return 0;
        });
    }

    host::testing::RuntimeThread runtime_;
    BusinessModules modules_;
    ThreadRecordingModule* module_ = nullptr;
    ControlledState state_;
    PushMessageDispatcher pushes_{&modules_};
    RecordingSender sender_;
    StreamerMessageDispatcher dispatcher_{&modules_, &state_, &pushes_, &sender_, &runtime_.runtime()};
};

TEST_F(StreamerDispatchTest, DirectKindsStayOnTheCallingThreadOthersGoToTheMainLoop) {
    dispatcher_.onTextData(ConnectionData{7, kInput, {}});
    dispatcher_.onTextData(ConnectionData{7, kCapture, {}});
    dispatcher_.onFileData(ConnectionData{7, kPortFrame, {}});
    dispatcher_.onTextData(ConnectionData{7, kPortFrame, {}});
    dispatcher_.onControlData(ConnectionData{7, R"({"action":"kbd_down"})", {}});
    dispatcher_.onTextData(ConnectionData{7, "not an envelope", {}});  // dropped
    dispatcher_.onControlData(ConnectionData{8, kInput, {}});          // another handle: dropped
    dispatcher_.onControlData(ConnectionData{0, kInput, {}});
    ASSERT_TRUE(module_->waitFor(5));
    std::lock_guard<std::mutex> lock(module_->mutex);
    const std::thread::id here = std::this_thread::get_id();
    const std::thread::id main = runtime_.mainThreadId();
    using Seen = std::vector<std::pair<int32_t, std::thread::id>>;
    Seen direct;
    Seen posted;
    for (const auto& entry : module_->seen) (entry.second == here ? direct : posted).push_back(entry);
    EXPECT_EQ(direct,
              (Seen{{qz_pb::Message::kInputEvent, here}, {qz_pb::Message::kPortMappingFrame, here}, {-1, here}}));
    EXPECT_EQ(posted, (Seen{{qz_pb::Message::kCaptureConfig, main}, {qz_pb::Message::kPortMappingFrame, main}}));
}

// With the input-diagnostics window open, keyboard actions in control data
// are traced with where they went; other data is not.
TEST_F(StreamerDispatchTest, KeyboardActionsAreTracedWhileTheDiagnosticsWindowIsOpen) {
    orvo_test::StderrCapture capture;
    InputDiag::enable("", 60000);
    const std::string keyboard = R"({"action":"kbd_down","code":4})";
    dispatcher_.onControlData(ConnectionData{8, keyboard, {}});
    dispatcher_.onControlData(ConnectionData{7, keyboard, {}});
    dispatcher_.onControlData(ConnectionData{7, R"({"action":"mouse_move"})", {}});
    qz_pb::Message envelope;
    envelope.mutable_simple_action()->set_args(keyboard);
    dispatcher_.onControlData(ConnectionData{7, envelope.SerializeAsString(), {}});
    InputDiag::disable();
    dispatcher_.onControlData(ConnectionData{7, keyboard, {}});
    std::vector<std::string> traced;
    for (const std::string& line : capture.lines()) {
        const std::size_t at = line.find("stage=recv_control ");
        if (at != std::string::npos) traced.push_back(line.substr(at, line.find(" (@ ") - at));
    }
    EXPECT_EQ(traced, (std::vector<std::string>{"stage=recv_control handle_matched=0",
                                                "stage=recv_control handle_matched=1 controller_message=0",
                                                "stage=recv_control handle_matched=1 controller_message=1"}));
}

TEST_F(StreamerDispatchTest, PostedEnvelopeOfAControllerThatLeftIsDropped) {
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    runtime_.runtime().mainLoop()->postTask([gate] { gate.wait(); });
    dispatcher_.onTextData(ConnectionData{7, kCapture, {}});
    dispatcher_.onConnectionHandleChanged(9);
    release.set_value();
    runtime_.call([] { return 0; });
    std::lock_guard<std::mutex> lock(module_->mutex);
    EXPECT_TRUE(module_->seen.empty());
}

TEST_F(StreamerDispatchTest, PushesReachModulesAndTheGuiClient) {
    UnbindHandler handler;
    pushes_.setSessionHandler(&handler);
    runtime_.call([&] {
        dispatcher_.onConnectionPush(ConnectionPush{7, R"({"type":"device_unbind","data":{"device_id":"d-1"}})"});
        dispatcher_.onConnectionPush(ConnectionPush{7, R"({"type":"trigger_upload_log"})"});
        dispatcher_.onConnectionPush(ConnectionPush{7, "not json \xff"});
        dispatcher_.onConnectionPush(ConnectionPush{8, R"({"type":"x"})"});
        return 0;
    });
    EXPECT_EQ(handler.unbound, "d-1");
    ASSERT_EQ(sender_.sent.size(), 2u);  // the upload push was kept back by its module
    EXPECT_EQ(sender_.sent[0].cmd, 10);
    EXPECT_EQ(nlohmann::json::parse(sender_.sent[0].payload)["data"],
              R"({"type":"device_unbind","data":{"device_id":"d-1"}})");
    EXPECT_EQ(sender_.sent[1].cmd, 10);
}

}  // namespace
}  // namespace foundation
