#pragma once

// A VA image of a surface with its buffer mapped for CPU reading: derived
// from the surface when the driver can (no copy), else a copy into a new
// image of the same fourcc. Owns the image and the mapping; movable only.
// Every VA call runs on the calling thread (the CPU upload's); nothing locks.

#include <cstdint>
#include <optional>

#include "gpu/vaapi/vaapi_display.h"

namespace orvo::streamer {

class VaapiMappedImage {
 public:
  VaapiMappedImage();
  VaapiMappedImage(VaapiDisplay* display, VADisplay vaDisplay, const VAImage& image);
  VaapiMappedImage(VaapiMappedImage&& other) noexcept;
  VaapiMappedImage& operator=(VaapiMappedImage&& other) noexcept;
  VaapiMappedImage(const VaapiMappedImage&) = delete;
  VaapiMappedImage& operator=(const VaapiMappedImage&) = delete;
  ~VaapiMappedImage() { release(); }

  // Maps the image's buffer; returns the VA status.
  VAStatus mapBuffer();
  // Unmaps, destroys and resets; a second call does nothing.
  void release();

  VaapiDisplay* display = nullptr;
  VADisplay vaDisplay = nullptr;
  VAImage image{};
  bool mapped = false;
  uint8_t* data = nullptr;
};

std::optional<VaapiMappedImage> mapSurfaceImage(VaapiDisplay* display, VADisplay vaDisplay, VASurfaceID surface,
                                                uint32_t fourcc, uint32_t width, uint32_t height);

}  // namespace orvo::streamer
