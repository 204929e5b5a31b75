#pragma once

// Test-only: a business context for one module under test. The controller
// connection, the GUI IPC side and the engine's signals are recording
// stand-ins the test sets up; the main loop is a real runtime on its own
// thread (RuntimeThread), so posted and delayed work runs as in the server.
//
// Threading: the recorders take a lock, so the module may call them from
// the main loop while the test reads them.

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server_core/business/testing/controller_connection_stub.h"
#include "server_core/foundation/business_context.h"
#include "server_core/foundation/connection/runtime_test_thread.h"
#include "server_core/foundation/i_controlled_connection.h"
#include "server_core/foundation/i_ipc_sender.h"
#include "server_core/foundation/i_streaming_services.h"
#include "shared/business/feature/feature_flag_helper.h"
#include "shared/protocols/qz_pb/main.pb.h"

namespace host::business::testing {

using namespace std::chrono_literals;

// Polls `condition` until it holds or `limit` passes.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = 15000ms) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class RecordingMedia final : public foundation::IConnectionMedia {
public:
    int32_t stopVideoCapture(uint32_t) override { return 0; }
    int32_t startAudioCapture(int32_t target, uint32_t track) override {
        std::lock_guard<std::mutex> lock(mutex_);
        starts_.push_back({target, static_cast<int32_t>(track)});
        return startResult_;
    }
    int32_t stopAudioCapture(uint32_t) override { return 0; }
    int32_t startAudioRender(int32_t, uint32_t) override { return 0; }
    int32_t stopAudioRender(uint32_t) override { return 0; }

    std::vector<std::pair<int32_t, int32_t>> starts() {
        std::lock_guard<std::mutex> lock(mutex_);
        return starts_;
    }

    int32_t startResult_ = 0;

private:
    std::mutex mutex_;
    std::vector<std::pair<int32_t, int32_t>> starts_;
};

// The current controller: what the module sends on the text channel is
// kept as parsed envelopes.
class RecordingConnectionContext final : public ConnectionContextStub {
public:
    uint32_t handle() const override { return handle_; }
    bool isControllable() const override { return controllable_; }
    std::string controllerPlatform() const override { return "windows"; }
    foundation::IConnectionMedia* media() override { return withMedia_ ? &media_ : nullptr; }
    bool sendControlData(const std::string&) override { return true; }
    bool sendTextData(const std::string& bytes) override {
        qz_pb::Message message;
        if (!message.ParseFromString(bytes)) message.Clear();
        return record(message);
    }
    bool sendTextData(qz_pb::Message& message) override { return record(message); }
    bool sendFileData(std::string_view) override { return true; }
    bool sendFileData(qz_pb::Message&) override { return true; }
    bool sendBinaryData(const std::string&) override { return true; }

    std::vector<qz_pb::Message> sent() {
        std::lock_guard<std::mutex> lock(mutex_);
        return sent_;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        sent_.clear();
    }

    uint32_t handle_ = 0;
    bool controllable_ = true;
    bool withMedia_ = true;  // false: a connection whose media is not set up
    bool acceptText_ = true;  // false: the text channel refuses what is sent (it is still recorded)
    RecordingMedia media_;

private:
    bool record(const qz_pb::Message& message) {
        std::lock_guard<std::mutex> lock(mutex_);
        sent_.push_back(message);
        return acceptText_;
    }

    std::mutex mutex_;
    std::vector<qz_pb::Message> sent_;
};

class RecordingConnection final : public ControlledConnectionStub {
public:
    foundation::IConnectionContext* currentConnection() override { return active_ ? &context_ : nullptr; }
    uint32_t currentHandle() const override { return active_ ? context_.handle_ : 0; }
    bool isCurrentHandle(uint32_t handle) const override {
        return active_ && handle != 0 && handle == context_.handle_;
    }
    bool sendCustomData(uint32_t, qz_pb::Message&) override { return true; }
    bool sendBinaryData(uint32_t, uint64_t, const uint8_t*) override { return true; }
    int32_t stopAudioCapture(uint32_t handle, uint32_t) override {
        std::lock_guard<std::mutex> lock(mutex_);
        audioStops_.push_back(handle);
        return 0;
    }
    shared::feature_flags::FeatureHelper* featureHelper() override { return &features_; }

    // A controller with `handle` is connected (none with 0).
    void connect(uint32_t handle) {
        context_.handle_ = handle;
        active_ = handle != 0;
    }
    // The controller announces the clipboard level `level` in its echo.
    void setPeerClipboardLevel(int32_t level) {
        qz_pb::FeatureFlag flags;
        flags.set_ff_clipboard(level);
        features_.updatePeerFeatureFlags(flags);
    }
    std::vector<uint32_t> audioStops() {
        std::lock_guard<std::mutex> lock(mutex_);
        return audioStops_;
    }

    RecordingConnectionContext context_;
    bool active_ = false;

private:
    std::mutex mutex_;
    std::vector<uint32_t> audioStops_;
    shared::feature_flags::FeatureHelper features_;
};

