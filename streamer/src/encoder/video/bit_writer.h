#pragma once

// Writes bits most significant first into a growing byte string, for the
// packed parameter sets and slice headers of the VA-API encoder.

#include <cstdint>
#include <vector>

namespace orvo::streamer {

class BitWriter {
 public:
  void putBit(uint32_t bit);
  // The low `count` bits of value, most significant first.
  void putBits(uint64_t value, int count);
  // Unsigned Exp-Golomb; 0xFFFFFFFF (whose v + 1 does not fit) writes nothing.
  void putUe(uint32_t value);
  void putSe(int32_t value);
  // The stop bit and zero bits up to the byte boundary.
  void putTrailingBits();
  void putBytes(std::initializer_list<uint8_t> bytes);

  const std::vector<uint8_t>& bytes() const { return bytes_; }
  std::vector<uint8_t> take() { return std::move(bytes_); }
  bool byteAligned() const { return position_ == 0; }

 private:
  std::vector<uint8_t> bytes_;
  int position_ = 0;  // bits used in the last byte, 0..7
};

}  // namespace orvo::streamer
