// Both tables in one process against an in-process relay: binding cycles,
// the finalise guarantee, descriptor ownership and argument checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>
#include <pulse/simple.h>

#include "capability_json.h"
#include "engine_test_support.h"
#include "media/audio_tracks.h"
#include "media/tile_codec.h"
#include "relay_server.h"
#include "socket_util.h"
#include "tests/support/pulse_daemon.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"
#include "wire_protocol.h"

#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include "zodizazuvov/zodizazuvov.h"

namespace {

using namespace std::chrono_literals;
using zodizazuvov::testing::InProcessRelay;
using zodizazuvov::testing::waitUntil;

// What the callbacks saw; written on the engine threads.
struct Recorder {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;
    std::atomic<bool> finalized{false};
    std::atomic<int> afterFinalize{0};
    std::atomic<long> bytes{0};

    void clear() {
        std::lock_guard lock(mutex);
        events.clear();
    }
    // As new: no events, not finalised, nothing counted.
    void reset() {
        clear();
        finalized = false;
        afterFinalize = 0;
        bytes = 0;
    }
    void add(std::string e) {
        if (finalized) ++afterFinalize;
        std::lock_guard lock(mutex);
        events.push_back(std::move(e));
        changed.notify_all();
    }
    bool waitFor(const std::string& e, std::chrono::milliseconds timeout = 5s) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, [&] {
            for (auto& x : events) {
                if (x == e) return true;
            }
            return false;
        });
    }
};

Recorder g_cd;
Recorder g_cr;

void cdData(SessionHandle_t, const char*, int n) {
    if (g_cd.finalized) ++g_cd.afterFinalize;
    g_cd.bytes += n;
}
void cdRoom(SessionHandle_t h, ControlledRoomState s) { g_cd.add("room " + std::to_string(h) + " " + std::to_string(s)); }
void cdPeer(SessionHandle_t h, PeerConnectionState s) { g_cd.add("peer " + std::to_string(h) + " " + std::to_string(s)); }
void cdAny(SessionHandle_t, const char*, int) { g_cd.add("other"); }
void cdCode(SessionHandle_t, int) { g_cd.add("code"); }
void cdNew(SessionHandle_t h, NewControlInfo*) { g_cd.add("newcontrol " + std::to_string(h)); }

void crData(SessionHandle_t, const char*, int) {
    if (g_cr.finalized) ++g_cr.afterFinalize;
}
void crRoom(SessionHandle_t h, ControllerRoomState s) { g_cr.add("room " + std::to_string(h) + " " + std::to_string(s)); }
void crPeer(SessionHandle_t h, PeerConnectionState s, PeerUnavailableReason) {
    g_cr.add("peer " + std::to_string(h) + " " + std::to_string(s));
}
void crAny(SessionHandle_t, const char*, int) { g_cr.add("other"); }
void crPush(SessionHandle_t h, const char* data, int n) {
    g_cr.add("push " + std::to_string(h) + " " + std::string(data, static_cast<std::size_t>(n)));
}
void crCode(SessionHandle_t, int) { g_cr.add("code"); }

const StreamerControlledCallbacks kControlledCallbacks = {
    cdData, cdData, cdData, cdData, cdRoom, cdAny, cdAny, nullptr, nullptr, nullptr, cdNew, cdPeer, cdCode, nullptr, cdAny};
const StreamerControllerCallbacks kControllerCallbacks = {
    crAny,   nullptr, nullptr, crData, crData, crData, crData, crRoom, crPush,
    crAny,   nullptr, crPeer,  crCode, nullptr, crAny, crAny,  crAny};

// The room's signal servers in the order they are tried; retryDeltaMs 0:
// the engine's own pause.
SessionHandle_t createRoom(StreamerControlledInterface* cd, const std::string& token,
                           const std::vector<std::string>& serverList, int32_t retryDeltaMs = 0) {
    std::vector<char*> servers;
    std::vector<int32_t> lengths;
    for (const std::string& server : serverList) {
        servers.push_back(const_cast<char*>(server.c_str()));
        lengths.push_back(static_cast<int32_t>(server.size()));
    }
    StreamerRoomConfig config{};
    config.token = token.data();
    config.tokenLength = static_cast<int32_t>(token.size());
    config.signalServers = servers.data();
    config.signalServerLengths = lengths.data();
    config.signalServerCount = static_cast<int32_t>(servers.size());
    config.retryDeltaMs = retryDeltaMs;
    return cd->CreateRoom(&config);
}

// `copies`: how many times the server stands in the room's server list.
SessionHandle_t createRoom(StreamerControlledInterface* cd, const std::string& token, const std::string& server,
                           int copies = 1) {
    return createRoom(cd, token, std::vector<std::string>(copies, server));
}

// connectTimeoutMs and retryDeltaMs 0: the engine's own budget and pause.
SessionHandle_t login(StreamerControllerInterface* cr, const std::string& token, const std::string& server,
                      int32_t connectTimeoutMs = 0, int32_t retryDeltaMs = 0) {
    const char* servers[1] = {server.c_str()};
    int32_t lengths[1] = {static_cast<int32_t>(server.size())};
    StreamerRoomLoginInfo info{};
    info.token = token.data();
    info.tokenLength = static_cast<int32_t>(token.size());
    info.signalServers = servers;
    info.signalServerLengths = lengths;
    info.signalServerCount = 1;
    info.wsConnectTimeoutMs = connectTimeoutMs;
    info.streamerRetryDeltaMs = retryDeltaMs;
    return cr->LoginRoom(&info);
}

// The room state a login ends in: logged in (2), failed (3), or -1 when
// neither came.
int loginOutcome(SessionHandle_t handle) {
    int outcome = -1;
    waitUntil([&] {
        for (int state : {kControllerRoomLogined, kControllerRoomFailed}) {
            if (g_cr.waitFor("room " + std::to_string(handle) + " " + std::to_string(state), 0ms)) outcome = state;
        }
        return outcome != -1;
    });
    return outcome;
}

struct Session {
    SessionHandle_t controlled = 0;
    SessionHandle_t controller = 0;
};

Session connect(StreamerControlledInterface* cd, StreamerControllerInterface* cr, const std::string& relay,
                const std::string& token) {
    Session s;
    s.controlled = createRoom(cd, token, relay);
    EXPECT_TRUE(g_cd.waitFor("room " + std::to_string(s.controlled) + " 2"));
    s.controller = login(cr, token, relay);
    EXPECT_TRUE(g_cr.waitFor("room " + std::to_string(s.controller) + " 2"));
    StreamerSessionStartInfo start{};
    EXPECT_EQ(cr->StartSession(s.controller, &start), 0);
    EXPECT_TRUE(g_cr.waitFor("peer " + std::to_string(s.controller) + " 5"));
    EXPECT_TRUE(g_cd.waitFor("peer " + std::to_string(s.controlled) + " 5"));
    return s;
}

void resetLifecycleRecorders();

// Each test starts from fresh recorders and flags: a test leaves them as its
// engine's last callbacks set them (finalised, counted), and a test repeated
// in the same process would otherwise start from the end of its last run.
class EngineLifecycle : public ::testing::Test {
protected:
    EngineLifecycle() { resetLifecycleRecorders(); }
};

