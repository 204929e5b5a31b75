#include "server_core/business/port_mapping/port_mapping_module.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/tcp_socket.h"
#include "server_core/business/port_mapping/port_mapping_service.h"
#include "server_core/business/port_mapping/port_mapping_test_controller.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "tests/support/wait_for.h"
#include "utils/log/log_test_util.h"

namespace host::business::port_mapping {
namespace {

using orvo_test::waitFor;

std::size_t entriesOf(const char* folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
    return count;
}

std::size_t linesHolding(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// A loopback TCP listener the test accepts from itself.
struct Target {
    Target() {
        listener.bind("127.0.0.1", 0);
        listener.listen(8);
        std::string address;
        listener.localAddress(address, port);
    }
    platform::TcpListener listener{platform::SocketFamily::IPv4};
    std::uint16_t port = 0;
};

// Echoes every byte back until the peer closes; one connection.
class EchoTarget {
public:
    EchoTarget()
        : thread_([this] {
              int descriptor = ::accept(target.listener.nativeHandle(), nullptr, nullptr);
              client_.store(descriptor);
              std::vector<char> buffer(1 << 16);
              ssize_t n;
              while ((n = ::recv(descriptor, buffer.data(), buffer.size(), 0)) > 0) {
                  if (::send(descriptor, buffer.data(), static_cast<size_t>(n), MSG_NOSIGNAL) != n) break;
              }
          }) {}
    ~EchoTarget() {
        if (int descriptor = client_.load(); descriptor >= 0) ::shutdown(descriptor, SHUT_RDWR);
        thread_.join();
        if (client_.load() >= 0) ::close(client_.load());
    }

    Target target;

private:
    std::atomic<int> client_{-1};
    std::thread thread_;
};

class PortMappingModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        context.connection = &connection;
        module.initialize(context);
    }

    bool deliver(uint64_t rule, uint64_t stream, qz_pb::PortMappingFrame::FrameType type, std::string payload = {}) {
        qz_pb::Message message;
        qz_pb::PortMappingFrame* frame = message.mutable_port_mapping_frame();
        frame->set_session_id(77);
        frame->set_rule_id(rule);
        frame->set_stream_id(stream);
        frame->set_type(type);
        frame->set_payload(std::move(payload));
        return deliverBytes(message.SerializeAsString());
    }

    bool deliverBytes(const std::string& bytes) {
        foundation::ControllerMessage record{qz_pb::Message::kPortMappingFrame, 5, bytes.size(),
                                             reinterpret_cast<const uint8_t*>(bytes.data())};
        return module.onControllerMessage(record);
    }

    bool syn(uint64_t rule, uint64_t stream, uint16_t port) {
        return deliver(rule, stream, qz_pb::PortMappingFrame::SYN,
                       nlohmann::json{{"target_host", "127.0.0.1"}, {"target_port", port}}.dump());
    }

    // DATA for a stream the io thread has not taken over yet is dropped, so
    // probe with one byte until the target sees it.
    bool probeUntilServed(uint64_t rule, uint64_t stream, platform::TcpSocket& target) {
        target.setReceiveTimeout(50);
        return waitFor([&] {
            char byte;
            return deliver(rule, stream, qz_pb::PortMappingFrame::DATA, "p") && target.receive(&byte, 1) == 1;
        });
    }

    nlohmann::json lastSynAck() {
        auto acks = connection.framesOf(qz_pb::PortMappingFrame::SYN_ACK);
        return acks.empty() ? nlohmann::json() : nlohmann::json::parse(acks.back().payload());
    }

