// The controller's tunnel against the controlled side's real rule states
// (its port-mapping service), with each direction of the session carried
// on a thread of its own as the network would: curl fetches through a
// mapped port from python's http.server, a target that closes right after
// its last byte loses nothing, and a taken local port is reported.

#include "client_core/port_mapping/model/port_mapping_tunnel.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <future>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "client_core/port_mapping/model/port_mapping_payload.h"
#include "client_core/port_mapping/model/tunnel_test_session.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "tests/support/child_process.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"
#include "utils/log/log_test_util.h"
#include "utils/thread_runtime/thread_runner.h"

namespace port_mapping {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// 127.0.0.1 at the port given; 0 lets bind() pick one.
sockaddr_in loopback(std::uint16_t port = 0) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

std::uint16_t freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback();
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(PortMappingTunnel, CurlFetchesAHundredMebibytesByteExactAlsoInParallel) {
    orvo_test::TempDir dir{"orvo-pm-http-"};
    {
        std::mt19937 random(9);
        std::string data(100u * 1024 * 1024, '\0');
        for (char& c : data) c = static_cast<char>(random());
        std::ofstream(dir / "big.bin", std::ios::binary) << data;
    }
    const std::uint16_t httpPort = freePort();
    orvo_test::ProcessOptions serverOptions;
    serverOptions.workingDirectory = dir.path().native();
    orvo_test::BackgroundProcess http({"python3", "-m", "http.server", std::to_string(httpPort), "--bind", "127.0.0.1"},
                                      serverOptions);
    ASSERT_TRUE(orvo_test::waitFor(
        [&] { return orvo_test::runProcess({"curl", "-s", "-o", "/dev/null", "http://127.0.0.1:" + std::to_string(httpPort) + "/"}).exitCode == 0; },
        10s, 50ms));

    testing::TunnelSession session;
    const std::uint16_t localPort = freePort();
    session.tunnel().applyRules({{7, "127.0.0.1", httpPort, localPort, true}});
    ASSERT_EQ(session.statuses().size(), 1u);
    EXPECT_EQ(session.statuses()[0].status, 0);

    const std::string url = "http://127.0.0.1:" + std::to_string(localPort) + "/big.bin";
    std::vector<std::future<orvo_test::ProcessResult>> fetches;
    for (int i = 0; i < 3; ++i) {
        fetches.push_back(std::async(std::launch::async, [&, i] {
            orvo_test::ProcessOptions options;
            options.timeout = 90s;
            return orvo_test::runProcess({"curl", "-s", "-S", "-o", (dir / ("out" + std::to_string(i))).native(), url},
                                         options);
        }));
    }
    const std::string expected = readAll(dir / "big.bin");
    for (int i = 0; i < 3; ++i) {
        const auto result = fetches[static_cast<std::size_t>(i)].get();
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_TRUE(readAll(dir / ("out" + std::to_string(i))) == expected) << "fetch " << i << " differs";
    }
}

// The target writes its bytes and closes at once: the controlled side
// sends the last DATA frames and a FIN right behind them.
TEST(PortMappingTunnel, TargetThatClosesRightAfterItsLastByteLosesNothing) {
    std::uint16_t targetPort = 0;
    const int listener = orvo_test::listenOnLoopback(4, targetPort);
    ASSERT_GE(listener, 0);
    const std::string payload(20u * 1024 * 1024 + 3, 'z');
    std::thread target([&] {
        const int connection = ::accept(listener, nullptr, nullptr);
        for (std::size_t sent = 0; sent < payload.size();) {
            const ssize_t n = ::send(connection, payload.data() + sent, payload.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        ::close(connection);
    });

    testing::TunnelSession session;
    const std::uint16_t localPort = freePort();
    session.tunnel().applyRules({{3, "127.0.0.1", targetPort, localPort, true}});
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in local = loopback(localPort);
    ASSERT_EQ(::connect(client, reinterpret_cast<const sockaddr*>(&local), sizeof(local)), 0);
    // A slow reader, so the bytes pile up in the controller's queue.
    std::this_thread::sleep_for(300ms);
    std::size_t received = 0;
    std::vector<char> buffer(65536);
    for (;;) {
        const ssize_t n = ::recv(client, buffer.data(), buffer.size(), 0);
        if (n <= 0) break;
        received += static_cast<std::size_t>(n);
    }
    ::close(client);
    target.join();
    ::close(listener);
    EXPECT_EQ(received, payload.size());
}

TEST(PortMappingTunnel, TakenLocalPortIsReportedAndARetryStartsOnceItIsFree) {
    std::uint16_t takenPort = 0;
    const int blocker = orvo_test::listenOnLoopback(1, takenPort);
    ASSERT_GE(blocker, 0);
    testing::TunnelSession session;
    const RuleDefinition rule{9, "127.0.0.1", 1, takenPort, true};
    session.tunnel().applyRules({rule});
    ::close(blocker);
    session.tunnel().applyRules({rule});
    session.tunnel().applyRules({rule});
    const auto statuses = session.statuses();
    ASSERT_EQ(statuses.size(), 3u);
    EXPECT_EQ(statuses[0].status, 1);
    EXPECT_EQ(statuses[0].code, 1);
    EXPECT_EQ(statuses[1].status, 0);
    EXPECT_EQ(statuses[2].status, 0) << "a running rule answers 0 again";
}

// With standard input closed, a rule's wake-up pair may take descriptor 0.
TEST(PortMappingTunnel, ARuleWhoseWakeUpPairTakesDescriptorZeroStarts) {
    const std::uint16_t localPort = freePort();
    const int savedInput = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
    ASSERT_GE(savedInput, 0);
    bool inputTaken = false;
    std::vector<RuleStatusNotify> statuses;
    {
        // The session ends, and its rule with it, before standard input
        // comes back: nothing of the rule may still sit on descriptor 0.
        testing::TunnelSession session;
        ::close(0);
        session.tunnel().applyRules({RuleDefinition{9, "127.0.0.1", 1, localPort, true}});
        inputTaken = ::fcntl(0, F_GETFD) != -1;
        statuses = session.statuses();
    }
    const bool zeroFreed = ::fcntl(0, F_GETFD) == -1;
    ::dup2(savedInput, 0);
    ::close(savedInput);
    EXPECT_TRUE(inputTaken) << "nothing of the rule landed on descriptor 0";
    EXPECT_TRUE(zeroFreed) << "the ended rule kept descriptor 0";
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses[0].status, 0);
}

TEST(PortMappingTunnel, ARuleListensOnlyOn127001) {
    // The same port taken on another loopback address does not stop the
    // rule, and nothing answers there once it runs.
    const std::uint16_t port = freePort();
    const int other = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in otherAddress = loopback(port);
    otherAddress.sin_addr.s_addr = htonl(0x7f000002);
    ASSERT_EQ(::bind(other, reinterpret_cast<sockaddr*>(&otherAddress), sizeof(otherAddress)), 0);
    ASSERT_EQ(::listen(other, 1), 0);
    testing::TunnelSession session;
    session.tunnel().applyRules({RuleDefinition{4, "127.0.0.1", 1, port, true}});
    ::close(other);
    const auto statuses = session.statuses();
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses[0].status, 0);
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_NE(::connect(probe, reinterpret_cast<const sockaddr*>(&otherAddress), sizeof(otherAddress)), 0);
    ::close(probe);
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in local = loopback(port);
    EXPECT_EQ(::connect(client, reinterpret_cast<const sockaddr*>(&local), sizeof(local)), 0);
    ::close(client);
}

// Frames the tunnel sends, as (stream, type), for tests that play the
// controlled side themselves.
class SentFrames {
public:
    shared::port_mapping::SendFunction sender() {
        return [this](std::uint64_t, std::uint64_t stream, int type, std::string_view) {
            std::lock_guard lock(mutex_);
            frames_.emplace_back(stream, type);
            return true;
        };
    }
    std::size_t countOfType(int type) {
        std::lock_guard lock(mutex_);
        return static_cast<std::size_t>(
            std::count_if(frames_.begin(), frames_.end(), [type](const auto& frame) { return frame.second == type; }));
    }
    std::uint64_t lastStreamOfType(int type) {
        std::lock_guard lock(mutex_);
        for (auto it = frames_.rbegin(); it != frames_.rend(); ++it) {
            if (it->second == type) return it->first;
        }
        return 0;
    }
    std::uint64_t firstStreamOfType(int type) {
        std::lock_guard lock(mutex_);
        for (const auto& [stream, sentType] : frames_) {
            if (sentType == type) return stream;
        }
        return 0;
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<std::uint64_t, int>> frames_;
};

qz_pb::Message frameMessage(std::uint64_t rule, std::uint64_t stream, int type, std::string payload) {
    qz_pb::Message message;
    auto* frame = message.mutable_port_mapping_frame();
    frame->set_session_id(1);
    frame->set_rule_id(rule);
    frame->set_stream_id(stream);
    frame->set_type(static_cast<qz_pb::PortMappingFrame::FrameType>(type));
    frame->set_payload(std::move(payload));
    return message;
}

// Connects `client` to a rule's local port and waits for the SYN the tunnel
// sends the peer for it; `stream` is that SYN's stream.
void connectAndAwaitSyn(int client, std::uint16_t localPort, SentFrames& sent, std::uint64_t& stream) {
    const sockaddr_in local = loopback(localPort);
    ASSERT_EQ(::connect(client, reinterpret_cast<const sockaddr*>(&local), sizeof(local)), 0);
    ASSERT_TRUE(orvo_test::waitFor([&] { return (stream = sent.firstStreamOfType(shared::port_mapping::kFrameSyn)) != 0; }));
}

// A SYN_ACK completes only a stream that waits for one: a second one for a
// confirmed stream, or one for a stream never opened, gets a FIN and no
// second confirmation.
TEST(PortMappingTunnel, ASynAckForAStreamNotAwaitingOneIsAnsweredWithFin) {
    using shared::port_mapping::kFrameDataAck;
    using shared::port_mapping::kFrameFin;
    using shared::port_mapping::kFrameSynAck;
    SentFrames sent;
    PortMappingTunnel tunnel(sent.sender());
    const std::uint16_t localPort = freePort();
    tunnel.applyRules({{7, "127.0.0.1", 80, localPort, true}});
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    std::uint64_t stream = 0;
    ASSERT_NO_FATAL_FAILURE(connectAndAwaitSyn(client, localPort, sent, stream));

    const std::string ok = R"({"ok":true,"version":1})";
    tunnel.onMessage(frameMessage(7, stream, kFrameSynAck, ok));
    EXPECT_EQ(sent.countOfType(kFrameDataAck), 1u);
    EXPECT_EQ(sent.countOfType(kFrameFin), 0u);
    tunnel.onMessage(frameMessage(7, stream, kFrameSynAck, ok));
    EXPECT_EQ(sent.countOfType(kFrameDataAck), 1u) << "a confirmed stream is confirmed once";
    EXPECT_EQ(sent.countOfType(kFrameFin), 1u);
    {
        // The stream that FIN ended is closed on this side too.
        timeval limit{10, 0};
        ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        char byte;
        EXPECT_EQ(::recv(client, &byte, 1, 0), 0) << "the local client was left on an ended stream";
    }
    // A frame for a rule this side does not run, and a message that is no
    // frame, are dropped unanswered.
    tunnel.onMessage(frameMessage(99, stream, kFrameSynAck, ok));
    qz_pb::Message notAFrame;
    notAFrame.mutable_simple_action()->set_args(ok);
    tunnel.onMessage(notAFrame);
    EXPECT_EQ(sent.countOfType(kFrameDataAck), 1u);
    EXPECT_EQ(sent.countOfType(kFrameFin), 1u);
    tunnel.onMessage(frameMessage(7, stream + 100, kFrameSynAck, ok));
    EXPECT_EQ(sent.countOfType(kFrameDataAck), 1u);
    EXPECT_EQ(sent.countOfType(kFrameFin), 2u);

    // A refused connection is not confirmed, and its local client is closed.
    const int refused = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in local = loopback(localPort);
    ASSERT_EQ(::connect(refused, reinterpret_cast<const sockaddr*>(&local), sizeof(local)), 0);
    std::uint64_t second = 0;
    ASSERT_TRUE(orvo_test::waitFor([&] {
        second = sent.lastStreamOfType(shared::port_mapping::kFrameSyn);
        return second != 0 && second != stream;
    }));
    tunnel.onMessage(frameMessage(7, second, kFrameSynAck, R"({"error":"connect failed","ok":false,"version":1})"));
    EXPECT_EQ(sent.countOfType(kFrameDataAck), 1u);
    timeval limit{10, 0};
    ::setsockopt(refused, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char byte;
    EXPECT_EQ(::recv(refused, &byte, 1, 0), 0) << "the local client sees the end of its stream";
    ::close(refused);
    ::close(client);
}

// A local connection whose SYN gets no answer in the handshake time is
// given up: a FIN for its stream and the end of the local client. A stream
// confirmed in time beside it (older, so looked at in the same pass) stays.
TEST(PortMappingTunnel, ASynUnansweredInTheHandshakeTimeEndsWithAFin) {
    using shared::port_mapping::kFrameData;
    using shared::port_mapping::kFrameFin;
    using shared::port_mapping::kFrameSyn;
    SentFrames sent;
    PortMappingTunnel tunnel(sent.sender(), {}, 3s);
    const std::uint16_t localPort = freePort();
    tunnel.applyRules({{10, "127.0.0.1", 80, localPort, true}});
    const int confirmed = ::socket(AF_INET, SOCK_STREAM, 0);
    std::uint64_t first = 0;
    ASSERT_NO_FATAL_FAILURE(connectAndAwaitSyn(confirmed, localPort, sent, first));
    tunnel.onMessage(frameMessage(10, first, shared::port_mapping::kFrameSynAck, R"({"ok":true,"version":1})"));
    const int unanswered = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in local = loopback(localPort);
    ASSERT_EQ(::connect(unanswered, reinterpret_cast<const sockaddr*>(&local), sizeof(local)), 0);
    ASSERT_TRUE(orvo_test::waitFor([&] { return sent.lastStreamOfType(kFrameSyn) != first; }));
    const std::uint64_t second = sent.lastStreamOfType(kFrameSyn);

    ASSERT_TRUE(orvo_test::waitFor([&] { return sent.countOfType(kFrameFin) > 0; }, 20s)) << "no handshake ran out";
    EXPECT_EQ(sent.firstStreamOfType(kFrameFin), second);
    EXPECT_EQ(sent.countOfType(kFrameFin), 1u);
    timeval limit{10, 0};
    ::setsockopt(unanswered, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char byte;
    EXPECT_EQ(::recv(unanswered, &byte, 1, 0), 0) << "the local client was left waiting";
    ASSERT_EQ(::send(confirmed, "still here", 10, 0), 10);
    EXPECT_TRUE(orvo_test::waitFor([&] { return sent.countOfType(kFrameData) == 1; }));
    EXPECT_EQ(sent.firstStreamOfType(kFrameData), first);
    ::close(unanswered);
    ::close(confirmed);
}

// What a local client writes before the peer confirmed its stream waits in
// its socket, and goes out once the stream is confirmed.
TEST(PortMappingTunnel, NothingIsReadFromALocalClientBeforeItsStreamIsConfirmed) {
    using shared::port_mapping::kFrameData;
    using shared::port_mapping::kFrameSynAck;
    SentFrames sent;
    PortMappingTunnel tunnel(sent.sender());
    const std::uint16_t localPort = freePort();
    tunnel.applyRules({{8, "127.0.0.1", 80, localPort, true}});
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    std::uint64_t stream = 0;
    ASSERT_NO_FATAL_FAILURE(connectAndAwaitSyn(client, localPort, sent, stream));
    EXPECT_EQ(stream, 1u) << "a tunnel's streams are counted from 1";
    ASSERT_EQ(::send(client, "early", 5, 0), 5);
    // A read would have been quick: nothing comes in a short look.
    EXPECT_FALSE(orvo_test::waitFor([&] { return sent.countOfType(kFrameData) > 0; }, 300ms))
        << "read before the handshake";
    tunnel.onMessage(frameMessage(8, stream, kFrameSynAck, R"({"ok":true,"version":1})"));
    EXPECT_TRUE(orvo_test::waitFor([&] { return sent.countOfType(kFrameData) == 1; }));
    EXPECT_EQ(sent.firstStreamOfType(kFrameData), stream);
    ::close(client);
}

// A local connection whose SYN the session would not take is closed, not
// left waiting for an answer that cannot come.
TEST(PortMappingTunnel, ALocalConnectionWhoseSynCannotBeSentIsClosed) {
    PortMappingTunnel tunnel(
        [](std::uint64_t, std::uint64_t, int type, std::string_view) { return type != shared::port_mapping::kFrameSyn; });
    const std::uint16_t localPort = freePort();
    tunnel.applyRules({{9, "127.0.0.1", 80, localPort, true}});
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in local = loopback(localPort);
    ASSERT_EQ(::connect(client, reinterpret_cast<const sockaddr*>(&local), sizeof(local)), 0);
    timeval limit{10, 0};
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char byte;
    EXPECT_EQ(::recv(client, &byte, 1, 0), 0) << "the local client was left waiting";
    ::close(client);
}

// Frames the peer sends for no rule, of no type, or answering no SYN are
// dropped (a stray SYN_ACK gets its FIN); a flood of them is counted in the
// log, not written a line each.
TEST(PortMappingTunnel, APeersFloodOfStrayFramesIsCountedInTheLog) {
    using shared::port_mapping::kFrameFin;
    using shared::port_mapping::kFrameSynAck;
    constexpr std::size_t kFrames = 10000;
    SentFrames sent;
    PortMappingTunnel tunnel(sent.sender());
    tunnel.applyRules({{7, "127.0.0.1", 80, freePort(), true}});
    const struct {
        std::uint64_t rule;
        int type;
        std::string payload;
        std::string line;
    } strays[] = {
        {99, kFrameSynAck, R"({"ok":true,"version":1})", "reason=rule_unknown"},
        {7, 9, "", "reason=unsupported_type"},
        {7, kFrameSynAck, "not json", "port_mapping_syn_ack result=parse_failed"},
        {7, kFrameSynAck, R"({"ok":true,"version":1})", "reason=stream_unknown"},
    };
    orvo_test::StderrCapture capture;
    for (const auto& stray : strays) {
        for (std::size_t i = 0; i < kFrames; ++i)
            tunnel.onMessage(frameMessage(stray.rule, i + 1, stray.type, stray.payload));
    }
    const std::string log = capture.finish();
    for (const auto& stray : strays) {
        std::size_t lines = 0;
        for (std::size_t at = log.find(stray.line); at != std::string::npos; at = log.find(stray.line, at + 1)) ++lines;
        EXPECT_GE(lines, 1u) << stray.line;
        EXPECT_LE(lines, kFrames / 100 + 1) << stray.line;
    }
    EXPECT_EQ(sent.countOfType(kFrameFin), kFrames) << "each stray SYN_ACK of the rule is answered with a FIN";
}

// A local client that reads nothing fills its stream's queue, and the
// peer's next DATA waits on the delivering thread for room. Removing the
// rule or ending the tunnel (closing the window) must not wait for that:
// the stream ends at once, with its FIN. Removing another rule (switching
// it off on the GUI thread) must not wait either, and leaves the stream be.
TEST(PortMappingTunnel, StoppingDoesNotWaitForAFrameHeldByAFullQueue) {
    const struct {
        const char* name;
        void (*stop)(PortMappingTunnel&);
        bool endsTheStream;
    } stops[] = {
        {"removeRule", [](PortMappingTunnel& tunnel) { tunnel.removeRule(7); }, true},
        {"invalidate", [](PortMappingTunnel& tunnel) { tunnel.invalidate(); }, true},
        {"removeOtherRule", [](PortMappingTunnel& tunnel) { tunnel.removeRule(8); }, false},
    };
    for (const auto& [name, stop, endsTheStream] : stops) {
        SCOPED_TRACE(name);
        SentFrames sent;
        PortMappingTunnel tunnel(sent.sender());
        const std::uint16_t localPort = freePort();
        tunnel.applyRules({{7, "127.0.0.1", 80, localPort, true}, {8, "127.0.0.1", 81, freePort(), true}});
        const int client = ::socket(AF_INET, SOCK_STREAM, 0);
        const int small = 4096;
        ::setsockopt(client, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
        std::uint64_t stream = 0;
        ASSERT_NO_FATAL_FAILURE(connectAndAwaitSyn(client, localPort, sent, stream));
        tunnel.onMessage(frameMessage(7, stream, shared::port_mapping::kFrameSynAck, R"({"ok":true,"version":1})"));

        constexpr int kFrames = 64;  // 32 MiB, far beyond the queue and the socket buffers
        std::atomic<int> delivered{0};
        std::thread peer([&] {
            const qz_pb::Message data =
                frameMessage(7, stream, shared::port_mapping::kFrameData, std::string(512 * 1024, 'd'));
            for (int i = 0; i < kFrames; ++i) {
                tunnel.onMessage(data);
                delivered.fetch_add(1);
            }
        });
        // The peer's thread is held once its count stops moving.
        int seen = -1;
        ASSERT_TRUE(orvo_test::waitFor(
            [&] {
                const int now = delivered.load();
                const bool still = now == seen;
                seen = now;
                return still;
            },
            20s, 500ms));
        ASSERT_LT(delivered.load(), kFrames) << "the full queue did not hold the delivering thread";

        auto stopping = std::async(std::launch::async, [&] { stop(tunnel); });
        EXPECT_EQ(stopping.wait_for(5s), std::future_status::ready) << "stopping waited for the held frame";
        stopping.wait();
        if (endsTheStream) {
            peer.join();
            EXPECT_EQ(sent.firstStreamOfType(shared::port_mapping::kFrameFin), stream) << "the stream ends with its FIN";
        } else {
            EXPECT_EQ(sent.countOfType(shared::port_mapping::kFrameFin), 0u) << "the held stream goes on";
            tunnel.invalidate();
            peer.join();
        }
        ::close(client);
    }
}

TEST(PortMappingPayload, SynAckIsReadStrictly) {
    struct Case {
        const char* payload;
        bool ok;
        int version;
        const char* error;
        const char* failure;  // empty when the payload parses
    };
    constexpr const char* kNotObject = "payload is not a JSON object";
    constexpr const char* kBadOk = "\"ok\" missing or not a boolean";
    constexpr const char* kBadVersion = "\"version\" is not a 32-bit integer";
    constexpr const char* kBadError = "\"error\" is not a string";
    const Case cases[] = {
        {R"({"ok":true,"version":1})", true, 1, "", ""},
        {R"({"ok":true})", true, 1, "", ""},
        {R"({"ok":false})", false, 1, "", ""},
        {R"({"error":"missing target_host or target_port","ok":false,"version":1})", false, 1,
         "missing target_host or target_port", ""},
        {R"({"ok":true,"version":2147483647})", true, 2147483647, "", ""},
        {R"({"ok":true,"version":-2147483648})", true, -2147483647 - 1, "", ""},
        {R"({"ok":true,"version":0})", true, 0, "", ""},
        {"not json", false, 0, "", kNotObject},
        {R"([true])", false, 0, "", kNotObject},
        {R"({"version":1})", false, 0, "", kBadOk},
        {R"({"ok":"yes"})", false, 0, "", kBadOk},
        {R"({"ok":null})", false, 0, "", kBadOk},
        {R"({"ok":1})", false, 0, "", kBadOk},
        {R"({"ok":true,"version":"1"})", false, 0, "", kBadVersion},
        {R"({"ok":true,"version":null})", false, 0, "", kBadVersion},
        {R"({"ok":true,"version":2147483648})", false, 0, "", kBadVersion},
        {R"({"ok":true,"version":-2147483649})", false, 0, "", kBadVersion},
        {R"({"ok":true,"version":1.5})", false, 0, "", kBadVersion},
        {R"({"ok":true,"error":3})", false, 0, "", kBadError},
        {R"({"ok":true,"error":null})", false, 0, "", kBadError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        SynAck answer;
        answer.version = 99;
        std::string failure;
        const bool parses = *c.failure == '\0';
        EXPECT_EQ(parseSynAckPayload(c.payload, answer, failure), parses);
        EXPECT_EQ(failure, c.failure);
        if (parses) {
            EXPECT_EQ(answer.ok, c.ok);
            EXPECT_EQ(answer.version, c.version);
            EXPECT_EQ(answer.error, c.error);
        } else {
            EXPECT_EQ(answer.version, 99) << "a refused answer leaves the record alone";
        }
    }
    const std::string longest = R"({"ok":false,"error":")" + std::string(kMaxSynAckBytes - 23, 'e') + R"("})";
    SynAck answer;
    std::string failure;
    EXPECT_TRUE(parseSynAckPayload(longest, answer, failure)) << failure;
    EXPECT_FALSE(parseSynAckPayload(R"({"ok":false, "error":")" + std::string(kMaxSynAckBytes - 23, 'e') + R"("})",
                                    answer, failure))
        << "one byte longer";
    EXPECT_EQ(failure, "payload longer than 4096 bytes");
    EXPECT_EQ(buildSynPayload("h\xc3\xa9st", 8080, 1), "{\"target_host\":\"h\xc3\xa9st\",\"target_port\":8080,\"version\":1}");
}

}  // namespace
}  // namespace port_mapping
