/*
 * Gives a test one client on a socket under a directory of its choosing, and lets it block until
 * an expected JSON message arrives. Callbacks from the IPC facade change the client's state under
 * one mutex and wake a condition variable; the query methods search the stored payloads under that
 * same mutex. Messages stay stored after a query, so a test clears them when it needs to tell a
 * new one from an old one.
 */
#pragma once

// Test-only: the GUI client's end of the local IPC channel to the server,
// on a private IPC facade that records every notification it receives.

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "server_core/foundation/messaging/ipc_svr_wrapper.h"
#include "shared/protocols/ipc/ipc_api.h"

namespace host::testing {

using namespace std::chrono_literals;

// Points a private server facade at an endpoint in `directory` that admits
// every peer, and returns the matching discovery for its clients.
inline shared::ipc::IpcDiscovery usePrivateEndpoint(shared::ipc::IPCApi& serverApi,
                                                    const std::filesystem::path& directory) {
    // The directory must already exist, since this throws otherwise; 0755 lets other users
    // traverse it but not write to it.
    std::filesystem::permissions(directory, std::filesystem::perms(0755));
    shared::ipc::IpcDiscovery discovery;
    // The endpoint is captured by value, so it outlives this call, and every query gets the same
    // answer whatever its arguments.
    discovery.queryTarget =
        [endpoint = utils::ExplicitEndpoint{(directory / "run" / "ipc.sock").string(), ::geteuid(), ::geteuid()}](
            bool, std::int64_t, std::error_code&) { return std::optional(endpoint); };
    discovery.verifyPeerProgram = [](utils::LocalSocket&, bool, std::int64_t) { return true; };
    serverApi.setDiscovery(discovery);
    // A default-constructed error_code means no error, so no pair of values is refused.
    serverApi.setServerAdmission([](std::uint32_t, std::uint32_t) { return std::error_code(); });
    return discovery;
}

class TestClient final : public shared::ipc::IIPCClientDispatch {
public:
    TestClient(const shared::ipc::IpcDiscovery& discovery) {
        api.setDiscovery(discovery);
        api.setClientDispatch(this);
    }
    // Detaching has to happen in the destructor body: members die in reverse order, so mutex_ and
    // changed_ are gone before api, and a callback arriving then would use them.
    ~TestClient() {
        api.releaseClient();
        api.clearClientDispatch();
    }
    // False means either that initClient failed or that onConnected did not arrive within five
    // seconds.
    bool connect() {
        if (!api.initClient(L"VGDW-UWZ-BSAIFA-HRXO-MDE-00000000-0000-0000-0000-000000000000")) return false;
        api.connectToServer(IpcSvrWrapper::kEndpointName);
        return waitFor([this] { return connected; });
    }
    void onConnected() override {
        update([this] { connected = true; });
    }
    void onDisconnected() override {}
    void onError(shared::ipc::LocalSocketError) override {}
    void onRecvData(const std::string& payload) override {
        update([&] { received.push_back(payload); });
    }

    // The first received notification with this cmd.
    std::optional<nlohmann::json> notification(int cmd, std::chrono::milliseconds limit = 5s) {
        return notificationWhere(
            cmd, [](const nlohmann::json&) { return true; }, limit);
    }
    // The first received notification with this cmd that `matches` accepts.
    template <typename Match>
    std::optional<nlohmann::json> notificationWhere(int cmd, Match matches, std::chrono::milliseconds limit = 5s) {
        std::optional<nlohmann::json> found;
        // The stored payloads are checked before any waiting, so a message that came earlier
        // matches at once. `matches` runs with mutex_ held and must not call back into this
        // client's locking methods.
        waitFor(
            [&] {
                for (const auto& text : received) {
                    nlohmann::json object = nlohmann::json::parse(text);
                    // A payload without "cmd" reads as -1, so it cannot match cmd 7, say, but
                    // would match a search for -1.
                    if (object.value("cmd", -1) == cmd && matches(object)) {
                        found = object;
                        return true;
                    }
                }
                return false;
            },
            limit);
        return found;
    }

    // Every notification with this cmd received so far, in order.
    std::vector<std::string> notificationsNow(int cmd) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> found;
        for (const auto& text : received) {
            nlohmann::json object = nlohmann::json::parse(text);
            // dump() re-serializes the parsed object, so spacing and key order can differ from the
            // received text.
            if (object.value("cmd", -1) == cmd) found.push_back(object.dump());
        }
        return found;
    }

    void clear() {
        update([this] { received.clear(); });
    }

    shared::ipc::IPCApi api;
    bool connected = false;
    std::vector<std::string> received;

private:
    template <typename F>
    void update(F change) {
        std::lock_guard<std::mutex> lock(mutex_);
        change();
        changed_.notify_all();
    }
    template <typename P>
    bool waitFor(P predicate, std::chrono::milliseconds limit = 5s) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, predicate);
    }
    std::mutex mutex_;
    std::condition_variable changed_;
};

}  // namespace host::testing
