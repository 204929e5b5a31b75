#pragma once

// A consumer's hold on a produced texture.
//
// Consumer order for one use: take texture(); make the submission wait on
// readySemaphore() when one is given; record recordAcquireBarrier() before
// the first command that reads the texture; call commitConsumerLayout()
// after recording. A lease is used by one consumer thread at a time;
// releasing it frees the producer's resource.

#include <cstdint>
#include <memory>
#include <utility>

#include <vulkan/vulkan.h>

namespace orvo::streamer {

class VulkanTexture;

class VulkanFrameLease {
 public:
  virtual ~VulkanFrameLease() = default;
  virtual std::shared_ptr<VulkanTexture> texture() const = 0;
  // (semaphore, value) to wait for before reading; (null, 0) when none.
  virtual std::pair<VkSemaphore, uint64_t> readySemaphore() const = 0;
  virtual VkImageLayout consumerLayout() const = 0;
  virtual bool recordAcquireBarrier(VkCommandBuffer commandBuffer);
  virtual void commitConsumerLayout();
};

// A lease that only holds a texture read in SHADER_READ_ONLY_OPTIMAL.
class VulkanTextureLease final : public VulkanFrameLease {
 public:
  explicit VulkanTextureLease(std::shared_ptr<VulkanTexture> texture) : texture_(std::move(texture)) {}
  std::shared_ptr<VulkanTexture> texture() const override { return texture_; }
  std::pair<VkSemaphore, uint64_t> readySemaphore() const override { return {VK_NULL_HANDLE, 0}; }
  VkImageLayout consumerLayout() const override { return VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL; }

 private:
  std::shared_ptr<VulkanTexture> texture_;
};

}  // namespace orvo::streamer
