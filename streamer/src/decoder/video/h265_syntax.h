/*
 * Holds the plain data that passes from the H.265 parser to its consumers, such as the VA-API
 * buffer fillers. A slice header names its PPS by id, the PPS names its SPS and the SPS its VPS,
 * so reading a slice means following that chain. Coded values sit beside values derived from them,
 * and the derived ones are ordinary fields that nothing here recomputes when a coded field
 * changes. Arrays are held by value, so copying a record copies its tables; the raw NAL pointers
 * are the exception and stay valid only as long as the buffer behind them.
 */
#pragma once

// Records the H.265 parser fills: parameter sets, slice segment headers, SEI.
// Field names follow ITU-T H.265 (derived values carry the standard's
// variable names); the parser's own fields are camelCase.

#include <cstdint>

namespace orvo::streamer {

enum class H265ParseResult : int {
  Ok = 0,
  InvalidStream = 1,
  UnsupportedStream = 2,  // only an interlaced profile_tier_level
  MissingParamSet = 3,
  EndOfStream = 4,
};

// nalUnitType is a plain int because the six-bit code can hold values that have no enumerator
// here.
struct H265NalUnit {
  enum Type {
    TRAIL_N = 0,
    TRAIL_R = 1,
    TSA_N = 2,
    TSA_R = 3,
    STSA_N = 4,
    STSA_R = 5,
    RADL_N = 6,
    RADL_R = 7,
    RASL_N = 8,
    RASL_R = 9,
    // Up to this value the even codes are sub-layer non-reference pictures: no other picture of
    // the same temporal sub-layer refers to them.
    RSV_VCL_N14 = 14,
    // Codes 16 to 23 are the IRAP range, so random access points can be found with one range test
    // that also takes in the reserved codes.
    BLA_W_LP = 16,
    BLA_W_RADL = 17,
    BLA_N_LP = 18,
    IDR_W_RADL = 19,
    IDR_N_LP = 20,
    CRA_NUT = 21,
    RSV_IRAP_VCL23 = 23,
    VPS_NUT = 32,
    SPS_NUT = 33,
    PPS_NUT = 34,
    AUD_NUT = 35,
    EOS_NUT = 36,
    EOB_NUT = 37,
    FD_NUT = 38,
    PREFIX_SEI_NUT = 39,
    SUFFIX_SEI_NUT = 40,
  };

