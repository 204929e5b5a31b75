// Two processes, one holding each table, find each other through the relay.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cinttypes>
#include <fstream>
#include <optional>
#include <nlohmann/json.hpp>

#include "peer_process.h"
#include "peer_wire.h"
#include "wire_protocol.h"
#include "zodizazuvov/zodizazuvov.h"
#include "tests/support/child_process.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/temp_dir.h"

namespace zodizazuvov::testing {
namespace {

std::string hashOf(std::size_t length, std::uint32_t seed) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%016" PRIx64, fingerprint(patternBytes(length, seed)));
    return buf;
}

// The engine's own log goes to stderr, so a failing run shows what it did.
const std::map<std::string, std::string> kLogToStderr = {{"ZODIZAZUVOV_LOG_STDERR", "1"}};

struct Peers {
    Peers()
        : controlled({peerProgram(), "controlled"}, kLogToStderr),
          controller({peerProgram(), "controller"}, kLogToStderr) {
        EXPECT_EQ(controlled.request("init"), 0);
        EXPECT_EQ(controller.request("init"), 0);
    }

    ~Peers() {
        if (!::testing::Test::HasFailure()) return;
        for (auto* side : {&controlled, &controller}) {
            std::fprintf(stderr, "--- %s\n", side == &controlled ? "controlled" : "controller");
            for (const auto& line : side->lines()) std::fprintf(stderr, "%s\n", line.substr(0, 160).c_str());
        }
    }

    // Creates the room, logs in and starts a session; a failure names its step.
    ::testing::AssertionResult connect(const std::string& relay, const std::string& token = "room-token") {
        hc = controlled.request("create " + token + " " + relay);
        if (hc <= 0) return ::testing::AssertionFailure() << "create returned " << hc;
        if (!controlled.expect("room " + std::to_string(hc) + " 2")) return ::testing::AssertionFailure() << "no room";
        hr = controller.request("login " + token + " " + relay);
        if (hr <= 0) return ::testing::AssertionFailure() << "login returned " << hr;
        const auto r = std::to_string(hr);
        if (!controller.expect("room " + r + " 2")) return ::testing::AssertionFailure() << "not logged in";
        const long started = controller.request("start " + r + " options-bytes");
        if (started != 0) return ::testing::AssertionFailure() << "start returned " << started;
        if (!controller.expect("peer " + r + " 5")) return ::testing::AssertionFailure() << "controller not connected";
        if (!controlled.expect("peer " + std::to_string(hc) + " 5")) {
            return ::testing::AssertionFailure() << "controlled not connected";
        }
        return ::testing::AssertionSuccess();
    }

    ChildLines controlled;
    ChildLines controller;
    long hc = 0;
    long hr = 0;
};

// Hands the relay one push frame as the backend does and returns the
// relay's answer ("" when the connection failed or closed first).
std::string pushThroughRelay(std::uint16_t port, const std::string& payload) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    const std::string frame = wire::makeFrame(wire::FrameType::kPush, payload);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size())) {
        std::string in;
        char chunk[256];
        wire::FrameView reply{};
        ssize_t n = 0;
        while (wire::parseFrame(in, reply) == wire::ParseStatus::kNeedMore && (n = ::read(fd, chunk, sizeof chunk)) > 0) {
            in.append(chunk, static_cast<std::size_t>(n));
        }
        if (wire::parseFrame(in, reply) == wire::ParseStatus::kFrame && reply.type == wire::FrameType::kPushResult) {
            answer = std::string(reply.payload);
        }
    }
    ::close(fd);
    return answer;
}

std::string pushPayload(const std::string& token, const std::string& text) {
    std::string out;
    wire::appendU32(out, static_cast<std::uint32_t>(token.size()));
    return out + token + text;
}

