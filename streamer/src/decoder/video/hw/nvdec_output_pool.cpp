/*
 * Copies decoded CUDA surfaces into Vulkan textures that both APIs can reach, using a fixed set of
 * reusable slots. A slot owns one exportable texture and the CUDA handles imported from it. For a
 * picture, the pool leases the first free slot, copies the planes, signals the slot's timeline
 * semaphore and returns the lease together with the visible size. An atomic state governs reuse:
 * tryLease turns Free into Leased, the end of the lease turns Leased back into Free, and nothing
 * here leads out of Failed. The GPU work needs the slot's CUDA context to be current, which a
 * CudaContextScope takes care of.
 */
#include "decoder/video/hw/nvdec_output_pool.h"

#include <unistd.h>

#include <cstring>

#include "decoder/video/hw/hw_log.h"

namespace orvo::streamer {

// Imports the memory of each plane and then the semaphore, and returns null at the first failure.
// Handles go straight into interop and are nulled when a call fails, so its destructor releases
// exactly what was imported up to that point.
std::unique_ptr<CudaVulkanInterop> CudaVulkanInterop::create(std::shared_ptr<const NvdecRuntime> runtime,
                                                             std::shared_ptr<CudaContext> cudaContext,
                                                             const VulkanTexture& texture) {
  if (!runtime || !runtime->isLoaded()) {
    NVDEC_ERROR("nvdec: cannot import Vulkan resources because the NVDEC runtime is unavailable");
    return nullptr;
  }
  if (!cudaContext || cudaContext->handle == nullptr) {
    NVDEC_ERROR("nvdec: cannot import Vulkan resources without a CUDA context");
    return nullptr;
  }
  // The handle arrays are walked as three entries in release, so a larger plane count would index
  // past them.
  if (texture.planeCount < 1 || texture.planeCount > 3) {
    NVDEC_ERROR("nvdec: cannot import Vulkan texture with plane_count={}", texture.planeCount);
    return nullptr;
  }
  auto interop = std::make_unique<CudaVulkanInterop>();
  // Set before the first import, because release does nothing without both and a partial import
  // would then leak.
  interop->runtime = runtime;
  interop->cudaContext = cudaContext;
  for (uint32_t i = 0; i < texture.planeCount; ++i) {
    const VulkanTexturePlane& plane = texture.planes[i];
    // The exported descriptor belongs to this function until CUDA accepts it, so the exits before
    // that point have to close it.
    int fd = texture.exportMemoryFd(i);
    if (fd < 0) {
      NVDEC_ERROR("nvdec: failed to export Vulkan memory fd for plane {} of {}", i, texture.planeCount);
      return nullptr;
    }
    // Covers one plane at a time. On an early return it is destroyed before interop, whose release
    // then enters the context by itself.
    CudaContextScope scope(*runtime, cudaContext->handle);
    if (scope.enterResult() != cuda::kSuccess) {
      NVDEC_ERROR("nvdec: cannot enter CUDA context to import Vulkan plane {} on device {}: {}", i,
                  cudaContext->pciBusId, scope.enterResult());
      ::close(fd);
      return nullptr;
    }
    cuda::CUDA_EXTERNAL_MEMORY_HANDLE_DESC memoryDesc;
    // The descriptor has union and reserved members that are not set below, and stack garbage in
    // them would reach the driver.
    std::memset(&memoryDesc, 0, sizeof(memoryDesc));
    memoryDesc.type = cuda::kExternalMemoryHandleOpaqueFd;
    memoryDesc.handle.fd = fd;
    // The size of the whole allocation, which Vulkan's alignment can make larger than width x
    // height x bytes per pixel.
    memoryDesc.size = plane.allocationSize;
    // Declares a dedicated Vulkan allocation; this has to agree with how the texture's memory was
    // allocated.
    memoryDesc.flags = cuda::kExternalMemoryDedicated;
    cuda::CUresult result = runtime->cuImportExternalMemory(&interop->memories[i], &memoryDesc);
    if (result != cuda::kSuccess) {
      interop->memories[i] = nullptr;
      NVDEC_ERROR("nvdec: cuImportExternalMemory failed for plane {} size={}: {}", i, plane.allocationSize, result);
      ::close(fd);
      return nullptr;
    }
    // After a successful import CUDA owns fd, so the failure paths below do not close it. A second
    // close could hit an unrelated descriptor that has since been given the same number.
    cuda::CUDA_EXTERNAL_MEMORY_MIPMAPPED_ARRAY_DESC arrayDesc;
    std::memset(&arrayDesc, 0, sizeof(arrayDesc));
    arrayDesc.arrayDesc.Width = plane.width;
    arrayDesc.arrayDesc.Height = plane.height;
    // Pixels are described as 8-bit channels, one per byte: a plane with 1 byte per pixel has one
    // channel and an interleaved chroma plane with 2 bytes has two. copyFrom computes its row
    // length from the same count.
    arrayDesc.arrayDesc.Format = cuda::kArrayFormatUnsignedInt8;
    arrayDesc.arrayDesc.NumChannels = plane.bytesPerPixel;
    arrayDesc.arrayDesc.Flags = cuda::kArray3dColorAttachment;
    arrayDesc.numLevels = 1;
    result = runtime->cuExternalMemoryGetMappedMipmappedArray(&interop->mipmappedArrays[i], interop->memories[i],
                                                              &arrayDesc);
    if (result != cuda::kSuccess) {
      interop->mipmappedArrays[i] = nullptr;
      NVDEC_ERROR("nvdec: cuExternalMemoryGetMappedMipmappedArray failed for plane {} extent={}x{} channels={}: {}", i,
                  plane.width, plane.height, plane.bytesPerPixel, result);
      return nullptr;
    }
    result = runtime->cuMipmappedArrayGetLevel(&interop->levels[i], interop->mipmappedArrays[i], 0);
    if (result != cuda::kSuccess) {
      interop->levels[i] = nullptr;
      NVDEC_ERROR("nvdec: cuMipmappedArrayGetLevel failed for plane {}: {}", i, result);
      return nullptr;
    }
  }
  int semaphoreFd = texture.exportTimelineSemaphoreFd();
  if (semaphoreFd < 0) {
    NVDEC_ERROR("nvdec: failed to export Vulkan timeline semaphore fd on device {}", cudaContext->pciBusId);
    return nullptr;
  }
  const bool imported = interop->importTimelineSemaphore(semaphoreFd);
  if (semaphoreFd >= 0) ::close(semaphoreFd);
  return imported ? std::move(interop) : nullptr;
}

// Reports through fd who owns the descriptor. On success CUDA has taken it and fd becomes -1; on
// failure fd is unchanged and the caller closes it.
bool CudaVulkanInterop::importTimelineSemaphore(int& fd) {
  if (fd < 0) {
    NVDEC_ERROR("nvdec: cannot import an invalid Vulkan timeline semaphore fd");
    return false;
  }
  CudaContextScope scope(*runtime, cudaContext->handle);
  if (scope.enterResult() != cuda::kSuccess) {
    NVDEC_ERROR("nvdec: cannot enter CUDA context to import Vulkan timeline semaphore on device {}: {}",
                cudaContext->pciBusId, scope.enterResult());
    return false;
  }
  cuda::CUDA_EXTERNAL_SEMAPHORE_HANDLE_DESC desc;
  std::memset(&desc, 0, sizeof(desc));
  // The timeline type lets one semaphore be signaled with a rising value for each copy, where a
  // binary one only knows signaled and unsignaled.
  desc.type = cuda::kExternalSemaphoreHandleTimelineFd;
  desc.handle.fd = fd;
  cuda::CUresult result = runtime->cuImportExternalSemaphore(&semaphore, &desc);
  if (result != cuda::kSuccess) {
    semaphore = nullptr;
    NVDEC_ERROR("nvdec: cuImportExternalSemaphore failed for Vulkan timeline semaphore: {}", result);
    return false;
  }
  fd = -1;
  return true;
}

// Destroys what was imported and nulls each handle, so a repeated call finds nothing left to do. A
// failed destroy is logged and the loop goes on, so one bad handle does not keep the others alive.
void CudaVulkanInterop::release() {
  if (!runtime || !cudaContext) return;
  CudaContextScope scope(*runtime, cudaContext->handle);
  if (scope.enterResult() != cuda::kSuccess) {
    NVDEC_ERROR("nvdec: cannot enter CUDA context to release imported Vulkan resources on device {}: {}",
                cudaContext->pciBusId, scope.enterResult());
    return;
  }
  for (size_t i = 0; i < 3; ++i) {
    // The array is a view onto the imported memory, so it goes before the memory does.
    if (mipmappedArrays[i] != nullptr) {
      cuda::CUresult result = runtime->cuMipmappedArrayDestroy(mipmappedArrays[i]);
      if (result != cuda::kSuccess) NVDEC_ERROR("nvdec: cuMipmappedArrayDestroy failed for plane {}: {}", i, result);
    }
    mipmappedArrays[i] = nullptr;
    levels[i] = nullptr;  // owned by its mipmapped array
    if (memories[i] != nullptr) {
      cuda::CUresult result = runtime->cuDestroyExternalMemory(memories[i]);
      if (result != cuda::kSuccess) NVDEC_ERROR("nvdec: cuDestroyExternalMemory failed for plane {}: {}", i, result);
    }
    memories[i] = nullptr;
  }
  if (semaphore != nullptr) {
    cuda::CUresult result = runtime->cuDestroyExternalSemaphore(semaphore);
    if (result != cuda::kSuccess)
      NVDEC_ERROR("nvdec: cuDestroyExternalSemaphore failed for Vulkan timeline: {}", result);
  }
  semaphore = nullptr;
}

// release needs the runtime and the context, so both references are dropped only after it has run.
CudaVulkanInterop::~CudaVulkanInterop() {
  release();
  cudaContext.reset();
  runtime.reset();
}

// The resets fix the teardown order whatever the order of the members: CUDA's imports go before
// the texture whose memory they refer to, then the context, then the runtime that holds the
// driver's functions.
NvdecOutputSlot::~NvdecOutputSlot() {
  interop.reset();
  texture.reset();
  cudaContext.reset();
  runtime.reset();
}

// initialize sets these members together as its last step, so this is false for a slot whose
// initialize has not run or has failed.
bool NvdecOutputSlot::complete() const {
  return runtime && cudaContext && cudaContext->handle != nullptr && texture && interop;
}

// Builds the texture and the interop in locals and stores them only after every step has passed,
// so a failed call leaves the slot empty. The timeline semaphore has to exist before
// CudaVulkanInterop::create, which exports it.
bool NvdecOutputSlot::initialize(std::shared_ptr<const NvdecRuntime> newRuntime,
                                 std::shared_ptr<CudaContext> newCudaContext,
                                 std::shared_ptr<VulkanContext> vulkanContext, uint32_t width, uint32_t height,
                                 VulkanPixelFormat format) {
  // A second setup would replace a texture that an outstanding lease may still be using.
  if (runtime || cudaContext || texture || interop) {
    NVDEC_ERROR("nvdec: cannot initialize a Vulkan slot more than once");
    return false;
  }
  if (!newRuntime || !newRuntime->isLoaded()) {
    NVDEC_ERROR("nvdec: cannot initialize Vulkan slot because the NVDEC runtime is unavailable");
    return false;
  }
  if (!newCudaContext || newCudaContext->handle == nullptr) {
    NVDEC_ERROR("nvdec: cannot initialize Vulkan slot without a CUDA context");
    return false;
  }
  if (!vulkanContext) {
    NVDEC_ERROR("nvdec: cannot initialize Vulkan slot without a Vulkan context");
    return false;
  }
  const std::string& device = newCudaContext->pciBusId;
  if (std::memcmp(newCudaContext->deviceUuid.data(), vulkanContext->deviceUuid.data(), 16) != 0) {
    NVDEC_ERROR("nvdec: CUDA/Vulkan UUID mismatch while creating output slot on device {}", device);
    return false;
  }
  if (!vulkanContext->hasExternalMemoryFd) {
    NVDEC_ERROR("nvdec: Vulkan external-memory fd export is unavailable on device {}", device);
    return false;
  }
  if (!vulkanContext->hasExternalSemaphoreFd) {
    NVDEC_ERROR("nvdec: Vulkan external-semaphore fd export is unavailable on device {}", device);
    return false;
  }
  const auto formatNumber = static_cast<uint32_t>(format);
  if (width == 0 || height == 0) {
    NVDEC_ERROR("nvdec: cannot initialize a zero-sized Vulkan slot {}x{} format={}", width, height, formatNumber);
    return false;
  }
  auto newTexture = std::make_shared<VulkanTexture>(vulkanContext);
  if (!newTexture->create(width, height, format, TextureAllocation::ExportableOpaqueFd, 0)) {
    NVDEC_ERROR("nvdec: failed to allocate exportable Vulkan texture {}x{} format={} on device {}", width, height,
                formatNumber, device);
    return false;
  }
  if (newTexture->planeCount < 1 || newTexture->planeCount > 3) {
    NVDEC_ERROR("nvdec: Vulkan texture has unsupported plane count {} for format={}", newTexture->planeCount,
                formatNumber);
    return false;
  }
  if (!newTexture->prepareExternalLayout()) {
    NVDEC_ERROR("nvdec: failed to prepare external-writer layout for Vulkan texture {}x{} format={}", width, height,
                formatNumber);
    return false;
  }
  if (!newTexture->ensureTimelineSemaphore(true)) {
    NVDEC_ERROR("nvdec: failed to create exportable Vulkan timeline semaphore on device {}", device);
    return false;
  }
  auto newInterop = CudaVulkanInterop::create(newRuntime, newCudaContext, *newTexture);
  if (!newInterop) return false;
  runtime = std::move(newRuntime);
  cudaContext = std::move(newCudaContext);
  texture = std::move(newTexture);
  interop = std::move(newInterop);
  return true;
}

// The atomic exchange lets one caller win, so two leases on the same slot cannot exist at once. A
// slot that is in use or failed gives null without a log line, because the pool simply moves on to
// the next one.
std::shared_ptr<NvdecSlotLease> NvdecOutputSlot::tryLease(const std::shared_ptr<NvdecOutputSlot>& slot) {
  if (!slot) {
    NVDEC_ERROR("nvdec: cannot acquire a null Vulkan output slot");
    return nullptr;
  }
  NvdecSlotState expected = NvdecSlotState::Free;
  if (!slot->state.compare_exchange_strong(expected, NvdecSlotState::Leased)) return nullptr;
  return std::make_shared<NvdecSlotLease>(slot);
}

// Decides whether a slot can be used again after a failed CUDA call. If the wait succeeds, no
// queued copy is still writing to the texture, and code 3 lets the slot return to Free with its
// lease. If the wait fails as well, writes may still be under way, so the slot is retired and the
// code is 4.
NvdecOutputSlot::CopyOutcome NvdecOutputSlot::recoverAfterCudaFailure(cuda::CUstream stream, const char* callName) {
  cuda::CUresult result = runtime->cuStreamSynchronize(stream);
  if (result == cuda::kSuccess) return {3, 0};
  NVDEC_ERROR("nvdec: CUDA stream synchronization after {} failure also failed; disabling slot: {}", callName, result);
  state.store(NvdecSlotState::Failed);
  return {4, 0};
}

// Needs a leased slot. Code 0 comes with the signaled timeline value, 2 means that slot, frame and
// call do not fit together, 3 is a failure that leaves the slot usable, and 4 means the slot has
// been disabled. copyFrame picks its next step from this code.
NvdecOutputSlot::CopyOutcome NvdecOutputSlot::copyFrom(const NvdecMappedFrame& frame) {
  if (state.load() != NvdecSlotState::Leased) {
    NVDEC_ERROR("nvdec: attempted to copy into a Vulkan slot without acquiring its lease");
    return {2, 0};
  }
  if (!complete()) {
    NVDEC_ERROR("nvdec: Vulkan slot is incomplete runtime={} context={} texture={} cuda_resources={}",
                runtime != nullptr, cudaContext && cudaContext->handle != nullptr, texture != nullptr,
                interop != nullptr);
    return {2, 0};
  }
  const DecoderGeneration* generation = frame.generation.get();
  // Compares the context objects, not the devices: a mapped device pointer belongs to the context
  // it was mapped in, so a second context on the same GPU does not qualify.
  if (generation == nullptr || generation->context.get() != cudaContext.get()) {
    NVDEC_ERROR("nvdec: mapped frame CUDA context does not match Vulkan slot device {}", cudaContext->pciBusId);
    return {2, 0};
  }
  const NvdecOutputFormat& format = generation->outputFormat;
  // The copy extents below come from the texture, so a different frame size would read past the
  // visible picture or leave old pixels at the edges.
  if (format.visibleWidth != texture->planes[0].width || format.visibleHeight != texture->planes[0].height) {
    NVDEC_ERROR("nvdec: mapped frame size {}x{} does not match Vulkan slot {}x{}", format.visibleWidth,
                format.visibleHeight, texture->planes[0].width, texture->planes[0].height);
    return {2, 0};
  }
  CudaContextScope scope(*runtime, cudaContext->handle);
  if (scope.enterResult() != cuda::kSuccess) {
    NVDEC_ERROR("nvdec: cannot enter CUDA context to copy into Vulkan slot on device {}: {}", cudaContext->pciBusId,
                scope.enterResult());
    return {3, 0};
  }
  cuda::CUstream stream = generation->copyStream;
  if (stream == nullptr) {
    NVDEC_ERROR("nvdec: mapped frame has no CUDA copy stream");
    return {2, 0};
  }
  // Planes follow each other in the mapped surface, and each step covers the aligned rows, not
  // just the visible ones. With a pitch of 2048 and 1088 aligned rows the stride is 2228224 bytes,
  // so the second plane starts there and the third plane of a 4:4:4 surface at 4456448. The cast
  // makes the product 64 bits wide.
  const uint64_t planeStride = static_cast<uint64_t>(format.alignedHeight) * frame.pitch;
  for (uint32_t p = 0; p < texture->planeCount; ++p) {
    const VulkanTexturePlane& plane = texture->planes[p];
    uint64_t offset = 0;
    if (p == 1) offset = planeStride;
    // Reached only by textures with three planes.
    if (p == 2) offset = format.surfaceFormat != 0 ? planeStride * 2 : planeStride;
    cuda::CUDA_MEMCPY2D copy;
    std::memset(&copy, 0, sizeof(copy));
    copy.srcMemoryType = cuda::kMemoryTypeDevice;
    copy.srcDevice = frame.devicePointer + offset;
    copy.srcPitch = frame.pitch;
    copy.dstMemoryType = cuda::kMemoryTypeArray;
    copy.dstArray = interop->levels[p];
    // A row length in bytes, not pixels. For 1920x1080 NV12 the luma rows are 1920 x 1 and the
    // chroma rows 960 x 2, both 1920 bytes, while the chroma plane has only 540 rows.
    copy.WidthInBytes = static_cast<size_t>(plane.width) * plane.bytesPerPixel;
    copy.Height = plane.height;
    cuda::CUresult result = runtime->cuMemcpy2DAsync(&copy, stream);
    if (result != cuda::kSuccess) {
      NVDEC_ERROR("nvdec: CUDA copy to Vulkan plane {} failed offset={} pitch={} extent={}x{} bytes_per_pixel={}: {}",
                  p, offset, frame.pitch, copy.WidthInBytes, plane.height, plane.bytesPerPixel, result);
      // Copies of earlier planes may already be queued on the stream, so the slot cannot be given
      // back without waiting for them.
      return recoverAfterCudaFailure(stream, "cuMemcpy2DAsync");
    }
  }
  // Raised before the signal and not taken back when it fails, since a timeline semaphore accepts
  // only rising values. If signaling 5 fails, the next copy uses 6.
  ++timelineValue;
  cuda::CUDA_EXTERNAL_SEMAPHORE_SIGNAL_PARAMS signal;
  std::memset(&signal, 0, sizeof(signal));
  signal.params.fence.value = timelineValue;
  // The entry point may be null in the loaded runtime, and that takes the same path as a failed
  // signal.
  cuda::CUresult result = runtime->cuSignalExternalSemaphoresAsync != nullptr
                              ? runtime->cuSignalExternalSemaphoresAsync(&interop->semaphore, &signal, 1, stream)
                              : cuda::kErrorNotSupported;
  if (result != cuda::kSuccess) {
    NVDEC_ERROR("nvdec: CUDA signal for Vulkan slot timeline value {} failed: {}", timelineValue, result);
    return recoverAfterCudaFailure(stream, "cuSignalExternalSemaphoresAsync");
  }
  // Blocks until the copies and the signal are done, so the source surface is no longer being read
  // when this returns.
  result = runtime->cuStreamSynchronize(stream);
  if (result != cuda::kSuccess) {
    NVDEC_ERROR("nvdec: CUDA copy stream synchronization failed after signaling value {}, disabling slot: {}",
                timelineValue, result);
    // Without a completed wait there is no telling whether the GPU still writes to the texture, so
    // the slot must not be leased again.
    state.store(NvdecSlotState::Failed);
    return {4, 0};
  }
  return {0, timelineValue};
}

// Uses an exchange instead of a plain store: a slot that was marked Failed during the copy has to
// stay Failed when its lease ends.
NvdecSlotLease::~NvdecSlotLease() {
  if (slot_) {
    NvdecSlotState expected = NvdecSlotState::Leased;
    slot_->state.compare_exchange_strong(expected, NvdecSlotState::Free);
  }
}

std::shared_ptr<VulkanTexture> NvdecSlotLease::texture() const { return slot_ ? slot_->texture : nullptr; }

// A wait value of 0 stands for no finished copy and yields a null semaphore, so the consumer has
// nothing to wait on. The semaphore belongs to the slot's texture, so keep the lease while using
// it.
std::pair<VkSemaphore, uint64_t> NvdecSlotLease::readySemaphore() const {
  if (!slot_ || producerWaitValue == 0 || !slot_->texture ||
      slot_->texture->timelineSemaphore.get() == VK_NULL_HANDLE) {
    return {VK_NULL_HANDLE, 0};
  }
  return {slot_->texture->timelineSemaphore.get(), producerWaitValue};
}

// All slots or none: when one slot fails, the pool is dropped and the slots built before it are
// released with it.
std::shared_ptr<NvdecOutputPool> NvdecOutputPool::create(std::shared_ptr<const NvdecRuntime> runtime,
                                                         std::shared_ptr<CudaContext> cudaContext,
                                                         std::shared_ptr<VulkanContext> vulkanContext, uint32_t width,
                                                         uint32_t height, VulkanPixelFormat format) {
  auto pool = std::make_shared<NvdecOutputPool>();
  pool->slots.reserve(kSlotCount);
  for (size_t i = 0; i < kSlotCount; ++i) {
    auto slot = std::make_shared<NvdecOutputSlot>();
    if (!slot->initialize(runtime, cudaContext, vulkanContext, width, height, format)) {
      NVDEC_ERROR("nvdec: failed to initialize Vulkan output slot {}/{} for {}x{} format={} device={}", i, kSlotCount,
                  width, height, static_cast<uint32_t>(format), cudaContext ? cudaContext->pciBusId : std::string());
      return nullptr;
    }
    pool->slots.push_back(std::move(slot));
  }
  return pool;
}

// Visits each slot at most once, in index order. A lease that does not end up in the result dies
// with its loop iteration, which frees the slot again unless the copy has disabled it.
NvdecPoolCopyResult NvdecOutputPool::copyFrame(const std::shared_ptr<NvdecOutputPool>& pool,
                                               const NvdecMappedFrame& frame) {
  NvdecPoolCopyResult result;
  if (!pool) return result;
  bool copyFailed = false;
  for (size_t i = 0; i < pool->slots.size(); ++i) {
    std::shared_ptr<NvdecSlotLease> lease = NvdecOutputSlot::tryLease(pool->slots[i]);
    if (!lease) continue;
    if (!lease->slot() || lease->producerWaitValue != 0) {
      NVDEC_ERROR("nvdec: invalid Vulkan slot lease copy slot={} already_copied={} producer_wait_value={}",
                  lease->slot() != nullptr, lease->producerWaitValue != 0, lease->producerWaitValue);
      NVDEC_ERROR("nvdec: invalid mapped frame while copying into slot {}", i);
      result.status = NvdecPoolCopyStatus::InvalidFrame;
      return result;
    }
    NvdecOutputSlot::CopyOutcome outcome = lease->slot()->copyFrom(frame);
    switch (outcome.code) {
      case 0:
        // Has to be stored before the lease moves into the output below, because the local pointer
        // is null after that.
        lease->producerWaitValue = outcome.value;
        result.status = NvdecPoolCopyStatus::Copied;
        result.output = NvdecVulkanOutput{std::move(lease), frame.generation->outputFormat.visibleWidth,
                                          frame.generation->outputFormat.visibleHeight};
        return result;
      // Taken as a mismatch that another slot would not cure, so the search ends here.
      case 2:
        NVDEC_ERROR("nvdec: invalid mapped frame while copying into slot {}", i);
        result.status = NvdecPoolCopyStatus::InvalidFrame;
        return result;
      case 3:
        NVDEC_ERROR("nvdec: Vulkan output copy failed in slot {}, trying another slot", i);
        copyFailed = true;
        break;
      default:
        NVDEC_ERROR("nvdec: Vulkan output slot {} failed permanently, trying another slot", i);
        break;
    }
  }
  // Starts as false for an empty pool, which therefore reports NoFreeSlot.
  bool allFailed = !pool->slots.empty();
  for (const auto& slot : pool->slots) {
    if (slot->state.load() != NvdecSlotState::Failed) allFailed = false;
  }
  if (allFailed) {
    NVDEC_ERROR("nvdec: all {} Vulkan output slots have failed", pool->slots.size());
    result.status = NvdecPoolCopyStatus::AllSlotsFailed;
  } else {
    // One slot that is merely leased is enough to land here, since it can become free later.
    // CopyFailed tells the caller that a slot was available but the copy into it went wrong.
    result.status = copyFailed ? NvdecPoolCopyStatus::CopyFailed : NvdecPoolCopyStatus::NoFreeSlot;
  }
  return result;
}

}  // namespace orvo::streamer
