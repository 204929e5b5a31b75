// SPS and PPS parsing of H264Parser.

#include <cstring>

#include "base/streamer_log_manager.h"
#include "decoder/video/h264_parser.h"
#include "decoder/video/h264_stream_errors.h"

namespace orvo::streamer {

using namespace h264_errors;

namespace {

// Default scaling lists in coded (zig-zag) order.
constexpr uint8_t kDefault4x4Intra[16] = {6, 13, 13, 20, 20, 20, 28, 28, 28, 28, 32, 32, 32, 37, 37, 42};
constexpr uint8_t kDefault4x4Inter[16] = {10, 14, 14, 20, 20, 20, 24, 24, 24, 24, 27, 27, 27, 30, 30, 34};
constexpr uint8_t kDefault8x8Intra[64] = {6,  10, 10, 13, 11, 13, 16, 16, 16, 16, 18, 18, 18, 18, 18, 23,
                                          23, 23, 23, 23, 23, 25, 25, 25, 25, 25, 25, 25, 27, 27, 27, 27,
                                          27, 27, 27, 27, 29, 29, 29, 29, 29, 29, 29, 31, 31, 31, 31, 31,
                                          31, 33, 33, 33, 33, 33, 36, 36, 36, 36, 38, 38, 38, 40, 40, 42};
constexpr uint8_t kDefault8x8Inter[64] = {9,  13, 13, 15, 13, 15, 17, 17, 17, 17, 19, 19, 19, 19, 19, 21,
                                          21, 21, 21, 21, 21, 22, 22, 22, 22, 22, 22, 22, 24, 24, 24, 24,
                                          24, 24, 24, 24, 25, 25, 25, 25, 25, 25, 25, 27, 27, 27, 27, 27,
                                          27, 28, 28, 28, 28, 28, 30, 30, 30, 30, 32, 32, 32, 33, 33, 35};

// Sample aspect ratios of aspect_ratio_idc 0 to 16.
constexpr int kTableSarWidth[17] = {0, 1, 12, 10, 16, 40, 24, 20, 32, 80, 18, 15, 64, 160, 4, 3, 2};
// Read with the same index in kTableSarWidth: idc 4 gives 16:11. Entry 0 is 0:0, the standard's
// unspecified ratio.
constexpr int kTableSarHeight[17] = {0, 1, 11, 11, 11, 33, 11, 11, 11, 33, 11, 11, 33, 99, 3, 2, 1};

// The aspect_ratio_idc that lies outside the table and means that width and height follow as two
// 16-bit fields.
constexpr int kExtendedSar = 255;

// Decides whether parseSps reads the chroma format, bit depth and scaling matrix fields. They have
// no presence flag of their own, so a wrong answer here would misread every field after them.
bool profileHasChromaInfo(int profileIdc) {
  switch (profileIdc) {
    case 100:
    case 110:
    case 122:
    case 244:
    case 44:
    case 83:
    case 86:
    case 118:
    case 128:
      return true;
    default:
      return false;
  }
}

// Gives every entry 16, the neutral weight of the standard's flat lists, for an SPS that sends no
// matrix. memset is enough because each entry is one byte.
void fillFlat(H264Sps* sps) {
  std::memset(sps->scaling_list_4x4, 16, sizeof(sps->scaling_list_4x4));
  std::memset(sps->scaling_list_8x8, 16, sizeof(sps->scaling_list_8x8));
}

}  // namespace

// Decodes one list of delta-coded scales into list, in coded order. When useDefault comes back
// true, list has not been written and the caller must copy the default list itself.
H264ParseResult H264Parser::parseScalingList(int size, uint8_t* list, bool* useDefault) {
  int lastScale = 8;
  int nextScale = 8;
  *useDefault = false;
  for (int j = 0; j < size; ++j) {
    if (nextScale != 0) {
      int deltaScale = 0;
      H264_TRY(readSeOrLog(&deltaScale));
      H264_TRY(checkRangeOrLog(deltaScale, -128, 127));
      // Adding 256 keeps the sum non-negative, since lastScale is at least 1 and deltaScale at
      // least -128. From 8, a delta of -8 gives 256 % 256 = 0.
      nextScale = (lastScale + deltaScale + 256) % 256;
      // A zero scale has two meanings. On the first entry it asks for the default list; on a later
      // one it ends the coded deltas, and the rest repeat the last scale without reading more
      // bits. Deltas 4 and -12 give 12, then 0, so all 16 entries become 12.
      if (j == 0 && nextScale == 0) {
        *useDefault = true;
        return H264ParseResult::Ok;
      }
    }
    // A stored entry is never 0: a zero nextScale is replaced by lastScale, which starts at 8 and
    // afterwards holds the previous entry.
    list[j] = static_cast<uint8_t>(nextScale == 0 ? lastScale : nextScale);
    lastScale = list[j];
  }
  return H264ParseResult::Ok;
}

// Fills the SPS lists in index order, because an absent list copies one filled earlier. Lists 0 to
// 2 of the 4x4 set are intra and 3 to 5 inter. chroma_format_idc must already be set, as it
// decides how many 8x8 lists the stream carries.
H264ParseResult H264Parser::parseSpsScalingLists(H264Sps* sps) {
  for (int i = 0; i < 6; ++i) {
    bool present = false;
    H264_TRY(readFlagOrLog(&present));
    if (present) {
      bool useDefault = false;
      H264_TRY_RESULT(parseScalingList(16, sps->scaling_list_4x4[i], &useDefault));
      if (useDefault) {
        std::memcpy(sps->scaling_list_4x4[i], i < 3 ? kDefault4x4Intra : kDefault4x4Inter, 16);
      }
    } else if (i == 0 || i == 3) {
      std::memcpy(sps->scaling_list_4x4[i], i == 0 ? kDefault4x4Intra : kDefault4x4Inter, 16);
    } else {
      // Only the first list of each kind falls back to a default, so this copy never crosses from
      // intra to inter: list 2 takes list 1, but list 3 never takes list 2.
      std::memcpy(sps->scaling_list_4x4[i], sps->scaling_list_4x4[i - 1], 16);
    }
  }
  // Only 4:4:4 sends separate 8x8 lists for Cb and Cr. For other formats two flags are coded, and
  // reading six would consume the fields that follow.
  const int count8x8 = sps->chroma_format_idc == 3 ? 6 : 2;
  for (int i = 0; i < count8x8; ++i) {
    bool present = false;
    H264_TRY(readFlagOrLog(&present));
    if (present) {
      bool useDefault = false;
      H264_TRY_RESULT(parseScalingList(64, sps->scaling_list_8x8[i], &useDefault));
      if (useDefault) {
        std::memcpy(sps->scaling_list_8x8[i], i % 2 == 0 ? kDefault8x8Intra : kDefault8x8Inter, 64);
      }
    } else if (i < 2) {
      std::memcpy(sps->scaling_list_8x8[i], i == 0 ? kDefault8x8Intra : kDefault8x8Inter, 64);
    } else {
      // The 8x8 lists alternate intra and inter, so the previous list of the same kind is two
      // back: list 4 copies list 2.
      std::memcpy(sps->scaling_list_8x8[i], sps->scaling_list_8x8[i - 2], 64);
    }
  }
  return H264ParseResult::Ok;
}

// Works like parseSpsScalingLists, except that the first list of each kind may fall back to the
// SPS. Both transform_8x8_mode_flag and the SPS's chroma_format_idc shape the syntax, so they must
// be known before the call.
H264ParseResult H264Parser::parsePpsScalingLists(const H264Sps& sps, H264Pps* pps) {
  // Fall-back rule B applies when the SPS sent a matrix: absent first lists inherit from it.
  // Otherwise rule A takes the default lists, not the flat 16s that parseSps stored in the SPS.
  const bool ruleB = sps.seq_scaling_matrix_present_flag;
  for (int i = 0; i < 6; ++i) {
    bool present = false;
    H264_TRY(readFlagOrLog(&present));
    if (present) {
      bool useDefault = false;
      H264_TRY_RESULT(parseScalingList(16, pps->scaling_list_4x4[i], &useDefault));
      if (useDefault) {
        std::memcpy(pps->scaling_list_4x4[i], i <= 2 ? kDefault4x4Intra : kDefault4x4Inter, 16);
      }
    } else if (i == 0 || i == 3) {
      if (ruleB) {
        std::memcpy(pps->scaling_list_4x4[i], sps.scaling_list_4x4[i], 16);
      } else {
        std::memcpy(pps->scaling_list_4x4[i], i == 0 ? kDefault4x4Intra : kDefault4x4Inter, 16);
      }
    } else {
      // Copies from the PPS's own previous list, even under rule B. If list 0 is sent and list 1
      // is absent, list 1 follows the PPS's list 0 and not the SPS's list 1.
      std::memcpy(pps->scaling_list_4x4[i], pps->scaling_list_4x4[i - 1], 16);
    }
  }
  // Without the 8x8 transform no 8x8 presence flags are coded. Reading on would take bits of
  // second_chroma_qp_index_offset for them.
  if (!pps->transform_8x8_mode_flag) {
    return H264ParseResult::Ok;
  }
  const int count8x8 = sps.chroma_format_idc == 3 ? 6 : 2;
  for (int i = 0; i < count8x8; ++i) {
    bool present = false;
    H264_TRY(readFlagOrLog(&present));
    if (present) {
      bool useDefault = false;
      H264_TRY_RESULT(parseScalingList(64, pps->scaling_list_8x8[i], &useDefault));
      if (useDefault) {
        std::memcpy(pps->scaling_list_8x8[i], i % 2 == 0 ? kDefault8x8Intra : kDefault8x8Inter, 64);
      }
    } else if (i < 2) {
      if (ruleB) {
        std::memcpy(pps->scaling_list_8x8[i], sps.scaling_list_8x8[i], 64);
      } else {
        std::memcpy(pps->scaling_list_8x8[i], i == 0 ? kDefault8x8Intra : kDefault8x8Inter, 64);
      }
    } else {
      std::memcpy(pps->scaling_list_8x8[i], pps->scaling_list_8x8[i - 2], 64);
    }
  }
  return H264ParseResult::Ok;
}

// Steps over one HRD block. Its values are dropped, but each field has to be read at its exact
// length so that the VUI fields behind it line up. The caller needs present to know whether
// low_delay_hrd_flag follows.
H264ParseResult H264Parser::parseHrdParameters(bool* present) {
  H264_TRY(readFlagOrLog(present));
  if (!*present) {
    return H264ParseResult::Ok;
  }
  int cpbCntMinus1 = 0;
  H264_TRY(readUeOrLog(&cpbCntMinus1));
  // Bounds the loop below to 32 entries, whatever count the stream claims.
  H264_TRY(checkRangeOrLog(cpbCntMinus1, 0, 31));
  int skipped = 0;
  H264_TRY(readBitsOrLog(8, &skipped));  // bit_rate_scale, cpb_size_scale
  for (int i = 0; i <= cpbCntMinus1; ++i) {
    H264_TRY(readUeOrLog(&skipped));       // bit_rate_value_minus1
    H264_TRY(readUeOrLog(&skipped));       // cpb_size_value_minus1
    H264_TRY(readBitsOrLog(1, &skipped));  // cbr_flag
  }
  // initial_cpb_removal_delay_length_minus1, cpb_removal_delay_length_minus1,
  // dpb_output_delay_length_minus1, time_offset_length.
  H264_TRY(readBitsOrLog(20, &skipped));
  return H264ParseResult::Ok;
}

// Reads the VUI in stream order, keeping the aspect ratio, colour and reordering fields and
// skipping the rest. Fields whose presence flag is off keep the values the SPS record was created
// with. max_num_ref_frames must be parsed before this call, because the buffering check compares
// against it.
H264ParseResult H264Parser::parseVui(H264Sps* sps) {
  int skipped = 0;
  bool flag = false;
  H264_TRY(readFlagOrLog(&flag));  // aspect_ratio_info_present_flag
  if (flag) {
    int aspectRatioIdc = 0;
    H264_TRY(readBitsOrLog(8, &aspectRatioIdc));
    if (aspectRatioIdc == kExtendedSar) {
      H264_TRY(readBitsOrLog(16, &sps->sar_width));
      H264_TRY(readBitsOrLog(16, &sps->sar_height));
    } else {
      // Keeps the index inside the 17-entry tables; 17 to 254 are refused.
      H264_TRY(checkRangeOrLog(aspectRatioIdc, 0, 16));
      sps->sar_width = kTableSarWidth[aspectRatioIdc];
      sps->sar_height = kTableSarHeight[aspectRatioIdc];
    }
  }
  H264_TRY(readFlagOrLog(&flag));  // overscan_info_present_flag
  if (flag) {
    H264_TRY(readBitsOrLog(1, &skipped));  // overscan_appropriate_flag
  }
  H264_TRY(readFlagOrLog(&sps->video_signal_type_present_flag));
  if (sps->video_signal_type_present_flag) {
    H264_TRY(readBitsOrLog(3, &sps->video_format));
    H264_TRY(readFlagOrLog(&sps->video_full_range_flag));
    H264_TRY(readFlagOrLog(&sps->colour_description_present_flag));
    if (sps->colour_description_present_flag) {
      H264_TRY(readBitsOrLog(8, &sps->colour_primaries));
      H264_TRY(readBitsOrLog(8, &sps->transfer_characteristics));
      H264_TRY(readBitsOrLog(8, &sps->matrix_coefficients));
    }
  }
  H264_TRY(readFlagOrLog(&flag));  // chroma_loc_info_present_flag
  if (flag) {
    // The chroma sample location types of the top and bottom field, read only to move past them.
    H264_TRY(readUeOrLog(&skipped));
    H264_TRY(readUeOrLog(&skipped));
  }
  H264_TRY(readFlagOrLog(&flag));  // timing_info_present_flag
  if (flag) {
    // num_units_in_tick and time_scale, 32 bits each, in 16-bit halves.
    for (int i = 0; i < 4; ++i) {
      H264_TRY(readBitsOrLog(16, &skipped));
    }
    H264_TRY(readBitsOrLog(1, &skipped));  // fixed_frame_rate_flag
  }
  bool nalHrd = false;
  bool vclHrd = false;
  H264_TRY_RESULT(parseHrdParameters(&nalHrd));
  H264_TRY_RESULT(parseHrdParameters(&vclHrd));
  // low_delay_hrd_flag is coded once for both HRD blocks, and only if at least one of them was
  // present.
  if (nalHrd || vclHrd) {
    H264_TRY(readBitsOrLog(1, &skipped));  // low_delay_hrd_flag
  }
  H264_TRY(readBitsOrLog(1, &skipped));  // pic_struct_present_flag
  H264_TRY(readFlagOrLog(&sps->bitstream_restriction_flag));
  if (!sps->bitstream_restriction_flag) {
    return H264ParseResult::Ok;
  }
  H264_TRY(readBitsOrLog(1, &skipped));  // motion_vectors_over_pic_boundaries_flag
  // max_bytes_per_pic_denom, max_bits_per_mb_denom and the two log2_max_mv_length fields.
  for (int i = 0; i < 4; ++i) {
    H264_TRY(readUeOrLog(&skipped));
  }
  H264_TRY(readUeOrLog(&sps->max_num_reorder_frames));
  H264_TRY(readUeOrLog(&sps->max_dec_frame_buffering));
  // The frame buffer must hold at least every reference frame: 4 reference frames with a buffering
  // of 3 is refused. This value is then the upper limit for the reorder count, so 3 reordered
  // frames with a buffering of 2 fail as well.
  if (sps->max_dec_frame_buffering < sps->max_num_ref_frames) {
    logError(kInvalidValueExpected);
    return H264ParseResult::InvalidStream;
  }
  H264_TRY(checkRangeOrLog(sps->max_num_reorder_frames, 0, sps->max_dec_frame_buffering));
  return H264ParseResult::Ok;
}

// Builds the SPS in a separate record and puts it in the table only after the last field has
// parsed. A failure therefore leaves id at -1 and any earlier SPS with the same id in place.
H264ParseResult H264Parser::parseSps(int* id) {
  *id = -1;
  auto sps = std::make_unique<H264Sps>();
  bool flags[6] = {};
  H264_TRY(readBitsOrLog(8, &sps->profile_idc));
  for (bool& flag : flags) {
    H264_TRY(readFlagOrLog(&flag));
  }
  sps->constraint_set0_flag = flags[0];
  sps->constraint_set1_flag = flags[1];
  sps->constraint_set2_flag = flags[2];
  sps->constraint_set3_flag = flags[3];
  sps->constraint_set4_flag = flags[4];
  sps->constraint_set5_flag = flags[5];
  int reserved = 0;
  H264_TRY(readBitsOrLog(2, &reserved));
  H264_TRY(readBitsOrLog(8, &sps->level_idc));
  H264_TRY(readUeOrLog(&sps->seq_parameter_set_id));
  // An upper bound is enough here and in the checks below, since readUe never yields a negative
  // value.
  if (sps->seq_parameter_set_id >= 32) {
    logError(kInvalidValueExpected);
    return H264ParseResult::InvalidStream;
  }

  if (profileHasChromaInfo(sps->profile_idc)) {
    H264_TRY(readUeOrLog(&sps->chroma_format_idc));
    if (sps->chroma_format_idc > 3) {
      logError(kInvalidValueExpected);
      return H264ParseResult::InvalidStream;
    }
    if (sps->chroma_format_idc == 3) {
      H264_TRY(readFlagOrLog(&sps->separate_colour_plane_flag));
    }
    H264_TRY(readUeOrLog(&sps->bit_depth_luma_minus8));
    // 6 stands for 14-bit samples, the deepest accepted.
    if (sps->bit_depth_luma_minus8 > 6) {
      logError(kInvalidValueExpected);
      return H264ParseResult::InvalidStream;
    }
    H264_TRY(readUeOrLog(&sps->bit_depth_chroma_minus8));
    if (sps->bit_depth_chroma_minus8 > 6) {
      logError(kInvalidValueExpected);
      return H264ParseResult::InvalidStream;
    }
    H264_TRY(readFlagOrLog(&sps->qpprime_y_zero_transform_bypass_flag));
    H264_TRY(readFlagOrLog(&sps->seq_scaling_matrix_present_flag));
    if (sps->seq_scaling_matrix_present_flag) {
      logError("Scaling matrix present");
      // Any failure inside the lists ends the SPS here, before the record can be stored.
      H264_TRY(parseSpsScalingLists(sps.get()) == H264ParseResult::Ok);
    } else {
      fillFlat(sps.get());
    }
  } else {
    // Profiles without these fields are 4:2:0 by definition, which is chroma_format_idc 1.
    sps->chroma_format_idc = 1;
    fillFlat(sps.get());
  }
  // With separate colour planes each plane is coded like monochrome, so later syntax has to see 0:
  // format 3 gives 0 with the flag and 3 without it.
  sps->chroma_array_type = sps->separate_colour_plane_flag ? 0 : sps->chroma_format_idc;

  H264_TRY(readUeOrLog(&sps->log2_max_frame_num_minus4));
  // The field counts from 4, so 12 means a 16-bit frame_num.
  if (sps->log2_max_frame_num_minus4 > 12) {
    logError(kInvalidValueExpected);
    return H264ParseResult::InvalidStream;
  }
  H264_TRY(readUeOrLog(&sps->pic_order_cnt_type));
  if (sps->pic_order_cnt_type > 2) {
    logError(kInvalidValueExpected);
    return H264ParseResult::InvalidStream;
  }
  if (sps->pic_order_cnt_type == 0) {
    H264_TRY(readUeOrLog(&sps->log2_max_pic_order_cnt_lsb_minus4));
    if (sps->log2_max_pic_order_cnt_lsb_minus4 > 12) {
      logError(kInvalidValueExpected);
      return H264ParseResult::InvalidStream;
    }
  } else if (sps->pic_order_cnt_type == 1) {
    H264_TRY(readFlagOrLog(&sps->delta_pic_order_always_zero_flag));
    H264_TRY(readSeOrLog(&sps->offset_for_non_ref_pic));
    H264_TRY(readSeOrLog(&sps->offset_for_top_to_bottom_field));
    H264_TRY(readUeOrLog(&sps->num_ref_frames_in_pic_order_cnt_cycle));
    // Checked before the loop, which uses the count to index offset_for_ref_frame.
    if (sps->num_ref_frames_in_pic_order_cnt_cycle > 254) {
      logError(kInvalidValueExpected);
      return H264ParseResult::InvalidStream;
    }
    // Summed in 64 bits because a few offsets can leave the int range: one signed code reaches
    // 2^30, and three of those make 3221225472, above INT32_MAX. The range test must come before
    // the cast.
    int64_t sum = 0;
    for (int i = 0; i < sps->num_ref_frames_in_pic_order_cnt_cycle; ++i) {
      H264_TRY(readSeOrLog(&sps->offset_for_ref_frame[i]));
      sum += sps->offset_for_ref_frame[i];
    }
    if (sum < INT32_MIN || sum > INT32_MAX) {
      return H264ParseResult::InvalidStream;
    }
    sps->expected_delta_per_pic_order_cnt_cycle = static_cast<int>(sum);
  }

  H264_TRY(readUeOrLog(&sps->max_num_ref_frames));
  H264_TRY(readFlagOrLog(&sps->gaps_in_frame_num_value_allowed_flag));
  // Neither size has an upper limit here. The largest code is 2147483647, so adding one to it does
  // not fit in an int.
  H264_TRY(readUeOrLog(&sps->pic_width_in_mbs_minus1));
  H264_TRY(readUeOrLog(&sps->pic_height_in_map_units_minus1));
  H264_TRY(readFlagOrLog(&sps->frame_mbs_only_flag));
  // mb_adaptive_frame_field_flag is only coded when field macroblocks are possible.
  if (!sps->frame_mbs_only_flag) {
    H264_TRY(readFlagOrLog(&sps->mb_adaptive_frame_field_flag));
  }
  H264_TRY(readFlagOrLog(&sps->direct_8x8_inference_flag));
  H264_TRY(readFlagOrLog(&sps->frame_cropping_flag));
  if (sps->frame_cropping_flag) {
    H264_TRY(readUeOrLog(&sps->frame_crop_left_offset));
    H264_TRY(readUeOrLog(&sps->frame_crop_right_offset));
    H264_TRY(readUeOrLog(&sps->frame_crop_top_offset));
    H264_TRY(readUeOrLog(&sps->frame_crop_bottom_offset));
  }
  H264_TRY(readFlagOrLog(&sps->vui_parameters_present_flag));
  if (sps->vui_parameters_present_flag) {
    H264_TRY(parseVui(sps.get()) == H264ParseResult::Ok);
  }

  *id = sps->seq_parameter_set_id;
  // Replaces an earlier SPS with this id and destroys it, which ends the life of pointers findSps
  // returned for it.
  spsById_[*id] = std::move(sps);
  return H264ParseResult::Ok;
}

// Parses a PPS against the SPS it names, which must already be in the table: its bit depth sets
// the QP range, its profile decides whether the tail is read, and its chroma format and lists
// drive the scaling matrix. As in parseSps, the table changes only on success.
H264ParseResult H264Parser::parsePps(int* id) {
  *id = -1;
  auto pps = std::make_unique<H264Pps>();
  H264_TRY(readUeOrLog(&pps->pic_parameter_set_id));
  // The standard allows ids up to 255. Without this bound every distinct id a
  // stream sends would add a record, so a hostile stream could grow the table
  // by hundreds of bytes per few bytes of input.
  H264_TRY(checkRangeOrLog(pps->pic_parameter_set_id, 0, 255));
  H264_TRY(readUeOrLog(&pps->seq_parameter_set_id));
  if (pps->seq_parameter_set_id >= 32) {
    logError(kInvalidValueExpected);
    return H264ParseResult::InvalidStream;
  }
  auto spsIt = spsById_.find(pps->seq_parameter_set_id);
  if (spsIt == spsById_.end()) {
    StreamerLogManager::logError(StreamerLogCategory::General, "Invalid stream, no SPS id: {}",
                                 pps->seq_parameter_set_id);
    return H264ParseResult::InvalidStream;
  }
  const H264Sps& sps = *spsIt->second;

  H264_TRY(readFlagOrLog(&pps->entropy_coding_mode_flag));
  H264_TRY(readFlagOrLog(&pps->bottom_field_pic_order_in_frame_present_flag));
  H264_TRY(readUeOrLog(&pps->num_slice_groups_minus1));
  // Slice groups are legal H.264, hence UnsupportedStream and not InvalidStream. Their map syntax
  // would come next and is not parsed, so the remaining fields cannot be reached.
  if (pps->num_slice_groups_minus1 > 0) {
    logError("Slice groups not supported");
    return H264ParseResult::UnsupportedStream;
  }
  H264_TRY(readUeOrLog(&pps->num_ref_idx_l0_default_active_minus1));
  if (pps->num_ref_idx_l0_default_active_minus1 > 31) {
    logError(kInvalidValueExpected);
    return H264ParseResult::InvalidStream;
  }
  H264_TRY(readUeOrLog(&pps->num_ref_idx_l1_default_active_minus1));
  if (pps->num_ref_idx_l1_default_active_minus1 > 31) {
    logError(kInvalidValueExpected);
    return H264ParseResult::InvalidStream;
  }
  H264_TRY(readFlagOrLog(&pps->weighted_pred_flag));
  H264_TRY(readBitsOrLog(2, &pps->weighted_bipred_idc));
  // Two bits can also hold 3, which has no meaning in the standard.
  if (pps->weighted_bipred_idc > 2) {
    logError(kInvalidValueExpected);
    return H264ParseResult::InvalidStream;
  }
  H264_TRY(readSeOrLog(&pps->pic_init_qp_minus26));
  // Deeper samples extend the QP range downwards by QpBdOffsetY; SP/SI
  // slices (pic_init_qs_minus26) stay at 8-bit QS values.
  const int qpBdOffsetY = 6 * sps.bit_depth_luma_minus8;
  // With 10-bit luma, qpBdOffsetY is 6 * 2 = 12 and the range becomes -38 to 25.
  H264_TRY(checkRangeOrLog(pps->pic_init_qp_minus26, -(26 + qpBdOffsetY), 25));
  H264_TRY(readSeOrLog(&pps->pic_init_qs_minus26));
  H264_TRY(checkRangeOrLog(pps->pic_init_qs_minus26, -26, 25));
  H264_TRY(readSeOrLog(&pps->chroma_qp_index_offset));
  H264_TRY(checkRangeOrLog(pps->chroma_qp_index_offset, -12, 12));
  // The value for a PPS that ends before its optional tail. When the tail is read, its own second
  // offset overwrites this one.
  pps->second_chroma_qp_index_offset = pps->chroma_qp_index_offset;
  H264_TRY(readFlagOrLog(&pps->deblocking_filter_control_present_flag));
  H264_TRY(readFlagOrLog(&pps->constrained_intra_pred_flag));
  H264_TRY(readFlagOrLog(&pps->redundant_pic_cnt_present_flag));

  // Moves pps into the table, so it can run only once and pps is null afterwards. Each call is
  // therefore part of a return.
  const auto store = [&] {
    *id = pps->pic_parameter_set_id;
    ppsById_[*id] = std::move(pps);
    return H264ParseResult::Ok;
  };

  // Decides whether the optional tail would start inside an opaque range, in which case the PPS is
  // stored without it. This comes before hasMoreRbspData so that opaque bytes are not taken for
  // syntax.
  if (!opaqueRanges_.empty() && !currentNalRange_.empty()) {
    // The division rounds down to whole unread bytes: 37 bits left gives end - 4.
    const uint8_t* reached = currentNalRange_[0].end - reader_.bitsLeftInStream() / 8;
    for (const ByteRange& range : opaqueRanges_) {
      // std::less orders pointers even when they belong to different buffers, where a plain <
      // gives no guaranteed result. The range is half-open: begin counts as inside, end does not.
      auto less = std::less<const uint8_t*>();
      if (!less(reached, range.begin) && less(reached, range.end)) {
        return store();
      }
    }
  }
  if (!reader_.hasMoreRbspData()) {
    return store();
  }
  // Baseline (66) and Main (77) have no 8x8 transform or PPS scaling matrix, so extra data is
  // logged and dropped while the PPS itself is kept.
  if (sps.profile_idc == 66 || sps.profile_idc == 77) {
    logError("Invalid stream, ignored unexpected RBSB data in PPS frame");
    return store();
  }
  H264_TRY(readFlagOrLog(&pps->transform_8x8_mode_flag));
  H264_TRY(readFlagOrLog(&pps->pic_scaling_matrix_present_flag));
  if (pps->pic_scaling_matrix_present_flag) {
    StreamerLogManager::log(StreamerLogCategory::General, spdlog::level::info, "Picture scaling matrix present");
    H264_TRY(parsePpsScalingLists(sps, pps.get()) == H264ParseResult::Ok);
  }
  H264_TRY(readSeOrLog(&pps->second_chroma_qp_index_offset));
  return store();
}

}  // namespace orvo::streamer
