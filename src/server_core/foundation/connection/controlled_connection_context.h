#pragma once

// The server's single view of the current controller connection: its engine
// handle, how the controller joined, what it runs on, and the media and data
// operations that act on it. Modules see it as IControlledConnection,
// IConnectionContext (only while a connection is available: started, phase
// Controlled, a current handle) and IConnectionMedia.
//
// Threading: events and the statistics task run on the main loop; the
// per-connection fields are written there and by the modules that learn
// them, and read from the dispatch thread and other threads too, so they are
// guarded by a mutex. Signals are emitted without the mutex held.

#include <mutex>
#include <string>

#include "server_core/foundation/i_controlled_connection.h"
#include "server_core/foundation/i_controlled_session_control.h"
#include "server_core/foundation/i_streaming_services.h"
#include "server_core/foundation/session_phase.h"
#include "utils/thread_runtime/task_runner.h"

namespace shared::feature_flags {
class FeatureHelper;
}

namespace foundation {

class ControlledState;

class ControlledConnectionContext final : public IControlledConnection,
                                          public IConnectionContext,
                                          public IConnectionMedia {
public:
    ControlledConnectionContext(ControlledState* state, IControlledSessionControl* sessionControl,
                                IStreamingServices* streaming, utils::thread_runtime::ITaskRunner* mainLoop);
    ~ControlledConnectionContext() override;

    void start();
    void stop();
    void stopStatisticsPolling();

    // IControlledConnection
    IConnectionContext* currentConnection() override;
    uint32_t currentHandle() const override;
    bool isCurrentHandle(uint32_t handle) const override;
    bool setJoinType(int32_t type) override;
    int32_t joinType() const override;
    void setAssistanceControllable(bool controllable) override;
    void setControllerInfo(std::string platform, bool mobile, const std::string& clientVersion) override;
    void disconnect() override;
    bool sendCustomData(uint32_t handle, qz_pb::Message& message) override;
    bool sendBinaryData(uint32_t handle, uint64_t size, const uint8_t* data) override;
    int32_t stopAudioCapture(uint32_t handle, uint32_t track) override;
    int32_t stopAudioRender(uint32_t handle, uint32_t track) override;
    shared::feature_flags::FeatureHelper* featureHelper() override { return featureHelper_.get(); }
    utils::Signal<const bool>& activeChangedSignal() override { return activeChanged_; }
    utils::Signal<const uint32_t>& currentHandleChangedSignal() override;
    utils::Signal<const bool>& assistanceJoinChangedSignal() override { return assistanceJoinChanged_; }

    // IConnectionContext
    uint32_t handle() const override { return currentHandle(); }
    bool isControllable() const override;
    bool isMobileController() const override;
    std::string controllerPlatform() const override;
    bool supportsCliV2() const override;
    IConnectionMedia* media() override { return this; }
    bool sendControlData(const std::string& bytes) override;
    bool sendTextData(const std::string& bytes) override;
    bool sendTextData(qz_pb::Message& message) override;
    bool sendFileData(std::string_view bytes) override;
    bool sendFileData(qz_pb::Message& message) override;
    bool sendBinaryData(const std::string& bytes) override;

    // IConnectionMedia
    int32_t stopVideoCapture(uint32_t track) override;
    int32_t startAudioCapture(int32_t target, uint32_t track) override;
    int32_t stopAudioCapture(uint32_t track) override;
    int32_t startAudioRender(int32_t target, uint32_t track) override;
    int32_t stopAudioRender(uint32_t track) override;

private:
    bool isAvailable() const;
    void onStateCodeChanged(const SessionPhase& phase);
    void onCurrentHandleChanged(const uint32_t& handle);
    void onControllableChanged(const bool& controllable);
    void onPeerState(const PeerStateNotification& event);
    void startStatisticsPolling();
    void deactivate();
    void resetConnectionFacts();

    ControlledState* state_;
    IControlledSessionControl* sessionControl_;
    IStreamingServices* streaming_;
    utils::thread_runtime::ITaskRunner* mainLoop_;
    utils::thread_runtime::TaskHandle statisticsTask_;

    mutable std::mutex mutex_;  // guards the fields below
    int32_t joinType_ = 0;
    std::string controllerPlatform_ = "unknown";
    bool mobileController_ = false;
    bool cliV2Supported_ = true;
    bool assistanceControllable_ = true;
    bool sessionActive_ = false;
    bool started_ = false;

    std::unique_ptr<shared::feature_flags::FeatureHelper> featureHelper_;
    utils::Signal<const bool> activeChanged_;
    utils::Signal<const bool> assistanceJoinChanged_;
};

}  // namespace foundation
