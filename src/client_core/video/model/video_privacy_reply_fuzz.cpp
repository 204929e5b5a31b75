// Any bytes as the backend's privacy screensaver replies and as a picture
// address: reading never crashes, a read configuration has one picture per
// preset, and a derived review address ends as it must.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "client_core/video/model/submodel/video_privacy_screen_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace client_core::video;
    const std::string text(reinterpret_cast<const char*>(data), size);
    int32_t code = 0;
    std::string message;
    std::string error;
    parseReplyEnvelope(text, code, message, error);
    VideoPrivacyScreensaverConfig config;
    if (parsePrivacyScreensaverConfig(text, config, error) && config.presetIds.size() != config.presetImages.size()) {
        std::abort();
    }
    const auto review = reviewStatusUrl(text);
    const std::string tail = "/review_status";
    if (review && (review->size() < tail.size() || review->compare(review->size() - tail.size(), tail.size(), tail))) {
        std::abort();
    }
    return 0;
}
