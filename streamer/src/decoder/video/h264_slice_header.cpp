// Slice header and SEI parsing of H264Parser.

#include "base/streamer_log_manager.h"
#include "decoder/video/h264_parser.h"
#include "decoder/video/h264_stream_errors.h"

namespace orvo::streamer {

using namespace h264_errors;

#define H264_EXPECT(cond)                    \
  do {                                       \
    if (!(cond)) {                           \
      logError(kInvalidValueExpected);       \
      return H264ParseResult::InvalidStream; \
    }                                        \
  } while (0)

namespace {
constexpr int kMaxSeiMessagesPerNalu = 64;
}

H264ParseResult H264Parser::parseSliceHeader(const H264NalUnit& nalu, H264SliceHeader* header) {
  *header = H264SliceHeader();
  header->idr_pic_flag = nalu.nal_unit_type == H264NalUnit::kIdrSlice;
  header->nal_ref_idc = nalu.nal_ref_idc;
  header->nalu_data = nalu.data;
  header->nalu_size = nalu.size;

  H264_TRY(readUeOrLog(&header->first_mb_in_slice));
  H264_TRY(readUeOrLog(&header->slice_type));
  H264_EXPECT(header->slice_type < 10);
  H264_TRY(readUeOrLog(&header->pic_parameter_set_id));
  const H264Pps* pps = findPps(header->pic_parameter_set_id);
  H264_EXPECT(pps != nullptr);
  const H264Sps* sps = findSps(pps->seq_parameter_set_id);
  H264_EXPECT(sps != nullptr);
  const int64_t picSizeInMbs = (int64_t{sps->pic_width_in_mbs_minus1} + 1) *
                               (int64_t{sps->pic_height_in_map_units_minus1} + 1) * (sps->frame_mbs_only_flag ? 1 : 2);
  H264_EXPECT(picSizeInMbs > 0 && header->first_mb_in_slice < picSizeInMbs);

  if (sps->separate_colour_plane_flag) {
    return H264ParseResult::UnsupportedStream;
  }
  H264_TRY(readBitsOrLog(sps->log2_max_frame_num_minus4 + 4, &header->frame_num));
  if (!sps->frame_mbs_only_flag) {
    H264_TRY(readFlagOrLog(&header->field_pic_flag));
    if (header->field_pic_flag) {
      logError("Interlaced streams not supported");
      return H264ParseResult::UnsupportedStream;
    }
  }
  if (header->idr_pic_flag) {
    H264_TRY(readUeOrLog(&header->idr_pic_id));
    H264_EXPECT(header->idr_pic_id <= 65535);
  }
  if (sps->pic_order_cnt_type == 0) {
    H264_TRY(readBitsOrLog(sps->log2_max_pic_order_cnt_lsb_minus4 + 4, &header->pic_order_cnt_lsb));
    if (pps->bottom_field_pic_order_in_frame_present_flag) {
      H264_TRY(readSeOrLog(&header->delta_pic_order_cnt_bottom));
    }
  }
  if (sps->pic_order_cnt_type == 1 && !sps->delta_pic_order_always_zero_flag) {
    H264_TRY(readSeOrLog(&header->delta_pic_order_cnt[0]));
    if (pps->bottom_field_pic_order_in_frame_present_flag) {
      H264_TRY(readSeOrLog(&header->delta_pic_order_cnt[1]));
    }
  }
  if (pps->redundant_pic_cnt_present_flag) {
    H264_TRY(readUeOrLog(&header->redundant_pic_cnt));
    H264_EXPECT(header->redundant_pic_cnt <= 127);
  }
  if (header->isBSlice()) {
    H264_TRY(readFlagOrLog(&header->direct_spatial_mv_pred_flag));
  }
  if (header->isPSlice() || header->isSPSlice() || header->isBSlice()) {
    H264_TRY(readFlagOrLog(&header->num_ref_idx_active_override_flag));
    if (header->num_ref_idx_active_override_flag) {
      H264_TRY(readUeOrLog(&header->num_ref_idx_l0_active_minus1));
      if (header->isBSlice()) {
        H264_TRY(readUeOrLog(&header->num_ref_idx_l1_active_minus1));
      }
    } else {
      header->num_ref_idx_l0_active_minus1 = pps->num_ref_idx_l0_default_active_minus1;
      if (header->isBSlice()) {
        header->num_ref_idx_l1_active_minus1 = pps->num_ref_idx_l1_default_active_minus1;
      }
    }
  }
  H264_EXPECT(header->num_ref_idx_l0_active_minus1 < 16 && header->num_ref_idx_l1_active_minus1 < 16);

  if (nalu.nal_unit_type == H264NalUnit::kCodedSliceExtension) {
    return H264ParseResult::UnsupportedStream;
  }
  H264_TRY_RESULT(parseRefPicListModifications(header));
  if ((pps->weighted_pred_flag && (header->isPSlice() || header->isSPSlice())) ||
      (pps->weighted_bipred_idc == 1 && header->isBSlice())) {
    H264_TRY_RESULT(parsePredWeightTable(*sps, header));
  }
  if (nalu.nal_ref_idc != 0) {
    H264_TRY_RESULT(parseDecRefPicMarking(header));
  }
  if (pps->entropy_coding_mode_flag && !header->isISlice() && !header->isSISlice()) {
    H264_TRY(readUeOrLog(&header->cabac_init_idc));
    H264_EXPECT(header->cabac_init_idc <= 2);
  }
  H264_TRY(readSeOrLog(&header->slice_qp_delta));
  const int64_t qp = 26 + int64_t{pps->pic_init_qp_minus26} + header->slice_qp_delta;
  H264_EXPECT(qp >= -6 * sps->bit_depth_luma_minus8 && qp <= 51);
  if (header->isSPSlice() || header->isSISlice()) {
    if (header->isSPSlice()) {
      H264_TRY(readFlagOrLog(&header->sp_for_switch_flag));
    }
    H264_TRY(readSeOrLog(&header->slice_qs_delta));
  }
  if (pps->deblocking_filter_control_present_flag) {
    H264_TRY(readUeOrLog(&header->disable_deblocking_filter_idc));
    H264_EXPECT(header->disable_deblocking_filter_idc <= 2);
    if (header->disable_deblocking_filter_idc != 1) {
      H264_TRY(readSeOrLog(&header->slice_alpha_c0_offset_div2));
      H264_TRY(checkRangeOrLog(header->slice_alpha_c0_offset_div2, -6, 6));
      H264_TRY(readSeOrLog(&header->slice_beta_offset_div2));
      H264_TRY(checkRangeOrLog(header->slice_beta_offset_div2, -6, 6));
    }
  }
  header->header_bit_size =
      static_cast<uint64_t>((nalu.size - reader_.emulationPreventionBytes()) * 8 - reader_.bitsLeftInStream());
  return H264ParseResult::Ok;
}

H264ParseResult H264Parser::parseRefPicListModifications(H264SliceHeader* header) {
  if (!header->isISlice() && !header->isSISlice()) {
    H264_TRY(readFlagOrLog(&header->ref_pic_list_modification_flag_l0));
    if (header->ref_pic_list_modification_flag_l0) {
      H264_TRY_RESULT(
          parseRefPicListModification(header->num_ref_idx_l0_active_minus1, header->ref_pic_list_modifications_l0));
    }
  }
  if (header->isBSlice()) {
    H264_TRY(readFlagOrLog(&header->ref_pic_list_modification_flag_l1));
    if (header->ref_pic_list_modification_flag_l1) {
      H264_TRY_RESULT(
          parseRefPicListModification(header->num_ref_idx_l1_active_minus1, header->ref_pic_list_modifications_l1));
    }
  }
  return H264ParseResult::Ok;
}

H264ParseResult H264Parser::parseRefPicListModification(int /*numRefIdxActiveMinus1*/,
                                                        H264RefPicListModification* list) {
  for (int i = 0; i < H264SliceHeader::kRefListModSize; ++i) {
    H264RefPicListModification& entry = list[i];
    H264_TRY(readUeOrLog(&entry.modification_of_pic_nums_idc));
    H264_EXPECT(entry.modification_of_pic_nums_idc < 4);
    switch (entry.modification_of_pic_nums_idc) {
      case 0:
      case 1:
        H264_TRY(readUeOrLog(&entry.abs_diff_pic_num_minus1));
        break;
      case 2:
        H264_TRY(readUeOrLog(&entry.long_term_pic_num));
        break;
      case 3:
        // A list flagged present must hold at least one operation.
        return i == 0 ? H264ParseResult::InvalidStream : H264ParseResult::Ok;
    }
  }
  int idc = 0;
  H264_TRY(readUeOrLog(&idc));
  H264_EXPECT(idc == 3);
  return H264ParseResult::Ok;
}

H264ParseResult H264Parser::parseWeightingFactors(int numRefIdxActiveMinus1, int chromaArrayType, int lumaDenom,
                                                  int chromaDenom, H264WeightingFactors* factors) {
  const int defaultLuma = 1 << lumaDenom;
  const int defaultChroma = 1 << chromaDenom;
  for (int i = 0; i <= numRefIdxActiveMinus1; ++i) {
    H264_TRY(readFlagOrLog(&factors->luma_weight_flag));
    if (factors->luma_weight_flag) {
      H264_TRY(readSeOrLog(&factors->luma_weight[i]));
      H264_TRY(checkRangeOrLog(factors->luma_weight[i], -128, 127));
      H264_TRY(readSeOrLog(&factors->luma_offset[i]));
      H264_TRY(checkRangeOrLog(factors->luma_offset[i], -128, 127));
    } else {
      factors->luma_weight[i] = defaultLuma;
      factors->luma_offset[i] = 0;
    }
    if (chromaArrayType != 0) {
      H264_TRY(readFlagOrLog(&factors->chroma_weight_flag));
    }
    for (int j = 0; j < 2; ++j) {
      if (chromaArrayType != 0 && factors->chroma_weight_flag) {
        H264_TRY(readSeOrLog(&factors->chroma_weight[i][j]));
        H264_TRY(checkRangeOrLog(factors->chroma_weight[i][j], -128, 127));
        H264_TRY(readSeOrLog(&factors->chroma_offset[i][j]));
        H264_TRY(checkRangeOrLog(factors->chroma_offset[i][j], -128, 127));
      } else {
        factors->chroma_weight[i][j] = defaultChroma;
        factors->chroma_offset[i][j] = 0;
      }
    }
  }
  return H264ParseResult::Ok;
}

H264ParseResult H264Parser::parsePredWeightTable(const H264Sps& sps, H264SliceHeader* header) {
  H264_TRY(readUeOrLog(&header->luma_log2_weight_denom));
  H264_EXPECT(header->luma_log2_weight_denom < 8);
  if (sps.chroma_array_type != 0) {
    H264_TRY(readUeOrLog(&header->chroma_log2_weight_denom));
    H264_EXPECT(header->chroma_log2_weight_denom < 8);
  }
  H264_TRY_RESULT(parseWeightingFactors(header->num_ref_idx_l0_active_minus1, sps.chroma_array_type,
                                        header->luma_log2_weight_denom, header->chroma_log2_weight_denom,
                                        &header->pred_weight_l0));
  if (header->isBSlice()) {
    H264_TRY_RESULT(parseWeightingFactors(header->num_ref_idx_l1_active_minus1, sps.chroma_array_type,
                                          header->luma_log2_weight_denom, header->chroma_log2_weight_denom,
                                          &header->pred_weight_l1));
  }
  return H264ParseResult::Ok;
}

H264ParseResult H264Parser::parseDecRefPicMarking(H264SliceHeader* header) {
  if (header->idr_pic_flag) {
    H264_TRY(readFlagOrLog(&header->no_output_of_prior_pics_flag));
    H264_TRY(readFlagOrLog(&header->long_term_reference_flag));
    return H264ParseResult::Ok;
  }
  H264_TRY(readFlagOrLog(&header->adaptive_ref_pic_marking_mode_flag));
  if (!header->adaptive_ref_pic_marking_mode_flag) {
    return H264ParseResult::Ok;
  }
  for (int i = 0; i < H264SliceHeader::kRefListSize; ++i) {
    H264MemMgmtOp& op = header->ref_pic_marking[i];
    H264_TRY(readUeOrLog(&op.memory_management_control_operation));
    const int mmco = op.memory_management_control_operation;
    if (mmco == 0) {
      return H264ParseResult::Ok;
    }
    if (mmco > 6) {
      return H264ParseResult::InvalidStream;
    }
    if (mmco == 1 || mmco == 3) {
      H264_TRY(readUeOrLog(&op.difference_of_pic_nums_minus1));
    }
    if (mmco == 2) {
      H264_TRY(readUeOrLog(&op.long_term_pic_num));
    }
    if (mmco == 3 || mmco == 6) {
      H264_TRY(readUeOrLog(&op.long_term_frame_idx));
    }
    if (mmco == 4) {
      H264_TRY(readUeOrLog(&op.max_long_term_frame_idx_plus1));
    }
  }
  logError("Ran out of dec ref pic marking fields");
  return H264ParseResult::UnsupportedStream;
}

H264ParseResult H264Parser::parseSei(std::vector<H264SeiMessage>* messages) {
  int byte = 0;
  H264_TRY(readBitsOrLog(8, &byte));
  for (int count = 0;; ++count) {
    H264SeiMessage message;
    int64_t payloadType = 0;
    while (byte == 0xff) {
      payloadType += 255;
      H264_TRY(readBitsOrLog(8, &byte));
    }
    payloadType += byte;
    int64_t payloadSize = 0;
    H264_TRY(readBitsOrLog(8, &byte));
    while (byte == 0xff) {
      payloadSize += 255;
      H264_TRY(readBitsOrLog(8, &byte));
    }
    payloadSize += byte;
    // A NAL unit's size bounds both sums far below INT_MAX.
    message.payloadType = static_cast<int>(payloadType);
    message.payloadSize = static_cast<int>(payloadSize);

    const int64_t bits = payloadSize * 8;
    int64_t consumed = 0;
    int value = 0;
    switch (message.payloadType) {
      case H264SeiMessage::kContentLightLevelInfo: {
        auto& info = message.content_light_level_info;
        H264_TRY(readBitsOrLog(16, &value));
        info.max_content_light_level = static_cast<uint16_t>(value);
        H264_TRY(readBitsOrLog(16, &value));
        info.max_pic_average_light_level = static_cast<uint16_t>(value);
        consumed = 32;
        break;
      }
      case H264SeiMessage::kMasteringDisplayInfo: {
        auto& info = message.mastering_display_info;
        for (int i = 0; i < 3; ++i) {
          for (int j = 0; j < 2; ++j) {
            H264_TRY(readBitsOrLog(16, &value));
            info.display_primaries[i][j] = static_cast<uint16_t>(value);
          }
        }
        H264_TRY(readBitsOrLog(16, &value));
        info.white_point_x = static_cast<uint16_t>(value);
        H264_TRY(readBitsOrLog(16, &value));
        info.white_point_y = static_cast<uint16_t>(value);
        for (uint32_t* luminance : {&info.max_display_mastering_luminance, &info.min_display_mastering_luminance}) {
          int high = 0;
          int low = 0;
          H264_TRY(readBitsOrLog(31, &high));
          H264_TRY(readBitsOrLog(1, &low));
          *luminance = (static_cast<uint32_t>(high) << 1) | static_cast<uint32_t>(low);
        }
        consumed = 192;
        break;
      }
      case H264SeiMessage::kRecoveryPoint: {
        auto& info = message.recovery_point;
        int codeBits = 0;
        if (readUe(&info.recovery_frame_cnt, &codeBits) != H264ParseResult::Ok) {
          logError(kInvalidValueRead);
          return H264ParseResult::InvalidStream;
        }
        H264_TRY(readFlagOrLog(&info.exact_match_flag));
        H264_TRY(readFlagOrLog(&info.broken_link_flag));
        H264_TRY(readBitsOrLog(2, &info.changing_slice_group_idc));
        consumed = codeBits + 4;
        break;
      }
      default:
        logError("Unsupported SEI message");
        break;
    }
    int64_t remaining = bits - consumed;
    H264_EXPECT(remaining >= 0);
    while (remaining > 0) {
      const int step = static_cast<int>(remaining < 16 ? remaining : 16);
      uint32_t skipped = 0;
      if (!reader_.readBits(step, &skipped)) {
        logError("Error in stream: unexpected EOS while trying to skip");
        return H264ParseResult::InvalidStream;
      }
      remaining -= step;
    }
    if (consumed > 0) {
      messages->push_back(message);
    }
    if (count >= kMaxSeiMessagesPerNalu) {
      return H264ParseResult::InvalidStream;
    }
    if (!reader_.hasMoreRbspData()) {
      return H264ParseResult::Ok;
    }
    H264_TRY(readBitsOrLog(8, &byte));
  }
}

}  // namespace orvo::streamer
