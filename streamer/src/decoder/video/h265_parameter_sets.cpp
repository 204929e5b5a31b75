// VPS, SPS and PPS parsing of H265Parser.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "decoder/video/h265_parser.h"
#include "decoder/video/h265_stream_errors.h"

namespace orvo::streamer {

using namespace h265_errors;

namespace {

// Default 8x8 (and larger) scaling lists in coded order.
constexpr uint8_t kDefaultIntra8x8[64] = {16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 17, 16, 17, 16, 17, 18,
                                          17, 18, 18, 17, 18, 21, 19, 20, 21, 20, 19, 21, 24, 22, 22, 24,
                                          24, 22, 22, 24, 25, 25, 27, 30, 27, 25, 25, 29, 31, 35, 35, 31,
                                          29, 36, 41, 44, 41, 36, 47, 54, 54, 47, 65, 70, 65, 88, 88, 115};
// Used for matrixId 3 to 5. Entries follow the coded scan, as do the lists parseScalingListData
// writes, so both kinds can be copied without reordering.
constexpr uint8_t kDefaultInter8x8[64] = {16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 17, 17, 17, 17, 17, 18,
                                          18, 18, 18, 18, 18, 20, 20, 20, 20, 20, 20, 20, 24, 24, 24, 24,
                                          24, 24, 24, 24, 25, 25, 25, 25, 25, 25, 25, 28, 28, 28, 28, 28,
                                          28, 33, 33, 33, 33, 33, 41, 41, 41, 41, 54, 54, 54, 71, 71, 91};

// Indexed together with kTableSarHeight by the coded aspect ratio number: 2 gives 12:11 and 14
// gives 4:3. Entry 0 is the unspecified ratio, 0:0. parseVui checks the index against 0 to 16, so
// a change of length must be made there too.
constexpr int kTableSarWidth[17] = {0, 1, 12, 10, 16, 40, 24, 20, 32, 80, 18, 15, 64, 160, 4, 3, 2};
constexpr int kTableSarHeight[17] = {0, 1, 11, 11, 11, 33, 11, 11, 11, 33, 11, 11, 33, 99, 3, 2, 1};

// Hides that each size has its own array. The 4x4 lists hold 16 coefficients and the other sizes
// 64, so callers must choose the length from sizeId.
uint8_t* listOf(H265ScalingLists* lists, int sizeId, int matrixId) {
  switch (sizeId) {
    case 0:
      return lists->list4x4[matrixId];
    case 1:
      return lists->list8x8[matrixId];
    case 2:
      return lists->list16x16[matrixId];
    default:
      return lists->list32x32[matrixId];
  }
}

// Writes one default list: flat 16 for 4x4, otherwise the intra table for matrixId 0 to 2 and the
// inter table for 3 to 5.
void setDefaultList(H265ScalingLists* lists, int sizeId, int matrixId) {
  if (sizeId == 0) {
    std::memset(lists->list4x4[matrixId], 16, 16);
    return;
  }
  std::memcpy(listOf(lists, sizeId, matrixId), matrixId < 3 ? kDefaultIntra8x8 : kDefaultInter8x8, 64);
  // 16x16 and 32x32 matrices are upsampled from 64 coefficients and carry their DC value
  // separately, so it has to be reset along with the list.
  if (sizeId == 2) lists->dc16x16[matrixId] = 16;
  if (sizeId == 3) lists->dc32x32[matrixId] = 16;
}

// Takes general_level_idc, which is 30 times the level number: 93 is level 3.1 and 123 is level
// 4.1. A value between two levels gets the limit of the higher one, so 100 yields 2228224, and
// values above 156 share the last limit.
int maxLumaPs(int levelIdc) {
  if (levelIdc <= 30) return 36864;
  if (levelIdc <= 60) return 122880;
  if (levelIdc <= 63) return 245760;
  if (levelIdc <= 90) return 552960;
  if (levelIdc <= 93) return 983040;
  if (levelIdc <= 123) return 2228224;
  if (levelIdc <= 156) return 8912896;
  return 35651584;
}

// Finds how many pictures the decoded picture buffer may hold: the smaller the picture is against
// the level limit, the more fit. At level 4.1 the limit is 2228224 samples. 1920x1088 is 2088960,
// above three quarters of it, and gets 6; 1280x720 is 921600, below half, and gets 12. The level
// and the picture size must have been read first.
int computeMaxDpbSize(const H265Sps& sps) {
  const int64_t lumaPs = maxLumaPs(sps.profile_tier_level.general_level_idc);
  const int profile = sps.profile_tier_level.general_profile_idc;
  const int maxDpbPicBuf = (profile >= 1 && profile <= 5) ? 6 : 7;
  // Widened before multiplying, since both factors come from the stream and their product can
  // exceed 32 bits.
  const int64_t picSize = int64_t{sps.pic_width_in_luma_samples} * sps.pic_height_in_luma_samples;
  int size = maxDpbPicBuf;
  if (picSize <= (lumaPs >> 2)) {
    size = 16;
  } else if (picSize <= (lumaPs >> 1)) {
    size = 2 * maxDpbPicBuf;
  } else if (picSize <= ((3 * lumaPs) >> 2)) {
    // Integer division: a base of 6 gives 8, a base of 7 gives 9.
    size = (4 * maxDpbPicBuf) / 3;
  }
  return std::min(size, 16);
}

// Smallest number of bits whose power of two reaches value: 5 gives 3, 8 gives 3, and 1 or less
// gives 0. The shift in the loop is 64 bits wide so that values above 2^30 still end it.
int ceilLog2(int value) {
  int bits = 0;
  while ((int64_t{1} << bits) < value) ++bits;
  return bits;
}

}  // namespace

// Fills the six matrices of all four sizes, including the 32x32 ones that parseScalingListData
// does not read from the stream.
void fillDefaultScalingLists(H265ScalingLists* lists) {
  for (int sizeId = 0; sizeId < 4; ++sizeId) {
    for (int matrixId = 0; matrixId < 6; ++matrixId) {
      setDefaultList(lists, sizeId, matrixId);
    }
  }
}

// Reads the general profile part if present, then the level, then skips the sub-layer entries. The
// general part has a fixed length of 88 bits, so a read added or removed here must keep that sum
// or the level is read from the wrong place.
H265ParseResult H265Parser::parseProfileTierLevel(bool profilePresent, int maxNumSubLayersMinus1,
                                                  H265ProfileTierLevel* ptl) {
  if (profilePresent) {
    int profileSpace = 0;
    H265_TRY(readBits(2, &profileSpace));
    H265_EXPECT(profileSpace == 0);
    H265_TRY(skipBits(1));  // general_tier_flag
    H265_TRY(readBits(5, &ptl->general_profile_idc));
    H265_IN_RANGE(ptl->general_profile_idc, 0, 11);
    // The 32 compatibility flags are read as two halves, first half on top, so flag j ends up in
    // bit 31 - j. Halves 0x6000 and 0x0000 give 0x60000000, which sets flags 1 and 2.
    uint32_t high = 0;
    uint32_t low = 0;
    H265_TRY(readBits(16, &high));
    H265_TRY(readBits(16, &low));
    ptl->general_profile_compatibility_flags = (high << 16) | low;
    H265_TRY(readFlag(&ptl->general_progressive_source_flag));
    H265_TRY(readFlag(&ptl->general_interlaced_source_flag));
    // Refuses streams marked as interlaced only. Both flags set, or both clear, is accepted.
    if (!ptl->general_progressive_source_flag && ptl->general_interlaced_source_flag) {
      logGeneral("Interlaced streams not supported");
      return H265ParseResult::UnsupportedStream;
    }
    H265_TRY(readFlag(&ptl->general_non_packed_constraint_flag));
    H265_TRY(readFlag(&ptl->general_frame_only_constraint_flag));
    H265_TRY(skipBits(7));
    H265_TRY(readFlag(&ptl->general_one_picture_only_constraint_flag));
    // 36 bits that complete the 88 of the general part.
    H265_TRY(skipBits(16 + 16 + 3 + 1));
  }
  H265_TRY(readBits(8, &ptl->general_level_idc));
  // The presence flags of all sub-layers come before the first sub-layer's data, so they must be
  // remembered until the second loop.
  bool subLayerProfilePresent[8] = {};
  bool subLayerLevelPresent[8] = {};
  for (int i = 0; i < maxNumSubLayersMinus1; ++i) {
    H265_TRY(readFlag(&subLayerProfilePresent[i]));
    H265_TRY(readFlag(&subLayerLevelPresent[i]));
  }
  // The flag pairs are padded to eight entries as soon as there is one: with 2 sub-layers, 4 bits
  // are read and 12 skipped. With none, there is no padding either.
  if (maxNumSubLayersMinus1 > 0) {
    H265_TRY(skipBits(2 * (8 - maxNumSubLayersMinus1)));
  }
  for (int i = 0; i < maxNumSubLayersMinus1; ++i) {
    // 88 bits is the size of a profile part as read above, and the level takes 8.
    if (subLayerProfilePresent[i]) H265_TRY(skipBits(88));
    if (subLayerLevelPresent[i]) H265_TRY(skipBits(8));
  }
  return H265ParseResult::Ok;
}

// Walks over the buffering parameters without keeping them. Its purpose is to leave the reader at
// the next element, so each skip length and condition has to match the syntax exactly.
H265ParseResult H265Parser::parseHrdParameters(bool commonInfPresent, int maxNumSubLayersMinus1) {
  bool nalHrd = false;
  bool vclHrd = false;
  bool subPicParams = false;
  if (commonInfPresent) {
    H265_TRY(readFlag(&nalHrd));
    H265_TRY(readFlag(&vclHrd));
    if (nalHrd || vclHrd) {
      H265_TRY(readFlag(&subPicParams));
      // 19 bits of sub-picture timing, followed by 4 more after the two scale fields below.
      if (subPicParams) H265_TRY(skipBits(8 + 5 + 1 + 5));
      H265_TRY(skipBits(4 + 4));
      if (subPicParams) H265_TRY(skipBits(4));
      H265_TRY(skipBits(5 + 5 + 5));
    }
  }
  for (int i = 0; i <= maxNumSubLayersMinus1; ++i) {
    bool fixedGeneral = false;
    // Starts as true because the flag is left out of the stream, and inferred as 1, when the
    // general flag is set.
    bool fixedWithinCvs = true;
    bool lowDelay = false;
    int value = 0;
    H265_TRY(readFlag(&fixedGeneral));
    if (!fixedGeneral) H265_TRY(readFlag(&fixedWithinCvs));
    if (fixedWithinCvs) {
      H265_TRY(readUe(&value));  // elemental_duration_in_tc_minus1
    } else {
      H265_TRY(readFlag(&lowDelay));
    }
    // One entry is assumed when the count is not coded, which is the case for low delay.
    int cpbCount = 1;
    if (!lowDelay) {
      int cpbCntMinus1 = 0;
      H265_TRY(readUe(&cpbCntMinus1));
      H265_IN_RANGE(cpbCntMinus1, 0, 31);
      cpbCount = cpbCntMinus1 + 1;
    }
    // The NAL entries come first, then the VCL entries in the same layout. Each holds two numbers,
    // two more with sub-picture parameters, and one flag.
    for (bool present : {nalHrd, vclHrd}) {
      if (!present) continue;
      for (int j = 0; j < cpbCount; ++j) {
        H265_TRY(readUe(&value));
        H265_TRY(readUe(&value));
        if (subPicParams) {
          H265_TRY(readUe(&value));
          H265_TRY(readUe(&value));
        }
        H265_TRY(skipBits(1));
      }
    }
  }
  return H265ParseResult::Ok;
}

// Checks the first part of the extension and stores nothing in the VPS. parseVps calls it as its
// last read, so the rest of the extension can stay unread.
H265ParseResult H265Parser::parseVpsExtension(H265Vps* vps) {
  H265_TRY(byteAlign());
  if (vps->vps_max_layers_minus1 > 0 && vps->vps_base_layer_internal_flag) {
    // The profile part is absent in this form; the level is read into a scratch record just to
    // move past it.
    H265ProfileTierLevel scratch;
    H265_TRY_RESULT(parseProfileTierLevel(false, vps->vps_max_sub_layers_minus1, &scratch));
  }
  bool splitting = false;
  H265_TRY(readFlag(&splitting));
  int numScalabilityTypes = 0;
  for (int i = 0; i < 16; ++i) {
    bool mask = false;
    H265_TRY(readFlag(&mask));
    numScalabilityTypes += mask ? 1 : 0;
  }
  // With splitting, the length of the last dimension is not coded but derived below, hence one
  // read fewer.
  int dimensionIdLenMinus1[16] = {};
  for (int j = 0; j < numScalabilityTypes - (splitting ? 1 : 0); ++j) {
    H265_TRY(readBits(3, &dimensionIdLenMinus1[j]));
  }
  // Splitting divides the 6-bit layer id among the dimensions, and the offsets are running sums of
  // their lengths. Lengths of 2 and 3 bits give offsets 0, 2 and 5, so the last dimension gets 5 -
  // 5 + 1 = 1 bit. The 17th entry holds the end mark when all 16 types are in use.
  int dimBitOffset[17] = {};
  if (splitting) {
    for (int j = 1; j < numScalabilityTypes; ++j) {
      dimBitOffset[j] = dimBitOffset[j - 1] + dimensionIdLenMinus1[j - 1] + 1;
    }
    // An offset above 5 would leave the last dimension no bit of the layer id.
    if (numScalabilityTypes > 0 && dimBitOffset[numScalabilityTypes - 1] > 5) {
      StreamerLogManager::logError(StreamerLogCategory::Bitstream, "Error in stream, {} is larger than {}",
                                   dimBitOffset[numScalabilityTypes - 1], 5);
      return H265ParseResult::InvalidStream;
    }
    if (numScalabilityTypes > 0) {
      dimensionIdLenMinus1[numScalabilityTypes - 1] = 5 - dimBitOffset[numScalabilityTypes - 1];
    }
    dimBitOffset[numScalabilityTypes] = 6;
  }
  bool layerIdPresent = false;
  H265_TRY(readFlag(&layerIdPresent));
  // Starts at 1 because the base layer has no entry.
  for (int i = 1; i <= std::min(vps->vps_max_layers_minus1, 62); ++i) {
    int layerIdInNuh = i;
    if (layerIdPresent) H265_TRY(readBits(6, &layerIdInNuh));
    // With splitting, the dimension ids are part of the layer id itself and take no bits here.
    if (!splitting) {
      for (int j = 0; j < numScalabilityTypes; ++j) {
        H265_TRY(skipBits(dimensionIdLenMinus1[j] + 1));
      }
    }
  }
  return H265ParseResult::Ok;
}

// Fills a fresh record and stores it as the last step, so a failure on the way leaves an earlier
// VPS of the same id in place and *id at -1.
H265ParseResult H265Parser::parseVps(int* id) {
  *id = -1;
  auto vps = std::make_unique<H265Vps>();
  H265_TRY(readBits(4, &vps->vps_video_parameter_set_id));
  H265_TRY(readFlag(&vps->vps_base_layer_internal_flag));
  H265_TRY(readFlag(&vps->vps_base_layer_available_flag));
  H265_TRY(readBits(6, &vps->vps_max_layers_minus1));
  H265_TRY(readBits(3, &vps->vps_max_sub_layers_minus1));
  // Three bits can also hold 7, which is refused here because the value bounds the per-sub-layer
  // loops and array indexes below.
  H265_IN_RANGE(vps->vps_max_sub_layers_minus1, 0, 6);
  H265_TRY(readFlag(&vps->vps_temporal_id_nesting_flag));
  H265_TRY(skipBits(16));
  H265_TRY_RESULT(parseProfileTierLevel(true, vps->vps_max_sub_layers_minus1, &vps->profile_tier_level));
  bool orderingInfo = false;
  H265_TRY(readFlag(&orderingInfo));
  const int last = vps->vps_max_sub_layers_minus1;
  // Without per-sub-layer information, one entry is coded and it belongs to the highest sub-layer,
  // so the loop starts at last.
  for (int i = orderingInfo ? 0 : last; i <= last; ++i) {
    H265_TRY(readUe(&vps->vps_max_dec_pic_buffering_minus1[i]));
    H265_IN_RANGE(vps->vps_max_dec_pic_buffering_minus1[i], 0, 15);
    H265_TRY(readUe(&vps->vps_max_num_reorder_pics[i]));
    H265_IN_RANGE(vps->vps_max_num_reorder_pics[i], 0, vps->vps_max_dec_pic_buffering_minus1[i]);
    if (i > 0) {
      // Limits may not shrink from one sub-layer to the next, as a higher one includes those below
      // it.
      H265_EXPECT(vps->vps_max_dec_pic_buffering_minus1[i] >= vps->vps_max_dec_pic_buffering_minus1[i - 1]);
      H265_EXPECT(vps->vps_max_num_reorder_pics[i] >= vps->vps_max_num_reorder_pics[i - 1]);
    }
    H265_TRY(readUe(&vps->vps_max_latency_increase_plus1[i]));
  }
  // Copies the single coded entry down, so that readers can index any sub-layer without looking at
  // the flag.
  if (!orderingInfo) {
    for (int i = 0; i < last; ++i) {
      vps->vps_max_dec_pic_buffering_minus1[i] = vps->vps_max_dec_pic_buffering_minus1[last];
      vps->vps_max_num_reorder_pics[i] = vps->vps_max_num_reorder_pics[last];
      vps->vps_max_latency_increase_plus1[i] = vps->vps_max_latency_increase_plus1[last];
    }
  }
  H265_TRY(readBits(6, &vps->vps_max_layer_id));
  H265_TRY(readUe(&vps->vps_num_layer_sets_minus1));
  H265_IN_RANGE(vps->vps_num_layer_sets_minus1, 0, 1023);
  // Skips one inclusion bit per layer id for each layer set after the first. With 2 sets and a
  // highest layer id of 0, that is a single bit.
  H265_TRY(skipBits(int64_t{vps->vps_num_layer_sets_minus1} * (vps->vps_max_layer_id + 1)));
  bool timingInfo = false;
  H265_TRY(readFlag(&timingInfo));
  if (timingInfo) {
    // Two 32-bit numbers, the tick length and the time scale.
    H265_TRY(skipBits(64));
    bool pocProportional = false;
    H265_TRY(readFlag(&pocProportional));
    int value = 0;
    if (pocProportional) H265_TRY(readUe(&value));
    int numHrd = 0;
    H265_TRY(readUe(&numHrd));
    H265_IN_RANGE(numHrd, 0, vps->vps_num_layer_sets_minus1 + 1);
    for (int i = 0; i < numHrd; ++i) {
      int layerSetIdx = 0;
      H265_TRY(readUe(&layerSetIdx));
      H265_IN_RANGE(layerSetIdx, vps->vps_base_layer_internal_flag ? 0 : 1, vps->vps_num_layer_sets_minus1 + 1);
      // The first entry has the common part without a flag saying so; the flag is coded from the
      // second one on.
      bool cprmsPresent = true;
      if (i > 0) H265_TRY(readFlag(&cprmsPresent));
      H265_TRY_RESULT(parseHrdParameters(cprmsPresent, vps->vps_max_sub_layers_minus1));
    }
  }
  bool extension = false;
  H265_TRY(readFlag(&extension));
  if (extension) {
    H265_TRY_RESULT(parseVpsExtension(vps.get()));
  }
  *id = vps->vps_video_parameter_set_id;
  vpsById_[*id] = std::move(vps);
  return H265ParseResult::Ok;
}

// Reads the lists in coded order. Each takes one of three ways: the default list, a copy of an
// earlier list of the same size, or explicit coefficients coded as differences.
H265ParseResult H265Parser::parseScalingListData(H265ScalingLists* lists) {
  for (int sizeId = 0; sizeId < 4; ++sizeId) {
    // 32x32 lists are coded for matrixId 0 and 3 alone, hence the step of 3 for that size.
    for (int matrixId = 0; matrixId < 6; matrixId += (sizeId == 3) ? 3 : 1) {
      bool predMode = false;
      H265_TRY(readFlag(&predMode));
      if (!predMode) {
        int delta = 0;
        H265_TRY(readUe(&delta));
        // Keeps the reference at or above matrix 0. For 32x32 the distance counts coded lists, so
        // matrixId 3 allows 0 or 1.
        H265_IN_RANGE(delta, 0, sizeId == 3 ? matrixId / 3 : matrixId);
        // A distance of 0 cannot mean a copy of itself; it selects the default list.
        if (delta == 0) {
          setDefaultList(lists, sizeId, matrixId);
          continue;
        }
        // For 8x8, matrixId 4 and delta 2 copy matrix 2; for 32x32, matrixId 3 and delta 1 copy
        // matrix 0. The source is a lower index, so it was already filled in this pass.
        const int refMatrixId = matrixId - delta * (sizeId == 3 ? 3 : 1);
        std::memcpy(listOf(lists, sizeId, matrixId), listOf(lists, sizeId, refMatrixId), sizeId == 0 ? 16 : 64);
        // A copied list takes the DC value of its source as well.
        if (sizeId == 2) lists->dc16x16[matrixId] = lists->dc16x16[refMatrixId];
        if (sizeId == 3) lists->dc32x32[matrixId] = lists->dc32x32[refMatrixId];
        continue;
      }
      int nextCoef = 8;
      // Gives 16 coefficients for 4x4 and 64 for 8x8. The larger sizes would give 256 and 1024 and
      // are capped at 64.
      const int coefNum = std::min(64, 1 << (4 + (sizeId << 1)));
      if (sizeId > 1) {
        int dcMinus8 = 0;
        H265_TRY(readSe(&dcMinus8));
        // Puts the DC value in 1 to 255, so it fits a byte and is never 0. It also replaces 8 as
        // the predictor of the first coefficient.
        H265_IN_RANGE(dcMinus8, -7, 247);
        nextCoef = dcMinus8 + 8;
        (sizeId == 2 ? lists->dc16x16 : lists->dc32x32)[matrixId] = uint8_t(nextCoef);
      }
      uint8_t* list = listOf(lists, sizeId, matrixId);
      for (int i = 0; i < coefNum; ++i) {
        int delta = 0;
        H265_TRY(readSe(&delta));
        H265_IN_RANGE(delta, -128, 127);
        // Coefficients wrap modulo 256, and the added 256 keeps the operand from going negative: 8
        // with delta -10 becomes 254, and 250 with delta 10 becomes 4.
        nextCoef = (nextCoef + delta + 256) % 256;
        list[i] = uint8_t(nextCoef);
      }
    }
  }
  return H265ParseResult::Ok;
}

// Builds one short-term reference picture set, either from coded distances or by shifting a set of
// the SPS by deltaRps. S0 holds negative order-count distances and S1 positive ones, both nearest
// first. Sets of the SPS must be parsed in index order, because a predicted set reads an earlier
// one.
H265ParseResult H265Parser::parseStRefPicSet(int stRpsIdx, const H265Sps& sps, H265ShortTermRps* rps,
                                             bool inSliceHeader) {
  // The buffer size of the highest sub-layer limits how many pictures a set may name.
  const int maxDpb = sps.sps_max_dec_pic_buffering_minus1[sps.sps_max_sub_layers_minus1];
  bool interRpsPred = false;
  // Set 0 has no earlier set to be predicted from, so the flag is not coded for it.
  if (stRpsIdx != 0) H265_TRY(readFlag(&interRpsPred));
  if (interRpsPred) {
    int deltaIdxMinus1 = 0;
    if (inSliceHeader) {
      H265_TRY(readUe(&deltaIdxMinus1));
      H265_IN_RANGE(deltaIdxMinus1, 0, stRpsIdx - 1);
    }
    // Inside the SPS the distance is not coded and the reference is the set just before. In a
    // slice header with index 4, a coded 1 selects set 2.
    const int refRpsIdx = stRpsIdx - (deltaIdxMinus1 + 1);
    const H265ShortTermRps& ref = sps.st_ref_pic_set[refRpsIdx];
    bool deltaRpsSign = false;
    int absDeltaRpsMinus1 = 0;
    H265_TRY(readFlag(&deltaRpsSign));
    H265_TRY(readUe(&absDeltaRpsMinus1));
    H265_IN_RANGE(absDeltaRpsMinus1, 0, 32767);
    // A set sign flag makes the shift negative: sign 1 with a coded 1 gives -2.
    const int deltaRps = (1 - 2 * int(deltaRpsSign)) * (absDeltaRpsMinus1 + 1);
    if (inSliceHeader) rps->NumDeltaPocsOfRefRpsIdx = ref.NumDeltaPocs;
    // One flag per entry of the reference set plus one for the reference picture itself, hence 65
    // and the inclusive loop. The order is negatives, positives, then the picture itself.
    bool usedByCurrPic[65] = {};
    bool useDelta[65] = {};
    for (int j = 0; j <= ref.NumDeltaPocs; ++j) {
      H265_TRY(readFlag(&usedByCurrPic[j]));
      // A picture used by the current one is always kept. For an unused one, a further flag tells
      // whether it stays in the set for later pictures or is dropped.
      useDelta[j] = true;
      if (!usedByCurrPic[j]) H265_TRY(readFlag(&useDelta[j]));
    }
    // Equations (7-61) and (7-62).
    int i = 0;
    // Collects the new negative distances nearest first: old positives from far to near, the
    // reference picture, then old negatives. Take S0 {-1, -3}, S1 {2} and deltaRps -1 with every
    // entry kept. The positive gives 1 and is passed over, the reference picture gives -1, and the
    // negatives give -2 and -4, so S0 becomes {-1, -2, -4}.
    for (int j = ref.NumPositivePics - 1; j >= 0; --j) {
      const int dPoc = ref.DeltaPocS1[j] + deltaRps;
      if (dPoc < 0 && useDelta[ref.NumNegativePics + j]) {
        // Bounds the index before each write; the check against the buffer size comes only after
        // both lists are built.
        H265_EXPECT(i < 64);
        rps->DeltaPocS0[i] = dPoc;
        rps->UsedByCurrPicS0[i++] = usedByCurrPic[ref.NumNegativePics + j];
      }
    }
    // The reference picture lies at distance deltaRps from the current one, and its flags are in
    // the last slot.
    if (deltaRps < 0 && useDelta[ref.NumDeltaPocs]) {
      H265_EXPECT(i < 64);
      rps->DeltaPocS0[i] = deltaRps;
      rps->UsedByCurrPicS0[i++] = usedByCurrPic[ref.NumDeltaPocs];
    }
    for (int j = 0; j < ref.NumNegativePics; ++j) {
      const int dPoc = ref.DeltaPocS0[j] + deltaRps;
      if (dPoc < 0 && useDelta[j]) {
        H265_EXPECT(i < 64);
        rps->DeltaPocS0[i] = dPoc;
        rps->UsedByCurrPicS0[i++] = usedByCurrPic[j];
      }
    }
    rps->NumNegativePics = i;
    i = 0;
    // The mirror image for positive distances: old negatives backwards, the reference picture,
    // then old positives. In the example above, only 2 - 1 = 1 remains, so S1 is {1}. A distance
    // of 0 would be the current picture and enters neither list.
    for (int j = ref.NumNegativePics - 1; j >= 0; --j) {
      const int dPoc = ref.DeltaPocS0[j] + deltaRps;
      if (dPoc > 0 && useDelta[j]) {
        H265_EXPECT(i < 64);
        rps->DeltaPocS1[i] = dPoc;
        rps->UsedByCurrPicS1[i++] = usedByCurrPic[j];
      }
    }
    if (deltaRps > 0 && useDelta[ref.NumDeltaPocs]) {
      H265_EXPECT(i < 64);
      rps->DeltaPocS1[i] = deltaRps;
      rps->UsedByCurrPicS1[i++] = usedByCurrPic[ref.NumDeltaPocs];
    }
    for (int j = 0; j < ref.NumPositivePics; ++j) {
      const int dPoc = ref.DeltaPocS1[j] + deltaRps;
      if (dPoc > 0 && useDelta[ref.NumNegativePics + j]) {
        H265_EXPECT(i < 64);
        rps->DeltaPocS1[i] = dPoc;
        rps->UsedByCurrPicS1[i++] = usedByCurrPic[ref.NumNegativePics + j];
      }
    }
    rps->NumPositivePics = i;
    H265_IN_RANGE(rps->NumNegativePics, 0, maxDpb);
    // The two lists share one buffer, so the positives may use just what the negatives left.
    H265_IN_RANGE(rps->NumPositivePics, 0, maxDpb - rps->NumNegativePics);
  } else {
    H265_TRY(readUe(&rps->NumNegativePics));
    H265_IN_RANGE(rps->NumNegativePics, 0, maxDpb);
    H265_TRY(readUe(&rps->NumPositivePics));
    H265_IN_RANGE(rps->NumPositivePics, 0, maxDpb - rps->NumNegativePics);
    for (int i = 0; i < rps->NumNegativePics; ++i) {
      int deltaMinus1 = 0;
      H265_TRY(readUe(&deltaMinus1));
      H265_IN_RANGE(deltaMinus1, 0, 32767);
      // Each distance is coded relative to the entry before it, less 1: coded 0 and 1 give -1 and
      // -3. The step is at least 1, so no distance can repeat.
      rps->DeltaPocS0[i] = (i == 0 ? 0 : rps->DeltaPocS0[i - 1]) - (deltaMinus1 + 1);
      bool used = false;
      H265_TRY(readFlag(&used));
      rps->UsedByCurrPicS0[i] = used;
    }
    for (int i = 0; i < rps->NumPositivePics; ++i) {
      int deltaMinus1 = 0;
      H265_TRY(readUe(&deltaMinus1));
      H265_IN_RANGE(deltaMinus1, 0, 32767);
      rps->DeltaPocS1[i] = (i == 0 ? 0 : rps->DeltaPocS1[i - 1]) + (deltaMinus1 + 1);
      bool used = false;
      H265_TRY(readFlag(&used));
      rps->UsedByCurrPicS1[i] = used;
    }
  }
  // Set for both forms, since a later predicted set takes the length of its flag loop from it.
  rps->NumDeltaPocs = rps->NumNegativePics + rps->NumPositivePics;
  return H265ParseResult::Ok;
}

// Reads the usability information into sps->vui. Elements that are not kept still have to be read,
// with value as the sink, to stay aligned. Absent elements leave the defaults of the record
// untouched.
H265ParseResult H265Parser::parseVui(H265Sps* sps) {
  H265VuiParams& vui = sps->vui;
  bool flag = false;
  int value = 0;
  H265_TRY(readFlag(&flag));  // aspect_ratio_info_present_flag
  if (flag) {
    int idc = 0;
    H265_TRY(readBits(8, &idc));
    // 255 announces an explicit ratio. Other numbers index the tables, and 17 to 254 are refused.
    if (idc == 255) {
      H265_TRY(readBits(16, &vui.sar_width));
      H265_TRY(readBits(16, &vui.sar_height));
    } else {
      H265_IN_RANGE(idc, 0, 16);
      vui.sar_width = kTableSarWidth[idc];
      vui.sar_height = kTableSarHeight[idc];
    }
  }
  H265_TRY(readFlag(&flag));  // overscan_info_present_flag
  if (flag) H265_TRY(skipBits(1));
  H265_TRY(readFlag(&flag));  // video_signal_type_present_flag
  if (flag) {
    // The three bits of the video format, which is not kept.
    H265_TRY(skipBits(3));
    H265_TRY(readFlag(&vui.video_full_range_flag));
    H265_TRY(readFlag(&vui.colour_description_present_flag));
    if (vui.colour_description_present_flag) {
      H265_TRY(readBits(8, &vui.colour_primaries));
      H265_TRY(readBits(8, &vui.transfer_characteristics));
      H265_TRY(readBits(8, &vui.matrix_coeffs));
    }
  }
  H265_TRY(readFlag(&flag));  // chroma_loc_info_present_flag
  if (flag) {
    H265_TRY(readUe(&value));
    H265_TRY(readUe(&value));
  }
  H265_TRY(skipBits(3));      // neutral_chroma_indication, field_seq, frame_field_info_present
  H265_TRY(readFlag(&flag));  // default_display_window_flag
  if (flag) {
    // These offsets are only stored here; parseSps checks them together with the conformance
    // window.
    H265_TRY(readUe(&vui.def_disp_win_left_offset));
    H265_TRY(readUe(&vui.def_disp_win_right_offset));
    H265_TRY(readUe(&vui.def_disp_win_top_offset));
    H265_TRY(readUe(&vui.def_disp_win_bottom_offset));
  }
  H265_TRY(readFlag(&flag));  // vui_timing_info_present_flag
  if (flag) {
    H265_TRY(skipBits(64));
    H265_TRY(readFlag(&flag));  // vui_poc_proportional_to_timing_flag
    if (flag) H265_TRY(readUe(&value));
    H265_TRY(readFlag(&flag));  // vui_hrd_parameters_present_flag
    // Relies on the sub-layer count that parseSps reads before it gets here.
    if (flag) H265_TRY_RESULT(parseHrdParameters(true, sps->sps_max_sub_layers_minus1));
  }
  H265_TRY(readFlag(&vui.bitstream_restriction_flag));
  if (vui.bitstream_restriction_flag) {
    H265_TRY(skipBits(3));
    H265_TRY(readUe(&vui.min_spatial_segmentation_idc));
    H265_TRY(readUe(&vui.max_bytes_per_pic_denom));
    H265_TRY(readUe(&vui.max_bits_per_min_cu_denom));
    H265_TRY(readUe(&vui.log2_max_mv_length_horizontal));
    H265_TRY(readUe(&vui.log2_max_mv_length_vertical));
  }
  return H265ParseResult::Ok;
}

// Parses an SPS and computes the derived sizes as soon as their inputs are known, because later
// range checks depend on them. The record is stored at the very end, so a failed parse leaves an
// earlier SPS of that id in place and *id at -1.
H265ParseResult H265Parser::parseSps(int* id) {
  *id = -1;
  auto owned = std::make_unique<H265Sps>();
  H265Sps& sps = *owned;
  H265_TRY(readBits(4, &sps.sps_video_parameter_set_id));
  H265_TRY(readBits(3, &sps.sps_max_sub_layers_minus1));
  H265_IN_RANGE(sps.sps_max_sub_layers_minus1, 0, 6);
  H265_TRY(readFlag(&sps.sps_temporal_id_nesting_flag));
  H265_TRY_RESULT(parseProfileTierLevel(true, sps.sps_max_sub_layers_minus1, &sps.profile_tier_level));
  H265_TRY(readUe(&sps.sps_seq_parameter_set_id));
  H265_IN_RANGE(sps.sps_seq_parameter_set_id, 0, 15);
  H265_TRY(readUe(&sps.chroma_format_idc));
  H265_IN_RANGE(sps.chroma_format_idc, 0, 3);
  if (sps.chroma_format_idc == 3) H265_TRY(readFlag(&sps.separate_colour_plane_flag));
  // Separately coded planes are each handled like monochrome, hence 0 even though the format is
  // 4:4:4.
  sps.ChromaArrayType = sps.separate_colour_plane_flag ? 0 : sps.chroma_format_idc;
  // Luma samples per chroma sample: 2 and 2 for 4:2:0, 2 and 1 for 4:2:2, and 1 and 1 for 4:4:4
  // and monochrome.
  sps.SubWidthC = sps.chroma_format_idc == 1 || sps.chroma_format_idc == 2 ? 2 : 1;
  sps.SubHeightC = sps.chroma_format_idc == 1 ? 2 : 1;

  H265_TRY(readUe(&sps.pic_width_in_luma_samples));
  H265_TRY(readUe(&sps.pic_height_in_luma_samples));
  H265_EXPECT(sps.pic_width_in_luma_samples != 0 && sps.pic_height_in_luma_samples != 0);
  // Needs the level and both dimensions, and has to come before the buffering limits that are
  // checked against it.
  sps.MaxDpbSize = computeMaxDpbSize(sps);

  bool conformanceWindow = false;
  H265_TRY(readFlag(&conformanceWindow));
  if (conformanceWindow) {
    H265_TRY(readUe(&sps.conf_win_left_offset));
    H265_TRY(readUe(&sps.conf_win_right_offset));
    H265_TRY(readUe(&sps.conf_win_top_offset));
    H265_TRY(readUe(&sps.conf_win_bottom_offset));
    // Offsets count chroma units. With 4:2:0 and 1088 lines, a bottom offset of 4 removes 8 and
    // leaves 1080. The strict comparison keeps at least one column and one row, and the sum is 64
    // bits wide so large offsets cannot wrap.
    H265_EXPECT((int64_t{sps.conf_win_left_offset} + sps.conf_win_right_offset) * sps.SubWidthC <
                sps.pic_width_in_luma_samples);
    H265_EXPECT((int64_t{sps.conf_win_top_offset} + sps.conf_win_bottom_offset) * sps.SubHeightC <
                sps.pic_height_in_luma_samples);
  }
  H265_TRY(readUe(&sps.bit_depth_luma_minus8));
  H265_IN_RANGE(sps.bit_depth_luma_minus8, 0, 8);
  H265_TRY(readUe(&sps.bit_depth_chroma_minus8));
  H265_IN_RANGE(sps.bit_depth_chroma_minus8, 0, 8);
  sps.BitDepthY = sps.bit_depth_luma_minus8 + 8;
  sps.BitDepthC = sps.bit_depth_chroma_minus8 + 8;
  H265_TRY(readUe(&sps.log2_max_pic_order_cnt_lsb_minus4));
  H265_IN_RANGE(sps.log2_max_pic_order_cnt_lsb_minus4, 0, 12);
  // A coded 4 gives 256, the value at which the order count LSB wraps.
  sps.MaxPicOrderCntLsb = 1 << (sps.log2_max_pic_order_cnt_lsb_minus4 + 4);

  bool orderingInfo = false;
  H265_TRY(readFlag(&orderingInfo));
  const int last = sps.sps_max_sub_layers_minus1;
  for (int i = orderingInfo ? 0 : last; i <= last; ++i) {
    H265_TRY(readUe(&sps.sps_max_dec_pic_buffering_minus1[i]));
    // Bounded by the buffer size computed from level and picture size, not by a fixed 16.
    H265_IN_RANGE(sps.sps_max_dec_pic_buffering_minus1[i], 0, sps.MaxDpbSize - 1);
    H265_TRY(readUe(&sps.sps_max_num_reorder_pics[i]));
    H265_IN_RANGE(sps.sps_max_num_reorder_pics[i], 0, sps.sps_max_dec_pic_buffering_minus1[i]);
    if (i > 0) {
      H265_EXPECT(sps.sps_max_dec_pic_buffering_minus1[i] >= sps.sps_max_dec_pic_buffering_minus1[i - 1]);
      H265_EXPECT(sps.sps_max_num_reorder_pics[i] >= sps.sps_max_num_reorder_pics[i - 1]);
    }
    H265_TRY(readUe(&sps.sps_max_latency_increase_plus1[i]));
  }
  if (!orderingInfo) {
    for (int i = 0; i < last; ++i) {
      sps.sps_max_dec_pic_buffering_minus1[i] = sps.sps_max_dec_pic_buffering_minus1[last];
      sps.sps_max_num_reorder_pics[i] = sps.sps_max_num_reorder_pics[last];
      sps.sps_max_latency_increase_plus1[i] = sps.sps_max_latency_increase_plus1[last];
    }
  }
  for (int i = 0; i <= last; ++i) {
    // Reorder 2 with a coded 3 gives 4 pictures. A coded 0 means no latency limit and is stored as
    // 0; since reorder 0 with a coded 1 gives 0 as well, readers have to test the coded element.
    sps.SpsMaxLatencyPictures[i] = sps.sps_max_latency_increase_plus1[i] != 0
                                       ? sps.sps_max_num_reorder_pics[i] + sps.sps_max_latency_increase_plus1[i] - 1
                                       : 0;
  }

  H265_TRY(readUe(&sps.log2_min_luma_coding_block_size_minus3));
  // Caps the smallest coding block at 2^30, so the shifts below stay in range.
  H265_EXPECT(sps.log2_min_luma_coding_block_size_minus3 <= 27);
  H265_TRY(readUe(&sps.log2_diff_max_min_luma_coding_block_size));
  // Added in 64 bits, because the second term has not been range checked yet.
  const int64_t ctbLog2 =
      int64_t{sps.log2_min_luma_coding_block_size_minus3} + 3 + sps.log2_diff_max_min_luma_coding_block_size;
  H265_EXPECT(ctbLog2 <= 30);
  sps.CtbLog2SizeY = static_cast<int>(ctbLog2);
  const int64_t ctbSize = int64_t{1} << sps.CtbLog2SizeY;
  // Rounds up, so a partly covered block at the edge counts: 1080 lines with 64-sample blocks give
  // 17 rows.
  sps.PicWidthInCtbsY = static_cast<int>((sps.pic_width_in_luma_samples + ctbSize - 1) / ctbSize);
  sps.PicHeightInCtbsY = static_cast<int>((sps.pic_height_in_luma_samples + ctbSize - 1) / ctbSize);
  const int64_t picSizeInCtbs = int64_t{sps.PicWidthInCtbsY} * sps.PicHeightInCtbsY;
  // Checked on the 64-bit product before it is narrowed to int.
  H265_EXPECT(picSizeInCtbs <= INT32_MAX);
  sps.PicSizeInCtbsY = static_cast<int>(picSizeInCtbs);
  const int minCbLog2 = sps.log2_min_luma_coding_block_size_minus3 + 3;
  const int64_t minCbSize = int64_t{1} << minCbLog2;
  // The coded size has to be a whole number of minimum coding blocks. 1080 lines fit blocks of 8
  // but not of 16; in the latter case 1088 is coded and cropped.
  H265_EXPECT(sps.pic_width_in_luma_samples % minCbSize == 0 && sps.pic_height_in_luma_samples % minCbSize == 0);
  H265_TRY(readUe(&sps.log2_min_luma_transform_block_size_minus2));
  // The two elements have different offsets, 2 and 3, so equal numbers already mean a transform
  // block half the size of the coding block. The check thus demands a strictly smaller transform
  // block.
  H265_EXPECT(sps.log2_min_luma_transform_block_size_minus2 <= sps.log2_min_luma_coding_block_size_minus3);
  const int minTbLog2 = sps.log2_min_luma_transform_block_size_minus2 + 2;
  H265_TRY(readUe(&sps.log2_diff_max_min_luma_transform_block_size));
  // The largest transform block is limited to 32 samples and to the coding tree block. With
  // 64-sample tree blocks and a minimum of 4, the difference can be 3 at most.
  H265_EXPECT(sps.log2_diff_max_min_luma_transform_block_size <= std::min(sps.CtbLog2SizeY, 5) - minTbLog2);
  H265_TRY(readUe(&sps.max_transform_hierarchy_depth_inter));
  H265_IN_RANGE(sps.max_transform_hierarchy_depth_inter, 0, sps.CtbLog2SizeY - minTbLog2);
  H265_TRY(readUe(&sps.max_transform_hierarchy_depth_intra));
  H265_IN_RANGE(sps.max_transform_hierarchy_depth_intra, 0, sps.CtbLog2SizeY - minTbLog2);

  H265_TRY(readFlag(&sps.scaling_list_enabled_flag));
  if (sps.scaling_list_enabled_flag) H265_TRY(readFlag(&sps.sps_scaling_list_data_present_flag));
  // The flag keeps its default when scaling lists are disabled, so that case also ends in the
  // default lists.
  if (sps.sps_scaling_list_data_present_flag) {
    H265_TRY_RESULT(parseScalingListData(&sps.scaling_lists));
  } else {
    fillDefaultScalingLists(&sps.scaling_lists);
  }

  H265_TRY(readFlag(&sps.amp_enabled_flag));
  H265_TRY(readFlag(&sps.sample_adaptive_offset_enabled_flag));
  H265_TRY(readFlag(&sps.pcm_enabled_flag));
  if (sps.pcm_enabled_flag) {
    H265_TRY(readBits(4, &sps.pcm_sample_bit_depth_luma_minus1));
    // PCM samples cannot have more bits than the decoded samples they stand for.
    H265_EXPECT(sps.pcm_sample_bit_depth_luma_minus1 + 1 <= sps.BitDepthY);
    H265_TRY(readBits(4, &sps.pcm_sample_bit_depth_chroma_minus1));
    H265_EXPECT(sps.pcm_sample_bit_depth_chroma_minus1 + 1 <= sps.BitDepthC);
    H265_TRY(readUe(&sps.log2_min_pcm_luma_coding_block_size_minus3));
    H265_IN_RANGE(sps.log2_min_pcm_luma_coding_block_size_minus3, 0, 2);
    const int minPcmLog2 = sps.log2_min_pcm_luma_coding_block_size_minus3 + 3;
    // PCM blocks lie between the smallest coding block and the tree block, with both bounds capped
    // at 32 samples.
    H265_IN_RANGE(minPcmLog2, std::min(minCbLog2, 5), std::min(sps.CtbLog2SizeY, 5));
    H265_TRY(readUe(&sps.log2_diff_max_min_pcm_luma_coding_block_size));
    H265_EXPECT(sps.log2_diff_max_min_pcm_luma_coding_block_size <= std::min(sps.CtbLog2SizeY, 5) - minPcmLog2);
    H265_TRY(readFlag(&sps.pcm_loop_filter_disabled_flag));
  }

  H265_TRY(readUe(&sps.num_short_term_ref_pic_sets));
  H265_IN_RANGE(sps.num_short_term_ref_pic_sets, 0, 64);
  // Ascending order matters: set i may be predicted from set i - 1, which must be complete by
  // then.
  for (int i = 0; i < sps.num_short_term_ref_pic_sets; ++i) {
    H265_TRY_RESULT(parseStRefPicSet(i, sps, &sps.st_ref_pic_set[i], false));
  }
  H265_TRY(readFlag(&sps.long_term_ref_pics_present_flag));
  if (sps.long_term_ref_pics_present_flag) {
    H265_TRY(readUe(&sps.num_long_term_ref_pics_sps));
    H265_IN_RANGE(sps.num_long_term_ref_pics_sps, 0, 32);
    for (int i = 0; i < sps.num_long_term_ref_pics_sps; ++i) {
      // The width follows the order count LSB: a coded 4 means 8 bits per entry.
      H265_TRY(readBits(sps.log2_max_pic_order_cnt_lsb_minus4 + 4, &sps.lt_ref_pic_poc_lsb_sps[i]));
      H265_TRY(readFlag(&sps.used_by_curr_pic_lt_sps_flag[i]));
    }
  }
  H265_TRY(readFlag(&sps.sps_temporal_mvp_enabled_flag));
  H265_TRY(readFlag(&sps.strong_intra_smoothing_enabled_flag));

  bool vuiPresent = false;
  H265_TRY(readFlag(&vuiPresent));
  if (vuiPresent) {
    // The comparison reduces the result to a bool, so the particular failure code of parseVui is
    // not passed on.
    H265_TRY(parseVui(&sps) == H265ParseResult::Ok);
    const H265VuiParams& vui = sps.vui;
    // The display window is applied inside the conformance window, so their offsets are added and
    // must still leave part of the picture.
    H265_EXPECT((int64_t{sps.conf_win_left_offset} + sps.conf_win_right_offset + vui.def_disp_win_left_offset +
                 vui.def_disp_win_right_offset) *
                    sps.SubWidthC <
                sps.pic_width_in_luma_samples);
    H265_EXPECT((int64_t{sps.conf_win_top_offset} + sps.conf_win_bottom_offset + vui.def_disp_win_top_offset +
                 vui.def_disp_win_bottom_offset) *
                    sps.SubHeightC <
                sps.pic_height_in_luma_samples);
  }

  H265_TRY(readFlag(&sps.sps_extension_present_flag));
  if (sps.sps_extension_present_flag) {
    H265_TRY(readFlag(&sps.sps_range_extension_flag));
    H265_TRY(readFlag(&sps.sps_multilayer_extension_flag));
    H265_TRY(readFlag(&sps.sps_3d_extension_flag));
    H265_TRY(readFlag(&sps.sps_scc_extension_flag));
    H265_TRY(skipBits(4));
  }
  if (sps.sps_range_extension_flag) {
    H265_TRY(readFlag(&sps.transform_skip_rotation_enabled_flag));
    H265_TRY(readFlag(&sps.transform_skip_context_enabled_flag));
    H265_TRY(readFlag(&sps.implicit_rdpcm_enabled_flag));
    H265_TRY(readFlag(&sps.explicit_rdpcm_enabled_flag));
    H265_TRY(readFlag(&sps.extended_precision_processing_flag));
    H265_TRY(readFlag(&sps.intra_smoothing_disabled_flag));
    H265_TRY(readFlag(&sps.high_precision_offsets_enabled_flag));
    H265_TRY(readFlag(&sps.persistent_rice_adaptation_enabled_flag));
    H265_TRY(readFlag(&sps.cabac_bypass_alignment_enabled_flag));
  }
  if (sps.sps_3d_extension_flag) {
    logGeneral("HEVC 3D extension not supported");
    return H265ParseResult::InvalidStream;
  }
  if (sps.sps_scc_extension_flag) {
    logGeneral("HEVC SCC extension not supported");
    return H265ParseResult::InvalidStream;
  }
  // Half the range of weighted prediction offsets. It is 128 without the high precision flag; with
  // it, 10-bit video gets 512 and 8-bit video 128 again.
  sps.WpOffsetHalfRangeY = sps.high_precision_offsets_enabled_flag ? 1 << (sps.BitDepthY - 1) : 128;
  sps.WpOffsetHalfRangeC = sps.high_precision_offsets_enabled_flag ? 1 << (sps.BitDepthC - 1) : 128;

  *id = sps.sps_seq_parameter_set_id;
  spsById_[*id] = std::move(owned);
  return H265ParseResult::Ok;
}

// Parses a PPS against the SPS it names. That SPS has to be stored already, because several ranges
// and QpBdOffsetY are computed from it. As with the other sets, the record is stored only on
// success.
H265ParseResult H265Parser::parsePps(int* id) {
  *id = -1;
  auto owned = std::make_unique<H265Pps>();
  H265Pps& pps = *owned;
  H265_TRY(readUe(&pps.pps_pic_parameter_set_id));
  H265_IN_RANGE(pps.pps_pic_parameter_set_id, 0, 63);
  H265_TRY(readUe(&pps.pps_seq_parameter_set_id));
  H265_IN_RANGE(pps.pps_seq_parameter_set_id, 0, 15);
  const H265Sps* sps = findSps(pps.pps_seq_parameter_set_id);
  // Reported as its own result, so a caller can tell a set that is not there yet from a broken
  // stream.
  if (sps == nullptr) {
    return H265ParseResult::MissingParamSet;
  }
  // Each extra bit of luma depth extends the QP range by 6, so 10-bit video gives 12.
  pps.QpBdOffsetY = 6 * sps->bit_depth_luma_minus8;
  H265_TRY(readFlag(&pps.dependent_slice_segments_enabled_flag));
  H265_TRY(readFlag(&pps.output_flag_present_flag));
  H265_TRY(readBits(3, &pps.num_extra_slice_header_bits));
  H265_TRY(readFlag(&pps.sign_data_hiding_enabled_flag));
  H265_TRY(readFlag(&pps.cabac_init_present_flag));
  H265_TRY(readUe(&pps.num_ref_idx_l0_default_active_minus1));
  H265_IN_RANGE(pps.num_ref_idx_l0_default_active_minus1, 0, 14);
  H265_TRY(readUe(&pps.num_ref_idx_l1_default_active_minus1));
  H265_IN_RANGE(pps.num_ref_idx_l1_default_active_minus1, 0, 14);
  H265_TRY(readSe(&pps.init_qp_minus26));
  // The lower bound falls with bit depth: -26 for 8 bits and -38 for 10 bits.
  H265_IN_RANGE(pps.init_qp_minus26, -(26 + pps.QpBdOffsetY), 25);
  H265_TRY(readFlag(&pps.constrained_intra_pred_flag));
  H265_TRY(readFlag(&pps.transform_skip_enabled_flag));
  H265_TRY(readFlag(&pps.cu_qp_delta_enabled_flag));
  if (pps.cu_qp_delta_enabled_flag) {
    H265_TRY(readUe(&pps.diff_cu_qp_delta_depth));
    H265_IN_RANGE(pps.diff_cu_qp_delta_depth, 0, sps->log2_diff_max_min_luma_coding_block_size);
  }
  H265_TRY(readSe(&pps.pps_cb_qp_offset));
  H265_IN_RANGE(pps.pps_cb_qp_offset, -12, 12);
  H265_TRY(readSe(&pps.pps_cr_qp_offset));
  H265_IN_RANGE(pps.pps_cr_qp_offset, -12, 12);
  H265_TRY(readFlag(&pps.pps_slice_chroma_qp_offsets_present_flag));
  H265_TRY(readFlag(&pps.weighted_pred_flag));
  H265_TRY(readFlag(&pps.weighted_bipred_flag));
  H265_TRY(readFlag(&pps.transquant_bypass_enabled_flag));
  H265_TRY(readFlag(&pps.tiles_enabled_flag));
  H265_TRY(readFlag(&pps.entropy_coding_sync_enabled_flag));
  if (pps.tiles_enabled_flag) {
    H265_TRY(readUe(&pps.num_tile_columns_minus1));
    // A tile column is at least one tree block wide, so the picture width limits their number. The
    // fixed cap after it also bounds the index into column_width_minus1.
    H265_IN_RANGE(pps.num_tile_columns_minus1, 0, sps->PicWidthInCtbsY - 1);
    H265_EXPECT(pps.num_tile_columns_minus1 <= 18);
    H265_TRY(readUe(&pps.num_tile_rows_minus1));
    H265_IN_RANGE(pps.num_tile_rows_minus1, 0, sps->PicHeightInCtbsY - 1);
    H265_EXPECT(pps.num_tile_rows_minus1 <= 20);
    // With tiles enabled, a single tile covering the picture is refused.
    H265_EXPECT(pps.num_tile_columns_minus1 != 0 || pps.num_tile_rows_minus1 != 0);
    H265_TRY(readFlag(&pps.uniform_spacing_flag));
    // Explicit sizes are filled in only for non-uniform spacing; otherwise the two arrays hold no
    // tile sizes.
    if (!pps.uniform_spacing_flag) {
      // The last column is not coded. It starts with the full width and gives up each coded
      // column: for 30 tree blocks and two coded values of 9, it goes from 29 to 19 to 9, which
      // makes three columns of 10.
      pps.column_width_minus1[pps.num_tile_columns_minus1] = sps->PicWidthInCtbsY - 1;
      for (int i = 0; i < pps.num_tile_columns_minus1; ++i) {
        H265_TRY(readUe(&pps.column_width_minus1[i]));
        // The upper bound is what the last column still holds, less one, so at least one tree
        // block is left for it.
        H265_IN_RANGE(pps.column_width_minus1[i], 0, pps.column_width_minus1[pps.num_tile_columns_minus1] - 1);
        pps.column_width_minus1[pps.num_tile_columns_minus1] -= pps.column_width_minus1[i] + 1;
      }
      // Rows work the same way, with the last one taking the remainder.
      pps.row_height_minus1[pps.num_tile_rows_minus1] = sps->PicHeightInCtbsY - 1;
      for (int i = 0; i < pps.num_tile_rows_minus1; ++i) {
        H265_TRY(readUe(&pps.row_height_minus1[i]));
        H265_IN_RANGE(pps.row_height_minus1[i], 0, pps.row_height_minus1[pps.num_tile_rows_minus1] - 1);
        pps.row_height_minus1[pps.num_tile_rows_minus1] -= pps.row_height_minus1[i] + 1;
      }
    }
    H265_TRY(readFlag(&pps.loop_filter_across_tiles_enabled_flag));
  }
  H265_TRY(readFlag(&pps.pps_loop_filter_across_slices_enabled_flag));
  H265_TRY(readFlag(&pps.deblocking_filter_control_present_flag));
  if (pps.deblocking_filter_control_present_flag) {
    H265_TRY(readFlag(&pps.deblocking_filter_override_enabled_flag));
    H265_TRY(readFlag(&pps.pps_deblocking_filter_disabled_flag));
    // The two offsets are coded only while the filter is on.
    if (!pps.pps_deblocking_filter_disabled_flag) {
      H265_TRY(readSe(&pps.pps_beta_offset_div2));
      H265_IN_RANGE(pps.pps_beta_offset_div2, -6, 6);
      H265_TRY(readSe(&pps.pps_tc_offset_div2));
      H265_IN_RANGE(pps.pps_tc_offset_div2, -6, 6);
    }
  }
  H265_TRY(readFlag(&pps.pps_scaling_list_data_present_flag));
  // Unlike parseSps, no default lists are filled in here. Without the flag, the lists of this
  // record are not meaningful.
  if (pps.pps_scaling_list_data_present_flag) {
    H265_TRY_RESULT(parseScalingListData(&pps.scaling_lists));
  }
  H265_TRY(readFlag(&pps.lists_modification_present_flag));
  H265_TRY(readUe(&pps.log2_parallel_merge_level_minus2));
  // The coded value is 2 below the real one, so with 64-sample tree blocks it runs from 0 to 4.
  H265_IN_RANGE(pps.log2_parallel_merge_level_minus2, 0, sps->CtbLog2SizeY - 2);
  H265_TRY(readFlag(&pps.slice_segment_header_extension_present_flag));
  H265_TRY(readFlag(&pps.pps_extension_present_flag));
  if (pps.pps_extension_present_flag) {
    H265_TRY(readFlag(&pps.pps_range_extension_flag));
    H265_TRY(readFlag(&pps.pps_multilayer_extension_flag));
    H265_TRY(readFlag(&pps.pps_3d_extension_flag));
    H265_TRY(readFlag(&pps.pps_scc_extension_flag));
    H265_TRY(skipBits(4));
  }
  if (pps.pps_range_extension_flag) {
    // The size is coded only when transform skip is enabled, so reading it regardless would
    // misplace what follows.
    if (pps.transform_skip_enabled_flag) {
      H265_TRY(readUe(&pps.log2_max_transform_skip_block_size_minus2));
      H265_IN_RANGE(pps.log2_max_transform_skip_block_size_minus2, 0, 3);
    }
    H265_TRY(readFlag(&pps.cross_component_prediction_enabled_flag));
    H265_TRY(readFlag(&pps.chroma_qp_offset_list_enabled_flag));
    if (pps.chroma_qp_offset_list_enabled_flag) {
      H265_TRY(readUe(&pps.diff_cu_chroma_qp_offset_depth));
      H265_IN_RANGE(pps.diff_cu_chroma_qp_offset_depth, 0, sps->log2_diff_max_min_luma_coding_block_size);
      H265_TRY(readUe(&pps.chroma_qp_offset_list_len_minus1));
      // Allows up to 6 pairs of offsets; the loop is inclusive because the length is coded less 1.
      H265_IN_RANGE(pps.chroma_qp_offset_list_len_minus1, 0, 5);
      for (int i = 0; i <= pps.chroma_qp_offset_list_len_minus1; ++i) {
        H265_TRY(readSe(&pps.cb_qp_offset_list[i]));
        H265_IN_RANGE(pps.cb_qp_offset_list[i], -12, 12);
        H265_TRY(readSe(&pps.cr_qp_offset_list[i]));
        H265_IN_RANGE(pps.cr_qp_offset_list[i], -12, 12);
      }
    }
    H265_TRY(readUe(&pps.log2_sao_offset_scale_luma));
    // Scaling is possible only above 10 bits: 8 and 10 bits allow 0 alone, while 12 bits allow up
    // to 2.
    H265_IN_RANGE(pps.log2_sao_offset_scale_luma, 0, std::max(0, sps->BitDepthY - 10));
    H265_TRY(readUe(&pps.log2_sao_offset_scale_chroma));
    H265_IN_RANGE(pps.log2_sao_offset_scale_chroma, 0, std::max(0, sps->BitDepthC - 10));
  }
  if (pps.pps_3d_extension_flag) {
    logGeneral("HEVC 3D extension not supported");
    return H265ParseResult::InvalidStream;
  }
  if (pps.pps_scc_extension_flag) {
    logGeneral("HEVC SCC extension not supported");
    return H265ParseResult::InvalidStream;
  }
  *id = pps.pps_pic_parameter_set_id;
  // Replaces an earlier PPS of the same id, now that the whole set has passed its checks.
  ppsById_[*id] = std::move(owned);
  return H265ParseResult::Ok;
}

// Shared with the slice header parse.
int h265CeilLog2(int value) { return ceilLog2(value); }

}  // namespace orvo::streamer
