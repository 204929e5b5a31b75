#pragma once

// Test-only: the server's real GUI IPC server (IpcSvrWrapper) on a private
// socket, for modules under test, and the GUI client's end of it
// (TestClient). The modules see the server as their IPC sender and client
// state, as in orvo_server.

#include <unistd.h>

#include <filesystem>
#include <memory>

#include "server_core/foundation/business_modules.h"
#include "server_core/foundation/connection/runtime_test_thread.h"
#include "server_core/foundation/i_ipc_sender.h"
#include "server_core/foundation/messaging/ipc_svr_wrapper.h"
#include "server_core/foundation/messaging/ipc_test_client.h"
#include "server_core/foundation/session/controlled_state.h"
#include "tests/support/temp_dir.h"

namespace host::business::testing {

class GuiIpcEndpoint final : public foundation::IIpcSender, public foundation::IIpcClientState {
public:
    // Points `context`'s IPC sender and client state at the server and starts it.
    GuiIpcEndpoint(host::testing::RuntimeThread& runtime, foundation::BusinessContext& context,
                   foundation::BusinessModules& modules)
        : runtime_(runtime) {
        std::filesystem::permissions(dir_.path(), std::filesystem::perms(0755));
        discovery_.queryTarget =
            [endpoint = utils::ExplicitEndpoint{(dir_.path() / "run" / "ipc.sock").string(), ::geteuid(), ::geteuid()}](
                bool, std::int64_t, std::error_code&) { return std::optional(endpoint); };
        discovery_.verifyPeerProgram = [](utils::LocalSocket&, bool, std::int64_t) { return true; };
        serverApi_.setDiscovery(discovery_);
        serverApi_.setServerAdmission([](std::uint32_t, std::uint32_t) { return std::error_code(); });
        if (!context.controlledState) context.controlledState = &state_;
        context.ipcSender = this;
        context.ipcClientState = this;
        server_ = std::make_unique<host::IpcSvrWrapper>(context, modules, nullptr, serverApi_);
        server_->startServer();
    }
    ~GuiIpcEndpoint() override {
        server_->stopServer();
        runtime_.call([this] {
            server_.reset();
            return 0;
        });
    }

    bool send(const foundation::IpcMessage& message) override { return server_->send(message); }
    bool isClientConnected() const override { return server_->hasClient(); }
    bool isClientUiReady() const override { return server_->isClientUiReady(); }

    // A GUI client connected to the server (the server has taken it as its client).
    std::unique_ptr<host::testing::TestClient> connectClient() {
        auto client = std::make_unique<host::testing::TestClient>(discovery_);
        if (!client->connect()) return nullptr;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!server_->hasClient()) {
            if (std::chrono::steady_clock::now() > deadline) return nullptr;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return client;
    }

private:
    host::testing::RuntimeThread& runtime_;
    orvo_test::TempDir dir_{"orvo-gui-ipc-"};
    shared::ipc::IpcDiscovery discovery_;
    shared::ipc::IPCApi serverApi_;
    foundation::ControlledState state_;
    std::unique_ptr<host::IpcSvrWrapper> server_;
};

}  // namespace host::business::testing
