/*
 * Drives a ControlledWrapper against the engine with its test hooks: commands passed to
 * ZodizazuvovTestCommand make a chosen engine call fail or wait, or raise an event, and the tests
 * check what the wrapper returns or signals. EventRecorder turns the signals into text lines that
 * the tests wait for, and JoinedRoom brings up relay, room and controller for the tests that need
 * a running session. The order is initialize, setRuntime, createRoom, and at the end destroyRoom,
 * finalize, clearRuntime. An armed hook stays with the engine rather than the wrapper, so "reset"
 * takes back what a test left armed.
 */
#include "server_core/foundation/connection/streamer_controlled_wrapper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "server_core/foundation/connection/engine_test_peers.h"
#include "server_core/foundation/connection/runtime_test_thread.h"
#include "server_core/foundation/messaging/peer_message_limits.h"
#include "shared/business/business_api/zrb_device_records.h"
#include "shared/business/business_state/business_data_paths.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"
#include "utils/log/log_test_util.h"
#include "utils/thread_runtime/thread_pool.h"

namespace host {
namespace {

using namespace std::chrono_literals;
using testing::EventLines;

// Records the wrapper's events with the thread they arrived on.
class EventRecorder {
public:
    // Connecting in the constructor means the slots are in place before a test calls initialize,
    // so the first events are recorded too.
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
        wrapper.textDataReceived.connect(
            utils::makeSignalSlot<const foundation::ConnectionData>(this, &EventRecorder::onText));
        wrapper.fileDataReceived.connect(
            utils::makeSignalSlot<const foundation::ConnectionData>(this, &EventRecorder::onFile));
        wrapper.captureFailed.connect(
            utils::makeSignalSlot<const foundation::CaptureFailure>(this, &EventRecorder::onCaptureFailed));
        wrapper.signalPushReceived.connect(
            utils::makeSignalSlot<const foundation::ConnectionPush>(this, &EventRecorder::onPush));
        wrapper.statisticsReceived.connect(
            utils::makeSignalSlot<const foundation::ConnectionStatistics>(this, &EventRecorder::onStatistics));
        wrapper.dataChannelReceived.connect(
            utils::makeSignalSlot<const foundation::ReceiveDataChannelData>(this, &EventRecorder::onChannel));
        wrapper.connectionStateCodeChanged.connect(
            utils::makeSignalSlot<const foundation::StreamerStateCodeChangeNotify>(this, &EventRecorder::onCode));
    }
    // A line reads kind, handle, value: state 2 of room 7 becomes "room 7 2". For received data
    // the value is only the byte count, so the tests send different lengths to tell messages
    // apart.
    void onRoom(const foundation::RoomStateNotification& e) { add("room", e.handle, e.state); }
    void onPeer(const foundation::PeerStateNotification& e) { add("peer", e.handle, e.state); }
    void onControl(const foundation::ConnectionData& e) { add("control", e.handle, e.data.size()); }
    void onBinary(const foundation::ConnectionData& e) { add("binary", e.handle, e.data.size()); }
    void onNewControl(const foundation::ConnectionData& e) { add("newcontrol", e.handle, e.data.size()); }
    void onText(const foundation::ConnectionData& e) { add("text", e.handle, e.data.size()); }
    void onFile(const foundation::ConnectionData& e) { add("file", e.handle, e.data.size()); }
    void onCaptureFailed(const foundation::CaptureFailure& e) {
        add("capturefailed", e.handle, static_cast<std::size_t>(e.errorCode));
    }
    // A push keeps its text instead of a length, because the tests check the payload itself.
    void onPush(const foundation::ConnectionPush& e) { lines.add("push " + std::to_string(e.handle) + " " + e.payload); }
    void onChannel(const foundation::ReceiveDataChannelData& e) {
        lines.add("channel " + std::to_string(e.handle) + " " + e.data);
    }
    // Statistics carry a fixed 0, so their lines are equal for one room and the tests count them.
    void onStatistics(const foundation::ConnectionStatistics& e) { add("statistics", e.handle, 0); }
    void onCode(const foundation::StreamerStateCodeChangeNotify& e) {
        add("code", e.handle, static_cast<std::size_t>(e.stateCode));
    }

