#pragma once

// Test helper that builds NAL units bit by bit: fixed-width fields,
// exp-Golomb codes, the RBSP stop bit, then emulation prevention and a start
// code, so parser tests can craft exactly the syntax an edge case needs.

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <spdlog/logger.h>
#include <spdlog/sinks/ostream_sink.h>

#include "base/streamer_log_manager.h"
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

// Captures what the engine logs under one category while alive.
class LogCapture {
 public:
  explicit LogCapture(int category = 1) : category_(category) {
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_st>(out_);
    sink->set_pattern("%l %v");
    auto logger = std::make_shared<spdlog::logger>("capture", sink);
    logger->set_level(spdlog::level::trace);
    StreamerLogManager::setLogger(category_, false, logger);
  }
  ~LogCapture() { StreamerLogManager::setLogger(category_, false, nullptr); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string text() const { return out_.str(); }
  bool contains(const std::string& s) const { return text().find(s) != std::string::npos; }
  void clear() { out_.str(""); }

 private:
  int category_;
  std::ostringstream out_;
};

}  // namespace orvo::streamer::testing
