#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "event_recorder.h"
#include "shared/protocols/ipc/ipc_client_object_linux.h"
#include "shared/protocols/ipc/ipc_frame.h"
#include "shared/protocols/ipc/ipc_frame_reader.h"
#include "shared/protocols/ipc/ipc_server_object_linux.h"
#include "shared/protocols/ipc/local_socket.h"
#include "shared/protocols/ipc/local_socket_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"
#include "utils/log/log_test_util.h"

namespace shared::ipc {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
namespace fs = std::filesystem;

constexpr const wchar_t* kName = L"UMSA-VTR-test-endpoint";

// Client and server in this process. The endpoint query and the program
// check are replaced (both ends are this test program); the rest is real.
class IpcTransportTest : public ::testing::Test {
protected:
    IpcTransportTest() {
        fs::permissions(dir_.path(), fs::perms(0755));
        endpoint_ = utils::ExplicitEndpoint{(dir_ / "run" / "ipc.sock").string(), ::geteuid(), ::geteuid()};
    }

    IpcDiscovery discovery() {
        IpcDiscovery d;
        d.queryTarget = [this](bool serverSide, std::int64_t,
                               std::error_code& error) -> std::optional<utils::ExplicitEndpoint> {
            if (!serviceKnowsServer_) {
                error = std::error_code(EAGAIN, std::generic_category());
                return std::nullopt;
            }
            auto endpoint = endpoint_;
            // The server asks again for every client; the endpoint may have moved by then.
            if (serverSide && ++serverQueries_ > 1) {
                if (lostAfterFirstQuery_) {
                    error = std::error_code(EAGAIN, std::generic_category());
                    return std::nullopt;
                }
                endpoint.path += pathSuffixAfterFirstQuery_;
                endpoint.ownerUid += ownerUidShiftAfterFirstQuery_;
                endpoint.peerUid += peerUidShiftAfterFirstQuery_;
            }
            return endpoint;
        };
        d.verifyPeerProgram = [this](utils::LocalSocket&, bool serverSide, std::int64_t) {
            return serverSide ? serverAcceptsProgram_.load() : clientAcceptsProgram_.load();
        };
        return d;
    }

    void startServer(IpcAdmissionCheck admission = [](std::uint32_t, std::uint32_t) { return std::error_code(); }) {
        server_ = std::make_unique<IPCServerObject>(&serverEvents_, discovery());
        if (admission) server_->setAdmission(std::move(admission));
        server_->initServer(kName, L"key");
    }

    std::unique_ptr<IPCClientObject> connectClient(orvo_test::EventRecorder& events) {
        auto client = std::make_unique<IPCClientObject>(&events, discovery());
        client->connectToServer(kName);
        return client;
    }

    // A raw connection to the server's endpoint, outside the transports.
    std::unique_ptr<utils::LocalSocket> rawClient() {
        auto socket = utils::LocalSocket::create(endpoint_);
        EXPECT_TRUE(socket->connect("", 1000).ok());
        return socket;
    }