  const uint8_t* data = nullptr;  // the two-byte header, inside the caller's buffer
  int64_t size = 0;
  int nalUnitType = 0;
  int nuhLayerId = 0;
  // TemporalId is this value minus 1; the standard forbids 0 here.
  int nuhTemporalIdPlus1 = 0;
};

struct H265ProfileTierLevel {
  int general_profile_idc = 0;
  int general_level_idc = 0;
  uint32_t general_profile_compatibility_flags = 0;
  bool general_progressive_source_flag = false;
  bool general_interlaced_source_flag = false;
  bool general_non_packed_constraint_flag = false;
  bool general_frame_only_constraint_flag = false;
  bool general_one_picture_only_constraint_flag = false;
};

struct H265Vps {
  int vps_video_parameter_set_id = 0;
  bool vps_base_layer_internal_flag = false;
  bool vps_base_layer_available_flag = false;
  int vps_max_layers_minus1 = 0;
  int vps_max_sub_layers_minus1 = 0;
  bool vps_temporal_id_nesting_flag = false;
  H265ProfileTierLevel profile_tier_level;
  // Indexed by temporal sub-layer. The standard limits vps_max_sub_layers_minus1 to 6, hence seven
  // entries.
  int vps_max_dec_pic_buffering_minus1[7] = {};
  int vps_max_num_reorder_pics[7] = {};
  int vps_max_latency_increase_plus1[7] = {};
  int vps_max_layer_id = 0;
  int vps_num_layer_sets_minus1 = 0;
};

// The first index is matrixId: 0 to 2 intra, 3 to 5 inter, each in Y, Cb, Cr order. Coefficients
// stay in coded diagonal order, and consumers that want raster order must convert them. The 16x16
// and 32x32 matrices are coded as 64 values plus a separate DC value. The zero defaults are not a
// neutral matrix, since flat scaling is 16, so the lists must be filled before use.
struct H265ScalingLists {
  uint8_t dc16x16[6] = {};
  uint8_t dc32x32[6] = {};
  uint8_t list4x4[6][16] = {};
  uint8_t list8x8[6][64] = {};
  uint8_t list16x16[6][64] = {};
  uint8_t list32x32[6][64] = {};
};

// S0 holds pictures that precede the current one in output order, with negative deltas, and S1
// those that follow it. Deltas are relative to the current picture, not to the previous entry:
// coded steps of 1 and 2 give DeltaPocS0 of -1 and -3.
struct H265ShortTermRps {
  int NumNegativePics = 0;
  int NumPositivePics = 0;
  int DeltaPocS0[64] = {};
  int UsedByCurrPicS0[64] = {};
  int DeltaPocS1[64] = {};
  int UsedByCurrPicS1[64] = {};
  int NumDeltaPocs = 0;
  int NumDeltaPocsOfRefRpsIdx = 0;
};

struct H265VuiParams {
  int sar_width = 0;
  int sar_height = 0;
  bool video_full_range_flag = false;
  bool colour_description_present_flag = false;
  int colour_primaries = 0;
  int transfer_characteristics = 0;
  int matrix_coeffs = 0;
  int def_disp_win_left_offset = 0;
  int def_disp_win_right_offset = 0;
  int def_disp_win_top_offset = 0;
  int def_disp_win_bottom_offset = 0;
  bool bitstream_restriction_flag = false;
  int min_spatial_segmentation_idc = 0;
  int max_bytes_per_pic_denom = 0;
  int max_bits_per_min_cu_denom = 0;
  int log2_max_mv_length_horizontal = 0;
  int log2_max_mv_length_vertical = 0;
};

struct H265Sps {
  int sps_video_parameter_set_id = 0;
  int sps_max_sub_layers_minus1 = 0;
  bool sps_temporal_id_nesting_flag = false;
  H265ProfileTierLevel profile_tier_level;
  int sps_seq_parameter_set_id = 0;
  int chroma_format_idc = 0;
  // When set, the three colour planes are coded like monochrome pictures, so ChromaArrayType is 0
  // although chroma_format_idc is 3. Decoding decisions should test ChromaArrayType.
  bool separate_colour_plane_flag = false;
  int pic_width_in_luma_samples = 0;
  int pic_height_in_luma_samples = 0;
  // Cropping offsets count chroma units, not luma samples. With 4:2:0 a coded height of 1088 and a
  // bottom offset of 4 crop 4 * SubHeightC = 8 rows, leaving 1080.
  int conf_win_left_offset = 0;
  int conf_win_right_offset = 0;
  int conf_win_top_offset = 0;
  int conf_win_bottom_offset = 0;
  int bit_depth_luma_minus8 = 0;
  int bit_depth_chroma_minus8 = 0;
  int log2_max_pic_order_cnt_lsb_minus4 = 0;
  int sps_max_dec_pic_buffering_minus1[7] = {};
  int sps_max_num_reorder_pics[7] = {};
  // Stored plus 1 so that 0 can mean no latency limit.
  int sps_max_latency_increase_plus1[7] = {};
  int log2_min_luma_coding_block_size_minus3 = 0;
  int log2_diff_max_min_luma_coding_block_size = 0;
  int log2_min_luma_transform_block_size_minus2 = 0;
  int log2_diff_max_min_luma_transform_block_size = 0;
  int max_transform_hierarchy_depth_inter = 0;
  int max_transform_hierarchy_depth_intra = 0;
  bool scaling_list_enabled_flag = false;
  bool sps_scaling_list_data_present_flag = false;
  H265ScalingLists scaling_lists;
  bool amp_enabled_flag = false;
  bool sample_adaptive_offset_enabled_flag = false;
  bool pcm_enabled_flag = false;
  int pcm_sample_bit_depth_luma_minus1 = 0;
  int pcm_sample_bit_depth_chroma_minus1 = 0;
  int log2_min_pcm_luma_coding_block_size_minus3 = 0;
  int log2_diff_max_min_pcm_luma_coding_block_size = 0;
  bool pcm_loop_filter_disabled_flag = false;
  int num_short_term_ref_pic_sets = 0;
  // Holds only the sets coded in the SPS, at most 64 by the standard; a set coded in a slice goes
  // to H265SliceHeader::st_ref_pic_set.
  H265ShortTermRps st_ref_pic_set[64];
  bool long_term_ref_pics_present_flag = false;
  int num_long_term_ref_pics_sps = 0;
  uint32_t lt_ref_pic_poc_lsb_sps[32] = {};
  bool used_by_curr_pic_lt_sps_flag[32] = {};
  bool sps_temporal_mvp_enabled_flag = false;
  bool strong_intra_smoothing_enabled_flag = false;
  H265VuiParams vui;
  bool sps_extension_present_flag = false;
  bool sps_range_extension_flag = false;
  bool sps_multilayer_extension_flag = false;
  bool sps_3d_extension_flag = false;
  bool sps_scc_extension_flag = false;
  bool transform_skip_rotation_enabled_flag = false;
  bool transform_skip_context_enabled_flag = false;
  bool implicit_rdpcm_enabled_flag = false;
  bool explicit_rdpcm_enabled_flag = false;
  bool extended_precision_processing_flag = false;
  bool intra_smoothing_disabled_flag = false;
  bool high_precision_offsets_enabled_flag = false;
  bool persistent_rice_adaptation_enabled_flag = false;
  bool cabac_bypass_alignment_enabled_flag = false;

