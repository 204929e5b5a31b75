// Any bytes as the backend's prompt delay and bitrate limit configurations:
// never a crash, the delay is never negative and an accepted limit is on
// the slider's scale.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "client_core/video/model/submodel/video_negotiation_model.h"
#include "client_core/video/model/submodel/video_runtime_feature_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (client_core::video::parseUpgradePromptDelay(text) < 0) std::abort();
    client_core::video::VideoNegotiationModel model(
        [&text](std::function<void(const std::string&)> reply) { reply(text); });
    model.setInternationalConnect(true);
    const client_core::video::BitrateLimit limit = model.internationalBitrateLimit();
    if (limit.valid &&
        (limit.mbps < 1 || limit.mbps > 500 || client_core::video::normalizeBitrateLimit(limit.mbps) != limit.mbps)) {
        std::abort();
    }
    return 0;
}
