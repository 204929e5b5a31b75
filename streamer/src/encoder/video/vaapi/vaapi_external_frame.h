#pragma once

// The VA-API encoder's input frame: its NV12 input surface exported as
// DMA-BUF and imported into the Vulkan device of the preprocessing, so that
// the preprocessed picture reaches the surface by a GPU copy ("hop2"). The
// copy's completion is attached to the DMA-BUF as an implicit fence when the
// kernel and the device allow it, else the copy is waited for on the host,
// so the VA driver never reads a half-written surface.
//
// Threading: driven by the encoder's thread inside the frame queue's
// delivery, with the queue lock held.

#include <cstdint>
#include <memory>
#include <vector>

#include <va/va.h>

#include "gpu/vaapi/vaapi_display.h"
#include "gpu/vulkan/vulkan_target_frame.h"

namespace orvo::streamer {

class VaapiExternalFrame final : public VulkanTargetFrame {
 public:
  static std::unique_ptr<VaapiExternalFrame> create(std::shared_ptr<VaapiDisplay> display, VASurfaceID surface,
                                                    uint32_t codedWidth, uint32_t codedHeight, uint32_t visibleWidth,
                                                    uint32_t visibleHeight, uint64_t adapterId);
  ~VaapiExternalFrame() override;

  bool isReady() const override { return surface != VA_INVALID_SURFACE && display != nullptr; }
  PciAddress adapterId() const override { return adapterId_; }

  std::error_code prepareCopy(VulkanCaptureFrame& source, CopyRequest& request) override;
  std::error_code submitCopy(const CopyRequest& request) override;
  TextureScopeRequest destinationScope() override;

  std::shared_ptr<VaapiDisplay> display;
  VASurfaceID surface = VA_INVALID_SURFACE;
  uint32_t codedWidth = 0;
  uint32_t codedHeight = 0;
  std::vector<int> syncFds;
  VkSemaphore copySemaphore = VK_NULL_HANDLE;
  VkDevice copySemaphoreDevice = VK_NULL_HANDLE;

 private:
  VaapiExternalFrame(std::shared_ptr<VaapiDisplay> display, VASurfaceID surface, uint32_t codedWidth,
                     uint32_t codedHeight, int32_t visibleWidth, int32_t visibleHeight, uint64_t adapterId);
  std::error_code importSurface(const std::shared_ptr<VulkanContext>& sourceContext);
  bool attachImplicitFence();
  void dropImplicitSync();

  uint64_t adapterId_ = 0;
};

}  // namespace orvo::streamer
