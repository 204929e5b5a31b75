#include <gtest/gtest.h>

#include <array>
#include <condition_variable>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>
#include <vector>

#include "server_core/foundation/connection/runtime_test_thread.h"
#include "server_core/foundation/messaging/envelope_routing.h"
#include "server_core/foundation/messaging/peer_message_limits.h"
#include "server_core/foundation/messaging/push_message_dispatcher.h"
#include "server_core/foundation/messaging/streamer_message_dispatcher.h"
#include "server_core/foundation/session/controlled_state.h"
#include "server_core/support/input/input_diag.h"
#include "shared/business/port_mapping/port_mapping_rule_state.h"
#include "shared/protocols/qz_pb/clipboard.pb.h"
#include "shared/protocols/qz_pb/envelope_kind.h"
#include "shared/protocols/qz_pb/envelope_parts.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "shared/protocols/qz_pb/rpc_file_transfer.pb.h"
#include "shared/protocols/qz_pb/rpc_main.pb.h"
#include "shared/protocols/qz_pb/transfer_limits.h"
#include "shared/terminal/terminal_frame.h"
#include "utils/log/log_test_util.h"
#include "utils/string/compression_zlib.h"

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
    const std::string sendToRom = envelope([](qz_pb::Message& m) { m.mutable_send_to_rom(); });
    const std::string fileRequest =
        envelope([](qz_pb::Message& m) { m.mutable_rpc_request()->mutable_file_transfer_ftp_request(); });
    const std::string clipResponse =
        envelope([](qz_pb::Message& m) { m.mutable_rpc_response()->mutable_clip_response(); });
    const std::string fileResponse =
        envelope([](qz_pb::Message& m) { m.mutable_rpc_response()->mutable_file_transfer_ftp_response(); });
    const std::string emptyResponse = envelope([](qz_pb::Message& m) { m.mutable_rpc_response(); });
    struct Case {
        const std::string* bytes;
        bool fromFile;
        bool direct;
    } cases[] = {{&kInput, false, true},       {&kPortFrame, false, false},    {&kPortFrame, true, true},
                 {&kClipRequest, false, true}, {&kOtherRequest, false, false}, {&kCapture, false, false},
                 {&kPortData, true, true},     {&sendToRom, false, true},      {&fileRequest, false, false},
                 {&clipResponse, false, true}, {&fileResponse, false, false},  {&emptyResponse, false, false}};
    for (const Case& c : cases) {
        const std::optional<int32_t> type = parseEnvelopeType(*c.bytes);
        ASSERT_TRUE(type.has_value());
        EXPECT_EQ(isDirectDispatchMessage(*type, *c.bytes, c.fromFile), c.direct) << *type;
    }
    EXPECT_FALSE(parseEnvelopeType(R"({"action":"kbd_down"})").has_value());
    EXPECT_FALSE(parseEnvelopeType(envelope([](qz_pb::Message& m) { m.set_seq(3); })).has_value());
    EXPECT_FALSE(parseEnvelopeType(kInput + "\xff\xff").has_value()) << "a known kind followed by bytes that do not parse";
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
        {
            std::lock_guard<std::mutex> lock(mutex);
            payloads.emplace_back(message.handle,
                                  std::string(reinterpret_cast<const char*>(message.data), message.size));
        }
        record(message.type);
        return true;
    }
    bool wantsRawControlData() const override { return true; }
    bool onRawControlData(const RawControlMessage&) override {
        record(-1);
        return true;
    }
    bool wantsExtraChannelData() const override { return true; }
    bool onExtraChannelData(const ChannelData&) override {
        record(-3);
        return true;
    }
    bool wantsDataChannelData() const override { return true; }
    bool onDataChannelData(const ChannelData&) override {
        record(-4);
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
    std::vector<std::pair<int32_t, std::string>> payloads;  // handle and bytes of each controller message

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
    void onDeviceUnbind(const std::string& deviceId) override { unbound.push_back(deviceId); }
    std::vector<std::string> unbound;
};

class StreamerDispatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto module = std::make_unique<ThreadRecordingModule>(std::vector<int32_t>{
            qz_pb::Message::kInputEvent, qz_pb::Message::kCaptureConfig, qz_pb::Message::kPortMappingFrame,
            qz_pb::Message::kRpcRequest, qz_pb::Message::kRpcResponse});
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

// Delivery reports whether a module took the message; bytes of no kind reach none.
TEST_F(StreamerDispatchTest, DeliveryReportsWhetherAModuleTookTheMessage) {
    const std::string sendToRom = envelope([](qz_pb::Message& m) { m.mutable_send_to_rom(); });
    EXPECT_TRUE(deliverControllerMessage(modules_, 9, kInput));
    EXPECT_FALSE(deliverControllerMessage(modules_, 7, sendToRom)) << "a kind no module lists";
    EXPECT_FALSE(deliverControllerMessage(modules_, 7, "\xff\xff"));
    EXPECT_FALSE(deliverControllerMessage(modules_, 7, envelope([](qz_pb::Message& m) { m.set_seq(3); })));
    std::lock_guard<std::mutex> lock(module_->mutex);
    ASSERT_EQ(module_->seen.size(), 1u);
    EXPECT_EQ(module_->seen[0].first, qz_pb::Message::kInputEvent);
    ASSERT_EQ(module_->payloads.size(), 1u);
    EXPECT_EQ(module_->payloads[0].first, 9);
    EXPECT_EQ(module_->payloads[0].second, kInput) << "the whole envelope, not a prefix";
}

