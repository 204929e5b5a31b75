/*
 * Checks the plane layout of created buffers and which dimensions creation refuses. The first test
 * takes geometries with odd sizes and padded strides through the accessors, the size of the heap
 * block and a write to the last byte. The second puts sizes and strides at or just past their
 * limits and looks at whether a buffer came back.
 */
#include "gpu/video_frame/i420_buffer.h"

#include <malloc.h>

#include <cstdint>

#include <gtest/gtest.h>

namespace orvo::streamer {
namespace {

TEST(I420BufferTest, PlanesFollowEachOtherAtTheirStrides) {
  const struct {
    int width, height, strideY, strideU, strideV;
  } cases[] = {{64, 48, 64, 32, 32}, {33, 17, 40, 20, 24}, {1, 1, 1, 1, 1}, {1, 3, 2, 64, 160}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    auto buffer = I420Buffer::create(c.width, c.height, c.strideY, c.strideU, c.strideV);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->width(), c.width);
    EXPECT_EQ(buffer->height(), c.height);
    EXPECT_EQ(buffer->chromaWidth(), (c.width + 1) / 2);
    EXPECT_EQ(buffer->chromaHeight(), (c.height + 1) / 2);
    EXPECT_EQ(buffer->strideY(), c.strideY);
    EXPECT_EQ(buffer->strideU(), c.strideU);
    EXPECT_EQ(buffer->strideV(), c.strideV);
    EXPECT_EQ(buffer->mutableDataY(), buffer->dataY());
    EXPECT_EQ(buffer->mutableDataU(), buffer->dataU());
    const size_t chromaRows = static_cast<size_t>((c.height + 1) / 2);
    // For 1x3 with strides 2, 64 and 160 the planes need 2 * 3 + 224 * 2 = 454 bytes. Dropping the
    // second chroma row would save 224, more than rounding the block up to a multiple of 64 can
    // hide.
    EXPECT_GE(malloc_usable_size(buffer->mutableDataY()),
              static_cast<size_t>(c.strideY) * c.height + static_cast<size_t>(c.strideU + c.strideV) * chromaRows)
        << "the last chroma row of an odd height is allocated";
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer->dataY()) % 64, 0u);
    EXPECT_EQ(buffer->dataU() - buffer->dataY(), c.strideY * c.height);
    EXPECT_EQ(buffer->dataV() - buffer->dataU(), c.strideU * ((c.height + 1) / 2));
    // The last byte of V is writable (the allocation covers all three planes).
    buffer->mutableDataV()[c.strideV * ((c.height + 1) / 2) - 1] = 1;
    EXPECT_TRUE(buffer->hasOneRef());
    EXPECT_EQ(buffer->toI420().get(), buffer.get());
  }
}

TEST(I420BufferTest, RefusesEmptySizesAndShortStrides) {
  // In the zero-width row, strides of 0 satisfy the stride checks, so the size check alone has to
  // refuse it. At width 33 each chroma row holds 17 samples, so 17 passes and 16 fails.
  const struct {
    const char* name;
    int width, height, strideY, strideU, strideV;
    bool created;
  } cases[] = {
      {"zero width", 0, 10, 0, 0, 0, false},
      {"zero height", 10, 0, 10, 5, 5, false},
      {"Y stride below the width", 10, 10, 9, 5, 5, false},
      {"odd width, strides at the rounded-up half", 33, 17, 33, 17, 17, true},
      {"odd width, U stride at the rounded-down half", 33, 17, 33, 16, 17, false},
      {"odd width, V stride at the rounded-down half", 33, 17, 33, 17, 16, false},
      {"odd width, Y stride one short", 33, 17, 32, 17, 17, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(static_cast<bool>(I420Buffer::create(c.width, c.height, c.strideY, c.strideU, c.strideV)), c.created);
  }
  // The default strides of an odd width round the chroma half up.
  auto odd = I420Buffer::create(33, 17);
  // A null buffer ends the test here, before the accessors are called through it.
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->strideU(), 17);
  EXPECT_EQ(odd->strideV(), 17);
}

}  // namespace
}  // namespace orvo::streamer
