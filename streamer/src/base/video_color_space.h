#pragma once

// Colour description of decoded video: ITU-T H.273 code points, range,
// chroma siting and optional HDR metadata. Plain data, copied bitwise.

#include <cstdint>
#include <optional>

namespace orvo::streamer {

struct HdrMetadata {
  struct Chromaticity {
    float x = 0;
    float y = 0;
    bool operator==(const Chromaticity&) const = default;
  };
  Chromaticity primaryR;
  Chromaticity primaryG;
  Chromaticity primaryB;
  Chromaticity whitePoint;
  float luminanceMax = 0;
  float luminanceMin = 0;
  uint32_t maxContentLightLevel = 0;
  uint32_t maxFrameAverageLightLevel = 0;

  bool operator==(const HdrMetadata&) const = default;
};

struct VideoColorSpace {
  enum class Range : int32_t { kInvalid = 0, kLimited = 1, kFull = 2 };

  // 2 is "unspecified" for all three code points.
  uint8_t primaries = 2;
  uint8_t transfer = 2;
  uint8_t matrix = 2;
  Range range = Range::kInvalid;
  int32_t chromaSitingHorizontal = 0;
  int32_t chromaSitingVertical = 0;
  std::optional<HdrMetadata> hdrMetadata;

  bool operator==(const VideoColorSpace&) const = default;
};

// Visible area in luma samples; right and bottom are exclusive.
struct VisibleRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;

  int32_t width() const { return right - left; }
  int32_t height() const { return bottom - top; }
  bool operator==(const VisibleRect&) const = default;
};

}  // namespace orvo::streamer
