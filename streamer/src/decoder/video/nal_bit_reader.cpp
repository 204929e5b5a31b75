/*
 * Hands out the bits of one NAL unit and locates start codes in a byte stream. readBits and
 * hasMoreRbspData both refill through loadByte, the one place that drops escape bytes and advances
 * cursor_, so the bit position and the zero history stay in step. reset must set the source first.
 * The start-code search uses none of that state: it finds candidates with memchr and, given opaque
 * ranges, rejects those that intersectRanges shows touching one.
 */
#include "decoder/video/nal_bit_reader.h"

#include <algorithm>
#include <cstring>

namespace orvo::streamer {

void NalBitReader::reset(const uint8_t* data, int64_t size) {
  cursor_ = data;
  bytesLeft_ = size;
  currentByte_ = 0;
  bitsLeft_ = 0;
  // Non-zero, so that a 03 among the first two bytes counts as data.
  lastTwoBytes_ = 0xffff;
  emulationPreventionBytes_ = 0;
}

bool NalBitReader::loadByte() {
  if (bytesLeft_ <= 0) {
    return false;
  }
  // Every 0x03 after two loaded zero bytes is an emulation-prevention byte;
  // the byte after it is not inspected.
  if (*cursor_ == 0x03 && (lastTwoBytes_ & 0xffff) == 0) {
    ++cursor_;
    --bytesLeft_;
    ++emulationPreventionBytes_;
    // The zero history starts over: in 00 00 03 00 03 the last 03 follows only one counted zero
    // and stays data.
    lastTwoBytes_ = 0xffff;
    if (bytesLeft_ <= 0) {
      return false;
    }
  }
  currentByte_ = *cursor_++;
  --bytesLeft_;
  bitsLeft_ = 8;
  lastTwoBytes_ = ((lastTwoBytes_ << 8) | currentByte_) & 0xffff;
  return true;
}

bool NalBitReader::readBits(int n, uint32_t* out) {
  *out = 0;
  if (n < 0 || n > 31) {
    return false;
  }
  const uint32_t mask = n == 0 ? 0u : (0xffffffffu >> (32 - n));
  if (n <= bitsLeft_) {
    *out = (static_cast<uint32_t>(currentByte_) >> (bitsLeft_ - n)) & mask;
    bitsLeft_ -= n;
    return true;
  }
  // With A5 FF and 3 bits already read, readBits(13) keeps the low 5 bits (00101) as 0x500, needs
  // 8 more and ORs in FF, giving 0x5FF.
  int need = n - bitsLeft_;
  uint32_t value = (static_cast<uint32_t>(currentByte_) & ((1u << bitsLeft_) - 1)) << need;
  bitsLeft_ = 0;
  while (true) {
    if (!loadByte()) {
      *out = value;
      bitsLeft_ = 0;
      return false;
    }
    if (need >= 9) {
      value |= static_cast<uint32_t>(currentByte_) << (need - 8);
      need -= 8;
      bitsLeft_ = 0;
    } else {
      value |= static_cast<uint32_t>(currentByte_) >> (8 - need);
      *out = value & mask;
      bitsLeft_ = 8 - need;
      return true;
    }
  }
}

bool NalBitReader::hasMoreRbspData() {
  // Loading here keeps bitsLeft_ within 1..8, so the shift by bitsLeft_ - 1 below is never
  // negative.
  if (bitsLeft_ == 0 && !loadByte()) {
    return false;
  }
  // The next unread bit would be the stop bit; anything set below it is data.
  if ((currentByte_ & ((1 << (bitsLeft_ - 1)) - 1)) != 0) {
    return true;
  }
  for (int64_t i = 0; i < bytesLeft_; ++i) {
    if (cursor_[i] != 0) {
      return true;
    }
  }
  bytesLeft_ = 0;
  return false;
}

namespace {

bool findPlainStartCode(const uint8_t* data, int64_t size, int64_t* offset, int* startCodeSize) {
  *startCodeSize = 0;
  if (size < 3) {
    return false;
  }
  // A code's 01 is at index 2 or later, which also keeps the p - 2 look-back inside the buffer.
  int64_t pos = 2;
  while (pos < size) {
    const void* hit = std::memchr(data + pos, 0x01, static_cast<size_t>(size - pos));
    if (hit == nullptr) {
      return false;
    }
    const int64_t p = static_cast<const uint8_t*>(hit) - data;
    if (data[p - 1] == 0 && data[p - 2] == 0) {
      const int64_t c = p - 2;
      if (c > 0 && data[c - 1] == 0) {
        *offset = c - 1;
        *startCodeSize = 4;
      } else {
        *offset = c;
        *startCodeSize = 3;
      }
      return true;
    }
    pos = p + 1;
  }
  return false;
}

}  // namespace

bool findStartCode(const uint8_t* data, int64_t size, const std::vector<ByteRange>& opaqueRanges, int64_t* offset,
                   int* startCodeSize) {
  if (opaqueRanges.empty()) {
    return findPlainStartCode(data, size, offset, startCodeSize);
  }
  const uint8_t* end = data + size;
  const uint8_t* cursor = data;
  while (true) {
    int64_t found = 0;
    int codeSize = 0;
    if (!findPlainStartCode(cursor, end - cursor, &found, &codeSize)) {
      *startCodeSize = 0;
      return false;
    }
    const uint8_t* s = cursor + found;
    const std::vector<ByteRange> span{{s, s + codeSize + 1}};
    if (intersectRanges(span, opaqueRanges).empty()) {
      *offset = s - data;
      *startCodeSize = codeSize;
      return true;
    }
    // Stepping one byte, not past the code, lets 00 00 00 01 with an opaque first zero still match
    // as a three-byte code at offset 1.
    cursor = std::min(s + 1, end);
  }
}

std::vector<ByteRange> intersectRanges(const std::vector<ByteRange>& a, const std::vector<ByteRange>& b) {
  std::vector<ByteRange> result;
  size_t i = 0;
  size_t j = 0;
  auto less = std::less<const uint8_t*>();
  while (i < a.size() && j < b.size()) {
    const uint8_t* lo = less(a[i].begin, b[j].begin) ? b[j].begin : a[i].begin;
    const uint8_t* hi = less(a[i].end, b[j].end) ? a[i].end : b[j].end;
    if (less(lo, hi)) {
      result.push_back({lo, hi});
    }
    // The range that ends first cannot meet later ranges of the other sorted list, so only it is
    // passed.
    if (less(a[i].end, b[j].end)) {
      ++i;
    } else {
      ++j;
    }
  }
  return result;
}

}  // namespace orvo::streamer