// The GUI client side of the IPC server: records what modules send.
class RecordingIpc final : public foundation::IIpcSender, public foundation::IIpcClientState {
public:
    bool send(const foundation::IpcMessage& message) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!connected_ || !accept_) return false;
        sent_.push_back(message);
        return true;
    }
    bool isClientConnected() const override { return connected_; }
    bool isClientUiReady() const override { return uiReady_; }

    std::vector<foundation::IpcMessage> sent() {
        std::lock_guard<std::mutex> lock(mutex_);
        return sent_;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        sent_.clear();
    }

    bool connected_ = true;
    bool uiReady_ = false;
    bool accept_ = true;

private:
    std::mutex mutex_;
    std::vector<foundation::IpcMessage> sent_;
};

// Only the new-controller signal is used by the modules here.
class SignalOnlyStreaming final : public foundation::IStreamingServices {
public:
    bool isInitialized() const override { return true; }
    int startVideoCapture(foundation::SessionHandle, const StreamerVideoCaptureParam*) override { return 1; }
    int stopVideoCapture(foundation::SessionHandle, uint32_t) override { return 1; }
    int startAudioCapture(foundation::SessionHandle, int, unsigned) override { return 1; }
    int stopAudioCapture(foundation::SessionHandle, uint32_t) override { return 1; }
    int startAudioRender(foundation::SessionHandle, int, unsigned) override { return 1; }
    int stopAudioRender(foundation::SessionHandle, uint32_t) override { return 1; }
    void clearRoom(foundation::SessionHandle) override {}
    bool sendSignalData(foundation::SessionHandle, const google::protobuf::MessageLite&) override { return false; }
    bool sendControlData(foundation::SessionHandle, const std::string&) override { return false; }
    bool sendCustomData(foundation::SessionHandle, qz_pb::Message&) override { return false; }
    bool sendTextData(foundation::SessionHandle, const std::string&) override { return false; }
    bool sendTextData(foundation::SessionHandle, qz_pb::Message&) override { return false; }
    bool sendFileData(foundation::SessionHandle, std::string_view) override { return false; }
    bool sendFileData(foundation::SessionHandle, qz_pb::Message&) override { return false; }
    bool sendBinaryData(foundation::SessionHandle, const std::string&) override { return false; }
    void forwardEngineCall(foundation::SessionHandle, uint32_t, uint64_t, int32_t) override {}
    std::string queryEncodeCapability() override { return {}; }
    void publishFlag(bool) override {}
    void getConnectionStatus(foundation::SessionHandle) override {}
    utils::Signal<const foundation::ConnectionData>& newControlSignal() override { return newControl_; }
    utils::Signal<const foundation::PeerStateNotification>& peerConnectionStateSignal() override { return peer_; }
    utils::Signal<const foundation::ConnectionStatistics>& statisticsSignal() override { return statistics_; }
    utils::Signal<const bool>& secondFlagSignal() override { return flag_; }
    utils::Signal<const foundation::AuxEvent>& auxSignal() override { return aux_; }
    utils::Signal<foundation::EngineQuery>& engineQuerySignal() override { return query_; }
    utils::Signal<const foundation::CaptureFailure>& captureFailureSignal() override { return failure_; }
    utils::Signal<const bool>& flagSignal() override { return flag_; }

    utils::Signal<const foundation::ConnectionData> newControl_;

private:
    utils::Signal<const foundation::PeerStateNotification> peer_;
    utils::Signal<const foundation::ConnectionStatistics> statistics_;
    utils::Signal<const bool> flag_;
    utils::Signal<const foundation::AuxEvent> aux_;
    utils::Signal<foundation::EngineQuery> query_;
    utils::Signal<const foundation::CaptureFailure> failure_;
};

// Everything a module's initialize needs, wired together.
class ModuleTestContext {
public:
    ModuleTestContext() {
        context_.runtime = &runtime_.runtime();
        context_.connection = &connection_;
        context_.ipcSender = &ipc_;
        context_.ipcClientState = &ipc_;
        context_.streaming = &streaming_;
    }
    foundation::BusinessContext& context() { return context_; }

    // Runs `task` on the main loop and waits for its result.
    template <typename F>
    auto onMainLoop(F task) {
        return runtime_.call(std::move(task));
    }

    host::testing::RuntimeThread runtime_;
    RecordingConnection connection_;
    RecordingIpc ipc_;
    SignalOnlyStreaming streaming_;

private:
    foundation::BusinessContext context_;
};

// A serialised envelope around `build`'s changes.
template <typename Build>
std::string envelope(Build build) {
    qz_pb::Message message;
    build(message);
    return message.SerializeAsString();
}

inline foundation::ControllerMessage controllerMessage(int32_t type, int32_t handle, const std::string& bytes) {
    return {type, handle, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data())};
}

}  // namespace host::business::testing
