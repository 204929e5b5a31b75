#include "gpu/vaapi/vaapi_runtime.h"

#include <dlfcn.h>

#include <array>

#include "gpu/gpu_log.h"

namespace orvo::streamer {
namespace {

// The libva names checked at load, in check order. vaGetDisplayDRM is checked
// against libva-drm afterwards.
constexpr std::array<const char*, 22> kRequiredLibvaSymbols = {
    "vaInitialize",      "vaTerminate",     "vaMaxNumEntrypoints", "vaQueryConfigEntrypoints", "vaQueryVendorString",
    "vaCreateConfig",    "vaDestroyConfig", "vaCreateBuffer",      "vaDestroyBuffer",          "vaCreateSurfaces",
    "vaDestroySurfaces", "vaCreateContext", "vaDestroyContext",    "vaBeginPicture",           "vaRenderPicture",
    "vaEndPicture",      "vaSyncSurface",   "vaDeriveImage",       "vaDestroyImage",           "vaMapBuffer",
    "vaUnmapBuffer",     "vaErrorStr"};

void* openFirst(const std::vector<std::string>& names) {
  for (const auto& name : names) {
    if (void* handle = dlopen(name.c_str(), RTLD_NOW)) {
      return handle;
    }
  }
  return nullptr;
}

std::string joinNames(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) {
    if (!text.empty()) text += '/';
    text += name;
  }
  return text;
}

bool hasSymbol(void* handle, const char* name) { return handle != nullptr && dlsym(handle, name) != nullptr; }

template <typename Fn>
void resolve(void* handle, const char* name, Fn& out) {
  out = handle ? reinterpret_cast<Fn>(dlsym(handle, name)) : nullptr;
}

void closeHandle(void* handle, const char* label) {
  if (handle != nullptr && dlclose(handle) != 0) {
    const char* error = dlerror();
    GPU_DEC_ERROR("vaapi: dlclose({}) failed: {}", label, error ? error : "unknown dynamic-loader error");
  }
}

}  // namespace

void VaapiLibraries::close(VaapiLibraries* libraries) {
  if (libraries == nullptr) return;
  closeHandle(libraries->libvaDrm, "libva-drm");
  closeHandle(libraries->libva, "libva");
  delete libraries;
}

void VaapiApi::clear() { *this = VaapiApi{}; }

const char* vaStatusText(const VaapiApi& api, VAStatus status) {
  const char* text = api.vaErrorStr ? api.vaErrorStr(status) : nullptr;
  return text ? text : "unknown VA status";
}

VaapiRuntime::VaapiRuntime(VaapiRuntime&& other) noexcept { *this = std::move(other); }

VaapiRuntime& VaapiRuntime::operator=(VaapiRuntime&& other) noexcept {
  if (this != &other) {
    libraries = std::move(other.libraries);
    missingSymbols = std::move(other.missingSymbols);
    missingLibraries = std::move(other.missingLibraries);
    other.reset();
  }
  return *this;
}

VaapiRuntime VaapiRuntime::load() { return load(VaapiLibraryNames{}); }

VaapiRuntime VaapiRuntime::load(const VaapiLibraryNames& names) {
  VaapiRuntime runtime;
  runtime.libraries = std::shared_ptr<VaapiLibraries>(new VaapiLibraries(), &VaapiLibraries::close);
  auto& libs = *runtime.libraries;

  libs.libva = openFirst(names.libva);
  if (!libs.libva) runtime.missingLibraries.push_back(joinNames(names.libva));
  libs.libvaDrm = openFirst(names.libvaDrm);
  if (!libs.libvaDrm) runtime.missingLibraries.push_back(joinNames(names.libvaDrm));

  for (const char* name : kRequiredLibvaSymbols) {
    if (!hasSymbol(libs.libva, name)) runtime.missingSymbols.emplace_back(name);
  }
  if (!hasSymbol(libs.libvaDrm, "vaGetDisplayDRM")) runtime.missingSymbols.emplace_back("vaGetDisplayDRM");

  if (runtime.missingLibraries.empty() && runtime.missingSymbols.empty()) {
    return runtime;
  }
  for (const auto& library : runtime.missingLibraries) {
    GPU_DEC_ERROR("vaapi: failed to load required library {}", library);
  }
  for (const auto& symbol : runtime.missingSymbols) {
    GPU_DEC_ERROR("vaapi: required runtime symbol {} is unavailable", symbol);
  }
  runtime.libraries.reset();  // sole holder: closes whatever was opened
  return runtime;
}