TEST(EngineEndToEnd, PairsThroughTheRelayAndRaisesEventsInOrder) {
    RelayChild relay;
    Peers peers;
    auto& cd = peers.controlled;
    auto& cr = peers.controller;
    const long hc = cd.request("create tok-1 " + relay.address());
    ASSERT_GT(hc, 0);
    const auto c = std::to_string(hc);
    ASSERT_TRUE(cd.expect("room " + c + " 2"));
    ASSERT_EQ(cd.request("capture " + c + " 0 1920 1080"), 0);  // before the controller arrives

    const long hr = cr.request("login tok-1 ws://" + relay.address() + "/signal");
    ASSERT_GT(hr, 0);
    const auto r = std::to_string(hr);
    ASSERT_TRUE(cr.expect("room " + r + " 1"));
    ASSERT_TRUE(cr.expect("room " + r + " 2"));
    ASSERT_EQ(cr.request("start " + r + " the-options"), 0);

    for (const char* line : {" 1", " 2", " 3", " 4", " 5"}) ASSERT_TRUE(cd.expect("peer " + c + line)) << line;
    ASSERT_TRUE(cd.expect("newcontrol " + c + " the-options "));
    ASSERT_TRUE(cd.expect("channel " + c + " CONTROL_DATA_CHANNEL"));
    ASSERT_TRUE(cd.expect("channel " + c + " BINARY_DATA_CHANNEL"));

    for (const char* line : {" 1 0", " 2 0", " 3 0", " 4 0", " 5 0"}) ASSERT_TRUE(cr.expect("peer " + r + line)) << line;
    ASSERT_TRUE(cr.expect("negotiate " + r));
    ASSERT_TRUE(cr.expect("channel " + r + " CONTROL_DATA_CHANNEL"));
    ASSERT_TRUE(cr.expect("channel " + r + " BINARY_DATA_CHANNEL"));
    auto track = cr.expect("track " + r + " ");
    ASSERT_TRUE(track);
    const auto trackJson = nlohmann::json::parse(track->substr(track->find('{')));
    EXPECT_EQ(trackJson["type"], "video");
    EXPECT_EQ(trackJson["track_index"], 0);
    ASSERT_TRUE(cr.expect("frame " + r + " 0 1920 1080"));
    EXPECT_EQ(cr.request("start " + r + " again"), kZodErrorBusy);
}

TEST(EngineEndToEnd, CarriesEveryChannelWholeAndInOrderBothWays) {
    RelayChild relay;
    Peers peers;
    ASSERT_TRUE(peers.connect(relay.address()));
    struct Case {
        bool fromController;
        const char* sendChannel;
        const char* receiveChannel;
        std::size_t length;
    };
    const Case cases[] = {
        {true, "control", "control", 120},      {true, "text", "text", 0},
        {true, "custom", "file", 3 << 20},      {true, "binary", "binary", 70000},
        {false, "control", "control", 64},      {false, "text", "text", 1 << 20},
        {false, "file", "file", 200000},        {false, "binary", "binary", 1},
        {false, "signal", "signal", 300},
    };
    std::uint32_t seed = 1;
    for (const auto& c : cases) {
        auto& sender = c.fromController ? peers.controller : peers.controlled;
        auto& receiver = c.fromController ? peers.controlled : peers.controller;
        const long h = c.fromController ? peers.hr : peers.hc;
        const long other = c.fromController ? peers.hc : peers.hr;
        SCOPED_TRACE(std::string(c.sendChannel) + (c.fromController ? " from controller" : " from controlled"));
        // Three messages back to back must come out as three, in order.
        for (std::uint32_t i = 0; i < 3; ++i) {
            ASSERT_EQ(sender.request("send " + std::to_string(h) + " " + c.sendChannel + " " + std::to_string(c.length + i) +
                                     " " + std::to_string(seed + i)),
                      0);
        }
        for (std::uint32_t i = 0; i < 3; ++i) {
            const std::string want = "data " + std::to_string(other) + " " + c.receiveChannel + " " +
                                     std::to_string(c.length + i) + " " + hashOf(c.length + i, seed + i);
            ASSERT_TRUE(receiver.expect(want)) << want;
        }
        seed += 3;
    }
}

