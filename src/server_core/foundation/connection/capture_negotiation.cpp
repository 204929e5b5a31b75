#include "server_core/foundation/connection/capture_negotiation.h"

#include <algorithm>

#include "utils/log/log.h"

namespace foundation {
namespace {

// The next tier below `rate`; 0 when nothing is left to try. A rate between
// the 30 tier and the 60 tier goes to 30: 30 may still fit where the
// requested rate did not.
uint32_t lowerTier(uint32_t rate) {
    if (rate >= 144) return 90;
    if (rate >= 90) return 60;
    if (rate > kDefaultFrameRate) return kDefaultFrameRate;
    return 0;
}

const DecoderCapEntry* largestFitting(const DecoderCapabilities& caps, uint32_t rate, int32_t codec, int32_t chroma) {
    const DecoderCapEntry* best = nullptr;
    for (const DecoderCapEntry& entry : caps) {
        if (entry.codec != static_cast<uint32_t>(codec) || entry.chroma != static_cast<uint32_t>(chroma) ||
            entry.maxFrameRate == 0 || entry.maxFrameRate < rate) {
            continue;
        }
        if (!best || largerSide(entry) > largerSide(*best)) best = &entry;
    }
    return best;
}

}  // namespace

uint32_t snapFrameRate(uint32_t rate) {
    if (rate > 116) return 144;
    if (rate >= 75) return 90;
    if (rate >= 45) return 60;
    return 30;
}

uint32_t largerSide(const DecoderCapEntry& entry) { return std::max(entry.width, entry.height); }

bool negotiateResolution(const DecoderCapabilities& caps, uint32_t& rate, int32_t codec, int32_t chroma,
                         uint32_t& width, uint32_t& height) {
    if (rate > kMaxFrameRate || caps.empty()) return false;
    if (rate >= 1 && rate < kDefaultFrameRate) return false;
    if (rate != 0) {
        const bool anyMatching = std::any_of(caps.begin(), caps.end(), [&](const DecoderCapEntry& e) {
            return e.codec == static_cast<uint32_t>(codec) && e.chroma == static_cast<uint32_t>(chroma) &&
                   e.maxFrameRate != 0;
        });
        if (!anyMatching) return false;
        while (rate != 0) {
            if (const DecoderCapEntry* mode = largestFitting(caps, rate, codec, chroma)) {
                width = mode->width;
                height = mode->height;
                return true;
            }
            rate = lowerTier(rate);
        }
    }
    rate = kDefaultFrameRate;
    ORVO_LOG_WARN("Server.Session") << "resolution_negotiation result=degraded reason=no_match fallback=default_fps";
    return false;
}

bool selectCaptureMode(const DecoderCapabilities& caps, uint32_t& rate, int32_t& chroma, int32_t& codec,
                       uint32_t& width, uint32_t& height) {
    if (caps.empty()) {
        chroma = 1;
        codec = 1;
        return negotiateResolution(caps, rate, codec, chroma, width, height);
    }
    const bool chromaOffered = std::any_of(
        caps.begin(), caps.end(), [&](const DecoderCapEntry& e) { return e.chroma == static_cast<uint32_t>(chroma); });
    if (!chromaOffered) chroma = 1;
    const bool hevcOffered = std::any_of(caps.begin(), caps.end(), [&](const DecoderCapEntry& e) {
        return e.codec == 2 && e.chroma == static_cast<uint32_t>(chroma);
    });
    codec = hevcOffered ? 2 : 1;
    return negotiateResolution(caps, rate, codec, chroma, width, height);
}

}  // namespace foundation
