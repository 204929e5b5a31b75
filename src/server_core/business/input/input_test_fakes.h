#pragma once

// Test doubles for the input module: a controller connection whose state the
// test sets and which records the envelopes sent to the controller, wired
// with a worker runtime into a business context.

#include <mutex>
#include <string>
#include <vector>

#include "server_core/business/testing/controller_connection_stub.h"
#include "server_core/business/testing/worker_runtime.h"
#include "server_core/foundation/business_context.h"
#include "shared/protocols/qz_pb/main.pb.h"

namespace host::business::input::testing {

class FakeController final : public host::business::testing::ControllerStub {
public:
    uint32_t handle() const override { return handle_; }
    bool isControllable() const override { return controllable; }
    foundation::IConnectionContext* currentConnection() override { return handle_ != 0 ? this : nullptr; }
    uint32_t currentHandle() const override { return handle_; }
    bool isCurrentHandle(uint32_t h) const override { return handle_ != 0 && h == handle_; }
    bool sendCustomData(uint32_t handle, qz_pb::Message& message) override {
        std::lock_guard lock(mutex);
        sent.emplace_back(handle, message);
        return true;
    }

    // Connects a controller (0: none) and announces it like the server core.
    void connect(uint32_t handle) {
        const bool activeNow = handle != 0;
        handle_ = handle;
        activeChanged_.emit(this, activeNow);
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