TEST(EngineEndToEnd, AnswersStatisticsAndCapabilities) {
    RelayChild relay;
    Peers peers;
    ASSERT_TRUE(peers.connect(relay.address()));
    const auto c = std::to_string(peers.hc);
    ASSERT_EQ(peers.controlled.request("capture " + c + " 2 1280 720"), 0);
    ASSERT_TRUE(peers.controller.expect("frame " + std::to_string(peers.hr) + " 2 1280 720"));
    for (auto* side : {&peers.controlled, &peers.controller}) {
        const long h = side == &peers.controlled ? peers.hc : peers.hr;
        ASSERT_EQ(side->request("stats " + std::to_string(h)), 0);
        auto line = side->expect("stats " + std::to_string(h) + " ");
        ASSERT_TRUE(line);
        const auto stats = nlohmann::json::parse(line->substr(line->find('{')));
        ASSERT_TRUE(stats["media_streams"].is_array());
        ASSERT_EQ(stats["media_streams"].size(), 1u);
        EXPECT_EQ(stats["media_streams"][0]["video_track_index"], 2);
        // Every key the programs read, with the kind of value they expect.
        using Kind = nlohmann::json::value_t;
        const std::vector<std::pair<const char*, std::vector<Kind>>> controlledKeys = {
            {"current_delay", {Kind::number_float}},   {"average_delay", {Kind::number_float}},
            {"frame_latency", {Kind::number_float}},   {"max_delay", {Kind::number_float}},
            {"average_fps", {Kind::number_integer, Kind::number_unsigned, Kind::number_float}},
            {"max_fps", {Kind::number_integer, Kind::number_unsigned, Kind::number_float}},
            {"local_ip", {Kind::string}},              {"remote_ip", {Kind::string}},
            {"band_width", {Kind::number_float}},      {"protocol", {Kind::string}},
            {"candidate_type", {Kind::string}},        {"encoder", {Kind::string}},
            {"encoder_impl", {Kind::string}},          {"decoder", {Kind::string}},
            {"decoder_impl", {Kind::string}},          {"codec", {Kind::string}},
            {"capture_impl", {Kind::string}},          {"current_packets_lost_rate", {Kind::number_float}},
            {"probe_bps", {Kind::number_unsigned}},    {"auto_frame_quality", {Kind::number_integer, Kind::number_unsigned}},
            {"fast_bitrate", {Kind::number_unsigned}}, {"general_bitrate", {Kind::number_unsigned}},
            {"hd_bitrate", {Kind::number_unsigned}},   {"bluray_bitrate", {Kind::number_unsigned}},
            {"chroma_sampling", {Kind::number_integer, Kind::number_unsigned}},
            {"request_chroma_sampling", {Kind::number_integer, Kind::number_unsigned}},
        };
        const std::vector<std::pair<const char*, std::vector<Kind>>> controllerKeys = {
            {"candidate_type", {Kind::string}}, {"local_ip", {Kind::string}},
            {"protocol", {Kind::string}},       {"remote_ip", {Kind::string}},
            {"network_type", {Kind::string}},   {"is_capturing_performance", {Kind::number_integer, Kind::number_unsigned}},
            {"is_lan_connection", {Kind::boolean}}, {"audio_level", {Kind::number_float}},
        };
        for (const auto& [key, kinds] : side == &peers.controlled ? controlledKeys : controllerKeys) {
            ASSERT_TRUE(stats.contains(key)) << key;
            EXPECT_NE(std::find(kinds.begin(), kinds.end(), stats[key].type()), kinds.end()) << key;
        }
        if (side == &peers.controlled) {
            EXPECT_EQ(stats["auto_frame_quality"], 2) << "automatic quality (mode 0) reports a level";
        }
        EXPECT_EQ(side->request("capability"), 0);
        auto caps = side->expect("capability ");
        ASSERT_TRUE(caps);
        const auto json = nlohmann::json::parse(caps->substr(11));
        EXPECT_TRUE(json.contains(side == &peers.controlled ? "h264" : "H264"));
    }
    EXPECT_EQ(peers.controlled.request("stats 999"), kZodErrorInvalidHandle);
}

