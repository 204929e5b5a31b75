#include "decoder/video/h265_session.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "decoder/video/testing/access_units.h"
#include "decoder/video/testing/bit_writer.h"
#include "decoder/video/testing/hdr_sei.h"
#include "decoder/video/testing/header_trace.h"
#include "decoder/video/testing/recording_h265_client.h"
#include "gpu/testing/log_capture.h"

namespace orvo::streamer {
namespace {

using testing::RecordingClient;

EncodedVideoFrame frameOf(const std::vector<uint8_t>& bytes, int index) {
  EncodedVideoFrame frame;
  frame.info.frameIndex = index;
  frame.data = EncodedDataBuffer::copyFrom(bytes.data(), bytes.size());
  return frame;
}

class H265SessionStreamTest : public ::testing::TestWithParam<const char*> {};

TEST_P(H265SessionStreamTest, OutputOrderMatchesFfprobe) {
  if (!testing::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const auto units = testing::splitAccessUnits(testing::readSampleStream(GetParam()), testing::Codec::kH265);
  RecordingClient client;
  H265Session session(client);
  for (size_t i = 0; i < units.size(); ++i) {
    ASSERT_EQ(session.processAccessUnit(frameOf(units[i], int(i))).value(), 0) << "unit " << i;
  }
  EXPECT_TRUE(session.flush());
  const auto probed = testing::probeFrames(GetParam());
  ASSERT_EQ(client.outputs.size(), probed.size());
  for (size_t i = 0; i < probed.size(); ++i) {
    EXPECT_EQ(client.outputs[i].type, probed[i].pictType) << "output " << i;
    if (i > 0 && client.outputs[i].type != 'I') {
      EXPECT_GT(client.outputs[i].poc, client.outputs[i - 1].poc) << "output " << i;
    }
  }
  EXPECT_EQ(client.started, int(units.size()));
  EXPECT_TRUE(session.dpb.empty());
  EXPECT_EQ(client.unmarkedListEntries, 0) << "list entries are marked references";
}

INSTANTIATE_TEST_SUITE_P(X265Streams, H265SessionStreamTest,
                         ::testing::Values("h265_main.h265", "h265_main_bframes.h265", "h265_main10.h265",
                                           "h265_open_gop.h265"),
                         [](const auto& info) {
                           std::string name = info.param;
                           return name.substr(0, name.find('.'));
                         });

// The NAL units of an Annex B unit, each without its start code and with
// emulation prevention removed.
std::vector<std::vector<uint8_t>> rbspsOf(const std::vector<uint8_t>& unit) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + 2 < unit.size(); ++i) {
    if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1) starts.push_back(i + 3);
  }
  std::vector<std::vector<uint8_t>> nals;
  for (size_t n = 0; n < starts.size(); ++n) {
    size_t end = n + 1 < starts.size() ? starts[n + 1] - 3 : unit.size();
    while (end > starts[n] && unit[end - 1] == 0) --end;
    std::vector<uint8_t> rbsp;
    int zeros = 0;
    for (size_t i = starts[n]; i < end; ++i) {
      if (zeros >= 2 && unit[i] == 3) {
        zeros = 0;
        continue;
      }
      rbsp.push_back(unit[i]);
      zeros = unit[i] == 0 ? zeros + 1 : 0;
    }
    nals.push_back(std::move(rbsp));
  }
  return nals;
}

int bitAt(const std::vector<uint8_t>& rbsp, size_t bit) { return (rbsp[bit / 8] >> (7 - bit % 8)) & 1; }

// The NAL unit with the exp-Golomb field at `bit` of its RBSP set to `value`,
// every other bit kept.
std::vector<uint8_t> withUeAt(const std::vector<uint8_t>& rbsp, size_t bit, uint64_t value) {
  size_t stop = rbsp.size() * 8 - 1;
  while (bitAt(rbsp, stop) == 0) --stop;
  testing::BitWriter w;
  for (size_t i = 0; i < bit; ++i) w.u(1, bitAt(rbsp, i));
  size_t zeros = 0;
  while (bitAt(rbsp, bit + zeros) == 0) ++zeros;
  w.ue(value);
  for (size_t i = bit + 2 * zeros + 1; i < stop; ++i) w.u(1, bitAt(rbsp, i));
  return w.trailing().annexB();
}

// The unit with its SPS renumbered to `spsId` and its PPS pointing at it,
// the PPS keeping its own id.
std::vector<uint8_t> withSpsId(const std::vector<uint8_t>& unit, int spsId) {
  std::vector<uint8_t> out;
  for (const auto& rbsp : rbspsOf(unit)) {
    std::vector<uint8_t> nal;
    const int type = (rbsp[0] >> 1) & 0x3f;
    if (type == H265NalUnit::SPS_NUT) {
      // Header, VPS id, sub-layer count and nesting flag, then one layer's
      // profile, tier and level (96 bits) before the SPS id.
      EXPECT_EQ((rbsp[2] >> 1) & 7, 0) << "the rewrite supports one sub-layer only";
      nal = withUeAt(rbsp, 16 + 8 + 96, spsId);
    } else if (type == H265NalUnit::PPS_NUT) {
      size_t zeros = 0;
      while (bitAt(rbsp, 16 + zeros) == 0) ++zeros;
      nal = withUeAt(rbsp, 16 + 2 * zeros + 1, spsId);
    } else {
      testing::BitWriter w;
      for (uint8_t byte : rbsp) w.u(8, byte);
      nal = w.annexB();
    }
    out.insert(out.end(), nal.begin(), nal.end());
  }
  return out;
}

// Slices find their SPS through their PPS: ids that differ still decode.
TEST(H265SessionTest, SlicesUseTheSpsTheirPpsNames) {
  auto units = testing::splitAccessUnits(testing::readSampleStream("h265_main_bframes.h265"), testing::Codec::kH265);
  ASSERT_GT(units.size(), 3u);
  for (auto& unit : units) unit = withSpsId(unit, 3);
  RecordingClient client;
  H265Session session(client);
  for (size_t i = 0; i < units.size(); ++i) {
    ASSERT_EQ(session.processAccessUnit(frameOf(units[i], int(i))).value(), 0) << "unit " << i;
  }
  EXPECT_TRUE(session.flush());
  EXPECT_EQ(session.activeSpsId, 3);
  EXPECT_EQ(client.started, int(units.size()));
  EXPECT_EQ(client.outputs.size(), units.size());
}

TEST(H265SessionTest, WaitsForAnSpsAndThenForAnIrapPicture) {
  const auto units =
      testing::splitAccessUnits(testing::readSampleStream("h265_main_bframes.h265"), testing::Codec::kH265);
  ASSERT_GT(units.size(), 3u);
  RecordingClient client;
  H265Session session(client);
  testing::LogCapture log;

  // Unit 1 holds only slices: nothing happens before an SPS.
  EXPECT_EQ(session.processAccessUnit(frameOf(units[1], 1)).value(), 0);
  EXPECT_EQ(client.started, 0);
  EXPECT_EQ(session.phase, H265SessionPhase::kInitial);

  // Parameter sets and then a non-IRAP picture: dropped with a warning.
  std::vector<uint8_t> headersOnly;
  const std::vector<uint8_t>& first = units[0];
  // The first unit begins with VPS, SPS, PPS; cut it before its first slice.
  H265Parser probe;
  probe.setStream(first.data(), int64_t(first.size()));
  H265NalUnit nalu;
  while (probe.nextNalUnit(&nalu) == H265ParseResult::Ok && nalu.nalUnitType >= 32) {
  }
  headersOnly.assign(first.data(), nalu.data - 4 + (nalu.data[-4] == 0 ? 0 : 1));
  EXPECT_EQ(session.processAccessUnit(frameOf(headersOnly, 0)).value(), 0);
  EXPECT_EQ(session.phase, H265SessionPhase::kWaitingForIrap);
  EXPECT_EQ(session.processAccessUnit(frameOf(units[1], 1)).value(), 0);
  EXPECT_TRUE(log.contains("warning h265 session: cannot resume from a non-IRAP picture"));
  EXPECT_EQ(client.started, 0);

  // The IRAP picture starts decoding.
  EXPECT_EQ(session.processAccessUnit(frameOf(units[0], 0)).value(), 0);
  EXPECT_EQ(client.started, 1);

  // Parameter sets again mid-stream do not make the session wait again.
  EXPECT_EQ(session.processAccessUnit(frameOf(headersOnly, 0)).value(), 0);
  EXPECT_EQ(session.processAccessUnit(frameOf(units[1], 1)).value(), 0);
  EXPECT_EQ(client.started, 2);

  // Units of other layers are skipped, however broken: an SPS of layer 1.
  std::vector<uint8_t> withLayer1 = units[2];
  withLayer1.insert(withLayer1.end(), {0x00, 0x00, 0x01, 0x42, 0x09, 0xff, 0xff});
  EXPECT_EQ(session.processAccessUnit(frameOf(withLayer1, 2)).value(), 0);
  EXPECT_EQ(client.started, 3);
}

