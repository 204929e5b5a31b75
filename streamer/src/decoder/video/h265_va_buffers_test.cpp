/*
 * Checks the VA-API fillers against hand-worked values. The matrix test starts from the parser's
 * default scaling lists, then plants distinct numbers so that a wrong size, matrix or source shows
 * up. The weight tests build slice headers by hand and cover the gating by slice type and PPS
 * flag, the chroma offset formula with its limits, and the second reference list. Slice buffers
 * start zeroed, since the filler leaves fields that do not apply as they were.
 */
#include "decoder/video/h265_va_buffers.h"

#include <vector>

#include <gtest/gtest.h>

#include "decoder/video/h265_parser.h"

namespace orvo::streamer {
namespace {

TEST(HevcIqMatrixTest, DefaultListsInRasterOrder) {
  H265Sps sps;
  // pps_scaling_list_data_present_flag defaults to false, so the SPS lists are the ones used until
  // the flag is set further down.
  H265Pps pps;
  fillDefaultScalingLists(&sps.scaling_lists);
  // The standard's default 8x8 lists in coded order: intra for matrices 0 to
  // 2, inter for 3 to 5, at every size from 8x8 up; 4x4 lists are flat.
  const std::vector<uint8_t> intra = {16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 17, 16, 17, 16, 17, 18,
                                      17, 18, 18, 17, 18, 21, 19, 20, 21, 20, 19, 21, 24, 22, 22, 24,
                                      24, 22, 22, 24, 25, 25, 27, 30, 27, 25, 25, 29, 31, 35, 35, 31,
                                      29, 36, 41, 44, 41, 36, 47, 54, 54, 47, 65, 70, 65, 88, 88, 115};
  const std::vector<uint8_t> inter = {16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 17, 17, 17, 17, 17, 18,
                                      18, 18, 18, 18, 18, 20, 20, 20, 20, 20, 20, 20, 24, 24, 24, 24,
                                      24, 24, 24, 24, 25, 25, 25, 25, 25, 25, 25, 28, 28, 28, 28, 28,
                                      28, 33, 33, 33, 33, 33, 41, 41, 41, 41, 54, 54, 54, 71, 71, 91};
  const H265ScalingLists& defaults = sps.scaling_lists;
  for (int m = 0; m < 6; ++m) {
    SCOPED_TRACE(m);
    const std::vector<uint8_t>& expected = m < 3 ? intra : inter;
    EXPECT_EQ(std::vector<uint8_t>(defaults.list4x4[m], defaults.list4x4[m] + 16), std::vector<uint8_t>(16, 16));
    EXPECT_EQ(std::vector<uint8_t>(defaults.list8x8[m], defaults.list8x8[m] + 64), expected);
    EXPECT_EQ(std::vector<uint8_t>(defaults.list16x16[m], defaults.list16x16[m] + 64), expected);
    EXPECT_EQ(std::vector<uint8_t>(defaults.list32x32[m], defaults.list32x32[m] + 64), expected);
    EXPECT_EQ(defaults.dc16x16[m], 16);
    EXPECT_EQ(defaults.dc32x32[m], 16);
  }
  // Needs no initialiser, because fillHevcIqMatrix clears the whole buffer before it writes.
  VAIQMatrixBufferHEVC matrix;
  fillHevcIqMatrix(&matrix, sps, pps);
  EXPECT_EQ(matrix.ScalingList4x4[5][15], 16);
  // Coded index 1 of the up-right diagonal scan is raster (x 0, y 1) = 8,
  // coded index 2 is (1, 0) = 1; the intra default has 16 at both and 115 last.
  EXPECT_EQ(matrix.ScalingList8x8[0][0], 16);
  // The first and last positions are the same in coded and raster order, so these checks prove the
  // choice of list but not the scan. The 4x4 checks at the end cover the scan.
  EXPECT_EQ(matrix.ScalingList8x8[0][63], 115);
  EXPECT_EQ(matrix.ScalingList32x32[1][63], 91) << "32x32 list 1 is matrixId 3 (inter)";
  EXPECT_EQ(matrix.ScalingListDC16x16[2], 16);

  // Each size takes its own lists and DC values; the two 32x32 entries are
  // matrices 0 and 3.
  sps.scaling_lists.list16x16[2][0] = 77;
  sps.scaling_lists.list32x32[3][0] = 78;
  // A decoy: copying 32x32 lists by VA index, without the step of 3, would put this 79 where 78 is
  // expected. The 66 in dc32x32[1] does the same for the DC values.
  sps.scaling_lists.list32x32[1][0] = 79;
  sps.scaling_lists.dc16x16[4] = 33;
  sps.scaling_lists.dc32x32[4] = 44;
  sps.scaling_lists.dc32x32[3] = 55;
  sps.scaling_lists.dc32x32[1] = 66;
  fillHevcIqMatrix(&matrix, sps, pps);
  EXPECT_EQ(matrix.ScalingList16x16[2][0], 77);
  // Still the default, so the 77 planted in the 16x16 list did not leak into the 8x8 matrix of the
  // same index.
  EXPECT_EQ(matrix.ScalingList8x8[2][0], 16);
  EXPECT_EQ(matrix.ScalingList32x32[1][0], 78);
  EXPECT_EQ(matrix.ScalingListDC16x16[4], 33);
  EXPECT_EQ(matrix.ScalingListDC32x32[1], 55);

  // PPS lists win when present; the scan places coded index 2 at raster 1.
  pps.pps_scaling_list_data_present_flag = true;
  // Each coefficient equals its own coded index, so the raster output spells out the scan.
  for (int i = 0; i < 16; ++i) pps.scaling_lists.list4x4[0][i] = uint8_t(i);
  fillHevcIqMatrix(&matrix, sps, pps);
  EXPECT_EQ(matrix.ScalingList4x4[0][0], 0);
  // Raster 4 is x 0, y 1: the scan goes down before it goes right. With the two directions
  // swapped, this check and the next would trade values.
  EXPECT_EQ(matrix.ScalingList4x4[0][4], 1);
  EXPECT_EQ(matrix.ScalingList4x4[0][1], 2);
  EXPECT_EQ(matrix.ScalingList4x4[0][15], 15);
}

// One P slice carries a different non-zero value in each field under test, so a mix-up of index,
// component or list changes an expected number. The second half reuses the header to show both
// ways the gate can close.
TEST(HevcSliceWeightsTest, ChromaOffsetsAndGating) {
  H265Sps sps;
  sps.ChromaArrayType = 1;
  H265Pps pps;
  pps.weighted_pred_flag = true;
  H265SliceHeader header;
  header.slice_type = H265SliceHeader::kSliceTypeP;
  header.pred_weight_table.luma_log2_weight_denom = 6;
  // A negative offset checks that the sign survives the narrowing to eight bits.
  header.pred_weight_table.luma_offset_l0[0] = -3;
  header.pred_weight_table.delta_chroma_offset_l0[1][0] = 40;
  // Index 14 is the last slot, so a loop that stopped one short would leave these entries at 0.
  header.pred_weight_table.delta_luma_weight_l0[14] = 5;
  header.pred_weight_table.delta_chroma_offset_l0[14][1] = 30;
  header.pred_weight_table.delta_chroma_weight_l0[3][1] = -4;
  VASliceParameterBufferHEVC slice{};
  fillHevcSliceWeights(&slice, sps, pps, header);
  EXPECT_EQ(slice.luma_log2_weight_denom, 6);
  EXPECT_EQ(slice.luma_offset_l0[0], -3);
  EXPECT_EQ(slice.delta_luma_weight_l0[14], 5) << "the last of 15 entries";
  EXPECT_EQ(slice.ChromaOffsetL0[14][1], 30);
  EXPECT_EQ(slice.ChromaOffsetL0[0][0], 0) << "offset 0, weight 0, shift 6";
  // With weight delta 0 the prediction term is exactly 128 and cancels, so the coded delta comes
  // through as the offset: 128 + 40 - 128.
  EXPECT_EQ(slice.ChromaOffsetL0[1][0], 40);
  // Each chroma component's weight is its own: Cr's moves its offset to
  // 128 - (128 * 60 >> 6) = 8, Cb's stays.
  EXPECT_EQ(slice.delta_chroma_weight_l0[3][1], -4);
  EXPECT_EQ(slice.delta_chroma_weight_l0[3][0], 0);
  EXPECT_EQ(slice.ChromaOffsetL0[3][1], 8);
  EXPECT_EQ(slice.ChromaOffsetL0[3][0], 0);

  // Shared by both closed-gate cases. The header still has a luma denominator of 6, so a 0 read
  // back means the filler returned before its first write.
  VASliceParameterBufferHEVC untouched{};
  header.slice_type = H265SliceHeader::kSliceTypeB;  // weighted_bipred_flag is clear
  fillHevcSliceWeights(&untouched, sps, pps, header);
  EXPECT_EQ(untouched.luma_log2_weight_denom, 0);
  // A P slice follows weighted_pred_flag alone, whatever the bi-predictive flag.
  pps.weighted_pred_flag = false;
  pps.weighted_bipred_flag = true;
  header.slice_type = H265SliceHeader::kSliceTypeP;
  fillHevcSliceWeights(&untouched, sps, pps, header);
  EXPECT_EQ(untouched.luma_log2_weight_denom, 0);
}

// The chroma offset clipped to 8 bits at both ends, and the shift to 0..7.
TEST(HevcSliceWeightsTest, ChromaOffsetClipsAtBothEnds) {
  H265Sps sps;
  sps.ChromaArrayType = 1;
  H265Pps pps;
  pps.weighted_pred_flag = true;
  // Each row gives the luma denominator, the chroma denominator delta, the offset delta, the
  // weight delta and the expected offset. Rows with weight delta 0 sit on and just past the two
  // clip limits. The others pin the shift: 7 + 1 left at 8 would give 0 instead of -1, and 6 + 1
  // without the chroma delta would give -2. With shift 0, 128 - 128 * 2 lands exactly on -128.
  const struct {
    int lumaDenom;
    int chromaDenomDelta;
    int deltaOffset;
    int deltaWeight;
    int offset;
  } cases[] = {
      {6, 0, 127, 0, 127},   {6, 0, 128, 0, 127},   {6, 0, -128, 0, -128},
      {6, 0, -129, 0, -128}, {7, 0, 0, 1, -1},      {7, 1, 0, 1, -1},  // shift 8 taken as 7
      {0, 0, 0, 1, -128},    {6, 1, 0, 1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.lumaDenom << "+" << c.chromaDenomDelta << " " << c.deltaOffset << " "
                                    << c.deltaWeight);
    H265SliceHeader header;
    header.slice_type = H265SliceHeader::kSliceTypeP;
    header.pred_weight_table.luma_log2_weight_denom = c.lumaDenom;
    header.pred_weight_table.delta_chroma_log2_weight_denom = c.chromaDenomDelta;
    // Uses Cr, component 1, of the first entry; Cb stays at zero deltas.
    header.pred_weight_table.delta_chroma_offset_l0[0][1] = c.deltaOffset;
    header.pred_weight_table.delta_chroma_weight_l0[0][1] = c.deltaWeight;
    VASliceParameterBufferHEVC slice{};
    fillHevcSliceWeights(&slice, sps, pps, header);
    EXPECT_EQ(slice.ChromaOffsetL0[0][1], c.offset);
    // The denominator delta is written as coded even where the shift was clamped, as in the 7 + 1
    // row.
    EXPECT_EQ(slice.delta_chroma_log2_weight_denom, c.chromaDenomDelta);
  }
}

// List 1 is filled for a weighted B slice only; a monochrome stream carries
// no chroma denominator.
TEST(HevcSliceWeightsTest, SecondListOfBSlicesAndMonochromeDenominator) {
  H265Sps sps;
  // Monochrome holds back only the chroma denominator. Chroma weights and offsets are still
  // converted, which is why non-zero chroma values are expected below.
  sps.ChromaArrayType = 0;
  H265Pps pps;
  pps.weighted_pred_flag = true;
  // Both weighting flags are on, so the gate is open for both slice types and the type alone
  // decides whether list 1 is written.
  pps.weighted_bipred_flag = true;
  H265SliceHeader header;
  H265PredWeightTable& table = header.pred_weight_table;
  table.luma_log2_weight_denom = 6;
  // Not copied to the slice buffer in this test, yet it still counts towards the shift used for
  // the chroma offsets.
  table.delta_chroma_log2_weight_denom = 1;
  table.delta_luma_weight_l0[2] = 5;
  table.luma_offset_l0[2] = -7;
  table.delta_luma_weight_l1[14] = -9;
  table.luma_offset_l1[14] = 11;
  table.delta_chroma_weight_l1[14][1] = 3;
  table.delta_chroma_offset_l1[14][1] = 20;
  for (const uint32_t type : {H265SliceHeader::kSliceTypeB, H265SliceHeader::kSliceTypeP}) {
    SCOPED_TRACE(type);
    const bool b = type == H265SliceHeader::kSliceTypeB;
    header.slice_type = type;
    // A new zeroed buffer for each pass. The B slice runs first, and its list 1 values would
    // otherwise still be there when the P slice expects zeros.
    VASliceParameterBufferHEVC slice{};
    fillHevcSliceWeights(&slice, sps, pps, header);
    EXPECT_EQ(slice.luma_log2_weight_denom, 6);
    EXPECT_EQ(slice.delta_chroma_log2_weight_denom, 0);
    EXPECT_EQ(slice.delta_luma_weight_l0[2], 5);
    EXPECT_EQ(slice.luma_offset_l0[2], -7);
    // For a P slice the header still holds these list 1 values, so a 0 here shows that they were
    // left out and not merely absent.
    EXPECT_EQ(slice.delta_luma_weight_l1[14], b ? -9 : 0);
    EXPECT_EQ(slice.luma_offset_l1[14], b ? 11 : 0);
    EXPECT_EQ(slice.delta_chroma_weight_l1[14][1], b ? 3 : 0);
    // Shift 7 (6 + 1): 128 + 20 - ((128 * (128 + 3)) >> 7) = 17.
    EXPECT_EQ(slice.ChromaOffsetL1[14][1], b ? 17 : 0);
  }
}

}  // namespace
}  // namespace orvo::streamer