  // Derived.
  int ChromaArrayType = 0;
  // Both factors are 2 for 4:2:0, 2 and 1 for 4:2:2, and 1 and 1 for 4:4:4 and monochrome.
  int SubWidthC = 1;
  int SubHeightC = 1;
  int MaxDpbSize = 0;
  int BitDepthY = 8;
  int BitDepthC = 8;
  // 1 << (log2_max_pic_order_cnt_lsb_minus4 + 4), so a coded 0 gives 16 and a coded 4 gives 256.
  int MaxPicOrderCntLsb = 0;
  // Minimum coding block log2 plus the coded difference: 0 + 3 + 3 = 6 means 64x64 tree blocks.
  int CtbLog2SizeY = 0;
  // Rounded up, so a partial tree block at the edge counts: 1080 rows of 64 give 17, not 16.
  int PicWidthInCtbsY = 0;
  int PicHeightInCtbsY = 0;
  int PicSizeInCtbsY = 0;
  // 128 normally; with high_precision_offsets_enabled_flag it is 1 << (BitDepth - 1), which is 512
  // for 10-bit samples.
  int WpOffsetHalfRangeY = 0;
  int WpOffsetHalfRangeC = 0;
  // Reorder count plus sps_max_latency_increase_plus1 minus 1, so 2 and 3 give 4. It has meaning
  // only where the plus1 field is not 0.
  int SpsMaxLatencyPictures[7] = {};
};

struct H265Pps {
  int pps_pic_parameter_set_id = 0;
  int pps_seq_parameter_set_id = 0;
  bool dependent_slice_segments_enabled_flag = false;
  bool output_flag_present_flag = false;
  int num_extra_slice_header_bits = 0;
  bool sign_data_hiding_enabled_flag = false;
  bool cabac_init_present_flag = false;
  int num_ref_idx_l0_default_active_minus1 = 0;
  int num_ref_idx_l1_default_active_minus1 = 0;
  int init_qp_minus26 = 0;
  bool constrained_intra_pred_flag = false;
  bool transform_skip_enabled_flag = false;
  bool cu_qp_delta_enabled_flag = false;
  int diff_cu_qp_delta_depth = 0;
  int pps_cb_qp_offset = 0;
  int pps_cr_qp_offset = 0;
  bool pps_slice_chroma_qp_offsets_present_flag = false;
  bool weighted_pred_flag = false;
  bool weighted_bipred_flag = false;
  bool transquant_bypass_enabled_flag = false;
  bool tiles_enabled_flag = false;
  bool entropy_coding_sync_enabled_flag = false;
  int num_tile_columns_minus1 = 0;
  int num_tile_rows_minus1 = 0;
  // True is the standard's inferred value when tiles are off and the flag is not coded; the same
  // holds for loop_filter_across_tiles_enabled_flag.
  bool uniform_spacing_flag = true;
  // The standard allows 20 columns and 22 rows. The last of each is not coded, as it takes what is
  // left of the picture, so 19 and 21 entries are enough.
  int column_width_minus1[19] = {};
  int row_height_minus1[21] = {};
  bool loop_filter_across_tiles_enabled_flag = true;
  bool pps_loop_filter_across_slices_enabled_flag = false;
  bool deblocking_filter_control_present_flag = false;
  bool deblocking_filter_override_enabled_flag = false;
  bool pps_deblocking_filter_disabled_flag = false;
  int pps_beta_offset_div2 = 0;
  int pps_tc_offset_div2 = 0;
  // When set, this PPS's lists replace those of the SPS as a whole; fillHevcIqMatrix makes that
  // choice.
  bool pps_scaling_list_data_present_flag = false;
  H265ScalingLists scaling_lists;
  bool lists_modification_present_flag = false;
  int log2_parallel_merge_level_minus2 = 0;
  bool slice_segment_header_extension_present_flag = false;
  bool pps_extension_present_flag = false;
  bool pps_range_extension_flag = false;
  bool pps_multilayer_extension_flag = false;
  bool pps_3d_extension_flag = false;
  bool pps_scc_extension_flag = false;
  int log2_max_transform_skip_block_size_minus2 = 0;
  bool cross_component_prediction_enabled_flag = false;
  bool chroma_qp_offset_list_enabled_flag = false;
  int diff_cu_chroma_qp_offset_depth = 0;
  int chroma_qp_offset_list_len_minus1 = 0;
  int cb_qp_offset_list[6] = {};
  int cr_qp_offset_list[6] = {};
  int log2_sao_offset_scale_luma = 0;
  int log2_sao_offset_scale_chroma = 0;