// An SPS after a picture's slices in one unit ends that picture before the
// new parameters reach the client.
TEST(H265SessionTest, AnSpsAfterAPicturesSlicesEndsThatPictureFirst) {
  const auto units =
      testing::splitAccessUnits(testing::readSampleStream("h265_main_bframes.h265"), testing::Codec::kH265);
  ASSERT_GT(units.size(), 1u);
  // The first unit's SPS and PPS, without the VPS before them (a VPS ends
  // the picture too).
  const std::vector<uint8_t>& first = units[0];
  H265Parser probe;
  probe.setStream(first.data(), int64_t(first.size()));
  H265NalUnit nalu;
  const uint8_t* spsStart = nullptr;
  while (probe.nextNalUnit(&nalu) == H265ParseResult::Ok && nalu.nalUnitType >= 32) {
    if (nalu.nalUnitType == H265NalUnit::SPS_NUT) spsStart = nalu.data - 4 + (nalu.data[-4] == 0 ? 0 : 1);
  }
  ASSERT_NE(spsStart, nullptr);
  const std::vector<uint8_t> headersOnly(spsStart, nalu.data - 4 + (nalu.data[-4] == 0 ? 0 : 1));
  RecordingClient client;
  H265Session session(client);
  ASSERT_EQ(session.processAccessUnit(frameOf(units[0], 0)).value(), 0);
  std::vector<uint8_t> slicesThenHeaders = units[1];
  slicesThenHeaders.insert(slicesThenHeaders.end(), headersOnly.begin(), headersOnly.end());
  const int endedBefore = client.ended;
  ASSERT_EQ(session.processAccessUnit(frameOf(slicesThenHeaders, 1)).value(), 0);
  ASSERT_EQ(client.endedAtConfigure.size(), 2u);
  EXPECT_EQ(client.endedAtConfigure[1], endedBefore + 1) << "the picture of unit 1 ended before the SPS";
}

// Every parameter set ends the picture before it: one that cannot be read
// fails the unit, but only after that picture was ended.
TEST(H265SessionTest, AParameterSetEndsThePictureBeforeItEvenWhenItIsBroken) {
  const auto units =
      testing::splitAccessUnits(testing::readSampleStream("h265_main_bframes.h265"), testing::Codec::kH265);
  ASSERT_GT(units.size(), 1u);
  for (const uint8_t type : {H265NalUnit::VPS_NUT, H265NalUnit::SPS_NUT, H265NalUnit::PPS_NUT}) {
    SCOPED_TRACE(int{type});
    RecordingClient client;
    H265Session session(client);
    ASSERT_EQ(session.processAccessUnit(frameOf(units[0], 0)).value(), 0);
    std::vector<uint8_t> slicesThenBroken = units[1];
    slicesThenBroken.insert(slicesThenBroken.end(), {0x00, 0x00, 0x01, static_cast<uint8_t>(type << 1), 0x01, 0x80});
    const int endedBefore = client.ended;
    EXPECT_EQ(session.processAccessUnit(frameOf(slicesThenBroken, 1)).value(), 11);
    EXPECT_EQ(client.ended, endedBefore + 1) << "the picture of unit 1 ended before the broken set";
  }
}

TEST(H265SessionTest, FailureIsStickyUntilRelease) {
  const auto units = testing::splitAccessUnits(testing::readSampleStream("h265_main.h265"), testing::Codec::kH265);
  RecordingClient client;
  H265Session session(client);
  testing::LogCapture log;
  client.endStatus = 1;
  EXPECT_EQ(session.processAccessUnit(frameOf(units[0], 0)).value(), 11);
  EXPECT_TRUE(log.contains("error vaapi: vaEndPicture failed context=7: operation failed (1)"));
  EXPECT_EQ(session.phase, H265SessionPhase::kFailed);
  EXPECT_EQ(client.contextsDestroyed, 1);
  client.endStatus = 0;
  EXPECT_EQ(session.processAccessUnit(frameOf(units[0], 0)).value(), 11);
  EXPECT_EQ(client.started, 1);
}

// Light level and mastering display SEI fill one record, each field from its
// own: H.265 sends the primaries in G, B, R order, luminances in 0.0001 cd/m2.
TEST(H265SessionTest, SeiMessagesFillTheHdrMetadata) {
  testing::BitWriter w;
  w.u(1, 0).u(6, H265NalUnit::PREFIX_SEI_NUT).u(6, 0).u(3, 1);
  testing::writeContentLightLevel(w);
  testing::writeMasteringDisplay(w, 12000000);
  RecordingClient client;
  H265Session session(client);
  ASSERT_EQ(session.processAccessUnit(frameOf(w.trailing().annexB(), 0)).value(), 0);
  ASSERT_TRUE(session.hdrMetadata);
  testing::expectHdrMetadata(*session.hdrMetadata, 1200.0f);

  // The pictures that follow carry the record.
  const auto units = testing::splitAccessUnits(testing::readSampleStream("h265_main.h265"), testing::Codec::kH265);
  ASSERT_EQ(session.processAccessUnit(frameOf(units[0], 1)).value(), 0);
  ASSERT_EQ(session.dpb.size(), 1u);
  ASSERT_TRUE(session.dpb[0]->hdrMetadata);
  EXPECT_EQ(session.dpb[0]->hdrMetadata->maxFrameAverageLightLevel, 400u);
}

// A picture keeps the fields of the frame that started it: its info, the
// colour space sent with it and its bytes, which its decoded frame carries.
TEST(H265SessionTest, APictureCarriesItsFramesInfoColourAndBytes) {
  const auto units = testing::splitAccessUnits(testing::readSampleStream("h265_main.h265"), testing::Codec::kH265);
  RecordingClient client;
  H265Session session(client);
  EncodedVideoFrame frame = frameOf(units[0], 7);
  frame.info.rtpTimestamp = 90000;
  VideoColorSpace sent;
  sent.primaries = 9;
  sent.transfer = 16;
  sent.matrix = 9;
  sent.range = VideoColorSpace::Range::kFull;
  frame.sideData = sent;
  ASSERT_EQ(session.processAccessUnit(frame).value(), 0);
  ASSERT_EQ(session.dpb.size(), 1u);
  const H265Picture& picture = *session.dpb[0];
  EXPECT_EQ(picture.frameInfo.frameIndex, 7);
  EXPECT_EQ(picture.frameInfo.rtpTimestamp, 90000u);
  EXPECT_EQ(picture.colourSpace, std::optional<FrameSideData>(sent));
  EXPECT_EQ(picture.inputBuffer.get(), frame.data.get());
  // The sample is 176x144 with no colour description: the frame's stands.
  EXPECT_EQ(picture.cropRect, (VisibleRect{0, 0, 176, 144}));
  EXPECT_EQ(session.cropRect, (VisibleRect{0, 0, 176, 144}));
  EXPECT_EQ(picture.colourDescription, sent);
  EXPECT_EQ(session.colourDescription, sent);
}

