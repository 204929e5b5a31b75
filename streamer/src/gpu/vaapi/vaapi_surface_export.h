#pragma once

// A decoded VA surface and its DMA-BUF export.
//
// Each surface of a pool is exported once, when the pool is built; per frame
// the interop only syncs it, and duplicates its descriptors when it imports
// the surface anew. The object is reference-counted (ScopedRef); references
// may be taken and dropped on any thread. After construction only
// `cachedImport` changes, and only on the interop's thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "gpu/vaapi/vaapi_display.h"
#include "base/video_frame_buffer.h"

namespace orvo::streamer {

class VulkanTexture;
class VaapiMappedImage;

inline constexpr uint32_t kFourccNv12 = 0x3231564E;
inline constexpr uint32_t kFourcc444P = 0x50343434;
inline constexpr uint32_t kFourccYu24 = 0x34325559;
inline constexpr uint64_t kDrmFormatModInvalid = 0x00FFFFFFFFFFFFFFull;
inline constexpr uint64_t kDrmFormatModLinear = 0;

struct DmaBufObject {
  int32_t fd = -1;
  uint32_t size = 0;
  uint64_t modifier = 0;
};

struct DmaBufPlane {
  uint32_t objectIndex = 0;
  uint32_t offset = 0;
  uint32_t pitch = 0;
};

// Owns the descriptors of its objects: closes them when dropped.
struct DmaBufDescriptor {
  DmaBufDescriptor() = default;
  DmaBufDescriptor(DmaBufDescriptor&& other) noexcept { *this = std::move(other); }
  DmaBufDescriptor& operator=(DmaBufDescriptor&& other) noexcept;
  DmaBufDescriptor(const DmaBufDescriptor&) = delete;
  DmaBufDescriptor& operator=(const DmaBufDescriptor&) = delete;
  ~DmaBufDescriptor() { closeAll(); }

  bool isValid() const;
  bool empty() const { return objects.empty() && planes.empty() && fourcc == 0; }
  void closeAll();

  std::vector<DmaBufObject> objects;
  std::vector<DmaBufPlane> planes;
  uint32_t fourcc = 0;
};

// Waits up to 5 s for a buffer's pending writers (poll for reading).
bool waitDmaBufReadable(const DmaBufObject& object);

class VaapiSurfaceExport : public RefCountedBase {
 public:
  VaapiSurfaceExport(VaapiDisplay* display, VASurfaceID surface, uint32_t width, uint32_t height, uint32_t fourcc);

  // Exports the surface (flags: VA_EXPORT_SURFACE_READ_ONLY or READ_WRITE);
  // empty on any failure. The builder stores the result in `exported`.
  DmaBufDescriptor exportSurface(uint32_t flags) const;
  bool sync() const;
  // A copy of `exported` whose descriptors the caller owns; empty when the
  // surface has no usable export.
  DmaBufDescriptor duplicateFd() const;
  void setCachedImport(std::shared_ptr<VulkanTexture> texture, uint32_t width, uint32_t height);
  // The surface's pixels for CPU reading (derived or copied VA image).
  std::optional<VaapiMappedImage> map() const;

  VaapiDisplay* display = nullptr;
  VADisplay vaDisplay = nullptr;
  uint32_t surface = VA_INVALID_SURFACE;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t fourcc = 0;
  DmaBufDescriptor exported;
  std::shared_ptr<VulkanTexture> cachedImport;
  uint32_t cachedImportWidth = 0;
  uint32_t cachedImportHeight = 0;

 protected:
  ~VaapiSurfaceExport() override;
};

}  // namespace orvo::streamer
