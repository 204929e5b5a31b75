#include "encoder/video/vaapi/vaapi_hevc_blocks.h"

#include <gtest/gtest.h>

namespace orvo::streamer {
namespace {

struct Blocks {
  uint32_t minCodingMinus3, diffCoding, minTransformMinus2, diffTransform, depthInter, depthIntra;
  bool amp, sao;
  bool operator==(const Blocks&) const = default;
};

Blocks fieldsOf(const H265CodingBlocks& b) {
  return {b.log2MinLumaCodingBlockSizeMinus3,
          b.log2DiffMaxMinLumaCodingBlockSize,
          b.log2MinLumaTransformBlockSizeMinus2,
          b.log2DiffMaxMinLumaTransformBlockSize,
          b.maxTransformHierarchyDepthInter,
          b.maxTransformHierarchyDepthIntra,
          b.ampEnabled,
          b.saoEnabled};
}

void PrintTo(const Blocks& b, std::ostream* out) {
  *out << "coding " << b.minCodingMinus3 << "+" << b.diffCoding << " transform " << b.minTransformMinus2 << "+"
       << b.diffTransform << " depth " << b.depthInter << "/" << b.depthIntra << " amp " << b.amp << " sao " << b.sao;
}

// Sizes: largest coding block - 3 in bits 0-1, smallest in 4-5; largest
// transform block - 2 in bits 6-7, smallest in 8-9; hierarchy depths in
// 10-11 (inter) and 14-15 (intra). Features: AMP in bits 4-5, SAO in 6-7.
TEST(VaapiHevcBlocksTest, TheDriversSizesBecomeTheSequenceFields) {
  const Blocks defaults = fieldsOf(H265CodingBlocks{});
  const struct {
    const char* what;
    uint32_t features, sizes;
    bool used;
    Blocks expected;
  } cases[] = {
      {"8 to 32 coding, 4 to 32 transform", 0x10, 0x88C2, true, {0, 2, 0, 3, 2, 2, true, false}},
      {"16 to 64 coding, 8 to 16 transform",
       0x40,
       0x400 | 0x100 | 0x80 | 0x10 | 0x3,
       true,
       {1, 2, 1, 1, 1, 0, false, true}},
      {"depths beyond the transform range are held to it",
       0xF0,
       0xC000 | 0x0C00 | 0x40,
       true,
       {0, 0, 0, 1, 1, 1, true, true}},
      {"one coding size, one transform size", 0, 0x0100 | 0x40 | 0x11, true, {1, 0, 1, 0, 0, 0, false, false}},
      {"largest coding block below the smallest", 0x30, 0x10, false, defaults},
      {"largest transform block below the smallest", 0x30, 0x0100 | 0x3, false, defaults},
  };
  for (const auto& c : cases) {
    H265CodingBlocks blocks;
    EXPECT_EQ(applyDriverHevcBlocks(c.features, c.sizes, blocks), c.used) << c.what;
    EXPECT_EQ(fieldsOf(blocks), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace orvo::streamer
