// Stand-in for the CUDA driver library: a scripted set of devices, per-thread
// context stacks and recorded calls. Built as libcuda.so.1.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "decoder/video/hw/cuda_driver_api.h"
#include "fake_nvidia_control.h"

namespace {

// One state per loaded library, built and reset on the first call. The entry points below read
// their script from it and write their records to it.
fake_nvidia::CudaControl& control() {
  static fake_nvidia::CudaControl state = [] {
    fake_nvidia::CudaControl c;
    c.reset();
    return c;
  }();
  return state;
}

// Thread-local because CUDA's current context belongs to a thread: a push on one thread does not
// show in the depth seen by another.
thread_local std::vector<void*> contextStack;

// Picks the result for a call: queued results first, each used once, then the standing result,
// then the fallback. With 100 and 0 queued for cuInit and a standing 999, three calls return 100,
// 0 and 999.
int scripted(const char* name, int fallback = 0) {
  auto& c = control();
  auto queued = c.nextResults.find(name);
  // A used-up queue stays in the map as an empty vector, so the emptiness test must come before
  // front().
  if (queued != c.nextResults.end() && !queued->second.empty()) {
    int result = queued->second.front();
    queued->second.erase(queued->second.begin());
    return result;
  }
  auto it = c.results.find(name);
  return it != c.results.end() ? it->second : fallback;
}

// Entry points record before they look up a result, so calls scripted to fail are in the list too.
void record(std::string text) { control().calls.push_back(std::move(text)); }

// Finds a device by handle, not by its position in the list. The pointer refers into the vector
// and lasts only until that list is changed.
const fake_nvidia::Device* deviceByHandle(int handle) {
  for (const auto& device : control().devices) {
    if (device.handle == handle) return &device;
  }
  return nullptr;
}

// Serves both UUID entry points. The name selects the record text and the script, so a test can
// fail one version while the other works.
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

// Returns the live state rather than a copy, so a test's changes take effect on the next call.
fake_nvidia::CudaControl* fakeCudaControl() { return &control(); }

int cuInit(unsigned flags) {
  record("cuInit flags=" + std::to_string(flags));
  return scripted("cuInit");
}

int cuDeviceGetCount(int* count) {
  record("cuDeviceGetCount");
  if (int r = scripted("cuDeviceGetCount")) return r;
  // A count of zero or more overrides the list size. Reporting 3 with one device listed makes
  // cuDeviceGet answer 101 for ordinals 1 and 2.
  const int reported = control().reportedDeviceCount;
  *count = reported >= 0 ? reported : static_cast<int>(control().devices.size());
  return 0;
}

// Turns a list position into the handle that the other device calls take; a device's own getResult
// can fail just that one.
int cuDeviceGet(int* device, int ordinal) {
  record("cuDeviceGet ordinal=" + std::to_string(ordinal));
  auto& devices = control().devices;
  if (ordinal < 0 || ordinal >= static_cast<int>(devices.size())) return 101;
  if (devices[ordinal].getResult != 0) return devices[ordinal].getResult;
  *device = devices[ordinal].handle;
  return 0;
}

// Only attribute 114 has a scripted value, the device's timelineInterop; other attributes read as
// 0.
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
    // A countdown of successful calls: 2 allows two and fails the third with 999, while a negative
    // value never runs out.
    if (d.busIdFailAfter == 0) return 999;
    if (d.busIdFailAfter > 0) --d.busIdFailAfter;
    // snprintf cuts an address that does not fit and still ends it with a zero byte.
    std::snprintf(busId, static_cast<size_t>(length), "%s", d.busId.c_str());
    return 0;
  }
  return 101;
}

// Matches the exact text, so "03:00.0" does not find a device listed as "0000:03:00.0". An unknown
// address gives 1, not the 101 used for unknown handles.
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

// Each context is its own heap int, so live contexts have distinct addresses that tests can
// compare.
int cuCtxCreate_v2(void** context, unsigned flags, int device) {
  record("cuCtxCreate_v2 flags=" + std::to_string(flags) + " dev=" + std::to_string(device));
  if (int r = scripted("cuCtxCreate_v2")) return r;
  *context = new int(device);
  ++control().liveContexts;
  // Creation also makes the context current on this thread, so the depth grows by one without a
  // push.
  contextStack.push_back(*context);
  return 0;
}

