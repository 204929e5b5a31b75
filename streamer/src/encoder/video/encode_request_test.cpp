/*
 * Checks that a new buffer is zeroed and empty, and that growing it discards both the contents and
 * the recorded range.
 */
#include "encoder/video/encode_request.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace orvo::streamer {
namespace {

TEST(EncodedOutputBufferTest, ReallocationDropsTheOldBytesAndTheirPlace) {
  auto buffer = EncodedOutputBuffer::create(16);
  ASSERT_TRUE(buffer);
  EXPECT_EQ(buffer->capacity(), 16u);
  EXPECT_EQ(buffer->offset, 0u);
  EXPECT_EQ(buffer->size, 0u);
  EXPECT_TRUE(std::all_of(buffer->data(), buffer->data() + 16, [](uint8_t b) { return b == 0; }));

  // The bytes, offset and size are made non-zero first, so any of them surviving realloc fails a
  // check below.
  std::fill(buffer->data(), buffer->data() + 16, 0xAB);
  buffer->offset = 4;
  buffer->size = 9;
  buffer->realloc(40);
  EXPECT_EQ(buffer->capacity(), 40u);
  EXPECT_EQ(buffer->offset, 0u);
  EXPECT_EQ(buffer->size, 0u);
  EXPECT_TRUE(std::all_of(buffer->data(), buffer->data() + 40, [](uint8_t b) { return b == 0; }));
}

}  // namespace
}  // namespace orvo::streamer