// A room whose first signal server refuses connections is made through
// the next one in its list.
TEST_F(EngineLifecycle, ARoomIsMadeThroughTheNextSignalServerWhenTheFirstRefuses) {
    InProcessRelay relay;
    // Bound but not listening: a connection to it is refused at once.
    const int refusing = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(refusing, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(refusing, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string down = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    auto* cd = ExchangeControlledInterface(&kControlledCallbacks);
    ASSERT_EQ(cd->Initialize("", "", "second-server"), 0);
    const auto handle = createRoom(cd, "second-server-room", {down, relay.address()}, 100);
    EXPECT_TRUE(g_cd.waitFor("room " + std::to_string(handle) + " 2", 15s));
    cd->Finalize();
    ::close(refusing);
}

TEST_F(EngineLifecycle, SurvivesRepeatedBindCyclesAndNoCallbackFollowsFinalize) {
    std::signal(SIGPIPE, SIG_IGN);
    InProcessRelay relay;
    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        g_cd.finalized = g_cr.finalized = false;
        auto* cd = ExchangeControlledInterface(&kControlledCallbacks);
        auto* cr = ExchangeControllerInterface(&kControllerCallbacks);
        ASSERT_TRUE(cd && cr);
        ASSERT_EQ(cd->Initialize("", "streamer-config.json", "t"), 0);
        ASSERT_EQ(cd->Initialize("", "streamer-config.json", "t"), 0) << "a second initialise is harmless";
        ASSERT_EQ(cr->Init("", "streamer-config.json", "t"), 0);
        ASSERT_EQ(cd->HealthProbe(), 0);
        const auto s = connect(cd, cr, relay.address(), "cycle-" + std::to_string(cycle));

        // Keep data flowing towards the controlled side while it finalises.
        std::atomic<bool> stop{false};
        std::thread sender([&] {
            const std::string chunk(16384, 'x');
            while (!stop) {
                if (cr->SendBinaryData(s.controller, chunk.data(), static_cast<int>(chunk.size())) != 0) break;
            }
        });
        ASSERT_TRUE(waitUntil([] { return g_cd.bytes >= 1 << 20; })) << "no data reached the controlled side";
        cd->Finalize();
        g_cd.finalized = true;
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(g_cd.afterFinalize, 0);
        EXPECT_NE(cd->HealthProbe(), 0);
        EXPECT_EQ(cd->SendTextData(s.controlled, "x", 1), kZodErrorNotInitialized);
        EXPECT_EQ(createRoom(cd, "after", relay.address()), 0u);

        stop = true;
        sender.join();
        cr->Release();
        g_cr.finalized = true;
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(g_cr.afterFinalize, 0);
        cd->Finalize();  // a second finalise does nothing
    }
}

TEST_F(EngineLifecycle, KeepsItsOwnDuplicateOfACaptureDescriptor) {
    std::signal(SIGPIPE, SIG_IGN);
    InProcessRelay relay;
    auto* cd = ExchangeControlledInterface(&kControlledCallbacks);
    ASSERT_EQ(cd->Initialize("", "streamer-config.json", "fd"), 0);
    const auto handle = createRoom(cd, "fd-room", relay.address());
    ASSERT_NE(handle, 0u);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    StreamerVideoCaptureParam param{};
    param.sourceKind = 2;
    param.pipewireFd = fds[0];
    param.videoTrackIndex = 3;
    ASSERT_EQ(cd->StartVideoCapture(handle, &param), 0);
    ::close(fds[0]);  // as the capture code does right after the call
    EXPECT_EQ(::write(fds[1], "a", 1), 1) << "the engine's duplicate still reads";
    ASSERT_EQ(cd->StopVideoCapture(handle, 3), 0);
    // The sender's own duplicate goes with the sender, which the thread that
    // last holds it may release a moment after the stop returned.
    EXPECT_TRUE(orvo_test::waitFor([&] { return ::write(fds[1], "a", 1) == -1 && errno == EPIPE; }))
        << "stopping the track closed the duplicates";
    ::close(fds[1]);

    param.pipewireFd = -1;
    EXPECT_EQ(cd->StartVideoCapture(handle, &param), kZodErrorInvalidArgument);
    param.pipewireFd = std::numeric_limits<int>::max();  // a number no open file has: it cannot be duplicated
    EXPECT_EQ(cd->StartVideoCapture(handle, &param), kZodErrorInvalidArgument);
    EXPECT_EQ(cd->StartVideoCapture(handle + 100, nullptr), kZodErrorInvalidArgument);
    param.sourceKind = 0;
    EXPECT_EQ(cd->StartVideoCapture(handle + 100, &param), kZodErrorInvalidHandle);
    cd->Finalize();
}

TEST_F(EngineLifecycle, RejectsBadArgumentsWithoutCrashing) {
    InProcessRelay relay;
    auto* cd = ExchangeControlledInterface(&kControlledCallbacks);
    auto* cr = ExchangeControllerInterface(&kControllerCallbacks);
    EXPECT_EQ(ExchangeControlledInterface(nullptr), nullptr);
    EXPECT_EQ(cd->SendTextData(1, "x", 1), kZodErrorNotInitialized);
    // Each of the three texts is needed, on both sides.
    const struct {
        const char *log, *config, *suffix;
    } missingTexts[] = {{nullptr, "c", "s"}, {"", nullptr, "s"}, {"", "c", nullptr}};
    for (const auto& t : missingTexts) {
        const int row = static_cast<int>(&t - missingTexts);
        EXPECT_EQ(cd->Initialize(t.log, t.config, t.suffix), kZodErrorInvalidArgument) << row;
        EXPECT_EQ(cr->Init(t.log, t.config, t.suffix), kZodErrorInvalidArgument) << row;
    }
    ASSERT_EQ(cd->Initialize("", "streamer-config.json", "args"), 0);
    ASSERT_EQ(cr->Init("", "streamer-config.json", "args"), 0);

    StreamerRoomConfig empty{};
    EXPECT_EQ(cd->CreateRoom(nullptr), 0u);
    EXPECT_EQ(cd->CreateRoom(&empty), 0u) << "no token, no servers";
    // A count of servers with no list of them is refused, not read.
    char token[] = "t";
    std::int32_t serverLength = 5;
    StreamerRoomConfig noServerList{};
    noServerList.token = token;
    noServerList.tokenLength = 1;
    noServerList.signalServerLengths = &serverLength;
    noServerList.signalServerCount = 1;
    EXPECT_EQ(cd->CreateRoom(&noServerList), 0u);
    StreamerRoomLoginInfo noLoginServerList{};
    noLoginServerList.token = token;
    noLoginServerList.tokenLength = 1;
    noLoginServerList.signalServerLengths = &serverLength;
    noLoginServerList.signalServerCount = 1;
    EXPECT_EQ(cr->LoginRoom(&noLoginServerList), 0u);
    EXPECT_EQ(createRoom(cd, "t", "no-port-here"), 0u);
    EXPECT_EQ(login(cr, "", relay.address()), 0u);

    const auto s = connect(cd, cr, relay.address(), "args-room");
    EXPECT_EQ(cd->SendTextData(s.controlled, nullptr, 4), kZodErrorInvalidArgument);
    EXPECT_EQ(cd->SendTextData(s.controlled, "x", -1), kZodErrorInvalidArgument);
    EXPECT_EQ(cr->SendTextData(s.controller, "x", ZODIZAZUVOV_MAX_PAYLOAD_BYTES + 1), kZodErrorTooLarge);
    const std::string largest(ZODIZAZUVOV_MAX_PAYLOAD_BYTES, 'p');
    EXPECT_EQ(cr->SendTextData(s.controller, largest.data(), ZODIZAZUVOV_MAX_PAYLOAD_BYTES), 0)
        << "the largest payload itself is sent";
    EXPECT_EQ(cd->SendTextData(0, "x", 1), kZodErrorInvalidHandle);
    EXPECT_EQ(cr->SendTextData(s.controller, nullptr, 0), 0) << "nothing to send needs no bytes";
    // Signal data has the same bounds, at both ends, and needs no session.
    EXPECT_EQ(cd->SendSignalData(s.controlled, largest.data(), ZODIZAZUVOV_MAX_PAYLOAD_BYTES), 0);
    EXPECT_EQ(cd->SendSignalData(s.controlled, largest.data(), ZODIZAZUVOV_MAX_PAYLOAD_BYTES + 1), kZodErrorTooLarge);
    EXPECT_EQ(cd->SendSignalData(s.controlled, nullptr, 1), kZodErrorInvalidArgument);
    EXPECT_EQ(cd->SendSignalData(s.controlled, "x", -1), kZodErrorInvalidArgument);
    EXPECT_EQ(cd->GetEncodeCapability(nullptr), kZodErrorInvalidArgument);
    StreamerSessionStartInfo bad{};
    bad.optionsLength = -1;
    EXPECT_EQ(cr->StartSession(s.controller, &bad), kZodErrorInvalidArgument) << "options of length -1";
    StreamerSessionStartInfo badSource{};
    badSource.sourceIdLength = -1;
    EXPECT_EQ(cr->StartSession(s.controller, &badSource), kZodErrorInvalidArgument) << "a source id of length -1";
    StreamerSessionStartInfo noOptions{};
    noOptions.optionsLength = 4;
    EXPECT_EQ(cr->StartSession(s.controller, &noOptions), kZodErrorInvalidArgument) << "a length with no options";
    noOptions.optionsLength = 0;
    EXPECT_EQ(cr->StartSession(s.controller, &noOptions), kZodErrorBusy) << "no options need no bytes";
    const std::string pastLargest(ZODIZAZUVOV_MAX_PAYLOAD_BYTES + 1, 'o');
    bad.options = pastLargest.data();
    bad.optionsLength = ZODIZAZUVOV_MAX_PAYLOAD_BYTES + 1;
    EXPECT_EQ(cr->StartSession(s.controller, &bad), kZodErrorInvalidArgument) << "options past the largest payload";
    StreamerSessionStartInfo largestOptions{};
    largestOptions.options = pastLargest.data();
    largestOptions.optionsLength = ZODIZAZUVOV_MAX_PAYLOAD_BYTES;
    EXPECT_EQ(cr->StartSession(s.controller, &largestOptions), kZodErrorBusy)
        << "the largest options pass the checks and meet the session that is up";
    EXPECT_EQ(cd->StartAudioRender(s.controlled, nullptr), kZodErrorInvalidArgument) << "a start needs its parameters";
    EXPECT_EQ(cr->StartSession(s.controller, nullptr), kZodErrorInvalidArgument);
    // A render names a track from 0 on; a window that is no render
    // window is recorded and painted into by no one.
    for (const int track : {-1, 0}) {
        const StreamerVideoRenderInfo render{nullptr, track, 0};
        EXPECT_EQ(cr->VideoRenderStart(s.controller, &render), track < 0 ? kZodErrorInvalidArgument : 0) << track;
    }
    EXPECT_EQ(cr->VideoRenderStart(s.controller, nullptr), kZodErrorInvalidArgument);
    const char* version = nullptr;
    int length = 32;
    ASSERT_EQ(cr->GetVersion(&version, &length), 0);
    EXPECT_GT(length, 0);
    // A room names at most 64 signalling servers.
    EXPECT_EQ(createRoom(cd, "many", relay.address(), 65), 0u);
    EXPECT_EQ(createRoom(cd, "none", relay.address(), 0), 0u);
    const SessionHandle_t most = createRoom(cd, "many", relay.address(), 64);
    EXPECT_NE(most, 0u);
    EXPECT_EQ(cd->DestroyRoom(most), 0);
    EXPECT_EQ(cd->DestroyRoom(s.controlled), 0);
    EXPECT_EQ(cd->DestroyRoom(s.controlled), kZodErrorInvalidHandle);
    cr->Release();
    cd->Finalize();
}

// Every entry that names a room answers for a handle it does not know: not
// initialised before Initialize, an invalid handle after it; entries whose
// parameters are missing refuse them first. A room it knows takes each.
TEST_F(EngineLifecycle, EveryRoomEntryTellsAnUnknownHandleFromAnEngineNotInitialised) {
    InProcessRelay relay;
    auto* cd = ExchangeControlledInterface(&kControlledCallbacks);
    auto* cr = ExchangeControllerInterface(&kControllerCallbacks);
    const StreamerVideoCaptureParam video{};
    const StreamerAudioCaptureParam audio{};
    const StreamerAudioRenderParam speaker{0, 1.0f};
    const StreamerIceConfig ice{1};
    const StreamerVideoRenderInfo render{nullptr, 0, 0};
    const StreamerAudioRenderInfo play{0, 1.0f};
    const StreamerAudioCaptureInfo mic{};
    const StreamerRelayModeInfo relayMode{1};
    const StreamerSessionStartInfo start{};
    struct Entry {
        const char* name;
        std::function<int(SessionHandle_t)> call;
        bool needsSession;  // sends to the peer: a room without one is not connected
    };
    const std::vector<Entry> controlled = {
        {"DestroyRoom", [&](SessionHandle_t h) { return cd->DestroyRoom(h); }, false},
        {"StartVideoCapture", [&](SessionHandle_t h) { return cd->StartVideoCapture(h, &video); }, false},
        {"StartAudioCapture", [&](SessionHandle_t h) { return cd->StartAudioCapture(h, &audio); }, false},
        {"StopVideoCapture", [&](SessionHandle_t h) { return cd->StopVideoCapture(h, 0); }, false},
        {"StopAudioCapture", [&](SessionHandle_t h) { return cd->StopAudioCapture(h, 0); }, false},
        {"SendControlData", [&](SessionHandle_t h) { return cd->SendControlData(h, "x", 1); }, true},
        {"SendTextData", [&](SessionHandle_t h) { return cd->SendTextData(h, "x", 1); }, true},
        {"SendBinaryData", [&](SessionHandle_t h) { return cd->SendBinaryData(h, "x", 1); }, true},
        {"SendFileData", [&](SessionHandle_t h) { return cd->SendFileData(h, "x", 1); }, true},
        {"ClearRoom", [&](SessionHandle_t h) { return cd->ClearRoom(h); }, false},
        {"RequestStatistics", [&](SessionHandle_t h) { return cd->RequestStatistics(h); }, false},
        {"SendSignalData", [&](SessionHandle_t h) { return cd->SendSignalData(h, "x", 1); }, true},
        {"UpdateIceConfig", [&](SessionHandle_t h) { return cd->UpdateIceConfig(h, &ice); }, false},
        {"StartAudioRender", [&](SessionHandle_t h) { return cd->StartAudioRender(h, &speaker); }, false},
        {"StopAudioRender", [&](SessionHandle_t h) { return cd->StopAudioRender(h, 0); }, false},
    };
    const std::vector<Entry> controller = {
        {"ExitRoom", [&](SessionHandle_t h) { return cr->ExitRoom(h); }, false},
        {"StartSession", [&](SessionHandle_t h) { return cr->StartSession(h, &start); }, true},
        {"StopSession", [&](SessionHandle_t h) { return cr->StopSession(h); }, false},
        {"VideoRenderStart", [&](SessionHandle_t h) { return cr->VideoRenderStart(h, &render); }, false},
        {"AudioRenderStart", [&](SessionHandle_t h) { return cr->AudioRenderStart(h, &play); }, false},
        {"VideoRenderStop", [&](SessionHandle_t h) { return cr->VideoRenderStop(h, 0); }, false},
        {"AudioRenderStop", [&](SessionHandle_t h) { return cr->AudioRenderStop(h, 0); }, false},
        {"SendControlData", [&](SessionHandle_t h) { return cr->SendControlData(h, "x", 1); }, true},
        {"SendTextData", [&](SessionHandle_t h) { return cr->SendTextData(h, "x", 1); }, true},
        {"SendBinaryData", [&](SessionHandle_t h) { return cr->SendBinaryData(h, "x", 1); }, true},
        {"SendCustomData", [&](SessionHandle_t h) { return cr->SendCustomData(h, "x", 1); }, true},
        {"QueryQosStats", [&](SessionHandle_t h) { return cr->QueryQosStats(h); }, false},
        {"SetRelayMode", [&](SessionHandle_t h) { return cr->SetRelayMode(h, &relayMode); }, false},
        {"AudioCaptureStart", [&](SessionHandle_t h) { return cr->AudioCaptureStart(h, &mic); }, false},
        {"AudioCaptureStop", [&](SessionHandle_t h) { return cr->AudioCaptureStop(h, 0); }, false},
    };
    constexpr SessionHandle_t kUnknown = 4242;
    for (const auto* side : {&controlled, &controller}) {
        for (const Entry& entry : *side) {
            EXPECT_EQ(entry.call(kUnknown), kZodErrorNotInitialized) << entry.name << " before Initialize";
        }
    }
    EXPECT_EQ(cd->HealthProbe(), kZodErrorNotInitialized);
    StreamerEncodeCapability capability{};
    EXPECT_EQ(cd->GetEncodeCapability(&capability), kZodErrorNotInitialized);
    StreamerText decodeBeforeInit{};
    cr->QueryDecodeCapability(&decodeBeforeInit);
    EXPECT_EQ(decodeBeforeInit.data, nullptr) << "no decode capability before Init";
    EXPECT_EQ(decodeBeforeInit.length, 0);
    ASSERT_EQ(cd->Initialize("", "streamer-config.json", "entries"), 0);
    ASSERT_EQ(cr->Init("", "streamer-config.json", "entries"), 0);
    EXPECT_EQ(cd->HealthProbe(), 0);
    for (const auto* side : {&controlled, &controller}) {
        for (const Entry& entry : *side) {
            EXPECT_EQ(entry.call(kUnknown), kZodErrorInvalidHandle) << entry.name << " of an unknown handle";
        }
    }
    // A failure rule for an entry's own name, on its own side, is what it answers.
    for (const auto& [prefix, side] : {std::pair{"controlled.", &controlled}, std::pair{"controller.", &controller}}) {
        for (const Entry& entry : *side) {
            ASSERT_EQ(ZodizazuvovTestCommand((std::string("fail ") + prefix + entry.name + " 77 times 1").c_str()), 0);
            EXPECT_EQ(entry.call(kUnknown), 77) << prefix << entry.name << " under its failure rule";
            EXPECT_EQ(entry.call(kUnknown), kZodErrorInvalidHandle) << prefix << entry.name << " once the rule is spent";
        }
    }
    const std::pair<const char*, int> missing[] = {
        {"StartVideoCapture", cd->StartVideoCapture(kUnknown, nullptr)},
        {"StartAudioCapture", cd->StartAudioCapture(kUnknown, nullptr)},
        {"UpdateIceConfig", cd->UpdateIceConfig(kUnknown, nullptr)},
        {"StartAudioRender", cd->StartAudioRender(kUnknown, nullptr)},
        {"VideoRenderStart", cr->VideoRenderStart(kUnknown, nullptr)},
        {"AudioRenderStart", cr->AudioRenderStart(kUnknown, nullptr)},
        {"SetRelayMode", cr->SetRelayMode(kUnknown, nullptr)},
        {"AudioCaptureStart", cr->AudioCaptureStart(kUnknown, nullptr)},
    };
    for (const auto& [name, result] : missing) EXPECT_EQ(result, kZodErrorInvalidArgument) << name << " without parameters";

    // Rooms the engines know, with no peer joined: the entries that only
    // record take them, the senders find no one to send to.
    const SessionHandle_t room = createRoom(cd, "entries-room", relay.address());
    const SessionHandle_t loggedIn = login(cr, "entries-elsewhere", relay.address());
    ASSERT_NE(room, 0u);
    ASSERT_NE(loggedIn, 0u);
    for (const auto& [side, handle] : {std::pair{&controlled, room}, std::pair{&controller, loggedIn}}) {
        for (const Entry& entry : *side) {
            const std::string name = entry.name;
            if (name == "DestroyRoom" || name == "ExitRoom" || name == "ClearRoom") continue;  // tried last
            if (name == "SendSignalData") continue;  // needs no session: taken once the room is joined
            EXPECT_EQ(entry.call(handle), entry.needsSession ? kZodErrorNotConnected : 0) << name << " of a known room";
        }
    }
    EXPECT_EQ(cd->ClearRoom(room), 0);
    EXPECT_EQ(cd->DestroyRoom(room), 0);
    EXPECT_EQ(cr->ExitRoom(loggedIn), 0);
    cr->Release();
    cd->Finalize();
}

// A capability text handed out stays readable while the program queries
// again (possibly from another thread) and copies it only afterwards.
TEST_F(EngineLifecycle, CapabilityTextsStayValidAcrossQueries) {
    auto* cd = ExchangeControlledInterface(&kControlledCallbacks);
    auto* cr = ExchangeControllerInterface(&kControllerCallbacks);
    ASSERT_EQ(cd->Initialize("", "", "caps"), 0);
    ASSERT_EQ(cr->Init("", "", "caps"), 0);
    StreamerEncodeCapability encode{};
    ASSERT_EQ(cd->GetEncodeCapability(&encode), 0);
    StreamerText decode{};
    cr->QueryDecodeCapability(&decode);
    ASSERT_TRUE(encode.data && decode.data);

    ASSERT_EQ(ZodizazuvovTestCommand("malformed capability times 2"), 0);
    StreamerEncodeCapability cutEncode{};
    ASSERT_EQ(cd->GetEncodeCapability(&cutEncode), 0);
    StreamerText cutDecode{};
    cr->QueryDecodeCapability(&cutDecode);
    EXPECT_FALSE(nlohmann::json::accept(std::string(cutEncode.data, cutEncode.length)));
    EXPECT_FALSE(nlohmann::json::accept(std::string(cutDecode.data, cutDecode.length)));

    const auto first = nlohmann::json::parse(std::string(encode.data, encode.length));
    EXPECT_TRUE(first.contains("h264") && first.contains("h265"));
    const auto firstDecode = nlohmann::json::parse(std::string(decode.data, decode.length));
    EXPECT_TRUE(firstDecode.contains("H264"));
    cr->Release();
    cd->Finalize();
}

// A program may finalise from inside a callback: nothing more is raised, and
// the engine can be initialised again afterwards.
StreamerControlledInterface* g_finalizingTable = nullptr;
std::atomic<int> g_afterInnerFinalize{0};
std::atomic<bool> g_innerFinalized{false};
void finalizingPeer(SessionHandle_t, PeerConnectionState state) {
    if (state == kPeerConnected && !g_innerFinalized) {
        g_finalizingTable->Finalize();
        g_innerFinalized = true;
    } else if (g_innerFinalized) {
        ++g_afterInnerFinalize;
    }
}
void countAfterFinalize(SessionHandle_t, const char*, int) {
    if (g_innerFinalized) ++g_afterInnerFinalize;
}
void countNewControl(SessionHandle_t, NewControlInfo*) {
    if (g_innerFinalized) ++g_afterInnerFinalize;
}

TEST_F(EngineLifecycle, FinalizeFromInsideACallbackEndsTheCallbacks) {
    InProcessRelay relay;
    const StreamerControlledCallbacks finalizing = {countAfterFinalize, countAfterFinalize, countAfterFinalize,
                                                    countAfterFinalize, cdRoom, cdAny, cdAny, nullptr, nullptr,
                                                    nullptr, countNewControl, finalizingPeer, cdCode, nullptr,
                                                    countAfterFinalize};
    g_finalizingTable = ExchangeControlledInterface(&finalizing);
    auto* cr = ExchangeControllerInterface(&kControllerCallbacks);
    ASSERT_EQ(g_finalizingTable->Initialize("", "", "inner"), 0);
    ASSERT_EQ(cr->Init("", "", "inner"), 0);
    const auto room = createRoom(g_finalizingTable, "inner", relay.address());
    ASSERT_TRUE(g_cd.waitFor("room " + std::to_string(room) + " 2"));
    const auto handle = login(cr, "inner", relay.address());
    ASSERT_TRUE(g_cr.waitFor("room " + std::to_string(handle) + " 2"));
    StreamerSessionStartInfo start{};
    ASSERT_EQ(cr->StartSession(handle, &start), 0);
    ASSERT_TRUE(g_cr.waitFor("peer " + std::to_string(handle) + " 5"));
    ASSERT_TRUE(waitUntil([] { return g_innerFinalized.load(); }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(g_afterInnerFinalize, 0) << "no new-control or channel callback after the inner finalise";

    // Bound again with the ordinary table, the engine works as before.
    auto* cd = ExchangeControlledInterface(&kControlledCallbacks);
    ASSERT_EQ(cd->Initialize("", "", "again"), 0);
    cr->Release();
    ASSERT_EQ(cr->Init("", "", "again"), 0);
    connect(cd, cr, relay.address(), "again");
    cr->Release();
    cd->Finalize();
}

// A callback that finalises and at once initialises the engine again: the
// rest of the old engine's queued callbacks (new control, channel opens) must
// not reach the new one.
std::atomic<int> g_reinitCalls{0};
std::atomic<bool> g_reinitDone{false};
void reinitPeer(SessionHandle_t, PeerConnectionState state) {
    if (g_reinitDone) {
        ++g_reinitCalls;
    } else if (state == kPeerNew) {
        g_finalizingTable->Finalize();
        g_finalizingTable->Initialize("", "", "reinit");
        g_reinitDone = true;
    }
}
void reinitCount(SessionHandle_t, const char*, int) {
    if (g_reinitDone) ++g_reinitCalls;
}
void reinitNewControl(SessionHandle_t, NewControlInfo*) {
    if (g_reinitDone) ++g_reinitCalls;
}

void resetLifecycleRecorders() {
    g_cd.reset();
    g_cr.reset();
    g_finalizingTable = nullptr;
    g_afterInnerFinalize = 0;
    g_innerFinalized = false;
    g_reinitCalls = 0;
    g_reinitDone = false;
}

TEST_F(EngineLifecycle, ReinitialisingInsideACallbackDropsTheOldEnginesCallbacks) {
    InProcessRelay relay;
    const StreamerControlledCallbacks reinit = {reinitCount, reinitCount, reinitCount, reinitCount, cdRoom,
                                                cdAny,       cdAny,       nullptr,     nullptr,     nullptr,
                                                reinitNewControl, reinitPeer, cdCode, nullptr, reinitCount};
    g_finalizingTable = ExchangeControlledInterface(&reinit);
    auto* cr = ExchangeControllerInterface(&kControllerCallbacks);
    ASSERT_EQ(g_finalizingTable->Initialize("", "", "reinit"), 0);
    ASSERT_EQ(cr->Init("", "", "reinit"), 0);
    const auto room = createRoom(g_finalizingTable, "reinit", relay.address());
    ASSERT_TRUE(g_cd.waitFor("room " + std::to_string(room) + " 2"));
    const auto handle = login(cr, "reinit", relay.address());
    ASSERT_TRUE(g_cr.waitFor("room " + std::to_string(handle) + " 2"));
    StreamerSessionStartInfo start{};
    ASSERT_EQ(cr->StartSession(handle, &start), 0);
    ASSERT_TRUE(waitUntil([] { return g_reinitDone.load(); }));
    // Give a wrongly delivered queue time to run out; nothing may arrive.
    ASSERT_TRUE(g_cr.waitFor("peer " + std::to_string(handle) + " 5"));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(g_reinitCalls, 0) << "peer states, new control or channel opens of the finalised engine";
    EXPECT_EQ(g_finalizingTable->HealthProbe(), 0) << "the new engine is up";
    cr->Release();
    g_finalizingTable->Finalize();
}

// Fast controller cycles on one room (stop, exit, release, init, login): the
// controller that left never makes the room look busy.
TEST_F(EngineLifecycle, AControllerThatLeftNeverMakesTheRoomBusy) {
    InProcessRelay relay;
    auto* cd = ExchangeControlledInterface(&kControlledCallbacks);
    auto* cr = ExchangeControllerInterface(&kControllerCallbacks);
    ASSERT_EQ(cd->Initialize("", "", "cycles"), 0);
    const auto room = createRoom(cd, "cycles", relay.address());
    ASSERT_TRUE(g_cd.waitFor("room " + std::to_string(room) + " 2"));
    for (int cycle = 0; cycle < 40; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        ASSERT_EQ(cr->Init("", "", "cycles"), 0);
        const auto handle = login(cr, "cycles", relay.address());
        ASSERT_NE(handle, 0u);
        ASSERT_EQ(loginOutcome(handle), kControllerRoomLogined) << "the login was refused";
        if (cycle % 2 == 0) {
            StreamerSessionStartInfo start{};
            ASSERT_EQ(cr->StartSession(handle, &start), 0);
            ASSERT_TRUE(g_cr.waitFor("peer " + std::to_string(handle) + " 5"));
            cr->StopSession(handle);
        }
        cr->ExitRoom(handle);
        if (cycle % 3 != 0) cr->Release();
    }
    cr->Release();
    cd->Finalize();
}

// A second controller is not let in while the first holds the room: its
// login is asked again within its connect budget, so a controller that just
// left (whose end the relay has not yet seen) never makes it fail, and one
// that stays makes it fail once the budget is spent.
TEST_F(EngineLifecycle, ARoomTakesOneControllerAtATime) {
    InProcessRelay relay;
    const auto logDir = std::filesystem::temp_directory_path() / ("zod-busy-" + std::to_string(::getpid()));
    std::filesystem::create_directories(logDir);
    auto* cd = ExchangeControlledInterface(&kControlledCallbacks);
    auto* cr = ExchangeControllerInterface(&kControllerCallbacks);
    ASSERT_EQ(cd->Initialize("", "", "busy"), 0);
    ASSERT_EQ(cr->Init(logDir.c_str(), "", "busy"), 0);
    const auto s = connect(cd, cr, relay.address(), "busy-room");
    const auto waiting = login(cr, "busy-room", relay.address());
    ASSERT_NE(waiting, 0u);
    const auto logFile = logDir / "zodizazuvov_controller_busy.log";
    const std::string refused = "room_state handle=" + std::to_string(waiting) + " state=busy_retrying";
    const std::string failed = "room " + std::to_string(waiting) + " " + std::to_string(kControllerRoomFailed);
    ASSERT_TRUE(waitUntil([&] {
        std::ifstream in(logFile);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return text.find(refused) != std::string::npos || g_cr.waitFor(failed, 0ms);
    })) << "the relay never refused the second login";
    ASSERT_FALSE(g_cr.waitFor(failed, 0ms)) << "a room held for now failed the login at once";
    EXPECT_EQ(cr->SendTextData(s.controller, "still", 5), 0) << "the first controller keeps its session";
    cr->ExitRoom(s.controller);
    EXPECT_EQ(loginOutcome(waiting), kControllerRoomLogined) << "the login was not asked again once the room was free";

    const auto refusedForGood = login(cr, "busy-room", relay.address(), 300);
    ASSERT_NE(refusedForGood, 0u);
    EXPECT_EQ(loginOutcome(refusedForGood), kControllerRoomFailed);
    StreamerSessionStartInfo start{};
    ASSERT_EQ(cr->StartSession(waiting, &start), 0);
    EXPECT_TRUE(g_cr.waitFor("peer " + std::to_string(waiting) + " 5")) << "the holder keeps its room";
    cr->Release();
    cd->Finalize();
    std::filesystem::remove_all(logDir);
}

// Each side logs to a file named by its side and the suffix it was given,
// in a log folder it makes when there is none, and says whether its
// configuration was there to read.
TEST_F(EngineLifecycle, EachSideLogsUnderItsOwnNameAndTellsWhetherItsConfigIsThere) {
    orvo_test::TempDir dir("zod-logs-");
    const auto config = dir.writeFile("streamer-config.json", "{}");
    const auto logDir = dir / "not-made-yet";
    auto* cd = ExchangeControlledInterface(&kControlledCallbacks);
    auto* cr = ExchangeControllerInterface(&kControllerCallbacks);
    ASSERT_EQ(cd->Initialize(logDir.c_str(), config.c_str(), ""), 0);
    ASSERT_EQ(cr->Init(logDir.c_str(), (dir / "missing.json").c_str(), "s1"), 0);
    cd->Finalize();
    cr->Release();
    const auto text = [&](const std::string& name) { return orvo_test::readFile(logDir / name); };
    const std::string controlled = text("zodizazuvov_controlled.log");
    const std::string controller = text("zodizazuvov_controller_s1.log");
    EXPECT_NE(controlled.find("engine_initialize result=success side=controlled config_present=1"), std::string::npos)
        << controlled;
    EXPECT_NE(controller.find("engine_initialize result=success side=controller config_present=0"), std::string::npos)
        << controller;
    for (const std::string* log : {&controlled, &controller}) {
        EXPECT_NE(log->find("engine_finalize result=success"), std::string::npos) << *log;
    }
}

// A relay that was restarted knows a room only once its controlled side has
// joined it again, which may come seconds after a controller's login: the
// login is asked again within its connect budget, and fails once the budget
// is spent with no room made.
TEST_F(EngineLifecycle, ALoginBeforeItsRoomExistsWaitsForTheRoomWithinTheBudget) {
    InProcessRelay relay;
    const auto logDir = std::filesystem::temp_directory_path() / ("zod-noroom-" + std::to_string(::getpid()));
    std::filesystem::create_directories(logDir);
    auto* cd = ExchangeControlledInterface(&kControlledCallbacks);
    auto* cr = ExchangeControllerInterface(&kControllerCallbacks);
    ASSERT_EQ(cd->Initialize("", "", "noroom"), 0);
    ASSERT_EQ(cr->Init(logDir.c_str(), "", "noroom"), 0);
    const auto early = login(cr, "late-room", relay.address());
    ASSERT_NE(early, 0u);
    const auto logFile = logDir / "zodizazuvov_controller_noroom.log";
    const auto logged = [&](const std::string& text) {
        std::ifstream in(logFile);
        const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return all.find(text) != std::string::npos;
    };
    const std::string retrying = "room_state handle=" + std::to_string(early) + " state=no_room_retrying";
    const std::string failed = "room " + std::to_string(early) + " " + std::to_string(kControllerRoomFailed);
    ASSERT_TRUE(waitUntil([&] { return logged(retrying) || g_cr.waitFor(failed, 0ms); }))
        << "the relay never refused the early login";
    ASSERT_FALSE(g_cr.waitFor(failed, 0ms)) << "a room not made yet failed the login at once";
    const auto room = createRoom(cd, "late-room", relay.address());
    ASSERT_TRUE(g_cd.waitFor("room " + std::to_string(room) + " 2"));
    EXPECT_EQ(loginOutcome(early), kControllerRoomLogined) << "the login was not asked again once the room was made";
    StreamerSessionStartInfo start{};
    ASSERT_EQ(cr->StartSession(early, &start), 0);
    EXPECT_TRUE(g_cr.waitFor("peer " + std::to_string(early) + " 5")) << "the session starts in the late room";

    const auto never = login(cr, "no-such-room", relay.address(), 300);
    ASSERT_NE(never, 0u);
    EXPECT_EQ(loginOutcome(never), kControllerRoomFailed) << "a room never made fails the login once the budget ends";
    cr->Release();
    cd->Finalize();
    std::filesystem::remove_all(logDir);
}

// A relay in the test's hands that answers each login as the test says.
class ScriptedRelay {
public:
    ScriptedRelay() { listenFd_ = zodizazuvov::net::listenOn({"127.0.0.1", 0}, &port_); }
    ~ScriptedRelay() {
        for (int fd : accepted_) ::close(fd);
        if (listenFd_ >= 0) ::close(listenFd_);
    }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    // Waits up to `timeoutMs` for the next connection and reads its first
    // frame: true when it is of type `expected`.
    bool acceptLogin(int timeoutMs, zodizazuvov::wire::FrameType expected = zodizazuvov::wire::FrameType::kLogin) {
        pollfd p{listenFd_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) != 1) return false;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return false;
        accepted_.push_back(fd);
        std::string bytes;
        zodizazuvov::wire::FrameView frame{};
        while (zodizazuvov::wire::parseFrame(bytes, frame) == zodizazuvov::wire::ParseStatus::kNeedMore) {
            char chunk[256];
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) return false;
            bytes.append(chunk, static_cast<std::size_t>(n));
        }
        return frame.type == expected;
    }
    bool answer(zodizazuvov::wire::FrameType type, const std::string& payload) {
        const std::string frame = zodizazuvov::wire::makeFrame(type, payload);
        return ::send(accepted_.back(), frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size());
    }
    // The types of the frames the last connection sends until it closes
    // (or `timeoutMs` passes without a byte).
    std::vector<zodizazuvov::wire::FrameType> framesUntilClosed(int timeoutMs) {
        std::vector<zodizazuvov::wire::FrameType> types;
        std::string bytes;
        for (;;) {
            zodizazuvov::wire::FrameView frame{};
            while (zodizazuvov::wire::parseFrame(bytes, frame) == zodizazuvov::wire::ParseStatus::kFrame) {
                types.push_back(frame.type);
                bytes.erase(0, frame.frameBytes);
            }
            pollfd p{accepted_.back(), POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) != 1) return types;
            char chunk[256];
            const ssize_t n = ::recv(accepted_.back(), chunk, sizeof chunk, 0);
            if (n <= 0) return types;
            bytes.append(chunk, static_cast<std::size_t>(n));
        }
    }

private:
    int listenFd_ = -1;
    std::uint16_t port_ = 0;
    std::vector<int> accepted_;
};

