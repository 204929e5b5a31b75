#pragma once

// The VA-API H.265 decoder: 8-bit 4:2:0 and 8-bit 4:4:4 streams.
//
// It owns the VA runtime, one VA display on the render node of `deviceName`,
// the decode context (built from each SPS: configuration, context and a pool
// of DPB capacity + 5 surfaces) and the H.265 decoding session, for which it
// does all hardware work: picture allocation on pool surfaces, picture and
// slice parameters, begin/end picture and the output callback.
//
// Results are 0 or 11 ("video decode failed"). Threading: one thread at a
// time; the output callback runs inside decode on that thread and may keep
// the picture, whose surface returns to the pool with its last reference
// (counts are atomic, so that may happen on any thread).

#include <functional>
#include <memory>
#include <string>
#include <system_error>

#include <va/va.h>
#include <va/va_dec_hevc.h>

#include "base/decoder_types.h"
#include "decoder/video/h265_session.h"
#include "decoder/video/vaapi/va_decode_context.h"
#include "gpu/vaapi/vaapi_display.h"
#include "gpu/vaapi/vaapi_runtime.h"
#include "gpu/vaapi/vaapi_surface_export.h"

namespace orvo::streamer {

// Receives each output picture (the callee owns the reference) with the
// coded size; a non-zero code fails the decode call.
using VaapiH265OutputCallback = std::function<std::error_code(H265PictureRef, int32_t, int32_t)>;

class VaapiH265Decoder final : private H265SessionClient {
 public:
  explicit VaapiH265Decoder(VaapiH265OutputCallback outputCallback);
  ~VaapiH265Decoder() override;
  VaapiH265Decoder(const VaapiH265Decoder&) = delete;
  VaapiH265Decoder& operator=(const VaapiH265Decoder&) = delete;

  std::error_code initialize(const VideoDecoderSettings& settings);
  std::error_code decode(const EncodedVideoFrame& frame);
  std::error_code release();
  const std::string& displayDevice() const { return display_.pciAddress; }

  // The pool surface a picture was decoded into (empty without one).
  static ScopedRef<VaapiSurfaceExport> surfaceOf(const H265Picture& picture);

  // Index of the ReferenceFrames entry showing `picture`, or 0xFF.
  uint8_t findReferenceIndex(const H265Picture* picture) const;

  std::string deviceName;
  VaapiLibraryNames libraryNames;
  DrmPaths drmPaths;

  H265Session& session() { return session_; }
  const VAPictureParameterBufferHEVC& pictureParams() const { return pictureParams_; }
  const VaDecodeContext& decodeContext() const { return decodeContext_; }
  int32_t codedWidth() const { return codedWidth_; }
  int32_t codedHeight() const { return codedHeight_; }

 private:
  // H265SessionClient
  int configureFromSps(H265Session& session, const H265Sps& sps) override;
  H265PictureRef allocatePicture() override;
  bool startPicture(H265Session& session, H265Picture& picture, const H265Sps& sps, const H265Pps& pps,
                    const H265SliceHeader& header) override;
  bool submitSlice(H265Session& session, H265Picture& picture, const H265Sps& sps, const H265Pps& pps,
                   const H265SliceHeader& header) override;
  int endPicture(H265Picture& picture) override;
  uint32_t contextId() const override { return decodeContext_.contextId; }
  std::string statusText(int status) const override;
  bool outputPicture(H265PictureRef picture) override;
  void destroyDecodeContext() override { decodeContext_.destroy(); }

  bool decodeContextUsable() const;
  void fillPictureParams(const H265Session& session, const H265Picture& picture, const H265Sps& sps, const H265Pps& pps,
                         const H265SliceHeader& header);

  VaapiH265OutputCallback outputCallback_;
  VaapiRuntime runtime_;
  VaapiDisplay display_;
  VaDecodeContext decodeContext_;
  H265Session session_;
  VAPictureParameterBufferHEVC pictureParams_{};
  VAIQMatrixBufferHEVC iqMatrix_{};
  uint8_t bitDepth_ = 0;
  int32_t codedWidth_ = 0;
  int32_t codedHeight_ = 0;
  uint8_t chroma_ = 1;
};

}  // namespace orvo::streamer
