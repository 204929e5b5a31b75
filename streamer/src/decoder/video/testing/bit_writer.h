#pragma once

// Test helper that builds NAL units bit by bit: fixed-width fields,
// exp-Golomb codes, the RBSP stop bit, then emulation prevention and a start
// code, so parser tests can craft exactly the syntax an edge case needs.

#include <cstdint>
#include <vector>

#include "decoder/video/testing/annex_b.h"

namespace orvo::streamer::testing {

class BitWriter {
 public:
  BitWriter& u(int bits, uint64_t value) {
    for (int i = bits - 1; i >= 0; --i) put((value >> i) & 1);
    return *this;
  }
  BitWriter& flag(bool value) { return u(1, value ? 1 : 0); }
  BitWriter& ue(uint64_t value) {
    const uint64_t code = value + 1;
    int length = 0;
    while ((code >> length) > 1) ++length;
    u(length, 0);
    return u(length + 1, code);
  }
  BitWriter& se(int64_t value) { return ue(value > 0 ? uint64_t(2 * value - 1) : uint64_t(-2 * value)); }
  BitWriter& trailing() {
    put(1);
    while (bitCount_ % 8 != 0) put(0);
    return *this;
  }
  size_t bitCount() const { return bitCount_; }
  const std::vector<uint8_t>& rbsp() const { return bytes_; }

  // 00 00 00 01, then the bytes with emulation prevention applied.
  std::vector<uint8_t> annexB() const { return annexBOf(bytes_); }

 private:
  void put(int bit) {
    if (bitCount_ % 8 == 0) bytes_.push_back(0);
    if (bit) bytes_.back() |= uint8_t(0x80 >> (bitCount_ % 8));
    ++bitCount_;
  }
  std::vector<uint8_t> bytes_;
  size_t bitCount_ = 0;
};

inline std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

}  // namespace orvo::streamer::testing
