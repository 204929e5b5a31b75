/*
 * Picks an NVIDIA device for the encoder and owns the CUDA context made on it. Selection lists the
 * bus ids, builds a context on each matching device in turn and returns the first with
 * timeline-semaphore interop; a rejected candidate destroys its context through its destructor.
 * Once a context exists, the record holds the runtime it was made with, because destruction goes
 * through that runtime's calls.
 */
#include "encoder/video/nvenc/cuda_device_context.h"

#include "encoder/video/encoder_log.h"
#include "gpu/vaapi/drm_render_node.h"

namespace orvo::streamer::nvenc {
namespace {

constexpr CudaLogTag kTag{"nvenc", StreamerLogCategory::Encode};

}  // namespace

std::vector<std::string> enumerateCudaDevices(const CudaRuntime& runtime) {
  if (!runtime.isLoaded()) {
    ENC_ERROR("nvenc: cannot enumerate CUDA devices because the runtime is not loaded");
    return {};
  }
  return enumerateCudaBusIds(runtime.deviceCalls(), kTag);
}

bool CudaDeviceContext::create(std::shared_ptr<const CudaRuntime> newRuntime, const std::string& busId) {
  if (!newRuntime || !newRuntime->isLoaded()) {
    ENC_ERROR("nvenc: cannot initialize CUDA context because the runtime is not loaded");
    return false;
  }
  // The new context is made before reset() drops the old one, which is why a failure can leave the
  // record untouched. With the flag false, an empty bus id fails instead of meaning ordinal 0.
  auto created = createCudaContext(newRuntime->deviceCalls(), kTag, busId, /*emptyMeansOrdinalZero=*/false);
  if (!created) return false;
  reset();
  context = created->handle;
  runtime = std::move(newRuntime);
  uuid = created->uuid;
  pciBusId = std::move(created->pciBusId);
  ordinal = created->ordinal;
  timelineSemaphoreInterop = created->timelineSemaphoreInterop;
  return true;
}

// May be called repeatedly: with a null context it only rewrites the defaults.
void CudaDeviceContext::reset() {
  if (context != nullptr) {
    if (runtime) {
      destroyCudaContext(runtime->deviceCalls(), kTag, context, pciBusId, ordinal);
    } else {
      ENC_ERROR("nvenc: cannot destroy CUDA context for device {} ordinal {} because its runtime is unavailable",
                pciBusId, ordinal);
    }
  }
  context = nullptr;
  runtime.reset();
  uuid.fill(0);
  pciBusId.clear();
  ordinal = -1;
  timelineSemaphoreInterop = false;
}

std::shared_ptr<CudaDeviceContext> selectCudaDeviceContext(std::shared_ptr<const CudaRuntime> runtime,
                                                           uint64_t adapterId) {
  std::vector<std::string> busIds = runtime ? enumerateCudaDevices(*runtime) : std::vector<std::string>{};
  for (const auto& busId : busIds) {
    // Id 0 turns the filter off; 0x20000 keeps only a bus id that parses to that value, such as
    // 0000:02:00.0.
    if (adapterId != 0 && parsePciAddress(busId) != adapterId) continue;
    auto candidate = std::make_shared<CudaDeviceContext>();
    if (!candidate->create(runtime, busId)) continue;
    if (candidate->timelineSemaphoreInterop) return candidate;
    ENC_WARN("nvenc: CUDA device {} lacks timeline semaphore interop, skipping", busId);
  }
  ENC_ERROR("nvenc: no usable CUDA device found for adapter 0x{:016x}", adapterId);
  return nullptr;
}

CudaContextScope::CudaContextScope(const CudaRuntime& runtime, cuda::CUcontext context)
    : core_(runtime.deviceCalls(), kTag, context, /*logRefusedEntry=*/true) {}

}  // namespace orvo::streamer::nvenc
