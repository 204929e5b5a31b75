#pragma once

// The three VA objects a VA-API decoder needs together: a configuration
// (profile, VLD entry point, render-target format), a pool of surfaces to
// decode into, and a context binding them. Built in one call, torn down in
// the order VA-API requires (context, configuration, surfaces).
//
// Every surface of the pool is exported once as DMA-BUF when the pool is
// built; a surface is free while only the pool references its handle.
// Used on its decoder's thread only; the handles' counts are atomic because
// the Vulkan interop may drop surface references on another thread.

#include <cstdint>
#include <vector>

#include "gpu/vaapi/vaapi_display.h"
#include "gpu/vaapi/vaapi_surface_export.h"

namespace orvo::streamer {

// VA render-target format of a surface fourcc, 0 when there is none.
uint32_t renderTargetFormatOfFourcc(uint32_t fourcc);

class VaSurfacePool {
 public:
  VaSurfacePool() = default;
  ~VaSurfacePool() { destroy(); }
  VaSurfacePool(const VaSurfacePool&) = delete;
  VaSurfacePool& operator=(const VaSurfacePool&) = delete;

  bool create(VaapiDisplay* display, uint32_t fourcc, uint32_t width, uint32_t height, uint32_t count);
  // Detaches every handle (a handle held elsewhere names no surface after
  // this), then destroys the surfaces. Never fails.
  void destroy();

  // A handle only the pool holds, or empty when every surface is busy.
  ScopedRef<VaapiSurfaceExport> takeFreeSurface() const;

  VaapiDisplay* display = nullptr;
  VADisplay vaDisplay = nullptr;
  std::vector<uint32_t> surfaces;
  std::vector<ScopedRef<VaapiSurfaceExport>> handles;
};

// One buffer of a vaRenderPicture batch; `data` is only read during the call.
struct VaBufferDesc {
  uint32_t type = 0;  // VABufferType
  const void* data = nullptr;
  uint32_t elementSize = 0;
  uint32_t count = 0;
};

class VaDecodeContext {
 public:
  VaDecodeContext() = default;
  ~VaDecodeContext() { destroy(); }
  VaDecodeContext(const VaDecodeContext&) = delete;
  VaDecodeContext& operator=(const VaDecodeContext&) = delete;

  // Destroys what the context held, then builds configuration, pool and
  // context. A build that fails part-way keeps what it made until the next
  // create or destroy.
  bool create(VaapiDisplay* display, int profile, uint32_t fourcc, int32_t width, int32_t height, int32_t surfaceCount);
  void destroy();
  // Usable for decoding: display, context and a pool with surfaces.
  bool isUsable() const;

  VaapiDisplay* display = nullptr;
  VADisplay vaDisplay = nullptr;
  uint32_t configId = VA_INVALID_ID;
  uint32_t contextId = VA_INVALID_ID;
  VaSurfacePool surfacePool;

 private:
  bool build(int profile, uint32_t fourcc, int32_t width, int32_t height, int32_t surfaceCount);
};

// The name some callers use for the same record.
using VaapiDecodeContext = VaDecodeContext;

// Creates one VA buffer per descriptor, renders them in one vaRenderPicture
// into the picture begun on the context, then destroys them on every path.
bool submitVaBuffers(VaDecodeContext& context, const std::vector<VaBufferDesc>& buffers);

}  // namespace orvo::streamer
