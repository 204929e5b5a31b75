/*
 * Opens the CUDA driver and NVCUVID with dlopen and fills a record of typed function pointers
 * through dlsym. Control runs from load to openLibrary for both libraries, then to bindAll, which
 * calls bind once per entry point. Failures don't stop the work: they are logged and collected in
 * the record's two missing lists. A record with anything in either list gives up its library
 * handles before it is returned.
 */
#include "decoder/video/hw/nvdec_runtime.h"

#include <dlfcn.h>

#include <cstddef>

#include "decoder/video/hw/hw_log.h"

namespace orvo::streamer {
namespace {

// dlerror returns null when no error is pending, and reading it clears the pending one, so the
// fallback text keeps a null out of the formatter.
const char* loaderError() {
  const char* text = dlerror();
  return text != nullptr ? text : "unknown dynamic-loader error";
}

// The file name that messages and the missing list report, whatever path the
// library was looked for under.
std::string baseName(const std::string& path) {
  // For "/nonexistent/libcuda.so.1" the last slash is at index 12, so the name starts at 13 and
  // gives "libcuda.so.1"; a plain name has no slash and comes back whole.
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Binds one entry point into its typed member; the member pointer trick keeps
// the table in record order without 32 copies of the same lookup code.
template <typename Fn>
void bind(NvdecRuntime& runtime, Fn NvdecRuntime::*member, void* library, const char* group, const char* symbol) {
  // Clears any older loader error, so the text read after a failed dlsym belongs to this lookup.
  dlerror();
  void* address = dlsym(library, symbol);
  if (address == nullptr) {
    const char* text = dlerror();
    runtime.missingSymbols.emplace_back(symbol);
    NVDEC_ERROR("nvdec: failed to resolve {} symbol {}: {}", group, symbol,
                text != nullptr ? text : "symbol not found");
    // The member keeps its null default and binding goes on, so one load reports every absent
    // symbol.
    return;
  }
  runtime.*member = reinterpret_cast<Fn>(address);
}

// The macros build member and symbol name from one token, so the two can't drift apart. Entries
// with a _v2 symbol are written out because the member lacks the suffix; if that lookup fails,
// missingSymbols lists "cuCtxCreate_v2", not "cuCtxCreate".
void bindAll(NvdecRuntime& r, void* cudaLib, void* cuvidLib) {
  const char* cudaGroup = "CUDA";
#define BIND_CUDA(name) bind(r, &NvdecRuntime::name, cudaLib, cudaGroup, #name)
  bind(r, &NvdecRuntime::cuInit, cudaLib, cudaGroup, "cuInit");
  BIND_CUDA(cuDeviceGetCount);
  BIND_CUDA(cuDeviceGet);
  BIND_CUDA(cuDeviceGetAttribute);
  BIND_CUDA(cuDeviceGetUuid);
  BIND_CUDA(cuDeviceGetPCIBusId);
  BIND_CUDA(cuDeviceGetByPCIBusId);
  bind(r, &NvdecRuntime::cuCtxCreate, cudaLib, cudaGroup, "cuCtxCreate_v2");
  bind(r, &NvdecRuntime::cuCtxDestroy, cudaLib, cudaGroup, "cuCtxDestroy_v2");
  bind(r, &NvdecRuntime::cuCtxPushCurrent, cudaLib, cudaGroup, "cuCtxPushCurrent_v2");
  bind(r, &NvdecRuntime::cuCtxPopCurrent, cudaLib, cudaGroup, "cuCtxPopCurrent_v2");
  BIND_CUDA(cuStreamCreate);
  bind(r, &NvdecRuntime::cuStreamDestroy, cudaLib, cudaGroup, "cuStreamDestroy_v2");
  BIND_CUDA(cuImportExternalMemory);
  BIND_CUDA(cuExternalMemoryGetMappedMipmappedArray);
  BIND_CUDA(cuMipmappedArrayGetLevel);
  BIND_CUDA(cuMipmappedArrayDestroy);
  BIND_CUDA(cuDestroyExternalMemory);
  BIND_CUDA(cuImportExternalSemaphore);
  BIND_CUDA(cuDestroyExternalSemaphore);
  BIND_CUDA(cuSignalExternalSemaphoresAsync);
  bind(r, &NvdecRuntime::cuMemcpy2DAsync, cudaLib, cudaGroup, "cuMemcpy2DAsync_v2");
  BIND_CUDA(cuStreamSynchronize);
#undef BIND_CUDA
  const char* cuvidGroup = "CUVID";
#define BIND_CUVID(name) bind(r, &NvdecRuntime::name, cuvidLib, cuvidGroup, #name)
  BIND_CUVID(cuvidGetDecoderCaps);
  BIND_CUVID(cuvidCreateDecoder);
  BIND_CUVID(cuvidDestroyDecoder);
  BIND_CUVID(cuvidDecodePicture);
  BIND_CUVID(cuvidMapVideoFrame64);
  BIND_CUVID(cuvidUnmapVideoFrame64);
  BIND_CUVID(cuvidCreateVideoParser);
  BIND_CUVID(cuvidDestroyVideoParser);
  BIND_CUVID(cuvidParseVideoData);
#undef BIND_CUVID
}

void* openLibrary(const std::string& name, NvdecRuntime& runtime) {
  // RTLD_NOW resolves the library's undefined symbols here, so a broken dependency fails the load
  // instead of a later call.
  void* handle = dlopen(name.c_str(), RTLD_NOW);
  if (handle == nullptr) {
    std::string file = baseName(name);
    runtime.missingLibraries.push_back(file);
    if (file == "libcuda.so.1") {
      NVDEC_ERROR("nvdec: failed to load libcuda.so.1: {}", loaderError());
    } else {
      NVDEC_ERROR("nvdec: failed to load libnvcuvid.so.1: {}", loaderError());
    }
  }
  return handle;
}

}  // namespace

// Deleter of the shared block. It also handles a half-opened pair by skipping null handles, and a
// failed dlclose is logged without stopping the other close or the delete.
void NvdecLibraries::close(NvdecLibraries* libraries) {
  if (libraries == nullptr) return;
  if (libraries->cuvid != nullptr && dlclose(libraries->cuvid) != 0) {
    NVDEC_ERROR("nvdec: failed to close libnvcuvid.so.1: {}", loaderError());
  }
  if (libraries->cuda != nullptr && dlclose(libraries->cuda) != 0) {
    NVDEC_ERROR("nvdec: failed to close libcuda.so.1: {}", loaderError());
  }
  delete libraries;
}

NvdecRuntime NvdecRuntime::load() { return load(NvdecLibraryNames{}); }

NvdecRuntime NvdecRuntime::load(const NvdecLibraryNames& names) {
  NvdecRuntime runtime;
  // The block exists before anything is opened, so its deleter closes whatever handle has been
  // stored by the time the last owner goes.
  runtime.libraries = std::shared_ptr<NvdecLibraries>(new NvdecLibraries(), &NvdecLibraries::close);
  runtime.libraries->cuda = openLibrary(names.cuda, runtime);
  runtime.libraries->cuvid = openLibrary(names.cuvid, runtime);
  // Binding needs both handles: on Linux a null handle makes dlsym search the global scope.
  // Skipping it also keeps a missing library from being reported again as missing symbols.
  if (runtime.missingLibraries.empty()) {
    bindAll(runtime, runtime.libraries->cuda, runtime.libraries->cuvid);
  }
  if (!runtime.missingLibraries.empty() || !runtime.missingSymbols.empty()) {
    // This closes any library that did open. Pointers already bound keep their old addresses, so a
    // non-null member doesn't mean it may be called; isLoaded() decides that.
    runtime.libraries.reset();
  }
  return runtime;
}

// Copies bare function pointers without a share in the library block, so the caller must keep a
// loaded record alive while using them.
CudaDeviceCalls NvdecRuntime::deviceCalls() const {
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
