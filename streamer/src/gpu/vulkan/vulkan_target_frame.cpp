/*
 * Allocates the NV12 texture and command resources of encoder input frames and records the copy of
 * changed rectangles from a capture frame into them. copyFrom() drives the sequence: wait until
 * the target is idle, build a request, let the derived encoder frame prepare it, record the image
 * copies, then let the derived frame submit them. The first error ends the sequence, and an empty
 * region ends it successfully without a submission. Such a frame only receives GPU copies, so the
 * inherited raw, I420 and frame-to-frame copies are refused.
 */
#include "gpu/vulkan/vulkan_target_frame.h"

#include "gpu/gpu_log.h"
#include "gpu/vulkan/vulkan_capture_frame.h"

namespace orvo::streamer {

FrameResources allocateFrameResources(const std::shared_ptr<VulkanContext>& context, int32_t width, int32_t height,
                                      bool exportable) {
  FrameResources resources;
  // Both sides must be even because the NV12 chroma plane is half as wide and half as high.
  if (!context || width < 1 || height < 1 || (width % 2) != 0 || (height % 2) != 0) {
    GPU_ENC_ERROR("vulkan preprocess: invalid frame resource request, size={}x{}, context={}", width, height,
                  context != nullptr);
    return resources;
  }
  const char* stage = nullptr;
  auto texture = std::make_shared<VulkanTexture>(context);
  VulkanCommandContext commands;
  // The stages run in order and stop at the first failure, whose name ends up in the log.
  if (!texture->create(static_cast<uint32_t>(width), static_cast<uint32_t>(height), VulkanPixelFormat::NV12,
                       exportable ? TextureAllocation::ExportableOpaqueFd : TextureAllocation::DeviceLocal,
                       VK_IMAGE_USAGE_STORAGE_BIT)) {
    stage = "allocate-nv12";
  } else if (!texture->ensureTimelineSemaphore(exportable)) {
    stage = "create-timeline-semaphore";
  } else {
    commands = createCommandContext(context);
    if (!commands.valid()) stage = "create-command-resources";
  }
  // A failed exportable attempt is only a warning, since the caller can retry with false. Whatever
  // was created so far is freed on return, and valid stays false.
  if (stage) {
    if (exportable) {
      GPU_ENC_WARN(
          "vulkan preprocess: exportable frame resources unavailable at {}, size={}x{}, falling back to non-exportable",
          stage, width, height);
    } else {
      GPU_ENC_ERROR("vulkan preprocess: create frame resources failed at {}, size={}x{}", stage, width, height);
    }
    return resources;
  }
  resources.texture = std::move(texture);
  resources.commands = std::move(commands);
  resources.valid = true;
  return resources;
}

std::error_code VulkanTargetFrame::copyFromRaw(const CpuVideoFrame&) {
  GPU_ENC_ERROR("vulkan target frame: unexpected CopyFrom(raw), hop2 target used as capture frame");
  return streamerStatus(StreamerError::kInvalidFormat);
}

std::error_code VulkanTargetFrame::copyToI420(I420Buffer&) {
  GPU_ENC_ERROR("vulkan target frame: unexpected CopyTo(I420), hop2 target used as preprocess source");
  return streamerStatus(StreamerError::kInvalidFormat);
}

std::error_code VulkanTargetFrame::copyToFrame(VulkanPreprocessor&) {
  GPU_ENC_ERROR("vulkan target frame: unexpected CopyTo(VideoFrame), hop2 target used as preprocess source");
  return streamerStatus(StreamerError::kInvalidFormat);
}

// With both queue families ignored, the barriers change layout without transferring queue
// ownership. It is virtual so that an encoder's frame can ask for another scope.
TextureScopeRequest VulkanTargetFrame::destinationScope() {
  return TextureScopeRequest{texture.get(), TextureUsage::TransferDst, VK_QUEUE_FAMILY_IGNORED,
                             VK_QUEUE_FAMILY_IGNORED};
}

std::error_code VulkanTargetFrame::copyFrom(VulkanCaptureFrame& source, const RectRegion& region) {
  // Comes first because the steps below re-record the command buffer and overwrite the texture.
  if (auto error = ensureIdle()) return error;
  CopyRequest request;
  if (auto error = makeCopyRequest(source, region, request)) return error;
  if (auto error = prepareCopy(source, request)) return error;
  // Tested after prepareCopy(), which may add rectangles: copyToTarget() can make an empty request
  // non-empty.
  if (request.region.empty()) return {};
  if (auto error = recordCopy(request)) return error;
  return submitCopy(request);
}

std::error_code VulkanTargetFrame::makeCopyRequest(VulkanCaptureFrame& source, const RectRegion& region,
                                                   CopyRequest& request) {
  if (!source.texture) return streamerStatus(StreamerError::kInvalidFrame);
  // The copy uses the same offsets on both sides and does not scale, so a source of another size
  // is dropped.
  if (width != source.width || height != source.height) return streamerStatus(StreamerError::kDropFrame);
  // Notes the source's latest submission value at this moment, which identifies the GPU work whose
  // output the copy reads.
  request = CopyRequest{&source, source.lastSubmittedValue, region};
  return {};
}

std::error_code VulkanTargetFrame::ensureCommandContext() {
  if (commands.valid()) return {};
  if (!context) {
    GPU_ENC_ERROR("vulkan target frame: cannot create command resources without a Vulkan context");
    return streamerStatus(StreamerError::kInvalidState);
  }
  // Built in a local so that commands changes only once the pool, command buffer and fence all
  // exist.
  VulkanCommandContext made = createCommandContext(context);
  if (!made.valid()) {
    GPU_ENC_ERROR("vulkan target frame: create command resources failed, adapter=0x{:016x}",
                  parsePciAddress(context->pciBusId));
    return streamerStatus(StreamerError::kPreprocessFailed);
  }
  commands = std::move(made);
  return {};
}

std::error_code VulkanTargetFrame::copyToTarget(CopyRequest& request) {
  if (!texture) {
    GPU_ENC_ERROR("vulkan target frame: copy target has no texture, size={}x{}", width, height);
    return streamerStatus(StreamerError::kInvalidState);
  }
  if (auto error = ensureCommandContext()) return error;
  // Widens the request to cover outputRegion as well, so more may be copied than the caller passed
  // in.
  request.region.addRegion(outputRegion);
  return {};
}

// Needs a request that passed makeCopyRequest(), as the source texture is dereferenced unchecked,
// and a target with a texture and valid commands.
std::error_code VulkanTargetFrame::recordRegionCopy(const CopyRequest& request) {
  if (auto error = beginCommands()) return error;
  VkCommandBuffer commandBuffer = commands.commandBuffer.get();
  VulkanTexture& sourceTexture = *request.source->texture;
  TextureLayoutScope sourceScope = TextureLayoutScope::enter(
      commandBuffer, {&sourceTexture, TextureUsage::TransferSrc, VK_QUEUE_FAMILY_IGNORED, VK_QUEUE_FAMILY_IGNORED});
  TextureLayoutScope destination = TextureLayoutScope::enter(commandBuffer, destinationScope());
  const auto rects = request.region.rects();
  for (uint32_t plane = 0; plane < 2; ++plane) {
    // Plane 0 is full-size luma and plane 1 is half-size chroma. A 128x64 rectangle at (64, 32) is
    // copied as such in plane 0, and as 64x32 at (32, 16) in plane 1.
    const int32_t divisor = plane == 0 ? 1 : 2;
    for (const IntRect& rect : rects) {
      VkImageCopy copy{};
      copy.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
      copy.dstSubresource = copy.srcSubresource;
      copy.srcOffset = {rect.left / divisor, rect.top / divisor, 0};
      copy.dstOffset = copy.srcOffset;
      copy.extent = {static_cast<uint32_t>(rect.width() / divisor), static_cast<uint32_t>(rect.height() / divisor), 1};
      // A rectangle one pixel wide or high halves to 0 in the chroma plane, and Vulkan does not
      // allow a zero extent.
      if (copy.extent.width == 0 || copy.extent.height == 0) continue;
      vkCmdCopyImage(commandBuffer, sourceTexture.planes[plane].image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                     texture->planes[plane].image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
    }
  }
  // Both exit barriers have to be recorded after the last copy and before endCommands() closes the
  // command buffer.
  destination.release();
  sourceScope.release();
  return endCommands();
}

}  // namespace orvo::streamer
