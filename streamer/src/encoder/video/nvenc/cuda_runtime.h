#pragma once

// The CUDA driver library as the NVENC encoder uses it: "libcuda.so.1" opened
// at run time and 26 entry points resolved (cuSignalExternalSemaphoresAsync
// optional). Each encoder initialisation loads one record and shares it with
// the CUDA device context, the encode session and the external frames; the
// library closes when the last holder of the handle goes.
//
// Threading: built on the caller's thread; immutable once shared.

#include <memory>
#include <string>
#include <vector>

#include "decoder/video/hw/cuda_context_core.h"
#include "decoder/video/hw/cuda_driver_api.h"

namespace orvo::streamer {

struct CudaRuntime {
  std::shared_ptr<void> library;  // disposer: closeLibrary
  std::vector<std::string> missingLibraries;
  std::vector<std::string> missingSymbols;

  cuda::PFN_cuInit cuInit = nullptr;
  cuda::PFN_cuDeviceGetCount cuDeviceGetCount = nullptr;
  cuda::PFN_cuDeviceGet cuDeviceGet = nullptr;
  cuda::PFN_cuDeviceGetAttribute cuDeviceGetAttribute = nullptr;
  cuda::PFN_cuDeviceGetUuid cuDeviceGetUuid = nullptr;  // cuDeviceGetUuid_v2
  cuda::PFN_cuDeviceGetPCIBusId cuDeviceGetPCIBusId = nullptr;
  cuda::PFN_cuDeviceGetByPCIBusId cuDeviceGetByPCIBusId = nullptr;
  cuda::PFN_cuCtxCreate cuCtxCreate = nullptr;
  cuda::PFN_cuCtxDestroy cuCtxDestroy = nullptr;
  cuda::PFN_cuCtxPushCurrent cuCtxPushCurrent = nullptr;
  cuda::PFN_cuCtxPopCurrent cuCtxPopCurrent = nullptr;
  cuda::PFN_cuStreamCreate cuStreamCreate = nullptr;
  cuda::PFN_cuStreamDestroy cuStreamDestroy = nullptr;
  cuda::PFN_cuImportExternalMemory cuImportExternalMemory = nullptr;
  cuda::PFN_cuExternalMemoryGetMappedMipmappedArray cuExternalMemoryGetMappedMipmappedArray = nullptr;
  cuda::PFN_cuMipmappedArrayGetLevel cuMipmappedArrayGetLevel = nullptr;
  cuda::PFN_cuMipmappedArrayDestroy cuMipmappedArrayDestroy = nullptr;
  cuda::PFN_cuDestroyExternalMemory cuDestroyExternalMemory = nullptr;
  cuda::PFN_cuImportExternalSemaphore cuImportExternalSemaphore = nullptr;
  cuda::PFN_cuDestroyExternalSemaphore cuDestroyExternalSemaphore = nullptr;
  cuda::PFN_cuExternalSemaphoresAsync cuWaitExternalSemaphoresAsync = nullptr;
  cuda::PFN_cuExternalSemaphoresAsync cuSignalExternalSemaphoresAsync = nullptr;  // optional
  cuda::PFN_cuMemAllocPitch cuMemAllocPitch = nullptr;
  cuda::PFN_cuMemFree cuMemFree = nullptr;
  cuda::PFN_cuMemcpy2DAsync cuMemcpy2DAsync = nullptr;
  cuda::PFN_cuStreamSynchronize cuStreamSynchronize = nullptr;

  static CudaRuntime load(const std::string& libraryName = "libcuda.so.1");
  static void closeLibrary(void* handle);

  bool isLoaded() const { return library && missingLibraries.empty() && missingSymbols.empty(); }
  CudaDeviceCalls deviceCalls() const;
};

}  // namespace orvo::streamer
