#include "server_core/business/audio/audio_module.h"

#include <array>

#include "server_core/foundation/i_controlled_connection.h"
#include "server_core/foundation/i_runtime_context.h"
#include "utils/log/log.h"

namespace host::business::audio {
namespace {

constexpr char kTag[] = "Server.Audio";
constexpr std::array<int32_t, 1> kStateTypes{static_cast<int32_t>(foundation::SessionPhase::Controlled)};

auto stoppingSlot(AudioModule* module) { return utils::makeSignalSlot<>(module, &AudioModule::onRuntimeStopping); }

}  // namespace

AudioModule::AudioModule() = default;

AudioModule::~AudioModule() { deinitialize(); }

void AudioModule::initialize(foundation::BusinessContext& context) {
    if (initialized_) return;
    context_ = &context;
    if (context.runtime) context.runtime->stoppingSignal().connect(stoppingSlot(this));
    initialized_ = true;
}

void AudioModule::deinitialize() {
    if (!initialized_) return;
    if (context_->runtime) context_->runtime->stoppingSignal().disconnect(stoppingSlot(this));
    stopCapture(currentHandle());
    capturing_ = false;
    captureTarget_ = 0;
    context_ = nullptr;
    initialized_ = false;
}

std::span<const int32_t> AudioModule::controlledStateTypes() const { return kStateTypes; }

void AudioModule::onControlledStateChanged(foundation::SessionPhase phase) {
    if (phase == foundation::SessionPhase::Controlled) startCapture(0);
}

// The session also reports the late close of a connection it has already
// replaced; that close must not end the capture of the connection after it.
void AudioModule::onControllerConnectionClosed(int32_t handle) {
    const auto closed = static_cast<uint32_t>(handle);
    if (closed != 0 && captureHandle_ != 0 && closed != captureHandle_) return;
    stopCapture(closed);
}

void AudioModule::onRuntimeStopping() {
    stopCapture(currentHandle());
    capturing_ = false;
    captureTarget_ = 0;
}

uint32_t AudioModule::currentHandle() const {
    return context_ && context_->connection ? context_->connection->currentHandle() : 0;
}

void AudioModule::startCapture(int32_t target) {
    if (!context_) {
        ORVO_LOG_ERROR(kTag) << "AudioCapture: startAudioCapture failed, context is null.";
        return;
    }
    foundation::IConnectionContext* connection =
        context_->connection ? context_->connection->currentConnection() : nullptr;
    if (!connection || !connection->media()) {
        ORVO_LOG_ERROR(kTag) << "AudioCapture: startAudioCapture failed, connection handle is invalid.";
        return;
    }
    // A capture still running for a connection the session has let go of
    // is not this controller's: it gets its own.
    if (capturing_ && captureHandle_ == connection->handle()) {
        if (captureTarget_ == target) return;
        ORVO_LOG_INFO(kTag) << "AudioCapture: capture_target changed, " << captureTarget_.load() << " -> " << target
                            << ", restart.";
    }
    const int32_t result = connection->media()->startAudioCapture(target, 0);
    if (result != 0) {
        ORVO_LOG_ERROR(kTag) << "AudioCapture: startAudioCapture failed, ret=" << result
                             << ", capture_target=" << target;
        return;
    }
    capturing_ = true;
    captureTarget_ = target;
    captureHandle_ = connection->handle();
    ORVO_LOG_INFO(kTag) << "AudioCapture: startAudioCapture success, capture_target=" << target;
}

void AudioModule::stopCapture(uint32_t handle) {
    if (!capturing_) return;
    if (handle == 0 || !context_ || !context_->connection) {
        ORVO_LOG_ERROR(kTag) << "AudioCapture: stopAudioCapture failed, connection handle is invalid.";
        capturing_ = false;
        return;
    }
    const int32_t result = context_->connection->stopAudioCapture(handle, 0);
    if (result != 0) ORVO_LOG_ERROR(kTag) << "AudioCapture: stopAudioCapture failed, ret=" << result;
    capturing_ = false;
    ORVO_LOG_INFO(kTag) << "AudioCapture: stopAudioCapture done.";
}

}  // namespace host::business::audio
