// Edge cases of H265Parser on crafted NAL units. Real-stream agreement with
// ffmpeg is in h265_conformance_test.cpp.

#include "decoder/video/h265_parser.h"

#include <functional>

#include <gtest/gtest.h>

#include "decoder/video/testing/bit_writer.h"

namespace orvo::streamer {
namespace {

using testing::BitWriter;
using testing::LogCapture;

constexpr char kRange[] = "error Error in stream: invalid value, expected  to be in range   \n";
constexpr char kInconsistent[] = "error Error in stream: invalid value, expected false\n";

BitWriter nalHeader(int type, int layer = 0, int temporalIdPlus1 = 1) {
  BitWriter w;
  w.u(1, 0).u(6, type).u(6, layer).u(3, temporalIdPlus1);
  return w;
}

struct SpsFields {
  int id = 0;
  int profileSpace = 0;
  int profileIdc = 1;
  bool progressive = true;
  bool interlaced = false;
  int level = 93;
  int width = 1280;
  int height = 720;
  int decPicBufferingMinus1 = 4;
  bool ext3d = false;
  bool extScc = false;
  int numShortTermSets = 1;
  int numLongTermPics = -1;  // no long-term pictures in the SPS
  bool temporalMvp = true;
};

std::vector<uint8_t> sps(const SpsFields& s) {
  BitWriter w = nalHeader(33);
  w.u(4, 0).u(3, 0).u(1, 1);
  w.u(2, s.profileSpace).u(1, 0).u(5, s.profileIdc).u(16, 0x6000).u(16, 0);
  w.flag(s.progressive).flag(s.interlaced).flag(false).flag(true).u(7, 0).u(1, 0);
  w.u(16, 0).u(16, 0).u(4, 0).u(8, s.level);
  w.ue(s.id).ue(1).ue(s.width).ue(s.height).flag(false).ue(0).ue(0).ue(4);
  w.flag(true).ue(s.decPicBufferingMinus1).ue(0).ue(0);
  w.ue(0).ue(3).ue(0).ue(3).ue(2).ue(2);  // 8x8 min CB, 64x64 CTB, 4..32 TB
  w.flag(false).flag(true).flag(true).flag(false);
  w.ue(s.numShortTermSets);
  for (int i = 0; i < s.numShortTermSets; ++i) {
    if (i > 0) w.flag(false);
    w.ue(1).ue(0).ue(i).flag(true);  // one negative picture at -(i+1)
  }
  w.flag(s.numLongTermPics >= 0);
  if (s.numLongTermPics >= 0) w.ue(s.numLongTermPics);
  for (int i = 0; i < s.numLongTermPics; ++i) w.u(8, i).flag(true);
  w.flag(s.temporalMvp).flag(true).flag(false);  // TMVP, strong intra, no VUI
  const bool extension = s.ext3d || s.extScc;
  w.flag(extension);
  if (extension) w.flag(false).flag(false).flag(s.ext3d).flag(s.extScc).u(4, 0);
  return w.trailing().annexB();
}

struct PpsFields {
  int id = 0;
  int spsId = 0;
  bool dependentSlices = false;
  bool outputFlagPresent = false;
  int extraSliceHeaderBits = 0;
  bool cabacInitPresent = false;
  bool tiles = false;
  int tileColumnsMinus1 = 0;
  int tileRowsMinus1 = 0;
  bool entropySync = false;
  int refIdxL0Minus1 = 0;
  int refIdxL1Minus1 = 0;
  int initQpMinus26 = 0;
  bool transformSkip = false;
  int cuQpDeltaDepth = -1;  // -1: no QP deltas
  int cbQpOffset = 0;
  int crQpOffset = 0;
  bool sliceChromaQpOffsets = false;
  bool weightedPred = false;
  bool weightedBipred = false;
  bool deblockingControl = false;  // with override enabled and these offsets
  int betaOffsetDiv2 = 0;
  int tcOffsetDiv2 = 0;
  bool listsModification = false;
  int parallelMergeLevelMinus2 = 0;
  bool sliceHeaderExtension = false;
  std::function<void(BitWriter&)> rangeExtension;  // written when set
};

std::vector<uint8_t> pps(const PpsFields& p) {
  BitWriter w = nalHeader(34);
  w.ue(p.id).ue(p.spsId).flag(p.dependentSlices).flag(p.outputFlagPresent).u(3, p.extraSliceHeaderBits);
  w.flag(false).flag(p.cabacInitPresent);
  w.ue(p.refIdxL0Minus1).ue(p.refIdxL1Minus1).se(p.initQpMinus26).flag(false).flag(p.transformSkip);
  w.flag(p.cuQpDeltaDepth >= 0);
  if (p.cuQpDeltaDepth >= 0) w.ue(p.cuQpDeltaDepth);
  w.se(p.cbQpOffset).se(p.crQpOffset);
  w.flag(p.sliceChromaQpOffsets).flag(p.weightedPred).flag(p.weightedBipred).flag(false);
  w.flag(p.tiles).flag(p.entropySync);
  if (p.tiles) w.ue(p.tileColumnsMinus1).ue(p.tileRowsMinus1).flag(true).flag(true);
  w.flag(true).flag(p.deblockingControl);
  if (p.deblockingControl) w.flag(true).flag(false).se(p.betaOffsetDiv2).se(p.tcOffsetDiv2);
  w.flag(false).flag(p.listsModification).ue(p.parallelMergeLevelMinus2).flag(p.sliceHeaderExtension);
  w.flag(bool(p.rangeExtension));
  if (p.rangeExtension) {
    w.flag(true).flag(false).flag(false).flag(false).u(4, 0);
    p.rangeExtension(w);
  }
  return w.trailing().annexB();
}

class H265ParserTest : public ::testing::Test {
 protected:
  // Runs the matching parse for every NAL unit; returns the last result.
  H265ParseResult feed(const std::vector<uint8_t>& stream) {
    stream_ = stream;
    parser_->setStream(stream_.data(), int64_t(stream_.size()));
    H265ParseResult last = H265ParseResult::EndOfStream;
    H265NalUnit nalu;
    H265ParseResult r;
    while ((r = parser_->nextNalUnit(&nalu)) != H265ParseResult::EndOfStream) {
      if (r != H265ParseResult::Ok) {
        last = r;
        continue;
      }
      int id = 0;
      switch (nalu.nalUnitType) {
        case 32:
          last = parser_->parseVps(&id);
          break;
        case 33:
          last = parser_->parseSps(&id);
          break;
        case 34:
          last = parser_->parsePps(&id);
          break;
        case 39:
        case 40:
          sei_.clear();
          last = parser_->parseSei(&sei_);
          break;
        default:
          if (nalu.nalUnitType <= 21) {
            auto header = std::make_unique<H265SliceHeader>();
            last = parser_->parseSliceHeader(nalu, header.get(), previous_.get());
            slice_ = std::move(header);
          } else {
            last = H265ParseResult::Ok;
          }
      }
    }
    return last;
  }

