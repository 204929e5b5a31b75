#pragma once

// Test helper for the HDR SEI messages both session tests feed: the content
// light level and mastering display colour volume payloads (payload type and
// size first), and the check that a session turned them into HdrMetadata.

#include <cstdint>

#include <gtest/gtest.h>

#include "base/video_color_space.h"
#include "decoder/video/testing/bit_writer.h"

namespace orvo::streamer::testing {

// max_content_light_level 1000, max_pic_average_light_level 400.
inline void writeContentLightLevel(BitWriter& w) { w.u(8, 144).u(8, 4).u(16, 1000).u(16, 400); }

// Display primaries in G, B, R order, the white point, then the luminance
// range in units of 0.0001 cd/m2 (the minimum is 50, i.e. 0.005).
inline void writeMasteringDisplay(BitWriter& w, uint32_t maxLuminance) {
  w.u(8, 137).u(8, 24);
  for (int v : {8500, 39850, 6550, 2300, 35400, 14600}) w.u(16, v);
  w.u(16, 15635).u(16, 16450).u(32, maxLuminance).u(32, 50);
}

// What the two payloads above must leave in the record.
inline void expectHdrMetadata(const HdrMetadata& hdr, float maxLuminance) {
  EXPECT_EQ(hdr.maxContentLightLevel, 1000u);
  EXPECT_EQ(hdr.maxFrameAverageLightLevel, 400u);
  const struct {
    const char* name;
    float value, expected;
  } fields[] = {
      {"R x", hdr.primaryR.x, 35400 / 50000.0f},
      {"R y", hdr.primaryR.y, 14600 / 50000.0f},
      {"G x", hdr.primaryG.x, 8500 / 50000.0f},
      {"G y", hdr.primaryG.y, 39850 / 50000.0f},
      {"B x", hdr.primaryB.x, 6550 / 50000.0f},
      {"B y", hdr.primaryB.y, 2300 / 50000.0f},
      {"white x", hdr.whitePoint.x, 15635 / 50000.0f},
      {"white y", hdr.whitePoint.y, 16450 / 50000.0f},
      {"max", hdr.luminanceMax, maxLuminance},
      {"min", hdr.luminanceMin, 0.005f},
  };
  for (const auto& f : fields) EXPECT_FLOAT_EQ(f.value, f.expected) << f.name;
}

}  // namespace orvo::streamer::testing
