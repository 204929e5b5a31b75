#pragma once

// The VA-API hardware encoder for H.264 and H.265, 8-bit 4:2:0 only.
//
// initialize checks the settings and the level, then creates a session on
// the adapter: VA display, profile, entrypoint and rate control, the input
// surface (imported into Vulkan through a VaapiExternalFrame), two
// reconstructed surfaces and the context. encode has the frame queue deliver
// the preprocessed frame into the input surface, submits one picture with
// its parameter, packed-header and misc buffers, reads the coded segments
// into the request's output buffer and hands a copy of the request to the
// output callback.
//
// Results: 0, 4 (invalid params), 12 (video encode failed), 15 (fallback to
// software), or the frame queue's code when delivery fails.
// Threading: one thread; only the frame queue's lock is taken, during
// delivery.

#include <cstdint>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <va/va.h>

#include "encoder/video/encode_request.h"
#include "encoder/video/encoder_parameter_sets.h"
#include "encoder/video/encoder_settings.h"
#include "encoder/video/vaapi/vaapi_encoder_runtime.h"
#include "encoder/video/vaapi/vaapi_external_frame.h"

namespace orvo::streamer {

class VaapiEncoderSession {
 public:
  VaapiEncoderSession() = default;
  ~VaapiEncoderSession();
  VaapiEncoderSession(VaapiEncoderSession&& other) noexcept { *this = std::move(other); }
  VaapiEncoderSession& operator=(VaapiEncoderSession&& other) noexcept;
  VaapiEncoderSession(const VaapiEncoderSession&) = delete;
  VaapiEncoderSession& operator=(const VaapiEncoderSession&) = delete;

  static std::pair<std::error_code, VaapiEncoderSession> create(uint64_t adapterId, const EncoderSettings& settings,
                                                                const VaapiLibraryNames& names = {});
  void release();

  VaapiEncoderRuntime runtime;
  std::shared_ptr<VaapiDisplay> display;
  std::unique_ptr<VaapiExternalFrame> inputFrame;
  uint32_t codedWidth = 0;
  uint32_t codedHeight = 0;
  VASurfaceID reconSurfaces[2] = {VA_INVALID_SURFACE, VA_INVALID_SURFACE};
  VASurfaceID inputSurface = VA_INVALID_SURFACE;
  int profile = -1;
  uint32_t rateControl = VA_RC_VBR;
  H265CodingBlocks blocks;
  uint32_t packedHeaders = 0;
  VAConfigID config = VA_INVALID_ID;
  VAContextID context = VA_INVALID_ID;
};

// "%04x:%02x:%02x.%x" of an adapter id; empty when the text would not fit
// 31 characters.
std::string pciAddressOfAdapter(uint64_t adapterId);

// The misc rate-control record the encoder sends.
struct RateControlMisc {
  uint32_t bitsPerSecond = 0;
  uint32_t targetPercentage = 0;
  uint32_t windowSize = 0;
};
RateControlMisc rateControlMiscFor(uint32_t rateControl, uint32_t bitrate, uint32_t maxBitrate);
// The HRD buffer size: five frames' worth below 120 Mbit/s, else one.
uint32_t hrdBufferSize(uint32_t bitrate, uint32_t frameRate);

// Validates a coded segment chain and copies its bytes into `output`
// (reallocated to exactly the total when too small); the QP comes from the
// first segment's status. False after one error line. `codedSize` is the
// size the coded buffer was created with: the driver cannot have written
// more, so a chain whose sizes add up beyond it is refused before anything
// is allocated or copied.
bool collectCodedSegments(const VACodedBufferSegment* first, VABufferID buffer, uint64_t codedSize,
                          EncodedOutputBuffer& output, int32_t* qp);

class VaapiEncoder {
 public:
  std::error_code initialize(const EncoderSettings& settings);
  std::error_code encode(EncodeRequest& request);

  VaapiEncoderSession session;
  EncoderSettings settings;
  uint32_t bitrate = 0;
  uint32_t maxBitrate = 0;
  uint32_t frameRate = 0;
  bool miscPending = false;
  uint32_t frameCount = 0;
  uint16_t idrCount = 0;
  VASurfaceID lastRecon = VA_INVALID_SURFACE;
  uint32_t previousFrameCount = 0;

  // Where libva is looked for (tests).
  VaapiLibraryNames libraryNames;
};

}  // namespace orvo::streamer
