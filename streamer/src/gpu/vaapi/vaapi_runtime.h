#pragma once

// VA-API loaded at run time.
//
// The codec layer never links libva: VaapiRuntime::load opens libva and
// libva-drm by name, checks that every entry point the decoders rely on
// exists, and keeps both libraries open while a runtime or a bound VaapiApi
// table still refers to them. Every VA-API call goes through a VaapiApi.
//
// Threading: load and bind run on the caller's thread; runtimes and tables
// that share the libraries may be released on any thread (the shared count
// is atomic).

#include <memory>
#include <string>
#include <vector>

#include <va/va.h>
#include <va/va_drm.h>

#include "gpu/vaapi/drm_render_node.h"

namespace orvo::streamer {

// The two dynamic-loader handles, shared by every holder; closed by the last.
struct VaapiLibraries {
  void* libva = nullptr;
  void* libvaDrm = nullptr;

  static void close(VaapiLibraries* libraries);
};

// Bound entry points, in a fixed order, plus the reference that keeps the
// libraries open. vaGetConfigAttributes, vaExportSurfaceHandle and the four
// image-copy entries may be null in a bound table: test before calling.
struct VaapiApi {
  decltype(&::vaInitialize) vaInitialize = nullptr;
  decltype(&::vaTerminate) vaTerminate = nullptr;
  decltype(&::vaErrorStr) vaErrorStr = nullptr;
  decltype(&::vaQueryVendorString) vaQueryVendorString = nullptr;
  decltype(&::vaMaxNumEntrypoints) vaMaxNumEntrypoints = nullptr;
  decltype(&::vaQueryConfigEntrypoints) vaQueryConfigEntrypoints = nullptr;
  decltype(&::vaGetConfigAttributes) vaGetConfigAttributes = nullptr;
  decltype(&::vaCreateConfig) vaCreateConfig = nullptr;
  decltype(&::vaDestroyConfig) vaDestroyConfig = nullptr;
  decltype(&::vaCreateBuffer) vaCreateBuffer = nullptr;
  decltype(&::vaDestroyBuffer) vaDestroyBuffer = nullptr;
  decltype(&::vaCreateSurfaces) vaCreateSurfaces = nullptr;
  decltype(&::vaDestroySurfaces) vaDestroySurfaces = nullptr;
  decltype(&::vaCreateContext) vaCreateContext = nullptr;
  decltype(&::vaDestroyContext) vaDestroyContext = nullptr;
  decltype(&::vaBeginPicture) vaBeginPicture = nullptr;
  decltype(&::vaRenderPicture) vaRenderPicture = nullptr;
  decltype(&::vaEndPicture) vaEndPicture = nullptr;
  decltype(&::vaSyncSurface) vaSyncSurface = nullptr;
  decltype(&::vaExportSurfaceHandle) vaExportSurfaceHandle = nullptr;
  decltype(&::vaDeriveImage) vaDeriveImage = nullptr;
  decltype(&::vaMaxNumImageFormats) vaMaxNumImageFormats = nullptr;
  decltype(&::vaQueryImageFormats) vaQueryImageFormats = nullptr;
  decltype(&::vaCreateImage) vaCreateImage = nullptr;
  decltype(&::vaGetImage) vaGetImage = nullptr;
  decltype(&::vaDestroyImage) vaDestroyImage = nullptr;
  decltype(&::vaMapBuffer) vaMapBuffer = nullptr;
  decltype(&::vaUnmapBuffer) vaUnmapBuffer = nullptr;
  decltype(&::vaGetDisplayDRM) vaGetDisplayDRM = nullptr;

  std::shared_ptr<VaapiLibraries> libraries;

  // Sets every entry to null and drops the library reference.
  void clear();
};

// "{text} ({status})" pieces of a VA status: the vaErrorStr text, or
// "unknown VA status" when the entry is missing or gives null.
const char* vaStatusText(const VaapiApi& api, VAStatus status);

// File names tried in order for each library.
struct VaapiLibraryNames {
  std::vector<std::string> libva{"libva.so.2", "libva.so"};
  std::vector<std::string> libvaDrm{"libva-drm.so.2", "libva-drm.so"};
};

class VaapiRuntime {
 public:
  VaapiRuntime() = default;
  VaapiRuntime(VaapiRuntime&& other) noexcept;
  VaapiRuntime& operator=(VaapiRuntime&& other) noexcept;
  VaapiRuntime(const VaapiRuntime&) = delete;
  VaapiRuntime& operator=(const VaapiRuntime&) = delete;

  // Opens the libraries by their usual names. Never throws; see isLoaded
  // and the two lists.
  static VaapiRuntime load();
  static VaapiRuntime load(const VaapiLibraryNames& names);

  // Fills `api` from a loaded runtime; on false `api` is left unchanged.
  bool bindSymbols(VaapiApi& api) const;

  void reset();
  bool isLoaded() const { return libraries != nullptr; }

  static std::vector<DrmRenderNode> discoverRenderNodes(const DrmPaths& paths = {}) {
    return ::orvo::streamer::discoverRenderNodes(paths);
  }

  std::shared_ptr<VaapiLibraries> libraries;
  std::vector<std::string> missingSymbols;
  std::vector<std::string> missingLibraries;
};

}  // namespace orvo::streamer