    EventLines lines;
    // Guards threadOf only. The slots run on more than one thread, and the test reads the map from
    // yet another.
    std::mutex mutex;
    // Holds the thread of the latest event of a kind; an earlier one is overwritten.
    std::map<std::string, std::thread::id> threadOf;

private:
    // The thread is stored before the line is added. A test that has seen the line through waitFor
    // therefore finds the thread already in the map.
    void add(const std::string& kind, uint32_t handle, std::size_t value) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            threadOf[kind] = std::this_thread::get_id();
        }
        lines.add(kind + " " + std::to_string(handle) + " " + std::to_string(value));
    }
};

// The controller has to join with the same token and server address to meet this room. The two
// times are in milliseconds.
shared::business_api::RoomResponse roomFor(const std::string& token, const std::string& server) {
    shared::business_api::RoomResponse room;
    room.token = token;
    room.signaling_list = {server};
    room.ws_connect_timeout_ms = 3000;
    room.streamer_retry_delta_ms = 100;
    return room;
}

// One wrapper goes through several refused initialisations and then a good one. The order matters:
// a refused call must leave the wrapper uninitialised and able to try again.
TEST(ControlledWrapperTest, RejectedInitialisationKeepsTheEngineUnreached) {
    orvo_test::TempDir logs;
    ControlledWrapper wrapper;
    // The explicit length 3 keeps the NUL inside the string; built from the literal alone it would
    // end after "a".
    const std::string nulSuffix("a\0b", 3);
    EXPECT_FALSE(wrapper.initialize(logs.path().string(), nulSuffix));
    // The bytes 0xff and 0xfe occur in no valid UTF-8 text, so this log path must be refused.
    EXPECT_FALSE(wrapper.initialize("\xff\xfe", "suffix"));

    // "times 1" limits the failure to one call. The 0 checked here is the hook accepting the
    // command, not the result of the engine call.
    ASSERT_EQ(ZodizazuvovTestCommand("fail controlled.Initialize -7 times 1"), 0);
    EXPECT_FALSE(wrapper.initialize(logs.path().string(), "suffix"));
    EXPECT_FALSE(wrapper.isInitialized());
    // A room request that reached the engine would sit there for a minute.
    ASSERT_EQ(ZodizazuvovTestCommand("delay controlled.CreateRoom 60000"), 0);
    // The call runs on its own thread because it would block if it got through to the engine.
    // Twenty seconds is well below the armed sixty, so a timeout can only mean that the delay was
    // hit. After a failed assert the future's destructor still waits for the call to return.
    auto created = std::async(std::launch::async, [&] { return wrapper.createRoom(roomFor("t", "127.0.0.1:1")); });
    ASSERT_EQ(created.wait_for(20s), std::future_status::ready) << "the request reached the engine";
    EXPECT_EQ(created.get(), 0u);
    EXPECT_FALSE(wrapper.sendControlData(1, "x"));
    EXPECT_EQ(wrapper.probeEngineHealth(), -1);
    // Without an engine the capture and render calls for a room answer 1.
    StreamerVideoCaptureParam capture{};
    capture.captureType = kVideoCaptureScreen;
    const struct {
        const char* op;
        std::function<int()> call;
    } media[] = {
        {"startVideoCapture", [&] { return wrapper.startVideoCapture(5, &capture); }},
        {"stopVideoCapture", [&] { return wrapper.stopVideoCapture(5, 0); }},
        {"startAudioCapture", [&] { return wrapper.startAudioCapture(5, 0, 0); }},
        {"stopAudioCapture", [&] { return wrapper.stopAudioCapture(5, 0); }},
        {"startAudioRender", [&] { return wrapper.startAudioRender(5, 0, 0); }},
        {"stopAudioRender", [&] { return wrapper.stopAudioRender(5, 0); }},
    };
    // Handle 5 was not created but is not zero, so the answer 1 comes from the absent engine and
    // not from the refusal that handle 0 gets.
    for (const auto& c : media) EXPECT_EQ(c.call(), 1) << c.op;
    // Takes the CreateRoom delay back, which the refused request did not use up.
    ASSERT_EQ(ZodizazuvovTestCommand("reset"), 0);

    // No callback table from the engine: nothing to initialise.
    ASSERT_EQ(ZodizazuvovTestCommand("fail controlled.ExchangeControlledInterface 0 times 1"), 0);
    EXPECT_FALSE(wrapper.initialize(logs.path().string(), "suffix"));
    EXPECT_FALSE(wrapper.isInitialized());

    // The next call binds again and succeeds; once initialised, a second
    // call does not reach the engine again.
    EXPECT_TRUE(wrapper.initialize(logs.path().string(), "suffix"));
    EXPECT_EQ(wrapper.probeEngineHealth(), 0);
    // The armed failure is the probe: if the second initialize reached the engine it would return
    // false. It stays unused, so the reset below has to disarm it.
    ASSERT_EQ(ZodizazuvovTestCommand("fail controlled.Initialize -7 times 1"), 0);
    EXPECT_TRUE(wrapper.initialize(logs.path().string(), "suffix"));
    ASSERT_EQ(ZodizazuvovTestCommand("reset"), 0);
    wrapper.finalize();
    EXPECT_EQ(wrapper.probeEngineHealth(), -1);
    // A second finalize must change nothing; the teardown in JoinedRoom relies on finalize also
    // being callable when initialize did not succeed.
    wrapper.finalize();
    EXPECT_FALSE(wrapper.isInitialized());
    EXPECT_EQ(wrapper.probeEngineHealth(), -1);
    // The engine itself was shut down.
    const StreamerControlledCallbacks none{};
    // Asks the engine for its function table directly, past the wrapper, so the probe shows the
    // engine's own state and not the wrapper's flag.
    StreamerControlledInterface* engine = ExchangeControlledInterface(&none);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->HealthProbe(), kZodErrorNotInitialized);
}

