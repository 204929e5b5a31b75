// The controller's port mapping end to end: the port-mapping model in a
// client core, the connection through the business backend stand-in and the
// engine stand-in's relay, and the controlled side's real port-mapping rule
// states in the test peer. curl fetches through a created rule's local
// port, and a target given with leading zeros reaches the host shown.

#include <fstream>
#include <future>
#include <random>

#include <gtest/gtest.h>

#include "client_core/port_mapping/model/port_mapping_model.h"
#include "port_mapping_road.h"
#include "tests/support/child_process.h"
#include "tests/support/wait_for.h"

namespace port_mapping {
namespace {

using namespace e2e;

class PortMappingEndToEnd : public PortMappingRoad {
protected:
    void SetUp() override {
        startRoad();
        if (IsSkipped() || HasFatalFailure()) return;
        writeStoredRules();
        gui_.run([&] {
            model_ = std::make_unique<PortMappingModel>(kDeviceId, dir_ / "user");
            PortMappingConnectRequest request;
            request.source = "test";
            model_->connect(request);
            return 0;
        });
        ASSERT_TRUE(orvo_test::waitFor([&] { return gui_.run([&] { return model_->isConnected(); }); }, 30s));
    }
    void TearDown() override {
        stopRoad([&] { model_.reset(); });
    }
    // The device's rule file as the model finds it when it starts.
    virtual void writeStoredRules() {}

    // Creates a rule and waits until its listener is up.
    std::uint64_t listeningRule(const std::string& host, std::uint16_t targetPort, std::uint16_t localPort) {
        const std::uint64_t id = gui_.run([&] { return model_->createRule("web", localPort, host, targetPort); });
        EXPECT_NE(id, 0u);
        EXPECT_TRUE(orvo_test::waitFor(
            [&] {
                return gui_.run([&] {
                    const auto rule = model_->findRule(id);
                    return rule && rule->active && rule->statusKnown && rule->status == 0;
                });
            },
            10s));
        return id;
    }

