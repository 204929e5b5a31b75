/*
 * Holds decoded H.264 syntax elements as plain records with little behaviour of their own. A slice
 * header names its PPS through pic_parameter_set_id and the PPS names its SPS through
 * seq_parameter_set_id, so a slice is read by following those ids. Plain members start at 0, false
 * or null, so an element absent from the stream reads that way unless an inferred value is stored.
 * NAL units and slice headers carry raw pointers that own nothing, so the stream buffer must
 * outlive them.
 */
#pragma once

// Records the H.264 parser fills: parameter sets, slice headers, SEI.
// Field names follow ITU-T H.264; the parser's own fields are camelCase.

#include <cstdint>
#include <optional>

#include "base/video_color_space.h"

namespace orvo::streamer {

// H264_TRY_RESULT passes a value other than Ok on unchanged, while H264_TRY turns a false step
// into InvalidStream. A step that can report UnsupportedStream therefore needs the former.
enum class H264ParseResult : int {
  Ok = 0,
  InvalidStream = 1,      // breaks the syntax or a limit the parser enforces
  UnsupportedStream = 2,  // valid, but outside what the decoders handle
  EndOfStream = 3,        // no further NAL unit (advanceToNextNalUnit only)
};

// A view of one unit; copying it copies the pointer, not the bytes. nal_unit_type is a plain int,
// so a value without an enumerator, such as 16, can still be held and compared.
struct H264NalUnit {
  enum Type {
    kUnspecified = 0,
    kNonIdrSlice = 1,
    kSliceDataA = 2,
    kSliceDataB = 3,
    kSliceDataC = 4,
    kIdrSlice = 5,
    kSei = 6,
    kSps = 7,
    kPps = 8,
    kAud = 9,
    kEndOfSequence = 10,
    kEndOfStream = 11,
    kFiller = 12,
    kSpsExtension = 13,
    kPrefix = 14,
    kSubsetSps = 15,
    kCodedSliceAux = 19,
    kCodedSliceExtension = 20,
  };

  const uint8_t* data = nullptr;  // the header byte, inside the caller's buffer
  int64_t size = 0;               // stored bytes up to the next start code
  int nal_ref_idc = 0;
  int nal_unit_type = 0;
};

// Coded size in luma samples.
struct CodedSize {
  int32_t width = 0;
  int32_t height = 0;
};

struct H264Sps {
  // Coded size; none (after an error log) when it overflows.
  std::optional<CodedSize> codedSize() const;
  // The frame cropping rectangle; none (after an error log) when invalid.
  std::optional<VisibleRect> visibleRect() const;

  int profile_idc = 0;
  bool constraint_set0_flag = false;
  bool constraint_set1_flag = false;
  bool constraint_set2_flag = false;
  bool constraint_set3_flag = false;
  bool constraint_set4_flag = false;
  bool constraint_set5_flag = false;
  int level_idc = 0;
  int seq_parameter_set_id = 0;

  // 0 means monochrome. H.264 infers 1 (4:2:0) for profiles that do not code this element, so that
  // case has to be stored explicitly.
  int chroma_format_idc = 0;
  bool separate_colour_plane_flag = false;
  int bit_depth_luma_minus8 = 0;
  int bit_depth_chroma_minus8 = 0;
  bool qpprime_y_zero_transform_bypass_flag = false;
  bool seq_scaling_matrix_present_flag = false;
  uint8_t scaling_list_4x4[6][16] = {};
  uint8_t scaling_list_8x8[6][64] = {};

  int log2_max_frame_num_minus4 = 0;
  int pic_order_cnt_type = 0;
  // Stored as coded: 2 stands for 6 bits, so the order count LSB wraps at 64.
  int log2_max_pic_order_cnt_lsb_minus4 = 0;
  bool delta_pic_order_always_zero_flag = false;
  int offset_for_non_ref_pic = 0;
  int offset_for_top_to_bottom_field = 0;
  int num_ref_frames_in_pic_order_cnt_cycle = 0;
  int expected_delta_per_pic_order_cnt_cycle = 0;
  int offset_for_ref_frame[255] = {};
  int max_num_ref_frames = 0;
  bool gaps_in_frame_num_value_allowed_flag = false;
  int pic_width_in_mbs_minus1 = 0;
  // A map unit is one macroblock row when frame_mbs_only_flag is set and two otherwise. 1088 lines
  // are thus coded as 67 in the first case and 33 in the second.
  int pic_height_in_map_units_minus1 = 0;
  bool frame_mbs_only_flag = false;
  bool mb_adaptive_frame_field_flag = false;
  bool direct_8x8_inference_flag = false;
  bool frame_cropping_flag = false;
  // The four offsets count crop units, not luma samples. In a 4:2:0 frame-only stream a unit is 2
  // samples, so a bottom offset of 4 cuts 1088 lines to 1080.
  int frame_crop_left_offset = 0;
  int frame_crop_right_offset = 0;
  int frame_crop_top_offset = 0;
  int frame_crop_bottom_offset = 0;

  bool vui_parameters_present_flag = false;
  // Both parts stay 0 when the stream gives no ratio; test them before dividing.
  int sar_width = 0;
  int sar_height = 0;
  bool bitstream_restriction_flag = false;
  int max_num_reorder_frames = 0;
  int max_dec_frame_buffering = 0;
  bool video_signal_type_present_flag = false;
  int video_format = 0;
  bool video_full_range_flag = false;
  bool colour_description_present_flag = false;
  int colour_primaries = 0;
  int transfer_characteristics = 0;
  int matrix_coefficients = 0;