TEST(EngineEndToEnd, EachSideSeesTheOtherLeave) {
    RelayChild relay;
    Peers peers;
    ASSERT_TRUE(peers.connect(relay.address()));
    const auto c = std::to_string(peers.hc);
    auto r = std::to_string(peers.hr);

    // The controller stops its session: both sides see the peer go, and it can start again.
    ASSERT_EQ(peers.controller.request("stop " + r), 0);
    ASSERT_TRUE(peers.controller.expect("peer " + r + " 0 5"));
    ASSERT_TRUE(peers.controlled.expect("peer " + c + " 0"));
    ASSERT_EQ(peers.controlled.request("send " + c + " text 10 1"), kZodErrorNotConnected);
    ASSERT_EQ(peers.controller.request("start " + r + " second"), 0);
    ASSERT_TRUE(peers.controlled.expect("newcontrol " + c + " second "));
    ASSERT_TRUE(peers.controller.expect("peer " + r + " 5 0"));

    // The controlled side ends the session and clears the controller out of
    // the room, which it keeps: the controller is kicked out (room state 3,
    // not the logout of a lost relay) and may log in again.
    ASSERT_EQ(peers.controlled.request("clear " + c), 0);
    ASSERT_TRUE(peers.controller.expect("peer " + r + " 0 4"));
    EXPECT_EQ(peers.controller.expect("room " + r + " ").value_or("none"), "room " + r + " 3");
    ASSERT_TRUE(peers.controlled.expect("peer " + c + " 0"));
    EXPECT_EQ(peers.controller.request("send " + r + " text 5 1"), kZodErrorInvalidHandle);
    r = std::to_string(peers.controller.request("login room-token " + relay.address()));
    ASSERT_TRUE(peers.controller.expect("room " + r + " 2"));

    // The controller leaves the room.
    ASSERT_EQ(peers.controller.request("start " + r + " third"), 0);
    ASSERT_TRUE(peers.controlled.expect("peer " + c + " 5"));
    ASSERT_EQ(peers.controller.request("exit " + r), 0);
    ASSERT_TRUE(peers.controlled.expect("peer " + c + " 0"));
    EXPECT_EQ(peers.controller.request("exit " + r), kZodErrorInvalidHandle);

    // A new controller logs in; then the controlled side leaves the room.
    const long hr2 = peers.controller.request("login room-token " + relay.address());
    r = std::to_string(hr2);
    ASSERT_TRUE(peers.controller.expect("room " + r + " 2"));
    ASSERT_EQ(peers.controller.request("start " + r + " fourth"), 0);
    ASSERT_TRUE(peers.controller.expect("peer " + r + " 5 0"));
    ASSERT_EQ(peers.controlled.request("destroy " + c), 0);
    ASSERT_TRUE(peers.controller.expect("peer " + r + " 0 4"));
    ASSERT_TRUE(peers.controller.expect("room " + r + " 0"));
}

