/*
 * Checks endpoint discovery and the peer-program check against a stub of the control service.
 * Tests install a handler that makes up the service's reply, query through the fixture, and
 * compare the endpoint or error code; the stub's request count shows whether the service was asked
 * at all. They need root, both for the control socket and because the server side compares the
 * target's uid with the effective uid.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <thread>

#include "control_service_stub.h"
#include "shared/protocols/ipc/ipc_connection_config_linux.h"
#include "shared/protocols/ipc/ipc_peer_identity_linux.h"
#include "shared/protocols/ipc/local_socket.h"
#include "shared/protocols/ipc/local_socket_server.h"

namespace shared::ipc {
namespace {

using namespace std::chrono_literals;

class IpcDiscoveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping here keeps the test body from running, but TearDown still runs.
        if (::geteuid() != 0) GTEST_SKIP() << "the control socket must belong to root";
    }
    void TearDown() override { stub_.setHandler(nullptr); }

    std::optional<utils::ExplicitEndpoint> query(bool serverSide, std::int64_t timeoutMs, std::error_code& error) {
        return queryIpcTarget(serverSide, timeoutMs, error, stub_.socketPath().string());
    }
    orvo_test::ControlServiceStub stub_;
};

TEST_F(IpcDiscoveryTest, GivesEachSideItsEndpoint) {
    stub_.setHandler(orvo_test::ControlServiceStub::targetHandler("/run/user/1000/orvo/ipc.sock", 1000, 0));
    std::error_code error;
    const auto client = query(false, 5000, error);
    ASSERT_TRUE(client.has_value()) << error.message();
    EXPECT_EQ(*client, (utils::ExplicitEndpoint{"/run/user/1000/orvo/ipc.sock", 1000, 0}));
    EXPECT_EQ(error.value(), 0);
    // Accepted because the target's server uid 0 equals the effective uid that SetUp requires; the
    // peer then expected is the desktop uid, 1000.
    const auto server = query(true, 5000, error);
    ASSERT_TRUE(server.has_value()) << error.message();
    EXPECT_EQ(*server, (utils::ExplicitEndpoint{"/run/user/1000/orvo/ipc.sock", 1000, 1000}));

    // Only the server side must run as the server's uid: a client takes a
    // server of another uid and expects that uid of its peer.
    stub_.setHandler(orvo_test::ControlServiceStub::targetHandler("/run/x.sock", 1000, 4242));
    const auto elsewhere = query(false, 5000, error);
    ASSERT_TRUE(elsewhere.has_value()) << error.message();
    EXPECT_EQ(*elsewhere, (utils::ExplicitEndpoint{"/run/x.sock", 1000, 4242}));
}

TEST_F(IpcDiscoveryTest, RefusesUnusableAnswers) {
    struct Case {
        const char* name;
        std::optional<std::string> reply;
        bool serverSide;
        // 0 stands for any error: without a reply the test asks only that some error is set.
        int error;
    };
    // The first two replies differ by one extra member, which turns a valid not_ready into a
    // protocol error. The third is refused only because serverSide is set;
    // GivesEachSideItsEndpoint accepts the same uids for a client.
    const Case cases[] = {
        {"not ready", R"({"version":1,"status":"not_ready"})", false, EAGAIN},
        {"not ready with more", R"({"version":1,"status":"not_ready","x":1})", false, EPROTO},
        {"server started as another uid",
         R"({"version":1,"status":"target","endpoint_path":"/run/x.sock","desktop_uid":1000,"server_uid":4242})", true,
         EACCES},
        {"no answer", std::nullopt, false, 0},
    };
    for (const auto& c : cases) {
        // The handler holds `c` by reference, so it fits only queries made within the same
        // iteration.
        stub_.setHandler([&](const std::string&) { return c.reply; });
        std::error_code error;
        EXPECT_FALSE(query(c.serverSide, 5000, error).has_value()) << c.name;
        if (c.error != 0) {
            EXPECT_EQ(error, std::error_code(c.error, std::generic_category())) << c.name;
        } else {
            EXPECT_TRUE(error) << c.name;
        }
    }
}

TEST_F(IpcDiscoveryTest, TimeOutsAreBoundedAndCheckedFirst) {
    // Both values lie below the 1 ms minimum, and the request count stays 0 because that check
    // comes before the exchange.
    for (std::int64_t timeout : {0, -5}) {
        std::error_code error;
        EXPECT_FALSE(query(false, timeout, error).has_value());
        EXPECT_EQ(error, std::error_code(ETIMEDOUT, std::generic_category()));
    }
    EXPECT_EQ(stub_.requestCount(), 0);

    // One millisecond is the least the query takes: it asks the service.
    stub_.setHandler(orvo_test::ControlServiceStub::targetHandler("/run/user/1000/orvo/ipc.sock", 1000, 0));
    std::error_code shortest;
    // The outcome is ignored, since one millisecond may or may not be enough for the answer.
    query(false, 1, shortest);
    // The query may give up before the stub has counted the request, so the count is polled for up
    // to 5 s.
    const auto askedBy = std::chrono::steady_clock::now() + 5s;
    while (stub_.requestCount() == 0 && std::chrono::steady_clock::now() < askedBy) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(stub_.requestCount(), 1);

    // An exchange waits one second at most, whatever the caller allows: a
    // good answer that comes after two is not taken, though the caller
    // would have waited five.
    const auto answer = orvo_test::ControlServiceStub::targetHandler("/run/user/1000/orvo/ipc.sock", 1000, 0);
    stub_.setHandler([answer](const std::string& request) {
        std::this_thread::sleep_for(2000ms);
        return answer(request);
    });
    std::error_code error;
    EXPECT_FALSE(query(false, 5000, error).has_value());
    EXPECT_EQ(error, std::error_code(ETIMEDOUT, std::generic_category()));
}

TEST_F(IpcDiscoveryTest, PeerProgramMustBeTheExpectedNeighbour) {
    orvo_test::TempDir dir;
    // Owner and expected peer are both uid 0 because the test runs as root and holds both ends;
    // each end therefore finds this same program as its peer.
    const utils::ExplicitEndpoint endpoint{(dir / "e" / "ipc.sock").string(), 0, 0};
    auto server = utils::LocalSocketServer::create(endpoint);
    ASSERT_TRUE(server->listen("").ok());
    auto client = utils::LocalSocket::create(endpoint);
    ASSERT_TRUE(client->connect("", 1000).ok());
    auto accepted = server->accept();
    ASSERT_TRUE(accepted.ok());
    // This test program is neither orvo nor orvo_server; its executable link
    // is readable, so the service is never asked.
    EXPECT_FALSE(verifyIpcPeerProgram(*client, false, 1000, stub_.socketPath().string()));
    EXPECT_FALSE(verifyIpcPeerProgram(*accepted.socket, true, 1000, stub_.socketPath().string()));
    EXPECT_EQ(stub_.requestCount(), 0);
    // Once closed, the socket has no peer left to identify, and the check must fail then too.
    client->close();
    EXPECT_FALSE(verifyIpcPeerProgram(*client, false, 1000, stub_.socketPath().string()));
}

}  // namespace
}  // namespace shared::ipc
