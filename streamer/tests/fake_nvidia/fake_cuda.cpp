// Stand-in for the CUDA driver library: a scripted set of devices, per-thread
// context stacks and recorded calls. Built as libcuda.so.1.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "decoder/video/hw/cuda_driver_api.h"
#include "fake_nvidia_control.h"

namespace {

fake_nvidia::CudaControl& control() {
  static fake_nvidia::CudaControl state = [] {
    fake_nvidia::CudaControl c;
    c.reset();
    return c;
  }();
  return state;
}

thread_local std::vector<void*> contextStack;

int scripted(const char* name, int fallback = 0) {
  auto& c = control();
  auto queued = c.nextResults.find(name);
  if (queued != c.nextResults.end() && !queued->second.empty()) {
    int result = queued->second.front();
    queued->second.erase(queued->second.begin());
    return result;
  }
  auto it = c.results.find(name);
  return it != c.results.end() ? it->second : fallback;
}

void record(std::string text) { control().calls.push_back(std::move(text)); }

const fake_nvidia::Device* deviceByHandle(int handle) {
  for (const auto& device : control().devices) {
    if (device.handle == handle) return &device;
  }
  return nullptr;
}

int getUuid(const char* name, unsigned char* uuid, int device) {
  record(std::string(name) + " dev=" + std::to_string(device));
  if (int r = scripted(name)) return r;
  const auto* d = deviceByHandle(device);
  if (d == nullptr) return 101;
  std::memcpy(uuid, d->uuid, 16);
  return 0;
}

}  // namespace

