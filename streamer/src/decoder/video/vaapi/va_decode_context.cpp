/*
 * Builds and releases the VA-API configuration, surfaces and context for a decoder, and sends
 * parameter and slice buffers to the driver. VaDecodeContext::create first clears old state, then
 * build makes the configuration, the pool and the context in that order, because the context needs
 * the other two. Each id is stored as soon as it exists, so destroy can release a build that
 * stopped half-way. The pool keeps its own display pointers and can therefore release its surfaces
 * after the context and configuration are gone. Failures are logged and returned as false.
 */
#include "decoder/video/vaapi/va_decode_context.h"

#include <unistd.h>

#include <algorithm>

#include "base/streamer_log_manager.h"

namespace orvo::streamer {

namespace {

template <typename... Args>
void logError(fmt::format_string<Args...> format, Args&&... args) {
  StreamerLogManager::logError(StreamerLogCategory::General, format, std::forward<Args>(args)...);
}

// The first character lands in the lowest byte: 'N','V','1','2' gives 0x3231564e. Going through
// uint8_t stops a negative char from spreading its sign bits over the other bytes.
constexpr uint32_t fourcc(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

}  // namespace

// Several pixel layouts share one chroma format, so the result alone does not identify the fourcc.
// Both callers treat 0 as a refusal, which is what P010 gets, for example.
uint32_t renderTargetFormatOfFourcc(uint32_t value) {
  switch (value) {
    case fourcc('I', '4', '2', '0'):
    case fourcc('N', 'V', '1', '2'):
    case fourcc('Y', 'V', '1', '2'):
      return VA_RT_FORMAT_YUV420;
    case fourcc('Y', 'U', 'Y', '2'):
    case fourcc('U', 'Y', 'V', 'Y'):
      return VA_RT_FORMAT_YUV422;
    case fourcc('Y', 'V', '2', '4'):
    case fourcc('4', '4', '4', 'P'):
    case fourcc('A', 'Y', 'U', 'V'):
      return VA_RT_FORMAT_YUV444;
    default:
      return 0;
  }
}

bool VaSurfacePool::create(VaapiDisplay* newDisplay, uint32_t surfaceFourcc, uint32_t width, uint32_t height,
                           uint32_t count) {
  // The old pool goes first, even if the new request is then refused.
  destroy();
  if (width == 0 || height == 0 || count == 0 || newDisplay == nullptr || newDisplay->vaDisplay == nullptr) {
    logError("vaapi: invalid surface pool request display={} fourcc={:#x} size={}x{} count={}",
             newDisplay != nullptr && newDisplay->vaDisplay != nullptr, surfaceFourcc, width, height, count);
    return false;
  }
  display = newDisplay;
  vaDisplay = newDisplay->vaDisplay;
  // The invalid id marks slots the driver has not filled. If vaCreateSurfaces fails, destroy()
  // erases these entries and hands none of them back to the driver.
  surfaces.assign(count, VA_INVALID_SURFACE);
  const uint32_t format = renderTargetFormatOfFourcc(surfaceFourcc);
  if (format == 0) {
    logError("vaapi: no render-target format for surface fourcc {:#x}", surfaceFourcc);
    surfaces.clear();
    return false;
  }
  // The render-target format only fixes the chroma sampling; this attribute asks for the exact
  // layout, such as NV12 rather than I420, which share VA_RT_FORMAT_YUV420.
  VASurfaceAttrib attribute{};
  attribute.type = VASurfaceAttribPixelFormat;
  attribute.flags = VA_SURFACE_ATTRIB_SETTABLE;
  attribute.value.type = VAGenericValueTypeInteger;
  attribute.value.value.i = static_cast<int>(surfaceFourcc);
  const VAStatus status =
      display->api.vaCreateSurfaces(vaDisplay, format, width, height, surfaces.data(), count, &attribute, 1);
  if (status != VA_STATUS_SUCCESS) {
    logError("vaapi: vaCreateSurfaces failed fourcc={:#x} rt_format={:#x} size={}x{} count={}: {} ({})", surfaceFourcc,
             format, width, height, count, vaStatusText(display->api, status), status);
    return false;
  }
  handles.reserve(count);
  for (uint32_t id : surfaces) {
    // The handle refers to the surface by id and the pool remains the owner, which is why
    // destroy() has to reset handles that others may still hold.
    ScopedRef<VaapiSurfaceExport> handle(new VaapiSurfaceExport(display, id, width, height, surfaceFourcc));
    // A failed export leaves an empty descriptor; its users decide.
    handle->exported = handle->exportSurface(VA_EXPORT_SURFACE_READ_ONLY);
    handles.push_back(std::move(handle));
  }
  return true;
}

void VaSurfacePool::destroy() {
  // Handles are detached while the surfaces still exist. A holder that outlives the pool then
  // finds an invalid id and a null display instead of an id the driver may reuse, and the emptied
  // descriptor no longer names closed file descriptors.
  for (const auto& handle : handles) {
    handle->exported.closeAll();
    handle->exported = DmaBufDescriptor();
    handle->display = nullptr;
    handle->vaDisplay = nullptr;
    handle->surface = VA_INVALID_SURFACE;
  }
  std::erase(surfaces, VA_INVALID_SURFACE);
  // With nothing created the driver is not called, so a repeated destroy() is harmless. A failed
  // call is logged and the state is cleared all the same.
  if (vaDisplay != nullptr && display != nullptr && display->api.vaDestroySurfaces != nullptr && !surfaces.empty()) {
    const VAStatus status =
        display->api.vaDestroySurfaces(vaDisplay, surfaces.data(), static_cast<int>(surfaces.size()));
    if (status != VA_STATUS_SUCCESS) {
      logError("vaapi: vaDestroySurfaces failed count={}: {} ({})", surfaces.size(), vaStatusText(display->api, status),
               status);
    }
  }
  surfaces.clear();
  handles.clear();
  display = nullptr;
  vaDisplay = nullptr;
}

// Scans from the front, so the first free surface wins. The returned copy raises the count to two,
// which makes the surface busy until the caller drops it; nothing else marks it as taken.
ScopedRef<VaapiSurfaceExport> VaSurfacePool::takeFreeSurface() const {
  for (const auto& handle : handles) {
    if (handle->hasOneRef()) return handle;
  }
  return {};
}

bool VaDecodeContext::create(VaapiDisplay* newDisplay, int profile, uint32_t surfaceFourcc, int32_t width,
                             int32_t height, int32_t surfaceCount) {
  destroy();
  if (newDisplay == nullptr || newDisplay->vaDisplay == nullptr) {
    logError("vaapi: cannot create decode context from an invalid display");
    return false;
  }
  // Stored before build(), which reads both members and whose partial results destroy() can only
  // release through them.
  display = newDisplay;
  vaDisplay = newDisplay->vaDisplay;
  return build(profile, surfaceFourcc, width, height, surfaceCount);
}

// Needs display and vaDisplay to be set. It does not undo its own steps on failure: if the pool is
// refused, for instance, configId stays valid until the next create() or destroy().
bool VaDecodeContext::build(int profile, uint32_t surfaceFourcc, int32_t width, int32_t height, int32_t surfaceCount) {
  if (!display->queryEntrypoints(profile)) {
    logError("vaapi: profile {} has no VLD entrypoint on device '{}'", profile, display->pciAddress);
    return false;
  }
  // The format is checked before the driver is asked for anything, so an unknown fourcc leaves no
  // configuration behind.
  const uint32_t format = renderTargetFormatOfFourcc(surfaceFourcc);
  if (format == 0) {
    logError("vaapi: unsupported surface fourcc {:#x} for decode context", surfaceFourcc);
    return false;
  }
  VAConfigAttrib attribute{VAConfigAttribRTFormat, format};
  VAConfigID newConfig = VA_INVALID_ID;
  VAStatus status = display->api.vaCreateConfig(vaDisplay, static_cast<VAProfile>(profile), VAEntrypointVLD, &attribute,
                                                1, &newConfig);
  if (status != VA_STATUS_SUCCESS) {
    logError("vaapi: vaCreateConfig failed profile={} rt_format={:#x}: {} ({})", profile, format,
             vaStatusText(display->api, status), status);
    return false;
  }
  configId = newConfig;
  // Negative sizes and counts become 0, which the pool refuses. A plain cast would turn -64 into
  // 4294967232 and pass the pool's zero check.
  const uint32_t count = surfaceCount > 0 ? uint32_t(surfaceCount) : 0;
  if (!surfacePool.create(display, surfaceFourcc, width > 0 ? uint32_t(width) : 0, height > 0 ? uint32_t(height) : 0,
                          count)) {
    logError("vaapi: surface pool initialization failed fourcc={:#x} size={}x{} count={}", surfaceFourcc, width, height,
             surfaceCount);
    return false;
  }
  VAContextID newContext = VA_INVALID_ID;
  // The surfaces are given to the context as its render targets, so the pool must be complete by
  // now and must not be rebuilt under a live context.
  status = display->api.vaCreateContext(vaDisplay, configId, width, height, VA_PROGRESSIVE, surfacePool.surfaces.data(),
                                        static_cast<int>(surfacePool.surfaces.size()), &newContext);
  if (status != VA_STATUS_SUCCESS) {
    logError("vaapi: vaCreateContext failed config={} size={}x{} render_targets={}: {} ({})", configId, width, height,
             surfacePool.surfaces.size(), vaStatusText(display->api, status), status);
    return false;
  }
  contextId = newContext;
  return true;
}

// Works on a complete, partial or empty context, since each id is compared with VA_INVALID_ID
// first. A driver error is logged and does not stop the later steps.
void VaDecodeContext::destroy() {
  if (vaDisplay != nullptr && display != nullptr) {
    if (contextId != VA_INVALID_ID && display->api.vaDestroyContext != nullptr) {
      const VAStatus status = display->api.vaDestroyContext(vaDisplay, contextId);
      if (status != VA_STATUS_SUCCESS) {
        logError("vaapi: vaDestroyContext failed context={}: {} ({})", contextId, vaStatusText(display->api, status),
                 status);
      }
    }
    if (configId != VA_INVALID_ID && display->api.vaDestroyConfig != nullptr) {
      const VAStatus status = display->api.vaDestroyConfig(vaDisplay, configId);
      if (status != VA_STATUS_SUCCESS) {
        logError("vaapi: vaDestroyConfig failed config={}: {} ({})", configId, vaStatusText(display->api, status),
                 status);
      }
    }
  }
  configId = VA_INVALID_ID;
  contextId = VA_INVALID_ID;
  // The display pointers are cleared after the pool is gone, though the pool uses its own copies.
  surfacePool.destroy();
  display = nullptr;
  vaDisplay = nullptr;
}

// A failed build can leave a display and a filled pool but no context id, so each part is tested
// separately.
bool VaDecodeContext::isUsable() const {
  return vaDisplay != nullptr && contextId != VA_INVALID_ID && surfacePool.vaDisplay != nullptr &&
         !surfacePool.handles.empty();
}

// The caller must have begun a picture on this context. The descriptors are rendered in the order
// given, and the result is true only if all buffers were created and the render call succeeded.
bool submitVaBuffers(VaDecodeContext& context, const std::vector<VaBufferDesc>& buffers) {
  if (buffers.empty()) {
    logError("vaapi: refusing an empty vaRenderPicture buffer batch");
    return false;
  }
  const VaapiApi& api = context.display->api;
  // Holds only ids that were really created, so the cleanup loop below never passes an invalid
  // one.
  std::vector<VABufferID> ids;
  ids.reserve(buffers.size());
  bool ok = true;
  for (size_t i = 0; i < buffers.size(); ++i) {
    const VaBufferDesc& desc = buffers[i];
    VABufferID id = VA_INVALID_ID;
    const VAStatus status =
        api.vaCreateBuffer(context.vaDisplay, context.contextId, static_cast<VABufferType>(desc.type), desc.elementSize,
                           desc.count, const_cast<void*>(desc.data), &id);
    if (status != VA_STATUS_SUCCESS) {
      logError("vaapi: vaCreateBuffer failed at batch index={} type={} element_size={} count={}: {} ({})", i, desc.type,
               desc.elementSize, desc.count, vaStatusText(api, status), status);
      ok = false;
      // A partial batch is never rendered: if the second of three buffers fails, the third is not
      // tried and the first is destroyed below.
      break;
    }
    ids.push_back(id);
  }
  if (ok) {
    const VAStatus status =
        api.vaRenderPicture(context.vaDisplay, context.contextId, ids.data(), static_cast<int>(ids.size()));
    if (status != VA_STATUS_SUCCESS) {
      logError("vaapi: vaRenderPicture failed context={} buffers={}: {} ({})", context.contextId, ids.size(),
               vaStatusText(api, status), status);
      ok = false;
    }
  }
  for (VABufferID id : ids) {
    // A failure here is logged but leaves the result alone, because the render outcome is already
    // decided.
    const VAStatus status = api.vaDestroyBuffer(context.vaDisplay, id);
    if (status != VA_STATUS_SUCCESS) {
      logError("vaapi: vaDestroyBuffer failed buffer={}: {} ({})", id, vaStatusText(api, status), status);
    }
  }
  return ok;
}

}  // namespace orvo::streamer
