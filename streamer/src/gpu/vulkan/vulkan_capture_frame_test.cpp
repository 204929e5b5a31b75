#include "gpu/vulkan/vulkan_capture_frame.h"

#include <libyuv/convert.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/scale_argb.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "gpu/testing/vulkan_readback.h"
#include "gpu/testing/vulkan_test.h"
#include "gpu/vulkan/vulkan_conversion_pipeline.h"
#include "gpu/vulkan/vulkan_target_frame.h"

namespace orvo::streamer {
namespace {

using testing::readPlane;
using testing::VulkanTest;

// A BGRA picture with varied colours.
std::vector<uint8_t> makePicture(int width, int height, int seed = 0) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
      p[0] = static_cast<uint8_t>(x * 3 + seed);
      p[1] = static_cast<uint8_t>(y * 5 + seed * 2);
      p[2] = static_cast<uint8_t>((x + y) * 7);
      p[3] = 255;
    }
  }
  return pixels;
}

CpuVideoFrame frameOf(const std::vector<uint8_t>& pixels, int width, int height) {
  CpuVideoFrame frame;
  frame.crop = IntRect{0, 0, width, height};
  frame.data = pixels.data();
  frame.dataSize = pixels.size();
  frame.stride = width * 4;
  frame.newFrame = true;
  return frame;
}

// libyuv's I420 of the same BGRA bytes (libyuv's "ARGB" is B, G, R, A in memory).
ScopedRef<I420Buffer> referenceI420(const std::vector<uint8_t>& pixels, int width, int height) {
  auto buffer = I420Buffer::create(width, height);
  libyuv::ARGBToI420(pixels.data(), width * 4, buffer->mutableDataY(), buffer->strideY(), buffer->mutableDataU(),
                     buffer->strideU(), buffer->mutableDataV(), buffer->strideV(), width, height);
  return buffer;
}

// Largest absolute difference between two planes.
int maxDifference(const uint8_t* a, int strideA, const uint8_t* b, int strideB, int width, int height) {
  int worst = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      worst = std::max(worst, std::abs(int{a[y * strideA + x]} - int{b[y * strideB + x]}));
    }
  }
  return worst;
}

// Luma within 1 and both chroma planes within 2 of libyuv's conversion.
void expectLikeLibyuv(const I420Buffer& converted, const I420Buffer& expected, int width, int height) {
  EXPECT_LE(maxDifference(converted.dataY(), converted.strideY(), expected.dataY(), expected.strideY(), width, height),
            1);
  EXPECT_LE(maxDifference(converted.dataU(), converted.strideU(), expected.dataU(), expected.strideU(), width / 2,
                          height / 2),
            2);
  EXPECT_LE(maxDifference(converted.dataV(), converted.strideV(), expected.dataV(), expected.strideV(), width / 2,
                          height / 2),
            2);
}

class CaptureFrameTest : public VulkanTest {
 protected:
  std::unique_ptr<VulkanCpuUploadFrame> makeFrame(int width, int height, bool cursor = false) {
    auto frame = std::make_unique<VulkanCpuUploadFrame>(context_, width, height);
    EXPECT_TRUE(frame->initialize(/*exportable=*/false, cursor)) << encoderLog_.dump();
    return frame;
  }
  ScopedRef<I420Buffer> readBack(VulkanCaptureFrame& frame) {
    auto buffer = I420Buffer::create(frame.width, frame.height);
    EXPECT_FALSE(frame.copyToI420(*buffer)) << encoderLog_.dump();
    return buffer;
  }
};

TEST_F(CaptureFrameTest, ConvertsLikeLibyuv) {
  constexpr int kWidth = 64;
  constexpr int kHeight = 48;
  auto frame = makeFrame(kWidth, kHeight);
  const auto pixels = makePicture(kWidth, kHeight);
  ASSERT_FALSE(frame->copyFromRaw(frameOf(pixels, kWidth, kHeight))) << encoderLog_.dump();
  EXPECT_TRUE(frame->inputRegion.empty());
  EXPECT_EQ(frame->outputRegion.rects(), (std::vector<IntRect>{{0, 0, kWidth, kHeight}}));

  expectLikeLibyuv(*readBack(*frame), *referenceI420(pixels, kWidth, kHeight), kWidth, kHeight);
  EXPECT_TRUE(frame->outputRegion.empty());
}

