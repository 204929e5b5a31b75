#include "encoder/video/input_video_buffer.h"

#include "encoder/video/encoder_log.h"

namespace orvo::streamer {

ScopedRef<I420Buffer> I420BufferPool::createBuffer(int width, int height) {
  std::lock_guard<std::mutex> guard(mutex_);
  for (const auto& buffer : buffers_) {
    // Only the pool holds it: free for reuse.
    if (buffer->hasOneRef() && buffer->width() == width && buffer->height() == height) return buffer;
  }
  ScopedRef<I420Buffer> buffer = I420Buffer::create(width, height);
  if (buffer) buffers_.push_back(buffer);
  return buffer;
}

InputVideoBuffer::InputVideoBuffer(bool flag, int32_t sourceId, int32_t fps, int32_t quality,
                                   std::shared_ptr<I420BufferPool> pool, std::shared_ptr<VideoFrameQueue> queue)
    : flag_(flag), sourceId_(sourceId), fps_(fps), quality_(quality), pool_(std::move(pool)), queue_(std::move(queue)) {
  (void)flag_;
}

int InputVideoBuffer::encodeDimension(bool wantWidth) const {
  // A buffer built without a queue stands for no frame at all.
  if (!queue_) {
    ENC_WARN("[InputVideoBuffer] encode frame is unavailable while querying size, source_id={}, quality={}, fps={}",
             sourceId_, quality_, fps_);
    return 0;
  }
  auto guard = queue_->lock();
  VideoFrame* frame = queue_->encodeFrame();
  if (frame == nullptr) {
    ENC_WARN("[InputVideoBuffer] encode frame is unavailable while querying size, source_id={}, quality={}, fps={}",
             sourceId_, quality_, fps_);
    return 0;
  }
  return wantWidth ? frame->width : frame->height;
}

int InputVideoBuffer::width() const { return encodeDimension(true); }
int InputVideoBuffer::height() const { return encodeDimension(false); }

ScopedRef<I420Buffer> InputVideoBuffer::toI420() {
  if (!queue_) {
    ENC_ERROR("[InputVideoBuffer] encode frame is unavailable for I420, source_id={}, quality={}, fps={}", sourceId_,
              quality_, fps_);
    return {};
  }
  auto guard = queue_->lock();
  VideoFrame* frame = queue_->encodeFrame();
  if (frame == nullptr) {
    ENC_ERROR("[InputVideoBuffer] encode frame is unavailable for I420, source_id={}, quality={}, fps={}", sourceId_,
              quality_, fps_);
    return {};
  }
  ScopedRef<I420Buffer> buffer = pool_ ? pool_->createBuffer(frame->width, frame->height) : ScopedRef<I420Buffer>();
  if (!buffer) {
    ENC_ERROR("[InputVideoBuffer] failed to allocate I420 buffer, source_id={}, size={}x{}, quality={}", sourceId_,
              frame->width, frame->height, quality_);
    return {};
  }
  if (std::error_code code = queue_->deliverI420(*buffer)) {
    ENC_ERROR("[InputVideoBuffer] I420 conversion failed, source_id={}, size={}x{}, quality={}, error={} ({})",
              sourceId_, frame->width, frame->height, quality_, code.value(), code.message());
    return {};
  }
  return buffer;
}

}  // namespace orvo::streamer
