#pragma once

// A captured frame in CPU memory (4-byte B, G, R, A pixels) with the
// rectangles that changed and the cursor to draw over it.

#include <cstdint>
#include <memory>

#include "gpu/video_frame/rect_region.h"

namespace orvo::streamer {

struct CursorImage {
  const uint8_t* pixels = nullptr;  // B, G, R, A, premultiplied
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;  // bytes per row
};

struct FrameCursor {
  std::shared_ptr<const CursorImage> image;
  int32_t x = 0;
  int32_t y = 0;
  int32_t hotX = 0;
  int32_t hotY = 0;
  int32_t serial = 0;
  bool visible = false;
};

class CpuVideoFrame {
 public:
  IntRect crop;  // right and bottom exclusive
  RectRegion updatedRegion;
  std::shared_ptr<const FrameCursor> cursor;
  const uint8_t* data = nullptr;
  int32_t stride = 0;   // bytes per row
  size_t dataSize = 0;  // bytes available at `data`
  bool newFrame = false;
  int64_t trackingId = 0;
  int32_t sourceId = 0;

  int pixelFormat() const { return 1; }
  bool hasNewContent() const { return newFrame || (data != nullptr && !updatedRegion.empty()); }
  bool isValid() const;
  // Copies the pixels of every rectangle to the same coordinates of the
  // destination, which holds a whole frame (crop.bottom rows of at least
  // crop.right pixels). 0 on success, also for an empty region; 4 (invalid
  // params), with nothing copied, when the destination cannot hold the
  // frame, a rectangle lies outside the frame or the source is too small.
  int copyPixels(const RectRegion& region, uint8_t* destination, size_t destinationSize,
                 size_t destinationStride) const;
};

}  // namespace orvo::streamer
