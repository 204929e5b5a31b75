// Reference picture sets, reference lists, output candidates, SEI and the
// resets of H265Session.

#include <algorithm>
#include <limits>

#include "base/streamer_log_manager.h"
#include "decoder/video/h265_session.h"

namespace orvo::streamer {

namespace {

// Capacity of the POC arrays as this code uses them, and the slot count of each RefPicSet list.
// Every write into those arrays is preceded by a check against it, and no temporary reference list
// grows past it.
constexpr int kMaxPocs = 16;

// POC sums are formed in 64 bits and tested here before they are narrowed, so an overflowing delta
// is rejected and cannot wrap into another picture's POC.
bool fitsInt32(int64_t v) {
  return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

// A missing reference is logged and not fatal in itself: applyRefPicSet() carries on with the next
// entry after this call.
void logMissing(const char* kind) {
  StreamerLogManager::logError(StreamerLogCategory::General, "Missing  {} ref pic num: ", kind);
}

}  // namespace

// Sorts the POCs the slice refers to into five groups: short-term before, short-term after and
// long-term for the current picture, plus short-term and long-term kept for later pictures. Only
// numbers are produced; applyRefPicSet() then matches them to pictures in the DPB, so this has to
// run first. False means a value out of range, a full array, or a reference count that does not
// suit the picture or slice type.
bool H265Session::deriveRefPicSet(const H265Sps& sps, const H265SliceHeader& header, const H265Picture& current) {
  NumPocStCurrBefore = NumPocStCurrAfter = NumPocStFoll = NumPocLtCurr = NumPocLtFoll = 0;
  // An IDR picture refers to nothing. The zeroed counts are enough, because readers of the arrays
  // stop at the counts and ignore older values beyond them.
  if (header.nal_unit_type == H265NalUnit::IDR_W_RADL || header.nal_unit_type == H265NalUnit::IDR_N_LP) {
    return true;
  }
  // An index equal to the number of sets in the SPS selects the set coded in the slice header
  // itself; a smaller one picks a set from the SPS.
  const H265ShortTermRps& rps = header.CurrRpsIdx == sps.num_short_term_ref_pic_sets
                                    ? header.st_ref_pic_set
                                    : sps.st_ref_pic_set[header.CurrRpsIdx];
  const int64_t poc = current.picOrderCntVal;
  for (int i = 0; i < rps.NumNegativePics; ++i) {
    const int64_t value = poc + rps.DeltaPocS0[i];
    // Both possible targets are checked before the entry's flag is read, so a full array of either
    // kind ends the derivation.
    if (!fitsInt32(value) || NumPocStCurrBefore >= kMaxPocs || NumPocStFoll >= kMaxPocs) {
      return false;
    }
    if (rps.UsedByCurrPicS0[i]) {
      PocStCurrBefore[NumPocStCurrBefore++] = static_cast<int32_t>(value);
    } else {
      PocStFoll[NumPocStFoll++] = static_cast<int32_t>(value);
    }
  }
  for (int i = 0; i < rps.NumPositivePics; ++i) {
    const int64_t value = poc + rps.DeltaPocS1[i];
    if (!fitsInt32(value) || NumPocStCurrAfter >= kMaxPocs || NumPocStFoll >= kMaxPocs) {
      return false;
    }
    if (rps.UsedByCurrPicS1[i]) {
      PocStCurrAfter[NumPocStCurrAfter++] = static_cast<int32_t>(value);
    } else {
      PocStFoll[NumPocStFoll++] = static_cast<int32_t>(value);
    }
  }
  // The SPS value takes precedence, with the session's stored one as fallback. The masks built
  // from it as maxLsb - 1 need a power of two.
  const int64_t maxLsb = sps.MaxPicOrderCntLsb > 0 ? sps.MaxPicOrderCntLsb : maxPicOrderCntLsb;
  const int longTermCount = header.num_long_term_sps + header.num_long_term_pics;
  for (int i = 0; i < longTermCount && i < 32; ++i) {
    int64_t pocLt = header.PocLsbLt[i];
    if (header.delta_poc_msb_present_flag[i]) {
      if (maxLsb <= 0) return false;
      // Rebuilds the full POC from its low bits. With poc 300, maxLsb 256, a cycle of 1 and low
      // bits 20: 20 + 300 - 256 - 44 = 20. Without the flag, pocLt stays as low bits only and is
      // later compared under a mask.
      pocLt += poc - int64_t{header.DeltaPocMsbCycleLt[i]} * maxLsb - (poc & (maxLsb - 1));
      if (!fitsInt32(pocLt)) return false;
    }
    if (NumPocLtCurr >= kMaxPocs || NumPocLtFoll >= kMaxPocs) return false;
    if (header.UsedByCurrPicLt[i]) {
      // The flag is stored at the same index as its POC, before the count advances, so
      // applyRefPicSet() knows whether to compare the full value or the low bits.
      CurrDeltaPocMsbPresentFlag[NumPocLtCurr] = header.delta_poc_msb_present_flag[i];
      PocLtCurr[NumPocLtCurr++] = static_cast<int32_t>(pocLt);
    } else {
      FollDeltaPocMsbPresentFlag[NumPocLtFoll] = header.delta_poc_msb_present_flag[i];
      PocLtFoll[NumPocLtFoll++] = static_cast<int32_t>(pocLt);
    }
  }
  const int type = header.nal_unit_type;
  // BLA and CRA pictures are intra coded, so any current reference is an error here. For other
  // types, a P or B slice needs at least one.
  if ((type >= H265NalUnit::BLA_W_LP && type <= H265NalUnit::BLA_N_LP) || type == H265NalUnit::CRA_NUT) {
    return header.NumPicTotalCurr == 0;
  }
  if (header.isISlice()) return true;
  return header.NumPicTotalCurr != 0;
}

// Matches the POCs from deriveRefPicSet() to DPB pictures, re-marks the whole DPB, then builds the
// slice's reference lists. Markings and sets are already changed when a later step returns false,
// so a failure does not restore the previous state.
bool H265Session::applyRefPicSet(const H265Sps& sps, const H265SliceHeader& header) {
  RefPicSetLtCurr.assign(kMaxPocs, H265PictureRef());
  RefPicSetStCurrAfter.assign(kMaxPocs, H265PictureRef());
  RefPicSetStCurrBefore.assign(kMaxPocs, H265PictureRef());
  // Everything starts as unused; a picture that no entry names below stays that way.
  for (const H265PictureRef& p : dpb) p->referenceMarking = H265Picture::kUnused;
  const int64_t maxLsb = sps.MaxPicOrderCntLsb > 0 ? sps.MaxPicOrderCntLsb : maxPicOrderCntLsb;
  if (maxLsb <= 0) return false;
  const int64_t mask = maxLsb - 1;
  int matched = 0;

  const auto findByPoc = [&](int32_t value, bool exact) -> H265Picture* {
    for (const H265PictureRef& p : dpb) {
      // A long-term entry without MSB information matches on low bits: with mask 255, a picture
      // with POC 276 matches 20. The first match in DPB order wins.
      const int64_t poc = exact || mask == 0 ? int64_t{p->picOrderCntVal} : (p->picOrderCntVal & mask);
      if (poc == value) return p.get();
    }
    return nullptr;
  };
  for (int i = 0; i < NumPocLtCurr; ++i) {
    H265Picture* p = findByPoc(PocLtCurr[i], CurrDeltaPocMsbPresentFlag[i]);
    if (p == nullptr) {
      logMissing("LongTerm");
      continue;
    }
    p->referenceMarking = H265Picture::kLtCurr;
    // Slot i corresponds to PocLtCurr[i]. A missing picture leaves its slot null, so the later
    // entries keep their positions.
    RefPicSetLtCurr[i] = H265PictureRef(p);
    ++matched;
  }
  for (int i = 0; i < NumPocLtFoll; ++i) {
    H265Picture* p = findByPoc(PocLtFoll[i], FollDeltaPocMsbPresentFlag[i]);
    if (p == nullptr) {
      logMissing("LongTerm");
      continue;
    }
    p->referenceMarking = H265Picture::kLtFoll;
    ++matched;
  }
  const struct {
    const int32_t* pocs;
    int count;
    int32_t marking;
    H265PictureList* list;
  } shortTerm[] = {
      {PocStCurrBefore, NumPocStCurrBefore, H265Picture::kStCurrBefore, &RefPicSetStCurrBefore},
      {PocStCurrAfter, NumPocStCurrAfter, H265Picture::kStCurrAfter, &RefPicSetStCurrAfter},
      {PocStFoll, NumPocStFoll, H265Picture::kStFoll, nullptr},
  };
  for (const auto& set : shortTerm) {
    for (int i = 0; i < set.count; ++i) {
      H265Picture* p = findByPoc(set.pocs[i], true);
      if (p == nullptr) {
        logMissing("ShortTerm");
        continue;
      }
      p->referenceMarking = set.marking;
      // Pictures kept for later (kStFoll) get a marking but no list, since the current picture
      // does not predict from them.
      if (set.list) (*set.list)[i] = H265PictureRef(p);
      ++matched;
    }
  }
  const auto marked = std::count_if(
      dpb.begin(), dpb.end(), [](const H265PictureRef& p) { return p->referenceMarking != H265Picture::kUnused; });
  // Each match must belong to a different picture. If two entries hit the same one, three matches
  // mark only two pictures and the set is rejected.
  if (marked != matched) return false;

  RefPicList0.clear();
  RefPicList1.clear();
  if (header.slice_type > H265SliceHeader::kSliceTypeP) return true;
  for (int listIndex = 0; listIndex < 2; ++listIndex) {
    const int activeMinus1 = listIndex == 0 ? header.num_ref_idx_l0_active_minus1 : header.num_ref_idx_l1_active_minus1;
    // The temporary list covers at least all current references, so a modification entry can reach
    // each of them. With 2 active and 3 current, count is 3; with 5 active and 2 current, it is 5
    // and references repeat.
    const int count = std::min(std::max(activeMinus1 + 1, header.NumPicTotalCurr), kMaxPocs);
    if (!buildRefPicListTemp(count, listIndex)) return false;
    const bool modified =
        listIndex == 0 ? header.ref_pic_list_modification_flag_l0 : header.ref_pic_list_modification_flag_l1;
    const int* entries = listIndex == 0 ? header.list_entry_l0 : header.list_entry_l1;
    const H265PictureList& temp = listIndex == 0 ? RefPicListTemp0 : RefPicListTemp1;
    H265PictureList& out = listIndex == 0 ? RefPicList0 : RefPicList1;
    for (int rIdx = 0; rIdx <= activeMinus1; ++rIdx) {
      const int idx = modified ? entries[rIdx] : rIdx;
      // list_entry values come from the stream and are range-checked before they index the
      // temporary list.
      if (idx < 0 || idx >= count) return false;
      out.push_back(temp[static_cast<size_t>(idx)]);
    }
    // P slices use list 0 only; list 1 stays empty from the clear above.
    if (header.isPSlice()) break;
  }
  return true;
}

// Fills the temporary list by cycling through the current references until count is reached. List
// 0 starts with the "before" set and list 1 with the "after" set; long-term pictures come last in
// both. With A before, B after and count 5, list 0 is A B A B A and list 1 is B A B A B.
bool H265Session::buildRefPicListTemp(int count, int listIndex) {
  if (count > kMaxPocs) return false;
  H265PictureList& list = listIndex == 0 ? RefPicListTemp0 : RefPicListTemp1;
  list.assign(static_cast<size_t>(std::max(count, 0)), H265PictureRef());
  if (NumPocStCurrBefore == 0 && NumPocStCurrAfter == 0 && NumPocLtCurr == 0) return false;
  // The counts are carried separately because the set lists always have kMaxPocs slots, used or
  // not.
  const struct {
    const H265PictureList* set;
    int count;
  } order0[] = {{&RefPicSetStCurrBefore, NumPocStCurrBefore},
                {&RefPicSetStCurrAfter, NumPocStCurrAfter},
                {&RefPicSetLtCurr, NumPocLtCurr}},
    order1[] = {{&RefPicSetStCurrAfter, NumPocStCurrAfter},
                {&RefPicSetStCurrBefore, NumPocStCurrBefore},
                {&RefPicSetLtCurr, NumPocLtCurr}};
  const auto& order = listIndex == 0 ? order0 : order1;
  int filled = 0;
  while (filled < count) {
    const int before = filled;
    for (const auto& part : order) {
      for (int i = 0; i < part.count && filled < count; ++i) {
        list[static_cast<size_t>(filled++)] = (*part.set)[static_cast<size_t>(i)];
      }
    }
    // A full pass that adds nothing would otherwise loop forever.
    if (filled == before) return false;
  }
  return true;
}

// Returns the DPB pictures still waiting for output, lowest POC first. The result holds its own
// references, and the DPB is left unchanged.
H265PictureList H265Session::outputCandidates() const {
  H265PictureList candidates;
  for (const H265PictureRef& p : dpb) {
    if (p->neededForOutput()) candidates.push_back(p);
  }
  std::sort(candidates.begin(), candidates.end(),
            [](const H265PictureRef& a, const H265PictureRef& b) { return a->picOrderCntVal < b->picOrderCntVal; });
  return candidates;
}

// Merges HDR messages into hdrMetadata. Light level and mastering display data may arrive
// separately, so each creates the object if needed and fills only its own fields. The values
// persist across clearAfterFlush() until reset(). A parse failure leaves them unchanged and also
// returns 0.
int H265Session::handleSei() {
  std::vector<H265SeiMessage> messages;
  if (parser.parseSei(&messages) != H265ParseResult::Ok) return 0;
  for (const H265SeiMessage& message : messages) {
    if (message.payloadType == H265SeiMessage::kContentLightLevelInfo) {
      if (!hdrMetadata) hdrMetadata.emplace();
      hdrMetadata->maxContentLightLevel = message.content_light_level_info.max_content_light_level;
      hdrMetadata->maxFrameAverageLightLevel = message.content_light_level_info.max_pic_average_light_level;
    } else if (message.payloadType == H265SeiMessage::kMasteringDisplayInfo) {
      if (!hdrMetadata) hdrMetadata.emplace();
      const auto& info = message.mastering_display_info;
      // Chromaticity is coded in steps of 1/50000, so 15635 becomes 0.3127.
      const auto chroma = [](uint16_t x, uint16_t y) { return HdrMetadata::Chromaticity{x / 50000.0f, y / 50000.0f}; };
      // The SEI carries the primaries in the order green, blue, red, hence index 2 for red.
      hdrMetadata->primaryR = chroma(info.display_primaries[2][0], info.display_primaries[2][1]);
      hdrMetadata->primaryG = chroma(info.display_primaries[0][0], info.display_primaries[0][1]);
      hdrMetadata->primaryB = chroma(info.display_primaries[1][0], info.display_primaries[1][1]);
      hdrMetadata->whitePoint = chroma(info.white_point_x, info.white_point_y);
      // Luminance is coded in units of 0.0001 cd/m², so 10000000 becomes 1000.
      hdrMetadata->luminanceMax = static_cast<float>(double(info.max_display_mastering_luminance) / 10000.0);
      hdrMetadata->luminanceMin = static_cast<float>(double(info.min_display_mastering_luminance) / 10000.0);
    }
  }
  return 0;
}

void H265Session::clearRefPicSets() {
  RefPicList0.clear();
  RefPicList1.clear();
  RefPicSetLtCurr.clear();
  RefPicSetStCurrAfter.clear();
  RefPicSetStCurrBefore.clear();
}

// Drops the per-picture state and waits for an IRAP picture. Unlike reset(), it leaves the DPB,
// the active parameter set ids, the HDR metadata and the parser's stream alone.
void H265Session::clearAfterFlush() {
  currentPicture.reset();
  prevTid0Pic.reset();
  nalUnit.reset();
  sliceHeader.reset();
  lastSliceHeader.reset();
  followsEndOfSequence = true;
  clearRefPicSets();
  phase = H265SessionPhase::kWaitingForIrap;
}

// Returns the session to its initial phase, releasing its references to pictures, including those
// in the DPB and the temporary lists, and detaching the parser from its data.
void H265Session::reset() {
  maxPicOrderCntLsb = 0;
  activeSpsId = activePpsId = -1;
  noRaslOutputFlag = true;
  NumPocStCurrBefore = NumPocStCurrAfter = NumPocStFoll = NumPocLtCurr = NumPocLtFoll = 0;
  // The arrays decay to pointers in this list, so their length has to be given as kMaxPocs.
  for (auto* array : {PocStCurrBefore, PocStCurrAfter, PocStFoll, PocLtCurr, PocLtFoll}) {
    std::fill(array, array + kMaxPocs, 0);
  }
  std::fill(std::begin(CurrDeltaPocMsbPresentFlag), std::end(CurrDeltaPocMsbPresentFlag), false);
  std::fill(std::begin(FollDeltaPocMsbPresentFlag), std::end(FollDeltaPocMsbPresentFlag), false);
  for (H265PictureList* list : {&RefPicList0, &RefPicList1, &RefPicListTemp0, &RefPicListTemp1, &RefPicSetStCurrBefore,
                                &RefPicSetStCurrAfter, &RefPicSetLtCurr}) {
    // Swapping with an empty list releases the storage as well as the references, which clear()
    // would not do.
    H265PictureList().swap(*list);
  }
  parser.setStream(nullptr, 0);
  dpb.clear();
  nalUnit.reset();
  sliceHeader.reset();
  lastSliceHeader.reset();
  currentPicture.reset();
  prevTid0Pic.reset();
  followsEndOfSequence = true;
  hdrMetadata.reset();
  cropRect = VisibleRect();
  colourDescription = VideoColorSpace();
  referencePictures.clear();
  phase = H265SessionPhase::kInitial;
}

// Derives the visible rectangle and colour description from an SPS. Colour comes from the stream
// if described there, then from the caller's fallback, then from fixed defaults.
H265OutputFormat outputFormatFromH265Sps(const H265Sps& sps, const std::optional<VideoColorSpace>& fallbackColorSpace) {
  H265OutputFormat format;
  const H265VuiParams& vui = sps.vui;
  // Window offsets count chroma units, so they are scaled to luma samples; conformance and default
  // display windows add up. For a coded height of 1088, SubHeightC 2 and a total bottom offset of
  // 4, bottom is 1080.
  format.cropRect.left = sps.SubWidthC * (sps.conf_win_left_offset + vui.def_disp_win_left_offset);
  format.cropRect.top = sps.SubHeightC * (sps.conf_win_top_offset + vui.def_disp_win_top_offset);
  format.cropRect.right =
      sps.pic_width_in_luma_samples - sps.SubWidthC * (sps.conf_win_right_offset + vui.def_disp_win_right_offset);
  format.cropRect.bottom =
      sps.pic_height_in_luma_samples - sps.SubHeightC * (sps.conf_win_bottom_offset + vui.def_disp_win_bottom_offset);
  VideoColorSpace& cs = format.colorSpace;
  if (vui.colour_description_present_flag) {
    cs.primaries = static_cast<uint8_t>(vui.colour_primaries);
    cs.transfer = static_cast<uint8_t>(vui.transfer_characteristics);
    cs.matrix = static_cast<uint8_t>(vui.matrix_coeffs);
    cs.range = vui.video_full_range_flag ? VideoColorSpace::Range::kFull : VideoColorSpace::Range::kLimited;
  } else if (fallbackColorSpace) {
    cs = *fallbackColorSpace;
  } else {
    cs.primaries = 6;
    cs.transfer = 4;
    cs.matrix = 6;
    cs.range = VideoColorSpace::Range::kLimited;
  }
  // Matrix 0 is accepted only with chroma_format_idc 3. Otherwise the whole description is
  // replaced, range included, even if it came from the fallback.
  if (cs.matrix == 0 && sps.chroma_format_idc != 3) {
    cs = VideoColorSpace();
    cs.primaries = 6;
    cs.transfer = 1;
    cs.matrix = 6;
    cs.range = VideoColorSpace::Range::kLimited;
  }
  return format;
}

}  // namespace orvo::streamer
