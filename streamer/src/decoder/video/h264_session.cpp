/*
 * Derives picture order counts and output geometry for an H.264 stream and keeps the numbering
 * state that links one picture to the next. initPicture copies slice header values into a picture,
 * and computePicOrderCnt turns them into order counts using the prev* fields. Once the picture has
 * been marked, rememberPreviousPicture writes those fields for the next one, so the order is init,
 * mark, remember. SEI messages feed HDR metadata and the recovery point state. The SPS functions
 * at the end hold no session state and work from their arguments alone.
 */
#include "decoder/video/h264_session.h"

#include <algorithm>
#include <limits>

#include "base/streamer_log_manager.h"

namespace orvo::streamer {

namespace {

// Callers do their sums in 64 bits, test the result here and only then narrow it, so no signed
// 32-bit overflow can happen on the way.
bool fitsInt32(int64_t value) {
  return value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max();
}

// Creates the record on first use, so light level and mastering display messages fill the same one
// in whichever order they arrive.
HdrMetadata& ensureHdr(std::optional<HdrMetadata>& metadata) {
  if (!metadata) metadata.emplace();
  return *metadata;
}

}  // namespace

H264Session::H264Session() { reset(); }
H264Session::~H264Session() = default;

// Forgets picture numbering and the active parameter set ids, but leaves the parser, the DPB and
// the phase alone. The value -1 marks a previous picture or id that does not exist yet.
void H264Session::resetPictureOrderState() {
  MaxFrameNum = 0;
  MaxPicNum = 0;
  MaxLongTermFrameIdx = 0;
  activeSpsId = -1;
  activePpsId = -1;
  prevFrameNum = -1;
  prevRefFrameNum = -1;
  prevFrameNumOffset = -1;
  prevHasMmco5 = false;
  prevRefHasMmco5 = false;
  prevRefTopFieldOrderCnt = -1;
  prevPicOrderCntMsb = -1;
  prevPicOrderCntLsb = -1;
  prevRefStructure = 0;
  // Swapping with an empty temporary drops the picture references and gives up the list's storage
  // too, which clear() need not do.
  H264PictureList().swap(refPicList0P);
  H264PictureList().swap(refPicList0B);
  H264PictureList().swap(refPicList1);
}

void H264Session::reset() {
  resetPictureOrderState();
  parser.reset();
  dpb.clear();
  currentNalUnit.reset();
  currentSliceHeader.reset();
  currentPicture.reset();
  recoveryTargetFrameNum.reset();
  pendingRecoveryFrameCnt.reset();
  dpb.setSkipMissingReferences(false);
  skippedReferenceCommands = 0;
  joinedAtOrderCount.reset();
  hdrMetadata.reset();
  outputFormat = H264OutputFormat();
  accessUnitData = nullptr;
  accessUnitSize = 0;
  phase = H264SessionPhase::kWaitingForSps;
}

// Lighter than reset(): the parser, active ids, MaxFrameNum, previous-picture fields, output
// format and HDR metadata survive, and the DPB's pictures are not dropped here. The phase set at
// the end is the one in which handleSei accepts a recovery point.
void H264Session::clearAfterFlush() {
  currentPicture.reset();
  currentNalUnit.reset();
  currentSliceHeader.reset();
  refPicList0P.clear();
  refPicList0B.clear();
  refPicList1.clear();
  recoveryTargetFrameNum.reset();
  pendingRecoveryFrameCnt.reset();
  dpb.setSkipMissingReferences(false);
  joinedAtOrderCount.reset();
  phase = H264SessionPhase::kAfterReset;
}

// Needs activeSpsId to name a parsed SPS and the prev* fields to describe the preceding picture.
// On false the picture may be partly filled and must not be used.
bool H264Session::initPicture(const H264SliceHeader& header, H264Picture* picture) {
  const H264Sps* sps = parser.findSps(activeSpsId);
  if (sps == nullptr) return false;
  picture->isIdr = header.idr_pic_flag;
  if (picture->isIdr) picture->idr_pic_id = header.idr_pic_id;
  if (header.field_pic_flag) return false;
  picture->structure = 0;
  picture->nal_ref_idc = header.nal_ref_idc;
  picture->isReference = header.nal_ref_idc != 0;
  picture->PicNum = picture->frame_num = header.frame_num;
  picture->pic_order_cnt_type = sps->pic_order_cnt_type;
  // Type 2 has nothing to copy, because its counts follow from frame_num alone.
  if (sps->pic_order_cnt_type == 0) {
    picture->pic_order_cnt_lsb = header.pic_order_cnt_lsb;
    picture->delta_pic_order_cnt_bottom = header.delta_pic_order_cnt_bottom;
  } else if (sps->pic_order_cnt_type == 1) {
    picture->delta_pic_order_cnt[0] = header.delta_pic_order_cnt[0];
    picture->delta_pic_order_cnt[1] = header.delta_pic_order_cnt[1];
  }
  // Has to come after the assignments above: the calculation reads isIdr, nal_ref_idc, frame_num,
  // the type and the deltas from the picture, not from the header.
  if (!computePicOrderCnt(*sps, picture)) return false;
  picture->long_term_reference_flag = header.long_term_reference_flag;
  picture->adaptive_ref_pic_marking_mode_flag = header.adaptive_ref_pic_marking_mode_flag;
  if (header.adaptive_ref_pic_marking_mode_flag) {
    std::copy(std::begin(header.ref_pic_marking), std::end(header.ref_pic_marking), std::begin(picture->mmcoOps));
  }
  return true;
}

bool H264Session::computePicOrderCnt(const H264Sps& sps, H264Picture* picture) {
  switch (picture->pic_order_cnt_type) {
    case 0: {
      int prevMsb = prevPicOrderCntMsb;
      int prevLsb = prevPicOrderCntLsb;
      if (picture->isIdr) {
        prevMsb = 0;
        prevLsb = 0;
      } else if (prevRefHasMmco5) {
        // Operation 5 restarted the counts at that reference picture, so its top count serves as
        // the previous lsb. With a top count of 14, an lsb of 2 and a range of 16, the new count
        // is 18.
        prevMsb = 0;
        prevLsb = prevRefTopFieldOrderCnt;
      }
      // The range must fit an int: 30 bits is the widest lsb accepted, as 1 << 31 would overflow.
      const int shift = sps.log2_max_pic_order_cnt_lsb_minus4 + 4;
      if (shift >= 31) return false;
      const int maxLsb = 1 << shift;
      const int lsb = picture->pic_order_cnt_lsb;
      const int64_t half = maxLsb / 2;
      // A drop of at least half the range means the lsb wrapped forward. With a range of 16 and a
      // previous lsb of 14, an lsb of 6 (drop of 8) adds 16 to the msb, while 7 (drop of 7) leaves
      // it.
      if (lsb < prevLsb && int64_t{prevLsb} - lsb >= half) {
        picture->PicOrderCntMsb = static_cast<int>(static_cast<uint32_t>(prevMsb) + static_cast<uint32_t>(maxLsb));
      } else if (lsb > prevLsb && int64_t{lsb} - prevLsb > half) {
        // A rise of more than half the range means the picture precedes the last wrap. The
        // comparison is strict here: from a previous lsb of 2, an lsb of 10 keeps the msb and 11
        // lowers it by 16.
        picture->PicOrderCntMsb = static_cast<int>(static_cast<uint32_t>(prevMsb) - static_cast<uint32_t>(maxLsb));
      } else {
        picture->PicOrderCntMsb = prevMsb;
      }
      // Wrapping 32-bit arithmetic, as the counts are defined modulo 2^32 here.
      picture->TopFieldOrderCnt =
          static_cast<int>(static_cast<uint32_t>(picture->PicOrderCntMsb) + static_cast<uint32_t>(lsb));
      picture->BottomFieldOrderCnt = static_cast<int>(static_cast<uint32_t>(picture->TopFieldOrderCnt) +
                                                      static_cast<uint32_t>(picture->delta_pic_order_cnt_bottom));
      break;
    }
    case 1:
    case 2: {
      // This changes session state, and must precede the read of prevFrameNumOffset below.
      if (prevHasMmco5) prevFrameNumOffset = 0;
      int64_t frameNumOffset = 0;
      if (!picture->isIdr) {
        frameNumOffset = prevFrameNumOffset;
        // A smaller frame_num than the previous one means it wrapped: 15 followed by 0 with
        // MaxFrameNum 16 adds 16. An equal frame_num is not a wrap.
        if (prevFrameNum > picture->frame_num) frameNumOffset += MaxFrameNum;
      }
      if (!fitsInt32(frameNumOffset)) return false;
      picture->FrameNumOffset = static_cast<int>(frameNumOffset);
      // Output order equals decoding order for type 2. Doubling leaves room for a non-reference
      // picture just below: at offset 0, frame_num 3 gives 6 for a reference and 5 otherwise.
      if (picture->pic_order_cnt_type == 2) {
        int64_t temp = 0;
        if (!picture->isIdr) {
          temp = 2 * (frameNumOffset + picture->frame_num);
          if (picture->nal_ref_idc == 0) temp -= 1;
        }
        if (!fitsInt32(temp)) return false;
        picture->TopFieldOrderCnt = picture->BottomFieldOrderCnt = static_cast<int>(temp);
        break;
      }
      // An empty cycle forces 0 here, which also keeps the divisions below from dividing by zero.
      int64_t absFrameNum = sps.num_ref_frames_in_pic_order_cnt_cycle != 0 ? frameNumOffset + picture->frame_num : 0;
      if (picture->nal_ref_idc == 0 && absFrameNum > 0) absFrameNum -= 1;
      int64_t expected = 0;
      if (absFrameNum > 0) {
        const int64_t cycle = sps.num_ref_frames_in_pic_order_cnt_cycle;
        // Whole cycles are added at once, then the offsets up to this frame's place in its cycle.
        // With offsets 2 and 4 (sum 6), reference frame 3 gives one full cycle and position 0, so
        // 6 + 2 = 8.
        const int64_t cycleCount = (absFrameNum - 1) / cycle;
        const int64_t inCycle = (absFrameNum - 1) % cycle;
        expected = cycleCount * sps.expected_delta_per_pic_order_cnt_cycle;
        for (int64_t i = 0; i <= inCycle; ++i) expected += sps.offset_for_ref_frame[i];
      }
      if (picture->nal_ref_idc == 0) expected += sps.offset_for_non_ref_pic;
      const int64_t top = expected + picture->delta_pic_order_cnt[0];
      const int64_t bottom = top + sps.offset_for_top_to_bottom_field + picture->delta_pic_order_cnt[1];
      // Both counts are tested before either is stored, since the bottom one can overflow when the
      // top one fits.
      if (!fitsInt32(top) || !fitsInt32(bottom)) return false;
      picture->TopFieldOrderCnt = static_cast<int>(top);
      picture->BottomFieldOrderCnt = static_cast<int>(bottom);
      break;
    }
    default:
      return false;
  }
  // A top count of 6 with a bottom delta of -2 gives the frame a count of 4.
  picture->PicOrderCnt = std::min(picture->TopFieldOrderCnt, picture->BottomFieldOrderCnt);
  return true;
}

// Must see the picture after marking, because operation 5 rewrites its frame_num and order counts.
// Non-reference pictures leave the prevRef* and prevPicOrderCnt* fields untouched, as type 0
// counts build on the last reference picture.
void H264Session::rememberPreviousPicture(const H264Picture& picture) {
  prevFrameNum = picture.frame_num;
  prevHasMmco5 = picture.hasMmco5;
  prevFrameNumOffset = picture.FrameNumOffset;
  if (picture.isReference) {
    prevRefHasMmco5 = picture.hasMmco5;
    prevRefTopFieldOrderCnt = picture.TopFieldOrderCnt;
    prevPicOrderCntMsb = picture.PicOrderCntMsb;
    prevPicOrderCntLsb = picture.pic_order_cnt_lsb;
    prevRefStructure = picture.structure;
    prevRefFrameNum = picture.frame_num;
  }
}

int H264Session::handleSei() {
  std::vector<H264SeiMessage> messages;
  // SEI is supplementary, so a unit that does not parse is ignored rather than failing the access
  // unit.
  if (parser.parseSei(&messages) != H264ParseResult::Ok) return 0;
  for (const H264SeiMessage& message : messages) {
    switch (message.payloadType) {
      case H264SeiMessage::kContentLightLevelInfo: {
        HdrMetadata& hdr = ensureHdr(hdrMetadata);
        hdr.maxContentLightLevel = message.content_light_level_info.max_content_light_level;
        hdr.maxFrameAverageLightLevel = message.content_light_level_info.max_pic_average_light_level;
        break;
      }
      case H264SeiMessage::kMasteringDisplayInfo: {
        HdrMetadata& hdr = ensureHdr(hdrMetadata);
        const auto& info = message.mastering_display_info;
        const auto chroma = [](uint16_t x, uint16_t y) {
          return HdrMetadata::Chromaticity{x / 50000.0f, y / 50000.0f};
        };
        // The message lists its primaries as green, blue, red, hence index 2 for red.
        hdr.primaryR = chroma(info.display_primaries[2][0], info.display_primaries[2][1]);
        hdr.primaryG = chroma(info.display_primaries[0][0], info.display_primaries[0][1]);
        hdr.primaryB = chroma(info.display_primaries[1][0], info.display_primaries[1][1]);
        hdr.whitePoint = chroma(info.white_point_x, info.white_point_y);
        // Luminance comes in steps of 0.0001 cd/m2, so 10000000 becomes 1000.
        hdr.luminanceMax = static_cast<float>(double(info.max_display_mastering_luminance) / 10000.0);
        hdr.luminanceMin = static_cast<float>(double(info.min_display_mastering_luminance) / 10000.0);
        break;
      }
      case H264SeiMessage::kRecoveryPoint: {
        // The first recovery point after a reset wins; later ones are ignored while it is pending
        // or its target frame is awaited.
        if (phase != H264SessionPhase::kAfterReset || pendingRecoveryFrameCnt || recoveryTargetFrameNum) {
          break;
        }
        // The count is a distance in frame_num, which stays below MaxFrameNum: with 16, a count of
        // 15 passes and 16 fails.
        const int count = message.recovery_point.recovery_frame_cnt;
        pendingRecoveryFrameCnt = count;
        dpb.setSkipMissingReferences(true);
        // Before the first picture MaxFrameNum is not known yet (0); the count
        // is checked against it when the next picture finishes. Refusing it
        // here would make a stream that starts at a recovery point (intra
        // refresh, joining mid-stream) undecodable.
        if (count < 0 || (MaxFrameNum > 0 && count >= MaxFrameNum)) {
          StreamerLogManager::logError(StreamerLogCategory::General,
                                       "h264 session: invalid recovery_frame_cnt={} max_frame_num={}", count,
                                       MaxFrameNum);
          return 1;
        }
        break;
      }
      default:
        break;
    }
  }
  return 0;
}

std::optional<CodedSize> codedSizeOfSps(const H264Sps& sps) {
  // The limits keep the size in pixels within 32 bits. The height limit is halved when fields are
  // allowed, because map units then cover two macroblock rows: 34 units make 34 * 16 * 2 = 1088
  // rows.
  const int heightLimit = sps.frame_mbs_only_flag ? 0x7FFFFFF : 0x3FFFFFF;
  if (sps.pic_width_in_mbs_minus1 > 0x7FFFFFE || sps.pic_height_in_map_units_minus1 >= heightLimit) {
    StreamerLogManager::logError(StreamerLogCategory::General, "Coded size is too large.");
    return std::nullopt;
  }
  const int64_t width = (int64_t{sps.pic_width_in_mbs_minus1} + 1) * 16;
  const int64_t height = (int64_t{sps.pic_height_in_map_units_minus1} + 1) * 16 * (2 - int{sps.frame_mbs_only_flag});
  if (!fitsInt32(width) || !fitsInt32(height)) {
    StreamerLogManager::logError(StreamerLogCategory::General, "Coded size is too large.");
    return std::nullopt;
  }
  return CodedSize{static_cast<int32_t>(width), static_cast<int32_t>(height)};
}

std::optional<VisibleRect> visibleRectOfSps(const H264Sps& sps) {
  const auto size = codedSizeOfSps(sps);
  if (!size) return std::nullopt;
  if (!sps.frame_cropping_flag) return VisibleRect{0, 0, size->width, size->height};
  // Crop offsets count in units set by the chroma subsampling: 2 by 2 pixels for 4:2:0, 2 by 1 for
  // 4:2:2, 1 by 1 for 4:4:4, monochrome or separate planes. The vertical unit doubles when fields
  // are allowed, so a bottom offset of 2 in 4:2:0 removes 8 rows.
  int64_t cropUnitX = 1;
  int64_t cropUnitY = 2 - int{sps.frame_mbs_only_flag};
  if (sps.chroma_array_type != 0) {
    cropUnitX = sps.chroma_format_idc < 3 ? 2 : 1;
    cropUnitY *= sps.chroma_format_idc < 2 ? 2 : 1;
  }
  const int64_t left = sps.frame_crop_left_offset;
  const int64_t right = sps.frame_crop_right_offset;
  const int64_t top = sps.frame_crop_top_offset;
  const int64_t bottom = sps.frame_crop_bottom_offset;
  if (size->width / cropUnitX < left || size->width / cropUnitX < right || size->height / cropUnitY < top ||
      size->height / cropUnitY < bottom) {
    StreamerLogManager::logError(StreamerLogCategory::General, "Frame cropping exceeds coded size. {} {}",
                                 size->width / cropUnitX, size->width / cropUnitX);
    return std::nullopt;
  }
  // Each offset may pass the check above and the pair still leave nothing. At width 1920 in 4:2:0,
  // a right offset of 959 keeps two columns and 960 is refused.
  if (cropUnitX * right >= size->width - cropUnitX * left || cropUnitY * bottom >= size->height - cropUnitY * top) {
    StreamerLogManager::logError(StreamerLogCategory::General, "Frame cropping excludes entire frame. {} {}",
                                 size->width - cropUnitX * left, size->height - cropUnitY * top);
    return std::nullopt;
  }
  // The last two values are the right and bottom edges, not a width and height, so the left and
  // top crops are not subtracted from them.
  return VisibleRect{static_cast<int32_t>(cropUnitX * left), static_cast<int32_t>(cropUnitY * top),
                     static_cast<int32_t>(size->width - cropUnitX * right),
                     static_cast<int32_t>(size->height - cropUnitY * bottom)};
}

std::optional<CodedSize> H264Sps::codedSize() const { return codedSizeOfSps(*this); }
std::optional<VisibleRect> H264Sps::visibleRect() const { return visibleRectOfSps(*this); }

// The SPS's own colour description wins over the fallback, and fixed defaults come last. If the
// SPS yields no valid rectangle, the format keeps its default one and the colour is still worked
// out.
H264OutputFormat outputFormatFromSps(const H264Sps& sps, const std::optional<VideoColorSpace>& fallbackColorSpace) {
  H264OutputFormat format;
  if (auto rect = visibleRectOfSps(sps)) format.visibleRect = *rect;
  VideoColorSpace& cs = format.colorSpace;
  if (sps.colour_description_present_flag) {
    cs.primaries = static_cast<uint8_t>(sps.colour_primaries);
    cs.transfer = static_cast<uint8_t>(sps.transfer_characteristics);
    cs.matrix = static_cast<uint8_t>(sps.matrix_coefficients);
    cs.range = sps.video_full_range_flag ? VideoColorSpace::Range::kFull : VideoColorSpace::Range::kLimited;
  } else if (fallbackColorSpace) {
    cs = *fallbackColorSpace;
  } else {
    cs.primaries = 6;
    cs.transfer = 4;
    cs.matrix = 6;
    cs.range = VideoColorSpace::Range::kLimited;
  }
  // An identity matrix (RGB) only makes sense for 4:4:4.
  if (cs.matrix != 0 || sps.chroma_format_idc == 3) return format;
  // An unknown format is only logged; its colour space is still replaced below.
  if (sps.chroma_format_idc > 3) {
    StreamerLogManager::logError(StreamerLogCategory::General, "Unknown chroma subsampling format. {}",
                                 sps.chroma_format_idc);
  }
  // Replaces the whole description, even one that came from the fallback, so no field of the
  // rejected one remains.
  cs = VideoColorSpace();
  cs.primaries = 6;
  cs.transfer = 1;
  cs.matrix = 6;
  cs.range = VideoColorSpace::Range::kLimited;
  return format;
}

// Entries must not be null, since the comparison dereferences them.
void sortByPicOrderCnt(H264PictureList* pictures) {
  std::sort(pictures->begin(), pictures->end(),
            [](const H264PictureRef& a, const H264PictureRef& b) { return a->PicOrderCnt < b->PicOrderCnt; });
}

}  // namespace orvo::streamer