  std::unique_ptr<H265Parser> parser_ = std::make_unique<H265Parser>();
  std::vector<uint8_t> stream_;
  std::unique_ptr<H265SliceHeader> slice_;
  std::unique_ptr<H265SliceHeader> previous_;
  std::vector<H265SeiMessage> sei_;
  LogCapture bitstreamLog_{0};
  LogCapture generalLog_{1};
};

TEST_F(H265ParserTest, NalUnitHeaders) {
  const struct {
    const char* name;
    std::vector<uint8_t> stream;
    std::vector<int> types;  // nalUnitType of each Ok; -1 for InvalidStream
    const char* log;
  } cases[] = {
      {"no start code", {0x40, 0x01, 0x0c}, {}, ""},
      {"start code at the end", {0x00, 0x00, 0x01}, {}, "error End of stream\n"},
      {"forbidden bit",
       {0x00, 0x00, 0x01, 0x80, 0x01, 0x00, 0x00, 0x01, 0x46, 0x01, 0x10},
       {-1, 35},
       "error Error in stream: invalid value, expected data == 0\n"},
      {"one-byte unit",
       {0x00, 0x00, 0x01, 0x46},
       {-1},
       "error Error in stream: unexpected EOS while trying to read &nalu->nuh_layer_id\n"},
      {"temporal id plus1 of 0",
       {0x00, 0x00, 0x01, 0x46, 0x00},
       {-1},
       "error Error in stream: invalid value, expected nalu->nuh_temporal_id_plus1 != 0\n"},
      {"empty unit ends the access unit", {0x00, 0x00, 0x01, 0x00, 0x00, 0x01, 0x46, 0x01}, {}, ""},
  };
  for (const auto& c : cases) {
    bitstreamLog_.clear();
    parser_->setStream(c.stream.data(), int64_t(c.stream.size()));
    std::vector<int> types;
    H265NalUnit nalu;
    H265ParseResult r;
    while ((r = parser_->nextNalUnit(&nalu)) != H265ParseResult::EndOfStream) {
      types.push_back(r == H265ParseResult::Ok ? nalu.nalUnitType : -1);
    }
    EXPECT_EQ(types, c.types) << c.name;
    EXPECT_EQ(bitstreamLog_.text(), c.log) << c.name;
  }
}

TEST_F(H265ParserTest, ExpGolombAndEscapes) {
  BitWriter w = nalHeader(38);
  w.u(31, 0).u(1, 1).u(31, 0);       // 2147483647
  w.ue(6).se(-2);                    // 6, -2
  w.u(7, 0);                         // byte alignment
  w.u(16, 0).u(8, 0x01).u(8, 0xff);  // 00 00 01 gets escaped to 00 00 03 01
  std::vector<uint8_t> stream = w.trailing().annexB();
  parser_->setStream(stream.data(), int64_t(stream.size()));
  H265NalUnit nalu;
  ASSERT_EQ(parser_->nextNalUnit(&nalu), H265ParseResult::Ok);
  int value = 0;
  ASSERT_TRUE(parser_->readUe(&value));
  EXPECT_EQ(value, 2147483647);
  ASSERT_TRUE(parser_->readUe(&value));
  EXPECT_EQ(value, 6);
  ASSERT_TRUE(parser_->readSe(&value));
  EXPECT_EQ(value, -2);
  ASSERT_TRUE(parser_->byteAlign());
  const H265NaluParser::Mark mark = parser_->mark();
  ASSERT_TRUE(parser_->readBits(24, &value));
  EXPECT_EQ(value, 1);
  EXPECT_EQ(parser_->bitsConsumedSince(mark), 24);

  BitWriter bad = nalHeader(38);
  bad.u(31, 0).u(1, 1).u(30, 0).u(1, 1).u(8, 0xff);
  stream = bad.annexB();
  parser_->setStream(stream.data(), int64_t(stream.size()));
  ASSERT_EQ(parser_->nextNalUnit(&nalu), H265ParseResult::Ok);
  EXPECT_FALSE(parser_->readUe(&value));
  EXPECT_EQ(bitstreamLog_.text(), "error Error in stream: invalid value while trying to read \n");
}

TEST_F(H265ParserTest, SpsChecks) {
  const struct {
    const char* name;
    std::function<void(SpsFields&)> change;
    H265ParseResult result;
    const char* bitstreamLog;
    const char* generalLog;
  } cases[] = {
      {"accepted", [](SpsFields&) {}, H265ParseResult::Ok, "", ""},
      {"interlaced",
       [](SpsFields& s) {
         s.progressive = false;
         s.interlaced = true;
       },
       H265ParseResult::UnsupportedStream, "", "error Interlaced streams not supported\n"},
      {"progressive and interlaced", [](SpsFields& s) { s.interlaced = true; }, H265ParseResult::Ok, "", ""},
      {"profile space 1", [](SpsFields& s) { s.profileSpace = 1; }, H265ParseResult::InvalidStream, kInconsistent, ""},
      {"profile 12", [](SpsFields& s) { s.profileIdc = 12; }, H265ParseResult::InvalidStream, kRange, ""},
      {"3D and SCC", [](SpsFields& s) { s.ext3d = s.extScc = true; }, H265ParseResult::InvalidStream, "",
       "error HEVC 3D extension not supported\n"},
      {"SCC", [](SpsFields& s) { s.extScc = true; }, H265ParseResult::InvalidStream, "",
       "error HEVC SCC extension not supported\n"},
      {"dpb as large as MaxDpbSize", [](SpsFields& s) { s.decPicBufferingMinus1 = 6; }, H265ParseResult::InvalidStream,
       kRange, ""},
      {"width off the coding block grid", [](SpsFields& s) { s.width = 1284; }, H265ParseResult::InvalidStream,
       kInconsistent, ""},
      // Both ends of each count that sizes a table of the SPS, and of its id.
      {"no short-term sets", [](SpsFields& s) { s.numShortTermSets = 0; }, H265ParseResult::Ok, "", ""},
      {"64 short-term sets", [](SpsFields& s) { s.numShortTermSets = 64; }, H265ParseResult::Ok, "", ""},
      {"65 short-term sets", [](SpsFields& s) { s.numShortTermSets = 65; }, H265ParseResult::InvalidStream, kRange,
       ""},
      {"no long-term pictures", [](SpsFields& s) { s.numLongTermPics = 0; }, H265ParseResult::Ok, "", ""},
      {"32 long-term pictures", [](SpsFields& s) { s.numLongTermPics = 32; }, H265ParseResult::Ok, "", ""},
      {"33 long-term pictures", [](SpsFields& s) { s.numLongTermPics = 33; }, H265ParseResult::InvalidStream, kRange,
       ""},
      {"id 15", [](SpsFields& s) { s.id = 15; }, H265ParseResult::Ok, "", ""},
      {"id 16", [](SpsFields& s) { s.id = 16; }, H265ParseResult::InvalidStream, kRange, ""},
  };
  for (const auto& c : cases) {
    bitstreamLog_.clear();
    generalLog_.clear();
    SpsFields fields;
    c.change(fields);
    EXPECT_EQ(feed(sps(fields)), c.result) << c.name;
    EXPECT_EQ(bitstreamLog_.text(), c.bitstreamLog) << c.name;
    EXPECT_EQ(generalLog_.text(), c.generalLog) << c.name;
  }
}

TEST_F(H265ParserTest, MaxDpbSizeFollowsLevelAndPictureSize) {
  const struct {
    int profile, level, width, height, maxDpbSize;
  } cases[] = {
      {1, 93, 1280, 720, 6},   {1, 120, 1920, 1080, 6}, {1, 150, 1920, 1080, 16},
      {6, 123, 1920, 1080, 7}, {1, 93, 640, 360, 16},
  };
  for (const auto& c : cases) {
    SpsFields fields{
        .profileIdc = c.profile, .level = c.level, .width = c.width, .height = c.height, .decPicBufferingMinus1 = 2};
    ASSERT_EQ(feed(sps(fields)), H265ParseResult::Ok) << bitstreamLog_.text() << c.width << "x" << c.height;
    EXPECT_EQ(parser_->findSps(0)->MaxDpbSize, c.maxDpbSize) << c.width << "x" << c.height;
  }
}

TEST_F(H265ParserTest, FailedSpsKeepsTheEarlierOne) {
  ASSERT_EQ(feed(sps({})), H265ParseResult::Ok);
  EXPECT_EQ(feed(sps({.width = 1284})), H265ParseResult::InvalidStream);
  EXPECT_EQ(parser_->findSps(0)->pic_width_in_luma_samples, 1280);
  ASSERT_EQ(feed(sps({.width = 640})), H265ParseResult::Ok);
  EXPECT_EQ(parser_->findSps(0)->pic_width_in_luma_samples, 640);
  // Scaling lists disabled still leaves the defaults in place.
  EXPECT_EQ(parser_->findSps(0)->scaling_lists.list8x8[3][63], 91);
}

TEST_F(H265ParserTest, PpsNeedsItsSps) {
  EXPECT_EQ(feed(pps({.spsId = 2})), H265ParseResult::MissingParamSet);
  EXPECT_EQ(generalLog_.text(), "error Requested a nonexistent SPS id 2\n");
  ASSERT_EQ(feed(sps({.id = 2})), H265ParseResult::Ok);
  EXPECT_EQ(feed(pps({.spsId = 2})), H265ParseResult::Ok);
  EXPECT_EQ(feed(pps({.id = 63, .spsId = 2})), H265ParseResult::Ok);
  EXPECT_NE(parser_->findPps(63), nullptr);
  bitstreamLog_.clear();
  EXPECT_EQ(feed(pps({.id = 64, .spsId = 2})), H265ParseResult::InvalidStream);
  EXPECT_EQ(bitstreamLog_.text(), kRange);
  // SPS ids run to 15.
  ASSERT_EQ(feed(sps({.id = 15})), H265ParseResult::Ok);
  EXPECT_EQ(feed(pps({.spsId = 15})), H265ParseResult::Ok);
  bitstreamLog_.clear();
  EXPECT_EQ(feed(sps({.id = 16})), H265ParseResult::InvalidStream);
  EXPECT_EQ(bitstreamLog_.text(), kRange);
}

// The range extension of a PPS: the largest transform-skip block (written when
// transformSkipMinus2 >= 0), the chroma QP offset list (when depth >= 0) with
// every entry the same, and the SAO offset scales.
std::function<void(BitWriter&)> rangeExtension(int transformSkipMinus2, int depth, int lenMinus1, int cb, int cr,
                                               int saoLuma = 0, int saoChroma = 0) {
  return [=](BitWriter& w) {
    if (transformSkipMinus2 >= 0) w.ue(transformSkipMinus2);
    w.flag(false).flag(depth >= 0);
    if (depth >= 0) {
      w.ue(depth).ue(lenMinus1);
      for (int i = 0; i <= lenMinus1; ++i) w.se(cb).se(cr);
    }
    w.ue(saoLuma).ue(saoChroma);
  };
}

// Each range of an 8-bit PPS at its last value taken and its first refused
// (the SPS has coding blocks of 8 to 64: QP delta depths 0..3).
TEST_F(H265ParserTest, PpsRanges) {
  ASSERT_EQ(feed(sps({})), H265ParseResult::Ok);
  const struct {
    const char* name;
    PpsFields fields;
    H265ParseResult result;
  } cases[] = {
      {"PPS id 63", {.id = 63}, H265ParseResult::Ok},
      {"PPS id 64", {.id = 64}, H265ParseResult::InvalidStream},
      {"SPS id 16", {.spsId = 16}, H265ParseResult::InvalidStream},
      {"15 reference indices", {.refIdxL0Minus1 = 14, .refIdxL1Minus1 = 14}, H265ParseResult::Ok},
      {"16 in list 0", {.refIdxL0Minus1 = 15}, H265ParseResult::InvalidStream},
      {"16 in list 1", {.refIdxL1Minus1 = 15}, H265ParseResult::InvalidStream},
      {"initial QP 0", {.initQpMinus26 = -26}, H265ParseResult::Ok},
      {"initial QP -1", {.initQpMinus26 = -27}, H265ParseResult::InvalidStream},
      {"initial QP 51", {.initQpMinus26 = 25}, H265ParseResult::Ok},
      {"initial QP 52", {.initQpMinus26 = 26}, H265ParseResult::InvalidStream},
      {"QP delta depth 3", {.cuQpDeltaDepth = 3}, H265ParseResult::Ok},
      {"QP delta depth 4", {.cuQpDeltaDepth = 4}, H265ParseResult::InvalidStream},
      {"chroma offsets -12 and 12", {.cbQpOffset = -12, .crQpOffset = 12}, H265ParseResult::Ok},
      {"Cb offset 13", {.cbQpOffset = 13}, H265ParseResult::InvalidStream},
      {"Cb offset -13", {.cbQpOffset = -13}, H265ParseResult::InvalidStream},
      {"Cr offset 13", {.crQpOffset = 13}, H265ParseResult::InvalidStream},
      {"Cr offset -13", {.crQpOffset = -13}, H265ParseResult::InvalidStream},
      {"deblocking offsets -6 and 6", {.deblockingControl = true, .betaOffsetDiv2 = -6, .tcOffsetDiv2 = 6},
       H265ParseResult::Ok},
      {"deblocking offsets 6 and -6", {.deblockingControl = true, .betaOffsetDiv2 = 6, .tcOffsetDiv2 = -6},
       H265ParseResult::Ok},
      {"beta offset 7", {.deblockingControl = true, .betaOffsetDiv2 = 7}, H265ParseResult::InvalidStream},
      {"beta offset -7", {.deblockingControl = true, .betaOffsetDiv2 = -7}, H265ParseResult::InvalidStream},
      {"tc offset 7", {.deblockingControl = true, .tcOffsetDiv2 = 7}, H265ParseResult::InvalidStream},
      {"tc offset -7", {.deblockingControl = true, .tcOffsetDiv2 = -7}, H265ParseResult::InvalidStream},
      // 64x64 coding tree blocks: merge levels up to 2^6.
      {"parallel merge level 6", {.parallelMergeLevelMinus2 = 4}, H265ParseResult::Ok},
      {"parallel merge level 7", {.parallelMergeLevelMinus2 = 5}, H265ParseResult::InvalidStream},
      {"range extension at its ends", {.transformSkip = true, .rangeExtension = rangeExtension(3, 3, 5, -12, 12)},
       H265ParseResult::Ok},
      {"range extension, other ends", {.rangeExtension = rangeExtension(-1, 0, 0, 12, -12)}, H265ParseResult::Ok},
      {"transform skip blocks of 2^6", {.transformSkip = true, .rangeExtension = rangeExtension(4, -1, 0, 0, 0)},
       H265ParseResult::InvalidStream},
      {"chroma QP offset depth 4", {.rangeExtension = rangeExtension(-1, 4, 0, 0, 0)}, H265ParseResult::InvalidStream},
      {"7 chroma QP offsets", {.rangeExtension = rangeExtension(-1, 0, 6, 0, 0)}, H265ParseResult::InvalidStream},
      {"listed Cb offset 13", {.rangeExtension = rangeExtension(-1, 0, 0, 13, 0)}, H265ParseResult::InvalidStream},
      {"listed Cb offset -13", {.rangeExtension = rangeExtension(-1, 0, 0, -13, 0)}, H265ParseResult::InvalidStream},
      {"listed Cr offset 13", {.rangeExtension = rangeExtension(-1, 0, 0, 0, 13)}, H265ParseResult::InvalidStream},
      {"listed Cr offset -13", {.rangeExtension = rangeExtension(-1, 0, 0, 0, -13)}, H265ParseResult::InvalidStream},
      {"luma SAO offset scale 1 at 8 bits", {.rangeExtension = rangeExtension(-1, -1, 0, 0, 0, 1)},
       H265ParseResult::InvalidStream},
      {"chroma SAO offset scale 1 at 8 bits", {.rangeExtension = rangeExtension(-1, -1, 0, 0, 0, 0, 1)},
       H265ParseResult::InvalidStream},
  };
  for (const auto& c : cases) {
    bitstreamLog_.clear();
    EXPECT_EQ(feed(pps(c.fields)), c.result) << c.name;
    EXPECT_EQ(bitstreamLog_.text(), c.result == H265ParseResult::Ok ? "" : kRange) << c.name;
  }
}

TEST_F(H265ParserTest, TileLimits) {
  ASSERT_EQ(feed(sps({.width = 4096, .height = 2304})), H265ParseResult::Ok);  // 64x36 CTBs
  const struct {
    int columnsMinus1, rowsMinus1;
    H265ParseResult result;
  } cases[] = {
      {18, 1, H265ParseResult::Ok},           {19, 1, H265ParseResult::InvalidStream},
      {1, 20, H265ParseResult::Ok},           {1, 21, H265ParseResult::InvalidStream},
      {0, 0, H265ParseResult::InvalidStream},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(feed(pps({.tiles = true, .tileColumnsMinus1 = c.columnsMinus1, .tileRowsMinus1 = c.rowsMinus1})),
              c.result)
        << c.columnsMinus1 << "x" << c.rowsMinus1;
  }
}

class H265SliceTest : public H265ParserTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(feed(testing::concat({sps({.numShortTermSets = 1}), pps({.dependentSlices = true})})),
              H265ParseResult::Ok);
    bitstreamLog_.clear();
    generalLog_.clear();
  }
  // A slice with sample adaptive offset flags, qp delta and alignment.
  static std::vector<uint8_t> slice(int type, int layer, int sliceType, int pocLsb = 3, bool first = true,
                                    bool dependent = false) {
    BitWriter w = nalHeader(type, layer);
    w.flag(first);
    if (type >= 16 && type <= 23) w.flag(false);
    w.ue(0);
    if (!first) w.flag(dependent).u(8, 1);  // 20x12 CTBs: 8 address bits
    if (!dependent) {
      w.ue(sliceType);
      if (type != 19 && type != 20) {
        w.u(8, pocLsb).flag(true);  // the SPS's only short-term set
        w.flag(true);               // slice_temporal_mvp_enabled_flag
      }
      w.flag(true).flag(true);  // SAO
      if (sliceType != 2) w.flag(false).ue(0);
      w.se(0);
    }
    w.u(1, 1);
    while (w.bitCount() % 8) w.u(1, 0);
    w.u(8, 0xaa);  // slice data
    return w.annexB();
  }
};

