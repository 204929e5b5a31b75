#pragma once

// Test doubles for the input module: a controller connection whose state the
// test sets and which records the envelopes sent to the controller, and a
// runtime whose main loop the test pumps and whose control runner is a real
// thread.

#include <mutex>
#include <string>
#include <vector>

#include "platform/desktop_access/test_main_runner.h"
#include "server_core/foundation/business_context.h"
#include "server_core/foundation/i_controlled_connection.h"
#include "server_core/foundation/i_runtime_context.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "utils/thread_runtime/thread_runner.h"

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

class FakeRuntime final : public foundation::IRuntimeContext {
public:
    FakeRuntime() { control->start(); }
    ~FakeRuntime() override {
        control->requestStop();
        control->join();
    }

    utils::thread_runtime::ILoopRunner* mainLoop() override { return &main; }
    utils::thread_runtime::IThreadRunner* dispatchRunner() override { return nullptr; }
    utils::thread_runtime::IThreadRunner* controlRunner() override { return control.get(); }
    utils::thread_runtime::IThreadRunner* messageRunner() override { return nullptr; }
    utils::thread_runtime::IThreadRunner* ioRunner() override { return nullptr; }
    utils::thread_runtime::IThreadRunner* fileRunner() override { return nullptr; }
    bool isStopped() const override { return false; }
    utils::Signal<>& startedSignal() override { return started; }
    utils::Signal<>& stoppingSignal() override { return stopping; }

    platform::testing::TestMainRunner main;
    std::unique_ptr<utils::thread_runtime::IThreadRunner> control =
        utils::thread_runtime::createThreadRunner("control thread");
    utils::Signal<> started;
    utils::Signal<> stopping;
};

struct TestContext {
    TestContext() {
        context.connection = &controller;
        context.runtime = &runtime;
    }
    FakeController controller;
    FakeRuntime runtime;
    foundation::BusinessContext context;
};

}  // namespace host::business::input::testing
