// Slice segment header and SEI parsing of H265Parser.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "decoder/video/h265_parser.h"
#include "decoder/video/h265_stream_errors.h"

namespace orvo::streamer {

// Walks the bits of a NAL unit in syntax order and fills either one slice header or a list of SEI
// messages. The slice helpers share the parser's reader position, so each starts where the one
// before it stopped and their order cannot change. Later helpers also depend on header fields set
// by earlier ones, such as the chosen reference picture set, the SAO flags and the defaults taken
// from the parameter sets. Parsing ends at the first failed read or broken limit, which leaves the
// output partly filled, so its contents are meaningful only after an Ok result.
int h265CeilLog2(int value);

using namespace h265_errors;

namespace {

// Message indexes start at 0 and the message at this index is already refused, so a unit with 64
// messages (indexes 0 to 63) can succeed and one with 65 cannot.
constexpr int kMaxSeiMessageIndex = 64;

// Byte-wise comparison of a contiguous run of fields, as the agreement check
// between slice segments of one picture requires.
bool sameBytes(const H265SliceHeader& a, const H265SliceHeader& b, size_t begin, size_t end) {
  // Both offsets refer to the declaration order of H265SliceHeader: begin is included, end is not.
  // Padding inside the run is compared too, so equal fields alone are not enough; the bytes
  // between them must also match.
  return std::memcmp(reinterpret_cast<const char*>(&a) + begin, reinterpret_cast<const char*>(&b) + begin,
                     end - begin) == 0;
}

}  // namespace

// Reads the weights for list 0 and, in B slices, list 1. The active reference counts must be final
// before the call, because they decide how many flags and weights are present.
H265ParseResult H265Parser::parsePredWeightTable(const H265Sps& sps, const H265Pps& /*pps*/, H265SliceHeader* header) {
  H265PredWeightTable& table = header->pred_weight_table;
  H265_TRY(readUe(&table.luma_log2_weight_denom));
  H265_IN_RANGE(table.luma_log2_weight_denom, 0, 7);
  if (sps.ChromaArrayType != 0) {
    H265_TRY(readSe(&table.delta_chroma_log2_weight_denom));
    // The chroma denominator is coded as a difference from luma, so the range check has to be made
    // on the sum. A luma value of 7 with a delta of -2 gives 5; a delta of +1 gives 8 and is
    // rejected.
    table.ChromaLog2WeightDenom = table.luma_log2_weight_denom + table.delta_chroma_log2_weight_denom;
    H265_IN_RANGE(table.ChromaLog2WeightDenom, 0, 7);
  }
  // Captured by reference and not reset between the two lists, so for a B slice the limit of 24
  // covers both together. Luma counts 1 and chroma 2 per entry: eight entries with both reach 24
  // and pass, a ninth makes 27 and fails.
  int flagCount = 0;
  const auto readList = [&](int numRefIdxActiveMinus1, int* deltaLumaWeight, int* lumaOffset,
                            int(*deltaChromaWeight)[2], int(*deltaChromaOffset)[2]) {
    // The bitstream holds all luma flags of the list, then all chroma flags, and only then the
    // weights, so the flags have to be buffered. The chroma flags start as false, which makes the
    // loop below skip chroma weights when the stream has no chroma flags. Fifteen slots match the
    // largest active count, since the override path limits the minus1 value to 14.
    bool lumaFlags[15] = {};
    bool chromaFlags[15] = {};
    for (int i = 0; i <= numRefIdxActiveMinus1; ++i) H265_TRY(readFlag(&lumaFlags[i]));
    if (sps.ChromaArrayType != 0) {
      for (int i = 0; i <= numRefIdxActiveMinus1; ++i) H265_TRY(readFlag(&chromaFlags[i]));
    }
    for (int i = 0; i <= numRefIdxActiveMinus1; ++i) {
      if (lumaFlags[i]) {
        ++flagCount;
        H265_TRY(readSe(&deltaLumaWeight[i]));
        H265_IN_RANGE(deltaLumaWeight[i], -128, 127);
        H265_TRY(readSe(&lumaOffset[i]));
        // The limits come from the SPS. With a half range of 128, luma offsets run from -128 to
        // 127 and the chroma deltas below, at four times that, from -512 to 511.
        H265_IN_RANGE(lumaOffset[i], -sps.WpOffsetHalfRangeY, sps.WpOffsetHalfRangeY - 1);
      }
      if (chromaFlags[i]) {
        flagCount += 2;
        for (int j = 0; j < 2; ++j) {
          H265_TRY(readSe(&deltaChromaWeight[i][j]));
          H265_IN_RANGE(deltaChromaWeight[i][j], -128, 127);
          H265_TRY(readSe(&deltaChromaOffset[i][j]));
          H265_IN_RANGE(deltaChromaOffset[i][j], -4 * sps.WpOffsetHalfRangeC, 4 * sps.WpOffsetHalfRangeC - 1);
        }
      }
    }
    return H265ParseResult::Ok;
  };
  // A failure inside the lambda ends only the lambda, so its result has to be passed on here.
  H265_TRY_RESULT(readList(header->num_ref_idx_l0_active_minus1, table.delta_luma_weight_l0, table.luma_offset_l0,
                           table.delta_chroma_weight_l0, table.delta_chroma_offset_l0));
  if (header->isPSlice()) {
    H265_EXPECT(flagCount <= 24);
  }
  if (header->isBSlice()) {
    H265_TRY_RESULT(readList(header->num_ref_idx_l1_active_minus1, table.delta_luma_weight_l1, table.luma_offset_l1,
                             table.delta_chroma_weight_l1, table.delta_chroma_offset_l1));
    H265_EXPECT(flagCount <= 24);
  }
  return H265ParseResult::Ok;
}

// Expects the reader to stand at the start of the slice header and the output header to be freshly
// initialised: several flags are tested even when the stream did not carry them, for example
// dependent_slice_segment_flag on the first segment of a picture. The previous header may be null,
// but then a dependent segment cannot be parsed and the agreement check is skipped.
H265ParseResult H265Parser::parseSliceHeader(const H265NalUnit& nalu, H265SliceHeader* header,
                                             const H265SliceHeader* previous) {
  header->nal_unit_type = nalu.nalUnitType;
  header->nuh_layer_id = static_cast<uint32_t>(nalu.nuhLayerId);
  header->nalData = nalu.data;
  header->nalSize = nalu.size;
  header->TemporalId = nalu.nuhTemporalIdPlus1 - 1;

  H265_TRY(readFlag(&header->first_slice_segment_in_pic_flag));
  header->irapPic = nalu.nalUnitType >= H265NalUnit::BLA_W_LP && nalu.nalUnitType <= H265NalUnit::RSV_IRAP_VCL23;
  if (header->irapPic) H265_TRY(readFlag(&header->no_output_of_prior_pics_flag));
  H265_TRY(readUe(&header->slice_pic_parameter_set_id));
  H265_IN_RANGE(header->slice_pic_parameter_set_id, 0, 63);
  // The lengths and presence of the following fields depend on the PPS and on the SPS it names, so
  // parsing cannot go on without them. MissingParamSet lets the caller tell this case from a
  // damaged stream.
  const H265Pps* pps = findPps(header->slice_pic_parameter_set_id);
  if (pps == nullptr) return H265ParseResult::MissingParamSet;
  const H265Sps* sps = findSps(pps->pps_seq_parameter_set_id);
  if (sps == nullptr) return H265ParseResult::MissingParamSet;

  // Takes the DPB limit of the sub-layer this slice belongs to, capped at the highest one the SPS
  // describes. TemporalId is -1 when nuhTemporalIdPlus1 is 0, hence the lower clamp to 0 before
  // the array is indexed.
  const int temporalIndex =
      header->TemporalId < sps->sps_max_sub_layers_minus1 ? header->TemporalId : sps->sps_max_sub_layers_minus1;
  const int maxDpb = sps->sps_max_dec_pic_buffering_minus1[temporalIndex < 0 ? 0 : temporalIndex];

  if (!header->first_slice_segment_in_pic_flag) {
    if (pps->dependent_slice_segments_enabled_flag) {
      H265_TRY(readFlag(&header->dependent_slice_segment_flag));
    }
    // The address is coded in just enough bits for the CTB count, which can still express values
    // past the last CTB. A 1920x1080 picture with 64x64 CTBs has 30 x 17 = 510 of them and uses 9
    // bits, so 510 and 511 fit the field but are rejected.
    H265_TRY(readBits(h265CeilLog2(sps->PicSizeInCtbsY), &header->slice_segment_address));
    H265_IN_RANGE(header->slice_segment_address, 0, sps->PicSizeInCtbsY - 1);
  }

  // In the base layer, a P or B slice needs earlier pictures to predict from. It is therefore
  // refused in an IRAP picture and when the DPB limit leaves no room for a reference. Both
  // branches below call this, since a dependent segment gets its slice type by copying.
  const auto checkSliceType = [&]() {
    if (header->nuh_layer_id == 0 && !header->isISlice()) {
      H265_EXPECT(!header->irapPic && maxDpb != 0);
    }
    return H265ParseResult::Ok;
  };

  // Everything from slice_type to the end of the struct is inherited by a dependent segment.
  // Fields declared before slice_type stay as read from this segment, so a new per-segment field
  // belongs above it and an inherited one below it.
  constexpr size_t kBorrowedBegin = offsetof(H265SliceHeader, slice_type);
  if (header->dependent_slice_segment_flag) {
    if (previous == nullptr) {
      logGeneral("Cannot parse dependent slice w/out prior slice data");
      return H265ParseResult::InvalidStream;
    }
    if (previous->nuh_layer_id != header->nuh_layer_id) {
      logGeneral("Dependent slice layer id does not match prior slice");
      return H265ParseResult::InvalidStream;
    }
    // A raw byte copy, which needs these members to stay trivially copyable. It also brings over
    // the previous segment's header sizes; those are overwritten at the end of this method.
    std::memcpy(reinterpret_cast<char*>(header) + kBorrowedBegin,
                reinterpret_cast<const char*>(previous) + kBorrowedBegin, sizeof(H265SliceHeader) - kBorrowedBegin);
    H265_TRY_RESULT(checkSliceType());
  } else {
    // Values for syntax elements that the stream may leave out. They must be set before any
    // reading below, because a read replaces them only if the element is present.
    header->pic_output_flag = true;
    header->num_ref_idx_l0_active_minus1 = pps->num_ref_idx_l0_default_active_minus1;
    header->num_ref_idx_l1_active_minus1 = pps->num_ref_idx_l1_default_active_minus1;
    header->collocated_from_l0_flag = true;
    header->slice_deblocking_filter_disabled_flag = pps->pps_deblocking_filter_disabled_flag;
    header->slice_beta_offset_div2 = pps->pps_beta_offset_div2;
    header->slice_tc_offset_div2 = pps->pps_tc_offset_div2;
    header->slice_loop_filter_across_slices_enabled_flag = pps->pps_loop_filter_across_slices_enabled_flag;
    // An index equal to the number of SPS sets means the set coded in the slice header itself. It
    // stays so unless parseSlicePictureOrder reads an index into the SPS sets.
    header->CurrRpsIdx = sps->num_short_term_ref_pic_sets;
    H265_TRY(skipBits(pps->num_extra_slice_header_bits));

    int sliceType = 0;
    H265_TRY(readUe(&sliceType));
    H265_IN_RANGE(sliceType, 0, 2);
    header->slice_type = static_cast<uint32_t>(sliceType);
    H265_TRY_RESULT(checkSliceType());
    if (pps->output_flag_present_flag) H265_TRY(readFlag(&header->pic_output_flag));
    if (sps->separate_colour_plane_flag) {
      H265_TRY(readBits(2, &header->colour_plane_id));
      H265_IN_RANGE(header->colour_plane_id, 0, 2);
    }

    const bool idr = nalu.nalUnitType == H265NalUnit::IDR_W_RADL || nalu.nalUnitType == H265NalUnit::IDR_N_LP;
    // IDR slices carry no picture order count or reference set syntax, so calling the helper for
    // them would consume bits of the fields that follow.
    if (!idr) H265_TRY_RESULT(parseSlicePictureOrder(*sps, maxDpb, header));

    if (sps->sample_adaptive_offset_enabled_flag) {
      H265_TRY(readFlag(&header->slice_sao_luma_flag));
      if (sps->ChromaArrayType != 0) H265_TRY(readFlag(&header->slice_sao_chroma_flag));
    }
    if (header->isPSlice() || header->isBSlice()) {
      H265_TRY_RESULT(parseSliceInterPrediction(*sps, *pps, header));
    }
    // Must follow the SAO flags, since they help decide whether the last loop filter flag is
    // present.
    H265_TRY_RESULT(parseSliceQpAndFilters(*pps, header));
  }

  H265_TRY_RESULT(skipEntryPointsAndExtension(*sps, *pps));

  // Segments of one picture have to agree on these picture-level fields. A first segment starts a
  // new picture and may differ from the previous header.
  if (previous != nullptr && !header->first_slice_segment_in_pic_flag) {
    if (header->nal_unit_type != previous->nal_unit_type ||
        header->slice_pic_parameter_set_id != previous->slice_pic_parameter_set_id ||
        header->pic_output_flag != previous->pic_output_flag ||
        header->no_output_of_prior_pics_flag != previous->no_output_of_prior_pics_flag ||
        header->slice_pic_order_cnt_lsb != previous->slice_pic_order_cnt_lsb ||
        header->short_term_ref_pic_set_sps_flag != previous->short_term_ref_pic_set_sps_flag) {
      logBitstream("Error in stream, slice header fields must match for ");
      return H265ParseResult::InvalidStream;
    }
    // Compares every field declared from st_ref_pic_set up to, but not including,
    // slice_sao_luma_flag. Moving or adding members in that part of H265SliceHeader changes what
    // must agree.
    H265_EXPECT(sameBytes(*header, *previous, offsetof(H265SliceHeader, st_ref_pic_set),
                          offsetof(H265SliceHeader, slice_sao_luma_flag)));
  }

  // byte_alignment(): alignment_bit_equal_to_one, then zero bits.
  if (!skipBits(1) || !byteAlign()) return H265ParseResult::InvalidStream;
  header->headerEmulationBytes = reader_.emulationPreventionBytes();
  // Counts header bytes without emulation prevention bytes. With a 1000-byte unit, 1 such byte
  // counted and 985 bytes left, the result is 14. This has to come after byte alignment, so that
  // the position is on a whole byte.
  header->headerBytes = header->nalSize - header->headerEmulationBytes - reader_.bytesLeft();
  return H265ParseResult::Ok;
}

// slice_pic_order_cnt_lsb, the short-term reference picture set and the
// long-term pictures of a non-IDR slice segment.
H265ParseResult H265Parser::parseSlicePictureOrder(const H265Sps& sps, int maxDpb, H265SliceHeader* header) {
  H265_TRY(readBits(sps.log2_max_pic_order_cnt_lsb_minus4 + 4, &header->slice_pic_order_cnt_lsb));
  H265_TRY(readFlag(&header->short_term_ref_pic_set_sps_flag));
  if (!header->short_term_ref_pic_set_sps_flag) {
    // The size in bits of the inline set is kept along with its contents, so the mark must be
    // taken right before the set is parsed.
    const Mark start = mark();
    H265_TRY_RESULT(parseStRefPicSet(sps.num_short_term_ref_pic_sets, sps, &header->st_ref_pic_set, true));
    header->stRpsBits = static_cast<uint32_t>(bitsConsumedSince(start));
  } else {
    if (sps.num_short_term_ref_pic_sets > 1) {
      H265_TRY(readBits(h265CeilLog2(sps.num_short_term_ref_pic_sets), &header->short_term_ref_pic_set_idx));
    }
    // With one SPS set no index is coded and the header's initial value is checked instead. With
    // no sets the range 0 to -1 is empty, so the array below is never indexed.
    H265_IN_RANGE(header->short_term_ref_pic_set_idx, 0, sps.num_short_term_ref_pic_sets - 1);
    header->CurrRpsIdx = header->short_term_ref_pic_set_idx;
  }
  const H265ShortTermRps& currentRps = header->CurrRpsIdx == sps.num_short_term_ref_pic_sets
                                           ? header->st_ref_pic_set
                                           : sps.st_ref_pic_set[header->CurrRpsIdx];

  if (sps.long_term_ref_pics_present_flag) {
    if (sps.num_long_term_ref_pics_sps > 0) {
      H265_TRY(readUe(&header->num_long_term_sps));
      H265_IN_RANGE(header->num_long_term_sps, 0, sps.num_long_term_ref_pics_sps);
    }
    H265_TRY(readUe(&header->num_long_term_pics));
    // Long-term pictures may use only the DPB room that the short-term set leaves. With a limit of
    // 4, two negative and one positive picture and none from the SPS, at most one more is allowed.
    // The 64-bit arithmetic keeps a huge coded count from overflowing.
    if (header->nuh_layer_id == 0) {
      H265_EXPECT(int64_t{header->num_long_term_pics} <= int64_t{maxDpb} - currentRps.NumNegativePics -
                                                             currentRps.NumPositivePics - header->num_long_term_sps);
    }
    // Bounds the loop index to 31 for the per-picture arrays written below. It applies in all
    // layers, unlike the DPB check above.
    H265_IN_RANGE(int64_t{header->num_long_term_sps} + header->num_long_term_pics, 0, 32);
    for (int i = 0; i < header->num_long_term_sps + header->num_long_term_pics; ++i) {
      // Entries chosen from the SPS candidates come first, followed by those coded in full in the
      // slice header.
      if (i < header->num_long_term_sps) {
        int ltIdxSps = 0;
        if (sps.num_long_term_ref_pics_sps > 1) {
          H265_TRY(readBits(h265CeilLog2(sps.num_long_term_ref_pics_sps), &ltIdxSps));
        }
        H265_IN_RANGE(ltIdxSps, 0, sps.num_long_term_ref_pics_sps - 1);
        header->PocLsbLt[i] = static_cast<int>(sps.lt_ref_pic_poc_lsb_sps[ltIdxSps]);
        header->UsedByCurrPicLt[i] = sps.used_by_curr_pic_lt_sps_flag[ltIdxSps];
      } else {
        H265_TRY(readBits(sps.log2_max_pic_order_cnt_lsb_minus4 + 4, &header->PocLsbLt[i]));
        H265_TRY(readFlag(&header->UsedByCurrPicLt[i]));
      }
      int deltaPocMsbCycleLt = 0;
      H265_TRY(readFlag(&header->delta_poc_msb_present_flag[i]));
      if (header->delta_poc_msb_present_flag[i]) {
        H265_TRY(readUe(&deltaPocMsbCycleLt));
        // The LSB width and the MSB cycle together stay within 32 bits. With
        // log2_max_pic_order_cnt_lsb_minus4 at 4, the LSBs take 8 bits and the cycle may be at
        // most 1 << 24.
        H265_IN_RANGE(deltaPocMsbCycleLt, 0, int64_t{1} << (28 - sps.log2_max_pic_order_cnt_lsb_minus4));
      }
      // Equation (7-52). Each cycle is bounded, their running sum is not.
      const int64_t cycle = (i == 0 || i == header->num_long_term_sps)
                                ? deltaPocMsbCycleLt
                                : int64_t{deltaPocMsbCycleLt} + header->DeltaPocMsbCycleLt[i - 1];
      H265_EXPECT(cycle <= INT32_MAX);
      header->DeltaPocMsbCycleLt[i] = static_cast<int>(cycle);
    }
  }
  if (sps.sps_temporal_mvp_enabled_flag) {
    H265_TRY(readFlag(&header->slice_temporal_mvp_enabled_flag));
  }
  return H265ParseResult::Ok;
}

// Reference counts, list modification, collocated picture, weights and
// merge candidates of a P or B slice segment.
H265ParseResult H265Parser::parseSliceInterPrediction(const H265Sps& sps, const H265Pps& pps, H265SliceHeader* header) {
  // Without the override flag, the PPS defaults that parseSliceHeader stored stay in force.
  H265_TRY(readFlag(&header->num_ref_idx_active_override_flag));
  if (header->num_ref_idx_active_override_flag) {
    H265_TRY(readUe(&header->num_ref_idx_l0_active_minus1));
    H265_IN_RANGE(header->num_ref_idx_l0_active_minus1, 0, 14);
    if (header->isBSlice()) {
      H265_TRY(readUe(&header->num_ref_idx_l1_active_minus1));
      H265_IN_RANGE(header->num_ref_idx_l1_active_minus1, 0, 14);
    }
  }
  const H265ShortTermRps& currentRps = header->CurrRpsIdx == sps.num_short_term_ref_pic_sets
                                           ? header->st_ref_pic_set
                                           : sps.st_ref_pic_set[header->CurrRpsIdx];
  // Counts the pictures that the current picture itself may reference; those in the set only for
  // later pictures add nothing. A P or B slice with none has nothing to predict from and is
  // rejected.
  int total = 0;
  for (int i = 0; i < currentRps.NumNegativePics; ++i) total += currentRps.UsedByCurrPicS0[i];
  for (int i = 0; i < currentRps.NumPositivePics; ++i) total += currentRps.UsedByCurrPicS1[i];
  for (int i = 0; i < header->num_long_term_sps + header->num_long_term_pics; ++i) {
    total += header->UsedByCurrPicLt[i] ? 1 : 0;
  }
  header->NumPicTotalCurr = total;
  if (total == 0) {
    StreamerLogManager::logError(StreamerLogCategory::Bitstream, "Error in stream: invalid value, expected {}", total);
    return H265ParseResult::InvalidStream;
  }
  // With a single usable picture there is nothing to reorder, so the syntax is absent. For three
  // pictures each entry takes 2 bits, and the range check refuses the spare value 3.
  if (pps.lists_modification_present_flag && total > 1) {
    const int entryBits = h265CeilLog2(total);
    H265_TRY(readFlag(&header->ref_pic_list_modification_flag_l0));
    if (header->ref_pic_list_modification_flag_l0) {
      for (int i = 0; i <= header->num_ref_idx_l0_active_minus1; ++i) {
        H265_TRY(readBits(entryBits, &header->list_entry_l0[i]));
        H265_IN_RANGE(header->list_entry_l0[i], 0, total - 1);
      }
    }
    if (header->isBSlice()) {
      H265_TRY(readFlag(&header->ref_pic_list_modification_flag_l1));
      if (header->ref_pic_list_modification_flag_l1) {
        for (int i = 0; i <= header->num_ref_idx_l1_active_minus1; ++i) {
          H265_TRY(readBits(entryBits, &header->list_entry_l1[i]));
          H265_IN_RANGE(header->list_entry_l1[i], 0, total - 1);
        }
      }
    }
  }
  if (header->isBSlice()) H265_TRY(readFlag(&header->mvd_l1_zero_flag));
  if (pps.cabac_init_present_flag) H265_TRY(readFlag(&header->cabac_init_flag));
  // P slices have no list 1 and carry no direction flag, so they rely on the default of true set
  // in parseSliceHeader. The index is coded only if the chosen list has more than one entry.
  if (header->slice_temporal_mvp_enabled_flag) {
    if (header->isBSlice()) H265_TRY(readFlag(&header->collocated_from_l0_flag));
    const int activeMinus1 =
        header->collocated_from_l0_flag ? header->num_ref_idx_l0_active_minus1 : header->num_ref_idx_l1_active_minus1;
    if (activeMinus1 > 0) {
      H265_TRY(readUe(&header->collocated_ref_idx));
      H265_IN_RANGE(header->collocated_ref_idx, 0, activeMinus1);
    }
  }
  if ((pps.weighted_pred_flag && header->isPSlice()) || (pps.weighted_bipred_flag && header->isBSlice())) {
    H265_TRY_RESULT(parsePredWeightTable(sps, pps, header));
  }
  H265_TRY(readUe(&header->five_minus_max_num_merge_cand));
  // The merge candidate count is 5 minus this value, so the range keeps it between 1 and 5.
  H265_IN_RANGE(header->five_minus_max_num_merge_cand, 0, 4);
  return H265ParseResult::Ok;
}

// QP delta, chroma QP offsets, deblocking and loop filter of an
// independent slice segment.
H265ParseResult H265Parser::parseSliceQpAndFilters(const H265Pps& pps, H265SliceHeader* header) {
  H265_TRY(readSe(&header->slice_qp_delta));
  // The limit applies to the resulting slice QP, not to the delta. With init_qp_minus26 at 0, a
  // delta of 25 gives 51 and passes, while 26 gives 52 and fails. The lower bound falls below zero
  // by QpBdOffsetY.
  H265_IN_RANGE(26 + int64_t{pps.init_qp_minus26} + header->slice_qp_delta, -pps.QpBdOffsetY, 51);
  if (pps.pps_slice_chroma_qp_offsets_present_flag) {
    H265_TRY(readSe(&header->slice_cb_qp_offset));
    H265_IN_RANGE(header->slice_cb_qp_offset, -12, 12);
    // Slice and PPS offsets are added together, so each can be valid while the sum is not: 8 and 6
    // make 14 and are rejected.
    H265_IN_RANGE(header->slice_cb_qp_offset + pps.pps_cb_qp_offset, -12, 12);
    H265_TRY(readSe(&header->slice_cr_qp_offset));
    H265_IN_RANGE(header->slice_cr_qp_offset, -12, 12);
    H265_IN_RANGE(header->slice_cr_qp_offset + pps.pps_cr_qp_offset, -12, 12);
  }
  // The bit is not stored, but it must be consumed to keep the following fields aligned.
  if (pps.chroma_qp_offset_list_enabled_flag) H265_TRY(skipBits(1));
  bool overrideFlag = false;
  if (pps.deblocking_filter_override_enabled_flag) H265_TRY(readFlag(&overrideFlag));
  if (overrideFlag) {
    H265_TRY(readFlag(&header->slice_deblocking_filter_disabled_flag));
    // When deblocking is turned off here the offsets are not coded and keep their PPS values.
    if (!header->slice_deblocking_filter_disabled_flag) {
      H265_TRY(readSe(&header->slice_beta_offset_div2));
      H265_IN_RANGE(header->slice_beta_offset_div2, -6, 6);
      H265_TRY(readSe(&header->slice_tc_offset_div2));
      H265_IN_RANGE(header->slice_tc_offset_div2, -6, 6);
    }
  }
  // The flag is present only if some in-loop filter is active for this slice; otherwise the PPS
  // value set earlier remains.
  if (pps.pps_loop_filter_across_slices_enabled_flag && (header->slice_sao_luma_flag || header->slice_sao_chroma_flag ||
                                                         !header->slice_deblocking_filter_disabled_flag)) {
    H265_TRY(readFlag(&header->slice_loop_filter_across_slices_enabled_flag));
  }
  return H265ParseResult::Ok;
}

// entry_point_offset and slice_segment_header_extension: read for their
// limits, then skipped.
H265ParseResult H265Parser::skipEntryPointsAndExtension(const H265Sps& sps, const H265Pps& pps) {
  if (pps.tiles_enabled_flag || pps.entropy_coding_sync_enabled_flag) {
    int numEntryPoints = 0;
    H265_TRY(readUe(&numEntryPoints));
    // The number of substreams limits the entry points, the first substream needing none.
    // Wavefronts alone give one per CTB row, tiles alone one per tile, and both together one per
    // CTB row in each tile column. A 4x2 tile grid without wavefronts therefore allows 0 to 7.
    int64_t limit = 0;
    if (!pps.tiles_enabled_flag) {
      limit = sps.PicHeightInCtbsY;
    } else if (!pps.entropy_coding_sync_enabled_flag) {
      limit = int64_t{pps.num_tile_columns_minus1 + 1} * (pps.num_tile_rows_minus1 + 1);
    } else {
      limit = int64_t{pps.num_tile_columns_minus1 + 1} * sps.PicHeightInCtbsY;
    }
    H265_IN_RANGE(numEntryPoints, 0, limit - 1);
    if (numEntryPoints > 0) {
      int offsetLenMinus1 = 0;
      H265_TRY(readUe(&offsetLenMinus1));
      H265_IN_RANGE(offsetLenMinus1, 0, 31);
      // The offsets share one length, so they can be skipped in one step: 16 offsets of 12 bits
      // are 192 bits.
      H265_TRY(skipBits(int64_t{numEntryPoints} * (offsetLenMinus1 + 1)));
    }
  }
  if (pps.slice_segment_header_extension_present_flag) {
    int extensionLength = 0;
    H265_TRY(readUe(&extensionLength));
    H265_IN_RANGE(extensionLength, 0, 256);
    H265_TRY(skipBits(int64_t{extensionLength} * 8));
  }
  return H265ParseResult::Ok;
}

// Appends the messages it can decode to the vector, without clearing it first. Messages added
// before a failure remain there, so the caller must look at the result too.
H265ParseResult H265Parser::parseSei(std::vector<H265SeiMessage>* messages) {
  for (int index = 0;; ++index) {
    H265SeiMessage message;
    int byte = 0;
    int64_t payloadType = 0;
    // Type and size are each coded as a run of 0xff bytes ended by a smaller byte, all added up.
    // The bytes 0xff 0x05 give 260, and 0xff 0x00 gives 255.
    do {
      H265_TRY(readBits(8, &byte));
      payloadType += byte;
    } while (byte == 0xff);
    int64_t payloadSize = 0;
    do {
      H265_TRY(readBits(8, &byte));
      payloadSize += byte;
    } while (byte == 0xff);
    // A NAL unit's size bounds both sums far below INT_MAX.
    message.payloadType = static_cast<int>(payloadType);
    message.payloadSize = static_cast<int>(payloadSize);

    // Taken after type and size, so that the consumed count covers the payload alone.
    const Mark start = mark();
    bool understood = true;
    int value = 0;
    switch (message.payloadType) {
      case H265SeiMessage::kMasteringDisplayInfo: {
        auto& info = message.mastering_display_info;
        for (int i = 0; i < 3; ++i) {
          for (int j = 0; j < 2; ++j) {
            H265_TRY(readBits(16, &value));
            info.display_primaries[i][j] = static_cast<uint16_t>(value);
          }
        }
        H265_TRY(readBits(16, &value));
        info.white_point_x = static_cast<uint16_t>(value);
        H265_TRY(readBits(16, &value));
        info.white_point_y = static_cast<uint16_t>(value);
        // Each luminance is a 32-bit value read as two 16-bit halves, high half first, with the
        // maximum before the minimum. Halves of 1 and 2 give 65538.
        for (uint32_t* luminance : {&info.max_display_mastering_luminance, &info.min_display_mastering_luminance}) {
          uint32_t high = 0;
          uint32_t low = 0;
          H265_TRY(readBits(16, &high));
          H265_TRY(readBits(16, &low));
          *luminance = (high << 16) | low;
        }
        break;
      }
      case H265SeiMessage::kContentLightLevelInfo: {
        auto& info = message.content_light_level_info;
        H265_TRY(readBits(16, &value));
        info.max_content_light_level = static_cast<uint16_t>(value);
        H265_TRY(readBits(16, &value));
        info.max_pic_average_light_level = static_cast<uint16_t>(value);
        break;
      }
      case H265SeiMessage::kAlphaChannelInfo: {
        auto& info = message.alpha_channel_info;
        H265_TRY(readFlag(&info.alpha_channel_cancel_flag));
        if (!info.alpha_channel_cancel_flag) {
          H265_TRY(readBits(3, &info.alpha_channel_use_idc));
          H265_TRY(readBits(3, &info.alpha_channel_bit_depth_minus8));
          // The width follows the bit depth just read: a 3-bit value of 0 to 7 gives 9 to 16 bits.
          H265_TRY(readBits(info.alpha_channel_bit_depth_minus8 + 9, &info.alpha_transparent_value));
          H265_TRY(readBits(info.alpha_channel_bit_depth_minus8 + 9, &info.alpha_opaque_value));
          H265_TRY(readFlag(&info.alpha_channel_incr_flag));
          H265_TRY(readFlag(&info.alpha_channel_clip_flag));
          if (info.alpha_channel_clip_flag) H265_TRY(readFlag(&info.alpha_channel_clip_type_flag));
        }
        break;
      }
      default:
        logGeneral("Unsupported SEI message");
        understood = false;
        break;
    }
    const int64_t consumed = bitsConsumedSince(start);
    // Fields that ran past the declared size would have taken bits from the next message, so that
    // is an error. Unread payload is skipped instead: the mastering display fields take 192 bits,
    // so a 26-byte payload leaves 16 to skip. An unsupported payload is skipped whole by the same
    // step.
    H265_EXPECT(consumed <= payloadSize * 8);
    H265_TRY(skipBits(payloadSize * 8 - consumed));
    if (understood) messages->push_back(message);
    if (index >= kMaxSeiMessageIndex) return H265ParseResult::InvalidStream;
    if (!reader_.hasMoreRbspData()) return H265ParseResult::Ok;
  }
}

}  // namespace orvo::streamer
