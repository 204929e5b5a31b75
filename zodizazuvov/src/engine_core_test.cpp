// What a capture thread learns from the engine about a room's link: the
// queue is open to media only during a session, and a frame the full link
// refused is reported as not sent.
#include "engine_core.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "relay_link.h"

namespace zodizazuvov {
namespace {

// An engine without a loop thread or relay: its rooms are set up by hand.
class HandMadeRooms : public EngineCore {
public:
    HandMadeRooms() : EngineCore(Side::kControlled) { initialized_ = true; }
    ~HandMadeRooms() override { initialized_ = false; }  // no loop to stop

    Room& add(std::uint32_t handle, std::shared_ptr<RelayLink> link, bool linkUp, bool sessionUp) {
        auto room = std::make_shared<Room>();
        room->handle = handle;
        room->link = std::move(link);
        room->linkUp = linkUp;
        room->joined = linkUp;
        room->sessionUp = sessionUp;
        rooms_[handle] = room;
        return *room;
    }
    void setInitialized(bool value) { initialized_ = value; }

    using EngineCore::makeRoom;
    using EngineCore::mediaQueue;
    using EngineCore::onProbeFrame;
    using EngineCore::RoomRequest;
    using EngineCore::sendData;
    using EngineCore::sendMedia;
    using EngineCore::sendPeer;

    // Writes the engine's log lines into `folder`/engine.log.
    void logTo(const std::string& folder) { log_.open(folder, "engine.log"); }
    void closeLog() { log_.close(); }

private:
    void onJoinStart(Room&, Fire&) override {}
    void onConnectGaveUp(Room&, Fire&) override {}
    void onRelayLost(Room&, Fire&) override {}
    void onRelayFrame(Room&, const wire::FrameView&, Fire&) override {}
    void onHookEvent(Room&, HookEvent, int, Fire&) override {}
    void onHookMessage(Room&, const HookMessage&, Fire&) override {}
};

// A link whose far end nobody reads.
struct UnreadLink {
    UnreadLink() {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds) != 0) return;
        peer = fds[1];
        link = std::make_shared<RelayLink>(fds[0], [] {});
    }
    ~UnreadLink() {
        if (link) link->close();
        if (peer >= 0) ::close(peer);
    }
    // Queues frames that wait for no room until the link is at its mark.
    void fill() {
        const std::string chunk(256 * 1024, 'a');
        while (link->queuedBytes() < RelayLink::kHighWaterBytes) link->send(wire::FrameType::kPeer, chunk, {}, false);
    }
    std::shared_ptr<RelayLink> link;
    int peer = -1;
};

TEST(EngineMediaPath, TheQueueIsOpenToMediaOnlyDuringASession) {
    struct Case {
        const char* name;
        bool linkUp;
        bool sessionUp;
        bool open;
    };
    for (const Case& c : {Case{"session up", true, true, true}, Case{"relay link up, no session", true, false, false},
                          Case{"no relay link", false, false, false},
                          Case{"relay link lost, session not yet ended", false, true, false}}) {
        SCOPED_TRACE(c.name);
        UnreadLink unread;
        ASSERT_TRUE(unread.link);
        HandMadeRooms engine;
        Room& room = engine.add(7, unread.link, c.linkUp, c.sessionUp);
        EXPECT_EQ(engine.mediaQueue(7), c.open ? 0 : -1);
        EXPECT_EQ(engine.sendMedia(7, "frame"), c.open);
        EXPECT_EQ(room.bytesSent, c.open ? 5u : 0u);
        EXPECT_EQ(engine.mediaQueue(8), -1) << "an unknown room";
        engine.setInitialized(false);
        EXPECT_EQ(engine.mediaQueue(7), -1) << "a finalised engine";
        EXPECT_FALSE(engine.sendMedia(7, "frame")) << "a finalised engine";
    }
}

TEST(EngineMediaPath, AFrameTheFullLinkRefusedIsNotReportedSent) {
    UnreadLink unread;
    ASSERT_TRUE(unread.link);
    HandMadeRooms engine;
    Room& room = engine.add(7, unread.link, true, true);
    unread.fill();
    EXPECT_EQ(engine.mediaQueue(7), static_cast<long>(unread.link->queuedBytes()));
    EXPECT_FALSE(engine.sendMedia(7, "frame"));
    EXPECT_EQ(room.bytesSent, 0u) << "nothing counted as sent";
}

