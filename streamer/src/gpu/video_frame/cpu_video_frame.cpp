/*
 * Judges whether a captured frame can be read and copies its changed rectangles into a frame-sized
 * destination. Pixel (x, y) is addressed from byte 0 of both buffers, as y * stride + x * 4, so a
 * crop that starts right of column 0 still needs rows reaching to its right edge. Both functions
 * hold the source stride to that rule, while the copy also bounds the destination and every
 * rectangle before it writes.
 */
#include "gpu/video_frame/cpu_video_frame.h"

#include <algorithm>
#include <cstring>

#include "gpu/gpu_log.h"

namespace orvo::streamer {

bool CpuVideoFrame::isValid() const {
  // The stride is measured against crop.right rather than the crop's width: a crop from column 100
  // to 200 needs 800 bytes per row, not 400.
  if (!crop.empty() && data != nullptr && stride >= static_cast<int64_t>(crop.right) * 4) return true;
  // An invalid frame without the new-frame flag returns false silently.
  if (newFrame) {
    GPU_ENC_WARN(
        "cpu frame invalid: tracking_id:{}, source_id:{}, frame:[{},{},{}x{}], new_frame:{}, data:{}, "
        "source_stride:{}, min_source_stride:{}",
        trackingId, sourceId, crop.left, crop.top, crop.width(), crop.height(), newFrame, data != nullptr, stride,
        static_cast<int64_t>(crop.right) * 4);
  }
  return false;
}

int CpuVideoFrame::copyPixels(const RectRegion& region, uint8_t* destination, size_t destinationSize,
                              size_t destinationStride) const {
  if (region.empty()) return 0;
  constexpr int kInvalidParams = 4;
  // Every check runs before the first byte is copied, so a refused copy
  // leaves the destination as it was. The destination takes the frame at
  // the same absolute coordinates: it must hold the whole frame, not only
  // the rectangles asked for this time.
  const int64_t minStride = static_cast<int64_t>(crop.right) * 4;
  // Clamping a negative bottom to 0 keeps the cast to unsigned from turning it into a huge row
  // count.
  const bool destinationFits =
      destination != nullptr && static_cast<int64_t>(destinationStride) >= minStride &&
      static_cast<uint64_t>(std::max(crop.bottom, 0)) * destinationStride <= destinationSize;
  if (data == nullptr || crop.left < 0 || crop.top < 0 || !destinationFits) {
    GPU_ENC_ERROR(
        "cpu frame copy pixels: invalid buffer, tracking_id:{}, source_id:{}, frame:[{},{},{}x{}], data:{}, "
        "source_stride:{}, target_stride:{}, target_bytes:{}, min_target_stride:{}, error:{}",
        trackingId, sourceId, crop.left, crop.top, crop.width(), crop.height(), data != nullptr, stride,
        destinationStride, destinationSize, minStride, kInvalidParams);
    return kInvalidParams;
  }
  const auto rects = region.rects();
  // Once this loop passes, the non-empty region proves that crop.bottom is at least 1, so the
  // offset of the last source row below cannot be negative.
  for (const IntRect& rect : rects) {
    if (rect.left < crop.left || rect.right > crop.right || rect.top < crop.top || rect.bottom > crop.bottom) {
      GPU_ENC_ERROR(
          "cpu frame copy pixels: dirty rect outside frame, tracking_id:{}, source_id:{}, dirty:[{},{},{}x{}], "
          "frame:[{},{},{}x{}], error:{}",
          trackingId, sourceId, rect.left, rect.top, rect.width(), rect.height(), crop.left, crop.top, crop.width(),
          crop.height(), kInvalidParams);
      return kInvalidParams;
    }
  }
  // A known source size bounds the last row read as well.
  const bool sourceFits =
      stride >= minStride &&
      (dataSize == 0 || (crop.bottom - 1) * static_cast<int64_t>(stride) + minStride <= static_cast<int64_t>(dataSize));
  if (!sourceFits) {
    GPU_ENC_ERROR(
        "cpu frame copy pixels: source stride too small, tracking_id:{}, source_id:{}, source_stride:{}, "
        "min_source_stride:{}, frame:[{},{},{}x{}], error:{}",
        trackingId, sourceId, stride, minStride, crop.left, crop.top, crop.width(), crop.height(), kInvalidParams);
    return kInvalidParams;
  }
  for (const IntRect& rect : rects) {
    const size_t rowBytes = static_cast<size_t>(rect.width()) * 4;
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
      // Each side steps by its own stride, so their padding may differ, and bytes outside the
      // rectangles stay untouched.
      std::memcpy(destination + static_cast<size_t>(y) * destinationStride + static_cast<size_t>(rect.left) * 4,
                  data + static_cast<size_t>(y) * static_cast<size_t>(stride) + static_cast<size_t>(rect.left) * 4,
                  rowBytes);
    }
  }
  return 0;
}

}  // namespace orvo::streamer