// A crop that starts inside the picture converts that part only.
TEST_F(CaptureFrameTest, ACropInsideThePictureConvertsThatPart) {
  // Not a multiple of the converter's 16 x 16 groups either way.
  constexpr int kWidth = 40;
  constexpr int kHeight = 24;
  constexpr int kLeft = 8;
  constexpr int kTop = 4;
  auto frame = makeFrame(kWidth, kHeight);
  const auto pixels = makePicture(kLeft + kWidth, kTop + kHeight);
  CpuVideoFrame source = frameOf(pixels, kLeft + kWidth, kTop + kHeight);
  source.crop = IntRect{kLeft, kTop, kLeft + kWidth, kTop + kHeight};
  ASSERT_FALSE(frame->copyFromRaw(source)) << encoderLog_.dump();

  std::vector<uint8_t> cropped;
  for (int y = kTop; y < kTop + kHeight; ++y) {
    const auto row = pixels.begin() + (static_cast<ptrdiff_t>(y) * (kLeft + kWidth) + kLeft) * 4;
    cropped.insert(cropped.end(), row, row + kWidth * 4);
  }
  expectLikeLibyuv(*readBack(*frame), *referenceI420(cropped, kWidth, kHeight), kWidth, kHeight);
}

TEST_F(CaptureFrameTest, OutputLimitScalesThePicture) {
  constexpr int kWidth = 64;
  constexpr int kHeight = 48;
  auto frame = makeFrame(kWidth, kHeight);
  frame->outputLimitWidth = 32;
  frame->outputLimitHeight = 32;
  const auto pixels = makePicture(kWidth, kHeight);
  ASSERT_FALSE(frame->copyFromRaw(frameOf(pixels, kWidth, kHeight))) << encoderLog_.dump();
  ASSERT_EQ(frame->width, 32);
  ASSERT_EQ(frame->height, 24);
  EXPECT_EQ(frame->texture->planes[0].width, 32u);
  auto converted = readBack(*frame);

  // Halving samples between texel pairs: a 2 x 2 box average.
  std::vector<uint8_t> halved(32 * 24 * 4);
  libyuv::ARGBScale(pixels.data(), kWidth * 4, kWidth, kHeight, halved.data(), 32 * 4, 32, 24, libyuv::kFilterBox);
  auto expected = referenceI420(halved, 32, 24);
  EXPECT_LE(maxDifference(converted->dataY(), converted->strideY(), expected->dataY(), expected->strideY(), 32, 24), 2);
  EXPECT_LE(maxDifference(converted->dataU(), converted->strideU(), expected->dataU(), expected->strideU(), 16, 12), 2);
}

// A limit on one side only is no limit: the output keeps its size. A limit
// of one sample on either side is a limit, down to the smallest output.
TEST_F(CaptureFrameTest, AnOutputLimitNeedsBothSides) {
  const auto pixels = makePicture(64, 48);
  const struct {
    int limitWidth, limitHeight;
    int width, height;
  } cases[] = {{32, 0, 64, 48}, {0, 32, 64, 48}, {64, 1, 2, 2}, {1, 64, 2, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.limitWidth << "x" << c.limitHeight);
    auto frame = makeFrame(64, 48);
    frame->outputLimitWidth = c.limitWidth;
    frame->outputLimitHeight = c.limitHeight;
    CpuVideoFrame source = frameOf(pixels, 64, 48);
    source.crop = IntRect{0, 0, 48, 32};
    ASSERT_FALSE(frame->copyFromRaw(source)) << encoderLog_.dump();
    EXPECT_EQ(frame->width, c.width);
    EXPECT_EQ(frame->height, c.height);
  }
}

