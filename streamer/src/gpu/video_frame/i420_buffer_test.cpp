#include "gpu/video_frame/i420_buffer.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace orvo::streamer {
namespace {

TEST(I420BufferTest, PlanesFollowEachOtherAtTheirStrides) {
  const struct {
    int width, height, strideY, strideU, strideV;
  } cases[] = {{64, 48, 64, 32, 32}, {33, 17, 40, 20, 24}, {1, 1, 1, 1, 1}};
  for (const auto& c : cases) {
    auto buffer = I420Buffer::create(c.width, c.height, c.strideY, c.strideU, c.strideV);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer->dataY()) % 64, 0u);
    EXPECT_EQ(buffer->dataU() - buffer->dataY(), c.strideY * c.height);
    EXPECT_EQ(buffer->dataV() - buffer->dataU(), c.strideU * ((c.height + 1) / 2));
    // The last byte of V is writable (the allocation covers all three planes).
    buffer->mutableDataV()[c.strideV * ((c.height + 1) / 2) - 1] = 1;
    EXPECT_TRUE(buffer->hasOneRef());
    EXPECT_EQ(buffer->toI420().get(), buffer.get());
  }
  EXPECT_FALSE(I420Buffer::create(0, 10));
  EXPECT_FALSE(I420Buffer::create(10, 10, 9, 5, 5));  // stride below the width
}

}  // namespace
}  // namespace orvo::streamer