    std::unique_ptr<PortMappingModel> model_;
};

TEST_F(PortMappingEndToEnd, CurlFetchesThroughACreatedRuleAlsoInParallel) {
    {
        std::mt19937 random(5);
        std::string data(24u * 1024 * 1024, '\0');
        for (char& c : data) c = static_cast<char>(random());
        std::ofstream(dir_ / "site.bin", std::ios::binary) << data;
    }
    // A loopback address whose last part written with a leading zero reads
    // as another address in octal (010 is 8).
    const std::uint16_t httpPort = freePort("127.0.0.10");
    orvo_test::ProcessOptions serverOptions;
    serverOptions.workingDirectory = dir_.path().native();
    orvo_test::BackgroundProcess http(
        {"python3", "-m", "http.server", std::to_string(httpPort), "--bind", "127.0.0.10"}, serverOptions);
    ASSERT_TRUE(orvo_test::waitFor(
        [&] {
            return orvo_test::runProcess(
                       {"curl", "-s", "-o", "/dev/null", "http://127.0.0.10:" + std::to_string(httpPort) + "/"})
                       .exitCode == 0;
        },
        10s, 50ms));
    const std::uint16_t localPort = freePort();
    const std::uint64_t id = listeningRule("127.0.0.010", httpPort, localPort);
    EXPECT_EQ(gui_.run([&] { return model_->findRule(id)->targetHost; }), "127.0.0.10");
    const std::string url = "http://127.0.0.1:" + std::to_string(localPort) + "/site.bin";
    std::vector<std::future<orvo_test::ProcessResult>> fetches;
    for (int i = 0; i < 2; ++i) {
        fetches.push_back(std::async(std::launch::async, [&, i] {
            orvo_test::ProcessOptions options;
            options.timeout = 60s;
            return orvo_test::runProcess({"curl", "-s", "-S", "-o", (dir_ / ("got" + std::to_string(i))).native(), url},
                                         options);
        }));
    }
    const std::string expected = readAll(dir_ / "site.bin");
    for (int i = 0; i < 2; ++i) {
        const auto result = fetches[static_cast<std::size_t>(i)].get();
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_TRUE(readAll(dir_ / ("got" + std::to_string(i))) == expected) << "fetch " << i;
    }
    // Deactivating the rule closes its listener.
    EXPECT_TRUE(gui_.run([&] { return model_->setRuleActive(id, false); }));
    EXPECT_NE(orvo_test::runProcess({"curl", "-s", "-o", "/dev/null", url}).exitCode, 0);
}

// A large upload through a rule (big reads leave in frames of their own)
// reaches the target byte for byte.
TEST_F(PortMappingEndToEnd, ALargeUploadReachesTheTargetWhole) {
    const std::size_t size = 12u * 1024 * 1024;
    std::string data(size, '\0');
    std::mt19937 random(11);
    for (char& c : data) c = static_cast<char>(random());
    std::ofstream(dir_ / "upload.bin", std::ios::binary) << data;
    // The target reads the upload's size in bytes and answers whether they
    // are the file's.
    const std::uint16_t targetPort = freePort();
    const std::string script =
        "import socket,sys\n"
        "s=socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
        "s.bind(('127.0.0.1', int(sys.argv[1]))); s.listen(1); open(sys.argv[3], 'w').close()\n"
        "c,_=s.accept(); want=open(sys.argv[2],'rb').read(); got=bytearray()\n"
        "while len(got) < len(want):\n"
        "    b=c.recv(1 << 20)\n"
        "    if not b: break\n"
        "    got+=b\n"
        "c.sendall(b'same' if bytes(got)==want else b'differs'); c.close()\n";
    orvo_test::BackgroundProcess target(
        {"python3", "-c", script, std::to_string(targetPort), (dir_ / "upload.bin").native(), (dir_ / "listening").native()});
    ASSERT_TRUE(orvo_test::waitFor([&] { return fs::exists(dir_ / "listening"); }, 10s));
    const std::uint16_t localPort = freePort();
    listeningRule("127.0.0.1", targetPort, localPort);

    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(localPort);
    ::inet_pton(AF_INET, "127.0.0.1", &where.sin_addr);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof(where)), 0);
    std::size_t sent = 0;
    while (sent < size) {
        const ssize_t n = ::send(fd, data.data() + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    EXPECT_EQ(sent, size);
    timeval limit{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    std::string answer;
    char buffer[64];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof(buffer), 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    EXPECT_EQ(answer, "same");
}

// Rules stored from an earlier session: the connection starts the active
// one and leaves the switched-off one alone, without a listener.
class PortMappingStoredRules : public PortMappingEndToEnd {
protected:
    void writeStoredRules() override {
        fs::create_directories(dir_ / "user" / "port_mapping");
        std::ofstream(dir_ / "user" / "port_mapping" / (std::string("rule_") + kDeviceId + ".ini"))
            << "[rule_1]\nname=on\nlocalPort=" << onPort_ << "\ntargetHost=127.0.0.1\ntargetPort=9\norder=1\n"
            << "[rule_2]\nname=off\nlocalPort=" << offPort_
            << "\ntargetHost=127.0.0.1\ntargetPort=9\nactive=false\norder=2\n";
    }
    static bool accepts(std::uint16_t port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.1", &where.sin_addr);
        const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof(where)) == 0;
        ::close(fd);
        return connected;
    }

    const std::pair<std::uint16_t, std::uint16_t> ports_ = twoFreePorts();
    const std::uint16_t onPort_ = ports_.first;
    const std::uint16_t offPort_ = ports_.second;
};

TEST_F(PortMappingStoredRules, TheConnectionStartsOnlyTheActiveStoredRules) {
    ASSERT_NE(onPort_, offPort_);
    ASSERT_TRUE(orvo_test::waitFor(
        [&] {
            return gui_.run([&] {
                const auto rule = model_->findRule(1);
                return rule && rule->statusKnown && rule->status == 0;
            });
        },
        10s));
    EXPECT_TRUE(accepts(onPort_));
    const auto off = gui_.run([&] { return model_->findRule(2); });
    ASSERT_TRUE(off);
    EXPECT_FALSE(off->active);
    EXPECT_FALSE(off->statusKnown);
    EXPECT_FALSE(accepts(offPort_));
    EXPECT_FALSE(gui_.run([&] { return model_->restartRule(2); })) << "a rule switched off is not restarted";
    EXPECT_FALSE(accepts(offPort_));
    EXPECT_TRUE(gui_.run([&] { return model_->restartRule(1); }));
}

// The listener's status arrives after the rule was switched off again: the
// off rule keeps no status.
TEST_F(PortMappingStoredRules, AStatusArrivingAfterTheRuleWasSwitchedOffIsDropped) {
    ASSERT_TRUE(gui_.run([&] { return model_->setRuleActive(2, true) && model_->setRuleActive(2, false); }));
    const auto off = gui_.run([&] { return model_->findRule(2); });
    ASSERT_TRUE(off);
    EXPECT_FALSE(off->active);
    EXPECT_FALSE(off->statusKnown);
    EXPECT_FALSE(accepts(offPort_));
}

}  // namespace
}  // namespace port_mapping
