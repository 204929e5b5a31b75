#include "gpu/vaapi/vaapi_surface_export.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include <va/va_drmcommon.h>

#include "gpu/gpu_log.h"
#include "gpu/vaapi/vaapi_mapped_image.h"
#include "gpu/vulkan/vulkan_texture.h"

namespace orvo::streamer {
namespace {

constexpr int kReadSyncTimeoutMs = 5000;

void closeFd(int32_t& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

DmaBufDescriptor& DmaBufDescriptor::operator=(DmaBufDescriptor&& other) noexcept {
  if (this != &other) {
    closeAll();
    objects = std::move(other.objects);
    planes = std::move(other.planes);
    fourcc = other.fourcc;
    other.objects.clear();
    other.planes.clear();
    other.fourcc = 0;
  }
  return *this;
}

void DmaBufDescriptor::closeAll() {
  for (auto& object : objects) closeFd(object.fd);
}

bool DmaBufDescriptor::isValid() const {
  if (objects.empty() || planes.empty()) return false;
  for (const auto& object : objects) {
    if (object.fd < 0 || object.size == 0 || object.modifier == kDrmFormatModInvalid) return false;
  }
  for (const auto& plane : planes) {
    if (plane.objectIndex >= objects.size() || plane.pitch == 0 || plane.offset >= objects[plane.objectIndex].size) {
      return false;
    }
  }
  return true;
}

bool waitDmaBufReadable(const DmaBufObject& object) {
  if (object.fd < 0) return true;
  for (;;) {
    pollfd entry{object.fd, POLLIN, 0};
    const int ready = ::poll(&entry, 1, kReadSyncTimeoutMs);
    if (ready > 0 && !(entry.revents & (POLLERR | POLLNVAL))) return true;
    if (ready < 0 && errno == EINTR) continue;
    GPU_DEC_ERROR("vaapi: DMA-BUF read sync timed out or failed fd={} ready={} errno={}", object.fd, ready, errno);
    return false;
  }
}

VaapiSurfaceExport::VaapiSurfaceExport(VaapiDisplay* owner, VASurfaceID id, uint32_t surfaceWidth,
                                       uint32_t surfaceHeight, uint32_t surfaceFourcc)
    : display(owner),
      vaDisplay(owner ? owner->vaDisplay : nullptr),
      surface(id),
      width(surfaceWidth),
      height(surfaceHeight),
      fourcc(surfaceFourcc) {}

VaapiSurfaceExport::~VaapiSurfaceExport() {
  cachedImport.reset();
  exported.closeAll();
}

DmaBufDescriptor VaapiSurfaceExport::exportSurface(uint32_t flags) const {
  DmaBufDescriptor result;
  if (!display || !vaDisplay || surface == VA_INVALID_SURFACE || !display->api.vaExportSurfaceHandle) return result;
  const VaapiApi& api = display->api;
  VADRMPRIMESurfaceDescriptor prime{};
  const VAStatus status = api.vaExportSurfaceHandle(vaDisplay, surface, VA_SURFACE_ATTRIB_MEM_TYPE_DRM_PRIME_2,
                                                    flags | VA_EXPORT_SURFACE_SEPARATE_LAYERS, &prime);
  if (status != VA_STATUS_SUCCESS) {
    GPU_DEC_ERROR("vaapi: vaExportSurfaceHandle failed surface={}: {} ({})", surface, vaStatusText(api, status),
                  status);
    return result;
  }
  if (prime.num_objects > 4 || prime.num_layers > 4) {
    GPU_DEC_ERROR("vaapi: exported surface {} descriptor exceeds VA limits objects={} layers={}", surface,
                  prime.num_objects, prime.num_layers);
    for (uint32_t i = 0; i < std::min<uint32_t>(prime.num_objects, 4); ++i) {
      if (prime.objects[i].fd >= 0) ::close(prime.objects[i].fd);
    }
    return result;
  }
  uint32_t surfaceFourcc = prime.fourcc;
  if (surfaceFourcc == kFourcc444P || surfaceFourcc == kFourccYu24) surfaceFourcc = kFourccYu24;
  DmaBufDescriptor collected;
  collected.fourcc = surfaceFourcc;
  for (uint32_t i = 0; i < prime.num_objects; ++i) {
    const int fd = prime.objects[i].fd;
    uint32_t size = prime.objects[i].size;
    if (size == 0 && fd >= 0) {
      const off_t end = ::lseek(fd, 0, SEEK_END);
      if (end >= 1 && end <= 0xFFFFFFFF) {
        size = static_cast<uint32_t>(end);
        ::lseek(fd, 0, SEEK_SET);
      } else {
        GPU_DEC_DEBUG("vaapi: cannot determine DMA-BUF object size surface={} object={} fd={}", surface, i, fd);
      }
    }
    collected.objects.push_back(DmaBufObject{fd, size, prime.objects[i].drm_format_modifier});
  }
  int expectedLayers = 0;
  if (surfaceFourcc == kFourccNv12) expectedLayers = 2;
  if (surfaceFourcc == kFourccYu24) expectedLayers = 3;
  if (expectedLayers != 0 && static_cast<int>(prime.num_layers) != expectedLayers) {
    GPU_DEC_ERROR("vaapi: exported surface {} fourcc={:#x} has {} layers, expected {}", surface, surfaceFourcc,
                  prime.num_layers, expectedLayers);
    return result;  // `collected` closes its descriptors
  }
  for (uint32_t layer = 0; layer < prime.num_layers; ++layer) {
    const auto& l = prime.layers[layer];
    if (expectedLayers != 0 && l.num_planes != 1) {
      GPU_DEC_ERROR("vaapi: exported surface {} fourcc={:#x} layer {} has {} planes, expected 1", surface,
                    surfaceFourcc, layer, l.num_planes);
      return result;
    }
    // A layer reports at most four planes (the size of its arrays).
    for (uint32_t plane = 0; plane < l.num_planes && plane < 4; ++plane) {
      collected.planes.push_back(DmaBufPlane{l.object_index[plane], l.offset[plane], l.pitch[plane]});
    }
  }
  if (!collected.isValid()) {
    GPU_DEC_ERROR("vaapi: invalid exported surface descriptor surface={} fourcc={:#x} objects={} layers={} planes={}",
                  surface, surfaceFourcc, prime.num_objects, prime.num_layers, collected.planes.size());
    return result;
  }
  return collected;
}

bool VaapiSurfaceExport::sync() const {
  const bool syncApi = display && display->api.vaSyncSurface;
  if (!display || !vaDisplay || surface == VA_INVALID_SURFACE || !syncApi) {
    GPU_DEC_ERROR("vaapi: cannot synchronize surface display={} surface={} sync_api={}", vaDisplay != nullptr, surface,
                  syncApi);
    return false;
  }
  const VAStatus status = display->api.vaSyncSurface(vaDisplay, surface);
  if (status != VA_STATUS_SUCCESS) {
    GPU_DEC_ERROR("vaapi: vaSyncSurface failed surface={}: {} ({})", surface, vaStatusText(display->api, status),
                  status);
    return false;
  }
  for (const auto& object : exported.objects) {
    if (!waitDmaBufReadable(object)) return false;
  }
  return true;
}

DmaBufDescriptor VaapiSurfaceExport::duplicateFd() const {
  DmaBufDescriptor copy;
  if (!display || !vaDisplay || surface == VA_INVALID_SURFACE || !exported.isValid()) return copy;
  copy.planes = exported.planes;
  copy.fourcc = exported.fourcc;
  for (const auto& object : exported.objects) {
    if (!waitDmaBufReadable(object)) return DmaBufDescriptor{};  // closes the duplicates made so far
    const int duplicate = ::dup(object.fd);
    if (duplicate < 0) {
      GPU_DEC_ERROR("vaapi: failed to duplicate DMA-BUF fd={} errno={}", object.fd, errno);
      return DmaBufDescriptor{};
    }
    copy.objects.push_back(DmaBufObject{duplicate, object.size, object.modifier});
  }
  return copy;
}

void VaapiSurfaceExport::setCachedImport(std::shared_ptr<VulkanTexture> texture, uint32_t importWidth,
                                         uint32_t importHeight) {
  cachedImport = std::move(texture);
  cachedImportWidth = importWidth;
  cachedImportHeight = importHeight;
}

}  // namespace orvo::streamer
