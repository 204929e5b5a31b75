#include "encoder/video/vaapi/vaapi_hevc_blocks.h"

#include <algorithm>

namespace orvo::streamer {

bool applyDriverHevcBlocks(uint32_t features, uint32_t sizes, H265CodingBlocks& blocks) {
  const uint32_t largestCodingMinus3 = sizes & 3;
  const uint32_t smallestCodingMinus3 = (sizes >> 4) & 3;
  const uint32_t largestTransformMinus2 = (sizes >> 6) & 3;
  const uint32_t smallestTransformMinus2 = (sizes >> 8) & 3;
  if (largestCodingMinus3 < smallestCodingMinus3 || largestTransformMinus2 < smallestTransformMinus2) return false;
  blocks.ampEnabled = (features & 0x30) != 0;
  blocks.saoEnabled = (features & 0xC0) != 0;
  blocks.log2MinLumaCodingBlockSizeMinus3 = smallestCodingMinus3;
  blocks.log2DiffMaxMinLumaCodingBlockSize = largestCodingMinus3 - smallestCodingMinus3;
  blocks.log2MinLumaTransformBlockSizeMinus2 = smallestTransformMinus2;
  blocks.log2DiffMaxMinLumaTransformBlockSize = largestTransformMinus2 - smallestTransformMinus2;
  blocks.maxTransformHierarchyDepthInter = std::min(blocks.log2DiffMaxMinLumaTransformBlockSize, (sizes >> 10) & 3);
  blocks.maxTransformHierarchyDepthIntra = std::min(blocks.log2DiffMaxMinLumaTransformBlockSize, (sizes >> 14) & 3);
  return true;
}

}  // namespace orvo::streamer
