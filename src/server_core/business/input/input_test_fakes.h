#pragma once

// Test doubles for the input module: a controller connection whose state the
// test sets and which records the envelopes sent to the controller, wired
// with a worker runtime into a business context.

#include <mutex>
#include <string>
#include <vector>

#include "server_core/business/testing/worker_runtime.h"
#include "server_core/foundation/business_context.h"
#include "server_core/foundation/i_controlled_connection.h"
#include "shared/protocols/qz_pb/main.pb.h"

namespace host::business::input::testing {

class FakeController final : public foundation::IConnectionContext, public foundation::IControlledConnection {
public:
    // IConnectionContext
    uint32_t handle() const override { return handle_; }
    bool isControllable() const override { return controllable; }
    int32_t joinType() const override { return 1; }
    bool isMobileController() const override { return false; }
    std::string controllerPlatform() const override { return "linux"; }
    bool supportsCliV2() const override { return false; }
    foundation::IConnectionMedia* media() override { return nullptr; }
    bool sendControlData(const std::string&) override { return false; }
    bool sendTextData(const std::string&) override { return false; }
    bool sendTextData(qz_pb::Message&) override { return false; }
    bool sendFileData(const std::string&) override { return false; }
    bool sendFileData(qz_pb::Message&) override { return false; }
    bool sendBinaryData(const std::string&) override { return false; }

    // IControlledConnection
    foundation::IConnectionContext* currentConnection() override { return handle_ != 0 ? this : nullptr; }
    uint32_t currentHandle() const override { return handle_; }
    bool isCurrentHandle(uint32_t h) const override { return handle_ != 0 && h == handle_; }
    bool setJoinType(int32_t) override { return false; }
    void setAssistanceControllable(bool) override {}
    void setControllerInfo(std::string, bool, const std::string&) override {}
    void disconnect() override {}
    bool sendCustomData(uint32_t handle, qz_pb::Message& message) override {
        std::lock_guard lock(mutex);
        sent.emplace_back(handle, message);
        return true;
    }
    bool sendBinaryData(uint32_t, uint64_t, const uint8_t*) override { return false; }
    int32_t stopAudioCapture(uint32_t, uint32_t) override { return 0; }
    int32_t stopAudioRender(uint32_t, uint32_t) override { return 0; }
    shared::feature_flags::FeatureHelper* featureHelper() override { return nullptr; }
    utils::Signal<const bool>& activeChangedSignal() override { return active; }
    utils::Signal<const uint32_t>& currentHandleChangedSignal() override { return handleChanged; }
    utils::Signal<const bool>& assistanceJoinChangedSignal() override { return assistance; }

    // Connects a controller (0: none) and announces it like the server core.
    void connect(uint32_t handle) {
        const bool activeNow = handle != 0;
        handle_ = handle;
        active.emit(this, activeNow);
    }
    std::vector<qz_pb::CursorShape> shapes() {
        std::lock_guard lock(mutex);
        std::vector<qz_pb::CursorShape> result;
        for (const auto& [handle, message] : sent) result.push_back(message.system_state_change().cursor_shape());
        return result;
    }

    std::atomic<uint32_t> handle_{0};
    bool controllable = true;
    std::mutex mutex;
    std::vector<std::pair<uint32_t, qz_pb::Message>> sent;
    utils::Signal<const bool> active;
    utils::Signal<const uint32_t> handleChanged;
    utils::Signal<const bool> assistance;
};

struct TestContext {
    TestContext() {
        context.connection = &controller;
        context.runtime = &runtime;
    }
    FakeController controller;
    host::business::testing::WorkerRuntime runtime;
    foundation::BusinessContext context;
};

}  // namespace host::business::input::testing
