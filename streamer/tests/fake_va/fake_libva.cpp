// Test-only stand-in for libva that records decode work (see
// fake_va_recorder.h). Entry points it has no use for answer "unimplemented".

#include <cstring>
#include <map>

#include <va/va.h>

#include "fake_va_recorder.h"

namespace {

FakeVaRecorder* g_recorder = new FakeVaRecorder();  // outlives every static user
uint32_t g_nextId = 1;
std::map<VABufferID, FakeVaBuffer> g_buffers;

VAStatus record(const char* call, VAStatus status = VA_STATUS_SUCCESS) {
  g_recorder->calls.emplace_back(call);
  return status;
}

}  // namespace

extern "C" {

FakeVaRecorder* fake_va_recorder() { return g_recorder; }

void fake_va_recorder_reset() {
  *g_recorder = FakeVaRecorder();
  g_buffers.clear();
}

VAStatus vaInitialize(VADisplay, int* major, int* minor) {
  *major = 1;
  *minor = 17;
  return record("vaInitialize");
}
VAStatus vaTerminate(VADisplay) { return record("vaTerminate"); }
const char* vaErrorStr(VAStatus status) {
  return status == VA_STATUS_SUCCESS ? "success" : "fake failure";
}
const char* vaQueryVendorString(VADisplay) { return "recording fake"; }
int vaMaxNumEntrypoints(VADisplay) { return 4; }

VAStatus vaQueryConfigEntrypoints(VADisplay, VAProfile profile, VAEntrypoint* list, int* count) {
  *count = 0;
  if (g_recorder->vldProfiles.count(profile)) list[(*count)++] = VAEntrypointVLD;
  return record("vaQueryConfigEntrypoints");
}

VAStatus vaGetConfigAttributes(VADisplay, VAProfile, VAEntrypoint, VAConfigAttrib* list, int n) {
  for (int i = 0; i < n; ++i) list[i].value = VA_ATTRIB_NOT_SUPPORTED;
  return record("vaGetConfigAttributes");
}

VAStatus vaCreateConfig(VADisplay, VAProfile profile, VAEntrypoint entrypoint,
                        VAConfigAttrib* attributes, int count, VAConfigID* id) {
  if (g_recorder->createConfigStatus) return record("vaCreateConfig", g_recorder->createConfigStatus);
  *id = g_nextId++;
  FakeVaRecorder::Config config{profile, entrypoint, 0};
  for (int i = 0; i < count; ++i) {
    if (attributes[i].type == VAConfigAttribRTFormat) config.rtFormat = attributes[i].value;
  }
  g_recorder->configs[*id] = config;
  ++g_recorder->liveConfigs;
  return record("vaCreateConfig");
}

VAStatus vaDestroyConfig(VADisplay, VAConfigID id) {
  g_recorder->liveConfigs -= g_recorder->configs.erase(id) ? 1 : 0;
  return record("vaDestroyConfig");
}

VAStatus vaCreateSurfaces(VADisplay, unsigned int format, unsigned int width, unsigned int height,
                          VASurfaceID* surfaces, unsigned int count, VASurfaceAttrib* attributes,
                          unsigned int attributeCount) {
  if (g_recorder->createSurfacesStatus) {
    return record("vaCreateSurfaces", g_recorder->createSurfacesStatus);
  }
  FakeVaRecorder::Surfaces batch{format, width, height, 0, {}};
  for (unsigned i = 0; i < attributeCount; ++i) {
    if (attributes[i].type == VASurfaceAttribPixelFormat) batch.fourcc = uint32_t(attributes[i].value.value.i);
  }
  for (unsigned i = 0; i < count; ++i) {
    surfaces[i] = g_nextId++;
    batch.ids.push_back(surfaces[i]);
  }
  g_recorder->liveSurfaces += int(count);
  g_recorder->surfaceBatches.push_back(batch);
  return record("vaCreateSurfaces");
}

VAStatus vaDestroySurfaces(VADisplay, VASurfaceID*, int count) {
  g_recorder->liveSurfaces -= count;
  return record("vaDestroySurfaces");
}

VAStatus vaCreateContext(VADisplay, VAConfigID config, int width, int height, int flag,
                         VASurfaceID* targets, int count, VAContextID* id) {
  if (g_recorder->createContextStatus) {
    return record("vaCreateContext", g_recorder->createContextStatus);
  }
  *id = g_nextId++;
  g_recorder->contexts[*id] = {config, width, height, flag, {targets, targets + count}};
  ++g_recorder->liveContexts;
  return record("vaCreateContext");
}

VAStatus vaDestroyContext(VADisplay, VAContextID id) {
  g_recorder->liveContexts -= g_recorder->contexts.erase(id) ? 1 : 0;
  return record("vaDestroyContext");
}

VAStatus vaCreateBuffer(VADisplay, VAContextID, VABufferType type, unsigned int size,
                        unsigned int count, void* data, VABufferID* id) {
  if (g_recorder->createBufferCalls++ == g_recorder->createBufferFailAt) {
    return record("vaCreateBuffer", VA_STATUS_ERROR_ALLOCATION_FAILED);
  }
  FakeVaBuffer buffer{type, size, count, {}};
  if (data) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    buffer.bytes.assign(bytes, bytes + size_t(size) * count);
  }
  *id = g_nextId++;
  g_buffers[*id] = std::move(buffer);
  ++g_recorder->liveBuffers;
  return record("vaCreateBuffer");
}