// A login the relay refuses because the room is busy or not there yet is
// asked again; any other refusal fails the room at once. A room not yet
// logged in to starts no session and hears no signalling push.
TEST_F(EngineLifecycle, OnlyABusyOrMissingRoomIsAskedForAgain) {
    std::signal(SIGPIPE, SIG_IGN);
    using zodizazuvov::wire::FrameType;
    auto* cr = ExchangeControllerInterface(&kControllerCallbacks);
    ASSERT_EQ(cr->Init("", "", "refusals"), 0);
    struct Case {
        const char* reason;
        bool askedAgain;
    };
    for (const Case& c : {Case{"room_busy", true}, Case{"no_room", true}, Case{"banned", false}, Case{"", false}}) {
        SCOPED_TRACE(c.reason);
        ScriptedRelay relay;
        const auto handle = login(cr, "refused-room", relay.address(), 20000);
        ASSERT_NE(handle, 0u);
        ASSERT_TRUE(relay.acceptLogin(5000));
        StreamerSessionStartInfo start{};
        EXPECT_EQ(cr->StartSession(handle, &start), kZodErrorNotConnected) << "before the login is answered";
        const auto pushTo = [&](const std::string& text) {
            return ZodizazuvovTestCommand(("push controller handle " + std::to_string(handle) + " " + text).c_str());
        };
        const auto pushed = [&](const std::string& text, std::chrono::milliseconds timeout) {
            return g_cr.waitFor("push " + std::to_string(handle) + " " + text, timeout);
        };
        ASSERT_EQ(pushTo("early"), 0);
        ASSERT_TRUE(relay.answer(FrameType::kLoginFailed, c.reason));
        if (c.askedAgain) {
            ASSERT_TRUE(relay.acceptLogin(5000)) << "the login was not asked again";
            ASSERT_TRUE(relay.answer(FrameType::kLoginOk, {}));
            EXPECT_EQ(loginOutcome(handle), kControllerRoomLogined);
            ASSERT_EQ(pushTo("late"), 0);
            EXPECT_TRUE(pushed("late", 5s)) << "a push to the logged-in room was lost";
            // Pushes are handled in turn: the early one would have come first.
            EXPECT_FALSE(pushed("early", 0ms)) << "a push reached the room before its login was answered";
        } else {
            EXPECT_EQ(loginOutcome(handle), kControllerRoomFailed);
            EXPECT_FALSE(relay.acceptLogin(0)) << "a refused login was asked again";
        }
        cr->ExitRoom(handle);
    }
    cr->Release();
}

// A busy room is asked again only when the next ask still falls within the
// login's budget: a pause that would end past it fails the login at once.
TEST_F(EngineLifecycle, ABusyRoomWhoseNextAskFallsPastTheBudgetFailsAtOnce) {
    std::signal(SIGPIPE, SIG_IGN);
    auto* cr = ExchangeControllerInterface(&kControllerCallbacks);
    ASSERT_EQ(cr->Init("", "", "late-retry"), 0);
    ScriptedRelay relay;
    const auto handle = login(cr, "busy-room", relay.address(), 2000, 600000);
    ASSERT_NE(handle, 0u);
    ASSERT_TRUE(relay.acceptLogin(5000));
    ASSERT_TRUE(relay.answer(zodizazuvov::wire::FrameType::kLoginFailed, "room_busy"));
    EXPECT_EQ(loginOutcome(handle), kControllerRoomFailed);
    cr->ExitRoom(handle);
    cr->Release();
}

// A room the relay refuses to create is lost: the program hears so, and the
// handle is gone.
TEST_F(EngineLifecycle, ARoomTheRelayRefusesToCreateIsLost) {
    std::signal(SIGPIPE, SIG_IGN);
    using zodizazuvov::wire::FrameType;
    auto* cd = ExchangeControlledInterface(&kControlledCallbacks);
    ASSERT_EQ(cd->Initialize("", "", "refused"), 0);
    ScriptedRelay relay;
    const auto room = createRoom(cd, "refused-room", relay.address());
    ASSERT_NE(room, 0u);
    ASSERT_TRUE(relay.acceptLogin(5000, FrameType::kCreateRoom));
    ASSERT_TRUE(relay.answer(FrameType::kRoomError, "already_joined"));
    EXPECT_TRUE(g_cd.waitFor("room " + std::to_string(room) + " " + std::to_string(kControlledRoomLost)));
    EXPECT_EQ(cd->DestroyRoom(room), kZodErrorInvalidHandle);
    cd->Finalize();
}

