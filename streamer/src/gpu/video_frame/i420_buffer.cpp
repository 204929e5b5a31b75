/*
 * Checks the plane geometry before a buffer exists, then sizes one allocation for all three
 * planes; a refused size or stride yields a null reference.
 */
#include "gpu/video_frame/i420_buffer.h"

namespace orvo::streamer {
namespace {
// Rows start on cache-line boundaries for the SIMD converters.
constexpr size_t kBufferAlignment = 64;
}  // namespace

ScopedRef<I420Buffer> I420Buffer::create(int width, int height) {
  return create(width, height, width, (width + 1) / 2, (width + 1) / 2);
}

ScopedRef<I420Buffer> I420Buffer::create(int width, int height, int strideY, int strideU, int strideV) {
  if (width <= 0 || height <= 0 || strideY < width || strideU < (width + 1) / 2 || strideV < (width + 1) / 2) {
    return {};
  }
  return ScopedRef<I420Buffer>(new I420Buffer(width, height, strideY, strideU, strideV));
}

I420Buffer::I420Buffer(int width, int height, int strideY, int strideU, int strideV)
    : width_(width), height_(height), strideY_(strideY), strideU_(strideU), strideV_(strideV) {
  const size_t chromaRows = static_cast<size_t>((height + 1) / 2);
  // Odd heights round the chroma rows up: 33x17 with strides 40, 20 and 24 takes 40 * 17 + 44 * 9
  // = 1076 bytes. Widening before multiplying keeps the products out of int arithmetic.
  const size_t bytes = static_cast<size_t>(strideY) * height + (static_cast<size_t>(strideU) + strideV) * chromaRows;
  data_.reset(static_cast<uint8_t*>(alignedMalloc(bytes, kBufferAlignment)));
}

}  // namespace orvo::streamer