    orvo_test::TempDir dir_;
    utils::ExplicitEndpoint endpoint_;
    std::atomic<bool> serviceKnowsServer_{true};
    std::atomic<bool> serverAcceptsProgram_{true};
    std::atomic<bool> clientAcceptsProgram_{true};
    std::atomic<int> serverQueries_{0};
    std::string pathSuffixAfterFirstQuery_;
    std::uint32_t ownerUidShiftAfterFirstQuery_ = 0;
    std::uint32_t peerUidShiftAfterFirstQuery_ = 0;
    bool lostAfterFirstQuery_ = false;
    orvo_test::EventRecorder serverEvents_;
    orvo_test::EventRecorder clientEvents_;
    std::unique_ptr<IPCServerObject> server_;
};

TEST_F(IpcTransportTest, ExchangesPayloadsAndNumbersConnections) {
    startServer();
    EXPECT_NO_THROW(server_->initServer(kName, L"key"));  // already started: logged, ignored
    EXPECT_THROW(server_->setAdmission({}), std::logic_error);

    auto client = connectClient(clientEvents_);
    ASSERT_TRUE(clientEvents_.waitFor("connected"));
    ASSERT_TRUE(serverEvents_.waitFor("new:linux-1"));
    EXPECT_TRUE(client->sendPayload("hi"));
    EXPECT_TRUE(client->sendPayload(""));
    ASSERT_TRUE(serverEvents_.waitFor("data:linux-1:"));
    server_->sendPayload("linux-1", "yo");
    server_->sendPayload("linux-9", "nobody");
    ASSERT_TRUE(clientEvents_.waitFor("recv:yo"));
    EXPECT_EQ(server_->clientProcessId("linux-1"), static_cast<std::uint32_t>(::getpid()));
    EXPECT_EQ(server_->clientProcessId("linux-9"), 0u);
    client->connectToServer(kName);  // while connected: ignored

    orvo_test::EventRecorder secondEvents;
    auto second = connectClient(secondEvents);
    ASSERT_TRUE(serverEvents_.waitFor("new:linux-2"));
    ASSERT_TRUE(secondEvents.waitFor("connected"));
    server_->broadcastPayload("all");
    EXPECT_TRUE(clientEvents_.waitFor("recv:all"));
    EXPECT_TRUE(secondEvents.waitFor("recv:all"));

    // After a restart, numbering goes on; stop reports no closes.
    server_->stop();
    EXPECT_TRUE(clientEvents_.waitFor("error:7"));
    server_->initServer(kName, L"key");
    orvo_test::EventRecorder thirdEvents;
    auto third = connectClient(thirdEvents);
    EXPECT_TRUE(serverEvents_.waitFor("new:linux-3"));
    const auto serverSeen = serverEvents_.events();
    EXPECT_EQ(std::count(serverSeen.begin(), serverSeen.end(), "close:linux-1"), 0);
    EXPECT_THAT(clientEvents_.events(), ElementsAre("connected", "recv:yo", "recv:all", "disconnected", "error:7"));
}

TEST_F(IpcTransportTest, EveryOpenedConnectionIsReportedClosed) {
    startServer();
    // A client that leaves without ever sending.
    auto silent = connectClient(clientEvents_);
    ASSERT_TRUE(serverEvents_.waitFor("new:linux-1"));
    ASSERT_TRUE(clientEvents_.waitFor("connected"));
    silent->disconnect();
    EXPECT_TRUE(serverEvents_.waitFor("close:linux-1"));
    silent->disconnect();  // a second call returns at once
    EXPECT_THAT(clientEvents_.events(), ElementsAre("connected"));  // no events after disconnect
    EXPECT_FALSE(silent->sendPayload("late"));
}

TEST_F(IpcTransportTest, CorruptStreamClosesOnlyThatConnection) {
    startServer();
    auto raw = rawClient();
    ASSERT_TRUE(serverEvents_.waitFor("new:linux-1"));
    auto healthy = connectClient(clientEvents_);
    ASSERT_TRUE(serverEvents_.waitFor("new:linux-2"));

    std::string frame;
    ASSERT_TRUE(encodeIpcFrame("valid", frame));
    ASSERT_TRUE(raw->write(frame, 1000).ok());
    ASSERT_TRUE(serverEvents_.waitFor("data:linux-1:valid"));
    ASSERT_TRUE(raw->write("MIPC and then anything", 1000).ok());
    ASSERT_TRUE(serverEvents_.waitFor("close:linux-1"));
    EXPECT_EQ(raw->waitForReadyRead(2000).status, utils::LocalSocketStatus::disconnected);

    ASSERT_TRUE(clientEvents_.waitFor("connected"));
    EXPECT_TRUE(healthy->sendPayload("still here"));
    EXPECT_TRUE(serverEvents_.waitFor("data:linux-2:still here"));

    // A whole frame ahead of the bad header in the same write is not
    // delivered either.
    auto mixed = rawClient();
    ASSERT_TRUE(serverEvents_.waitFor("new:linux-3"));
    std::string ahead;
    ASSERT_TRUE(encodeIpcFrame("ahead", ahead));
    ASSERT_TRUE(mixed->write(ahead + "MIPC and then anything", 1000).ok());
    ASSERT_TRUE(serverEvents_.waitFor("close:linux-3"));
    const auto seen = serverEvents_.events();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "data:linux-3:ahead"), 0);
}

