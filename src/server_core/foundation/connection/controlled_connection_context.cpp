#include "server_core/foundation/connection/controlled_connection_context.h"

#include "server_core/foundation/session/controlled_state.h"
#include "shared/business/feature/feature_ability_config.h"
#include "shared/business/feature/feature_flag_helper.h"
#include "utils/log/log.h"

namespace foundation {
namespace {

constexpr char kTag[] = "";
constexpr std::chrono::milliseconds kStatisticsInterval{500};

}  // namespace

ControlledConnectionContext::ControlledConnectionContext(ControlledState* state,
                                                         IControlledSessionControl* sessionControl,
                                                         IStreamingServices* streaming,
                                                         utils::thread_runtime::ITaskRunner* mainLoop)
    : state_(state),
      sessionControl_(sessionControl),
      streaming_(streaming),
      mainLoop_(mainLoop),
      featureHelper_(std::make_unique<shared::feature_flags::FeatureHelper>()) {}

ControlledConnectionContext::~ControlledConnectionContext() { stop(); }

void ControlledConnectionContext::start() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (started_) return;
    }
    state_->phaseChanged.connect(
        utils::makeSignalSlot<const SessionPhase>(this, &ControlledConnectionContext::onStateCodeChanged));
    state_->currentHandleChanged.connect(
        utils::makeSignalSlot<const uint32_t>(this, &ControlledConnectionContext::onCurrentHandleChanged));
    state_->controllableChanged.connect(
        utils::makeSignalSlot<const bool>(this, &ControlledConnectionContext::onControllableChanged));
    streaming_->peerConnectionStateSignal().connect(
        utils::makeSignalSlot<const PeerStateNotification>(this, &ControlledConnectionContext::onPeerState));
    bool activate = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        started_ = true;
        activate = state_->sessionPhase() == SessionPhase::Controlled && !sessionActive_;
        if (activate) sessionActive_ = true;
    }
    if (activate) {
        startStatisticsPolling();
        activeChanged_.emit(this, true);
    }
}

void ControlledConnectionContext::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!started_) return;
        started_ = false;
        sessionActive_ = false;
    }
    streaming_->peerConnectionStateSignal().disconnect(
        utils::makeSignalSlot<const PeerStateNotification>(this, &ControlledConnectionContext::onPeerState));
    state_->controllableChanged.disconnect(
        utils::makeSignalSlot<const bool>(this, &ControlledConnectionContext::onControllableChanged));
    state_->currentHandleChanged.disconnect(
        utils::makeSignalSlot<const uint32_t>(this, &ControlledConnectionContext::onCurrentHandleChanged));
    state_->phaseChanged.disconnect(
        utils::makeSignalSlot<const SessionPhase>(this, &ControlledConnectionContext::onStateCodeChanged));
    statisticsTask_.cancel();
}

void ControlledConnectionContext::stopStatisticsPolling() { statisticsTask_.cancel(); }

bool ControlledConnectionContext::isAvailable() const {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!started_) return false;
    }
    return state_->sessionPhase() == SessionPhase::Controlled && state_->currentHandle() != 0;
}

utils::Signal<const uint32_t>& ControlledConnectionContext::currentHandleChangedSignal() {
    return state_->currentHandleChanged;
}

IConnectionContext* ControlledConnectionContext::currentConnection() { return isAvailable() ? this : nullptr; }

uint32_t ControlledConnectionContext::currentHandle() const { return state_->currentHandle(); }

bool ControlledConnectionContext::isCurrentHandle(uint32_t handle) const { return state_->isCurrentHandle(handle); }

bool ControlledConnectionContext::setJoinType(int32_t type) {
    int32_t old = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        old = joinType_;
        joinType_ = type;
    }
    assistanceJoinChanged_.emit(this, type == 2);
    ORVO_LOG_INFO(kTag) << "controller_join_type result=changed type=" << (type == 1 || type == 2 ? type : 0);
    return type != 0 && type != old;
}

int32_t ControlledConnectionContext::joinType() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return joinType_;
}

void ControlledConnectionContext::setAssistanceControllable(bool controllable) {
    std::lock_guard<std::mutex> lock(mutex_);
    assistanceControllable_ = controllable;
}

void ControlledConnectionContext::setControllerInfo(std::string platform, bool mobile,
                                                    const std::string& clientVersion) {
    bool cliV2 = true;
    if (platform == "Android" && clientVersion.empty()) {
        cliV2 = false;
    } else if (platform == "iOS" || platform == "Android") {
        cliV2 = shared::feature_ability::FeatureAbilityConfig::instance(1).isFeatureSupported(
            platform == "iOS" ? 3 : 2, clientVersion, "remote_connection_cli_v2");
    }
    std::lock_guard<std::mutex> lock(mutex_);
    controllerPlatform_ = std::move(platform);
    mobileController_ = mobile;
    cliV2Supported_ = cliV2;
}

void ControlledConnectionContext::disconnect() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!started_) return;
    }
    const uint32_t current = state_->currentHandle();
    if (current == 0) return;
    statisticsTask_.cancel();
    sessionControl_->onConnectionClosed();
    ORVO_LOG_INFO(kTag) << "control_disconnect stage=requested";
    streaming_->clearRoom(current);
    ORVO_LOG_INFO(kTag) << "control_disconnect result=success";
}

bool ControlledConnectionContext::sendCustomData(uint32_t handle, qz_pb::Message& message) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (handle == 0 || !started_) return false;
    }
    return streaming_->sendCustomData(handle, message);
}