// Follows one session from room creation to teardown and checks three things on the way: which
// signal a message arrives on, which thread runs the slot, and what happens at the size limits.
TEST(ControlledWrapperTest, RoomEventsAndControllerDataArriveOnTheirRunners) {
    testing::RelayProcess relay;
    ASSERT_TRUE(relay.ready());
    orvo_test::TempDir logs;
    // The wrapper and what it feeds outlive the loop: events the engine
    // posted before it was finalised still run when the loop ends.
    ControlledWrapper wrapper;
    EventRecorder recorder(wrapper);
    testing::RuntimeThread runtime;
    ASSERT_TRUE(wrapper.initialize(logs.path().string(), "room"));
    wrapper.setRuntime(&runtime.runtime());

    // The room is created on the runtime's thread, and the handle comes back to the test thread
    // through call.
    const uint32_t handle = runtime.call([&] { return wrapper.createRoom(roomFor("tok-1", relay.address())); });
    ASSERT_NE(handle, 0u);
    ASSERT_TRUE(recorder.lines.waitFor("room " + std::to_string(handle) + " 2"));

    testing::TestController controller;
    const SessionHandle_t controllerHandle = controller.join("tok-1", relay.address());
    ASSERT_NE(controllerHandle, 0u);
    // Under load the relay may not have paired the two sides yet.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    int started = controller.start(controllerHandle, "options");
    // Only kZodErrorNotConnected is worth another try. Any other code leaves the loop at once and
    // fails the assert below; the retries end after five seconds.
    while (started == kZodErrorNotConnected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
        started = controller.start(controllerHandle, "options");
    }
    ASSERT_EQ(started, 0);
    ASSERT_TRUE(recorder.lines.waitFor("peer " + std::to_string(handle) + " 5"));
    // The 7 is the length of "options": the data given at session start arrives as the newcontrol
    // event.
    ASSERT_TRUE(recorder.lines.waitFor("newcontrol " + std::to_string(handle) + " 7"));
    // The controller's lines are reached through a static function, so they are not tied to this
    // controller object; the handle in the line picks out its events.
    ASSERT_TRUE(testing::TestController::lines().waitFor("peer " + std::to_string(controllerHandle) + " 5"));

    const std::string control(100, 'c');
    const std::string binary(50, 'b');
    ASSERT_EQ(controller->SendControlData(controllerHandle, control.data(), 100), 0);
    ASSERT_EQ(controller->SendBinaryData(controllerHandle, binary.data(), 50), 0);
    ASSERT_TRUE(recorder.lines.waitFor("control " + std::to_string(handle) + " 100"));
    ASSERT_TRUE(recorder.lines.waitFor("binary " + std::to_string(handle) + " 50"));
    // Each stream reaches its own signal: the lengths tell them apart.
    ASSERT_EQ(controller->SendTextData(controllerHandle, control.data(), 30), 0);
    // What the controller sends as custom data comes out of the wrapper's fileDataReceived signal.
    ASSERT_EQ(controller->SendCustomData(controllerHandle, control.data(), 20), 0);
    ASSERT_TRUE(recorder.lines.waitFor("text " + std::to_string(handle) + " 30"));
    ASSERT_TRUE(recorder.lines.waitFor("file " + std::to_string(handle) + " 20"));

    // A message one byte over its stream's limit is dropped; one at the limit
    // arrives. Each stream keeps its order, so once the second arrived the
    // first would have been there.
    const std::size_t rawLimit = foundation::maxRawControlBytes();
    const std::size_t binaryLimit = foundation::maxStreamBytes(foundation::PeerStream::Binary);
    // One buffer serves both streams, as the sends below pass their own length. With limits of 10
    // and 20 bytes it would hold 21, enough for the longest send.
    const std::string big(std::max(rawLimit, binaryLimit) + 1, 'c');
    ASSERT_EQ(controller->SendControlData(controllerHandle, big.data(), static_cast<int>(rawLimit + 1)), 0);
    ASSERT_EQ(controller->SendControlData(controllerHandle, big.data(), static_cast<int>(rawLimit)), 0);
    ASSERT_EQ(controller->SendBinaryData(controllerHandle, big.data(), static_cast<int>(binaryLimit + 1)), 0);
    ASSERT_EQ(controller->SendBinaryData(controllerHandle, big.data(), static_cast<int>(binaryLimit)), 0);
    ASSERT_TRUE(recorder.lines.waitFor("control " + std::to_string(handle) + " " + std::to_string(rawLimit)));
    ASSERT_TRUE(recorder.lines.waitFor("binary " + std::to_string(handle) + " " + std::to_string(binaryLimit)));
    // A wait of 0 ms only looks at what has arrived. That is enough here, because the later
    // message of the same stream is already in.
    EXPECT_FALSE(recorder.lines.waitFor("control " + std::to_string(handle) + " " + std::to_string(rawLimit + 1), 0ms));
    EXPECT_FALSE(
        recorder.lines.waitFor("binary " + std::to_string(handle) + " " + std::to_string(binaryLimit + 1), 0ms));
    {
        // Room and binary events run on the runtime's main thread, while control, text and file
        // events must not. The kinds read here were all waited for above; an absent one would give
        // an empty thread id and let the EXPECT_NE checks pass for nothing.
        std::lock_guard<std::mutex> lock(recorder.mutex);
        EXPECT_EQ(recorder.threadOf["room"], runtime.mainThreadId());
        EXPECT_EQ(recorder.threadOf["binary"], runtime.mainThreadId());
        EXPECT_NE(recorder.threadOf["control"], runtime.mainThreadId());
        EXPECT_NE(recorder.threadOf["text"], runtime.mainThreadId());
        EXPECT_NE(recorder.threadOf["file"], runtime.mainThreadId());
    }


    qz_pb::Message first;
    qz_pb::Message second;
    // sendCustomData writes the sequence number and time into the message it is given, which is
    // why the test can read them back afterwards.
    EXPECT_TRUE(wrapper.sendCustomData(handle, first));
    EXPECT_TRUE(wrapper.sendControlData(handle, "raw"));
    EXPECT_TRUE(wrapper.sendCustomData(handle, second));
    EXPECT_EQ(first.seq(), 1);
    // The raw send in between takes no number: the two custom messages get 1 and 2.
    EXPECT_EQ(second.seq(), 2);
    EXPECT_GT(second.timestamp(), 0);
    // The length 3 is that of "raw", so this line belongs to the raw send.
    ASSERT_TRUE(testing::TestController::lines().waitFor("control " + std::to_string(controllerHandle) + " 3"));

    EXPECT_FALSE(wrapper.sendControlData(0, "x"));
    // The room goes before the engine is finalised, and both steps run on the runtime's thread, as
    // the creation did.
    runtime.call([&] {
        wrapper.destroyRoom(handle);
        wrapper.finalize();
        return 0;
    });
    EXPECT_FALSE(wrapper.sendControlData(handle, "x"));
    EXPECT_FALSE(wrapper.sendCustomData(handle, first));
    // The runtime is declared after the wrapper and so is destroyed first. The wrapper was given
    // its address and has to let go of it before that.
    wrapper.clearRuntime();
}