TEST_F(IpcTransportTest, ClientEndsACorruptStreamFromTheServer) {
    auto listener = utils::LocalSocketServer::create(endpoint_);
    ASSERT_TRUE(listener->listen("").ok());
    auto client = connectClient(clientEvents_);
    auto accepted = listener->accept();
    ASSERT_TRUE(accepted.ok());
    ASSERT_TRUE(clientEvents_.waitFor("connected"));
    std::string frame;
    ASSERT_TRUE(encodeIpcFrame("one", frame));
    ASSERT_TRUE(accepted.socket->write(frame + frame.substr(0, 3), 1000).ok());
    ASSERT_TRUE(clientEvents_.waitFor("recv:one"));
    ASSERT_TRUE(accepted.socket->write(std::string(12, '\xff'), 1000).ok());
    ASSERT_TRUE(clientEvents_.waitFor("error:9"));
    EXPECT_THAT(clientEvents_.events(), ElementsAre("connected", "recv:one", "disconnected", "error:9"));
}

TEST_F(IpcTransportTest, AdmissionChainRefusesClients) {
    struct Case {
        const char* name;
        bool programAccepted;
        std::string pathSuffix;
        bool withAdmission;
        std::error_code admissionResult;
        std::uint32_t ownerUidShift = 0;
        std::uint32_t peerUidShift = 0;
        bool lost = false;
        const char* logged = nullptr;  // the refusal's own line, where only this test reaches it
    };
    const Case cases[] = {
        {"program refused", false, "", true, {}},
        {"endpoint moved", true, "-moved", true, {}},
        {"no admission check", true, "", false, {}},
        {"admission refuses", true, "", true, std::make_error_code(std::errc::permission_denied)},
        {"endpoint owner changed", true, "", true, {}, 1, 0, false,
         "ipc_server_accept result=rejected stage=endpoint reason=owner_uid_changed"},
        {"desktop user changed", true, "", true, {}, 0, 1, false,
         "ipc_server_accept result=rejected stage=endpoint reason=peer_uid_changed"},
        {"endpoint no longer known", true, "", true, {}, 0, 0, true,
         "ipc_server_accept result=rejected stage=resolve"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        serverAcceptsProgram_ = c.programAccepted;
        pathSuffixAfterFirstQuery_ = c.pathSuffix;
        ownerUidShiftAfterFirstQuery_ = c.ownerUidShift;
        peerUidShiftAfterFirstQuery_ = c.peerUidShift;
        lostAfterFirstQuery_ = c.lost;
        serverQueries_ = 0;
        std::atomic<std::uint32_t> admittedPid{0};
        IpcAdmissionCheck admission;
        if (c.withAdmission) {
            admission = [&, result = c.admissionResult](std::uint32_t pid, std::uint32_t uid) {
                EXPECT_EQ(uid, ::geteuid());
                admittedPid = pid;
                return result;
            };
        }
        serverEvents_.clear();
        clientEvents_.clear();
        orvo_test::StderrCapture capture;
        startServer(admission);
        auto client = connectClient(clientEvents_);
        EXPECT_TRUE(clientEvents_.waitFor("error:7"));
        EXPECT_TRUE(serverEvents_.events().empty());
        const bool reachesAdmission = c.programAccepted && c.pathSuffix.empty() && c.ownerUidShift == 0 &&
                                      c.peerUidShift == 0 && !c.lost;
        if (c.withAdmission && reachesAdmission) {
            EXPECT_EQ(admittedPid.load(), static_cast<std::uint32_t>(::getpid()));
        } else {
            EXPECT_EQ(admittedPid.load(), 0u);
        }
        client.reset();
        server_.reset();
        const std::string logged = capture.finish();
        if (c.logged) { EXPECT_THAT(logged, ::testing::HasSubstr(c.logged)); }
    }
}

TEST_F(IpcTransportTest, ClientAttemptsEndWithOneErrorEach) {
    struct Case {
        const char* name;
        bool serviceKnowsServer;
        bool serverRuns;
        bool programAccepted;
        const char* error;
    };
    const Case cases[] = {
        {"service has no server", false, false, true, "error:2"},
        {"server gone", true, false, true, "error:2"},
        {"server program refused", true, true, false, "error:2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        serviceKnowsServer_ = c.serviceKnowsServer;
        clientAcceptsProgram_ = c.programAccepted;
        if (c.serverRuns) startServer();
        orvo_test::EventRecorder events;
        auto client = connectClient(events);
        ASSERT_TRUE(events.waitFor(c.error));
        EXPECT_THAT(events.events(), ElementsAre("disconnected", c.error));
        EXPECT_FALSE(client->sendPayload("nobody listens"));
        server_.reset();
    }

    // A name the local-socket layer cannot take: nothing happens at all.
    orvo_test::EventRecorder events;
    IPCClientObject client(&events, discovery());
    client.connectToServer(L"a/b");
    client.connectToServer(L"");
    EXPECT_FALSE(client.initialize(L"Global\\"));
    EXPECT_TRUE(client.initialize(L"VGDW-UWZ-BSAIFA-HRXO-MDE-00000000-0000-0000-0000-000000000000"));
    EXPECT_FALSE(client.sendPayload(std::string(kIpcMaxPayloadSize + 1, 'x')));
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(events.events().empty());
}

// A name the server cannot listen on throws before anything starts; a
// broadcast too large for one frame is dropped and logged, and the next one
// still goes out.
TEST_F(IpcTransportTest, ServerRefusesABadNameAndAnOversizedBroadcast) {
    orvo_test::StderrCapture capture;
    {
        IPCServerObject refused(&serverEvents_, discovery());
        EXPECT_THROW(refused.initServer(L"a/b", L"key"), std::invalid_argument);
        EXPECT_THROW(refused.initServer(L"Global\\", L"key"), std::invalid_argument);
    }
    startServer();
    auto client = connectClient(clientEvents_);
    ASSERT_TRUE(serverEvents_.waitFor("new:linux-1"));
    ASSERT_TRUE(clientEvents_.waitFor("connected"));
    server_->broadcastPayload(std::string(kIpcMaxPayloadSize + 1, 'x'));
    server_->broadcastPayload("after");
    ASSERT_TRUE(clientEvents_.waitFor("recv:after"));
    EXPECT_THAT(clientEvents_.events(), ElementsAre("connected", "recv:after"));
    server_->stop();
    const std::string log = capture.finish();
    EXPECT_THAT(log, ::testing::HasSubstr("ipc_server_init result=failed reason=invalid_pipe_token"));
    EXPECT_THAT(log, ::testing::HasSubstr("ipc_server_broadcast result=rejected reason=message_too_large bytes=" +
                                          std::to_string(kIpcMaxPayloadSize + 1)));
}

TEST_F(IpcTransportTest, ReconnectsAfterTheServerCloses) {
    auto listener = utils::LocalSocketServer::create(endpoint_);
    ASSERT_TRUE(listener->listen("").ok());
    auto client = connectClient(clientEvents_);
    auto first = listener->accept();
    ASSERT_TRUE(first.ok());
    ASSERT_TRUE(clientEvents_.waitFor("connected"));
    first.socket->close();
    ASSERT_TRUE(clientEvents_.waitFor("error:7"));
    client->connectToServer(kName);
    auto second = listener->accept();
    ASSERT_TRUE(second.ok());
    std::string frame;
    ASSERT_TRUE(encodeIpcFrame("again", frame));
    ASSERT_TRUE(second.socket->write(frame, 1000).ok());
    EXPECT_TRUE(clientEvents_.waitFor("recv:again"));
    // disconnect during the receive wait returns, without events, while the
    // server still holds the connection open and silent (one that waited for
    // the peer would never return).
    const auto before = clientEvents_.events().size();
    client->disconnect();
    EXPECT_EQ(clientEvents_.events().size(), before);
}

TEST_F(IpcTransportTest, SendersNeverBlockOnAPeerThatStopsReading) {
    auto listener = utils::LocalSocketServer::create(endpoint_);
    ASSERT_TRUE(listener->listen("").ok());
    auto client = connectClient(clientEvents_);
    auto stalled = listener->accept();
    ASSERT_TRUE(stalled.ok());
    ASSERT_TRUE(clientEvents_.waitFor("connected"));
    const std::string payload(64 * 1024, 'q');
    // The first write is more than the socket holds, so the writer stays on
    // it: the queue then holds 1024 writes, that one included, and no more.
    ASSERT_TRUE(client->sendPayload(std::string(kIpcMaxPayloadSize, 'a')));
    int accepted = 1;
    while (accepted < 1100 && client->sendPayload(payload)) ++accepted;
    EXPECT_EQ(accepted, 1024);
    // Returns while the peer still reads nothing: a disconnect that let the
    // writer finish would wait out 1024 write time-outs.
    client->disconnect();
    stalled.socket.reset();
    listener.reset();

    // The same on the server side: stop does not wait for a stuck writer.
    startServer();
    auto raw = rawClient();
    ASSERT_TRUE(serverEvents_.waitFor("new:linux-1"));
    for (int i = 0; i < 1100; ++i) server_->sendPayload("linux-1", payload);
    server_->stop();

    // The writes the stop discarded no longer count against the queue: a
    // restarted server queues a full backlog of 1024 writes again while a
    // write is stuck, and not one more.
    raw.reset();
    server_->initServer(kName, L"key");
    auto slow = rawClient();
    ASSERT_TRUE(serverEvents_.waitFor("new:linux-2"));
    server_->sendPayload("linux-2", std::string(kIpcMaxPayloadSize, 'b'));  // more than the socket holds
    for (int i = 0; i < 1100; ++i) server_->sendPayload("linux-2", "p");
    std::string buffer;
    std::vector<std::string> received;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // Until a second passes with nothing more: a 1025th write would come.
    while (std::chrono::steady_clock::now() < deadline) {
        if (!slow->waitForReadyRead(1000).ok()) break;
        ASSERT_TRUE(decodeIpcFrames(buffer, slow->readAll().bytes, received));
    }
    EXPECT_EQ(received.size(), 1024u);
}

TEST_F(IpcTransportTest, ClientWriteThatTimesOutEndsTheConnection) {
    auto listener = utils::LocalSocketServer::create(endpoint_);
    ASSERT_TRUE(listener->listen("").ok());
    auto client = connectClient(clientEvents_);
    auto stalled = listener->accept();  // never reads
    ASSERT_TRUE(stalled.ok());
    ASSERT_TRUE(clientEvents_.waitFor("connected"));
    orvo_test::StderrCapture capture;
    ASSERT_TRUE(client->sendPayload(std::string(kIpcMaxPayloadSize, 'a')));  // more than the socket holds
    ASSERT_TRUE(orvo_test::waitFor([&] { return capture.text().find("ipc_client_send") != std::string::npos; }, 10s));
    EXPECT_TRUE(clientEvents_.waitFor("disconnected"));
    EXPECT_THAT(capture.finish(), ::testing::HasSubstr("ipc_client_send result=failed code=110"));
}

TEST_F(IpcTransportTest, ClientBacklogToASlowReaderIsNotHeldToOneWriteBudget) {
    auto listener = utils::LocalSocketServer::create(endpoint_);
    ASSERT_TRUE(listener->listen("").ok());
    auto client = connectClient(clientEvents_);
    auto peer = listener->accept();
    ASSERT_TRUE(peer.ok());
    ASSERT_TRUE(clientEvents_.waitFor("connected"));
    // The first frame keeps the writer busy while the rest queue up behind
    // it. The peer takes about 1.3 MB a second: each frame arrives well
    // within the 5 s a write may take, the backlog as a whole does not.
    constexpr std::size_t kFrames = 17;
    for (std::size_t i = 0; i < kFrames; ++i) {
        ASSERT_TRUE(client->sendPayload(std::string(kIpcMaxPayloadSize, static_cast<char>('a' + i))));
    }
    IpcFrameReader reader;
    std::size_t received = 0;
    const IpcFrameReader::PayloadSink count = [&](const std::string&) { ++received; };
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (received < kFrames && std::chrono::steady_clock::now() < deadline) {
        const std::span<char> area = reader.receiveArea();
        std::size_t got = 0;
        const auto read = peer.socket->receive(area.subspan(0, std::min<std::size_t>(area.size(), 65536)), got, 5000);
        if (!read.ok()) break;
        ASSERT_TRUE(reader.commit(got, count));
        std::this_thread::sleep_for(50ms);  // the peer's pace
    }
    EXPECT_EQ(received, kFrames);
    const auto events = clientEvents_.events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "disconnected"), 0);
}

