#pragma once

// Stream-level half of the H.265 hardware decoder: walks the NAL units of
// each access unit, keeps the parameter sets, forms pictures from slice
// segments, derives picture order counts and output flags, applies the IRAP
// rules and the reference picture sets, and manages the decoded picture
// buffer with H.265's bumping rules, handing pictures out in output order.
//
// Everything that touches the hardware (surfaces, parameter buffers, begin/
// end picture, the output callback) goes through H265SessionClient, which
// the owning decoder implements. The session lives inside its decoder and
// runs on the caller's thread only; it takes no locks.

#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "base/decoder_types.h"
#include "decoder/video/h265_parser.h"
#include "decoder/video/h265_picture.h"

namespace orvo::streamer {

class H265Session;

// What the session needs of its decoder.
class H265SessionClient {
 public:
  virtual ~H265SessionClient() = default;
  // Builds or keeps the decode context for a new SPS; 0 on success. It sets
  // the session's dpbCapacity and maxPicOrderCntLsb.
  virtual int configureFromSps(H265Session& session, const H265Sps& sps) = 0;
  // A new picture on a free surface, or empty.
  virtual H265PictureRef allocatePicture() = 0;
  virtual bool startPicture(H265Session& session, H265Picture& picture, const H265Sps& sps, const H265Pps& pps,
                            const H265SliceHeader& header) = 0;
  virtual bool submitSlice(H265Session& session, H265Picture& picture, const H265Sps& sps, const H265Pps& pps,
                           const H265SliceHeader& header) = 0;
  // The VA status of ending the picture on the hardware.
  virtual int endPicture(H265Picture& picture) = 0;
  // For the "vaEndPicture failed" line.
  virtual uint32_t contextId() const = 0;
  virtual std::string statusText(int status) const = 0;
  // Hands one picture to the output callback.
  virtual bool outputPicture(H265PictureRef picture) = 0;
  virtual void destroyDecodeContext() = 0;
};

enum class H265SessionPhase : int32_t {
  kInitial = 0,
  kDecoding = 1,
  kWaitingForIrap = 2,
  kSliceParsed = 4,
  kPictureChosen = 5,
  kPictureSetup = 6,
  kSubmitSlice = 7,
  kFailed = 8,
};

struct H265OutputFormat {
  VisibleRect cropRect;
  VideoColorSpace colorSpace;
};

class H265Session {
 public:
  explicit H265Session(H265SessionClient& client);
  ~H265Session();
  H265Session(const H265Session&) = delete;
  H265Session& operator=(const H265Session&) = delete;

  // Decodes every NAL unit of the frame's payload and finishes the last
  // picture; 0 or 11 (video decode failed).
  std::error_code processAccessUnit(const EncodedVideoFrame& frame);
  // 0 when nothing was to finish or the picture was finished, 1 on failure.
  int finishPicture();
  void abandonPicture();
  // Ends and outputs everything; always leaves the DPB empty and the session
  // waiting for an IRAP picture. False when something could not be output.
  bool flush();

  // Reference picture sets and lists of the current picture.
  bool deriveRefPicSet(const H265Sps& sps, const H265SliceHeader& header, const H265Picture& current);
  bool applyRefPicSet(const H265Sps& sps, const H265SliceHeader& header);
  bool buildRefPicListTemp(int count, int listIndex);
  H265PictureList outputCandidates() const;
  int handleSei();

  void reset();
  void clearAfterFlush();
  void clearRefPicSets();

  int32_t maxPicOrderCntLsb = 0;
  int32_t activeSpsId = -1;
  int32_t activePpsId = -1;
  bool noRaslOutputFlag = true;

  int32_t NumPocStCurrBefore = 0;
  int32_t NumPocStCurrAfter = 0;
  int32_t NumPocStFoll = 0;
  int32_t NumPocLtCurr = 0;
  int32_t NumPocLtFoll = 0;
  int32_t PocStCurrBefore[16] = {};
  int32_t PocStCurrAfter[16] = {};
  int32_t PocStFoll[16] = {};
  int32_t PocLtCurr[16] = {};
  int32_t PocLtFoll[16] = {};
  bool CurrDeltaPocMsbPresentFlag[16] = {};
  bool FollDeltaPocMsbPresentFlag[16] = {};

  H265PictureList RefPicList0;
  H265PictureList RefPicList1;
  H265PictureList RefPicListTemp0;
  H265PictureList RefPicListTemp1;
  H265PictureList RefPicSetStCurrBefore;
  H265PictureList RefPicSetStCurrAfter;
  H265PictureList RefPicSetLtCurr;

  H265Parser parser;
  H265PictureList dpb;
  uint64_t dpbCapacity = 0;
  std::unique_ptr<H265NalUnit> nalUnit;
  std::unique_ptr<H265SliceHeader> sliceHeader;
  std::unique_ptr<H265SliceHeader> lastSliceHeader;
  H265PictureRef currentPicture;
  H265PictureRef prevTid0Pic;
  bool followsEndOfSequence = true;
  VisibleRect cropRect;
  VideoColorSpace colourDescription;
  H265SessionPhase phase = H265SessionPhase::kInitial;
  std::optional<HdrMetadata> hdrMetadata;

  // The DPB pictures the current picture may reference (refilled per picture).
  H265PictureList referencePictures;

 private:
  bool handleNalUnit(const EncodedVideoFrame& frame, int64_t payloadSize);
  bool handleSliceSegment(const EncodedVideoFrame& frame);
  bool setUpPicture(const H265Sps& sps, const H265SliceHeader& header);
  bool manageDpbBeforeDecoding(const H265Sps& sps, H265Picture& current);
  bool bumpAfterDecoding(const H265Sps& sps);
  bool outputPicture(const H265PictureRef& picture);
  void removeUnneededPictures();
  int endCurrentPicture();
  int finishEndedPicture();
  std::error_code fail();

  H265SessionClient& client_;
};

H265OutputFormat outputFormatFromH265Sps(const H265Sps& sps, const std::optional<VideoColorSpace>& fallbackColorSpace);

}  // namespace orvo::streamer
