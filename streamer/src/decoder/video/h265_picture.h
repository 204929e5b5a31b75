#pragma once

// One H.265 picture of the decoding session, shared through counted
// references (the DPB, the session's lists, the decoder's reference list and
// the output callback each hold their own). Counts are atomic, so the output
// side may drop its reference on another thread. The last reference frees
// the decode surface (by dropping `surfaceHolder`) and the encoded input.

#include <cstdint>
#include <memory>
#include <optional>

#include "base/video_color_space.h"
#include "base/decoder_types.h"

namespace orvo::streamer {

class H265Picture : public RefCountedBase {
 public:
  static constexpr uint32_t kInvalidSurface = 0xFFFFFFFF;

  // Reference marking by the current reference picture set.
  enum Marking : int32_t {
    kUnused = 0,
    kStCurrBefore = 1,
    kStCurrAfter = 2,
    kStFoll = 3,
    kLtCurr = 4,
    kLtFoll = 5,
  };

  bool isUnique() const { return hasOneRef(); }
  bool neededForOutput() const { return picOutputFlag && !outputDone; }

  VisibleRect cropRect;
  VideoFrameInfo frameInfo;
  std::optional<FrameSideData> colourSpace;
  ScopedRef<EncodedDataBuffer> inputBuffer;
  VideoColorSpace colourDescription;
  std::optional<HdrMetadata> hdrMetadata;

  int32_t nalUnitType = 0;
  bool noRaslOutputFlag = false;
  bool noOutputOfPriorPicsFlag = false;
  bool picOutputFlag = false;
  bool prevTid0Candidate = false;
  uint32_t picLatencyCount = 0;
  int32_t slicePicOrderCntLsb = 0;
  int32_t picOrderCntMsb = 0;
  int32_t picOrderCntVal = 0;
  bool isIrap = false;
  bool followsEndOfSequence = false;
  bool decodeStarted = false;
  int32_t referenceMarking = kUnused;
  bool outputDone = false;

  // The decode surface: its VA id is the picture id given to the hardware;
  // the holder keeps the surface busy while the picture lives.
  uint32_t surfaceId = kInvalidSurface;
  std::shared_ptr<void> surfaceHolder;
};

using H265PictureRef = ScopedRef<H265Picture>;
using H265PictureList = std::vector<H265PictureRef>;

}  // namespace orvo::streamer