// Each step the client refuses fails the unit (the decoder's error code; the
// session failed unless the picture was decoded) with its own log line where
// the session writes one.
TEST(H265SessionTest, EachRefusalOfTheClientFailsTheUnit) {
  const auto units = testing::splitAccessUnits(testing::readSampleStream("h265_main.h265"), testing::Codec::kH265);
  const struct {
    const char* name;
    std::function<void(RecordingClient&)> refuse;
    const char* log;  // nullptr: none of the session's own
    int allocated;
    int started;
    size_t outputs = 0;  // offered, refused or not
    bool sessionFails = true;
  } cases[] = {
      {"configuring from the SPS", [](RecordingClient& c) { c.configureStatus = 3; }, nullptr, 0, 0},
      {"a surface without an id", [](RecordingClient& c) { c.surfacesValid = false; },
       "error vaapi h265: current picture has no decode surface", 1, 0},
      {"starting the picture", [](RecordingClient& c) { c.startOk = false; }, nullptr, 1, 1},
      {"submitting the slice", [](RecordingClient& c) { c.submitOk = false; }, nullptr, 1, 1},
      // The sample's IDR picture goes out as soon as it is decoded.
      // The picture is decoded, so the session goes on; the call fails.
      {"outputting the picture", [](RecordingClient& c) { c.outputOk = false; }, nullptr, 1, 1, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingClient client;
    c.refuse(client);
    H265Session session(client);
    testing::LogCapture log;
    EXPECT_EQ(session.processAccessUnit(frameOf(units[0], 0)).value(), 11);
    EXPECT_EQ(session.phase == H265SessionPhase::kFailed, c.sessionFails);
    EXPECT_EQ(1000 - client.surfacesLeft, c.allocated);
    EXPECT_EQ(client.started, c.started);
    EXPECT_EQ(client.outputs.size(), c.outputs);
    if (c.log != nullptr) {
      EXPECT_TRUE(log.contains(c.log)) << log.text();
    }
  }
}

// A picture whose output the client refuses at the flush fails the drain,
// which still empties the DPB.
TEST(H265SessionTest, ARefusedOutputFailsTheFlush) {
  const auto units = testing::splitAccessUnits(testing::readSampleStream("h265_main_bframes.h265"), testing::Codec::kH265);
  RecordingClient client;
  H265Session session(client);
  for (size_t i = 0; i < 3 && i < units.size(); ++i) {
    ASSERT_EQ(session.processAccessUnit(frameOf(units[i], int(i))).value(), 0) << "unit " << i;
  }
  ASSERT_FALSE(session.outputCandidates().empty()) << "the sample must hold pictures waiting for output";
  client.outputOk = false;
  const size_t outputsBefore = client.outputs.size();
  testing::LogCapture log;
  EXPECT_FALSE(session.flush());
  EXPECT_TRUE(log.contains("warning vaapi h265: session drain failed during flush, clearing DPB anyway"))
      << log.text();
  EXPECT_TRUE(session.dpb.empty());
  EXPECT_EQ(client.outputs.size(), outputsBefore + 1) << "the drain stops at the refused picture";
}

// A picture that fails to end, or whose parameter sets are gone, fails the
// flush.
TEST(H265SessionTest, APictureThatCannotBeFinishedFailsTheFlush) {
  {
    RecordingClient client;
    H265Session session(client);
    session.currentPicture = client.allocatePicture();
    session.lastSliceHeader = std::make_unique<H265SliceHeader>();
    client.endStatus = 1;
    testing::LogCapture log;
    EXPECT_FALSE(session.flush());
    EXPECT_TRUE(log.contains("error vaapi: vaEndPicture failed context=7: operation failed (1)")) << log.text();
    EXPECT_EQ(client.ended, 1);
  }
  RecordingClient client;
  H265Session session(client);
  session.currentPicture = client.allocatePicture();
  session.lastSliceHeader = std::make_unique<H265SliceHeader>();
  testing::LogCapture log;
  EXPECT_FALSE(session.flush());
  EXPECT_TRUE(log.contains("error h265 session: finished picture references missing PPS/SPS pps=0")) << log.text();
  EXPECT_EQ(client.ended, 1);
}

// A picture left without the header of its last slice cannot be ended: the
// flush drops it with the decode context and reports the drain failed.
TEST(H265SessionTest, AFlushDropsAPictureWithoutItsLastSliceHeader) {
  RecordingClient client;
  H265Session session(client);
  session.currentPicture = client.allocatePicture();
  testing::LogCapture log;
  EXPECT_FALSE(session.flush());
  EXPECT_EQ(log.text(),
            "warning h265 session: current picture has no last slice header; dropping it\n"
            "warning vaapi h265: session drain failed during flush, clearing DPB anyway\n");
  EXPECT_EQ(client.contextsDestroyed, 1);
  EXPECT_FALSE(session.currentPicture);
}

// A frame without data, or with none in its buffer, fails without a parse.
TEST(H265SessionTest, AFrameWithoutBytesFails) {
  RecordingClient client;
  H265Session session(client);
  EncodedVideoFrame frame;
  EXPECT_EQ(session.processAccessUnit(frame).value(), 11);
  frame.data = EncodedDataBuffer::copyFrom(nullptr, 0);
  EXPECT_EQ(session.processAccessUnit(frame).value(), 11);
  EXPECT_EQ(session.phase, H265SessionPhase::kInitial) << "nothing was parsed";
}

TEST(H265SessionTest, NoFreeSurfaceFailsTheUnit) {
  const auto units = testing::splitAccessUnits(testing::readSampleStream("h265_main.h265"), testing::Codec::kH265);
  RecordingClient client;
  client.surfacesLeft = 0;
  H265Session session(client);
  testing::LogCapture log;
  EXPECT_EQ(session.processAccessUnit(frameOf(units[0], 5)).value(), 11);
  EXPECT_TRUE(log.contains("error h265 session: no free decode surface for frame 5"));
}

// A slice header the session still holds resumes at the step `phase` names:
// only the slice steps may be resumed, and each skips the steps before it.
TEST(H265SessionTest, AHeldSliceResumesAtItsStep) {
  const auto units = testing::splitAccessUnits(testing::readSampleStream("h265_main.h265"), testing::Codec::kH265);
  ASSERT_GT(units.size(), 1u);
  const struct {
    const char* name;
    H265SessionPhase phase;
    bool firstSlice;
    bool refused;
    int started;
    int frameIndex;  // of the held picture after the unit
  } cases[] = {
      {"decoding", H265SessionPhase::kDecoding, false, true, 0, 99},
      {"waiting for an IRAP picture", H265SessionPhase::kWaitingForIrap, false, true, 0, 99},
      {"slice parsed", H265SessionPhase::kSliceParsed, false, false, 0, 5},
      // The first slice of the picture already chosen does not end it again.
      {"picture chosen", H265SessionPhase::kPictureChosen, true, false, 0, 5},
      {"picture set up", H265SessionPhase::kPictureSetup, true, false, 1, 99},
      {"slice submitted", H265SessionPhase::kSubmitSlice, true, false, 0, 99},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingClient client;
    H265Session session(client);
    ASSERT_EQ(session.processAccessUnit(frameOf(units[0], 0)).value(), 0);
    const int startedBefore = client.started;
    const int slicesBefore = client.slices;
    const int surfacesBefore = client.surfacesLeft;
    const H265PictureRef held = client.allocatePicture();
    held->frameInfo.frameIndex = 99;
    held->decodeStarted = true;
    session.currentPicture = held;
    session.sliceHeader = std::make_unique<H265SliceHeader>();
    session.sliceHeader->first_slice_segment_in_pic_flag = c.firstSlice;
    session.phase = c.phase;
    client.submitOk = false;  // stops the unit right after the held slice
    testing::LogCapture log;
    EXPECT_EQ(session.processAccessUnit(frameOf(units[1], 5)).value(), 11);
    EXPECT_EQ(log.contains("error h265 session: invalid slice phase " + std::to_string(int(c.phase))), c.refused)
        << log.text();
    EXPECT_EQ(client.slices - slicesBefore, c.refused ? 0 : 1);
    EXPECT_EQ(client.started - startedBefore, c.started);
    EXPECT_EQ(client.surfacesLeft, surfacesBefore - 1) << "no other picture was allocated";
    EXPECT_EQ(held->frameInfo.frameIndex, c.frameIndex);
  }
}

class H265RefPicSetTest : public ::testing::Test {
 protected:
  H265PictureRef store(int poc) {
    H265PictureRef p(new H265Picture());
    p->picOrderCntVal = poc;
    session_.dpb.push_back(p);
    return p;
  }
  // Pictures 8 and 6 in the current set before this one, 12 in the set after.
  struct ShortTermPictures {
    H265PictureRef before0, before1, after0;
  };
  ShortTermPictures storeCurrentShortTermSets() {
    ShortTermPictures pictures{store(8), store(6), store(12)};
    session_.NumPocStCurrBefore = 2;
    session_.PocStCurrBefore[0] = 8;
    session_.PocStCurrBefore[1] = 6;
    session_.NumPocStCurrAfter = 1;
    session_.PocStCurrAfter[0] = 12;
    return pictures;
  }
  // A P slice of a trailing picture that names `numPicTotalCurr` pictures,
  // its short-term set the header's own; order counts wrap at 256.
  void setUpTrailingPSlice(int numPicTotalCurr) {
    sps_.MaxPicOrderCntLsb = 256;
    sps_.num_short_term_ref_pic_sets = 0;
    header_.CurrRpsIdx = 0;
    header_.nal_unit_type = 1;
    header_.slice_type = H265SliceHeader::kSliceTypeP;
    header_.NumPicTotalCurr = numPicTotalCurr;
  }
  RecordingClient client_;
  H265Session session_{client_};
  H265Sps sps_;
  H265SliceHeader header_;
  H265Picture current_;
};

TEST_F(H265RefPicSetTest, DerivationRules) {
  sps_.MaxPicOrderCntLsb = 256;
  header_.CurrRpsIdx = 0;
  sps_.num_short_term_ref_pic_sets = 0;  // the header's own set
  const struct {
    const char* name;
    int nalType;
    uint32_t sliceType;
    int negatives;
    int numPicTotalCurr;
    bool ok;
    bool used = true;  // whether the pictures are the current one's references
    int currBefore = -1;  // >= 0: the sets' sizes when taken
    int foll = 0;
    int positives = 0;  // following pictures
  } cases[] = {
      // An IDR picture has no references whatever its header holds.
      {"IDR_W_RADL", 19, 2, 3, 0, true, true, 0},
      {"IDR_N_LP", 20, 2, 3, 0, true, true, 0},
      {"CRA with a current reference", 21, 2, 1, 1, false},
      {"CRA without current references", 21, 2, 1, 0, true},
      {"BLA_W_LP with a current reference", 16, 2, 1, 1, false},
      {"BLA_W_RADL with a current reference", 17, 2, 1, 1, false},
      {"BLA_N_LP with a current reference", 18, 2, 1, 1, false},
      {"BLA_N_LP without current references", 18, 2, 1, 0, true},
      {"I slice of a trailing picture without references", 1, 2, 0, 0, true},
      {"P without references", 1, 1, 0, 0, false},
      {"16 negative pictures", 1, 1, 16, 16, true},
      {"17 negative pictures", 1, 1, 17, 17, false},
      {"16 negative pictures for later ones", 1, 1, 16, 1, true, false, 0, 16},
      {"17 negative pictures for later ones", 1, 1, 17, 1, false, false},
      {"16 following pictures", 1, 1, 0, 16, true, true, 0, 0, 16},
      {"17 following pictures", 1, 1, 0, 17, false, true, -1, 0, 17},
      {"16 following pictures for later ones", 1, 1, 0, 1, true, false, 0, 16, 16},
      {"17 following pictures for later ones", 1, 1, 0, 1, false, false, -1, 0, 17},
  };
  for (const auto& c : cases) {
    header_.nal_unit_type = c.nalType;
    header_.slice_type = c.sliceType;
    header_.NumPicTotalCurr = c.numPicTotalCurr;
    header_.st_ref_pic_set.NumNegativePics = c.negatives;
    for (int i = 0; i < c.negatives; ++i) {
      header_.st_ref_pic_set.DeltaPocS0[i] = -(i + 1);
      header_.st_ref_pic_set.UsedByCurrPicS0[i] = c.used;
    }
    header_.st_ref_pic_set.NumPositivePics = c.positives;
    for (int i = 0; i < c.positives; ++i) {
      header_.st_ref_pic_set.DeltaPocS1[i] = i + 1;
      header_.st_ref_pic_set.UsedByCurrPicS1[i] = c.used;
    }
    current_.picOrderCntVal = 40;
    EXPECT_EQ(session_.deriveRefPicSet(sps_, header_, current_), c.ok) << c.name;
    if (c.currBefore >= 0) {
      EXPECT_EQ(session_.NumPocStCurrBefore, c.currBefore) << c.name;
      EXPECT_EQ(session_.NumPocStFoll, c.foll) << c.name;
      EXPECT_EQ(session_.NumPocStCurrAfter, c.used ? c.positives : 0) << c.name;
    }
  }
}

// Long-term pictures fill both sets of 16; the 32nd a slice may name cannot
// fit beside 31 and refuses the set.
TEST_F(H265RefPicSetTest, LongTermPicturesUpToBothSetsFull) {
  setUpTrailingPSlice(16);
  for (int i = 0; i < 32; ++i) {
    header_.PocLsbLt[i] = 100 + i;
    header_.UsedByCurrPicLt[i] = i % 2 == 0;
  }
  current_.picOrderCntVal = 200;
  header_.num_long_term_sps = 1;
  header_.num_long_term_pics = 30;
  ASSERT_TRUE(session_.deriveRefPicSet(sps_, header_, current_));
  EXPECT_EQ(session_.NumPocLtCurr, 16);
  ASSERT_EQ(session_.NumPocLtFoll, 15);
  EXPECT_EQ(session_.PocLtCurr[15], 130);
  EXPECT_EQ(session_.PocLtFoll[14], 129);
  header_.num_long_term_pics = 31;
  EXPECT_FALSE(session_.deriveRefPicSet(sps_, header_, current_));
}

// Either long-term set alone holds sixteen pictures; a seventeenth in the
// same set fails the slice, whichever set it is.
TEST_F(H265RefPicSetTest, EachLongTermSetAloneHoldsSixteenPictures) {
  for (bool used : {true, false}) {
    SCOPED_TRACE(used ? "current" : "following");
    for (int count : {16, 17}) {
      setUpTrailingPSlice(16);
      for (int i = 0; i < 32; ++i) {
        header_.PocLsbLt[i] = 100 + i;
        header_.UsedByCurrPicLt[i] = used;
      }
      current_.picOrderCntVal = 200;
      header_.num_long_term_sps = 0;
      header_.num_long_term_pics = count;
      const bool derived = session_.deriveRefPicSet(sps_, header_, current_);
      EXPECT_EQ(derived, count == 16) << count << " pictures";
      if (!derived) continue;
      EXPECT_EQ(used ? session_.NumPocLtCurr : session_.NumPocLtFoll, 16);
      EXPECT_EQ(used ? session_.NumPocLtFoll : session_.NumPocLtCurr, 0);
      EXPECT_EQ(used ? session_.PocLtCurr[15] : session_.PocLtFoll[15], 115);
    }
  }
}

// Each picture of the sets lands in the list its own flags name, at the
// order count its deltas (and MSB cycle, for long-term ones) give.
TEST_F(H265RefPicSetTest, EachPictureGoesToTheSetItsFlagsName) {
  setUpTrailingPSlice(4);
  H265ShortTermRps& rps = header_.st_ref_pic_set;
  rps.NumNegativePics = 2;
  rps.DeltaPocS0[0] = -1;
  rps.UsedByCurrPicS0[0] = 1;
  rps.DeltaPocS0[1] = -3;
  rps.UsedByCurrPicS0[1] = 0;
  rps.NumPositivePics = 2;
  rps.DeltaPocS1[0] = 2;
  rps.UsedByCurrPicS1[0] = 0;
  rps.DeltaPocS1[1] = 5;
  rps.UsedByCurrPicS1[1] = 1;
  header_.num_long_term_pics = 3;
  const int lsb[] = {10, 20, 30};
  const bool used[] = {true, false, true};
  const bool msb[] = {false, true, true};
  const int cycle[] = {0, 1, 0};
  for (int i = 0; i < 3; ++i) {
    header_.PocLsbLt[i] = lsb[i];
    header_.UsedByCurrPicLt[i] = used[i];
    header_.delta_poc_msb_present_flag[i] = msb[i];
    header_.DeltaPocMsbCycleLt[i] = cycle[i];
  }
  current_.picOrderCntVal = 300;  // lsb 44
  ASSERT_TRUE(session_.deriveRefPicSet(sps_, header_, current_));
  const auto pocs = [](const int32_t* values, int count) { return std::vector<int32_t>(values, values + count); };
  EXPECT_EQ(pocs(session_.PocStCurrBefore, session_.NumPocStCurrBefore), std::vector<int32_t>{299});
  EXPECT_EQ(pocs(session_.PocStCurrAfter, session_.NumPocStCurrAfter), std::vector<int32_t>{305});
  EXPECT_EQ(pocs(session_.PocStFoll, session_.NumPocStFoll), (std::vector<int32_t>{297, 302}));
  // 20 + 300 - 256 - 44 and 30 + 300 - 44.
  EXPECT_EQ(pocs(session_.PocLtCurr, session_.NumPocLtCurr), (std::vector<int32_t>{10, 286}));
  EXPECT_EQ(pocs(session_.PocLtFoll, session_.NumPocLtFoll), std::vector<int32_t>{20});
  EXPECT_FALSE(session_.CurrDeltaPocMsbPresentFlag[0]);
  EXPECT_TRUE(session_.CurrDeltaPocMsbPresentFlag[1]);
  EXPECT_TRUE(session_.FollDeltaPocMsbPresentFlag[0]);

  // Applied, each stored picture takes the marking of its set; those kept
  // only for later pictures stay in use too, and a picture no set names is
  // left unused. 10 matches on its low bits, 286 and 20 on the whole count.
  const std::map<int, int32_t> markings = {
      {299, H265Picture::kStCurrBefore}, {305, H265Picture::kStCurrAfter}, {297, H265Picture::kStFoll},
      {302, H265Picture::kStFoll},       {10, H265Picture::kLtCurr},        {286, H265Picture::kLtCurr},
      {20, H265Picture::kLtFoll},        {298, H265Picture::kUnused}};
  std::map<int, H265PictureRef> stored;
  for (const auto& [poc, marking] : markings) stored[poc] = store(poc);
  testing::LogCapture log;
  ASSERT_TRUE(session_.applyRefPicSet(sps_, header_));
  EXPECT_EQ(log.text(), "");
  for (const auto& [poc, marking] : markings) EXPECT_EQ(stored[poc]->referenceMarking, marking) << poc;
}

// A long-term picture without an MSB cycle matches on the low bits of its
// order count, one with a cycle on the whole count; each set by its own flag.
TEST_F(H265RefPicSetTest, LongTermPicturesMatchByTheirOwnMsbFlag) {
  sps_.MaxPicOrderCntLsb = 256;
  auto current = store(266);
  auto following = store(522);
  session_.NumPocLtCurr = 1;
  session_.PocLtCurr[0] = 10;
  session_.CurrDeltaPocMsbPresentFlag[0] = false;
  session_.NumPocLtFoll = 1;
  session_.PocLtFoll[0] = 522;
  session_.FollDeltaPocMsbPresentFlag[0] = true;
  header_.slice_type = H265SliceHeader::kSliceTypeP;
  header_.NumPicTotalCurr = 1;
  testing::LogCapture log;
  ASSERT_TRUE(session_.applyRefPicSet(sps_, header_));
  EXPECT_EQ(log.text(), "");
  EXPECT_EQ(current->referenceMarking, H265Picture::kLtCurr);
  EXPECT_EQ(following->referenceMarking, H265Picture::kLtFoll);
  ASSERT_EQ(session_.RefPicList0.size(), 1u);
  EXPECT_EQ(session_.RefPicList0[0].get(), current.get());

  // With the flags the other way round neither matches: 10 is no whole
  // count, 522 no low bits.
  session_.CurrDeltaPocMsbPresentFlag[0] = true;
  session_.FollDeltaPocMsbPresentFlag[0] = false;
  log.clear();
  ASSERT_TRUE(session_.applyRefPicSet(sps_, header_));
  EXPECT_EQ(current->referenceMarking, H265Picture::kUnused);
  EXPECT_EQ(following->referenceMarking, H265Picture::kUnused);
  EXPECT_EQ(log.text(), "error Missing  LongTerm ref pic num: \nerror Missing  LongTerm ref pic num: \n");

  // An SPS without an lsb range takes the session's: 10 matches 266 again.
  sps_.MaxPicOrderCntLsb = 0;
  session_.maxPicOrderCntLsb = 256;
  session_.CurrDeltaPocMsbPresentFlag[0] = false;
  ASSERT_TRUE(session_.applyRefPicSet(sps_, header_));
  EXPECT_EQ(current->referenceMarking, H265Picture::kLtCurr);
}

// A B slice: list 0 runs before, after, long-term; list 1 after, before,
// long-term; each temporary list as long as the larger of its active count and
// NumPicTotalCurr, repeating the sets; entries pick from it up to its end.
TEST_F(H265RefPicSetTest, BSliceListsAndTheirEntries) {
  sps_.MaxPicOrderCntLsb = 256;
  const auto [b0, b1, a0] = storeCurrentShortTermSets();
  auto lt = store(2);
  session_.NumPocLtCurr = 1;
  session_.PocLtCurr[0] = 2;
  session_.CurrDeltaPocMsbPresentFlag[0] = true;
  header_.slice_type = H265SliceHeader::kSliceTypeB;
  header_.num_ref_idx_l0_active_minus1 = 4;
  header_.num_ref_idx_l1_active_minus1 = 1;
  header_.NumPicTotalCurr = 4;
  const auto list = [](const H265PictureList& pictures) {
    std::vector<H265Picture*> out;
    for (const H265PictureRef& p : pictures) out.push_back(p.get());
    return out;
  };
  ASSERT_TRUE(session_.applyRefPicSet(sps_, header_));
  EXPECT_EQ(list(session_.RefPicList0), (std::vector<H265Picture*>{b0.get(), b1.get(), a0.get(), lt.get(), b0.get()}));
  EXPECT_EQ(list(session_.RefPicList1), (std::vector<H265Picture*>{a0.get(), b0.get()}));
  EXPECT_EQ(lt->referenceMarking, H265Picture::kLtCurr);

  // List 1's temporary list holds NumPicTotalCurr (4) entries: the last is 3.
  header_.ref_pic_list_modification_flag_l1 = true;
  header_.list_entry_l1[0] = 3;
  header_.list_entry_l1[1] = 2;
  ASSERT_TRUE(session_.applyRefPicSet(sps_, header_));
  EXPECT_EQ(list(session_.RefPicList1), (std::vector<H265Picture*>{lt.get(), b1.get()}));
  header_.list_entry_l1[1] = 4;
  EXPECT_FALSE(session_.applyRefPicSet(sps_, header_));

  // A P slice builds list 0 only.
  header_.ref_pic_list_modification_flag_l1 = false;
  header_.slice_type = H265SliceHeader::kSliceTypeP;
  ASSERT_TRUE(session_.applyRefPicSet(sps_, header_));
  EXPECT_EQ(session_.RefPicList0.size(), 5u);
  EXPECT_TRUE(session_.RefPicList1.empty());

  // With no current picture in any set there is nothing to predict from.
  session_.NumPocStCurrBefore = session_.NumPocStCurrAfter = session_.NumPocLtCurr = 0;
  EXPECT_FALSE(session_.applyRefPicSet(sps_, header_));
}

// Sixteen current pictures fill a temporary list; an entry may name the last.
TEST_F(H265RefPicSetTest, TemporaryListsHoldSixteenPictures) {
  sps_.MaxPicOrderCntLsb = 256;
  std::vector<H265PictureRef> pictures;
  for (int i = 0; i < 16; ++i) {
    pictures.push_back(store(100 - i));
    session_.PocStCurrBefore[i] = 100 - i;
  }
  session_.NumPocStCurrBefore = 16;
  header_.slice_type = H265SliceHeader::kSliceTypeP;
  header_.num_ref_idx_l0_active_minus1 = 14;
  header_.NumPicTotalCurr = 16;
  header_.ref_pic_list_modification_flag_l0 = true;
  for (int i = 0; i <= 14; ++i) header_.list_entry_l0[i] = 15 - i;
  ASSERT_TRUE(session_.applyRefPicSet(sps_, header_));
  ASSERT_EQ(session_.RefPicList0.size(), 15u);
  EXPECT_EQ(session_.RefPicList0[0].get(), pictures[15].get());
  EXPECT_EQ(session_.RefPicList0[14].get(), pictures[1].get());
}

// A long-term picture's MSB cycle may take its order count down to INT32_MIN
// and no further.
TEST_F(H265RefPicSetTest, LongTermOrderCountsStayWithin32Bits) {
  setUpTrailingPSlice(1);
  header_.num_long_term_pics = 1;
  header_.PocLsbLt[0] = 0;
  header_.UsedByCurrPicLt[0] = true;
  header_.delta_poc_msb_present_flag[0] = true;
  current_.picOrderCntVal = 0;
  header_.DeltaPocMsbCycleLt[0] = 1 << 23;  // 2^23 cycles of 256
  ASSERT_TRUE(session_.deriveRefPicSet(sps_, header_, current_));
  EXPECT_EQ(session_.PocLtCurr[0], INT32_MIN);
  header_.PocLsbLt[0] = 255;  // INT32_MIN + 255
  ASSERT_TRUE(session_.deriveRefPicSet(sps_, header_, current_));
  EXPECT_EQ(session_.PocLtCurr[0], INT32_MIN + 255);
  header_.PocLsbLt[0] = 0;
  header_.DeltaPocMsbCycleLt[0] = (1 << 23) + 1;
  EXPECT_FALSE(session_.deriveRefPicSet(sps_, header_, current_));

  // Without a known lsb range (neither the SPS's nor the session's) no MSB
  // cycle places a picture, and no set is applied.
  sps_.MaxPicOrderCntLsb = 0;
  session_.maxPicOrderCntLsb = 0;
  header_.DeltaPocMsbCycleLt[0] = 0;
  EXPECT_FALSE(session_.deriveRefPicSet(sps_, header_, current_));
  EXPECT_FALSE(session_.applyRefPicSet(sps_, header_));
  header_.slice_type = H265SliceHeader::kSliceTypeI;
  EXPECT_FALSE(session_.applyRefPicSet(sps_, header_)) << "an I slice too";
}

TEST_F(H265RefPicSetTest, ListsFromTheSetsAndMissingPictures) {
  sps_.MaxPicOrderCntLsb = 256;
  const auto [b0, b1, a0] = storeCurrentShortTermSets();
  header_.slice_type = H265SliceHeader::kSliceTypeP;
  header_.num_ref_idx_l0_active_minus1 = 4;
  header_.NumPicTotalCurr = 3;
  ASSERT_TRUE(session_.applyRefPicSet(sps_, header_));
  const std::vector<H265Picture*> expected{b0.get(), b1.get(), a0.get(), b0.get(), b1.get()};
  ASSERT_EQ(session_.RefPicList0.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(session_.RefPicList0[i].get(), expected[i]);
  EXPECT_EQ(b0->referenceMarking, H265Picture::kStCurrBefore);
  EXPECT_EQ(a0->referenceMarking, H265Picture::kStCurrAfter);

  // An entry index equal to the temporary list's size fails the picture.
  header_.ref_pic_list_modification_flag_l0 = true;
  header_.list_entry_l0[0] = 5;
  EXPECT_FALSE(session_.applyRefPicSet(sps_, header_));

  // A missing picture leaves an empty position and a log line.
  testing::LogCapture log;
  header_.ref_pic_list_modification_flag_l0 = false;
  session_.PocStCurrBefore[1] = 4;
  ASSERT_TRUE(session_.applyRefPicSet(sps_, header_));
  EXPECT_EQ(log.text(), "error Missing  ShortTerm ref pic num: \n");
  EXPECT_FALSE(session_.RefPicList0[1]);

  // One picture named twice (short and long term) fails.
  session_.NumPocLtCurr = 1;
  session_.PocLtCurr[0] = 12;
  session_.CurrDeltaPocMsbPresentFlag[0] = true;
  EXPECT_FALSE(session_.applyRefPicSet(sps_, header_));
}

TEST(H265OutputFormatTest, CropAndColour) {
  H265Sps sps;
  sps.pic_width_in_luma_samples = 1920;
  sps.pic_height_in_luma_samples = 1088;
  sps.SubWidthC = sps.SubHeightC = 2;
  sps.chroma_format_idc = 1;
  sps.conf_win_bottom_offset = 4;
  sps.vui.colour_description_present_flag = true;
  sps.vui.matrix_coeffs = 0;
  H265OutputFormat format = outputFormatFromH265Sps(sps, std::nullopt);
  EXPECT_EQ(format.cropRect, (VisibleRect{0, 0, 1920, 1080}));
  EXPECT_EQ(format.colorSpace.matrix, 6) << "identity is replaced below 4:4:4";
  EXPECT_EQ(format.colorSpace.range, VideoColorSpace::Range::kLimited);
  sps.chroma_format_idc = 3;
  EXPECT_EQ(outputFormatFromH265Sps(sps, std::nullopt).colorSpace.matrix, 0);

  // The VUI's description and range, each field from its own.
  sps.vui.colour_primaries = 9;
  sps.vui.transfer_characteristics = 16;
  sps.vui.matrix_coeffs = 10;
  sps.vui.video_full_range_flag = true;
  format = outputFormatFromH265Sps(sps, std::nullopt);
  EXPECT_EQ(format.colorSpace.primaries, 9);
  EXPECT_EQ(format.colorSpace.transfer, 16);
  EXPECT_EQ(format.colorSpace.matrix, 10);
  EXPECT_EQ(format.colorSpace.range, VideoColorSpace::Range::kFull);
}

// Each edge of the crop adds its own conformance and display offsets, in
// chroma units of its own direction (4:2:2: two luma columns, one row).
TEST(H265OutputFormatTest, EachCropEdgeFromItsOwnOffsets) {
  H265Sps sps;
  sps.pic_width_in_luma_samples = 1920;
  sps.pic_height_in_luma_samples = 1088;
  sps.chroma_format_idc = 2;
  sps.SubWidthC = 2;
  sps.SubHeightC = 1;
  sps.conf_win_left_offset = 1;
  sps.conf_win_right_offset = 2;
  sps.conf_win_top_offset = 3;
  sps.conf_win_bottom_offset = 4;
  sps.vui.def_disp_win_left_offset = 10;
  sps.vui.def_disp_win_right_offset = 20;
  sps.vui.def_disp_win_top_offset = 30;
  sps.vui.def_disp_win_bottom_offset = 40;
  EXPECT_EQ(outputFormatFromH265Sps(sps, std::nullopt).cropRect, (VisibleRect{22, 33, 1876, 1044}));
}

// Without a colour description the caller's colour space holds, else BT.709
// (primaries 6, transfer 4 as sent); an identity matrix below 4:4:4 becomes
// limited BT.709 with transfer 1.
TEST(H265OutputFormatTest, ColourWithoutADescription) {
  H265Sps sps;
  sps.chroma_format_idc = 1;
  VideoColorSpace fallback;
  fallback.primaries = 1;
  fallback.transfer = 13;
  fallback.matrix = 5;
  fallback.range = VideoColorSpace::Range::kFull;
  EXPECT_EQ(outputFormatFromH265Sps(sps, fallback).colorSpace, fallback);

  const VideoColorSpace standard = outputFormatFromH265Sps(sps, std::nullopt).colorSpace;
  EXPECT_EQ(standard.primaries, 6);
  EXPECT_EQ(standard.transfer, 4);
  EXPECT_EQ(standard.matrix, 6);
  EXPECT_EQ(standard.range, VideoColorSpace::Range::kLimited);

  fallback.matrix = 0;
  const VideoColorSpace replaced = outputFormatFromH265Sps(sps, fallback).colorSpace;
  EXPECT_EQ(replaced.primaries, 6);
  EXPECT_EQ(replaced.transfer, 1);
  EXPECT_EQ(replaced.matrix, 6);
  EXPECT_EQ(replaced.range, VideoColorSpace::Range::kLimited);
  sps.chroma_format_idc = 3;
  EXPECT_EQ(outputFormatFromH265Sps(sps, fallback).colorSpace, fallback);
}

}  // namespace
}  // namespace orvo::streamer

