#pragma once

// What every hardware decoder takes and gives: the settings of initialize,
// the encoded access unit of decode, and the record each decoded picture
// travels in to the output callback.
//
// There is no common decoder base class: each decoder is a concrete class
// with initialize/decode/release, and the caller picks the class. Results
// are std::error_code values of StreamerErrorCategory: 0 on success, 11
// ("video decode failed") for every failure. The output callback runs on the
// thread that called decode, inside that call.

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <system_error>
#include <vector>

#include "base/video_color_space.h"
#include "base/video_frame_buffer.h"

namespace orvo::streamer {

enum class VideoCodec : uint32_t { kH264 = 1, kH265 = 2 };

// The colour space that may travel with an encoded frame.
using FrameSideData = VideoColorSpace;

// Per-frame fields carried from the encoded frame to its decoded picture.
struct VideoFrameInfo {
  uint8_t marker = 0;
  uint32_t carriedTag = 0;
  uint16_t carriedShort = 0;
  uint32_t rtpTimestamp = 0;
  int32_t frameIndex = 0;
  int64_t decodeTimeUs = 0;  // set on output: monotonic clock, microseconds
  uint8_t chromaFormat = 0;
  uint32_t frameType = 0;
  uint32_t carriedValue = 0;
  uint8_t carriedByte = 0;
  uint8_t bitDepth = 0;
};

// A counted, immutable copy of the encoded bytes.
class EncodedDataBuffer : public RefCountedBase {
 public:
  static ScopedRef<EncodedDataBuffer> copyFrom(const uint8_t* data, size_t size) {
    ScopedRef<EncodedDataBuffer> buffer(new EncodedDataBuffer());
    buffer->bytes_.assign(data, data + size);
    return buffer;
  }
  const uint8_t* data() const { return bytes_.data(); }
  size_t size() const { return bytes_.size(); }

 private:
  EncodedDataBuffer() = default;
  std::vector<uint8_t> bytes_;
};

struct EncodedVideoFrame {
  VideoFrameInfo info;
  std::optional<FrameSideData> sideData;
  ScopedRef<EncodedDataBuffer> data;
};

struct DecodedVideoFrame {
  ScopedRef<VideoFrameBuffer> frameBuffer;
  VideoFrameInfo info;
  std::optional<FrameSideData> sideData;
  ScopedRef<EncodedDataBuffer> encodedData;
  std::error_code status;
};

using DecodedFrameCallback = std::function<void(DecodedVideoFrame&)>;

struct VideoDecoderSettings {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t codec = 0;  // VideoCodec
  uint8_t chromaFormat = 1;
  uint8_t bitDepth = 8;
  DecodedFrameCallback outputCallback;
};

// Shorter names some callers use for the same records.
using DecoderSettings = VideoDecoderSettings;
using EncodedFrame = EncodedVideoFrame;
using DecodedFrame = DecodedVideoFrame;

}  // namespace orvo::streamer
