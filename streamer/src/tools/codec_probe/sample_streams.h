#pragma once

// The decoder probe's built-in sample streams: one access unit each, holding
// one IDR picture. H.264 4:2:0 is 1920x1080 High; H.264 4:4:4 is 3840x2160
// High 4:4:4 Predictive; H.265 4:2:0 is 1920x1080 Main; H.265 4:4:4 is
// 3840x2160 range extensions.

#include <cstdint>
#include <span>

namespace orvo::streamer::probe {

// The stream of (VideoCodec, chroma_format_idc); codec 1 is H.264, any other
// H.265; chroma 3 is 4:4:4, any other 4:2:0.
std::span<const uint8_t> sampleStream(int codec, int chroma);

}  // namespace orvo::streamer::probe
