#include "gpu/vaapi/vaapi_mapped_image.h"

#include <vector>

#include "gpu/gpu_log.h"
#include "gpu/vaapi/vaapi_surface_export.h"

namespace orvo::streamer {
namespace {

VAImage emptyImage() {
  VAImage image{};
  image.image_id = VA_INVALID_ID;
  image.buf = VA_INVALID_ID;
  return image;
}

}  // namespace

VaapiMappedImage::VaapiMappedImage() : image(emptyImage()) {}

VaapiMappedImage::VaapiMappedImage(VaapiDisplay* owner, VADisplay handle, const VAImage& made)
    : display(owner), vaDisplay(handle), image(made) {}

VaapiMappedImage::VaapiMappedImage(VaapiMappedImage&& other) noexcept : image(emptyImage()) {
  *this = std::move(other);
}

VaapiMappedImage& VaapiMappedImage::operator=(VaapiMappedImage&& other) noexcept {
  if (this != &other) {
    release();
    display = std::exchange(other.display, nullptr);
    vaDisplay = std::exchange(other.vaDisplay, nullptr);
    image = std::exchange(other.image, emptyImage());
    mapped = std::exchange(other.mapped, false);
    data = std::exchange(other.data, nullptr);
  }
  return *this;
}

VAStatus VaapiMappedImage::mapBuffer() {
  void* pointer = nullptr;
  const VAStatus status = display->api.vaMapBuffer(vaDisplay, image.buf, &pointer);
  if (status == VA_STATUS_SUCCESS) {
    mapped = true;
    data = static_cast<uint8_t*>(pointer);
  }
  return status;
}

void VaapiMappedImage::release() {
  if (mapped && display && vaDisplay && display->api.vaUnmapBuffer) {
    const VAStatus status = display->api.vaUnmapBuffer(vaDisplay, image.buf);
    if (status != VA_STATUS_SUCCESS) {
      GPU_DEC_ERROR("vaapi: vaUnmapBuffer failed for image {}: {} ({})", image.image_id,
                    vaStatusText(display->api, status), status);
    }
  }
  mapped = false;
  data = nullptr;
  if (image.image_id != VA_INVALID_ID && display && vaDisplay && display->api.vaDestroyImage) {
    const VAStatus status = display->api.vaDestroyImage(vaDisplay, image.image_id);
    if (status != VA_STATUS_SUCCESS) {
      GPU_DEC_ERROR("vaapi: vaDestroyImage failed for image {}: {} ({})", image.image_id,
                    vaStatusText(display->api, status), status);
    }
  }
  display = nullptr;
  vaDisplay = nullptr;
  image = emptyImage();
}

std::optional<VaapiMappedImage> mapSurfaceImage(VaapiDisplay* display, VADisplay vaDisplay, VASurfaceID surface,
                                                uint32_t fourcc, uint32_t width, uint32_t height) {
  const VaapiApi& api = display->api;
  VAImage derivedImage = emptyImage();
  const VAStatus deriveStatus = api.vaDeriveImage(vaDisplay, surface, &derivedImage);
  if (deriveStatus != VA_STATUS_SUCCESS) {
    GPU_DEC_DEBUG("vaapi: vaDeriveImage failed for surface {}: {} ({})", surface, vaStatusText(api, deriveStatus),
                  deriveStatus);
  } else {
    VaapiMappedImage derived(display, vaDisplay, derivedImage);
    const VAStatus mapStatus = derived.mapBuffer();
    if (mapStatus == VA_STATUS_SUCCESS && derived.data && derived.image.image_id != VA_INVALID_ID &&
        derived.image.format.fourcc == fourcc && derived.image.width >= width && derived.image.height >= height) {
      return derived;
    }
    GPU_DEC_DEBUG(
        "vaapi: derived image unusable for surface {} image {} status={} ({}) fourcc={:#x} size={}x{} data={}", surface,
        derived.image.image_id, vaStatusText(api, mapStatus), mapStatus, derived.image.format.fourcc,
        derived.image.width, derived.image.height, derived.data != nullptr);
    derived.release();
  }

  if (!api.vaMaxNumImageFormats || !api.vaQueryImageFormats || !api.vaCreateImage || !api.vaGetImage) {
    GPU_DEC_DEBUG("vaapi: vaGetImage fallback unavailable for surface {}", surface);
    return std::nullopt;
  }
  const int capacity = api.vaMaxNumImageFormats(vaDisplay);
  if (capacity < 1 || capacity > 256) {
    GPU_DEC_ERROR("vaapi: invalid image format capacity={} for surface {}", capacity, surface);
    return std::nullopt;
  }
  std::vector<VAImageFormat> formats(static_cast<size_t>(capacity), VAImageFormat{});
  int count = 0;
  const VAStatus queryStatus = api.vaQueryImageFormats(vaDisplay, formats.data(), &count);
  if (queryStatus != VA_STATUS_SUCCESS || count < 0 || count > capacity) {
    GPU_DEC_ERROR("vaapi: vaQueryImageFormats failed for surface {}: {} ({}) count={} capacity={}", surface,
                  vaStatusText(api, queryStatus), queryStatus, count, capacity);
    return std::nullopt;
  }
  const VAImageFormat* format = nullptr;
  for (int i = 0; i < count; ++i) {
    if (formats[static_cast<size_t>(i)].fourcc == fourcc) {
      format = &formats[static_cast<size_t>(i)];
      break;
    }
  }
  if (!format) {
    GPU_DEC_DEBUG("vaapi: no VA image format for surface {} fourcc={:#x}", surface, fourcc);
    return std::nullopt;
  }
  if (static_cast<int32_t>(width) < 0 || static_cast<int32_t>(height) < 0) {
    GPU_DEC_ERROR("vaapi: copied image dimensions exceed VA API limits {}x{}", width, height);
    return std::nullopt;
  }
  VAImageFormat chosen = *format;
  VAImage createdImage = emptyImage();
  const VAStatus createStatus =
      api.vaCreateImage(vaDisplay, &chosen, static_cast<int>(width), static_cast<int>(height), &createdImage);
  if (createStatus != VA_STATUS_SUCCESS) {
    GPU_DEC_DEBUG("vaapi: vaCreateImage failed for surface {} fourcc={:#x} size={}x{}: {} ({})", surface, fourcc, width,
                  height, vaStatusText(api, createStatus), createStatus);
    return std::nullopt;
  }
  VaapiMappedImage copied(display, vaDisplay, createdImage);
  const VAStatus getStatus = api.vaGetImage(vaDisplay, surface, 0, 0, width, height, copied.image.image_id);
  if (getStatus != VA_STATUS_SUCCESS) {
    GPU_DEC_DEBUG("vaapi: vaGetImage failed for surface {} image {}: {} ({})", surface, copied.image.image_id,
                  vaStatusText(api, getStatus), getStatus);
    return std::nullopt;  // `copied` destroys the image
  }
  const VAStatus mapStatus = copied.mapBuffer();
  if (mapStatus == VA_STATUS_SUCCESS && copied.vaDisplay && copied.data && copied.image.image_id != VA_INVALID_ID) {
    return copied;
  }
  GPU_DEC_ERROR("vaapi: vaMapBuffer failed for copied surface {} image {}: {} ({}) data={}", surface,
                copied.image.image_id, vaStatusText(api, mapStatus), mapStatus, copied.data != nullptr);
  return std::nullopt;
}

std::optional<VaapiMappedImage> VaapiSurfaceExport::map() const {
  const VaapiApi* api = display ? &display->api : nullptr;
  const bool derive = api && api->vaDeriveImage;
  const bool mapEntry = api && api->vaMapBuffer;
  const bool unmap = api && api->vaUnmapBuffer;
  const bool destroy = api && api->vaDestroyImage;
  if (!display || !vaDisplay || surface == VA_INVALID_SURFACE || !derive || !mapEntry || !unmap || !destroy) {
    GPU_DEC_ERROR("vaapi: cannot map surface display={} surface={} derive={} map={} unmap={} destroy={}",
                  vaDisplay != nullptr, surface, derive, mapEntry, unmap, destroy);
    return std::nullopt;
  }
  return mapSurfaceImage(display, vaDisplay, surface, fourcc, width, height);
}

}  // namespace orvo::streamer
