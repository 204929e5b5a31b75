#pragma once

// The NVIDIA hardware encoder for H.264 and H.265 (8-bit 4:2:0), tuned for
// interactive streaming: one reference, no B-frames, infinite GOP with IDR
// only on request, VBR with a short VBV.
//
// initialize finds the CUDA device of the settings' adapter and opens an
// NvencSession on it; encode has the frame queue deliver the current
// preprocessed frame into the session's CUDA input frame, encodes it, copies
// the bitstream into the request's output buffer and hands a copy of the
// request to the output callback.
//
// Results: 0, 4 (invalid params), 12 (video encode failed), 15 (fallback to
// software), or the frame queue's code when delivery fails.
// Threading: one thread; only the frame queue's lock is taken, during
// delivery.

#include <memory>
#include <string>
#include <system_error>

#include "encoder/video/encode_request.h"
#include "encoder/video/encoder_settings.h"
#include "encoder/video/nvenc/nvenc_session.h"

namespace orvo::streamer {

class NvencEncoder {
 public:
  NvencEncoder() = default;
  ~NvencEncoder() { release(); }
  NvencEncoder(const NvencEncoder&) = delete;
  NvencEncoder& operator=(const NvencEncoder&) = delete;

  std::error_code initialize(const EncoderSettings& settings);
  std::error_code encode(EncodeRequest& request);
  void release();

  std::shared_ptr<const CudaRuntime> cuda;
  std::shared_ptr<nvenc::CudaDeviceContext> context;
  nvenc::NvencSession session;
  EncodeOutputCallback outputCallback;

  // Where the driver libraries come from (tests): an NVENC runtime to use
  // instead of the process-wide one, and the CUDA library's name.
  NvencRuntime* nvencRuntimeOverride = nullptr;
  std::string cudaLibrary = "libcuda.so.1";
};

}  // namespace orvo::streamer
