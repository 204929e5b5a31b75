/*
 * Checks the frame's validity rule and its pixel copy at the limits where they turn from accepted
 * to refused. Tables pair geometries that just fit with neighbours a byte, row or column off, and
 * copies are expected to give 0 or the refusal code 4. SourceFrame supplies patterned pixels, and
 * the first and last tests prefill the target with a known value so that stray writes show.
 */
#include "gpu/video_frame/cpu_video_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace orvo::streamer {
namespace {

// A frame over its own pixels, every byte telling where it came from. One
// spare row lies past the frame's declared size, so a copy wrongly let
// through below the last row reads memory the test owns.
struct SourceFrame {
  // frame.data points into this vector's storage, so the vector must not be resized or destroyed
  // while the frame is in use.
  std::vector<uint8_t> pixels;
  CpuVideoFrame frame;

  SourceFrame(IntRect crop, int32_t stride) : pixels(static_cast<size_t>(stride) * (crop.bottom + 1)) {
    // Since 7 is odd, the pattern takes 256 different values before it repeats, so neighbouring
    // bytes never look alike.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 + 1);
    frame.crop = crop;
    frame.data = pixels.data();
    frame.stride = stride;
    frame.dataSize = static_cast<size_t>(stride) * crop.bottom;
  }
};

// For the 64-pixel frames the 512-byte target stride is twice the 256 needed, so a rectangle
// reaching column 65 would fit the target and only the check against the crop refuses it. The crop
// from column 100 needs 200 * 4 = 800 source bytes per row, so 400, enough for its width alone,
// gives 4.
TEST(CpuVideoFrameTest, CopyChecksTheWholeTargetFrameBeforeCopying) {
  const IntRect fullHd{0, 0, 1920, 1080};
  const RectRegion corner(IntRect{0, 0, 16, 16});
  struct Case {
    const char* name;
    IntRect crop;
    int32_t sourceStride;
    RectRegion region;
    size_t targetStride;
    size_t targetBytes;
    int expected;
  };
  const Case cases[] = {
      {"whole frame fits", fullHd, 7680, corner, 7680, 7680 * 1080, 0},
      {"target stride one byte short", fullHd, 7680, corner, 7679, 7680 * 1080, 4},
      {"target one byte short", fullHd, 7680, corner, 7680, 7680 * 1080 - 1, 4},
      {"source stride counts from column 0", {100, 0, 200, 10}, 400, RectRegion(IntRect{100, 0, 200, 10}), 800, 8000,
       4},
      {"source stride from column 0 fits", {100, 0, 200, 10}, 800, RectRegion(IntRect{100, 0, 200, 10}), 800, 8000,
       0},
      {"dirty rect left of the frame", {100, 0, 200, 10}, 800, RectRegion(IntRect{99, 0, 200, 10}), 800, 8000, 4},
      {"dirty rect past the right edge", {0, 0, 64, 8}, 256, RectRegion(IntRect{0, 0, 65, 1}), 512, 512 * 8, 4},
      {"dirty rect on the last row fits", {0, 0, 64, 8}, 256, RectRegion(IntRect{0, 7, 64, 8}), 512, 512 * 8, 0},
      {"dirty rect one row below the frame", {0, 0, 64, 8}, 256, RectRegion(IntRect{0, 7, 64, 9}), 512, 512 * 8, 4},
      {"dirty rect on the first row fits", {0, 2, 64, 8}, 256, RectRegion(IntRect{0, 2, 64, 3}), 512, 512 * 8, 0},
      {"dirty rect one row above the frame", {0, 2, 64, 8}, 256, RectRegion(IntRect{0, 1, 64, 3}), 512, 512 * 8, 4},
      {"dirty rect on the right column fits", {0, 0, 64, 8}, 256, RectRegion(IntRect{63, 0, 64, 8}), 512, 512 * 8, 0},
      {"frame left of column 0", {-1, 0, 64, 8}, 256, RectRegion(IntRect{0, 0, 16, 1}), 512, 512 * 8, 4},
      {"frame above row 0", {0, -1, 64, 8}, 256, RectRegion(IntRect{0, 0, 16, 1}), 512, 512 * 8, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SourceFrame source(c.crop, c.sourceStride);
    // Slack past the declared target size takes a row wrongly copied below the frame.
    std::vector<uint8_t> target(c.targetBytes + c.targetStride, 0xEE);
    // The copy is told targetBytes, not the vector's real size, so the slack stays out of its
    // sight and the one-byte-short case is really short.
    EXPECT_EQ(source.frame.copyPixels(c.region, target.data(), c.targetBytes, c.targetStride), c.expected);
    if (c.expected != 0) {
      // Every byte must still be 0xEE, which shows that the checks ran before any row was copied.
      EXPECT_EQ(std::count(target.begin(), target.end(), 0xEE), static_cast<std::ptrdiff_t>(target.size()))
          << "a refused copy writes nothing";
    }
  }
}

// With a stride of 300 the last of 8 rows starts at 7 * 300 = 2100 and needs 256 more bytes, so
// 2356 pass and 2355 do not. A size of 0 switches this bound off.
TEST(CpuVideoFrameTest, SourceMustHoldTheLastRowButNotItsPadding) {
  const IntRect crop{0, 0, 64, 8};
  const struct {
    const char* name;
    int32_t stride;
    size_t dataSize;
    int expected;
  } cases[] = {
      {"tight rows, exact size", 256, 256 * 8, 0},
      {"tight rows, one byte short", 256, 256 * 8 - 1, 4},
      {"padded rows, last row unpadded", 300, 300 * 7 + 256, 0},
      {"padded rows, last row one byte short", 300, 300 * 7 + 255, 4},
      {"size unknown", 256, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SourceFrame source(crop, c.stride);
    source.frame.dataSize = c.dataSize;
    std::vector<uint8_t> target(256 * 8, 0xEE);
    EXPECT_EQ(source.frame.copyPixels(RectRegion(crop), target.data(), target.size(), 256), c.expected);
  }
}

TEST(CpuVideoFrameTest, ValidOnlyWithPixelsAndRowsWideEnoughForTheCrop) {
  // One byte is enough because isValid compares the pointer with null and never reads through it.
  const uint8_t pixel = 0;
  const struct {
    const char* name;
    IntRect crop;
    const uint8_t* data;
    int32_t stride;
    bool valid;
  } cases[] = {
      {"rows exactly wide enough", {0, 0, 64, 8}, &pixel, 256, true},
      {"stride counts from column 0", {16, 0, 64, 8}, &pixel, 192, false},
      {"stride one byte short", {0, 0, 64, 8}, &pixel, 255, false},
      {"no pixels", {0, 0, 64, 8}, nullptr, 256, false},
      {"empty crop", {0, 0, 0, 8}, &pixel, 256, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CpuVideoFrame frame;
    frame.crop = c.crop;
    frame.data = c.data;
    frame.stride = c.stride;
    EXPECT_EQ(frame.isValid(), c.valid);
  }
}

TEST(CpuVideoFrameTest, CopiesOnlyTheRegionAndNothingForAnEmptyOne) {
  // Source rows are 40 bytes apart and target rows 32, so a copy using one stride for both would
  // shift the rows after the first.
  SourceFrame source({0, 0, 8, 4}, 40);
  RectRegion region(IntRect{1, 1, 3, 2});
  region.addRect(IntRect{6, 3, 8, 4});
  std::vector<uint8_t> target(32 * 4, 0);
  ASSERT_EQ(source.frame.copyPixels(region, target.data(), target.size(), 32), 0);
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 8; ++x) {
      const bool inside = (y == 1 && x >= 1 && x < 3) || (y == 3 && x >= 6);
      for (int32_t b = 0; b < 4; ++b) {
        // Within these 160 source bytes the pattern is 0 only at byte 73, in the padding of row 1,
        // so a pixel left uncopied cannot pass for a copied one.
        const uint8_t expected = inside ? source.pixels[y * 40 + x * 4 + b] : 0;
        ASSERT_EQ(target[y * 32 + x * 4 + b], expected) << x << "," << y;
      }
    }
  }

  // Nothing to copy succeeds without looking at the buffers.
  CpuVideoFrame empty;
  EXPECT_EQ(empty.copyPixels(RectRegion(), nullptr, 0, 0), 0);
  EXPECT_EQ(empty.copyPixels(region, target.data(), target.size(), 32), 4) << "no pixels to copy from";

  // A frame of the right size without its pixels, or without a target, copies nothing.
  CpuVideoFrame noPixels = source.frame;
  noPixels.data = nullptr;
  EXPECT_EQ(noPixels.copyPixels(region, target.data(), target.size(), 32), 4);
  EXPECT_EQ(source.frame.copyPixels(region, nullptr, target.size(), 32), 4);
}

}  // namespace
}  // namespace orvo::streamer
