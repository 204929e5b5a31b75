/*
 * Moves external images between the layout their writer leaves and the one a reader needs.
 * prepareExternalLayout runs once on the GPU and puts the planes in GENERAL before contents
 * matter. After that, recordAcquireBarrier records transitions for one read, and
 * commitConsumerLayout notes the result. The three share planeLayouts, the CPU-side record of the
 * layout of a plane: it supplies the old layout for the next barrier, so it has to change in step
 * with the recorded commands.
 */
#include "gpu/vulkan/vulkan_frame_lease.h"

#include <vector>

#include "gpu/gpu_log.h"
#include "gpu/vulkan/vulkan_texture.h"

namespace orvo::streamer {

// Returns true when the texture may be read after what was recorded, which can be nothing. On
// false no barrier has been recorded, because the planes are checked in the loop and the single
// Vulkan call comes after it.
bool VulkanFrameLease::recordAcquireBarrier(VkCommandBuffer commandBuffer) {
  const auto leased = texture();
  if (!commandBuffer) {
    GPU_DEC_ERROR("vulkan frame lease: cannot record acquire barrier without command buffer");
    return false;
  }
  if (!leased) {
    GPU_DEC_ERROR("vulkan frame lease: cannot record acquire barrier without texture");
    return false;
  }
  // Textures that are not external need no acquire step here, so success is reported without
  // touching the command buffer.
  if (!leased->external) return true;
  const VkImageLayout target = consumerLayout();
  std::vector<VkImageMemoryBarrier> barriers;
  for (uint32_t plane = 0; plane < leased->planeCount; ++plane) {
    const VkImageLayout current = leased->planeLayouts[plane];
    // A consumer that reads in GENERAL expects the producer to have left the image there. With
    // plane 0 in GENERAL and plane 1 in UNDEFINED, the call fails at plane 1 and the barrier
    // gathered for plane 0 is dropped.
    if (target == VK_IMAGE_LAYOUT_GENERAL && current != VK_IMAGE_LAYOUT_GENERAL) {
      GPU_DEC_ERROR("vulkan frame lease: external image plane {} has unexpected layout={}, expected GENERAL", plane,
                    static_cast<int>(current));
      return false;
    }
    // Vulkan may discard an image's contents in a transition from UNDEFINED, so the frame would be
    // lost.
    if (current == VK_IMAGE_LAYOUT_UNDEFINED) {
      GPU_DEC_ERROR(
          "vulkan frame lease: external image plane {} has undefined layout; cannot preserve producer contents", plane);
      return false;
    }
    // GENERAL gets a barrier even though old and new layout are equal. For other targets a plane
    // already in place is skipped: SHADER_READ_ONLY_OPTIMAL to itself adds nothing, GENERAL to
    // SHADER_READ_ONLY_OPTIMAL adds one barrier.
    if (target == VK_IMAGE_LAYOUT_GENERAL || target != current) {
      VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
      barrier.srcAccessMask = 0;
      barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
      barrier.oldLayout = current;
      barrier.newLayout = target;
      barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
      barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
      barrier.image = leased->planes[plane].image;
      barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
      barriers.push_back(barrier);
    }
  }
  if (!barriers.empty()) {
    vkCmdPipelineBarrier(commandBuffer, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0,
                         nullptr, 0, nullptr, static_cast<uint32_t>(barriers.size()), barriers.data());
  }
  return true;
}

// Must follow recordAcquireBarrier. Called first, it would make the current layout equal the
// target, and a needed transition to SHADER_READ_ONLY_OPTIMAL would be skipped. It changes the
// record alone and issues no Vulkan command.
void VulkanFrameLease::commitConsumerLayout() {
  const auto leased = texture();
  if (!leased) return;
  const VkImageLayout layout = consumerLayout();
  for (uint32_t plane = 0; plane < leased->planeCount && plane < 3; ++plane) {
    leased->planeLayouts[plane] = layout;
  }
}

// Blocks until the GPU has run the transition. Use it before a writer has put anything in the
// image, since starting from UNDEFINED lets Vulkan drop the contents. planeLayouts is updated only
// on success, so a failure leaves the record as it was.
bool VulkanTexture::prepareExternalLayout() {
  const bool hasDevice = context && context->device;
  if (!context || !hasDevice || !external || planeCount == 0) {
    GPU_DEC_ERROR("vulkan texture: cannot prepare external-writer layout context={} device={} external={} planes={}",
                  context != nullptr, hasDevice, external, planeCount);
    return false;
  }
  VkDevice device = context->device;
  VkCommandPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  // The pool serves one short-lived command buffer and is destroyed when this function returns.
  poolInfo.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
  poolInfo.queueFamilyIndex = context->queueFamilyIndex;
  VkCommandPool rawPool = VK_NULL_HANDLE;
  VkResult result = vkCreateCommandPool(device, &poolInfo, nullptr, &rawPool);
  if (result != VK_SUCCESS) {
    GPU_DEC_ERROR("vulkan texture: vkCreateCommandPool failed while preparing external layout: {}",
                  static_cast<int>(result));
    return false;
  }
  // Declared in creation order so that they are destroyed fence first.
  OwnedCommandPool pool(device, rawPool);
  VkCommandBufferAllocateInfo allocateInfo{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
  allocateInfo.commandPool = rawPool;
  allocateInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  allocateInfo.commandBufferCount = 1;
  VkCommandBuffer rawBuffer = VK_NULL_HANDLE;
  result = vkAllocateCommandBuffers(device, &allocateInfo, &rawBuffer);
  if (result != VK_SUCCESS) {
    GPU_DEC_ERROR("vulkan texture: vkAllocateCommandBuffers failed while preparing external layout: {}",
                  static_cast<int>(result));
    return false;
  }
  OwnedCommandBuffer commandBuffer(device, rawPool, rawBuffer);
  VkCommandBufferBeginInfo beginInfo{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  result = vkBeginCommandBuffer(rawBuffer, &beginInfo);
  if (result != VK_SUCCESS) {
    GPU_DEC_ERROR("vulkan texture: vkBeginCommandBuffer failed while preparing external layout: {}",
                  static_cast<int>(result));
    return false;
  }
  std::vector<VkImageMemoryBarrier> barriers;
  for (uint32_t plane = 0; plane < planeCount; ++plane) {
    VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    // Both uses that may follow are covered: transfer writes into the image and shader reads from
    // it, matching the transfer and fragment stages in the call below.
    barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT | VK_ACCESS_SHADER_READ_BIT;
    barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    barrier.newLayout = VK_IMAGE_LAYOUT_GENERAL;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = planes[plane].image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    barriers.push_back(barrier);
  }
  vkCmdPipelineBarrier(rawBuffer, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                       VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0, nullptr, 0,
                       nullptr, static_cast<uint32_t>(barriers.size()), barriers.data());
  result = vkEndCommandBuffer(rawBuffer);
  if (result != VK_SUCCESS) {
    GPU_DEC_ERROR("vulkan texture: vkEndCommandBuffer failed while preparing external layout: {}",
                  static_cast<int>(result));
    return false;
  }
  VkFenceCreateInfo fenceInfo{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
  VkFence rawFence = VK_NULL_HANDLE;
  result = vkCreateFence(device, &fenceInfo, nullptr, &rawFence);
  if (result != VK_SUCCESS) {
    GPU_DEC_ERROR("vulkan texture: vkCreateFence failed while preparing external layout: {}", static_cast<int>(result));
    return false;
  }
  OwnedFence fence(device, rawFence);
  VkSubmitInfo submitInfo{VK_STRUCTURE_TYPE_SUBMIT_INFO};
  submitInfo.commandBufferCount = 1;
  submitInfo.pCommandBuffers = &rawBuffer;
  result = context->submit(1, &submitInfo, rawFence);
  if (result != VK_SUCCESS) {
    GPU_DEC_ERROR("vulkan texture: external layout submission failed: {}", static_cast<int>(result));
    // Returning destroys the fence, the command buffer and the pool. Vulkan forbids that while the
    // queue may still use them, so the queue is drained first.
    const VkResult idle = context->waitQueueIdle();
    if (idle != VK_SUCCESS) {
      GPU_DEC_ERROR("vulkan texture: queue idle wait after layout submission failure failed: {}",
                    static_cast<int>(idle));
    }
    return false;
  }
  // The limit is in nanoseconds: 500'000'000 is half a second.
  result = context->waitForFence(rawFence, 500'000'000ull);
  if (result != VK_SUCCESS) {
    GPU_DEC_ERROR("vulkan texture: external layout fence wait failed: {}", static_cast<int>(result));
    // After a timeout the submission is still pending, so the queue has to go idle before the
    // owned objects are destroyed on return.
    if (result == VK_TIMEOUT) {
      const VkResult idle = context->waitQueueIdle();
      if (idle != VK_SUCCESS) {
        GPU_DEC_ERROR("vulkan texture: queue idle wait after layout fence timeout failed: {}", static_cast<int>(idle));
      }
    }
    return false;
  }
  // The fence has signalled, so the images really are in GENERAL and recordAcquireBarrier may use
  // that as the old layout.
  for (uint32_t plane = 0; plane < planeCount; ++plane) planeLayouts[plane] = VK_IMAGE_LAYOUT_GENERAL;
  return true;
}

}  // namespace orvo::streamer
