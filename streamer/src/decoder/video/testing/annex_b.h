#pragma once

// Test helper: an RBSP as it travels in a byte stream, after a start code
// and with emulation prevention applied.

#include <cstdint>
#include <vector>

namespace orvo::streamer::testing {

// 00 00 00 01, then `rbsp` with a 03 before each 00..03 byte that follows
// two zero bytes.
inline std::vector<uint8_t> annexBOf(const std::vector<uint8_t>& rbsp) {
  std::vector<uint8_t> out{0, 0, 0, 1};
  int zeros = 0;
  for (uint8_t byte : rbsp) {
    if (zeros >= 2 && byte <= 3) {
      out.push_back(3);
      zeros = 0;
    }
    out.push_back(byte);
    zeros = byte == 0 ? zeros + 1 : 0;
  }
  return out;
}

}  // namespace orvo::streamer::testing
