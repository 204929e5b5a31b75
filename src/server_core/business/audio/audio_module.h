#pragma once

// Starts the engine's audio capture towards the controller when a
// controller takes control and stops it when that connection closes or the
// server runtime stops.
//
// Threading: the hooks run on the main loop; the capture state is atomic
// because the runtime's stopping signal may come from its stop path.

#include <atomic>

#include "server_core/foundation/i_business_module.h"

namespace host::business::audio {

class AudioModule final : public foundation::IBusinessModule {
public:
    AudioModule();
    ~AudioModule() override;

    void initialize(foundation::BusinessContext& context) override;
    void deinitialize() override;
    std::span<const int32_t> controlledStateTypes() const override;
    void onControlledStateChanged(foundation::SessionPhase phase) override;
    void onControllerConnectionClosed(int32_t handle) override;

    void onRuntimeStopping();

private:
    void startCapture(int32_t target);
    void stopCapture(uint32_t handle);
    uint32_t currentHandle() const;

    foundation::BusinessContext* context_ = nullptr;
    std::atomic<bool> capturing_{false};
    std::atomic<int32_t> captureTarget_{0};
    // The connection the running capture belongs to.
    std::atomic<uint32_t> captureHandle_{0};
    std::atomic<bool> initialized_{false};
};

}  // namespace host::business::audio
