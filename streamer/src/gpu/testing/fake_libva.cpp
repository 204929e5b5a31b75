// Test-only stand-in for libva: answers from the control block.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <va/va.h>
#include <va/va_drmcommon.h>

#include "gpu/testing/fake_va_control.h"

namespace {

FakeVaControl g_control;

struct FakeImage {
  VAImage image;
  std::vector<uint8_t> bytes;
  bool mapped = false;
};
std::vector<FakeImage*> g_images;

void defaults() {
  std::memset(&g_control, 0, sizeof(g_control));
  g_control.maxEntrypoints = 8;
  g_control.entrypointCount = 1;
  g_control.entrypoints[0] = VAEntrypointVLD;
  g_control.maxWidth = 4096;
  g_control.maxHeight = 4096;
  g_control.exportFourcc = VA_FOURCC_NV12;
  g_control.deriveFourcc = VA_FOURCC_NV12;
  g_control.deriveWidth = 64;
  g_control.deriveHeight = 32;
  g_control.maxImageFormats = 4;
  g_control.imageFormatCount = 2;
  g_control.imageFormats[0] = VA_FOURCC_NV12;
  g_control.imageFormats[1] = VA_FOURCC_444P;
  g_control.fillLuma = 0x40;
  g_control.fillChroma = 0x80;
  for (int& fd : g_control.exportedFds) fd = -1;
}

struct Init {
  Init() { defaults(); }
} g_init;

FakeImage* makeImage(uint32_t fourcc, uint16_t width, uint16_t height) {
  auto* fake = new FakeImage();
  VAImage& img = fake->image;
  std::memset(&img, 0, sizeof(img));
  static VAImageID nextId = 100;
  img.image_id = nextId++;
  img.buf = img.image_id + 1000;
  img.format.fourcc = fourcc;
  img.width = width;
  img.height = height;
  const uint32_t pitch = g_control.imagePitch ? g_control.imagePitch : width;
  const bool nv12 = fourcc == VA_FOURCC_NV12;
  img.num_planes = nv12 ? 2 : 3;
  const uint32_t chromaHeight = nv12 ? (height + 1u) / 2u : height;
  img.pitches[0] = pitch;
  img.offsets[0] = 0;
  uint32_t offset = pitch * height;
  for (uint32_t p = 1; p < img.num_planes; ++p) {
    img.pitches[p] = pitch;
    img.offsets[p] = offset;
    offset += pitch * chromaHeight;
  }
  img.data_size = offset;
  // Luma rows carry fillLuma + row, chroma fillChroma; pitch padding 0xEE,
  // so a copy that ignores the pitch shows up.
  fake->bytes.assign(offset, 0xEE);
  const uint32_t rowBytes = nv12 ? width : width;
  for (uint32_t row = 0; row < height; ++row) {
    std::memset(fake->bytes.data() + static_cast<size_t>(row) * pitch, static_cast<uint8_t>(g_control.fillLuma + row),
                rowBytes);
  }
  for (uint32_t p = 1; p < img.num_planes; ++p) {
    for (uint32_t row = 0; row < chromaHeight; ++row) {
      std::memset(fake->bytes.data() + img.offsets[p] + static_cast<size_t>(row) * pitch, g_control.fillChroma,
                  nv12 ? 2u * ((width + 1u) / 2u) : width);
    }
  }
  g_images.push_back(fake);
  ++g_control.liveImages;
  return fake;
}

FakeImage* findByBuffer(VABufferID buf) {
  for (auto* img : g_images) {
    if (img->image.buf == buf) return img;
  }
  return nullptr;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) FakeVaControl* fake_va_control() { return &g_control; }
__attribute__((visibility("default"))) void fake_va_reset() { defaults(); }

VAStatus vaInitialize(VADisplay, int* major, int* minor) {
  ++g_control.initCalls;
  if (g_control.initStatus != 0) return g_control.initStatus;
  *major = 1;
  *minor = 17;
  return VA_STATUS_SUCCESS;
}
VAStatus vaTerminate(VADisplay display) {
  ++g_control.terminateCalls;
  std::free(display);
  return g_control.terminateStatus;
}
const char* vaErrorStr(VAStatus status) {
  if (g_control.errorStrNull) return nullptr;
  return status == VA_STATUS_SUCCESS ? "success" : "fake failure";
}
const char* vaQueryVendorString(VADisplay) { return "Fake VA driver"; }
int vaMaxNumEntrypoints(VADisplay) { return g_control.maxEntrypoints; }
VAStatus vaQueryConfigEntrypoints(VADisplay, VAProfile, VAEntrypoint* list, int* count) {
  const int copy = g_control.entrypointCount < g_control.maxEntrypoints ? g_control.entrypointCount
                                                                        : g_control.maxEntrypoints;
  for (int i = 0; i < copy && i < 16; ++i) list[i] = static_cast<VAEntrypoint>(g_control.entrypoints[i]);
  *count = g_control.entrypointCount;
  return VA_STATUS_SUCCESS;
}
#ifndef FAKE_VA_MINIMAL
VAStatus vaGetConfigAttributes(VADisplay, VAProfile, VAEntrypoint, VAConfigAttrib* list, int n) {
  if (g_control.configStatus != 0) return g_control.configStatus;
  for (int i = 0; i < n; ++i) {
    if (list[i].type == VAConfigAttribMaxPictureWidth) list[i].value = g_control.maxWidth;
    if (list[i].type == VAConfigAttribMaxPictureHeight) list[i].value = g_control.maxHeight;
  }
  return VA_STATUS_SUCCESS;
}
#endif
VAStatus vaCreateConfig(VADisplay, VAProfile, VAEntrypoint, VAConfigAttrib*, int, VAConfigID* id) {
  *id = 1;
  return VA_STATUS_SUCCESS;
}
VAStatus vaDestroyConfig(VADisplay, VAConfigID) { return VA_STATUS_SUCCESS; }
VAStatus vaCreateBuffer(VADisplay, VAContextID, VABufferType, unsigned int, unsigned int, void*,
                        VABufferID* id) {
  *id = 1;
  return VA_STATUS_SUCCESS;
}
VAStatus vaDestroyBuffer(VADisplay, VABufferID) { return VA_STATUS_SUCCESS; }
VAStatus vaCreateSurfaces(VADisplay, unsigned int, unsigned int, unsigned int, VASurfaceID* surfaces,
                          unsigned int count, VASurfaceAttrib*, unsigned int) {
  for (unsigned i = 0; i < count; ++i) surfaces[i] = i + 1;
  return VA_STATUS_SUCCESS;
}
VAStatus vaDestroySurfaces(VADisplay, VASurfaceID*, int) { return VA_STATUS_SUCCESS; }
VAStatus vaCreateContext(VADisplay, VAConfigID, int, int, int, VASurfaceID*, int, VAContextID* id) {
  *id = 1;
  return VA_STATUS_SUCCESS;
}
VAStatus vaDestroyContext(VADisplay, VAContextID) { return VA_STATUS_SUCCESS; }
VAStatus vaBeginPicture(VADisplay, VAContextID, VASurfaceID) { return VA_STATUS_SUCCESS; }
VAStatus vaRenderPicture(VADisplay, VAContextID, VABufferID*, int) { return VA_STATUS_SUCCESS; }
VAStatus vaEndPicture(VADisplay, VAContextID) { return VA_STATUS_SUCCESS; }
VAStatus vaSyncSurface(VADisplay, VASurfaceID) { return g_control.syncStatus; }

#ifndef FAKE_VA_MINIMAL
VAStatus vaExportSurfaceHandle(VADisplay, VASurfaceID, uint32_t memType, uint32_t flags, void* out) {
  g_control.lastExportFlags = flags;
  if (g_control.exportStatus != 0) return g_control.exportStatus;
  if (memType != VA_SURFACE_ATTRIB_MEM_TYPE_DRM_PRIME_2) return VA_STATUS_ERROR_UNSUPPORTED_MEMORY_TYPE;
  auto* desc = static_cast<VADRMPRIMESurfaceDescriptor*>(out);
  desc->fourcc = g_control.exportFourcc;
  desc->width = 64;
  desc->height = 32;
  desc->num_objects = static_cast<uint32_t>(g_control.exportObjectCount);
  for (int i = 0; i < 6; ++i) g_control.exportedFds[i] = -1;
  for (int i = 0; i < g_control.exportObjectCount && i < 6; ++i) {
    const int fd = memfd_create("fake-va-object", MFD_CLOEXEC);
    if (fd >= 0 && g_control.exportObjects[i].size > 0) {
      if (ftruncate(fd, g_control.exportObjects[i].size) != 0) return VA_STATUS_ERROR_ALLOCATION_FAILED;
    }
    g_control.exportedFds[i] = fd;
    if (i < 4) {
      desc->objects[i].fd = fd;
      desc->objects[i].size = g_control.exportObjects[i].reportedSize;
      desc->objects[i].drm_format_modifier = g_control.exportObjects[i].modifier;
    }
  }
  desc->num_layers = static_cast<uint32_t>(g_control.exportLayerCount);
  for (int l = 0; l < g_control.exportLayerCount && l < 4; ++l) {
    desc->layers[l].drm_format = g_control.exportFourcc;
    desc->layers[l].num_planes = static_cast<uint32_t>(g_control.exportLayerPlanes[l]);
    for (int p = 0; p < 4; ++p) {
      desc->layers[l].object_index[p] = g_control.exportPlaneObject[l][p];
      desc->layers[l].offset[p] = g_control.exportPlaneOffset[l][p];
      desc->layers[l].pitch[p] = g_control.exportPlanePitch[l][p];
    }
  }
  return VA_STATUS_SUCCESS;
}
#endif

VAStatus vaDeriveImage(VADisplay, VASurfaceID, VAImage* image) {
  ++g_control.deriveCalls;
  if (g_control.deriveStatus != 0) return g_control.deriveStatus;
  *image = makeImage(g_control.deriveFourcc, g_control.deriveWidth, g_control.deriveHeight)->image;
  return VA_STATUS_SUCCESS;
}
#ifndef FAKE_VA_MINIMAL
int vaMaxNumImageFormats(VADisplay) { return g_control.maxImageFormats; }
VAStatus vaQueryImageFormats(VADisplay, VAImageFormat* list, int* count) {
  for (int i = 0; i < g_control.imageFormatCount && i < g_control.maxImageFormats && i < 8; ++i) {
    std::memset(&list[i], 0, sizeof(list[i]));
    list[i].fourcc = g_control.imageFormats[i];
  }
  *count = g_control.imageFormatCount;
  return VA_STATUS_SUCCESS;
}
VAStatus vaCreateImage(VADisplay, VAImageFormat* format, int width, int height, VAImage* image) {
  ++g_control.createImageCalls;
  if (g_control.createImageStatus != 0) return g_control.createImageStatus;
  *image = makeImage(format->fourcc, static_cast<uint16_t>(width), static_cast<uint16_t>(height))->image;
  return VA_STATUS_SUCCESS;
}
VAStatus vaGetImage(VADisplay, VASurfaceID, int, int, unsigned int, unsigned int, VAImageID) {
  return g_control.getImageStatus;
}
#endif
VAStatus vaDestroyImage(VADisplay, VAImageID id) {
  for (size_t i = 0; i < g_images.size(); ++i) {
    if (g_images[i]->image.image_id == id) {
      delete g_images[i];
      g_images.erase(g_images.begin() + static_cast<long>(i));
      --g_control.liveImages;
      return VA_STATUS_SUCCESS;
    }
  }
  return VA_STATUS_ERROR_INVALID_IMAGE;
}
VAStatus vaMapBuffer(VADisplay, VABufferID buf, void** data) {
  if (g_control.mapStatus != 0) return g_control.mapStatus;
  FakeImage* img = findByBuffer(buf);
  if (!img) return VA_STATUS_ERROR_INVALID_BUFFER;
  img->mapped = true;
  ++g_control.mappedBuffers;
  *data = g_control.mapNullData ? nullptr : img->bytes.data();
  return VA_STATUS_SUCCESS;
}
VAStatus vaUnmapBuffer(VADisplay, VABufferID buf) {
  FakeImage* img = findByBuffer(buf);
  if (!img || !img->mapped) return VA_STATUS_ERROR_INVALID_BUFFER;
  img->mapped = false;
  --g_control.mappedBuffers;
  return VA_STATUS_SUCCESS;
}

}  // extern "C"
