#pragma once

// Stand-ins for the video module's tests: a controller connection whose
// state the test sets, streaming services that carry the engine's signals,
// and a desktop access that records what it is asked.

#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "platform/desktop_access/linux_desktop_access.h"

#include <zodizazuvov/zodizazuvov.h>

#include "platform/desktop_access/test_main_runner.h"
#include "server_core/business/testing/controller_connection_stub.h"
#include "server_core/foundation/i_controlled_connection.h"
#include "server_core/foundation/i_ipc_sender.h"
#include "server_core/foundation/i_runtime_context.h"
#include "server_core/foundation/i_streaming_services.h"
#include "server_core/foundation/i_system_services.h"
#include "shared/business/feature/feature_flag_helper.h"
#include "shared/protocols/qz_pb/main.pb.h"

namespace host::business::video::testing {

class FakeConnectionContext final : public host::business::testing::ConnectionContextStub {
public:
    uint32_t handle() const override { return handle_; }
    bool isControllable() const override { return controllable_; }
    std::string controllerPlatform() const override { return "windows"; }
    bool sendControlData(const std::string& bytes) override {
        control_.emplace_back().ParseFromString(bytes);
        return true;
    }
    bool sendTextData(const std::string&) override { return true; }
    bool sendTextData(qz_pb::Message&) override { return true; }
    bool sendFileData(std::string_view) override { return true; }
    bool sendFileData(qz_pb::Message&) override { return true; }
    bool sendBinaryData(const std::string&) override { return true; }

    uint32_t handle_ = 0;
    bool controllable_ = true;
    std::vector<qz_pb::Message> control_;
};

class FakeConnection final : public host::business::testing::ControlledConnectionStub {
public:
    foundation::IConnectionContext* currentConnection() override { return active_ ? &context_ : nullptr; }
    uint32_t currentHandle() const override { return context_.handle_; }
    bool isCurrentHandle(uint32_t handle) const override { return active_ && handle == context_.handle_; }
    bool setJoinType(int32_t type) override {
        joinType_ = type;
        return false;
    }
    void setControllerInfo(std::string platform, bool mobile, const std::string&) override {
        platform_ = std::move(platform);
        mobile_ = mobile;
    }
    bool sendCustomData(uint32_t, qz_pb::Message&) override { return true; }
    bool sendBinaryData(uint32_t, uint64_t, const uint8_t*) override { return true; }
    shared::feature_flags::FeatureHelper* featureHelper() override { return &features_; }

    // A controller with `handle` is connected (or none with 0).
    void connect(uint32_t handle, bool controllable = true) {
        context_.handle_ = handle;
        context_.controllable_ = controllable;
        active_ = handle != 0;
    }

    FakeConnectionContext context_;
    bool active_ = false;
    shared::feature_flags::FeatureHelper features_;
    int32_t joinType_ = 0;
    std::string platform_;
    bool mobile_ = false;
};

class FakeStreamingServices final : public foundation::IStreamingServices {
public:
    bool isInitialized() const override { return true; }
    int startVideoCapture(foundation::SessionHandle handle, const StreamerVideoCaptureParam* param) override {
        starts_.push_back(*param);
        startHandles_.push_back(handle);
        return startResult_;
    }
    int stopVideoCapture(foundation::SessionHandle, uint32_t track) override {
        stops_.push_back(track);
        return stopResult_;
    }
    int startAudioCapture(foundation::SessionHandle, int, unsigned) override { return 0; }
    int stopAudioCapture(foundation::SessionHandle, uint32_t) override { return 0; }
    int startAudioRender(foundation::SessionHandle, int, unsigned) override { return 0; }
    int stopAudioRender(foundation::SessionHandle, uint32_t) override { return 0; }
    void clearRoom(foundation::SessionHandle) override {}
    bool sendSignalData(foundation::SessionHandle, const google::protobuf::MessageLite&) override {
        ++signals_;
        return true;
    }
    bool sendControlData(foundation::SessionHandle, const std::string& bytes) override {
        control_.emplace_back().ParseFromString(bytes);
        return true;
    }
    bool sendCustomData(foundation::SessionHandle, qz_pb::Message&) override { return true; }
    bool sendTextData(foundation::SessionHandle, const std::string&) override { return true; }
    bool sendTextData(foundation::SessionHandle handle, qz_pb::Message& message) override {
        textHandles_.push_back(handle);
        text_.push_back(message);
        return true;
    }
    bool sendFileData(foundation::SessionHandle, std::string_view) override { return true; }
    bool sendFileData(foundation::SessionHandle, qz_pb::Message&) override { return true; }
    bool sendBinaryData(foundation::SessionHandle, const std::string&) override { return true; }
    void forwardEngineCall(foundation::SessionHandle, uint32_t, uint64_t, int32_t) override {}
    std::string queryEncodeCapability() override { return encodeCapability_; }
    void publishFlag(bool) override {}
    void getConnectionStatus(foundation::SessionHandle) override {}
    utils::Signal<const foundation::ConnectionData>& newControlSignal() override { return newControl_; }
    utils::Signal<const foundation::PeerStateNotification>& peerConnectionStateSignal() override { return peer_; }
    utils::Signal<const foundation::ConnectionStatistics>& statisticsSignal() override { return statistics_; }
    utils::Signal<const bool>& secondFlagSignal() override { return secondFlag_; }
    utils::Signal<const foundation::AuxEvent>& auxSignal() override { return aux_; }
    utils::Signal<foundation::EngineQuery>& engineQuerySignal() override { return engineQuery_; }
    utils::Signal<const foundation::CaptureFailure>& captureFailureSignal() override { return captureFailure_; }
    utils::Signal<const bool>& flagSignal() override { return flag_; }

