#pragma once

// Reads one plane of a texture back to host memory (tests only).

#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "gpu/vulkan/vulkan_preprocessor.h"

namespace orvo::streamer::testing {

// Copies plane `plane` (in `layout`, GENERAL by default) into a tightly
// packed byte vector.
inline std::vector<uint8_t> readPlane(VulkanContext& context, VulkanTexture& texture, uint32_t plane,
                                      VkImageLayout layout = VK_IMAGE_LAYOUT_GENERAL) {
  const auto& p = texture.planes[plane];
  const uint64_t bytes = uint64_t{p.width} * p.height * p.bytesPerPixel;
  VulkanStagingBuffer staging;
  EXPECT_TRUE(VulkanStagingBuffer::ensure(context, staging, bytes));
  auto commands = createCommandContext(std::shared_ptr<VulkanContext>(&context, [](VulkanContext*) {}));
  VkCommandBuffer cb = commands.commandBuffer.get();
  VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  vkBeginCommandBuffer(cb, &begin);
  VkBufferImageCopy copy{};
  copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  copy.imageExtent = {p.width, p.height, 1};
  VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
  barrier.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
  barrier.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
  barrier.oldLayout = layout;
  barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
  barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = p.image;
  barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                       nullptr, 1, &barrier);
  vkCmdCopyImageToBuffer(cb, p.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, staging.buffer.get(), 1, &copy);
  std::swap(barrier.oldLayout, barrier.newLayout);  // give the image back in its layout
  barrier.srcAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
  barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT;
  vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr, 0,
                       nullptr, 1, &barrier);
  vkEndCommandBuffer(cb);
  VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &cb;
  EXPECT_EQ(context.submit(1, &submit, commands.fence.get()), VK_SUCCESS);
  EXPECT_EQ(context.waitForFence(commands.fence.get(), 5'000'000'000ull), VK_SUCCESS);
  const auto* data = static_cast<const uint8_t*>(staging.mapping.pointer());
  return std::vector<uint8_t>(data, data + bytes);
}

}  // namespace orvo::streamer::testing
