#pragma once

// The NVIDIA CUDA driver and NVCUVID libraries, opened at run time.
//
// NvdecRuntime::load opens "libcuda.so.1" and "libnvcuvid.so.1", binds the
// 32 entry points the NVDEC back-end calls and lists what was missing. The
// record is loaded exactly when both lists are empty and the library block
// is held; every NVDEC operation tests isLoaded() before calling through it.
// Copies share one library block, so the libraries stay open while any copy
// (or any CUDA object holding one) lives.
//
// Threading: load keeps no global state and may run on any thread; a loaded
// record is read-only and may be read from any thread.

#include <memory>
#include <string>
#include <vector>

#include "decoder/video/hw/cuda_context_core.h"
#include "decoder/video/hw/cuda_driver_api.h"
#include "decoder/video/hw/nvcuvid_api.h"

namespace orvo::streamer {

// Both dynamic-loader handles; the last holder closes NVCUVID, then CUDA.
struct NvdecLibraries {
  void* cuda = nullptr;
  void* cuvid = nullptr;
  static void close(NvdecLibraries* libraries);
};

// Where the libraries are looked for: plain names go through the dynamic
// loader's search path; tests pass the paths of stand-ins.
struct NvdecLibraryNames {
  std::string cuda = "libcuda.so.1";
  std::string cuvid = "libnvcuvid.so.1";
};

struct NvdecRuntime {
  std::shared_ptr<NvdecLibraries> libraries;
  std::vector<std::string> missingLibraries;  // in load order
  std::vector<std::string> missingSymbols;    // in binding order

  // CUDA driver, bound from libcuda.
  cuda::PFN_cuInit cuInit = nullptr;
  cuda::PFN_cuDeviceGetCount cuDeviceGetCount = nullptr;
  cuda::PFN_cuDeviceGet cuDeviceGet = nullptr;
  cuda::PFN_cuDeviceGetAttribute cuDeviceGetAttribute = nullptr;
  cuda::PFN_cuDeviceGetUuid cuDeviceGetUuid = nullptr;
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
  cuda::PFN_cuExternalSemaphoresAsync cuSignalExternalSemaphoresAsync = nullptr;
  cuda::PFN_cuMemcpy2DAsync cuMemcpy2DAsync = nullptr;
  cuda::PFN_cuStreamSynchronize cuStreamSynchronize = nullptr;
  // NVCUVID, bound from libnvcuvid.
  cuvid::PFN_cuvidGetDecoderCaps cuvidGetDecoderCaps = nullptr;
  cuvid::PFN_cuvidCreateDecoder cuvidCreateDecoder = nullptr;
  cuvid::PFN_cuvidDestroyDecoder cuvidDestroyDecoder = nullptr;
  cuvid::PFN_cuvidDecodePicture cuvidDecodePicture = nullptr;
  cuvid::PFN_cuvidMapVideoFrame64 cuvidMapVideoFrame64 = nullptr;
  cuvid::PFN_cuvidUnmapVideoFrame64 cuvidUnmapVideoFrame64 = nullptr;
  cuvid::PFN_cuvidCreateVideoParser cuvidCreateVideoParser = nullptr;
  cuvid::PFN_cuvidDestroyVideoParser cuvidDestroyVideoParser = nullptr;
  cuvid::PFN_cuvidParseVideoData cuvidParseVideoData = nullptr;

  static NvdecRuntime load();
  static NvdecRuntime load(const NvdecLibraryNames& names);

  bool isLoaded() const { return libraries && missingLibraries.empty() && missingSymbols.empty(); }

  // The device and context entry points, for the shared CUDA steps.
  CudaDeviceCalls deviceCalls() const;
};

}  // namespace orvo::streamer