// However a controller leaves a running session, the controlled side hears
// one departure, never a peer failure (that has its own case below), and the
// room takes the next controller. A controller that stops or exits says so
// to its partner; one whose connection ends sends no stop, and the relay's
// word that it left is all the controlled side hears.
TEST(EngineEndToEnd, EveryWayAControllerLeavesIsSeenAsDisconnectedNotFailed) {
    RelayChild relay;
    ChildLines controlled({peerProgram(), "controlled"}, kLogToStderr);
    ASSERT_EQ(controlled.request("init"), 0);
    const long hc = controlled.request("create gone-room " + relay.address());
    ASSERT_GT(hc, 0);
    const auto c = std::to_string(hc);
    ASSERT_TRUE(controlled.expect("room " + c + " 2"));

    struct Case {
        const char* how;
        void (*leave)(ChildLines& side, const std::string& handle);
    };
    const Case cases[] = {
        {"the controller stops its session",
         [](ChildLines& side, const std::string& h) { EXPECT_EQ(side.request("stop " + h), 0); }},
        {"the controller exits the room",
         [](ChildLines& side, const std::string& h) { EXPECT_EQ(side.request("exit " + h), 0); }},
        {"the controller releases its engine",
         [](ChildLines& side, const std::string&) { EXPECT_EQ(side.request("finalize"), 0); }},
        {"the controller's process ends", [](ChildLines& side, const std::string&) { side.terminate(); }},
    };
    // Starts a session from a new controller; the controlled side's next peer
    // state must be the first of that session, so nothing else followed the
    // previous departure.
    const auto startSession = [&](ChildLines& controller) -> std::optional<std::string> {
        const auto r = std::to_string(controller.request("login gone-room " + relay.address()));
        if (!controller.expect("room " + r + " 2") || controller.request("start " + r + " opts") != 0) return {};
        EXPECT_EQ(controlled.expect("peer " + c + " ").value_or("none"), "peer " + c + " 1");
        if (!controlled.expect("peer " + c + " 5")) return {};
        return r;
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.how);
        ChildLines controller({peerProgram(), "controller"}, kLogToStderr);
        ASSERT_EQ(controller.request("init"), 0);
        const auto r = startSession(controller);
        ASSERT_TRUE(r) << "no session";
        item.leave(controller, *r);
        EXPECT_EQ(controlled.expect("peer " + c + " ").value_or("none"), "peer " + c + " 0");
        EXPECT_EQ(controlled.request("send " + c + " text 4 1"), kZodErrorNotConnected);
    }
    SCOPED_TRACE("after the last departure the room takes one more controller");
    ChildLines controller({peerProgram(), "controller"}, kLogToStderr);
    ASSERT_EQ(controller.request("init"), 0);
    EXPECT_TRUE(startSession(controller)) << "no session";
}

TEST(EngineEndToEnd, RecoversAfterTheRelayRestarts) {
    auto relay = std::make_unique<RelayChild>();
    const std::uint16_t port = relay->port();
    const std::string address = relay->address();
    Peers peers;
    ASSERT_TRUE(peers.connect(address));
    const auto c = std::to_string(peers.hc);
    const auto r = std::to_string(peers.hr);

    relay->stop();
    ASSERT_TRUE(peers.controlled.expect("peer " + c + " 0"));
    ASSERT_TRUE(peers.controlled.expect("statecode " + c + " 1002"));
    ASSERT_TRUE(peers.controlled.expect("room " + c + " 0"));
    ASSERT_TRUE(peers.controller.expect("peer " + r + " 0 2"));
    ASSERT_TRUE(peers.controller.expect("statecode " + r + " 1002"));
    EXPECT_EQ(peers.controller.expect("room " + r + " ").value_or("none"), "room " + r + " 0");
    EXPECT_EQ(peers.controller.request("send " + r + " text 5 1"), kZodErrorInvalidHandle);

    relay = std::make_unique<RelayChild>(port);
    ASSERT_TRUE(peers.connect(address));
    ASSERT_EQ(peers.controller.request("send " + std::to_string(peers.hr) + " text 42 7"), 0);
    ASSERT_TRUE(peers.controlled.expect("data " + std::to_string(peers.hc) + " text 42 " + hashOf(42, 7)));
}

TEST(EngineEndToEnd, ARoomWithoutRelayIsReportedLostOnceTheBudgetIsSpent) {
    const orvo_test::RefusingLoopbackPort refusing;
    ASSERT_NE(refusing.port(), 0);
    const std::uint16_t port = refusing.port();
    Peers peers;
    const long hc = peers.controlled.request("create tok 127.0.0.1:" + std::to_string(port) + " 300");
    ASSERT_GT(hc, 0);
    ASSERT_TRUE(peers.controlled.expect("statecode " + std::to_string(hc) + " 1001"));
    ASSERT_TRUE(peers.controlled.expect("room " + std::to_string(hc) + " 0"));
    const long hr = peers.controller.request("login tok 127.0.0.1:" + std::to_string(port) + " 300");
    ASSERT_TRUE(peers.controller.expect("room " + std::to_string(hr) + " 3"));
}