    utils::Signal<const foundation::ConnectionData> newControl_;
    utils::Signal<const foundation::PeerStateNotification> peer_;
    utils::Signal<const foundation::ConnectionStatistics> statistics_;
    utils::Signal<const bool> secondFlag_;
    utils::Signal<const foundation::AuxEvent> aux_;
    utils::Signal<foundation::EngineQuery> engineQuery_;
    utils::Signal<const foundation::CaptureFailure> captureFailure_;
    utils::Signal<const bool> flag_;

    std::vector<StreamerVideoCaptureParam> starts_;
    std::vector<foundation::SessionHandle> startHandles_;
    std::vector<uint32_t> stops_;
    std::vector<qz_pb::Message> control_;
    std::vector<qz_pb::Message> text_;
    std::vector<foundation::SessionHandle> textHandles_;
    int signals_ = 0;
    int startResult_ = 0;
    int stopResult_ = 0;
    std::string encodeCapability_;
};

class FakeRuntime final : public foundation::IRuntimeContext {
public:
    utils::thread_runtime::ILoopRunner* mainLoop() override { return &main_; }
    utils::thread_runtime::IThreadRunner* dispatchRunner() override { return nullptr; }
    utils::thread_runtime::IThreadRunner* controlRunner() override { return nullptr; }
    utils::thread_runtime::IThreadRunner* messageRunner() override { return nullptr; }
    utils::thread_runtime::IThreadRunner* ioRunner() override { return nullptr; }
    utils::thread_runtime::IThreadRunner* fileRunner() override { return nullptr; }
    bool isStopped() const override { return false; }
    utils::Signal<>& startedSignal() override { return started_; }
    utils::Signal<>& stoppingSignal() override { return stopping_; }

    platform::testing::TestMainRunner main_;
    utils::Signal<> started_;
    utils::Signal<> stopping_;
};

class FakeSessionState final : public foundation::ISystemSessionState {
public:
    bool isLocked() override { return locked_; }
    std::string sessionUserName() override { return userName_; }
    bool hasLockState() override { return true; }
    utils::Signal<bool>& lockStateChanged() override { return lockChanged_; }

    bool locked_ = false;
    std::string userName_ = "user";
    utils::Signal<bool> lockChanged_;
};

class FakeSystemServices final : public foundation::ISystemServices {
public:
    foundation::ISessionEventsProvider& sessionEventsProvider() override { std::abort(); }
    foundation::ISystemSessionState& sessionState() override { return state_; }
    foundation::IServiceMonitor& serviceMonitor() override { std::abort(); }

    FakeSessionState state_;
};

class RecordingIpcSender final : public foundation::IIpcSender, public foundation::IIpcClientState {
public:
    bool send(const foundation::IpcMessage& message) override {
        sent_.push_back(message);
        return true;
    }
    bool isClientConnected() const override { return connected_; }
    bool isClientUiReady() const override { return connected_; }

    std::vector<foundation::IpcMessage> sent_;
    bool connected_ = false;
};

// Records what the binding asks of the desktop; one 1920x1080 output "DP-1"
// and one 1280x1024 "DP-2" can be opened.
class RecordingDesktopAccess final : public platform::ILinuxDesktopAccess {
public:
    bool open(platform::LinuxControlScreen& screen, std::error_code& error, std::string_view target) override {
        if (openError_) {
            error = openError_;
            return false;
        }
        if (sizeOf_) sizes_[std::string(target)] = sizeOf_(std::string(target));
        const auto it = sizes_.find(std::string(target));
        if (it == sizes_.end()) {
            error = std::make_error_code(std::errc::operation_not_supported);
            return false;
        }
        // The source id is the output's place among the known outputs.
        screen = {static_cast<std::int32_t>(std::distance(sizes_.begin(), it)), it->second.first, it->second.second,
                  false, -1};
        open_.insert(std::string(target));
        return true;
    }
    bool inject(const platform::LinuxControlInput& input, std::string_view target) override {
        inputs_.push_back(input);
        targets_.emplace_back(target);
        return refuseCode_ == 0 || input.code != refuseCode_;
    }
    bool injectText(std::string_view text, std::string_view) override {
        texts_.emplace_back(text);
        return true;
    }
    bool isOpen(std::string_view target) override { return open_.contains(std::string(target)); }
    void releaseInputs(std::string_view target) override { releases_.emplace_back(target); }
    void close(std::string_view) override {}
    bool startCursorObservation(platform::LinuxCursorCallback, std::error_code&) override { return true; }
    void stopCursorObservation() override {}
    void setNotificationsEnabled(bool) override {}

    std::map<std::string, std::pair<int, int>> sizes_{{"DP-1", {1920, 1080}}, {"DP-2", {1280, 1024}}};
    // When set, an output's size is asked for at every open (a real display).
    std::function<std::pair<int, int>(const std::string&)> sizeOf_;
    std::set<std::string> open_;
    std::vector<platform::LinuxControlInput> inputs_;
    std::vector<std::string> targets_;
    std::vector<std::string> texts_;
    std::vector<std::string> releases_;
    std::int32_t refuseCode_ = 0;
    std::error_code openError_;  // when set, every open fails with it
};

}  // namespace host::business::video::testing
