/*
 * Every write funnels through putBit, which opens a byte whenever position_ is back at 0, so the
 * other methods work from any bit offset.
 */
#include "encoder/video/bit_writer.h"

namespace orvo::streamer {

void BitWriter::putBit(uint32_t bit) {
  if (position_ == 0) bytes_.push_back(0);
  if (bit & 1u) bytes_.back() |= static_cast<uint8_t>(0x80u >> position_);
  position_ = (position_ + 1) & 7;
}

void BitWriter::putBits(uint64_t value, int count) {
  for (int i = count - 1; i >= 0; --i) putBit(static_cast<uint32_t>((value >> i) & 1u));
}

void BitWriter::putUe(uint32_t value) {
  if (value == 0xFFFFFFFFu) return;
  const uint64_t coded = static_cast<uint64_t>(value) + 1;
  int length = 0;
  while ((coded >> (length + 1)) != 0) ++length;
  // Value 4 is coded as 5 (binary 101), so length is 2 and the output is 00101.
  putBits(0, length);
  putBits(coded, length + 1);
}

void BitWriter::putSe(int32_t value) {
  if (value > 0) {
    // Signed values interleave: 1, -1, 2 become 1, 2, 3.
    putUe(static_cast<uint32_t>(2 * static_cast<int64_t>(value) - 1));
  } else {
    putUe(static_cast<uint32_t>(-2 * static_cast<int64_t>(value)));
  }
}

void BitWriter::putTrailingBits() {
  putBit(1);
  while (position_ != 0) putBit(0);
}

void BitWriter::putBytes(std::initializer_list<uint8_t> bytes) {
  for (uint8_t byte : bytes) putBits(byte, 8);
}

}  // namespace orvo::streamer
