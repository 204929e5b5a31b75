#pragma once

// For tests: the server end of the client's IPC channel on a real socket in
// a private directory. It records what the client sends and pushes
// notifications back.

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "client_core/main/ipc_svr_proxy.h"
#include "client_core/main/test_gui_thread.h"
#include "shared/protocols/ipc/ipc_api.h"
#include "tests/support/scoped_environment.h"

namespace client_core::testing {

// Discovery of a server socket below `directory` (mode 0755) owned by this
// user, installed as the process-wide client discovery. Every connection
// reports the autostart state, which may write the user's autostart entry:
// XDG_CONFIG_HOME moves below `directory` too while this object lives, and
// gets its earlier state back when it goes. Keep it until the client core
// that connects through it is gone.
class TestIpcDiscovery {
public:
    explicit TestIpcDiscovery(const std::filesystem::path& directory)
        : configHome_("XDG_CONFIG_HOME", (directory / "config").string()) {
        std::filesystem::permissions(directory, std::filesystem::perms(0755));
        discovery_.queryTarget = [endpoint = utils::ExplicitEndpoint{(directory / "run" / "ipc.sock").string(),
                                                                      ::geteuid(), ::geteuid()}](
                                     bool, std::int64_t, std::error_code&) { return std::optional(endpoint); };
        discovery_.verifyPeerProgram = [](utils::LocalSocket&, bool, std::int64_t) { return true; };
        shared::ipc::IPCApi::instance().setDiscovery(discovery_);
    }
    TestIpcDiscovery(const TestIpcDiscovery&) = delete;
    TestIpcDiscovery& operator=(const TestIpcDiscovery&) = delete;

    const shared::ipc::IpcDiscovery& discovery() const { return discovery_; }

private:
    orvo_test::ScopedEnvironment configHome_;
    shared::ipc::IpcDiscovery discovery_;
};

class StandInServer final : public shared::ipc::IIPCServerDispatch {
public:
    explicit StandInServer(const shared::ipc::IpcDiscovery& discovery) { api_.setDiscovery(discovery); }
    ~StandInServer() { stop(); }

    void start() {
        api_.setServerDispatch(this);
        api_.setServerAdmissionOnce();
        api_.initServer(IpcSvrProxy::kServerEndpointName, L"key");
    }
    void stop() {
        api_.closeServer();
        api_.clearServerDispatch();
        std::lock_guard lock(mutex_);
        connection_.clear();
    }

    void newClientConnection(const std::string& id) override {
        std::lock_guard lock(mutex_);
        connection_ = id;
    }
    void clientConnectionClose(const std::string&) override {}
    void onRecvData(const std::string&, const std::string& payload) override {
        std::lock_guard lock(mutex_);
        received_.push_back(payload);
    }
    void onClientSignatureVerificationFailed() override {}

    bool connected() {
        std::lock_guard lock(mutex_);
        return !connection_.empty();
    }
    void push(const std::string& payload) {
        std::string id;
        {
            std::lock_guard lock(mutex_);
            id = connection_;
        }
        api_.sendToClient(id, payload);
    }
    std::vector<std::string> received() {
        std::lock_guard lock(mutex_);
        return received_;
    }
    bool waitForPayload(const std::string& payload) {
        return waitFor([&] {
            auto all = received();
            return std::find(all.begin(), all.end(), payload) != all.end();
        });
    }
    void clear() {
        std::lock_guard lock(mutex_);
        received_.clear();
    }

private:
    struct Api : shared::ipc::IPCApi {
        void setServerAdmissionOnce() {
            if (!admissionSet) setServerAdmission([](std::uint32_t, std::uint32_t) { return std::error_code(); });
            admissionSet = true;
        }
        bool admissionSet = false;
    } api_;
    std::mutex mutex_;
    std::string connection_;
    std::vector<std::string> received_;
};

}  // namespace client_core::testing
