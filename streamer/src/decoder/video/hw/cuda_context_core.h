#pragma once

// The CUDA device and context steps that the NVDEC decoder and the NVENC
// encoder share: listing devices by PCI bus id, creating a context on the
// device a bus id names without leaving it current, and the push/pop scope
// around each operation. Each side wraps these with its own runtime record
// and log prefix ("nvdec" or "nvenc").
//
// Threading: CUDA context stacks are per thread; a scope must be left on the
// thread that entered it. Nothing here is locked.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "base/streamer_log_manager.h"
#include "decoder/video/hw/cuda_driver_api.h"

namespace orvo::streamer {

// The entry points these steps call; any may be null where a step says so.
struct CudaDeviceCalls {
  cuda::PFN_cuInit init = nullptr;
  cuda::PFN_cuDeviceGetCount getCount = nullptr;
  cuda::PFN_cuDeviceGet getDevice = nullptr;
  cuda::PFN_cuDeviceGetAttribute getAttribute = nullptr;
  cuda::PFN_cuDeviceGetUuid getUuid = nullptr;
  cuda::PFN_cuDeviceGetPCIBusId getPciBusId = nullptr;
  cuda::PFN_cuDeviceGetByPCIBusId getByPciBusId = nullptr;
  cuda::PFN_cuCtxCreate createContext = nullptr;
  cuda::PFN_cuCtxDestroy destroyContext = nullptr;
  cuda::PFN_cuCtxPushCurrent pushContext = nullptr;
  cuda::PFN_cuCtxPopCurrent popContext = nullptr;
};

// Who is logging: the message prefix and the engine log category.
struct CudaLogTag {
  const char* prefix;
  StreamerLogCategory category;
};

// What a successful creation yields; the context is current on no thread.
struct CudaContextCreation {
  cuda::CUcontext handle = nullptr;
  std::array<uint8_t, 16> uuid{};
  std::string pciBusId;  // the driver's form; empty when the last query failed
  int ordinal = -1;
  bool timelineSemaphoreInterop = false;
};

// Bus-id texts of every device that could be queried, in ordinal order.
// The runtime must already be known to be loaded.
std::vector<std::string> enumerateCudaBusIds(const CudaDeviceCalls& calls, const CudaLogTag& tag);

// Creates a context on the device of `pciBusId` (the text goes to the driver
// unchanged), or on ordinal 0 when it is empty and `emptyMeansOrdinalZero`.
// Logs each failure once and leaves no context behind.
std::optional<CudaContextCreation> createCudaContext(const CudaDeviceCalls& calls, const CudaLogTag& tag,
                                                     const std::string& pciBusId, bool emptyMeansOrdinalZero);

// Destroys a context made by createCudaContext; logs a failure.
void destroyCudaContext(const CudaDeviceCalls& calls, const CudaLogTag& tag, cuda::CUcontext handle,
                        const std::string& pciBusId, int ordinal);

// Pushes a context for the length of one operation. `result` is 0 when the
// context was pushed; otherwise nothing was pushed (201 when the handle or
// the push/pop entry points are missing) and leave() does nothing.
class CudaScopeCore {
 public:
  CudaScopeCore(const CudaDeviceCalls& calls, const CudaLogTag& tag, cuda::CUcontext context, bool logRefusedEntry);
  ~CudaScopeCore() { leave(); }
  CudaScopeCore(const CudaScopeCore&) = delete;
  CudaScopeCore& operator=(const CudaScopeCore&) = delete;

  cuda::CUresult result() const { return result_; }
  void leave();

 private:
  cuda::PFN_cuCtxPopCurrent pop_;
  CudaLogTag tag_;
  cuda::CUcontext context_;
  cuda::CUresult result_;
  bool left_ = false;
};

}  // namespace orvo::streamer
