/*
 * Converts captured pictures to NV12 on the GPU and redoes only what changed. copyFromRaw gathers
 * changes in inputRegion, maps them to the output, obtains the source through prepareSource and
 * recordSourceUpload, then records and submits. outputRegion collects what was converted until
 * copyToFrame or copyToI420 takes it. The command buffer and output texture are reused, so
 * ensureIdle comes before they are recorded again or replaced. Regions and tracked layouts advance
 * only after a successful submit, which leaves a failed frame's changes for the next one.
 * VulkanCpuUploadFrame supplies the source from CPU memory.
 */
#include "gpu/vulkan/vulkan_capture_frame.h"

#include <libyuv/convert.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "gpu/gpu_log.h"
#include "gpu/vulkan/vulkan_target_frame.h"

namespace orvo::streamer {
namespace {

bool validRect(const IntRect& rect) { return rect.left >= 0 && rect.top >= 0 && !rect.empty(); }

// Changes only the tracked layouts and records no transition. It must follow a successful submit,
// otherwise the tracking would claim barriers that never ran.
void setLayouts(VulkanTexture& texture, VkImageLayout layout) {
  for (uint32_t plane = 0; plane < texture.planeCount; ++plane) texture.planeLayouts[plane] = layout;
}

}  // namespace

// Applies one scale to both sides, never above 1, and makes each side even and at least 2, because
// NV12 halves the chroma plane. 1920x1200 within 1280x720 gets scale 0.6 and becomes 1152x720; at
// scale 1 a side of 5 becomes 6. A limit of 0 or less turns scaling off, and a non-positive size
// gives {0, 0}.
std::pair<int32_t, int32_t> computeOutputSize(int32_t width, int32_t height, int32_t limitWidth, int32_t limitHeight) {
  if (width <= 0 || height <= 0) return {0, 0};
  double scale = 1.0;
  if (limitWidth > 0 && limitHeight > 0) {
    scale = std::min(static_cast<double>(limitHeight) / height, std::min(static_cast<double>(limitWidth) / width, 1.0));
  }
  auto even = [scale](int32_t value) {
    const int32_t result = 2 * static_cast<int32_t>(std::trunc(value * scale * 0.5 + 0.5));
    return result < 3 ? 2 : result;
  };
  return {even(width), even(height)};
}

// The wait comes first, because Vulkan forbids destroying objects that a pending submission still
// uses.
VulkanCaptureFrame::~VulkanCaptureFrame() {
  ensureIdle();
  pipeline.reset();
  readback.reset();
}

// Fails before allocating anything if the device cannot write storage images without a declared
// format. copyFromRaw and copyToI420 return kInvalidFrame as long as hasPipeline() is false.
bool VulkanCaptureFrame::initialize(bool wantExportable, bool cursor) {
  if (!context || !context->hasStorageWriteWithoutFormat) return false;
  if (!allocateResources(wantExportable)) return false;
  pipeline = VulkanConversionPipeline::create(context, width, height, cursor);
  return pipeline != nullptr;
}

bool VulkanCaptureFrame::allocateResources(bool wantExportable) {
  // The texture and command buffer about to be replaced may still be in use
  // by the last pass or the hop-2 consumer.
  if (ensureIdle()) return false;
  // Built in a local first, so a failed allocation leaves the old texture and command buffer
  // untouched.
  FrameResources resources = allocateFrameResources(context, width, height, wantExportable);
  if (!resources.valid) return false;
  texture = std::move(resources.texture);
  commands = std::move(resources.commands);
  lastSubmittedValue = 0;  // the new texture's timeline starts again at 0
  exportable = wantExportable;
  if (exportable && !consumerRead.initialize(context)) {
    GPU_ENC_WARN("vulkan preprocess: hop2 consumer-read handshake unavailable, consumer falls back to host sync");
  }
  return true;
}

// Drops the regions that belong to the old output and rebuilds the texture before the pipeline is
// resized. copyFromRaw has already waited for the GPU when it calls this.
bool VulkanCaptureFrame::resize(int32_t outputWidth, int32_t outputHeight) {
  lastSubmittedValue = 0;
  inputRegion.clear();
  outputRegion.clear();
  width = outputWidth;
  height = outputHeight;
  bool ok = allocateResources(exportable);
  // If no exportable texture can be had at the new size, a plain one is accepted. exportable then
  // stays false, so later resizes do not ask for it again.
  if (!ok && exportable) {
    exportable = false;
    ok = allocateResources(false);
  }
  if (ok && pipeline && pipeline->resize(outputWidth, outputHeight)) return true;
  pipeline.reset();
  return false;
}

// Success does not imply a submission: a source without new content, or changes that map to no
// output pixels, also return an empty error code.
std::error_code VulkanCaptureFrame::copyFromRaw(const CpuVideoFrame& source) {
  if (!source.hasNewContent()) return {};
  if (auto error = ensureIdle()) return error;
  const IntRect rect = source.crop;
  if (!hasPipeline() || !source.isValid() || rect.left >= rect.right || rect.top >= rect.bottom) {
    return streamerStatus(StreamerError::kInvalidFrame);
  }
  if (rect.left < 0 || rect.top < 0) return streamerStatus(StreamerError::kInvalidParams);
  // The output size follows the crop, so a new crop can replace the texture between two frames.
  // Unless both limits are set, the current size is kept.
  if (outputLimitWidth > 0 && outputLimitHeight > 0) {
    const auto size = computeOutputSize(rect.width(), rect.height(), outputLimitWidth, outputLimitHeight);
    if (size.first != width || size.second != height) {
      if (!resize(size.first, size.second)) {
        GPU_ENC_ERROR("vulkan preprocess: resize output to {}x{} failed", size.first, size.second);
        return streamerStatus(StreamerError::kPreprocessFailed);
      }
    }
  }
  // Adds to the region instead of replacing it, since changes from a frame that failed or mapped
  // to nothing may still be waiting here.
  inputRegion.addRegion(source.updatedRegion);
  ConversionRequest request;
  request.sourceRect = rect;
  request.parameters = {rect.left, rect.top, rect.right, rect.bottom, rect.left, rect.top, rect.right, rect.bottom};
  // A new source texture or other parameters make the output stale even outside the reported
  // changes, so the entire crop is converted again.
  if (needsFullUpdate(source) || pipeline->parametersChanged(request.parameters)) inputRegion.addRect(rect);
  request.outputRegion = mapRegionToOutput(inputRegion, rect, width, height);
  if (request.outputRegion.empty()) return {};
  request.cursor = source.cursor;

  // Must follow the steps that complete inputRegion, because the CPU upload derives the pixels to
  // copy from it.
  PreparedSource prepared = prepareSource(source);
  if (prepared.status) return prepared.status;
  if (auto error = recordConversion(request, prepared)) return error;
  return submitConversion(request, prepared);
}

std::error_code VulkanCaptureFrame::recordConversion(const ConversionRequest& request, const PreparedSource& prepared) {
  if (auto error = beginCommands()) return error;
  VkCommandBuffer commandBuffer = commands.commandBuffer.get();
  // Recorded ahead of the conversion so that the shader reads the new pixels.
  std::optional<TextureLayoutScope> upload = recordSourceUpload(commandBuffer, prepared);
  TextureLayoutScope nv12 = TextureLayoutScope::enter(
      commandBuffer, {texture.get(), TextureUsage::Storage, VK_QUEUE_FAMILY_IGNORED, VK_QUEUE_FAMILY_IGNORED});
  ConversionJob job;
  job.commandBuffer = commandBuffer;
  job.sourceTexture = prepared.sourceTexture;
  job.sourceRect = request.sourceRect;
  job.outputRegion = request.outputRegion;
  job.outputTexture = texture.get();
  job.cursor = request.cursor;
  const std::error_code status = pipeline->record(job, request.parameters);
  // Both scopes are released before status is checked, in reverse order of entry, so a failed
  // record leaves none open.
  nv12.release();
  if (upload) upload->release();
  if (status) return status;
  return endCommands();
}

// An early return on a failed submit keeps inputRegion, outputRegion and the tracked layouts as
// they were. Only an accepted submission moves the changes from the input side to the output side.
std::error_code VulkanCaptureFrame::submitConversion(const ConversionRequest& request, PreparedSource& prepared) {
  if (auto error = submit(std::move(prepared.sync))) return error;
  pipeline->commitRecording();
  if (prepared.sourceTexture) setLayouts(*prepared.sourceTexture, prepared.finalLayout);
  setLayouts(*texture, VK_IMAGE_LAYOUT_GENERAL);
  outputRegion.addRegion(request.outputRegion);
  inputRegion.clear();
  return {};
}

// Only a VulkanTargetFrame is accepted. outputRegion grows over several conversions and is cleared
// only when the copy succeeds, so a failed copy loses no changes.
std::error_code VulkanCaptureFrame::copyToFrame(VulkanPreprocessor& target) {
  auto* targetFrame = dynamic_cast<VulkanTargetFrame*>(&target);
  if (!targetFrame) return streamerStatus(StreamerError::kInvalidFormat);
  const std::error_code status = targetFrame->copyFrom(*this, outputRegion);
  if (!status) outputRegion.clear();
  return status;
}

// Reads back the whole picture, whatever outputRegion holds, and blocks until the GPU is done. The
// buffer must already have the size of the output, as nothing is scaled here.
std::error_code VulkanCaptureFrame::copyToI420(I420Buffer& buffer) {
  if (!hasPipeline()) return streamerStatus(StreamerError::kInvalidFrame);
  if (buffer.width() != width || buffer.height() != height) return streamerStatus(StreamerError::kInvalidResolution);
  if (auto error = ensureIdle()) return error;
  // The luma plane takes one byte per pixel and the interleaved chroma half as much, placed right
  // behind it. 1920x1080 needs 2073600 + 1036800 = 3110400 bytes, with chroma starting at 2073600.
  const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  if (!VulkanStagingBuffer::ensure(*context, readback, pixels * 3 / 2)) {
    return streamerStatus(StreamerError::kPreprocessFailed);
  }
  if (auto error = beginCommands()) return error;
  VkCommandBuffer commandBuffer = commands.commandBuffer.get();
  TextureLayoutScope scope = TextureLayoutScope::enter(
      commandBuffer, {texture.get(), TextureUsage::TransferSrc, VK_QUEUE_FAMILY_IGNORED, VK_QUEUE_FAMILY_IGNORED});
  for (uint32_t plane = 0; plane < 2; ++plane) {
    // The row length and image height stay 0, which tells Vulkan that rows are tightly packed.
    // NV12ToI420 below relies on this when it takes width as the stride of both planes.
    VkBufferImageCopy copy{};
    copy.bufferOffset = plane == 0 ? 0 : pixels;
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.imageExtent = {texture->planes[plane].width, texture->planes[plane].height, 1};
    vkCmdCopyImageToBuffer(commandBuffer, texture->planes[plane].image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                           readback.buffer.get(), 1, &copy);
  }
  // Waiting for completion does not by itself make transfer writes visible to the CPU; this
  // barrier does.
  VkMemoryBarrier hostRead{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
  hostRead.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  hostRead.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
  vkCmdPipelineBarrier(commandBuffer, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &hostRead, 0,
                       nullptr, 0, nullptr);
  scope.release();
  if (auto error = endCommands()) return error;
  if (auto error = submit(GpuSyncList{})) return error;
  if (auto error = waitForCompletion()) return error;
  setLayouts(*texture, VK_IMAGE_LAYOUT_GENERAL);
  const auto* data = static_cast<const uint8_t*>(readback.mapping.pointer());
  const int result = libyuv::NV12ToI420(data, width, data + pixels, width, buffer.mutableDataY(), buffer.strideY(),
                                        buffer.mutableDataU(), buffer.strideU(), buffer.mutableDataV(),
                                        buffer.strideV(), width, height);
  if (result != 0) return streamerStatus(StreamerError::kPreprocessFailed);
  // The full picture has been delivered, so no converted area is left to hand on.
  outputRegion.clear();
  return {};
}

// Needs its own wait: the base destructor runs after this body and after this class's members are
// gone, too late to protect the upload buffer and texture.
VulkanCpuUploadFrame::~VulkanCpuUploadFrame() {
  ensureIdle();
  pendingUpload.clear();
  uploadStaging.reset();
  uploadTexture.reset();
}

// The upload texture reaches from the origin to the crop's right and bottom edges, so picture
// coordinates serve as texture coordinates. A crop of {100, 50, 900, 650} needs a 900x650 texture.
// An invalid crop gives false here and is rejected in prepareSource.
bool VulkanCpuUploadFrame::needsFullUpdate(const CpuVideoFrame& source) {
  const IntRect& rect = source.crop;
  if (!validRect(rect)) return false;
  return !uploadTexture || uploadTexture->planes[0].width != static_cast<uint32_t>(rect.right) ||
         uploadTexture->planes[0].height != static_cast<uint32_t>(rect.bottom);
}

// Copies the changed pixels into staging memory only; recordSourceUpload later records the GPU
// copy from the same pendingUpload. Failures are reported through status.
PreparedSource VulkanCpuUploadFrame::prepareSource(const CpuVideoFrame& source) {
  PreparedSource prepared;
  if (source.pixelFormat() != 1 && source.pixelFormat() != 5) {
    prepared.status = streamerStatus(StreamerError::kInvalidFormat);
    return prepared;
  }
  const IntRect& rect = source.crop;
  if (!validRect(rect)) {
    GPU_ENC_ERROR("vulkan preprocess: CPU upload rejected invalid frame rect, rect=[{},{},{},{}]", rect.left, rect.top,
                  rect.right, rect.bottom);
    prepared.status = streamerStatus(StreamerError::kInvalidParams);
    return prepared;
  }
  pendingUpload.clear();
  // Reported rectangles may reach the int32 limits: widen without overflow.
  auto widen = [](int32_t value, int32_t by) {
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{value} + by, INT32_MIN, INT32_MAX));
  };
  // Each rectangle grows by one pixel per side, so {10, 10, 20, 20} becomes {9, 9, 21, 21}.
  // Clipping comes afterwards and keeps the enlarged area inside the crop.
  for (const IntRect& changed : inputRegion.rects()) {
    pendingUpload.addRect(
        IntRect{widen(changed.left, -1), widen(changed.top, -1), widen(changed.right, 1), widen(changed.bottom, 1)});
  }
  pendingUpload.intersect(rect);
  const auto uploadWidth = static_cast<uint32_t>(rect.right);
  const auto uploadHeight = static_cast<uint32_t>(rect.bottom);
  if (!uploadTexture || uploadTexture->planes[0].width != uploadWidth ||
      uploadTexture->planes[0].height != uploadHeight) {
    // Swapped in only once creation succeeds. On failure the frame is dropped, but inputRegion
    // keeps its changes for the next attempt.
    auto made = std::make_unique<VulkanTexture>(context);
    if (!made->create(uploadWidth, uploadHeight, VulkanPixelFormat::BGRA, TextureAllocation::DeviceLocal, 0)) {
      GPU_ENC_WARN("vulkan preprocess: allocate CPU upload texture failed, size={}x{}, retrying next frame", rect.right,
                   rect.bottom);
      prepared.status = streamerStatus(StreamerError::kDropFrame);
      return prepared;
    }
    uploadTexture = std::move(made);
    // A new texture holds no earlier pixels, so the whole crop has to be uploaded.
    pendingUpload.addRect(rect);
  }
  // The staging buffer mirrors the texture at four bytes per pixel: 1920x1080 takes 8294400 bytes.
  // Widening before the multiplication avoids 32-bit overflow.
  const uint64_t bytes = static_cast<uint64_t>(uploadWidth) * uploadHeight * 4;
  if (!VulkanStagingBuffer::ensure(*context, uploadStaging, bytes)) {
    prepared.status = streamerStatus(StreamerError::kDropFrame);
    return prepared;
  }
  const int copied = source.copyPixels(pendingUpload, static_cast<uint8_t*>(uploadStaging.mapping.pointer()), bytes,
                                       static_cast<size_t>(uploadWidth) * 4);
  if (copied != 0) {
    prepared.status = std::error_code(copied, streamerErrorCategory());
    return prepared;
  }
  prepared.sourceTexture = uploadTexture.get();
  // The layout that recordSourceUpload's last barrier leaves behind; submitConversion stores it as
  // the tracked one.
  prepared.finalLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
  return prepared;
}

