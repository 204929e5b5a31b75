#pragma once

// Test helper: rewrites the slice headers (and the few SPS fields tests need)
// of a Baseline x264 stream with the project's bit writer, to build cases
// x264 never emits: a memory management operation 5 mid-stream, frame_num
// gaps allowed, order count type 0 instead of 2.
//
// Only what x264's Baseline output uses is supported: frame pictures, one
// slice group, CAVLC, order count type 2, every picture a reference. The
// slice data bits are copied unchanged, so a conforming decoder produces
// the same samples as for the source stream.

#include <cstdint>
#include <vector>

namespace orvo::streamer::testing {

struct MemoryResetRewrite {
  int resetPicture = 0;          // decoding index of the picture that carries operation 5
  bool gapsAllowed = false;      // gaps_in_frame_num_value_allowed_flag of the SPS
  bool orderCountType0 = false;  // write pic_order_cnt_lsb (8 bits) instead of type 2
};

// Empty when the stream holds something the rewriter does not support.
std::vector<uint8_t> rewriteWithMemoryReset(const std::vector<uint8_t>& stream, const MemoryResetRewrite& rewrite);

}  // namespace orvo::streamer::testing
