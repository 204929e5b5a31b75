#pragma once

// The VA-API H.264 decoder: H.264, 8-bit, 4:2:0 only.
//
// It owns the VA runtime, one VA display on the render node of `device` and
// the decoding session (which builds the decode context when the first SPS
// arrives). Decoded pictures leave through the output callback as
// VaapiH264Picture references; the callee releases its reference when it no
// longer needs the surface, which then returns to the pool.
//
// Results are 0 ("success") or 11 ("video decode failed").
// Threading: one thread at a time; the output callback runs inside decode on
// that thread. Pictures may be released on any thread.

#include <memory>
#include <string>
#include <system_error>

#include "base/decoder_types.h"
#include "decoder/video/vaapi/vaapi_h264_session.h"
#include "gpu/vaapi/vaapi_display.h"
#include "gpu/vaapi/vaapi_runtime.h"

namespace orvo::streamer {

class VaapiH264Decoder {
 public:
  explicit VaapiH264Decoder(VaapiH264OutputCallback outputCallback);
  ~VaapiH264Decoder();
  VaapiH264Decoder(const VaapiH264Decoder&) = delete;
  VaapiH264Decoder& operator=(const VaapiH264Decoder&) = delete;

  std::error_code initialize(const VideoDecoderSettings& settings);
  std::error_code decode(const EncodedVideoFrame& frame);
  // Back to the constructed state; keeps the output callback and `device`.
  std::error_code release();

  // The PCI address text the opened display reports (possibly empty).
  const std::string& displayDevice() const { return display_.pciAddress; }

  // PCI address text of the GPU to open; empty means the first node that opens.
  std::string device;
  // Where the VA libraries and render nodes are looked for (tests).
  VaapiLibraryNames libraryNames;
  DrmPaths drmPaths;

  VaapiH264Session& session() { return *session_; }

 private:
  VaapiH264OutputCallback outputCallback_;
  VaapiRuntime runtime_;
  VaapiDisplay display_;
  std::unique_ptr<VaapiH264Session> session_;
};

}  // namespace orvo::streamer
