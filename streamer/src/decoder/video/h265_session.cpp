/*
 * Walks the NAL units of one access unit, turns slice segments into decoded pictures and releases
 * them by the bumping rules. processAccessUnit loops over the units; handleNalUnit updates
 * parameter sets and SEI state or passes a slice to handleSliceSegment, whose progress lives in
 * phase and sliceHeader. A picture's first slice runs setUpPicture, which settles flags, order
 * count, reference marking and DPB room, in that order, before the client starts the hardware.
 * finishPicture later ends the picture and bumps, using lastSliceHeader to find its PPS and SPS. A
 * failure that goes through fail leaves phase at kFailed, which blocks further units.
 */
#include "decoder/video/h265_session.h"

#include <algorithm>

#include "base/streamer_error.h"
#include "base/streamer_log_manager.h"

namespace orvo::streamer {

namespace {

template <typename... Args>
void logGeneral(spdlog::level::level_enum level, fmt::format_string<Args...> format, Args&&... args) {
  StreamerLogManager::log(StreamerLogCategory::General, level, format, std::forward<Args>(args)...);
}

// The reserved types 10 to 15 and 22 to 31 are left out, so handleNalUnit ignores them instead of
// parsing them as slices.
bool isSliceSegment(int type) { return (type >= 0 && type <= 9) || (type >= 16 && type <= 21); }

// Types that cannot sit between two slices of one picture: access unit delimiter (35), end of
// bitstream (37), and reserved or unspecified types that H.265 places ahead of the next picture.
// Filler data (38) is absent because it may occur within a picture.
bool finishesPicture(int type) {
  return type == 35 || type == 37 || (type >= 41 && type <= 44) || (type >= 48 && type <= 55);
}

// Picks the DPB limits of the highest sub-layer, since no slice is dropped here for its
// TemporalId. The clamp keeps the index within the seven sub-layers H.265 allows.
int highestTid(const H265Sps& sps) { return std::clamp(sps.sps_max_sub_layers_minus1, 0, 6); }

std::error_code decodeFailed() { return make_error_code(StreamerError::kVideoDecodeFailed); }

}  // namespace

// The client is held by reference and must outlive the session.
H265Session::H265Session(H265SessionClient& client) : client_(client) { reset(); }
H265Session::~H265Session() = default;

// Sets the phase itself because abandonPicture returns early, without touching phase, when there
// is no current picture.
std::error_code H265Session::fail() {
  abandonPicture();
  phase = H265SessionPhase::kFailed;
  return decodeFailed();
}

std::error_code H265Session::processAccessUnit(const EncodedVideoFrame& frame) {
  if (!frame.data || frame.data->size() == 0) return decodeFailed();
  const int64_t payloadSize = static_cast<int64_t>(frame.data->size());
  nalUnit.reset();
  parser.setStream(frame.data->data(), payloadSize);
  if (phase == H265SessionPhase::kFailed) return decodeFailed();

  while (true) {
    if (!nalUnit) {
      auto next = std::make_unique<H265NalUnit>();
      const H265ParseResult result = parser.nextNalUnit(next.get());
      if (result == H265ParseResult::EndOfStream) {
        // The end of the data also ends the last picture, so none stays open between successful
        // calls. This path does not call fail: if only an output was refused, the session can go
        // on with the next unit, while a failed hardware end has already set kFailed through
        // abandonPicture.
        return finishPicture() == 0 ? std::error_code() : decodeFailed();
      }
      if (result != H265ParseResult::Ok) {
        logGeneral(spdlog::level::err, "h265 session: advancing NALU failed frame={} bytes={}", frame.info.frameIndex,
                   payloadSize);
        return fail();
      }
      nalUnit = std::move(next);
    }
    // Tested before the payload is parsed, so even a malformed unit of another layer cannot fail
    // the base layer.
    if (nalUnit->nuhLayerId != 0) {
      logGeneral(spdlog::level::debug, "vaapi h265: skipping unsupported layer {} NALU {}", nalUnit->nuhLayerId,
                 nalUnit->nalUnitType);
    } else if (!handleNalUnit(frame, payloadSize)) {
      return fail();
    }
    nalUnit.reset();
  }
}

bool H265Session::handleNalUnit(const EncodedVideoFrame& frame, int64_t /*payloadSize*/) {
  const int type = nalUnit->nalUnitType;
  if (isSliceSegment(type)) return handleSliceSegment(frame);
  int id = -1;
  switch (type) {
    case H265NalUnit::VPS_NUT:
      // The open picture is finished before the new set is parsed, because finishEndedPicture
      // still looks up that picture's PPS and SPS by id. The SPS and PPS cases keep the same
      // order.
      return finishPicture() == 0 && parser.parseVps(&id) == H265ParseResult::Ok;
    case H265NalUnit::SPS_NUT: {
      if (finishPicture() != 0 || parser.parseSps(&id) != H265ParseResult::Ok) return false;
      const H265Sps* sps = parser.findSps(id);
      if (sps == nullptr) {
        logGeneral(spdlog::level::err, "h265 session: parsed SPS {} is unavailable", id);
        return false;
      }
      const H265OutputFormat format = outputFormatFromH265Sps(*sps, frame.sideData);
      // The crop and colour are stored only once the client has accepted the SPS, so a refused one
      // leaves the previous values in place.
      if (client_.configureFromSps(*this, *sps) != 0) return false;
      cropRect = format.cropRect;
      colourDescription = format.colorSpace;
      // Only the first SPS makes the session wait for an IRAP picture; a repeated SPS in
      // mid-stream leaves decoding running.
      if (phase == H265SessionPhase::kInitial) phase = H265SessionPhase::kWaitingForIrap;
      return true;
    }
    case H265NalUnit::PPS_NUT:
      return finishPicture() == 0 && parser.parsePps(&id) == H265ParseResult::Ok;
    case H265NalUnit::EOS_NUT:
      // Remembered until the next picture is allocated, where it lets a CRA picture start a new
      // sequence.
      followsEndOfSequence = true;
      return finishPicture() == 0;
    case H265NalUnit::PREFIX_SEI_NUT:
      // The result is ignored, so an unreadable SEI message does not fail the unit.
      handleSei();
      return true;
    case H265NalUnit::SUFFIX_SEI_NUT:
      if (finishPicture() != 0) return false;
      handleSei();
      return true;
    default:
      return finishesPicture(type) ? finishPicture() == 0 : true;
  }
}

bool H265Session::handleSliceSegment(const EncodedVideoFrame& frame) {
  // Without an SPS a slice cannot be decoded; it is skipped as a success so that joining
  // mid-stream is not an error.
  if (phase == H265SessionPhase::kInitial) return true;
  // A header still held means an earlier attempt stopped part-way. Only phases 4 to 7 name a step
  // to resume at; any other value is refused.
  if (sliceHeader) {
    if (phase < H265SessionPhase::kSliceParsed || phase > H265SessionPhase::kSubmitSlice) {
      logGeneral(spdlog::level::err, "h265 session: invalid slice phase {}", int(phase));
      return false;
    }
  } else {
    auto header = std::make_unique<H265SliceHeader>();
    // The previous header is passed in because a dependent slice segment omits most fields and
    // inherits them from the segment before it.
    const H265ParseResult result = parser.parseSliceHeader(*nalUnit, header.get(), lastSliceHeader.get());
    if (result == H265ParseResult::MissingParamSet) {
      lastSliceHeader.reset();
      return true;
    }
    if (result != H265ParseResult::Ok) {
      logGeneral(spdlog::level::err, "h265 session: parsing slice failed frame={} result={} nalu_type={} size={}",
                 frame.info.frameIndex, int(result), nalUnit->nalUnitType, nalUnit->size);
      return false;
    }
    if (!header->irapPic && phase == H265SessionPhase::kWaitingForIrap) {
      logGeneral(spdlog::level::warn, "h265 session: cannot resume from a non-IRAP picture");
      lastSliceHeader.reset();
      return true;
    }
    sliceHeader = std::move(header);
    phase = H265SessionPhase::kSliceParsed;
  }

  // The steps below may be resumed at the one `phase` names.
  if (phase == H265SessionPhase::kSliceParsed) {
    // A first segment closes the picture before it, whereas a later segment needs a picture that
    // is already open. Moving phase on afterwards keeps a resumed first segment from closing its
    // own picture.
    if (sliceHeader->first_slice_segment_in_pic_flag) {
      if (finishPicture() != 0) return false;
    } else if (!currentPicture) {
      return false;
    }
    phase = H265SessionPhase::kPictureChosen;
  }
  bool newPicture = false;
  if (phase == H265SessionPhase::kPictureChosen) {
    if (!currentPicture) {
      currentPicture = client_.allocatePicture();
      if (!currentPicture) {
        logGeneral(spdlog::level::err, "h265 session: no free decode surface for frame {}", frame.info.frameIndex);
        return false;
      }
      // The flag is handed to exactly one picture and then cleared, so the pictures after it count
      // as mid-sequence.
      currentPicture->followsEndOfSequence = followsEndOfSequence;
      followsEndOfSequence = false;
      newPicture = true;
    }
    if (hdrMetadata) currentPicture->hdrMetadata = hdrMetadata;
    currentPicture->frameInfo = frame.info;
    currentPicture->colourSpace = frame.sideData;
    currentPicture->inputBuffer = frame.data;
    // Further slices of an open picture skip the setup and go straight to submission.
    phase = newPicture ? H265SessionPhase::kPictureSetup : H265SessionPhase::kSubmitSlice;
  }
  if (phase == H265SessionPhase::kPictureSetup) {
    activePpsId = sliceHeader->slice_pic_parameter_set_id;
    const H265Pps* pps = parser.findPps(activePpsId);
    if (pps == nullptr) {
      logGeneral(spdlog::level::err, "h265 session: slice references missing PPS {}", activePpsId);
      return false;
    }
    activeSpsId = pps->pps_seq_parameter_set_id;
    const H265Sps* sps = parser.findSps(activeSpsId);
    if (sps == nullptr) {
      logGeneral(spdlog::level::err, "h265 session: PPS {} references missing SPS {}", activePpsId, activeSpsId);
      return false;
    }
    // setUpPicture adds the picture to the DPB, so this guard keeps a resumed setup step from
    // adding it twice.
    if (!currentPicture->decodeStarted) {
      if (!setUpPicture(*sps, *sliceHeader)) return false;
      currentPicture->decodeStarted = true;
    }
    if (currentPicture->surfaceId == H265Picture::kInvalidSurface) {
      logGeneral(spdlog::level::err, "vaapi h265: current picture has no decode surface");
      return false;
    }
    if (!client_.startPicture(*this, *currentPicture, *sps, *pps, *sliceHeader)) return false;
    phase = H265SessionPhase::kSubmitSlice;
  }
  // Looked up again because later slices skip the setup block above, and each slice names its PPS
  // itself.
  const H265Pps* pps = parser.findPps(sliceHeader->slice_pic_parameter_set_id);
  const H265Sps* sps = pps ? parser.findSps(pps->pps_seq_parameter_set_id) : nullptr;
  if (sps == nullptr || !client_.submitSlice(*this, *currentPicture, *sps, *pps, *sliceHeader)) {
    return false;
  }
  phase = H265SessionPhase::kDecoding;
  // Emptying sliceHeader makes the next call parse a new header; finishPicture needs the moved
  // one.
  lastSliceHeader = std::move(sliceHeader);
  return true;
}

// Expects currentPicture to be set and not yet in the DPB. The DPB work must come last: it relies
// on the output flags, and on the marking that applyRefPicSet gives the stored pictures.
bool H265Session::setUpPicture(const H265Sps& sps, const H265SliceHeader& header) {
  H265Picture& picture = *currentPicture;
  const int type = header.nal_unit_type;
  picture.nalUnitType = type;
  picture.isIrap = type >= H265NalUnit::BLA_W_LP && type <= H265NalUnit::RSV_IRAP_VCL23;
  picture.cropRect = cropRect;
  picture.colourDescription = colourDescription;

  if (picture.isIrap) {
    // BLA and IDR pictures (types 16 to 20) always start afresh, a CRA picture only after an end
    // of sequence. The session keeps the value for the pictures that follow, up to the next IRAP
    // picture.
    picture.noRaslOutputFlag =
        type <= H265NalUnit::IDR_N_LP ? true : (type == H265NalUnit::CRA_NUT && picture.followsEndOfSequence);
    noRaslOutputFlag = picture.noRaslOutputFlag;
  } else {
    picture.noRaslOutputFlag = noRaslOutputFlag;
  }
  // After an end of sequence this stays false, and the waiting pictures are left to ordinary
  // bumping.
  picture.noOutputOfPriorPicsFlag = picture.isIrap && picture.noRaslOutputFlag && !picture.followsEndOfSequence &&
                                    (type == H265NalUnit::CRA_NUT || header.no_output_of_prior_pics_flag);
  const bool rasl = type == H265NalUnit::RASL_N || type == H265NalUnit::RASL_R;
  // RASL pictures may reference pictures from before their IRAP picture, which are not available
  // when decoding starts there.
  picture.picOutputFlag = (rasl && picture.noRaslOutputFlag) ? false : header.pic_output_flag;
  // Sub-layer non-reference and leading pictures must not anchor later order counts, because a
  // stream may drop them. A type 1 picture with TemporalId 0 qualifies; type 0 does not.
  const bool subLayerNonRefOrLeading = type == 0 || type == 2 || type == 4 || (type >= 6 && type <= 14);
  picture.prevTid0Candidate = header.TemporalId == 0 && !subLayerNonRefOrLeading;

  // Picture order count (clause 8.3.1).
  picture.slicePicOrderCntLsb = header.slice_pic_order_cnt_lsb;
  // With a range of 256 and a previous picture at LSB 250, MSB 0, a new LSB of 4 lies 246 below,
  // at least half the range, so the MSB becomes 256 and the count 260. Going back from LSB 4, MSB
  // 256 to LSB 250 gives MSB 0 and count 250. A gap of exactly 128 wraps only when the LSB fell.
  if (maxPicOrderCntLsb <= 0 || !prevTid0Pic || (picture.isIrap && picture.noRaslOutputFlag)) {
    picture.picOrderCntMsb = 0;
  } else {
    const int64_t lsb = picture.slicePicOrderCntLsb;
    const int64_t prevLsb = prevTid0Pic->slicePicOrderCntLsb;
    const int64_t prevMsb = prevTid0Pic->picOrderCntMsb;
    const int64_t half = static_cast<uint32_t>(maxPicOrderCntLsb) / 2;
    int64_t msb = prevMsb;
    if (lsb < prevLsb && prevLsb - lsb >= half) {
      msb = prevMsb + maxPicOrderCntLsb;
    } else if (lsb > prevLsb && lsb - prevLsb > half) {
      msb = prevMsb - maxPicOrderCntLsb;
    }
    picture.picOrderCntMsb = static_cast<int32_t>(msb);
  }
  // Added as unsigned because signed overflow would be undefined.
  picture.picOrderCntVal = static_cast<int32_t>(static_cast<uint32_t>(picture.slicePicOrderCntLsb) +
                                                static_cast<uint32_t>(picture.picOrderCntMsb));

  if (!deriveRefPicSet(sps, header, picture) || !applyRefPicSet(sps, header)) return false;
  referencePictures.clear();
  for (const H265PictureRef& p : dpb) {
    if (p->referenceMarking != H265Picture::kUnused) referencePictures.push_back(p);
  }
  if (!currentPicture) {
    logGeneral(spdlog::level::err, "h265 session: DPB operation has no current picture");
    return false;
  }
  if (!manageDpbBeforeDecoding(sps, picture)) return false;
  // A marking other than kUnused keeps the picture in the DPB after it is output, until the next
  // picture's reference set decides its fate.
  picture.referenceMarking = H265Picture::kStFoll;
  dpb.push_back(currentPicture);
  return true;
}

bool H265Session::outputPicture(const H265PictureRef& picture) {
  // Marked first, so a picture whose callback failed is not offered again.
  picture->outputDone = true;
  return client_.outputPicture(picture);
}

// Fills the gap with the last entry and checks that slot again, hence no increment. The DPB's
// order is not preserved, so nothing may depend on it.
void H265Session::removeUnneededPictures() {
  for (size_t i = 0; i < dpb.size();) {
    if (!dpb[i]->neededForOutput() && dpb[i]->referenceMarking == H265Picture::kUnused) {
      dpb[i] = std::move(dpb.back());
      dpb.pop_back();
    } else {
      ++i;
    }
  }
}

bool H265Session::manageDpbBeforeDecoding(const H265Sps& sps, H265Picture& current) {
  if (current.isIrap && current.noRaslOutputFlag && !current.followsEndOfSequence) {
    if (!current.noOutputOfPriorPicsFlag) {
      for (const H265PictureRef& candidate : outputCandidates()) {
        if (!outputPicture(candidate)) {
          logGeneral(spdlog::level::warn, "h265 session: failed to drain prior pictures at IRAP");
          // A refused output stops the draining but not the decoding: the DPB is still emptied and
          // the remaining pictures are lost.
          break;
        }
      }
    }
    dpb.clear();
  } else {
    const int tid = highestTid(sps);
    size_t k = 0;
    do {
      removeUnneededPictures();
      const H265PictureList candidates = outputCandidates();
      const int64_t c = static_cast<int64_t>(candidates.size());
      const int64_t n = static_cast<int64_t>(dpb.size());
      // Takes the larger excess over the two limits. With 6 stored pictures against a limit of 4,
      // and 3 waiting against a reorder limit of 2, the excesses are 2 and 1, so two pictures go
      // out.
      int64_t bump =
          std::max<int64_t>({n - sps.sps_max_dec_pic_buffering_minus1[tid], c - sps.sps_max_num_reorder_pics[tid], 0});
      // Zero means the stream sets no latency limit.
      if (sps.sps_max_latency_increase_plus1[tid] != 0) {
        const int64_t late = std::count_if(candidates.begin(), candidates.end(), [&](const H265PictureRef& p) {
          return p->picLatencyCount >= uint32_t(sps.SpsMaxLatencyPictures[tid]);
        });
        bump = std::max(bump, late);
      }
      // The fullness excess also counts pictures kept only for reference, so it can exceed the
      // number waiting.
      bump = std::min(bump, c);
      // When the stream's limits ask for nothing but the DPB is full, output runs up to the first
      // waiting picture that is unreferenced, since only that one frees a slot. If the third
      // candidate is the first such picture, three go out, which keeps output order. If none is,
      // all go out and the next round ends with k at 0.
      if (bump == 0 && static_cast<uint64_t>(n) >= dpbCapacity) {
        logGeneral(spdlog::level::info, "h265 session: forcibly outputting pictures to make room in DPB");
        bump = c;
        for (int64_t i = 0; i < c; ++i) {
          if (candidates[i]->referenceMarking == H265Picture::kUnused) {
            bump = i + 1;
            break;
          }
        }
      }
      k = static_cast<size_t>(bump);
      for (size_t i = 0; i < k; ++i) {
        if (!outputPicture(candidates[i])) return false;
      }
      removeUnneededPictures();
    } while (k != 0 && dpb.size() >= dpbCapacity);
  }
  if (dpb.size() >= dpbCapacity) {
    logGeneral(spdlog::level::err, "h265 session: could not free DPB space for current picture");
    return false;
  }
  return true;
}

// Runs with the finished picture already in the DPB, so it can be output at once: with a reorder
// limit of 0 and one waiting picture, k is 1. Fullness is not considered here; that is checked
// before the next picture is stored.
bool H265Session::bumpAfterDecoding(const H265Sps& sps) {
  const int tid = highestTid(sps);
  const H265PictureList candidates = outputCandidates();
  const int64_t c = static_cast<int64_t>(candidates.size());
  int64_t k = std::max<int64_t>(c - sps.sps_max_num_reorder_pics[tid], 0);
  if (sps.sps_max_latency_increase_plus1[tid] != 0) {
    const int64_t late = std::count_if(candidates.begin(), candidates.end(), [&](const H265PictureRef& p) {
      return p->picLatencyCount >= uint32_t(sps.SpsMaxLatencyPictures[tid]);
    });
    k = std::max(k, late);
  }
  k = std::min(k, c);
  for (int64_t i = 0; i < k; ++i) {
    if (!outputPicture(candidates[static_cast<size_t>(i)])) return false;
  }
  removeUnneededPictures();
  return true;
}

// On failure currentPicture is already gone and phase is kFailed, so callers must stop there.
int H265Session::endCurrentPicture() {
  const int status = client_.endPicture(*currentPicture);
  if (status != 0) {
    logGeneral(spdlog::level::err, "vaapi: vaEndPicture failed context={}: {} ({})", client_.contextId(),
               client_.statusText(status), status);
    abandonPicture();
  }
  return status;
}

// Steps after the picture has ended on the hardware.
int H265Session::finishEndedPicture() {
  // Callers must have checked currentPicture and lastSliceHeader. The picture leaves
  // currentPicture first, so a later failure cannot end it on the hardware a second time.
  H265PictureRef picture = std::move(currentPicture);
  if (picture->prevTid0Candidate) prevTid0Pic = picture;
  const int ppsId = lastSliceHeader->slice_pic_parameter_set_id;
  const H265Pps* pps = parser.findPps(ppsId);
  const H265Sps* sps = pps ? parser.findSps(pps->pps_seq_parameter_set_id) : nullptr;
  if (sps == nullptr) {
    logGeneral(spdlog::level::err, "h265 session: finished picture references missing PPS/SPS pps={}", ppsId);
    lastSliceHeader.reset();
    clearRefPicSets();
    return 1;
  }
  if (picture->picOutputFlag) {
    for (const H265PictureRef& p : dpb) {
      // Only waiting pictures that come later in output order age. Finishing count 4 while 2 and 8
      // wait raises the latency of 8 alone.
      if (p->neededForOutput() && p->picOrderCntVal > picture->picOrderCntVal) ++p->picLatencyCount;
    }
    picture->picLatencyCount = 0;
  }
  const bool bumped = bumpAfterDecoding(*sps);
  lastSliceHeader.reset();
  clearRefPicSets();
  return bumped ? 0 : 1;
}

int H265Session::finishPicture() {
  if (!currentPicture) return 0;
  if (!lastSliceHeader) {
    logGeneral(spdlog::level::warn, "h265 session: current picture has no last slice header; dropping it");
    abandonPicture();
    return 1;
  }
  if (endCurrentPicture() != 0) return 1;
  return finishEndedPicture();
}

void H265Session::abandonPicture() {
  // Set even without a current picture, so that the next CRA picture starts a new sequence and its
  // RASL pictures are not output.
  followsEndOfSequence = true;
  if (!currentPicture) return;
  currentPicture.reset();
  sliceHeader.reset();
  lastSliceHeader.reset();
  prevTid0Pic.reset();
  dpb.clear();
  clearRefPicSets();
  client_.destroyDecodeContext();
  referencePictures.clear();
  phase = H265SessionPhase::kFailed;
}

// Each failure is recorded instead of returned at once, so the clearing at the end runs in every
// case. Waiting pictures are output only if the open picture finished properly.
bool H265Session::flush() {
  bool drained = true;
  if (currentPicture && lastSliceHeader) {
    if (endCurrentPicture() != 0) {
      drained = false;
    } else if (finishEndedPicture() != 0) {
      drained = false;
    }
  } else if (currentPicture) {
    logGeneral(spdlog::level::warn, "h265 session: current picture has no last slice header; dropping it");
    abandonPicture();
    drained = false;
  }
  if (drained) {
    for (const H265PictureRef& candidate : outputCandidates()) {
      if (!outputPicture(candidate)) {
        drained = false;
        break;
      }
    }
  }
  if (!drained) {
    logGeneral(spdlog::level::warn, "vaapi h265: session drain failed during flush, clearing DPB anyway");
  }
  dpb.clear();
  clearAfterFlush();
  referencePictures.clear();
  return drained;
}

}  // namespace orvo::streamer
