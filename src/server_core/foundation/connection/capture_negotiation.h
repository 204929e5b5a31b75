#pragma once

// Rules that turn a controller's capture wishes into parameters its decoder
// can take: the frame-rate tiers (30, 60, 90, 144) and the choice of chroma,
// codec, resolution and frame rate from the decoder's capability entries.
// Pure functions; any thread.

#include <cstdint>
#include <vector>

namespace foundation {

struct DecoderCapEntry {
    uint32_t codec = 0;  // 1 H.264, 2 H.265
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t maxFrameRate = 0;  // 0: unusable
    uint32_t chroma = 0;        // 1 4:2:0, 2 4:2:2, 3 4:4:4, 4 4:0:0
};

using DecoderCapabilities = std::vector<DecoderCapEntry>;

inline constexpr uint32_t kDefaultFrameRate = 30;
inline constexpr uint32_t kMaxFrameRate = 144;

uint32_t snapFrameRate(uint32_t rate);
uint32_t largerSide(const DecoderCapEntry& entry);

// Picks the largest mode of `codec` and `chroma` that runs at `rate`,
// lowering the rate tier by tier until one fits. When nothing fits the rate
// becomes the default and false is returned; width and height are written
// only on success.
bool negotiateResolution(const DecoderCapabilities& caps, uint32_t& rate, int32_t codec, int32_t chroma,
                         uint32_t& width, uint32_t& height);

// Keeps the requested chroma when offered (else 4:2:0), prefers H.265 when
// offered with that chroma, then negotiates the resolution.
bool selectCaptureMode(const DecoderCapabilities& caps, uint32_t& rate, int32_t& chroma, int32_t& codec,
                       uint32_t& width, uint32_t& height);

}  // namespace foundation
