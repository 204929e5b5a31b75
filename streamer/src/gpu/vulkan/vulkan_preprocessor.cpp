/*
 * Records GPU work for a frame, submits it and tracks when it finishes. One use runs ensureIdle,
 * beginCommands, the layout scopes and other recording, endCommands, then submit. A submission
 * signals the texture's timeline semaphore with the next value, and lastSubmittedValue is what
 * pollSubmission and waitForCompletion compare against. The command buffer and fence are reused,
 * so a new round may start only after the previous one is done. ConsumerReadHandshake covers the
 * other direction: it holds the frame back until its reader has reached an awaited value.
 */
#include "gpu/vulkan/vulkan_preprocessor.h"

#include <vector>

#include "gpu/gpu_log.h"

namespace orvo::streamer {
namespace {

// Five seconds in nanoseconds. The limit applies to a single wait, and ensureIdle can make
// several: for the GPU work, for its fence and for the consumer.
constexpr uint64_t kWaitTimeoutNs = 5'000'000'000ull;

bool deviceLost(VkResult result) { return result == VK_ERROR_DEVICE_LOST; }

std::error_code failed() { return streamerStatus(StreamerError::kPreprocessFailed); }

struct UsageInfo {
  VkImageLayout layout;
  VkAccessFlags access;
};

// Gives the layout and access for a usage. Both ends of a TextureLayoutScope look it up here, so
// the old layout named on release is the one set on entry. Usages without a case of their own fall
// back to GENERAL with memory reads.
UsageInfo usageInfo(TextureUsage usage) {
  switch (usage) {
    case TextureUsage::Storage:
      return {VK_IMAGE_LAYOUT_GENERAL, VK_ACCESS_SHADER_WRITE_BIT};
    case TextureUsage::Sampled:
      return {VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_SHADER_READ_BIT};
    case TextureUsage::TransferSrc:
      return {VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_TRANSFER_READ_BIT};
    case TextureUsage::TransferDst:
      return {VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT};
    default:
      return {VK_IMAGE_LAYOUT_GENERAL, VK_ACCESS_MEMORY_READ_BIT};
  }
}

}  // namespace

// The semaphore goes first, while the context is still held, because destroying it needs the
// device.
ConsumerReadHandshake::~ConsumerReadHandshake() {
  if (semaphore && device) vkDestroySemaphore(device, semaphore, nullptr);
  semaphore = VK_NULL_HANDLE;
  context.reset();
}

// Creates the semaphore once: a second call returns true at once and ignores the context it is
// given. On failure the fields stay unset, and waitForConsumer then has nothing to wait for and
// returns success.
bool ConsumerReadHandshake::initialize(std::shared_ptr<VulkanContext> ctx) {
  if (semaphore) return true;
  if (ctx && ctx->device && ctx->hasTimelineSemaphore && ctx->hasExternalSemaphoreFd) {
    VkSemaphoreTypeCreateInfo typeInfo{VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO};
    typeInfo.semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE;
    VkExportSemaphoreCreateInfo exportInfo{VK_STRUCTURE_TYPE_EXPORT_SEMAPHORE_CREATE_INFO};
    exportInfo.handleTypes = VK_EXTERNAL_SEMAPHORE_HANDLE_TYPE_OPAQUE_FD_BIT;
    // Chains the structures as info, then exportInfo, then typeInfo, which makes one semaphore
    // that is both a timeline and exportable as a file descriptor.
    exportInfo.pNext = &typeInfo;
    VkSemaphoreCreateInfo info{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    info.pNext = &exportInfo;
    VkSemaphore made = VK_NULL_HANDLE;
    if (vkCreateSemaphore(ctx->device, &info, nullptr, &made) != VK_SUCCESS) {
      GPU_ENC_WARN("vulkan consumer-read: vkCreateSemaphore failed");
      return false;
    }
    // The device is copied before ctx is moved from on the lines below.
    device = ctx->device;
    semaphore = made;
    context = std::move(ctx);
    return true;
  }
  GPU_ENC_WARN("vulkan consumer-read: timeline unavailable, context={}, timeline={}, external_fd={}", ctx != nullptr,
               ctx && ctx->hasTimelineSemaphore, ctx && ctx->hasExternalSemaphoreFd);
  return false;
}

// Blocks until the semaphore reaches awaitedValue; zero means that no read is awaited. Success
// leaves the value in place, and since a timeline does not go backwards, waiting for it again
// returns at once. A timeout counts as a failure, because it is not VK_SUCCESS.
std::error_code ConsumerReadHandshake::waitForConsumer(uint64_t timeoutNs) {
  // Read once, so the wait and the log line use the same number even if another thread stores a
  // new one meanwhile.
  const uint64_t value = awaitedValue.load();
  if (value == 0 || !semaphore) return {};
  VkSemaphoreWaitInfo info{VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO};
  info.semaphoreCount = 1;
  info.pSemaphores = &semaphore;
  info.pValues = &value;
  const VkResult result = vkWaitSemaphores(device, &info, timeoutNs);
  if (result != VK_SUCCESS) {
    awaitedValue.store(0);  // the wait is abandoned for this frame
    GPU_ENC_ERROR("vulkan consumer-read: wait failed, result={}, value={}, timeout_ms={}, device_lost={}",
                  static_cast<int>(result), value, timeoutNs / 1'000'000, deviceLost(result));
    return failed();
  }
  return {};
}

// Records the transition into the requested usage and returns the scope that can undo it. Without
// a texture or command buffer nothing is recorded and the scope counts as released, so release
// does not dereference the null pointer.
TextureLayoutScope TextureLayoutScope::enter(VkCommandBuffer commandBuffer, const TextureScopeRequest& request) {
  TextureLayoutScope scope;
  scope.commandBuffer_ = commandBuffer;
  scope.request_ = request;
  VulkanTexture* texture = request.texture;
  if (!texture || !commandBuffer) {
    scope.released_ = true;
    return scope;
  }
  // The layout of plane 0 is used for all planes, so they must be in the same layout on entry.
  const VkImageLayout oldLayout = texture->planeLayouts[0];
  const UsageInfo usage = usageInfo(request.usage);
  std::vector<VkImageMemoryBarrier> barriers;
  for (uint32_t plane = 0; plane < texture->planeCount; ++plane) {
    VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    // An image in UNDEFINED has no contents worth keeping, so there are no earlier writes to make
    // available.
    barrier.srcAccessMask =
        oldLayout != VK_IMAGE_LAYOUT_UNDEFINED ? VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT : 0;
    barrier.dstAccessMask = usage.access;
    barrier.oldLayout = oldLayout;
    barrier.newLayout = usage.layout;
    // Differing families make this barrier a queue family ownership transfer; release names the
    // same two in reverse to hand the image back.
    barrier.srcQueueFamilyIndex = request.sourceQueueFamily;
    barrier.dstQueueFamilyIndex = request.destinationQueueFamily;
    barrier.image = texture->planes[plane].image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    barriers.push_back(barrier);
  }
  vkCmdPipelineBarrier(commandBuffer, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0,
                       nullptr, 0, nullptr, static_cast<uint32_t>(barriers.size()), barriers.data());
  return scope;
}

// Records the way back from the usage layout to GENERAL. It writes into the command buffer given
// to enter, so it must run before endCommands. A second call does nothing. planeLayouts is not
// written here or in enter.
void TextureLayoutScope::release() {
  if (released_) return;
  released_ = true;
  VulkanTexture* texture = request_.texture;
  const UsageInfo usage = usageInfo(request_.usage);
  std::vector<VkImageMemoryBarrier> barriers;
  for (uint32_t plane = 0; plane < texture->planeCount; ++plane) {
    VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    barrier.srcAccessMask = usage.access;
    barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT;
    barrier.oldLayout = usage.layout;
    barrier.newLayout = VK_IMAGE_LAYOUT_GENERAL;
    barrier.srcQueueFamilyIndex = request_.destinationQueueFamily;
    barrier.dstQueueFamilyIndex = request_.sourceQueueFamily;
    barrier.image = texture->planes[plane].image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    barriers.push_back(barrier);
  }
  vkCmdPipelineBarrier(commandBuffer_, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0,
                       nullptr, 0, nullptr, static_cast<uint32_t>(barriers.size()), barriers.data());
}

// Builds the pool, command buffer and fence as a unit: the caller gets all three or an empty
// context, never a partial one.
VulkanCommandContext createCommandContext(const std::shared_ptr<VulkanContext>& context) {
  VulkanCommandContext result;
  if (!context || !context->device) return result;
  VkDevice device = context->device;
  VkCommandPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  // Lets a single command buffer be reset, which beginCommands does before recording.
  poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  poolInfo.queueFamilyIndex = context->queueFamilyIndex;
  VkCommandPool pool = VK_NULL_HANDLE;
  if (vkCreateCommandPool(device, &poolInfo, nullptr, &pool) != VK_SUCCESS) return result;
  result.commandPool.replace(device, pool);
  VkCommandBufferAllocateInfo allocateInfo{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
  allocateInfo.commandPool = pool;
  allocateInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  allocateInfo.commandBufferCount = 1;
  VkCommandBuffer buffer = VK_NULL_HANDLE;
  // Returns a fresh empty context, so the local result is destroyed and takes the pool made above
  // with it.
  if (vkAllocateCommandBuffers(device, &allocateInfo, &buffer) != VK_SUCCESS) return VulkanCommandContext{};
  result.commandBuffer = OwnedCommandBuffer(device, pool, buffer);
  VkFenceCreateInfo fenceInfo{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
  VkFence fence = VK_NULL_HANDLE;
  if (vkCreateFence(device, &fenceInfo, nullptr, &fence) != VK_SUCCESS) return VulkanCommandContext{};
  result.fence.replace(device, fence);
  return result;
}

VulkanPreprocessor::VulkanPreprocessor(std::shared_ptr<VulkanContext> ctx, int32_t width, int32_t height)
    : EngineVideoFrame(width, height), context(std::move(ctx)) {}

// The context is let go last because destroying the semaphores, command objects and texture needs
// its device. Nothing here waits for the GPU, so submitted work must have finished before this
// runs.
VulkanPreprocessor::~VulkanPreprocessor() {
  destroyKeptSemaphores(keptSemaphores);
  commands = VulkanCommandContext{};
  texture.reset();
  context.reset();
}

// Maps the PCI vendor ID reported by the driver to a small code. A missing device and an
// unrecognised vendor both give 5.
int VulkanPreprocessor::vendorKind() const {
  if (!context || !context->physicalDevice) return 5;
  VkPhysicalDeviceProperties properties{};
  vkGetPhysicalDeviceProperties(context->physicalDevice, &properties);
  switch (properties.vendorID) {
    case 0x10DE:
      return 0;
    case 0x1002:
      return 1;
    case 0x8086:
      return 2;
    default:
      return 5;
  }
}

PciAddress VulkanPreprocessor::adapterId() const { return context ? parsePciAddress(context->pciBusId) : 0; }

// Resets the command buffer and starts recording. Vulkan forbids resetting a buffer the GPU may
// still be executing, so call ensureIdle first.
std::error_code VulkanPreprocessor::beginCommands() {
  VkCommandBuffer buffer = commands.commandBuffer.get();
  // A missing buffer is turned into an error code without calling Vulkan, so one branch handles
  // both cases.
  VkResult result = buffer ? vkResetCommandBuffer(buffer, 0) : VK_ERROR_INITIALIZATION_FAILED;
  if (result != VK_SUCCESS) {
    GPU_ENC_ERROR("vulkan preprocess: reset command buffer failed, result={}, device_lost={}", static_cast<int>(result),
                  deviceLost(result));
    return failed();
  }
  VkCommandBufferBeginInfo info{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  // The recording is submitted once and made anew for the next round.
  info.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  result = vkBeginCommandBuffer(buffer, &info);
  if (result != VK_SUCCESS) {
    GPU_ENC_ERROR("vulkan preprocess: begin command buffer failed, result={}, device_lost={}", static_cast<int>(result),
                  deviceLost(result));
    return failed();
  }
  return {};
}

std::error_code VulkanPreprocessor::endCommands() {
  VkCommandBuffer buffer = commands.commandBuffer.get();
  const VkResult result = buffer ? vkEndCommandBuffer(buffer) : VK_ERROR_INITIALIZATION_FAILED;
  if (result != VK_SUCCESS) {
    GPU_ENC_ERROR("vulkan preprocess: end command buffer failed, result={}, device_lost={}", static_cast<int>(result),
                  deviceLost(result));
    return failed();
  }
  return {};
}

// Takes the list by value because it adds its own signal. Success means the work is queued, not
// finished. It refuses to run while the previous submission is in flight, since the command buffer
// and fence are shared between rounds.
std::error_code VulkanPreprocessor::submit(GpuSyncList list) {
  if (!texture) {
    GPU_ENC_ERROR("vulkan preprocess: cannot submit frame without a texture");
    return failed();
  }
  if (!texture->timelineSemaphore) {
    GPU_ENC_ERROR("vulkan preprocess: cannot submit frame without a timeline semaphore");
    return failed();
  }
  // The poll gives 0 for idle, 1 for still running and 2 for a failed query; the poll has already
  // logged the last case.
  const int state = pollSubmission();
  if (state == 2) return failed();
  if (state == 1) {
    GPU_ENC_ERROR("vulkan preprocess: cannot submit while the previous submission is still in flight");
    return failed();
  }
  VkFence fence = commands.fence.get();
  // vkResetFences must not be given a fence the queue still uses. If the poll has collected it,
  // pendingFence_ is null and this returns without waiting.
  collectPendingFence();
  VkResult result = (fence && context && context->device) ? vkResetFences(context->device, 1, &fence)
                                                          : VK_ERROR_INITIALIZATION_FAILED;
  if (result != VK_SUCCESS) {
    GPU_ENC_ERROR("vulkan preprocess: reset fence failed, result={}, device_lost={}", static_cast<int>(result),
                  deviceLost(result));
    return failed();
  }
  // With 4 submitted last, this round signals 5. lastSubmittedValue moves on only after the queue
  // accepts the work, so a failed submit does not leave later waits hanging on a value nobody will
  // signal.
  const uint64_t value = lastSubmittedValue + 1;
  list.signals.push_back({texture->timelineSemaphore.get(), value});
  // The submit structures below point into these vectors, so arrays must stay alive and unchanged
  // until the submit call returns.
  SubmitArrays arrays = buildSubmitArrays(list);

  VkTimelineSemaphoreSubmitInfo timeline{VK_STRUCTURE_TYPE_TIMELINE_SEMAPHORE_SUBMIT_INFO};
  timeline.waitSemaphoreValueCount = static_cast<uint32_t>(arrays.waitValues.size());
  timeline.pWaitSemaphoreValues = arrays.waitValues.data();
  timeline.signalSemaphoreValueCount = static_cast<uint32_t>(arrays.signalValues.size());
  timeline.pSignalSemaphoreValues = arrays.signalValues.data();
  VkCommandBuffer buffer = commands.commandBuffer.get();
  VkSubmitInfo info{VK_STRUCTURE_TYPE_SUBMIT_INFO};
  info.pNext = &timeline;
  info.waitSemaphoreCount = static_cast<uint32_t>(arrays.waitSemaphores.size());
  info.pWaitSemaphores = arrays.waitSemaphores.data();
  info.pWaitDstStageMask = arrays.waitStages.data();
  info.commandBufferCount = 1;
  info.pCommandBuffers = &buffer;
  info.signalSemaphoreCount = static_cast<uint32_t>(arrays.signalSemaphores.size());
  info.pSignalSemaphores = arrays.signalSemaphores.data();
  result = context->submit(1, &info, fence);
  if (result != VK_SUCCESS) {
    GPU_ENC_ERROR("vulkan preprocess: queue submit failed, result={}, device_lost={}", static_cast<int>(result),
                  deviceLost(result));
    // The queue did not take the work, so these semaphores are released here instead of being kept
    // for a later poll.
    destroyKeptSemaphores(arrays.ownedWaits);
    return failed();
  }
  lastSubmittedValue = value;
  pendingFence_ = fence;
  destroyKeptSemaphores(keptSemaphores);
  // The GPU still waits on these semaphores after submit returns, so they are kept until the
  // timeline shows that this submission is done. The ones destroyed just above belong to the
  // previous round, which the poll found finished.
  keptSemaphores = std::move(arrays.ownedWaits);
  return {};
}

// Checks without waiting for the timeline and cleans up once the work is done: returning 0 after a
// submission also collects the fence and destroys the kept semaphores. Before the first submission
// it returns 0 without asking Vulkan.
int VulkanPreprocessor::pollSubmission() {
  if (!texture || lastSubmittedValue == 0) return 0;
  uint64_t counter = 0;
  const VkResult result = vkGetSemaphoreCounterValue(context->device, texture->timelineSemaphore.get(), &counter);
  if (result != VK_SUCCESS) {
    GPU_ENC_ERROR("vulkan preprocess: semaphore counter query failed, result={}, device_lost={}",
                  static_cast<int>(result), deviceLost(result));
    return 2;
  }
  // With 5 submitted last, a counter of 4 means still running, and 5 or more means finished.
  if (counter < lastSubmittedValue) return 1;
  collectPendingFence();
  destroyKeptSemaphores(keptSemaphores);
  return 0;
}

// Blocking counterpart of pollSubmission, with the same cleanup on success. On failure or timeout
// nothing is cleaned up, because the GPU may still be using the semaphores and the fence.
std::error_code VulkanPreprocessor::waitForCompletion() {
  if (!texture || lastSubmittedValue == 0) return {};
  VkSemaphore semaphore = texture->timelineSemaphore.get();
  VkSemaphoreWaitInfo info{VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO};
  info.semaphoreCount = 1;
  info.pSemaphores = &semaphore;
  info.pValues = &lastSubmittedValue;
  const VkResult result = vkWaitSemaphores(context->device, &info, kWaitTimeoutNs);
  if (result != VK_SUCCESS) {
    GPU_ENC_ERROR("vulkan preprocess: waiting for GPU completion failed, result={}, timeout_ms={}, device_lost={}",
                  static_cast<int>(result), kWaitTimeoutNs / 1'000'000, deviceLost(result));
    return failed();
  }
  collectPendingFence();
  destroyKeptSemaphores(keptSemaphores);
  return {};
}

// Completion is decided by the timeline value. The fence that went with the
// finished submission is collected (already signalled, so this returns at
// once) so that it may be reset or destroyed.
void VulkanPreprocessor::collectPendingFence() {
  VkFence fence = commands.fence.get();
  // Waits only if the fence noted at submit is the one commands holds now; with another fence, or
  // none pending, the note is just cleared.
  if (fence && pendingFence_ == fence && context && context->device) {
    vkWaitForFences(context->device, 1, &fence, VK_TRUE, kWaitTimeoutNs);
  }
  pendingFence_ = VK_NULL_HANDLE;
}

// Makes the frame ready for reuse: first its own GPU work has to finish, then the consumer has to
// be done reading. Success means that the command buffer can be recorded again.
std::error_code VulkanPreprocessor::ensureIdle() {
  const int state = pollSubmission();
  if (state == 1) {
    // An error code converts to true when it holds an error, so success falls through to the
    // consumer wait.
    if (auto error = waitForCompletion()) return error;
  } else if (state == 2) {
    return failed();
  }
  return consumerRead.waitForConsumer(kWaitTimeoutNs);
}

}  // namespace orvo::streamer
