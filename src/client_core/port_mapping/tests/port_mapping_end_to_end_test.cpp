// The controller's port mapping end to end: the port-mapping model in a
// client core, the connection through the business backend stand-in and the
// engine stand-in's relay, and the controlled side's real port-mapping rule
// states in the test peer. curl fetches through a created rule's local
// port, and a target given with leading zeros reaches the host shown.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "client_core/connection/controller_wrapper.h"
#include "client_core/main/client_core.h"
#include "client_core/main/test_gui_thread.h"
#include "client_core/port_mapping/model/port_mapping_model.h"
#include "peer_process.h"
#include "shared/business/business_api/backend_settings.h"
#include "shared/business/business_api/business_api.h"
#include "shared/business/business_state/business_data_paths.h"
#include "tests/support/business_backend.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"

namespace port_mapping {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The controlled test peer is built in the file-transfer folder beside this one.
std::string peerProgram() {
    return (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "file_transfer" /
            "orvo_file_transfer_test_peer")
        .string();
}

std::uint16_t freePort(const char* address = "127.0.0.1") {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    ::inet_pton(AF_INET, address, &where.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof(where));
    socklen_t length = sizeof(where);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&where), &length);
    ::close(fd);
    return ntohs(where.sin_port);
}

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class PortMappingEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (!backend_.ok()) GTEST_SKIP() << backend_.error();
        fs::create_directory(dir_ / "ftp_metadata");
        ASSERT_TRUE(backend_.writeClientSettings(dir_ / "backend.ini"));
        const std::string data = "{\"token\":\"pm-room\",\"signaling_list\":[\"" + relay_.address() +
                                 "\"],\"ws_connect_timeout_ms\":3000,\"streamer_retry_delta_ms\":100}";
        backend_.setRoutes("{\"/api/v1/room/join/by_device/pm-dev\":{\"status\":200,\"code\":0,\"msg\":\"m\",\"data\":" +
                           data + "}}");
        peer_ = std::make_unique<zodizazuvov::testing::ChildLines>(std::vector<std::string>{
            peerProgram(), "pm-room", relay_.address(), std::to_string(geteuid()), dir_.path().native(),
            dir_.path().native()});
        ASSERT_TRUE(peer_->expect("room ", 10s).has_value());
        ASSERT_TRUE(shared::business_api::applyBackendSettingsFile(dir_ / "backend.ini"));
        shared::business_api::init(false, "system-id", 0, "4.50.0.0", "", dir_ / "cache");
        core_ = gui_.run([&] { return std::make_unique<client_core::ClientCore>(&gui_); });
        ASSERT_EQ(core_->streamerController()->init(L"", L"test"), 0);
        gui_.run([&] {
            model_ = std::make_unique<PortMappingModel>("pm-dev", dir_ / "user");
            PortMappingConnectRequest request;
            request.source = "test";
            model_->connect(request);
            return 0;
        });
        ASSERT_TRUE(orvo_test::waitFor([&] { return gui_.run([&] { return model_->isConnected(); }); }, 30s));
    }
    void TearDown() override {
        if (core_) {
            gui_.run([&] {
                model_.reset();
                core_.reset();
                return 0;
            });
            shared::business_api::stop();
        }
        peer_.reset();
    }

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

    orvo_test::TempDir dir_{"orvo-pm-e2e-"};
    orvo_test::BusinessBackend backend_;
    zodizazuvov::testing::RelayChild relay_;
    std::unique_ptr<zodizazuvov::testing::ChildLines> peer_;
    client_core::testing::TestGuiThread gui_;
    std::unique_ptr<client_core::ClientCore> core_;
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
            return orvo_test::runProcess({"curl", "-s", "-o", "/dev/null",
                                          "http://127.0.0.10:" + std::to_string(httpPort) + "/"})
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
            return orvo_test::runProcess(
                {"curl", "-s", "-S", "-o", (dir_ / ("got" + std::to_string(i))).native(), url}, options);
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

}  // namespace
}  // namespace port_mapping