  // 6 * bit_depth_luma_minus8, so 12 for 10-bit luma. The bit depth belongs to the SPS, which ties
  // the value to the SPS this PPS refers to.
  int QpBdOffsetY = 0;
};

// Weights are coded as differences from 1 << denominator: with a denominator of 6, a delta of -4
// means 60. Each list has 15 entries, and the second chroma index is 0 for Cb and 1 for Cr. Chroma
// offsets stay as coded deltas here, and fillHevcSliceWeights turns them into real offsets.
struct H265PredWeightTable {
  int luma_log2_weight_denom = 0;
  int delta_chroma_log2_weight_denom = 0;
  int ChromaLog2WeightDenom = 0;
  int delta_luma_weight_l0[15] = {};
  int luma_offset_l0[15] = {};
  int delta_chroma_weight_l0[15][2] = {};
  int delta_chroma_offset_l0[15][2] = {};
  int delta_luma_weight_l1[15] = {};
  int luma_offset_l1[15] = {};
  int delta_chroma_weight_l1[15][2] = {};
  int delta_chroma_offset_l1[15][2] = {};
};

struct H265SliceHeader {
  // B is 0, so a header whose slice_type has not been set yet answers true to isBSlice().
  enum Type { kSliceTypeB = 0, kSliceTypeP = 1, kSliceTypeI = 2 };
  bool isBSlice() const { return slice_type == kSliceTypeB; }
  bool isPSlice() const { return slice_type == kSliceTypeP; }
  bool isISlice() const { return slice_type == kSliceTypeI; }