TEST_F(CaptureFrameTest, OnlyChangedRectanglesAreRedone) {
  constexpr int kWidth = 64;
  constexpr int kHeight = 64;
  auto frame = makeFrame(kWidth, kHeight);
  auto first = makePicture(kWidth, kHeight);
  ASSERT_FALSE(frame->copyFromRaw(frameOf(first, kWidth, kHeight)));

  // Nothing new: no work at all.
  CpuVideoFrame idle = frameOf(first, kWidth, kHeight);
  idle.newFrame = false;
  EXPECT_FALSE(frame->copyFromRaw(idle));
  const uint64_t submitted = frame->lastSubmittedValue;
  idle.newFrame = true;
  EXPECT_FALSE(frame->copyFromRaw(idle));  // same rectangle, empty update: nothing submitted
  EXPECT_EQ(frame->lastSubmittedValue, submitted);

  // The second picture differs everywhere, but only one rectangle is reported.
  auto second = makePicture(kWidth, kHeight, 40);
  CpuVideoFrame update = frameOf(second, kWidth, kHeight);
  update.updatedRegion.addRect({16, 16, 32, 24});
  ASSERT_FALSE(frame->copyFromRaw(update));
  EXPECT_EQ(frame->lastSubmittedValue, submitted + 1);
  auto converted = readBack(*frame);
  auto before = referenceI420(first, kWidth, kHeight);
  auto after = referenceI420(second, kWidth, kHeight);
  // Inside the reported rectangle the new picture, far outside it the old one.
  EXPECT_LE(std::abs(converted->dataY()[20 * kWidth + 20] - after->dataY()[20 * kWidth + 20]), 1);
  EXPECT_LE(std::abs(converted->dataY()[50 * kWidth + 50] - before->dataY()[50 * kWidth + 50]), 1);
  EXPECT_LE(std::abs(converted->dataY()[2 * kWidth + 2] - before->dataY()[2 * kWidth + 2]), 1);
}

TEST_F(CaptureFrameTest, CursorIsBlendedOverThePicture) {
  constexpr int kWidth = 64;
  constexpr int kHeight = 64;
  auto frame = makeFrame(kWidth, kHeight, /*cursor=*/true);
  std::vector<uint8_t> black(static_cast<size_t>(kWidth) * kHeight * 4, 0);
  std::vector<uint8_t> white(16 * 16 * 4, 255);
  auto image = std::make_shared<CursorImage>(CursorImage{white.data(), 16, 16, 16 * 4});
  auto cursor = std::make_shared<FrameCursor>();
  cursor->image = image;
  cursor->x = 20;
  cursor->y = 24;
  cursor->hotX = 4;
  cursor->hotY = 8;  // the image covers (16, 16) to (32, 32)
  cursor->serial = 1;
  cursor->visible = true;
  CpuVideoFrame source = frameOf(black, kWidth, kHeight);
  source.cursor = cursor;
  ASSERT_FALSE(frame->copyFromRaw(source)) << encoderLog_.dump();
  auto converted = readBack(*frame);
  EXPECT_NEAR(converted->dataY()[20 * kWidth + 20], 235, 1);  // white inside
  EXPECT_NEAR(converted->dataY()[40 * kWidth + 40], 16, 1);   // black outside
  EXPECT_NEAR(converted->dataY()[16 * kWidth + 31], 235, 1);
  EXPECT_NEAR(converted->dataY()[31 * kWidth + 20], 235, 1);  // the image's last row

  // The same image and serial are not uploaded again; a hidden cursor draws nothing.
  auto* overlay = dynamic_cast<CursorOverlayPass*>(frame->pipeline->passes[1].get());
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(overlay->uploads, 1);
  source.updatedRegion.addRect({0, 0, kWidth, kHeight});
  ASSERT_FALSE(frame->copyFromRaw(source));
  EXPECT_EQ(overlay->uploads, 1);
  // The same image under a new serial has changed in place: it is uploaded again.
  auto renewed = std::make_shared<FrameCursor>(*cursor);
  renewed->serial = 5;
  source.cursor = renewed;
  ASSERT_FALSE(frame->copyFromRaw(source));
  EXPECT_EQ(overlay->uploads, 2);
  auto hidden = std::make_shared<FrameCursor>(*cursor);
  hidden->visible = false;
  source.cursor = hidden;
  ASSERT_FALSE(frame->copyFromRaw(source));
  converted = readBack(*frame);
  EXPECT_NEAR(converted->dataY()[20 * kWidth + 20], 16, 1);

  // A cursor whose rows are shorter than its width is not read at all.
  auto broken = std::make_shared<FrameCursor>(*cursor);
  broken->image = std::make_shared<CursorImage>(CursorImage{white.data(), 16, 16, 8});
  broken->serial = 2;
  source.cursor = broken;
  ASSERT_FALSE(frame->copyFromRaw(source));
  EXPECT_EQ(overlay->uploads, 2);

  // A new image is uploaded whole: its grey last row replaces the white one.
  std::vector<uint8_t> greyFoot(white);
  for (size_t i = greyFoot.size() - 16 * 4; i < greyFoot.size(); ++i) greyFoot[i] = i % 4 == 3 ? 255 : 128;
  auto footed = std::make_shared<FrameCursor>(*cursor);
  footed->image = std::make_shared<CursorImage>(CursorImage{greyFoot.data(), 16, 16, 16 * 4});
  footed->serial = 3;
  source.cursor = footed;
  ASSERT_FALSE(frame->copyFromRaw(source)) << encoderLog_.dump();
  EXPECT_EQ(overlay->uploads, 3);
  converted = readBack(*frame);
  EXPECT_NEAR(converted->dataY()[30 * kWidth + 20], 235, 1);
  EXPECT_NEAR(converted->dataY()[31 * kWidth + 20], 126, 2);
}

