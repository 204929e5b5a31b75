#include "decoder/video/nal_bit_reader.h"

#include <gtest/gtest.h>

namespace orvo::streamer {
namespace {

TEST(NalBitReaderTest, DropsEmulationPreventionBytes) {
  const struct {
    const char* name;
    std::vector<uint8_t> stored;
    std::vector<uint8_t> payload;
  } cases[] = {
      {"escaped start code", {0x00, 0x00, 0x03, 0x01}, {0x00, 0x00, 0x01}},
      {"two escapes", {0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x01}, {0x00, 0x00, 0x00, 0x00, 0x01}},
      {"03 right after a dropped 03 is data", {0x00, 0x00, 0x03, 0x03, 0x01}, {0x00, 0x00, 0x03, 0x01}},
      {"escape as the last byte", {0x00, 0x00, 0x03}, {0x00, 0x00}},
      {"plain bytes", {0x12, 0x03, 0x56}, {0x12, 0x03, 0x56}},
      {"a zero after an escape starts no new pair",
       {0x00, 0x00, 0x03, 0x00, 0x03, 0x01},
       {0x00, 0x00, 0x00, 0x03, 0x01}},
      {"only 03 escapes", {0x00, 0x00, 0x02, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x02, 0x00, 0x00, 0x00}},
      {"03 at the start is data", {0x03, 0x01}, {0x03, 0x01}},
      {"one zero before it is not enough", {0x00, 0x03, 0x01}, {0x00, 0x03, 0x01}},
  };
  for (const auto& c : cases) {
    NalBitReader reader;
    reader.reset(c.stored.data(), int64_t(c.stored.size()));
    std::vector<uint8_t> payload;
    uint32_t byte = 0;
    while (reader.readBits(8, &byte)) payload.push_back(uint8_t(byte));
    EXPECT_EQ(payload, c.payload) << c.name;
    EXPECT_EQ(reader.emulationPreventionBytes(), int64_t(c.stored.size() - c.payload.size())) << c.name;
  }
}

TEST(NalBitReaderTest, ReadsAcrossBytesAndStopsAtTheEnd) {
  const uint8_t bytes[] = {0xA5, 0xFF, 0x0F};
  NalBitReader reader;
  reader.reset(bytes, 3);
  uint32_t out = 0;
  ASSERT_TRUE(reader.readBits(3, &out));
  EXPECT_EQ(out, 0x5u);
  ASSERT_TRUE(reader.readBits(13, &out));
  EXPECT_EQ(out, 0x05FFu);
  ASSERT_TRUE(reader.readBits(0, &out));
  EXPECT_EQ(out, 0u);
  EXPECT_FALSE(reader.readBits(9, &out));
  EXPECT_EQ(out, 0x1Eu) << "the 8 bits there, in their place of the 9";
  EXPECT_FALSE(reader.readBits(1, &out));

  // 31 bits is the widest read; 32 is refused even with the bytes there.
  const uint8_t wide[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  NalBitReader widest;
  widest.reset(wide, 5);
  EXPECT_FALSE(widest.readBits(32, &out));
  EXPECT_FALSE(widest.readBits(-1, &out));
  ASSERT_TRUE(widest.readBits(31, &out));
  EXPECT_EQ(out, 0x7FFFFFFFu);
}

TEST(NalBitReaderTest, MoreRbspDataIgnoresTheStopBitAndTrailingZeros) {
  const struct {
    std::vector<uint8_t> bytes;
    int skipBits;
    bool expected;
  } cases[] = {
      {{0x80}, 0, false},              // only the stop bit
      {{0x80, 0x00, 0x00}, 0, false},  // stop bit and zero bytes
      {{0xC0}, 0, true},               // a data bit before the stop bit
      {{0x80, 0x00, 0x01}, 0, true},   // a later non-zero byte
      {{0x58}, 4, false},              // 0101, then the stop bit and zeros
      {{0x5A}, 4, true},
      {{0xAB}, 8, false},  // every bit read
  };
  for (const auto& c : cases) {
    NalBitReader reader;
    reader.reset(c.bytes.data(), int64_t(c.bytes.size()));
    uint32_t skipped = 0;
    ASSERT_TRUE(reader.readBits(c.skipBits, &skipped));
    EXPECT_EQ(reader.hasMoreRbspData(), c.expected);
    if (!c.expected) {
      EXPECT_EQ(reader.bytesLeft(), 0);
    }
  }
}

TEST(FindStartCodeTest, FindsThreeAndFourByteCodes) {
  const struct {
    std::vector<uint8_t> bytes;
    bool found;
    int64_t offset;
    int size;
  } cases[] = {
      {{0x00, 0x00, 0x01, 0x67}, true, 0, 3},
      {{0x00, 0x00, 0x01}, true, 0, 3},  // the shortest buffer that holds one
      {{0x00, 0x00, 0x00, 0x01, 0x67}, true, 0, 4},
      {{0x00, 0x00, 0x00, 0x00, 0x01}, true, 1, 4},
      {{0xAA, 0x00, 0x00, 0x01}, true, 1, 3},
      {{0x01, 0x00, 0x01, 0x00, 0x00, 0x02}, false, 0, 0},
      {{0x00, 0x01}, false, 0, 0},
      {{0xAA, 0xBB, 0x01}, false, 0, 0},  // a 0x01 in the last byte, after no zeros
  };
  for (const auto& c : cases) {
    int64_t offset = -1;
    int size = -1;
    EXPECT_EQ(findStartCode(c.bytes.data(), int64_t(c.bytes.size()), {}, &offset, &size), c.found);
    EXPECT_EQ(size, c.size);
    if (c.found) {
      EXPECT_EQ(offset, c.offset);
    }
  }
}

TEST(FindStartCodeTest, SkipsStartCodesInsideOpaqueRanges) {
  const uint8_t bytes[] = {0x00, 0x00, 0x01, 0x65, 0x00, 0x00, 0x01, 0x41};
  int64_t offset = 0;
  int size = 0;
  // The first start code (and the byte after it) is opaque: the second counts.
  ASSERT_TRUE(findStartCode(bytes, 8, {{bytes + 1, bytes + 2}}, &offset, &size));
  EXPECT_EQ(offset, 4);
  EXPECT_EQ(size, 3);
  size = -1;
  EXPECT_FALSE(findStartCode(bytes, 8, {{bytes, bytes + 8}}, &offset, &size));
  EXPECT_EQ(size, 0) << "nothing found";
  // Only the NAL header byte after the first code is opaque: still skipped.
  ASSERT_TRUE(findStartCode(bytes, 8, {{bytes + 3, bytes + 4}}, &offset, &size));
  EXPECT_EQ(offset, 4);
  // An opaque range starting right after that header byte leaves the code.
  ASSERT_TRUE(findStartCode(bytes, 8, {{bytes + 4, bytes + 8}}, &offset, &size));
  EXPECT_EQ(offset, 0);
  EXPECT_EQ(size, 3);
  // A four-byte code whose leading zero is opaque: the three-byte code one
  // byte on still counts.
  const uint8_t four[] = {0x00, 0x00, 0x00, 0x01, 0x65};
  ASSERT_TRUE(findStartCode(four, 5, {{four, four + 1}}, &offset, &size));
  EXPECT_EQ(offset, 1);
  EXPECT_EQ(size, 3);
}

TEST(IntersectRangesTest, KeepsOnlyNonEmptyOverlaps) {
  const uint8_t b[20] = {};
  auto result = intersectRanges({{b + 0, b + 5}, {b + 8, b + 12}}, {{b + 3, b + 9}, {b + 12, b + 15}});
  ASSERT_EQ(result.size(), 2u);
  EXPECT_EQ(result[0].begin, b + 3);
  EXPECT_EQ(result[0].end, b + 5);
  EXPECT_EQ(result[1].begin, b + 8);
  EXPECT_EQ(result[1].end, b + 9);
}

}  // namespace
}  // namespace orvo::streamer
