// Feeds random and mutated H.264 streams, one access unit at a time, through
// the VA-API H.264 decoding session on the recording fake libva.

#include <cstddef>
#include <cstdint>

#include "decoder/video/testing/access_units.h"
#include "decoder/video/testing/fake_va_display.h"
#include "decoder/video/testing/fuzz_input.h"
#include "decoder/video/vaapi/vaapi_h264_session.h"

using namespace orvo::streamer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FakeVaControl* recorder = testing::fakeVaRecorder();
  static std::unique_ptr<VaapiDisplay> display = testing::openFakeDisplay();
  if (recorder == nullptr || display == nullptr) return 0;
  recorder->pictures.clear();  // keeps the records from piling up
  recorder->calls.clear();
  const std::vector<uint8_t> stream =
      testing::fuzzStream(data, size, {"h264_baseline.h264", "h264_main_bframes.h264", "h264_high_bframes_cqm.h264"});
  int outputs = 0;
  VaapiH264Session session([&outputs](ScopedRef<VaapiH264Picture> picture, int32_t, int32_t) {
    outputs += picture ? 1 : 0;
    return std::error_code();
  });
  session.useDisplay(display.get());
  int index = 0;
  for (const auto& unit : testing::splitAccessUnits(stream, testing::Codec::kH264)) {
    EncodedVideoFrame frame;
    frame.info.frameIndex = index++;
    frame.data = EncodedDataBuffer::copyFrom(unit.data(), unit.size());
    session.decodeAccessUnit(frame);
  }
  session.flush();
  return 0;
}
