/*
 * Loads the CUDA driver library at run time and fills a table of function pointers from it, so the
 * program starts on machines without the driver. Loading reports failure through the returned
 * object: a missing library or required symbol is recorded by name and the library handle is
 * dropped. The device functions can then be copied out as a smaller table.
 */
#include "encoder/video/nvenc/cuda_runtime.h"

#include <dlfcn.h>

#include "encoder/video/encoder_log.h"

namespace orvo::streamer {
namespace {

// dlerror is called once beforehand to discard an older error, so the text read later belongs to
// this lookup. A missing symbol does not stop the loading, which lets one run log all the missing
// names.
template <typename Fn>
void resolve(CudaRuntime& runtime, Fn CudaRuntime::*member, const char* symbol, bool optional = false) {
  dlerror();
  void* address = dlsym(runtime.library.get(), symbol);
  if (address == nullptr) {
    const char* text = dlerror();
    if (optional) {
      ENC_WARN("nvenc: optional CUDA symbol {} is unavailable", symbol);
      return;
    }
    runtime.missingSymbols.emplace_back(symbol);
    ENC_ERROR("nvenc: failed to resolve CUDA symbol {}: {}", symbol, text != nullptr ? text : "symbol not found");
    return;
  }
  runtime.*member = reinterpret_cast<Fn>(address);
}

}  // namespace

// Runs as the deleter of the shared handle. A shared_ptr built with a deleter calls it for a null
// pointer too, so a failed dlopen ends up here with null.
void CudaRuntime::closeLibrary(void* handle) {
  if (handle == nullptr) return;
  if (dlclose(handle) != 0) {
    const char* text = dlerror();
    ENC_ERROR("nvenc: failed to close libcuda.so.1: {}", text != nullptr ? text : "unknown dynamic-loader error");
  }
}

CudaRuntime CudaRuntime::load(const std::string& libraryName) {
  CudaRuntime r;
  // RTLD_NOW binds the library's own undefined functions at once, so a broken installation fails
  // here and not in a later call.
  void* handle = dlopen(libraryName.c_str(), RTLD_NOW);
  r.library = std::shared_ptr<void>(handle, &CudaRuntime::closeLibrary);
  if (handle == nullptr) {
    const char* text = dlerror();
    r.missingLibraries.emplace_back("libcuda.so.1");
    ENC_ERROR("nvenc: failed to load libcuda.so.1: {}", text != nullptr ? text : "unknown dynamic-loader error");
    r.library.reset();
    return r;
  }
  resolve(r, &CudaRuntime::cuInit, "cuInit");
  resolve(r, &CudaRuntime::cuDeviceGetCount, "cuDeviceGetCount");
  resolve(r, &CudaRuntime::cuDeviceGet, "cuDeviceGet");
  resolve(r, &CudaRuntime::cuDeviceGetAttribute, "cuDeviceGetAttribute");
  resolve(r, &CudaRuntime::cuDeviceGetUuid, "cuDeviceGetUuid_v2");
  resolve(r, &CudaRuntime::cuDeviceGetPCIBusId, "cuDeviceGetPCIBusId");
  resolve(r, &CudaRuntime::cuDeviceGetByPCIBusId, "cuDeviceGetByPCIBusId");
  resolve(r, &CudaRuntime::cuCtxCreate, "cuCtxCreate_v2");
  resolve(r, &CudaRuntime::cuCtxDestroy, "cuCtxDestroy_v2");
  resolve(r, &CudaRuntime::cuCtxPushCurrent, "cuCtxPushCurrent_v2");
  resolve(r, &CudaRuntime::cuCtxPopCurrent, "cuCtxPopCurrent_v2");
  resolve(r, &CudaRuntime::cuStreamCreate, "cuStreamCreate");
  resolve(r, &CudaRuntime::cuStreamDestroy, "cuStreamDestroy_v2");
  resolve(r, &CudaRuntime::cuImportExternalMemory, "cuImportExternalMemory");
  resolve(r, &CudaRuntime::cuExternalMemoryGetMappedMipmappedArray, "cuExternalMemoryGetMappedMipmappedArray");
  resolve(r, &CudaRuntime::cuMipmappedArrayGetLevel, "cuMipmappedArrayGetLevel");
  resolve(r, &CudaRuntime::cuMipmappedArrayDestroy, "cuMipmappedArrayDestroy");
  resolve(r, &CudaRuntime::cuDestroyExternalMemory, "cuDestroyExternalMemory");
  resolve(r, &CudaRuntime::cuImportExternalSemaphore, "cuImportExternalSemaphore");
  resolve(r, &CudaRuntime::cuDestroyExternalSemaphore, "cuDestroyExternalSemaphore");
  resolve(r, &CudaRuntime::cuWaitExternalSemaphoresAsync, "cuWaitExternalSemaphoresAsync");
  // Older drivers may lack it; its absence keeps the library loaded, so callers must check the
  // pointer first.
  resolve(r, &CudaRuntime::cuSignalExternalSemaphoresAsync, "cuSignalExternalSemaphoresAsync", /*optional=*/true);
  resolve(r, &CudaRuntime::cuMemAllocPitch, "cuMemAllocPitch_v2");
  resolve(r, &CudaRuntime::cuMemFree, "cuMemFree_v2");
  resolve(r, &CudaRuntime::cuMemcpy2DAsync, "cuMemcpy2DAsync_v2");
  resolve(r, &CudaRuntime::cuStreamSynchronize, "cuStreamSynchronize");
  // Only the handle goes; members resolved earlier keep their addresses, so check that the runtime
  // is loaded before calling through them.
  if (!r.missingSymbols.empty()) r.library.reset();
  return r;
}

// Copies bare pointers without a reference to the library, so this runtime must outlive the
// result.
CudaDeviceCalls CudaRuntime::deviceCalls() const {
  CudaDeviceCalls calls;
  calls.init = cuInit;
  calls.getCount = cuDeviceGetCount;
  calls.getDevice = cuDeviceGet;
  calls.getAttribute = cuDeviceGetAttribute;
  calls.getUuid = cuDeviceGetUuid;
  calls.getPciBusId = cuDeviceGetPCIBusId;
  calls.getByPciBusId = cuDeviceGetByPCIBusId;
  calls.createContext = cuCtxCreate;
  calls.destroyContext = cuCtxDestroy;
  calls.pushContext = cuCtxPushCurrent;
  calls.popContext = cuCtxPopCurrent;
  return calls;
}

}  // namespace orvo::streamer