// What the peer end of a link received, as peer frame payloads.
std::vector<std::string> peerPayloads(int fd) {
    std::string bytes;
    char chunk[4096];
    for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) bytes.append(chunk, static_cast<std::size_t>(n));
    std::vector<std::string> payloads;
    wire::FrameView frame{};
    for (std::string_view rest = bytes; wire::parseFrame(rest, frame) == wire::ParseStatus::kFrame;
         rest.remove_prefix(frame.frameBytes)) {
        EXPECT_EQ(frame.type, wire::FrameType::kPeer);
        payloads.emplace_back(frame.payload);
    }
    return payloads;
}

std::string probeBody(std::uint64_t micros) {
    std::string body;
    wire::appendU32(body, static_cast<std::uint32_t>(micros));
    wire::appendU32(body, static_cast<std::uint32_t>(micros >> 32));
    return body;
}

std::uint64_t steadyMicros() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

// A probe is answered with its own bytes; a reply gives the round trip
// only when it carries a whole time from the past; other kinds are not
// probe frames.
TEST(EngineProbes, AProbeIsAnsweredAndOnlyAWholePastReplyGivesTheRoundTrip) {
    UnreadLink unread;
    ASSERT_TRUE(unread.link);
    HandMadeRooms engine;
    Room& room = engine.add(7, unread.link, true, true);
    const std::string body = probeBody(0x0102030405060708ull);
    EXPECT_TRUE(engine.onProbeFrame(room, wire::PeerKind::kProbe, body));
    const auto sent = peerPayloads(unread.peer);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], std::string(1, static_cast<char>(wire::PeerKind::kProbeReply)) + body);

    struct Case {
        const char* name;
        std::string body;
        bool measured;
    };
    const std::uint64_t now = steadyMicros();
    const Case cases[] = {
        {"a time from the past", probeBody(now - 3000), true},
        {"a time from the future", probeBody(now + 60'000'000), false},
        {"only the low half", probeBody(now - 3000).substr(0, 4), false},
        {"nothing", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        room.roundTripMs = 0;
        EXPECT_TRUE(engine.onProbeFrame(room, wire::PeerKind::kProbeReply, c.body));
        if (c.measured) {
            EXPECT_GE(room.roundTripMs, 3.0);
            EXPECT_LT(room.roundTripMs, 60'000.0);
        } else {
            EXPECT_EQ(room.roundTripMs, 0.0);
        }
    }
    for (const wire::PeerKind other : {wire::PeerKind::kData, wire::PeerKind::kSessionStop}) {
        EXPECT_FALSE(engine.onProbeFrame(room, other, body));
    }
    EXPECT_TRUE(peerPayloads(unread.peer).empty()) << "replies and other kinds are not answered";
}

// Data needs the session; a stop goes out on a joined link without one;
// neither goes before the room has joined.
TEST(EngineProbes, PeerFramesWaitForTheStepsTheyNeed) {
    struct Case {
        const char* name;
        bool linkUp;
        bool joined;
        bool sessionUp;
        int data;  // sendData's answer
        int stop;  // sendPeer's answer without a session required
    };
    const Case cases[] = {
        {"session up", true, true, true, kZodOk, kZodOk},
        {"joined, no session", true, true, false, kZodErrorNotConnected, kZodOk},
        {"link up, not joined", true, false, false, kZodErrorNotConnected, kZodErrorNotConnected},
        {"link down", false, true, true, kZodErrorNotConnected, kZodErrorNotConnected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UnreadLink unread;
        ASSERT_TRUE(unread.link);
        HandMadeRooms engine;
        Room& room = engine.add(7, unread.link, c.linkUp, c.sessionUp);
        room.joined = c.joined;
        EXPECT_EQ(engine.sendData("SendTextData", 7, wire::Channel::kText, "abc", 3), c.data);
        EXPECT_EQ(engine.sendPeer(7, "s", {}, false, false), c.stop);
        const auto sent = peerPayloads(unread.peer);
        EXPECT_EQ(sent.size(), (c.data == kZodOk ? 1u : 0u) + (c.stop == kZodOk ? 1u : 0u));
        EXPECT_EQ(engine.sendPeer(8, "s", {}, false, false), kZodErrorInvalidHandle);
    }
    HandMadeRooms engine;
    const char* text = nullptr;
    int length = 0;
    EXPECT_EQ(engine.version(&text, nullptr), kZodErrorInvalidArgument);
    EXPECT_EQ(engine.version(nullptr, &length), kZodErrorInvalidArgument);
    ASSERT_EQ(engine.version(&text, &length), kZodOk);
    EXPECT_EQ(std::string(text, static_cast<std::size_t>(length)), "zodizazuvov-standin 0.1.0");
}

// A room request names a token and 1 to 64 signalling servers, each by
// the length given (or up to its end without lengths); the log says why
// one is refused. Timeouts of 0 keep the defaults.
TEST(EngineProbes, RoomRequestsAreCheckedAndLogTheirReason) {
    char folderTemplate[] = "/tmp/sw89zt-engine-XXXXXX";
    ASSERT_NE(::mkdtemp(folderTemplate), nullptr);
    const std::string folder = folderTemplate;
    struct RemovedAtEnd {
        std::string path;
        ~RemovedAtEnd() { std::filesystem::remove_all(path); }
    } removed{folder};
    HandMadeRooms engine;
    engine.logTo(folder);
    const char* servers[65];
    for (auto& server : servers) server = "127.0.0.1:4000";
    const char* tailed[] = {"127.0.0.1:4000junk", nullptr};
    const std::int32_t tailedLengths[] = {14, 0};
    const char* unusable[] = {"no-port", nullptr};
    struct Case {
        const char* name;
        HandMadeRooms::RoomRequest request;
        const char* logged;  // null: accepted
    };
    const Case cases[] = {
        {"one server", {"t", servers, nullptr, 1}, nullptr},
        {"64 servers", {"t", servers, nullptr, 64}, nullptr},
        {"65 servers", {"t", servers, nullptr, 65}, "invalid_request"},
        {"no servers", {"t", servers, nullptr, 0}, "invalid_request"},
        {"no server list", {"t", nullptr, nullptr, 1}, "invalid_request"},
        {"no token", {"", servers, nullptr, 1}, "invalid_request"},
        {"a server read to its given length", {"t", tailed, tailedLengths, 1}, nullptr},
        {"a null server beside a good one", {"t", tailed, tailedLengths, 2}, nullptr},
        {"no usable server", {"t", unusable, nullptr, 2}, "no_usable_signal_server"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto room = engine.makeRoom("test_room", c.request);
        EXPECT_EQ(room == nullptr, c.logged != nullptr);
        if (room) {
            ASSERT_EQ(room->servers.size(), static_cast<std::size_t>(c.request.servers == servers ? c.request.serverCount : 1));
            EXPECT_EQ(room->servers.back().host, "127.0.0.1");
            EXPECT_EQ(room->servers.back().port, 4000);
        }
    }
    engine.closeLog();
    std::ifstream file(folder + "/engine.log");
    std::vector<std::string> reasons;
    for (std::string line; std::getline(file, line);) {
        if (line.find("test_room result=failed") == std::string::npos) continue;
        reasons.push_back(line.substr(line.find("reason=") + 7));
    }
    EXPECT_EQ(reasons, (std::vector<std::string>{"invalid_request", "invalid_request", "invalid_request",
                                                 "invalid_request", "no_usable_signal_server"}));
    // A budget or pause of 0 or less is the engine's own; from 1 ms on the
    // caller's counts.
    struct Timing {
        std::int32_t connectMs, retryMs;
        int budget, pause;
    };
    for (const Timing& t : {Timing{0, 0, 5000, 200}, Timing{-1, -1, 5000, 200}, Timing{1, 1, 1, 1},
                            Timing{3, 7, 3, 7}}) {
        const auto room = engine.makeRoom("test_room", {"t", servers, nullptr, 1, t.connectMs, t.retryMs});
        ASSERT_TRUE(room) << t.connectMs;
        EXPECT_EQ(room->connectBudget, std::chrono::milliseconds(t.budget)) << t.connectMs;
        EXPECT_EQ(room->retryDelta, std::chrono::milliseconds(t.pause)) << t.retryMs;
    }
}

}  // namespace
}  // namespace zodizazuvov
