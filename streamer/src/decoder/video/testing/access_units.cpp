/*
 * Cuts a stream in two passes: the first collects start-code offsets, the second reads each NAL
 * header and cuts before the one that opens a new unit. The units are adjacent copies, so joined
 * in order they give back the input, including bytes before the first start code.
 */
#include "decoder/video/testing/access_units.h"

#include "decoder/video/nal_bit_reader.h"

namespace orvo::streamer::testing {

std::vector<std::vector<uint8_t>> splitAccessUnits(const std::vector<uint8_t>& stream, Codec codec) {
  std::vector<std::vector<uint8_t>> units;
  std::vector<size_t> starts;  // offsets of start codes
  int64_t offset = 0;
  int size = 0;
  size_t position = 0;
  while (position < stream.size() &&
         findStartCode(stream.data() + position, int64_t(stream.size() - position), {}, &offset, &size)) {
    starts.push_back(position + size_t(offset));
    position += size_t(offset) + size_t(size);
  }
  bool unitHasPicture = false;
  size_t unitStart = 0;
  for (size_t i = 0; i < starts.size(); ++i) {
    size_t header = starts[i] + 3;
    if (stream[starts[i] + 2] == 0) ++header;  // 4-byte start code
    // A tail too short for the header checks stays in the last unit.
    if (header + 2 >= stream.size()) break;
    bool vcl = false;
    bool firstSlice = false;
    bool beginsUnit = false;
    if (codec == Codec::kH265) {
      const int type = (stream[header] >> 1) & 0x3f;
      vcl = type < 32;
      firstSlice = vcl && (stream[header + 2] & 0x80);
      // Parameter sets, access unit delimiter and prefix SEI.
      beginsUnit = (type >= 32 && type <= 35) || type == 39;
    } else {
      const int type = stream[header] & 0x1f;
      vcl = type == 1 || type == 5;
      firstSlice = vcl && (stream[header + 1] & 0x80);  // first_mb_in_slice == 0
      beginsUnit = type == 6 || type == 7 || type == 8 || type == 9;
    }
    // Without a picture yet there is no cut, so SPS, PPS, IDR, P gives {SPS, PPS, IDR} and {P}.
    if (unitHasPicture && (firstSlice || beginsUnit)) {
      units.emplace_back(stream.begin() + long(unitStart), stream.begin() + long(starts[i]));
      unitStart = starts[i];
      unitHasPicture = false;
    }
    if (vcl) unitHasPicture = true;
  }
  if (unitStart < stream.size()) units.emplace_back(stream.begin() + long(unitStart), stream.end());
  return units;
}

}  // namespace orvo::streamer::testing
