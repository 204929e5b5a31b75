/*
 * Turns H.264 access units into pictures decoded by a VA-API device and hands them to an output
 * callback. decodeAccessUnit pulls NAL units from the parser and handleNalUnit routes them: an SPS
 * checks the stream and builds or keeps the decode context, while slices open, fill and close
 * pictures. The parser, the DPB, the current picture and the phase live in session_, and the VA
 * config, context and surfaces in context_. A picture runs from vaBeginPicture in startPicture
 * through one or more submitSlice calls to vaEndPicture in finishPreviousPicture or flush, after
 * which finishPicture marks references, outputs and stores it. An SPS has to build the context
 * before a slice can get a surface, and a failure puts the phase in kError, where non-IDR slices
 * are skipped.
 */
#include "decoder/video/vaapi/vaapi_h264_session.h"

#include <algorithm>
#include <cstring>

#include <va/va.h>

#include "base/streamer_log_manager.h"

namespace orvo::streamer {

namespace {

template <typename... Args>
void logAt(spdlog::level::level_enum level, fmt::format_string<Args...> format, Args&&... args) {
  StreamerLogManager::log(StreamerLogCategory::General, level, format, std::forward<Args>(args)...);
}

template <typename... Args>
void logError(fmt::format_string<Args...> format, Args&&... args) {
  logAt(spdlog::level::err, format, std::forward<Args>(args)...);
}

// The FourCC is packed little-endian: the bytes 4E 56 31 32 spell NV12, the 8-bit 4:2:0 layout
// requested for the decode surfaces.
constexpr uint32_t kFourccNv12Value = 0x3231564E;

// Gives the DPB budget of a level in macroblocks. Keys are level_idc values, ten times the level
// number, with 9 standing for level 1b. An unlisted level yields 0, which processSps takes as a
// reason to reject the stream.
int maxDpbMbsOfLevel(int level) {
  switch (level) {
    case 9:
    case 10:
      return 396;
    case 11:
      return 900;
    case 12:
    case 13:
    case 20:
      return 2376;
    case 21:
      return 4752;
    case 22:
    case 30:
      return 8100;
    case 31:
      return 18000;
    case 32:
      return 20480;
    case 40:
    case 41:
      return 32768;
    case 42:
      return 34816;
    case 50:
      return 110400;
    case 51:
    case 52:
      return 184320;
    case 60:
    case 61:
    case 62:
      return 696320;
    default:
      return 0;
  }
}

// Maps profile_idc to the code kept in the profile field, which serves change detection and
// logging. An unknown profile is logged and shares the code of 66 instead of failing; the profile
// requested from the device comes from vaProfileOf.
int streamProfileCode(int profileIdc) {
  switch (profileIdc) {
    case 83:
      return 0;
    case 66:
      return 1;
    case 77:
      return 2;
    case 86:
      return 3;
    case 100:
      return 4;
    case 244:
      return 5;
    default:
      logError("unknown video profile: {}", profileIdc);
      return 1;
  }
}

// Monochrome (0) becomes 4 so that 0 is free to mean an unknown format. processSps goes on with
// code 1 alone, so monochrome, 4:2:2 and 4:4:4 streams are rejected there.
uint8_t chromaCode(int chromaFormatIdc) {
  switch (chromaFormatIdc) {
    case 0:
      return 4;
    case 1:
      return 1;
    case 2:
      return 2;
    case 3:
      return 3;
    default:
      logError("Unknown chroma subsampling format. {}", chromaFormatIdc);
      return 0;
  }
}

// Profiles other than 66 and 77 fall through to High, as does a missing SPS. Whether the device
// can decode the result is decided later by queryEntrypoints.
int vaProfileOf(const H264Sps* sps) {
  if (sps == nullptr) return VAProfileH264High;
  if (sps->profile_idc == 66) return VAProfileH264ConstrainedBaseline;
  if (sps->profile_idc == 77) return VAProfileH264Main;
  return VAProfileH264High;
}

// Zeroing is not enough to mark an unused entry, because 0 may be a real surface id and zero flags
// do not say invalid. Both the id and the flag have to be set.
void invalidEntry(VAPictureH264* entry) {
  std::memset(entry, 0, sizeof(*entry));
  entry->picture_id = VA_INVALID_SURFACE;
  entry->flags = VA_PICTURE_H264_INVALID;
}

void fillEntry(VAPictureH264* entry, const H264Picture& picture) {
  // This test must stay ahead of the cast below: frame_num gap placeholders are H264PlainPicture
  // objects without a surface, so treating one as a VaapiH264Picture would read memory that is not
  // there.
  if (picture.isNonExisting) {
    invalidEntry(entry);
    return;
  }
  std::memset(entry, 0, sizeof(*entry));
  entry->picture_id = static_cast<const VaapiH264Picture&>(picture).surfaceId();
  // frame_idx has two meanings: the long-term index for a long-term picture, frame_num otherwise.
  // The reference flag set below tells the driver which one it got, so the two choices must agree.
  entry->frame_idx = static_cast<uint32_t>(picture.isLongTerm ? picture.LongTermFrameIdx : picture.frame_num);
  if (picture.isReference) {
    entry->flags |= picture.isLongTerm ? VA_PICTURE_H264_LONG_TERM_REFERENCE : VA_PICTURE_H264_SHORT_TERM_REFERENCE;
  }
  // Structure 1 marks a top field and 2 a bottom field. Other values set neither flag, which VA
  // reads as a whole frame.
  if (picture.structure == 1) entry->flags |= VA_PICTURE_H264_TOP_FIELD;
  if (picture.structure == 2) entry->flags |= VA_PICTURE_H264_BOTTOM_FIELD;
  entry->TopFieldOrderCnt = picture.TopFieldOrderCnt;
  entry->BottomFieldOrderCnt = picture.BottomFieldOrderCnt;
}

// Two empty values count as equal. The first test also protects the second: once it is false, a
// holding a value implies that b holds one, so both dereferences are valid.
bool hdrDiffers(const std::optional<HdrMetadata>& a, const std::optional<HdrMetadata>& b) {
  return a.has_value() != b.has_value() || (a && *a != *b);
}

bool colorSpacesDiffer(const VideoColorSpace& a, const VideoColorSpace& b) {
  return a.primaries != b.primaries || a.transfer != b.transfer || a.matrix != b.matrix || a.range != b.range ||
         a.chromaSitingHorizontal != b.chromaSitingHorizontal || a.chromaSitingVertical != b.chromaSitingVertical ||
         hdrDiffers(a.hdrMetadata, b.hdrMetadata);
}

}  // namespace

// Works out how many pictures the DPB must hold from the level budget and from what the SPS asks
// for. Example: level 40 at 1920x1088 is 120 * 68 = 8160 macroblocks, and 32768 / 8160 gives a
// levelDpb of 4. With max_num_ref_frames 2 and max_dec_frame_buffering 1, streamDpb is 2 and
// dpbSize is 4.
H264DpbSizing h264DpbSizing(const H264Sps& sps, int32_t width, int32_t height) {
  H264DpbSizing sizing;
  sizing.level = sps.level_idc;
  // Level 1b has no level_idc of its own in these profiles; it is signalled as 11 with
  // constraint_set3_flag. The mapping lowers the budget from 900 to 396 macroblocks.
  if ((sps.profile_idc == 66 || sps.profile_idc == 77) && sps.level_idc == 11 && sps.constraint_set3_flag) {
    sizing.level = 9;  // level 1b
  }
  sizing.maxDpbMbs = maxDpbMbsOfLevel(sizing.level);
  const int64_t frameMbs = int64_t{width / 16} * (height / 16);
  // A size below 16 in either direction gives zero macroblocks, so the first test prevents a
  // division by zero. When a single frame exceeds the level budget, levelDpb keeps its initial
  // value.
  if (frameMbs > 0 && sizing.maxDpbMbs >= frameMbs) {
    sizing.levelDpb = static_cast<int>(std::min<int64_t>(sizing.maxDpbMbs / frameMbs, 16));
  }
  sizing.streamDpb = std::max(sps.max_num_ref_frames, sps.max_dec_frame_buffering);
  // The larger of the two demands wins, so a stream that asks for more than its level allows still
  // gets its pictures, up to the 16 frames that H.264 and the ReferenceFrames array allow.
  sizing.dpbSize = std::min(std::max(sizing.streamDpb, sizing.levelDpb), 16);
  return sizing;
}

VaapiH264Session::VaapiH264Session(VaapiH264OutputCallback outputCallback)
    : outputCallback_(std::move(outputCallback)) {}

VaapiH264Session::~VaapiH264Session() {
  // Session state goes before the context because the session refers to pictures, and those hold
  // surfaces of the context's pool. resetDecodingState keeps the same order.
  session_.reset();
  context_.destroy();
}

// Drops the stream state without outputting waiting pictures, unlike flush. With the coded size at
// zero, the keep test in processSps cannot succeed, so the next valid SPS builds a new context.
void VaapiH264Session::resetDecodingState() {
  session_.reset();
  context_.destroy();
  maxNumPics = 0;
  maxNumReorderFrames = 0;
  codedWidth = codedHeight = 0;
  profile = 0;
  chroma = 0;
  bitDepth = 0;
  lastOutputPoc = INT_MIN;
}

// Decodes one access unit completely before returning. A missing buffer is passed to the parser as
// a null pointer with size 0. A NAL unit that cannot be read or handled ends the unit through
// failureTeardown, and the rest of its data is not looked at.
VaapiH264Session::AccessUnitResult VaapiH264Session::decodeAccessUnit(const EncodedVideoFrame& frame) {
  session_.currentNalUnit.reset();
  const uint8_t* data = frame.data ? frame.data->data() : nullptr;
  const int64_t size = frame.data ? static_cast<int64_t>(frame.data->size()) : 0;
  session_.accessUnitData = data;
  session_.accessUnitSize = size;
  session_.parser.setStream(data, size);
  while (true) {
    if (!session_.currentNalUnit) {
      auto nalu = std::make_unique<H264NalUnit>();
      const H264ParseResult result = session_.parser.advanceToNextNalUnit(nalu.get());
      if (result == H264ParseResult::EndOfStream) {
        // The end of the data also ends the picture, so it is output within this call and does not
        // wait for the first slice of the next access unit to reveal the boundary.
        return finishPreviousPicture() ? AccessUnitResult::kConsumed : AccessUnitResult::kFailed;
      }
      if (result != H264ParseResult::Ok) {
        logError("h264 session: advancing NALU failed frame={} bytes={}", frame.info.frameIndex, size);
        failureTeardown();
        return AccessUnitResult::kFailed;
      }
      session_.currentNalUnit = std::move(nalu);
    }
    if (!handleNalUnit(frame)) {
      failureTeardown();
      return AccessUnitResult::kFailed;
    }
    session_.currentNalUnit.reset();
  }
}

bool VaapiH264Session::handleNalUnit(const EncodedVideoFrame& frame) {
  const H264SessionPhase phase = session_.phase;
  switch (session_.currentNalUnit->nal_unit_type) {
    case H264NalUnit::kNonIdrSlice:
      // Skipped slices report success, since waiting for an entry point is not an error. After a
      // reset, a non-IDR slice is let in when a recovery point is pending; after an error it is
      // not, as its references may be gone.
      if (phase == H264SessionPhase::kError || phase == H264SessionPhase::kWaitingForSps ||
          (phase == H264SessionPhase::kAfterReset && !session_.pendingRecoveryFrameCnt)) {
        return true;
      }
      return processSlice(frame);
    case H264NalUnit::kIdrSlice:
      // An IDR slice needs no earlier pictures, so it is accepted in kError too. An SPS that
      // rebuilds the context followed by an IDR slice therefore gets decoding going again.
      if (phase == H264SessionPhase::kWaitingForSps) return true;
      return processSlice(frame);
    case H264NalUnit::kSei:
      return session_.handleSei() == 0;
    case H264NalUnit::kSps:
      return processSps(frame);
    case H264NalUnit::kPps: {
      // The open picture is closed before the PPS is parsed, because slices and reference marking
      // look parameter sets up by id and a new set may reuse an id that the picture depends on.
      if (!finishPreviousPicture()) return false;
      int id = -1;
      if (session_.parser.parsePps(&id) != H264ParseResult::Ok) {
        logError("h264 session: parsing PPS failed");
        return false;
      }
      return true;
    }
    case H264NalUnit::kAud:
    case H264NalUnit::kEndOfSequence:
    case H264NalUnit::kEndOfStream:
      // These NAL units mark a picture boundary. A successfully submitted slice leaves the phase
      // at kDecoding, so in other phases there is no picture to close.
      return phase == H264SessionPhase::kDecoding ? finishPreviousPicture() : true;
    default:
      return true;
  }
}

// Validates a new SPS and then either keeps the decode context or flushes and rebuilds it. The
// stream checks come before the flush and before the fields change, so an unsupported SPS leaves
// the stored configuration as it was.
bool VaapiH264Session::processSps(const EncodedVideoFrame& frame) {
  // Must come before parseSps: finishing the picture still reads the active SPS for reference
  // marking, and the new one may replace it under the same id.
  if (!finishPreviousPicture()) return false;
  int id = -1;
  if (session_.parser.parseSps(&id) != H264ParseResult::Ok) {
    logError("h264 session: parsing SPS failed frame={}", frame.info.frameIndex);
    return false;
  }
  const H264Sps* sps = session_.parser.findSps(id);
  if (sps == nullptr) {
    logError("h264 session: parsed SPS {} is unavailable", id);
    return false;
  }
  const H264OutputFormat format = outputFormatFromSps(*sps, frame.sideData);
  // Streams that may contain fields or MBAFF frames stop here. Later code builds on this, for
  // example by using the height in map units directly as the height in macroblocks.
  if (!sps->frame_mbs_only_flag) {
    logError("vaapi: frame_mbs_only_flag != 1 not supported");
    return false;
  }
  const auto size = codedSizeOfSps(*sps);
  if (!size || size->width <= 0 || size->height <= 0) {
    logError("vaapi: invalid picture size");
    return false;
  }
  const H264DpbSizing sizing = h264DpbSizing(*sps, size->width, size->height);
  // The minimum of 16 guarantees at least one whole macroblock in each direction, and a zero
  // budget means that the level is not in the table.
  if (size->width < 16 || size->height < 16 || sizing.maxDpbMbs == 0 || sizing.dpbSize == 0) {
    logError("vaapi h264: invalid level/DPB configuration level={} coded={}x{}", sps->level_idc, size->width,
             size->height);
    return false;
  }
  // A warning is enough, because dpbSize already took the larger of the two values.
  if (sizing.levelDpb < sizing.streamDpb) {
    logAt(spdlog::level::warn, "vaapi: stream DPB {} exceeds level limit {}, continuing with hardware DPB",
          sizing.streamDpb, sizing.levelDpb);
  }
  const uint8_t streamChroma = chromaCode(sps->chroma_format_idc);
  if (streamChroma != 1) {
    logError("vaapi h264: unsupported stream chroma {}", streamChroma);
    return false;
  }
  const int streamProfile = streamProfileCode(sps->profile_idc);
  if (sps->bit_depth_luma_minus8 != sps->bit_depth_chroma_minus8 || sps->bit_depth_luma_minus8 != 0) {
    // This inner test just picks the depths that get a log line. The return after it rejects every
    // luma and chroma combination other than 8 and 8 bits.
    if (sps->bit_depth_luma_minus8 == sps->bit_depth_chroma_minus8 &&
        (sps->bit_depth_luma_minus8 == 2 || sps->bit_depth_luma_minus8 == 4 || sps->bit_depth_luma_minus8 == 6)) {
      logError("vaapi: only 8-bit H.264 is supported, got {}", sps->bit_depth_luma_minus8 + 8);
    }
    return false;
  }
  // Encoders may repeat the SPS, and a rebuild each time would lose the reference pictures.
  // dpbSize is compared because the surface count derives from it. Chroma and bit depth need no
  // comparison, as the checks above admit one value of each. A color space change counts when the
  // new format states a valid range; otherwise the context stays and just the output format is
  // replaced.
  const bool keep = context_.isUsable() && size->width == codedWidth && size->height == codedHeight &&
                    streamProfile == profile && uint64_t(sizing.dpbSize) == maxNumPics &&
                    !(format.colorSpace.range != VideoColorSpace::Range::kInvalid &&
                      colorSpacesDiffer(format.colorSpace, session_.outputFormat.colorSpace));
  if (keep) {
    maxNumReorderFrames = 0;
  } else {
    // Has to run while codedWidth and codedHeight still hold the old size, because outputPicture
    // passes them to the callback along with the waiting pictures. It also has to precede the
    // destruction of the context that those pictures were decoded in.
    if (!flush()) {
      logError("vaapi: flush during config change failed");
      return false;
    }
    logAt(spdlog::level::info, "vaapi: profile {} level {} DPB {} picture {}x{} chroma {}", streamProfile, sizing.level,
          sizing.dpbSize, size->width, size->height, 1);
    profile = streamProfile;
    codedWidth = size->width;
    codedHeight = size->height;
    chroma = 1;
    bitDepth = 8;
    maxNumPics = uint64_t(sizing.dpbSize);
    maxNumReorderFrames = 0;
    logAt(spdlog::level::info, "vaapi: rebuilding decode context {}x{}", size->width, size->height);
    context_.destroy();
    const int vaProfile = vaProfileOf(session_.parser.findSps(id));
    // On failure here the old context is already gone and the fields describe the new stream. The
    // next SPS still tries again, because keep also demands a usable context.
    if (display_ == nullptr || !display_->queryEntrypoints(vaProfile)) {
      logError("vaapi: device {} has no VLD entrypoint for profile {}", display_ ? display_->pciAddress : std::string(),
               vaProfile);
      return false;
    }
    // The pool is larger than the DPB because the picture being decoded and the pictures still
    // held by the output consumer occupy surfaces too. A dpbSize of 4 gives 9 surfaces.
    const int surfaces = sizing.dpbSize + 5;
    logAt(spdlog::level::info, "vaapi: building config/context/surfaces {}x{} count={}", size->width, size->height,
          surfaces);
    if (!context_.create(display_, vaProfile, kFourccNv12Value, size->width, size->height, surfaces)) {
      logError("vaapi h264: failed to build decode context {}x{} fourcc={:#x} surfaces={}", size->width, size->height,
               kFourccNv12Value, surfaces);
      return false;
    }
  }
  // Stored last, since the keep test compares against the previous format. Pictures copy the
  // visible rectangle and color space from it in startPicture.
  session_.outputFormat = format;
  // Other phases stay as they are: a repeated SPS while decoding does not send the session back to
  // waiting for an entry point.
  if (session_.phase == H264SessionPhase::kWaitingForSps) {
    session_.phase = H264SessionPhase::kAfterReset;
  }
  return true;
}

// Tells whether a slice belongs to a different picture than the current one by comparing the
// header fields that must match within a picture. With no current picture the answer is true. An
// IDR slice starting at macroblock 0 counts as a new picture even if the other fields agree.
bool VaapiH264Session::opensNewPicture(const H264SliceHeader& header) const {
  const H264PictureRef& current = session_.currentPicture;
  if (!current) return true;
  if (header.frame_num != current->frame_num || header.pic_parameter_set_id != session_.activePpsId ||
      header.nal_ref_idc != current->nal_ref_idc || header.idr_pic_flag != current->isIdr ||
      (header.idr_pic_flag && header.idr_pic_id != current->idr_pic_id) ||
      (header.idr_pic_flag && header.first_mb_in_slice == 0)) {
    return true;
  }
  const H264Sps* sps = session_.parser.findSps(session_.activeSpsId);
  if (sps == nullptr || sps->pic_order_cnt_type != current->pic_order_cnt_type) return false;
  // With type 0, a slice with pic_order_cnt_lsb 6 opens a new picture when the current one has 4.
  // Type 2 derives the order from frame_num, which was compared above, so it falls through to
  // false.
  if (sps->pic_order_cnt_type == 0) {
    return header.pic_order_cnt_lsb != current->pic_order_cnt_lsb ||
           header.delta_pic_order_cnt_bottom != current->delta_pic_order_cnt_bottom;
  }
  if (sps->pic_order_cnt_type == 1) {
    return header.delta_pic_order_cnt[0] != current->delta_pic_order_cnt[0] ||
           header.delta_pic_order_cnt[1] != current->delta_pic_order_cnt[1];
  }
  return false;
}

// Outputs what is still waiting in the DPB, lowest order count first, and stops at the first
// failure. The pictures stay in the DPB, so callers that want it empty clear it afterwards. The
// separate list lets the sort leave the DPB order alone.
bool VaapiH264Session::outputPendingPictures() {
  H264PictureList pending;
  for (const H264PictureRef& p : session_.dpb.pictures()) {
    if (!p->isOutputted) pending.push_back(p);
  }
  sortByPicOrderCnt(&pending);
  for (const H264PictureRef& p : pending) {
    if (!outputPicture(p)) return false;
  }
  return true;
}

// Takes one slice from header parsing to submission. The phase is advanced before each step and
// reaches kDecoding when the slice has been submitted; after a failure the caller replaces it with
// kError.
bool VaapiH264Session::processSlice(const EncodedVideoFrame& frame) {
  // Parse the slice header.
  session_.currentSliceHeader = std::make_unique<H264SliceHeader>();
  session_.phase = H264SessionPhase::kParseSliceHeader;
  if (session_.parser.parseSliceHeader(*session_.currentNalUnit, session_.currentSliceHeader.get()) !=
      H264ParseResult::Ok) {
    logError("vaapi h264: parsing slice header failed nalu_type={}", session_.currentNalUnit->nal_unit_type);
    return false;
  }
  const H264SliceHeader& header = *session_.currentSliceHeader;

  // Check whether it opens a new picture.
  session_.phase = H264SessionPhase::kCheckSlice;
  if (opensNewPicture(header)) {
    if (!finishPreviousPicture()) return false;
    // A picture has to begin at macroblock 0. Another value means that its first slice was lost or
    // that slices come in arbitrary order, which this session does not handle.
    if (header.first_mb_in_slice != 0) {
      logError("h264 session: ASO or invalid first_mb_in_slice {}", header.first_mb_in_slice);
      return false;
    }
    if (header.idr_pic_flag) {
      // Waiting pictures must go out before the DPB is cleared, unless the stream asks for them to
      // be discarded. The order counts restart at an IDR picture, so lastOutputPoc is lowered too;
      // otherwise the first output would be reported as out of order.
      if (!header.no_output_of_prior_pics_flag && !outputPendingPictures()) return false;
      session_.dpb.clear();
      lastOutputPoc = INT_MIN;
      // An IDR picture is a clean random access point of its own: a recovery
      // point still pending or awaited would only hold it and its followers back.
      session_.pendingRecoveryFrameCnt.reset();
      session_.recoveryTargetFrameNum.reset();
      session_.dpb.setSkipMissingReferences(false);
      session_.joinedAtOrderCount.reset();
    }
  }

  // Make sure a picture is in progress.
  session_.phase = H264SessionPhase::kEnsurePicture;
  // True for the first slice of a picture. Later slices find the picture in place and go straight
  // to submission, so vaBeginPicture runs once per picture.
  if (!session_.currentPicture) {
    if (!allocatePicture(frame)) return false;
    session_.phase = H264SessionPhase::kStartPicture;
    if (!startPicture()) return false;
  }

  session_.phase = H264SessionPhase::kSubmitSlice;
  if (!submitSlice()) return false;
  session_.currentSliceHeader.reset();
  session_.phase = H264SessionPhase::kDecoding;
  return true;
}

// Makes a free surface the target of a new picture. It fails without a usable context, and also
// when the DPB and the output consumer together hold the whole pool.
bool VaapiH264Session::allocatePicture(const EncodedVideoFrame& frame) {
  ScopedRef<VaapiSurfaceExport> surface;
  if (!context_.isUsable()) {
    logError("vaapi h264: cannot allocate picture without decode context device='{}'",
             display_ ? display_->pciAddress : std::string());
  } else {
    surface = context_.surfacePool.takeFreeSurface();
    if (!surface) {
      logError("vaapi h264: decode surfaces exhausted device='{}' available={} total={} coded={}x{}",
               display_ ? display_->pciAddress : std::string(), 0, context_.surfacePool.surfaces.size(), codedWidth,
               codedHeight);
    }
  }
  if (!surface) {
    logError("h264 session: no free decode surface for frame {}", frame.info.frameIndex);
    return false;
  }
  ScopedRef<VaapiH264Picture> picture(new VaapiH264Picture(std::move(surface)));
  if (session_.hdrMetadata) picture->hdrMetadata = session_.hdrMetadata;
  picture->info = frame.info;
  picture->sideData = frame.sideData;
  picture->encodedData = frame.data;
  // The count lives in the picture itself, so the typed reference and the session's reference
  // share it, and the picture outlives the local one.
  session_.currentPicture = H264PictureRef(picture.get());
  return true;
}

// A gap of up to MaxFrameNum - 2 numbers costs a placeholder (and a log
// line) each, for a slice of a few bytes. Each placeholder is a short-term
// reference marked by the sliding window, which drops the oldest one, so
// after max(max_num_ref_frames, 1) placeholders beyond the pictures already
// stored the buffer holds the same pictures however early the filling
// began: only those last placeholders are made. A pending recovery frame
// may be one of the skipped numbers, so then the whole gap is filled.
int VaapiH264Session::firstFrameNumToFill(const H264SliceHeader& header, const H264Sps& sps) const {
  const int maxFrameNum = session_.MaxFrameNum;
  const int first = (session_.prevRefFrameNum + 1) % maxFrameNum;
  if (session_.recoveryTargetFrameNum) return first;
  // Adding maxFrameNum keeps the distance from going negative across a wrap: with maxFrameNum 16,
  // first 14 and frame_num 1 it is (1 - 14 + 16) % 16 = 3, for the numbers 14, 15 and 0.
  const int64_t length = (int64_t{header.frame_num} - first + maxFrameNum) % maxFrameNum;
  const int64_t needed = int64_t{std::max(sps.max_num_ref_frames, 1)} + static_cast<int64_t>(session_.dpb.size());
  if (length <= needed) return first;
  // Example with maxFrameNum 16, previous number 3 and current 12: the gap starts at 4 and has
  // length 8. With one reference frame and one stored picture, needed is 2, so filling starts at
  // (12 - 2 + 16) % 16 = 10 and makes placeholders 10 and 11.
  return static_cast<int>((int64_t{header.frame_num} - needed + maxFrameNum) % maxFrameNum);
}

bool VaapiH264Session::fillFrameNumGap(const H264SliceHeader& header) {
  const H264Sps* sps = session_.parser.findSps(session_.activeSpsId);
  if (sps == nullptr || sps->log2_max_frame_num_minus4 + 4 == 31) {
    logError("h264 session: cannot fill frame_num gap current={} max_frame_num={} sps={}", header.frame_num,
             session_.MaxFrameNum, sps != nullptr);
    return false;
  }
  // A gap the SPS does not allow points to lost pictures. It is logged, no placeholders are made,
  // and decoding goes on with the references at hand.
  if (!sps->gaps_in_frame_num_value_allowed_flag) {
    logError("h264 session: disallowed frame_num gap previous={} current={}", session_.prevRefFrameNum,
             header.frame_num);
    return true;
  }
  const int maxFrameNum = session_.MaxFrameNum;
  // The step has to wrap at maxFrameNum, or the loop would run past a frame_num that lies beyond
  // the wrap and not meet it.
  for (int gap = firstFrameNumToFill(header, *sps); gap != header.frame_num; gap = (gap + 1) % maxFrameNum) {
    H264PictureRef placeholder(new H264PlainPicture());
    placeholder->isNonExisting = true;
    placeholder->nal_ref_idc = 1;
    placeholder->frame_num = placeholder->PicNum = gap;
    placeholder->isReference = true;
    // Order counts of types 1 and 2 follow frame_num: the placeholder must
    // carry FrameNumOffset across a frame_num wrap for the pictures after it.
    if (sps->pic_order_cnt_type != 0) placeholder->pic_order_cnt_type = sps->pic_order_cnt_type;
    if (!session_.computePicOrderCnt(*sps, placeholder.get())) return false;
    // The picture numbers must be relative to this placeholder before finishPicture marks
    // references, as the sliding window picks the oldest picture by them. finishPicture is called
    // directly because a placeholder has no VA picture to end; the real current picture is
    // allocated by now but not begun.
    session_.dpb.updatePicNums(gap, maxFrameNum);
    if (!finishPicture(std::move(placeholder))) return false;
  }
  return true;
}

// Prepares the allocated picture for its first slice: it activates the parameter sets, fills
// frame_num gaps, derives order counts and reference lists, and then opens the picture on the
// device.
bool VaapiH264Session::startPicture() {
  const H264SliceHeader& header = *session_.currentSliceHeader;
  session_.activePpsId = header.pic_parameter_set_id;
  const H264Pps* pps = session_.parser.findPps(session_.activePpsId);
  if (pps == nullptr) {
    logError("h264 session: slice references missing PPS {}", session_.activePpsId);
    return false;
  }
  session_.activeSpsId = pps->seq_parameter_set_id;
  const H264Sps* sps = session_.parser.findSps(session_.activeSpsId);
  if (sps == nullptr) {
    logError("h264 session: PPS {} references missing SPS {}", session_.activePpsId, session_.activeSpsId);
    return false;
  }
  // The SPS stores the exponent minus 4, so a stored 0 gives 1 << 4 = 16 frame numbers.
  session_.MaxFrameNum = 1 << (sps->log2_max_frame_num_minus4 + 4);

  // frame_num gaps (clause 8.2.5.2).
  if (header.idr_pic_flag) session_.prevRefFrameNum = 0;
  // Repeating the previous reference number or following it directly is not a gap. The modulo
  // covers the wrap: with MaxFrameNum 16, number 0 directly follows 15.
  if (header.frame_num != session_.prevRefFrameNum &&
      header.frame_num != (session_.prevRefFrameNum + 1) % session_.MaxFrameNum) {
    if (!fillFrameNumGap(header)) return false;
  }

  H264Picture& picture = *session_.currentPicture;
  // Comes after the gap filling, because finishing a placeholder updates the remembered previous
  // picture from which order counts are derived.
  if (!session_.initPicture(header, &picture)) return false;
  picture.visibleRect = session_.outputFormat.visibleRect;
  picture.colorSpace = session_.outputFormat.colorSpace;
  session_.dpb.updatePicNums(header.frame_num, session_.MaxFrameNum);
  // The initial lists build on the picture numbers refreshed just above. Lists for P and for B
  // slices are both prepared here, and submitSlice picks by slice type.
  session_.dpb.initRefPicListP(&session_.refPicList0P);
  session_.dpb.initRefPicListsB(picture, &session_.refPicList0B, &session_.refPicList1);

  const uint32_t surfaceId = static_cast<VaapiH264Picture&>(picture).surfaceId();
  if (surfaceId == VA_INVALID_SURFACE) {
    logError("vaapi h264: current picture has no decode surface");
    return false;
  }
  // Lookups are repeated: the gap filling may have logged and changed nothing,
  // but the tables are the source of truth at this point.
  sps = session_.parser.findSps(session_.activeSpsId);
  pps = session_.parser.findPps(session_.activePpsId);
  if (sps == nullptr || pps == nullptr) {
    logError("vaapi h264: missing parameter set while beginning picture sps={} pps={}", session_.activeSpsId,
             session_.activePpsId);
    return false;
  }
  // From here on the device has an open picture that vaEndPicture must close. If a later step
  // fails, failureTeardown destroys the context instead of ending the picture.
  const VAStatus status = context_.display->api.vaBeginPicture(context_.vaDisplay, context_.contextId, surfaceId);
  if (status != VA_STATUS_SUCCESS) {
    logError("vaapi: vaBeginPicture failed context={} surface={}: {} ({})", context_.contextId, surfaceId,
             vaStatusText(context_.display->api, status), status);
    return false;
  }
  if (!submitPictureParameters(*sps, *pps)) {
    logError("vaapi: submitting picture parameters failed");
    return false;
  }
  return true;
}

// Sends the parameters that hold for the whole picture, once, before its first slice: the current
// and reference pictures, the SPS and PPS fields, and the scaling lists.
bool VaapiH264Session::submitPictureParameters(const H264Sps& sps, const H264Pps& pps) {
  const H264Picture& current = *session_.currentPicture;
  const H264SliceHeader& header = *session_.currentSliceHeader;
  VAPictureParameterBufferH264 params;
  std::memset(&params, 0, sizeof(params));
  fillEntry(&params.CurrPic, current);
  int slot = 0;
  for (const H264PictureRef& p : session_.dpb.pictures()) {
    if (slot >= 16) break;
    // Pictures kept for output alone are passed over. A gap placeholder is still a reference, so
    // it takes a slot, which fillEntry marks as invalid.
    if (p->isReference) fillEntry(&params.ReferenceFrames[slot++], *p);
  }
  for (; slot < 16; ++slot) invalidEntry(&params.ReferenceFrames[slot]);
  params.picture_width_in_mbs_minus1 = static_cast<uint16_t>(sps.pic_width_in_mbs_minus1);
  // Map units equal macroblock rows here, because processSps rejects streams without
  // frame_mbs_only_flag.
  params.picture_height_in_mbs_minus1 = static_cast<uint16_t>(sps.pic_height_in_map_units_minus1);
  params.bit_depth_luma_minus8 = static_cast<uint8_t>(sps.bit_depth_luma_minus8);
  params.bit_depth_chroma_minus8 = static_cast<uint8_t>(sps.bit_depth_chroma_minus8);
  params.num_ref_frames = static_cast<uint8_t>(sps.max_num_ref_frames);
  auto& seq = params.seq_fields.bits;
  seq.chroma_format_idc = static_cast<uint32_t>(sps.chroma_format_idc);
  seq.residual_colour_transform_flag = sps.separate_colour_plane_flag;
  seq.gaps_in_frame_num_value_allowed_flag = sps.gaps_in_frame_num_value_allowed_flag;
  seq.frame_mbs_only_flag = sps.frame_mbs_only_flag;
  seq.mb_adaptive_frame_field_flag = sps.mb_adaptive_frame_field_flag;
  seq.direct_8x8_inference_flag = sps.direct_8x8_inference_flag;
  // Not a bitstream element but a limit derived from the level: 31 and above set it, 30 and below
  // do not.
  seq.MinLumaBiPredSize8x8 = sps.level_idc >= 31;
  seq.log2_max_frame_num_minus4 = static_cast<uint32_t>(sps.log2_max_frame_num_minus4);
  seq.pic_order_cnt_type = static_cast<uint32_t>(sps.pic_order_cnt_type);
  seq.log2_max_pic_order_cnt_lsb_minus4 = static_cast<uint32_t>(sps.log2_max_pic_order_cnt_lsb_minus4);
  seq.delta_pic_order_always_zero_flag = sps.delta_pic_order_always_zero_flag;
  params.pic_init_qp_minus26 = static_cast<int8_t>(pps.pic_init_qp_minus26);
  params.pic_init_qs_minus26 = static_cast<int8_t>(pps.pic_init_qs_minus26);
  params.chroma_qp_index_offset = static_cast<int8_t>(pps.chroma_qp_index_offset);
  params.second_chroma_qp_index_offset = static_cast<int8_t>(pps.second_chroma_qp_index_offset);
  auto& pic = params.pic_fields.bits;
  pic.entropy_coding_mode_flag = pps.entropy_coding_mode_flag;
  pic.weighted_pred_flag = pps.weighted_pred_flag;
  pic.weighted_bipred_idc = static_cast<uint32_t>(pps.weighted_bipred_idc);
  pic.transform_8x8_mode_flag = pps.transform_8x8_mode_flag;
  pic.field_pic_flag = header.field_pic_flag;
  pic.constrained_intra_pred_flag = pps.constrained_intra_pred_flag;
  pic.pic_order_present_flag = pps.bottom_field_pic_order_in_frame_present_flag;
  pic.deblocking_filter_control_present_flag = pps.deblocking_filter_control_present_flag;
  pic.redundant_pic_cnt_present_flag = pps.redundant_pic_cnt_present_flag;
  pic.reference_pic_flag = current.isReference;
  params.frame_num = static_cast<uint16_t>(current.frame_num);

  VAIQMatrixBufferH264 matrix;
  std::memset(&matrix, 0, sizeof(matrix));
  // Scaling lists in the PPS override those of the SPS. The 8x8 lists need the transform flag as
  // well, because a PPS carries them just when 8x8 transforms are enabled.
  std::memcpy(matrix.ScalingList4x4, pps.pic_scaling_matrix_present_flag ? pps.scaling_list_4x4 : sps.scaling_list_4x4,
              sizeof(matrix.ScalingList4x4));
  const bool pps8x8 = pps.pic_scaling_matrix_present_flag && pps.transform_8x8_mode_flag;
  std::memcpy(matrix.ScalingList8x8, pps8x8 ? pps.scaling_list_8x8 : sps.scaling_list_8x8,
              sizeof(matrix.ScalingList8x8));

  return submitVaBuffers(context_, {{VAPictureParameterBufferType, &params, sizeof(params), 1},
                                    {VAIQMatrixBufferType, &matrix, sizeof(matrix), 1}});
}

// Builds the reference lists for the slice type and sends the slice parameters with the slice
// data. It relies on startPicture having set the active parameter set ids, MaxFrameNum and the
// initial lists.
bool VaapiH264Session::submitSlice() {
  if (!session_.currentPicture) return false;
  const H264SliceHeader& header = *session_.currentSliceHeader;
  // Fields are numbered separately, which doubles the range: MaxFrameNum 16 gives 32 for a field
  // slice and stays 16 for a frame slice.
  session_.MaxPicNum = session_.MaxFrameNum << (header.field_pic_flag ? 1 : 0);
  if (!header.isBSlice()) session_.refPicList1.clear();
  H264PictureList& list0 = header.isBSlice() ? session_.refPicList0B : session_.refPicList0P;
  if (!session_.dpb.buildRefPicLists(*session_.currentPicture, header, session_.MaxPicNum, &list0,
                                     &session_.refPicList1)) {
    return false;
  }
  const H264Pps* pps = session_.parser.findPps(session_.activePpsId);
  const H264Sps* sps = session_.parser.findSps(session_.activeSpsId);
  if (pps == nullptr || sps == nullptr) return false;
  if (header.nalu_data == nullptr || header.nalu_size < 1) {
    logError("vaapi h264: invalid slice payload data={} size={}", header.nalu_data != nullptr, header.nalu_size);
    return false;
  }

  VASliceParameterBufferH264 slice;
  std::memset(&slice, 0, sizeof(slice));
  slice.slice_data_size = static_cast<uint32_t>(header.nalu_size);
  slice.slice_data_offset = 0;
  // The whole slice goes out in one buffer, so the offset is 0 and the flag says that nothing
  // follows in another buffer. The bit offset tells the driver where the header ends and
  // macroblock data begins.
  slice.slice_data_flag = VA_SLICE_DATA_FLAG_ALL;
  slice.slice_data_bit_offset = static_cast<uint16_t>(header.header_bit_size);
  slice.first_mb_in_slice = static_cast<uint16_t>(header.first_mb_in_slice);
  slice.slice_type = static_cast<uint8_t>(header.slice_type);
  slice.direct_spatial_mv_pred_flag = header.direct_spatial_mv_pred_flag;
  const bool inter = header.isPSlice() || header.isBSlice() || header.isSPSlice();
  // A slice may override the default list sizes of the PPS. The override for list 0 counts in P,
  // SP and B slices, the one for list 1 in B slices alone; other slices send the PPS default.
  slice.num_ref_idx_l0_active_minus1 = static_cast<uint8_t>(header.num_ref_idx_active_override_flag && inter
                                                                ? header.num_ref_idx_l0_active_minus1
                                                                : pps->num_ref_idx_l0_default_active_minus1);
  slice.num_ref_idx_l1_active_minus1 = static_cast<uint8_t>(header.num_ref_idx_active_override_flag && header.isBSlice()
                                                                ? header.num_ref_idx_l1_active_minus1
                                                                : pps->num_ref_idx_l1_default_active_minus1);
  slice.cabac_init_idc = static_cast<uint8_t>(header.cabac_init_idc);
  slice.slice_qp_delta = static_cast<int8_t>(header.slice_qp_delta);
  slice.disable_deblocking_filter_idc = static_cast<uint8_t>(header.disable_deblocking_filter_idc);
  slice.slice_alpha_c0_offset_div2 = static_cast<int8_t>(header.slice_alpha_c0_offset_div2);
  slice.slice_beta_offset_div2 = static_cast<int8_t>(header.slice_beta_offset_div2);
  // Fills all 32 slots so that the driver finds no stale entry: a list of 2 pictures leaves 30
  // invalid ones. A missing picture or placeholder becomes invalid in its own slot and is not
  // skipped, because the bitstream addresses references by index and the later entries must not
  // shift.
  const auto fillList = [](VAPictureH264* entries, const H264PictureList& list) {
    for (size_t i = 0; i < 32; ++i) {
      if (i < list.size() && list[i] && !list[i]->isNonExisting) {
        fillEntry(&entries[i], *list[i]);
      } else {
        invalidEntry(&entries[i]);
      }
    }
  };
  fillList(slice.RefPicList0, list0);
  fillList(slice.RefPicList1, session_.refPicList1);
  slice.luma_log2_weight_denom = static_cast<uint8_t>(header.luma_log2_weight_denom);
  slice.chroma_log2_weight_denom = static_cast<uint8_t>(header.chroma_log2_weight_denom);
  slice.luma_weight_l0_flag = header.pred_weight_l0.luma_weight_flag;
  slice.chroma_weight_l0_flag = header.pred_weight_l0.chroma_weight_flag;
  slice.luma_weight_l1_flag = header.pred_weight_l1.luma_weight_flag;
  slice.chroma_weight_l1_flag = header.pred_weight_l1.chroma_weight_flag;
  for (int i = 0; i < 32; ++i) {
    slice.luma_weight_l0[i] = static_cast<int16_t>(header.pred_weight_l0.luma_weight[i]);
    slice.luma_offset_l0[i] = static_cast<int16_t>(header.pred_weight_l0.luma_offset[i]);
    slice.luma_weight_l1[i] = static_cast<int16_t>(header.pred_weight_l1.luma_weight[i]);
    slice.luma_offset_l1[i] = static_cast<int16_t>(header.pred_weight_l1.luma_offset[i]);
    for (int j = 0; j < 2; ++j) {
      slice.chroma_weight_l0[i][j] = static_cast<int16_t>(header.pred_weight_l0.chroma_weight[i][j]);
      slice.chroma_offset_l0[i][j] = static_cast<int16_t>(header.pred_weight_l0.chroma_offset[i][j]);
      slice.chroma_weight_l1[i][j] = static_cast<int16_t>(header.pred_weight_l1.chroma_weight[i][j]);
      slice.chroma_offset_l1[i][j] = static_cast<int16_t>(header.pred_weight_l1.chroma_offset[i][j]);
    }
  }
  // The parameter buffer goes first, followed by the data that it describes.
  if (!submitVaBuffers(context_, {{VASliceParameterBufferType, &slice, sizeof(slice), 1},
                                  {VASliceDataBufferType, header.nalu_data, uint32_t(header.nalu_size), 1}})) {
    logError("vaapi: submitting slice failed");
    return false;
  }
  return true;
}

// Discards the pictures without output and releases the references before the context. With the
// context gone, decoding needs another SPS, which then rebuilds it.
void VaapiH264Session::dropPicturesAndContext() {
  session_.currentPicture.reset();
  session_.currentSliceHeader.reset();
  session_.dpb.clear();
  session_.refPicList0P.clear();
  session_.refPicList0B.clear();
  session_.refPicList1.clear();
  context_.destroy();
}

void VaapiH264Session::failureTeardown() {
  session_.currentSliceHeader.reset();
  // A current picture means that the device may have one open that was not ended, so the context
  // cannot be reused. Without one, the DPB and context are kept, and the kError phase alone holds
  // back non-IDR slices.
  if (session_.currentPicture) dropPicturesAndContext();
  session_.phase = H264SessionPhase::kError;
}

bool VaapiH264Session::finishPreviousPicture() {
  // Having nothing to finish counts as success, which lets callers ask for a picture boundary
  // without checking first.
  if (!session_.currentPicture) return true;
  const VAStatus status = context_.display->api.vaEndPicture(context_.vaDisplay, context_.contextId);
  if (status != VA_STATUS_SUCCESS) {
    logError("vaapi: vaEndPicture failed context={}: {} ({})", context_.contextId,
             vaStatusText(context_.display->api, status), status);
    dropPicturesAndContext();
    session_.phase = H264SessionPhase::kError;
    return false;
  }
  // Moved out before finishPicture runs, so the session has no current picture afterwards whatever
  // the result, and processSlice then allocates a new one.
  H264PictureRef picture = std::move(session_.currentPicture);
  return finishPicture(std::move(picture));
}

void VaapiH264Session::removeFromDpb(const H264Picture* picture) {
  // H264Dpb keeps indices; rebuild it without the picture.
  H264Dpb kept;
  // Pictures are matched by address, since order counts can repeat across IDR pictures. If there
  // is no match, the DPB stays untouched.
  bool found = false;
  for (const H264PictureRef& p : session_.dpb.pictures()) {
    if (p.get() == picture) {
      found = true;
    } else {
      kept.append(p);
    }
  }
  if (!found) {
    // Shared with the reference handling, so it goes to the bitstream log.
    StreamerLogManager::logError(StreamerLogCategory::Bitstream, "Missing pic with POC: {}", picture->PicOrderCnt);
    return;
  }
  session_.dpb = std::move(kept);
}

// Completes a decoded picture or a gap placeholder. Reference marking comes first because it
// decides what removeUnused may drop and whether the order counts restart; output follows, and the
// picture enters the DPB last. Nothing is held back for reordering: a successful call leaves every
// waiting picture output or marked as such.
bool VaapiH264Session::finishPicture(H264PictureRef picture) {
  if (picture->isReference) {
    if (const H264Sps* sps = session_.parser.findSps(session_.activeSpsId)) {
      if (!session_.dpb.markReferences(*picture, session_, *sps)) return false;
    }
  }
  logSkippedReferenceCommands(*picture);
  session_.rememberPreviousPicture(*picture);
  session_.dpb.removeUnused();
  // Operation 5 restarts the order counts at this picture, as an IDR
  // picture does: whatever waits for output goes first.
  if (picture->hasMmco5) {
    // While a recovery target is awaited, earlier pictures are not fit for output and are not sent
    // out here either.
    if (!session_.recoveryTargetFrameNum && !outputPendingPictures()) return false;
    lastOutputPoc = INT_MIN;
    session_.joinedAtOrderCount.reset();
  }

  // The recovery count counts from the picture that follows the SEI; frame_num
  // gap placeholders inferred in front of that picture do not anchor it.
  if (session_.pendingRecoveryFrameCnt && !picture->isNonExisting) {
    const int count = *session_.pendingRecoveryFrameCnt;
    // The count is a distance in frame numbers, so it has to lie within 0 and MaxFrameNum - 1.
    if (count < 0 || count >= session_.MaxFrameNum) {
      logError("h264: invalid recovery_frame_cnt {} for max_frame_num {}", count, session_.MaxFrameNum);
      return false;
    }
    // Example with MaxFrameNum 16: a count of 3 at frame_num 14 gives the target (3 + 14) % 16 =
    // 1.
    session_.recoveryTargetFrameNum = (count + picture->frame_num) % session_.MaxFrameNum;
    session_.pendingRecoveryFrameCnt.reset();
  }

  H264PictureList candidates;
  for (const H264PictureRef& p : session_.dpb.pictures()) {
    if (!p->isOutputted) candidates.push_back(p);
  }
  // The new picture is not in the DPB yet, so it joins the list by hand to be sorted among the
  // waiting ones.
  candidates.push_back(picture);
  sortByPicOrderCnt(&candidates);
  for (const H264PictureRef& candidate : candidates) {
    const bool leading = session_.joinedAtOrderCount && candidate->PicOrderCnt < *session_.joinedAtOrderCount;
    // Without a recovery target, pictures that are not leading go straight out. With one, the
    // first picture in output order that carries the target number clears it, so those sorted
    // after it in the same pass are output too.
    if (!leading && (!session_.recoveryTargetFrameNum || candidate->frame_num == *session_.recoveryTargetFrameNum)) {
      if (session_.recoveryTargetFrameNum && session_.dpb.skipsMissingReferences()) {
        // Remembers the order count at which output began after a join. Pictures decoded later but
        // ordered before it are treated as leading and suppressed.
        session_.joinedAtOrderCount = candidate->PicOrderCnt;
      }
      session_.recoveryTargetFrameNum.reset();
      if (!outputPicture(candidate)) return false;
    } else {
      // Decoded after a join but before the recovery point in output order:
      // its content may lean on pictures the decoder never had, so it is
      // never output.
      candidate->isOutputted = true;
    }
    // A picture that is neither waiting nor a reference has no further use, and dropping it frees
    // its place. The new picture is excluded because it has not been stored. The candidate list
    // holds its own references, so removal during the loop is harmless to it.
    if (!candidate->isReference && candidate.get() != picture.get()) {
      removeFromDpb(candidate.get());
    }
  }

  // The loop above has marked the picture as output, so in practice being a reference is what gets
  // it stored.
  if (!picture->isOutputted || picture->isReference) {
    // Room must exist before the append: with maxNumPics 4, a fifth picture fails the call.
    if (session_.dpb.size() >= maxNumPics) {
      logError("h264: could not free space in DPB");
      return false;
    }
    session_.dpb.append(std::move(picture));
  }
  return true;
}

// Collects the number of reference commands that the DPB skipped since the last call and adds it
// to a session total. A picture without skipped commands logs nothing.
void VaapiH264Session::logSkippedReferenceCommands(const H264Picture& picture) {
  const int skipped = session_.dpb.takeSkippedCommands();
  if (skipped == 0) return;
  session_.skippedReferenceCommands += skipped;
  logAt(spdlog::level::warn,
        "h264 session: skipped reference commands naming pictures from before the join "
        "frame_num={} poc={} skipped={} total={}",
        picture.frame_num, picture.PicOrderCnt, skipped, session_.skippedReferenceCommands);
}

bool VaapiH264Session::outputPicture(const H264PictureRef& picture) {
  // Set before the callback runs, so a picture whose callback fails is not offered a second time.
  picture->isOutputted = true;
  // A placeholder has no surface and is not a VaapiH264Picture, so it must leave before the cast
  // below. It also leaves lastOutputPoc alone.
  if (picture->isNonExisting) {
    logAt(spdlog::level::info, "vaapi: skipping output of non-existing frame_num {}", picture->frame_num);
    return true;
  }
  // Wrong order is logged but does not stop the output; the picture is still delivered and becomes
  // the new point of comparison.
  if (picture->PicOrderCnt < lastOutputPoc) {
    logError("vaapi: out of order output, likely broken stream: {} -> {}", lastOutputPoc, picture->PicOrderCnt);
  }
  lastOutputPoc = picture->PicOrderCnt;
  auto* vaPicture = static_cast<VaapiH264Picture*>(picture.get());
  // Without a callback the picture counts as delivered. The consumer gets its own counted
  // reference, so the surface stays busy until that is released too.
  const std::error_code status = outputCallback_
                                     ? outputCallback_(ScopedRef<VaapiH264Picture>(vaPicture), codedWidth, codedHeight)
                                     : std::error_code();
  if (status) {
    logError("vaapi h264: output callback failed for frame {}: {}", vaPicture->info.frameIndex, status.message());
    return false;
  }
  return true;
}

// Ends the current picture, outputs what is waiting and empties the DPB, but keeps the decode
// context unless vaEndPicture fails. After a failure the waiting pictures are dropped without
// output, and the state is cleared either way.
bool VaapiH264Session::flush() {
  bool result = true;
  if (session_.currentPicture) {
    const VAStatus status = context_.display->api.vaEndPicture(context_.vaDisplay, context_.contextId);
    if (status != VA_STATUS_SUCCESS) {
      logError("vaapi: vaEndPicture failed context={}: {} ({})", context_.contextId,
               vaStatusText(context_.display->api, status), status);
      dropPicturesAndContext();
      session_.phase = H264SessionPhase::kError;
      result = false;
    } else {
      H264PictureRef picture = std::move(session_.currentPicture);
      result = finishPicture(std::move(picture));
    }
  }
  if (result) result = outputPendingPictures();
  session_.dpb.clear();
  lastOutputPoc = INT_MIN;
  session_.clearAfterFlush();
  return result;
}

}  // namespace orvo::streamer
