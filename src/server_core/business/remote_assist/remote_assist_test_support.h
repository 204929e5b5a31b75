#pragma once

// Test-only: the real parts the remote-assistance tests run against (a
// runtime whose main loop has its own thread, the business backend
// stand-in, the machine storage service of orvo_server on a private
// socket, a private machine data directory) and a recording GUI sender.

#include <gtest/gtest.h>
#include <unistd.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "server_core/foundation/business_context.h"
#include "server_core/foundation/connection/runtime_test_thread.h"
#include "server_core/foundation/environment/machine_storage_runtime_linux.h"
#include "server_core/foundation/i_ipc_sender.h"
#include "shared/business/business_api/business_test_fixture.h"
#include "shared/business/business_api/zrb_business_entry.h"
#include "tests/support/business_exchange.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"

namespace host::testing {

class RecordingIpcSender final : public foundation::IIpcSender {
public:
    bool send(const foundation::IpcMessage& message) override {
        std::lock_guard lock(mutex_);
        sent_.push_back(message);
        return true;
    }
    bool isClientConnected() const override { return true; }
    bool isClientUiReady() const override { return true; }

    std::vector<foundation::IpcMessage> sent() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }
    // The payload of the last notification with `cmd`, parsed; null when none.
    nlohmann::json last(int32_t cmd) const {
        std::lock_guard lock(mutex_);
        for (auto it = sent_.rbegin(); it != sent_.rend(); ++it) {
            if (it->cmd == cmd) return nlohmann::json::parse(it->payload);
        }
        return nullptr;
    }
    std::size_t count(int32_t cmd) const {
        std::lock_guard lock(mutex_);
        std::size_t n = 0;
        for (const auto& message : sent_) n += message.cmd == cmd;
        return n;
    }

private:
    mutable std::mutex mutex_;
    std::vector<foundation::IpcMessage> sent_;
};

// Backend stand-in, storage service and runtime; skips without root (the
// storage service talks only to root peers).
class RemoteAssistFixture : public shared::business_api::testing::BackendTest {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "the machine storage service needs root";
        BackendTest::SetUp();
        if (IsSkipped()) return;
        machine_ = shared::business_state::getBusinessDataPaths().machineDataDirectory;
        server::MachineStorageLocations locations;
        locations.socketPath = run_.path() / "storage.sock";
        locations.machineDataDirectory = machine_;
        locations.installDirectory = run_.path() / "install";
        locations.executableDirectory = run_.path() / "bin";
        std::error_code error;
        ASSERT_TRUE(server::startMachineStorageRuntime(locations, error)) << error.message();
        shared::business_state::setMachineStorageSocketPath(locations.socketPath);
        shared::business_api::ZrbBusinessEntry::instance().init(false, "system-id", 0, "4.50.0.7156", "",
                                                                cache_.path());
        context_.runtime = &runtime_.runtime();
        context_.ipcSender = &ipc_;
    }
    void TearDown() override {
        if (geteuid() != 0) return;
        shared::business_api::ZrbBusinessEntry::instance().stop();
        server::stopMachineStorageRuntime();
        shared::business_state::setMachineStorageSocketPath("/run/orvo-server-storage.sock");
        BackendTest::TearDown();
    }

    // Entropy version `current` and, per version, its list of (id, entropy).
    void setEntropies(
        const std::string& current,
        const std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>& lists,
        std::vector<orvo_test::ScriptedReply> extra = {}) {
        nlohmann::json data = {{"remote_assist_entropy_version",
                                {{"version", "1"}, {"status", 0}, {"data", {{"current_version", current}}}}}};
        for (const auto& [version, pairs] : lists) {
            nlohmann::json entropies = nlohmann::json::array();
            for (const auto& [id, entropy] : pairs) entropies.push_back({{id, entropy}});
            data["remote_assist_entropy_" + version] = {
                {"version", "1"}, {"status", 0}, {"data", {{"entropies", entropies}}}};
        }
        extra.push_back({"/api/v1/tool/configures_with_version", 200, 0, "ok", data.dump()});
        backend_->setRoutes(orvo_test::routesJson(extra));
    }

    // Bodies of the requests the backend received for `path`, parsed.
    std::vector<nlohmann::json> bodiesFor(const std::string& path) {
        std::vector<nlohmann::json> bodies;
        for (const auto& request : orvo_test::recordedRequests(*backend_)) {
            if (request.path.rfind(path, 0) == 0) bodies.push_back(nlohmann::json::parse(request.body, nullptr, false));
        }
        return bodies;
    }
    bool waitForRequest(const std::string& path, std::size_t count = 1) {
        return orvo_test::waitFor([&] { return bodiesFor(path).size() >= count; });
    }

    orvo_test::TempDir run_{"orvo-run-"};
    orvo_test::TempDir cache_{"orvo-cache-"};
    std::filesystem::path machine_;
    RecordingIpcSender ipc_;
    RuntimeThread runtime_;
    foundation::BusinessContext context_;
};

}  // namespace host::testing
