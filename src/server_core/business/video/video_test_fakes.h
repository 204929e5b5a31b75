#pragma once

// Stand-ins of the server foundations for the video module's tests: a
// controller connection whose state the test sets, and streaming services
// that record capture starts and carry the engine's signals.

#include <vector>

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

}  // namespace host::business::video::testing
