#include "decoder/video/hw/cuda_context_core.h"

#include <cstring>

namespace orvo::streamer {
namespace {

template <typename... Args>
void logAt(const CudaLogTag& tag, spdlog::level::level_enum level, fmt::format_string<const char*&, Args...> format,
           Args&&... args) {
  const char* prefix = tag.prefix;
  StreamerLogManager::log(tag.category, level, format, prefix, std::forward<Args>(args)...);
}

// The count comes from the driver and sizes loops that call it back once
// per ordinal; no machine has more devices than this, and ordinals past it
// are never looked at.
constexpr int kMaxCudaDevices = 1024;

int boundedDeviceCount(int count) { return count > kMaxCudaDevices ? kMaxCudaDevices : count; }

std::string readBusId(const CudaDeviceCalls& calls, cuda::CUdevice device, cuda::CUresult& result) {
  char buffer[cuda::kPciBusIdBufferSize];
  std::memset(buffer, 0, sizeof(buffer));
  result = calls.getPciBusId(buffer, cuda::kPciBusIdBufferSize, device);
  buffer[sizeof(buffer) - 1] = '\0';  // never trust the driver to terminate
  return result == cuda::kSuccess ? std::string(buffer) : std::string();
}

}  // namespace

std::vector<std::string> enumerateCudaBusIds(const CudaDeviceCalls& calls, const CudaLogTag& tag) {
  using spdlog::level::err;
  std::vector<std::string> busIds;
  cuda::CUresult result = calls.init(0);
  if (result != cuda::kSuccess) {
    logAt(tag, err, "{}: cuInit failed while enumerating devices: {}", result);
    return busIds;
  }
  int count = 0;
  result = calls.getCount(&count);
  if (result != cuda::kSuccess) {
    logAt(tag, err, "{}: cuDeviceGetCount failed: {}", result);
    return busIds;
  }
  if (count <= 0) {
    logAt(tag, err, "{}: CUDA reported no devices, count={}", count);
    return busIds;
  }
  count = boundedDeviceCount(count);
  for (int ordinal = 0; ordinal < count; ++ordinal) {
    cuda::CUdevice device = 0;
    result = calls.getDevice(&device, ordinal);
    if (result != cuda::kSuccess) {
      logAt(tag, err, "{}: cuDeviceGet failed for ordinal {}: {}", ordinal, result);
      continue;
    }
    std::string busId = readBusId(calls, device, result);
    if (result != cuda::kSuccess) {
      logAt(tag, err, "{}: cuDeviceGetPCIBusId failed for ordinal {}: {}", ordinal, result);
      continue;
    }
    busIds.push_back(std::move(busId));
  }
  return busIds;
}

namespace {

// The ordinal whose device handle is `wanted`, or -1.
int findOrdinal(const CudaDeviceCalls& calls, const CudaLogTag& tag, const std::string& pciBusId, int count,
                cuda::CUdevice wanted) {
  for (int ordinal = 0; ordinal < count; ++ordinal) {
    cuda::CUdevice device = 0;
    cuda::CUresult result = calls.getDevice(&device, ordinal);
    if (result != cuda::kSuccess) {
      logAt(tag, spdlog::level::err, "{}: cuDeviceGet failed while resolving device {} at ordinal {}: {}", pciBusId,
            ordinal, result);
      continue;
    }
    readBusId(calls, device, result);
    if (result != cuda::kSuccess) {
      logAt(tag, spdlog::level::err, "{}: cuDeviceGetPCIBusId failed while resolving device {} at ordinal {}: {}",
            pciBusId, ordinal, result);
      continue;
    }
    if (device == wanted) return ordinal;
  }
  return -1;
}

}  // namespace

std::optional<CudaContextCreation> createCudaContext(const CudaDeviceCalls& calls, const CudaLogTag& tag,
                                                     const std::string& pciBusId, bool emptyMeansOrdinalZero) {
  using spdlog::level::err;
  cuda::CUresult result = calls.init(0);
  if (result != cuda::kSuccess) {
    logAt(tag, err, "{}: cuInit failed while creating context: {}", result);
    return std::nullopt;
  }
  int count = 0;
  result = calls.getCount(&count);
  if (result != cuda::kSuccess) {
    logAt(tag, err, "{}: cuDeviceGetCount failed while creating context: {}", result);
    return std::nullopt;
  }
  if (count < 1) {
    logAt(tag, err, "{}: cannot create CUDA context because no devices are available, count={}", count);
    return std::nullopt;
  }
  count = boundedDeviceCount(count);

  cuda::CUdevice device = 0;
  int ordinal = -1;
  if (pciBusId.empty() && emptyMeansOrdinalZero) {
    result = calls.getDevice(&device, 0);
    if (result != cuda::kSuccess) {
      logAt(tag, err, "{}: cuDeviceGet failed for default ordinal 0: {}", result);
      return std::nullopt;
    }
    ordinal = 0;
  } else {
    result = calls.getByPciBusId(&device, pciBusId.c_str());
    if (result != cuda::kSuccess) {
      logAt(tag, err, "{}: cuDeviceGetByPCIBusId failed for device {}: {}", pciBusId, result);
      return std::nullopt;
    }
    ordinal = findOrdinal(calls, tag, pciBusId, count, device);
    if (ordinal < 0) {
      logAt(tag, err, "{}: CUDA device {} was selected but has no matching ordinal among {} devices", pciBusId, count);
      return std::nullopt;
    }
  }

  CudaContextCreation created;
  cuda::CUuuid uuid{};
  result = calls.getUuid(&uuid, device);
  if (result != cuda::kSuccess) {
    logAt(tag, err, "{}: cuDeviceGetUuid failed for ordinal {}: {}", ordinal, result);
    return std::nullopt;
  }
  std::memcpy(created.uuid.data(), uuid.bytes, created.uuid.size());

  int interop = 0;
  result = calls.getAttribute(&interop, cuda::kAttributeTimelineSemaphoreInterop, device);
  if (result != cuda::kSuccess) {
    logAt(tag, err, "{}: timeline semaphore interop query failed for ordinal {}: {}", ordinal, result);
    return std::nullopt;
  }

  cuda::CUcontext context = nullptr;
  result = calls.createContext(&context, 0, device);
  if (result != cuda::kSuccess) {
    logAt(tag, err, "{}: cuCtxCreate failed for ordinal {}: {}", ordinal, result);
    return std::nullopt;
  }

  // Creation made the context current; take it off this thread's stack so
  // the caller finds the stack as it was.
  cuda::CUcontext popped = nullptr;
  result = calls.popContext(&popped);
  if (result != cuda::kSuccess || popped != context) {
    logAt(tag, err, "{}: failed to restore CUDA context stack for ordinal {}, result={} context_match={}", ordinal,
          result, popped == context);
    cuda::CUresult destroyed = calls.destroyContext(context);
    if (destroyed != cuda::kSuccess) {
      logAt(tag, err, "{}: failed to destroy rejected CUDA context for ordinal {}: {}", ordinal, destroyed);
    }
    return std::nullopt;
  }

  created.pciBusId = readBusId(calls, device, result);
  if (result != cuda::kSuccess) {
    logAt(tag, spdlog::level::warn,
          "{}: cuDeviceGetPCIBusId failed for initialized ordinal {}, continuing without BDF: {}", ordinal, result);
  }
  created.handle = context;
  created.ordinal = ordinal;
  created.timelineSemaphoreInterop = interop != 0;
  return created;
}

void destroyCudaContext(const CudaDeviceCalls& calls, const CudaLogTag& tag, cuda::CUcontext handle,
                        const std::string& pciBusId, int ordinal) {
  if (handle == nullptr) return;
  if (calls.destroyContext == nullptr) {
    logAt(tag, spdlog::level::err,
          "{}: cannot destroy CUDA context for device {} ordinal {} because its runtime is unavailable", pciBusId,
          ordinal);
    return;
  }
  cuda::CUresult result = calls.destroyContext(handle);
  if (result != cuda::kSuccess) {
    logAt(tag, spdlog::level::err, "{}: cuCtxDestroy failed for device {} ordinal {}: {}", pciBusId, ordinal, result);
  }
}

CudaScopeCore::CudaScopeCore(const CudaDeviceCalls& calls, const CudaLogTag& tag, cuda::CUcontext context,
                             bool logRefusedEntry)
    : pop_(calls.popContext), tag_(tag), context_(context), result_(cuda::kErrorInvalidContext) {
  if (context == nullptr || calls.pushContext == nullptr || calls.popContext == nullptr) {
    if (logRefusedEntry) {
      logAt(tag, spdlog::level::err, "{}: cannot enter CUDA context scope, context={}, push={}, pop={}",
            context != nullptr, calls.pushContext != nullptr, calls.popContext != nullptr);
    }
    return;
  }
  result_ = calls.pushContext(context);
}

void CudaScopeCore::leave() {
  if (left_ || result_ != cuda::kSuccess) return;
  left_ = true;
  cuda::CUcontext popped = nullptr;
  cuda::CUresult result = pop_(&popped);
  if (result != cuda::kSuccess) {
    logAt(tag_, spdlog::level::err, "{}: cuCtxPopCurrent failed while leaving context scope: {}", result);
  }
  if (popped != context_) {
    logAt(tag_, spdlog::level::err, "{}: CUDA context stack mismatch while leaving context scope");
  }
}

}  // namespace orvo::streamer