VAStatus vaDestroyBuffer(VADisplay, VABufferID id) {
  g_recorder->liveBuffers -= g_buffers.erase(id) ? 1 : 0;
  return record("vaDestroyBuffer", g_recorder->destroyBufferStatus);
}

VAStatus vaBeginPicture(VADisplay, VAContextID context, VASurfaceID target) {
  if (g_recorder->beginStatus) return record("vaBeginPicture", g_recorder->beginStatus);
  g_recorder->pictures.push_back({context, target, {}, false});
  return record("vaBeginPicture");
}

VAStatus vaRenderPicture(VADisplay, VAContextID, VABufferID* buffers, int count) {
  if (g_recorder->renderStatus) return record("vaRenderPicture", g_recorder->renderStatus);
  std::vector<FakeVaBuffer> batch;
  for (int i = 0; i < count; ++i) batch.push_back(g_buffers[buffers[i]]);
  if (!g_recorder->pictures.empty()) g_recorder->pictures.back().batches.push_back(std::move(batch));
  return record("vaRenderPicture");
}

VAStatus vaEndPicture(VADisplay, VAContextID) {
  if (g_recorder->endStatus) return record("vaEndPicture", g_recorder->endStatus);
  if (!g_recorder->pictures.empty()) g_recorder->pictures.back().ended = true;
  return record("vaEndPicture");
}

VAStatus vaSyncSurface(VADisplay, VASurfaceID) { return record("vaSyncSurface"); }
VAStatus vaExportSurfaceHandle(VADisplay, VASurfaceID, uint32_t, uint32_t, void*) {
  return record("vaExportSurfaceHandle", VA_STATUS_ERROR_UNIMPLEMENTED);
}
VAStatus vaDeriveImage(VADisplay, VASurfaceID, VAImage*) {
  return record("vaDeriveImage", VA_STATUS_ERROR_UNIMPLEMENTED);
}
int vaMaxNumImageFormats(VADisplay) { return 0; }
VAStatus vaQueryImageFormats(VADisplay, VAImageFormat*, int* count) {
  *count = 0;
  return record("vaQueryImageFormats");
}
VAStatus vaCreateImage(VADisplay, VAImageFormat*, int, int, VAImage*) {
  return record("vaCreateImage", VA_STATUS_ERROR_UNIMPLEMENTED);
}
VAStatus vaGetImage(VADisplay, VASurfaceID, int, int, unsigned int, unsigned int, VAImageID) {
  return record("vaGetImage", VA_STATUS_ERROR_UNIMPLEMENTED);
}
VAStatus vaDestroyImage(VADisplay, VAImageID) { return record("vaDestroyImage"); }
VAStatus vaMapBuffer(VADisplay, VABufferID, void**) {
  return record("vaMapBuffer", VA_STATUS_ERROR_UNIMPLEMENTED);
}
VAStatus vaUnmapBuffer(VADisplay, VABufferID) { return record("vaUnmapBuffer"); }

}  // extern "C"