// The relay program refuses a command line it cannot use with its usage and
// 2, and an address it cannot listen on with 1 and the address it tried.
TEST(EngineEndToEnd, TheRelayProgramRefusesWhatItCannotUse) {
    RelayChild busy;  // holds its port
    const std::string taken = busy.address();
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string error;
    };
    const std::string usage = "usage: zodizazuvov_relay [--listen HOST:PORT] [--port-file PATH]\n";
    const Case cases[] = {
        {{"--bogus"}, 2, usage},
        {{"--listen"}, 2, usage},
        {{"--port-file"}, 2, usage},
        {{"--listen", "no-port"}, 2, usage},
        {{"--listen", "127.0.0.1:65536"}, 2, usage},
        {{"--listen", taken}, 1, "relay_listen result=failed address=" + taken + " errno=98\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{relayProgram()};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const auto result = orvo_test::runProcess(argv);
        EXPECT_EQ(result.exitCode, c.exitCode) << argv.back();
        EXPECT_EQ(result.err, c.error) << argv.back();
        EXPECT_EQ(result.out, "") << argv.back();
    }
}

TEST(EngineEndToEnd, LoginToAMissingRoomFails) {
    RelayChild relay;
    Peers peers;
    const long hr = peers.controller.request("login nobody-here " + relay.address());
    ASSERT_GT(hr, 0);
    ASSERT_TRUE(peers.controller.expect("room " + std::to_string(hr) + " 1"));
    ASSERT_TRUE(peers.controller.expect("room " + std::to_string(hr) + " 3"));
}

TEST(EngineEndToEnd, ASecondControlledSideWithTheSameTokenKicksTheFirstOut) {
    RelayChild relay;
    Peers peers;
    ChildLines second({peerProgram(), "controlled"});
    ASSERT_EQ(second.request("init"), 0);
    const long first = peers.controlled.request("create same " + relay.address());
    ASSERT_TRUE(peers.controlled.expect("room " + std::to_string(first) + " 2"));
    const long other = second.request("create same " + relay.address());
    ASSERT_TRUE(second.expect("room " + std::to_string(other) + " 2"));
    ASSERT_TRUE(peers.controlled.expect("room " + std::to_string(first) + " 3"));
}

// An error on the controlled side ends the session there and tells the
// controller, which ends it with the error as the reason; a kick-out then
// fails the controller's room.
TEST(EngineEndToEnd, APeerErrorOnTheControlledSideEndsTheSessionOnBothSides) {
    RelayChild relay;
    Peers peers;
    ASSERT_TRUE(peers.connect(relay.address()));
    const auto c = std::to_string(peers.hc);
    const auto r = std::to_string(peers.hr);
    ASSERT_EQ(peers.controlled.request("hook raise peer_error controlled"), 0);
    ASSERT_TRUE(peers.controlled.expect("statecode " + c + " 1003"));
    ASSERT_TRUE(peers.controlled.expect("peer " + c + " 6"));
    ASSERT_TRUE(peers.controller.expect("peer " + r + " 6 3")) << "the controller heard of the error";
    // A kick-out fails the controller's room; it is not a log-out.
    ASSERT_EQ(peers.controller.request("hook raise kick_out controller"), 0);
    EXPECT_TRUE(peers.controller.expect("room " + r + " 3"));
}

// Each failure hook drives its error path once.
TEST(EngineEndToEnd, APushForARoomReachesItsControlledSideOnly) {
    RelayChild relay;
    Peers peers;
    ASSERT_TRUE(peers.connect(relay.address(), "pushed-room"));
    const auto c = std::to_string(peers.hc);
    const std::string text = R"({"type":"device_info_changed","data":{"device_id":"d-1"}})";
    char line[64];
    std::snprintf(line, sizeof line, " - %zu %016" PRIx64, text.size(), fingerprint(text));

    EXPECT_EQ(pushThroughRelay(relay.port(), pushPayload("pushed-room", text)), "delivered");
    EXPECT_TRUE(peers.controlled.expect("push " + c + line));

    struct Case {
        const char* what;
        std::string payload;
        const char* answer;
    };
    const Case refused[] = {
        {"unknown room", pushPayload("other-room", text), "no_room"},
        {"token longer than the frame", pushPayload("pushed-room", "").substr(0, 7), "malformed"},
        {"empty token", pushPayload("", text), "malformed"},
        {"no token length", "ab", "malformed"},
    };
    for (const auto& item : refused) EXPECT_EQ(pushThroughRelay(relay.port(), item.payload), item.answer) << item.what;

    // The controller of the room heard none of them, and the room still works.
    EXPECT_TRUE(peers.controller.quietFor("push ", std::chrono::milliseconds(300)));
    EXPECT_EQ(pushThroughRelay(relay.port(), pushPayload("pushed-room", "{}")), "delivered");
    EXPECT_TRUE(peers.controlled.expect("push " + c + " - 2 "));
}

