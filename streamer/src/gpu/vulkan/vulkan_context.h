#pragma once

// The Vulkan instance and device of one GPU, shared by every GPU path.
//
// VulkanContext::create picks the device named by PCI address or device UUID
// (or the first usable one), enables whatever optional extensions it offers
// and records them in capability flags. The context is handed out complete
// and never changes afterwards.
//
// Threading: fields are read-only after creation and may be read from any
// thread. Every submission to `queue` holds `queueMutex` (submit and
// waitQueueIdle do so; code that calls vkQueueSubmit itself takes it).

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <vulkan/vulkan.h>

namespace orvo::streamer {

struct VulkanContext {
  using Uuid = std::array<uint8_t, VK_UUID_SIZE>;

  // Returns a complete context or null after logging why.
  static std::shared_ptr<VulkanContext> create(std::optional<Uuid> decoderUuid, std::string_view pciBusId,
                                               bool enableValidation);
  static void destroy(VulkanContext* context);

  VkResult submit(uint32_t submitCount, const VkSubmitInfo* submits, VkFence fence);
  VkResult waitQueueIdle();
  VkResult waitForFence(VkFence fence, uint64_t timeoutNs) const;
  // New descriptors owned by the caller, or -1.
  int exportSemaphoreOpaqueFd(VkSemaphore semaphore) const;
  int exportSemaphoreSyncFd(VkSemaphore semaphore) const;

  VkInstance instance = VK_NULL_HANDLE;
  VkDebugUtilsMessengerEXT debugMessenger = VK_NULL_HANDLE;
  VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
  VkPhysicalDeviceMemoryProperties memoryProperties{};
  VkDevice device = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;
  VkQueue computeQueue = VK_NULL_HANDLE;
  std::mutex queueMutex;
  bool computeQueueShared = false;
  uint32_t queueFamilyIndex = 0;
  uint32_t computeQueueFamilyIndex = 0;
  Uuid deviceUuid{};
  std::string pciBusId;

  bool hasExternalMemoryFd = false;
  bool hasExternalSemaphoreFd = false;
  bool hasTimelineSemaphore = false;
  bool hasDmaBuf = false;
  bool hasDrmModifier = false;
  bool hasQueueFamilyForeign = false;
  bool hasStorageWriteWithoutFormat = false;
  bool canImportSyncFd = false;
  bool canExportSyncFd = false;
  bool hasFormatFeatureFlags2 = false;
  bool hasWsi = false;
  bool hasSwapchainMaintenance = false;
  bool hasDrmRenderNode = false;
  uint32_t drmRenderMajor = 0;
  uint32_t drmRenderMinor = 0;

 private:
  VulkanContext() = default;
  int exportSemaphoreFd(VkSemaphore semaphore, VkExternalSemaphoreHandleTypeFlagBits type) const;
};

// Debug-utils callback of the validation layer: logs the message at error,
// warn or debug by severity and returns VK_FALSE.
VKAPI_ATTR VkBool32 VKAPI_CALL vulkanValidationCallback(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                        VkDebugUtilsMessageTypeFlagsEXT types,
                                                        const VkDebugUtilsMessengerCallbackDataEXT* data,
                                                        void* userData);

}  // namespace orvo::streamer