// A cursor one sample wide or high is drawn where its image lies; one
// without a column or a row is skipped.
TEST_F(CaptureFrameTest, CursorsOneSampleWideOrHighAreDrawnAndEmptyOnesAreNot) {
  constexpr int kSize = 64;
  auto frame = makeFrame(kSize, kSize, /*cursor=*/true);
  std::vector<uint8_t> black(static_cast<size_t>(kSize) * kSize * 4, 0);
  std::vector<uint8_t> white(16 * 16 * 4, 255);
  CpuVideoFrame source = frameOf(black, kSize, kSize);
  const struct {
    int width;
    int height;
    bool drawn;
  } cases[] = {{1, 16, true}, {16, 1, true}, {0, 16, false}, {16, 0, false}, {2, 3, true}};
  int32_t serial = 0;
  for (const auto& c : cases) {
    auto cursor = std::make_shared<FrameCursor>();
    cursor->image = std::make_shared<CursorImage>(CursorImage{white.data(), c.width, c.height, 16 * 4});
    cursor->x = 16;
    cursor->y = 16;
    cursor->serial = ++serial;
    cursor->visible = true;
    source.cursor = cursor;
    source.updatedRegion.addRect({0, 0, kSize, kSize});
    ASSERT_FALSE(frame->copyFromRaw(source)) << encoderLog_.dump();
    auto converted = readBack(*frame);
    const int lastX = 16 + std::max(c.width, 1) - 1;
    const int lastY = 16 + std::max(c.height, 1) - 1;
    const int expected = c.drawn ? 235 : 16;
    EXPECT_NEAR(converted->dataY()[16 * kSize + 16], expected, 1) << c.width << "x" << c.height;
    EXPECT_NEAR(converted->dataY()[lastY * kSize + lastX], expected, 1) << c.width << "x" << c.height;
    EXPECT_NEAR(converted->dataY()[(lastY + 1) * kSize + lastX + 1], 16, 1) << c.width << "x" << c.height;
  }
}

