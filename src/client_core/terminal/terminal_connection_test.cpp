#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "client_core/terminal/terminal_connection_model.h"
#include "client_core/terminal/terminal_connection_registry.h"
#include "client_core/terminal/tests/terminal_test_fakes.h"
#include "utils/log/log_test_util.h"

namespace terminal_connection {
namespace {

using shared::terminal::FrameType;
using testing::FakeHost;
using testing::RecordingClient;
using testing::makeFrame;

constexpr uint32_t kHandle = 41;

class TerminalConnectionTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeHost> host_ = std::make_shared<FakeHost>();
    TerminalConnectionRegistry registry_{host_};

    int attach(RecordingClient& client, bool shared = false, const std::string& device = "dev-1") {
        std::string error;
        client.detachOnDestruction = [this](RecordingClient* c) { registry_.detachClient("dev-1", c); };
        const int result = registry_.attachClient({device, shared}, &client, error);
        lastError_ = error;
        return result;
    }
    // A ready connection over an already connected control session.
    void attachReady(RecordingClient& client, bool shared = false) {
        host_->link->handle = kHandle;
        host_->link->pbConnected = true;
        ASSERT_EQ(attach(client, shared), 0) << lastError_;
        ASSERT_TRUE(client.ready());
    }
    bool sendFrame(RecordingClient& client, const shared::terminal::Frame& frame) {
        return registry_.sendTerminalFrame("dev-1", frame, &client, lastError_);
    }
    bool sendMessage(RecordingClient& client, const qz_pb::Message& message) {
        return registry_.sendTerminalMessage("dev-1", message, &client, lastError_);
    }
    // Opens a new terminal for `client` and binds it to `sessionId`.
    void openBound(RecordingClient& client, uint32_t sessionId) {
        ASSERT_TRUE(sendFrame(client, makeFrame(FrameType::open, 0, "{}"))) << lastError_;
        host_->link->deliverFrame(13, sessionId, R"({"code":0,"message":"ok"})");
    }

    std::string lastError_;
};

TEST_F(TerminalConnectionTest, AttachRefusesUnreachableDevicesInOrder) {
    struct Case {
        const char* name;
        std::function<void(FakeHost&)> setUp;
        bool nullClient;
        std::string device;
        int code;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"null client before blank id", nullptr, true, " ", 104, "Terminal client is null"},
        {"blank id", nullptr, false, " \t\r\n", 104, "device_id is required"},
        {"controlled by remote, before lookup",
         [](FakeHost& h) {
             h.controlledByRemote = true;
             h.device = {};
         },
         false, "dev-1", 127, "This device is currently being remotely controlled"},
        {"no device model", [](FakeHost& h) { h.device = {}; }, false, "dev-1", 105, "Device data is unavailable"},
        {"not listed, list not yet received", [](FakeHost& h) { h.device = {true, false, std::nullopt}; }, false,
         "dev-1", 105, "Device data is unavailable"},
        {"not listed, list received", [](FakeHost& h) { h.device = {true, true, std::nullopt}; }, false, "dev-1", 106,
         "Device not found"},
        {"listed, but no device model", [](FakeHost& h) { h.device = {false, true, "CONNECTED"}; }, false, "dev-1",
         105, "Device data is unavailable"},
        {"listed before the list arrived, offline", [](FakeHost& h) { h.device = {true, false, "OFFLINE"}; }, false,
         "dev-1", 110, "Device is offline"},
        {"status in another case", [](FakeHost& h) { h.device.status = "connected"; }, false, "dev-1", 110,
         "Device is offline"},
        {"no control connection", [](FakeHost& h) { h.linkMissing = true; }, false, "dev-1", 102,
         "Terminal control connection unavailable"},
        {"control connection stopped", [](FakeHost& h) { h.link->alive = false; }, false, "dev-1", 102,
         "Terminal control connection unavailable"},
    };
    for (const Case& c : cases) {
        auto host = std::make_shared<FakeHost>();
        if (c.setUp) c.setUp(*host);
        RecordingClient client;
        TerminalConnectionRegistry registry(host);
        std::string error;
        EXPECT_EQ(registry.attachClient({c.device, false}, c.nullClient ? nullptr : &client, error), c.code) << c.name;
        EXPECT_EQ(error, c.text) << c.name;
        EXPECT_FALSE(registry.hasModel("dev-1")) << c.name;
    }
}

TEST_F(TerminalConnectionTest, CallsForADeviceWithoutClientsCreateNoModel) {
    RecordingClient client;
    EXPECT_FALSE(sendFrame(client, makeFrame(FrameType::list_sessions_req)));
    EXPECT_EQ(lastError_, "Terminal session not found");
    EXPECT_FALSE(sendMessage(client, testing::checkEnvRequest(1)));
    EXPECT_EQ(lastError_, "Terminal session not found");
    registry_.detachClient("", &client);
    registry_.detachClient("dev-9", &client);
    registry_.detachClient("dev-1", nullptr);
    EXPECT_FALSE(registry_.hasModel("dev-1"));
}

TEST_F(TerminalConnectionTest, ReusedConnectionReportsEveryStageThenLaterClientsOnlyTwo) {
    RecordingClient first;
    attachReady(first);
    EXPECT_EQ(first.events, (std::vector<std::string>{"initializing_session", "discovering_device",
                                                      "establishing_channel", "optimizing_connection",
                                                      "completing_handshake", "ready"}));
    EXPECT_EQ(host_->link->flags, 8u);
    EXPECT_TRUE(host_->link->sessionStarts.empty());

    RecordingClient second;
    EXPECT_EQ(attach(second, false, "  dev-1 "), 0);
    EXPECT_EQ(second.events, (std::vector<std::string>{"initializing_session", "completing_handshake", "ready"}));
}

