#include "gpu/vulkan/gpu_sync_list.h"

#include <cstdint>

#include <gtest/gtest.h>

#include "gpu/testing/vulkan_test.h"

namespace orvo::streamer {
namespace {

// Handles the arrays are built from; no Vulkan call ever sees them.
VkSemaphore semaphore(uintptr_t n) { return reinterpret_cast<VkSemaphore>(n); }
VkDevice device(uintptr_t n) { return reinterpret_cast<VkDevice>(n); }

TEST(GpuSyncListTest, SubmitArraysKeepTheOrderAndTakeTheOwnedWaits) {
  GpuSyncList list;
  list.waits.push_back({semaphore(0x10), 3, VK_NULL_HANDLE, VK_NULL_HANDLE});     // borrowed
  list.waits.push_back({VK_NULL_HANDLE, 4, VK_NULL_HANDLE, VK_NULL_HANDLE});      // nothing to wait on
  list.waits.push_back({VK_NULL_HANDLE, 5, device(0xd1), semaphore(0x20)});       // owned
  list.waits.push_back({semaphore(0x30), 6, device(0xd2), semaphore(0x40)});      // borrowed, owning another
  list.signals.push_back({semaphore(0x50), 7});
  list.signals.push_back({VK_NULL_HANDLE, 9});  // nothing to signal
  list.signals.push_back({semaphore(0x60), 8});

  SubmitArrays arrays = buildSubmitArrays(list);
  EXPECT_EQ(arrays.waitSemaphores, (std::vector<VkSemaphore>{semaphore(0x10), semaphore(0x20), semaphore(0x30)}));
  EXPECT_EQ(arrays.waitValues, (std::vector<uint64_t>{3, 5, 6}));
  EXPECT_EQ(arrays.waitStages, (std::vector<VkPipelineStageFlags>(3, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT)));
  EXPECT_EQ(arrays.signalSemaphores, (std::vector<VkSemaphore>{semaphore(0x50), semaphore(0x60)}));
  EXPECT_EQ(arrays.signalValues, (std::vector<uint64_t>{7, 8}));
  EXPECT_EQ(arrays.ownedWaits,
            (KeptSemaphores{{device(0xd1), semaphore(0x20)}, {device(0xd2), semaphore(0x40)}}));

  // The list gave its owned semaphores away: destroying it destroys none.
  for (const auto& wait : list.waits) {
    EXPECT_EQ(wait.owned, VK_NULL_HANDLE);
    EXPECT_EQ(wait.ownedDevice, VK_NULL_HANDLE);
  }
  EXPECT_EQ(list.waits[0].borrowed, semaphore(0x10));
  EXPECT_EQ(list.signals.size(), 3u);
}

TEST(GpuSyncListTest, MovingHandsOverEveryEntryAndEmptiesTheSource) {
  GpuSyncList first;
  first.waits.push_back({semaphore(0x10), 3, VK_NULL_HANDLE, VK_NULL_HANDLE});
  first.signals.push_back({semaphore(0x50), 7});
  GpuSyncList second(std::move(first));
  EXPECT_TRUE(first.waits.empty());  // NOLINT(bugprone-use-after-move): the move empties it on purpose
  EXPECT_TRUE(first.signals.empty());
  ASSERT_EQ(second.waits.size(), 1u);
  ASSERT_EQ(second.signals.size(), 1u);

  GpuSyncList third;
  third.waits.push_back({semaphore(0x70), 1, VK_NULL_HANDLE, VK_NULL_HANDLE});
  third = std::move(second);
  EXPECT_TRUE(second.waits.empty());  // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(second.signals.empty());
  ASSERT_EQ(third.waits.size(), 1u);
  EXPECT_EQ(third.waits[0].borrowed, semaphore(0x10));
  EXPECT_EQ(third.waits[0].value, 3u);
  ASSERT_EQ(third.signals.size(), 1u);
  EXPECT_EQ(third.signals[0].semaphore, semaphore(0x50));
  EXPECT_EQ(third.signals[0].value, 7u);

  // Moving a list onto itself keeps it.
  GpuSyncList& same = third;
  third = std::move(same);
  EXPECT_EQ(third.waits.size(), 1u);
  EXPECT_EQ(third.signals.size(), 1u);
}

// Owned semaphores are destroyed exactly once: by the list that holds them
// when it dies or is overwritten, and by destroyKeptSemaphores once taken.
// The validation layer reports a semaphore destroyed twice.
class GpuSyncListDeviceTest : public testing::VulkanTest {
 protected:
  VkSemaphore create() {
    VkSemaphoreCreateInfo info{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    VkSemaphore made = VK_NULL_HANDLE;
    EXPECT_EQ(vkCreateSemaphore(context_->device, &info, nullptr, &made), VK_SUCCESS);
    return made;
  }
  GpuSyncList::Wait owned() { return {VK_NULL_HANDLE, 1, context_->device, create()}; }
};

TEST_F(GpuSyncListDeviceTest, OwnedSemaphoresAreDestroyedOnceWhateverHappensToTheList) {
  { GpuSyncList dies; dies.waits.push_back(owned()); }

  GpuSyncList overwritten;
  overwritten.waits.push_back(owned());
  GpuSyncList replacement;
  replacement.waits.push_back(owned());
  overwritten = std::move(replacement);
  EXPECT_NE(overwritten.waits[0].owned, VK_NULL_HANDLE);

  GpuSyncList submitted;
  submitted.waits.push_back(owned());
  submitted.waits.push_back(owned());
  SubmitArrays arrays = buildSubmitArrays(submitted);
  ASSERT_EQ(arrays.ownedWaits.size(), 2u);
  destroyKeptSemaphores(arrays.ownedWaits);
  EXPECT_TRUE(arrays.ownedWaits.empty());
  destroyKeptSemaphores(arrays.ownedWaits);
  EXPECT_EQ(vkDeviceWaitIdle(context_->device), VK_SUCCESS);
}

}  // namespace
}  // namespace orvo::streamer
