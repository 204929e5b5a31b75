#include "gpu/video_frame/cpu_video_frame.h"

#include <cstring>

#include "gpu/gpu_log.h"

namespace orvo::streamer {

bool CpuVideoFrame::isValid() const {
  if (!crop.empty() && data != nullptr && stride >= static_cast<int64_t>(crop.right) * 4) return true;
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
  if (!data || !destination) {
    GPU_ENC_ERROR("cpu frame copy pixels: invalid buffer data={} destination={}", data != nullptr,
                  destination != nullptr);
    return 4;
  }
  if (stride < static_cast<int64_t>(crop.right) * 4) {
    GPU_ENC_ERROR("cpu frame copy pixels: source stride {} is below {}", stride, static_cast<int64_t>(crop.right) * 4);
    return 4;
  }
  const auto rects = region.rects();
  for (const IntRect& rect : rects) {
    const bool inside = rect.left >= 0 && rect.top >= 0 && rect.right <= crop.right && rect.bottom <= crop.bottom;
    const size_t lastSource =
        static_cast<size_t>(rect.bottom - 1) * static_cast<size_t>(stride) + static_cast<size_t>(rect.right) * 4;
    const size_t lastDestination =
        static_cast<size_t>(rect.bottom - 1) * destinationStride + static_cast<size_t>(rect.right) * 4;
    if (!inside || (dataSize != 0 && lastSource > dataSize) || lastDestination > destinationSize ||
        destinationStride < static_cast<size_t>(rect.right) * 4) {
      GPU_ENC_ERROR("cpu frame copy pixels: rect [{},{},{},{}] does not fit frame {}x{}", rect.left, rect.top,
                    rect.right, rect.bottom, crop.right, crop.bottom);
      return 4;
    }
  }
  for (const IntRect& rect : rects) {
    const size_t rowBytes = static_cast<size_t>(rect.width()) * 4;
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
      std::memcpy(destination + static_cast<size_t>(y) * destinationStride + static_cast<size_t>(rect.left) * 4,
                  data + static_cast<size_t>(y) * static_cast<size_t>(stride) + static_cast<size_t>(rect.left) * 4,
                  rowBytes);
    }
  }
  return 0;
}

}  // namespace orvo::streamer
