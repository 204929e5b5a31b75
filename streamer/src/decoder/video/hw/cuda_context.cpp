#include "decoder/video/hw/cuda_context.h"

#include "decoder/video/hw/hw_log.h"

namespace orvo::streamer {
namespace {

constexpr CudaLogTag kTag{"nvdec", StreamerLogCategory::General};

}  // namespace

std::vector<std::string> enumerateCudaDevices(const NvdecRuntime& runtime) {
  if (!runtime.isLoaded()) {
    NVDEC_ERROR("nvdec: cannot enumerate CUDA devices because the runtime is not loaded");
    return {};
  }
  return enumerateCudaBusIds(runtime.deviceCalls(), kTag);
}

bool CudaContext::create(std::shared_ptr<const NvdecRuntime> newRuntime, const std::string& busId) {
  destroy();
  if (!newRuntime || !newRuntime->isLoaded()) {
    NVDEC_ERROR("nvdec: cannot initialize CUDA context because the runtime is not loaded");
    return false;
  }
  auto created = createCudaContext(newRuntime->deviceCalls(), kTag, busId, /*emptyMeansOrdinalZero=*/true);
  if (!created) return false;
  handle = created->handle;
  runtime = std::move(newRuntime);
  deviceUuid = created->uuid;
  pciBusId = std::move(created->pciBusId);
  ordinal = created->ordinal;
  timelineSemaphoreInterop = created->timelineSemaphoreInterop;
  return true;
}

void CudaContext::destroy() {
  if (handle != nullptr) {
    if (runtime && runtime->cuCtxDestroy != nullptr) {
      destroyCudaContext(runtime->deviceCalls(), kTag, handle, pciBusId, ordinal);
    } else {
      NVDEC_ERROR("nvdec: cannot destroy CUDA context for device {} ordinal {} because its runtime is unavailable",
                  pciBusId, ordinal);
    }
  }
  handle = nullptr;
  runtime.reset();
  deviceUuid.fill(0);
  pciBusId.clear();
  ordinal = -1;
  timelineSemaphoreInterop = false;
}

CudaContextScope::CudaContextScope(const NvdecRuntime& runtime, cuda::CUcontext context)
    : core_(runtime.deviceCalls(), kTag, context, /*logRefusedEntry=*/false) {}

}  // namespace orvo::streamer