  int nal_unit_type = 0;
  uint32_t nuh_layer_id = 0;
  const uint8_t* nalData = nullptr;
  int64_t nalSize = 0;
  int TemporalId = 0;
  int64_t headerBytes = 0;
  int64_t headerEmulationBytes = 0;
  bool irapPic = false;
  bool first_slice_segment_in_pic_flag = false;
  bool no_output_of_prior_pics_flag = false;
  int slice_pic_parameter_set_id = 0;
  // The field order below carries meaning: a new field that belongs to one segment goes above
  // slice_type, and one shared with dependent segments goes below it.
  bool dependent_slice_segment_flag = false;
  int slice_segment_address = 0;
  // Everything from here to the end is what a dependent slice segment
  // borrows from the previous segment.
  uint32_t slice_type = 0;
  bool pic_output_flag = true;
  uint32_t colour_plane_id = 0;
  int slice_pic_order_cnt_lsb = 0;
  bool short_term_ref_pic_set_sps_flag = false;
  H265ShortTermRps st_ref_pic_set;
  int short_term_ref_pic_set_idx = 0;
  int num_long_term_sps = 0;
  int num_long_term_pics = 0;
  // Entries chosen from the SPS candidates come first, num_long_term_sps of them, followed by
  // those coded in the slice itself.
  int PocLsbLt[32] = {};
  bool UsedByCurrPicLt[32] = {};
  bool delta_poc_msb_present_flag[32] = {};
  int DeltaPocMsbCycleLt[32] = {};
  bool slice_temporal_mvp_enabled_flag = false;
  bool slice_sao_luma_flag = false;
  bool slice_sao_chroma_flag = false;
  bool num_ref_idx_active_override_flag = false;
  int num_ref_idx_l0_active_minus1 = 0;
  int num_ref_idx_l1_active_minus1 = 0;
  bool ref_pic_list_modification_flag_l0 = false;
  int list_entry_l0[15] = {};
  bool ref_pic_list_modification_flag_l1 = false;
  int list_entry_l1[15] = {};
  bool mvd_l1_zero_flag = false;
  bool cabac_init_flag = false;
  bool collocated_from_l0_flag = true;
  int collocated_ref_idx = 0;
  H265PredWeightTable pred_weight_table;
  // The merge candidate limit is 5 minus this value, so 2 allows three candidates.
  int five_minus_max_num_merge_cand = 0;
  // The slice starts at QP 26 + init_qp_minus26 + slice_qp_delta, so the PPS is needed to make
  // sense of it.
  int slice_qp_delta = 0;
  int slice_cb_qp_offset = 0;
  int slice_cr_qp_offset = 0;
  bool slice_deblocking_filter_disabled_flag = false;
  int slice_beta_offset_div2 = 0;
  int slice_tc_offset_div2 = 0;
  bool slice_loop_filter_across_slices_enabled_flag = false;
  int CurrRpsIdx = 0;
  int NumPicTotalCurr = 0;
  uint32_t stRpsBits = 0;
};

// payloadType tells which nested record is meaningful. They are separate members, not a union, so
// the others simply keep their defaults.
struct H265SeiMessage {
  enum Type { kMasteringDisplayInfo = 137, kContentLightLevelInfo = 144, kAlphaChannelInfo = 165 };
  int payloadType = 0;
  int payloadSize = 0;
  struct MasteringDisplayInfo {
    uint16_t display_primaries[3][2] = {};  // [i][0] x, [i][1] y, coded order
    uint16_t white_point_x = 0;
    uint16_t white_point_y = 0;
    // In units of 0.0001 cd/m2: 10000000 stands for 1000 cd/m2.
    uint32_t max_display_mastering_luminance = 0;
    uint32_t min_display_mastering_luminance = 0;
  } mastering_display_info;
  struct ContentLightLevelInfo {
    uint16_t max_content_light_level = 0;
    uint16_t max_pic_average_light_level = 0;
  } content_light_level_info;
  struct AlphaChannelInfo {
    // When set, the remaining alpha fields are not coded, so they carry no information.
    bool alpha_channel_cancel_flag = false;
    int alpha_channel_use_idc = 0;
    int alpha_channel_bit_depth_minus8 = 0;
    int alpha_transparent_value = 0;
    int alpha_opaque_value = 0;
    bool alpha_channel_incr_flag = false;
    bool alpha_channel_clip_flag = false;
    bool alpha_channel_clip_type_flag = false;
  } alpha_channel_info;
};

}  // namespace orvo::streamer