namespace orvo::streamer {
namespace {

int firstNalType(const std::vector<uint8_t>& unit) {
  H265Parser parser;
  parser.setStream(unit.data(), int64_t(unit.size()));
  H265NalUnit nalu;
  while (parser.nextNalUnit(&nalu) == H265ParseResult::Ok) {
    if (nalu.nalUnitType <= 21) return nalu.nalUnitType;
  }
  return -1;
}

// Starting at a CRA picture (as after joining a stream mid-way), its RASL
// pictures are decoded but never output; everything from the CRA on is.
TEST(H265SessionTest, RaslPicturesOfAStartingCraAreNotOutput) {
  const auto units = testing::splitAccessUnits(testing::readSampleStream("h265_open_gop.h265"), testing::Codec::kH265);
  size_t cra = 0;
  while (cra < units.size() && firstNalType(units[cra]) != H265NalUnit::CRA_NUT) ++cra;
  ASSERT_LT(cra, units.size());
  // RASL pictures of that CRA: up to the next IRAP picture, whose own RASL
  // pictures are output (it is not the first picture any more).
  int rasl = 0;
  for (size_t i = cra + 1; i < units.size(); ++i) {
    const int type = firstNalType(units[i]);
    if (type >= H265NalUnit::BLA_W_LP) break;
    rasl += (type == H265NalUnit::RASL_N || type == H265NalUnit::RASL_R) ? 1 : 0;
  }
  ASSERT_GT(rasl, 0) << "the sample must hold RASL pictures";

  RecordingClient client;
  H265Session session(client);
  for (size_t i = cra; i < units.size(); ++i) {
    ASSERT_EQ(session.processAccessUnit(frameOf(units[i], int(i))).value(), 0) << "unit " << i;
  }
  ASSERT_TRUE(session.flush());
  EXPECT_EQ(client.started, int(units.size() - cra));
  EXPECT_EQ(client.outputs.size(), units.size() - cra - size_t(rasl));
  for (size_t i = 1; i < client.outputs.size(); ++i) {
    if (client.outputs[i].type != 'I') {
      EXPECT_GT(client.outputs[i].poc, client.outputs[i - 1].poc);
    }
  }

  // Decoded from the start, the same CRA is mid-stream: its RASL pictures
  // are output like any other.
  RecordingClient whole;
  H265Session full(whole);
  for (size_t i = 0; i < units.size(); ++i) {
    ASSERT_EQ(full.processAccessUnit(frameOf(units[i], int(i))).value(), 0);
  }
  ASSERT_TRUE(full.flush());
  EXPECT_EQ(whole.outputs.size(), units.size());
}

// The unit with every slice of its CRA picture relabelled as `type`; a
// broken-link picture has the same slice header syntax.
std::vector<uint8_t> withCraRelabelled(std::vector<uint8_t> unit, int type) {
  for (size_t i = 0; i + 3 < unit.size(); ++i) {
    if (unit[i] != 0 || unit[i + 1] != 0 || unit[i + 2] != 1) continue;
    uint8_t& header = unit[i + 3];
    if (((header >> 1) & 0x3f) == H265NalUnit::CRA_NUT) header = uint8_t((header & 0x81) | (type << 1));
  }
  return unit;
}

// A broken-link picture starts afresh wherever it stands: even mid-stream,
// the RASL pictures after it are decoded but never output.
TEST(H265SessionTest, RaslPicturesOfABrokenLinkAreNotOutputEvenMidStream) {
  auto units = testing::splitAccessUnits(testing::readSampleStream("h265_open_gop.h265"), testing::Codec::kH265);
  size_t cra = 0;
  while (cra < units.size() && firstNalType(units[cra]) != H265NalUnit::CRA_NUT) ++cra;
  ASSERT_LT(cra, units.size());
  ASSERT_GT(cra, 0u) << "the CRA picture must be mid-stream";
  int rasl = 0;
  for (size_t i = cra + 1; i < units.size(); ++i) {
    const int type = firstNalType(units[i]);
    if (type >= H265NalUnit::BLA_W_LP) break;
    rasl += (type == H265NalUnit::RASL_N || type == H265NalUnit::RASL_R) ? 1 : 0;
  }
  ASSERT_GT(rasl, 0);
  units[cra] = withCraRelabelled(units[cra], H265NalUnit::BLA_W_LP);
  ASSERT_EQ(firstNalType(units[cra]), H265NalUnit::BLA_W_LP);

  RecordingClient client;
  H265Session session(client);
  for (size_t i = 0; i < units.size(); ++i) {
    ASSERT_EQ(session.processAccessUnit(frameOf(units[i], int(i))).value(), 0) << "unit " << i;
  }
  ASSERT_TRUE(session.flush());
  EXPECT_EQ(client.started, int(units.size()));
  EXPECT_EQ(client.outputs.size(), units.size() - size_t(rasl));
}

// Two pictures in one unit: the second one's first slice ends the first.
TEST(H265SessionTest, AFirstSliceEndsThePictureBeforeIt) {
  const auto units = testing::splitAccessUnits(testing::readSampleStream("h265_main.h265"), testing::Codec::kH265);
  ASSERT_GT(units.size(), 2u);
  RecordingClient client;
  H265Session session(client);
  ASSERT_EQ(session.processAccessUnit(frameOf(units[0], 0)).value(), 0);
  ASSERT_EQ(session.processAccessUnit(frameOf(testing::concat({units[1], units[2]}), 1)).value(), 0);
  EXPECT_EQ(client.started, 3);
  EXPECT_EQ(client.ended, 3);
  ASSERT_TRUE(session.flush());
  std::vector<int> pocs;
  for (const auto& output : client.outputs) pocs.push_back(output.poc);
  EXPECT_EQ(pocs, (std::vector<int>{0, 1, 2}));
}

}  // namespace
}  // namespace orvo::streamer