// Initialising again replaces the frame's texture while the last pass may
// still run on the old one; the next pass converts normally.
// The conversion's RGB target is kept while the output size stays, and
// made again, with the parameters recorded anew, when either side changes.
TEST_F(CaptureFrameTest, TheConversionTargetFollowsTheOutputSize) {
  auto pipeline = VulkanConversionPipeline::create(context_, 64, 32, false);
  ASSERT_NE(pipeline, nullptr) << encoderLog_.dump();
  const VulkanTexture* first = pipeline->rgbTarget.get();
  ASSERT_NE(first, nullptr);
  pipeline->lastParametersValid = true;
  ASSERT_TRUE(pipeline->resize(64, 32));
  EXPECT_EQ(pipeline->rgbTarget.get(), first);
  EXPECT_TRUE(pipeline->lastParametersValid);
  for (const auto& [width, height] : {std::pair{32, 64}, std::pair{32, 32}, std::pair{64, 32}}) {
    SCOPED_TRACE(::testing::Message() << width << "x" << height);
    pipeline->lastParametersValid = true;
    const VulkanTexture* before = pipeline->rgbTarget.get();
    ASSERT_TRUE(pipeline->resize(width, height)) << encoderLog_.dump();
    ASSERT_NE(pipeline->rgbTarget.get(), before);
    EXPECT_EQ(pipeline->rgbTarget->planes[0].width, static_cast<uint32_t>(width));
    EXPECT_EQ(pipeline->rgbTarget->planes[0].height, static_cast<uint32_t>(height));
    EXPECT_FALSE(pipeline->lastParametersValid);
  }
}

TEST_F(CaptureFrameTest, InitialisingAgainKeepsTheFrameWorking) {
  constexpr int kSize = 32;
  auto frame = makeFrame(kSize, kSize);
  const auto first = makePicture(kSize, kSize);
  ASSERT_FALSE(frame->copyFromRaw(frameOf(first, kSize, kSize))) << encoderLog_.dump();
  ASSERT_TRUE(frame->initialize(/*exportable=*/false, /*cursor=*/false)) << encoderLog_.dump();
  const auto second = makePicture(kSize, kSize, 40);
  ASSERT_FALSE(frame->copyFromRaw(frameOf(second, kSize, kSize))) << encoderLog_.dump();
  expectLikeLibyuv(*readBack(*frame), *referenceI420(second, kSize, kSize), kSize, kSize);
}

// A pass that records the cursor upload but is never submitted leaves the
// upload to the next pass, which repeats the work in full.
TEST_F(CaptureFrameTest, AFailedSubmissionIsRedoneWithItsCursor) {
  constexpr int kSize = 32;
  auto frame = makeFrame(kSize, kSize, /*cursor=*/true);
  std::vector<uint8_t> black(static_cast<size_t>(kSize) * kSize * 4, 0);
  std::vector<uint8_t> white(8 * 8 * 4, 255);
  auto cursor = std::make_shared<FrameCursor>();
  cursor->image = std::make_shared<CursorImage>(CursorImage{white.data(), 8, 8, 8 * 4});
  cursor->x = 8;
  cursor->y = 8;
  cursor->serial = 1;
  cursor->visible = true;
  CpuVideoFrame source = frameOf(black, kSize, kSize);
  source.cursor = cursor;

  // Without its timeline semaphore the frame cannot submit.
  OwnedSemaphore semaphore = std::move(frame->texture->timelineSemaphore);
  EXPECT_EQ(frame->copyFromRaw(source).value(), 19);
  frame->texture->timelineSemaphore = std::move(semaphore);
  EXPECT_FALSE(frame->inputRegion.empty());

  ASSERT_FALSE(frame->copyFromRaw(source)) << encoderLog_.dump();
  auto converted = readBack(*frame);
  EXPECT_NEAR(converted->dataY()[10 * kSize + 10], 235, 1);  // the cursor
  EXPECT_NEAR(converted->dataY()[24 * kSize + 24], 16, 1);   // the black picture
}