TEST_F(StreamerDispatchTest, DirectKindsStayOnTheCallingThreadOthersGoToTheMainLoop) {
    dispatcher_.onTextData(ConnectionData{7, kInput, {}});
    dispatcher_.onTextData(ConnectionData{7, kCapture, {}});
    dispatcher_.onFileData(ConnectionData{7, kPortFrame, {}});
    dispatcher_.onTextData(ConnectionData{7, kPortFrame, {}});
    dispatcher_.onControlData(ConnectionData{7, R"({"action":"kbd_down"})", {}});
    dispatcher_.onTextData(ConnectionData{7, "not an envelope", {}});  // dropped
    dispatcher_.onControlData(ConnectionData{8, kInput, {}});          // another handle: dropped
    dispatcher_.onTextData(ConnectionData{8, kInput, {}});             // likewise
    dispatcher_.onFileData(ConnectionData{8, kPortFrame, {}});         // likewise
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

// Binary and data-channel data, statistics and pushes are taken from the
// current controller only, and empty binary data is no data.
TEST_F(StreamerDispatchTest, OnlyTheCurrentControllersChannelDataAndStatisticsAreTaken) {
    dispatcher_.onBinaryData(ConnectionData{8, "frame", {}});
    dispatcher_.onBinaryData(ConnectionData{7, "", {}});
    dispatcher_.onDataChannelData(ReceiveDataChannelData{8, "BINARY_DATA_CHANNEL"});
    dispatcher_.onConnectionStatistics(ConnectionStatistics{8});
    dispatcher_.onConnectionPush(ConnectionPush{8, R"({"type":"trigger_upload_log"})"});
    dispatcher_.onBinaryData(ConnectionData{7, "frame", {}});
    dispatcher_.onDataChannelData(ReceiveDataChannelData{7, "BINARY_DATA_CHANNEL"});
    dispatcher_.onConnectionStatistics(ConnectionStatistics{7});
    ASSERT_TRUE(module_->waitFor(2));
    std::lock_guard<std::mutex> lock(module_->mutex);
    std::vector<int32_t> kinds;
    for (const auto& entry : module_->seen) kinds.push_back(entry.first);
    EXPECT_EQ(kinds, (std::vector<int32_t>{-3, -4}));
    ASSERT_EQ(sender_.sent.size(), 1u);
    EXPECT_EQ(sender_.sent[0].cmd, 9);
    EXPECT_EQ(sender_.sent[0].handle, 7);
}

// A dispatcher made while a controller is connected takes that controller's data.
TEST_F(StreamerDispatchTest, ADispatcherMadeDuringAConnectionTakesItsData) {
    StreamerMessageDispatcher late{&modules_, &state_, &pushes_, &sender_, &runtime_.runtime()};
    late.onBinaryData(ConnectionData{7, "frame", {}});
    std::lock_guard<std::mutex> lock(module_->mutex);
    ASSERT_EQ(module_->seen.size(), 1u);
    EXPECT_EQ(module_->seen[0].first, -3);
}

// The GUI hears each statistic under its own key.
TEST_F(StreamerDispatchTest, StatisticsReachTheGuiEachUnderItsOwnKey) {
    ConnectionStatistics statistics{7};
    statistics.currentDelay = 1;
    statistics.averageDelay = 2;
    statistics.maxDelay = 3;
    statistics.averageFps = 4;
    statistics.maxFps = 5;
    statistics.bandWidth = 6;
    statistics.frameLatency = 7;
    statistics.localIp = L"10.0.0.1";
    statistics.remoteIp = L"10.0.0.2";
    dispatcher_.onConnectionStatistics(statistics);
    ASSERT_EQ(sender_.sent.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(sender_.sent[0].payload),
              nlohmann::json::parse(R"({"current_delay":1.0,"average_delay":2.0,"max_delay":3.0,"average_fps":4.0,
                  "max_fps":5.0,"band_width":6.0,"frame_latency":7.0,"local_ip":"10.0.0.1","remote_ip":"10.0.0.2"})"));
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
    dispatcher_.onControlData(ConnectionData{7, R"("action":"kbd_)", {}});  // the shortest that is traced
    dispatcher_.onControlData(ConnectionData{7, R"("action":"kbd)", {}});
    InputDiag::disable();
    dispatcher_.onControlData(ConnectionData{7, keyboard, {}});
    std::vector<std::string> traced;
    for (const std::string& line : capture.lines()) {
        const std::size_t at = line.find("stage=recv_control ");
        if (at != std::string::npos) traced.push_back(line.substr(at, line.find(" (@ ") - at));
    }
    EXPECT_EQ(traced, (std::vector<std::string>{"stage=recv_control handle_matched=0",
                                                "stage=recv_control handle_matched=1 controller_message=0",
                                                "stage=recv_control handle_matched=1 controller_message=1",
                                                "stage=recv_control handle_matched=1 controller_message=0"}));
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
    // Before the session is bound an unbind reaches only the GUI.
    runtime_.call([&] {
        dispatcher_.onConnectionPush(ConnectionPush{7, R"({"type":"device_unbind","data":{"device_id":"d-0"}})"});
        sender_.sent.clear();
        return 0;
    });
    pushes_.setSessionHandler(&handler);
    runtime_.call([&] {
        dispatcher_.onConnectionPush(ConnectionPush{7, R"({"type":"device_unbind","data":{"device_id":"d-1"}})"});
        dispatcher_.onConnectionPush(ConnectionPush{7, R"({"type":"trigger_upload_log"})"});
        dispatcher_.onConnectionPush(ConnectionPush{7, "not json \xff"});
        dispatcher_.onConnectionPush(ConnectionPush{8, R"({"type":"x"})"});
        return 0;
    });
    EXPECT_EQ(handler.unbound, std::vector<std::string>{"d-1"});
    ASSERT_EQ(sender_.sent.size(), 2u);  // the upload push was kept back by its module
    EXPECT_EQ(sender_.sent[0].cmd, 10);
    EXPECT_EQ(nlohmann::json::parse(sender_.sent[0].payload)["data"],
              R"({"type":"device_unbind","data":{"device_id":"d-1"}})");
    EXPECT_EQ(sender_.sent[1].cmd, 10);

    // An unbind whose device id is missing, null or no text unbinds nothing;
    // a number is read as its text.
    runtime_.call([&] {
        for (const char* push :
             {R"({"type":"device_unbind"})", R"({"type":"device_unbind","data":"d-2"})",
              R"({"type":"device_unbind","data":{}})", R"({"type":"device_unbind","data":{"device_id":null}})",
              R"({"type":"device_unbind","data":{"device_id":["d-2"]}})",
              R"({"type":"device_unbind","data":{"device_id":{"id":"d-2"}}})",
              R"({"type":null,"data":{"device_id":"d-2"}})", R"({"kind":"device_unbind","data":{"device_id":"d-2"}})",
              R"({"type":"device_bind","data":{"device_id":"d-3"}})",
              R"({"type":"device_unbind","data":{"device_id":7}})"}) {
            dispatcher_.onConnectionPush(ConnectionPush{7, push});
        }
        return 0;
    });
    EXPECT_EQ(handler.unbound, (std::vector<std::string>{"d-1", "7"}));
    EXPECT_EQ(sender_.sent.size(), 12u) << "each still reaches the GUI";
}

// A number as the wire writes it: seven bits a byte, low first.
std::string wireVarint(std::uint64_t value) {
    std::string out;
    do {
        out.push_back(static_cast<char>((value & 0x7f) | (value > 0x7f ? 0x80 : 0)));
        value >>= 7;
    } while (value != 0);
    return out;
}

// `bytes` grown to exactly `size` by an unknown field at the end, which the
// envelope parse keeps and skips.
std::string paddedTo(std::string bytes, std::size_t size) {
    const std::string tag = wireVarint((1000u << 3) | 2u);
    for (std::size_t fill = size - bytes.size() - tag.size(); fill > 0; --fill) {
        const std::string length = wireVarint(fill);
        if (bytes.size() + tag.size() + length.size() + fill == size) {
            return bytes + tag + length + std::string(fill, 'p');
        }
    }
    ADD_FAILURE() << "cannot pad to " << size;
    return bytes;
}

// A folder of `files` files named as a cache names them (a folder of two
// hex digits, then `hexDigits` more), compressed as the controller sends a
// list; an upload's list carries each file's size and time, a resumed
// download's only its path.
std::string compressedHashedList(std::size_t files, std::size_t hexDigits, bool sizesAndTimes) {
    qz_pb::FileList list;
    std::uint64_t state = 0x9e3779b97f4a7c15u;
    std::string name = "cache/00/" + std::string(hexDigits, '0');
    for (std::size_t i = 0; i < files; ++i) {
        for (std::size_t at = 6; at < name.size(); ++at) {
            if (name[at] == '/') continue;
            state = state * 6364136223846793005u + 1442695040888963407u;
            name[at] = "0123456789abcdef"[state >> 60];
        }
        qz_pb::FileInfo* file = list.add_files();
        file->set_rel_path(name);
        if (!sizesAndTimes) continue;
        file->set_size(state >> 40);
        file->set_modified_time(1767000000 + i);
    }
    const std::vector<std::uint8_t> compressed = utils::string::zlibCompress(list.SerializeAsString());
    return {compressed.begin(), compressed.end()};
}

// An upload of such a folder, as the controller asks for it: every file in
// one compressed list.
std::string uploadOfHashedFiles(std::size_t files) {
    const std::string compressed = compressedHashedList(files, 40, true);
    return envelope([&](qz_pb::Message& m) {
        auto* upload = m.mutable_rpc_request()->mutable_file_transfer_ftp_request()->mutable_receive_request();
        upload->mutable_id()->set_task_id(1);
        upload->mutable_id()->set_file_index(-1);
        upload->set_path(":/Default");
        upload->set_folder_name("cache");
        upload->set_list_data(compressed);
    });
}

// The resumed download of such a folder: the list of the files still to come.
std::string resumedDownloadOfHashedFiles(std::size_t files) {
    const std::string compressed = compressedHashedList(files, 64, false);
    return envelope([&](qz_pb::Message& m) {
        auto* download = m.mutable_rpc_request()->mutable_file_transfer_ftp_request()->mutable_send_request();
        download->mutable_id()->set_task_id(2);
        download->mutable_id()->set_file_index(-1);
        download->set_path("\\home\\user\\cache");
        download->set_list_data(compressed);
    });
}

// The largest message of each kind that the protocol lets a controller build
// is taken; one byte past its kind's limit is dropped before any module sees it.
TEST_F(StreamerDispatchTest, PeerMessagesPastTheirKindsLimitAreDropped) {
    const std::string portData = envelope([](qz_pb::Message& m) {
        qz_pb::PortMappingFrame* frame = m.mutable_port_mapping_frame();
        frame->set_type(qz_pb::PortMappingFrame::DATA);
        frame->set_session_id(1);
        frame->set_rule_id(UINT64_MAX);
        frame->set_stream_id(UINT64_MAX);
        frame->set_payload(std::string(shared::port_mapping::kReadChunkBytes, 'd'));
    });
    const std::string descriptorSegment = envelope([](qz_pb::Message& m) {
        qz_pb::ClipboardFileDescriptorSegment* segment =
            m.mutable_rpc_request()->mutable_clip_request()->mutable_desc_segment();
        segment->set_task_id(UINT32_MAX);
        segment->set_segment_id(UINT32_MAX);
        for (std::size_t i = 0; i < qz_pb::kClipboardDescriptorsPerSegment; ++i) {
            qz_pb::ClipboardFileDescriptor* file = segment->add_file_descs();
            file->set_file_name(std::string(4095, 'n'));
            file->set_file_attributes(UINT32_MAX);
            file->set_last_write_time(UINT64_MAX);
            file->set_file_size(UINT64_MAX);
            file->set_unix_mode(0777);
        }
    });
    const std::string fileContents = envelope([](qz_pb::Message& m) {
        m.mutable_rpc_response()->mutable_clip_response()->mutable_file_contents_response()->set_data(
            std::string(qz_pb::kClipboardMaxContentsRange, 'c'));
    });
    // Larger than any other RPC carrier, within what the controlled side's list reader takes.
    const std::string upload = uploadOfHashedFiles(300000);
    EXPECT_GT(upload.size(), maxEnvelopeBytes(qz_pb::Message::kRpcRequest));
    const std::string resumedDownload = resumedDownloadOfHashedFiles(300000);
    EXPECT_GT(resumedDownload.size(), maxEnvelopeBytes(qz_pb::Message::kRpcRequest));
    const std::string keyPress = R"({"action":"kbd_press","key":65,"status_key_value":0})";
    const std::string typed = R"({"action":"text_input","content":")" + std::string(16384, 't') + R"("})";
    struct Case {
        const char* name;
        std::string bytes;
        bool controlStream;
        bool fromFile;
        int32_t seenAs;
    };
    const int32_t kRaw = -1;
    const std::size_t kPortLimit = maxEnvelopeBytes(qz_pb::Message::kPortMappingFrame);
    const std::size_t kRpcLimit = maxEnvelopeBytes(qz_pb::Message::kRpcRequest);
    const std::size_t kInputLimit = maxEnvelopeBytes(qz_pb::Message::kInputEvent);
    const Case taken[] = {
        {"largest port-mapping data frame", portData, false, true, qz_pb::Message::kPortMappingFrame},
        {"port-mapping frame at the limit", paddedTo(kPortFrame, kPortLimit), false, true,
         qz_pb::Message::kPortMappingFrame},
        {"largest clipboard descriptor segment", descriptorSegment, false, false, qz_pb::Message::kRpcRequest},
        {"largest clipboard file range", fileContents, false, false, qz_pb::Message::kRpcResponse},
        {"upload of a folder of 300000 files", upload, false, false, qz_pb::Message::kRpcRequest},
        {"resumed download of a folder of 300000 files", resumedDownload, false, false, qz_pb::Message::kRpcRequest},
        {"rpc request at the limit", paddedTo(kClipRequest, kRpcLimit), false, false, qz_pb::Message::kRpcRequest},
        {"input event at the limit", paddedTo(kInput, kInputLimit), false, false, qz_pb::Message::kInputEvent},
        {"key press", keyPress, true, false, kRaw},
        {"typed text", typed, true, false, kRaw},
        {"raw control at the limit", keyPress + std::string(maxRawControlBytes() - keyPress.size(), ' '), true, false,
         kRaw},
    };
    const Case dropped[] = {
        {"port-mapping frame past the limit", paddedTo(kPortFrame, kPortLimit + 1), false, true, 0},
        {"rpc request past the limit", paddedTo(kClipRequest, kRpcLimit + 1), false, false, 0},
        {"rpc request of an upload's size", paddedTo(kClipRequest, upload.size()), false, false, 0},
        {"input event past the limit", paddedTo(kInput, kInputLimit + 1), false, false, 0},
        {"capture config past the limit", paddedTo(kCapture, maxEnvelopeBytes(qz_pb::Message::kCaptureConfig) + 1),
         false, false, 0},
        {"raw control past the limit", keyPress + std::string(maxRawControlBytes() + 1 - keyPress.size(), ' '), true,
         false, 0},
    };
    auto send = [this](const Case& c) {
        const ConnectionData data{7, c.bytes, {}};
        if (c.controlStream) {
            dispatcher_.onControlData(data);
        } else if (c.fromFile) {
            dispatcher_.onFileData(data);
        } else {
            dispatcher_.onTextData(data);
        }
    };
    for (const Case& c : dropped) send(c);
    for (const Case& c : taken) send(c);
    ASSERT_TRUE(module_->waitFor(std::size(taken)));
    runtime_.call([] { return 0; });
    std::multiset<int32_t> expected;
    for (const Case& c : taken) expected.insert(c.seenAs);
    std::lock_guard<std::mutex> lock(module_->mutex);
    std::multiset<int32_t> seen;
    for (const auto& entry : module_->seen) seen.insert(entry.first);
    EXPECT_EQ(seen, expected);
    for (PeerStream stream : {PeerStream::Control, PeerStream::Text, PeerStream::File}) {
        EXPECT_GE(maxStreamBytes(stream), kRpcLimit) << peerStreamName(stream);
        // The engine's callback holds a message to its kind before it copies it.
        EXPECT_GE(maxPeerMessageBytes(stream, upload), upload.size()) << peerStreamName(stream);
        EXPECT_LT(maxPeerMessageBytes(stream, dropped[2].bytes), upload.size()) << peerStreamName(stream);
    }
    EXPECT_EQ(maxPeerMessageBytes(PeerStream::Control, keyPress), maxRawControlBytes());
}

// A drop names the stream the envelope came on. Each is sent from a thread
// of its own, whose counted log line is its first.
TEST_F(StreamerDispatchTest, ADroppedEnvelopeNamesItsStream) {
    const std::string tooLarge = paddedTo(kPortFrame, maxEnvelopeBytes(qz_pb::Message::kPortMappingFrame) + 1);
    orvo_test::StderrCapture capture;
    std::thread([&] { dispatcher_.onFileData(ConnectionData{7, tooLarge, {}}); }).join();
    std::thread([&] { dispatcher_.onTextData(ConnectionData{7, tooLarge, {}}); }).join();
    std::vector<std::string> drops;
    for (const std::string& line : capture.lines()) {
        const std::size_t at = line.find("reason=too_large stream=");
        if (at != std::string::npos) drops.push_back(line.substr(at, line.find(" type=") - at));
    }
    EXPECT_EQ(drops, (std::vector<std::string>{"reason=too_large stream=file", "reason=too_large stream=text"}));
}

// Only an upload's or a resumed download's request carries the whole file
// list; its neighbours by envelope, carrier and feature keep their own limit.
TEST(PeerMessageLimitsTest, OnlyTheRequestsThatCarryAFileListTakeTheListLimit) {
    using Ftp = qz_pb::FileTransferFtpRequest;
    const int ftp = qz_pb::RpcRequest::kFileTransferFtpRequestFieldNumber;
    const std::size_t rpc = maxEnvelopeBytes(qz_pb::Message::kRpcRequest);
    const std::size_t list = maxEnvelopeBytes({qz_pb::Message::kRpcRequest, ftp, Ftp::kReceiveRequestFieldNumber});
    EXPECT_GT(list, rpc);
    const std::pair<qz_pb::EnvelopeKind, std::size_t> kinds[] = {
        {{qz_pb::Message::kRpcRequest, ftp, Ftp::kSendRequestFieldNumber}, list},
        {{qz_pb::Message::kRpcResponse, ftp, Ftp::kReceiveRequestFieldNumber}, rpc},
        {{qz_pb::Message::kRpcResponse, ftp, Ftp::kSendRequestFieldNumber}, rpc},
        {{qz_pb::Message::kRpcRequest, qz_pb::RpcRequest::kClipRequestFieldNumber, Ftp::kReceiveRequestFieldNumber},
         rpc},
        {{qz_pb::Message::kPortMappingFrame, ftp, Ftp::kSendRequestFieldNumber},
         maxEnvelopeBytes(qz_pb::Message::kPortMappingFrame)},
    };
    for (const auto& [kind, limit] : kinds) {
        EXPECT_EQ(maxEnvelopeBytes(kind), limit) << kind.envelope << "." << kind.inner << "." << kind.feature;
    }
}

// The streams that carry no envelopes: the largest terminal frame is the
// binary stream's limit, a channel's name and the session-start data are
// held to a few KiB, and none takes the largest envelope.
TEST(PeerMessageLimitsTest, StreamsWithoutEnvelopesHaveTheirOwnLimits) {
    const std::size_t largestFrame = shared::terminal::kFrameHeaderSize + shared::terminal::kMaxFramePayload;
    const std::pair<PeerStream, std::size_t> limits[] = {
        {PeerStream::Binary, largestFrame},
        {PeerStream::DataChannel, 1024},
        {PeerStream::NewControl, 64 * 1024},
    };
    const std::string envelopeBytes = paddedTo(kClipRequest, 1024 * 1024);
    for (const auto& [stream, limit] : limits) {
        EXPECT_EQ(maxStreamBytes(stream), limit) << peerStreamName(stream);
        EXPECT_EQ(maxPeerMessageBytes(stream, envelopeBytes), limit) << peerStreamName(stream);
    }
    EXPECT_STREQ(peerStreamName(PeerStream::DataChannel), "data_channel");
    EXPECT_STREQ(peerStreamName(PeerStream::NewControl), "new_control");
    EXPECT_STREQ(peerStreamName(PeerStream::Binary), "binary");
    EXPECT_STREQ(peerStreamName(PeerStream::Control), "control");
    EXPECT_STREQ(peerStreamName(PeerStream::Text), "text");
    EXPECT_STREQ(peerStreamName(PeerStream::File), "file");
}

// An upload whose list comes as plain entries, as older controllers send it.
std::string plainUpload(std::size_t files) {
    return envelope([&](qz_pb::Message& m) {
        auto* upload = m.mutable_rpc_request()->mutable_file_transfer_ftp_request()->mutable_receive_request();
        upload->mutable_id()->set_task_id(1);
        upload->set_path(":/Default");
        for (std::size_t i = 0; i < files; ++i) upload->add_files();
    });
}

std::string delimited(int field, const std::string& bytes) {
    return wireVarint((static_cast<std::uint64_t>(field) << 3) | 2u) + wireVarint(bytes.size()) + bytes;
}

// The same list written straight to the wire, without building its entries;
// `entry` is an empty file by default.
std::string plainUploadOnTheWire(std::size_t files, std::string entry = {}) {
    if (entry.empty()) entry = delimited(qz_pb::FileTransferReceiveRequest::kFilesFieldNumber, "");
    std::string entries;
    entries.reserve(files * entry.size());
    for (std::size_t i = 0; i < files; ++i) entries += entry;
    const std::string request = delimited(qz_pb::FileTransferFtpRequest::kReceiveRequestFieldNumber, entries);
    const std::string rpc = delimited(qz_pb::RpcRequest::kFileTransferFtpRequestFieldNumber, request);
    return delimited(qz_pb::Message::kRpcRequestFieldNumber, rpc);
}

std::string groupOfEmptyGroups(std::size_t groups) {
    std::string group = "\x7b";
    for (std::size_t i = 0; i < groups; ++i) group += "\x0b\x0c";
    return group + "\x7c";
}

std::string emptyDescriptors(std::size_t count) {
    return envelope([&](qz_pb::Message& m) {
        auto* segment = m.mutable_rpc_request()->mutable_clip_request()->mutable_desc_segment();
        for (std::size_t i = 0; i < count; ++i) segment->add_file_descs();
    });
}

std::string echoWithUnknownFields(std::size_t count) {
    qz_pb::Message message;
    message.mutable_simple_action()->set_args("{}");
    auto* unknown = message.GetReflection()->MutableUnknownFields(&message);
    for (std::size_t i = 0; i < count; ++i) unknown->AddVarint(1000, 0);
    return message.SerializeAsString();
}

// `build(n)` with as many entries as make exactly `parts` parts.
template <typename Build>
std::string withParts(Build build, std::size_t parts) {
    const std::size_t around = *qz_pb::countEnvelopeParts(build(0), SIZE_MAX - 1);
    return build(parts - around);
}

// A list of empty entries is two bytes an entry on the wire and about
// seventy once parsed: an envelope is held to the parts its kind may have
// before it is parsed, whatever its size.
TEST_F(StreamerDispatchTest, EnvelopesWithMorePartsThanTheirKindMayHaveAreDropped) {
    const std::string uploadBytes = plainUpload(0);
    const std::size_t listParts = qz_pb::maxEnvelopeParts(*qz_pb::peekEnvelopeKind(uploadBytes));
    ASSERT_EQ(listParts, qz_pb::kFileTransferMaxListEntries + qz_pb::kEnvelopeMaxParts);
    const std::size_t parts = qz_pb::kEnvelopeMaxParts;
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case taken[] = {
        {"plain upload list at its parts", withParts(plainUpload, listParts)},
        {"descriptor segment at its parts", withParts(emptyDescriptors, parts)},
    };
    const Case dropped[] = {
        {"plain upload list one part past", withParts(plainUpload, listParts + 1)},
        {"plain upload list of a 32 MiB envelope", plainUploadOnTheWire(16u << 20)},
        // One group (field 15, unknown) holding as many empty groups as the
        // list may have entries: the parser keeps each as an unknown field.
        {"upload of a group holding its parts in groups", plainUploadOnTheWire(1, groupOfEmptyGroups(listParts))},
        {"descriptor segment one part past", withParts(emptyDescriptors, parts + 1)},
        {"echo with unknown fields one part past", echoWithUnknownFields(parts)},
    };
    EXPECT_LE(dropped[1].bytes.size(), maxEnvelopeBytes(*qz_pb::peekEnvelopeKind(dropped[1].bytes)))
        << "held by its parts, not by its size";
    orvo_test::StderrCapture capture;
    for (const Case& c : dropped) dispatcher_.onTextData(ConnectionData{7, c.bytes, {}});
    for (const Case& c : taken) dispatcher_.onTextData(ConnectionData{7, c.bytes, {}});
    ASSERT_TRUE(module_->waitFor(std::size(taken)));
    runtime_.call([] { return 0; });
    {
        std::lock_guard<std::mutex> lock(module_->mutex);
        EXPECT_EQ(module_->seen.size(), std::size(taken));
    }
    std::size_t refusals = 0;
    for (const std::string& line : capture.lines()) {
        refusals += line.find("peer_message result=dropped reason=too_many_parts stream=text") != std::string::npos;
    }
    // The drops are logged once every hundred.
    EXPECT_EQ(refusals, 1u);
}

}  // namespace
}  // namespace foundation