namespace orvo::streamer {
namespace {

// A decoder whose DPB holds a single picture.
class TinyDpbClient : public RecordingClient {
 public:
  int configureFromSps(H265Session& session, const H265Sps& sps) override {
    RecordingClient::configureFromSps(session, sps);
    session.dpbCapacity = 1;
    return 0;
  }
};

// A DPB as full as it may be, whose waiting pictures the ordinary bumping
// would keep, outputs them by force before it gives up on room.
TEST(H265SessionTest, AFullDpbForciblyOutputsItsWaitingPictures) {
  const auto units =
      testing::splitAccessUnits(testing::readSampleStream("h265_main_bframes.h265"), testing::Codec::kH265);
  TinyDpbClient client;
  H265Session session(client);
  testing::LogCapture log;
  ASSERT_EQ(session.processAccessUnit(frameOf(units[0], 0)).value(), 0);
  ASSERT_TRUE(client.outputs.empty()) << "the sample's IDR picture waits for reordering";
  EXPECT_EQ(session.processAccessUnit(frameOf(units[1], 1)).value(), 11);
  ASSERT_EQ(client.outputs.size(), 1u);
  EXPECT_EQ(client.outputs[0].poc, 0);
  EXPECT_TRUE(log.contains("info h265 session: forcibly outputting pictures to make room in DPB"));
}

TEST(H265SessionTest, ADpbFullOfReferencesCannotMakeRoom) {
  const auto units = testing::splitAccessUnits(testing::readSampleStream("h265_main.h265"), testing::Codec::kH265);
  TinyDpbClient client;
  H265Session session(client);
  testing::LogCapture log;
  ASSERT_EQ(session.processAccessUnit(frameOf(units[0], 0)).value(), 0);
  // The P picture references the IDR picture, which therefore stays.
  EXPECT_EQ(session.processAccessUnit(frameOf(units[1], 1)).value(), 11);
  EXPECT_TRUE(log.contains("error h265 session: could not free DPB space for current picture"));
  EXPECT_EQ(session.phase, H265SessionPhase::kFailed);
  EXPECT_EQ(client.outputs.size(), 1u) << "the IDR picture was output at the end of its unit";
}

}  // namespace
}  // namespace orvo::streamer

