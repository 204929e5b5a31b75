#pragma once

// What an encoder is asked to encode and hands back: the request with its
// counted output buffer and the input buffer that stands for the frame.
//
// Threading: the buffers' reference counts are atomic, so a request copy may
// be released on any thread; everything else belongs to the encoder's
// thread.

#include <cstdint>
#include <optional>
#include <vector>

#include "encoder/video/input_video_buffer.h"
#include "base/video_frame_buffer.h"

namespace orvo::streamer {

class InputVideoBuffer;

// The encoder's growable output buffer (the encoded image of one frame).
class EncodedOutputBuffer : public RefCountedBase {
 public:
  // A zero-filled buffer of `capacity` bytes, size 0, one reference held.
  static ScopedRef<EncodedOutputBuffer> create(uint64_t capacity);
  // New zero-filled storage of `capacity` bytes; the old bytes are dropped.
  void realloc(uint64_t capacity);

  uint8_t* data() { return storage_.data(); }
  const uint8_t* data() const { return storage_.data(); }
  uint64_t offset = 0;
  uint64_t size = 0;
  uint64_t capacity() const { return storage_.size(); }

 private:
  std::vector<uint8_t> storage_;
};

inline constexpr int32_t kFrameTypeKey = 3;
inline constexpr int32_t kFrameTypeDelta = 4;

struct EncodeRequest {
  int64_t frameIndex = 0;
  uint8_t flag = 1;
  uint32_t width = 0;
  uint32_t height = 0;
  int64_t captureTimeMs = 0;
  int64_t timestamp = 0;
  int64_t reserved[2] = {};
  int32_t frameType = kFrameTypeKey;  // in: 3 asks for a key frame; out: 3 IDR, 4 other
  uint8_t bytes[3] = {1, 1, 8};
  std::optional<int32_t> qp;
  std::optional<int32_t> optionalB;
  std::optional<int32_t> optionalC;
  ScopedRef<EncodedOutputBuffer> encodedData;
  ScopedRef<InputVideoBuffer> inputFrame;
  int64_t last = 0;
};

}  // namespace orvo::streamer