TEST_F(H265SliceTest, SliceHeaderRules) {
  const struct {
    const char* name;
    std::vector<uint8_t> stream;
    H265ParseResult result;
    const char* bitstreamLog;
    const char* generalLog;
  } cases[] = {
      {"IDR I slice", slice(19, 0, 2), H265ParseResult::Ok, "", ""},
      {"P slice", slice(1, 0, 1), H265ParseResult::Ok, "", ""},
      {"IRAP P slice in layer 0", slice(21, 0, 1), H265ParseResult::InvalidStream, kInconsistent, ""},
      {"IRAP P slice in layer 1", slice(21, 1, 1), H265ParseResult::Ok, "", ""},
      {"dependent slice without a previous one", slice(1, 0, 1, 3, false, true), H265ParseResult::InvalidStream, "",
       "error Cannot parse dependent slice w/out prior slice data\n"},
  };
  for (const auto& c : cases) {
    bitstreamLog_.clear();
    generalLog_.clear();
    previous_.reset();
    EXPECT_EQ(feed(c.stream), c.result) << c.name;
    EXPECT_EQ(bitstreamLog_.text(), c.bitstreamLog) << c.name;
    EXPECT_EQ(generalLog_.text(), c.generalLog) << c.name;
  }

  ASSERT_EQ(feed(slice(19, 0, 2)), H265ParseResult::Ok);
  EXPECT_EQ(slice_->CurrRpsIdx, 1);
  EXPECT_EQ(slice_->st_ref_pic_set.NumDeltaPocs, 0);
  EXPECT_EQ(slice_->headerBytes, slice(19, 0, 2).size() - 4 - 1);

  ASSERT_EQ(feed(slice(1, 0, 1)), H265ParseResult::Ok);
  EXPECT_EQ(slice_->CurrRpsIdx, 0);
  EXPECT_EQ(slice_->NumPicTotalCurr, 1);
  previous_ = std::move(slice_);
  // A dependent segment borrows the fields of the previous one.
  ASSERT_EQ(feed(slice(1, 0, 0, 3, false, true)), H265ParseResult::Ok);
  EXPECT_EQ(slice_->slice_type, 1u);
  EXPECT_EQ(slice_->slice_pic_order_cnt_lsb, 3);
  // Segments of one picture must agree.
  EXPECT_EQ(feed(slice(1, 0, 1, 4, false)), H265ParseResult::InvalidStream);
  EXPECT_EQ(bitstreamLog_.text(), "error Error in stream, slice header fields must match for \n");
}

