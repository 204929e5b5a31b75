#pragma once

// Stand-ins for the video module's tests: a controller connection whose
// state the test sets, streaming services that carry the engine's signals,
// and a desktop access that records what it is asked.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/desktop_access/linux_desktop_access.h"

#include "server_core/foundation/i_controlled_connection.h"
#include "server_core/foundation/i_streaming_services.h"

namespace host::business::video::testing {

class FakeConnectionContext final : public foundation::IConnectionContext {
public:
    uint32_t handle() const override { return handle_; }
    bool isControllable() const override { return controllable_; }
    int32_t joinType() const override { return 1; }
    bool isMobileController() const override { return false; }
    std::string controllerPlatform() const override { return "windows"; }
    bool supportsCliV2() const override { return false; }
    foundation::IConnectionMedia* media() override { return nullptr; }
    bool sendControlData(const std::string&) override { return true; }
    bool sendTextData(const std::string&) override { return true; }
    bool sendTextData(qz_pb::Message&) override { return true; }
    bool sendFileData(const std::string&) override { return true; }
    bool sendFileData(qz_pb::Message&) override { return true; }
    bool sendBinaryData(const std::string&) override { return true; }

    uint32_t handle_ = 0;
    bool controllable_ = true;
};

class FakeConnection final : public foundation::IControlledConnection {
public:
    foundation::IConnectionContext* currentConnection() override { return active_ ? &context_ : nullptr; }
    uint32_t currentHandle() const override { return context_.handle_; }
    bool isCurrentHandle(uint32_t handle) const override { return active_ && handle == context_.handle_; }
    bool setJoinType(int32_t) override { return false; }
    int32_t joinType() const override { return 1; }
    void setAssistanceControllable(bool) override {}
    void setControllerInfo(std::string, bool, const std::string&) override {}
    void disconnect() override {}
    bool sendCustomData(uint32_t, qz_pb::Message&) override { return true; }
    bool sendBinaryData(uint32_t, uint64_t, const uint8_t*) override { return true; }
    int32_t stopAudioCapture(uint32_t, uint32_t) override { return 0; }
    int32_t stopAudioRender(uint32_t, uint32_t) override { return 0; }
    shared::feature_flags::FeatureHelper* featureHelper() override { return nullptr; }
    utils::Signal<const bool>& activeChangedSignal() override { return activeChanged_; }
    utils::Signal<const uint32_t>& currentHandleChangedSignal() override { return handleChanged_; }
    utils::Signal<const bool>& assistanceJoinChangedSignal() override { return assistanceChanged_; }

    // A controller with `handle` is connected (or none with 0).
    void connect(uint32_t handle, bool controllable = true) {
        context_.handle_ = handle;
        context_.controllable_ = controllable;
        active_ = handle != 0;
    }

    FakeConnectionContext context_;
    bool active_ = false;
    utils::Signal<const bool> activeChanged_;
    utils::Signal<const uint32_t> handleChanged_;
    utils::Signal<const bool> assistanceChanged_;
};

class FakeStreamingServices final : public foundation::IStreamingServices {
public:
    bool isInitialized() const override { return true; }
    int startVideoCapture(foundation::SessionHandle, const StreamerVideoCaptureParam*) override { return 0; }
    int stopVideoCapture(foundation::SessionHandle, uint32_t) override { return 0; }
    int startAudioCapture(foundation::SessionHandle, int, unsigned) override { return 0; }
    int stopAudioCapture(foundation::SessionHandle, uint32_t) override { return 0; }
    int startAudioRender(foundation::SessionHandle, int, unsigned) override { return 0; }
    int stopAudioRender(foundation::SessionHandle, uint32_t) override { return 0; }
    void clearRoom(foundation::SessionHandle) override {}
    bool sendSignalData(foundation::SessionHandle, const google::protobuf::MessageLite&) override { return true; }
    bool sendControlData(foundation::SessionHandle, const std::string&) override { return true; }
    bool sendCustomData(foundation::SessionHandle, qz_pb::Message&) override { return true; }
    bool sendTextData(foundation::SessionHandle, const std::string&) override { return true; }
    bool sendTextData(foundation::SessionHandle, qz_pb::Message&) override { return true; }
    bool sendFileData(foundation::SessionHandle, const std::string&) override { return true; }
    bool sendFileData(foundation::SessionHandle, qz_pb::Message&) override { return true; }
    bool sendBinaryData(foundation::SessionHandle, const std::string&) override { return true; }
    void forwardEngineCall(foundation::SessionHandle, uint32_t, uint64_t, int32_t) override {}
    std::string queryEncodeCapability() override { return {}; }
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
};

// Records what the binding asks of the desktop; one 1920x1080 output "DP-1"
// and one 1280x1024 "DP-2" can be opened.
class RecordingDesktopAccess final : public platform::ILinuxDesktopAccess {
public:
    bool open(platform::LinuxControlScreen& screen, std::error_code& error, std::string_view target) override {
        const auto it = sizes_.find(std::string(target));
        if (it == sizes_.end()) {
            error = std::make_error_code(std::errc::operation_not_supported);
            return false;
        }
        screen = {static_cast<std::int32_t>(open_.size()), it->second.first, it->second.second, false, -1};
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
    std::set<std::string> open_;
    std::vector<platform::LinuxControlInput> inputs_;
    std::vector<std::string> targets_;
    std::vector<std::string> texts_;
    std::vector<std::string> releases_;
    std::int32_t refuseCode_ = 0;
};

}  // namespace host::business::video::testing
