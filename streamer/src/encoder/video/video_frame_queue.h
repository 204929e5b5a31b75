#pragma once

// The double buffer between capture (with GPU preprocessing) and a hardware
// encoder: a capture side the producer writes and an encode side the encoder
// reads. Publishing a capture frame swaps the sides whole, so the frame just
// written becomes the encode front.
//
// Threading: the queue lock serialises publish against the encoder's reads.
// publishCaptureFrame takes it itself; deliverToEncoder and deliverI420 must
// be called with it held (lock()); captureFrame and encodeFrame take no lock
// and are called under the lock or by the one thread that drives the queue.
// The lock is held during a delivery's GPU copy, so a publish waits for it.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>

#include "gpu/vulkan/vulkan_preprocessor.h"

namespace orvo::streamer {

class I420Buffer;

// The engine's GPU frame; every frame kind of the encode road derives from
// the preprocessing base.
using VideoFrame = VulkanPreprocessor;

// One frame of a side, with the WebRTC-clock milliseconds of its last
// publication.
struct QueuedFrame {
  std::unique_ptr<VideoFrame> frame;
  int64_t publishTimeMs = 0;
};

class VideoFrameQueue {
 public:
  VideoFrameQueue() = default;
  // Destroys the capture side's frames, then the encode side's, under the lock.
  ~VideoFrameQueue();
  VideoFrameQueue(const VideoFrameQueue&) = delete;
  VideoFrameQueue& operator=(const VideoFrameQueue&) = delete;

  void addCaptureFrame(std::unique_ptr<VideoFrame> frame);
  void addEncodeFrame(std::unique_ptr<VideoFrame> frame);

  // Fronts of the two sides; null (after an error line) when a side is empty.
  VideoFrame* captureFrame();
  VideoFrame* encodeFrame();
  int64_t encodePublishTimeMs() const;

  void publishCaptureFrame();

  // Copies the encode front into the encoder's input frame; the caller holds
  // the lock. 21 without a usable frame; a failed copy's code unchanged.
  std::error_code deliverToEncoder(VideoFrame& target, int64_t& targetPublishTimeMs);
  // The same into an I420 buffer; 12 without a usable frame.
  std::error_code deliverI420(I420Buffer& buffer);

  std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(mutex_); }

  size_t captureSlotCount() const { return captureSlots_.size(); }
  size_t encodeSlotCount() const { return encodeSlots_.size(); }

 private:
  std::mutex mutex_;
  std::deque<QueuedFrame> captureSlots_;
  std::deque<QueuedFrame> encodeSlots_;
};

// The WebRTC clock in milliseconds (monotonic).
int64_t webrtcClockMs();

}  // namespace orvo::streamer