TEST(EngineEndToEnd, TestHookDrivesTheErrorPaths) {
    RelayChild relay;
    Peers peers;
    ASSERT_TRUE(peers.connect(relay.address()));
    auto& cd = peers.controlled;
    auto& cr = peers.controller;
    const auto c = std::to_string(peers.hc);
    const auto r = std::to_string(peers.hr);

    ASSERT_EQ(cr.request("hook malformed track times 1"), 0);
    ASSERT_EQ(cd.request("capture " + c + " 1 640 480"), 0);
    auto track = cr.expect("track " + r + " ");
    ASSERT_TRUE(track);
    EXPECT_FALSE(nlohmann::json::accept(track->substr(track->find('{'))));

    ASSERT_EQ(cd.request("hook fail StartVideoCapture -100 times 1"), 0);
    EXPECT_EQ(cd.request("capture " + c + " 0 800 600"), -100);
    EXPECT_EQ(cd.request("capture " + c + " 0 800 600"), 0) << "the rule was used up";

    // A capture failure ends every started capture of the room, naming its
    // track, code, target kind and screen.
    ASSERT_EQ(cd.request("hook raise capture_failed controlled code 105"), 0);
    ASSERT_TRUE(cd.expect("capturefailed " + c + " 0 105 0 10"));
    ASSERT_TRUE(cd.expect("capturefailed " + c + " 1 105 0 11"));
    ASSERT_EQ(cd.request("stats " + c), 0);
    auto afterFailure = cd.expect("stats " + c + " ");
    ASSERT_TRUE(afterFailure);
    EXPECT_TRUE(nlohmann::json::parse(afterFailure->substr(afterFailure->find('{')))["media_streams"].empty());
    ASSERT_EQ(cd.request("hook on StartVideoCapture raise capture_failed"), 0);
    ASSERT_EQ(cd.request("capture " + c + " 2 800 600"), 0);
    ASSERT_TRUE(cd.expect("capturefailed " + c + " 2 104 0 12")) << "104 unless a code is named";
    ASSERT_EQ(cd.request("hook reset"), 0);

    ASSERT_EQ(cd.request("hook malformed stats times 1"), 0);
    ASSERT_EQ(cd.request("stats " + c), 0);
    auto stats = cd.expect("stats " + c + " ");
    ASSERT_TRUE(stats);
    EXPECT_FALSE(nlohmann::json::accept(stats->substr(stats->find(' ', 6) + 1)));

    ASSERT_EQ(cd.request("hook malformed capability times 1"), 0);
    ASSERT_EQ(cd.request("capability"), 0);
    auto caps = cd.expect("capability ");
    ASSERT_TRUE(caps);
    EXPECT_FALSE(nlohmann::json::accept(caps->substr(11)));

    // A push of the signalling service reaches each side's room as sent.
    const std::string pushText = "{\"type\":  \"wake up\"}";
    char pushLine[64];
    std::snprintf(pushLine, sizeof pushLine, " - %zu %016" PRIx64, pushText.size(), fingerprint(pushText));
    ASSERT_EQ(cd.request("hook push " + pushText), 0);
    ASSERT_TRUE(cd.expect("push " + c + pushLine));
    ASSERT_EQ(cr.request("hook push controller handle " + r + " " + pushText), 0);
    ASSERT_TRUE(cr.expect("push " + r + pushLine));
    ASSERT_EQ(cd.request("hook report controlled event_test {\"k\": 1}"), 0);
    ASSERT_TRUE(cd.expect("report " + c + " event_test {\"k\": 1}"));

    ASSERT_EQ(cr.request("hook fail controller.SendTextData -7"), 0);
    EXPECT_EQ(cr.request("send " + r + " text 3 1"), -7);
    ASSERT_EQ(cd.request("hook delay SendTextData 50"), 0);
    EXPECT_EQ(cd.request("send " + c + " text 3 1"), 0) << "a delay rule only slows the call";

    ASSERT_EQ(cr.request("hook raise peer_error controller"), 0);
    ASSERT_TRUE(cr.expect("statecode " + r + " 1003"));
    ASSERT_TRUE(cr.expect("peer " + r + " 6 3"));
    ASSERT_TRUE(cd.expect("peer " + c + " 6"));

    ASSERT_EQ(cd.request("hook raise kick_out controlled"), 0);
    ASSERT_TRUE(cd.expect("room " + c + " 3"));
    ASSERT_TRUE(cr.expect("room " + r + " 0")) << "the relay closes the room for the controller";

    const long again = cd.request("create room-token " + relay.address());
    ASSERT_TRUE(cd.expect("room " + std::to_string(again) + " 2"));
    ASSERT_EQ(cd.request("hook raise room_lost"), 0);
    ASSERT_TRUE(cd.expect("room " + std::to_string(again) + " 0"));

    // A failed handle-returning op gives no handle, whatever code the rule names.
    ASSERT_EQ(cr.request("hook fail LoginRoom 7 times 1"), 0);
    EXPECT_EQ(cr.request("login room-token " + relay.address()), 0);
    ASSERT_EQ(cd.request("hook fail CreateRoom 9 times 1"), 0);
    EXPECT_EQ(cd.request("create room-token " + relay.address()), 0);
    EXPECT_NE(cr.request("hook bogus rule"), 0);
}