TEST_F(CaptureFrameTest, RejectsBadSourcesAndBuffers) {
  auto frame = makeFrame(32, 32);
  auto pixels = makePicture(32, 32);
  CpuVideoFrame source = frameOf(pixels, 32, 32);
  // An empty crop, wide or tall, is an invalid frame; one reaching past the
  // top or left edge, by as little as one pixel, invalid parameters, before
  // any upload is prepared.
  const struct {
    IntRect crop;
    int error;
  } crops[] = {
      {{0, 0, 0, 32}, 22}, {{0, 0, 32, 0}, 22}, {{-2, 0, 30, 32}, 4},
      {{-1, 0, 31, 32}, 4}, {{0, -1, 32, 31}, 4},
  };
  for (const auto& c : crops) {
    SCOPED_TRACE(::testing::Message() << c.crop.left << "," << c.crop.top << "," << c.crop.right << ","
                                      << c.crop.bottom);
    source.crop = c.crop;
    encoderLog_.clear();
    EXPECT_EQ(frame->copyFromRaw(source).value(), c.error);
    EXPECT_EQ(encoderLog_.count("CPU upload rejected invalid frame rect"), 0) << encoderLog_.dump();
  }
  auto wrongSize = I420Buffer::create(16, 16);
  EXPECT_EQ(frame->copyToI420(*wrongSize).value(), 6);

  // Reported rectangles at the int32 limits are clipped, not overflowed.
  CpuVideoFrame extreme = frameOf(pixels, 32, 32);
  extreme.updatedRegion.addRect({INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX});
  EXPECT_FALSE(frame->copyFromRaw(extreme)) << encoderLog_.dump();

  VulkanCpuUploadFrame uninitialised(context_, 32, 32);
  EXPECT_EQ(uninitialised.copyFromRaw(frameOf(pixels, 32, 32)).value(), 22);
}

TEST(CaptureGeometryTest, OutputSizes) {
  const struct {
    int32_t w, h, lw, lh, ew, eh;
  } cases[] = {
      {1920, 1080, 1280, 720, 1280, 720},
      {1000, 1000, 0, 0, 1000, 1000},
      {3, 3, 0, 0, 4, 4},
      {1, 1, 0, 0, 2, 2},
      {1920, 1080, 3840, 2160, 1920, 1080},
      {0, 10, 0, 0, 0, 0},
      // The narrower side of the limit decides, for a wide and a tall picture.
      {1920, 1080, 640, 720, 640, 360},
      {1080, 1920, 1280, 720, 406, 720},
      // A limit of one sample is still a limit; a limit on one side only is none.
      {1920, 1080, 1920, 1, 2, 2},
      {1920, 1080, 1, 1080, 2, 2},
      {1920, 1080, 640, 0, 1920, 1080},
      {1920, 1080, 0, 360, 1920, 1080},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(computeOutputSize(c.w, c.h, c.lw, c.lh), std::make_pair(c.ew, c.eh)) << c.w << "x" << c.h;
  }
}

TEST(CaptureGeometryTest, RegionsMapToEvenOutputRectangles) {
  const struct {
    IntRect changed;
    IntRect source;
    int32_t w, h;
    std::vector<IntRect> expected;
  } cases[] = {
      {{10, 10, 20, 20}, {0, 0, 100, 100}, 50, 50, {{4, 4, 12, 12}}},
      {{5, 5, 7, 7}, {0, 0, 100, 100}, 100, 100, {{4, 4, 8, 8}}},
      // One pixel of margin on each side, then out to even edges.
      {{4, 4, 8, 8}, {0, 0, 100, 100}, 100, 100, {{2, 2, 10, 10}}},
      {{14, 24, 18, 28}, {10, 20, 110, 120}, 100, 100, {{2, 2, 10, 10}}},
      // Each axis scales by its own ratio.
      {{10, 10, 20, 20}, {0, 0, 100, 50}, 50, 100, {{4, 18, 12, 42}}},
      // Even edges stop at an odd output size.
      {{0, 0, 100, 100}, {0, 0, 100, 100}, 99, 51, {{0, 0, 99, 51}}},
      {{0, 0, 100, 100}, {0, 0, 100, 100}, 100, 100, {{0, 0, 100, 100}}},
      {{200, 200, 210, 210}, {0, 0, 100, 100}, 100, 100, {}},
      {{10, 10, 20, 20}, {0, 0, 100, 100}, 0, 100, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mapRegionToOutput(RectRegion(c.changed), c.source, c.w, c.h).rects(), c.expected);
  }
}

