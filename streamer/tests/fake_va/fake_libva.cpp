// Test-only stand-in for libva: display, configs and the decode objects. Every
// call that matters to a test is recorded in the control block (see
// fake_va_control.h); images and surface exports live in fake_va_images.cpp.

#include <algorithm>
#include <cstdlib>
#include <map>

#include <va/va.h>

#include "fake_va_control.h"
#include "fake_va_objects.h"

namespace {

// Plays the driver behind the libva display, config, surface, context, buffer and picture calls,
// without decoding. Where a status can be scripted, the creating and picture calls return it
// before they change any object; otherwise they update the counters and records in g_control.
// vaRenderPicture copies buffers out of g_buffers into the picture that the last vaBeginPicture
// opened, so a test can read them after the engine has destroyed its buffers. fake_va_reset
// overwrites the block in place, which keeps pointers from fake_va_control valid.
FakeVaControl* g_control = new FakeVaControl();  // outlives every static user
// One counter serves all object kinds, images included. It starts at 1 and a reset does not rewind
// it, so a stale id from before a reset does not match a new object.
uint32_t g_nextId = 1;
std::map<VABufferID, FakeVaBuffer> g_buffers;

// Passes the status through, so an entry point can log and return in one statement.
VAStatus record(const char* call, VAStatus status = VA_STATUS_SUCCESS) {
  g_control->calls.emplace_back(call);
  return status;
}

}  // namespace

extern "C" {

FakeVaControl* fake_va_control() { return g_control; }

void fake_va_reset() {
  // Deletes the images without touching liveImages; the assignment that follows brings that count
  // back to 0.
  fake_va_drop_images();
  *g_control = FakeVaControl();
  g_buffers.clear();
}

uint32_t fake_va_next_id() { return g_nextId++; }

VAStatus vaInitialize(VADisplay, int* major, int* minor) {
  // Counts failed attempts too.
  ++g_control->initCalls;
  if (g_control->initStatus != 0) return record("vaInitialize", g_control->initStatus);
  *major = 1;
  *minor = 17;
  return record("vaInitialize");
}

// The display comes from the fake libva-drm, which allocates it.
VAStatus vaTerminate(VADisplay display) {
  ++g_control->terminateCalls;
  // The display is freed even when terminateStatus reports an error, so it must not be used or
  // terminated again after a failure.
  std::free(display);
  return record("vaTerminate", g_control->terminateStatus);
}

const char* vaErrorStr(VAStatus status) {
  if (g_control->errorStrNull) return nullptr;
  return status == VA_STATUS_SUCCESS ? "success" : "fake failure";
}

const char* vaQueryVendorString(VADisplay) { return "Fake VA driver"; }

int vaMaxNumEntrypoints(VADisplay) { return g_control->maxEntrypoints; }

VAStatus vaQueryConfigEntrypoints(VADisplay, VAProfile profile, VAEntrypoint* list, int* count) {
  *count = 0;
  // A profile outside vldProfiles is answered with success and a count of 0, not with an error.
  if (g_control->vldProfiles.count(profile)) {
    // Writes no more than vaMaxNumEntrypoints promised but reports the full count: with 12
    // entrypoints and a maximum of 8, 8 are written and 12 reported, so the caller must clamp. The
    // 16 in the loop is the length of the scripted array.
    const int copy = std::min(g_control->entrypointCount, g_control->maxEntrypoints);
    for (int i = 0; i < copy && i < 16; ++i) list[i] = static_cast<VAEntrypoint>(g_control->entrypoints[i]);
    *count = g_control->entrypointCount;
  }
  return record("vaQueryConfigEntrypoints");
}

#ifndef FAKE_VA_MINIMAL
// States the maximum picture size; every other attribute is unsupported.
VAStatus vaGetConfigAttributes(VADisplay, VAProfile, VAEntrypoint, VAConfigAttrib* list, int n) {
  if (g_control->configStatus != 0) return record("vaGetConfigAttributes", g_control->configStatus);
  for (int i = 0; i < n; ++i) {
    if (list[i].type == VAConfigAttribMaxPictureWidth) {
      list[i].value = g_control->maxWidth;
    } else if (list[i].type == VAConfigAttribMaxPictureHeight) {
      list[i].value = g_control->maxHeight;
    } else {
      list[i].value = VA_ATTRIB_NOT_SUPPORTED;
    }
  }
  return record("vaGetConfigAttributes");
}
#endif

VAStatus vaCreateConfig(VADisplay, VAProfile profile, VAEntrypoint entrypoint, VAConfigAttrib* attributes, int count,
                        VAConfigID* id) {
  if (g_control->createConfigStatus) return record("vaCreateConfig", g_control->createConfigStatus);
  *id = g_nextId++;
  FakeVaControl::Config config{profile, entrypoint, 0};
  for (int i = 0; i < count; ++i) {
    // rtFormat stays 0 when the caller names no format, and the last one wins if it is given
    // twice.
    if (attributes[i].type == VAConfigAttribRTFormat) config.rtFormat = attributes[i].value;
  }
  g_control->configs[*id] = config;
  ++g_control->liveConfigs;
  return record("vaCreateConfig");
}

VAStatus vaDestroyConfig(VADisplay, VAConfigID id) {
  // Counts down only if the id existed, so an unknown or already destroyed config does not disturb
  // the count.
  g_control->liveConfigs -= g_control->configs.erase(id) ? 1 : 0;
  return record("vaDestroyConfig");
}

VAStatus vaCreateSurfaces(VADisplay, unsigned int format, unsigned int width, unsigned int height,
                          VASurfaceID* surfaces, unsigned int count, VASurfaceAttrib* attributes,
                          unsigned int attributeCount) {
  if (g_control->createSurfacesStatus) {
    return record("vaCreateSurfaces", g_control->createSurfacesStatus);
  }
  FakeVaControl::Surfaces batch{format, width, height, 0, {}};
  for (unsigned i = 0; i < attributeCount; ++i) {
    // Like a driver, the fake takes a pixel format only when it is marked as one to set.
    if (attributes[i].type == VASurfaceAttribPixelFormat && (attributes[i].flags & VA_SURFACE_ATTRIB_SETTABLE) != 0) {
      batch.fourcc = uint32_t(attributes[i].value.value.i);
    }
  }
  for (unsigned i = 0; i < count; ++i) {
    surfaces[i] = g_nextId++;
    batch.ids.push_back(surfaces[i]);
  }
  g_control->liveSurfaces += int(count);
  g_control->surfaceBatches.push_back(batch);
  return record("vaCreateSurfaces");
}

VAStatus vaDestroySurfaces(VADisplay, VASurfaceID*, int count) {
  // Trusts the count and ignores the ids, so destroying surfaces twice makes liveSurfaces
  // negative. The batches stay recorded.
  g_control->liveSurfaces -= count;
  return record("vaDestroySurfaces");
}

VAStatus vaCreateContext(VADisplay, VAConfigID config, int width, int height, int flag, VASurfaceID* targets, int count,
                         VAContextID* id) {
  if (g_control->createContextStatus) {
    return record("vaCreateContext", g_control->createContextStatus);
  }
  *id = g_nextId++;
  g_control->contexts[*id] = {config, width, height, flag, {targets, targets + count}};
  ++g_control->liveContexts;
  return record("vaCreateContext");
}

VAStatus vaDestroyContext(VADisplay, VAContextID id) {
  g_control->liveContexts -= g_control->contexts.erase(id) ? 1 : 0;
  return record("vaDestroyContext");
}

VAStatus vaCreateBuffer(VADisplay, VAContextID, VABufferType type, unsigned int size, unsigned int count, void* data,
                        VABufferID* id) {
  // Compares the index before the increment: 0 fails the first call, 2 the third, and -1 none. The
  // failed call is counted as well, so a retry succeeds.
  if (g_control->createBufferCalls++ == g_control->createBufferFailAt) {
    return record("vaCreateBuffer", VA_STATUS_ERROR_ALLOCATION_FAILED);
  }
  FakeVaBuffer buffer{type, size, count, {}};
  if (data) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    // size is per element, so 3 elements of 16 bytes copy 48. Widening to size_t first keeps the
    // product from wrapping at 32 bits.
    buffer.bytes.assign(bytes, bytes + size_t(size) * count);
  }
  *id = g_nextId++;
  g_buffers[*id] = std::move(buffer);
  ++g_control->liveBuffers;
  return record("vaCreateBuffer");
}

