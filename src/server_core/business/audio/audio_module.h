#pragma once

// Audio capture and playback for the controller.
//
// Threading: main loop.

#include "server_core/foundation/i_business_module.h"

namespace host::business::audio {

class AudioModule final : public foundation::IBusinessModule {
public:
    AudioModule();
    ~AudioModule() override;

    void initialize(foundation::BusinessContext& context) override;
    void deinitialize() override;

private:
    foundation::BusinessContext* context_ = nullptr;
};

}  // namespace host::business::audio