TEST_F(TerminalConnectionTest, NewControlSessionWaitsForPeerAndChannel) {
    RecordingClient first;
    ASSERT_EQ(attach(first), 0) << lastError_;
    ASSERT_EQ(host_->link->sessionStarts.size(), 1u);
    EXPECT_EQ(host_->link->sessionStarts[0].size(), 36u);
    EXPECT_EQ(host_->link->flags, 8u);
    RecordingClient second;
    ASSERT_EQ(attach(second), 0);
    ASSERT_EQ(attach(second), 0) << "attaching again is no new attachment";
    EXPECT_EQ(second.events, (std::vector<std::string>{"initializing_session"}));

    // The peer of another (stale) session neither ends the wait nor reports progress.
    host_->link->handle = kHandle;
    host_->link->sink->onSessionHandleChanged(kHandle);
    host_->link->sink->onPeerConnected(kHandle + 1);
    host_->link->sink->onBinaryChannelOpened();
    EXPECT_FALSE(first.ready());
    EXPECT_EQ(second.events, (std::vector<std::string>{"initializing_session"}));
    RecordingClient third;  // the channel alone makes no one ready
    ASSERT_EQ(attach(third), 0);
    EXPECT_FALSE(third.ready());

    host_->link->connectPeer(kHandle);
    EXPECT_TRUE(first.ready());
    EXPECT_EQ(second.events, (std::vector<std::string>{"initializing_session", "optimizing_connection",
                                                       "completing_handshake", "ready"}));
    host_->advance(TerminalConnectionModel::kPeerWaitMs);
    EXPECT_EQ(first.closedCount, 0);  // the peer came in time
}

TEST_F(TerminalConnectionTest, APeerOnAStoppedControlConnectionIsIgnored) {
    RecordingClient client;
    ASSERT_EQ(attach(client), 0) << lastError_;
    const std::vector<std::string> before = client.events;
    host_->link->handle = kHandle;
    host_->link->alive = false;
    host_->link->sink->onPeerConnected(kHandle);
    EXPECT_EQ(client.events, before);
    EXPECT_FALSE(client.ready());
}

TEST_F(TerminalConnectionTest, PeerWaitFailsClientsAlsoWithoutAnEngineHandle) {
    RecordingClient client;
    ASSERT_EQ(attach(client), 0);
    ASSERT_EQ(host_->link->handle, 0u);  // the engine never gave the session a handle
    host_->advance(TerminalConnectionModel::kPeerWaitMs - 1);
    EXPECT_EQ(client.closedCount, 0);
    host_->advance(1);
    EXPECT_EQ(client.closedCount, 1);
    EXPECT_EQ(*client.closedMessage, "Start peer connection failed");
    EXPECT_EQ(client.closedCode, -1);
    EXPECT_EQ(host_->link->flags, 0u);
}

TEST_F(TerminalConnectionTest, CloseBeforePeerIsReportedByThePeerWait) {
    for (int32_t state : {3005, -3}) {
        auto host = std::make_shared<FakeHost>();
        TerminalConnectionRegistry registry(host);
        RecordingClient client;
        std::string error;
        ASSERT_EQ(registry.attachClient({"dev-1", false}, &client, error), 0) << error;
        host->link->handle = kHandle;
        host->link->sink->onSessionHandleChanged(kHandle);
        host->link->sink->onConnectionClosed({kHandle, 0, 2, state});
        EXPECT_EQ(client.closedCount, 0);
        host->advance(TerminalConnectionModel::kPeerWaitMs);
        ASSERT_EQ(client.closedCount, 1);
        EXPECT_EQ(*client.closedMessage, "Streamer error: " + std::to_string(state));
        EXPECT_EQ(client.closedCode, state);
    }
}

TEST_F(TerminalConnectionTest, ClosedConnectionMessagesFollowTheEngineAndRoomStates) {
    struct Case {
        int32_t state;
        int32_t room;
        std::string message;
        int code;
    };
    for (const Case& c : std::vector<Case>{{0, 0, "Room logout", -1},
                                            {0, 3, "Room kick out", -1},
                                            {0, 2, "Peer disconnected", -1},
                                            {77, 3, "Streamer error: 77", 77},
                                            {-3, 0, "Streamer error: -3", -3}}) {
        auto host = std::make_shared<FakeHost>();
        host->link->handle = kHandle;
        host->link->pbConnected = true;
        RecordingClient client;
        TerminalConnectionRegistry registry(host);
        std::string error;
        ASSERT_EQ(registry.attachClient({"dev-1", false}, &client, error), 0);
        host->link->sink->onConnectionClosed({kHandle + 1, 0, c.room, c.state});  // another session: ignored
        EXPECT_EQ(client.closedCount, 0);
        host->link->sink->onConnectionClosed({kHandle, 0, c.room, c.state});
        EXPECT_EQ(client.closedCount, 1);
        EXPECT_EQ(*client.closedMessage, c.message);
        EXPECT_EQ(client.closedCode, c.code);
    }
    RecordingClient unavailable;
    ASSERT_EQ(attach(unavailable), 0);
    host_->link->sink->onConnectFailed({"dev-1", 4, 9});
    EXPECT_EQ(unavailable.closedCount, 0);
    host_->link->sink->onConnectFailed({"dev-1", 5, 9});
    EXPECT_EQ(*unavailable.closedMessage, "Peer unavailable");
    EXPECT_EQ(unavailable.closedCode, 5);
    EXPECT_EQ(unavailable.closedReject, 9);
}