VAStatus vaDestroyBuffer(VADisplay, VABufferID id) {
  // The buffer is gone even if destroyBufferStatus then reports a failure.
  g_control->liveBuffers -= g_buffers.erase(id) ? 1 : 0;
  return record("vaDestroyBuffer", g_control->destroyBufferStatus);
}

VAStatus vaBeginPicture(VADisplay, VAContextID context, VASurfaceID target) {
  if (g_control->beginStatus) return record("vaBeginPicture", g_control->beginStatus);
  g_control->pictures.push_back({context, target, {}, false});
  return record("vaBeginPicture");
}

VAStatus vaRenderPicture(VADisplay, VAContextID, VABufferID* buffers, int count) {
  if (g_control->renderStatus) return record("vaRenderPicture", g_control->renderStatus);
  std::vector<FakeVaBuffer> batch;
  for (int i = 0; i < count; ++i) {
    auto found = g_buffers.find(buffers[i]);
    // An unknown id becomes an empty buffer of type 0, so the positions in the batch still match
    // the caller's array.
    batch.push_back(found != g_buffers.end() ? found->second : FakeVaBuffer{});
  }
  // Without a begun picture the batch is dropped, yet the call reports success.
  if (!g_control->pictures.empty()) g_control->pictures.back().batches.push_back(std::move(batch));
  return record("vaRenderPicture");
}

VAStatus vaEndPicture(VADisplay, VAContextID) {
  if (g_control->endStatus) return record("vaEndPicture", g_control->endStatus);
  // Set only when the end succeeds, so a picture with a scripted end failure stays marked as
  // unfinished.
  if (!g_control->pictures.empty()) g_control->pictures.back().ended = true;
  return record("vaEndPicture");
}

VAStatus vaSyncSurface(VADisplay, VASurfaceID) { return record("vaSyncSurface", g_control->syncStatus); }

}  // extern "C"
