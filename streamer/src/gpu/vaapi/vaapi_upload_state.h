#pragma once

// CPU upload of a decoded VA surface into a device-local Vulkan texture:
// the pixels are read through a VA image (derived or copied) or, failing
// that, a linear DMA-BUF mapping, packed into a staging buffer and copied by
// one transfer submission that the CPU waits for. Targets come from a pool
// of at most four textures; staging buffer and command context are reused.
// Used only on the decoder's output thread.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "gpu/vaapi/vaapi_surface_export.h"
#include "gpu/vulkan/vulkan_staging_buffer.h"
#include "gpu/vulkan/vulkan_texture.h"

namespace orvo::streamer {

struct CpuPlaneSource {
  const uint8_t* data = nullptr;
  uint64_t size = 0;
  uint64_t pitch = 0;
};

struct StagingLayout {
  std::array<uint64_t, 3> offsets{};
  bool ok = false;
};

bool checkPlaneSource(const VulkanTexturePlane& plane, const CpuPlaneSource& source, uint32_t index, const char* label);

class VaapiUploadState {
 public:
  explicit VaapiUploadState(std::shared_ptr<VulkanContext> context) : context(std::move(context)) {}
  ~VaapiUploadState();

  std::shared_ptr<VulkanTexture> upload(const ScopedRef<VaapiSurfaceExport>& surface, uint32_t width, uint32_t height,
                                        VulkanPixelFormat format);

  StagingLayout fillStaging(const VulkanTexture& target, const std::array<CpuPlaneSource, 3>& sources);
  bool submitCopy(VulkanTexture& target, const StagingLayout& layout);
  std::shared_ptr<VulkanTexture> uploadPlanes(const std::shared_ptr<VulkanTexture>& target,
                                              const std::array<CpuPlaneSource, 3>& sources);

  std::shared_ptr<VulkanContext> context;
  VulkanStagingBuffer stagingBuffer;
  VulkanCommandContext commandContext;
  std::vector<std::shared_ptr<VulkanTexture>> targetPool;

 private:
  std::shared_ptr<VulkanTexture> takeTarget(uint32_t width, uint32_t height, VulkanPixelFormat format);
  bool ensureStaging(uint64_t total);
};

}  // namespace orvo::streamer
