#pragma once

// Reusable host-visible, host-coherent transfer buffer. It only grows: a
// request that fits keeps the buffer, a larger one replaces it. Owned and
// used by one thread at a time (the frame or upload state that holds it).

#include <cstdint>

#include "gpu/vulkan/vulkan_handles.h"

namespace orvo::streamer {

struct VulkanContext;

struct VulkanStagingBuffer {
  OwnedMemory memory;
  OwnedBuffer buffer;
  MappedMemory mapping;
  uint64_t capacity = 0;

  VulkanStagingBuffer() = default;
  VulkanStagingBuffer(VulkanStagingBuffer&& other) noexcept { *this = std::move(other); }
  VulkanStagingBuffer& operator=(VulkanStagingBuffer&& other) noexcept;
  void reset();

  // Afterwards `staging` holds at least `bytes` mapped bytes usable as
  // transfer source and destination; on false it keeps its old buffer.
  static bool ensure(const VulkanContext& context, VulkanStagingBuffer& staging, uint64_t bytes);
};

// The pool, primary command buffer and fence a GPU pass reuses.
struct VulkanCommandContext {
  OwnedCommandPool commandPool;
  OwnedCommandBuffer commandBuffer;
  OwnedFence fence;

  VulkanCommandContext() = default;
  VulkanCommandContext(VulkanCommandContext&& other) noexcept { *this = std::move(other); }
  VulkanCommandContext& operator=(VulkanCommandContext&& other) noexcept {
    if (this != &other) {
      fence.reset();
      commandBuffer.reset();
      commandPool.reset();
      fence = std::move(other.fence);
      commandBuffer = std::move(other.commandBuffer);
      commandPool = std::move(other.commandPool);
    }
    return *this;
  }
  ~VulkanCommandContext() {
    fence.reset();
    commandBuffer.reset();
    commandPool.reset();
  }
  bool valid() const { return commandPool && commandBuffer && fence; }
};

}  // namespace orvo::streamer
