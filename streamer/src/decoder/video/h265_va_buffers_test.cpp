#include "decoder/video/h265_va_buffers.h"

#include <gtest/gtest.h>

#include "decoder/video/h265_parser.h"

namespace orvo::streamer {
namespace {

TEST(HevcIqMatrixTest, DefaultListsInRasterOrder) {
  H265Sps sps;
  H265Pps pps;
  fillDefaultScalingLists(&sps.scaling_lists);
  VAIQMatrixBufferHEVC matrix;
  fillHevcIqMatrix(&matrix, sps, pps);
  EXPECT_EQ(matrix.ScalingList4x4[5][15], 16);
  // Coded index 1 of the up-right diagonal scan is raster (x 0, y 1) = 8,
  // coded index 2 is (1, 0) = 1; the intra default has 16 at both and 115 last.
  EXPECT_EQ(matrix.ScalingList8x8[0][0], 16);
  EXPECT_EQ(matrix.ScalingList8x8[0][63], 115);
  EXPECT_EQ(matrix.ScalingList32x32[1][63], 91) << "32x32 list 1 is matrixId 3 (inter)";
  EXPECT_EQ(matrix.ScalingListDC16x16[2], 16);

  // PPS lists win when present; the scan places coded index 2 at raster 1.
  pps.pps_scaling_list_data_present_flag = true;
  for (int i = 0; i < 16; ++i) pps.scaling_lists.list4x4[0][i] = uint8_t(i);
  fillHevcIqMatrix(&matrix, sps, pps);
  EXPECT_EQ(matrix.ScalingList4x4[0][0], 0);
  EXPECT_EQ(matrix.ScalingList4x4[0][4], 1);
  EXPECT_EQ(matrix.ScalingList4x4[0][1], 2);
  EXPECT_EQ(matrix.ScalingList4x4[0][15], 15);
}

TEST(HevcSliceWeightsTest, ChromaOffsetsAndGating) {
  H265Sps sps;
  sps.ChromaArrayType = 1;
  H265Pps pps;
  pps.weighted_pred_flag = true;
  H265SliceHeader header;
  header.slice_type = H265SliceHeader::kSliceTypeP;
  header.pred_weight_table.luma_log2_weight_denom = 6;
  header.pred_weight_table.luma_offset_l0[0] = -3;
  header.pred_weight_table.delta_chroma_offset_l0[1][0] = 40;
  VASliceParameterBufferHEVC slice{};
  fillHevcSliceWeights(&slice, sps, pps, header);
  EXPECT_EQ(slice.luma_log2_weight_denom, 6);
  EXPECT_EQ(slice.luma_offset_l0[0], -3);
  EXPECT_EQ(slice.ChromaOffsetL0[0][0], 0) << "offset 0, weight 0, shift 6";
  EXPECT_EQ(slice.ChromaOffsetL0[1][0], 40);

  VASliceParameterBufferHEVC untouched{};
  header.slice_type = H265SliceHeader::kSliceTypeB;  // weighted_bipred_flag is clear
  fillHevcSliceWeights(&untouched, sps, pps, header);
  EXPECT_EQ(untouched.luma_log2_weight_denom, 0);
}

}  // namespace
}  // namespace orvo::streamer
