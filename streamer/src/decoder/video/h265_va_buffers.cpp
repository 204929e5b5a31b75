/*
 * Converts parsed scaling lists and prediction weights into the layout VA-API drivers read. The
 * matrix filler rebuilds its whole buffer, reordering lists from coded to raster order through a
 * scan table. The weight filler writes only the fields that apply to the slice, so the caller must
 * have zeroed the slice buffer beforehand.
 */
#include "decoder/video/h265_va_buffers.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace orvo::streamer {

namespace {

// Raster position of each coded index in the up-right diagonal scan.
template <int kSize>
std::array<uint8_t, kSize * kSize> diagonalScan() {
  // Each diagonal runs from bottom left to top right. For size 4 the table starts 0, 4, 1, 8, 5,
  // 2.
  std::array<uint8_t, kSize * kSize> scan{};
  int i = 0;
  int x = 0;
  int y = 0;
  while (i < kSize * kSize) {
    while (y >= 0) {
      // Past the middle, diagonals stick out of the block; positions outside it are skipped and
      // use up no coded index.
      if (x < kSize && y < kSize) scan[i++] = static_cast<uint8_t>(y * kSize + x);
      --y;
      ++x;
    }
    // x ends one past the diagonal's number, which is the row where the next one starts.
    y = x;
    x = 0;
  }
  return scan;
}

template <int kSize>
void toRaster(uint8_t* out, const uint8_t* coded) {
  // Built once per block size, on first use.
  static const auto scan = diagonalScan<kSize>();
  for (int s = 0; s < kSize * kSize; ++s) out[scan[s]] = coded[s];
}

int clip3(int lo, int hi, int value) { return std::min(hi, std::max(lo, value)); }

}  // namespace

void fillHevcIqMatrix(VAIQMatrixBufferHEVC* matrix, const H265Sps& sps, const H265Pps& pps) {
  std::memset(matrix, 0, sizeof(*matrix));
  const H265ScalingLists& lists = pps.pps_scaling_list_data_present_flag ? pps.scaling_lists : sps.scaling_lists;
  for (int m = 0; m < 6; ++m) {
    toRaster<4>(matrix->ScalingList4x4[m], lists.list4x4[m]);
    toRaster<8>(matrix->ScalingList8x8[m], lists.list8x8[m]);
    toRaster<8>(matrix->ScalingList16x16[m], lists.list16x16[m]);
    matrix->ScalingListDC16x16[m] = lists.dc16x16[m];
  }
  for (int m = 0; m < 2; ++m) {
    // VA has two 32x32 entries, which take matrixId 0 and 3.
    toRaster<8>(matrix->ScalingList32x32[m], lists.list32x32[m * 3]);
    matrix->ScalingListDC32x32[m] = lists.dc32x32[m * 3];
  }
}

void fillHevcSliceWeights(VASliceParameterBufferHEVC* slice, const H265Sps& sps, const H265Pps& pps,
                          const H265SliceHeader& header) {
  if (!((header.isPSlice() && pps.weighted_pred_flag) || (header.isBSlice() && pps.weighted_bipred_flag))) {
    return;
  }
  const H265PredWeightTable& table = header.pred_weight_table;
  slice->luma_log2_weight_denom = static_cast<uint8_t>(table.luma_log2_weight_denom);
  if (sps.ChromaArrayType != 0) {
    slice->delta_chroma_log2_weight_denom = static_cast<int8_t>(table.delta_chroma_log2_weight_denom);
  }
  // Summed afresh from the two coded fields, not read from ChromaLog2WeightDenom. The clamp also
  // keeps the shift count from going negative.
  const int shift = clip3(0, 7, table.luma_log2_weight_denom + table.delta_chroma_log2_weight_denom);
  const auto chromaOffset = [shift](int deltaOffset, int deltaWeight) {
    // The half range is 128 here whatever high_precision_offsets_enabled_flag says.
    return static_cast<int8_t>(clip3(-128, 127, 128 + deltaOffset - ((128 * ((1 << shift) + deltaWeight)) >> shift)));
  };
  // Unused entries are converted too; zero deltas give 128 - ((128 * 64) >> 6) = 0 at shift 6.
  for (int i = 0; i < 15; ++i) {
    slice->delta_luma_weight_l0[i] = static_cast<int8_t>(table.delta_luma_weight_l0[i]);
    // The low byte read as signed: -3 becomes 253 and then -3 again.
    slice->luma_offset_l0[i] = static_cast<int8_t>(table.luma_offset_l0[i] & 0xff);
    for (int j = 0; j < 2; ++j) {
      slice->delta_chroma_weight_l0[i][j] = static_cast<int8_t>(table.delta_chroma_weight_l0[i][j]);
      slice->ChromaOffsetL0[i][j] =
          chromaOffset(table.delta_chroma_offset_l0[i][j], table.delta_chroma_weight_l0[i][j]);
    }
  }
  if (!header.isBSlice()) return;
  for (int i = 0; i < 15; ++i) {
    slice->delta_luma_weight_l1[i] = static_cast<int8_t>(table.delta_luma_weight_l1[i]);
    slice->luma_offset_l1[i] = static_cast<int8_t>(table.luma_offset_l1[i] & 0xff);
    for (int j = 0; j < 2; ++j) {
      slice->delta_chroma_weight_l1[i][j] = static_cast<int8_t>(table.delta_chroma_weight_l1[i][j]);
      slice->ChromaOffsetL1[i][j] =
          chromaOffset(table.delta_chroma_offset_l1[i][j], table.delta_chroma_weight_l1[i][j]);
    }
  }
}

}  // namespace orvo::streamer