// The machine's punch-mode choice goes with a new room once it was loaded:
// lite unless the setting holds 0; nothing before loading.
TEST(ControlledWrapperTest, PunchModeGoesWithTheRoomOnceLoaded) {
    orvo_test::TempDir machine("orvo-punch-");
    // The override outlives this wrapper and applies to the process, so the last line of the test
    // clears it again.
    shared::business_state::setMachineDataDirectoryOverride(machine.path());
    // The first and third cases use the same file and differ only in loading. That no punch mode
    // is logged in the first shows that createRoom does not read the setting by itself.
    const struct {
        bool load;
        const char* file;  // nullptr: no setting file
        const char* logged;  // nullptr: no punch mode given
    } cases[] = {
        {false, "[global]\nlite_punch_enabled=0\n", nullptr},
        {true, nullptr, "CreateRoom with punch_mode: kLite"},
        {true, "[global]\nlite_punch_enabled=0\n", "CreateRoom with punch_mode: kFull"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged ? c.logged : "not loaded");
        // The first case leaves its file behind, and the second needs the directory without one.
        // Removing a file that is not there is no error.
        std::filesystem::remove(machine.path() / "user_setting.ini");
        if (c.file) machine.writeFile("user_setting.ini", c.file);
        orvo_test::TempDir logs;
        ControlledWrapper wrapper;
        ASSERT_TRUE(wrapper.initialize(logs.path().string(), "punch"));
        if (c.load) wrapper.loadPunchModeSetting();
        // The capture spans createRoom alone, so a match in the text can't come from initialize or
        // from loading the setting.
        orvo_test::StderrCapture capture;
        // No relay is started in this test: createRoom hands out a handle before any connection
        // exists, and the logged line is all that is needed.
        const uint32_t handle = wrapper.createRoom(roomFor("tok-punch", "127.0.0.1:1"));
        const std::string logged = capture.finish();
        EXPECT_NE(handle, 0u);
        if (c.logged) {
            EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
        } else {
            EXPECT_EQ(logged.find("punch_mode"), std::string::npos) << logged;
        }
        wrapper.destroyRoom(handle);
        wrapper.finalize();
    }
    shared::business_state::setMachineDataDirectoryOverride({});
}