extern "C" {

fake_nvidia::CudaControl* fakeCudaControl() { return &control(); }

int cuInit(unsigned flags) {
  record("cuInit flags=" + std::to_string(flags));
  return scripted("cuInit");
}

int cuDeviceGetCount(int* count) {
  record("cuDeviceGetCount");
  if (int r = scripted("cuDeviceGetCount")) return r;
  *count = static_cast<int>(control().devices.size());
  return 0;
}

int cuDeviceGet(int* device, int ordinal) {
  record("cuDeviceGet ordinal=" + std::to_string(ordinal));
  auto& devices = control().devices;
  if (ordinal < 0 || ordinal >= static_cast<int>(devices.size())) return 101;
  if (devices[ordinal].getResult != 0) return devices[ordinal].getResult;
  *device = devices[ordinal].handle;
  return 0;
}

int cuDeviceGetAttribute(int* value, int attribute, int device) {
  record("cuDeviceGetAttribute attr=" + std::to_string(attribute) + " dev=" + std::to_string(device));
  if (int r = scripted("cuDeviceGetAttribute")) return r;
  const auto* d = deviceByHandle(device);
  if (d == nullptr) return 101;
  *value = attribute == 114 ? d->timelineInterop : 0;
  return 0;
}

int cuDeviceGetUuid(unsigned char* uuid, int device) { return getUuid("cuDeviceGetUuid", uuid, device); }
int cuDeviceGetUuid_v2(unsigned char* uuid, int device) { return getUuid("cuDeviceGetUuid_v2", uuid, device); }

int cuDeviceGetPCIBusId(char* busId, int length, int device) {
  record("cuDeviceGetPCIBusId dev=" + std::to_string(device) + " len=" + std::to_string(length));
  for (auto& d : control().devices) {
    if (d.handle != device) continue;
    if (d.busIdResult != 0) return d.busIdResult;
    if (d.busIdFailAfter == 0) return 999;
    if (d.busIdFailAfter > 0) --d.busIdFailAfter;
    std::snprintf(busId, static_cast<size_t>(length), "%s", d.busId.c_str());
    return 0;
  }
  return 101;
}

int cuDeviceGetByPCIBusId(int* device, const char* busId) {
  record(std::string("cuDeviceGetByPCIBusId ") + busId);
  for (const auto& d : control().devices) {
    if (d.busId == busId) {
      *device = d.handle;
      return 0;
    }
  }
  return 1;
}

int cuCtxCreate_v2(void** context, unsigned flags, int device) {
  record("cuCtxCreate_v2 flags=" + std::to_string(flags) + " dev=" + std::to_string(device));
  if (int r = scripted("cuCtxCreate_v2")) return r;
  *context = new int(device);
  ++control().liveContexts;
  contextStack.push_back(*context);
  return 0;
}

int cuCtxDestroy_v2(void* context) {
  record("cuCtxDestroy_v2");
  if (int r = scripted("cuCtxDestroy_v2")) return r;
  delete static_cast<int*>(context);
  --control().liveContexts;
  return 0;
}

int cuCtxPushCurrent_v2(void* context) {
  record("cuCtxPushCurrent_v2");
  if (int r = scripted("cuCtxPushCurrent_v2")) return r;
  contextStack.push_back(context);
  return 0;
}

int cuCtxPopCurrent_v2(void** context) {
  record("cuCtxPopCurrent_v2");
  if (int r = scripted("cuCtxPopCurrent_v2")) return r;
  if (contextStack.empty()) return 201;
  void* top = contextStack.back();
  contextStack.pop_back();
  static int other = 0;
  if (context != nullptr) *context = control().popReturnsOtherContext ? static_cast<void*>(&other) : top;
  return 0;
}

// Test helper: depth of the calling thread's context stack.
int fakeCudaContextDepth() { return static_cast<int>(contextStack.size()); }

int cuStreamCreate(void** stream, unsigned flags) {
  record("cuStreamCreate flags=" + std::to_string(flags));
  if (int r = scripted("cuStreamCreate")) return r;
  *stream = new int(0);
  ++control().liveStreams;
  return 0;
}

int cuStreamDestroy_v2(void* stream) {
  record("cuStreamDestroy_v2");
  delete static_cast<int*>(stream);
  --control().liveStreams;
  return scripted("cuStreamDestroy_v2");
}

int cuStreamSynchronize(void*) {
  record("cuStreamSynchronize");
  return scripted("cuStreamSynchronize");
}

#define FAKE_CUDA_SIMPLE(name, ...)  \
  int name(__VA_ARGS__) {            \
    record(#name);                   \
    return scripted(#name, 0);       \
  }

int cuImportExternalMemory(void** memory, const void*) {
  record("cuImportExternalMemory");
  *memory = reinterpret_cast<void*>(0x1000);
  return scripted("cuImportExternalMemory");
}
int cuExternalMemoryGetMappedMipmappedArray(void** array, void*, const void*) {
  record("cuExternalMemoryGetMappedMipmappedArray");
  *array = reinterpret_cast<void*>(0x2000);
  return scripted("cuExternalMemoryGetMappedMipmappedArray");
}
int cuMipmappedArrayGetLevel(void** level, void*, unsigned) {
  record("cuMipmappedArrayGetLevel");
  *level = reinterpret_cast<void*>(0x3000);
  return scripted("cuMipmappedArrayGetLevel");
}
int cuImportExternalSemaphore(void** semaphore, const void*) {
  record("cuImportExternalSemaphore");
  *semaphore = reinterpret_cast<void*>(0x4000);
  return scripted("cuImportExternalSemaphore");
}
int cuMemAllocPitch_v2(unsigned long long* pointer, size_t* pitch, size_t width, size_t height, unsigned element) {
  record("cuMemAllocPitch_v2 width=" + std::to_string(width) + " height=" + std::to_string(height) +
         " element=" + std::to_string(element));
  *pointer = 0x10000000ull;
  *pitch = (width + 255) / 256 * 256;
  return scripted("cuMemAllocPitch_v2");
}
FAKE_CUDA_SIMPLE(cuMipmappedArrayDestroy, void*)
FAKE_CUDA_SIMPLE(cuDestroyExternalMemory, void*)
FAKE_CUDA_SIMPLE(cuDestroyExternalSemaphore, void*)
FAKE_CUDA_SIMPLE(cuWaitExternalSemaphoresAsync, const void*, const void*, unsigned, void*)
FAKE_CUDA_SIMPLE(cuMemFree_v2, unsigned long long)
#ifndef FAKE_CUDA_NO_SIGNAL
int cuSignalExternalSemaphoresAsync(const void*, const void* params, unsigned count, void*) {
  record("cuSignalExternalSemaphoresAsync count=" + std::to_string(count));
  if (int r = scripted("cuSignalExternalSemaphoresAsync")) return r;
  const auto* signal = static_cast<const orvo::streamer::cuda::CUDA_EXTERNAL_SEMAPHORE_SIGNAL_PARAMS*>(params);
  control().signalledValues.push_back(signal->params.fence.value);
  return 0;
}
#endif
#ifndef FAKE_CUDA_NO_MEMCPY
int cuMemcpy2DAsync_v2(const void* copy, void*) {
  record("cuMemcpy2DAsync_v2");
  if (int r = scripted("cuMemcpy2DAsync_v2")) return r;
  const auto* c = static_cast<const orvo::streamer::cuda::CUDA_MEMCPY2D*>(copy);
  control().copies.push_back({c->srcDevice, c->srcPitch, c->dstArray, c->WidthInBytes, c->Height});
  return 0;
}
#endif

}  // extern "C"
