#pragma once

// Test doubles for the terminal host: the server's main loop driven from the
// test thread, a controller connection that records the frames sent to it,
// and a scripted greeter unlock.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "server_core/business/session_auth/session_auth_module.h"
#include "server_core/business/testing/controller_connection_stub.h"
#include "server_core/foundation/environment/linux_session_events.h"
#include "server_core/foundation/i_controlled_connection.h"
#include "server_core/foundation/i_runtime_context.h"
#include "server_core/foundation/i_system_services.h"
#include "shared/terminal/terminal_frame.h"
#include "utils/system/process_utils.h"
#include "utils/thread_runtime/loop_runner.h"

namespace host::business::terminal::testing {

// The test thread is the main loop; runUntil pumps it.
class TestRuntime final : public foundation::IRuntimeContext {
public:
    TestRuntime() : loop_(utils::thread_runtime::createLoopRunner()) { loop_->bind(); }
    ~TestRuntime() override { loop_->unbind(); }

    // Runs the loop until `done` holds or the time is up; returns `done()`.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        const int self = static_cast<int>(utils::currentThreadId());
        auto check = loop_->postRepeatingTask(
            [&] {
                if (done() || std::chrono::steady_clock::now() >= deadline) {
                    int error = 0;
                    loop_->postQuit(self, error);
                }
            },
            std::chrono::milliseconds(5), -1);
        loop_->runLoop();
        check.cancel();
        return done();
    }

    // The loop the code under test posts to, in place of the one runUntil
    // runs (a ManualClockLoop over it); null for the real one.
    void setMainLoop(utils::thread_runtime::ILoopRunner* loop) { mainLoop_ = loop; }
    utils::thread_runtime::ILoopRunner* mainLoop() override { return mainLoop_ ? mainLoop_ : loop_.get(); }
    utils::thread_runtime::IThreadRunner* dispatchRunner() override { return nullptr; }
    utils::thread_runtime::IThreadRunner* controlRunner() override { return nullptr; }
    utils::thread_runtime::IThreadRunner* messageRunner() override { return nullptr; }
    utils::thread_runtime::IThreadRunner* ioRunner() override { return nullptr; }
    utils::thread_runtime::IThreadRunner* fileRunner() override { return nullptr; }
    bool isStopped() const override { return false; }
    utils::Signal<>& startedSignal() override { return started_; }
    utils::Signal<>& stoppingSignal() override { return stopping_; }

private:
    std::unique_ptr<utils::thread_runtime::ILoopRunner> loop_;
    utils::thread_runtime::ILoopRunner* mainLoop_ = nullptr;
    utils::Signal<> started_;
    utils::Signal<> stopping_;
};

class FakeConnectionContext final : public host::business::testing::ConnectionContextStub {
public:
    uint32_t handleValue = 0;
    bool controllable = true;
    std::string platform = "Linux";
    bool cliV2 = true;

    uint32_t handle() const override { return handleValue; }
    bool isControllable() const override { return controllable; }
    std::string controllerPlatform() const override { return platform; }
    bool supportsCliV2() const override { return cliV2; }
};

// Records every frame sent to a handle; other bytes (protobuf envelopes)
// are counted as notices.
class RecordingConnection final : public host::business::testing::ControlledConnectionStub {
public:
    struct Sent {
        uint32_t handle = 0;
        shared::terminal::Frame frame;
    };

    explicit RecordingConnection(uint32_t handle) { current.handleValue = handle; }

    foundation::IConnectionContext* currentConnection() override { return &current; }
    uint32_t currentHandle() const override { return current.handleValue; }
    bool isCurrentHandle(uint32_t handle) const override { return handle != 0 && handle == current.handleValue; }
    bool sendBinaryData(uint32_t handle, uint64_t size, const uint8_t* data) override {
        std::lock_guard lock(mutex_);
        if (const auto frame = shared::terminal::decodeFrame(data, size)) {
            sent_.push_back({handle, *frame});
        } else {
            ++notices_;
            noticeHandles_.push_back(handle);
            envelopes_.emplace_back(reinterpret_cast<const char*>(data), size);
        }
        return true;
    }
    int32_t stopAudioCapture(uint32_t, uint32_t) override { return -1; }
    int32_t stopAudioRender(uint32_t, uint32_t) override { return -1; }

    std::vector<Sent> sent() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }
    // Serialized protobuf envelopes, in order.
    std::vector<std::string> envelopes() const {
        std::lock_guard lock(mutex_);
        return envelopes_;
    }
    int notices() const {
        std::lock_guard lock(mutex_);
        return notices_;
    }
    // The envelopes sent to `handle`.
    long noticesTo(uint32_t handle) const {
        std::lock_guard lock(mutex_);
        return std::count(noticeHandles_.begin(), noticeHandles_.end(), handle);
    }
    // Every output byte sent to the handle for the session, in order.
    std::string output(uint32_t handle, uint32_t sessionId) const {
        std::string text;
        for (const Sent& s : sent()) {
            if (s.handle == handle && s.frame.session_id == sessionId &&
                s.frame.type == static_cast<uint8_t>(shared::terminal::FrameType::stdout_data)) {
                text += s.frame.payload;
            }
        }
        return text;
    }
    // The frames of one type sent to the handle, in order.
    std::vector<shared::terminal::Frame> frames(uint32_t handle, shared::terminal::FrameType type) const {
        std::vector<shared::terminal::Frame> list;
        for (const Sent& s : sent()) {
            if (s.handle == handle && s.frame.type == static_cast<uint8_t>(type)) list.push_back(s.frame);
        }
        return list;
    }

    FakeConnectionContext current;

private:
    mutable std::mutex mutex_;
    std::vector<Sent> sent_;
    int notices_ = 0;
    std::vector<uint32_t> noticeHandles_;
    std::vector<std::string> envelopes_;
};

// The server's logind events provider, never started: a test raises its
// signals itself. The terminal host uses no other system service.
class SessionEventsOnlyServices final : public foundation::ISystemServices {
public:
    explicit SessionEventsOnlyServices(utils::thread_runtime::ILoopRunner& mainLoop) : events_(mainLoop) {}

    foundation::ISessionEventsProvider& sessionEventsProvider() override { return events_; }
    foundation::ISystemSessionState& sessionState() override { std::abort(); }
    foundation::IServiceMonitor& serviceMonitor() override { std::abort(); }

    foundation::SessionEventsProvider& events() { return events_; }

private:
    foundation::SessionEventsProvider events_;
};

class ScriptedUnlockService final : public session_auth::ISessionUnlockService {
public:
    bool starts = false;
    int state = 0;
    std::vector<std::string> credentials;

    bool startAutoLogon(const std::string& text) override {
        credentials.push_back(text);
        return starts;
    }
    int autoLogonState() const override {
        ++stateQueries;
        return state;
    }
    mutable int stateQueries = 0;
};

}  // namespace host::business::terminal::testing
