/*
 * Creates and resizes the encoder's zeroed output buffer; after a realloc, pointers taken from
 * data() earlier are no longer valid.
 */
#include "encoder/video/encode_request.h"

#include "encoder/video/input_video_buffer.h"

namespace orvo::streamer {

ScopedRef<EncodedOutputBuffer> EncodedOutputBuffer::create(uint64_t capacity) {
  ScopedRef<EncodedOutputBuffer> buffer(new EncodedOutputBuffer());
  buffer->storage_.assign(capacity, 0);
  return buffer;
}

void EncodedOutputBuffer::realloc(uint64_t capacity) {
  offset = 0;
  size = 0;
  storage_.assign(capacity, 0);
}

}  // namespace orvo::streamer