TEST_F(H265SliceTest, MissingPpsIsReported) {
  BitWriter w = nalHeader(1);
  w.flag(true).ue(7).u(8, 0xff);
  EXPECT_EQ(feed(w.annexB()), H265ParseResult::MissingParamSet);
  EXPECT_EQ(generalLog_.text(), "error Requested a nonexistent PPS id 7\n");
}

TEST_F(H265ParserTest, SeiMessages) {
  const auto sei = [](const std::function<void(BitWriter&)>& body) {
    BitWriter w = nalHeader(39);
    body(w);
    return w.trailing().annexB();
  };
  const auto mastering = [](int size) {
    return [size](BitWriter& w) {
      w.u(8, 137).u(8, size);
      for (int i = 0; i < 8; ++i) w.u(16, 100 * i);
      w.u(16, 0x0098).u(16, 0x9680).u(16, 0).u(16, 50);
    };
  };
  ASSERT_EQ(feed(sei(mastering(24))), H265ParseResult::Ok);
  ASSERT_EQ(sei_.size(), 1u);
  EXPECT_EQ(sei_[0].mastering_display_info.max_display_mastering_luminance, 10000000u);
  EXPECT_EQ(sei_[0].mastering_display_info.min_display_mastering_luminance, 50u);
  EXPECT_EQ(sei_[0].mastering_display_info.white_point_y, 700);

  EXPECT_EQ(feed(sei(mastering(23))), H265ParseResult::InvalidStream);
  EXPECT_EQ(bitstreamLog_.text(), kInconsistent);

  ASSERT_EQ(feed(sei([](BitWriter& w) { w.u(8, 5).u(8, 1).u(8, 0x55); })), H265ParseResult::Ok);
  EXPECT_TRUE(sei_.empty());
  EXPECT_EQ(generalLog_.text(), "error Unsupported SEI message\n");

  EXPECT_EQ(feed(sei([](BitWriter& w) {
              for (int i = 0; i < 65; ++i) w.u(8, 144).u(8, 4).u(16, 1000).u(16, 400);
            })),
            H265ParseResult::InvalidStream);
  EXPECT_EQ(sei_.size(), 65u);
}

}  // namespace
}  // namespace orvo::streamer
