/*
 * Splits an H.265 byte stream into NAL units, decodes bit-level values from the current unit, and
 * looks up parameter sets by id. setStream supplies the buffer, and nextNalUnit then moves a
 * cursor through it and points the shared bit reader at the unit it found. The read, skip and
 * align helpers all advance that one reader, so they act on the latest unit and must be called in
 * syntax order. They return false on failure, which callers need to check before using the output.
 */
#include "decoder/video/h265_parser.h"

#include "decoder/video/h265_stream_errors.h"

namespace orvo::streamer {

using namespace h265_errors;

// Stores only the pointer and size, so the buffer must outlive the parsing and any H265NalUnit
// filled from it.
void H265NaluParser::setStream(const uint8_t* data, int64_t size) {
  streamCursor_ = data;
  streamBytesLeft_ = size;
}

H265ParseResult H265NaluParser::nextNalUnit(H265NalUnit* nalu) {
  int64_t offset = 0;
  int startCodeSize = 0;
  if (streamCursor_ == nullptr || !findStartCode(streamCursor_, streamBytesLeft_, {}, &offset, &startCodeSize)) {
    return H265ParseResult::EndOfStream;
  }
  streamCursor_ += offset;
  streamBytesLeft_ -= offset;
  if (startCodeSize >= streamBytesLeft_) {
    logBitstream("End of stream");
    return H265ParseResult::EndOfStream;
  }
  const uint8_t* data = streamCursor_ + startCodeSize;
  const int64_t available = streamBytesLeft_ - startCodeSize;
  int64_t nextOffset = 0;
  int nextSize = 0;
  // The unit runs up to the next start code, or to the end of the buffer if there is none.
  const int64_t size = findStartCode(data, available, {}, &nextOffset, &nextSize) ? nextOffset : available;
  nalu->data = data;
  nalu->size = size;
  if (size <= 0) {
    // An empty NAL unit: skip past its start code so the caller is not stuck.
    streamCursor_ = data;
    streamBytesLeft_ = available;
    return H265ParseResult::EndOfStream;
  }
  reader_.reset(data, size);
  // The cursor moves on before the header is checked, so after InvalidStream the next call
  // continues with the following unit.
  streamCursor_ = data + size;
  streamBytesLeft_ = available - size;

  uint32_t bits = 0;
  if (!reader_.readBits(1, &bits)) {
    StreamerLogManager::logError(StreamerLogCategory::Bitstream,
                                 "Error in stream: unexpected EOS while trying to read {}", "&data");
    return H265ParseResult::InvalidStream;
  }
  if (bits != 0) {
    StreamerLogManager::logError(StreamerLogCategory::Bitstream, "Error in stream: invalid value, expected {}",
                                 "data == 0");
    return H265ParseResult::InvalidStream;
  }
  // Table order is bitstream order: with the leading zero bit these fields make up the 16-bit
  // header (1 + 6 + 6 + 3), leaving the reader at the payload.
  const struct {
    int bits;
    int* out;
    const char* name;
  } fields[] = {{6, &nalu->nalUnitType, "&nalu->nal_unit_type"},
                {6, &nalu->nuhLayerId, "&nalu->nuh_layer_id"},
                {3, &nalu->nuhTemporalIdPlus1, "&nalu->nuh_temporal_id_plus1"}};
  for (const auto& field : fields) {
    if (!reader_.readBits(field.bits, &bits)) {
      StreamerLogManager::logError(StreamerLogCategory::Bitstream,
                                   "Error in stream: unexpected EOS while trying to read {}", field.name);
      return H265ParseResult::InvalidStream;
    }
    *field.out = static_cast<int>(bits);
  }
  if (nalu->nuhTemporalIdPlus1 == 0) {
    StreamerLogManager::logError(StreamerLogCategory::Bitstream, "Error in stream: invalid value, expected {}",
                                 "nalu->nuh_temporal_id_plus1 != 0");
    return H265ParseResult::InvalidStream;
  }
  return H265ParseResult::Ok;
}

H265NaluParser::Mark H265NaluParser::mark() const {
  return {reader_.bytesLeft(), reader_.emulationPreventionBytes(), reader_.bitsLeft()};
}

// Counts payload bits read since the mark, leaving out emulation prevention bytes. If bytesLeft
// went from 10 to 7 with one such byte passed, and bitsLeft from 3 to 5, the result is 8 * (3 - 1)
// + (3 - 5) = 14.
int64_t H265NaluParser::bitsConsumedSince(const Mark& m) const {
  return 8 * ((m.bytesLeft - reader_.bytesLeft()) - (reader_.emulationPreventionBytes() - m.emulationPreventionBytes)) +
         (m.bitsLeft - reader_.bitsLeft());
}

bool H265NaluParser::readBits(int n, uint32_t* out) {
  if (!reader_.readBits(n, out)) {
    logBitstream(kEosRead);
    return false;
  }
  return true;
}

bool H265NaluParser::readBits(int n, int* out) {
  uint32_t value = 0;
  if (!readBits(n, &value)) {
    return false;
  }
  *out = static_cast<int>(value);
  return true;
}

bool H265NaluParser::readFlag(bool* out) {
  uint32_t value = 0;
  if (!readBits(1, &value)) {
    return false;
  }
  *out = value != 0;
  return true;
}

// Reads an unsigned Exp-Golomb code: count the zeros before the first 1 bit, then read that many
// more bits. For 00101 there are two zeros and the rest is 1, giving (1 << 2) - 1 + 1 = 4.
bool H265NaluParser::readUe(int* out) {
  int leadingZeros = 0;
  uint32_t bit = 0;
  while (true) {
    if (!reader_.readBits(1, &bit)) {
      logBitstream(kEosRead);
      return false;
    }
    if (bit != 0) {
      break;
    }
    if (++leadingZeros > 31) {
      return false;
    }
  }
  uint32_t rest = 0;
  if (leadingZeros > 0 && !reader_.readBits(leadingZeros, &rest)) {
    logBitstream(kEosRead);
    return false;
  }
  // With 31 leading zeros the base is already 2147483647, the largest int, so only a zero
  // remainder fits.
  if (leadingZeros == 31) {
    if (rest != 0) {
      logBitstream(kInvalidRead);
      return false;
    }
    *out = 2147483647;
    return true;
  }
  *out = static_cast<int>((1u << leadingZeros) - 1 + rest);
  return true;
}

// Maps unsigned codes to alternating signs: 1, 2, 3, 4 become 1, -1, 2, -2, and 0 stays 0.
bool H265NaluParser::readSe(int* out) {
  int code = 0;
  if (!readUe(&code)) {
    return false;
  }
  *out = (code % 2 == 1) ? (code / 2 + 1) : -(code / 2);
  return true;
}

// Skips in steps of at most 16 bits, so n may exceed what a single read takes; zero or a negative
// n does nothing and succeeds.
bool H265NaluParser::skipBits(int64_t n) {
  uint32_t skipped = 0;
  while (n > 0) {
    const int step = n < 16 ? static_cast<int>(n) : 16;
    if (!reader_.readBits(step, &skipped)) {
      logBitstream(kEosSkip);
      return false;
    }
    n -= step;
  }
  return true;
}

bool H265NaluParser::byteAlign() {
  // Alignment is derived from the bits remaining: with 13 left, 5 are skipped so that 8 remain.
  const int64_t remainder = reader_.bitsLeftInStream() % 8;
  return remainder == 0 || skipBits(remainder);
}

H265Parser::H265Parser() = default;
H265Parser::~H265Parser() = default;

// The map entry keeps ownership, so the returned pointer is valid only while that entry holds the
// object. An unknown id is logged and gives null.
const H265Sps* H265Parser::findSps(int id) const {
  auto it = spsById_.find(id);
  if (it == spsById_.end()) {
    StreamerLogManager::logError(StreamerLogCategory::General, "Requested a nonexistent SPS id {}", id);
    return nullptr;
  }
  return it->second.get();
}

const H265Pps* H265Parser::findPps(int id) const {
  auto it = ppsById_.find(id);
  if (it == ppsById_.end()) {
    StreamerLogManager::logError(StreamerLogCategory::General, "Requested a nonexistent PPS id {}", id);
    return nullptr;
  }
  return it->second.get();
}

// Unlike the SPS and PPS lookups, a miss here returns null without logging.
const H265Vps* H265Parser::findVps(int id) const {
  auto it = vpsById_.find(id);
  return it == vpsById_.end() ? nullptr : it->second.get();
}

}  // namespace orvo::streamer