    testing::TestController connection;
    foundation::BusinessContext context;
    PortMappingModule module;
};

// The module hears of every phase, so that leaving control from any of them
// ends its rules, and takes port-mapping frames only.
TEST_F(PortMappingModuleTest, HearsEveryPhaseAndOnlyPortMappingFrames) {
    const std::span<const int32_t> phases = module.controlledStateTypes();
    EXPECT_EQ(std::vector<int32_t>(phases.begin(), phases.end()), (std::vector<int32_t>{0, 1, 2, 3, 4}));
    const std::span<const int32_t> kinds = module.controllerMessageTypes();
    EXPECT_EQ(std::vector<int32_t>(kinds.begin(), kinds.end()),
              std::vector<int32_t>{qz_pb::Message::kPortMappingFrame});
}

TEST_F(PortMappingModuleTest, SynPayloadsAndTheirAnswers) {
    Target open;
    Target closedTarget;
    const uint16_t closedPort = closedTarget.port;
    closedTarget.listener.close();
    struct Case {
        std::string payload;
        std::string answer;  // the SYN_ACK text; empty when only its prefix is fixed
        std::string errorPrefix;
    };
    const std::string target = "\"target_host\":\"127.0.0.1\",\"target_port\":" + std::to_string(open.port);
    const Case cases[] = {
        {"{" + target + "}", R"({"ok":true,"version":1})", ""},
        {"{" + target + ",\"version\":7}", R"({"ok":true,"version":1})", ""},
        {"{" + target + ",\"version\":0}", R"({"ok":true,"version":0})", ""},
        {"{" + target + ",\"version\":null}", R"({"ok":true,"version":1})", ""},
        {R"({"target_host":"127.0.0.1","target_port":70000})",
         R"({"error":"invalid SYN payload","ok":false,"version":1})", ""},
        {R"({"target_host":"127.0.0.1","target_port":"80"})",
         R"({"error":"invalid SYN payload","ok":false,"version":1})", ""},
        {"{" + target + ",\"version\":4294967296}", R"({"error":"invalid SYN payload","ok":false,"version":1})", ""},
        {"[1,2]", R"({"error":"invalid SYN payload","ok":false,"version":1})", ""},
        {R"({"target_port":80})", R"({"error":"invalid SYN payload","ok":false,"version":1})", ""},
        {R"({"target_host":"127.0.0.1","target_port":0,"version":0})",
         R"({"error":"missing target_host or target_port","ok":false,"version":0})", ""},
        {R"({"target_host":"","target_port":80})",
         R"({"error":"missing target_host or target_port","ok":false,"version":1})", ""},
        {R"({"target_host":"127.0.0.1","target_port":)" + std::to_string(closedPort) + "}", "", "connect failed"},
        {R"({"target_host":"no-such-host.invalid","target_port":80})", "", "resolve hostname failed"},
    };
    uint64_t stream = 100;
    for (const Case& c : cases) {
        ASSERT_TRUE(deliver(1, ++stream, qz_pb::PortMappingFrame::SYN, c.payload));
        auto acks = connection.framesOf(qz_pb::PortMappingFrame::SYN_ACK);
        ASSERT_FALSE(acks.empty());
        EXPECT_EQ(acks.back().stream_id(), stream);
        EXPECT_EQ(acks.back().session_id(), 1u);
        if (!c.answer.empty()) {
            EXPECT_EQ(acks.back().payload(), c.answer) << c.payload;
        } else {
            nlohmann::json answer = nlohmann::json::parse(acks.back().payload());
            EXPECT_FALSE(answer["ok"].get<bool>());
            EXPECT_EQ(answer["error"].get<std::string>().rfind(c.errorPrefix, 0), 0u) << answer.dump();
        }
    }
}

// Each new rule id a SYN names gets a rule state with an io thread and a
// socket pair for the rest of the session. SYNs of a few bytes for ever new
// ids stop at the rule limit, each answered; the rules kept still serve, and
// the refusals and bad frames are counted in the log, not written one by one.
TEST_F(PortMappingModuleTest, SynsForEverNewRulesStopAtTheRuleLimitAndBadFramesDoNotFloodTheLog) {
    constexpr std::size_t kPastTheLimit = 400;
    constexpr std::size_t kUnknownRuleFrames = 10000;
    const std::size_t threadsBefore = entriesOf("/proc/self/task");
    const std::size_t descriptorsBefore = entriesOf("/proc/self/fd");
    orvo_test::StderrCapture capture;
    for (uint64_t rule = 1; rule <= ::port_mapping::kMaxRuleStates + kPastTheLimit; ++rule) {
        ASSERT_TRUE(deliver(rule, 1, qz_pb::PortMappingFrame::SYN, "{}"));
        const nlohmann::json answer = lastSynAck();
        ASSERT_EQ(connection.framesOf(qz_pb::PortMappingFrame::SYN_ACK).back().rule_id(), rule);
        ASSERT_EQ(answer["ok"], false);
        ASSERT_EQ(answer["error"], rule <= ::port_mapping::kMaxRuleStates ? "invalid SYN payload"
                                                                          : ::port_mapping::kRuleLimitError)
            << rule;
    }
    for (std::size_t i = 0; i < kUnknownRuleFrames; ++i) {
        ASSERT_TRUE(deliver(1000000 + i, 1, qz_pb::PortMappingFrame::DATA, "x"));
    }
    const std::string log = capture.finish();
    EXPECT_LE(entriesOf("/proc/self/task"), threadsBefore + ::port_mapping::kMaxRuleStates);
    EXPECT_LE(entriesOf("/proc/self/fd"), descriptorsBefore + 2 * ::port_mapping::kMaxRuleStates);
    EXPECT_GE(linesHolding(log, "reason=rule_limit"), 1u);
    EXPECT_LE(linesHolding(log, "reason=rule_limit"), kPastTheLimit / 100 + 1);
    EXPECT_LE(linesHolding(log, "reason=invalid_payload"), ::port_mapping::kMaxRuleStates / 100 + 1);
    EXPECT_LE(linesHolding(log, "frame for unknown rule_id="), kUnknownRuleFrames / 100 + 1);

    // A rule already kept takes its next SYN.
    Target target;
    ASSERT_TRUE(syn(1, 2, target.port));
    EXPECT_EQ(lastSynAck()["ok"], true);
}

// Each stream holds a target connection, a descriptor, from its SYN on. SYNs
// past the stream limit are refused with a SYN_ACK and open nothing; a
// stream that ends makes room for the next SYN.
TEST_F(PortMappingModuleTest, SynsPastTheStreamLimitAreRefusedUntilAStreamEnds) {
    constexpr std::size_t kPastTheLimit = 20;
    // The kernel completes these connections in the listener's queue; the
    // target never accepts them, so it holds no descriptor for them.
    platform::TcpListener quiet{platform::SocketFamily::IPv4};
    ASSERT_TRUE(quiet.bind("127.0.0.1", 0));
    ASSERT_TRUE(quiet.listen(4096));
    std::string address;
    uint16_t port = 0;
    quiet.localAddress(address, port);
    const std::size_t descriptorsBefore = entriesOf("/proc/self/fd");
    for (uint64_t stream = 1; stream <= ::port_mapping::kMaxStreams + kPastTheLimit; ++stream) {
        ASSERT_TRUE(syn(stream % 3 + 1, stream, port));
        const nlohmann::json answer = lastSynAck();
        ASSERT_EQ(connection.framesOf(qz_pb::PortMappingFrame::SYN_ACK).back().stream_id(), stream);
        if (stream <= ::port_mapping::kMaxStreams) {
            ASSERT_EQ(answer["ok"], true) << stream;
        } else {
            ASSERT_EQ(
                answer.dump(),
                nlohmann::json({{"ok", false}, {"version", 1}, {"error", ::port_mapping::kStreamLimitError}}).dump());
        }
    }
    // The three rules' socket pairs and the streams' connections.
    EXPECT_LE(entriesOf("/proc/self/fd"), descriptorsBefore + 3 * 2 + ::port_mapping::kMaxStreams);

    ASSERT_TRUE(deliver(2, 1, qz_pb::PortMappingFrame::FIN));
    const uint64_t next = ::port_mapping::kMaxStreams + kPastTheLimit + 1;
    EXPECT_TRUE(waitFor([&] { return syn(1, next, port) && lastSynAck()["ok"] == true; }));
}

// Of the frames the base leaves, only a SYN opens a stream: a SYN_ACK or an
// unknown type carrying a target is not answered.
TEST_F(PortMappingModuleTest, OnlyASynOpensAStream) {
    Target target;
    ASSERT_TRUE(syn(1, 1, target.port));
    ASSERT_EQ(connection.framesOf(qz_pb::PortMappingFrame::SYN_ACK).size(), 1u);
    const std::string payload = nlohmann::json{{"target_host", "127.0.0.1"}, {"target_port", target.port}}.dump();
    for (const auto type : {qz_pb::PortMappingFrame::SYN_ACK, static_cast<qz_pb::PortMappingFrame::FrameType>(9)}) {
        EXPECT_TRUE(deliver(1, 2, type, payload)) << type;
    }
    EXPECT_EQ(connection.framesOf(qz_pb::PortMappingFrame::SYN_ACK).size(), 1u);
}

TEST_F(PortMappingModuleTest, BytesTravelBothWaysUnchanged) {
    EchoTarget echo;
    ASSERT_TRUE(syn(3, 1, echo.target.port));
    ASSERT_EQ(lastSynAck()["ok"], true);
    ASSERT_TRUE(deliver(3, 1, qz_pb::PortMappingFrame::DATA_ACK));

    // 100 MiB in 256 KiB frames, kept within the target's 8 MiB queue like a controller would.
    constexpr std::size_t kTotal = 100u << 20;
    constexpr std::size_t kChunk = 256u << 10;
    std::string chunk(kChunk, '\0');
    std::string expected;
    expected.reserve(kTotal);
    for (std::size_t sent = 0; sent < kTotal; sent += kChunk) {
        for (std::size_t i = 0; i < kChunk; i += 64) chunk[i] = static_cast<char>((sent + i) / 64);
        expected += chunk;
        ASSERT_TRUE(waitFor([&] { return sent - connection.receivedBytes() < (4u << 20); }, std::chrono::seconds(10)));
        ASSERT_TRUE(deliver(3, 1, qz_pb::PortMappingFrame::DATA, chunk));
    }
    ASSERT_TRUE(waitFor([&] { return connection.receivedBytes() >= kTotal; }, std::chrono::seconds(20)));
    std::lock_guard lock(connection.mutex);
    EXPECT_TRUE(connection.data == expected);
    EXPECT_FALSE(connection.malformed);
}

// A data frame in a shape the quick reader leaves to the full parse (its
// fields in one frame field, its payload in a second, which the parse
// merges) arrives whole, far beyond any small-message size.
TEST_F(PortMappingModuleTest, ALargeDataFrameInTwoFieldsArrivesWhole) {
    Target target;
    ASSERT_TRUE(syn(4, 1, target.port));
    platform::TcpSocket served = target.listener.accept();
    ASSERT_TRUE(probeUntilServed(4, 1, served));

    qz_pb::Message head;
    qz_pb::PortMappingFrame* fields = head.mutable_port_mapping_frame();
    fields->set_session_id(77);
    fields->set_rule_id(4);
    fields->set_stream_id(1);
    fields->set_type(qz_pb::PortMappingFrame::DATA);
    qz_pb::Message body;
    const std::string payload(40000, 'x');
    body.mutable_port_mapping_frame()->set_payload(payload);
    ASSERT_TRUE(deliverBytes(head.SerializeAsString() + body.SerializeAsString()));

    served.setReceiveTimeout(3000);
    std::string received;
    char buffer[8192];
    for (int got; received.size() < payload.size() && (got = served.receive(buffer, sizeof buffer)) > 0;) {
        received.append(buffer, static_cast<std::size_t>(got));
    }
    EXPECT_EQ(received, payload);
}

TEST_F(PortMappingModuleTest, FinClosesTheTargetAndTargetCloseSendsFin) {
    Target target;
    ASSERT_TRUE(syn(2, 1, target.port));
    platform::TcpSocket first = target.listener.accept();
    ASSERT_TRUE(syn(2, 2, target.port));
    platform::TcpSocket second = target.listener.accept();

    // Controller FIN, right after the SYN_ACK: the target connection ends within one pass.
    ASSERT_TRUE(deliver(2, 1, qz_pb::PortMappingFrame::FIN));
    first.setReceiveTimeout(3000);
    char byte;
    EXPECT_EQ(first.receive(&byte, 1), 0);

    // Target sends and closes: its bytes, then a FIN with no payload (none
    // of the bytes sent in a frame before it).
    ASSERT_EQ(second.send("hi", 2), 2);
    ASSERT_TRUE(waitFor([&] { return connection.receivedBytes() == 2; }));
    second.close();
    ASSERT_TRUE(waitFor([&] { return !connection.framesOf(qz_pb::PortMappingFrame::FIN).empty(); }));
    auto fins = connection.framesOf(qz_pb::PortMappingFrame::FIN);
    ASSERT_EQ(fins.size(), 1u);
    EXPECT_EQ(fins[0].stream_id(), 2u);
    EXPECT_FALSE(fins[0].payload().size());
}

// Bytes the target sends while the controller is away, or while its sends
// fail, are held, and reach the controller once it takes them again.
TEST_F(PortMappingModuleTest, BytesReadWhileTheControllerIsAwayReachItWhenItReturns) {
    const struct {
        const char* what;
        std::atomic<bool>& switched;
        bool to;
        uint64_t rule;
        const char* received;
    } cases[] = {{"away", connection.active, false, 4, "held"},
                   {"sends refused", connection.refuseSends, true, 5, "heldheld"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Target target;
        ASSERT_TRUE(syn(c.rule, 1, target.port));
        platform::TcpSocket accepted = target.listener.accept();
        ASSERT_TRUE(probeUntilServed(c.rule, 1, accepted));
        orvo_test::StderrCapture capture;
        c.switched = c.to;
        ASSERT_EQ(accepted.send("held", 4), 4);
        const std::string held =
            "port_mapping_stream_data result=pending_retry rule=" + std::to_string(c.rule) + " stream=1 bytes=4";
        ASSERT_TRUE(waitFor([&] { return capture.text().find(held) != std::string::npos; }));
        connection.active = true;
        connection.refuseSends = false;
        EXPECT_TRUE(waitFor([&] {
            std::lock_guard lock(connection.mutex);
            return connection.data == c.received;
        }));
    }
}

TEST_F(PortMappingModuleTest, DuplicateStreamIdClosesBothConnections) {
    Target target;
    ASSERT_TRUE(syn(2, 9, target.port));
    platform::TcpSocket first = target.listener.accept();
    // The first stream must be registered before the second SYN for the same id arrives.
    ASSERT_TRUE(probeUntilServed(2, 9, first));
    first.setReceiveTimeout(3000);
    ASSERT_TRUE(syn(2, 9, target.port));
    platform::TcpSocket second = target.listener.accept();
    second.setReceiveTimeout(3000);
    // A probe sent again while the first was on its way under load may still arrive before the close.
    const auto endOfStream = [](platform::TcpSocket& socket) {
        char byte;
        int received;
        while ((received = socket.receive(&byte, 1)) == 1 && byte == 'p') {
        }
        return received;
    };
    EXPECT_EQ(endOfStream(first), 0);
    EXPECT_EQ(endOfStream(second), 0);
    EXPECT_EQ(connection.framesOf(qz_pb::PortMappingFrame::FIN).size(), 1u);
}

TEST_F(PortMappingModuleTest, FramesWithoutAControllerOrRuleAreNotServed) {
    // Non-SYN frames for a rule never opened: no reply.
    EXPECT_TRUE(deliver(42, 1, qz_pb::PortMappingFrame::DATA, "x"));
    EXPECT_TRUE(deliver(42, 1, qz_pb::PortMappingFrame::FIN));
    EXPECT_TRUE(connection.frames.empty());

    Target target;
    connection.active = false;
    EXPECT_FALSE(syn(1, 1, target.port));
    EXPECT_TRUE(connection.frames.empty());

    const std::string notAMessage = "\xff\xff\xff";
    foundation::ControllerMessage garbage{27, 5, notAMessage.size(),
                                          reinterpret_cast<const uint8_t*>(notAMessage.data())};
    connection.active = true;
    EXPECT_FALSE(module.onControllerMessage(garbage));
    // A well-formed message of another kind is no port-mapping frame either.
    qz_pb::Message other;
    other.mutable_simple_action();
    const std::string otherBytes = other.SerializeAsString();
    foundation::ControllerMessage otherKind{qz_pb::Message::kPortMappingFrame, 5, otherBytes.size(),
                                            reinterpret_cast<const uint8_t*>(otherBytes.data())};
    EXPECT_FALSE(module.onControllerMessage(otherKind));
    EXPECT_TRUE(connection.frames.empty());

    module.deinitialize();
    EXPECT_FALSE(syn(1, 1, target.port));
}

TEST_F(PortMappingModuleTest, LeavingTheControlledStateClosesEveryRule) {
    Target target;
    ASSERT_TRUE(syn(1, 1, target.port));
    ASSERT_TRUE(syn(2, 1, target.port));
    std::vector<platform::TcpSocket> accepted;
    accepted.push_back(target.listener.accept());
    accepted.push_back(target.listener.accept());

    module.onControlledStateChanged(foundation::SessionPhase::Controlled);
    EXPECT_TRUE(probeUntilServed(1, 1, accepted[0])) << "the controlled state keeps the rules";
    char buffer[8];

    module.onControlledStateChanged(foundation::SessionPhase::RoomCreated);
    for (platform::TcpSocket& socket : accepted) {
        socket.setReceiveTimeout(3000);
        EXPECT_EQ(socket.receive(buffer, sizeof(buffer)), 0);
    }
    EXPECT_TRUE(connection.framesOf(qz_pb::PortMappingFrame::FIN).empty()) << "stopping sends no FIN";
    connection.frames.clear();
    EXPECT_TRUE(deliver(1, 1, qz_pb::PortMappingFrame::DATA, "late"));
    EXPECT_TRUE(connection.frames.empty());
}

// A target that reads nothing fills its stream's queue, and the controller's
// next DATA waits on the delivering thread for room. Ending the session must
// not wait for that: the rules stop at once and the target connection ends.
TEST_F(PortMappingModuleTest, DisablingDoesNotWaitForAFrameHeldByAFullQueue) {
    using namespace std::chrono_literals;
    Target target;
    const int small = 4096;
    ::setsockopt(target.listener.nativeHandle(), SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
    ASSERT_TRUE(syn(1, 1, target.port));
    platform::TcpSocket accepted = target.listener.accept();
    ASSERT_TRUE(probeUntilServed(1, 1, accepted));

    constexpr int kFrames = 64;  // 32 MiB, far beyond the queue and the socket buffers
    std::atomic<int> delivered{0};
    std::thread controller([&] {
        const std::string chunk(512 * 1024, 'd');
        for (int i = 0; i < kFrames; ++i) {
            deliver(1, 1, qz_pb::PortMappingFrame::DATA, chunk);
            delivered.fetch_add(1);
        }
    });
    // The delivering thread is held once its count stops moving.
    int seen = -1;
    ASSERT_TRUE(waitFor(
        [&] {
            const int now = delivered.load();
            const bool still = now == seen;
            seen = now;
            return still;
        },
        20s, 500ms));
    ASSERT_LT(delivered.load(), kFrames) << "the full queue did not hold the delivering thread";

    auto disabling = std::async(std::launch::async,
                                [&] { module.onControlledStateChanged(foundation::SessionPhase::RoomCreated); });
    EXPECT_EQ(disabling.wait_for(5s), std::future_status::ready) << "disabling waited for the held frame";
    disabling.wait();
    controller.join();

    // What reached the target before the stop, then its end.
    accepted.setReceiveTimeout(3000);
    std::vector<char> buffer(1 << 16);
    int received;
    while ((received = accepted.receive(buffer.data(), static_cast<int>(buffer.size()))) > 0) {
    }
    EXPECT_EQ(received, 0) << "the target connection ends";
    EXPECT_TRUE(connection.framesOf(qz_pb::PortMappingFrame::FIN).empty()) << "stopping sends no FIN";
}

}  // namespace
}  // namespace host::business::port_mapping
