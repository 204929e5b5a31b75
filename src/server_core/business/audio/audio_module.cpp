#include "server_core/business/audio/audio_module.h"

namespace host::business::audio {

AudioModule::AudioModule() = default;

AudioModule::~AudioModule() = default;

void AudioModule::initialize(foundation::BusinessContext& context) { context_ = &context; }

void AudioModule::deinitialize() { context_ = nullptr; }

}  // namespace host::business::audio
