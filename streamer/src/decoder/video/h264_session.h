#pragma once

// Per-stream H.264 decoding state behind the VA-API H.264 decoder: picture
// order counts, decoded reference picture marking (through H264Dpb), SEI
// recovery points and HDR metadata, the output geometry and colour of each
// sequence, and the reference lists of the current slice.
//
// The decoder drives it: it parses NAL units through `parser`, appends and
// outputs pictures, fills frame_num gaps and submits work to the hardware.
// Every operation runs on the thread inside the decoder's decode call; the
// session takes no locks. Failures are false results after a log line.

#include <memory>
#include <optional>
#include <vector>

#include "base/video_color_space.h"
#include "decoder/video/h264_dpb.h"
#include "decoder/video/h264_parser.h"

namespace orvo::streamer {

struct H264OutputFormat {
  VisibleRect visibleRect;
  VideoColorSpace colorSpace;
};

// The decoder's slice phase.
enum class H264SessionPhase : int32_t {
  kWaitingForSps = 0,
  kDecoding = 1,
  kAfterReset = 2,
  kParseSliceHeader = 3,
  kCheckSlice = 4,
  kEnsurePicture = 5,
  kStartPicture = 6,
  kSubmitSlice = 7,
  kError = 8,
};

class H264Session {
 public:
  H264Session();
  ~H264Session();
  H264Session(const H264Session&) = delete;
  H264Session& operator=(const H264Session&) = delete;

  void reset();
  void resetPictureOrderState();
  void clearAfterFlush();

  bool initPicture(const H264SliceHeader& header, H264Picture* picture);
  bool computePicOrderCnt(const H264Sps& sps, H264Picture* picture);
  // 0, or 1 when a recovery point is invalid (the access unit then fails).
  // A recovery point taken after a reset joins the stream there: until the
  // next IDR picture, commands naming pictures from before the join are
  // skipped (H264Dpb::setSkipMissingReferences).
  int handleSei();
  // After a picture has been marked: the previous-picture fields.
  void rememberPreviousPicture(const H264Picture& picture);

  int MaxFrameNum = 0;
  int MaxPicNum = 0;
  int MaxLongTermFrameIdx = 0;
  int activeSpsId = -1;
  int activePpsId = -1;
  int prevFrameNum = -1;
  int prevRefFrameNum = -1;
  int prevFrameNumOffset = -1;
  bool prevHasMmco5 = false;
  bool prevRefHasMmco5 = false;
  int prevRefTopFieldOrderCnt = -1;
  int prevPicOrderCntMsb = -1;
  int prevPicOrderCntLsb = -1;
  int prevRefStructure = 0;
  H264PictureList refPicList0P;
  H264PictureList refPicList0B;
  H264PictureList refPicList1;
  H264Parser parser;
  H264Dpb dpb;
  std::unique_ptr<H264NalUnit> currentNalUnit;
  std::unique_ptr<H264SliceHeader> currentSliceHeader;
  H264PictureRef currentPicture;
  std::optional<int> recoveryTargetFrameNum;
  std::optional<int> pendingRecoveryFrameCnt;
  // Marking and list commands skipped since the stream was joined at a
  // recovery point, because they named pictures from before the join.
  int64_t skippedReferenceCommands = 0;
  // Order count of the recovery picture the stream was joined at: pictures
  // that precede it in output order (leading pictures, which lean on pictures
  // from before the join) are not output. Cleared by an IDR picture or an
  // operation 5, which restart the order counts.
  std::optional<int> joinedAtOrderCount;
  H264OutputFormat outputFormat;
  const uint8_t* accessUnitData = nullptr;
  int64_t accessUnitSize = 0;
  H264SessionPhase phase = H264SessionPhase::kWaitingForSps;
  std::optional<HdrMetadata> hdrMetadata;
};

// Visible area and colour description of a sequence. `fallbackColorSpace`
// is the colour space that came with the encoded frame, if any.
H264OutputFormat outputFormatFromSps(const H264Sps& sps, const std::optional<VideoColorSpace>& fallbackColorSpace);

// Same as H264Sps::codedSize() and H264Sps::visibleRect().
std::optional<CodedSize> codedSizeOfSps(const H264Sps& sps);
std::optional<VisibleRect> visibleRectOfSps(const H264Sps& sps);

// Ascending PicOrderCnt; the order of equal values is unspecified.
void sortByPicOrderCnt(H264PictureList* pictures);

}  // namespace orvo::streamer