int cuCtxDestroy_v2(void* context) {
  record("cuCtxDestroy_v2");
  // A scripted failure returns before the delete, so the context still counts as live.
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
  // Its address equals no created context, so popReturnsOtherContext simulates a pop that yields
  // an unexpected one. The real top has been removed by then either way.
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

// Unlike cuCtxDestroy_v2, this frees the stream and lowers the count before the scripted result is
// read, so a reported failure still releases it.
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

int cuImportExternalMemory(void** memory, const void* descriptor) {
  record("cuImportExternalMemory");
  if (int r = scripted("cuImportExternalMemory")) return r;
  const auto* desc = static_cast<const orvo::streamer::cuda::CUDA_EXTERNAL_MEMORY_HANDLE_DESC*>(descriptor);
  control().memoryImports.push_back({desc->type, desc->size, desc->flags});
  // A successful import takes over the file descriptor, as in CUDA, so it is closed here. A
  // scripted failure returns earlier and leaves the descriptor with the caller.
  if (desc->handle.fd >= 0) ::close(desc->handle.fd);
  *memory = reinterpret_cast<void*>(0x1000);
  ++control().liveExternalMemories;
  return 0;
}
// Records the requested array shape for tests to check. The handle handed back is a fixed marker
// with no memory behind it.
int cuExternalMemoryGetMappedMipmappedArray(void** array, void*, const void* descriptor) {
  record("cuExternalMemoryGetMappedMipmappedArray");
  if (int r = scripted("cuExternalMemoryGetMappedMipmappedArray")) return r;
  const auto* desc = static_cast<const orvo::streamer::cuda::CUDA_EXTERNAL_MEMORY_MIPMAPPED_ARRAY_DESC*>(descriptor);
  control().arrayMappings.push_back({desc->arrayDesc.Width, desc->arrayDesc.Height, desc->arrayDesc.NumChannels,
                                     desc->arrayDesc.Format, desc->numLevels});
  *array = reinterpret_cast<void*>(0x2000);
  ++control().liveMipmappedArrays;
  return 0;
}
// The level is written even when the scripted result is an error.
int cuMipmappedArrayGetLevel(void** level, void*, unsigned) {
  record("cuMipmappedArrayGetLevel");
  *level = reinterpret_cast<void*>(0x3000);
  return scripted("cuMipmappedArrayGetLevel");
}
int cuImportExternalSemaphore(void** semaphore, const void* descriptor) {
  record("cuImportExternalSemaphore");
  if (int r = scripted("cuImportExternalSemaphore")) return r;
  const auto* desc = static_cast<const orvo::streamer::cuda::CUDA_EXTERNAL_SEMAPHORE_HANDLE_DESC*>(descriptor);
  control().semaphoreImportTypes.push_back(desc->type);
  // The same ownership rule as for memory: closed on success, left to the caller on a scripted
  // failure.
  if (desc->handle.fd >= 0) ::close(desc->handle.fd);
  *semaphore = reinterpret_cast<void*>(0x4000);
  ++control().liveExternalSemaphores;
  return 0;
}
// Every allocation gets the same made-up address, which must not be dereferenced. The pitch is the
// width rounded up to a multiple of 256: 100 gives 256, 256 stays 256 and 257 gives 512.
int cuMemAllocPitch_v2(unsigned long long* pointer, size_t* pitch, size_t width, size_t height, unsigned element) {
  record("cuMemAllocPitch_v2 width=" + std::to_string(width) + " height=" + std::to_string(height) +
         " element=" + std::to_string(element));
  if (int r = scripted("cuMemAllocPitch_v2")) return r;
  *pointer = 0x10000000ull;
  *pitch = (width + 255) / 256 * 256;
  ++control().liveAllocations;
  return 0;
}
// This and the three destroy calls below lower their live count whatever result is scripted, so a
// count of zero means releases matched creations, not that they reported success.
int cuMemFree_v2(unsigned long long) {
  record("cuMemFree_v2");
  --control().liveAllocations;
  return scripted("cuMemFree_v2");
}
int cuMipmappedArrayDestroy(void*) {
  record("cuMipmappedArrayDestroy");
  --control().liveMipmappedArrays;
  return scripted("cuMipmappedArrayDestroy");
}
int cuDestroyExternalMemory(void*) {
  record("cuDestroyExternalMemory");
  --control().liveExternalMemories;
  return scripted("cuDestroyExternalMemory");
}
int cuDestroyExternalSemaphore(void*) {
  record("cuDestroyExternalSemaphore");
  --control().liveExternalSemaphores;
  return scripted("cuDestroyExternalSemaphore");
}
// Nothing waits: the call stores the fence value of the first record and returns at once.
int cuWaitExternalSemaphoresAsync(const void*, const void* params, unsigned count, void*) {
  record("cuWaitExternalSemaphoresAsync count=" + std::to_string(count));
  if (int r = scripted("cuWaitExternalSemaphoresAsync")) return r;
  // The wait record starts with the fence value, like the signal record.
  const auto* wait = static_cast<const orvo::streamer::cuda::CUDA_EXTERNAL_SEMAPHORE_SIGNAL_PARAMS*>(params);
  control().waitedValues.push_back(wait->params.fence.value);
  return 0;
}
#ifndef FAKE_CUDA_NO_SIGNAL
// Building with FAKE_CUDA_NO_SIGNAL leaves this symbol out, so a look-up by name fails as on a
// library that lacks it.
int cuSignalExternalSemaphoresAsync(const void*, const void* params, unsigned count, void*) {
  record("cuSignalExternalSemaphoresAsync count=" + std::to_string(count));
  if (int r = scripted("cuSignalExternalSemaphoresAsync")) return r;
  const auto* signal = static_cast<const orvo::streamer::cuda::CUDA_EXTERNAL_SEMAPHORE_SIGNAL_PARAMS*>(params);
  control().signalledValues.push_back(signal->params.fence.value);
  return 0;
}
#endif
#ifndef FAKE_CUDA_NO_MEMCPY
// Copies no pixels; it keeps the device and array sides of the descriptor so tests can check the
// direction, pitch and size. FAKE_CUDA_NO_MEMCPY leaves the symbol out.
int cuMemcpy2DAsync_v2(const void* copy, void*) {
  record("cuMemcpy2DAsync_v2");
  if (int r = scripted("cuMemcpy2DAsync_v2")) return r;
  const auto* c = static_cast<const orvo::streamer::cuda::CUDA_MEMCPY2D*>(copy);
  control().copies.push_back({c->srcDevice, c->srcPitch, c->dstArray, c->WidthInBytes, c->Height, c->srcArray,
                              c->srcXInBytes, c->srcY, c->dstDevice, c->dstPitch});
  return 0;
}
#endif

}  // extern "C"
