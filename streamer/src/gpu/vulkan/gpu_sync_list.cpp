/*
 * Turns a list of semaphore waits and signals into the parallel arrays of a queue submission, and
 * keeps each owned semaphore with a single holder. buildSubmitArrays moves ownership out of the
 * list into ownedWaits, whose holder later passes it to destroyKeptSemaphores. Whatever a list
 * still owns goes when that list is destroyed or overwritten.
 */
#include "gpu/vulkan/gpu_sync_list.h"

namespace orvo::streamer {

GpuSyncList& GpuSyncList::operator=(GpuSyncList&& other) noexcept {
  if (this != &other) {
    for (auto& wait : waits) {
      if (wait.owned && wait.ownedDevice) vkDestroySemaphore(wait.ownedDevice, wait.owned, nullptr);
    }
    waits = std::move(other.waits);
    signals = std::move(other.signals);
    other.waits.clear();
    other.signals.clear();
  }
  return *this;
}

GpuSyncList::~GpuSyncList() {
  for (auto& wait : waits) {
    if (wait.owned && wait.ownedDevice) vkDestroySemaphore(wait.ownedDevice, wait.owned, nullptr);
  }
}

void destroyKeptSemaphores(KeptSemaphores& kept) {
  for (auto& [device, semaphore] : kept) {
    if (device && semaphore) vkDestroySemaphore(device, semaphore, nullptr);
  }
  kept.clear();
}

SubmitArrays buildSubmitArrays(GpuSyncList& list) {
  SubmitArrays arrays;
  for (auto& wait : list.waits) {
    VkSemaphore semaphore = wait.borrowed ? wait.borrowed : wait.owned;
    if (!semaphore) continue;
    arrays.waitSemaphores.push_back(semaphore);
    arrays.waitValues.push_back(wait.value);
    arrays.waitStages.push_back(VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
    // Applies to a borrowed wait too: an entry with borrowed 0x30 and owned 0x40 waits on 0x30 and
    // hands over 0x40. Nulling both handles keeps the list's destructor from destroying the
    // semaphore a second time.
    if (wait.owned) {
      arrays.ownedWaits.emplace_back(wait.ownedDevice, wait.owned);
      wait.owned = VK_NULL_HANDLE;
      wait.ownedDevice = VK_NULL_HANDLE;
    }
  }
  for (const auto& signal : list.signals) {
    // A null handle in pSignalSemaphores is invalid usage that drivers do
    // not survive; an entry without a semaphore signals nothing.
    if (!signal.semaphore) continue;
    arrays.signalSemaphores.push_back(signal.semaphore);
    arrays.signalValues.push_back(signal.value);
  }
  return arrays;
}

}  // namespace orvo::streamer