// A relay that cannot be reached within the budget ends the attempt on
// either side: the program hears the relay is unreachable, then that the
// room is lost (or the login failed), and the handle is gone. A name too
// long for a query fails before any packet; a bound port that does not
// listen refuses at once.
TEST_F(EngineLifecycle, ARelayNeverReachedWithinTheBudgetEndsTheRoomOnEitherSide) {
    const int refusing = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(refusing, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(refusing, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string unresolvable = std::string(300, 'a') + ":80";
    const std::string refused = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    auto* cd = ExchangeControlledInterface(&kControlledCallbacks);
    auto* cr = ExchangeControllerInterface(&kControllerCallbacks);
    ASSERT_EQ(cd->Initialize("", "", "unreachable"), 0);
    ASSERT_EQ(cr->Init("", "", "unreachable"), 0);
    for (const std::string& server : {unresolvable, refused}) {
        SCOPED_TRACE(server);
        g_cd.clear();
        g_cr.clear();
        char* servers[1] = {const_cast<char*>(server.c_str())};
        int32_t lengths[1] = {static_cast<int32_t>(server.size())};
        StreamerRoomConfig config{};
        config.token = const_cast<char*>("never-reached");
        config.tokenLength = 13;
        config.signalServers = servers;
        config.signalServerLengths = lengths;
        config.signalServerCount = 1;
        config.wsConnectTimeoutMs = 300;
        config.retryDeltaMs = 50;
        const auto room = cd->CreateRoom(&config);
        ASSERT_NE(room, 0u);
        EXPECT_TRUE(g_cd.waitFor("room " + std::to_string(room) + " " + std::to_string(kControlledRoomLost)));
        EXPECT_TRUE(g_cd.waitFor("code", 0ms));
        EXPECT_EQ(cd->DestroyRoom(room), kZodErrorInvalidHandle);

        const auto handle = login(cr, "never-reached", server, 300, 50);
        ASSERT_NE(handle, 0u);
        EXPECT_EQ(loginOutcome(handle), kControllerRoomFailed);
        EXPECT_TRUE(g_cr.waitFor("code", 0ms));
        EXPECT_FALSE(g_cr.waitFor("room " + std::to_string(handle) + " " + std::to_string(kControllerRoomLogined), 0ms));
    }
    cr->Release();
    cd->Finalize();
    ::close(refusing);
}

// A room is cleared on the relay only once the relay has made it: a clear
// asked for before that sends nothing, one after it sends one frame.
TEST_F(EngineLifecycle, ARoomIsClearedOnTheRelayOnlyOnceItIsMade) {
    std::signal(SIGPIPE, SIG_IGN);
    using zodizazuvov::wire::FrameType;
    auto* cd = ExchangeControlledInterface(&kControlledCallbacks);
    ASSERT_EQ(cd->Initialize("", "", "cleared"), 0);
    ScriptedRelay relay;
    const auto room = createRoom(cd, "cleared-room", relay.address());
    ASSERT_NE(room, 0u);
    ASSERT_TRUE(relay.acceptLogin(5000, FrameType::kCreateRoom));
    EXPECT_EQ(cd->ClearRoom(room), 0) << "connected, the room not made yet";
    ASSERT_TRUE(relay.answer(FrameType::kRoomCreated, {}));
    ASSERT_TRUE(g_cd.waitFor("room " + std::to_string(room) + " " + std::to_string(kControlledRoomCreated)));
    EXPECT_EQ(cd->ClearRoom(room), 0);
    EXPECT_EQ(cd->DestroyRoom(room), 0);
    EXPECT_EQ(relay.framesUntilClosed(5000), std::vector<FrameType>{FrameType::kClearRoom});
    cd->Finalize();
}

// For the tests that play a peer or a relay client by hand: SIGPIPE is
// ignored before anything connects, since such a peer may close at any time,
// and the relay starts on first use (tests with a room of their own bring
// their own relay).
class RawPeerTest : public ::testing::Test {
protected:
    RawPeerTest() { std::signal(SIGPIPE, SIG_IGN); }
    InProcessRelay& relay() {
        if (!relay_) relay_.emplace();
        return *relay_;
    }

private:
    std::optional<InProcessRelay> relay_;
};

class EngineRelay : public RawPeerTest {};

// The relay drops a connection that sends garbage and keeps serving the rest.
TEST_F(EngineRelay, DropsAConnectionThatBreaksTheFramingAndServesTheOthers) {
    const auto endpoint = *zodizazuvov::net::parseEndpoint(relay().address());
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"zero length", std::string("\x00\x00\x00\x00", 4)},
        {"oversized", std::string("\xff\xff\xff\xff\x03", 5)},
        {"unknown type", zodizazuvov::wire::makeFrame(static_cast<zodizazuvov::wire::FrameType>(99), "x")},
    };
    for (const auto& c : cases) {
        const int fd = zodizazuvov::net::startConnect(endpoint);
        ASSERT_GE(fd, 0);
        pollfd p{fd, POLLOUT, 0};
        ASSERT_EQ(::poll(&p, 1, 5000), 1);
        int flags = ::fcntl(fd, F_GETFL);
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        ASSERT_EQ(::send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(c.bytes.size()));
        timeval timeout{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        char byte;
        EXPECT_EQ(::recv(fd, &byte, 1, 0), 0) << c.name << ": the relay closes the connection";
        ::close(fd);
    }
    auto* cd = ExchangeControlledInterface(&kControlledCallbacks);
    auto* cr = ExchangeControllerInterface(&kControllerCallbacks);
    ASSERT_EQ(cd->Initialize("", "", "garbage"), 0);
    ASSERT_EQ(cr->Init("", "", "garbage"), 0);
    const auto s = connect(cd, cr, relay().address(), "after-garbage");
    EXPECT_EQ(cr->SendTextData(s.controller, "ok", 2), 0);
    cr->Release();
    cd->Finalize();
}

TEST(EngineRenderSurface, FollowsInitStateDeinitOrder) {
    int fakeDisplay = 0;
    LinuxWindow window{};
    window.kind = 1;
    window.display = &fakeDisplay;
    window.windowId = 0x2a00001;
    window.width = 152;
    window.height = 77;
    window.scaleX = window.scaleY = 1.f;
    const LinuxWindowSize size{10, 20};
    const LinuxWindowTransform good{1.5f, 1.5f, 3.f, -2.f, {}};
    const LinuxWindowTransform zeroScale{0.f, 1.f, 0.f, 0.f, {}};
    const LinuxWindowTransform notFinite{1.f, 1.f, 1.f / 0.f, 0.f, {}};

    EXPECT_EQ(LinuxWindowSetState(&window, &size, nullptr), kZodErrorInvalidHandle) << "before init";
    LinuxWindow noDisplay = window;
    noDisplay.display = nullptr;
    EXPECT_EQ(LinuxWindowInit(&noDisplay), kZodErrorInvalidArgument);
    EXPECT_EQ(LinuxWindowInit(nullptr), kZodErrorInvalidArgument);
    const struct {
        const char* what;
        void (*change)(LinuxWindow&);
    } badWindows[] = {
        {"kind 0", [](LinuxWindow& w) { w.kind = 0; }},
        {"kind 2", [](LinuxWindow& w) { w.kind = 2; }},
        {"no window id", [](LinuxWindow& w) { w.windowId = 0; }},
        {"negative width", [](LinuxWindow& w) { w.width = -1; }},
        {"negative height", [](LinuxWindow& w) { w.height = -1; }},
    };
    for (const auto& bad : badWindows) {
        LinuxWindow refused = window;
        bad.change(refused);
        EXPECT_EQ(LinuxWindowInit(&refused), kZodErrorInvalidArgument) << bad.what;
        EXPECT_EQ(LinuxWindowDeinit(&refused), kZodErrorInvalidHandle) << bad.what << " was kept";
    }
    LinuxWindow empty = window;
    empty.width = empty.height = 0;
    EXPECT_EQ(LinuxWindowInit(&empty), 0) << "an empty window is a window";
    EXPECT_EQ(LinuxWindowDeinit(&empty), 0);

    // A failing init keeps nothing; a failing deinit keeps the window.
    ASSERT_EQ(ZodizazuvovTestCommand("fail LinuxWindowInit 7 times 1"), 0);
    EXPECT_EQ(LinuxWindowInit(&window), 7);
    EXPECT_EQ(LinuxWindowSetState(&window, &size, nullptr), kZodErrorInvalidHandle);
    ASSERT_EQ(LinuxWindowInit(&window), 0);
    ASSERT_EQ(ZodizazuvovTestCommand("fail LinuxWindowDeinit 8 times 1"), 0);
    EXPECT_EQ(LinuxWindowDeinit(&window), 8);
    EXPECT_EQ(LinuxWindowSetState(&window, &size, nullptr), 0);
    EXPECT_EQ(LinuxWindowDeinit(&window), 0);
    EXPECT_EQ(ZodizazuvovTestCommand(nullptr), kZodErrorInvalidArgument);
    EXPECT_EQ(ZodizazuvovTestCommand("fail LinuxWindowInit seven times 1"), kZodErrorInvalidArgument);
    EXPECT_EQ(LinuxWindowInit(&window), 0) << "a refused rule sets nothing";
    ASSERT_EQ(LinuxWindowDeinit(&window), 0);

    ASSERT_EQ(LinuxWindowInit(&window), 0);
    EXPECT_EQ(window.windowId, 0x2a00001u);
    EXPECT_EQ(LinuxWindowSetState(&window, &size, nullptr), 0);
    EXPECT_EQ(LinuxWindowSetState(&window, &size, &good), 0);
    const LinuxWindowSize zero{0, 0};
    EXPECT_EQ(LinuxWindowSetState(&window, &zero, nullptr), 0);
    EXPECT_EQ(LinuxWindowSetState(&window, nullptr, &zeroScale), kZodErrorInvalidArgument);
    EXPECT_EQ(LinuxWindowSetState(&window, nullptr, &notFinite), kZodErrorInvalidArgument);
    for (const LinuxWindowSize badSize : {LinuxWindowSize{-1, 20}, LinuxWindowSize{10, -1}}) {
        EXPECT_EQ(LinuxWindowSetState(&window, &badSize, nullptr), kZodErrorInvalidArgument)
            << badSize.width << "x" << badSize.height;
    }
    const float inf = 1.f / 0.f;
    for (const LinuxWindowTransform bad : {LinuxWindowTransform{1.f, 0.f, 0.f, 0.f, {}},
                                           LinuxWindowTransform{-1.f, 1.f, 0.f, 0.f, {}},
                                           LinuxWindowTransform{inf, 1.f, 0.f, 0.f, {}},
                                           LinuxWindowTransform{1.f, inf, 0.f, 0.f, {}},
                                           LinuxWindowTransform{1.f, 1.f, 0.f, inf, {}}}) {
        EXPECT_EQ(LinuxWindowSetState(&window, nullptr, &bad), kZodErrorInvalidArgument)
            << bad.xScale << "," << bad.yScale << "," << bad.transX << "," << bad.transY;
    }
    ASSERT_EQ(ZodizazuvovTestCommand("fail LinuxWindowSetState 9 times 1"), 0);
    EXPECT_EQ(LinuxWindowSetState(&window, &size, nullptr), 9);
    EXPECT_EQ(LinuxWindowDeinit(&window), 0);
    EXPECT_EQ(LinuxWindowDeinit(&window), kZodErrorInvalidHandle);
}

// A controlled side in the test's hands: speaks the relay's frames on a
// plain blocking socket.
class RawControlledSide {
public:
    explicit RawControlledSide(const std::string& relay) {
        const auto endpoint = *zodizazuvov::net::parseEndpoint(relay);
        fd_ = zodizazuvov::net::startConnect(endpoint);
        if (fd_ < 0) return;
        pollfd p{fd_, POLLOUT, 0};
        if (::poll(&p, 1, 5000) != 1) return;
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
        timeval timeout{5, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~RawControlledSide() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool send(zodizazuvov::wire::FrameType type, const std::string& payload) {
        const std::string frame = zodizazuvov::wire::makeFrame(type, payload);
        return ::send(fd_, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size());
    }
    // Reads frames until one of `type` whose payload starts with `prefix`;
    // false once the connection ended, or 5 s passed without a byte or 30 s
    // without that frame (a peer that probes keeps the socket busy).
    bool awaitFrame(zodizazuvov::wire::FrameType type, const std::string& prefix = {}) {
        const auto giveUp = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < giveUp) {
            zodizazuvov::wire::FrameView frame{};
            while (zodizazuvov::wire::parseFrame(buffer_, frame) == zodizazuvov::wire::ParseStatus::kNeedMore) {
                char chunk[4096];
                const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
                if (n <= 0) return false;
                buffer_.append(chunk, static_cast<std::size_t>(n));
            }
            const bool match = frame.type == type && frame.payload.substr(0, prefix.size()) == prefix;
            buffer_.erase(0, frame.frameBytes);
            if (match) return true;
        }
        return false;
    }
    // The next frame, whatever it is, as "TYPE PAYLOAD"; "none" once the
    // connection ended or 5 s passed without a byte.
    std::string nextFrame() {
        zodizazuvov::wire::FrameView frame{};
        while (zodizazuvov::wire::parseFrame(buffer_, frame) == zodizazuvov::wire::ParseStatus::kNeedMore) {
            char chunk[4096];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) return "none";
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
        std::string text = std::to_string(static_cast<int>(frame.type)) + " " + std::string(frame.payload);
        buffer_.erase(0, frame.frameBytes);
        return text;
    }

    int fd() const { return fd_; }

private:
    int fd_ = -1;
    std::string buffer_;
};

// Empties what the hostile-peer tests' callbacks recorded (below).
void clearPeerRecorders();

// A controller engine logged in to a room that a raw controlled side in
// the test's hands created. Each test starts with empty recorders: their
// texts (a fence, a track, a handle's state) repeat from test to test.
// The recorders of the controller's signals and tracks, below.
void crSignal(SessionHandle_t, const char* data, int length);
void crTrack(SessionHandle_t, const char* json, int length);

class EngineHostilePeer : public RawPeerTest {
protected:
    EngineHostilePeer() { clearPeerRecorders(); }
    // Starts the engine with `callbacks` as `name`, in room "`name`-room".
    // With `logDir`, the engine writes its log there.
    void logInController(const StreamerControllerCallbacks& callbacks, const std::string& name,
                         const std::string& logDir = "") {
        callbacks_ = callbacks;
        cr = ExchangeControllerInterface(&callbacks_);
        ASSERT_EQ(cr->Init(logDir.c_str(), "", name.c_str()), 0);
        peer.emplace(relay().address());
        ASSERT_TRUE(peer->send(zodizazuvov::wire::FrameType::kCreateRoom, name + "-room"));
        ASSERT_TRUE(peer->awaitFrame(zodizazuvov::wire::FrameType::kRoomCreated));
        handle = login(cr, name + "-room", relay().address());
        ASSERT_EQ(loginOutcome(handle), kControllerRoomLogined);
    }

    // Starts a session from the logged-in controller; the raw side accepts it.
    // A session accepted by a controller that hears of the peer's signals
    // and tracks.
    void startTrackSession(const std::string& name, const std::string& logDir = "") {
        StreamerControllerCallbacks callbacks = kControllerCallbacks;
        callbacks.onSignalData = crSignal;
        callbacks.onReceiveMediaTrack = crTrack;
        ASSERT_NO_FATAL_FAILURE(logInController(callbacks, name, logDir));
        ASSERT_NO_FATAL_FAILURE(startAcceptedSession());
    }
    void startAcceptedSession() {
        using zodizazuvov::wire::FrameType;
        using zodizazuvov::wire::PeerKind;
        StreamerSessionStartInfo start{};
        ASSERT_EQ(cr->StartSession(handle, &start), 0);
        ASSERT_TRUE(peer->awaitFrame(FrameType::kPeer, std::string(1, static_cast<char>(PeerKind::kStartSession))));
        ASSERT_TRUE(peer->send(FrameType::kPeer, std::string(1, static_cast<char>(PeerKind::kSessionAccept)) + "{}"));
        ASSERT_TRUE(g_cr.waitFor("peer " + std::to_string(handle) + " 5"));
    }

    // Starts a controlled engine with `callbacks` as `name`, hosting room
    // "`name`-room", and logs a raw controller in to that room.
    void hostRoomForRawController(const StreamerControlledCallbacks& callbacks, const std::string& name) {
        controlledCallbacks_ = callbacks;
        cd = ExchangeControlledInterface(&controlledCallbacks_);
        ASSERT_EQ(cd->Initialize("", "streamer-config.json", name.c_str()), 0);
        room = createRoom(cd, name + "-room", relay().address());
        ASSERT_TRUE(g_cd.waitFor("room " + std::to_string(room) + " 2"));
        controller.emplace(relay().address());
        ASSERT_TRUE(controller->send(zodizazuvov::wire::FrameType::kLogin, name + "-room"));
        ASSERT_TRUE(controller->awaitFrame(zodizazuvov::wire::FrameType::kLoginOk));
    }

    StreamerControllerInterface* cr = nullptr;
    SessionHandle_t handle = 0;
    std::optional<RawControlledSide> peer;

    StreamerControlledInterface* cd = nullptr;
    SessionHandle_t room = 0;
    std::optional<RawControlledSide> controller;

private:
    StreamerControllerCallbacks callbacks_{};
    StreamerControlledCallbacks controlledCallbacks_{};
};

// Points PulseAudio clients at `pulse` (its cookie in `cookieVariable`)
// for as long as it lives.
class PulseEnvironment {
public:
    PulseEnvironment(const orvo_test::PulseDaemon& pulse, const char* cookieVariable)
        : server_("PULSE_SERVER", pulse.server()), cookie_(cookieVariable, pulse.cookiePath().string()) {}

private:
    orvo_test::ScopedEnvironment server_;
    orvo_test::ScopedEnvironment cookie_;
};

// A session start from the controller: option length 2, then "{}".
std::string sessionStartFrame() {
    std::string start(1, static_cast<char>(zodizazuvov::wire::PeerKind::kStartSession));
    zodizazuvov::wire::appendU32(start, 2);
    return start + "{}";
}

// A session stop for the reason that the peer left.
std::string peerLeftStopFrame() {
    std::string stop(1, static_cast<char>(zodizazuvov::wire::PeerKind::kSessionStop));
    zodizazuvov::wire::appendI32(stop, kPeerReasonPeerLeft);
    return stop;
}

std::size_t threadCount() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

Recorder g_signal;
void crSignal(SessionHandle_t, const char* data, int length) { g_signal.add(std::string(data, length)); }
Recorder g_tracks;
void crTrack(SessionHandle_t, const char* json, int length) { g_tracks.add(std::string(json, length)); }

// Video frames on ever new track numbers must not make the controller start
// a decoder (and its thread) for each of them.
TEST_F(EngineHostilePeer, VideoFramesOnCountlessTracksKeepTheDecodersBounded) {
    using zodizazuvov::wire::FrameType;
    using zodizazuvov::wire::PeerKind;
    ASSERT_NO_FATAL_FAILURE(startTrackSession("hostile"));

    const std::size_t before = threadCount();
    constexpr int kTracks = 200;
    for (int track = -kTracks / 2; track < kTracks / 2; ++track) {
        std::string frame(1, static_cast<char>(PeerKind::kVideoFrame));
        zodizazuvov::wire::appendI32(frame, track);
        for (std::uint32_t field : {1u, 0u, 0u}) zodizazuvov::wire::appendU32(frame, field);  // seq, key, time
        frame += zodizazuvov::media::TileEncoder::unchanged(64, 64);
        ASSERT_TRUE(peer->send(FrameType::kPeer, frame));
    }
    // Frames are handled in order: the signal data behind them marks the end.
    ASSERT_TRUE(peer->send(FrameType::kPeer, std::string(1, static_cast<char>(PeerKind::kSignalData)) + "fence"));
    ASSERT_TRUE(g_signal.waitFor("fence"));
    const std::size_t added = threadCount() - before;
    // 16 decoders, and room for a thread that something else starts meanwhile.
    EXPECT_LE(added, 24u) << "threads started for " << kTracks << " tracks";
    // Exactly the first 16 tracks that can be shown got a decoder: each is
    // announced once, and no further one.
    std::vector<std::string> announced;
    {
        std::lock_guard lock(g_tracks.mutex);
        announced = g_tracks.events;
    }
    ASSERT_EQ(announced.size(), 16u);
    EXPECT_EQ(announced.front(), zodizazuvov::json_text::mediaTrack(true, 0));
    EXPECT_EQ(announced.back(), zodizazuvov::json_text::mediaTrack(true, 15));
    cr->Release();
}

// Announcements of ever new video tracks must not make the controller keep
// (and report on) a track for each: past the decoder limit they tell the
// program nothing, while a video track already told of may be announced
// again (a capture that starts anew).
TEST_F(EngineHostilePeer, AnnouncementsOfCountlessTracksKeepTheTracksBounded) {
    using zodizazuvov::wire::FrameType;
    using zodizazuvov::wire::PeerKind;
    orvo_test::TempDir logDir("zod-announcer-");
    ASSERT_NO_FATAL_FAILURE(startTrackSession("announcer", logDir.path().string()));

    constexpr int kTracks = 10000;
    const auto announce = [&](std::int32_t track) {
        return peer->send(FrameType::kPeer,
                          zodizazuvov::wire::mediaTrackPayload(zodizazuvov::wire::Media::kVideo, track, 64, 64));
    };
    for (int track = 0; track < kTracks; ++track) ASSERT_TRUE(announce(track));
    ASSERT_TRUE(announce(3));
    // Frames are handled in order: the signal data behind them marks the end.
    ASSERT_TRUE(peer->send(FrameType::kPeer, std::string(1, static_cast<char>(PeerKind::kSignalData)) + "fence"));
    ASSERT_TRUE(g_signal.waitFor("fence"));
    std::vector<std::string> announced;
    {
        std::lock_guard lock(g_tracks.mutex);
        announced = g_tracks.events;
    }
    ASSERT_EQ(announced.size(), 17u);
    EXPECT_EQ(announced[15], zodizazuvov::json_text::mediaTrack(true, 15));
    EXPECT_EQ(announced[16], zodizazuvov::json_text::mediaTrack(true, 3)) << "a known track again";

    // An audio track is told once: switching the program between two
    // tracks on every frame, or to ever new ones, ends at the same limit.
    g_tracks.clear();
    const auto announceAudio = [&](std::int32_t track) {
        return peer->send(FrameType::kPeer,
                          zodizazuvov::wire::mediaTrackPayload(zodizazuvov::wire::Media::kAudio, track, 0, 0));
    };
    for (int i = 0; i < kTracks; ++i) ASSERT_TRUE(announceAudio(i % 2));
    for (int track = 2; track < 100; ++track) ASSERT_TRUE(announceAudio(track));
    ASSERT_TRUE(peer->send(FrameType::kPeer, std::string(1, static_cast<char>(PeerKind::kSignalData)) + "audio"));
    ASSERT_TRUE(g_signal.waitFor("audio"));
    {
        std::lock_guard lock(g_tracks.mutex);
        announced = g_tracks.events;
    }
    ASSERT_EQ(announced.size(), 16u);
    EXPECT_EQ(announced[0], zodizazuvov::json_text::mediaTrack(false, 0));
    EXPECT_EQ(announced[1], zodizazuvov::json_text::mediaTrack(false, 1));
    EXPECT_EQ(announced[15], zodizazuvov::json_text::mediaTrack(false, 15));
    cr->Release();
    // The refusals of a session, video and audio, are logged once.
    std::ifstream in(logDir / "zodizazuvov_controller_announcer.log");
    std::size_t refusals = 0;
    for (std::string line; std::getline(in, line);) refusals += line.find("reason=too_many_tracks") != std::string::npos;
    EXPECT_EQ(refusals, 1u);
}

// A session whose first refused track is an audio one logs that refusal
// as audio.
TEST_F(EngineHostilePeer, ARefusedAudioTrackIsLoggedAsAudio) {
    using zodizazuvov::wire::FrameType;
    using zodizazuvov::wire::PeerKind;
    orvo_test::TempDir logDir("zod-audio-announcer-");
    ASSERT_NO_FATAL_FAILURE(startTrackSession("audio-announcer", logDir.path().string()));
    for (int track = 0; track < 20; ++track) {
        ASSERT_TRUE(peer->send(FrameType::kPeer,
                               zodizazuvov::wire::mediaTrackPayload(zodizazuvov::wire::Media::kAudio, track, 0, 0)));
    }
    ASSERT_TRUE(peer->send(FrameType::kPeer, std::string(1, static_cast<char>(PeerKind::kSignalData)) + "fence"));
    ASSERT_TRUE(g_signal.waitFor("fence"));
    cr->Release();
    std::ifstream in(logDir / "zodizazuvov_controller_audio-announcer.log");
    std::vector<std::string> refusals;
    for (std::string line; std::getline(in, line);) {
        if (line.find("reason=too_many_tracks") != std::string::npos) refusals.push_back(line);
    }
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_NE(refusals[0].find("track=16 audio=1"), std::string::npos) << refusals[0];
}

long residentKib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

// A key frame of a few bytes at the tile codec's widest sides makes its
// decoder hold a picture of 256 MiB; on sixteen tracks that was 4 GiB. The
// session's pictures are held to four of the largest frames: two such key
// frames fit, the others tell the program nothing, and a track already
// holding its picture, or a small one, still goes on. A picture counts
// width times height: a tall narrow one fits in what is left, a wide one
// of a quarter the height does not.
TEST_F(EngineHostilePeer, KeyFramesAtTheWidestSidesKeepThePicturesBounded) {
    using zodizazuvov::wire::FrameType;
    using zodizazuvov::wire::PeerKind;
    ASSERT_NO_FATAL_FAILURE(startTrackSession("widest"));

    const auto keyFrame = [](std::int32_t track, std::uint32_t width, std::uint32_t height) {
        std::string frame(1, static_cast<char>(PeerKind::kVideoFrame));
        zodizazuvov::wire::appendI32(frame, track);
        for (std::uint32_t field : {1u, 0u, 0u}) zodizazuvov::wire::appendU32(frame, field);  // seq, base, time
        zodizazuvov::wire::appendU32(frame, width);
        zodizazuvov::wire::appendU32(frame, height);
        frame.push_back(static_cast<char>(zodizazuvov::media::kTileKeyFlag));
        zodizazuvov::wire::appendU32(frame, 0);  // no tiles
        return frame;
    };
    const auto fence = [&](const std::string& name) {
        return peer->send(FrameType::kPeer, std::string(1, static_cast<char>(PeerKind::kSignalData)) + name) &&
               g_signal.waitFor(name);
    };
    constexpr std::uint32_t kSide = zodizazuvov::media::kMaxFrameSide;
    constexpr long kPictureKib = 8192L * 8192 * 4 / 1024;
    const long before = residentKib();
    for (int track = 0; track < 16; ++track) {
        ASSERT_TRUE(peer->send(FrameType::kPeer, keyFrame(track, kSide, kSide)));
    }
    ASSERT_TRUE(fence("widest"));
    {
        std::lock_guard lock(g_tracks.mutex);
        EXPECT_EQ(g_tracks.events, (std::vector<std::string>{zodizazuvov::json_text::mediaTrack(true, 0),
                                                             zodizazuvov::json_text::mediaTrack(true, 1)}));
    }
    // The two pictures let through are made; no third comes.
    ASSERT_TRUE(orvo_test::waitFor([&] { return residentKib() - before >= 2 * kPictureKib * 9 / 10; },
                                   std::chrono::seconds(30)));
    EXPECT_LT(residentKib() - before, 3 * kPictureKib);

    ASSERT_TRUE(peer->send(FrameType::kPeer, keyFrame(0, kSide, kSide)));
    ASSERT_TRUE(peer->send(FrameType::kPeer, keyFrame(20, 64, 64)));
    ASSERT_TRUE(fence("held and small"));
    {
        std::lock_guard lock(g_tracks.mutex);
        ASSERT_EQ(g_tracks.events.size(), 3u);
        EXPECT_EQ(g_tracks.events.back(), zodizazuvov::json_text::mediaTrack(true, 20));
    }

    // Left: 8192 x 1024 pixels less the small picture.
    ASSERT_TRUE(peer->send(FrameType::kPeer, keyFrame(21, 64, kSide)));
    ASSERT_TRUE(peer->send(FrameType::kPeer, keyFrame(22, kSide, kSide / 4)));
    // What is left then, 7860224 pixels, fits one picture exactly and no
    // pixel more.
    ASSERT_TRUE(peer->send(FrameType::kPeer, keyFrame(23, 4096, 1919)));
    ASSERT_TRUE(peer->send(FrameType::kPeer, keyFrame(24, 1, 1)));
    ASSERT_TRUE(fence("tall and wide"));
    {
        std::lock_guard lock(g_tracks.mutex);
        EXPECT_EQ(std::vector<std::string>(g_tracks.events.begin() + 3, g_tracks.events.end()),
                  (std::vector<std::string>{zodizazuvov::json_text::mediaTrack(true, 21),
                                            zodizazuvov::json_text::mediaTrack(true, 23)}));
    }
    // A track's smaller key frame still counts its largest picture.
    ASSERT_TRUE(peer->send(FrameType::kPeer, keyFrame(0, 1, 1)));
    ASSERT_TRUE(peer->send(FrameType::kPeer, keyFrame(25, 64, 64)));
    ASSERT_TRUE(fence("shrunk"));
    {
        std::lock_guard lock(g_tracks.mutex);
        EXPECT_EQ(g_tracks.events.back(), zodizazuvov::json_text::mediaTrack(true, 23));
    }
    cr->Release();
}

Recorder g_frameSizes;
void crFrameSize(SessionHandle_t, int, VideoFrameContent, int, unsigned track, ViewPort* viewport) {
    g_frameSizes.add("size " + std::to_string(track) + " " + std::to_string(static_cast<int>(viewport->width)) + " " +
                     std::to_string(static_cast<int>(viewport->height)));
}
Recorder g_controlData;
void controlData(SessionHandle_t, const char* data, int length) { g_controlData.add(std::string(data, length)); }
Recorder g_stats;
void statsText(SessionHandle_t, const char* data, int length) { g_stats.add(std::string(data, length)); }
Recorder g_binaryData;
void binaryData(SessionHandle_t, const char* data, int length) { g_binaryData.add(std::string(data, length)); }

// Data on the last channel (binary) and on the number past it, which no
// callback takes.
std::string dataOnChannel(char channel, const std::string& bytes) {
    return std::string{static_cast<char>(zodizazuvov::wire::PeerKind::kData), channel} + bytes;
}

Recorder g_peerStates;
void crPeerWithReason(SessionHandle_t h, PeerConnectionState s, PeerUnavailableReason r) {
    g_peerStates.add("peer " + std::to_string(h) + " " + std::to_string(s) + " " + std::to_string(r));
}
void crStateCode(SessionHandle_t h, int code) {
    g_peerStates.add("statecode " + std::to_string(h) + " " + std::to_string(code));
}

// A peer that changes a track's size with every frame must not make the
// controller write a log line for each: the program is told every change,
// the log only the first and every 100th.
TEST_F(EngineHostilePeer, FramesOfEverChangingSizesAreToldButNotLoggedEach) {
    using zodizazuvov::wire::FrameType;
    using zodizazuvov::wire::PeerKind;
    const auto logDir = std::filesystem::temp_directory_path() / ("zod-resizer-" + std::to_string(::getpid()));
    std::filesystem::create_directories(logDir);
    StreamerControllerCallbacks callbacks = kControllerCallbacks;
    callbacks.onSignalData = crSignal;
    callbacks.onFrameSizeChange = crFrameSize;
    ASSERT_NO_FATAL_FAILURE(logInController(callbacks, "resizer", logDir.string()));
    ASSERT_NO_FATAL_FAILURE(startAcceptedSession());

    constexpr int kFrames = 10000;
    for (int i = 0; i < kFrames; ++i) {
        std::string frame(1, static_cast<char>(PeerKind::kVideoFrame));
        zodizazuvov::wire::appendI32(frame, 0);
        for (std::uint32_t field : {1u, 0u, 0u}) zodizazuvov::wire::appendU32(frame, field);  // seq, key, time
        frame += zodizazuvov::media::TileEncoder::unchanged(64 + i % 2, 64);
        ASSERT_TRUE(peer->send(FrameType::kPeer, frame));
    }
    ASSERT_TRUE(peer->send(FrameType::kPeer, std::string(1, static_cast<char>(PeerKind::kSignalData)) + "fence"));
    ASSERT_TRUE(g_signal.waitFor("fence"));
    {
        std::lock_guard lock(g_frameSizes.mutex);
        ASSERT_EQ(g_frameSizes.events.size(), static_cast<std::size_t>(kFrames));
        EXPECT_EQ(g_frameSizes.events.back(), "size 0 65 64");
    }
    cr->Release();
    std::ifstream in(logDir / "zodizazuvov_controller_resizer.log");
    std::size_t sizeLines = 0;
    for (std::string line; std::getline(in, line);) sizeLines += line.find("video_frame_size") != std::string::npos;
    EXPECT_GE(sizeLines, 1u);
    EXPECT_LE(sizeLines, kFrames / 100 + 1u);
    std::filesystem::remove_all(logDir);
}

void clearPeerRecorders() {
    for (Recorder* recorder :
         {&g_cr, &g_cd, &g_signal, &g_tracks, &g_frameSizes, &g_controlData, &g_stats, &g_binaryData, &g_peerStates}) {
        recorder->clear();
    }
}

// The peer's session answers count only against the session they answer: a
// refusal with no start pending is dropped, one of a pending start fails it
// as the peer's error, and a stop carries the peer's reason to the
// controller. Data waits for a session; probes are answered before one.
TEST_F(EngineHostilePeer, SessionAnswersAreCheckedAgainstTheSessionState) {
    using zodizazuvov::wire::FrameType;
    using zodizazuvov::wire::PeerKind;
    StreamerControllerCallbacks callbacks = kControllerCallbacks;
    callbacks.onSignalData = crSignal;
    callbacks.onPeerConnectionState = crPeerWithReason;
    callbacks.onConnectionStateCodeChange = crStateCode;
    callbacks.onReceiveControlData = controlData;
    callbacks.onReceiveBinaryData = binaryData;
    callbacks.onReceiveMediaTrack = crTrack;
    callbacks.onFrameSizeChange = crFrameSize;
    ASSERT_NO_FATAL_FAILURE(logInController(callbacks, "answers"));
    const std::string h = std::to_string(handle);
    const auto peerFrame = [](PeerKind kind, std::string body = {}) { return static_cast<char>(kind) + body; };
    const auto stop = [&](std::int32_t reason) {
        std::string body;
        zodizazuvov::wire::appendI32(body, reason);
        return peerFrame(PeerKind::kSessionStop, body);
    };
    // Frames are handled in order: signal data behind them marks the end.
    const auto fence = [&](const std::string& name) {
        return peer->send(FrameType::kPeer, peerFrame(PeerKind::kSignalData, name)) && g_signal.waitFor(name);
    };

    ASSERT_TRUE(peer->send(FrameType::kPeer, peerFrame(PeerKind::kSessionAccept, "{}")));
    ASSERT_TRUE(peer->send(FrameType::kPeer, peerFrame(PeerKind::kSessionReject)));
    ASSERT_TRUE(peer->send(FrameType::kPeer, peerFrame(PeerKind::kData, std::string(1, '\0') + "to no session")));
    ASSERT_TRUE(peer->send(FrameType::kPeer, peerFrame(PeerKind::kProbe, "probe-cr")));
    ASSERT_TRUE(peer->awaitFrame(FrameType::kPeer, peerFrame(PeerKind::kProbeReply, "probe-cr")));
    const auto track = [](std::int32_t index, std::int32_t width, std::int32_t height) {
        return zodizazuvov::wire::mediaTrackPayload(zodizazuvov::wire::Media::kVideo, index, width, height);
    };
    ASSERT_TRUE(peer->send(FrameType::kPeer, track(7, 640, 480)));
    ASSERT_TRUE(fence("no start yet"));
    EXPECT_FALSE(g_peerStates.waitFor("peer " + h + " 6 3", 0ms)) << "a refusal of no start";
    EXPECT_FALSE(g_peerStates.waitFor("peer " + h + " 5 0", 0ms)) << "an acceptance of no start";
    EXPECT_FALSE(g_controlData.waitFor("to no session", 0ms)) << "data before the session";
    {
        std::scoped_lock lock(g_tracks.mutex, g_frameSizes.mutex);
        EXPECT_TRUE(g_tracks.events.empty()) << "a track announced before the session";
        EXPECT_TRUE(g_frameSizes.events.empty()) << "a frame size before the session";
    }

    StreamerSessionStartInfo start{};
    ASSERT_EQ(cr->StartSession(handle, &start), 0);
    EXPECT_EQ(cr->StartSession(handle, &start), kZodErrorBusy) << "a start while one is on its way";
    ASSERT_TRUE(peer->awaitFrame(FrameType::kPeer, std::string(1, static_cast<char>(PeerKind::kStartSession))));
    ASSERT_TRUE(peer->send(FrameType::kPeer, peerFrame(PeerKind::kSessionReject)));
    EXPECT_TRUE(g_peerStates.waitFor("peer " + h + " 6 3")) << "the pending start refused";
    EXPECT_TRUE(g_peerStates.waitFor("statecode " + h + " " + std::to_string(kZodStatePeerError)))
        << "the refusal is the peer's error";
    const auto clearPeerStates = [] {
        std::lock_guard lock(g_peerStates.mutex);
        g_peerStates.events.clear();
    };
    // A stop from the peer ends a pending start; an error on this side
    // while one is pending tells the peer.
    clearPeerStates();
    ASSERT_EQ(cr->StartSession(handle, &start), 0);
    ASSERT_TRUE(peer->awaitFrame(FrameType::kPeer, std::string(1, static_cast<char>(PeerKind::kStartSession))));
    ASSERT_TRUE(peer->send(FrameType::kPeer, stop(kPeerReasonPeerLeft)));
    EXPECT_TRUE(g_peerStates.waitFor("peer " + h + " 0 1")) << "the pending start stopped";
    ASSERT_EQ(cr->StartSession(handle, &start), 0);
    ASSERT_TRUE(peer->awaitFrame(FrameType::kPeer, std::string(1, static_cast<char>(PeerKind::kStartSession))));
    ASSERT_EQ(ZodizazuvovTestCommand(("raise peer_error controller handle " + h).c_str()), 0);
    EXPECT_TRUE(peer->awaitFrame(FrameType::kPeer, stop(kPeerReasonError))) << "the peer heard of the error";
    EXPECT_TRUE(g_peerStates.waitFor("peer " + h + " 6 3"));
    clearPeerStates();
    // A stop of this side's own ends a pending start: the peer's late
    // acceptance brings no session up, and a new start is let through.
    ASSERT_EQ(cr->StartSession(handle, &start), 0);
    ASSERT_TRUE(peer->awaitFrame(FrameType::kPeer, std::string(1, static_cast<char>(PeerKind::kStartSession))));
    ASSERT_EQ(cr->StopSession(handle), 0);
    EXPECT_TRUE(peer->awaitFrame(FrameType::kPeer, stop(kPeerReasonPeerLeft))) << "the peer heard of the stop";
    EXPECT_TRUE(g_peerStates.waitFor("peer " + h + " 0 5")) << "the pending start stopped here";
    ASSERT_TRUE(peer->send(FrameType::kPeer, peerFrame(PeerKind::kSessionAccept, "{}")));
    ASSERT_TRUE(fence("late accept"));
    EXPECT_FALSE(g_peerStates.waitFor("peer " + h + " 5 0", 0ms)) << "an acceptance of a stopped start";
    clearPeerStates();

    ASSERT_EQ(cr->StartSession(handle, &start), 0);
    ASSERT_TRUE(peer->awaitFrame(FrameType::kPeer, std::string(1, static_cast<char>(PeerKind::kStartSession))));
    ASSERT_TRUE(peer->send(FrameType::kPeer, peerFrame(PeerKind::kSessionAccept, "{}")));
    ASSERT_TRUE(g_peerStates.waitFor("peer " + h + " 5 0"));
    EXPECT_EQ(cr->StartSession(handle, &start), kZodErrorBusy) << "a start while the session is up";
    ASSERT_TRUE(peer->send(FrameType::kPeer, peerFrame(PeerKind::kData, std::string(1, '\0') + "to the controller")));
    EXPECT_TRUE(g_controlData.waitFor("to the controller"));
    ASSERT_TRUE(peer->send(FrameType::kPeer, dataOnChannel(3, "binary to the controller")));
    ASSERT_TRUE(peer->send(FrameType::kPeer, dataOnChannel(4, "past the controller's channels")));
    ASSERT_TRUE(fence("channels"));
    EXPECT_TRUE(g_binaryData.waitFor("binary to the controller", 0ms));
    EXPECT_FALSE(g_binaryData.waitFor("past the controller's channels", 0ms));
    // A track's size is told once it has both sides.
    ASSERT_TRUE(peer->send(FrameType::kPeer, track(7, 640, 0)));
    ASSERT_TRUE(peer->send(FrameType::kPeer, track(8, 0, 480)));
    ASSERT_TRUE(peer->send(FrameType::kPeer, track(9, 320, 200)));
    ASSERT_TRUE(fence("tracks announced"));
    {
        std::lock_guard lock(g_tracks.mutex);
        EXPECT_EQ(g_tracks.events, (std::vector<std::string>{R"({"track_index":7,"type":"video"})",
                                                              R"({"track_index":8,"type":"video"})",
                                                              R"({"track_index":9,"type":"video"})"}));
    }
    {
        std::lock_guard lock(g_frameSizes.mutex);
        EXPECT_EQ(g_frameSizes.events, std::vector<std::string>{"size 9 320 200"});
    }
    // A video frame announces its track only with both sides of its size.
    const auto videoFrame = [](std::int32_t index, std::int32_t width, std::int32_t height) {
        std::string frame(1, static_cast<char>(PeerKind::kVideoFrame));
        zodizazuvov::wire::appendI32(frame, index);
        for (std::uint32_t field : {1u, 0u, 0u}) zodizazuvov::wire::appendU32(frame, field);  // seq, key, time
        if (width > 0 && height > 0) return frame + zodizazuvov::media::TileEncoder::unchanged(width, height);
        zodizazuvov::wire::appendI32(frame, width);
        zodizazuvov::wire::appendI32(frame, height);
        return frame;
    };
    ASSERT_TRUE(peer->send(FrameType::kPeer, videoFrame(20, 64, 0)));
    ASSERT_TRUE(peer->send(FrameType::kPeer, videoFrame(21, 0, 64)));
    ASSERT_TRUE(peer->send(FrameType::kPeer, videoFrame(22, 64, 64)));
    ASSERT_TRUE(fence("frames sized"));
    {
        std::lock_guard lock(g_tracks.mutex);
        EXPECT_EQ(g_tracks.events.size(), 4u);
        EXPECT_EQ(g_tracks.events.back(), zodizazuvov::json_text::mediaTrack(true, 22));
    }
    // New announcements without a width or a height keep the size told
    // before, so a frame of that size is no change.
    ASSERT_TRUE(peer->send(FrameType::kPeer, track(9, 320, 0)));
    ASSERT_TRUE(peer->send(FrameType::kPeer, track(9, 0, 200)));
    ASSERT_TRUE(peer->send(FrameType::kPeer, videoFrame(9, 320, 200)));
    ASSERT_TRUE(fence("size kept"));
    {
        std::lock_guard lock(g_frameSizes.mutex);
        EXPECT_EQ(g_frameSizes.events, (std::vector<std::string>{"size 9 320 200", "size 22 64 64"}));
    }
    ASSERT_TRUE(peer->send(FrameType::kPeer, stop(kPeerReasonPeerLeft)));
    EXPECT_TRUE(g_peerStates.waitFor("peer " + h + " 0 1")) << "the peer left";

    clearPeerStates();
    ASSERT_EQ(cr->StartSession(handle, &start), 0);
    ASSERT_TRUE(peer->awaitFrame(FrameType::kPeer, std::string(1, static_cast<char>(PeerKind::kStartSession))));
    ASSERT_TRUE(peer->send(FrameType::kPeer, peerFrame(PeerKind::kSessionAccept, "{}")));
    ASSERT_TRUE(g_peerStates.waitFor("peer " + h + " 5 0"));
    ASSERT_TRUE(peer->send(FrameType::kPeer, stop(kPeerReasonError)));
    EXPECT_TRUE(g_peerStates.waitFor("peer " + h + " 6 3")) << "the peer failed";
    cr->Release();
}

// The answer to one of its probes tells the controller the round trip: the
// time the answer carries back, up to now.
TEST_F(EngineHostilePeer, AProbesAnswerGivesTheControllerItsRoundTrip) {
    using zodizazuvov::wire::FrameType;
    using zodizazuvov::wire::PeerKind;
    StreamerControllerCallbacks callbacks = kControllerCallbacks;
    callbacks.onSignalData = crSignal;
    callbacks.onQosStats = statsText;
    ASSERT_NO_FATAL_FAILURE(logInController(callbacks, "round-trip"));
    const auto micros = [] {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                              std::chrono::steady_clock::now().time_since_epoch())
                                              .count());
    };
    const std::uint64_t sent = micros() - 40000;
    std::string reply(1, static_cast<char>(PeerKind::kProbeReply));
    zodizazuvov::wire::appendU32(reply, static_cast<std::uint32_t>(sent));
    zodizazuvov::wire::appendU32(reply, static_cast<std::uint32_t>(sent >> 32));
    ASSERT_TRUE(peer->send(FrameType::kPeer, reply));
    ASSERT_TRUE(peer->send(FrameType::kPeer, std::string(1, static_cast<char>(PeerKind::kSignalData)) + "answered"));
    ASSERT_TRUE(g_signal.waitFor("answered"));
    {
        std::lock_guard lock(g_stats.mutex);
        g_stats.events.clear();
    }
    ASSERT_EQ(cr->QueryQosStats(handle), 0);
    ASSERT_TRUE(waitUntil([] {
        std::lock_guard lock(g_stats.mutex);
        return !g_stats.events.empty();
    }));
    const double latest = static_cast<double>(micros() - sent) / 1000.0;
    {
        std::lock_guard lock(g_stats.mutex);
        const double measured = nlohmann::json::parse(g_stats.events.back())["round_trip_ms"].get<double>();
        EXPECT_GE(measured, 40.0);
        EXPECT_LE(measured, latest);
    }
    cr->Release();
}

