#include "gpu/vulkan/vulkan_handles.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include <gtest/gtest.h>

#include "gpu/testing/vulkan_test.h"

namespace orvo::streamer {
namespace {

using testing::VulkanTest;

// Host allocation callbacks that count the driver's live allocations.
class CountingAllocator {
 public:
  CountingAllocator() {
    callbacks_.pUserData = this;
    callbacks_.pfnAllocation = [](void* self, size_t size, size_t alignment, VkSystemAllocationScope) {
      return static_cast<CountingAllocator*>(self)->allocate(size, alignment);
    };
    callbacks_.pfnReallocation = [](void* self, void* original, size_t size, size_t alignment,
                                    VkSystemAllocationScope) {
      return static_cast<CountingAllocator*>(self)->reallocate(original, size, alignment);
    };
    callbacks_.pfnFree = [](void* self, void* memory) { static_cast<CountingAllocator*>(self)->release(memory); };
  }
  const VkAllocationCallbacks* callbacks() const { return &callbacks_; }
  size_t live() {
    std::lock_guard lock(mutex_);
    return sizes_.size();
  }

 private:
  void* allocate(size_t size, size_t alignment) {
    void* memory = std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    if (memory == nullptr) return nullptr;
    std::lock_guard lock(mutex_);
    sizes_[memory] = size;
    return memory;
  }
  void* reallocate(void* original, size_t size, size_t alignment) {
    if (original == nullptr) return allocate(size, alignment);
    if (size == 0) {
      release(original);
      return nullptr;
    }
    void* memory = allocate(size, alignment);
    if (memory == nullptr) return nullptr;
    size_t oldSize = 0;
    {
      std::lock_guard lock(mutex_);
      oldSize = sizes_[original];
    }
    std::memcpy(memory, original, std::min(oldSize, size));
    release(original);
    return memory;
  }
  void release(void* memory) {
    if (memory == nullptr) return;
    {
      std::lock_guard lock(mutex_);
      sizes_.erase(memory);
    }
    std::free(memory);
  }

  VkAllocationCallbacks callbacks_{};
  std::mutex mutex_;
  std::map<void*, size_t> sizes_;
};

// Command buffers go back to their pool when replaced, reset or destroyed,
// so a long-lived pool does not grow with every buffer it hands out.
TEST_F(VulkanTest, CommandBuffersGoBackToTheirPool) {
  CountingAllocator allocator;
  const VkDevice device = context_->device;
  VkCommandPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  poolInfo.queueFamilyIndex = context_->queueFamilyIndex;
  VkCommandPool pool = VK_NULL_HANDLE;
  ASSERT_EQ(vkCreateCommandPool(device, &poolInfo, allocator.callbacks(), &pool), VK_SUCCESS);
  auto allocateOne = [&] {
    VkCommandBufferAllocateInfo allocateInfo{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    allocateInfo.commandPool = pool;
    allocateInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocateInfo.commandBufferCount = 1;
    VkCommandBuffer buffer = VK_NULL_HANDLE;
    EXPECT_EQ(vkAllocateCommandBuffers(device, &allocateInfo, &buffer), VK_SUCCESS);
    return OwnedCommandBuffer(device, pool, buffer);
  };

  OwnedCommandBuffer held = allocateOne();
  held = allocateOne();
  const size_t settled = allocator.live();
  for (int i = 0; i < 32; ++i) held = allocateOne();
  EXPECT_EQ(allocator.live(), settled) << "replacing a buffer frees the old one";
  held.reset();
  EXPECT_FALSE(held);
  for (int i = 0; i < 32; ++i) EXPECT_TRUE(allocateOne());
  EXPECT_LE(allocator.live(), settled) << "destroying a buffer frees it";

  vkDestroyCommandPool(device, pool, allocator.callbacks());
  EXPECT_EQ(allocator.live(), 0u);
}

}  // namespace
}  // namespace orvo::streamer
