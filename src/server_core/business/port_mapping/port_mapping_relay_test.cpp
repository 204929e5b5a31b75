// Port mapping end to end across the engine stand-in's relay: a controller
// forwards loopback connections as port-mapping streams to the server's
// port-mapping module, which connects to real targets on loopback.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include "platform/socket_util.h"
#include "server_core/business/port_mapping/testing/port_mapping_relay_path.h"
#include "tests/support/child_process.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"

namespace host::business::port_mapping {
namespace {

using namespace std::chrono_literals;

uint16_t freePort() {
    uint16_t port = 0;
    platform::findFreeLoopbackPort(port);
    return port;
}

// A TCP service on a loopback port, up once it accepts a connection.
std::unique_ptr<orvo_test::BackgroundProcess> startService(const std::vector<std::string>& command, uint16_t port) {
    auto process = std::make_unique<orvo_test::BackgroundProcess>(command);
    const bool up = orvo_test::waitFor(
        [&] {
            std::string error;
            return platform::connectTcpWithTimeout("127.0.0.1", port, 500, false, true, error).isValid();
        },
        10s, 50ms);
    return up ? std::move(process) : nullptr;
}

class PortMappingRelayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { path_ = new testing::PortMappingRelayPath(); }
    static void TearDownTestSuite() {
        delete path_;
        path_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(path_->ready()) << "the controller did not join the server's room: "
                                    << ::testing::PrintToString(host::testing::TestController::lines().snapshot());
        path_->setControlled(true);
    }

    static testing::PortMappingRelayPath* path_;
};
testing::PortMappingRelayPath* PortMappingRelayTest::path_ = nullptr;

// curl fetches a file from a web server through the tunnel, and bytes sent
// to socat's echo come back unchanged.
TEST_F(PortMappingRelayTest, CurlAndAnEchoClientReachTheirTargetsThroughTheTunnel) {
    orvo_test::TempDir site{"orvo-pm-site-"};
    std::string page(3u << 20, '\0');
    std::mt19937 random(7);
    for (char& c : page) c = static_cast<char>(random());
    site.writeFile("page.bin", page);
    const uint16_t webPort = freePort();
    const auto web = startService({"/usr/bin/python3", "-m", "http.server", std::to_string(webPort), "--bind",
                                   "127.0.0.1", "--directory", site.path().string()},
                                  webPort);
    ASSERT_TRUE(web);
    testing::PortForwarder& forwarder = path_->forwardTo("127.0.0.1", webPort);
    const std::string url = "http://127.0.0.1:" + std::to_string(forwarder.port()) + "/page.bin";
    const orvo_test::ProcessResult fetched = orvo_test::runProcess({"curl", "-sS", "--max-time", "20", url});
    EXPECT_EQ(fetched.exitCode, 0) << fetched.err;
    EXPECT_TRUE(fetched.out == page) << "fetched " << fetched.out.size() << " bytes";

    const uint16_t echoPort = freePort();
    const auto echo =
        startService({"socat", "TCP-LISTEN:" + std::to_string(echoPort) + ",bind=127.0.0.1,fork,reuseaddr", "PIPE"},
                     echoPort);
    ASSERT_TRUE(echo);
    // The stream protocol has no half-close (a FIN ends both directions), so
    // the client reads the whole echo before it closes.
    testing::PortForwarder& echoForwarder = path_->forwardTo("127.0.0.1", echoPort);
    std::string error;
    platform::TcpSocket client =
        platform::connectTcpWithTimeout("127.0.0.1", echoForwarder.port(), 2000, false, true, error);
    ASSERT_TRUE(client.isValid()) << error;
    const std::string sent = page.substr(0, 2u << 20);
    std::thread writer([&] {
        for (std::size_t at = 0; at < sent.size();) {
            const int n = client.send(sent.data() + at, static_cast<int>(std::min<std::size_t>(sent.size() - at, 65536)));
            if (n <= 0) return;
            at += static_cast<std::size_t>(n);
        }
    });
    std::string echoed;
    std::vector<char> buffer(65536);
    while (echoed.size() < sent.size()) {
        const int n = client.receive(buffer.data(), static_cast<int>(buffer.size()));
        if (n <= 0) break;
        echoed.append(buffer.data(), static_cast<std::size_t>(n));
    }
    writer.join();
    EXPECT_TRUE(echoed == sent) << "echoed " << echoed.size() << " of " << sent.size() << " bytes";
}

// A stream to a closed port is refused with the connect error; leaving the
// controlled state closes the open streams.
TEST_F(PortMappingRelayTest, AClosedPortIsRefusedAndLeavingControlClosesTheStreams) {
    const orvo_test::RefusingLoopbackPort closed;
    ASSERT_NE(closed.port(), 0);
    testing::PortForwarder& refused = path_->forwardTo("127.0.0.1", closed.port());
    std::string error;
    platform::TcpSocket client = platform::connectTcpWithTimeout("127.0.0.1", refused.port(), 2000, false, true, error);
    ASSERT_TRUE(client.isValid()) << error;
    char byte = 0;
    EXPECT_LE(client.receive(&byte, 1), 0) << "the forwarder closes a refused stream";
    ASSERT_EQ(refused.synAcks().size(), 1u);
    EXPECT_NE(refused.synAcks()[0].find(R"("error":"connect failed)"), std::string::npos) << refused.synAcks()[0];
    EXPECT_NE(refused.synAcks()[0].find(R"("ok":false)"), std::string::npos);

    const uint16_t echoPort = freePort();
    const auto echo =
        startService({"socat", "TCP-LISTEN:" + std::to_string(echoPort) + ",bind=127.0.0.1,fork,reuseaddr", "PIPE"},
                     echoPort);
    ASSERT_TRUE(echo);
    testing::PortForwarder& forwarder = path_->forwardTo("127.0.0.1", echoPort);
    platform::TcpSocket open = platform::connectTcpWithTimeout("127.0.0.1", forwarder.port(), 2000, false, true, error);
    ASSERT_TRUE(open.isValid()) << error;
    ASSERT_EQ(open.send("ping", 4), 4);
    char reply[4] = {};
    ASSERT_EQ(open.receive(reply, 4), 4);
    EXPECT_EQ(std::string(reply, 4), "ping");
    path_->setControlled(false);
    EXPECT_TRUE(orvo_test::waitFor(
        [&] {
            // The target's connection is gone: socat has no child echoing.
            return orvo_test::runProcess({"sh", "-c", "ss -tn state established '( sport = :" +
                                                          std::to_string(echoPort) + " )' | tail -n +2"})
                .out.empty();
        },
        10s, 50ms));
}

}  // namespace
}  // namespace host::business::port_mapping
