#pragma once

// Our own declarations of the part of the CUDA driver interface that the
// NVDEC and NVENC back-ends call. The driver library ("libcuda.so.1") is
// opened at run time, so nothing here is linked: these are the types the
// loaders cast the looked-up symbols to. Only what the back-ends use is
// declared; the layouts follow the driver's documented ABI (64-bit Linux).

#include <cstddef>
#include <cstdint>

namespace orvo::streamer::cuda {

using CUresult = int;
using CUdevice = int;
using CUdeviceptr = unsigned long long;
using CUcontext = struct CudaContextOpaque*;
using CUstream = struct CudaStreamOpaque*;
using CUexternalMemory = struct CudaExternalMemoryOpaque*;
using CUexternalSemaphore = struct CudaExternalSemaphoreOpaque*;
using CUmipmappedArray = struct CudaMipmappedArrayOpaque*;
using CUarray = struct CudaArrayOpaque*;

// The driver codes the back-ends test for or use for their own refusals.
inline constexpr CUresult kSuccess = 0;
inline constexpr CUresult kErrorInvalidValue = 1;
inline constexpr CUresult kErrorNotInitialized = 3;
inline constexpr CUresult kErrorInvalidContext = 201;
inline constexpr CUresult kErrorNotSupported = 801;
inline constexpr CUresult kErrorUnknown = 999;

// CU_DEVICE_ATTRIBUTE_TIMELINE_SEMAPHORE_INTEROP_SUPPORTED.
inline constexpr int kAttributeTimelineSemaphoreInterop = 114;
// cuDeviceGetPCIBusId writes at most this many bytes (NUL included).
inline constexpr int kPciBusIdBufferSize = 64;

struct CUuuid {
  unsigned char bytes[16];
};
static_assert(sizeof(CUuuid) == 16);

// Memory kinds of a 2D copy.
inline constexpr unsigned kMemoryTypeDevice = 2;
inline constexpr unsigned kMemoryTypeArray = 3;

struct CUDA_MEMCPY2D {
  size_t srcXInBytes;
  size_t srcY;
  unsigned srcMemoryType;
  const void* srcHost;
  CUdeviceptr srcDevice;
  CUarray srcArray;
  size_t srcPitch;
  size_t dstXInBytes;
  size_t dstY;
  unsigned dstMemoryType;
  void* dstHost;
  CUdeviceptr dstDevice;
  CUarray dstArray;
  size_t dstPitch;
  size_t WidthInBytes;
  size_t Height;
};
static_assert(sizeof(CUDA_MEMCPY2D) == 128);
static_assert(offsetof(CUDA_MEMCPY2D, srcDevice) == 32);
static_assert(offsetof(CUDA_MEMCPY2D, dstDevice) == 88);

// Importing Vulkan memory and semaphores (file-descriptor handles).
inline constexpr int kExternalMemoryHandleOpaqueFd = 1;
inline constexpr unsigned kExternalMemoryDedicated = 1;
inline constexpr int kExternalSemaphoreHandleTimelineFd = 9;
inline constexpr int kArrayFormatUnsignedInt8 = 1;
inline constexpr unsigned kArray3dColorAttachment = 0x20;

struct CUDA_EXTERNAL_MEMORY_HANDLE_DESC {
  int type;
  union {
    int fd;
    void* pointers[2];
  } handle;
  unsigned long long size;
  unsigned flags;
  unsigned reserved[16];
};
static_assert(sizeof(CUDA_EXTERNAL_MEMORY_HANDLE_DESC) == 104);
static_assert(offsetof(CUDA_EXTERNAL_MEMORY_HANDLE_DESC, size) == 24);

struct CUDA_ARRAY3D_DESCRIPTOR {
  size_t Width;
  size_t Height;
  size_t Depth;
  int Format;
  unsigned NumChannels;
  unsigned Flags;
};

struct CUDA_EXTERNAL_MEMORY_MIPMAPPED_ARRAY_DESC {
  unsigned long long offset;
  CUDA_ARRAY3D_DESCRIPTOR arrayDesc;
  unsigned numLevels;
  unsigned reserved[16];
};
static_assert(offsetof(CUDA_EXTERNAL_MEMORY_MIPMAPPED_ARRAY_DESC, numLevels) == 48);
static_assert(sizeof(CUDA_EXTERNAL_MEMORY_MIPMAPPED_ARRAY_DESC) == 120);

struct CUDA_EXTERNAL_SEMAPHORE_HANDLE_DESC {
  int type;
  union {
    int fd;
    void* pointers[2];
  } handle;
  unsigned flags;
  unsigned reserved[16];
};
static_assert(sizeof(CUDA_EXTERNAL_SEMAPHORE_HANDLE_DESC) == 96);

struct CUDA_EXTERNAL_SEMAPHORE_SIGNAL_PARAMS {
  struct {
    struct {
      unsigned long long value;
    } fence;
    unsigned long long nvSciSync;
    struct {
      unsigned long long key;
    } keyedMutex;
    unsigned reserved[12];
  } params;
  unsigned flags;
  unsigned reserved[16];
};
static_assert(sizeof(CUDA_EXTERNAL_SEMAPHORE_SIGNAL_PARAMS) == 144);
static_assert(offsetof(CUDA_EXTERNAL_SEMAPHORE_SIGNAL_PARAMS, flags) == 72);

// Typed entry points, named after the exported symbols.
using PFN_cuInit = CUresult (*)(unsigned flags);
using PFN_cuDeviceGetCount = CUresult (*)(int* count);
using PFN_cuDeviceGet = CUresult (*)(CUdevice* device, int ordinal);
using PFN_cuDeviceGetAttribute = CUresult (*)(int* value, int attribute, CUdevice device);
using PFN_cuDeviceGetUuid = CUresult (*)(CUuuid* uuid, CUdevice device);
using PFN_cuDeviceGetPCIBusId = CUresult (*)(char* busId, int length, CUdevice device);
using PFN_cuDeviceGetByPCIBusId = CUresult (*)(CUdevice* device, const char* busId);
using PFN_cuCtxCreate = CUresult (*)(CUcontext* context, unsigned flags, CUdevice device);
using PFN_cuCtxDestroy = CUresult (*)(CUcontext context);
using PFN_cuCtxPushCurrent = CUresult (*)(CUcontext context);
using PFN_cuCtxPopCurrent = CUresult (*)(CUcontext* context);
using PFN_cuStreamCreate = CUresult (*)(CUstream* stream, unsigned flags);
using PFN_cuStreamDestroy = CUresult (*)(CUstream stream);
using PFN_cuStreamSynchronize = CUresult (*)(CUstream stream);
using PFN_cuImportExternalMemory = CUresult (*)(CUexternalMemory* memory, const void* handleDesc);
using PFN_cuExternalMemoryGetMappedMipmappedArray = CUresult (*)(CUmipmappedArray* array, CUexternalMemory memory,
                                                                 const void* arrayDesc);
using PFN_cuMipmappedArrayGetLevel = CUresult (*)(CUarray* level, CUmipmappedArray array, unsigned index);
using PFN_cuMipmappedArrayDestroy = CUresult (*)(CUmipmappedArray array);
using PFN_cuDestroyExternalMemory = CUresult (*)(CUexternalMemory memory);
using PFN_cuImportExternalSemaphore = CUresult (*)(CUexternalSemaphore* semaphore, const void* handleDesc);
using PFN_cuDestroyExternalSemaphore = CUresult (*)(CUexternalSemaphore semaphore);
using PFN_cuExternalSemaphoresAsync = CUresult (*)(const CUexternalSemaphore* semaphores, const void* params,
                                                   unsigned count, CUstream stream);
using PFN_cuMemcpy2DAsync = CUresult (*)(const CUDA_MEMCPY2D* copy, CUstream stream);
using PFN_cuMemAllocPitch = CUresult (*)(CUdeviceptr* pointer, size_t* pitch, size_t widthInBytes, size_t height,
                                         unsigned elementSizeBytes);
using PFN_cuMemFree = CUresult (*)(CUdeviceptr pointer);

}  // namespace orvo::streamer::cuda