bool VaapiRuntime::bindSymbols(VaapiApi& api) const {
  if (!libraries) {
    GPU_DEC_ERROR(
        "vaapi: cannot bind API because the runtime is not loaded (missing_libraries={} "
        "missing_symbols={})",
        missingLibraries.size(), missingSymbols.size());
    return false;
  }
  VaapiApi bound;
  void* va = libraries->libva;
  resolve(va, "vaInitialize", bound.vaInitialize);
  resolve(va, "vaTerminate", bound.vaTerminate);
  resolve(va, "vaErrorStr", bound.vaErrorStr);
  resolve(va, "vaQueryVendorString", bound.vaQueryVendorString);
  resolve(va, "vaMaxNumEntrypoints", bound.vaMaxNumEntrypoints);
  resolve(va, "vaQueryConfigEntrypoints", bound.vaQueryConfigEntrypoints);
  resolve(va, "vaGetConfigAttributes", bound.vaGetConfigAttributes);
  resolve(va, "vaCreateConfig", bound.vaCreateConfig);
  resolve(va, "vaDestroyConfig", bound.vaDestroyConfig);
  resolve(va, "vaCreateBuffer", bound.vaCreateBuffer);
  resolve(va, "vaDestroyBuffer", bound.vaDestroyBuffer);
  resolve(va, "vaCreateSurfaces", bound.vaCreateSurfaces);
  resolve(va, "vaDestroySurfaces", bound.vaDestroySurfaces);
  resolve(va, "vaCreateContext", bound.vaCreateContext);
  resolve(va, "vaDestroyContext", bound.vaDestroyContext);
  resolve(va, "vaBeginPicture", bound.vaBeginPicture);
  resolve(va, "vaRenderPicture", bound.vaRenderPicture);
  resolve(va, "vaEndPicture", bound.vaEndPicture);
  resolve(va, "vaSyncSurface", bound.vaSyncSurface);
  resolve(va, "vaExportSurfaceHandle", bound.vaExportSurfaceHandle);
  resolve(va, "vaDeriveImage", bound.vaDeriveImage);
  resolve(va, "vaMaxNumImageFormats", bound.vaMaxNumImageFormats);
  resolve(va, "vaQueryImageFormats", bound.vaQueryImageFormats);
  resolve(va, "vaCreateImage", bound.vaCreateImage);
  resolve(va, "vaGetImage", bound.vaGetImage);
  resolve(va, "vaDestroyImage", bound.vaDestroyImage);
  resolve(va, "vaMapBuffer", bound.vaMapBuffer);
  resolve(va, "vaUnmapBuffer", bound.vaUnmapBuffer);
  resolve(libraries->libvaDrm, "vaGetDisplayDRM", bound.vaGetDisplayDRM);

  const bool complete = bound.vaInitialize && bound.vaTerminate && bound.vaErrorStr && bound.vaQueryVendorString &&
                        bound.vaMaxNumEntrypoints && bound.vaQueryConfigEntrypoints && bound.vaCreateConfig &&
                        bound.vaDestroyConfig && bound.vaCreateBuffer && bound.vaDestroyBuffer &&
                        bound.vaCreateSurfaces && bound.vaDestroySurfaces && bound.vaCreateContext &&
                        bound.vaDestroyContext && bound.vaBeginPicture && bound.vaRenderPicture && bound.vaEndPicture &&
                        bound.vaSyncSurface && bound.vaDeriveImage && bound.vaDestroyImage && bound.vaMapBuffer &&
                        bound.vaUnmapBuffer && bound.vaGetDisplayDRM;
  if (!complete) {
    GPU_DEC_ERROR("vaapi: runtime binding is incomplete after successful library load");
    return false;
  }
  bound.libraries = libraries;
  api = std::move(bound);
  return true;
}

void VaapiRuntime::reset() {
  libraries.reset();
  missingSymbols.clear();
  missingLibraries.clear();
}

}  // namespace orvo::streamer
