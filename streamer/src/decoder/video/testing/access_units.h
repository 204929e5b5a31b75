#pragma once

// Test helper: cuts an Annex B stream into access units the way a
// packetizer would (a new unit starts at the first VCL NAL unit of a
// picture, or at parameter sets / prefix SEI following a picture).

#include <cstdint>
#include <vector>

namespace orvo::streamer::testing {

enum class Codec { kH264, kH265 };

std::vector<std::vector<uint8_t>> splitAccessUnits(const std::vector<uint8_t>& stream, Codec codec);

}  // namespace orvo::streamer::testing
