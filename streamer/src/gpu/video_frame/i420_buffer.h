#pragma once

// Planar 4:2:0 pixels in one aligned allocation: Y, then U, then V, each
// plane's rows padded to its stride.

#include <cstdint>

#include "gpu/video_frame/aligned_memory.h"
#include "base/video_frame_buffer.h"

namespace orvo::streamer {

class I420Buffer : public VideoFrameBuffer {
 public:
  // Strides default to the width (Y) and ceil(width/2) (U, V). Null for a
  // non-positive size.
  static ScopedRef<I420Buffer> create(int width, int height);
  static ScopedRef<I420Buffer> create(int width, int height, int strideY, int strideU, int strideV);

  Type type() const override { return Type::kI420; }
  int width() const override { return width_; }
  int height() const override { return height_; }
  ScopedRef<I420Buffer> toI420() override { return ScopedRef<I420Buffer>(this); }

  int chromaWidth() const { return (width_ + 1) / 2; }
  int chromaHeight() const { return (height_ + 1) / 2; }
  int strideY() const { return strideY_; }
  int strideU() const { return strideU_; }
  int strideV() const { return strideV_; }
  uint8_t* mutableDataY() { return data_.get(); }
  uint8_t* mutableDataU() { return data_.get() + static_cast<size_t>(strideY_) * height_; }
  uint8_t* mutableDataV() { return mutableDataU() + static_cast<size_t>(strideU_) * chromaHeight(); }
  const uint8_t* dataY() const { return data_.get(); }
  const uint8_t* dataU() const { return const_cast<I420Buffer*>(this)->mutableDataU(); }
  const uint8_t* dataV() const { return const_cast<I420Buffer*>(this)->mutableDataV(); }

 private:
  I420Buffer(int width, int height, int strideY, int strideU, int strideV);
  int width_;
  int height_;
  int strideY_;
  int strideU_;
  int strideV_;
  AlignedBuffer<uint8_t> data_;
};

}  // namespace orvo::streamer