// A controlled side takes a controller's data only in a session, and
// answers its probes whether or not one is up; a probe's answer also tells
// that the frames before it were handled.
TEST_F(EngineHostilePeer, ControlledDataWaitsForTheSessionAndProbesAreAnswered) {
    using zodizazuvov::wire::FrameType;
    using zodizazuvov::wire::PeerKind;
    StreamerControlledCallbacks callbacks = kControlledCallbacks;
    callbacks.onReceiveControlData = controlData;
    callbacks.onReceiveBinaryData = binaryData;
    callbacks.onQosStats = statsText;
    ASSERT_NO_FATAL_FAILURE(hostRoomForRawController(callbacks, "probed"));
    const auto peerFrame = [](PeerKind kind, std::string body = {}) { return static_cast<char>(kind) + body; };
    const auto probed = [&](const std::string& mark) {
        return controller->send(FrameType::kPeer, peerFrame(PeerKind::kProbe, mark)) &&
               controller->awaitFrame(FrameType::kPeer, peerFrame(PeerKind::kProbeReply, mark));
    };

    ASSERT_TRUE(controller->send(FrameType::kPeer, peerFrame(PeerKind::kData, std::string(1, '\0') + "early")));
    ASSERT_TRUE(probed("probe-01"));
    EXPECT_FALSE(g_controlData.waitFor("early", 0ms)) << "data before the session";

    // A start whose options run past its end starts nothing.
    std::string cutShort;
    zodizazuvov::wire::appendU32(cutShort, 3);
    ASSERT_TRUE(controller->send(FrameType::kPeer, peerFrame(PeerKind::kStartSession, cutShort + "{}")));
    ASSERT_TRUE(probed("probe-cut"));
    ASSERT_TRUE(controller->send(FrameType::kPeer, peerFrame(PeerKind::kData, std::string(1, '\0') + "after cut")));
    ASSERT_TRUE(probed("probe-after-cut"));
    EXPECT_FALSE(g_controlData.waitFor("after cut", 0ms)) << "a start cut short began a session";

    ASSERT_TRUE(controller->send(FrameType::kPeer, sessionStartFrame()));
    ASSERT_TRUE(controller->awaitFrame(FrameType::kPeer, peerFrame(PeerKind::kSessionAccept)));
    ASSERT_TRUE(controller->send(FrameType::kPeer, peerFrame(PeerKind::kData, std::string(1, '\0') + "in session")));
    EXPECT_TRUE(g_controlData.waitFor("in session"));
    ASSERT_TRUE(controller->send(FrameType::kPeer, dataOnChannel(3, "binary to the controlled side")));
    ASSERT_TRUE(controller->send(FrameType::kPeer, dataOnChannel(4, "past the controlled side's channels")));
    EXPECT_TRUE(probed("probe-02"));
    EXPECT_TRUE(g_binaryData.waitFor("binary to the controlled side", 0ms));
    EXPECT_FALSE(g_binaryData.waitFor("past the controlled side's channels", 0ms));
    // A probe answer stamped in the future measures no round trip.
    ASSERT_TRUE(controller->send(FrameType::kPeer, peerFrame(PeerKind::kProbeReply, std::string(8, '\xff'))));
    ASSERT_TRUE(probed("probe-future"));
    {
        std::lock_guard lock(g_stats.mutex);
        g_stats.events.clear();  // only the answer to this request counts
    }
    ASSERT_EQ(cd->RequestStatistics(room), 0);
    ASSERT_TRUE(waitUntil([] {
        std::lock_guard lock(g_stats.mutex);
        return !g_stats.events.empty();
    }));
    {
        std::lock_guard lock(g_stats.mutex);
        EXPECT_EQ(nlohmann::json::parse(g_stats.events.back())["round_trip_ms"], 0.0);
    }
    // A second start while the session is up is refused as busy, and the
    // session goes on.
    ASSERT_TRUE(controller->send(FrameType::kPeer, sessionStartFrame()));
    EXPECT_TRUE(controller->awaitFrame(FrameType::kPeer, peerFrame(PeerKind::kSessionReject, "busy")));
    ASSERT_TRUE(controller->send(FrameType::kPeer, peerFrame(PeerKind::kData, std::string(1, '\0') + "still on")));
    EXPECT_TRUE(g_controlData.waitFor("still on"));
    // A stop without its reason is the peer leaving, not an error.
    const std::string peer = "peer " + std::to_string(room) + " ";
    ASSERT_TRUE(controller->send(FrameType::kPeer, peerFrame(PeerKind::kSessionStop)));
    EXPECT_TRUE(g_cd.waitFor(peer + std::to_string(kPeerDisconnected)));
    EXPECT_FALSE(g_cd.waitFor(peer + std::to_string(kPeerError), 0ms));
    cd->Finalize();
}

// Desktop audio reaches the controller only while a session is up: chunks
// captured before the session starts or after it ended are dropped. The
// control is the session itself: as many probe round trips as carried ten
// audio frames inside it carry none once it ended.
TEST_F(EngineHostilePeer, DesktopAudioGoesOutOnlyWhileTheSessionIsUp) {
    using zodizazuvov::wire::FrameType;
    using zodizazuvov::wire::PeerKind;
    orvo_test::PulseDaemon desktop;
    if (!desktop.ok()) GTEST_SKIP() << desktop.error();
    const PulseEnvironment restore(desktop, "ORVO_DESKTOP_PULSE_COOKIE");
    ASSERT_NO_FATAL_FAILURE(hostRoomForRawController(kControlledCallbacks, "voiced"));
    StreamerAudioCaptureParam capture{};
    ASSERT_EQ(cd->StartAudioCapture(room, &capture), 0);

    const auto peerFrame = [](PeerKind kind, std::string body = {}) {
        return std::to_string(static_cast<int>(FrameType::kPeer)) + " " + static_cast<char>(kind) + body;
    };
    const std::string audio = peerFrame(PeerKind::kAudioFrame);
    // Audio frames that arrive until `until` does; -1 when it never does.
    const auto audioUntil = [&](const std::string& until) {
        int count = 0;
        for (std::string frame = controller->nextFrame(); frame != "none"; frame = controller->nextFrame()) {
            if (frame.rfind(until, 0) == 0) return count;
            if (frame.rfind(audio, 0) == 0) ++count;
        }
        return -1;
    };
    int probes = 0;
    const auto probed = [&] {
        const std::string number = std::to_string(1000 + probes++ % 1000);
        const std::string mark = "probe" + number.substr(1);
        if (!controller->send(FrameType::kPeer, static_cast<char>(PeerKind::kProbe) + mark)) return -1;
        return audioUntil(peerFrame(PeerKind::kProbeReply, mark));
    };

    ASSERT_TRUE(controller->send(FrameType::kPeer, sessionStartFrame()));
    EXPECT_EQ(audioUntil(peerFrame(PeerKind::kSessionAccept)), 0) << "audio captured before the session";
    const auto audioTrack = [](std::int32_t track) {
        return zodizazuvov::wire::mediaTrackPayload(zodizazuvov::wire::Media::kAudio, track, 0, 0);
    };
    // The capture started before the session is announced right after the
    // acceptance, before any of its chunks; one started inside it as it starts.
    EXPECT_EQ(controller->nextFrame(), peerFrame(PeerKind::kMediaTrack, audioTrack(0).substr(1)));
    StreamerAudioCaptureParam second{};
    second.track = 1;
    ASSERT_EQ(cd->StartAudioCapture(room, &second), 0);
    EXPECT_TRUE(controller->awaitFrame(FrameType::kPeer, audioTrack(1))) << "a capture started in the session";
    int heard = 0;
    while (heard < 10) {
        const int count = probed();
        ASSERT_GE(count, 0);
        heard += count;
    }
    const int window = probes;

    ASSERT_TRUE(controller->send(FrameType::kPeer, peerLeftStopFrame()));
    ASSERT_GE(probed(), 0);  // what was sent before the stop was read
    int after = 0;
    for (int i = 0; i < window; ++i) {
        const int count = probed();
        ASSERT_GE(count, 0);
        after += count;
    }
    EXPECT_EQ(after, 0) << "audio frames after the session ended, against " << heard << " in as many probes inside it";
    cd->Finalize();
}

// The loudest sample a PulseAudio sink's monitor carries over a while:
// opened before the sound it is to hear is sent.
class MonitorRecorder {
public:
    explicit MonitorRecorder(const orvo_test::PulseDaemon& pulse) {
        const char* previous = std::getenv("PULSE_COOKIE");
        const std::optional<std::string> cookie = previous ? std::optional<std::string>(previous) : std::nullopt;
        ::setenv("PULSE_COOKIE", pulse.cookiePath().c_str(), 1);
        const pa_sample_spec spec{PA_SAMPLE_S16LE, 48000, 2};
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.fragsize = 1920;
        int error = 0;
        stream_ = pa_simple_new(pulse.server().c_str(), "engine-lifecycle-test", PA_STREAM_RECORD, "test_sink.monitor",
                                "record", &spec, nullptr, &attr, &error);
        if (cookie) {
            ::setenv("PULSE_COOKIE", cookie->c_str(), 1);
        } else {
            ::unsetenv("PULSE_COOKIE");
        }
    }
    ~MonitorRecorder() {
        if (stream_) pa_simple_free(stream_);
    }
    bool ok() const { return stream_ != nullptr; }
    int peakOver(double seconds) {
        std::string pcm(static_cast<std::size_t>(seconds * 48000) * 4, '\0');
        int error = 0;
        if (pa_simple_read(stream_, pcm.data(), pcm.size(), &error) < 0) return -1;
        int peak = 0;
        for (std::size_t at = 0; at + 2 <= pcm.size(); at += 2) {
            std::int16_t sample;
            std::memcpy(&sample, pcm.data() + at, 2);
            peak = std::max(peak, std::abs(static_cast<int>(sample)));
        }
        return peak;
    }

private:
    pa_simple* stream_ = nullptr;
};

// The peak a PulseAudio daemon's sink plays while `from` sends 0.2 s of a
// loud square wave as audio chunks of track 0; -1 when the exchange failed.
// The answer to the probe behind the chunks tells that they were all taken.
int sinkPeakWhileAudioArrives(const orvo_test::PulseDaemon& pulse, RawControlledSide& from, int& probes) {
    using zodizazuvov::wire::FrameType;
    using zodizazuvov::wire::PeerKind;
    std::string chunk;  // 10 ms, 48 kHz stereo
    for (int frame = 0; frame < 480; ++frame) {
        const std::int16_t sample = (frame / 24) % 2 ? 12000 : -12000;
        for (int channel = 0; channel < 2; ++channel) chunk.append(reinterpret_cast<const char*>(&sample), 2);
    }
    MonitorRecorder monitor(pulse);
    if (!monitor.ok()) return -1;
    for (int i = 0; i < 20; ++i) {
        if (!from.send(FrameType::kPeer, zodizazuvov::media::audioFramePayload(0, chunk))) return -1;
    }
    const std::string mark = "probe-" + std::to_string(probes++);
    if (!from.send(FrameType::kPeer, static_cast<char>(PeerKind::kProbe) + mark) ||
        !from.awaitFrame(FrameType::kPeer, static_cast<char>(PeerKind::kProbeReply) + mark)) {
        return -1;
    }
    return monitor.peakOver(1.0);
}

// The controller's audio is played on the desktop only while a session is
// up: the same chunks sent before the session and after it ended play
// nothing, where inside it they are heard.
TEST_F(EngineHostilePeer, ControllerAudioPlaysOnTheDesktopOnlyWhileTheSessionIsUp) {
    using zodizazuvov::wire::FrameType;
    using zodizazuvov::wire::PeerKind;
    orvo_test::PulseDaemon desktop;
    if (!desktop.ok()) GTEST_SKIP() << desktop.error();
    const PulseEnvironment restore(desktop, "ORVO_DESKTOP_PULSE_COOKIE");
    ASSERT_NO_FATAL_FAILURE(hostRoomForRawController(kControlledCallbacks, "speaker"));
    const StreamerAudioRenderParam speaker{0, 1.0f};
    ASSERT_EQ(cd->StartAudioRender(room, &speaker), 0);

    int probes = 0;
    const auto heard = [&] { return sinkPeakWhileAudioArrives(desktop, *controller, probes); };

    EXPECT_EQ(heard(), 0) << "played before the session";
    ASSERT_TRUE(controller->send(FrameType::kPeer, sessionStartFrame()));
    ASSERT_TRUE(controller->awaitFrame(FrameType::kPeer, std::string(1, static_cast<char>(PeerKind::kSessionAccept))));
    EXPECT_GT(heard(), 6000) << "the session's audio was not played";
    ASSERT_TRUE(controller->send(FrameType::kPeer, peerLeftStopFrame()));
    EXPECT_EQ(heard(), 0) << "played after the session ended";
    cd->Finalize();
}