// Writes its own barriers and ends in the layout the shader reads, so it returns nullopt and the
// caller has no scope to release.
std::optional<TextureLayoutScope> VulkanCpuUploadFrame::recordSourceUpload(VkCommandBuffer commandBuffer,
                                                                           const PreparedSource&) {
  VulkanTexture& upload = *uploadTexture;
  const VkImageLayout old = upload.planeLayouts[0];
  VkImageMemoryBarrier toTransfer{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
  // An undefined layout has no earlier access to wait for. Otherwise the previous conversion read
  // the texture, and naming the real old layout preserves the pixels outside the changed
  // rectangles.
  toTransfer.srcAccessMask = old != VK_IMAGE_LAYOUT_UNDEFINED ? VK_ACCESS_SHADER_READ_BIT : 0;
  toTransfer.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  toTransfer.oldLayout = old;
  toTransfer.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  toTransfer.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  toTransfer.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  toTransfer.image = upload.planes[0].image;
  toTransfer.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  vkCmdPipelineBarrier(commandBuffer, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0,
                       nullptr, 0, nullptr, 1, &toTransfer);
  const uint32_t textureWidth = upload.planes[0].width;
  for (const IntRect& rect : pendingUpload.rects()) {
    VkBufferImageCopy copy{};
    // Rectangles sit in the buffer where they sit in the texture. With a width of 1920, left 10
    // and top 2 give (2 * 1920 + 10) * 4 = 15400 bytes. bufferRowLength is in texels and makes
    // each row step over the full texture width.
    copy.bufferOffset = (static_cast<VkDeviceSize>(rect.top) * textureWidth + static_cast<VkDeviceSize>(rect.left)) * 4;
    copy.bufferRowLength = textureWidth;
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.imageOffset = {rect.left, rect.top, 0};
    copy.imageExtent = {static_cast<uint32_t>(rect.width()), static_cast<uint32_t>(rect.height()), 1};
    vkCmdCopyBufferToImage(commandBuffer, uploadStaging.buffer.get(), upload.planes[0].image,
                           VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
  }
  // Starts as a copy to keep the image and subresource range, then makes the transfer writes
  // visible to the shader reads recorded next.
  VkImageMemoryBarrier toShader = toTransfer;
  toShader.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  toShader.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
  toShader.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  toShader.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
  vkCmdPipelineBarrier(commandBuffer, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0,
                       nullptr, 0, nullptr, 1, &toShader);
  return std::nullopt;
}

}  // namespace orvo::streamer
