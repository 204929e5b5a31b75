// Feeds the engine's capability text to the parser and negotiates every
// request on what it kept; nothing may crash or throw, and no list keeps
// more than a section may hold.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shared/business/negotiation/negotiation_helper.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace shared::streaming;
    StreamCapability capability;
    parseStreamCapability(capability, std::string_view(reinterpret_cast<const char*>(data), size));
    if (capability.candidates.size() > kMaxCapabilityElements ||
        capability.local_displays.size() > kMaxCapabilityElements ||
        capability.remote_displays.size() > kMaxCapabilityElements) {
        __builtin_trap();
    }
    for (int32_t chroma = 1; chroma <= 4; ++chroma) {
        for (bool hdr : {false, true}) {
            negotiateColorCapability(capability, chroma, hdr, 5);
            findCandidate(capability, chroma, hdr, kCodecH265);
        }
    }
    bool local = false;
    bool remote = false;
    displaysWithoutHdr(capability, local, remote);
    firstRemoteDisplayFps(capability);
    return 0;
}
