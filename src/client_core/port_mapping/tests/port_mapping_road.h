#pragma once

// The road of a port-mapped connection for end-to-end tests: a client core
// on a GUI thread of its own, the business backend stand-in with the
// device's room, the engine stand-in's relay, and the controlled test peer
// with the real controlled-side port-mapping rule states.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "client_core/connection/controller_wrapper.h"
#include "client_core/main/client_core.h"
#include "client_core/main/test_gui_thread.h"
#include "peer_process.h"
#include "shared/business/business_api/backend_settings.h"
#include "shared/business/business_api/business_api.h"
#include "tests/support/business_backend.h"
#include "tests/support/private_home.h"
#include "tests/support/temp_dir.h"

namespace port_mapping::e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The controlled test peer is built in the file-transfer folder beside this one.
inline std::string peerProgram() {
    return (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "file_transfer" /
            "orvo_file_transfer_test_peer")
        .string();
}

// A socket bound to a port the kernel chose on `address`; the port is
// written to `port`. The caller closes the socket.
inline int bindFreePort(const char* address, std::uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    ::inet_pton(AF_INET, address, &where.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof(where));
    socklen_t length = sizeof(where);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&where), &length);
    port = ntohs(where.sin_port);
    return fd;
}

inline std::uint16_t freePort(const char* address = "127.0.0.1") {
    std::uint16_t port = 0;
    ::close(bindFreePort(address, port));
    return port;
}

// Two free ports told apart: the first stays bound while the second is
// picked, or the kernel may hand out the same one twice.
inline std::pair<std::uint16_t, std::uint16_t> twoFreePorts() {
    std::uint16_t first = 0;
    const int held = bindFreePort("127.0.0.1", first);
    const std::uint16_t second = freePort();
    ::close(held);
    return {first, second};
}

inline std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class PortMappingRoad : public ::testing::Test {
protected:
    static constexpr const char* kDeviceId = "pm-dev";

    // Starts the road; `extraRoutes` are further "path": reply members of the
    // backend's routes object (with a leading comma).
    void startRoad(const std::string& extraRoutes = {}) {
        if (!backend_.ok()) GTEST_SKIP() << backend_.error();
        fs::create_directory(dir_ / "ftp_metadata");
        ASSERT_TRUE(backend_.writeClientSettings(dir_ / "backend.ini"));
        const std::string data = "{\"token\":\"pm-room\",\"signaling_list\":[\"" + relay_.address() +
                                 "\"],\"ws_connect_timeout_ms\":3000,\"streamer_retry_delta_ms\":100}";
        backend_.setRoutes("{\"/api/v1/room/join/by_device/" + std::string(kDeviceId) +
                           "\":{\"status\":200,\"code\":0,\"msg\":\"m\",\"data\":" + data + "}" + extraRoutes + "}");
        peer_ = std::make_unique<zodizazuvov::testing::ChildLines>(
            std::vector<std::string>{peerProgram(), "pm-room", relay_.address(), std::to_string(geteuid()),
                                     dir_.path().native(), dir_.path().native()});
        ASSERT_TRUE(peer_->expect("room ", 10s).has_value());
        ASSERT_TRUE(shared::business_api::applyBackendSettingsFile(dir_ / "backend.ini"));
        shared::business_api::init(false, "system-id", 0, "4.50.0.0", "", dir_ / "cache");
        core_ = gui_.run([&] { return std::make_unique<client_core::ClientCore>(&gui_); });
        ASSERT_EQ(core_->streamerController()->init(L"", L"test"), 0);
    }

    // Runs `release` (which drops what uses the core) on the GUI thread
    // before the core goes.
    void stopRoad(const std::function<void()>& release) {
        if (core_) {
            gui_.run([&] {
                release();
                core_.reset();
                return 0;
            });
            shared::business_api::stop();
        }
        peer_.reset();
    }

    // The session notes the downloads folder of HOME.
    orvo_test::PrivateHome home_;
    orvo_test::TempDir dir_{"orvo-pm-e2e-"};
    orvo_test::BusinessBackend backend_;
    zodizazuvov::testing::RelayChild relay_;
    std::unique_ptr<zodizazuvov::testing::ChildLines> peer_;
    client_core::testing::TestGuiThread gui_;
    std::unique_ptr<client_core::ClientCore> core_;
};

}  // namespace port_mapping::e2e
