// Images and surface exports of the fake libva, served from memory: images
// carry a known pattern with padded rows, exports hand out memfds laid out as
// the control block says.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include <va/va.h>
#include <va/va_drmcommon.h>

#include "fake_va_control.h"
#include "fake_va_objects.h"

namespace {

// Builds VA images in ordinary memory and exports surfaces as memfds, with no GPU involved.
// makeImage lays out and fills the planes and files the image in g_images; the caller gets a copy
// of the VAImage and comes back with its ids, buf for mapping and unmapping, image_id for
// destroying. Statuses, layouts and counters come from the control block shared with the rest of
// the fake, so it has to be scripted before the call that uses it.
struct FakeImage {
  VAImage image;
  std::vector<uint8_t> bytes;
  bool mapped = false;
};
// Owns the images until vaDestroyImage or fake_va_drop_images deletes them. Holding pointers keeps
// mapped data in place while the vector grows.
std::vector<FakeImage*> g_images;

FakeVaControl& control() { return *fake_va_control(); }

VAStatus record(const char* call, VAStatus status = VA_STATUS_SUCCESS) {
  control().calls.emplace_back(call);
  return status;
}

// Luma rows carry fillLuma + row, chroma rows fillChroma; pitch padding is
// 0xEE, so a copy that ignores the pitch shows up. A row never runs past its
// pitch (an odd NV12 width's chroma row, a pitch set narrower on purpose).
FakeImage* makeImage(uint32_t fourcc, uint16_t width, uint16_t height) {
  auto* fake = new FakeImage();
  VAImage& img = fake->image;
  std::memset(&img, 0, sizeof(img));
  img.image_id = fake_va_next_id();
  img.buf = fake_va_next_id();
  img.format.fourcc = fourcc;
  img.width = width;
  img.height = height;
  const uint32_t pitch = control().imagePitch ? control().imagePitch : width;
  const bool nv12 = fourcc == VA_FOURCC_NV12;
  // Any format other than NV12 is laid out as three full-size planes, as 444P needs.
  img.num_planes = nv12 ? 2 : 3;
  // Odd sizes round up: a 5x3 NV12 image has 2 chroma rows of 6 bytes each. At the default pitch
  // of 5 the fill below stops at 5 bytes, and the image takes 15 + 10 = 25 bytes.
  const uint32_t chromaHeight = nv12 ? (height + 1u) / 2u : height;
  const uint32_t chromaRowBytes = nv12 ? 2u * ((width + 1u) / 2u) : width;
  img.pitches[0] = pitch;
  img.offsets[0] = 0;
  uint32_t offset = pitch * height;
  for (uint32_t p = 1; p < img.num_planes; ++p) {
    img.pitches[p] = pitch;
    img.offsets[p] = offset;
    // For the default 64x32 NV12 image, plane 1 starts at 2048 and the total is 3072.
    offset += pitch * chromaHeight;
  }
  img.data_size = offset;
  fake->bytes.assign(offset, 0xEE);
  for (uint32_t row = 0; row < height; ++row) {
    // The value wraps at 256: with fillLuma 0x40, row 192 holds 0 again, so luma rows 256 apart
    // look alike.
    std::memset(fake->bytes.data() + size_t(row) * pitch, uint8_t(control().fillLuma + row), std::min<uint32_t>(width, pitch));
  }
  for (uint32_t p = 1; p < img.num_planes; ++p) {
    for (uint32_t row = 0; row < chromaHeight; ++row) {
      std::memset(fake->bytes.data() + img.offsets[p] + size_t(row) * pitch, control().fillChroma,
                  std::min(chromaRowBytes, pitch));
    }
  }
  g_images.push_back(fake);
  ++control().liveImages;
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

// Also invalidates every pointer vaMapBuffer has handed out.
void fake_va_drop_images() {
  for (auto* img : g_images) delete img;
  g_images.clear();
}

#ifndef FAKE_VA_MINIMAL
VAStatus vaExportSurfaceHandle(VADisplay, VASurfaceID, uint32_t memType, uint32_t flags, void* out) {
  FakeVaControl& c = control();
  c.lastExportFlags = flags;
  if (c.exportStatus != 0) return record("vaExportSurfaceHandle", c.exportStatus);
  if (memType != VA_SURFACE_ATTRIB_MEM_TYPE_DRM_PRIME_2) {
    return record("vaExportSurfaceHandle", VA_STATUS_ERROR_UNSUPPORTED_MEMORY_TYPE);
  }
  auto* desc = static_cast<VADRMPRIMESurfaceDescriptor*>(out);
  desc->fourcc = c.exportFourcc;
  desc->width = 64;
  desc->height = 32;
  desc->num_objects = uint32_t(c.exportObjectCount);
  // Only forgets the previous numbers. Closing exported descriptors is up to whoever received
  // them.
  for (int& fd : c.exportedFds) fd = -1;
  for (int i = 0; i < c.exportObjectCount && i < 6; ++i) {
    const int fd = memfd_create("fake-va-object", MFD_CLOEXEC);
    // Gives the memfd its scripted size; with size 0 it stays empty.
    if (fd >= 0 && c.exportObjects[i].size > 0 && ftruncate(fd, c.exportObjects[i].size) != 0) {
      close(fd);
      return record("vaExportSurfaceHandle", VA_STATUS_ERROR_ALLOCATION_FAILED);
    }
    c.exportedFds[i] = fd;
    // The descriptor holds four objects but six can be scripted. The last two appear only in
    // exportedFds while num_objects still says 6, so a caller must bound its own loop.
    if (i < 4) {
      desc->objects[i].fd = fd;
      // Independent of the real memfd size; 0 leaves the caller to find the size itself.
      desc->objects[i].size = c.exportObjects[i].reportedSize;
      desc->objects[i].drm_format_modifier = c.exportObjects[i].modifier;
    }
  }
  desc->num_layers = uint32_t(c.exportLayerCount);
  for (int l = 0; l < c.exportLayerCount && l < 4; ++l) {
    desc->layers[l].drm_format = c.exportFourcc;
    desc->layers[l].num_planes = uint32_t(c.exportLayerPlanes[l]);
    // All four entries are copied whatever num_planes says, and num_planes itself is passed on
    // unclamped.
    for (int p = 0; p < 4; ++p) {
      desc->layers[l].object_index[p] = c.exportPlaneObject[l][p];
      desc->layers[l].offset[p] = c.exportPlaneOffset[l][p];
      desc->layers[l].pitch[p] = c.exportPlanePitch[l][p];
    }
  }
  return record("vaExportSurfaceHandle");
}
#endif

VAStatus vaDeriveImage(VADisplay, VASurfaceID, VAImage* image) {
  ++control().deriveCalls;
  if (control().deriveStatus != 0) return record("vaDeriveImage", control().deriveStatus);
  *image = makeImage(control().deriveFourcc, control().deriveWidth, control().deriveHeight)->image;
  return record("vaDeriveImage");
}

#ifndef FAKE_VA_MINIMAL
int vaMaxNumImageFormats(VADisplay) { return control().maxImageFormats; }

VAStatus vaQueryImageFormats(VADisplay, VAImageFormat* list, int* count) {
  const FakeVaControl& c = control();
  // Stops at the maximum the caller was told and at the 8 scripted slots, while the count reported
  // afterwards is not limited.
  for (int i = 0; i < c.imageFormatCount && i < c.maxImageFormats && i < 8; ++i) {
    std::memset(&list[i], 0, sizeof(list[i]));
    list[i].fourcc = c.imageFormats[i];
  }
  *count = c.imageFormatCount;
  return record("vaQueryImageFormats");
}

VAStatus vaCreateImage(VADisplay, VAImageFormat* format, int width, int height, VAImage* image) {
  ++control().createImageCalls;
  if (control().createImageStatus != 0) return record("vaCreateImage", control().createImageStatus);
  *image = makeImage(format->fourcc, uint16_t(width), uint16_t(height))->image;
  return record("vaCreateImage");
}

VAStatus vaGetImage(VADisplay, VASurfaceID, int, int, unsigned int, unsigned int, VAImageID) {
  // Copies nothing: on success the image still holds the pattern makeImage wrote.
  return record("vaGetImage", control().getImageStatus);
}
#endif

VAStatus vaDestroyImage(VADisplay, VAImageID id) {
  for (size_t i = 0; i < g_images.size(); ++i) {
    if (g_images[i]->image.image_id == id) {
      delete g_images[i];
      // Shifts the later entries down, which is harmless here because the function returns before
      // the index is used again.
      g_images.erase(g_images.begin() + long(i));
      --control().liveImages;
      return record("vaDestroyImage");
    }
  }
  return record("vaDestroyImage", VA_STATUS_ERROR_INVALID_IMAGE);
}

// Only image buffers map; parameter and coded buffers do not.
VAStatus vaMapBuffer(VADisplay, VABufferID buf, void** data) {
  if (control().mapStatus != 0) return record("vaMapBuffer", control().mapStatus);
  FakeImage* img = findByBuffer(buf);
  if (!img) return record("vaMapBuffer", VA_STATUS_ERROR_UNIMPLEMENTED);
  // Happens with mapNullData too: the call succeeds with a null pointer and the buffer still
  // counts as mapped until it is unmapped.
  img->mapped = true;
  ++control().mappedBuffers;
  *data = control().mapNullData ? nullptr : img->bytes.data();
  return record("vaMapBuffer");
}

VAStatus vaUnmapBuffer(VADisplay, VABufferID buf) {
  FakeImage* img = findByBuffer(buf);
  // Refusing a buffer that is not mapped keeps a repeated unmap from lowering mappedBuffers twice.
  if (!img || !img->mapped) return record("vaUnmapBuffer", VA_STATUS_ERROR_INVALID_BUFFER);
  img->mapped = false;
  --control().mappedBuffers;
  return record("vaUnmapBuffer");
}

}  // extern "C"