// Likewise the controlled side's audio is played on the controller's
// machine only while the session it started is up.
TEST_F(EngineHostilePeer, DesktopAudioPlaysOnTheControllerOnlyWhileTheSessionIsUp) {
    using zodizazuvov::wire::FrameType;
    using zodizazuvov::wire::PeerKind;
    orvo_test::PulseDaemon viewer;
    if (!viewer.ok()) GTEST_SKIP() << viewer.error();
    const PulseEnvironment restore(viewer, "PULSE_COOKIE");
    ASSERT_NO_FATAL_FAILURE(logInController(kControllerCallbacks, "listening"));
    const StreamerAudioRenderInfo play{0, 1.0f};
    ASSERT_EQ(cr->AudioRenderStart(handle, &play), 0);
    int probes = 0;
    const auto heard = [&] { return sinkPeakWhileAudioArrives(viewer, *peer, probes); };

    EXPECT_EQ(heard(), 0) << "played before the session";
    ASSERT_NO_FATAL_FAILURE(startAcceptedSession());
    EXPECT_GT(heard(), 6000) << "the session's audio was not played";
    ASSERT_TRUE(peer->send(FrameType::kPeer, peerLeftStopFrame()));
    EXPECT_EQ(heard(), 0) << "played after the session ended";
    cr->Release();
}

// A controller that stops reading while its peer floods it: the relay keeps
// at most 16 MiB for it and stops reading the sender, whose sends then stall
// once the sockets on the way are full; the controller, reading again, gets
// every frame whole.
TEST_F(EngineRelay, AReaderThatStopsBoundsWhatTheRelayHolds) {
    using zodizazuvov::wire::FrameType;
    using zodizazuvov::wire::PeerKind;
    constexpr std::size_t kMiB = 1024 * 1024;
    RawControlledSide sender(relay().address());
    ASSERT_TRUE(sender.send(FrameType::kCreateRoom, "flood-room"));
    ASSERT_TRUE(sender.awaitFrame(FrameType::kRoomCreated));
    RawControlledSide reader(relay().address());
    ASSERT_TRUE(reader.send(FrameType::kLogin, "flood-room"));
    ASSERT_TRUE(reader.awaitFrame(FrameType::kLoginOk));
    ASSERT_TRUE(sender.awaitFrame(FrameType::kPeerJoined));

    const std::string frame = zodizazuvov::wire::makeFrame(
        FrameType::kPeer, std::string(1, static_cast<char>(PeerKind::kData)) + std::string(64 * 1024, 'x'));
    // Without back-pressure the relay would take all of it.
    constexpr std::size_t kCap = 192 * kMiB;
    std::size_t sent = 0;
    while (sent < kCap) {
        const std::size_t at = sent % frame.size();
        const ssize_t n = ::send(sender.fd(), frame.data() + at, frame.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        ASSERT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << errno;
        pollfd writable{sender.fd(), POLLOUT, 0};
        // Nothing drains the sender for 2 s: the relay has stopped reading it.
        if (::poll(&writable, 1, 2000) == 0) break;
    }
    // 16 MiB held plus what the kernel buffers on the way (the relay's
    // receive buffer may grow to 32 MiB on this machine).
    EXPECT_LT(sent, 96 * kMiB);

    // The reader gets every byte the sender got out, the head of the frame
    // it was in the middle of included.
    const std::size_t expected = sent;
    std::string head;
    std::size_t received = 0;
    char chunk[65536];
    while (received < expected) {
        const ssize_t n = ::recv(reader.fd(), chunk, sizeof chunk, 0);
        ASSERT_GT(n, 0) << "after " << received << " of " << expected << " bytes";
        if (head.size() < frame.size()) head.append(chunk, std::min<std::size_t>(n, frame.size() - head.size()));
        received += static_cast<std::size_t>(n);
    }
    EXPECT_EQ(received, expected);
    EXPECT_EQ(head, frame);
}

}  // namespace

