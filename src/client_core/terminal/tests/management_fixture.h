#pragma once

// For tests of the terminal management model and presenter: a management
// model on a real terminal connection whose control connection, host and
// device are scripted.

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "client_core/terminal/model/terminal_management_model.h"
#include "client_core/terminal/terminal_connection_registry.h"
#include "client_core/terminal/tests/terminal_test_fakes.h"

namespace terminal_management::testing {

using terminal_connection::testing::FakeHost;

struct ManagementFixture {
    std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
    terminal_connection::TerminalConnectionRegistry registry{host};

    ManagementFixture() {
        host->link->handle = 7;
        host->link->pbConnected = true;
    }
    TerminalManagementModel::PostTask post() {
        return [host = host](std::function<void()> task, uint32_t delayMs) {
            host->postMainThreadTask(std::move(task), delayMs);
        };
    }
    std::unique_ptr<TerminalManagementModel> makeModel() {
        return std::make_unique<TerminalManagementModel>("dev-1", &registry, post());
    }

    // The last frame sent to the device, or a frame of type 0.
    shared::terminal::Frame lastFrame() const {
        const auto frames = host->link->sentFrames();
        return frames.empty() ? shared::terminal::Frame{0, 0, 0, {}} : frames.back();
    }
    std::size_t framesOfType(shared::terminal::FrameType type) const {
        std::size_t count = 0;
        for (const auto& frame : host->link->sentFrames()) count += frame.type == static_cast<uint8_t>(type);
        return count;
    }
    // The device answers the last frame with `type` and `payload`.
    void answer(shared::terminal::FrameType type, const std::string& payload) {
        host->link->deliverFrame(static_cast<uint8_t>(type), lastFrame().session_id, payload);
    }
    void answerUnlock(int code) {
        answer(shared::terminal::FrameType::unlock_resp,
               nlohmann::json{{"code", code}, {"message", code == 0 ? "ok" : "password_error"}}.dump());
    }
    // The device answers the last terminal request (a check or a rename).
    void answerLastRequest(int32_t code, const std::string& message) {
        const qz_pb::Message request = host->link->sentMessages().back();
        const int64_t id = request.rpc_request().request_header().request_id();
        if (request.rpc_request().has_terminal_check_env_req()) {
            host->link->deliverMessage(terminal_connection::testing::checkEnvAnswer(id, code, message));
        } else {
            host->link->deliverMessage(terminal_connection::testing::renameAnswer(
                id, request.rpc_request().terminal_rename_session_req().session_id(), code, message));
        }
    }
    void announceSessionsChanged() {
        qz_pb::Message changed;
        changed.mutable_terminal_session_changed();
        host->link->deliverMessage(changed);
    }
};

inline std::string sessionJson(uint32_t id, const std::string& name, const std::string& state = "running",
                               uint64_t created = 1000) {
    return nlohmann::json{{"session_id", id},      {"name", name},        {"shell", "bash"},
                          {"state", state},        {"last_active_ms", 5}, {"created_at_ms", created}}
        .dump();
}

}  // namespace terminal_management::testing
