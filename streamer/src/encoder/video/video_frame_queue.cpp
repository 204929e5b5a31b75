#include "encoder/video/video_frame_queue.h"

#include <chrono>

#include "base/streamer_error.h"
#include "encoder/video/encoder_log.h"
#include "gpu/video_frame/i420_buffer.h"

namespace orvo::streamer {

int64_t webrtcClockMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

VideoFrameQueue::~VideoFrameQueue() {
  std::lock_guard<std::mutex> guard(mutex_);
  captureSlots_.clear();
  encodeSlots_.clear();
}

void VideoFrameQueue::addCaptureFrame(std::unique_ptr<VideoFrame> frame) {
  captureSlots_.push_back(QueuedFrame{std::move(frame), 0});
}

void VideoFrameQueue::addEncodeFrame(std::unique_ptr<VideoFrame> frame) {
  encodeSlots_.push_back(QueuedFrame{std::move(frame), 0});
}

VideoFrame* VideoFrameQueue::captureFrame() {
  if (captureSlots_.empty()) {
    ENC_ERROR("[VideoFrameQueue] capture frame requested before queue initialization");
    return nullptr;
  }
  return captureSlots_.front().frame.get();
}

VideoFrame* VideoFrameQueue::encodeFrame() {
  if (encodeSlots_.empty()) {
    ENC_ERROR("[VideoFrameQueue] encode frame requested before queue initialization");
    return nullptr;
  }
  return encodeSlots_.front().frame.get();
}

int64_t VideoFrameQueue::encodePublishTimeMs() const {
  return encodeSlots_.empty() ? 0 : encodeSlots_.front().publishTimeMs;
}

void VideoFrameQueue::publishCaptureFrame() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (captureSlots_.empty() || encodeSlots_.empty()) {
    ENC_ERROR("[VideoFrameQueue] cannot publish capture frame: capture_slots={}, encode_slots={}", captureSlots_.size(),
              encodeSlots_.size());
    return;
  }
  captureSlots_.swap(encodeSlots_);
  encodeSlots_.front().publishTimeMs = webrtcClockMs();
}

std::error_code VideoFrameQueue::deliverToEncoder(VideoFrame& target, int64_t& targetPublishTimeMs) {
  if (encodeSlots_.empty()) {
    ENC_ERROR("[VideoFrameQueue] encode queue is empty while delivering a hardware frame");
    return make_error_code(StreamerError::kDropFrame);
  }
  QueuedFrame& source = encodeSlots_.front();
  if (!source.frame->isReady()) {
    ENC_ERROR("[VideoFrameQueue] preprocess output is invalid, adapter=0x{:016x}, format={}, size={}x{}",
              source.frame->adapterId(), source.frame->frameKind(), source.frame->width, source.frame->height);
    return make_error_code(StreamerError::kDropFrame);
  }
  targetPublishTimeMs = source.publishTimeMs;
  std::error_code code = source.frame->copyToFrame(target);
  if (!code) return make_error_code(StreamerError::kSuccess);
  ENC_ERROR(
      "[VideoFrameQueue] preprocess -> encoder delivery failed, src_adapter=0x{:016x}, dst_adapter=0x{:016x}, "
      "src_format={}, dst_format={}, size={}x{}, error={} ({})",
      source.frame->adapterId(), target.adapterId(), source.frame->frameKind(), target.frameKind(), source.frame->width,
      source.frame->height, code.value(), code.message());
  return code;
}

std::error_code VideoFrameQueue::deliverI420(I420Buffer& buffer) {
  if (encodeSlots_.empty()) {
    ENC_ERROR("[VideoFrameQueue] encode queue is empty while delivering I420");
    return make_error_code(StreamerError::kVideoEncodeFailed);
  }
  VideoFrame& source = *encodeSlots_.front().frame;
  if (!source.isReady()) {
    ENC_ERROR(
        "[VideoFrameQueue] preprocess output is invalid for I420 delivery, adapter=0x{:016x}, format={}, size={}x{}",
        source.adapterId(), source.frameKind(), source.width, source.height);
    return make_error_code(StreamerError::kVideoEncodeFailed);
  }
  std::error_code code = source.copyToI420(buffer);
  if (!code) return code;
  ENC_ERROR(
      "[VideoFrameQueue] preprocess -> I420 delivery failed, adapter=0x{:016x}, format={}, size={}x{}, error={} ({})",
      source.adapterId(), source.frameKind(), source.width, source.height, code.value(), code.message());
  return code;
}

}  // namespace orvo::streamer
