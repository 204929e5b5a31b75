/*
 * Builds the VA-API sequence, picture and slice parameters for one frame and writes the matching
 * H.264 or H.265 headers bit by bit. A fill function comes first: it picks a level, zeroes the
 * structures and sets the fields this encoder uses. The packed header function then reads those
 * same structures back, so the driver and the bitstream describe the same stream. The stream
 * consists of IDR frames and P frames with a single reference. Parameter sets are written for IDR
 * frames only, while a slice header is written for every frame.
 */
#include "encoder/video/encoder_parameter_sets.h"

#include <algorithm>
#include <cstring>

#include "encoder/video/bit_writer.h"

namespace orvo::streamer {
namespace {

// One row of a level table. Size and rate count macroblocks for H.264 and luma samples for H.265.
// Rows must stay in rising order, because levelFor returns the first one that fits.
struct LevelLimit {
  uint8_t level;
  uint64_t maxSize;
  uint64_t maxRate;
};

// MaxFS and MaxMBPS; nothing below 3.1 and no 4.1 on purpose.
constexpr LevelLimit kH264Levels[] = {
    {31, 3600, 108000},   {40, 8192, 245760},    {42, 8704, 522240},    {50, 22080, 589824},    {51, 36864, 983040},
    {52, 36864, 2073600}, {60, 139264, 4177920}, {61, 139264, 8355840}, {62, 139264, 16711680},
};

// MaxLumaPs and MaxLumaSr, from level 4 up.
constexpr LevelLimit kH265Levels[] = {
    {120, 2228224, 66846720},   {123, 2228224, 133693440},   {150, 8912896, 267386880},   {153, 8912896, 534773760},
    {156, 8912896, 1069547520}, {180, 35651584, 1069547520}, {183, 35651584, 2139095040}, {186, 35651584, 4278190080},
};

// Returns the lowest listed level whose frame size and per-second rate both hold the stream. For
// H.264 at 1920x1080 and 60 fps, the size is 120 * 68 = 8160 macroblocks and the rate 489600:
// level 40 has room for the size but not the rate, so the result is 42. A frame rate of 0 counts
// as 1.
template <size_t N>
uint8_t levelFor(const LevelLimit (&table)[N], uint64_t size, uint32_t fps) {
  const uint64_t rate = size * std::max<uint64_t>(fps, 1);
  for (const auto& row : table) {
    if (row.maxSize >= size && row.maxRate >= rate) return row.level;
  }
  // 0 means that no row fits; the fill functions replace it with a fixed level.
  return 0;
}

// Number of 16-sample blocks needed to cover value, rounding up: 1080 gives 68.
uint32_t ceil16(uint32_t value) { return (value + 15) / 16; }

// Marks a reference slot as empty. Zeroed memory is not enough, since 0 is not the invalid surface
// id and zero flags do not say that the entry is unused.
void invalidateH264(VAPictureH264& picture) {
  picture.picture_id = VA_INVALID_SURFACE;
  picture.frame_idx = 0;
  picture.flags = VA_PICTURE_H264_INVALID;
  picture.TopFieldOrderCnt = 0;
  picture.BottomFieldOrderCnt = 0;
}

void invalidateH265(VAPictureHEVC& picture) {
  picture.picture_id = VA_INVALID_SURFACE;
  picture.pic_order_cnt = 0;
  picture.flags = VA_PICTURE_HEVC_INVALID;
}

// The four-byte Annex B start code that precedes each NAL unit written here.
void startCode(BitWriter& writer) { writer.putBytes({0x00, 0x00, 0x00, 0x01}); }

}  // namespace

uint8_t h264LevelFor(uint32_t width, uint32_t height, uint32_t fps) {
  return levelFor(kH264Levels, static_cast<uint64_t>(ceil16(width)) * ceil16(height), fps);
}

// Measures the padded picture in luma samples. 1920x1080 counts as 1920 * 1088 = 2088960, which at
// 30 fps gives a rate of 62668800 and so level 120; at 60 fps the rate doubles and level 123 is
// chosen.
uint8_t h265LevelFor(uint32_t width, uint32_t height, uint32_t fps) {
  return levelFor(kH265Levels, static_cast<uint64_t>(ceil16(width) * 16) * (ceil16(height) * 16), fps);
}

H264Parameters fillH264Parameters(const H264FillInput& in) {
  H264Parameters p;
  // The header writers also read fields that are not assigned below, such as the QP deltas and
  // parameter set ids, and rely on them being 0.
  std::memset(&p, 0, sizeof(p));
  const uint32_t widthMbs = ceil16(in.width);
  const uint32_t heightMbs = ceil16(in.height);

  auto& seq = p.sequence;
  const uint8_t level = h264LevelFor(in.width, in.height, in.fps);
  seq.level_idc = level != 0 ? level : 51;
  seq.intra_period = 16384;
  seq.intra_idr_period = 16384;
  seq.ip_period = 1;
  seq.bits_per_second = in.bitsPerSecond;
  // One reference frame is enough, because a P frame predicts only from the surface given in
  // referenceSurface.
  seq.max_num_ref_frames = 1;
  seq.picture_width_in_mbs = static_cast<uint16_t>(widthMbs);
  seq.picture_height_in_mbs = static_cast<uint16_t>(heightMbs);
  seq.seq_fields.bits.chroma_format_idc = 1;
  seq.seq_fields.bits.frame_mbs_only_flag = 1;
  seq.seq_fields.bits.direct_8x8_inference_flag = 1;
  // Both this field and the POC LSB get 12 + 4 = 16 bits, which fits the uint16_t casts below.
  // writeH264Slice takes its field widths from these two values, so SPS and slice header stay in
  // step.
  seq.seq_fields.bits.log2_max_frame_num_minus4 = 12;
  seq.seq_fields.bits.pic_order_cnt_type = 0;
  seq.seq_fields.bits.log2_max_pic_order_cnt_lsb_minus4 = 12;
  // Crop offsets count units of two luma samples, as 4:2:0 frame coding requires. A height of 1080
  // is coded as 1088 lines, so the bottom offset is (1088 - 1080) / 2 = 4.
  seq.frame_crop_right_offset = (16 * widthMbs - in.width) / 2;
  seq.frame_crop_bottom_offset = (16 * heightMbs - in.height) / 2;
  seq.frame_cropping_flag = seq.frame_crop_right_offset != 0 || seq.frame_crop_bottom_offset != 0;
  seq.vui_parameters_present_flag = 1;
  seq.vui_fields.bits.timing_info_present_flag = 1;
  seq.vui_fields.bits.fixed_frame_rate_flag = 1;
  seq.num_units_in_tick = 1;
  // H.264 timing counts two ticks per frame, so 60 fps needs a time scale of 120 with one unit per
  // tick.
  seq.time_scale = 2 * in.fps;

  auto& pic = p.picture;
  pic.CurrPic.picture_id = in.currentSurface;
  pic.CurrPic.frame_idx = static_cast<uint16_t>(in.frameIndex);
  pic.CurrPic.flags = VA_PICTURE_H264_SHORT_TERM_REFERENCE;
  // The order count advances by two per frame, one step for each field: frame 3 has POC 6. Its
  // 16-bit LSB in the slice therefore wraps at frame 32768, while frame_num wraps at 65536.
  pic.CurrPic.TopFieldOrderCnt = static_cast<int32_t>(2 * in.frameIndex);
  pic.CurrPic.BottomFieldOrderCnt = static_cast<int32_t>(2 * in.frameIndex);
  // All slots are emptied first; an IDR frame leaves them so, and a P frame then fills only slot
  // 0.
  for (auto& reference : pic.ReferenceFrames) invalidateH264(reference);
  if (!in.idr) {
    auto& reference = pic.ReferenceFrames[0];
    reference.picture_id = in.referenceSurface;
    reference.frame_idx = static_cast<uint16_t>(in.referenceIndex);
    reference.flags = VA_PICTURE_H264_SHORT_TERM_REFERENCE;
    reference.TopFieldOrderCnt = static_cast<int32_t>(2 * in.referenceIndex);
    reference.BottomFieldOrderCnt = static_cast<int32_t>(2 * in.referenceIndex);
  }
  pic.coded_buf = in.codedBuffer;
  pic.frame_num = static_cast<uint16_t>(in.frameIndex);
  pic.pic_init_qp = 26;
  pic.pic_fields.bits.idr_pic_flag = in.idr;
  pic.pic_fields.bits.reference_pic_flag = 1;
  pic.pic_fields.bits.entropy_coding_mode_flag = in.profile == 13 ? 0 : 1;
  pic.pic_fields.bits.deblocking_filter_control_present_flag = 1;

  auto& slice = p.slice;
  slice.num_macroblocks = widthMbs * heightMbs;
  slice.macroblock_info = VA_INVALID_ID;
  slice.slice_type = in.idr ? 2 : 0;
  slice.idr_pic_id = static_cast<uint16_t>(in.idrPicId);
  slice.pic_order_cnt_lsb = static_cast<uint16_t>(2 * in.frameIndex);
  for (auto& entry : slice.RefPicList0) invalidateH264(entry);
  for (auto& entry : slice.RefPicList1) invalidateH264(entry);
  // Copies the entry completed above, so the picture's reference list has to be filled before this
  // point.
  if (!in.idr) slice.RefPicList0[0] = pic.ReferenceFrames[0];
  return p;
}

H265Parameters fillH265Parameters(const H265FillInput& in) {
  H265Parameters p;
  std::memset(&p, 0, sizeof(p));
  // The coded size is padded to a multiple of 16, which suits minimum coding blocks of 8 or 16.
  // The true size is not kept in the structures, so writeH265PackedHeaders needs it passed in
  // again.
  const uint32_t width16 = ceil16(in.width) * 16;
  const uint32_t height16 = ceil16(in.height) * 16;
  const H265CodingBlocks& b = in.blocks;

  auto& seq = p.sequence;
  seq.general_profile_idc = 1;
  const uint8_t level = h265LevelFor(in.width, in.height, in.fps);
  seq.general_level_idc = level != 0 ? level : 153;
  seq.intra_period = 16384;
  seq.intra_idr_period = 16384;
  seq.ip_period = 1;
  seq.bits_per_second = in.bitsPerSecond;
  seq.pic_width_in_luma_samples = static_cast<uint16_t>(width16);
  seq.pic_height_in_luma_samples = static_cast<uint16_t>(height16);
  seq.seq_fields.bits.chroma_format_idc = 1;
  seq.seq_fields.bits.amp_enabled_flag = b.ampEnabled;
  seq.seq_fields.bits.sample_adaptive_offset_enabled_flag = b.saoEnabled;
  seq.seq_fields.bits.low_delay_seq = 1;
  // The block sizes come from the caller and are copied unchanged, because the SPS writer must
  // announce the same coding tools that the driver is told to use.
  seq.log2_min_luma_coding_block_size_minus3 = static_cast<uint8_t>(b.log2MinLumaCodingBlockSizeMinus3);
  seq.log2_diff_max_min_luma_coding_block_size = static_cast<uint8_t>(b.log2DiffMaxMinLumaCodingBlockSize);
  seq.log2_min_transform_block_size_minus2 = static_cast<uint8_t>(b.log2MinLumaTransformBlockSizeMinus2);
  seq.log2_diff_max_min_transform_block_size = static_cast<uint8_t>(b.log2DiffMaxMinLumaTransformBlockSize);
  seq.max_transform_hierarchy_depth_inter = static_cast<uint8_t>(b.maxTransformHierarchyDepthInter);
  seq.max_transform_hierarchy_depth_intra = static_cast<uint8_t>(b.maxTransformHierarchyDepthIntra);
  seq.vui_parameters_present_flag = 1;
  seq.vui_fields.bits.vui_timing_info_present_flag = 1;
  seq.vui_num_units_in_tick = 1;
  // Unlike H.264, H.265 counts one tick per picture, so the time scale is the plain frame rate.
  seq.vui_time_scale = in.fps;

  auto& pic = p.picture;
  pic.decoded_curr_pic.picture_id = in.currentSurface;
  pic.decoded_curr_pic.pic_order_cnt = in.pictureOrderCount;
  pic.decoded_curr_pic.flags = 0;
  for (auto& reference : pic.reference_frames) invalidateH265(reference);
  if (!in.idr) {
    pic.reference_frames[0].picture_id = in.referenceSurface;
    pic.reference_frames[0].pic_order_cnt = in.referencePoc;
    pic.reference_frames[0].flags = VA_PICTURE_HEVC_RPS_ST_CURR_BEFORE;
  }
  pic.coded_buf = in.codedBuffer;
  // Temporal motion vector prediction stays off, its flags being zeroed above, so no reference
  // serves as collocated picture.
  pic.collocated_ref_pic_index = 255;
  pic.pic_init_qp = 26;
  // 19 is an IDR picture and 1 a trailing picture that may be referenced. writeH265Slice uses this
  // type to decide which header fields exist.
  pic.nal_unit_type = in.idr ? 19 : 1;
  pic.pic_fields.bits.idr_pic_flag = in.idr;
  pic.pic_fields.bits.coding_type = in.idr ? 1 : 2;
  pic.pic_fields.bits.reference_pic_flag = 1;
  pic.pic_fields.bits.cu_qp_delta_enabled_flag = 1;

  auto& slice = p.slice;
  // The CTB size is the minimum coding block size times the depth range, in log2 form. With 0 and
  // 2 the sum is 5, so the CTB is 32 and 1920x1088 needs 60 * 34 = 2040 CTUs. Limiting the
  // exponent to 31 keeps the shift defined.
  const uint32_t ctbLog2 = b.log2MinLumaCodingBlockSizeMinus3 + b.log2DiffMaxMinLumaCodingBlockSize + 3;
  const uint32_t ctb = 1u << std::min<uint32_t>(ctbLog2, 31);
  slice.num_ctu_in_slice = ((width16 + ctb - 1) / ctb) * ((height16 + ctb - 1) / ctb);
  // In H.265, slice type 2 is I, 1 is P and 0 is B.
  slice.slice_type = in.idr ? 2 : 1;
  for (auto& entry : slice.ref_pic_list0) invalidateH265(entry);
  for (auto& entry : slice.ref_pic_list1) invalidateH265(entry);
  if (!in.idr) slice.ref_pic_list0[0] = pic.reference_frames[0];
  slice.max_num_merge_cand = 5;
  slice.slice_fields.bits.last_slice_of_pic_flag = 1;
  slice.slice_fields.bits.slice_sao_luma_flag = b.saoEnabled;
  slice.slice_fields.bits.slice_sao_chroma_flag = b.saoEnabled;
  return p;
}

// ---- H.264 packed headers ----

namespace {

std::vector<uint8_t> writeH264Sps(const VAEncSequenceParameterBufferH264& seq, int profile) {
  BitWriter w;
  startCode(w);
  // 0x67 is nal_ref_idc 3 with NAL type 7, a sequence parameter set.
  w.putBits(0x67, 8);
  const bool baseline = profile == 5 || profile == 13;
  const uint32_t profileIdc = baseline ? 66 : (profile == 6 ? 77 : 100);
  w.putBits(profileIdc, 8);
  w.putBit(baseline ? 1 : 0);  // constraint_set0_flag
  w.putBits(0, 7);             // constraint_set1..5 and the reserved bits
  w.putBits(seq.level_idc, 8);
  w.putUe(seq.seq_parameter_set_id);
  const auto& f = seq.seq_fields.bits;
  // These fields exist in the syntax only for the high profiles. With profile_idc 66 or 77 a
  // decoder would read them as the frame number and order count fields that follow.
  if (profileIdc == 100) {
    w.putUe(f.chroma_format_idc);
    w.putUe(seq.bit_depth_luma_minus8);
    w.putUe(seq.bit_depth_chroma_minus8);
    w.putBit(0);  // qpprime_y_zero_transform_bypass_flag
    w.putBit(f.seq_scaling_matrix_present_flag);
  }
  w.putUe(f.log2_max_frame_num_minus4);
  w.putUe(f.pic_order_cnt_type);
  if (f.pic_order_cnt_type == 0) {
    w.putUe(f.log2_max_pic_order_cnt_lsb_minus4);
  } else if (f.pic_order_cnt_type == 1) {
    w.putBit(f.delta_pic_order_always_zero_flag);
    w.putSe(seq.offset_for_non_ref_pic);
    w.putSe(seq.offset_for_top_to_bottom_field);
    w.putUe(seq.num_ref_frames_in_pic_order_cnt_cycle);
    for (int i = 0; i < seq.num_ref_frames_in_pic_order_cnt_cycle; ++i) w.putSe(seq.offset_for_ref_frame[i]);
  }
  w.putUe(seq.max_num_ref_frames);
  w.putBit(0);  // gaps_in_frame_num_value_allowed_flag
  // Dimensions must be at least one macroblock: 0 - 1u is 0xFFFFFFFF, for which putUe writes
  // nothing, and every later field would shift.
  w.putUe(seq.picture_width_in_mbs - 1u);
  w.putUe(seq.picture_height_in_mbs - 1u);
  w.putBit(f.frame_mbs_only_flag);
  if (!f.frame_mbs_only_flag) w.putBit(f.mb_adaptive_frame_field_flag);
  w.putBit(f.direct_8x8_inference_flag);
  w.putBit(seq.frame_cropping_flag);
  if (seq.frame_cropping_flag) {
    w.putUe(seq.frame_crop_left_offset);
    w.putUe(seq.frame_crop_right_offset);
    w.putUe(seq.frame_crop_top_offset);
    w.putUe(seq.frame_crop_bottom_offset);
  }
  w.putBit(seq.vui_parameters_present_flag);
  if (seq.vui_parameters_present_flag) {
    const auto& v = seq.vui_fields.bits;
    w.putBit(v.aspect_ratio_info_present_flag);
    if (v.aspect_ratio_info_present_flag) {
      w.putBits(seq.aspect_ratio_idc, 8);
      if (seq.aspect_ratio_idc == 255) {
        w.putBits(seq.sar_width, 16);
        w.putBits(seq.sar_height, 16);
      }
    }
    w.putBit(0);  // overscan_info_present_flag
    w.putBit(0);  // video_signal_type_present_flag
    w.putBit(0);  // chroma_loc_info_present_flag
    w.putBit(v.timing_info_present_flag);
    if (v.timing_info_present_flag) {
      w.putBits(seq.num_units_in_tick, 32);
      w.putBits(seq.time_scale, 32);
      w.putBit(v.fixed_frame_rate_flag);
    }
    w.putBit(0);  // nal_hrd_parameters_present_flag
    w.putBit(0);  // vcl_hrd_parameters_present_flag
    w.putBit(0);  // pic_struct_present_flag
    w.putBit(v.bitstream_restriction_flag);
  }
  w.putTrailingBits();
  return w.take();
}

std::vector<uint8_t> writeH264Pps(const VAEncPictureParameterBufferH264& pic) {
  BitWriter w;
  startCode(w);
  // 0x68 is nal_ref_idc 3 with NAL type 8, a picture parameter set.
  w.putBits(0x68, 8);
  const auto& f = pic.pic_fields.bits;
  w.putUe(pic.pic_parameter_set_id);
  w.putUe(pic.seq_parameter_set_id);
  w.putBit(f.entropy_coding_mode_flag);
  w.putBit(0);  // bottom_field_pic_order_in_frame_present_flag
  w.putUe(0);   // num_slice_groups_minus1
  w.putUe(pic.num_ref_idx_l0_active_minus1);
  w.putUe(pic.num_ref_idx_l1_active_minus1);
  w.putBit(f.weighted_pred_flag);
  w.putBits(f.weighted_bipred_idc, 2);
  // The syntax stores the initial QP relative to 26, so the filled value of 26 is written as 0 and
  // a slice's QP is 26 plus its slice_qp_delta.
  w.putSe(static_cast<int32_t>(pic.pic_init_qp) - 26);
  w.putSe(0);  // pic_init_qs_minus26
  w.putSe(pic.chroma_qp_index_offset);
  w.putBit(f.deblocking_filter_control_present_flag);
  w.putBit(f.constrained_intra_pred_flag);
  w.putBit(0);  // redundant_pic_cnt_present_flag
  // The PPS ends before the optional 8x8 transform fields. Decoders then take that transform as
  // off, which agrees with the zeroed flag from fillH264Parameters.
  w.putTrailingBits();
  return w.take();
}

std::vector<uint8_t> writeH264Slice(const H264Parameters& p) {
  const auto& seq = p.sequence;
  const auto& pic = p.picture;
  const auto& slice = p.slice;
  const bool idr = pic.pic_fields.bits.idr_pic_flag;
  BitWriter w;
  startCode(w);
  // 0x65 is an IDR slice (type 5, nal_ref_idc 3); 0x41 is a non-IDR slice (type 1, nal_ref_idc 2).
  // A non-zero nal_ref_idc marks the picture as a reference.
  w.putBits(idr ? 0x65 : 0x41, 8);
  w.putUe(slice.macroblock_address);
  w.putUe(slice.slice_type);
  w.putUe(slice.pic_parameter_set_id);
  // Fixed-width field: its length must equal the one announced in the SPS, here 16 bits, or the
  // decoder loses its place.
  w.putBits(pic.frame_num, seq.seq_fields.bits.log2_max_frame_num_minus4 + 4);
  if (idr) w.putUe(slice.idr_pic_id);
  if (seq.seq_fields.bits.pic_order_cnt_type == 0) {
    w.putBits(slice.pic_order_cnt_lsb, seq.seq_fields.bits.log2_max_pic_order_cnt_lsb_minus4 + 4);
  }
  // Types 2 and 7 both mean I; 7 also promises that all slices of the picture are I. Other types
  // are written with P syntax, with list 0 only.
  const bool intra = slice.slice_type == 2 || slice.slice_type == 7;
  if (!intra) {
    w.putBit(slice.num_ref_idx_active_override_flag);
    if (slice.num_ref_idx_active_override_flag) w.putUe(slice.num_ref_idx_l0_active_minus1);
    w.putBit(0);  // ref_pic_list_modification_flag_l0
  }
  if (pic.pic_fields.bits.reference_pic_flag) {
    if (idr) {
      w.putBit(0);  // no_output_of_prior_pics_flag
      w.putBit(0);  // long_term_reference_flag
    } else {
      // Without adaptive marking the decoder uses its sliding window, so with one reference frame
      // each new picture displaces the previous one.
      w.putBit(0);  // adaptive_ref_pic_marking_mode_flag
    }
  }
  if (pic.pic_fields.bits.entropy_coding_mode_flag && !intra) w.putUe(slice.cabac_init_idc);
  w.putSe(slice.slice_qp_delta);
  // Must follow the same flag that writeH264Pps wrote, since it tells the decoder whether these
  // fields are present. A filter idc of 1 turns deblocking off and leaves no offsets to send.
  if (pic.pic_fields.bits.deblocking_filter_control_present_flag) {
    w.putUe(slice.disable_deblocking_filter_idc);
    if (slice.disable_deblocking_filter_idc != 1) {
      w.putSe(slice.slice_alpha_c0_offset_div2);
      w.putSe(slice.slice_beta_offset_div2);
    }
  }
  w.putTrailingBits();
  return w.take();
}

}  // namespace

// On non-IDR frames sps and pps stay empty, and decoding relies on the sets sent with the last
// IDR. The returned bytes include start codes but no emulation prevention bytes.
H264PackedHeaders writeH264PackedHeaders(const H264Parameters& parameters, int profile) {
  H264PackedHeaders headers;
  if (parameters.picture.pic_fields.bits.idr_pic_flag) {
    headers.sps = writeH264Sps(parameters.sequence, profile);
    headers.pps = writeH264Pps(parameters.picture);
  }
  headers.slice = writeH264Slice(parameters);
  return headers;
}

// ---- H.265 packed headers ----

void writeProfileTierLevel(BitWriter& w, uint8_t profileIdc, bool tierFlag, uint8_t levelIdc) {
  // Writes a fixed 96 bits, shared by VPS and SPS so that both carry the same profile, tier and
  // level. A profile of 0 is treated as 1 (Main).
  const uint8_t profile = profileIdc == 0 ? 1 : profileIdc;
  w.putBits(0, 2);  // general_profile_space
  w.putBit(tierFlag);
  w.putBits(profile, 5);
  // Compatibility flags, one per profile. Main also sets flag 2, because a Main 10 decoder can
  // play Main streams; profile 2 sets only its own flag.
  for (int j = 0; j < 32; ++j) w.putBit(j == profile || (profile == 1 && j == 2) ? 1 : 0);
  w.putBit(1);  // general_progressive_source_flag
  w.putBit(0);  // general_interlaced_source_flag
  w.putBit(0);  // general_non_packed_constraint_flag
  w.putBit(1);  // general_frame_only_constraint_flag
  // Covers the 43 reserved bits and the single bit after them that precede the level.
  w.putBits(0, 44);
  w.putBits(levelIdc, 8);
}

namespace {

void nalHeader265(BitWriter& w, uint32_t nalUnitType) {
  startCode(w);
  // The six-bit type sits between the forbidden zero bit and the top bit of the layer id, hence
  // the shift: type 32 gives 0x40. The second byte means layer 0 and temporal id 0, stored plus
  // one.
  w.putBits(nalUnitType << 1, 8);
  w.putBits(0x01, 8);
}

std::vector<uint8_t> writeH265Vps(const VAEncSequenceParameterBufferHEVC& seq) {
  BitWriter w;
  nalHeader265(w, 32);
  w.putBits(0, 4);  // vps_video_parameter_set_id
  w.putBit(1);      // vps_base_layer_internal_flag
  w.putBit(1);      // vps_base_layer_available_flag
  w.putBits(0, 6);  // vps_max_layers_minus1
  w.putBits(0, 3);  // vps_max_sub_layers_minus1
  w.putBit(1);      // vps_temporal_id_nesting_flag
  // A reserved field that the standard fixes at all ones.
  w.putBits(0xFFFF, 16);
  writeProfileTierLevel(w, seq.general_profile_idc, seq.general_tier_flag, seq.general_level_idc);
  w.putBit(0);      // vps_sub_layer_ordering_info_present_flag
  // Two pictures, the current one and its reference, with no reordering. The SPS repeats these
  // three values and must agree with them.
  w.putUe(1);       // vps_max_dec_pic_buffering_minus1
  w.putUe(0);       // vps_max_num_reorder_pics
  w.putUe(0);       // vps_max_latency_increase_plus1
  w.putBits(0, 6);  // vps_max_layer_id
  w.putUe(0);       // vps_num_layer_sets_minus1
  w.putBit(0);      // vps_timing_info_present_flag
  w.putBit(0);      // vps_extension_flag
  w.putTrailingBits();
  return w.take();
}

std::vector<uint8_t> writeH265Sps(const VAEncSequenceParameterBufferHEVC& seq, uint32_t width, uint32_t height) {
  BitWriter w;
  nalHeader265(w, 33);
  const auto& f = seq.seq_fields.bits;
  w.putBits(0, 4);  // sps_video_parameter_set_id
  w.putBits(0, 3);  // sps_max_sub_layers_minus1
  w.putBit(1);      // sps_temporal_id_nesting_flag
  writeProfileTierLevel(w, seq.general_profile_idc, seq.general_tier_flag, seq.general_level_idc);
  w.putUe(0);  // sps_seq_parameter_set_id
  w.putUe(f.chroma_format_idc);
  if (f.chroma_format_idc == 3) w.putBit(f.separate_colour_plane_flag);
  w.putUe(seq.pic_width_in_luma_samples);
  w.putUe(seq.pic_height_in_luma_samples);
  // The window hides the padding and counts in chroma units of two luma samples. For 1366x768 the
  // coded width is 1376, so padRight is 10 and the right offset 5. The passed size must not exceed
  // the coded size, because the subtraction is unsigned.
  const uint32_t padRight = seq.pic_width_in_luma_samples - width;
  const uint32_t padBottom = seq.pic_height_in_luma_samples - height;
  const bool window = padRight >= 2 || padBottom >= 2;
  w.putBit(window);
  if (window) {
    w.putUe(0);
    w.putUe(padRight / 2);
    w.putUe(0);
    w.putUe(padBottom / 2);
  }
  w.putUe(f.bit_depth_luma_minus8);
  w.putUe(f.bit_depth_chroma_minus8);
  // writeH265Slice writes the POC LSB as exactly 8 bits, so the two have to change together.
  w.putUe(4);   // log2_max_pic_order_cnt_lsb_minus4: 8-bit POC LSB
  w.putBit(0);  // sps_sub_layer_ordering_info_present_flag
  w.putUe(1);   // sps_max_dec_pic_buffering_minus1
  w.putUe(0);   // sps_max_num_reorder_pics
  w.putUe(0);   // sps_max_latency_increase_plus1
  w.putUe(seq.log2_min_luma_coding_block_size_minus3);
  w.putUe(seq.log2_diff_max_min_luma_coding_block_size);
  w.putUe(seq.log2_min_transform_block_size_minus2);
  w.putUe(seq.log2_diff_max_min_transform_block_size);
  w.putUe(seq.max_transform_hierarchy_depth_inter);
  w.putUe(seq.max_transform_hierarchy_depth_intra);
  w.putBit(f.scaling_list_enabled_flag);
  if (f.scaling_list_enabled_flag) w.putBit(0);  // sps_scaling_list_data_present_flag: defaults
  w.putBit(f.amp_enabled_flag);
  w.putBit(f.sample_adaptive_offset_enabled_flag);
  w.putBit(f.pcm_enabled_flag);
  if (f.pcm_enabled_flag) {
    w.putBits(seq.pcm_sample_bit_depth_luma_minus1, 4);
    w.putBits(seq.pcm_sample_bit_depth_chroma_minus1, 4);
    w.putUe(seq.log2_min_pcm_luma_coding_block_size_minus3);
    w.putUe(seq.log2_max_pcm_luma_coding_block_size_minus3 - seq.log2_min_pcm_luma_coding_block_size_minus3);
    w.putBit(f.pcm_loop_filter_disabled_flag);
  }
  // No reference sets are stored here, which is why each non-IDR slice carries its own.
  w.putUe(0);   // num_short_term_ref_pic_sets
  w.putBit(0);  // long_term_ref_pics_present_flag
  w.putBit(f.sps_temporal_mvp_enabled_flag);
  w.putBit(f.strong_intra_smoothing_enabled_flag);
  w.putBit(seq.vui_parameters_present_flag);
  if (seq.vui_parameters_present_flag) {
    // Eight separate one-bit flags, all off. Turning one on means splitting this write, as its
    // data would follow it directly.
    w.putBits(0, 8);  // aspect ratio .. default display window flags
    w.putBit(seq.vui_fields.bits.vui_timing_info_present_flag);
    if (seq.vui_fields.bits.vui_timing_info_present_flag) {
      w.putBits(seq.vui_num_units_in_tick, 32);
      w.putBits(seq.vui_time_scale, 32);
      w.putBit(0);  // vui_poc_proportional_to_timing_flag
      w.putBit(0);  // vui_hrd_parameters_present_flag
    }
    w.putBit(0);  // bitstream_restriction_flag
  }
  w.putBit(0);  // sps_extension_present_flag
  w.putTrailingBits();
  return w.take();
}

std::vector<uint8_t> writeH265Pps(const VAEncPictureParameterBufferHEVC& pic) {
  // Several flags written as constant 0 here keep optional fields out of the slice header, among
  // them output_flag, cabac_init_flag, the chroma QP offsets and the deblocking override. Setting
  // one requires writing its field in writeH265Slice.
  BitWriter w;
  nalHeader265(w, 34);
  const auto& f = pic.pic_fields.bits;
  w.putUe(0);  // pps_pic_parameter_set_id
  w.putUe(0);  // pps_seq_parameter_set_id
  w.putBit(f.dependent_slice_segments_enabled_flag);
  w.putBit(0);      // output_flag_present_flag
  w.putBits(0, 3);  // num_extra_slice_header_bits
  w.putBit(f.sign_data_hiding_enabled_flag);
  w.putBit(0);  // cabac_init_present_flag
  w.putUe(pic.num_ref_idx_l0_default_active_minus1);
  w.putUe(pic.num_ref_idx_l1_default_active_minus1);
  w.putSe(static_cast<int32_t>(pic.pic_init_qp) - 26);
  w.putBit(f.constrained_intra_pred_flag);
  w.putBit(f.transform_skip_enabled_flag);
  w.putBit(f.cu_qp_delta_enabled_flag);
  if (f.cu_qp_delta_enabled_flag) w.putUe(pic.diff_cu_qp_delta_depth);
  w.putSe(pic.pps_cb_qp_offset);
  w.putSe(pic.pps_cr_qp_offset);
  w.putBit(0);  // pps_slice_chroma_qp_offsets_present_flag
  w.putBit(f.weighted_pred_flag);
  w.putBit(f.weighted_bipred_flag);
  w.putBit(f.transquant_bypass_enabled_flag);
  w.putBit(f.tiles_enabled_flag);
  w.putBit(f.entropy_coding_sync_enabled_flag);
  w.putBit(f.pps_loop_filter_across_slices_enabled_flag);
  w.putBit(0);  // deblocking_filter_control_present_flag
  w.putBit(f.scaling_list_data_present_flag);
  w.putBit(0);  // lists_modification_present_flag
  w.putUe(pic.log2_parallel_merge_level_minus2);
  w.putBit(0);  // slice_segment_header_extension_present_flag
  w.putBit(0);  // pps_extension_present_flag
  w.putTrailingBits();
  return w.take();
}

std::vector<uint8_t> writeH265Slice(const H265Parameters& p) {
  const auto& seq = p.sequence;
  const auto& pic = p.picture;
  const auto& slice = p.slice;
  const uint32_t type = pic.nal_unit_type;
  BitWriter w;
  nalHeader265(w, type);
  w.putBit(1);  // first_slice_segment_in_pic_flag
  // Types 16 to 23 are the random access pictures, which alone carry this flag.
  if (type >= 16 && type <= 23) w.putBit(pic.pic_fields.bits.no_output_of_prior_pics_flag);
  w.putUe(slice.slice_pic_parameter_set_id);
  w.putUe(slice.slice_type);
  // IDR types 19 and 20 have no order count or reference set in their header.
  if (type != 19 && type != 20) {
    const int32_t poc = pic.decoded_curr_pic.pic_order_cnt;
    w.putBits(static_cast<uint32_t>(poc) & 0xFF, 8);
    w.putBit(0);  // short_term_ref_pic_set_sps_flag: an explicit set follows
    // The set has index 0 because the SPS holds none, so no inter-set prediction flag comes before
    // this count.
    w.putUe(1);   // num_negative_pics
    w.putUe(0);   // num_positive_pics
    // Distance to the reference, stored minus one: POC 7 with reference 4 gives 2, and the
    // immediately preceding picture gives 0. A reference that is not earlier is clamped to 0.
    const int32_t delta = poc - pic.reference_frames[0].pic_order_cnt - 1;
    w.putUe(static_cast<uint32_t>(std::max(delta, 0)));
    w.putBit(1);  // used_by_curr_pic_s0_flag
    if (seq.seq_fields.bits.sps_temporal_mvp_enabled_flag) {
      w.putBit(slice.slice_fields.bits.slice_temporal_mvp_enabled_flag);
    }
  }
  if (seq.seq_fields.bits.sample_adaptive_offset_enabled_flag) {
    w.putBit(slice.slice_fields.bits.slice_sao_luma_flag);
    if (seq.seq_fields.bits.chroma_format_idc != 0) w.putBit(slice.slice_fields.bits.slice_sao_chroma_flag);
  }
  if (slice.slice_type == 0 || slice.slice_type == 1) {  // B or P
    w.putBit(slice.slice_fields.bits.num_ref_idx_active_override_flag);
    if (slice.slice_fields.bits.num_ref_idx_active_override_flag) {
      w.putUe(slice.num_ref_idx_l0_active_minus1);
      if (slice.slice_type == 0) w.putUe(slice.num_ref_idx_l1_active_minus1);
    }
    if (slice.slice_type == 0) w.putBit(slice.slice_fields.bits.mvd_l1_zero_flag);
    const uint32_t merge = slice.max_num_merge_cand;
    // Stored as five minus the candidate count, so the filled value of 5 is written as 0. A count
    // outside 1 to 5 is also written as 0, meaning five candidates.
    w.putUe(merge >= 1 && merge <= 5 ? 5 - merge : 0);
  }
  w.putSe(slice.slice_qp_delta);
  const auto& sf = slice.slice_fields.bits;
  if (pic.pic_fields.bits.pps_loop_filter_across_slices_enabled_flag &&
      (sf.slice_sao_luma_flag || sf.slice_sao_chroma_flag || !sf.slice_deblocking_filter_disabled_flag)) {
    w.putBit(sf.slice_loop_filter_across_slices_enabled_flag);
  }
  w.putTrailingBits();
  return w.take();
}

}  // namespace

// Takes the true picture size for the SPS conformance window. Only IDR frames get VPS, SPS and
// PPS; for other frames those vectors stay empty.
H265PackedHeaders writeH265PackedHeaders(const H265Parameters& parameters, uint32_t width, uint32_t height) {
  H265PackedHeaders headers;
  if (parameters.picture.pic_fields.bits.idr_pic_flag) {
    headers.vps = writeH265Vps(parameters.sequence);
    headers.sps = writeH265Sps(parameters.sequence, width, height);
    headers.pps = writeH265Pps(parameters.picture);
  }
  headers.slice = writeH265Slice(parameters);
  return headers;
}

}  // namespace orvo::streamer