TEST_F(IpcTransportTest, AcceptSurvivesRunningOutOfDescriptors) {
    startServer();
    // Made before the descriptors run out; connecting needs no new one.
    const int raw = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(raw, 0);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 512);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> filler;
    for (int fd; (fd = ::dup(raw)) >= 0;) filler.push_back(fd);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, endpoint_.path.c_str(), sizeof address.sun_path - 1);
    const int connected = ::connect(raw, reinterpret_cast<sockaddr*>(&address), sizeof address);
    std::this_thread::sleep_for(300ms);  // the server fails to accept meanwhile
    // The limit first: from then on the server finds descriptors for the
    // connection and its admission checks at once, not only as the filler
    // goes one by one.
    ::setrlimit(RLIMIT_NOFILE, &saved);
    for (int fd : filler) ::close(fd);
    ASSERT_EQ(connected, 0);
    // A descriptor another thread gave back while the rest were taken lets
    // the server accept the connection, but not make its reader: it is then
    // closed unannounced. Either way the server goes on serving.
    const auto announced = [&] {
        const auto events = serverEvents_.events();
        return std::find(events.begin(), events.end(), "new:linux-1") != events.end();
    };
    const auto hungUp = [&] {
        pollfd peer{raw, POLLIN, 0};
        return ::poll(&peer, 1, 0) == 1 && (peer.revents & (POLLHUP | POLLIN)) != 0 && !announced();
    };
    ASSERT_TRUE(orvo_test::waitFor([&] { return announced() || hungUp(); }, 10s));
    ::close(raw);
    if (announced()) {
        EXPECT_TRUE(serverEvents_.waitFor("close:linux-1"));
        return;
    }
    auto next = rawClient();
    EXPECT_TRUE(serverEvents_.waitFor("new:linux-1")) << "the server stopped serving";
}

TEST(IpcTransportErrorTest, EachSocketStatusMapsToItsError) {
    using utils::LocalSocketStatus;
    const std::pair<LocalSocketStatus, LocalSocketError> cases[] = {
        {LocalSocketStatus::ok, LocalSocketError::OtherError},
        {LocalSocketStatus::timeout, LocalSocketError::Timeout},
        {LocalSocketStatus::disconnected, LocalSocketError::Disconnected},
        {LocalSocketStatus::server_not_found, LocalSocketError::ServerNotFound},
        {LocalSocketStatus::access_denied, LocalSocketError::AccessDenied},
        {LocalSocketStatus::io_error, LocalSocketError::OtherError},
        {LocalSocketStatus::invalid_argument, LocalSocketError::InvalidOperation},
        {LocalSocketStatus::invalid_state, LocalSocketError::InvalidOperation},
        {static_cast<LocalSocketStatus>(8), LocalSocketError::OtherError},
    };
    for (const auto& [status, error] : cases) {
        EXPECT_EQ(localSocketErrorFromStatus(status), error) << status;
    }
}

}  // namespace
}  // namespace shared::ipc
