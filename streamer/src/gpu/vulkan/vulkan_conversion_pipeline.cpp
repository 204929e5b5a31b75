/*
 * Records one frame's conversion into a command buffer that the caller supplies and submits.
 * create() builds a BGRA target, a render pass and the ordered passes; record() lets each pass
 * prepare, draws the graphics passes into the target, then dispatches the compute pass that reads
 * it. The target keeps its pixels between frames, so a frame only has to redraw its output region.
 * Layouts and the uploaded cursor are tracked as of the last submission, so commitRecording() has
 * to follow a submit and must be left out when none happened.
 */
#include "gpu/vulkan/vulkan_conversion_pipeline.h"

#include <algorithm>
#include <cstring>

#include "base/streamer_error.h"
#include "gpu/gpu_log.h"
#include "gpu/vaapi/drm_render_node.h"
#include "gpu/vulkan/shader_programs.h"

namespace orvo::streamer {
namespace {

constexpr VkFormatFeatureFlags kAttachmentFeatures =
    VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT | VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BLEND_BIT;

struct ScalePush {
  float srcRect[4];
  int32_t outputSize[2];
};
struct CursorPush {
  float srcRect[4];
  float cursorRect[4];
  int32_t outputSize[2];
};
struct ConvertPush {
  int32_t outputSize[2];
  int32_t regionOrigin[2];
  int32_t regionEnd[2];
};
// create() passes the same sizes as the literals 24, 40 and 24, so a field added to a struct must
// be matched there.
static_assert(sizeof(ScalePush) == 24 && sizeof(CursorPush) == 40 && sizeof(ConvertPush) == 24);

// Writes the descriptor set at once, not when the command buffer runs. Each pipeline has a single
// set, so the earlier submission that used it must have finished before the next recording. The
// layout is the one the image must be in when the shader samples it.
void updateSampler(const ShaderPipeline& pipeline, uint32_t binding, VkImageView view, VkImageLayout layout) {
  VkDescriptorImageInfo image{pipeline.sampler.get(), view, layout};
  VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
  write.dstSet = pipeline.descriptorSet;
  write.dstBinding = binding;
  write.descriptorCount = 1;
  write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
  write.pImageInfo = &image;
  vkUpdateDescriptorSets(pipeline.context->device, 1, &write, 0, nullptr);
}

// A storage image takes no sampler here and has to be in GENERAL layout when the dispatch runs.
// record() puts no barrier on the output texture, so the caller provides that transition.
void updateStorage(const ShaderPipeline& pipeline, uint32_t binding, VkImageView view) {
  VkDescriptorImageInfo image{VK_NULL_HANDLE, view, VK_IMAGE_LAYOUT_GENERAL};
  VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
  write.dstSet = pipeline.descriptorSet;
  write.dstBinding = binding;
  write.descriptorCount = 1;
  write.descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
  write.pImageInfo = &image;
  vkUpdateDescriptorSets(pipeline.context->device, 1, &write, 0, nullptr);
}

void bind(VkCommandBuffer commandBuffer, const ShaderPipeline& pipeline) {
  vkCmdBindPipeline(commandBuffer, pipeline.bindPoint, pipeline.pipeline.get());
  vkCmdBindDescriptorSets(commandBuffer, pipeline.bindPoint, pipeline.pipelineLayout.get(), 0, 1,
                          &pipeline.descriptorSet, 0, nullptr);
}

// Gives left, top, width and height, not the right and bottom edges: {10, 20, 110, 70} becomes 10,
// 20, 100, 50.
void sourceRectFloats(const IntRect& rect, float out[4]) {
  out[0] = static_cast<float>(rect.left);
  out[1] = static_cast<float>(rect.top);
  out[2] = static_cast<float>(rect.right - rect.left);
  out[3] = static_cast<float>(rect.bottom - rect.top);
}

VkRect2D scissorOf(const IntRect& rect) {
  return VkRect2D{{rect.left, rect.top},
                  {static_cast<uint32_t>(rect.right - rect.left), static_cast<uint32_t>(rect.bottom - rect.top)}};
}

// A cursor image without pixels or with rows shorter than its width is
// skipped like an invisible one rather than read out of bounds.
bool cursorDrawable(const ConversionJob& job) {
  // prepare() and record() both ask this, so a cursor that was skipped for upload is not drawn
  // either. The stride test uses 64 bits because width times four can exceed int32_t.
  const auto& cursor = job.cursor;
  return cursor && cursor->image && cursor->image->width >= 1 && cursor->image->height >= 1 && cursor->visible &&
         cursor->image->pixels != nullptr && int64_t{cursor->image->stride} >= int64_t{cursor->image->width} * 4;
}

// Moves each plane from one layout to another. The ALL_COMMANDS stages suit any mix of copy, draw
// and dispatch at the cost of a wider wait. planeLayouts is left alone: the recording may never be
// submitted, so the commit methods update it.
void imageBarrier(VkCommandBuffer commandBuffer, const VulkanTexture& texture, VkImageLayout from, VkImageLayout to,
                  VkAccessFlags srcAccess, VkAccessFlags dstAccess) {
  std::vector<VkImageMemoryBarrier> barriers;
  for (uint32_t plane = 0; plane < texture.planeCount; ++plane) {
    VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    barrier.srcAccessMask = srcAccess;
    barrier.dstAccessMask = dstAccess;
    barrier.oldLayout = from;
    barrier.newLayout = to;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = texture.planes[plane].image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    barriers.push_back(barrier);
  }
  vkCmdPipelineBarrier(commandBuffer, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0,
                       nullptr, 0, nullptr, static_cast<uint32_t>(barriers.size()), barriers.data());
}

}  // namespace

// Clips each rectangle to the source, grows it by one source pixel, and scales it with the start
// rounded down and the end rounded up. With a source 1920 wide and an output 1280 wide, columns
// 101 to 201 grow to 100 to 202, scale to 66 and 135, and end as 66 to 136 after even rounding.
RectRegion mapRegionToOutput(const RectRegion& region, const IntRect& source, int32_t width, int32_t height) {
  RectRegion result;
  if (source.empty() || width <= 0 || height <= 0) return result;
  const int64_t sw = static_cast<int64_t>(source.right) - source.left;
  const int64_t sh = static_cast<int64_t>(source.bottom) - source.top;
  const int64_t W = width;
  const int64_t H = height;
  for (const IntRect& raw : region.rects()) {
    const IntRect r = raw.intersect(source);
    if (r.empty()) continue;
    // The margin covers output pixels whose filtering reads a changed neighbour; the clamps keep
    // it inside the source.
    int64_t ox0 = std::max<int64_t>(int64_t{r.left} - source.left - 1, 0) * W / sw;
    int64_t oy0 = std::max<int64_t>(int64_t{r.top} - source.top - 1, 0) * H / sh;
    int64_t ox1 = (std::min<int64_t>(int64_t{r.right} - source.left + 1, sw) * W + sw - 1) / sw;
    int64_t oy1 = (std::min<int64_t>(int64_t{r.bottom} - source.top + 1, sh) * H + sh - 1) / sh;
    // NV12 stores one chroma sample per 2x2 block, so a rectangle with odd edges would cover
    // blocks only in part. With an odd output width the last end stays odd: 1281 rounds up to 1282
    // and is clamped back to 1281.
    ox0 &= ~int64_t{1};
    oy0 &= ~int64_t{1};
    ox1 = std::min((ox1 + 1) & ~int64_t{1}, W);
    oy1 = std::min((oy1 + 1) & ~int64_t{1}, H);
    result.addRect(IntRect{static_cast<int32_t>(ox0), static_cast<int32_t>(oy0), static_cast<int32_t>(ox1),
                           static_cast<int32_t>(oy1)});
  }
  return result;
}

// Repeats the same three-vertex draw for each output rectangle with only the scissor changed. The
// shader gets the full source rectangle and output size each time, so the scaling does not depend
// on which part is redrawn.
void ScalePass::record(const ConversionJob& job) {
  updateSampler(pipeline, 0, job.sourceTexture->planes[0].view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  bind(job.commandBuffer, pipeline);
  ScalePush push{};
  sourceRectFloats(job.sourceRect, push.srcRect);
  push.outputSize[0] = job.outputWidth;
  push.outputSize[1] = job.outputHeight;
  for (const IntRect& rect : job.outputRegion.rects()) {
    vkCmdPushConstants(job.commandBuffer, pipeline.pipelineLayout.get(), VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(push),
                       &push);
    const VkRect2D scissor = scissorOf(rect);
    vkCmdSetScissor(job.commandBuffer, 0, 1, &scissor);
    vkCmdDraw(job.commandBuffer, 3, 1, 0, 0);
  }
}

void Nv12ConvertPass::record(const ConversionJob& job) {
  updateSampler(pipeline, 0, job.rgbTarget->planes[0].view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  updateStorage(pipeline, 1, job.outputTexture->planes[0].view);
  updateStorage(pipeline, 2, job.outputTexture->planes[1].view);
  bind(job.commandBuffer, pipeline);
  for (const IntRect& rect : job.outputRegion.rects()) {
    ConvertPush push{{job.outputWidth, job.outputHeight}, {rect.left, rect.top}, {rect.right, rect.bottom}};
    vkCmdPushConstants(job.commandBuffer, pipeline.pipelineLayout.get(), VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(push),
                       &push);
    // Group counts are rounded up in steps of 16 pixels: a rectangle 70 wide gives (70 + 15) / 16
    // = 5 groups. Those span 80 columns, so the push constants also carry the rectangle's real
    // end.
    vkCmdDispatch(job.commandBuffer, static_cast<uint32_t>((rect.right - rect.left + 15) / 16),
                  static_cast<uint32_t>((rect.bottom - rect.top + 15) / 16), 1);
  }
}

CursorOverlayPass::~CursorOverlayPass() {
  pendingImage.reset();
  lastImage.reset();
  staging.reset();
  cursorTexture.reset();
}

// Uploads the cursor image if it differs from the last one submitted. The copy and its barriers
// are recorded here and not in record(), because transfer commands are not allowed inside a render
// pass.
std::error_code CursorOverlayPass::prepare(const ConversionJob& job) {
  // A leftover from a recording that was never submitted must not be taken for this one's upload
  // at commit().
  pendingImage.reset();
  if (!cursorDrawable(job)) return {};
  const FrameCursor& cursor = *job.cursor;
  // lastImage holds a reference, so its address cannot be reused by a newer image while it is
  // compared. The serial catches a change made under the same image pointer.
  if (cursor.image == lastImage && cursor.serial == lastSerial) return {};
  const CursorImage& image = *cursor.image;
  auto texture = std::make_unique<VulkanTexture>(context);
  if (!texture->create(static_cast<uint32_t>(image.width), static_cast<uint32_t>(image.height), VulkanPixelFormat::BGRA,
                       TextureAllocation::DeviceLocal, 0)) {
    GPU_ENC_ERROR("vulkan preprocess: allocate cursor texture failed, cursor={}x{}", image.width, image.height);
    return make_error_code(StreamerError::kPreprocessFailed);
  }
  const uint64_t rowBytes = static_cast<uint64_t>(image.width) * 4;
  if (!VulkanStagingBuffer::ensure(*context, staging, rowBytes * static_cast<uint64_t>(image.height))) {
    return make_error_code(StreamerError::kPreprocessFailed);
  }
  auto* destination = static_cast<uint8_t*>(staging.mapping.pointer());
  // Packs the rows without gaps, as the copy below expects with its bufferRowLength left at zero.
  // An image 30 pixels wide with a stride of 128 has 120 bytes copied per row, and the last 8 are
  // skipped.
  for (int32_t row = 0; row < image.height; ++row) {
    std::memcpy(destination + static_cast<size_t>(row) * rowBytes,
                image.pixels + static_cast<size_t>(row) * static_cast<size_t>(image.stride), rowBytes);
  }
  // The previous cursor texture may still be referenced by an earlier
  // submission; its frame waited for that submission before this pass.
  cursorTexture = std::move(texture);
  lastImage.reset();  // the new texture holds nothing until this pass is submitted
  pendingImage = cursor.image;
  pendingSerial = cursor.serial;
  ++uploads;

  imageBarrier(job.commandBuffer, *cursorTexture, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
               VK_ACCESS_TRANSFER_WRITE_BIT);
  VkBufferImageCopy copy{};
  copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  copy.imageExtent = {static_cast<uint32_t>(image.width), static_cast<uint32_t>(image.height), 1};
  vkCmdCopyBufferToImage(job.commandBuffer, staging.buffer.get(), cursorTexture->planes[0].image,
                         VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
  imageBarrier(job.commandBuffer, *cursorTexture, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
               VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT);
  return {};
}

// Turns the pending upload into the known one. If the recording is dropped, lastImage stays empty
// and the next prepare() with a drawable cursor uploads again.
void CursorOverlayPass::commit() {
  if (!pendingImage) return;
  cursorTexture->planeLayouts[0] = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
  lastImage = std::move(pendingImage);
  lastSerial = pendingSerial;
}

void CursorOverlayPass::record(const ConversionJob& job) {
  if (!cursorDrawable(job) || !cursorTexture) return;
  const FrameCursor& cursor = *job.cursor;
  // The hot spot is the point within the image that sits on the cursor position. At (500, 300)
  // with hot spot (4, 2), a 32x32 image covers {496, 298, 528, 330} in source coordinates.
  const IntRect c{cursor.x - cursor.hotX, cursor.y - cursor.hotY, cursor.x - cursor.hotX + cursor.image->width,
                  cursor.y - cursor.hotY + cursor.image->height};
  const RectRegion cursorOutput = mapRegionToOutput(RectRegion(c), job.sourceRect, job.outputWidth, job.outputHeight);
  updateSampler(pipeline, 0, cursorTexture->planes[0].view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  bind(job.commandBuffer, pipeline);
  CursorPush push{};
  sourceRectFloats(job.sourceRect, push.srcRect);
  sourceRectFloats(c, push.cursorRect);
  push.outputSize[0] = job.outputWidth;
  push.outputSize[1] = job.outputHeight;
  const auto cursorRects = cursorOutput.rects();
  for (const IntRect& d : job.outputRegion.rects()) {
    for (const IntRect& area : cursorRects) {
      // Draws only where ScalePass has just redrawn the background. Elsewhere the target keeps its
      // earlier pixels, and blending over a cursor already there would apply its translucent parts
      // twice.
      const IntRect i = d.intersect(area);
      if (i.empty()) continue;
      vkCmdPushConstants(job.commandBuffer, pipeline.pipelineLayout.get(), VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                         sizeof(push), &push);
      const VkRect2D scissor = scissorOf(i);
      vkCmdSetScissor(job.commandBuffer, 0, 1, &scissor);
      vkCmdDraw(job.commandBuffer, 3, 1, 0, 0);
    }
  }
}

// Returns null on failure, and the partly built pipeline is then released by its owning pointer.
// The order of the passes is fixed here: scale, then the optional cursor, then conversion.
std::unique_ptr<VulkanConversionPipeline> VulkanConversionPipeline::create(std::shared_ptr<VulkanContext> context,
                                                                           int32_t width, int32_t height, bool cursor) {
  const PciAddress adapter = parsePciAddress(context->pciBusId);
  uint32_t familyCount = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(context->physicalDevice, &familyCount, nullptr);
  std::vector<VkQueueFamilyProperties> families(familyCount);
  vkGetPhysicalDeviceQueueFamilyProperties(context->physicalDevice, &familyCount, families.data());
  const uint32_t family = context->queueFamilyIndex;
  // Draws and dispatches share one command buffer, so its queue family has to support compute too.
  // The range check keeps a bad index from reading past the list.
  const VkQueueFlags flags = family < familyCount ? families[family].queueFlags : 0;
  if (family >= familyCount || !(flags & VK_QUEUE_COMPUTE_BIT)) {
    GPU_ENC_ERROR(
        "vulkan preprocess: graphics queue family cannot run compute, family={}, family_count={}, flags={:#x}, "
        "adapter=0x{:016x}",
        family, familyCount, flags, adapter);
    return nullptr;
  }

  std::unique_ptr<VulkanConversionPipeline> pipeline(new VulkanConversionPipeline(context));
  VkFormatProperties properties{};
  vkGetPhysicalDeviceFormatProperties(context->physicalDevice, VK_FORMAT_B8G8R8A8_UNORM, &properties);
  pipeline->rgbTarget = std::make_unique<VulkanTexture>(context);
  if ((properties.optimalTilingFeatures & kAttachmentFeatures) != kAttachmentFeatures ||
      !pipeline->rgbTarget->create(static_cast<uint32_t>(width), static_cast<uint32_t>(height), VulkanPixelFormat::BGRA,
                                   TextureAllocation::DeviceLocal, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT)) {
    GPU_ENC_ERROR(
        "vulkan preprocess: RGB target unavailable, size={}x{}, features={:#x}, required={:#x}, adapter=0x{:016x}",
        width, height, properties.optimalTilingFeatures, kAttachmentFeatures, adapter);
    return nullptr;
  }

  VkAttachmentDescription attachment{};
  attachment.format = VK_FORMAT_B8G8R8A8_UNORM;
  attachment.samples = VK_SAMPLE_COUNT_1_BIT;
  // Pixels outside the scissor rectangles must survive from the previous frame, so the target is
  // loaded and not cleared.
  attachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
  attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
  attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
  // Equal layouts mean the render pass does no transition itself; record() places the barriers
  // before and after it.
  attachment.initialLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  attachment.finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  VkAttachmentReference reference{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
  VkSubpassDescription subpass{};
  subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
  subpass.colorAttachmentCount = 1;
  subpass.pColorAttachments = &reference;
  VkRenderPassCreateInfo renderPassInfo{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
  renderPassInfo.attachmentCount = 1;
  renderPassInfo.pAttachments = &attachment;
  renderPassInfo.subpassCount = 1;
  renderPassInfo.pSubpasses = &subpass;
  VkRenderPass renderPass = VK_NULL_HANDLE;
  const VkResult result = vkCreateRenderPass(context->device, &renderPassInfo, nullptr, &renderPass);
  if (result != VK_SUCCESS) {
    GPU_ENC_ERROR("vulkan preprocess: create render pass failed, result={}", static_cast<int>(result));
    return nullptr;
  }
  pipeline->renderPass.replace(context->device, renderPass);
  if (!pipeline->createFramebuffer()) return nullptr;

  auto scale = std::make_unique<ScalePass>(context);
  const VkDescriptorType samplerType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
  const auto scaleProgram = shader_programs::scaleFragment();
  const bool scaleMade =
      scale->pipeline.createBindings(&samplerType, 1, 24, VK_SHADER_STAGE_FRAGMENT_BIT) &&
      scale->pipeline.createGraphicsPipeline(scaleProgram.words, scaleProgram.wordCount, renderPass, false);
  auto convert = std::make_unique<Nv12ConvertPass>(context);
  const VkDescriptorType convertTypes[3] = {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE,
                                            VK_DESCRIPTOR_TYPE_STORAGE_IMAGE};
  const auto convertProgram = shader_programs::rgbToNv12Compute();
  const bool convertMade = convert->pipeline.createBindings(convertTypes, 3, 24, VK_SHADER_STAGE_COMPUTE_BIT) &&
                           convert->pipeline.createComputePipeline(convertProgram.words, convertProgram.wordCount);
  if (!scaleMade || !convertMade) return nullptr;
  // record() runs the passes in list order and ends the render pass at the first compute pass, so
  // the graphics passes must come before the conversion.
  pipeline->passes.push_back(std::move(scale));
  if (cursor) {
    auto overlay = std::make_unique<CursorOverlayPass>(context, renderPass);
    const auto cursorProgram = shader_programs::cursorFragment();
    if (!overlay->pipeline.createBindings(&samplerType, 1, 40, VK_SHADER_STAGE_FRAGMENT_BIT) ||
        !overlay->pipeline.createGraphicsPipeline(cursorProgram.words, cursorProgram.wordCount, renderPass, true)) {
      return nullptr;
    }
    pipeline->passes.push_back(std::move(overlay));
  }
  pipeline->passes.push_back(std::move(convert));
  return pipeline;
}

void VulkanConversionPipeline::destroy() {
  // The framebuffer refers to the target's view and the render pass, so it goes before both. The
  // context goes last, since releasing the others needs its device.
  passes.clear();
  framebuffer.reset();
  rgbTarget.reset();
  renderPass.reset();
  context.reset();
}

bool VulkanConversionPipeline::createFramebuffer() {
  framebuffer.reset();
  const VulkanTexturePlane& plane = rgbTarget->planes[0];
  VkImageView view = plane.view;
  VkFramebufferCreateInfo info{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
  info.renderPass = renderPass.get();
  info.attachmentCount = 1;
  info.pAttachments = &view;
  info.width = plane.width;
  info.height = plane.height;
  info.layers = 1;
  VkFramebuffer made = VK_NULL_HANDLE;
  const VkResult result = vkCreateFramebuffer(context->device, &info, nullptr, &made);
  if (result != VK_SUCCESS) {
    GPU_ENC_ERROR("vulkan preprocess: create framebuffer failed, size={}x{}, result={}", plane.width, plane.height,
                  static_cast<int>(result));
    return false;
  }
  framebuffer.replace(context->device, made);
  return true;
}

// Does nothing when the size already matches. Otherwise the old framebuffer and target are
// released here, so no submitted work may still be using them.
bool VulkanConversionPipeline::resize(int32_t width, int32_t height) {
  if (rgbTarget && rgbTarget->planeCount > 0 && rgbTarget->planes[0].width == static_cast<uint32_t>(width) &&
      rgbTarget->planes[0].height == static_cast<uint32_t>(height)) {
    return true;
  }
  framebuffer.reset();
  auto target = std::make_unique<VulkanTexture>(context);
  if (!target->create(static_cast<uint32_t>(width), static_cast<uint32_t>(height), VulkanPixelFormat::BGRA,
                      TextureAllocation::DeviceLocal, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT)) {
    GPU_ENC_ERROR("vulkan preprocess: allocate RGB target failed during resize, size={}x{}", width, height);
    return false;
  }
  rgbTarget = std::move(target);
  // The new target has no usable pixels yet, so parametersChanged() reports true until the next
  // recording completes.
  lastParametersValid = false;
  return createFramebuffer();
}

bool VulkanConversionPipeline::parametersChanged(const ConversionParameters& parameters) const {
  return !lastParametersValid || parameters != lastParameters;
}

std::error_code VulkanConversionPipeline::record(const ConversionJob& inputJob,
                                                 const ConversionParameters& parameters) {
  ConversionJob job = inputJob;
  job.rgbTarget = rgbTarget.get();
  job.outputWidth = static_cast<int32_t>(rgbTarget->planes[0].width);
  job.outputHeight = static_cast<int32_t>(rgbTarget->planes[0].height);
  // Uploads must be recorded before the render pass begins. An error ends the recording here,
  // before any barrier on the target and with lastParameters unchanged.
  for (auto& pass : passes) {
    if (auto error = pass->prepare(job)) return error;
  }
  // An undefined old layout lets the driver discard the contents, so a recording that starts from
  // it needs an output region covering the whole target. After a commit the tracked layout is the
  // shader-read one, and the pixels are kept.
  const VkImageLayout old = rgbTarget->planeLayouts[0];
  imageBarrier(job.commandBuffer, *rgbTarget, old, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
               old != VK_IMAGE_LAYOUT_UNDEFINED ? VK_ACCESS_SHADER_READ_BIT : 0,
               VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT);
  VkRenderPassBeginInfo begin{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
  begin.renderPass = renderPass.get();
  begin.framebuffer = framebuffer.get();
  begin.renderArea = {{0, 0}, {static_cast<uint32_t>(job.outputWidth), static_cast<uint32_t>(job.outputHeight)}};
  vkCmdBeginRenderPass(job.commandBuffer, &begin, VK_SUBPASS_CONTENTS_INLINE);
  const VkViewport viewport{0.0f, 0.0f, static_cast<float>(job.outputWidth), static_cast<float>(job.outputHeight),
                            0.0f, 1.0f};
  vkCmdSetViewport(job.commandBuffer, 0, 1, &viewport);
  size_t index = 0;
  for (; index < passes.size() && !passes[index]->isCompute(); ++index) passes[index]->record(job);
  vkCmdEndRenderPass(job.commandBuffer);
  // Makes the colour writes visible to the conversion shader and matches the layout named in its
  // sampler descriptor. The dispatch that follows has to stay outside the render pass, as Vulkan
  // forbids it inside one.
  imageBarrier(job.commandBuffer, *rgbTarget, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
               VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
               VK_ACCESS_SHADER_READ_BIT);
  for (; index < passes.size(); ++index) passes[index]->record(job);
  lastParameters = parameters;
  lastParametersValid = true;
  return {};
}

// Call it after submitting and before the next record(). Without it the next recording would start
// from the old tracked layout, which may no longer match the image.
void VulkanConversionPipeline::commitRecording() {
  rgbTarget->planeLayouts[0] = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
  for (auto& pass : passes) pass->commit();
}

}  // namespace orvo::streamer
