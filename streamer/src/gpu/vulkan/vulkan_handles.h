/*
 * Ties the lifetime of Vulkan objects to C++ scope with three move-only classes. DeviceHandle
 * covers objects whose destroy function takes a device, a handle and allocation callbacks; command
 * buffers and mappings have classes of their own because giving them back takes different
 * arguments. In all three, destruction and move assignment go through reset, which does nothing on
 * an empty handle. None of them waits for the GPU or takes a lock, so the owner must know that the
 * object is no longer in use.
 */
#pragma once

// Owning handles of Vulkan objects: each carries the device it was made on
// and destroys its object on reset, replacement or destruction. Moving leaves
// the source null.

#include <utility>

#include <vulkan/vulkan.h>

namespace orvo::streamer {

// The destroy function is part of the type, so it takes no space in the object and two handle
// kinds with different destroy functions cannot be mixed up.
template <typename T, void (*Destroy)(VkDevice, T, const VkAllocationCallbacks*)>
class DeviceHandle {
 public:
  DeviceHandle() = default;
  DeviceHandle(VkDevice device, T handle) : device_(device), handle_(handle) {}
  ~DeviceHandle() { reset(); }
  DeviceHandle(DeviceHandle&& other) noexcept
      : device_(std::exchange(other.device_, VK_NULL_HANDLE)), handle_(std::exchange(other.handle_, VK_NULL_HANDLE)) {}
  DeviceHandle& operator=(DeviceHandle&& other) noexcept {
    // Without this check a self-move would destroy the object in reset and then store null.
    if (this != &other) {
      reset();
      device_ = std::exchange(other.device_, VK_NULL_HANDLE);
      handle_ = std::exchange(other.handle_, VK_NULL_HANDLE);
    }
    return *this;
  }
  DeviceHandle(const DeviceHandle&) = delete;
  DeviceHandle& operator=(const DeviceHandle&) = delete;

  void reset() {
    // Null callbacks are passed here, so the object must have been created without custom
    // allocation callbacks, as Vulkan requires the two to match.
    if (handle_ != VK_NULL_HANDLE && device_ != VK_NULL_HANDLE) Destroy(device_, handle_, nullptr);
    handle_ = VK_NULL_HANDLE;
    device_ = VK_NULL_HANDLE;
  }
  // Takes ownership of the new handle after destroying the old one. Do not pass the handle already
  // held: it would be destroyed and then stored again.
  void replace(VkDevice device, T handle) {
    reset();
    device_ = device;
    handle_ = handle;
  }
  // Lends the handle; ownership stays here, so the caller must not destroy it.
  T get() const { return handle_; }
  VkDevice device() const { return device_; }
  // Looks at the handle alone, so an object holding a handle but a null device still tests true.
  explicit operator bool() const { return handle_ != VK_NULL_HANDLE; }

 private:
  VkDevice device_ = VK_NULL_HANDLE;
  T handle_ = VK_NULL_HANDLE;
};

using OwnedImage = DeviceHandle<VkImage, vkDestroyImage>;
using OwnedImageView = DeviceHandle<VkImageView, vkDestroyImageView>;
using OwnedMemory = DeviceHandle<VkDeviceMemory, vkFreeMemory>;
using OwnedSemaphore = DeviceHandle<VkSemaphore, vkDestroySemaphore>;
using OwnedFence = DeviceHandle<VkFence, vkDestroyFence>;
using OwnedBuffer = DeviceHandle<VkBuffer, vkDestroyBuffer>;
using OwnedCommandPool = DeviceHandle<VkCommandPool, vkDestroyCommandPool>;
using OwnedRenderPass = DeviceHandle<VkRenderPass, vkDestroyRenderPass>;
using OwnedFramebuffer = DeviceHandle<VkFramebuffer, vkDestroyFramebuffer>;
using OwnedPipeline = DeviceHandle<VkPipeline, vkDestroyPipeline>;
using OwnedPipelineLayout = DeviceHandle<VkPipelineLayout, vkDestroyPipelineLayout>;
using OwnedDescriptorSetLayout = DeviceHandle<VkDescriptorSetLayout, vkDestroyDescriptorSetLayout>;
using OwnedDescriptorPool = DeviceHandle<VkDescriptorPool, vkDestroyDescriptorPool>;
using OwnedSampler = DeviceHandle<VkSampler, vkDestroySampler>;
using OwnedShaderModule = DeviceHandle<VkShaderModule, vkDestroyShaderModule>;

// A command buffer freed back to its pool.
class OwnedCommandBuffer {
 public:
  OwnedCommandBuffer() = default;
  // The pool is borrowed, not owned.
  OwnedCommandBuffer(VkDevice device, VkCommandPool pool, VkCommandBuffer buffer)
      : device_(device), pool_(pool), buffer_(buffer) {}
  ~OwnedCommandBuffer() { reset(); }
  // The member initializers leave this object empty first, so the reset inside the assignment has
  // nothing to free.
  OwnedCommandBuffer(OwnedCommandBuffer&& other) noexcept { *this = std::move(other); }
  OwnedCommandBuffer& operator=(OwnedCommandBuffer&& other) noexcept {
    if (this != &other) {
      reset();
      device_ = std::exchange(other.device_, VK_NULL_HANDLE);
      pool_ = std::exchange(other.pool_, VK_NULL_HANDLE);
      buffer_ = std::exchange(other.buffer_, VK_NULL_HANDLE);
    }
    return *this;
  }
  void reset() {
    // The pool must still exist here, so a buffer has to be reset or destroyed before its pool;
    // declaring it after the pool in the same scope gives that order.
    if (buffer_ && device_ && pool_) vkFreeCommandBuffers(device_, pool_, 1, &buffer_);
    buffer_ = VK_NULL_HANDLE;
    pool_ = VK_NULL_HANDLE;
    device_ = VK_NULL_HANDLE;
  }
  VkCommandBuffer get() const { return buffer_; }
  explicit operator bool() const { return buffer_ != VK_NULL_HANDLE; }

 private:
  VkDevice device_ = VK_NULL_HANDLE;
  VkCommandPool pool_ = VK_NULL_HANDLE;
  VkCommandBuffer buffer_ = VK_NULL_HANDLE;
};

// A persistent mapping of one allocation; unmapped on reset.
class MappedMemory {
 public:
  MappedMemory() = default;
  MappedMemory(VkDevice device, VkDeviceMemory memory, void* pointer)
      : device_(device), memory_(memory), pointer_(pointer) {}
  ~MappedMemory() { reset(); }
  MappedMemory(MappedMemory&& other) noexcept { *this = std::move(other); }
  MappedMemory& operator=(MappedMemory&& other) noexcept {
    if (this != &other) {
      reset();
      device_ = std::exchange(other.device_, VK_NULL_HANDLE);
      memory_ = std::exchange(other.memory_, VK_NULL_HANDLE);
      pointer_ = std::exchange(other.pointer_, nullptr);
    }
    return *this;
  }
  void reset() {
    // The memory object is borrowed and must still be allocated at this point, so release the
    // mapping before freeing the memory.
    if (pointer_ && device_ && memory_) vkUnmapMemory(device_, memory_);
    pointer_ = nullptr;
    memory_ = VK_NULL_HANDLE;
    device_ = VK_NULL_HANDLE;
  }
  // Null when nothing is mapped; a pointer taken earlier is invalid after reset.
  void* pointer() const { return pointer_; }

 private:
  VkDevice device_ = VK_NULL_HANDLE;
  VkDeviceMemory memory_ = VK_NULL_HANDLE;
  void* pointer_ = nullptr;
};

}  // namespace orvo::streamer
