#pragma once

// The settings both hardware encoders take.

#include <cstdint>
#include <functional>
#include <optional>
#include <system_error>

namespace orvo::streamer {

struct EncodeRequest;

// Called with an error code and the encoder's own copy of each completed
// request, which the callee takes over.
using EncodeOutputCallback = std::function<void(std::error_code, EncodeRequest*)>;

struct EncoderSettings {
  uint32_t width = 0;
  uint32_t height = 0;
  bool flag = false;
  std::optional<uint32_t> bitrate;     // bits per second
  std::optional<uint32_t> maxBitrate;  // bits per second
  std::optional<uint32_t> frameRate;   // frames per second
  uint64_t adapterId = 0;              // packed PCI address, 0 for any
  uint64_t reserved = 0;
  uint32_t inputKind = 0;
  int32_t codec = 0;  // VideoCodec: 1 H.264, 2 H.265
  uint8_t chromaFormat = 1;
  uint8_t bitDepth = 8;
  EncodeOutputCallback outputCallback;
};

}  // namespace orvo::streamer
