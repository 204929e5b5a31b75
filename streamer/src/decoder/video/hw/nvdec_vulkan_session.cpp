/*
 * Connects a CUVID decode session to a pool of Vulkan output slots. After initialize, the base
 * session calls back twice over: onOutputFormat builds the pool for the announced picture size and
 * surface, and onMappedFrame copies each decoded frame into a slot and passes it to the output
 * callback. A format must therefore have been accepted before frames can be delivered. Both
 * callbacks use the runtime, contexts and callback stored here, and reset takes these down again.
 */
#include "decoder/video/hw/nvdec_vulkan_session.h"

#include "decoder/video/hw/hw_log.h"

namespace orvo::streamer {

// Resets while this class's members still exist; by the time the base destructor runs, the pool
// and callback that the base's lambdas use would be gone.
NvdecVulkanSession::~NvdecVulkanSession() { reset(); }

// The base goes first because its callbacks reach into the members cleared below. The runtime goes
// last, so this session still holds the libraries while it lets go of the pool and the CUDA
// context. Repeated calls are harmless, as the members are simply empty.
void NvdecVulkanSession::reset() {
  CuvidSession::reset();
  pool.reset();
  vulkanOutputCallback = nullptr;
  vulkanContext.reset();
  outputCudaContext.reset();
  outputRuntime.reset();
}

cuda::CUresult NvdecVulkanSession::initialize(std::shared_ptr<const NvdecRuntime> runtimeRef,
                                              std::shared_ptr<CudaContext> cudaContextRef,
                                              std::shared_ptr<VulkanContext> vulkanContextRef, int codecType,
                                              NvdecVulkanOutputCallback outputCallback) {
  // Runs before the arguments are checked, so even a rejected call ends the previous session.
  reset();
  const bool loaded = runtimeRef && runtimeRef->isLoaded();
  const bool cudaReady = cudaContextRef && cudaContextRef->handle != nullptr;
  if (!loaded || !cudaReady || !vulkanContextRef || !outputCallback) {
    NVDEC_ERROR(
        "nvdec: invalid decode session parameters runtime={} loaded={} cuda_context={} vulkan_context={} output={}",
        runtimeRef != nullptr, loaded, cudaReady, vulkanContextRef != nullptr, static_cast<bool>(outputCallback));
    return cuda::kErrorInvalidValue;
  }
  // These two are copied because the originals are moved into the base below; the Vulkan context
  // and callback are needed only here.
  outputRuntime = runtimeRef;
  outputCudaContext = cudaContextRef;
  vulkanContext = std::move(vulkanContextRef);
  vulkanOutputCallback = std::move(outputCallback);
  // The members above are set first because these lambdas capture this and read them. The session
  // must therefore stay at the same address while the base holds them.
  cuda::CUresult result = CuvidSession::initialize(
      std::move(runtimeRef), std::move(cudaContextRef), codecType,
      [this](std::unique_ptr<NvdecMappedFrame>& holder) { return onMappedFrame(holder); },
      [this](const NvdecOutputFormat& format) { return onOutputFormat(format); });
  if (result != cuda::kSuccess) {
    NVDEC_ERROR("nvdec: failed to initialize CUVID session for Vulkan output codec={}: {}", codecType, result);
    reset();
  }
  return result;
}

// Builds a pool for the visible size, not the coded one, and returns 0 or a CUDA error code. The
// new pool replaces the old one only once it is complete; every refusal leaves the current pool
// untouched.
int NvdecVulkanSession::onOutputFormat(const NvdecOutputFormat& format) {
  if (format.visibleWidth == 0 || format.visibleHeight == 0) {
    NVDEC_ERROR("nvdec: cannot create Vulkan output pool for zero-sized format {}x{} surface={}", format.visibleWidth,
                format.visibleHeight, format.surfaceFormat);
    return cuda::kErrorInvalidValue;
  }
  VulkanPixelFormat pixelFormat;
  if (format.surfaceFormat == cuvid::kSurfaceNv12) {
    pixelFormat = VulkanPixelFormat::NV12;
  } else if (format.surfaceFormat == cuvid::kSurfaceYuv444) {
    pixelFormat = VulkanPixelFormat::I444;
  } else {
    NVDEC_ERROR("nvdec: unsupported output surface format {}", format.surfaceFormat);
    return cuda::kErrorNotSupported;
  }
  auto next = NvdecOutputPool::create(outputRuntime, outputCudaContext, vulkanContext, format.visibleWidth,
                                      format.visibleHeight, pixelFormat);
  if (!next) {
    NVDEC_ERROR("nvdec: failed to create Vulkan output pool for {}x{} format={}", format.visibleWidth,
                format.visibleHeight, static_cast<uint32_t>(pixelFormat));
    return cuda::kErrorNotSupported;
  }
  pool = std::move(next);
  return 0;
}

int NvdecVulkanSession::onMappedFrame(std::unique_ptr<NvdecMappedFrame>& holder) {
  // Takes the frame from the caller at once, so it is released on every way out of this method and
  // the holder is left null.
  std::unique_ptr<NvdecMappedFrame> frame = std::move(holder);
  int result = 0;
  if (!frame || !pool || !vulkanOutputCallback) {
    NVDEC_ERROR("nvdec: cannot process mapped frame frame={} pool={} output={}", frame != nullptr, pool != nullptr,
                static_cast<bool>(vulkanOutputCallback));
    return cuda::kErrorInvalidContext;  // the frame, if any, is unmapped as it goes
  }
  NvdecPoolCopyResult copied = NvdecOutputPool::copyFrame(pool, *frame);
  std::optional<NvdecVulkanOutput> output;
  switch (copied.status) {
    case NvdecPoolCopyStatus::Copied:
      output = std::move(copied.output);
      break;
    // Running out of slots is not an error: result stays 0 and the callback is told of the lost
    // frame by an empty output.
    case NvdecPoolCopyStatus::NoFreeSlot:
      break;
    default: {
      const NvdecOutputFormat& format = frame->generation->outputFormat;
      NVDEC_ERROR("nvdec: Vulkan output copy failed status={} surface={} size={}x{}", static_cast<int>(copied.status),
                  format.surfaceFormat, format.visibleWidth, format.visibleHeight);
      result = copied.status == NvdecPoolCopyStatus::InvalidFrame ? cuda::kErrorInvalidValue : cuda::kErrorUnknown;
      break;
    }
  }
  // Called after a failed copy too, with an empty output. A nonzero return replaces the copy's
  // error: if the copy gave kErrorUnknown and the callback returns 7, the method returns 7.
  int callbackResult = vulkanOutputCallback(output);
  if (callbackResult != 0) {
    NVDEC_ERROR("nvdec: Vulkan output callback failed: {}", callbackResult);
    result = callbackResult;
  }
  output.reset();  // a lease the callee left returns its slot
  frame.reset();   // unmaps; the copy stream was synchronised by the pool
  return result;
}

}  // namespace orvo::streamer
