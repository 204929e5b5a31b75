#include "server_core/business/port_mapping/server_rule_state.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/tcp_socket.h"
#include "shared/protocols/qz_pb/port_mapping.pb.h"
#include "tests/support/wait_for.h"

namespace port_mapping {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kFrames = 32;  // 16 MiB: twice a stream's queue
constexpr std::size_t kFrameBytes = shared::port_mapping::kReadChunkBytes;

// Binds `listener` to a free loopback port and listens; the port, or 0
// where that failed.
std::uint16_t listenOnLoopback(platform::TcpListener& listener) {
    if (!listener.bind("127.0.0.1", 0) || !listener.listen(4)) return 0;
    std::string address;
    std::uint16_t port = 0;
    listener.localAddress(address, port);
    return port;
}

qz_pb::PortMappingFrame portMappingFrame(std::uint64_t stream, qz_pb::PortMappingFrame::FrameType type,
                                         std::string payload = {}) {
    qz_pb::PortMappingFrame result;
    result.set_rule_id(1);
    result.set_stream_id(stream);
    result.set_type(type);
    result.set_payload(std::move(payload));
    return result;
}

// A rule whose io thread has not started, so a stream stays pending (not
// taken over) until the test starts it, with a target that reads slowly.
class PendingStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        const int small = 64 * 1024;
        ::setsockopt(listener.nativeHandle(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        port = listenOnLoopback(listener);
        ASSERT_NE(port, 0);
        qz_pb::PortMappingFrame syn = frame(
            qz_pb::PortMappingFrame::SYN, R"({"target_host":"127.0.0.1","target_port":)" + std::to_string(port) + "}");
        rule.onFrame(syn);
        target = listener.accept();
        ASSERT_TRUE(target.isValid());
    }
    void TearDown() override { rule.stop(); }

    static qz_pb::PortMappingFrame frame(qz_pb::PortMappingFrame::FrameType type, std::string payload = {}) {
        return portMappingFrame(1, type, std::move(payload));
    }
    // What the target receives until the stream ends (`ended`) or ten
    // seconds pass without a byte.
    std::string receiveUntilEnd(bool& ended) {
        std::string received;
        char chunk[64];
        target.setReceiveTimeout(10000);
        int n = 0;
        while ((n = target.receive(chunk, sizeof chunk)) > 0) received.append(chunk, static_cast<std::size_t>(n));
        ended = n == 0;
        return received;
    }
    // Delivers kFrames DATA frames on a thread of its own; `delivered`
    // counts those handled.
    std::future<void> deliverAll(std::string& expected) {
        for (std::size_t i = 0; i < kFrames; ++i) expected += std::string(kFrameBytes, static_cast<char>('a' + i % 26));
        return std::async(std::launch::async, [this, &expected] {
            for (std::size_t i = 0; i < kFrames; ++i) {
                qz_pb::PortMappingFrame data =
                    frame(qz_pb::PortMappingFrame::DATA, expected.substr(i * kFrameBytes, kFrameBytes));
                rule.onFrame(data);
                ++delivered;
            }
        });
    }
    std::vector<int> sentTypes() {
        std::lock_guard lock(mutex);
        return types;
    }

    platform::TcpListener listener{platform::SocketFamily::IPv4};
    std::uint16_t port = 0;
    std::mutex mutex;
    std::vector<int> types;  // frames the rule sent
    ServerRuleState rule{1, [this](std::uint64_t, std::uint64_t, int type, std::string_view) {
                             std::lock_guard lock(mutex);
                             types.push_back(type);
                             return true;
                         }};
    platform::TcpSocket target;
    std::atomic<std::size_t> delivered{0};
};

// A fast controller's first frames can outrun the io thread taking the
// stream over: past a queue's worth they wait for room, and every byte
// reaches the target once the thread runs.
TEST_F(PendingStreamTest, MoreThanAQueuesWorthWaitsForTheIoThreadAndArrivesWhole) {
    std::string expected;
    std::future<void> delivery = deliverAll(expected);
    ASSERT_TRUE(orvo_test::waitFor([&] { return delivered.load() >= kFrames / 2; }, 10s));
    rule.start();

    std::string received;
    std::vector<char> chunk(1 << 20);
    target.setReceiveTimeout(10000);
    while (received.size() < expected.size()) {
        const int n = target.receive(chunk.data(), static_cast<int>(chunk.size()));
        if (n <= 0) break;
        received.append(chunk.data(), static_cast<std::size_t>(n));
    }
    EXPECT_EQ(delivery.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(received.size(), expected.size());
    EXPECT_TRUE(received == expected);
    for (int type : sentTypes()) EXPECT_NE(type, shared::port_mapping::kFrameFin) << "the stream was closed";
}

// A FIN that outruns the io thread still closes the target once the thread
// takes the stream over: the bytes before it arrive, those after it do not.
TEST_F(PendingStreamTest, AFinBeforeTheIoThreadClosesTheTargetAfterTheBytesBeforeIt) {
    for (auto [type, payload] : {std::pair{qz_pb::PortMappingFrame::DATA, "before"},
                                 std::pair{qz_pb::PortMappingFrame::FIN, ""},
                                 std::pair{qz_pb::PortMappingFrame::DATA, "after"}}) {
        qz_pb::PortMappingFrame next = frame(type, payload);
        rule.onFrame(next);
    }
    rule.start();

    bool ended = false;
    EXPECT_EQ(receiveUntilEnd(ended), "before");
    EXPECT_TRUE(ended) << "the target saw the stream end";
}

// Bytes that come outside a frame (the binary data path) before the io
// thread takes the stream over reach the target as a DATA frame's would.
TEST_F(PendingStreamTest, UnframedBytesBeforeTheIoThreadReachTheTarget) {
    rule.onData(1, "unframed");
    qz_pb::PortMappingFrame fin = frame(qz_pb::PortMappingFrame::FIN);
    rule.onFrame(fin);
    rule.start();

    bool ended = false;
    EXPECT_EQ(receiveUntilEnd(ended), "unframed");
    EXPECT_TRUE(ended);
}

// A rule about to be stopped does not leave a frame waiting for a stream
// that was never taken over.
TEST_F(PendingStreamTest, AbandoningWaitsFreesAFrameWaitingOnAStreamNotTakenOver) {
    std::string expected;
    std::future<void> delivery = deliverAll(expected);
    ASSERT_TRUE(orvo_test::waitFor([&] { return delivered.load() >= kFrames / 2; }, 10s));
    rule.abandonQueueWaits();
    EXPECT_EQ(delivery.wait_for(10s), std::future_status::ready);
}

// The service's stream limit counts held streams, so a stream holds its
// place from its SYN on, also while the io thread has not taken it over,
// until it has ended and been reaped.
TEST_F(PendingStreamTest, AStreamIsHeldFromItsSynUntilItIsReaped) {
    EXPECT_EQ(rule.heldStreams(), 1u) << "a stream not taken over yet";
    rule.start();
    // The io thread reads the target only once it has taken the stream over.
    ASSERT_EQ(target.send("x", 1), 1);
    ASSERT_TRUE(orvo_test::waitFor(
        [&] {
            const std::vector<int> sent = sentTypes();
            return std::find(sent.begin(), sent.end(), shared::port_mapping::kFrameData) != sent.end();
        },
        10s));
    EXPECT_EQ(rule.heldStreams(), 1u) << "a stream taken over";

    qz_pb::PortMappingFrame fin = frame(qz_pb::PortMappingFrame::FIN);
    rule.onFrame(fin);
    EXPECT_TRUE(orvo_test::waitFor([&] { return rule.heldStreams() == 0; }, 10s)) << "an ended stream";
}

// An owner that drops a running rule without stopping it: the rule stops
// its io thread itself (a thread left running would end the process).
TEST(ServerRuleStateTest, ARuleDroppedWhileRunningStopsItsIoThread) {
    auto rule = std::make_unique<ServerRuleState>(
        1, [](std::uint64_t, std::uint64_t, int, std::string_view) { return true; });
    ASSERT_TRUE(rule->start());
    EXPECT_TRUE(rule->start()) << "a second start is a no-op";
    rule.reset();
}

// A stream whose SYN_ACK the controller never confirms (no DATA comes for
// it) is closed once the handshake time is up: a FIN for it and the end of
// its target connection. A confirmed stream beside it stays open.
TEST(ServerRuleStateTest, AnUnconfirmedHandshakeEndsWithAFinAfterItsTime) {
    platform::TcpListener listener{platform::SocketFamily::IPv4};
    const std::uint16_t port = listenOnLoopback(listener);
    ASSERT_NE(port, 0);
    std::mutex mutex;
    std::vector<std::uint64_t> finished;  // streams the rule sent a FIN for
    ServerRuleState rule{1,
                         [&](std::uint64_t, std::uint64_t stream, int type, std::string_view) {
                             std::lock_guard lock(mutex);
                             if (type == shared::port_mapping::kFrameFin) finished.push_back(stream);
                             return true;
                         },
                         {}, 200ms};
    const auto finishedStreams = [&] {
        std::lock_guard lock(mutex);
        return finished;
    };
    const std::string syn = R"({"target_host":"127.0.0.1","target_port":)" + std::to_string(port) + "}";
    platform::TcpSocket targets[2];
    for (std::uint64_t stream : {1, 2}) {
        qz_pb::PortMappingFrame open = portMappingFrame(stream, qz_pb::PortMappingFrame::SYN, syn);
        rule.onFrame(open);
        targets[stream - 1] = listener.accept();
        ASSERT_TRUE(targets[stream - 1].isValid());
    }
    qz_pb::PortMappingFrame confirm = portMappingFrame(1, qz_pb::PortMappingFrame::DATA, "hello");
    rule.onFrame(confirm);
    ASSERT_TRUE(rule.start());

    ASSERT_TRUE(orvo_test::waitFor([&] { return !finishedStreams().empty(); }, 10s)) << "no handshake ran out";
    EXPECT_EQ(finishedStreams(), std::vector<std::uint64_t>{2});
    char byte;
    targets[1].setReceiveTimeout(10000);
    EXPECT_EQ(targets[1].receive(&byte, 1), 0) << "the unconfirmed stream's target was left open";
    qz_pb::PortMappingFrame more = portMappingFrame(1, qz_pb::PortMappingFrame::DATA, " again");
    rule.onFrame(more);
    std::string received;
    char chunk[16];
    targets[0].setReceiveTimeout(10000);
    while (received.size() < 11) {
        const int n = targets[0].receive(chunk, sizeof chunk);
        if (n <= 0) break;
        received.append(chunk, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(received, "hello again");
    rule.stop();
}

// The SYN_ACK names the lower of the two versions, and an "error" only when
// the SYN is refused.
TEST(ServerRuleStateTest, TheSynAckNamesTheLowerVersionAndAnErrorOnlyOnRefusal) {
    platform::TcpListener listener{platform::SocketFamily::IPv4};
    const std::uint16_t port = listenOnLoopback(listener);
    ASSERT_NE(port, 0);
    const std::string target = R"("target_host":"127.0.0.1","target_port":)" + std::to_string(port);
    struct Case {
        std::string syn;
        std::string synAck;
    };
    const Case cases[] = {
        {"{" + target + "}", R"({"ok":true,"version":1})"},
        {R"({"version":5,)" + target + "}", R"({"ok":true,"version":1})"},
        {R"({"version":0,)" + target + "}", R"({"ok":true,"version":0})"},
        {R"({"version":5,"target_host":"","target_port":22})",
         R"({"error":"missing target_host or target_port","ok":false,"version":1})"},
        {R"({"version":0,"target_host":"h","target_port":0})",
         R"({"error":"missing target_host or target_port","ok":false,"version":0})"},
        {R"({"version":5,"target_host":"h","target_port":65536})",
         R"({"error":"invalid SYN payload","ok":false,"version":1})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.syn);
        std::vector<std::pair<int, std::string>> sent;
        ServerRuleState rule{1, [&](std::uint64_t, std::uint64_t, int type, std::string_view payload) {
                                 sent.emplace_back(type, std::string(payload));
                                 return true;
                             }};
        qz_pb::PortMappingFrame syn = portMappingFrame(1, qz_pb::PortMappingFrame::SYN, c.syn);
        rule.onFrame(syn);
        const std::vector<std::pair<int, std::string>> expected{{shared::port_mapping::kFrameSynAck, c.synAck}};
        EXPECT_EQ(sent, expected);
        rule.stop();
    }
}

// The target port of a SYN runs to 65535; the parser leaves port 0 to the
// module, which answers it as missing.
TEST(SynRequestTest, TargetPortBounds) {
    const std::pair<std::string, bool> cases[] = {
        {"0", true}, {"1", true}, {"65534", true}, {"65535", true}, {"65536", false}, {"-1", false},
    };
    for (const auto& [port, accepted] : cases) {
        SynRequest request;
        EXPECT_EQ(parseSynRequest(R"({"target_host":"h","target_port":)" + port + "}", request), accepted) << port;
        if (accepted) { EXPECT_EQ(std::to_string(request.port), port); }
    }
}

// Each member of a SYN is read strictly: a missing, null or mistyped
// member refuses the payload, except the version, which null leaves at 1.
TEST(SynRequestTest, MembersMissingNullOrMistyped) {
    struct Case {
        const char* payload;
        bool accepted;
        std::int32_t version;
        const char* host;
        std::uint64_t port;
    };
    const Case cases[] = {
        {R"({"target_host":"h","target_port":22})", true, 1, "h", 22},
        {R"({"target_host":"h","target_port":22,"version":null})", true, 1, "h", 22},
        {R"({"target_host":"h","target_port":22,"version":-3})", true, -3, "h", 22},
        {R"({"target_host":"h","target_port":22,"version":2147483647})", true, 2147483647, "h", 22},
        {R"({"target_host":"h","target_port":22,"version":2147483648})", false, 0, "", 0},
        {R"({"target_host":"h","target_port":22,"version":"1"})", false, 0, "", 0},
        {R"({"target_host":"h","target_port":22,"version":1.5})", false, 0, "", 0},
        {R"({"target_host":"h","target_port":22,"version":true})", false, 0, "", 0},
        {R"({"target_port":22})", false, 0, "", 0},
        {R"({"target_host":null,"target_port":22})", false, 0, "", 0},
        {R"({"target_host":7,"target_port":22})", false, 0, "", 0},
        {R"({"target_host":["h"],"target_port":22})", false, 0, "", 0},
        {R"({"target_host":"h"})", false, 0, "", 0},
        {R"({"target_host":"h","target_port":null})", false, 0, "", 0},
        {R"({"target_host":"h","target_port":"22"})", false, 0, "", 0},
        {R"({"target_host":"h","target_port":22.5})", false, 0, "", 0},
        {R"({"target_host":"h","target_port":true})", false, 0, "", 0},
        {R"(["h",22])", false, 0, "", 0},
        {"", false, 0, "", 0},
    };
    for (const Case& c : cases) {
        SynRequest request;
        EXPECT_EQ(parseSynRequest(c.payload, request), c.accepted) << c.payload;
        if (!c.accepted) continue;
        EXPECT_EQ(request.version, c.version) << c.payload;
        EXPECT_EQ(request.host, c.host) << c.payload;
        EXPECT_EQ(request.port, c.port) << c.payload;
    }
}

}  // namespace
}  // namespace port_mapping
