#pragma once

// The native video-frame buffer that stands for the current encode frame of
// a VideoFrameQueue in the frames handed to an encoder, and the pool of
// reusable I420 buffers it converts into on demand.
//
// Threading: every operation takes the queue lock itself; references are
// counted atomically.

#include <memory>
#include <mutex>
#include <vector>

#include "encoder/video/video_frame_queue.h"
#include "gpu/video_frame/i420_buffer.h"
#include "base/video_frame_buffer.h"

namespace orvo::streamer {

// Hands out an I420 buffer of the asked size that no one else holds,
// creating one when none is free. Thread-safe.
class I420BufferPool {
 public:
  ScopedRef<I420Buffer> createBuffer(int width, int height);

 private:
  std::mutex mutex_;
  std::vector<ScopedRef<I420Buffer>> buffers_;
};

class InputVideoBuffer final : public VideoFrameBuffer {
 public:
  InputVideoBuffer(bool flag, int32_t sourceId, int32_t fps, int32_t quality, std::shared_ptr<I420BufferPool> pool,
                   std::shared_ptr<VideoFrameQueue> queue);

  Type type() const override { return Type::kNative; }
  int width() const override;
  int height() const override;
  // An I420 copy of the encode front, or empty after one error line.
  ScopedRef<I420Buffer> toI420() override;

  const std::shared_ptr<VideoFrameQueue>& queue() const { return queue_; }

 private:
  int encodeDimension(bool wantWidth) const;

  bool flag_;
  int32_t sourceId_;
  int32_t fps_;
  int32_t quality_;
  std::shared_ptr<I420BufferPool> pool_;
  std::shared_ptr<VideoFrameQueue> queue_;
};

}  // namespace orvo::streamer
