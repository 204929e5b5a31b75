#pragma once

// Hop 1 of the preprocessing path: receives a captured picture, scales the
// changed rectangles into a BGRA target, draws the cursor and converts to
// NV12 on the GPU. The result is copied into an encoder's target frame, read
// back as I420, or read directly from the exportable texture under the
// consumer-read handshake. VulkanCpuUploadFrame takes the pixels from a
// frame in CPU memory. One thread drives a frame at a time.

#include <memory>
#include <optional>
#include <system_error>

#include "gpu/vulkan/vulkan_conversion_pipeline.h"
#include "gpu/vulkan/vulkan_preprocessor.h"

namespace orvo::streamer {

struct ConversionRequest {
  IntRect sourceRect;
  ConversionParameters parameters{};
  RectRegion outputRegion;
  std::shared_ptr<const FrameCursor> cursor;
};

struct PreparedSource {
  std::error_code status;
  VulkanTexture* sourceTexture = nullptr;
  GpuSyncList sync;
  VkImageLayout finalLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
};

class VulkanCaptureFrame : public VulkanPreprocessor {
 public:
  VulkanCaptureFrame(std::shared_ptr<VulkanContext> context, int32_t width, int32_t height)
      : VulkanPreprocessor(std::move(context), width, height) {}
  ~VulkanCaptureFrame() override;

  std::error_code copyFromRaw(const CpuVideoFrame& source) override;
  std::error_code copyToI420(I420Buffer& buffer) override;
  std::error_code copyToFrame(VulkanPreprocessor& target) override;
  bool isReady() const override { return hasPipeline(); }

  virtual bool needsFullUpdate(const CpuVideoFrame&) { return false; }
  virtual PreparedSource prepareSource(const CpuVideoFrame& source) = 0;
  virtual std::optional<TextureLayoutScope> recordSourceUpload(VkCommandBuffer commandBuffer,
                                                               const PreparedSource& prepared) = 0;

  bool initialize(bool exportable, bool cursor);
  bool allocateResources(bool exportable);
  bool resize(int32_t outputWidth, int32_t outputHeight);
  bool hasPipeline() const { return pipeline != nullptr; }
  std::error_code recordConversion(const ConversionRequest& request, const PreparedSource& prepared);
  std::error_code submitConversion(const ConversionRequest& request, PreparedSource& prepared);

  int32_t outputLimitWidth = 0;
  int32_t outputLimitHeight = 0;
  bool exportable = false;
  VulkanStagingBuffer readback;
  std::unique_ptr<VulkanConversionPipeline> pipeline;
};

class VulkanCpuUploadFrame final : public VulkanCaptureFrame {
 public:
  using VulkanCaptureFrame::VulkanCaptureFrame;
  ~VulkanCpuUploadFrame() override;

  bool needsFullUpdate(const CpuVideoFrame& source) override;
  PreparedSource prepareSource(const CpuVideoFrame& source) override;
  std::optional<TextureLayoutScope> recordSourceUpload(VkCommandBuffer commandBuffer,
                                                       const PreparedSource& prepared) override;

  std::unique_ptr<VulkanTexture> uploadTexture;
  VulkanStagingBuffer uploadStaging;
  RectRegion pendingUpload;
};

// Largest even size within the limit that keeps the aspect ratio; never
// enlarges; at least 2 x 2.
std::pair<int32_t, int32_t> computeOutputSize(int32_t width, int32_t height, int32_t limitWidth, int32_t limitHeight);

}  // namespace orvo::streamer
