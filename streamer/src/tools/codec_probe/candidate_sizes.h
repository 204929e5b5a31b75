#pragma once

// The picture sizes both probes try, largest first.

#include <cstdint>

namespace orvo::streamer::probe {

struct CandidateSize {
  uint32_t width;
  uint32_t height;
};

inline constexpr CandidateSize kCandidateSizes[] = {{3840, 2160}, {2560, 1440}, {1920, 1080}};

}  // namespace orvo::streamer::probe
