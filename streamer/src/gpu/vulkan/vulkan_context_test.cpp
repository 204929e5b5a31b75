/*
 * Exercises context creation, device selection, queue calls, semaphore export, validation logging
 * and teardown against a real Vulkan driver. The VulkanTest cases use a context supplied by the
 * fixture, while the others select lavapipe where they need a device, create their own contexts
 * and skip when none is available. Many checks count log lines, so the exact wording of the
 * context's messages is part of what is tested.
 */
#include "gpu/vulkan/vulkan_context.h"

#include <filesystem>
#include <iterator>

#include <gtest/gtest.h>

#include "gpu/testing/vulkan_test.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/wait_for.h"

namespace orvo::streamer {
namespace {

using testing::LogCapture;
using testing::VulkanTest;

// Linux lists one directory entry per thread of the process here, so the number of entries is the
// number of live threads, including those started by the driver.
size_t threadCount() {
  return std::distance(std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator{});
}

TEST_F(VulkanTest, LavapipeContextIsCompleteWithItsFlags) {
  EXPECT_NE(context_->device, VK_NULL_HANDLE);
  EXPECT_NE(context_->queue, VK_NULL_HANDLE);
  // A messenger exists only when validation was requested and the layer was found, so this also
  // shows that the fixture's context runs with validation.
  EXPECT_NE(context_->debugMessenger, VK_NULL_HANDLE);
  EXPECT_TRUE(context_->hasTimelineSemaphore);
  EXPECT_TRUE(context_->hasStorageWriteWithoutFormat);
  // lavapipe has one queue: the compute queue is the graphics queue.
  EXPECT_TRUE(context_->computeQueueShared);
  EXPECT_EQ(context_->computeQueue, context_->queue);
  EXPECT_EQ(decoderLog_.count("vulkan: enabling VK_LAYER_KHRONOS_validation"), 1);
  EXPECT_EQ(decoderLog_.count("vulkan: context ready device='"), 1) << decoderLog_.dump();
  // lavapipe sits on no PCI bus: it has no bus id, and a request for one
  // finds no device.
  EXPECT_TRUE(context_->pciBusId.empty()) << context_->pciBusId;
  EXPECT_EQ(VulkanContext::create(std::nullopt, "0000:01:00.0", false), nullptr);
}

TEST_F(VulkanTest, QueueOperationsRefuseMissingObjects) {
  EXPECT_EQ(context_->waitForFence(VK_NULL_HANDLE, 0), VK_ERROR_INITIALIZATION_FAILED);
  EXPECT_EQ(context_->waitQueueIdle(), VK_SUCCESS);
  VkSubmitInfo nothing{VK_STRUCTURE_TYPE_SUBMIT_INFO};
  VkFenceCreateInfo fenceInfo{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
  VkFence fence = VK_NULL_HANDLE;
  ASSERT_EQ(vkCreateFence(context_->device, &fenceInfo, nullptr, &fence), VK_SUCCESS);
  // A submission without command buffers still signals its fence once the queue gets to it, so the
  // submit and wait path can be tested without recording anything.
  EXPECT_EQ(context_->submit(1, &nothing, fence), VK_SUCCESS);
  // One second in nanoseconds, an upper bound; the wait returns as soon as the fence is signalled.
  EXPECT_EQ(context_->waitForFence(fence, 1'000'000'000ull), VK_SUCCESS);
  vkDestroyFence(context_->device, fence, nullptr);
}

TEST_F(VulkanTest, SemaphoreExportFailsWithoutTheExtensionOrSemaphore) {
  // lavapipe offers no exportable semaphores: both exports refuse.
  EXPECT_EQ(context_->exportSemaphoreSyncFd(VK_NULL_HANDLE), -1);
  // The match stops after device=true, which shows that the device was present and leaves the
  // reported extension state open.
  EXPECT_EQ(decoderLog_.count("vulkan: cannot export sync fd device=true"), 1) << decoderLog_.dump();
  EXPECT_EQ(context_->exportSemaphoreOpaqueFd(VK_NULL_HANDLE), -1);
  EXPECT_EQ(decoderLog_.count("vulkan: cannot export semaphore fd device=true"), 1);
}

TEST(VulkanContextTest, DeviceSelectionByAddressAndUuid) {
  testing::useLavapipe();
  LogCapture log;
  auto any = VulkanContext::create(std::nullopt, "", false);
  if (!any) GTEST_SKIP() << "no Vulkan device";
  // Both values are copied out because the context is released before they are used to find the
  // device again.
  const auto uuid = any->deviceUuid;
  const std::string address = any->pciBusId;
  EXPECT_EQ(any->debugMessenger, VK_NULL_HANDLE);
  any.reset();

  // The same UUID finds the device again; another one finds nothing.
  EXPECT_NE(VulkanContext::create(uuid, "", false), nullptr);
  auto other = uuid;
  // Flipping all bits of one byte guarantees a UUID different from the real one, whatever its
  // value.
  other[0] ^= 0xFF;
  log.clear();
  EXPECT_EQ(VulkanContext::create(other, "", false), nullptr);
  EXPECT_EQ(log.count("because its UUID does not match the decoder"), 1);
  EXPECT_EQ(log.count("vulkan: no suitable Vulkan 1.2 graphics device matched uuid_requested=true pci_bus_id=''"), 1)
      << log.dump();

  // A software device has no bus address: any requested address is skipped.
  log.clear();
  if (address.empty()) {
    EXPECT_EQ(VulkanContext::create(std::nullopt, "0000:03:00.0", false), nullptr);
    // Exactly one skip line is expected, so this relies on the driver listing a single device.
    EXPECT_EQ(log.count("bdf='' (requested '0000:03:00.0')"), 1) << log.dump();
  } else {
    EXPECT_NE(VulkanContext::create(std::nullopt, address, false), nullptr);
  }
}

// lavapipe runs worker threads for each device; they end only when the
// device and its instance are destroyed.
// Validation messages reach the decoder log at the level of their severity;
// a message without text is still logged.
TEST(VulkanContextTest, ValidationMessagesAreLoggedByTheirSeverity) {
  LogCapture log(1);
  VkDebugUtilsMessengerCallbackDataEXT data{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CALLBACK_DATA_EXT};
  data.pMessage = "bad barrier";
  const VkDebugUtilsMessageTypeFlagsEXT type = VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT;
  EXPECT_EQ(vulkanValidationCallback(VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT, type, &data, nullptr), VK_FALSE);
  // Passes null callback data, while the next call passes data with null text: the two ways to
  // reach the placeholder.
  EXPECT_EQ(vulkanValidationCallback(VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT, type, nullptr, nullptr),
            VK_FALSE);
  data.pMessage = nullptr;
  EXPECT_EQ(vulkanValidationCallback(VK_DEBUG_UTILS_MESSAGE_SEVERITY_INFO_BIT_EXT, type, &data, nullptr), VK_FALSE);
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 3u) << log.dump();
  EXPECT_EQ(lines[0].level, spdlog::level::err);
  EXPECT_EQ(lines[0].text, "vulkan validation: bad barrier");
  EXPECT_EQ(lines[1].level, spdlog::level::warn);
  EXPECT_EQ(lines[1].text, "vulkan validation: <no validation message>");
  EXPECT_EQ(lines[2].level, spdlog::level::debug);
  EXPECT_EQ(lines[2].text, "vulkan validation: <no validation message>");
}

TEST(VulkanContextTest, DestroyEndsTheDeviceThreadsAndTakesNull) {
  VulkanContext::destroy(nullptr);
  testing::useLavapipe();
  // Taken after the driver was selected but before the context exists, so the difference is what
  // creation adds.
  const size_t before = threadCount();
  auto context = VulkanContext::create(std::nullopt, "", false);
  if (!context) GTEST_SKIP() << "no Vulkan device";
  // Without extra threads the final comparison would hold even if nothing were destroyed, so the
  // test would prove nothing.
  if (threadCount() == before) GTEST_SKIP() << "the device runs no threads of its own";
  context.reset();
  // Polls instead of comparing once, since an ended thread can stay listed for a moment after the
  // reset.
  EXPECT_TRUE(orvo_test::waitFor([&] { return threadCount() == before; }))
      << threadCount() << " threads, " << before << " before the context";
}

}  // namespace
}  // namespace orvo::streamer

namespace orvo::streamer {
namespace {

TEST(VulkanContextTest, MissingValidationLayerOnlyWarns) {
  testing::useLavapipe();
  testing::LogCapture log;
  // The lambda limits the changed environment to the creation call: the loader sees the bad layer
  // path, and the guard goes out of scope before the checks run.
  auto context = [] {
    const orvo_test::ScopedEnvironment layerPath("VK_LAYER_PATH", "/nonexistent-layer-dir");
    return VulkanContext::create(std::nullopt, "", true);
  }();
  if (!context) GTEST_SKIP() << "no Vulkan device";
  if (log.count("vulkan: enabling VK_LAYER_KHRONOS_validation") == 1) GTEST_SKIP() << "layer found elsewhere";
  EXPECT_EQ(
      log.count("vulkan: validation requested but VK_LAYER_KHRONOS_validation or VK_EXT_debug_utils is unavailable"), 1)
      << log.dump();
  // The context was still created, only without a messenger, so a missing layer does not fail
  // creation.
  EXPECT_EQ(context->debugMessenger, VK_NULL_HANDLE);
}

}  // namespace
}  // namespace orvo::streamer