namespace {

// A controller that pauses while its peer sends numbered frames of mixed
// sizes (many small ones share one read of the relay, big ones span reads):
// once it reads again, in odd small pieces, it gets every byte once and in
// order, however the relay's writes to it were cut.
TEST_F(EngineRelay, FramesThroughAPausedReaderArriveOnceAndInOrder) {
    using zodizazuvov::wire::FrameType;
    using zodizazuvov::wire::PeerKind;
    constexpr std::size_t kMiB = 1024 * 1024;
    RawControlledSide sender(relay().address());
    ASSERT_TRUE(sender.send(FrameType::kCreateRoom, "order-room"));
    ASSERT_TRUE(sender.awaitFrame(FrameType::kRoomCreated));
    RawControlledSide reader(relay().address());
    ASSERT_TRUE(reader.send(FrameType::kLogin, "order-room"));
    ASSERT_TRUE(reader.awaitFrame(FrameType::kLoginOk));
    ASSERT_TRUE(sender.awaitFrame(FrameType::kPeerJoined));

    std::string stream;
    for (std::uint32_t n = 0; stream.size() < 40 * kMiB; ++n) {
        const std::size_t size = n % 5 == 4 ? 300 * 1024 + n : n % 97 + 1;
        std::string payload(1, static_cast<char>(PeerKind::kData));
        payload.append(reinterpret_cast<const char*>(&n), sizeof n);
        for (std::size_t i = 0; i < size; ++i) payload.push_back(static_cast<char>((n + i * 7) & 0xff));
        stream += zodizazuvov::wire::makeFrame(FrameType::kPeer, payload);
    }
    std::atomic<std::size_t> sent{0};
    std::atomic<bool> writerDone{false};
    std::thread writer([&] {
        struct Done {
            std::atomic<bool>& flag;
            ~Done() { flag = true; }
        } done{writerDone};
        while (sent < stream.size()) {
            const std::size_t piece = std::min<std::size_t>(stream.size() - sent, 5 * 1024 * 1024 + 17);
            const ssize_t n = ::send(sender.fd(), stream.data() + sent, piece, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += static_cast<std::size_t>(n);
        }
    });
    // The relay reads the sender until it holds 16 MiB for the reader, far
    // more than the sockets on the way take: it is queueing by now.
    pollfd never{-1, 0, 0};
    while (sent < 16 * kMiB && !writerDone) ::poll(&never, 0, 1);

    std::string received;
    received.reserve(stream.size());
    char chunk[7001];
    while (received.size() < stream.size()) {
        const ssize_t n = ::recv(reader.fd(), chunk, sizeof chunk, 0);
        if (n <= 0) break;
        received.append(chunk, static_cast<std::size_t>(n));
    }
    writer.join();
    ASSERT_EQ(sent.load(), stream.size());
    ASSERT_EQ(received.size(), stream.size());
    EXPECT_TRUE(received == stream) << "first difference at byte "
                                    << std::mismatch(received.begin(), received.end(), stream.begin()).first -
                                           received.begin();
}

}  // namespace

namespace {

using zodizazuvov::wire::FrameType;
using zodizazuvov::wire::PeerKind;

// A controlled side and a controller, both in the test's hands, in one room.
struct RawRoom {
    explicit RawRoom(const std::string& token) {
        ok = controlled.send(FrameType::kCreateRoom, token) && controlled.awaitFrame(FrameType::kRoomCreated) &&
             controller.send(FrameType::kLogin, token) && controller.awaitFrame(FrameType::kLoginOk) &&
             controlled.awaitFrame(FrameType::kPeerJoined);
    }
    InProcessRelay relay;
    RawControlledSide controlled{relay.address()};
    RawControlledSide controller{relay.address()};
    bool ok = false;
};

std::string largePeerFrame() {
    std::string payload(1, static_cast<char>(PeerKind::kData));
    for (std::size_t i = 0; payload.size() < 3 * 1024 * 1024; ++i) payload.push_back(static_cast<char>(i * 31 % 251));
    return zodizazuvov::wire::makeFrame(FrameType::kPeer, payload);
}

bool sendRaw(int fd, std::string_view bytes) {
    return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// Reads until `count` bytes arrived, the connection ended or 5 s passed
// without a byte (the sockets' receive timeout).
std::string readUpTo(int fd, std::size_t count) {
    std::string bytes;
    char chunk[65536];
    while (bytes.size() < count) {
        const ssize_t n = ::recv(fd, chunk, std::min(sizeof chunk, count - bytes.size()), 0);
        if (n <= 0) break;
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    return bytes;
}

// A controller that leaves while its session is still starting (the start
// sent, no answer yet) stops that session before it goes: the controlled
// side, and the relay's watchers, hear a stop and not only a departure.
TEST_F(EngineLifecycle, AControllerLeavingWhileItsSessionStartsStopsIt) {
    InProcessRelay relay;
    RawControlledSide controlled(relay.address());
    ASSERT_TRUE(controlled.send(FrameType::kCreateRoom, "starting-room"));
    ASSERT_TRUE(controlled.awaitFrame(FrameType::kRoomCreated));
    auto* cr = ExchangeControllerInterface(&kControllerCallbacks);
    ASSERT_EQ(cr->Init("", "", "starting"), 0);
    const auto handle = login(cr, "starting-room", relay.address());
    ASSERT_EQ(loginOutcome(handle), kControllerRoomLogined);
    ASSERT_TRUE(controlled.awaitFrame(FrameType::kPeerJoined));
    StreamerSessionStartInfo start{};
    ASSERT_EQ(cr->StartSession(handle, &start), 0);
    ASSERT_TRUE(controlled.awaitFrame(FrameType::kPeer, std::string(1, static_cast<char>(PeerKind::kStartSession))));
    EXPECT_EQ(cr->ExitRoom(handle), 0);
    EXPECT_TRUE(controlled.awaitFrame(FrameType::kPeer, std::string(1, static_cast<char>(PeerKind::kSessionStop))));
    cr->Release();
}

// A large peer frame reaches the partner as it arrives, before its sender
// has sent the end; a push for the room that comes meanwhile is answered at
// once but reaches the controlled side after the frame, which stays whole.
TEST_F(EngineRelay, APeerFrameFlowsOnAsItArrivesAndTheRelaysOwnFramesWaitForItsEnd) {
    RawRoom room("through-room");
    ASSERT_TRUE(room.ok);
    const std::string frame = largePeerFrame();
    const std::size_t half = frame.size() / 2;
    ASSERT_TRUE(sendRaw(room.controller.fd(), std::string_view(frame).substr(0, half)));
    const std::string head = readUpTo(room.controlled.fd(), half);
    ASSERT_EQ(head.size(), half) << "the frame's first half did not go on before its end";

    RawControlledSide backend(room.relay.address());
    std::string push;
    zodizazuvov::wire::appendU32(push, 12);
    push += "through-room";
    push += "wake up";
    ASSERT_TRUE(backend.send(FrameType::kPush, push));
    ASSERT_TRUE(backend.awaitFrame(FrameType::kPushResult, "delivered"));

    ASSERT_TRUE(sendRaw(room.controller.fd(), std::string_view(frame).substr(half)));
    const std::string pushFrame = zodizazuvov::wire::makeFrame(FrameType::kSignalPush, "wake up");
    const std::string rest = readUpTo(room.controlled.fd(), frame.size() - half + pushFrame.size());
    EXPECT_TRUE(head + rest == frame + pushFrame) << "received " << head.size() + rest.size() << " bytes";
}

// The small last piece of a large peer frame, arriving after the rest has
// gone on, comes with the next frames in one write: the frame ends where
// it should and the frames behind it reach the partner whole.
TEST_F(EngineRelay, ALargePeerFramesLastPieceAndTheFramesBehindItArriveTogether) {
    RawRoom room("tail-room");
    ASSERT_TRUE(room.ok);
    const std::string frame = largePeerFrame();
    const std::string small =
        zodizazuvov::wire::makeFrame(FrameType::kPeer, std::string(1, static_cast<char>(PeerKind::kData)) + "tail");
    // Below the size that is spliced too: its bytes pass through the relay's
    // own buffer, down to a last byte read alone.
    std::string medium(1, static_cast<char>(PeerKind::kData));
    medium.resize(4000, 'm');
    const std::string mediumFrame = zodizazuvov::wire::makeFrame(FrameType::kPeer, medium);
    for (const std::size_t tail : {std::size_t{1}, std::size_t{2}}) {
        SCOPED_TRACE("medium frame, tail " + std::to_string(tail));
        const std::size_t head = mediumFrame.size() - tail;
        ASSERT_TRUE(sendRaw(room.controller.fd(), std::string_view(mediumFrame).substr(0, head)));
        ASSERT_EQ(readUpTo(room.controlled.fd(), head).size(), head);
        const std::string behind = std::string(std::string_view(mediumFrame).substr(head)) + small;
        ASSERT_TRUE(sendRaw(room.controller.fd(), behind));
        EXPECT_TRUE(readUpTo(room.controlled.fd(), behind.size()) == behind);
    }
    for (const std::size_t tail : {std::size_t{1}, std::size_t{1000}, std::size_t{60000}}) {
        SCOPED_TRACE(tail);
        const std::size_t head = frame.size() - tail;
        ASSERT_TRUE(sendRaw(room.controller.fd(), std::string_view(frame).substr(0, head)));
        const std::string first = readUpTo(room.controlled.fd(), head);
        ASSERT_EQ(first.size(), head);
        const std::string behind = std::string(std::string_view(frame).substr(head)) + small + frame;
        ASSERT_TRUE(sendRaw(room.controller.fd(), behind));
        const std::string rest = readUpTo(room.controlled.fd(), behind.size());
        EXPECT_TRUE(rest == behind) << "received " << rest.size() << " of " << behind.size() << " bytes";
    }
}

// The sender of a peer frame goes before its end: the partner, holding part
// of a frame that can never be whole, gets what was sent of it and then the
// end of its connection, never bytes that would read as the frame's rest.
TEST_F(EngineRelay, APartnerLeftWithHalfAPeerFrameIsLetGo) {
    const std::string frame = largePeerFrame();
    const std::size_t part = frame.size() / 3;
    for (const bool controllerSends : {true, false}) {
        SCOPED_TRACE(controllerSends ? "controller sends" : "controlled side sends");
        auto room = std::make_unique<RawRoom>("cut-room");
        ASSERT_TRUE(room->ok);
        RawControlledSide& sender = controllerSends ? room->controller : room->controlled;
        RawControlledSide& partner = controllerSends ? room->controlled : room->controller;
        ASSERT_TRUE(sendRaw(sender.fd(), std::string_view(frame).substr(0, part)));
        ASSERT_EQ(readUpTo(partner.fd(), part).size(), part);
        ::shutdown(sender.fd(), SHUT_RDWR);
        char byte = 0;
        EXPECT_EQ(::recv(partner.fd(), &byte, 1, 0), 0) << "the partner's connection stayed open";
    }
}

// A controlled side that another one replaces while a peer frame comes in
// to it gets the frame whole, then its kick-out, then the end.
TEST_F(EngineRelay, AReplacedControlledSideHearsThePeerFrameComingInBeforeItsKickOut) {
    RawRoom room("replaced-room");
    ASSERT_TRUE(room.ok);
    const std::string frame = largePeerFrame();
    const std::size_t half = frame.size() / 2;
    ASSERT_TRUE(sendRaw(room.controller.fd(), std::string_view(frame).substr(0, half)));
    const std::string head = readUpTo(room.controlled.fd(), half);
    ASSERT_EQ(head.size(), half);

    RawControlledSide newer(room.relay.address());
    ASSERT_TRUE(newer.send(FrameType::kCreateRoom, "replaced-room"));
    ASSERT_TRUE(newer.awaitFrame(FrameType::kRoomCreated));
    ASSERT_TRUE(sendRaw(room.controller.fd(), std::string_view(frame).substr(half)));
    const std::string kicked = zodizazuvov::wire::makeFrame(FrameType::kKickedOut, {});
    const std::string rest = readUpTo(room.controlled.fd(), frame.size() - half + kicked.size() + 1);
    EXPECT_TRUE(head + rest == frame + kicked) << "received " << head.size() + rest.size() << " bytes";
}

// A replaced controlled side that was not reading still gets everything the
// relay holds for it, far more than its socket takes, before its kick-out
// and the close.
TEST_F(EngineRelay, AReplacedControlledSideThatWasNotReadingGetsWhatWasHeldForItBeforeItsKickOut) {
    RawRoom room("held-room");
    ASSERT_TRUE(room.ok);
    const std::string frame = largePeerFrame();
    std::string frames;
    for (int i = 0; i < 4; ++i) frames += frame;
    ASSERT_TRUE(sendRaw(room.controller.fd(), frames));
    // The answer comes once the relay has read all that came before it.
    ASSERT_TRUE(room.controller.send(FrameType::kPing, "read"));
    ASSERT_TRUE(room.controller.awaitFrame(FrameType::kPong, "read"));

    RawControlledSide newer(room.relay.address());
    ASSERT_TRUE(newer.send(FrameType::kCreateRoom, "held-room"));
    ASSERT_TRUE(newer.awaitFrame(FrameType::kRoomCreated));
    const std::string kicked = zodizazuvov::wire::makeFrame(FrameType::kKickedOut, {});
    const std::string received = readUpTo(room.controlled.fd(), frames.size() + kicked.size() + 1);
    EXPECT_TRUE(received == frames + kicked) << "received " << received.size() << " of "
                                             << frames.size() + kicked.size() << " bytes";
    char byte = 0;
    EXPECT_EQ(::recv(room.controlled.fd(), &byte, 1, 0), 0) << "the replaced side's connection stayed open";
}

// One very large peer frame, then a small one, towards a controller that
// does not read yet: the relay moves the large one on while the
// controller's socket takes it and queues the rest once it is full; read
// later, both arrive whole and in order.
TEST_F(EngineRelay, ALargeFrameForAReaderThatWaitsArrivesWholeBeforeTheNext) {
    constexpr std::size_t kMiB = 1024 * 1024;
    RawRoom room("full-room");
    ASSERT_TRUE(room.ok);
    std::string payload(1, static_cast<char>(PeerKind::kData));
    for (std::size_t i = 0; payload.size() < 40 * kMiB; ++i) payload.push_back(static_cast<char>(i * 13 % 253));
    const std::string stream = zodizazuvov::wire::makeFrame(FrameType::kPeer, payload) +
                               zodizazuvov::wire::makeFrame(FrameType::kPeer, std::string(1, 'k') + "tail");
    std::atomic<std::size_t> sent{0};
    std::atomic<bool> writerDone{false};
    std::thread writer([&] {
        while (sent < stream.size()) {
            const std::size_t piece = std::min<std::size_t>(stream.size() - sent, kMiB);
            const ssize_t n = ::send(room.controlled.fd(), stream.data() + sent, piece, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        writerDone = true;
    });
    // Far more than the sockets on the way take: the relay is queueing.
    pollfd never{-1, 0, 0};
    while (sent < 16 * kMiB && !writerDone) ::poll(&never, 0, 1);
    const std::string received = readUpTo(room.controller.fd(), stream.size());
    writer.join();
    ASSERT_EQ(received.size(), stream.size());
    EXPECT_TRUE(received == stream) << "first difference at byte "
                                    << std::mismatch(received.begin(), received.end(), stream.begin()).first -
                                           received.begin();
}

}  // namespace

namespace {

// A controlled side clears its controller while that controller's large peer
// frame is coming in to it, and a new controller sends a frame of its own
// before the old one has sent the rest. When the old one sends it, the
// controlled side gets the first frame whole, then the new controller's join,
// then its frame; when the old one leaves instead, the controlled side, left
// with half a frame, is let go, and the new controller is served again.
TEST_F(EngineRelay, ANewControllersFrameWaitsForTheClearedOnesFrameToEnd) {
    const std::string frame = largePeerFrame();
    const std::size_t half = frame.size() / 2;
    const std::string small =
        zodizazuvov::wire::makeFrame(FrameType::kPeer, std::string(1, static_cast<char>(PeerKind::kData)) + "new");
    for (const bool oldOneFinishes : {true, false}) {
        SCOPED_TRACE(oldOneFinishes ? "the cleared controller sends the rest" : "the cleared controller leaves");
        RawRoom room("cleared-room");
        ASSERT_TRUE(room.ok);
        ASSERT_TRUE(sendRaw(room.controller.fd(), std::string_view(frame).substr(0, half)));
        const std::string head = readUpTo(room.controlled.fd(), half);
        ASSERT_EQ(head.size(), half);

        ASSERT_TRUE(room.controlled.send(FrameType::kClearRoom, {}));
        ASSERT_TRUE(room.controller.awaitFrame(FrameType::kKickedOut));
        RawControlledSide newer(room.relay.address());
        ASSERT_TRUE(newer.send(FrameType::kLogin, "cleared-room"));
        ASSERT_TRUE(newer.awaitFrame(FrameType::kLoginOk));
        ASSERT_TRUE(sendRaw(newer.fd(), small));
        // The relay has read the new controller's frame once it answers a
        // ping sent after it on another connection.
        RawControlledSide other(room.relay.address());
        ASSERT_TRUE(other.send(FrameType::kPing, "sync"));
        ASSERT_TRUE(other.awaitFrame(FrameType::kPong, "sync"));

        if (oldOneFinishes) {
            ASSERT_TRUE(sendRaw(room.controller.fd(), std::string_view(frame).substr(half)));
            const std::string joined = zodizazuvov::wire::makeFrame(FrameType::kPeerJoined, {});
            const std::string rest =
                readUpTo(room.controlled.fd(), frame.size() - half + joined.size() + small.size());
            EXPECT_TRUE(head + rest == frame + joined + small) << "received " << head.size() + rest.size() << " bytes";
        } else {
            ::shutdown(room.controller.fd(), SHUT_RDWR);
            EXPECT_EQ(readUpTo(room.controlled.fd(), 1), "") << "the controlled side's connection stayed open";
            ASSERT_TRUE(newer.send(FrameType::kPing, "after"));
            EXPECT_TRUE(newer.awaitFrame(FrameType::kPong, "after")) << "the new controller was never read again";
        }
    }
}

}  // namespace

namespace {

// One IPv4 socket of this network namespace as /proc/net/tcp lists it.
struct TcpSocket {
    int state = 0;
    unsigned long receiveQueue = 0;
    unsigned long transmitQueue = 0;  // not yet acknowledged by the other end
};
constexpr int kTcpCloseWait = 8;

std::optional<TcpSocket> tcpSocket(std::uint16_t localPort, std::uint16_t remotePort) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues;
        fields >> slot >> local >> remote >> state >> queues;
        const auto port = [](const std::string& address) {
            return static_cast<std::uint16_t>(std::stoul(address.substr(address.find(':') + 1), nullptr, 16));
        };
        if (local.empty() || port(local) != localPort || port(remote) != remotePort) continue;
        return TcpSocket{std::stoi(state, nullptr, 16), std::stoul(queues.substr(queues.find(':') + 1), nullptr, 16),
                         std::stoul(queues.substr(0, queues.find(':')), nullptr, 16)};
    }
    return std::nullopt;
}

std::uint16_t localPortOf(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

zodizazuvov::relay::RelayServer* g_forkedServer = nullptr;
void stopForkedServer(int) { g_forkedServer->stop(); }

// A relay served by a child process that keeps the default action of
// SIGPIPE, as a program that hosts one on a thread may; SIGTERM ends its
// serving, after which the child exits with 0.
class ForkedRelay {
public:
    ForkedRelay() {
        int portPipe[2];
        if (::pipe(portPipe) != 0) return;
        child_ = ::fork();
        if (child_ == 0) {
            ::close(portPipe[0]);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            std::signal(SIGPIPE, SIG_DFL);
            sigset_t brokenPipe;
            sigemptyset(&brokenPipe);
            sigaddset(&brokenPipe, SIGPIPE);
            ::sigprocmask(SIG_UNBLOCK, &brokenPipe, nullptr);
            zodizazuvov::relay::RelayServer server;
            if (!server.listen({"127.0.0.1", 0})) ::_exit(3);
            g_forkedServer = &server;
            std::signal(SIGTERM, stopForkedServer);
            const std::uint16_t port = server.port();
            if (::write(portPipe[1], &port, sizeof port) != sizeof port) ::_exit(4);
            server.run();
            ::_exit(0);
        }
        ::close(portPipe[1]);
        if (child_ > 0 && ::read(portPipe[0], &port_, sizeof port_) != sizeof port_) port_ = 0;
        ::close(portPipe[0]);
    }
    ~ForkedRelay() {
        if (child_ > 0 && !ended_) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, nullptr, 0);
        }
    }
    bool ok() const { return child_ > 0 && port_ != 0; }
    std::uint16_t port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    bool pause() {
        int status = 0;
        return ::kill(child_, SIGSTOP) == 0 && ::waitpid(child_, &status, WUNTRACED) == child_ && WIFSTOPPED(status);
    }
    void resume() { ::kill(child_, SIGCONT); }
    // Asks the relay to stop serving and tells how its process ended.
    std::string end() {
        ::kill(child_, SIGTERM);
        int status = 0;
        ::waitpid(child_, &status, 0);
        ended_ = true;
        return WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                   : "exited with " + std::to_string(WEXITSTATUS(status));
    }

private:
    pid_t child_ = -1;
    std::uint16_t port_ = 0;
    bool ended_ = false;
};

// A controller closes while the rest of a large peer frame for it is being
// spliced on, and the relay learns of the close only with the next piece:
// the splice into the closed connection must not raise SIGPIPE, which ends
// a host that keeps its default action, then or once the relay stops
// serving. The relay serves on.
TEST_F(EngineRelay, APartnerThatClosedWhileALargeFrameIsSplicedToItEndsNoHostProcess) {
    ForkedRelay relay;
    ASSERT_TRUE(relay.ok());
    RawControlledSide controlled(relay.address());
    auto controller = std::make_unique<RawControlledSide>(relay.address());
    ASSERT_TRUE(controlled.send(FrameType::kCreateRoom, "closed-room"));
    ASSERT_TRUE(controlled.awaitFrame(FrameType::kRoomCreated));
    ASSERT_TRUE(controller->send(FrameType::kLogin, "closed-room"));
    ASSERT_TRUE(controller->awaitFrame(FrameType::kLoginOk));
    ASSERT_TRUE(controlled.awaitFrame(FrameType::kPeerJoined));
    const std::string frame = largePeerFrame();
    constexpr std::size_t kHead = 512 * 1024;
    ASSERT_TRUE(sendRaw(controlled.fd(), std::string_view(frame).substr(0, kHead)));
    ASSERT_EQ(readUpTo(controller->fd(), kHead).size(), kHead);

    // Both the close and the next piece wait for the relay when it goes on.
    ASSERT_TRUE(relay.pause());
    const std::uint16_t controllerPort = localPortOf(controller->fd());
    controller.reset();
    const std::size_t pieceEnd = kHead + 512 * 1024;
    std::size_t sent = kHead;
    while (sent < pieceEnd) {
        const ssize_t n = ::send(controlled.fd(), frame.data() + sent, pieceEnd - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    const std::size_t arrived = std::min<std::size_t>(sent - kHead, 128 * 1024);
    ASSERT_GT(arrived, 64u * 1024);
    const std::uint16_t controlledPort = localPortOf(controlled.fd());
    ASSERT_TRUE(waitUntil([&] {
        const auto toController = tcpSocket(relay.port(), controllerPort);
        const auto fromControlled = tcpSocket(relay.port(), controlledPort);
        return toController && toController->state == kTcpCloseWait && fromControlled &&
               fromControlled->receiveQueue >= arrived;
    })) << "the close and the piece did not reach the relay's sockets";
    relay.resume();

    RawControlledSide probe(relay.address());
    EXPECT_TRUE(probe.send(FrameType::kPing, "alive") && probe.awaitFrame(FrameType::kPong, "alive"));
    EXPECT_EQ(relay.end(), "exited with 0") << "nor when it stops serving";
}

}  // namespace

namespace {

// What the relay holds of its own frames for one connection is bounded by
// the same 16 MiB as a partner's queue; past it the connection that holds
// the queue up is dropped.
constexpr std::size_t kQueueLimit = 16 * 1024 * 1024;

std::uint16_t portOf(const std::string& address) {
    return static_cast<std::uint16_t>(std::stoul(address.substr(address.rfind(':') + 1)));
}

// A reader that stops makes the relay stop reading its partner once 16 MiB
// wait for it: what the relay itself holds (all that the sender got out,
// less what waits in the four socket queues between them) comes to that
// much, and stays below it and one read more however long the sender tries.
TEST_F(EngineRelay, ARelayHoldsItsLimitForAStalledReaderAndNoMore) {
    using zodizazuvov::wire::FrameType;
    using zodizazuvov::wire::PeerKind;
    constexpr std::size_t kLimit = 16 * 1024 * 1024;
    RawRoom room("held-limit-room");
    ASSERT_TRUE(room.ok);
    const std::string frame = zodizazuvov::wire::makeFrame(
        FrameType::kPeer, std::string(1, static_cast<char>(PeerKind::kData)) + std::string(64 * 1024, 'x'));
    const int sender = room.controlled.fd();
    const std::uint16_t relayPort = portOf(room.relay.address());
    const std::uint16_t senderPort = localPortOf(sender);
    const std::uint16_t readerPort = localPortOf(room.controller.fd());
    std::size_t sent = 0;
    const auto held = [&]() -> std::size_t {
        const auto senderOut = tcpSocket(senderPort, relayPort);
        const auto relayIn = tcpSocket(relayPort, senderPort);
        const auto relayOut = tcpSocket(relayPort, readerPort);
        const auto readerIn = tcpSocket(readerPort, relayPort);
        if (!senderOut || !relayIn || !relayOut || !readerIn) return 0;
        const std::size_t inKernel =
            senderOut->transmitQueue + relayIn->receiveQueue + relayOut->transmitQueue + readerIn->receiveQueue;
        return inKernel < sent ? sent - inKernel : 0;
    };
    // Sends until `done`, or until the relay takes no byte for `quiet` when
    // `untilQuiet`.
    const auto sendUntil = [&](const std::function<bool()>& done, bool untilQuiet, std::chrono::milliseconds quiet) {
        while (!done()) {
            const std::size_t at = sent % frame.size();
            const ssize_t n = ::send(sender, frame.data() + at, frame.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK) return;
            pollfd writable{sender, POLLOUT, 0};
            if (::poll(&writable, 1, static_cast<int>(quiet.count())) == 0 && untilQuiet) return;
        }
    };
    // The queues are read only once the relay has stopped taking bytes:
    // reading them on every send is slow enough, in a sanitized build, to
    // keep the sender from ever filling the limit.
    sendUntil([&] { return sent > 256u * 1024 * 1024; }, true, 3000ms);
    const std::size_t whenQuiet = held();
    EXPECT_GE(whenQuiet, kLimit) << "the relay stopped reading before its limit";
    EXPECT_LT(whenQuiet, kLimit + 512 * 1024) << "the relay read on past its limit";
}

// Frames small enough to be read whole and passed on from the relay's
// queue, sent one at a time: the relay is between two of the sender's frames
// each time it weighs its partner's queue, and must stop reading the sender
// there as it does within a frame, however long the partner stays stalled.
TEST_F(EngineRelay, AStalledReaderStopsTheSenderBetweenTwoFramesAtTheLimit) {
    constexpr std::size_t kLimit = 16 * 1024 * 1024;
    RawRoom room("between-frames-room");
    ASSERT_TRUE(room.ok);
    const std::string frame = zodizazuvov::wire::makeFrame(
        FrameType::kPeer, std::string(1, static_cast<char>(PeerKind::kData)) + std::string(60 * 1024, 'w'));
    const int sender = room.controlled.fd();
    const std::uint16_t relayPort = portOf(room.relay.address());
    const std::uint16_t senderPort = localPortOf(sender);
    const std::uint16_t readerPort = localPortOf(room.controller.fd());
    std::size_t sent = 0;
    struct Flow {
        std::size_t readable;  // arrived at the relay, not yet read
        std::size_t unread;    // sent, not yet read by the relay
        std::size_t held;      // read by the relay, not yet written on to the reader
        bool operator==(const Flow&) const = default;
    };
    const auto flow = [&]() -> std::optional<Flow> {
        const auto senderOut = tcpSocket(senderPort, relayPort);
        const auto relayIn = tcpSocket(relayPort, senderPort);
        const auto relayOut = tcpSocket(relayPort, readerPort);
        const auto readerIn = tcpSocket(readerPort, relayPort);
        if (!senderOut || !relayIn || !relayOut || !readerIn) return std::nullopt;
        // The sender counts as unacknowledged what reached the relay and
        // waits for a delayed acknowledgement, so the larger of the two
        // counts what the relay has not read.
        const std::size_t unread = std::max(senderOut->transmitQueue, relayIn->receiveQueue);
        const std::size_t inKernel = unread + relayOut->transmitQueue + readerIn->receiveQueue;
        return Flow{relayIn->receiveQueue, unread, inKernel < sent ? sent - inKernel : 0};
    };
    RawControlledSide probe(room.relay.address());
    const auto roundTrip = [&] {
        return probe.send(FrameType::kPing, "turn") && probe.awaitFrame(FrameType::kPong, "turn");
    };
    // Waits until the relay has read all that was sent, or has left bytes
    // waiting in its socket unread through two rounds of its loop (the second
    // ping is read in a round after the one that saw them waiting); `stopped`
    // tells which.
    const auto settled = [&](bool& stopped) {
        return waitUntil(
            [&] {
                const auto before = flow();
                if (!before) return false;
                if (before->unread == 0) return true;
                if (before->readable < before->unread) return false;  // still on the way
                if (!roundTrip() || !roundTrip()) return false;
                stopped = flow() == before;
                return stopped;
            },
            30s);
    };
    // Far below the limit the relay takes whole batches.
    std::string batch;
    for (int i = 0; i < 64; ++i) batch += frame;
    for (bool stopped = false;;) {
        const auto now = flow();
        ASSERT_TRUE(now);
        if (now->held + 2 * batch.size() >= kLimit) break;
        ASSERT_TRUE(sendRaw(sender, batch));
        sent += batch.size();
        ASSERT_TRUE(settled(stopped));
        ASSERT_FALSE(stopped) << "the relay stopped reading at " << now->held << " bytes held";
    }
    // Then one frame at a time, each read whole or not at all.
    bool stopped = false;
    while (!stopped) {
        ASSERT_TRUE(sendRaw(sender, frame));
        sent += frame.size();
        ASSERT_TRUE(settled(stopped));
        const auto now = flow();
        ASSERT_TRUE(now);
        ASSERT_LT(now->held, kLimit + frame.size()) << "the relay read on past its limit";
    }
    const auto atStop = flow();
    ASSERT_TRUE(atStop);
    EXPECT_GE(atStop->held, kLimit) << "the relay stopped reading before its limit";
    EXPECT_EQ(atStop->unread, frame.size()) << "the relay stopped within a frame";
}

// A push of `text` for the room `token`, as the backend sends it.
std::string pushPayload(const std::string& token, const std::string& text) {
    std::string payload;
    zodizazuvov::wire::appendU32(payload, static_cast<std::uint32_t>(token.size()));
    return payload + token + text;
}

std::string roomEvent(const std::string& text) { return zodizazuvov::wire::makeFrame(FrameType::kRoomEvent, text); }

// A watcher (the backend) that stops reading: the room events for it may
// fill the relay's queue up to the limit; the next one drops the watcher
// instead of growing the queue. The first event is far larger than the
// sockets on the way take, so that nearly all of it waits in the relay.
TEST_F(EngineRelay, AWatcherThatStopsReadingIsDroppedOnceItsEventsReachTheLimit) {
    for (const bool atLimit : {false, true}) {
        SCOPED_TRACE(atLimit ? "events reach the limit" : "events stop a byte short of it");
        InProcessRelay relay;
        RawControlledSide watcher(relay.address());
        ASSERT_TRUE(watcher.send(FrameType::kWatchRooms, {}));
        ASSERT_TRUE(watcher.awaitFrame(FrameType::kRoomEvent, "watching"));

        const std::string joined = "controller_joined ";
        const std::string bigToken(kQueueLimit - roomEvent(joined).size() - (atLimit ? 0 : 1), 't');
        const std::string bigEvent = roomEvent(joined + bigToken);
        ASSERT_EQ(bigEvent.size(), kQueueLimit - (atLimit ? 0 : 1));
        RawControlledSide bigRoom(relay.address());
        RawControlledSide bigController(relay.address());
        ASSERT_TRUE(bigRoom.send(FrameType::kCreateRoom, bigToken));
        ASSERT_TRUE(bigRoom.awaitFrame(FrameType::kRoomCreated));
        ASSERT_TRUE(bigController.send(FrameType::kLogin, bigToken));
        ASSERT_TRUE(bigController.awaitFrame(FrameType::kLoginOk));
        RawControlledSide lastRoom(relay.address());
        RawControlledSide lastController(relay.address());
        ASSERT_TRUE(lastRoom.send(FrameType::kCreateRoom, "last-room"));
        ASSERT_TRUE(lastRoom.awaitFrame(FrameType::kRoomCreated));
        ASSERT_TRUE(lastController.send(FrameType::kLogin, "last-room"));
        ASSERT_TRUE(lastController.awaitFrame(FrameType::kLoginOk));

        const std::string lastEvent = roomEvent(joined + "last-room");
        const std::string received = readUpTo(watcher.fd(), bigEvent.size() + lastEvent.size());
        if (atLimit) {
            EXPECT_LT(received.size(), bigEvent.size()) << "what waited in the relay reached the watcher";
            char byte = 0;
            EXPECT_EQ(::recv(watcher.fd(), &byte, 1, 0), 0) << "the watcher's connection stayed open";
        } else {
            ASSERT_EQ(received.size(), bigEvent.size() + lastEvent.size());
            EXPECT_TRUE(received == bigEvent + lastEvent);
            ASSERT_TRUE(watcher.send(FrameType::kPing, "still"));
            EXPECT_TRUE(watcher.awaitFrame(FrameType::kPong, "still"));
        }
        // The rooms are served either way.
        ASSERT_TRUE(lastRoom.send(FrameType::kPing, "served"));
        EXPECT_TRUE(lastRoom.awaitFrame(FrameType::kPong, "served"));
    }
}

// A connection that sends pings and never reads the answers is dropped
// once they fill the relay's queue for it; the relay serves on.
TEST_F(EngineRelay, AConnectionThatNeverReadsItsAnswersIsDropped) {
    RawControlledSide pinger(relay().address());
    const std::string ping = zodizazuvov::wire::makeFrame(FrameType::kPing, std::string(1024 * 1024, 'q'));
    std::size_t sent = 0;
    // Three times the limit and what the sockets on the way take.
    while (sent < 3 * kQueueLimit + 16 * 1024 * 1024 && sendRaw(pinger.fd(), ping)) sent += ping.size();
    EXPECT_LT(readUpTo(pinger.fd(), sent).size(), sent);
    char byte = 0;
    EXPECT_EQ(::recv(pinger.fd(), &byte, 1, 0), 0) << "the pinger's connection stayed open";
    RawControlledSide other(relay().address());
    ASSERT_TRUE(other.send(FrameType::kPing, "served"));
    EXPECT_TRUE(other.awaitFrame(FrameType::kPong, "served"));
}

// A peer frame to the controlled side stops mid-way while pushes for it
// come in: they wait behind the frame up to the limit, and reach the
// controlled side after it once it is whole. The push that comes when the
// limit is reached is refused, and the sender that holds everything up is
// let go like one that left before the end: the controlled side, holding
// half a frame, goes too.
TEST_F(EngineRelay, FramesHeldBehindAStalledPeerFrameReachTheLimitAndItsSenderIsDropped) {
    const std::string frame = largePeerFrame();
    const std::size_t half = frame.size() / 2;
    for (const bool atLimit : {false, true}) {
        SCOPED_TRACE(atLimit ? "held frames reach the limit" : "held frames stop a byte short of it");
        RawRoom room("stalled-room");
        ASSERT_TRUE(room.ok);
        ASSERT_TRUE(sendRaw(room.controller.fd(), std::string_view(frame).substr(0, half)));
        ASSERT_EQ(readUpTo(room.controlled.fd(), half).size(), half);

        RawControlledSide backend(room.relay.address());
        const std::string bigText(
            kQueueLimit - zodizazuvov::wire::makeFrame(FrameType::kSignalPush, {}).size() - (atLimit ? 0 : 1), 'p');
        const std::string bigPush = zodizazuvov::wire::makeFrame(FrameType::kSignalPush, bigText);
        ASSERT_TRUE(backend.send(FrameType::kPush, pushPayload("stalled-room", bigText)));
        ASSERT_TRUE(backend.awaitFrame(FrameType::kPushResult, "delivered"));
        ASSERT_TRUE(backend.send(FrameType::kPush, pushPayload("stalled-room", "wake up")));
        const std::string lastPush = zodizazuvov::wire::makeFrame(FrameType::kSignalPush, "wake up");
        if (atLimit) {
            EXPECT_TRUE(backend.awaitFrame(FrameType::kPushResult, "no_room"));
            char byte = 0;
            EXPECT_EQ(::recv(room.controller.fd(), &byte, 1, 0), 0) << "the stalled sender stayed";
            EXPECT_EQ(::recv(room.controlled.fd(), &byte, 1, 0), 0) << "the controlled side stayed";
        } else {
            ASSERT_TRUE(backend.awaitFrame(FrameType::kPushResult, "delivered"));
            ASSERT_TRUE(sendRaw(room.controller.fd(), std::string_view(frame).substr(half)));
            const std::string rest =
                readUpTo(room.controlled.fd(), frame.size() - half + bigPush.size() + lastPush.size());
            EXPECT_EQ(rest.size(), frame.size() - half + bigPush.size() + lastPush.size());
            EXPECT_TRUE(rest == frame.substr(half) + bigPush + lastPush);
        }
    }
}

// The controlled side stops reading while a large peer frame comes in to
// it: the relay holds 16 MiB of the frame and stops reading the sender.
// Pushes then wait behind the frame; once they reach the limit the
// controlled side, which reads nothing, is dropped, not the sender, whose
// frame's rest is taken and skipped and who is told that the room closed.
TEST_F(EngineRelay, FramesHeldForAControlledSideThatStopsReadingDropItNotTheSender) {
    constexpr std::size_t kMiB = 1024 * 1024;
    RawRoom room("unread-room");
    ASSERT_TRUE(room.ok);
    std::string payload(1, static_cast<char>(PeerKind::kData));
    payload.resize(48 * kMiB, 'd');
    const std::string frame = zodizazuvov::wire::makeFrame(FrameType::kPeer, payload);
    std::atomic<std::size_t> sent{0};
    std::atomic<bool> writerDone{false};
    std::thread writer([&] {
        while (sent < frame.size()) {
            const std::size_t piece = std::min<std::size_t>(frame.size() - sent, 64 * 1024);
            const ssize_t n = ::send(room.controller.fd(), frame.data() + sent, piece, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        writerDone = true;
    });
    // A failed check ends a writer that is still stuck before the test returns.
    struct Joined {
        std::thread& thread;
        const std::atomic<bool>& done;
        int fd;
        ~Joined() {
            if (!done) ::shutdown(fd, SHUT_RDWR);
            thread.join();
        }
    } joined{writer, writerDone, room.controller.fd()};

    // The relay has stopped reading the sender when a round trip of a ping
    // on another connection leaves the bytes waiting for it unread and all
    // else on the way as it was: it does so only once 16 MiB wait for the
    // controlled side.
    const std::uint16_t relayPort = portOf(room.relay.address());
    const std::uint16_t senderPort = localPortOf(room.controller.fd());
    const std::uint16_t receiverPort = localPortOf(room.controlled.fd());
    using Flow = std::array<std::size_t, 5>;
    const auto flow = [&]() -> std::optional<Flow> {
        const std::size_t before = sent;
        const auto senderOut = tcpSocket(senderPort, relayPort);
        const auto relayIn = tcpSocket(relayPort, senderPort);
        const auto relayOut = tcpSocket(relayPort, receiverPort);
        const auto receiverIn = tcpSocket(receiverPort, relayPort);
        if (!senderOut || !relayIn || !relayOut || !receiverIn) return std::nullopt;
        return Flow{before, senderOut->transmitQueue, relayIn->receiveQueue, relayOut->transmitQueue,
                    receiverIn->receiveQueue};
    };
    RawControlledSide probe(room.relay.address());
    const bool backPressure = waitUntil(
        [&] {
            const auto before = flow();
            if (!before || (*before)[2] == 0) return false;
            if (!probe.send(FrameType::kPing, "round") || !probe.awaitFrame(FrameType::kPong, "round")) return false;
            return flow() == before;
        },
        60s);
    ASSERT_TRUE(backPressure) << "the relay never stopped reading the sender";

    RawControlledSide backend(room.relay.address());
    ASSERT_TRUE(backend.send(FrameType::kPush, pushPayload("unread-room", std::string(kQueueLimit, 'p'))));
    ASSERT_TRUE(backend.awaitFrame(FrameType::kPushResult, "delivered"));
    ASSERT_TRUE(backend.send(FrameType::kPush, pushPayload("unread-room", "wake up")));
    EXPECT_TRUE(backend.awaitFrame(FrameType::kPushResult, "no_room"));

    EXPECT_TRUE(room.controller.awaitFrame(FrameType::kRoomClosed));
    EXPECT_TRUE(waitUntil([&] { return writerDone.load(); })) << "the sender's frame was not taken";
    EXPECT_EQ(sent.load(), frame.size());
    ASSERT_TRUE(room.controller.send(FrameType::kPing, "served"));
    EXPECT_TRUE(room.controller.awaitFrame(FrameType::kPong, "served"));
    EXPECT_LT(readUpTo(room.controlled.fd(), frame.size()).size(), frame.size());
    char byte = 0;
    EXPECT_EQ(::recv(room.controlled.fd(), &byte, 1, 0), 0) << "the controlled side's connection stayed open";
}

// The relay's own descriptor of its connection with the one at `peerPort`
// (the relay serves in this process); -1 when there is none.
int relaySocketTo(std::uint16_t relayPort, std::uint16_t peerPort) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        sockaddr_in local{};
        sockaddr_in remote{};
        socklen_t localLength = sizeof local;
        socklen_t remoteLength = sizeof remote;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 ||
            ::getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &remoteLength) != 0) {
            continue;
        }
        if (local.sin_family == AF_INET && ntohs(local.sin_port) == relayPort && ntohs(remote.sin_port) == peerPort) {
            return fd;
        }
    }
    return -1;
}

// After a spliced frame the relay reads the next frame's head alone, and a
// large peer frame's head goes out held back until its rest follows. An
// empty peer frame read so (with the first byte of the frame after it) has
// no rest: it must go out at once, not wait in the relay's socket until the
// kernel's probe timer pushes it out.
TEST_F(EngineRelay, AnEmptyPeerFrameReadAloneAfterASplicedFrameIsNotHeldBack) {
    RawRoom room("empty-after-splice");
    ASSERT_TRUE(room.ok);
    const std::string frame = largePeerFrame();
    // The frame's last 128 KiB come in one go, so that they are spliced
    // whole, and are read before the empty frame comes.
    constexpr std::size_t kLast = 128 * 1024;
    const std::size_t first = frame.size() - kLast;
    ASSERT_TRUE(sendRaw(room.controller.fd(), std::string_view(frame).substr(0, first)));
    ASSERT_EQ(readUpTo(room.controlled.fd(), first).size(), first);
    ASSERT_TRUE(sendRaw(room.controller.fd(), std::string_view(frame).substr(first)));
    ASSERT_EQ(readUpTo(room.controlled.fd(), kLast).size(), kLast);
    const std::string empty = zodizazuvov::wire::makeFrame(FrameType::kPeer, {});
    ASSERT_TRUE(sendRaw(room.controller.fd(), empty + zodizazuvov::wire::makeFrame(FrameType::kPing, "after")));
    ASSERT_TRUE(room.controller.awaitFrame(FrameType::kPong, "after"));

    // The relay handled the empty frame before the ping.
    const int relayFd = relaySocketTo(portOf(room.relay.address()), localPortOf(room.controlled.fd()));
    ASSERT_GE(relayFd, 0);
    int unsent = -1;
    ASSERT_EQ(::ioctl(relayFd, SIOCOUTQNSD, &unsent), 0);
    EXPECT_EQ(unsent, 0) << "the relay holds back bytes for the controlled side";
    EXPECT_TRUE(readUpTo(room.controlled.fd(), empty.size()) == empty);
}

// The watchers hear of a session from the kind byte of a peer frame. An
// empty peer frame has none: the first byte of the frame after it (here a
// ping whose length byte reads as kSessionAccept) must not be taken for it.
TEST_F(EngineRelay, AnEmptyPeerFrameTellsTheWatchersNothing) {
    RawRoom room("empty-kind-room");
    ASSERT_TRUE(room.ok);
    RawControlledSide watcher(room.relay.address());
    ASSERT_TRUE(watcher.send(FrameType::kWatchRooms, {}));
    ASSERT_TRUE(watcher.awaitFrame(FrameType::kRoomEvent, "watching"));

    const std::string ping = zodizazuvov::wire::makeFrame(FrameType::kPing, "x");
    ASSERT_EQ(ping.front(), static_cast<char>(PeerKind::kSessionAccept));
    ASSERT_TRUE(sendRaw(room.controlled.fd(), zodizazuvov::wire::makeFrame(FrameType::kPeer, {}) + ping));
    ASSERT_TRUE(room.controlled.awaitFrame(FrameType::kPong, "x"));
    ASSERT_TRUE(room.controller.awaitFrame(FrameType::kPeer));

    // The next event the watcher hears is the one that follows.
    RawControlledSide otherRoom(room.relay.address());
    RawControlledSide otherController(room.relay.address());
    ASSERT_TRUE(otherRoom.send(FrameType::kCreateRoom, "other-room"));
    ASSERT_TRUE(otherRoom.awaitFrame(FrameType::kRoomCreated));
    ASSERT_TRUE(otherController.send(FrameType::kLogin, "other-room"));
    ASSERT_TRUE(otherController.awaitFrame(FrameType::kLoginOk));
    const std::string joined = roomEvent("controller_joined other-room");
    EXPECT_EQ(readUpTo(watcher.fd(), joined.size()), joined);
}

// "TYPE PAYLOAD" of a frame, as RawControlledSide::nextFrame gives it.
std::string frameText(FrameType type, const std::string& payload = {}) {
    return std::to_string(static_cast<int>(type)) + " " + payload;
}

// A controlled side that stops reading makes the relay hold the controller's
// data back; a controller that leaves then must still free the room at once.
std::atomic<bool> g_stall{false};
std::atomic<bool> g_stalled{false};
void stallingData(SessionHandle_t, const char*, int) {
    while (g_stall) {
        g_stalled = true;
        std::this_thread::sleep_for(1ms);
    }
}

TEST_F(EngineLifecycle, AControllerLeavingWithDataHeldBackFreesTheRoom) {
    std::signal(SIGPIPE, SIG_IGN);
    InProcessRelay relay;
    const StreamerControlledCallbacks stalling = {stallingData, stallingData, stallingData, stallingData, cdRoom,
                                                  cdAny,        cdAny,        nullptr,      nullptr,      nullptr,
                                                  cdNew,        cdPeer,       cdCode,       nullptr,      cdAny};
    auto* cd = ExchangeControlledInterface(&stalling);
    auto* cr = ExchangeControllerInterface(&kControllerCallbacks);
    ASSERT_EQ(cd->Initialize("", "", "held"), 0);
    ASSERT_EQ(cr->Init("", "", "held"), 0);
    g_stall = true;
    const auto s = connect(cd, cr, relay.address(), "held-room");
    std::atomic<long> sent{0};
    std::thread sender([&] {
        const std::string chunk(1 << 20, 'x');
        while (cr->SendBinaryData(s.controller, chunk.data(), static_cast<int>(chunk.size())) == 0) sent += chunk.size();
    });
    // The relay holds back 16 MiB for the stalled side, the link queues 8.
    ASSERT_TRUE(waitUntil([&] { return g_stalled && sent >= 28l << 20; }, 10s)) << "sent " << sent;
    cr->ExitRoom(s.controller);
    cr->Release();
    sender.join();
    {
        // Megabytes of the one that left wait unread: a single login, never
        // asked again, gets in all the same.
        RawControlledSide single(relay.address());
        ASSERT_TRUE(single.send(FrameType::kLogin, "held-room"));
        EXPECT_EQ(single.nextFrame(), frameText(FrameType::kLoginOk));
    }
    ASSERT_EQ(cr->Init("", "", "held"), 0);
    const auto again = login(cr, "held-room", relay.address());
    EXPECT_EQ(loginOutcome(again), kControllerRoomLogined) << "the login was refused as busy";
    g_stall = false;
    cr->Release();
    cd->Finalize();
}

// Each room frame gets the answer for the role of the connection that sent
// it: the exact refusal among its siblings, and the room it was refused in
// stays as it was.
TEST_F(EngineRelay, RoomFramesAreAnsweredByTheRoleOfTheirSender) {
    RawRoom room("answered-room");
    ASSERT_TRUE(room.ok);
    RawControlledSide watcher(room.relay.address());
    ASSERT_TRUE(watcher.send(FrameType::kWatchRooms, {}));
    ASSERT_EQ(watcher.nextFrame(), frameText(FrameType::kRoomEvent, "watching"));

    enum class From { kNewConnection, kControlled, kController, kWatcher };
    std::string tokenPastTheEnd;
    zodizazuvov::wire::appendU32(tokenPastTheEnd, 6);
    tokenPastTheEnd += "short";
    const std::string alreadyJoined = frameText(FrameType::kRoomError, "already_joined");
    const std::string noRoom = frameText(FrameType::kLoginFailed, "no_room");
    const std::string malformedPush = frameText(FrameType::kPushResult, "malformed");
    struct Case {
        const char* name;
        From from;
        FrameType type;
        std::string payload;
        std::string answer;
    };
    const Case cases[] = {
        {"create, empty token", From::kNewConnection, FrameType::kCreateRoom, "",
         frameText(FrameType::kRoomError, "empty_token")},
        {"create from a controlled side", From::kControlled, FrameType::kCreateRoom, "other-room", alreadyJoined},
        {"create from a controller", From::kController, FrameType::kCreateRoom, "other-room", alreadyJoined},
        {"create from a watcher", From::kWatcher, FrameType::kCreateRoom, "other-room", alreadyJoined},
        {"login, empty token", From::kNewConnection, FrameType::kLogin, "", noRoom},
        {"login, unknown room", From::kNewConnection, FrameType::kLogin, "answered-roo", noRoom},
        {"login, room taken", From::kNewConnection, FrameType::kLogin, "answered-room",
         frameText(FrameType::kLoginFailed, "room_busy")},
        {"login from the room's controlled side", From::kControlled, FrameType::kLogin, "answered-room", noRoom},
        {"login from the room's controller", From::kController, FrameType::kLogin, "answered-room", noRoom},
        {"login from a watcher", From::kWatcher, FrameType::kLogin, "answered-room", noRoom},
        {"watch from a controlled side", From::kControlled, FrameType::kWatchRooms, "", alreadyJoined},
        {"watch from a controller", From::kController, FrameType::kWatchRooms, "", alreadyJoined},
        {"watch twice", From::kWatcher, FrameType::kWatchRooms, "", alreadyJoined},
        {"ping", From::kNewConnection, FrameType::kPing, "echo", frameText(FrameType::kPong, "echo")},
        {"push, token length cut short", From::kNewConnection, FrameType::kPush, std::string(3, '\0'),
         malformedPush},
        {"push, empty token", From::kNewConnection, FrameType::kPush, pushPayload("", "text"), malformedPush},
        {"push, token past the end", From::kNewConnection, FrameType::kPush, tokenPastTheEnd, malformedPush},
        {"push, unknown room", From::kNewConnection, FrameType::kPush, pushPayload("answered-roo", "text"),
         frameText(FrameType::kPushResult, "no_room")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawControlledSide fresh(room.relay.address());
        RawControlledSide& from = c.from == From::kControlled   ? room.controlled
                                  : c.from == From::kController ? room.controller
                                  : c.from == From::kWatcher    ? watcher
                                                                : fresh;
        ASSERT_TRUE(from.send(c.type, c.payload));
        EXPECT_EQ(from.nextFrame(), c.answer);
    }
    // Only the room's controlled side clears it: from anyone else the clear
    // is dropped unanswered, and the ping behind it is the next answer.
    for (const From from : {From::kNewConnection, From::kController, From::kWatcher}) {
        SCOPED_TRACE(static_cast<int>(from));
        RawControlledSide fresh(room.relay.address());
        RawControlledSide& sender = from == From::kController ? room.controller : from == From::kWatcher ? watcher : fresh;
        ASSERT_TRUE(sender.send(FrameType::kClearRoom, {}));
        ASSERT_TRUE(sender.send(FrameType::kPing, "after clear"));
        EXPECT_EQ(sender.nextFrame(), frameText(FrameType::kPong, "after clear"));
    }
    {
        // A room with no controller in it has no one to clear.
        RawControlledSide lonely(room.relay.address());
        ASSERT_TRUE(lonely.send(FrameType::kCreateRoom, "lonely-room"));
        ASSERT_EQ(lonely.nextFrame(), frameText(FrameType::kRoomCreated));
        ASSERT_TRUE(lonely.send(FrameType::kClearRoom, {}));
        ASSERT_TRUE(lonely.send(FrameType::kPing, "after clear"));
        EXPECT_EQ(lonely.nextFrame(), frameText(FrameType::kPong, "after clear"));
    }

    // The room is as it was: a push reaches its controlled side, a peer
    // frame crosses it, and the watcher heard nothing of the refusals.
    RawControlledSide backend(room.relay.address());
    ASSERT_TRUE(backend.send(FrameType::kPush, pushPayload("answered-room", "pushed")));
    EXPECT_EQ(backend.nextFrame(), frameText(FrameType::kPushResult, "delivered"));
    EXPECT_EQ(room.controlled.nextFrame(), frameText(FrameType::kSignalPush, "pushed"));
    const std::string accept(1, static_cast<char>(PeerKind::kSessionAccept));
    ASSERT_TRUE(room.controlled.send(FrameType::kPeer, accept));
    EXPECT_EQ(room.controller.nextFrame(), frameText(FrameType::kPeer, accept));
    EXPECT_EQ(watcher.nextFrame(), frameText(FrameType::kRoomEvent, "session_started answered-room"));
}

// The watchers hear each change of a room once, and only from the side that
// makes it; each side hears what the other did to the room.
TEST_F(EngineRelay, TheWatchersHearEachChangeOfARoomFromTheSideThatMakesIt) {
    const std::string token = "events-room";
    const auto event = [&](const std::string& what) { return frameText(FrameType::kRoomEvent, what + " " + token); };
    RawControlledSide watcher(relay().address());
    ASSERT_TRUE(watcher.send(FrameType::kWatchRooms, {}));
    ASSERT_EQ(watcher.nextFrame(), frameText(FrameType::kRoomEvent, "watching"));
    auto controlled = std::make_unique<RawControlledSide>(relay().address());
    ASSERT_TRUE(controlled->send(FrameType::kCreateRoom, token));
    ASSERT_EQ(controlled->nextFrame(), frameText(FrameType::kRoomCreated));
    const auto logIn = [&](RawControlledSide& controller) {
        ASSERT_TRUE(controller.send(FrameType::kLogin, token));
        ASSERT_EQ(controller.nextFrame(), frameText(FrameType::kLoginOk));
        EXPECT_EQ(controlled->nextFrame(), frameText(FrameType::kPeerJoined));
        EXPECT_EQ(watcher.nextFrame(), event("controller_joined"));
    };
    auto controller = std::make_unique<RawControlledSide>(relay().address());
    logIn(*controller);

    // A peer frame's kind tells of a session: an accept only from the
    // controlled side, a stop from either.
    struct PeerCase {
        const char* name;
        bool fromControlled;
        PeerKind kind;
        const char* event;  // nullptr: none
    };
    const PeerCase peerCases[] = {
        {"the controller's accept", false, PeerKind::kSessionAccept, nullptr},
        {"data", true, PeerKind::kData, nullptr},
        {"a reject", true, PeerKind::kSessionReject, nullptr},
        {"the controlled side's accept", true, PeerKind::kSessionAccept, "session_started"},
        {"the controller's stop", false, PeerKind::kSessionStop, "session_stopped"},
        {"the controlled side's stop", true, PeerKind::kSessionStop, "session_stopped"},
    };
    for (const auto& c : peerCases) {
        SCOPED_TRACE(c.name);
        RawControlledSide& from = c.fromControlled ? *controlled : *controller;
        RawControlledSide& to = c.fromControlled ? *controller : *controlled;
        const std::string payload(1, static_cast<char>(c.kind));
        ASSERT_TRUE(from.send(FrameType::kPeer, payload));
        ASSERT_EQ(to.nextFrame(), frameText(FrameType::kPeer, payload));
        if (c.event) {
            EXPECT_EQ(watcher.nextFrame(), event(c.event));
        }
    }

    // Only the controlled side clears the room; its controller is kicked out
    // and the controlled side, which asked, hears no kPeerLeft.
    ASSERT_TRUE(controller->send(FrameType::kClearRoom, {}));
    ASSERT_TRUE(controller->send(FrameType::kPing, "not cleared"));
    EXPECT_EQ(controller->nextFrame(), frameText(FrameType::kPong, "not cleared"));
    ASSERT_TRUE(controlled->send(FrameType::kClearRoom, {}));
    EXPECT_EQ(controller->nextFrame(), frameText(FrameType::kKickedOut));
    EXPECT_EQ(watcher.nextFrame(), event("controller_left"));
    ASSERT_TRUE(controlled->send(FrameType::kPing, "cleared"));
    EXPECT_EQ(controlled->nextFrame(), frameText(FrameType::kPong, "cleared"));

    // The kicked-out controller may come back; leaving, it is heard of.
    logIn(*controller);
    controller.reset();
    EXPECT_EQ(controlled->nextFrame(), frameText(FrameType::kPeerLeft));
    EXPECT_EQ(watcher.nextFrame(), event("controller_left"));

    // A newer controlled side takes the room: the older one is kicked out
    // and let go, and the controller hears the room close under it.
    controller = std::make_unique<RawControlledSide>(relay().address());
    logIn(*controller);
    const auto older = std::move(controlled);
    controlled = std::make_unique<RawControlledSide>(relay().address());
    ASSERT_TRUE(controlled->send(FrameType::kCreateRoom, token));
    EXPECT_EQ(controlled->nextFrame(), frameText(FrameType::kRoomCreated));
    EXPECT_EQ(older->nextFrame(), frameText(FrameType::kKickedOut));
    EXPECT_EQ(older->nextFrame(), "none");
    EXPECT_EQ(controller->nextFrame(), frameText(FrameType::kRoomClosed));
    EXPECT_EQ(watcher.nextFrame(), event("controller_left"));

    // The controlled side leaving closes the room under its controller, and
    // a login then finds no room.
    logIn(*controller);
    controlled.reset();
    EXPECT_EQ(controller->nextFrame(), frameText(FrameType::kRoomClosed));
    EXPECT_EQ(watcher.nextFrame(), event("controller_left"));
    RawControlledSide late(relay().address());
    ASSERT_TRUE(late.send(FrameType::kLogin, token));
    EXPECT_EQ(late.nextFrame(), frameText(FrameType::kLoginFailed, "no_room"));
}

}  // namespace
