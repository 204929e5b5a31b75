#pragma once

// Bit reader over one NAL unit and the Annex B start-code search, shared by
// the H.264 and H.265 parsers.
//
// The reader drops emulation-prevention bytes (00 00 03) on the fly, so no
// unescaped copy of the payload is ever made. It does not own the bytes.
// Not thread-safe: one parser, one thread.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvo::streamer {

// Half-open range [begin, end) of stream bytes, compared as addresses.
struct ByteRange {
  const uint8_t* begin = nullptr;
  const uint8_t* end = nullptr;
};

class NalBitReader {
 public:
  void reset(const uint8_t* data, int64_t size);

  // Reads n bits (0..31), most significant first. False at the end of data;
  // out then holds the bits gathered so far.
  bool readBits(int n, uint32_t* out);

  // more_rbsp_data(): is there payload before the RBSP stop bit?
  bool hasMoreRbspData();

  // Unread stored bits, emulation-prevention bytes not reached included.
  int64_t bitsLeftInStream() const { return bytesLeft_ * 8 + bitsLeft_; }
  int64_t emulationPreventionBytes() const { return emulationPreventionBytes_; }
  int64_t bytesLeft() const { return bytesLeft_; }
  int bitsLeft() const { return bitsLeft_; }

 private:
  bool loadByte();

  const uint8_t* cursor_ = nullptr;
  int64_t bytesLeft_ = 0;
  int currentByte_ = 0;
  int bitsLeft_ = 0;
  int lastTwoBytes_ = 0xffff;
  int64_t emulationPreventionBytes_ = 0;
};

// Finds the first start code (00 00 01, or 00 00 00 01 taking at most one
// leading zero) in [data, data + size) whose span and following byte lie
// outside every opaque range. offset is from data; startCodeSize is 3 or 4,
// or 0 when nothing was found.
bool findStartCode(const uint8_t* data, int64_t size, const std::vector<ByteRange>& opaqueRanges, int64_t* offset,
                   int* startCodeSize);

// Non-empty intersections of two sorted range lists.
std::vector<ByteRange> intersectRanges(const std::vector<ByteRange>& a, const std::vector<ByteRange>& b);

}  // namespace orvo::streamer
