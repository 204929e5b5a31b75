#pragma once

// Hop 2 of the preprocessing path: an encoder's input frame that receives
// the converted rectangles of a capture frame by GPU copy. The encoders
// derive from it and supply isReady, prepareCopy and submitCopy.

#include <system_error>

#include "gpu/vulkan/vulkan_preprocessor.h"

namespace orvo::streamer {

class VulkanCaptureFrame;

struct FrameResources {
  std::shared_ptr<VulkanTexture> texture;
  VulkanCommandContext commands;
  bool valid = false;
};

// An NV12 storage texture with its timeline semaphore and command context;
// one attempt (exportable or not), logged on failure.
FrameResources allocateFrameResources(const std::shared_ptr<VulkanContext>& context, int32_t width, int32_t height,
                                      bool exportable);

struct CopyRequest {
  VulkanCaptureFrame* source = nullptr;
  uint64_t sourceValue = 0;
  RectRegion region;
};

class VulkanTargetFrame : public VulkanPreprocessor {
 public:
  using VulkanPreprocessor::VulkanPreprocessor;

  std::error_code copyFromRaw(const CpuVideoFrame& source) override;
  std::error_code copyToI420(I420Buffer& buffer) override;
  std::error_code copyToFrame(VulkanPreprocessor& target) override;

  virtual std::error_code prepareCopy(VulkanCaptureFrame& source, CopyRequest& request) = 0;
  virtual std::error_code recordCopy(const CopyRequest& request) { return recordRegionCopy(request); }
  virtual std::error_code submitCopy(const CopyRequest& request) = 0;
  virtual TextureScopeRequest destinationScope();

  // Copies `region` of the source's output into this frame's texture.
  std::error_code copyFrom(VulkanCaptureFrame& source, const RectRegion& region);
  std::error_code makeCopyRequest(VulkanCaptureFrame& source, const RectRegion& region, CopyRequest& request);
  std::error_code ensureCommandContext();
  std::error_code copyToTarget(CopyRequest& request);
  std::error_code recordRegionCopy(const CopyRequest& request);
};

}  // namespace orvo::streamer
