#pragma once

// The CUDA context of the GPU an NVDEC decoder runs on, and the scope that
// makes it current for one operation.
//
// A context is created without staying current on the creating thread; each
// CUDA or NVCUVID call runs inside a CudaContextScope that pushes it and pops
// it again. The context holds its NvdecRuntime, so the libraries stay open
// until the context is destroyed.
//
// Threading: a context is written only by create/destroy on the decoding
// thread; a scope must be left on the thread that entered it.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "decoder/video/hw/nvdec_runtime.h"

namespace orvo::streamer {

// Bus-id texts of every CUDA device that could be queried, in ordinal order;
// empty on any failure.
std::vector<std::string> enumerateCudaDevices(const NvdecRuntime& runtime);

struct CudaContext {
  cuda::CUcontext handle = nullptr;
  std::array<uint8_t, 16> deviceUuid{};
  std::string pciBusId;
  int ordinal = -1;
  bool timelineSemaphoreInterop = false;
  std::shared_ptr<const NvdecRuntime> runtime;

  CudaContext() = default;
  ~CudaContext() { destroy(); }
  CudaContext(const CudaContext&) = delete;
  CudaContext& operator=(const CudaContext&) = delete;

  // Creates a context on the device of `pciBusId`, or on ordinal 0 when it
  // is empty. Destroys any previous context first; false leaves the record
  // empty.
  bool create(std::shared_ptr<const NvdecRuntime> runtime, const std::string& pciBusId);
  void destroy();
};

class CudaContextScope {
 public:
  CudaContextScope(const NvdecRuntime& runtime, cuda::CUcontext context);
  // 0 when the context was pushed.
  cuda::CUresult enterResult() const { return core_.result(); }
  void leave() { core_.leave(); }

 private:
  CudaScopeCore core_;
};

}  // namespace orvo::streamer