namespace orvo::streamer {
namespace {

// The IDR slice NAL unit of an access unit (start code included), without the
// parameter sets in front of it.
std::vector<uint8_t> idrSliceOf(const std::vector<uint8_t>& unit) {
  for (size_t i = 0; i + 3 < unit.size(); ++i) {
    if (unit[i] != 0 || unit[i + 1] != 0 || unit[i + 2] != 1) continue;
    const int type = (unit[i + 3] >> 1) & 0x3f;
    if (type != H265NalUnit::IDR_W_RADL && type != H265NalUnit::IDR_N_LP) continue;
    size_t end = i + 3;
    while (end + 2 < unit.size() && !(unit[end] == 0 && unit[end + 1] == 0 && unit[end + 2] == 1)) {
      ++end;
    }
    if (end + 2 >= unit.size()) end = unit.size();
    return {unit.begin() + std::ptrdiff_t(i), unit.begin() + std::ptrdiff_t(end)};
  }
  return {};
}

// An IDR picture in mid-stream outputs the waiting pictures before it empties
// the DPB, or drops them with no_output_of_prior_pics_flag; after an
// end-of-sequence NAL unit it leaves them to the ordinary bumping.
TEST(H265SessionTest, MidStreamIdrDrainsOrDropsWaitingPictures) {
  const auto units =
      testing::splitAccessUnits(testing::readSampleStream("h265_main_bframes.h265"), testing::Codec::kH265);
  ASSERT_GE(units.size(), 3u);
  const std::vector<uint8_t> idr = idrSliceOf(units[0]);
  ASSERT_FALSE(idr.empty());
  // Byte 5 after the start code holds first_slice_segment_in_pic_flag and then
  // no_output_of_prior_pics_flag.
  ASSERT_EQ(idr[5] & 0x40, 0) << "the sample's IDR outputs prior pictures";
  std::vector<uint8_t> idrNoOutput = idr;
  idrNoOutput[5] |= 0x40;
  const std::vector<uint8_t> endOfSequence = {0, 0, 1, 0x48, 0x01};

  // The pictures still waiting for output after the first three units.
  std::vector<int> waiting;
  size_t outputBefore = 0;
  {
    RecordingClient client;
    H265Session session(client);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(session.processAccessUnit(frameOf(units[i], i)).value(), 0);
    outputBefore = client.outputs.size();
    ASSERT_TRUE(session.flush());
    for (size_t i = outputBefore; i < client.outputs.size(); ++i) waiting.push_back(client.outputs[i].poc);
  }
  ASSERT_FALSE(waiting.empty()) << "the sample must reorder";
  ASSERT_GT(waiting.front(), 0);

  std::vector<int> drainThenIdr = waiting;
  drainThenIdr.push_back(0);
  std::vector<int> idrThenBumped = {0};
  idrThenBumped.insert(idrThenBumped.end(), waiting.begin(), waiting.end());
  const struct {
    const char* name;
    std::vector<uint8_t> unit;
    std::vector<int> pocsAfter;
  } cases[] = {
      {"drain", idr, drainThenIdr},
      {"no output of prior pictures", idrNoOutput, {0}},
      {"after end of sequence", testing::concat({endOfSequence, idr}), idrThenBumped},
  };
  for (const auto& c : cases) {
    RecordingClient client;
    H265Session session(client);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(session.processAccessUnit(frameOf(units[i], i)).value(), 0);
    ASSERT_EQ(client.outputs.size(), outputBefore) << c.name;
    ASSERT_EQ(session.processAccessUnit(frameOf(c.unit, 3)).value(), 0) << c.name;
    ASSERT_TRUE(session.flush()) << c.name;
    std::vector<int> pocs;
    for (size_t i = outputBefore; i < client.outputs.size(); ++i) pocs.push_back(client.outputs[i].poc);
    EXPECT_EQ(pocs, c.pocsAfter) << c.name;
  }

  // A refused output ends the drain at that picture; the rest are dropped
  // with the DPB.
  ASSERT_GE(waiting.size(), 2u);
  RecordingClient client;
  H265Session session(client);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(session.processAccessUnit(frameOf(units[i], i)).value(), 0);
  client.outputOk = false;
  testing::LogCapture log;
  session.processAccessUnit(frameOf(idr, 3));
  std::vector<int> pocs;
  for (size_t i = outputBefore; i < client.outputs.size(); ++i) pocs.push_back(client.outputs[i].poc);
  EXPECT_EQ(pocs, std::vector<int>{waiting.front()});
  EXPECT_EQ(log.text(), "warning h265 session: failed to drain prior pictures at IRAP\n");
}

}  // namespace
}  // namespace orvo::streamer