TEST_F(TerminalConnectionTest, RoomTakeoverForASessionWithoutProtocolChannel) {
    host_->link->handle = kHandle;  // an engine session whose protocol channel is not up
    RecordingClient refused;
    ASSERT_EQ(attach(refused), 0);
    ASSERT_EQ(host_->takeovers, std::vector<std::string>{"dev-1"});
    host_->pendingTakeover({200, 1131, "busy"});
    host_->runPending();
    EXPECT_EQ(*refused.closedMessage, "Connect device failed: busy");
    EXPECT_EQ(refused.closedCode, 1131);

    RecordingClient granted;
    ASSERT_EQ(attach(granted), 0);
    host_->pendingTakeover({200, 0, "ok"});
    host_->runPending();
    EXPECT_EQ(host_->link->sessionStarts.size(), 1u);
    EXPECT_FALSE(granted.ready()) << "the new session waits for its peer";
    host_->link->connectPeer(kHandle);
    EXPECT_TRUE(granted.ready());

    // A reply that arrives after every client left belongs to a void attempt.
    registry_.detachClient("dev-1", &granted);
    RecordingClient late;
    host_->link->handle = kHandle;
    host_->link->pbConnected = false;
    ASSERT_EQ(attach(late), 0);
    auto staleReply = host_->pendingTakeover;
    registry_.detachClient("dev-1", &late);
    staleReply({200, 0, "ok"});
    host_->runPending();
    EXPECT_EQ(host_->link->sessionStarts.size(), 1u);
    EXPECT_EQ(late.closedCount, 0);
}

// The protocol channel came up while the takeover was asked for: the
// granted reply makes the client ready at once, without a new session.
TEST_F(TerminalConnectionTest, AChannelUpByTheTakeoverReplyIsReadyAtOnce) {
    host_->link->handle = kHandle;
    RecordingClient client;
    ASSERT_EQ(attach(client), 0);
    host_->link->pbConnected = true;
    host_->pendingTakeover({200, 0, "ok"});
    host_->runPending();
    EXPECT_TRUE(client.ready());
    EXPECT_TRUE(host_->link->sessionStarts.empty());
}

// The peer alone makes no one ready: its binary channel must open too.
TEST_F(TerminalConnectionTest, APeerWithoutItsChannelMakesNoOneReady) {
    RecordingClient client;
    ASSERT_EQ(attach(client), 0);
    host_->link->handle = kHandle;
    host_->link->sink->onSessionHandleChanged(kHandle);
    host_->link->sink->onPeerConnected(kHandle);
    EXPECT_FALSE(client.ready());
    host_->link->sink->onBinaryChannelOpened();
    EXPECT_TRUE(client.ready());
}

TEST_F(TerminalConnectionTest, TakeoverOfASessionAlreadyUpWithThePeerNeedsNoNewPeerEvent) {
    // The engine session is connected to the peer but its protocol channel
    // is not: a new start does nothing and no peer event comes again.
    host_->link->handle = kHandle;
    host_->link->peerConnected = true;
    RecordingClient client;
    ASSERT_EQ(attach(client), 0);
    host_->pendingTakeover({200, 0, "ok"});
    host_->runPending();
    EXPECT_EQ(host_->link->sessionStarts.size(), 1u);
    EXPECT_TRUE(client.ready());
    EXPECT_EQ(client.events.back(), "ready");
    host_->advance(TerminalConnectionModel::kPeerWaitMs);
    EXPECT_EQ(client.closedCount, 0) << client.closedMessage.value_or("");
    EXPECT_TRUE(sendFrame(client, makeFrame(FrameType::list_sessions_req))) << lastError_;
}

// A client that leaves during any stage of its attach fails it; the stages
// of a reused control session and of a new one each notice.
TEST_F(TerminalConnectionTest, AClientLeavingDuringItsAttachFailsIt) {
    struct Case {
        const char* stage;
        bool reused;
    };
    for (const Case& c : {Case{"initializing_session", false}, Case{"discovering_device", false},
                          Case{"establishing_channel", true}, Case{"establishing_channel", false}}) {
        SCOPED_TRACE(std::string(c.stage) + (c.reused ? " reused" : " new"));
        host_ = std::make_shared<FakeHost>();
        TerminalConnectionRegistry registry(host_);
        if (c.reused) {
            host_->link->handle = kHandle;
            host_->link->pbConnected = true;
        }
        RecordingClient client;
        client.onProgress = [&](const char* stage) {
            if (std::string(stage) == c.stage) registry.detachClient("dev-1", &client);
        };
        std::string error;
        EXPECT_EQ(registry.attachClient({"dev-1", false}, &client, error), 102);
        EXPECT_EQ(error, "Terminal client is no longer attached");
        EXPECT_FALSE(client.ready());
        if (std::string(c.stage) != "establishing_channel") {
            EXPECT_EQ(host_->link->flags, 0u);
            EXPECT_TRUE(host_->link->sessionStarts.empty());
        }
    }
}