  // Equals chroma_format_idc, except that separately coded colour planes make it 0.
  int chroma_array_type = 0;
};

struct H264Pps {
  int pic_parameter_set_id = 0;
  int seq_parameter_set_id = 0;
  bool entropy_coding_mode_flag = false;
  bool bottom_field_pic_order_in_frame_present_flag = false;
  int num_slice_groups_minus1 = 0;
  int num_ref_idx_l0_default_active_minus1 = 0;
  int num_ref_idx_l1_default_active_minus1 = 0;
  bool weighted_pred_flag = false;
  int weighted_bipred_idc = 0;
  // The slice QP is 26 plus this plus slice_qp_delta: -3 and 5 give 28.
  int pic_init_qp_minus26 = 0;
  int pic_init_qs_minus26 = 0;
  int chroma_qp_index_offset = 0;
  bool deblocking_filter_control_present_flag = false;
  bool constrained_intra_pred_flag = false;
  bool redundant_pic_cnt_present_flag = false;
  bool transform_8x8_mode_flag = false;
  bool pic_scaling_matrix_present_flag = false;
  uint8_t scaling_list_4x4[6][16] = {};
  uint8_t scaling_list_8x8[6][64] = {};
  int second_chroma_qp_index_offset = 0;
};

// The idc selects the union member: 0 and 1 use abs_diff_pic_num_minus1, 2 uses long_term_pic_num,
// and 3 ends the list.
struct H264RefPicListModification {
  int modification_of_pic_nums_idc = 0;
  union {
    int abs_diff_pic_num_minus1;
    int long_term_pic_num;
  };
};

struct H264WeightingFactors {
  bool luma_weight_flag = false;
  bool chroma_weight_flag = false;
  int luma_weight[32] = {};
  int luma_offset[32] = {};
  // The first index is the reference index; the second is 0 for Cb and 1 for Cr.
  int chroma_weight[32][2] = {};
  int chroma_offset[32][2] = {};
};

// Which operands count depends on the operation, and operation 0 ends the list.
struct H264MemMgmtOp {
  int memory_management_control_operation = 0;
  int difference_of_pic_nums_minus1 = 0;
  int long_term_pic_num = 0;
  int long_term_frame_idx = 0;
  int max_long_term_frame_idx_plus1 = 0;
};

struct H264SliceHeader {
  enum Type { kPSlice = 0, kBSlice = 1, kISlice = 2, kSPSlice = 3, kSISlice = 4 };
  static constexpr int kRefListSize = 32;
  static constexpr int kRefListModSize = kRefListSize;

  bool isPSlice() const { return slice_type % 5 == kPSlice; }
  bool isBSlice() const { return slice_type % 5 == kBSlice; }
  bool isISlice() const { return slice_type % 5 == kISlice; }
  bool isSPSlice() const { return slice_type % 5 == kSPSlice; }
  bool isSISlice() const { return slice_type % 5 == kSISlice; }

  bool idr_pic_flag = false;
  int nal_ref_idc = 0;
  const uint8_t* nalu_data = nullptr;
  int64_t nalu_size = 0;
  uint64_t header_bit_size = 0;

  int first_mb_in_slice = 0;
  int slice_type = 0;
  int pic_parameter_set_id = 0;
  int frame_num = 0;
  bool field_pic_flag = false;
  int idr_pic_id = 0;
  int pic_order_cnt_lsb = 0;
  int delta_pic_order_cnt_bottom = 0;
  int delta_pic_order_cnt[2] = {};
  int redundant_pic_cnt = 0;
  bool direct_spatial_mv_pred_flag = false;
  bool num_ref_idx_active_override_flag = false;
  int num_ref_idx_l0_active_minus1 = 0;
  int num_ref_idx_l1_active_minus1 = 0;
  bool ref_pic_list_modification_flag_l0 = false;
  bool ref_pic_list_modification_flag_l1 = false;
  H264RefPicListModification ref_pic_list_modifications_l0[kRefListModSize] = {};
  H264RefPicListModification ref_pic_list_modifications_l1[kRefListModSize] = {};
  int luma_log2_weight_denom = 0;
  int chroma_log2_weight_denom = 0;
  H264WeightingFactors pred_weight_l0;
  H264WeightingFactors pred_weight_l1;
  bool no_output_of_prior_pics_flag = false;
  bool long_term_reference_flag = false;
  bool adaptive_ref_pic_marking_mode_flag = false;
  H264MemMgmtOp ref_pic_marking[kRefListSize] = {};
  int cabac_init_idc = 0;
  int slice_qp_delta = 0;
  bool sp_for_switch_flag = false;
  int slice_qs_delta = 0;
  int disable_deblocking_filter_idc = 0;
  int slice_alpha_c0_offset_div2 = 0;
  int slice_beta_offset_div2 = 0;
};

// payloadType tells which nested record is meaningful; the others keep their zeros.
struct H264SeiMessage {
  enum Type { kRecoveryPoint = 6, kMasteringDisplayInfo = 137, kContentLightLevelInfo = 144 };
  int payloadType = 0;
  int payloadSize = 0;
  struct RecoveryPoint {
    int recovery_frame_cnt = 0;
    bool exact_match_flag = false;
    bool broken_link_flag = false;
    int changing_slice_group_idc = 0;
  } recovery_point;
  struct MasteringDisplayInfo {
    uint16_t display_primaries[3][2] = {};  // [i][0] x, [i][1] y, coded order
    uint16_t white_point_x = 0;
    uint16_t white_point_y = 0;
    // Coded in steps of 0.0001 cd/m2, so 10000000 is 1000 cd/m2.
    uint32_t max_display_mastering_luminance = 0;
    uint32_t min_display_mastering_luminance = 0;
  } mastering_display_info;
  struct ContentLightLevelInfo {
    uint16_t max_content_light_level = 0;
    uint16_t max_pic_average_light_level = 0;
  } content_light_level_info;
};

}  // namespace orvo::streamer
