#pragma once

// The H.264 decoding session of the VA-API H.264 decoder: walks the
// NAL units of one access unit, activates parameter sets, sizes the DPB from
// the stream and its level, (re)builds the VA decode context, starts
// pictures on pool surfaces, submits picture, matrix and slice parameters,
// and finishes, stores and outputs pictures.
//
// Built for low latency: the reorder depth is 0, so each picture is output
// as soon as it is finished, and the picture of an access unit is finished
// at the end of the same call. Progressive 8-bit 4:2:0 Constrained
// Baseline, Main and High streams only.
//
// The decoder that owns it loads the VA runtime, opens the display on its
// device and hands it over with useDisplay(); release() maps to
// resetDecodingState(). The session's own failures are logged here; the
// decoder turns AccessUnitResult::kFailed into "video decode failed".
//
// Threading: everything runs on the thread that calls decodeAccessUnit; the
// output callback runs there too and may keep the picture it is given.

#include <climits>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>

#include "base/decoder_types.h"
#include "decoder/video/h264_session.h"
#include "decoder/video/vaapi/va_decode_context.h"
#include "decoder/video/vaapi/vaapi_h264_picture.h"

namespace orvo::streamer {

// Receives each output picture with the coded size; a non-zero code fails
// the decode call that produced the picture.
using VaapiH264OutputCallback = std::function<std::error_code(ScopedRef<VaapiH264Picture>, int32_t, int32_t)>;

class VaapiH264Session {
 public:
  enum class AccessUnitResult : int { kFailed = 1, kConsumed = 4 };

  explicit VaapiH264Session(VaapiH264OutputCallback outputCallback);
  ~VaapiH264Session();
  VaapiH264Session(const VaapiH264Session&) = delete;
  VaapiH264Session& operator=(const VaapiH264Session&) = delete;

  // The opened display the decode context is built on (not owned).
  void useDisplay(VaapiDisplay* display) { display_ = display; }
  void setOutputCallback(VaapiH264OutputCallback callback) { outputCallback_ = std::move(callback); }

  AccessUnitResult decodeAccessUnit(const EncodedVideoFrame& frame);
  bool flush();
  bool finishPreviousPicture();
  bool finishPicture(H264PictureRef picture);
  bool outputPicture(const H264PictureRef& picture);

  // Back to the just-constructed state (context destroyed, session reset).
  void resetDecodingState();

  H264Session& session() { return session_; }
  const VaDecodeContext& decodeContext() const { return context_; }
  H264SessionPhase phase() const { return session_.phase; }

  // Active configuration.
  uint64_t maxNumPics = 0;
  uint64_t maxNumReorderFrames = 0;
  int32_t codedWidth = 0;
  int32_t codedHeight = 0;
  int32_t profile = 0;
  uint8_t chroma = 0;
  uint8_t bitDepth = 0;
  int32_t lastOutputPoc = INT_MIN;

 private:
  bool handleNalUnit(const EncodedVideoFrame& frame);
  bool processSps(const EncodedVideoFrame& frame);
  bool processSlice(const EncodedVideoFrame& frame);
  bool opensNewPicture(const H264SliceHeader& header) const;
  bool allocatePicture(const EncodedVideoFrame& frame);
  bool startPicture();
  bool fillFrameNumGap(const H264SliceHeader& header);
  int firstFrameNumToFill(const H264SliceHeader& header, const H264Sps& sps) const;
  bool submitPictureParameters(const H264Sps& sps, const H264Pps& pps);
  bool submitSlice();
  bool outputPendingPictures();
  void dropPicturesAndContext();
  void failureTeardown();
  void removeFromDpb(const H264Picture* picture);
  // One line per picture for the commands the DPB skipped while it was built.
  void logSkippedReferenceCommands(const H264Picture& picture);

  VaapiH264OutputCallback outputCallback_;
  VaapiDisplay* display_ = nullptr;
  VaDecodeContext context_;
  H264Session session_;
};

// The DPB size of a stream: the larger of what the stream asks and what its
// level allows, at most 16; 0 when the level or size is unusable.
struct H264DpbSizing {
  int level = 0;
  int levelDpb = 0;
  int streamDpb = 0;
  int dpbSize = 0;
  int maxDpbMbs = 0;
};
H264DpbSizing h264DpbSizing(const H264Sps& sps, int32_t width, int32_t height);

}  // namespace orvo::streamer
