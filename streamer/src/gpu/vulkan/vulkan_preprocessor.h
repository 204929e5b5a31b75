#pragma once

// Base of the GPU-resident frames of the encoders' preprocessing path.
//
// A frame owns one NV12 texture with a timeline semaphore, one reusable
// command buffer and at most one submission in flight. Every operation that
// would overwrite the texture first calls ensureIdle(), which waits for the
// frame's last submission and for the hop-2 consumer's read of it.
//
// Threading: one thread drives a frame at a time. Submissions hold the
// context's queue mutex. The consumer-read counters are the only fields
// another thread (the consumer) touches, through atomics.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <system_error>

#include "base/streamer_error.h"
#include "gpu/vaapi/drm_render_node.h"
#include "gpu/video_frame/cpu_video_frame.h"
#include "gpu/video_frame/engine_video_frame.h"
#include "gpu/video_frame/i420_buffer.h"
#include "gpu/vulkan/gpu_sync_list.h"
#include "gpu/vulkan/vulkan_staging_buffer.h"
#include "gpu/vulkan/vulkan_texture.h"

namespace orvo::streamer {

// The consumer of a hop-2 texture signals `semaphore` with the value it took
// from `consumerCounter` when its read is done; the producer waits for
// `awaitedValue` before reusing the texture.
struct ConsumerReadHandshake {
  ~ConsumerReadHandshake();
  bool initialize(std::shared_ptr<VulkanContext> context);
  std::error_code waitForConsumer(uint64_t timeoutNs);

  std::shared_ptr<VulkanContext> context;
  VkDevice device = VK_NULL_HANDLE;
  VkSemaphore semaphore = VK_NULL_HANDLE;
  std::atomic<uint64_t> consumerCounter{0};
  std::atomic<uint64_t> awaitedValue{0};
};

enum class TextureUsage : uint8_t { Storage = 0, Sampled = 1, TransferSrc = 2, TransferDst = 3, External = 4 };

struct TextureScopeRequest {
  VulkanTexture* texture = nullptr;
  TextureUsage usage = TextureUsage::Sampled;
  uint32_t sourceQueueFamily = VK_QUEUE_FAMILY_IGNORED;
  uint32_t destinationQueueFamily = VK_QUEUE_FAMILY_IGNORED;
};

// Records the layout barriers around one use of a texture. Neither step
// updates the texture's recorded layouts; callers do that after a
// successful submission.
class TextureLayoutScope {
 public:
  static TextureLayoutScope enter(VkCommandBuffer commandBuffer, const TextureScopeRequest& request);
  // Records the exit barriers (to GENERAL) once; later calls do nothing.
  void release();

 private:
  VkCommandBuffer commandBuffer_ = VK_NULL_HANDLE;
  TextureScopeRequest request_;
  bool released_ = false;
};

VulkanCommandContext createCommandContext(const std::shared_ptr<VulkanContext>& context);

class VulkanTargetFrame;

class VulkanPreprocessor : public EngineVideoFrame {
 public:
  VulkanPreprocessor(std::shared_ptr<VulkanContext> context, int32_t width, int32_t height);
  ~VulkanPreprocessor() override;

  virtual std::error_code copyFromRaw(const CpuVideoFrame& source) = 0;
  virtual std::error_code copyToI420(I420Buffer& buffer) = 0;
  virtual std::error_code copyToFrame(VulkanPreprocessor& target) = 0;
  virtual bool isReady() const { return texture != nullptr; }
  virtual int vendorKind() const;
  virtual PciAddress adapterId() const;
  virtual int frameKind() const { return 3; }

  std::error_code beginCommands();
  std::error_code endCommands();
  std::error_code submit(GpuSyncList list);
  // 0 idle or complete, 1 in flight, 2 query failed.
  int pollSubmission();
  std::error_code waitForCompletion();
  std::error_code ensureIdle();

  std::shared_ptr<VulkanContext> context;
  std::shared_ptr<VulkanTexture> texture;
  VulkanCommandContext commands;
  uint64_t lastSubmittedValue = 0;
  KeptSemaphores keptSemaphores;
  ConsumerReadHandshake consumerRead;

 private:
  void collectPendingFence();
  VkFence pendingFence_ = VK_NULL_HANDLE;  // went with a submission not yet collected
};

inline std::error_code streamerStatus(StreamerError error) { return make_error_code(error); }

}  // namespace orvo::streamer