// A hop-2 target in the way the VA-API encoder uses it: copy, submit, wait.
class TestTargetFrame : public VulkanTargetFrame {
 public:
  using VulkanTargetFrame::VulkanTargetFrame;
  ~TestTargetFrame() override { ensureIdle(); }
  bool isReady() const override { return texture != nullptr; }
  std::error_code prepareCopy(VulkanCaptureFrame&, CopyRequest& request) override {
    ++prepared;
    return copyToTarget(request);
  }
  std::error_code submitCopy(const CopyRequest&) override {
    if (auto error = submit(GpuSyncList{})) return error;
    return waitForCompletion();
  }
  int prepared = 0;
};

TEST_F(CaptureFrameTest, TargetFramesReceiveTheConvertedRectangles) {
  constexpr int kSize = 32;
  auto frame = makeFrame(kSize, kSize);
  auto pixels = makePicture(kSize, kSize);
  ASSERT_FALSE(frame->copyFromRaw(frameOf(pixels, kSize, kSize)));

  TestTargetFrame target(context_, kSize, kSize);
  FrameResources resources = allocateFrameResources(context_, kSize, kSize, false);
  ASSERT_TRUE(resources.valid);
  target.texture = resources.texture;
  // Only the top-left 16 x 8 block and one block further right and down are
  // handed on.
  frame->outputRegion.clear();
  frame->outputRegion.addRect({0, 0, 16, 8});
  frame->outputRegion.addRect({16, 12, 32, 20});
  ASSERT_FALSE(frame->copyToFrame(target)) << encoderLog_.dump();
  EXPECT_TRUE(frame->outputRegion.empty());
  EXPECT_EQ(target.prepared, 1);
  target.texture->planeLayouts = {VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_UNDEFINED};
  const auto copiedLuma = readPlane(*context_, *target.texture, 0);
  const auto sourceLuma = readPlane(*context_, *frame->texture, 0);
  EXPECT_EQ(copiedLuma[3 * kSize + 5], sourceLuma[3 * kSize + 5]);
  const auto copiedChroma = readPlane(*context_, *target.texture, 1);
  const auto sourceChroma = readPlane(*context_, *frame->texture, 1);
  EXPECT_EQ(copiedChroma[(2 * 16 + 3) * 2], sourceChroma[(2 * 16 + 3) * 2]);
  for (int row = 12; row < 20; ++row) {
    for (int column = 16; column < 32; ++column) {
      ASSERT_EQ(copiedLuma[row * kSize + column], sourceLuma[row * kSize + column]) << row << "," << column;
    }
  }
  for (int row = 6; row < 10; ++row) {
    for (int byte = 16; byte < 32; ++byte) {
      ASSERT_EQ(copiedChroma[row * 32 + byte], sourceChroma[row * 32 + byte]) << row << "," << byte;
    }
  }

  // An empty region runs the preparation and copies nothing; another size is dropped.
  EXPECT_FALSE(frame->copyToFrame(target));
  EXPECT_EQ(target.prepared, 2);
  TestTargetFrame other(context_, 16, 16);
  other.texture = resources.texture;
  EXPECT_EQ(frame->copyToFrame(other).value(), 21);
  auto buffer = I420Buffer::create(kSize, kSize);
  EXPECT_EQ(target.copyFromRaw(frameOf(pixels, kSize, kSize)).value(), 13);
  EXPECT_EQ(target.copyToI420(*buffer).value(), 13);
  EXPECT_EQ(target.copyToFrame(*frame).value(), 13);
}

}  // namespace
}  // namespace orvo::streamer
