// The engine's encoder capability JSON.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "server_core/business/video/settings/video_capture_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto caps =
        host::parseEncoderCapabilityJson(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const auto& cap : caps) {
        // Only usable entries with a known codec and chroma come out.
        if (cap.width == 0 || cap.height == 0 || cap.codec < 1 || cap.codec > 2 || cap.chroma_sampling < 1 ||
            cap.chroma_sampling > 4) {
            __builtin_trap();
        }
    }
    return 0;
}
