#pragma once

// Fuzz helper: turns a fuzz input into a stream. Inputs whose first byte is
// odd become a mutation script over one of the real sample streams (so the
// stand-alone driver, which mostly makes random bytes, still reaches deep
// into the parsers); other inputs are used as they are.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "streamer_test_paths.h"

namespace orvo::streamer::testing {

inline std::vector<uint8_t> fuzzStream(const uint8_t* data, size_t size, const std::vector<std::string>& samples) {
  if (size < 2 || (data[0] & 1) == 0 || samples.empty()) return {data, data + size};
  static std::vector<std::vector<uint8_t>> cache;
  if (cache.empty()) {
    for (const std::string& name : samples) {
      std::ifstream in(std::string(ORVO_DECODER_TESTDATA_DIR) + "/" + name, std::ios::binary);
      cache.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  std::vector<uint8_t> stream = cache[data[1] % cache.size()];
  if (stream.empty()) return stream;
  // Each following pair of bytes: a position (scaled over the stream) and an xor mask.
  for (size_t i = 2; i + 1 < size; i += 2) {
    const size_t position = (size_t(data[i]) * 2654435761u + i * 40503u) % stream.size();
    stream[position] ^= data[i + 1] == 0 ? 0x01 : data[i + 1];
  }
  if (size % 3 == 0) stream.resize(stream.size() * data[size - 1] / 256);
  return stream;
}

}  // namespace orvo::streamer::testing