// A relay lost under the controller's session ends that session and logs
// its room out, telling the program the relay is gone.
TEST(EngineEndToEnd, AControllerThatLosesTheRelayEndsItsSessionAndLogsOut) {
    RelayChild relay;
    Peers peers;
    auto& cd = peers.controlled;
    auto& cr = peers.controller;
    const long hc = cd.request("create lost-relay " + relay.address());
    ASSERT_GT(hc, 0);
    ASSERT_TRUE(cd.expect("room " + std::to_string(hc) + " 2"));
    const long hr = cr.request("login lost-relay " + relay.address());
    ASSERT_GT(hr, 0);
    const auto r = std::to_string(hr);
    ASSERT_TRUE(cr.expect("room " + r + " 2"));
    ASSERT_EQ(cr.request("start " + r + " opts"), 0);
    ASSERT_TRUE(cr.expect("peer " + r + " 5 0"));
    ASSERT_EQ(cr.request("hook raise room_lost controller"), 0);
    ASSERT_TRUE(cr.expect("peer " + r + " 0 "));
    ASSERT_TRUE(cr.expect("statecode " + r + " 1002"));
    ASSERT_TRUE(cr.expect("room " + r + " 0"));
}

TEST(EngineEndToEnd, ScriptFromTheEnvironmentAppliesAtExchange) {
    orvo_test::TempDir dir("zodizazuvov-");
    const auto script = dir.writeFile("hook.txt",
                                      "# rooms fail after creation\n"
                                      "on CreateRoom raise room_lost after 20\n"
                                      "fail controller.ExchangeControllerInterface 1\n");
    RelayChild relay;
    ChildLines controlled({peerProgram(), "controlled"}, {{"ZODIZAZUVOV_TEST_SCRIPT", script.string()}});
    ChildLines controller({peerProgram(), "controller"}, {{"ZODIZAZUVOV_TEST_SCRIPT", script.string()}});
    ASSERT_TRUE(controller.expect("exchange failed"));
    ASSERT_EQ(controlled.request("init"), 0);
    const long h = controlled.request("create t " + relay.address());
    ASSERT_TRUE(controlled.expect("room " + std::to_string(h) + " 0"));
}

}  // namespace
}  // namespace zodizazuvov::testing