// A room whose controller has started its session, torn down at the end.
struct JoinedRoom {
    // A constructor can't use the ASSERT macros, so a failed step returns early and leaves joined
    // false. Tests must assert joined first. The handle is kept even then, so the destructor still
    // destroys a room that was created.
    explicit JoinedRoom(const std::string& token, const std::string& options = "options") {
        if (!relay.ready() || !wrapper.initialize(logs.path().string(), "room")) return;
        wrapper.setRuntime(&runtime.runtime());
        handle = runtime.call([&] { return wrapper.createRoom(roomFor(token, relay.address())); });
        if (handle == 0 || !recorder.lines.waitFor("room " + std::to_string(handle) + " 2")) return;
        controllerHandle = controller.join(token, relay.address());
        if (controllerHandle == 0) return;
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        int started = controller.start(controllerHandle, options);
        while (started == kZodErrorNotConnected && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
            started = controller.start(controllerHandle, options);
        }
        // Joined means that the wrapper's side has seen the peer state, not just that the
        // controller's start call returned 0.
        if (started != 0 || !recorder.lines.waitFor("peer " + std::to_string(handle) + " 5")) return;
        joined = true;
    }
    // The reset comes first, so a hook a test left armed can't make the teardown calls fail or
    // wait. Handle 0 means that no room was created or that the test destroyed it itself.
    ~JoinedRoom() {
        ZodizazuvovTestCommand("reset");
        runtime.call([&] {
            if (handle != 0) wrapper.destroyRoom(handle);
            wrapper.finalize();
            return 0;
        });
        wrapper.clearRuntime();
    }
    // Builds a line in the format of EventRecorder::add: for room 7, event("peer", 5) gives "peer
    // 7 5". Push and channel lines end in text and are put together by hand.
    std::string event(const std::string& kind, std::size_t value) const {
        return kind + " " + std::to_string(handle) + " " + std::to_string(value);
    }