std::size_t linesHolding(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// What the device sends that is neither a frame nor a terminal message is
// dropped; a flood of it is counted in the log, not written line by line,
// and the connection still serves its client.
TEST_F(TerminalConnectionTest, AFloodOfUnreadableTrafficIsCountedInTheLog) {
    constexpr int kFlood = 10000;
    RecordingClient client;
    attachReady(client);
    orvo_test::StderrCapture capture;
    for (int i = 0; i < kFlood; ++i) {
        host_->link->deliver("TERM");  // a frame's mark and nothing after it
        host_->link->deliver("\x07");  // no message parses from it
    }
    const std::string log = capture.finish();
    for (const char* line : {"terminal_frame_receive result=failed reason=decode",
                             "terminal_message_receive result=dropped reason=invalid_envelope"}) {
        EXPECT_GE(linesHolding(log, line), 1u) << line;
        EXPECT_LE(linesHolding(log, line), kFlood / 100 + 1) << line;
    }
    openBound(client, 7);
    EXPECT_TRUE(sendFrame(client, makeFrame(FrameType::stdin_data, 7, "ls"))) << lastError_;
}

TEST_F(TerminalConnectionTest, FramesBeforeOpenAndUnsupportedDirections) {
    RecordingClient client;
    ASSERT_EQ(attach(client), 0);  // not ready: the peer is not connected yet
    for (FrameType type : {FrameType::stdin_data, FrameType::resize, FrameType::signal}) {
        EXPECT_FALSE(sendFrame(client, makeFrame(type, 0, "ls"))) << int(type);
        EXPECT_EQ(lastError_, "Terminal session is not open");
    }
    EXPECT_TRUE(sendFrame(client, makeFrame(FrameType::detach)));
    EXPECT_FALSE(sendFrame(client, makeFrame(FrameType::list_sessions_req)));
    EXPECT_EQ(lastError_, "Peer not connected");
    EXPECT_FALSE(sendMessage(client, testing::checkEnvRequest(1)));
    EXPECT_EQ(lastError_, "Peer not connected") << "the link is up, the peer is not";
    host_->link->connectPeer(kHandle);
    for (uint8_t type : {0, 5, 6, 10, 13, 15, 17, 200}) {
        EXPECT_FALSE(sendFrame(client, makeFrame(static_cast<FrameType>(type)))) << int(type);
        EXPECT_EQ(lastError_, "Unsupported terminal frame direction");
    }
    EXPECT_TRUE(sendFrame(client, makeFrame(FrameType::close)));
    EXPECT_TRUE(host_->link->sent.empty());
}

TEST_F(TerminalConnectionTest, ListAnswersReturnByRoutingIdWithoutIt) {
    RecordingClient lister;
    RecordingClient other;
    attachReady(lister);
    ASSERT_EQ(attach(other), 0);
    ASSERT_TRUE(sendFrame(lister, makeFrame(FrameType::list_sessions_req, 0, "")));
    const uint32_t routing = host_->link->sentFrames().back().session_id;
    EXPECT_NE(routing, 0u);
    host_->link->deliverFrame(10, routing, "[]");
    ASSERT_EQ(lister.frames.size(), 1u);
    EXPECT_EQ(lister.frames[0].session_id, 0u);
    EXPECT_TRUE(other.frames.empty());
    host_->link->deliverFrame(10, routing + 1, "[]");  // nobody's
    host_->link->deliverFrame(2, routing, "x");        // a client-to-device type
    EXPECT_EQ(lister.frames.size(), 1u);
}

TEST_F(TerminalConnectionTest, NewTerminalsBindOneAtATime) {
    RecordingClient first;
    RecordingClient second;
    attachReady(first);
    ASSERT_EQ(attach(second), 0);
    ASSERT_TRUE(sendFrame(first, makeFrame(FrameType::open, 0, "{}")));
    EXPECT_EQ(host_->link->sentFrames().back().session_id, 0u);
    EXPECT_FALSE(sendFrame(second, makeFrame(FrameType::open, 0, "{}")));
    EXPECT_EQ(lastError_, "Terminal session allocation is in progress");

    // Only an open answer finds the client that waits for its session.
    host_->link->deliverFrame(5, 99, R"({"code":0})");
    EXPECT_TRUE(first.frames.empty());

    // No session allocated: delivered without an id, nothing bound.
    host_->link->deliverFrame(13, 0xFFFFFFFF, R"({"code":0})");
    ASSERT_EQ(first.frames.size(), 1u);
    EXPECT_EQ(first.frames[0].session_id, 0u);
    EXPECT_FALSE(sendFrame(second, makeFrame(FrameType::open, 0, "{}")));
    // A refused open names a session it did not give: nothing bound either.
    host_->link->deliverFrame(13, 9, R"({"code":5,"message":"busy"})");
    ASSERT_EQ(first.frames.size(), 2u);
    EXPECT_EQ(first.frames[1].session_id, 0u);
    EXPECT_FALSE(sendFrame(second, makeFrame(FrameType::open, 0, "{}")));
    first.frames.erase(first.frames.begin() + 1);

    host_->link->deliverFrame(13, 7, R"({"code":0,"message":"ok"})");
    ASSERT_EQ(first.frames.size(), 2u);
    EXPECT_EQ(first.frames[1].session_id, 7u);
    host_->link->deliverFrame(5, 7, "output");
    EXPECT_EQ(first.frames.back().session_id, 0u);
    EXPECT_EQ(first.frames.back().payload, "output");
    ASSERT_TRUE(sendFrame(first, makeFrame(FrameType::stdin_data, 0, "ls\r")));
    EXPECT_EQ(host_->link->sentFrames().back().session_id, 7u);
    EXPECT_FALSE(sendFrame(first, makeFrame(FrameType::open, 8, "{}")));
    EXPECT_EQ(lastError_, "Terminal client cannot change sessions");
    // Opening its own session again is no change and no one else's hold.
    for (uint32_t again : {7u, 0u}) {
        ASSERT_TRUE(sendFrame(first, makeFrame(FrameType::open, again, "{}"))) << again << lastError_;
        EXPECT_EQ(host_->link->sentFrames().back().session_id, 7u);
    }
    host_->link->deliverFrame(13, 7, R"({"code":0,"message":"ok"})");
    EXPECT_EQ(first.frames.back().type, static_cast<uint8_t>(FrameType::open_resp));
    EXPECT_EQ(first.frames.back().session_id, 0u) << "a bound client never sees the device's id";

    EXPECT_FALSE(sendFrame(second, makeFrame(FrameType::open, 7, "{}")));
    EXPECT_EQ(lastError_, "Terminal session is already attached");
    registry_.detachClient("dev-1", &first);
    const auto detach = host_->link->sentFrames().back();
    EXPECT_EQ(detach.type, static_cast<uint8_t>(FrameType::detach));
    EXPECT_EQ(detach.session_id, 7u);
    EXPECT_TRUE(sendFrame(second, makeFrame(FrameType::open, 7, "{}")));
    EXPECT_EQ(host_->link->sentFrames().back().session_id, 7u);
}

// An open that could not be sent leaves the client as it was: not open and
// holding no allocation, so another client may open.
TEST_F(TerminalConnectionTest, AnOpenThatFailsToSendOpensNothing) {
    RecordingClient first;
    RecordingClient second;
    attachReady(first);
    ASSERT_EQ(attach(second), 0);
    ASSERT_TRUE(sendFrame(first, makeFrame(FrameType::list_sessions_req)));
    const uint32_t routing = host_->link->sentFrames().back().session_id;
    host_->link->refuseSends = true;
    EXPECT_FALSE(sendFrame(first, makeFrame(FrameType::open, 0, "{}")));
    EXPECT_EQ(lastError_, "Failed to send terminal frame");
    host_->link->refuseSends = false;
    ASSERT_TRUE(sendFrame(first, makeFrame(FrameType::list_sessions_req)));
    EXPECT_EQ(host_->link->sentFrames().back().session_id, routing) << "the client keeps its routing id";
    EXPECT_FALSE(sendFrame(first, makeFrame(FrameType::stdin_data, 0, "ls")));
    EXPECT_EQ(lastError_, "Terminal session is not open");
    EXPECT_TRUE(sendFrame(second, makeFrame(FrameType::open, 0, "{}"))) << lastError_;

    openBound(second, 4);
    host_->link->refuseSends = true;
    EXPECT_FALSE(sendFrame(first, makeFrame(FrameType::open, 5, "{}")));
    host_->link->refuseSends = false;
    host_->link->deliverFrame(5, 5, "not yours");
    EXPECT_TRUE(first.frames.empty());
    ASSERT_TRUE(sendFrame(first, makeFrame(FrameType::open, 6, "{}"))) << "the failed open bound no session";
    EXPECT_EQ(host_->link->sentFrames().back().session_id, 6u);
}

TEST_F(TerminalConnectionTest, LastDetachSendsOneDetachFrameAndGivesTheFlagBack) {
    RecordingClient client;
    attachReady(client);
    openBound(client, 9);
    const std::size_t before = host_->link->sent.size();
    registry_.detachClient("dev-1", &client);
    ASSERT_EQ(host_->link->sent.size(), before + 1);
    EXPECT_EQ(host_->link->sentFrames().back().type, static_cast<uint8_t>(FrameType::detach));
    EXPECT_EQ(host_->link->sentFrames().back().session_id, 9u);
    EXPECT_EQ(host_->link->flags, 0u);
    EXPECT_EQ(client.closedCount, 0);
}

// A client still waiting for its new session has none to detach from.
TEST_F(TerminalConnectionTest, LeavingDuringAllocationSendsNoDetach) {
    RecordingClient client;
    RecordingClient staying;
    attachReady(client);
    ASSERT_EQ(attach(staying), 0);
    ASSERT_TRUE(sendFrame(client, makeFrame(FrameType::open, 0, "{}")));
    const std::size_t before = host_->link->sent.size();
    registry_.detachClient("dev-1", &client);
    EXPECT_EQ(host_->link->sent.size(), before);
    ASSERT_TRUE(sendFrame(staying, makeFrame(FrameType::open, 0, "{}"))) << "the allocation went with it";
}

TEST_F(TerminalConnectionTest, ADetachFrameOfAnOpenClientReachesTheDevice) {
    RecordingClient client;
    attachReady(client);
    openBound(client, 6);
    ASSERT_TRUE(sendFrame(client, makeFrame(FrameType::detach))) << lastError_;
    const auto sent = host_->link->sentFrames().back();
    EXPECT_EQ(sent.type, static_cast<uint8_t>(FrameType::detach));
    EXPECT_EQ(sent.session_id, 6u);
}

TEST_F(TerminalConnectionTest, FrameOfTheLargestPayloadPassesOneByteMoreFails) {
    RecordingClient client;
    attachReady(client);
    openBound(client, 3);
    ASSERT_TRUE(sendFrame(client, makeFrame(FrameType::stdin_data, 0, std::string(0x100000, 'a'))));
    const std::size_t sent = host_->link->sent.size();
    EXPECT_FALSE(sendFrame(client, makeFrame(FrameType::stdin_data, 0, std::string(0x100001, 'a'))));
    EXPECT_EQ(lastError_, "Failed to send terminal frame");
    EXPECT_EQ(host_->link->sent.size(), sent);
    host_->link->refuseSends = true;
    EXPECT_FALSE(sendFrame(client, makeFrame(FrameType::resize, 0, "{}")));
    EXPECT_EQ(lastError_, "Failed to send terminal frame");
}

TEST_F(TerminalConnectionTest, RequestsTravelUnderTheModelsIdsAndComeBackWithTheClients) {
    RecordingClient a;
    RecordingClient b;
    attachReady(a);
    ASSERT_EQ(attach(b), 0);
    EXPECT_FALSE(sendMessage(a, testing::checkEnvRequest(0)));
    EXPECT_EQ(lastError_, "Invalid terminal request");
    ASSERT_TRUE(sendMessage(a, testing::checkEnvRequest(500)));
    ASSERT_TRUE(sendMessage(b, testing::checkEnvRequest(500)));
    ASSERT_TRUE(sendMessage(b, testing::renameRequest(77, 4, "work")));
    const auto sent = host_->link->sentMessages();
    ASSERT_EQ(sent.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(sent[i].rpc_request().request_header().request_id(), i + 1);

    host_->link->deliverMessage(testing::renameAnswer(3, 5, 0, "ok"));  // another session: dropped
    EXPECT_TRUE(b.messages.empty());
    host_->link->deliverMessage(testing::renameAnswer(1, 0, 0, "ok"));  // another kind: dropped
    host_->link->sink->onBinaryDataReceived(
        ConnectionData{kHandle + 1, testing::checkEnvAnswer(1, 0, "ok").SerializeAsString()});  // another link
    EXPECT_TRUE(a.messages.empty());
    host_->link->deliverMessage(testing::checkEnvAnswer(2, 3, "device_not_logged_in"));
    ASSERT_EQ(b.messages.size(), 1u);
    EXPECT_EQ(b.messages[0].rpc_response().response_header().request_id(), 500);
    EXPECT_TRUE(a.messages.empty());
    host_->link->deliverMessage(testing::checkEnvAnswer(2, 0, "ok"));  // answered already
    EXPECT_EQ(b.messages.size(), 1u);

    // The rename answer with the wrong session never came right: time-out after 8 s.
    host_->advance(TerminalConnectionModel::kRequestTimeoutMs);
    ASSERT_EQ(b.failures.size(), 1u);
    EXPECT_EQ(b.failures[0].request_id, 77);
    EXPECT_EQ(b.failures[0].kind, 2);
    EXPECT_EQ(b.failures[0].reason, 1);
    // The unanswered check was sent once more and fails 16 s after the first send.
    EXPECT_TRUE(a.failures.empty());
    const auto retried = host_->link->sentMessages().back();
    EXPECT_EQ(retried.rpc_request().which_case(), qz_pb::RpcRequest::kTerminalCheckEnvReq);
    EXPECT_EQ(retried.rpc_request().request_header().request_id(), 4);
    host_->advance(TerminalConnectionModel::kRequestTimeoutMs);
    ASSERT_EQ(a.failures.size(), 1u);
    EXPECT_EQ(a.failures[0].request_id, 500);
    EXPECT_EQ(a.failures[0].kind, 1);
    EXPECT_EQ(a.failures[0].reason, 1);
    EXPECT_EQ(host_->link->sentMessages().size(), 4u);
}

// A check whose second send cannot go out fails at once with reason 2.
TEST_F(TerminalConnectionTest, ARetryThatCannotBeSentFailsWithItsOwnReason) {
    RecordingClient client;
    attachReady(client);
    ASSERT_TRUE(sendMessage(client, testing::checkEnvRequest(31)));
    host_->link->refuseSends = true;
    host_->advance(TerminalConnectionModel::kRequestTimeoutMs);
    ASSERT_EQ(client.failures.size(), 1u);
    EXPECT_EQ(client.failures[0].request_id, 31);
    EXPECT_EQ(client.failures[0].kind, 1);
    EXPECT_EQ(client.failures[0].reason, 2);
    host_->advance(TerminalConnectionModel::kRequestTimeoutMs);
    EXPECT_EQ(client.failures.size(), 1u);
}

// Traffic needs the engine's session and a live link; a request that could
// not go, or whose client left, fails nobody later.
TEST_F(TerminalConnectionTest, TrafficWithoutALinkFailsAtOnceAndOnlyThen) {
    RecordingClient client;
    RecordingClient leaving;
    attachReady(client);
    ASSERT_EQ(attach(leaving), 0);
    ASSERT_TRUE(sendFrame(client, makeFrame(FrameType::open, 0, "{}")));
    ASSERT_TRUE(sendMessage(leaving, testing::checkEnvRequest(8)));
    registry_.detachClient("dev-1", &leaving);

    host_->link->refuseSends = true;
    EXPECT_FALSE(sendMessage(client, testing::checkEnvRequest(9)));
    EXPECT_EQ(lastError_, "Failed to send terminal message");
    host_->link->refuseSends = false;
    const size_t sent = host_->link->sent.size();
    host_->link->handle = 0;  // the engine's session went; no event yet
    EXPECT_FALSE(sendFrame(client, makeFrame(FrameType::stdin_data, 0, "ls")));
    EXPECT_EQ(lastError_, "Failed to send terminal frame");
    host_->link->sink->onSessionHandleChanged(0);  // and now the event
    EXPECT_FALSE(sendFrame(client, makeFrame(FrameType::stdin_data, 0, "ls")));
    EXPECT_EQ(lastError_, "Peer not connected");
    EXPECT_FALSE(sendMessage(client, testing::checkEnvRequest(11)));
    EXPECT_EQ(lastError_, "Peer not connected") << "the link is alive, the session is not";
    host_->link->alive = false;
    EXPECT_FALSE(sendMessage(client, testing::checkEnvRequest(10)));
    EXPECT_EQ(lastError_, "Peer not connected");
    EXPECT_EQ(host_->link->sent.size(), sent);

    host_->advance(TerminalConnectionModel::kRequestTimeoutMs);
    host_->advance(TerminalConnectionModel::kRequestTimeoutMs);
    EXPECT_TRUE(client.failures.empty()) << "the refused request was never pending";
    EXPECT_TRUE(leaving.failures.empty()) << "a client that left hears no more";
    host_->link->deliverMessage(testing::checkEnvAnswer(2, 0, "ok"));
    EXPECT_TRUE(client.messages.empty()) << "nor comes an answer to it";
}

// A new engine session forgets the requests of the old one: their answers
// and time-outs reach nobody.
TEST_F(TerminalConnectionTest, ANewEngineSessionForgetsTheOldOnesRequests) {
    RecordingClient client;
    attachReady(client);
    ASSERT_TRUE(sendMessage(client, testing::checkEnvRequest(5)));
    host_->link->handle = kHandle + 1;
    host_->link->sink->onSessionHandleChanged(kHandle + 1);
    host_->link->sink->onPeerConnected(kHandle + 1);
    host_->link->deliverMessage(testing::checkEnvAnswer(1, 0, "ok"));
    EXPECT_TRUE(client.messages.empty());
    host_->advance(TerminalConnectionModel::kRequestTimeoutMs);
    host_->advance(TerminalConnectionModel::kRequestTimeoutMs);
    EXPECT_TRUE(client.failures.empty());
}

// The same engine session announced again forgets nothing.
TEST_F(TerminalConnectionTest, TheSameEngineSessionAnnouncedAgainKeepsItsRequests) {
    RecordingClient client;
    attachReady(client);
    ASSERT_TRUE(sendMessage(client, testing::checkEnvRequest(5)));
    host_->link->sink->onSessionHandleChanged(kHandle);
    host_->link->deliverMessage(testing::checkEnvAnswer(1, 0, "ok"));
    EXPECT_EQ(client.messages.size(), 1u);
}

TEST_F(TerminalConnectionTest, SessionChangesReachClientsThatAskedSomething) {
    RecordingClient asking;
    RecordingClient silent;
    attachReady(asking);
    ASSERT_EQ(attach(silent), 0);
    host_->link->pbConnected = false;
    ASSERT_TRUE(sendMessage(asking, testing::checkEnvRequest(1)));
    qz_pb::Message changed;
    changed.mutable_terminal_session_changed();
    host_->link->deliverMessage(changed);
    EXPECT_EQ(asking.messages.size(), 1u);
    EXPECT_TRUE(silent.messages.empty());
    host_->link->deliver("not an envelope at all");
    EXPECT_EQ(asking.messages.size(), 1u);
}

TEST_F(TerminalConnectionTest, SharedAccessGrantCountsForEverySharedClientUntilTheSessionChanges) {
    RecordingClient unlocker;
    RecordingClient sharer;
    RecordingClient loner;
    attachReady(unlocker, true);
    ASSERT_EQ(attach(sharer, true), 0);
    ASSERT_EQ(attach(loner, false), 0);
    ASSERT_TRUE(sendFrame(unlocker, makeFrame(FrameType::unlock_req, 0, R"({"password":"p"})")));
    host_->link->deliverFrame(15, host_->link->sentFrames().back().session_id, R"({"code":0,"message":"ok"})");

    ASSERT_TRUE(sendFrame(sharer, makeFrame(FrameType::open, 0, R"({"cols":80,"option":"ask"})")));
    EXPECT_EQ(nlohmann::json::parse(host_->link->sentFrames().back().payload)["option"], "none");
    ASSERT_TRUE(sendMessage(sharer, testing::checkEnvRequest(5)));
    ASSERT_TRUE(sendMessage(loner, testing::checkEnvRequest(6)));
    host_->link->deliverMessage(testing::checkEnvAnswer(1, 2, "device_locked"));
    host_->link->deliverMessage(testing::checkEnvAnswer(2, 2, "device_locked"));
    EXPECT_EQ(sharer.messages.at(0).rpc_response().terminal_check_env_resp().code(), 0);
    EXPECT_EQ(sharer.messages.at(0).rpc_response().terminal_check_env_resp().message(), "ok");
    EXPECT_EQ(loner.messages.at(0).rpc_response().terminal_check_env_resp().code(), 2);

    host_->link->handle = kHandle + 1;
    host_->link->sink->onSessionHandleChanged(kHandle + 1);
    host_->link->sink->onPeerConnected(kHandle + 1);
    ASSERT_TRUE(sendFrame(unlocker, makeFrame(FrameType::open, 11, R"({"option":"ask"})")));
    EXPECT_EQ(nlohmann::json::parse(host_->link->sentFrames().back().payload)["option"], "ask")
        << "the unlocker's own grant went with the old session";
    RecordingClient later;
    ASSERT_EQ(attach(later, true), 0);
    ASSERT_TRUE(sendFrame(later, makeFrame(FrameType::open, 12, R"({"option":"ask"})")));
    EXPECT_EQ(nlohmann::json::parse(host_->link->sentFrames().back().payload)["option"], "ask");
}

// Which answers lift a client's own unlock prompt, and which lend it to the
// shared clients: only an unlock answer or an environment check of code 0
// and "ok", and only a shared client's lends.
TEST_F(TerminalConnectionTest, OnlyAGrantingAnswerLiftsThePromptAndOnlyASharedOneLendsIt) {
    const auto unlockAnswer = [this](const char* payload) {
        return [this, payload](RecordingClient& client) {
            ASSERT_TRUE(sendFrame(client, makeFrame(FrameType::unlock_req, 0, R"({"password":"p"})")));
            host_->link->deliverFrame(15, host_->link->sentFrames().back().session_id, payload);
        };
    };
    const auto listAnswer = [this](RecordingClient& client) {
        ASSERT_TRUE(sendFrame(client, makeFrame(FrameType::list_sessions_req)));
        host_->link->deliverFrame(10, host_->link->sentFrames().back().session_id, R"({"code":0})");
    };
    const auto checkAnswer = [this](int32_t code, const char* text) {
        return [this, code, text](RecordingClient& client) {
            ASSERT_TRUE(sendMessage(client, testing::checkEnvRequest(3)));
            const int64_t id = host_->link->sentMessages().back().rpc_request().request_header().request_id();
            host_->link->deliverMessage(testing::checkEnvAnswer(id, code, text));
            ASSERT_EQ(client.messages.size(), 1u);
        };
    };
    const struct {
        const char* what;
        bool shared;
        std::function<void(RecordingClient&)> answer;
        bool own;
        bool lent;
    } cases[] = {
        {"private unlock", false, unlockAnswer(R"({"code":0})"), true, false},
        {"shared unlock", true, unlockAnswer(R"({"code":0})"), true, true},
        {"refused unlock", true, unlockAnswer(R"({"code":1})"), false, false},
        {"list answer of code 0", true, listAnswer, false, false},
        {"private environment check", false, checkAnswer(0, "ok"), true, false},
        {"shared environment check", true, checkAnswer(0, "ok"), true, true},
        {"check of code 0 but another text", true, checkAnswer(0, "locked"), false, false},
        {"check of text ok but code 1", true, checkAnswer(1, "ok"), false, false},
    };
    const auto optionSent = [this] { return nlohmann::json::parse(host_->link->sentFrames().back().payload)["option"]; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingClient grantor;
        RecordingClient sharer;
        RecordingClient loner;
        attachReady(grantor, c.shared);
        ASSERT_EQ(attach(sharer, true), 0);
        ASSERT_EQ(attach(loner, false), 0);
        c.answer(grantor);
        ASSERT_TRUE(sendFrame(grantor, makeFrame(FrameType::open, 21, R"({"option":"ask"})"))) << lastError_;
        EXPECT_EQ(optionSent(), c.own ? "none" : "ask");
        ASSERT_TRUE(sendFrame(sharer, makeFrame(FrameType::open, 22, R"({"option":"ask"})"))) << lastError_;
        EXPECT_EQ(optionSent(), c.lent ? "none" : "ask");
        ASSERT_TRUE(sendFrame(loner, makeFrame(FrameType::open, 23, R"({"option":"ask"})"))) << lastError_;
        EXPECT_EQ(optionSent(), "ask") << "a private client borrows no grant";
        registry_.detachClient("dev-1", &loner);
        registry_.detachClient("dev-1", &sharer);
        registry_.detachClient("dev-1", &grantor);
    }
}

// Once shared access is granted, only a device-locked answer of code 2 to a
// shared client's check is turned into "ok".
TEST_F(TerminalConnectionTest, ASharedGrantTurnsOnlyTheDeviceLockedAnswerIntoOk) {
    RecordingClient unlocker;
    RecordingClient sharer;
    attachReady(unlocker, true);
    ASSERT_EQ(attach(sharer, true), 0);
    ASSERT_TRUE(sendFrame(unlocker, makeFrame(FrameType::unlock_req, 0, R"({"password":"p"})")));
    host_->link->deliverFrame(15, host_->link->sentFrames().back().session_id, R"({"code":0,"message":"ok"})");
    const std::pair<int32_t, const char*> answers[] = {{3, "device_locked"}, {2, "device_not_logged_in"}};
    for (const auto& [code, text] : answers) {
        sharer.messages.clear();
        ASSERT_TRUE(sendMessage(sharer, testing::checkEnvRequest(4)));
        const int64_t id = host_->link->sentMessages().back().rpc_request().request_header().request_id();
        host_->link->deliverMessage(testing::checkEnvAnswer(id, code, text));
        ASSERT_EQ(sharer.messages.size(), 1u) << code;
        EXPECT_EQ(sharer.messages[0].rpc_response().terminal_check_env_resp().code(), code);
        EXPECT_EQ(sharer.messages[0].rpc_response().terminal_check_env_resp().message(), text);
    }
}

TEST_F(TerminalConnectionTest, StoppingClosesTheClientsAndDeviceIdsAreTrimmed) {
    RecordingClient client;
    attachReady(client);
    EXPECT_TRUE(registry_.sendTerminalFrame(" dev-1\t", makeFrame(FrameType::detach), &client, lastError_))
        << lastError_;
    registry_.stop();
    EXPECT_EQ(client.closedCount, 1);
    EXPECT_FALSE(registry_.hasModel("dev-1"));
}

TEST_F(TerminalConnectionTest, RemovingADeviceClosesEachClientOnce) {
    RecordingClient a;
    RecordingClient b;
    attachReady(a);
    ASSERT_EQ(attach(b), 0);
    registry_.removeDevice(" dev-1 ");
    for (RecordingClient* client : {&a, &b}) {
        EXPECT_EQ(client->closedCount, 1);
        EXPECT_EQ(*client->closedMessage, "Peer disconnected");
        EXPECT_EQ(client->closedCode, -1);
        EXPECT_EQ(client->closedReject, 0);
    }
    EXPECT_FALSE(sendFrame(a, makeFrame(FrameType::list_sessions_req)));
    EXPECT_EQ(lastError_, "Terminal session not found");
    EXPECT_EQ(host_->link->flags, 0u);
}

}  // namespace
}  // namespace terminal_connection
