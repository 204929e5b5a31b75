/*
 * Creates, grows and releases a persistently mapped transfer buffer. A replacement is built
 * completely in a local object and moved into the caller's only after every Vulkan step has
 * succeeded, so a failure part-way frees the new pieces and leaves the old buffer usable. Mapping,
 * buffer and memory depend on one another, so they are released in that order.
 */
#include "gpu/vulkan/vulkan_staging_buffer.h"

#include "gpu/gpu_log.h"
#include "gpu/vulkan/vulkan_context.h"

namespace orvo::streamer {

VulkanStagingBuffer& VulkanStagingBuffer::operator=(VulkanStagingBuffer&& other) noexcept {
  if (this != &other) {
    // Released before the moves because assigning memory first would free the old allocation while
    // the old buffer and mapping still refer to it.
    reset();
    memory = std::move(other.memory);
    buffer = std::move(other.buffer);
    mapping = std::move(other.mapping);
    // Zeroes the source's capacity so that it does not claim room it no longer has.
    capacity = std::exchange(other.capacity, 0);
  }
  return *this;
}

void VulkanStagingBuffer::reset() {
  mapping.reset();
  buffer.reset();
  memory.reset();
  capacity = 0;
}

bool VulkanStagingBuffer::ensure(const VulkanContext& context, VulkanStagingBuffer& staging, uint64_t bytes) {
  // Keeps a buffer that is large enough: with a capacity of 4096, a request for 1000 returns here
  // and one for 5000 builds a new buffer.
  if (staging.memory && staging.buffer && staging.mapping.pointer() && staging.capacity >= bytes) return true;
  VkDevice device = context.device;
  VulkanStagingBuffer fresh;
  VkBufferCreateInfo bufferInfo{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
  bufferInfo.size = bytes;
  bufferInfo.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  bufferInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  VkBuffer rawBuffer = VK_NULL_HANDLE;
  VkResult result = vkCreateBuffer(device, &bufferInfo, nullptr, &rawBuffer);
  if (result != VK_SUCCESS) {
    GPU_ENC_ERROR("vulkan staging: create staging buffer failed, bytes={}, result={}", bytes, static_cast<int>(result));
    return false;
  }
  // From here fresh owns the handle, so each early return below destroys it.
  fresh.buffer.replace(device, rawBuffer);
  VkMemoryRequirements requirements{};
  vkGetBufferMemoryRequirements(device, rawBuffer, &requirements);
  uint32_t typeIndex = UINT32_MAX;
  const VkMemoryPropertyFlags wanted = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
  if (context.physicalDevice) {
    for (uint32_t i = 0; i < context.memoryProperties.memoryTypeCount; ++i) {
      // Bit i of memoryTypeBits says whether the buffer may live in memory type i. The first
      // allowed type with both wanted flags is taken.
      if ((requirements.memoryTypeBits & (1u << i)) &&
          (context.memoryProperties.memoryTypes[i].propertyFlags & wanted) == wanted) {
        typeIndex = i;
        break;
      }
    }
  }
  if (typeIndex == UINT32_MAX) {
    GPU_ENC_ERROR("vulkan staging: no host-visible coherent memory type for staging, bytes={}, memory_bits={:#x}",
                  bytes, requirements.memoryTypeBits);
    return false;
  }
  VkMemoryAllocateInfo allocateInfo{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  // The driver's size may exceed the requested bytes through alignment, so it is the one to
  // allocate.
  allocateInfo.allocationSize = requirements.size;
  allocateInfo.memoryTypeIndex = typeIndex;
  VkDeviceMemory rawMemory = VK_NULL_HANDLE;
  result = vkAllocateMemory(device, &allocateInfo, nullptr, &rawMemory);
  if (result != VK_SUCCESS) {
    GPU_ENC_ERROR("vulkan staging: allocate staging memory failed, bytes={}, result={}", bytes,
                  static_cast<int>(result));
    return false;
  }
  fresh.memory.replace(device, rawMemory);
  result = vkBindBufferMemory(device, rawBuffer, rawMemory, 0);
  if (result != VK_SUCCESS) {
    GPU_ENC_ERROR("vulkan staging: bind staging buffer memory failed, bytes={}, result={}", bytes,
                  static_cast<int>(result));
    return false;
  }
  void* pointer = nullptr;
  // Stays mapped for the buffer's lifetime; coherent memory needs no explicit flush or invalidate.
  result = vkMapMemory(device, rawMemory, 0, VK_WHOLE_SIZE, 0, &pointer);
  if (result != VK_SUCCESS) {
    GPU_ENC_ERROR("vulkan staging: map staging memory failed, bytes={}, result={}", bytes, static_cast<int>(result));
    return false;
  }
  fresh.mapping = MappedMemory(device, rawMemory, pointer);
  fresh.capacity = bytes;
  // Destroys the old buffer, so no GPU work may still be using it when a larger size is requested.
  staging = std::move(fresh);
  return true;
}

}  // namespace orvo::streamer
