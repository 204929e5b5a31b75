/*
 * Checks the ownership rules of the Vulkan handle classes in two ways. The device handle is tested
 * without a driver, using a destroy function that appends to a global list and made-up handle
 * values. The command buffer test runs on a real device and gives the pool a counting host
 * allocator, so a buffer that was not returned shows up as growth in live allocations.
 */
#include "gpu/vulkan/vulkan_handles.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "gpu/testing/vulkan_test.h"

namespace orvo::streamer {
namespace {

using testing::VulkanTest;

// Host allocation callbacks that count the driver's live allocations.
class CountingAllocator {
 public:
  // The lambdas capture nothing, so they convert to plain C function pointers, and the object is
  // reached through pUserData. The allocator must therefore stay at its address until whatever was
  // created with it has been destroyed.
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
  // Takes the lock because the driver may call the callbacks from other threads.
  size_t live() {
    std::lock_guard lock(mutex_);
    return sizes_.size();
  }

 private:
  void* allocate(size_t size, size_t alignment) {
    // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up:
    // 10 bytes at alignment 8 become (10 + 7) / 8 * 8 = 16.
    void* memory = std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    if (memory == nullptr) return nullptr;
    std::lock_guard lock(mutex_);
    // Keeps the requested size, not the rounded one; reallocate needs it to know how much to copy.
    sizes_[memory] = size;
    return memory;
  }
  // Follows the Vulkan contract for reallocation: a null original allocates, a size of zero frees,
  // and a failed allocation leaves the original block intact.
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
      // The lock ends with this block because release takes the same non-recursive mutex further
      // down.
      std::lock_guard lock(mutex_);
      oldSize = sizes_[original];
    }
    // Copies no more than both blocks hold: shrinking from 64 to 16 bytes copies 16, growing from
    // 16 to 64 also copies 16.
    std::memcpy(memory, original, std::min(oldSize, size));
    release(original);
    return memory;
  }
  void release(void* memory) {
    if (memory == nullptr) return;
    {
      std::lock_guard lock(mutex_);
      // The entry goes before the memory is freed. The other way round, another thread could be
      // given the same address and have its new entry erased here.
      sizes_.erase(memory);
    }
    std::free(memory);
  }

  VkAllocationCallbacks callbacks_{};
  std::mutex mutex_;
  std::map<void*, size_t> sizes_;
};

// A destroy function that records what it was asked to destroy, so the
// handle's own rules show without a device.
std::vector<std::pair<VkDevice, VkFence>> destroyed;
void recordDestroy(VkDevice device, VkFence fence, const VkAllocationCallbacks*) { destroyed.emplace_back(device, fence); }
using RecordedHandle = DeviceHandle<VkFence, recordDestroy>;
// The value is compared and recorded but never passed to Vulkan, so it need not point at anything.
VkDevice fakeDevice(uintptr_t n) { return reinterpret_cast<VkDevice>(n); }
VkFence fakeFence(uintptr_t n) { return reinterpret_cast<VkFence>(n); }

TEST(DeviceHandleTest, DestroysItsObjectOnceOnItsOwnDevice) {
  destroyed.clear();
  {
    RecordedHandle handle(fakeDevice(0xd1), fakeFence(0x10));
    EXPECT_TRUE(handle);
    EXPECT_EQ(handle.device(), fakeDevice(0xd1));
    EXPECT_EQ(handle.get(), fakeFence(0x10));
    handle.replace(fakeDevice(0xd2), fakeFence(0x20));
    ASSERT_EQ(destroyed.size(), 1u);
    EXPECT_EQ(destroyed[0], std::make_pair(fakeDevice(0xd1), fakeFence(0x10)));
    RecordedHandle moved(std::move(handle));
    EXPECT_FALSE(handle);  // NOLINT(bugprone-use-after-move): the move empties it on purpose
    EXPECT_EQ(handle.device(), VK_NULL_HANDLE);
    RecordedHandle assigned(fakeDevice(0xd3), fakeFence(0x30));
    // The target's own pair (0xd3, 0x30) is destroyed before it takes over (0xd2, 0x20).
    assigned = std::move(moved);
    ASSERT_EQ(destroyed.size(), 2u);
    EXPECT_EQ(destroyed[1], std::make_pair(fakeDevice(0xd3), fakeFence(0x30)));
    EXPECT_EQ(assigned.get(), fakeFence(0x20));
    EXPECT_EQ(assigned.device(), fakeDevice(0xd2));
    RecordedHandle& same = assigned;
    assigned = std::move(same);
    EXPECT_EQ(assigned.get(), fakeFence(0x20)) << "moving a handle onto itself keeps it";
    EXPECT_EQ(destroyed.size(), 2u);
  }
  // At the end of the scope just one of the three handles still owns something, which adds the
  // third record.
  ASSERT_EQ(destroyed.size(), 3u) << "the moved-from handles destroy nothing";
  EXPECT_EQ(destroyed[2], std::make_pair(fakeDevice(0xd2), fakeFence(0x20)));

  // A handle without a device, or a device without a handle, destroys nothing.
  destroyed.clear();
  RecordedHandle noDevice(VK_NULL_HANDLE, fakeFence(0x40));
  EXPECT_TRUE(noDevice) << "it holds a handle";
  noDevice.reset();
  EXPECT_FALSE(noDevice);
  RecordedHandle noHandle(fakeDevice(0xd4), VK_NULL_HANDLE);
  EXPECT_FALSE(noHandle);
  noHandle.reset();
  EXPECT_EQ(noHandle.device(), VK_NULL_HANDLE) << "reset forgets the device too";
  EXPECT_TRUE(destroyed.empty());
}

// Command buffers go back to their pool when replaced, reset or destroyed,
// so a long-lived pool does not grow with every buffer it hands out.
TEST_F(VulkanTest, CommandBuffersGoBackToTheirPool) {
  CountingAllocator allocator;
  const VkDevice device = context_->device;
  VkCommandPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  poolInfo.queueFamilyIndex = context_->queueFamilyIndex;
  VkCommandPool pool = VK_NULL_HANDLE;
  ASSERT_EQ(vkCreateCommandPool(device, &poolInfo, allocator.callbacks(), &pool), VK_SUCCESS);
  // Uses EXPECT because ASSERT returns without a value and would not compile in a lambda that
  // returns one.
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
  // The baseline is taken after one replacement. The new buffer is allocated before the old one is
  // freed, so two exist for a moment, and the pool has already grown to that size.
  const size_t settled = allocator.live();
  for (int i = 0; i < 32; ++i) held = allocateOne();
  EXPECT_EQ(allocator.live(), settled) << "replacing a buffer frees the old one";
  held.reset();
  EXPECT_FALSE(held);
  // The temporary is destroyed at the end of the statement, so one such buffer exists at a time.
  for (int i = 0; i < 32; ++i) EXPECT_TRUE(allocateOne());
  EXPECT_LE(allocator.live(), settled) << "destroying a buffer frees it";

  // The callbacks must match those used at creation. No owned buffer may be left by now, since
  // freeing it would need this pool.
  vkDestroyCommandPool(device, pool, allocator.callbacks());
  EXPECT_EQ(allocator.live(), 0u);
}

}  // namespace
}  // namespace orvo::streamer
