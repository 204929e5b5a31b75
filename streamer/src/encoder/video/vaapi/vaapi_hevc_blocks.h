#pragma once

// The H.265 coding and transform block sizes a VA driver states for an
// encoder config (VAConfigAttribEncHEVCFeatures and
// VAConfigAttribEncHEVCBlockSizes), turned into the sequence parameter
// set's fields.
//
// Threading: pure functions.

#include <cstdint>

#include "encoder/video/encoder_parameter_sets.h"

namespace orvo::streamer {

// Fills `blocks` from the two attribute values. A driver that names a
// largest size below its smallest (coding or transform block) states no
// usable sizes: `blocks` is left as it was and false returned.
bool applyDriverHevcBlocks(uint32_t features, uint32_t sizes, H265CodingBlocks& blocks);

}  // namespace orvo::streamer