bool ControlledConnectionContext::sendBinaryData(uint32_t handle, uint64_t size, const uint8_t* data) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (handle == 0 || !started_) return false;
    }
    return streaming_->sendBinaryData(handle, std::string(reinterpret_cast<const char*>(data), size));
}

int32_t ControlledConnectionContext::stopAudioCapture(uint32_t handle, uint32_t track) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (handle == 0 || !started_) return -1;
    }
    return streaming_->stopAudioCapture(handle, track);
}

int32_t ControlledConnectionContext::stopAudioRender(uint32_t handle, uint32_t track) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (handle == 0 || !started_) return -1;
    }
    return streaming_->stopAudioRender(handle, track);
}

bool ControlledConnectionContext::isControllable() const {
    if (!isAvailable()) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    return joinType_ == 2 ? assistanceControllable_ : state_->controllable();
}

bool ControlledConnectionContext::isMobileController() const {
    if (!isAvailable()) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    return mobileController_;
}

std::string ControlledConnectionContext::controllerPlatform() const {
    if (!isAvailable()) return "unknown";
    std::lock_guard<std::mutex> lock(mutex_);
    return controllerPlatform_;
}

bool ControlledConnectionContext::supportsCliV2() const {
    if (!isAvailable()) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    return cliV2Supported_;
}

bool ControlledConnectionContext::sendControlData(const std::string& bytes) {
    return isAvailable() && streaming_->sendControlData(currentHandle(), bytes);
}
bool ControlledConnectionContext::sendTextData(const std::string& bytes) {
    return isAvailable() && streaming_->sendTextData(currentHandle(), bytes);
}
bool ControlledConnectionContext::sendTextData(qz_pb::Message& message) {
    return isAvailable() && streaming_->sendTextData(currentHandle(), message);
}
bool ControlledConnectionContext::sendFileData(std::string_view bytes) {
    return isAvailable() && streaming_->sendFileData(currentHandle(), bytes);
}
bool ControlledConnectionContext::sendFileData(qz_pb::Message& message) {
    return isAvailable() && streaming_->sendFileData(currentHandle(), message);
}
bool ControlledConnectionContext::sendBinaryData(const std::string& bytes) {
    if (!isAvailable()) return false;
    return sendBinaryData(currentHandle(), bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
}

int32_t ControlledConnectionContext::stopVideoCapture(uint32_t track) {
    return isAvailable() ? streaming_->stopVideoCapture(currentHandle(), track) : -1;
}
int32_t ControlledConnectionContext::startAudioCapture(int32_t target, uint32_t track) {
    return isAvailable() ? streaming_->startAudioCapture(currentHandle(), target, track) : -1;
}
int32_t ControlledConnectionContext::stopAudioCapture(uint32_t track) {
    return isAvailable() ? streaming_->stopAudioCapture(currentHandle(), track) : -1;
}
int32_t ControlledConnectionContext::startAudioRender(int32_t target, uint32_t track) {
    return isAvailable() ? streaming_->startAudioRender(currentHandle(), target, track) : -1;
}
int32_t ControlledConnectionContext::stopAudioRender(uint32_t track) {
    return isAvailable() ? streaming_->stopAudioRender(currentHandle(), track) : -1;
}

void ControlledConnectionContext::resetConnectionFacts() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        controllerPlatform_ = "unknown";
        mobileController_ = false;
        cliV2Supported_ = true;
    }
}

void ControlledConnectionContext::deactivate() {
    statisticsTask_.cancel();
    setJoinType(0);
    resetConnectionFacts();
    activeChanged_.emit(this, false);
}

void ControlledConnectionContext::onStateCodeChanged(const SessionPhase& phase) {
    const bool active = phase == SessionPhase::Controlled;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!started_ || active == sessionActive_) return;
        sessionActive_ = active;
    }
    if (active) {
        startStatisticsPolling();
        activeChanged_.emit(this, true);
    } else {
        deactivate();
    }
}

void ControlledConnectionContext::onCurrentHandleChanged(const uint32_t& handle) {
    if (handle != 0) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!started_ || !sessionActive_) return;
        sessionActive_ = false;
    }
    deactivate();
}

void ControlledConnectionContext::onControllableChanged(const bool& controllable) {
    if (controllable) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!started_ || joinType_ == 2) return;
    }
    if (state_->sessionPhase() == SessionPhase::Controlled && state_->currentHandle() != 0) disconnect();
}

void ControlledConnectionContext::onPeerState(const PeerStateNotification& event) {
    ORVO_LOG_INFO(kTag) << "peer_control_connection: state_changed, connection_type=" << event.state
                        << ", peer_id=" << event.handle;
    if (event.state == 0 || event.state == 6) {
        ORVO_LOG_INFO(kTag) << "peer_control_connection: disconnected, peer_id=" << event.handle;
        sessionControl_->onControllerDisconnected(event.handle);
    } else if (event.state == 5) {
        ORVO_LOG_INFO(kTag) << "peer_control_connection: connected, peer_id=" << event.handle;
        sessionControl_->onControllerConnected(event.handle);
    }
}

void ControlledConnectionContext::startStatisticsPolling() {
    const uint32_t handle = state_->currentHandle();
    if (handle == 0 || statisticsTask_.isPending()) return;
    streaming_->getConnectionStatus(handle);
    IStreamingServices* streaming = streaming_;
    statisticsTask_ = mainLoop_->postRepeatingTask([streaming, handle] { streaming->getConnectionStatus(handle); },
                                                   kStatisticsInterval, -1);
}

}  // namespace foundation
