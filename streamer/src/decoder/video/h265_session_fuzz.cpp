// Feeds random and mutated H.265 streams, one access unit at a time, through
// the parser and the decoding session with a recording stand-in decoder.

#include <cstddef>
#include <cstdint>

#include "decoder/video/h265_session.h"
#include "decoder/video/testing/access_units.h"
#include "decoder/video/testing/fuzz_input.h"
#include "decoder/video/testing/recording_h265_client.h"

using namespace orvo::streamer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> stream =
      testing::fuzzStream(data, size, {"h265_main.h265", "h265_main_bframes.h265", "h265_open_gop.h265"});
  testing::RecordingClient client;
  client.surfacesLeft = 64;
  H265Session session(client);
  int index = 0;
  for (const auto& unit : testing::splitAccessUnits(stream, testing::Codec::kH265)) {
    EncodedVideoFrame frame;
    frame.info.frameIndex = index++;
    frame.data = EncodedDataBuffer::copyFrom(unit.data(), unit.size());
    if (session.processAccessUnit(frame) && session.phase == H265SessionPhase::kFailed) {
      session.reset();  // what release and initialize do
    }
  }
  session.flush();
  return 0;
}
