/*
 * Copies the changed parts of Vulkan textures into the encoder's NV12 buffer on the CUDA stream.
 * For each frame, prepareCopy checks the device and collects the region, recordCopy imports the
 * texture or finds it in the cache and queues wait, copies and signal, and submitCopy waits if
 * needed and then clears the pending region. Device, context and import problems return the
 * software-fallback error, while failures of stream work return the encode-failed error. A failed
 * copy or signal also takes back the consumer ticket, so the producer is not left waiting for it.
 */
#include "encoder/video/nvenc/cuda_external_frame.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "base/streamer_error.h"
#include "encoder/video/encoder_log.h"
#include "gpu/vaapi/drm_render_node.h"
#include "gpu/vulkan/vulkan_capture_frame.h"
#include "gpu/vulkan/vulkan_context.h"

namespace orvo::streamer::nvenc {
namespace {

// Both the reserved capacity and the limit at which cachedImport empties the cache.
constexpr size_t kImportCacheSize = 2;

std::error_code engineError(StreamerError error) { return make_error_code(error); }

// Setting fd to -1 makes a second call do nothing, so a descriptor number the process has since
// reused is not closed by mistake.
void closeDescriptor(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Imports a timeline semaphore descriptor; on success the descriptor is
// taken (set to -1). `consumer` selects the consumer-completion lines.
cuda::CUexternalSemaphore importSemaphore(const CudaRuntime& runtime, const CudaDeviceContext& context, int& fd,
                                          bool consumer) {
  if (fd < 0) {
    ENC_ERROR("nvenc: cannot import an invalid Vulkan timeline semaphore fd");
    return nullptr;
  }
  CudaContextScope scope(runtime, context.context);
  if (scope.result() != cuda::kSuccess) {
    if (consumer) {
      ENC_ERROR("nvenc: cannot enter CUDA context to import consumer-completion semaphore on device {}: {}",
                context.pciBusId, scope.result());
    } else {
      ENC_ERROR("nvenc: cannot enter CUDA context to import Vulkan timeline semaphore on device {}: {}",
                context.pciBusId, scope.result());
    }
    return nullptr;
  }
  cuda::CUDA_EXTERNAL_SEMAPHORE_HANDLE_DESC desc{};
  desc.type = cuda::kExternalSemaphoreHandleTimelineFd;
  desc.handle.fd = fd;
  cuda::CUexternalSemaphore semaphore = nullptr;
  const cuda::CUresult result = runtime.cuImportExternalSemaphore(&semaphore, &desc);
  scope.leave();
  if (result != cuda::kSuccess) {
    if (consumer) {
      ENC_ERROR("nvenc: cuImportExternalSemaphore failed for consumer-completion timeline: {}", result);
    } else {
      ENC_ERROR("nvenc: cuImportExternalSemaphore failed for Vulkan timeline semaphore: {}", result);
    }
    return nullptr;
  }
  // Clearing the caller's variable turns its later closeDescriptor into a no-op. On the failure
  // paths above fd keeps its value, and the caller still has to close it.
  fd = -1;
  return semaphore;
}

// Imports one plane's memory and maps its level-0 array. False after one
// error line; whatever was created stays in `plane` for release().
bool importPlane(const CudaRuntime& runtime, const CudaDeviceContext& context, const ExportableTexture& texture,
                 uint32_t index, ImportedVulkanResources::Plane& plane) {
  const ExportableTexture::Plane& shape = texture.planes[index];
  // A missing export function is treated like a failed export.
  int fd = texture.exportMemoryFd ? texture.exportMemoryFd(index) : -1;
  if (fd < 0) {
    ENC_ERROR("nvenc: failed to export Vulkan memory fd for plane {} of {}", index, texture.planeCount);
    return false;
  }
  CudaContextScope scope(runtime, context.context);
  if (scope.result() != cuda::kSuccess) {
    ENC_ERROR("nvenc: cannot enter CUDA context to import Vulkan plane {} on device {}: {}", index, context.pciBusId,
              scope.result());
    closeDescriptor(fd);
    return false;
  }
  cuda::CUDA_EXTERNAL_MEMORY_HANDLE_DESC memoryDesc{};
  memoryDesc.type = cuda::kExternalMemoryHandleOpaqueFd;
  memoryDesc.handle.fd = fd;
  memoryDesc.size = shape.allocationSize;
  memoryDesc.flags = cuda::kExternalMemoryDedicated;
  cuda::CUresult result = runtime.cuImportExternalMemory(&plane.memory, &memoryDesc);
  if (result != cuda::kSuccess) {
    // A failed call must not leave a handle behind, because release() destroys whatever is not
    // null. The two later failure paths do the same with their own handles.
    plane.memory = nullptr;
    ENC_ERROR("nvenc: cuImportExternalMemory failed for plane {} size={}: {}", index, shape.allocationSize, result);
    closeDescriptor(fd);
    return false;
  }
  fd = -1;  // CUDA owns it now

  cuda::CUDA_EXTERNAL_MEMORY_MIPMAPPED_ARRAY_DESC arrayDesc{};
  arrayDesc.offset = 0;
  // The extent is in texels, not bytes. For a 1920x1080 NV12 frame, plane 0 is 1920x1080 with 1
  // channel and plane 1 is 960x540 with 2 channels, so both have rows of 1920 bytes.
  arrayDesc.arrayDesc.Width = shape.width;
  arrayDesc.arrayDesc.Height = shape.height;
  arrayDesc.arrayDesc.Depth = 0;
  arrayDesc.arrayDesc.Format = cuda::kArrayFormatUnsignedInt8;
  arrayDesc.arrayDesc.NumChannels = shape.channels;
  arrayDesc.arrayDesc.Flags = 0;
  arrayDesc.numLevels = 1;
  result = runtime.cuExternalMemoryGetMappedMipmappedArray(&plane.mipmappedArray, plane.memory, &arrayDesc);
  if (result != cuda::kSuccess) {
    plane.mipmappedArray = nullptr;
    ENC_ERROR("nvenc: cuExternalMemoryGetMappedMipmappedArray failed for plane {} extent={}x{} channels={}: {}", index,
              shape.width, shape.height, shape.channels, result);
    return false;
  }
  // Level 0 is a view into the mipmapped array with no lifetime of its own, so release() only
  // forgets it and destroys the array.
  result = runtime.cuMipmappedArrayGetLevel(&plane.level0, plane.mipmappedArray, 0);
  if (result != cuda::kSuccess) {
    plane.level0 = nullptr;
    ENC_ERROR("nvenc: cuMipmappedArrayGetLevel failed for plane {}: {}", index, result);
    return false;
  }
  return true;
}

}  // namespace

// --- ImportedVulkanResources ---------------------------------------------

ImportedVulkanResources::~ImportedVulkanResources() {
  // Must come first, since release() needs the context and runtime that the next two lines drop.
  release();
  context.reset();
  runtime.reset();
}

// Also cleans up after a partial import, so each handle is tested on its own. A failed destroy is
// logged and the handle is nulled anyway: the remaining objects still get their turn, and a second
// call finds nothing left to do.
void ImportedVulkanResources::release() {
  bool holdsObjects = timelineSemaphore != nullptr || consumerSemaphore != nullptr;
  for (const Plane& plane : planes) holdsObjects = holdsObjects || plane.memory != nullptr || plane.mipmappedArray;
  // With nothing to destroy, the context is not entered at all.
  if (!holdsObjects || !runtime || !context) return;
  CudaContextScope scope(*runtime, context->context);
  if (scope.result() != cuda::kSuccess) {
    ENC_ERROR("nvenc: cannot enter CUDA context to release imported Vulkan resources on device {}: {}",
              context->pciBusId, scope.result());
    return;  // leaked: never destroyed outside their context
  }
  for (size_t i = 0; i < planes.size(); ++i) {
    Plane& plane = planes[i];
    // The array is mapped from the plane's memory, so it has to go before that memory.
    if (plane.mipmappedArray != nullptr) {
      if (cuda::CUresult r = runtime->cuMipmappedArrayDestroy(plane.mipmappedArray)) {
        ENC_ERROR("nvenc: cuMipmappedArrayDestroy failed for plane {}: {}", i, r);
      }
      plane.mipmappedArray = nullptr;
    }
    plane.level0 = nullptr;
    if (plane.memory != nullptr) {
      if (cuda::CUresult r = runtime->cuDestroyExternalMemory(plane.memory)) {
        ENC_ERROR("nvenc: cuDestroyExternalMemory failed for plane {}: {}", i, r);
      }
      plane.memory = nullptr;
    }
  }
  if (timelineSemaphore != nullptr) {
    if (cuda::CUresult r = runtime->cuDestroyExternalSemaphore(timelineSemaphore)) {
      ENC_ERROR("nvenc: cuDestroyExternalSemaphore failed for Vulkan timeline: {}", r);
    }
    timelineSemaphore = nullptr;
  }
  if (consumerSemaphore != nullptr) {
    if (cuda::CUresult r = runtime->cuDestroyExternalSemaphore(consumerSemaphore)) {
      ENC_ERROR("nvenc: cuDestroyExternalSemaphore failed for consumer-completion timeline: {}", r);
    }
    consumerSemaphore = nullptr;
  }
  scope.leave();
}

// --- import ----------------------------------------------------------------

ExportableTexture exportableTextureOf(const VulkanTexture& texture) {
  ExportableTexture exportable;
  // Copied without clamping, so a count of 4 still reaches importVulkanTexture and is refused
  // there. Only the loop is limited to the three slots of the array.
  exportable.planeCount = texture.planeCount;
  for (uint32_t i = 0; i < std::min<uint32_t>(texture.planeCount, 3); ++i) {
    const VulkanTexturePlane& plane = texture.planes[i];
    exportable.planes[i] = {plane.width, plane.height, plane.bytesPerPixel, plane.allocationSize};
  }
  exportable.exportMemoryFd = [&texture](uint32_t plane) { return texture.exportMemoryFd(plane); };
  exportable.exportTimelineSemaphoreFd = [&texture] { return texture.exportTimelineSemaphoreFd(); };
  return exportable;
}

std::unique_ptr<ImportedVulkanResources> importVulkanTexture(std::shared_ptr<const CudaRuntime> runtime,
                                                             std::shared_ptr<CudaDeviceContext> context,
                                                             const ExportableTexture& texture, int& consumerFd) {
  if (!runtime || !runtime->isLoaded()) {
    ENC_ERROR("nvenc: cannot import Vulkan resources because the CUDA runtime is unavailable");
    return nullptr;
  }
  if (!context || context->context == nullptr) {
    ENC_ERROR("nvenc: cannot import Vulkan resources without a CUDA context");
    return nullptr;
  }
  if (texture.planeCount < 1 || texture.planeCount > 3) {
    ENC_ERROR("nvenc: cannot import Vulkan texture with plane_count={}", texture.planeCount);
    return nullptr;
  }
  auto resources = std::make_unique<ImportedVulkanResources>(runtime, context);
  for (uint32_t i = 0; i < texture.planeCount; ++i) {
    // Returning here destroys `resources`, whose destructor releases the planes imported so far.
    // The later null returns rely on the same cleanup.
    if (!importPlane(*runtime, *context, texture, i, resources->planes[i])) return nullptr;
  }

  int timelineFd = texture.exportTimelineSemaphoreFd ? texture.exportTimelineSemaphoreFd() : -1;
  if (timelineFd < 0) {
    ENC_ERROR("nvenc: failed to export Vulkan timeline semaphore fd on device {}", context->pciBusId);
    return nullptr;
  }
  resources->timelineSemaphore = importSemaphore(*runtime, *context, timelineFd, /*consumer=*/false);
  if (resources->timelineSemaphore == nullptr) {
    // A failed import leaves the descriptor open, and it belongs to this function.
    closeDescriptor(timelineFd);
    return nullptr;
  }

  // The consumer semaphore is optional: if its import fails, the texture stays usable and
  // recordCopy makes the host wait instead. The descriptor then stays valid for the caller to
  // close.
  if (consumerFd >= 0) {
    resources->consumerSemaphore = importSemaphore(*runtime, *context, consumerFd, /*consumer=*/true);
    if (resources->consumerSemaphore == nullptr) {
      ENC_WARN("nvenc: consumer-completion timeline import failed on device {}, hop2 falls back to host sync",
               context->pciBusId);
    }
  }
  return resources;
}

// --- CudaExternalFrame -----------------------------------------------------

std::unique_ptr<CudaExternalFrame> CudaExternalFrame::create(std::shared_ptr<const CudaRuntime> runtime,
                                                             std::shared_ptr<CudaDeviceContext> context,
                                                             cuda::CUstream stream, cuda::CUdeviceptr inputBuffer,
                                                             size_t pitch, uint32_t width, uint32_t height,
                                                             bool streamOrdered) {
  const bool runtimeLoaded = runtime && runtime->isLoaded();
  const bool hasContext = context && context->context != nullptr;
  // NV12 chroma has half the luma size in both directions, hence the even width and height. The
  // upper limits keep the casts to int32_t below from overflowing.
  const bool sizeValid =
      width > 0 && height > 0 && width % 2 == 0 && height % 2 == 0 && width <= INT32_MAX && height <= INT32_MAX;
  if (!runtimeLoaded || !hasContext || stream == nullptr || inputBuffer == 0 || pitch == 0 || !sizeValid) {
    ENC_ERROR(
        "nvenc: cannot create CUDA external frame, runtime_loaded={}, context={}, stream={}, input_buffer=0x{:x}, "
        "pitch={}, size={}x{}",
        runtimeLoaded, hasContext, stream != nullptr, inputBuffer, pitch, width, height);
    return nullptr;
  }
  std::unique_ptr<CudaExternalFrame> frame(
      new CudaExternalFrame(static_cast<int32_t>(width), static_cast<int32_t>(height)));
  // Nothing has been copied yet, so the first frame must fill the whole buffer whatever changes
  // the source reports. For 1920x1080 this adds the rectangle 0,0 to 1920,1080.
  frame->pendingRegion().addRect(IntRect{0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)});
  // Reads the context, so it has to stay ahead of the move two lines down.
  frame->adapterId_ = parsePciAddress(context->pciBusId);
  frame->cuda = std::move(runtime);
  frame->cudaContext = std::move(context);
  frame->stream = stream;
  frame->inputBuffer = inputBuffer;
  frame->pitch = pitch;
  frame->streamOrdered = streamOrdered;
  frame->importCache.reserve(kImportCacheSize);
  return frame;
}

CudaExternalFrame::~CudaExternalFrame() {
  importCache.clear();  // resources first, then the texture references, in list order
  cudaContext.reset();
  cuda.reset();
}

std::error_code CudaExternalFrame::prepareCopy(VulkanCaptureFrame& source, CopyRequest& request) {
  // Vulkan memory can be imported only on the same physical device, which the UUIDs identify.
  // Sizes are compared first because std::equal reads as many bytes from the second range as the
  // first one has.
  if (source.context && source.context->deviceUuid.size() == cudaContext->uuid.size() &&
      std::equal(cudaContext->uuid.begin(), cudaContext->uuid.end(), source.context->deviceUuid.begin())) {
    // Adds to the region already in the request, so areas left over from a frame that was not
    // completed are copied together with the new changes.
    request.region.addRegion(pendingRegion());
    return {};
  }
  ENC_WARN("nvenc: source frame is not on the encoder device, source_context={}, adapter=0x{:016x}, device={}",
           source.context != nullptr, adapterId_, cudaContext->pciBusId);
  return engineError(StreamerError::kFallbackToSoftware);
}

// Returns a pointer owned by the cache, valid until the next eviction, or null with `error` set.
// Comparing addresses is enough to recognise a texture, because the entry's owner reference keeps
// it alive and its address cannot be reused meanwhile.
ImportedVulkanResources* CudaExternalFrame::cachedImport(VulkanCaptureFrame& source, std::error_code& error) {
  const VulkanTexture* texture = source.texture.get();
  for (CacheEntry& entry : importCache) {
    if (entry.texture == texture) return entry.resources.get();
  }
  // With textures A and B cached, a third texture C drops both and leaves C as the only entry.
  // Copies already queued may still read through the old imports, so the stream must drain first;
  // if that fails, the cache is kept and the frame fails.
  if (importCache.size() >= kImportCacheSize) {
    if (cuda::CUresult r = cuda->cuStreamSynchronize(stream)) {
      ENC_WARN("nvenc: cuStreamSynchronize before import cache eviction failed on device {}, result={}",
               cudaContext->pciBusId, r);
      error = engineError(StreamerError::kVideoEncodeFailed);
      return nullptr;
    }
    importCache.clear();
  }
  VkSemaphore consumer = source.consumerRead.semaphore;
  int consumerFd =
      source.context && consumer != VK_NULL_HANDLE ? source.context->exportSemaphoreOpaqueFd(consumer) : -1;
  std::unique_ptr<ImportedVulkanResources> resources;
  if (texture != nullptr) resources = importVulkanTexture(cuda, cudaContext, exportableTextureOf(*texture), consumerFd);
  // Does nothing when CUDA took the descriptor. It closes it when the texture was null, a plane or
  // timeline import failed, or the consumer import was refused.
  closeDescriptor(consumerFd);
  if (!resources) {
    error = engineError(StreamerError::kFallbackToSoftware);
    return nullptr;
  }
  importCache.push_back(CacheEntry{texture, source.texture, std::move(resources)});
  return importCache.back().resources.get();
}

// The context stays current across import, wait, copies and signal. Errors before the ticket is
// drawn return directly; later ones pass through cancelConsumerReadTicket.
std::error_code CudaExternalFrame::recordCopy(const CopyRequest& request) {
  VulkanCaptureFrame& source = *request.source;
  CudaContextScope scope(*cuda, cudaContext->context);
  if (scope.result() != cuda::kSuccess) {
    ENC_WARN("nvenc: cannot enter CUDA context to import frame on device {}, result={}", cudaContext->pciBusId,
             scope.result());
    return engineError(StreamerError::kFallbackToSoftware);
  }
  std::error_code error;
  ImportedVulkanResources* resources = cachedImport(source, error);
  if (resources == nullptr) return error;

  // The consumer-read ticket: CUDA signals the source's consumer semaphore
  // to this value once the copy has read the texture.
  ConsumerReadHandshake& handshake = source.consumerRead;
  const VkSemaphore consumer = handshake.semaphore;
  // All three are needed: an imported semaphore, a driver that has the optional signal call, and a
  // semaphore on the source to signal.
  const bool issued = resources->consumerSemaphore != nullptr && cuda->cuSignalExternalSemaphoresAsync != nullptr &&
                      consumer != VK_NULL_HANDLE;
  uint64_t ticket = 0;
  if (issued) {
    // fetch_add returns the old value, so a counter at 4 gives ticket 5. The ticket is published
    // before any copy is queued, so no queued read is without an awaited value.
    ticket = handshake.consumerCounter.fetch_add(1) + 1;
    handshake.awaitedValue.store(ticket);
  }

  std::error_code code = copyRegion(request, *resources);
  if (!code) {
    if (issued) {
      cuda::CUDA_EXTERNAL_SEMAPHORE_SIGNAL_PARAMS signal{};
      signal.params.fence.value = ticket;
      // Queued on the same stream behind the copies, so the semaphore reaches the ticket only
      // after they have finished reading.
      if (cuda::CUresult r = cuda->cuSignalExternalSemaphoresAsync(&resources->consumerSemaphore, &signal, 1, stream)) {
        ENC_WARN("nvenc: cuSignalExternalSemaphoresAsync failed on device {}, value={}, result={}",
                 cudaContext->pciBusId, ticket, r);
        code = engineError(StreamerError::kVideoEncodeFailed);
      }
    } else {
      // Without a signal nothing tells the producer when the read ends, so the host waits here
      // until the copies are done.
      code = synchronizeCopy();
    }
  }
  // Reached for a failed wait, copy, signal or host wait. It runs even without a ticket, because
  // copies queued before the failure still have to drain.
  if (code) cancelConsumerReadTicket(source, consumer, ticket, issued);
  scope.leave();
  return code;
}

std::error_code CudaExternalFrame::copyRegion(const CopyRequest& request, const ImportedVulkanResources& resources) {
  // The wait record has the signal record's layout (fence value first).
  cuda::CUDA_EXTERNAL_SEMAPHORE_SIGNAL_PARAMS wait{};
  wait.params.fence.value = request.sourceValue;
  // The wait happens on the stream, not on the host: the copies queued behind it start once the
  // producer's timeline reaches sourceValue.
  if (cuda::CUresult r = cuda->cuWaitExternalSemaphoresAsync(&resources.timelineSemaphore, &wait, 1, stream)) {
    ENC_WARN("nvenc: cuWaitExternalSemaphoresAsync failed on device {}, timeline={}, result={}", cudaContext->pciBusId,
             request.sourceValue, r);
    return engineError(StreamerError::kVideoEncodeFailed);
  }
  for (const IntRect& rect : request.region.rects()) {
    // Grows each rectangle to even edges, since one chroma sample covers 2x2 luma pixels, and
    // clips it to the frame. Left 3, top 5, right 10, bottom 8 becomes x 2 to 10 and y 4 to 8.
    const int32_t x0 = std::max(0, rect.left & ~1);
    const int32_t x1 = std::min(width, (rect.right + 1) & ~1);
    const int32_t y0 = std::max(0, rect.top & ~1);
    const int32_t y1 = std::min(height, (rect.bottom + 1) & ~1);
    // A rectangle that is empty or lies wholly outside the frame has nothing left after clipping.
    if (x1 <= x0 || y1 <= y0) continue;
    for (int plane = 0; plane < 2; ++plane) {
      // Chroma has half the rows but the same byte range per row, as each interleaved pair takes
      // two bytes for two luma columns. So x0 and the width serve both planes, and y 4 to 8
      // becomes chroma rows 2 to 4.
      const int32_t rowStart = plane == 0 ? y0 : y0 / 2;
      const int32_t rows = plane == 0 ? y1 - y0 : (y1 - y0) / 2;
      const uint64_t planeOffset = plane == 0 ? 0 : static_cast<uint64_t>(height) * pitch;
      cuda::CUDA_MEMCPY2D copy{};
      copy.srcMemoryType = cuda::kMemoryTypeArray;
      copy.srcArray = resources.planes[plane].level0;
      copy.srcXInBytes = static_cast<size_t>(x0);
      copy.srcY = static_cast<size_t>(rowStart);
      copy.dstMemoryType = cuda::kMemoryTypeDevice;
      // The chroma plane starts right after `height` luma rows. With pitch 2048 and height 1080
      // its offset is 2211840; row 2 and x0 = 2 then give 2211840 + 4096 + 2 = 2215938.
      copy.dstDevice = inputBuffer + planeOffset + static_cast<uint64_t>(rowStart) * pitch + static_cast<uint64_t>(x0);
      copy.dstPitch = pitch;
      copy.WidthInBytes = static_cast<size_t>(x1 - x0);
      copy.Height = static_cast<size_t>(rows);
      if (cuda::CUresult r = cuda->cuMemcpy2DAsync(&copy, stream)) {
        ENC_WARN("nvenc: cuMemcpy2DAsync failed for plane {}, rect={}x{}+{}+{}, device={}, result={}", plane, x1 - x0,
                 y1 - y0, x0, y0, cudaContext->pciBusId, r);
        return engineError(StreamerError::kVideoEncodeFailed);
      }
    }
  }
  return {};
}

void CudaExternalFrame::cancelConsumerReadTicket(VulkanCaptureFrame& source, VkSemaphore semaphore, uint64_t value,
                                                 bool issued) {
  // Copies queued before the failure may still be reading the texture. Announcing the read as over
  // before they finish would let the producer overwrite it, so if the stream cannot be drained the
  // ticket is left alone.
  if (cuda::CUresult r = cuda->cuStreamSynchronize(stream)) {
    ENC_WARN(
        "nvenc: cuStreamSynchronize during failed-frame cleanup failed on device {}, result={}; consumer-read ticket "
        "stays pending",
        cudaContext->pciBusId, r);
    return;
  }
  if (!issued) return;
  uint64_t expected = value;
  // Clears the awaited value only while it still holds this ticket; any other value stays.
  source.consumerRead.awaitedValue.compare_exchange_strong(expected, 0);
  // The producer must never wait for a read that did not happen.
  VkDevice device = source.context ? source.context->device : VK_NULL_HANDLE;
  if (device != VK_NULL_HANDLE && semaphore != VK_NULL_HANDLE) {
    uint64_t reached = 0;
    // A timeline semaphore may only be signalled to a value above its current one. With ticket 5
    // and a counter at 5 there is nothing to do; at 4 the host signals 5 in place of CUDA.
    if (vkGetSemaphoreCounterValue(device, semaphore, &reached) == VK_SUCCESS && reached >= value) return;
    VkSemaphoreSignalInfo signal{VK_STRUCTURE_TYPE_SEMAPHORE_SIGNAL_INFO};
    signal.semaphore = semaphore;
    signal.value = value;
    if (vkSignalSemaphore(device, &signal) == VK_SUCCESS) return;
  }
  ENC_WARN("nvenc: cancel consumer-read ticket failed on device {}, producer falls back to timeout",
           cudaContext->pciBusId);
}

// The pending region is cleared only on success. If the wait fails it stays, and the next
// prepareCopy adds those areas again.
std::error_code CudaExternalFrame::submitCopy(const CopyRequest&) {
  if (!streamOrdered) {
    if (std::error_code code = synchronizeCopy()) return code;
  }
  pendingRegion().clear();
  return {};
}

// Enters the context itself because submitCopy calls it with no scope open; from recordCopy the
// scope is simply nested.
std::error_code CudaExternalFrame::synchronizeCopy() {
  CudaContextScope scope(*cuda, cudaContext->context);
  if (scope.result() != cuda::kSuccess) {
    ENC_WARN("nvenc: cannot enter CUDA context to finish frame copy on device {}, result={}", cudaContext->pciBusId,
             scope.result());
    return engineError(StreamerError::kFallbackToSoftware);
  }
  if (cuda::CUresult r = cuda->cuStreamSynchronize(stream)) {
    ENC_WARN("nvenc: cuStreamSynchronize after frame copy failed on device {}, result={}", cudaContext->pciBusId, r);
    return engineError(StreamerError::kVideoEncodeFailed);
  }
  scope.leave();
  return {};
}

}  // namespace orvo::streamer::nvenc
