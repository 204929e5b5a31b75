#pragma once

// An H.264 picture decoded into a VA surface of the decoder's pool.
//
// Holds one reference to its surface handle from allocation until the
// picture dies, so the surface stays busy while the DPB, a reference list or
// the output consumer holds the picture. Counts are atomic: the consumer may
// release the picture on another thread.

#include <atomic>
#include <optional>

#include "base/decoder_types.h"
#include "decoder/video/h264_picture.h"
#include "gpu/vaapi/vaapi_surface_export.h"

namespace orvo::streamer {

class VaapiH264Picture : public H264Picture {
 public:
  explicit VaapiH264Picture(ScopedRef<VaapiSurfaceExport> surfaceHandle) : surface(std::move(surfaceHandle)) {}

  void addRef() const override { count_.fetch_add(1, std::memory_order_relaxed); }
  bool release() const override {
    if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      delete this;
      return true;
    }
    return false;
  }
  bool hasOneRef() const { return count_.load(std::memory_order_acquire) == 1; }
  uint32_t surfaceId() const { return surface ? surface->surface : VA_INVALID_SURFACE; }

  VideoFrameInfo info;
  std::optional<FrameSideData> sideData;
  ScopedRef<EncodedDataBuffer> encodedData;
  ScopedRef<VaapiSurfaceExport> surface;

 private:
  mutable std::atomic<int32_t> count_{0};
};

}  // namespace orvo::streamer
