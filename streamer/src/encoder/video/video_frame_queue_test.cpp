#include "encoder/video/video_frame_queue.h"

#include <gtest/gtest.h>

#include "base/streamer_error.h"
#include "encoder/video/input_video_buffer.h"
#include "gpu/testing/log_capture.h"

namespace orvo::streamer {
namespace {

using testing::LogCapture;

// A frame without GPU resources whose copies answer scripted codes.
class ScriptedFrame final : public VideoFrame {
 public:
  ScriptedFrame(int id, bool ready, int32_t width = 64, int32_t height = 32)
      : VideoFrame(nullptr, width, height), id(id), ready(ready) {}
  std::error_code copyFromRaw(const CpuVideoFrame&) override { return {}; }
  std::error_code copyToI420(I420Buffer&) override { return copyResult; }
  std::error_code copyToFrame(VulkanPreprocessor&) override {
    ++copies;
    return copyResult;
  }
  bool isReady() const override { return ready; }

  int id;
  bool ready;
  int copies = 0;
  std::error_code copyResult;
};

int idOf(VideoFrame* frame) { return static_cast<ScriptedFrame*>(frame)->id; }

TEST(VideoFrameQueueTest, PublishSwapsTheSidesAndAnEmptySideChangesNothing) {
  LogCapture log(2);
  VideoFrameQueue queue;
  queue.addCaptureFrame(std::make_unique<ScriptedFrame>(1, true));
  queue.addEncodeFrame(std::make_unique<ScriptedFrame>(2, true));
  const int64_t before = webrtcClockMs();
  queue.publishCaptureFrame();
  EXPECT_EQ(idOf(queue.encodeFrame()), 1);
  EXPECT_EQ(idOf(queue.captureFrame()), 2);
  EXPECT_GE(queue.encodePublishTimeMs(), before);
  EXPECT_LE(queue.encodePublishTimeMs(), webrtcClockMs());
  ScriptedFrame target(9, true);
  int64_t publishTime = -1;
  EXPECT_EQ(queue.deliverToEncoder(target, publishTime), make_error_code(StreamerError::kSuccess));
  EXPECT_EQ(publishTime, queue.encodePublishTimeMs()) << "the delivery carries the time of its publication";
  queue.publishCaptureFrame();
  EXPECT_EQ(idOf(queue.captureFrame()), 1);

  VideoFrameQueue halfEmpty;
  halfEmpty.addEncodeFrame(std::make_unique<ScriptedFrame>(3, true));
  halfEmpty.publishCaptureFrame();
  EXPECT_TRUE(log.contains("[VideoFrameQueue] cannot publish capture frame: capture_slots=0, encode_slots=1"));
  EXPECT_EQ(idOf(halfEmpty.encodeFrame()), 3);
  EXPECT_EQ(halfEmpty.captureFrame(), nullptr);
  EXPECT_EQ(log.count("[VideoFrameQueue] capture frame requested before queue initialization"), 1);
  EXPECT_EQ(halfEmpty.encodePublishTimeMs(), 0) << "never published";
  EXPECT_EQ(VideoFrameQueue().encodePublishTimeMs(), 0) << "no encode side";
}

TEST(VideoFrameQueueTest, DeliveriesWithoutAUsableFrameAndFailingCopies) {
  LogCapture log(2);
  VideoFrameQueue queue;
  ScriptedFrame target(9, true);
  int64_t publishTime = -1;
  auto lock = queue.lock();
  EXPECT_EQ(queue.deliverToEncoder(target, publishTime), make_error_code(StreamerError::kDropFrame));
  auto buffer = I420Buffer::create(64, 32);
  EXPECT_EQ(queue.deliverI420(*buffer), make_error_code(StreamerError::kVideoEncodeFailed));

  auto source = std::make_unique<ScriptedFrame>(1, false);
  ScriptedFrame* raw = source.get();
  queue.addEncodeFrame(std::move(source));
  EXPECT_EQ(queue.deliverToEncoder(target, publishTime), make_error_code(StreamerError::kDropFrame));
  EXPECT_TRUE(
      log.contains("[VideoFrameQueue] preprocess output is invalid, adapter=0x0000000000000000, format=3, size=64x32"));
  EXPECT_EQ(queue.deliverI420(*buffer), make_error_code(StreamerError::kVideoEncodeFailed));
  EXPECT_TRUE(
      log.contains("[VideoFrameQueue] preprocess output is invalid for I420 delivery, "
                   "adapter=0x0000000000000000, format=3, size=64x32"));

  raw->ready = true;
  raw->copyResult = std::make_error_code(std::errc::io_error);
  EXPECT_EQ(queue.deliverToEncoder(target, publishTime), std::make_error_code(std::errc::io_error));
  EXPECT_EQ(publishTime, 0);
  EXPECT_EQ(queue.deliverI420(*buffer), std::make_error_code(std::errc::io_error));
  EXPECT_TRUE(
      log.contains("[VideoFrameQueue] preprocess -> I420 delivery failed, adapter=0x0000000000000000, "
                   "format=3, size=64x32, error=5"));
  raw->copyResult = {};
  EXPECT_EQ(queue.deliverToEncoder(target, publishTime), make_error_code(StreamerError::kSuccess));
  EXPECT_EQ(raw->copies, 2);
  EXPECT_EQ(queue.deliverI420(*buffer), std::error_code());
}

TEST(InputVideoBufferTest, SizeFollowsTheEncodeFrontAndIsZeroWithoutOne) {
  LogCapture log(2);
  auto queue = std::make_shared<VideoFrameQueue>();
  ScopedRef<InputVideoBuffer> input(new InputVideoBuffer(true, 7, 30, 2, std::make_shared<I420BufferPool>(), queue));
  EXPECT_EQ(input->width(), 0);
  EXPECT_EQ(input->height(), 0);
  EXPECT_EQ(log.count("[VideoFrameQueue] encode frame requested before queue initialization"), 2);
  EXPECT_EQ(
      log.count("[InputVideoBuffer] encode frame is unavailable while querying size, source_id=7, quality=2, fps=30"),
      2);
  EXPECT_FALSE(input->toI420());

  queue->addEncodeFrame(std::make_unique<ScriptedFrame>(1, true, 320, 240));
  EXPECT_EQ(input->width(), 320);
  EXPECT_EQ(input->height(), 240);
  auto picture = input->toI420();
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width(), 320);
  EXPECT_EQ(picture->height(), 240);
}

TEST(InputVideoBufferTest, WithoutAQueueItHasNoSizeAndNoPicture) {
  LogCapture log(2);
  ScopedRef<InputVideoBuffer> input(new InputVideoBuffer(true, 7, 30, 2, std::make_shared<I420BufferPool>(), nullptr));
  EXPECT_EQ(input->width(), 0);
  EXPECT_EQ(input->height(), 0);
  EXPECT_FALSE(input->toI420());
  EXPECT_TRUE(log.contains("[InputVideoBuffer] encode frame is unavailable for I420, source_id=7, quality=2, fps=30"));
}

TEST(I420BufferPoolTest, ReusesOnlyAFreeBufferOfTheSameSize) {
  I420BufferPool pool;
  const I420Buffer* square = pool.createBuffer(64, 64).get();
  const I420Buffer* wide = pool.createBuffer(64, 32).get();
  ASSERT_NE(square, nullptr);
  ASSERT_NE(wide, nullptr);
  EXPECT_NE(wide, square) << "a square buffer has the wanted width but not the wanted height";
  EXPECT_EQ(wide->width(), 64);
  EXPECT_EQ(wide->height(), 32);
  const I420Buffer* tall = pool.createBuffer(32, 64).get();
  EXPECT_NE(tall, square);
  EXPECT_NE(tall, wide);

  EXPECT_EQ(pool.createBuffer(64, 64).get(), square);
  EXPECT_EQ(pool.createBuffer(64, 32).get(), wide);
  EXPECT_EQ(pool.createBuffer(32, 64).get(), tall);

  // A buffer someone still holds is not handed out again.
  ScopedRef<I420Buffer> held = pool.createBuffer(64, 64);
  ScopedRef<I420Buffer> second = pool.createBuffer(64, 64);
  EXPECT_EQ(held.get(), square);
  EXPECT_NE(second.get(), square);
  EXPECT_EQ(second->height(), 64);
}

}  // namespace
}  // namespace orvo::streamer
