/*
 * Walks a frame one NAL unit at a time, decodes the basic field types and looks up stored
 * parameter sets. stream_ and bytesLeft_ form a cursor that advanceToNextNalUnit moves past each
 * unit while it points reader_ at that unit's bytes. The payload parsers then draw their fields
 * from reader_ through the logged readers, so a unit has to be parsed before the next advance.
 */
#include "decoder/video/h264_parser.h"

#include "base/streamer_log_manager.h"
#include "decoder/video/h264_stream_errors.h"

namespace orvo::streamer {

namespace h264_errors {
// The message is passed as an argument, not as the format string, so braces in it are printed as
// they are.
void logError(const char* message) { StreamerLogManager::logError(StreamerLogCategory::General, "{}", message); }
}  // namespace h264_errors

using namespace h264_errors;

H264Parser::H264Parser() = default;
H264Parser::~H264Parser() = default;

// Keeps the pointer without copying, so the buffer must outlive the parsing of the frame. Opaque
// ranges are cleared here, which means setOpaqueRanges has to be called after this.
void H264Parser::setStream(const uint8_t* data, int64_t size) {
  stream_ = data;
  bytesLeft_ = size;
  opaqueRanges_.clear();
  currentNalRange_.clear();
}

void H264Parser::reset() {
  stream_ = nullptr;
  bytesLeft_ = 0;
  opaqueRanges_.clear();
  currentNalRange_.clear();
}

// Finds the next start code, takes the bytes up to the following one (or the end) as the unit and
// reads its one-byte header. Each EndOfStream exit clears the cursor, so further calls return
// EndOfStream again.
H264ParseResult H264Parser::advanceToNextNalUnit(H264NalUnit* nalu) {
  int64_t offset = 0;
  int startCodeSize = 0;
  if (stream_ == nullptr || !findStartCode(stream_, bytesLeft_, opaqueRanges_, &offset, &startCodeSize)) {
    stream_ = nullptr;
    bytesLeft_ = 0;
    return H264ParseResult::EndOfStream;
  }
  stream_ += offset;
  bytesLeft_ -= offset;
  const uint8_t* naluData = stream_ + startCodeSize;
  const int64_t available = bytesLeft_ - startCodeSize;
  if (available <= 0) {
    logError("End of stream");
    stream_ = nullptr;
    bytesLeft_ = 0;
    return H264ParseResult::EndOfStream;
  }
  int64_t nextOffset = 0;
  int nextStartCodeSize = 0;
  const int64_t naluSize =
      findStartCode(naluData, available, opaqueRanges_, &nextOffset, &nextStartCodeSize) ? nextOffset : available;
  if (naluSize == 0) {
    // Two start codes back to back end the frame.
    stream_ = nullptr;
    bytesLeft_ = 0;
    return H264ParseResult::EndOfStream;
  }
  nalu->data = naluData;
  nalu->size = naluSize;
  reader_.reset(naluData, naluSize);
  // The cursor moves on before the header is checked, so after InvalidStream the caller can simply
  // ask for the next unit.
  stream_ = naluData + naluSize;
  bytesLeft_ = available - naluSize;

  uint32_t bits = 0;
  if (!reader_.readBits(1, &bits)) {
    logError(kUnexpectedEos);
    return H264ParseResult::InvalidStream;
  }
  if (bits != 0) {
    logError(kInvalidValueExpected);
    return H264ParseResult::InvalidStream;
  }
  if (!reader_.readBits(2, &bits)) {
    logError(kUnexpectedEos);
    return H264ParseResult::InvalidStream;
  }
  nalu->nal_ref_idc = static_cast<int>(bits);
  if (!reader_.readBits(5, &bits)) {
    logError(kUnexpectedEos);
    return H264ParseResult::InvalidStream;
  }
  nalu->nal_unit_type = static_cast<int>(bits);
  currentNalRange_.assign(1, ByteRange{naluData, naluData + naluSize});
  return H264ParseResult::Ok;
}

// Decodes an unsigned Exp-Golomb code: n zeros, a one, then n bits, giving 2^n - 1 plus those
// bits. 00111 has n = 2 and rest 3, so the value is 6 and codeBits is 5.
H264ParseResult H264Parser::readUe(int* value, int* codeBits) {
  int leadingZeros = 0;
  uint32_t bit = 0;
  while (true) {
    if (!reader_.readBits(1, &bit)) {
      logError(kUnexpectedEos);
      return H264ParseResult::InvalidStream;
    }
    if (bit != 0) {
      break;
    }
    ++leadingZeros;
    if (leadingZeros > 31) {
      return H264ParseResult::InvalidStream;
    }
  }
  if (codeBits != nullptr) {
    *codeBits = 2 * leadingZeros + 1;
  }
  if (leadingZeros == 0) {
    *value = 0;
    return H264ParseResult::Ok;
  }
  uint32_t rest = 0;
  if (!reader_.readBits(leadingZeros, &rest)) {
    logError(kUnexpectedEos);
    return H264ParseResult::InvalidStream;
  }
  // With 31 zeros only rest 0 still fits in an int, as 2147483647.
  if (leadingZeros == 31) {
    if (rest != 0) {
      return H264ParseResult::InvalidStream;
    }
    *value = 2147483647;
    return H264ParseResult::Ok;
  }
  *value = static_cast<int>((1u << leadingZeros) - 1 + rest);
  return H264ParseResult::Ok;
}

// Maps codes 1, 2, 3, 4 to 1, -1, 2, -2. The largest code gives 1073741824, so the result cannot
// overflow.
H264ParseResult H264Parser::readSe(int* value) {
  int k = 0;
  const H264ParseResult result = readUe(&k);
  if (result != H264ParseResult::Ok) {
    return result;
  }
  *value = (k % 2 == 1) ? k / 2 + 1 : -(k / 2);
  return H264ParseResult::Ok;
}

bool H264Parser::readBitsOrLog(int n, int* out) {
  uint32_t bits = 0;
  if (!reader_.readBits(n, &bits)) {
    logError(kUnexpectedEos);
    return false;
  }
  *out = static_cast<int>(bits);
  return true;
}

bool H264Parser::readFlagOrLog(bool* out) {
  int bit = 0;
  if (!readBitsOrLog(1, &bit)) {
    return false;
  }
  *out = bit != 0;
  return true;
}

// A code cut off by the end of the unit logs twice, once in readUe and once here.
bool H264Parser::readUeOrLog(int* out) {
  if (readUe(out) != H264ParseResult::Ok) {
    logError(kInvalidValueRead);
    return false;
  }
  return true;
}

bool H264Parser::readSeOrLog(int* out) {
  if (readSe(out) != H264ParseResult::Ok) {
    logError(kInvalidValueRead);
    return false;
  }
  return true;
}

bool H264Parser::checkRangeOrLog(int value, int lo, int hi) {
  if (value < lo || value > hi) {
    StreamerLogManager::logError(
        StreamerLogCategory::General,
        "Error in stream: invalid value, expected {} to be in range [ {} : {}] found {} instead", value, lo, hi, value);
    return false;
  }
  return true;
}

const H264Sps* H264Parser::findSps(int id) const {
  auto it = spsById_.find(id);
  if (it == spsById_.end()) {
    StreamerLogManager::logError(StreamerLogCategory::General, "Requested a nonexistent SPS id {}", id);
    return nullptr;
  }
  return it->second.get();
}

const H264Pps* H264Parser::findPps(int id) const {
  auto it = ppsById_.find(id);
  if (it == ppsById_.end()) {
    StreamerLogManager::logError(StreamerLogCategory::General, "Requested a nonexistent PPS id {}", id);
    return nullptr;
  }
  return it->second.get();
}

}  // namespace orvo::streamer
