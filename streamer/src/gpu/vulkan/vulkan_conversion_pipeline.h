#pragma once

// Turns a capture frame's source texture into its NV12 texture: ScalePass
// draws the source rectangle into a BGRA target, CursorOverlayPass blends the
// cursor over it (when asked for), Nv12ConvertPass converts the target to
// NV12 in a compute program. Every pass works only inside the output region.
// Used by the thread that drives its capture frame.

#include <array>
#include <cstdint>
#include <memory>
#include <system_error>
#include <vector>

#include "gpu/video_frame/cpu_video_frame.h"
#include "gpu/vulkan/shader_pipeline.h"
#include "gpu/vulkan/vulkan_staging_buffer.h"
#include "gpu/vulkan/vulkan_texture.h"

namespace orvo::streamer {

using ConversionParameters = std::array<int32_t, 8>;

struct ConversionJob {
  VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
  VulkanTexture* sourceTexture = nullptr;
  IntRect sourceRect;
  RectRegion outputRegion;
  VulkanTexture* rgbTarget = nullptr;
  VulkanTexture* outputTexture = nullptr;
  int32_t outputWidth = 0;
  int32_t outputHeight = 0;
  std::shared_ptr<const FrameCursor> cursor;
};

class ConversionPass {
 public:
  virtual ~ConversionPass() = default;
  virtual bool isCompute() const = 0;
  virtual std::error_code prepare(const ConversionJob&) { return {}; }
  virtual void record(const ConversionJob& job) = 0;
  // The recorded work was submitted.
  virtual void commit() {}
};

class ScalePass final : public ConversionPass {
 public:
  explicit ScalePass(std::shared_ptr<VulkanContext> context) : pipeline(std::move(context)) {}
  bool isCompute() const override { return false; }
  void record(const ConversionJob& job) override;
  ShaderPipeline pipeline;
};

class Nv12ConvertPass final : public ConversionPass {
 public:
  explicit Nv12ConvertPass(std::shared_ptr<VulkanContext> context) : pipeline(std::move(context)) {}
  bool isCompute() const override { return true; }
  void record(const ConversionJob& job) override;
  ShaderPipeline pipeline;
};

class CursorOverlayPass final : public ConversionPass {
 public:
  CursorOverlayPass(std::shared_ptr<VulkanContext> context, VkRenderPass renderPass)
      : context(context), renderPass(renderPass), pipeline(std::move(context)) {}
  ~CursorOverlayPass() override;
  bool isCompute() const override { return false; }
  std::error_code prepare(const ConversionJob& job) override;
  void record(const ConversionJob& job) override;
  void commit() override;

  std::shared_ptr<VulkanContext> context;
  VkRenderPass renderPass;
  ShaderPipeline pipeline;
  std::unique_ptr<VulkanTexture> cursorTexture;
  VulkanStagingBuffer staging;
  std::shared_ptr<const CursorImage> lastImage;
  int32_t lastSerial = 0;
  // The image whose upload the current recording holds; it counts as
  // uploaded only once that recording is submitted.
  std::shared_ptr<const CursorImage> pendingImage;
  int32_t pendingSerial = 0;
  int uploads = 0;  // cursor images uploaded so far
};

class VulkanConversionPipeline {
 public:
  static std::unique_ptr<VulkanConversionPipeline> create(std::shared_ptr<VulkanContext> context, int32_t width,
                                                          int32_t height, bool cursor);
  ~VulkanConversionPipeline() { destroy(); }

  std::error_code record(const ConversionJob& job, const ConversionParameters& parameters);
  // Called once the recorded work was submitted: the RGB target and the
  // cursor texture hold what it wrote. Work never submitted is recorded
  // again in full by the next pass.
  void commitRecording();
  bool parametersChanged(const ConversionParameters& parameters) const;
  bool resize(int32_t width, int32_t height);
  bool createFramebuffer();
  void destroy();

  std::shared_ptr<VulkanContext> context;
  OwnedRenderPass renderPass;
  std::unique_ptr<VulkanTexture> rgbTarget;
  OwnedFramebuffer framebuffer;
  std::vector<std::unique_ptr<ConversionPass>> passes;
  bool lastParametersValid = false;
  ConversionParameters lastParameters{};

 private:
  explicit VulkanConversionPipeline(std::shared_ptr<VulkanContext> context) : context(std::move(context)) {}
};

// Output-space rectangles (even coordinates, one-pixel filter margin) that a
// change of `region` within `source` touches in a width x height output.
RectRegion mapRegionToOutput(const RectRegion& region, const IntRect& source, int32_t width, int32_t height);

}  // namespace orvo::streamer