    testing::RelayProcess relay;
    orvo_test::TempDir logs;
    // The wrapper and what it feeds outlive the loop: events the engine
    // posted before it was finalised still run when the loop ends.
    ControlledWrapper wrapper;
    // Needs the wrapper to exist already, so it has to stay declared after it.
    EventRecorder recorder{wrapper};
    testing::RuntimeThread runtime;
    testing::TestController controller;
    uint32_t handle = 0;
    SessionHandle_t controllerHandle = 0;
    bool joined = false;
};

// The controller's session-start data arrives from one byte up to its
// limit; over it the session starts without it.
TEST(ControlledWrapperTest, SessionStartDataOverItsLimitIsLeftOut) {
    const std::size_t limit = foundation::maxStreamBytes(foundation::PeerStream::NewControl);
    // In the last case the newcontrol event still comes, but with length 0: too much start data
    // costs the data, not the session.
    const struct {
        std::size_t sent;
        std::size_t arrived;
    } cases[] = {{1, 1}, {limit, limit}, {limit + 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        JoinedRoom room("tok-start-" + std::to_string(c.sent), std::string(c.sent, 'o'));
        ASSERT_TRUE(room.joined);
        EXPECT_TRUE(room.recorder.lines.waitFor(room.event("newcontrol", c.arrived)));
    }
}

// An engine call that fails once (the hook's code) and then succeeds comes
// back to the caller as that failure, then as success.
TEST(ControlledWrapperTest, EngineRefusalsComeBackToTheCaller) {
    JoinedRoom room("tok-refuse");
    ASSERT_TRUE(room.joined);
    ControlledWrapper& w = room.wrapper;
    const uint32_t h = room.handle;
    StreamerVideoCaptureParam capture{};
    capture.captureType = 99;  // no source: the engine keeps the track without capturing
    qz_pb::Message message;
    const google::protobuf::MessageLite& signal = message;
    // Calls that return bool are mapped to 0 or -7 so that one check fits them all; for those, -7
    // shows a refusal and not that the code itself came through. Some engine names appear twice,
    // because the raw and the protobuf form of a send end in the same engine call. The start
    // entries stand before their stop entries, so there is something to stop.
    const struct {
        const char* op;
        std::function<int()> call;  // 0 on success
    } cases[] = {
        {"StartVideoCapture", [&] { return w.startVideoCapture(h, &capture); }},
        {"StopVideoCapture", [&] { return w.stopVideoCapture(h, 0); }},
        {"StartAudioCapture", [&] { return w.startAudioCapture(h, 0, 0); }},
        {"StopAudioCapture", [&] { return w.stopAudioCapture(h, 0); }},
        {"StartAudioRender", [&] { return w.startAudioRender(h, 0, 0); }},
        {"StopAudioRender", [&] { return w.stopAudioRender(h, 0); }},
        {"UpdateIceConfig", [&] { return w.updateIceConnectionConfig(h, true); }},
        {"SendControlData", [&] { return w.sendControlData(h, "raw") ? 0 : -7; }},
        {"SendTextData", [&] { return w.sendTextData(h, std::string("raw")) ? 0 : -7; }},
        {"SendFileData", [&] { return w.sendFileData(h, std::string_view("raw")) ? 0 : -7; }},
        {"SendBinaryData", [&] { return w.sendBinaryData(h, std::string("raw")) ? 0 : -7; }},
        {"SendControlData", [&] { return w.sendCustomData(h, message) ? 0 : -7; }},
        {"SendTextData", [&] { return w.sendTextData(h, message) ? 0 : -7; }},
        {"SendFileData", [&] { return w.sendFileData(h, message) ? 0 : -7; }},
        {"SendSignalData", [&] { return w.sendSignalData(h, signal) ? 0 : -7; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.op);
        ASSERT_EQ(ZodizazuvovTestCommand((std::string("fail controlled.") + c.op + " -7 times 1").c_str()), 0);
        // The first call uses up the single armed failure, and the second must then get through.
        // This also shows that a refusal leaves the room usable.
        EXPECT_EQ(c.call(), -7);
        EXPECT_EQ(c.call(), 0);
    }
    ASSERT_EQ(ZodizazuvovTestCommand("fail controlled.GetEncodeCapability -7 times 1"), 0);
    // The capability is returned as text, so a failure shows as an empty string.
    EXPECT_EQ(w.queryEncodeCapability(), "");
    EXPECT_NE(w.queryEncodeCapability(), "");

    // The calls that need a room refuse handle 0 before the engine.
    ASSERT_EQ(ZodizazuvovTestCommand("reset"), 0);
    // The refusal value depends on the call: 1 for capture and render, -1 for the ICE setting,
    // false for the sends.
    EXPECT_EQ(w.startAudioCapture(0, 0, 0), 1);
    EXPECT_EQ(w.startAudioRender(0, 0, 0), 1);
    EXPECT_EQ(w.updateIceConnectionConfig(0, true), -1);
    EXPECT_FALSE(w.sendSignalData(0, signal));
    EXPECT_FALSE(w.sendCustomData(0, message));
    EXPECT_FALSE(w.sendControlData(0, "raw"));

    // An engine call goes through for a room only.
    w.forwardEngineCall(h, 11, 22, 33);
    // Uses other numbers than the call for the real room, so the log search below can tell the two
    // apart.
    w.forwardEngineCall(0, 44, 55, 66);
    std::string engineLog;
    // Reads all regular files in the log directory, so the test does not depend on how the engine
    // names its log.
    for (const auto& file : std::filesystem::directory_iterator(room.logs.path())) {
        if (file.is_regular_file()) engineLog += orvo_test::readFile(file.path());
    }
    EXPECT_NE(engineLog.find("forward_call handle=" + std::to_string(h) + " first=11 second=22 third=33"),
              std::string::npos);
    EXPECT_EQ(engineLog.find("first=44"), std::string::npos);

    // The engine lets a destroyed room go: the controller's room ends with it.
    room.runtime.call([&] {
        w.destroyRoom(h);
        return 0;
    });
    // Tells the destructor that the room is gone, so it is not destroyed a second time.
    room.handle = 0;
    EXPECT_TRUE(testing::TestController::lines().waitFor("room " + std::to_string(room.controllerHandle) + " 0"));
}

// The capture handle is the room's while its capture runs: a refused start
// leaves none, and a peer error or a cleared room takes it away.
TEST(ControlledWrapperTest, CaptureHandleFollowsTheCaptureAndThePeer) {
    JoinedRoom room("tok-capture");
    ASSERT_TRUE(room.joined);
    ControlledWrapper& w = room.wrapper;
    StreamerVideoCaptureParam capture{};
    capture.captureType = 99;
    // Uses the positive code 3, which must reach the caller unchanged, just as the negative codes
    // do.
    ASSERT_EQ(ZodizazuvovTestCommand("fail controlled.StartVideoCapture 3 times 1"), 0);
    EXPECT_EQ(w.startVideoCapture(room.handle, &capture), 3);
    EXPECT_EQ(w.captureHandle(), 0u);
    ASSERT_EQ(w.startVideoCapture(room.handle, &capture), 0);
    EXPECT_EQ(w.captureHandle(), room.handle);
    // A stopped capture keeps the handle; another room's clear leaves it alone.
    ASSERT_EQ(w.stopVideoCapture(room.handle, 0), 0);
    // Any handle other than this room's will do; adding 1000 gives one.
    w.clearRoom(room.handle + 1000);
    EXPECT_EQ(w.captureHandle(), room.handle);

    ASSERT_EQ(ZodizazuvovTestCommand(("raise peer_error controlled handle " + std::to_string(room.handle)).c_str()), 0);
    ASSERT_TRUE(room.recorder.lines.waitFor(room.event("peer", kPeerError)));
    ASSERT_TRUE(room.recorder.lines.waitFor(room.event("code", kZodStatePeerError)));
    // There is no wait here, so the handle must be gone by the time both events have been
    // recorded.
    EXPECT_EQ(w.captureHandle(), 0u);

    // The room outlives the peer error: a new capture starts in it and sets the handle again.
    ASSERT_EQ(w.startVideoCapture(room.handle, &capture), 0);
    w.clearRoom(room.handle);
    EXPECT_EQ(w.captureHandle(), 0u);

    // clearRoom took the handle but left the room in place, so another start works. Only
    // destroyRoom ends the room itself.
    ASSERT_EQ(w.startVideoCapture(room.handle, &capture), 0);
    room.runtime.call([&] {
        w.destroyRoom(room.handle);
        return 0;
    });
    room.handle = 0;
    EXPECT_EQ(w.captureHandle(), 0u);
}

// A controller that ends its session takes the capture handle with it, as a
// peer error does.
TEST(ControlledWrapperTest, AControllerThatLeavesTakesTheCaptureHandleAway) {
    JoinedRoom room("tok-capture-leave");
    ASSERT_TRUE(room.joined);
    ControlledWrapper& w = room.wrapper;
    StreamerVideoCaptureParam capture{};
    capture.captureType = 99;
    ASSERT_EQ(w.startVideoCapture(room.handle, &capture), 0);
    ASSERT_EQ(w.captureHandle(), room.handle);
    // The controller ends the session from its side; nothing is called on the wrapper between the
    // start of the capture and the check.
    ASSERT_EQ(room.controller->StopSession(room.controllerHandle), 0);
    ASSERT_TRUE(room.recorder.lines.waitFor(room.event("peer", kPeerDisconnected)));
    EXPECT_EQ(w.captureHandle(), 0u);
}

// Engine events reach their signals with their fields; a statistics text
// that does not parse is dropped and the next one arrives.
TEST(ControlledWrapperTest, EngineEventsCarryTheirFields) {
    JoinedRoom room("tok-events");
    ASSERT_TRUE(room.joined);
    // The session's data channels are named as it starts.
    EXPECT_TRUE(room.recorder.lines.waitFor("channel " + std::to_string(room.handle) + " CONTROL_DATA_CHANNEL"));
    EXPECT_TRUE(room.recorder.lines.waitFor("channel " + std::to_string(room.handle) + " BINARY_DATA_CHANNEL"));
    ControlledWrapper& w = room.wrapper;
    StreamerVideoCaptureParam capture{};
    capture.captureType = 99;
    ASSERT_EQ(w.startVideoCapture(room.handle, &capture), 0);
    // The 321 is an arbitrary code that has to come out unchanged in the event's errorCode.
    ASSERT_EQ(ZodizazuvovTestCommand(("raise capture_failed controlled handle " + std::to_string(room.handle) +
                                      " code 321").c_str()), 0);
    EXPECT_TRUE(room.recorder.lines.waitFor(room.event("capturefailed", 321)));

    // Everything after the handle is the payload, including the space inside it.
    ASSERT_EQ(ZodizazuvovTestCommand(("push controlled handle " + std::to_string(room.handle) + " hello there").c_str()),
              0);
    EXPECT_TRUE(room.recorder.lines.waitFor("push " + std::to_string(room.handle) + " hello there"));

    // Statistics requests run on the shared pool, which a runtime shut down
    // earlier in this process has stopped.
    if (utils::ThreadPool::instance().post([] {})) {
        ASSERT_EQ(ZodizazuvovTestCommand("malformed stats times 1"), 0);
        w.getConnectionStatus(room.handle);
        w.getConnectionStatus(room.handle);
        ASSERT_TRUE(room.recorder.lines.waitFor(room.event("statistics", 0)));
        // Both answers come on the engine loop in order: once a third arrives the
        // cut one has long been handled.
        w.getConnectionStatus(room.handle);
        const auto statisticsCount = [&] {
            int count = 0;
            // rfind with position 0 tests for the prefix, and the comparison adds 1 or 0 to the
            // count.
            for (const std::string& line : room.recorder.lines.snapshot()) count += line.rfind("statistics", 0) == 0;
            return count;
        };
        // The result of the wait is not used, as the count is checked next. Three requests minus
        // the malformed answer make 2: fewer means a good answer was lost, and a third that the
        // cut one got through.
        orvo_test::waitFor([&] { return statisticsCount() >= 2; }, 10s);
        EXPECT_EQ(statisticsCount(), 2);
    }

    // Clearing the room ends the controller's session.
    w.clearRoom(room.handle);
    EXPECT_TRUE(room.recorder.lines.waitFor(room.event("peer", kPeerDisconnected)));
}

}  // namespace
}  // namespace host
