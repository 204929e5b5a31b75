#pragma once

// Turns a surface a VA-API decoder has just decoded into a VulkanFrameLease:
// zero copy through a DMA-BUF import (cached on the surface) when the device
// allows it, else a CPU upload. One interop per decoder, used on the
// decoder's output thread.

#include <cstdint>
#include <memory>

#include "gpu/vaapi/vaapi_surface_export.h"
#include "gpu/vaapi/vaapi_upload_state.h"
#include "gpu/vulkan/vulkan_frame_lease.h"

namespace orvo::streamer {

// Lease over an imported surface: keeps the surface (and so the memory under
// the texture) alive; the consumer acquires the planes from the decoder's
// external queue family into GENERAL.
class VaapiDmaBufLease final : public VulkanFrameLease {
 public:
  VaapiDmaBufLease(ScopedRef<VaapiSurfaceExport> surface, std::shared_ptr<VulkanTexture> texture)
      : surface_(std::move(surface)), texture_(std::move(texture)) {}
  ~VaapiDmaBufLease() override {
    texture_.reset();
    surface_.reset();
  }
  std::shared_ptr<VulkanTexture> texture() const override { return texture_; }
  std::pair<VkSemaphore, uint64_t> readySemaphore() const override { return {VK_NULL_HANDLE, 0}; }
  VkImageLayout consumerLayout() const override { return VK_IMAGE_LAYOUT_GENERAL; }
  bool recordAcquireBarrier(VkCommandBuffer commandBuffer) override;

 private:
  ScopedRef<VaapiSurfaceExport> surface_;
  std::shared_ptr<VulkanTexture> texture_;
};

class VaapiVulkanInterop {
 public:
  ~VaapiVulkanInterop();
  bool initialize(std::shared_ptr<VulkanContext> context);
  // Width and height count from the surface's top-left corner.
  std::shared_ptr<VulkanFrameLease> importSurface(ScopedRef<VaapiSurfaceExport> surface, uint32_t width,
                                                  uint32_t height);

  std::shared_ptr<VulkanContext> context;
  std::unique_ptr<VaapiUploadState> uploadState;

 private:
  bool directImportAvailable() const;
};

}  // namespace orvo::streamer
