#pragma once

// Semaphores one GPU submission waits on and signals. A wait either borrows
// a semaphore or owns one; owned ones move to whoever keeps them alive until
// the submission completes, and are destroyed with the list otherwise.

#include <cstdint>
#include <utility>
#include <vector>

#include <vulkan/vulkan.h>

namespace orvo::streamer {

struct GpuSyncList {
  struct Wait {
    VkSemaphore borrowed = VK_NULL_HANDLE;
    uint64_t value = 0;
    VkDevice ownedDevice = VK_NULL_HANDLE;
    VkSemaphore owned = VK_NULL_HANDLE;
  };
  struct Signal {
    VkSemaphore semaphore = VK_NULL_HANDLE;
    uint64_t value = 0;
  };

  GpuSyncList() = default;
  GpuSyncList(GpuSyncList&& other) noexcept : waits(std::move(other.waits)), signals(std::move(other.signals)) {
    other.waits.clear();
    other.signals.clear();
  }
  GpuSyncList& operator=(GpuSyncList&& other) noexcept;
  GpuSyncList(const GpuSyncList&) = delete;
  GpuSyncList& operator=(const GpuSyncList&) = delete;
  ~GpuSyncList();

  std::vector<Wait> waits;
  std::vector<Signal> signals;
};

using KeptSemaphores = std::vector<std::pair<VkDevice, VkSemaphore>>;

void destroyKeptSemaphores(KeptSemaphores& kept);

// The arrays of one VkSubmitInfo with its timeline values.
struct SubmitArrays {
  std::vector<VkSemaphore> waitSemaphores;
  std::vector<uint64_t> waitValues;
  std::vector<VkPipelineStageFlags> waitStages;
  std::vector<VkSemaphore> signalSemaphores;
  std::vector<uint64_t> signalValues;
  KeptSemaphores ownedWaits;  // moved out of the list
};

SubmitArrays buildSubmitArrays(GpuSyncList& list);

}  // namespace orvo::streamer
