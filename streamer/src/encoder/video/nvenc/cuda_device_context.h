#pragma once

// The CUDA context of the NVIDIA device behind the adapter an NVENC encoder
// was asked for, and the scope that makes it current for one operation.
// (Names live in namespace nvenc: the NVDEC decoder has its own context
// types with the same names and another runtime record.)
//
// Threading: a context is written only while it is created or reset, before
// and after it is shared; a scope is entered and left on one thread.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "encoder/video/nvenc/cuda_runtime.h"

namespace orvo::streamer::nvenc {

std::vector<std::string> enumerateCudaDevices(const CudaRuntime& runtime);

struct CudaDeviceContext {
  cuda::CUcontext context = nullptr;
  std::array<uint8_t, 16> uuid{};
  std::string pciBusId;
  int ordinal = -1;
  bool timelineSemaphoreInterop = false;
  std::shared_ptr<const CudaRuntime> runtime;

  CudaDeviceContext() = default;
  ~CudaDeviceContext() { reset(); }
  CudaDeviceContext(const CudaDeviceContext&) = delete;
  CudaDeviceContext& operator=(const CudaDeviceContext&) = delete;

  // Creates a context on the device of `pciBusId`. On failure the record
  // keeps what it held before.
  bool create(std::shared_ptr<const CudaRuntime> runtime, const std::string& pciBusId);
  void reset();
};

// The first device (in ordinal order) matching `adapterId` (0: any) whose
// context can be made and which supports timeline-semaphore interop.
std::shared_ptr<CudaDeviceContext> selectCudaDeviceContext(std::shared_ptr<const CudaRuntime> runtime,
                                                           uint64_t adapterId);

class CudaContextScope {
 public:
  CudaContextScope(const CudaRuntime& runtime, cuda::CUcontext context);
  cuda::CUresult result() const { return core_.result(); }
  void leave() { core_.leave(); }

 private:
  CudaScopeCore core_;
};

}  // namespace orvo::streamer::nvenc
