// Edge cases of H265Parser on crafted NAL units. Real-stream agreement with
// ffmpeg is in h265_conformance_test.cpp.

#include "decoder/video/h265_parser.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <utility>

#include <gtest/gtest.h>

#include "decoder/video/h265_session.h"
#include "decoder/video/testing/bit_writer.h"
#include "decoder/video/testing/recording_h265_client.h"
#include "gpu/testing/log_capture.h"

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

// The profile, tier and level of a VPS or SPS with `subLayersMinus1` sub-layers;
// bit i of `subLayerProfiles` and `subLayerLevels` gives sub-layer i its own
// profile (88 bits) and level (8 bits).
void profileTierLevel(BitWriter& w, int profileSpace, int profileIdc, bool progressive, bool interlaced, int level,
                      int subLayersMinus1, int subLayerProfiles = 0, int subLayerLevels = 0, bool nonPacked = false) {
  w.u(2, profileSpace).u(1, 0).u(5, profileIdc).u(16, 0x6000).u(16, 0);
  w.flag(progressive).flag(interlaced).flag(nonPacked).flag(true).u(7, 0).u(1, 0);
  w.u(16, 0).u(16, 0).u(4, 0).u(8, level);
  for (int i = 0; i < subLayersMinus1; ++i) w.flag((subLayerProfiles >> i) & 1).flag((subLayerLevels >> i) & 1);
  if (subLayersMinus1 > 0) w.u(2 * (8 - subLayersMinus1), 0);
  for (int i = 0; i < subLayersMinus1; ++i) {
    if ((subLayerProfiles >> i) & 1) w.u(32, 0x80000001).u(32, 0x80000001).u(24, 0x800001);
    if ((subLayerLevels >> i) & 1) w.u(8, 0x81);
  }
}

// Ordering info of every sub-layer, each with the same values unless `last`
// gives the highest one its own.
void subLayerOrdering(BitWriter& w, int subLayersMinus1, int decPicBufferingMinus1, int reorder,
                      std::pair<int, int> last = {-1, -1}, int latencyIncreasePlus1 = 0, bool everySubLayer = true) {
  w.flag(everySubLayer);
  for (int i = everySubLayer ? 0 : subLayersMinus1; i <= subLayersMinus1; ++i) {
    const bool own = i == subLayersMinus1 && last.first >= 0;
    w.ue(own ? last.first : decPicBufferingMinus1).ue(own ? last.second : reorder).ue(latencyIncreasePlus1);
  }
}

struct SpsFields {
  int id = 0;
  int subLayersMinus1 = 0;
  int subLayerProfiles = 0;  // bit i: sub-layer i has its own profile
  int subLayerLevels = 0;    // bit i: sub-layer i has its own level
  int profileSpace = 0;
  int profileIdc = 1;
  bool progressive = true;
  bool interlaced = false;
  bool nonPacked = false;
  int level = 93;
  int chromaFormatIdc = 1;
  bool separateColourPlanes = false;
  int width = 1280;
  int height = 720;
  int confWinLeftRight = 0;  // each of left and right, in chroma samples
  int confWinTopBottom = 0;
  int bitDepthLumaMinus8 = 0;
  int bitDepthChromaMinus8 = 0;
  int log2MaxPocLsbMinus4 = 4;
  int decPicBufferingMinus1 = 4;
  int reorder = 0;
  std::pair<int, int> lastSubLayerOrdering = {-1, -1};
  int latencyIncreasePlus1 = 0;         // 0: no latency limit
  bool orderingOfEverySubLayer = true;  // false: the highest one's only
  int log2MinCbMinus3 = 0;              // 8x8 min CB, 64x64 CTB, 4..32 TB
  int log2DiffMaxMinCb = 3;
  int log2MinTbMinus2 = 0;
  int log2DiffMaxMinTb = 3;
  int hierarchyDepthInter = 2;
  int hierarchyDepthIntra = 2;
  bool pcm = false;
  int pcmBitDepthLumaMinus1 = 7;
  int pcmBitDepthChromaMinus1 = 7;
  int log2MinPcmMinus3 = 0;
  int log2DiffMaxMinPcm = 0;
  bool highPrecisionOffsets = false;  // in a range extension
  bool ext3d = false;
  bool extScc = false;
  int numShortTermSets = 1;
  int numLongTermPics = -1;    // no long-term pictures in the SPS
  int unusedLongTermPic = -1;  // the one SPS long-term picture (of lsb = its index) the current one does not use
  bool temporalMvp = true;
  std::function<void(BitWriter&)> scalingLists;   // written when set
  std::function<void(BitWriter&)> vui;            // written when set
  std::function<void(BitWriter&)> shortTermSets;  // when set: the count and the sets, in place of numShortTermSets
};

std::vector<uint8_t> sps(const SpsFields& s) {
  BitWriter w = nalHeader(33);
  w.u(4, 0).u(3, s.subLayersMinus1).u(1, 1);
  profileTierLevel(w, s.profileSpace, s.profileIdc, s.progressive, s.interlaced, s.level, s.subLayersMinus1,
                   s.subLayerProfiles, s.subLayerLevels, s.nonPacked);
  w.ue(s.id).ue(s.chromaFormatIdc);
  if (s.chromaFormatIdc == 3) w.flag(s.separateColourPlanes);
  w.ue(s.width).ue(s.height);
  const bool window = s.confWinLeftRight != 0 || s.confWinTopBottom != 0;
  w.flag(window);
  if (window) w.ue(s.confWinLeftRight).ue(s.confWinLeftRight).ue(s.confWinTopBottom).ue(s.confWinTopBottom);
  w.ue(s.bitDepthLumaMinus8).ue(s.bitDepthChromaMinus8).ue(s.log2MaxPocLsbMinus4);
  subLayerOrdering(w, s.subLayersMinus1, s.decPicBufferingMinus1, s.reorder, s.lastSubLayerOrdering,
                   s.latencyIncreasePlus1, s.orderingOfEverySubLayer);
  w.ue(s.log2MinCbMinus3).ue(s.log2DiffMaxMinCb).ue(s.log2MinTbMinus2).ue(s.log2DiffMaxMinTb);
  w.ue(s.hierarchyDepthInter).ue(s.hierarchyDepthIntra);
  w.flag(bool(s.scalingLists));
  if (s.scalingLists) {
    w.flag(true);
    s.scalingLists(w);
  }
  w.flag(true).flag(true).flag(s.pcm);
  if (s.pcm) {
    w.u(4, s.pcmBitDepthLumaMinus1).u(4, s.pcmBitDepthChromaMinus1).ue(s.log2MinPcmMinus3).ue(s.log2DiffMaxMinPcm);
    w.flag(false);
  }
  if (!s.shortTermSets) w.ue(s.numShortTermSets);
  if (s.shortTermSets) s.shortTermSets(w);
  for (int i = 0; !s.shortTermSets && i < s.numShortTermSets; ++i) {
    if (i > 0) w.flag(false);
    w.ue(1).ue(0).ue(i).flag(true);  // one negative picture at -(i+1)
  }
  w.flag(s.numLongTermPics >= 0);
  if (s.numLongTermPics >= 0) w.ue(s.numLongTermPics);
  for (int i = 0; i < s.numLongTermPics; ++i) w.u(s.log2MaxPocLsbMinus4 + 4, i).flag(i != s.unusedLongTermPic);
  w.flag(s.temporalMvp).flag(true).flag(bool(s.vui));  // TMVP, strong intra
  if (s.vui) s.vui(w);
  const bool extension = s.highPrecisionOffsets || s.ext3d || s.extScc;
  w.flag(extension);
  if (extension) w.flag(s.highPrecisionOffsets).flag(false).flag(s.ext3d).flag(s.extScc).u(4, 0);
  if (s.highPrecisionOffsets) w.u(6, 0).flag(true).u(2, 0);
  return w.trailing().annexB();
}

// Coding tree blocks of 8x8, with the transform sizes that allows, on a
// picture of `width` x `height` samples.
void tinyCtbs(SpsFields& s, int width, int height) {
  s.width = width;
  s.height = height;
  s.log2DiffMaxMinCb = 0;
  s.log2DiffMaxMinTb = 1;
  s.hierarchyDepthInter = s.hierarchyDepthIntra = 1;
}

// A VUI with only a sample aspect ratio (when aspectRatioIdc >= 0) and a
// default display window whose left and right offsets are `displayLeftRight`.
std::function<void(BitWriter&)> vuiOf(int aspectRatioIdc, int displayLeftRight = 0, int displayTopBottom = 0) {
  return [=](BitWriter& w) {
    w.flag(aspectRatioIdc >= 0);
    if (aspectRatioIdc >= 0) w.u(8, aspectRatioIdc);
    if (aspectRatioIdc == 255) w.u(16, 4).u(16, 3);
    w.flag(false).flag(false).flag(false).u(3, 0);
    const bool window = displayLeftRight != 0 || displayTopBottom != 0;
    w.flag(window);
    if (window) w.ue(displayLeftRight).ue(displayLeftRight).ue(displayTopBottom).ue(displayTopBottom);
    w.flag(false).flag(false);  // no timing, no restrictions
  };
}

struct PpsFields {
  int id = 0;
  int spsId = 0;
  bool dependentSlices = false;
  bool outputFlagPresent = false;
  int extraSliceHeaderBits = 0;
  bool signDataHiding = false;
  bool cabacInitPresent = false;
  bool tiles = false;
  int tileColumnsMinus1 = 0;
  int tileRowsMinus1 = 0;
  std::vector<int> columnWidthsMinus1;  // with rowHeightsMinus1: not uniform
  std::vector<int> rowHeightsMinus1;
  bool entropySync = false;
  int refIdxL0Minus1 = 0;
  int refIdxL1Minus1 = 0;
  int initQpMinus26 = 0;
  bool constrainedIntraPred = false;
  bool transformSkip = false;
  int cuQpDeltaDepth = -1;  // -1: no QP deltas
  int cbQpOffset = 0;
  int crQpOffset = 0;
  bool sliceChromaQpOffsets = false;
  bool weightedPred = false;
  bool weightedBipred = false;
  bool transquantBypass = false;
  bool loopFilterAcrossTiles = true;  // with tiles
  bool loopFilterAcrossSlices = true;
  bool deblockingControl = false;  // with these flags and offsets
  bool deblockingOverrideEnabled = true;
  bool deblockingDisabled = false;  // the offsets are left out when set
  int betaOffsetDiv2 = 0;
  int tcOffsetDiv2 = 0;
  std::function<void(BitWriter&)> scalingLists;  // written when set
  bool listsModification = false;
  int parallelMergeLevelMinus2 = 0;
  bool sliceHeaderExtension = false;
  std::function<void(BitWriter&)> rangeExtension;  // written when set
  bool ext3d = false;
  bool extScc = false;
};

std::vector<uint8_t> pps(const PpsFields& p) {
  BitWriter w = nalHeader(34);
  w.ue(p.id).ue(p.spsId).flag(p.dependentSlices).flag(p.outputFlagPresent).u(3, p.extraSliceHeaderBits);
  w.flag(p.signDataHiding).flag(p.cabacInitPresent);
  w.ue(p.refIdxL0Minus1).ue(p.refIdxL1Minus1).se(p.initQpMinus26).flag(p.constrainedIntraPred).flag(p.transformSkip);
  w.flag(p.cuQpDeltaDepth >= 0);
  if (p.cuQpDeltaDepth >= 0) w.ue(p.cuQpDeltaDepth);
  w.se(p.cbQpOffset).se(p.crQpOffset);
  w.flag(p.sliceChromaQpOffsets).flag(p.weightedPred).flag(p.weightedBipred).flag(p.transquantBypass);
  w.flag(p.tiles).flag(p.entropySync);
  if (p.tiles) {
    const bool uniform = p.columnWidthsMinus1.empty() && p.rowHeightsMinus1.empty();
    w.ue(p.tileColumnsMinus1).ue(p.tileRowsMinus1).flag(uniform);
    for (int width : p.columnWidthsMinus1) w.ue(width);
    for (int height : p.rowHeightsMinus1) w.ue(height);
    w.flag(p.loopFilterAcrossTiles);
  }
  w.flag(p.loopFilterAcrossSlices).flag(p.deblockingControl);
  if (p.deblockingControl) w.flag(p.deblockingOverrideEnabled).flag(p.deblockingDisabled);
  if (p.deblockingControl && !p.deblockingDisabled) w.se(p.betaOffsetDiv2).se(p.tcOffsetDiv2);
  w.flag(bool(p.scalingLists));
  if (p.scalingLists) p.scalingLists(w);
  w.flag(p.listsModification).ue(p.parallelMergeLevelMinus2).flag(p.sliceHeaderExtension);
  const bool extension = p.rangeExtension || p.ext3d || p.extScc;
  w.flag(extension);
  if (extension) w.flag(bool(p.rangeExtension)).flag(false).flag(p.ext3d).flag(p.extScc).u(4, 0);
  if (p.rangeExtension) p.rangeExtension(w);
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
          if (nalu.nalUnitType <= lastSliceNalType_) {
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

  struct PpsCase {
    const char* name;
    PpsFields fields;
    H265ParseResult result;
  };
  // Feeds each case's PPS after the SPS already fed: its result, and the
  // range message for each refusal.
  void expectPpsCases(const std::vector<PpsCase>& cases) {
    for (const auto& c : cases) {
      bitstreamLog_.clear();
      EXPECT_EQ(feed(pps(c.fields)), c.result) << c.name;
      EXPECT_EQ(bitstreamLog_.text(), c.result == H265ParseResult::Ok ? "" : kRange) << c.name;
    }
  }

  std::unique_ptr<H265Parser> parser_ = std::make_unique<H265Parser>();
  // The session parses types 0..21 as slice segments; a test of the parser
  // alone may hand it the reserved ones too.
  int lastSliceNalType_ = 21;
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

  // 32 leading zeros are more than any 32-bit code has.
  BitWriter tooLong = nalHeader(38);
  tooLong.u(16, 0).u(16, 0).u(1, 1).u(16, 0).u(16, 0).u(8, 0xff);
  stream = tooLong.annexB();
  parser_->setStream(stream.data(), int64_t(stream.size()));
  ASSERT_EQ(parser_->nextNalUnit(&nalu), H265ParseResult::Ok);
  value = 5;
  bitstreamLog_.clear();
  EXPECT_FALSE(parser_->readUe(&value));
  EXPECT_EQ(value, 5);
  EXPECT_EQ(bitstreamLog_.text(), "") << "refused at the 32nd zero, before reading on";
}

// A short-term set of the SPS: its pictures before and after the current
// one, as (POC delta, used by the current picture).
using RpsPictures = std::vector<std::pair<int, bool>>;

// Set `index` (after set 0 its inter prediction flag is 0) sent explicitly.
void explicitSet(BitWriter& w, int index, const RpsPictures& negatives, const RpsPictures& positives) {
  if (index > 0) w.flag(false);
  w.ue(int(negatives.size())).ue(int(positives.size()));
  int previous = 0;
  for (const auto& [delta, used] : negatives) {
    w.ue(previous - delta - 1).flag(used);
    previous = delta;
  }
  previous = 0;
  for (const auto& [delta, used] : positives) {
    w.ue(delta - previous - 1).flag(used);
    previous = delta;
  }
}

// Every reader fails at the end of the unit, and so does a code whose value
// bits the unit lacks.
TEST_F(H265ParserTest, EveryReaderFailsPastTheEndOfTheUnit) {
  const auto unitOf = [this](uint32_t secondByte) {
    BitWriter w = nalHeader(38);
    w.u(8, secondByte);
    stream_ = w.annexB();
    parser_->setStream(stream_.data(), int64_t(stream_.size()));
    H265NalUnit nalu;
    ASSERT_EQ(parser_->nextNalUnit(&nalu), H265ParseResult::Ok);
  };
  const struct {
    const char* name;
    std::function<bool(H265Parser&)> read;
  } readers[] = {
      {"readBits", [](H265Parser& p) { int v = 0; return p.readBits(1, &v); }},
      {"readFlag", [](H265Parser& p) { bool v = false; return p.readFlag(&v); }},
      {"readUe", [](H265Parser& p) { int v = 0; return p.readUe(&v); }},
      {"readSe", [](H265Parser& p) { int v = 0; return p.readSe(&v); }},
      {"skipBits", [](H265Parser& p) { return p.skipBits(1); }},
  };
  for (const auto& r : readers) {
    SCOPED_TRACE(r.name);
    unitOf(0xff);
    ASSERT_TRUE(parser_->skipBits(8));
    EXPECT_FALSE(r.read(*parser_));
  }
  // 0000 0001: seven leading zeros, then no room for the seven value bits.
  for (const auto& r : readers) {
    if (std::string(r.name) != "readUe" && std::string(r.name) != "readSe") continue;
    SCOPED_TRACE(r.name);
    unitOf(0x01);
    EXPECT_FALSE(r.read(*parser_));
  }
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
      {"neither progressive nor interlaced", [](SpsFields& s) { s.progressive = false; }, H265ParseResult::Ok, "",
       ""},
      {"profile space 1", [](SpsFields& s) { s.profileSpace = 1; }, H265ParseResult::InvalidStream, kInconsistent, ""},
      {"profile 11", [](SpsFields& s) { s.profileIdc = 11; }, H265ParseResult::Ok, "", ""},
      {"profile 12", [](SpsFields& s) { s.profileIdc = 12; }, H265ParseResult::InvalidStream, kRange, ""},
      {"3D and SCC", [](SpsFields& s) { s.ext3d = s.extScc = true; }, H265ParseResult::InvalidStream, "",
       "error HEVC 3D extension not supported\n"},
      {"SCC", [](SpsFields& s) { s.extScc = true; }, H265ParseResult::InvalidStream, "",
       "error HEVC SCC extension not supported\n"},
      {"dpb as large as MaxDpbSize", [](SpsFields& s) { s.decPicBufferingMinus1 = 6; }, H265ParseResult::InvalidStream,
       kRange, ""},
      {"width off the coding block grid", [](SpsFields& s) { s.width = 1284; }, H265ParseResult::InvalidStream,
       kInconsistent, ""},
      // Rows of 2^27 coding tree blocks: 15 of them fit a 32-bit count, 16 do not.
      {"15 rows of 2^27 CTBs", [](SpsFields& s) { tinyCtbs(s, 1 << 30, 15 * 8); }, H265ParseResult::Ok, "", ""},
      {"16 rows of 2^27 CTBs", [](SpsFields& s) { tinyCtbs(s, 1 << 30, 16 * 8); }, H265ParseResult::InvalidStream,
       kInconsistent, ""},
      // Both ends of each count that sizes a table of the SPS, and of its id.
      {"no short-term sets", [](SpsFields& s) { s.numShortTermSets = 0; }, H265ParseResult::Ok, "", ""},
      {"64 short-term sets", [](SpsFields& s) { s.numShortTermSets = 64; }, H265ParseResult::Ok, "", ""},
      {"65 short-term sets", [](SpsFields& s) { s.numShortTermSets = 65; }, H265ParseResult::InvalidStream, kRange, ""},
      {"no long-term pictures", [](SpsFields& s) { s.numLongTermPics = 0; }, H265ParseResult::Ok, "", ""},
      {"32 long-term pictures", [](SpsFields& s) { s.numLongTermPics = 32; }, H265ParseResult::Ok, "", ""},
      {"33 long-term pictures", [](SpsFields& s) { s.numLongTermPics = 33; }, H265ParseResult::InvalidStream, kRange,
       ""},
      // A short-term set fills the buffer of the highest sub-layer (5 + 1
      // here, 4 + 1 below it), before and after the current picture.
      {"a short-term set of 5 pictures",
       [](SpsFields& s) {
         s.subLayersMinus1 = 1;
         s.lastSubLayerOrdering = {5, 0};
         s.shortTermSets = [](BitWriter& w) {
           explicitSet(w.ue(1), 0, {{-1, true}, {-2, true}}, {{1, true}, {2, false}, {3, true}});
         };
       },
       H265ParseResult::Ok, "", ""},
      {"a short-term set of 6 pictures, 6 before",
       [](SpsFields& s) {
         s.subLayersMinus1 = 1;
         s.lastSubLayerOrdering = {5, 0};
         s.shortTermSets = [](BitWriter& w) {
           explicitSet(w.ue(1), 0, {{-1, true}, {-2, true}, {-3, true}, {-4, true}, {-5, true}, {-6, true}}, {});
         };
       },
       H265ParseResult::InvalidStream, kRange, ""},
      {"a short-term set of 6 pictures, 5 before",
       [](SpsFields& s) {
         s.subLayersMinus1 = 1;
         s.lastSubLayerOrdering = {5, 0};
         s.shortTermSets = [](BitWriter& w) {
           explicitSet(w.ue(1), 0, {{-1, true}, {-2, true}, {-3, true}, {-4, true}, {-5, true}}, {{1, true}});
         };
       },
       H265ParseResult::InvalidStream, kRange, ""},
      {"id 15", [](SpsFields& s) { s.id = 15; }, H265ParseResult::Ok, "", ""},
      {"id 16", [](SpsFields& s) { s.id = 16; }, H265ParseResult::InvalidStream, kRange, ""},
      // Both ends of every other range, and each rule between two fields.
      {"7 sub-layers", [](SpsFields& s) { s.subLayersMinus1 = 6; }, H265ParseResult::Ok, "", ""},
      {"8 sub-layers", [](SpsFields& s) { s.subLayersMinus1 = 7; }, H265ParseResult::InvalidStream, kRange, ""},
      {"a sub-layer with fewer buffers",
       [](SpsFields& s) {
         s.subLayersMinus1 = 1;
         s.lastSubLayerOrdering = {3, 0};
       },
       H265ParseResult::InvalidStream, kInconsistent, ""},
      {"a sub-layer with more buffers and reordering",
       [](SpsFields& s) {
         s.subLayersMinus1 = 1;
         s.lastSubLayerOrdering = {5, 1};
       },
       H265ParseResult::Ok, "", ""},
      {"a sub-layer with less reordering",
       [](SpsFields& s) {
         s.subLayersMinus1 = 1;
         s.reorder = 1;
         s.lastSubLayerOrdering = {4, 0};
       },
       H265ParseResult::InvalidStream, kInconsistent, ""},
      {"reordering all the buffers", [](SpsFields& s) { s.reorder = 4; }, H265ParseResult::Ok, "", ""},
      {"reordering more than the buffers", [](SpsFields& s) { s.reorder = 5; }, H265ParseResult::InvalidStream, kRange,
       ""},
      {"monochrome", [](SpsFields& s) { s.chromaFormatIdc = 0; }, H265ParseResult::Ok, "", ""},
      {"4:4:4", [](SpsFields& s) { s.chromaFormatIdc = 3; }, H265ParseResult::Ok, "", ""},
      {"chroma format 4", [](SpsFields& s) { s.chromaFormatIdc = 4; }, H265ParseResult::InvalidStream, kRange, ""},
      {"16-bit samples", [](SpsFields& s) { s.bitDepthLumaMinus8 = s.bitDepthChromaMinus8 = 8; }, H265ParseResult::Ok,
       "", ""},
      {"17-bit luma", [](SpsFields& s) { s.bitDepthLumaMinus8 = 9; }, H265ParseResult::InvalidStream, kRange, ""},
      {"17-bit chroma", [](SpsFields& s) { s.bitDepthChromaMinus8 = 9; }, H265ParseResult::InvalidStream, kRange, ""},
      {"16-bit POC lsb", [](SpsFields& s) { s.log2MaxPocLsbMinus4 = 12; }, H265ParseResult::Ok, "", ""},
      {"17-bit POC lsb", [](SpsFields& s) { s.log2MaxPocLsbMinus4 = 13; }, H265ParseResult::InvalidStream, kRange, ""},
      {"transform blocks from 8 in coding blocks from 16",
       [](SpsFields& s) {
         s.log2MinCbMinus3 = 1;
         s.log2DiffMaxMinCb = 2;
         s.log2MinTbMinus2 = 1;
         s.log2DiffMaxMinTb = 2;
       },
       H265ParseResult::Ok, "", ""},
      {"coding tree blocks of 2^30", [](SpsFields& s) { s.log2DiffMaxMinCb = 27; }, H265ParseResult::Ok, "", ""},
      {"coding tree blocks of 2^31", [](SpsFields& s) { s.log2DiffMaxMinCb = 28; }, H265ParseResult::InvalidStream,
       kInconsistent, ""},
      {"transform blocks larger than the coding blocks", [](SpsFields& s) { s.log2MinTbMinus2 = 1; },
       H265ParseResult::InvalidStream, kInconsistent, ""},
      {"transform blocks of 64", [](SpsFields& s) { s.log2DiffMaxMinTb = 4; }, H265ParseResult::InvalidStream,
       kInconsistent, ""},
      {"transform hierarchies 4 deep", [](SpsFields& s) { s.hierarchyDepthInter = s.hierarchyDepthIntra = 4; },
       H265ParseResult::Ok, "", ""},
      {"inter hierarchy 5 deep", [](SpsFields& s) { s.hierarchyDepthInter = 5; }, H265ParseResult::InvalidStream,
       kRange, ""},
      {"intra hierarchy 5 deep", [](SpsFields& s) { s.hierarchyDepthIntra = 5; }, H265ParseResult::InvalidStream,
       kRange, ""},
      {"PCM at its ends",
       [](SpsFields& s) {
         s.pcm = true;
         s.log2MinPcmMinus3 = 0;
         s.log2DiffMaxMinPcm = 2;
       },
       H265ParseResult::Ok, "", ""},
      {"PCM blocks of 32 only",
       [](SpsFields& s) {
         s.pcm = true;
         s.log2MinPcmMinus3 = 2;
       },
       H265ParseResult::Ok, "", ""},
      {"PCM blocks of 64",
       [](SpsFields& s) {
         s.pcm = true;
         s.log2MinPcmMinus3 = 3;
       },
       H265ParseResult::InvalidStream, kRange, ""},
      {"PCM blocks of 16 in coding tree blocks of 16",
       [](SpsFields& s) {
         s.log2DiffMaxMinCb = 1;
         s.log2DiffMaxMinTb = 2;
         s.pcm = true;
         s.log2MinPcmMinus3 = 1;
       },
       H265ParseResult::Ok, "", ""},
      {"PCM blocks of 32 in coding tree blocks of 16",
       [](SpsFields& s) {
         s.log2DiffMaxMinCb = 1;
         s.log2DiffMaxMinTb = 2;
         s.pcm = true;
         s.log2MinPcmMinus3 = 2;
       },
       H265ParseResult::InvalidStream, kRange, ""},
      {"PCM blocks from 8 to 64",
       [](SpsFields& s) {
         s.pcm = true;
         s.log2DiffMaxMinPcm = 3;
       },
       H265ParseResult::InvalidStream, kInconsistent, ""},
      {"9-bit PCM luma of 8-bit samples",
       [](SpsFields& s) {
         s.pcm = true;
         s.pcmBitDepthLumaMinus1 = 8;
       },
       H265ParseResult::InvalidStream, kInconsistent, ""},
      {"9-bit PCM chroma of 8-bit samples",
       [](SpsFields& s) {
         s.pcm = true;
         s.pcmBitDepthChromaMinus1 = 8;
       },
       H265ParseResult::InvalidStream, kInconsistent, ""},
      {"9-bit PCM luma of 9-bit samples",
       [](SpsFields& s) {
         s.pcm = true;
         s.bitDepthLumaMinus8 = 1;
         s.pcmBitDepthLumaMinus1 = 8;
       },
       H265ParseResult::Ok, "", ""},
      // 4:2:0 windows count in pairs of luma samples.
      {"conformance window one column wide", [](SpsFields& s) { s.confWinLeftRight = 319; }, H265ParseResult::Ok, "",
       ""},
      {"conformance window of no columns", [](SpsFields& s) { s.confWinLeftRight = 320; },
       H265ParseResult::InvalidStream, kInconsistent, ""},
      {"conformance window one row high", [](SpsFields& s) { s.confWinTopBottom = 179; }, H265ParseResult::Ok, "", ""},
      // 4:2:2 counts columns in pairs and rows one by one; 4:4:4 both one by one.
      {"4:2:2 window one column wide",
       [](SpsFields& s) {
         s.chromaFormatIdc = 2;
         s.confWinLeftRight = 319;
       },
       H265ParseResult::Ok, "", ""},
      {"4:2:2 window of no columns",
       [](SpsFields& s) {
         s.chromaFormatIdc = 2;
         s.confWinLeftRight = 320;
       },
       H265ParseResult::InvalidStream, kInconsistent, ""},
      {"4:2:2 window one row high",
       [](SpsFields& s) {
         s.chromaFormatIdc = 2;
         s.confWinTopBottom = 359;
       },
       H265ParseResult::Ok, "", ""},
      {"4:2:2 window of no rows",
       [](SpsFields& s) {
         s.chromaFormatIdc = 2;
         s.confWinTopBottom = 360;
       },
       H265ParseResult::InvalidStream, kInconsistent, ""},
      {"4:4:4 window one column wide",
       [](SpsFields& s) {
         s.chromaFormatIdc = 3;
         s.confWinLeftRight = 639;
       },
       H265ParseResult::Ok, "", ""},
      {"4:4:4 window of no columns",
       [](SpsFields& s) {
         s.chromaFormatIdc = 3;
         s.confWinLeftRight = 640;
       },
       H265ParseResult::InvalidStream, kInconsistent, ""},
      {"height off the coding block grid", [](SpsFields& s) { s.height = 724; }, H265ParseResult::InvalidStream,
       kInconsistent, ""},
      // Coding blocks from 32: PCM blocks from 32 too.
      {"PCM blocks of 16 in coding blocks of 32",
       [](SpsFields& s) {
         s.height = 704;
         s.log2MinCbMinus3 = 2;
         s.log2DiffMaxMinCb = 1;
         s.pcm = true;
         s.log2MinPcmMinus3 = 1;
       },
       H265ParseResult::InvalidStream, kRange, ""},
      {"PCM blocks of 32 in coding blocks of 32",
       [](SpsFields& s) {
         s.height = 704;
         s.log2MinCbMinus3 = 2;
         s.log2DiffMaxMinCb = 1;
         s.pcm = true;
         s.log2MinPcmMinus3 = 2;
       },
       H265ParseResult::Ok, "", ""},
      // Coding blocks of 64: PCM blocks still go up to 32, and only 32.
      {"PCM blocks of 32 in coding blocks of 64",
       [](SpsFields& s) {
         s.height = 704;
         s.log2MinCbMinus3 = 3;
         s.log2DiffMaxMinCb = 0;
         s.pcm = true;
         s.log2MinPcmMinus3 = 2;
       },
       H265ParseResult::Ok, "", ""},
      {"PCM blocks of 16 in coding blocks of 64",
       [](SpsFields& s) {
         s.height = 704;
         s.log2MinCbMinus3 = 3;
         s.log2DiffMaxMinCb = 0;
         s.pcm = true;
         s.log2MinPcmMinus3 = 1;
       },
       H265ParseResult::InvalidStream, kRange, ""},
      {"no columns", [](SpsFields& s) { s.width = 0; }, H265ParseResult::InvalidStream, kInconsistent, ""},
      {"no rows", [](SpsFields& s) { s.height = 0; }, H265ParseResult::InvalidStream, kInconsistent, ""},
      {"conformance window of no rows", [](SpsFields& s) { s.confWinTopBottom = 180; }, H265ParseResult::InvalidStream,
       kInconsistent, ""},
      {"sample aspect ratio 16", [](SpsFields& s) { s.vui = vuiOf(16); }, H265ParseResult::Ok, "", ""},
      {"sample aspect ratio 17", [](SpsFields& s) { s.vui = vuiOf(17); }, H265ParseResult::InvalidStream, kRange, ""},
      {"explicit sample aspect ratio", [](SpsFields& s) { s.vui = vuiOf(255); }, H265ParseResult::Ok, "", ""},
      {"display and conformance windows one column wide",
       [](SpsFields& s) {
         s.confWinLeftRight = 100;
         s.vui = vuiOf(-1, 219);
       },
       H265ParseResult::Ok, "", ""},
      {"display and conformance windows of no columns",
       [](SpsFields& s) {
         s.confWinLeftRight = 100;
         s.vui = vuiOf(-1, 220);
       },
       H265ParseResult::InvalidStream, kInconsistent, ""},
      {"display and conformance windows one row high",
       [](SpsFields& s) {
         s.confWinTopBottom = 100;
         s.vui = vuiOf(-1, 0, 79);
       },
       H265ParseResult::Ok, "", ""},
      {"display and conformance windows of no rows",
       [](SpsFields& s) {
         s.confWinTopBottom = 100;
         s.vui = vuiOf(-1, 0, 80);
       },
       H265ParseResult::InvalidStream, kInconsistent, ""},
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

// The non-packed and frame-only constraints land each in its own field.
TEST_F(H265ParserTest, SourceConstraintFlags) {
  for (const bool nonPacked : {false, true}) {
    SpsFields fields;
    fields.nonPacked = nonPacked;
    ASSERT_EQ(feed(sps(fields)), H265ParseResult::Ok) << nonPacked;
    const H265Sps* parsed = parser_->findSps(0);
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(parsed->profile_tier_level.general_non_packed_constraint_flag, nonPacked);
    EXPECT_TRUE(parsed->profile_tier_level.general_frame_only_constraint_flag) << nonPacked;
    EXPECT_TRUE(parsed->profile_tier_level.general_progressive_source_flag) << nonPacked;
  }
}

struct VpsFields {
  int id = 3;
  bool baseLayerInternal = true;
  int subLayersMinus1 = 0;
  int decPicBufferingMinus1 = 4;
  int reorder = 0;
  std::pair<int, int> lastSubLayerOrdering = {-1, -1};
  int numLayerSetsMinus1 = 0;
  int numHrd = -1;  // -1: no timing information
  int layerSetIdx = 0;
  int cpbCountMinus1 = 0;
  bool nalHrd = false;  // the HRDs carry NAL HRD parameters of every coded picture buffer
  // >= 0: an extension with a second layer whose two scalability dimensions
  // split the layer id, the first this long.
  int splitDimensionLenMinus1 = -1;
  bool orderingOfEverySubLayer = true;  // false: the highest one's only, with a latency limit of 3
  bool secondLayer = true;              // false: the extension's VPS has one layer
  int splitTypes = 2;                   // scalability dimensions, each but the last 1 bit long after the first
  int layerId = -1;                     // >= 0: the second layer's id, sent
  int layerIdBits = 6;                  // the bits it is sent in (6 in a whole unit)
  bool splitting = true;                // false: the second layer sends an id of each dimension, all this long
  bool trailingBits = true;             // false: the unit ends with its last field
};

std::vector<uint8_t> vps(const VpsFields& v) {
  BitWriter w = nalHeader(32);
  const bool extension = v.splitDimensionLenMinus1 >= 0;
  w.u(4, v.id).flag(v.baseLayerInternal).flag(true).u(6, extension && v.secondLayer ? 1 : 0);
  w.u(3, v.subLayersMinus1).flag(true);
  w.u(16, 0xffff);
  profileTierLevel(w, 0, 1, true, false, 93, v.subLayersMinus1);
  subLayerOrdering(w, v.subLayersMinus1, v.decPicBufferingMinus1, v.reorder, v.lastSubLayerOrdering,
                   v.orderingOfEverySubLayer ? 0 : 3, v.orderingOfEverySubLayer);
  w.u(6, 0).ue(v.numLayerSetsMinus1);
  for (int i = 0; i < v.numLayerSetsMinus1; ++i) w.flag(false);
  w.flag(v.numHrd >= 0);
  if (v.numHrd >= 0) {
    w.u(32, 1).u(32, 60).flag(false).ue(v.numHrd);
    for (int i = 0; i < v.numHrd; ++i) {
      w.ue(v.layerSetIdx);
      if (i > 0) w.flag(true);
      w.flag(v.nalHrd).flag(false);                  // no VCL HRD
      if (v.nalHrd) w.flag(false).u(8, 0).u(15, 0);  // no sub-picture parameters
      for (int j = 0; j <= v.subLayersMinus1; ++j) {
        w.flag(true).ue(0).ue(v.cpbCountMinus1);
        for (int k = 0; v.nalHrd && k <= v.cpbCountMinus1; ++k) w.ue(0).ue(0).flag(false);
      }
    }
  }
  w.flag(extension);
  if (extension) {
    while (w.bitCount() % 8) w.flag(true);                                 // vps_extension_alignment_bit_equal_to_one
    if (v.secondLayer && v.baseLayerInternal) w.u(8, 93);                  // the second layer's level
    w.flag(v.splitting).u(16, ((1 << v.splitTypes) - 1) << (16 - v.splitTypes));
    if (v.splitting) {
      for (int j = 0; j < v.splitTypes - 1; ++j) w.u(3, j == 0 ? v.splitDimensionLenMinus1 : 0);
    } else {
      for (int j = 0; j < v.splitTypes; ++j) w.u(3, v.splitDimensionLenMinus1);
    }
    w.flag(v.layerId >= 0);
    if (v.layerId >= 0 && v.secondLayer) w.u(v.layerIdBits, v.layerId);
    if (!v.splitting && v.secondLayer) {
      for (int j = 0; j < v.splitTypes; ++j) w.u(v.splitDimensionLenMinus1 + 1, 1);
    }
  }
  return v.trailingBits ? w.trailing().annexB() : w.annexB();
}

// Both ends of each VPS range, and the rules between its sub-layers.
TEST_F(H265ParserTest, VpsRanges) {
  const struct {
    const char* name;
    VpsFields fields;
    H265ParseResult result;
    const char* log;
  } cases[] = {
      {"accepted", {}, H265ParseResult::Ok, ""},
      {"7 sub-layers", {.subLayersMinus1 = 6}, H265ParseResult::Ok, ""},
      {"8 sub-layers", {.subLayersMinus1 = 7}, H265ParseResult::InvalidStream, kRange},
      {"16 picture buffers", {.decPicBufferingMinus1 = 15}, H265ParseResult::Ok, ""},
      {"17 picture buffers", {.decPicBufferingMinus1 = 16}, H265ParseResult::InvalidStream, kRange},
      {"reordering all the buffers", {.reorder = 4}, H265ParseResult::Ok, ""},
      {"reordering more than the buffers", {.reorder = 5}, H265ParseResult::InvalidStream, kRange},
      {"a sub-layer with more buffers and reordering",
       {.subLayersMinus1 = 1, .lastSubLayerOrdering = {5, 1}},
       H265ParseResult::Ok,
       ""},
      {"a sub-layer with fewer buffers",
       {.subLayersMinus1 = 1, .lastSubLayerOrdering = {3, 0}},
       H265ParseResult::InvalidStream,
       kInconsistent},
      {"a sub-layer with less reordering",
       {.subLayersMinus1 = 1, .reorder = 1, .lastSubLayerOrdering = {4, 0}},
       H265ParseResult::InvalidStream,
       kInconsistent},
      {"1024 layer sets", {.numLayerSetsMinus1 = 1023}, H265ParseResult::Ok, ""},
      {"1025 layer sets", {.numLayerSetsMinus1 = 1024}, H265ParseResult::InvalidStream, kRange},
      // The first HRD's common information is always there, without a flag.
      {"two HRDs with NAL parameters",
       {.numLayerSetsMinus1 = 1, .numHrd = 2, .layerSetIdx = 1, .cpbCountMinus1 = 1, .nalHrd = true},
       H265ParseResult::Ok,
       ""},
      {"two HRDs of two layer sets, for set 2",
       {.numLayerSetsMinus1 = 1, .numHrd = 2, .layerSetIdx = 2},
       H265ParseResult::Ok,
       ""},
      {"three HRDs of two layer sets", {.numLayerSetsMinus1 = 1, .numHrd = 3}, H265ParseResult::InvalidStream, kRange},
      {"an HRD for set 3 of two",
       {.numLayerSetsMinus1 = 1, .numHrd = 1, .layerSetIdx = 3},
       H265ParseResult::InvalidStream,
       kRange},
      // Without an internal base layer, layer set 0 has no HRD of its own.
      {"an HRD for set 1 of an external base layer",
       {.baseLayerInternal = false, .numLayerSetsMinus1 = 1, .numHrd = 1, .layerSetIdx = 1},
       H265ParseResult::Ok,
       ""},
      {"an HRD for set 0 of an external base layer",
       {.baseLayerInternal = false, .numLayerSetsMinus1 = 1, .numHrd = 1, .layerSetIdx = 0},
       H265ParseResult::InvalidStream,
       kRange},
      {"32 coded picture buffers", {.subLayersMinus1 = 1, .numHrd = 1, .cpbCountMinus1 = 31}, H265ParseResult::Ok, ""},
      {"33 coded picture buffers", {.numHrd = 1, .cpbCountMinus1 = 32}, H265ParseResult::InvalidStream, kRange},
      // Split dimensions share the 6 bits of the layer id.
      {"split dimensions of 5 and 1 bits", {.splitDimensionLenMinus1 = 4}, H265ParseResult::Ok, ""},
      // The extension ends where its fields do: every bit read past them is
      // one the unit lacks.
      {"an extension of one layer, with no profile for it",
       {.splitDimensionLenMinus1 = 0, .secondLayer = false},
       H265ParseResult::Ok,
       ""},
      // An external base layer sends no level for the second one either.
      {"an extension of an external base layer, with no level for its second layer",
       {.baseLayerInternal = false, .splitDimensionLenMinus1 = 0},
       H265ParseResult::Ok,
       ""},
      {"three split dimensions and a layer id",
       {.splitDimensionLenMinus1 = 0, .splitTypes = 3, .layerId = 62},
       H265ParseResult::Ok,
       ""},
      // Four split dimensions put the 6-bit layer id at the unit's end.
      {"four split dimensions and a layer id ending the unit",
       {.splitDimensionLenMinus1 = 0, .splitTypes = 4, .layerId = 5, .trailingBits = false},
       H265ParseResult::Ok,
       ""},
      {"four split dimensions and a layer id one bit short",
       {.splitDimensionLenMinus1 = 0, .splitTypes = 4, .layerId = 5, .layerIdBits = 5, .trailingBits = false},
       H265ParseResult::InvalidStream,
       "error Error in stream: unexpected EOS while trying to read \n"},
      {"two dimensions of 3 bits, sent",
       {.splitDimensionLenMinus1 = 2, .splitting = false},
       H265ParseResult::Ok,
       ""},
      {"two dimensions of 7 bits, sent",
       {.splitDimensionLenMinus1 = 6, .splitting = false},
       H265ParseResult::Ok,
       ""},
      // Their ids end the unit on a byte: nothing is read past the last one.
      {"two dimensions of 4 bits ending the unit",
       {.splitDimensionLenMinus1 = 3, .splitting = false, .trailingBits = false},
       H265ParseResult::Ok,
       ""},
      // Splitting with no scalability type at all: the layer id is no
      // dimension's, and there is no last dimension to take the rest of it.
      {"splitting without a dimension", {.splitDimensionLenMinus1 = 0, .splitTypes = 0}, H265ParseResult::Ok, ""},
      {"split dimensions of 6 and no bits",
       {.splitDimensionLenMinus1 = 5},
       H265ParseResult::InvalidStream,
       "error Error in stream, 6 is larger than 5\n"},
  };
  for (const auto& c : cases) {
    parser_ = std::make_unique<H265Parser>();
    bitstreamLog_.clear();
    EXPECT_EQ(feed(vps(c.fields)), c.result) << c.name;
    EXPECT_EQ(bitstreamLog_.text(), c.log) << c.name;
    EXPECT_EQ(parser_->findVps(3) != nullptr, c.result == H265ParseResult::Ok) << c.name;
  }
}

// Scaling list data whose lists are the defaults but for those `lists` writes,
// keyed by size id * 6 + matrix id.
using ListWriters = std::map<int, std::function<void(BitWriter&)>>;

std::function<void(BitWriter&)> scalingLists(const ListWriters& lists) {
  return [=](BitWriter& w) {
    for (int sizeId = 0; sizeId < 4; ++sizeId) {
      for (int matrixId = 0; matrixId < 6; matrixId += sizeId == 3 ? 3 : 1) {
        const auto it = lists.find(sizeId * 6 + matrixId);
        if (it == lists.end()) {
          w.flag(false).ue(0);
        } else {
          it->second(w);
        }
      }
    }
  };
}

// A list predicted from the one `delta` matrices before it.
std::function<void(BitWriter&)> copied(int delta) {
  return [=](BitWriter& w) { w.flag(false).ue(delta); };
}

// An explicit list whose coefficients all move by `delta` from 8 (or from
// the DC value, sent as dcMinus8 when >= -7, for 16x16 and 32x32) once.
std::function<void(BitWriter&)> explicitList(int coefficients, int delta, int dcMinus8 = -100) {
  return [=](BitWriter& w) {
    w.flag(true);
    if (dcMinus8 != -100) w.se(dcMinus8);
    w.se(delta);
    for (int i = 1; i < coefficients; ++i) w.se(0);
  };
}

TEST_F(H265ParserTest, SpsScalingLists) {
  const struct {
    const char* name;
    ListWriters lists;
    H265ParseResult result;
  } cases[] = {
      {"defaults", {}, H265ParseResult::Ok},
      {"4x4 list 0 from a later one", {{0, copied(1)}}, H265ParseResult::InvalidStream},
      {"8x8 list 1 from two before", {{7, copied(2)}}, H265ParseResult::InvalidStream},
      {"32x32 list 3 from two before", {{21, copied(2)}}, H265ParseResult::InvalidStream},
      {"DC of 1 and 255", {{12, explicitList(64, 0, -7)}, {18, explicitList(64, 0, 247)}}, H265ParseResult::Ok},
      {"DC of 0", {{12, explicitList(64, 0, -8)}}, H265ParseResult::InvalidStream},
      {"DC of 256", {{18, explicitList(64, 0, 248)}}, H265ParseResult::InvalidStream},
      {"coefficient deltas -128 and 127",
       {{0, explicitList(16, -128)}, {1, explicitList(16, 127)}},
       H265ParseResult::Ok},
      {"coefficient delta 128", {{0, explicitList(16, 128)}}, H265ParseResult::InvalidStream},
      {"coefficient delta -129", {{0, explicitList(16, -129)}}, H265ParseResult::InvalidStream},
  };
  for (const auto& c : cases) {
    bitstreamLog_.clear();
    EXPECT_EQ(feed(sps({.scalingLists = scalingLists(c.lists)})), c.result) << c.name;
    EXPECT_EQ(bitstreamLog_.text(), c.result == H265ParseResult::Ok ? "" : kRange) << c.name;
  }

  // Copies take the list and its DC; the default stays where nothing is sent.
  ASSERT_EQ(feed(sps({.scalingLists = scalingLists({{0, explicitList(16, 5)},
                                                    {6, explicitList(64, 12)},
                                                    {8, copied(2)},
                                                    {12, explicitList(64, 7, 5)},
                                                    {13, copied(1)},
                                                    {18, explicitList(64, 0, 247)},
                                                    {21, copied(1)}})})),
            H265ParseResult::Ok);
  const H265ScalingLists& lists = parser_->findSps(0)->scaling_lists;
  EXPECT_EQ(lists.list8x8[0][63], 20);
  EXPECT_EQ(lists.list8x8[2][0], 20);
  EXPECT_EQ(lists.list8x8[2][63], 20);
  EXPECT_EQ(lists.list16x16[1][63], 20);
  EXPECT_EQ(lists.list8x8[1][63], 115);
  EXPECT_EQ(lists.list8x8[3][63], 91);
  EXPECT_EQ(lists.list16x16[0][0], 20);
  EXPECT_EQ(lists.dc16x16[0], 13);
  EXPECT_EQ(lists.list16x16[1][5], 20);
  EXPECT_EQ(lists.dc16x16[1], 13);
  EXPECT_EQ(lists.dc16x16[2], 16);
  EXPECT_EQ(lists.list32x32[3][10], 255);
  EXPECT_EQ(lists.dc32x32[3], 255);
  EXPECT_EQ(lists.list4x4[5][15], 16);
  EXPECT_EQ(lists.list4x4[0][15], 13);

  // A default 32x32 list takes a DC of 16 of its own, whatever the 8x8 and
  // 16x16 lists of its matrix had.
  ASSERT_EQ(feed(sps({.scalingLists = scalingLists({{9, explicitList(64, 3)}, {15, explicitList(64, 0, 5)}})})),
            H265ParseResult::Ok);
  EXPECT_EQ(parser_->findSps(0)->scaling_lists.dc16x16[3], 13);
  EXPECT_EQ(parser_->findSps(0)->scaling_lists.dc32x32[3], 16);

  // Without list data every list takes its default, and nothing past the
  // lists is written: the PCM fields of an SPS without PCM stay 0.
  ASSERT_EQ(feed(sps({})), H265ParseResult::Ok);
  const H265Sps& plain = *parser_->findSps(0);
  EXPECT_EQ(plain.scaling_lists.list4x4[5][15], 16);
  EXPECT_EQ(plain.scaling_lists.list32x32[2][63], 115);
  EXPECT_EQ(plain.scaling_lists.list32x32[5][63], 91);
  EXPECT_EQ(plain.scaling_lists.dc32x32[5], 16);
  ASSERT_FALSE(plain.pcm_enabled_flag);
  EXPECT_EQ(plain.pcm_sample_bit_depth_luma_minus1, 0);
  EXPECT_EQ(plain.pcm_sample_bit_depth_chroma_minus1, 0);
  EXPECT_EQ(plain.log2_min_pcm_luma_coding_block_size_minus3, 0);
  EXPECT_EQ(plain.log2_diff_max_min_pcm_luma_coding_block_size, 0);

  // A PPS sends lists of its own; the fields after them come out as sent.
  ASSERT_EQ(feed(pps({.scalingLists = scalingLists({{0, explicitList(16, 5)}}),
                      .listsModification = true,
                      .parallelMergeLevelMinus2 = 1})),
            H265ParseResult::Ok)
      << bitstreamLog_.text();
  const H265Pps& withLists = *parser_->findPps(0);
  EXPECT_TRUE(withLists.pps_scaling_list_data_present_flag);
  EXPECT_EQ(withLists.scaling_lists.list4x4[0][15], 13);
  EXPECT_EQ(withLists.scaling_lists.list4x4[1][15], 16);
  EXPECT_TRUE(withLists.lists_modification_present_flag);
  EXPECT_EQ(withLists.log2_parallel_merge_level_minus2, 1);
}

TEST_F(H265ParserTest, MaxDpbSizeFollowsLevelAndPictureSize) {
  const struct {
    int profile, level, width, height, maxDpbSize;
  } cases[] = {
      {1, 93, 1280, 720, 6},
      {1, 120, 1920, 1080, 6},
      {1, 150, 1920, 1080, 16},
      {6, 123, 1920, 1080, 7},
      {1, 93, 640, 360, 16},
      // Both levels of each step of MaxLumaPs, a picture at each fraction of it
      // and both ends of the profiles with 6 picture buffers.
      {1, 30, 192, 96, 12},
      {1, 31, 192, 96, 16},
      {1, 30, 192, 144, 8},
      {1, 60, 320, 192, 12},
      {1, 61, 320, 192, 16},
      {1, 63, 512, 240, 12},
      {1, 64, 512, 240, 16},
      {1, 90, 640, 480, 8},
      {1, 91, 640, 480, 12},
      {1, 93, 1024, 480, 12},
      {1, 94, 1024, 480, 16},
      {1, 123, 1280, 720, 12},
      {1, 124, 1280, 720, 16},
      {1, 156, 3840, 2160, 6},
      {1, 157, 3840, 2160, 16},
      {5, 156, 3840, 2160, 6},
      {0, 156, 3840, 2160, 7},
  };
  for (const auto& c : cases) {
    SpsFields fields{
        .profileIdc = c.profile, .level = c.level, .width = c.width, .height = c.height, .decPicBufferingMinus1 = 2};
    ASSERT_EQ(feed(sps(fields)), H265ParseResult::Ok) << bitstreamLog_.text() << c.width << "x" << c.height;
    EXPECT_EQ(parser_->findSps(0)->MaxDpbSize, c.maxDpbSize) << c.width << "x" << c.height;
  }
}

// The VUI's HRD holds one entry per sub-layer; the restrictions after it
// come out whole only when exactly that many are read.
// Inter prediction of two short-term sets: set 1 from set 0 (`negatives`,
// `positives`) moved by `deltaRps`, with (used_by_curr_pic_flag,
// use_delta_flag) for each picture of set 0 and then for set 0 itself.
TEST_F(H265ParserTest, ShortTermSetsPredictedFromTheOneBefore) {
  const RpsPictures fourBefore = {{-1, true}, {-2, true}, {-3, true}, {-4, true}};
  const struct {
    const char* name;
    RpsPictures negatives, positives;
    int deltaRps;
    std::vector<std::pair<bool, bool>> flags;
    H265ParseResult result;
    RpsPictures predictedNegatives, predictedPositives;
  } cases[] = {
      {"moved back by one",
       {{-1, true}, {-3, true}},
       {{2, true}},
       -1,
       {{false, true}, {true, true}, {true, true}, {false, true}},
       H265ParseResult::Ok,
       {{-1, false}, {-2, false}, {-4, true}},
       {{1, true}}},
      {"moved on by one: a picture at delta 0 is left out",
       {{-1, true}, {-3, true}},
       {{2, true}},
       1,
       {{true, true}, {false, true}, {false, true}, {true, true}},
       H265ParseResult::Ok,
       {{-2, false}},
       {{1, true}, {3, false}}},
      {"moved back by one: a picture after it at delta 0 is left out",
       {{-1, true}},
       {{1, true}},
       -1,
       {{true, true}, {true, true}, {true, true}},
       H265ParseResult::Ok,
       {{-1, true}, {-2, true}},
       {}},
      {"pictures without use_delta_flag left out",
       {{-1, true}, {-3, true}},
       {{2, true}},
       -1,
       {{false, false}, {true, true}, {false, true}, {true, true}},
       H265ParseResult::Ok,
       {{-1, true}, {-4, true}},
       {{1, false}}},
      {"positives dropped by their own use_delta_flag",
       {{-1, true}},
       {{2, false}, {3, true}},
       -1,
       {{true, true}, {false, false}, {true, true}, {true, true}},
       H265ParseResult::Ok,
       {{-1, true}, {-2, true}},
       {{2, true}}},
      {"a picture after, moved before it, dropped by its own use_delta_flag",
       {{-1, true}},
       {{1, true}},
       -2,
       {{true, true}, {false, false}, {true, true}},
       H265ParseResult::Ok,
       {{-2, true}, {-3, true}},
       {}},
      {"a picture before, moved after it, dropped by its use_delta_flag",
       {{-1, true}},
       {},
       2,
       {{false, false}, {true, true}},
       H265ParseResult::Ok,
       {},
       {{2, true}}},
      {"moved on by two: the delta itself dropped by its use_delta_flag",
       {{-1, true}},
       {},
       2,
       {{false, true}, {false, false}},
       H265ParseResult::Ok,
       {},
       {{1, false}}},
      {"moved on by two: the delta itself kept, not used",
       {{-1, true}},
       {},
       2,
       {{true, true}, {false, true}},
       H265ParseResult::Ok,
       {},
       {{1, true}, {2, false}}},
      {"pictures after moved before it",
       {{-1, true}},
       {{1, true}, {2, true}},
       -3,
       {{true, true}, {false, true}, {true, true}, {true, true}},
       H265ParseResult::Ok,
       {{-1, true}, {-2, false}, {-3, true}, {-4, true}},
       {}},
      {"four pictures back, all in the buffer",
       fourBefore,
       {},
       -1,
       {{true, true}, {true, true}, {true, true}, {true, true}, {false, false}},
       H265ParseResult::Ok,
       {{-2, true}, {-3, true}, {-4, true}, {-5, true}},
       {}},
      {"five pictures back, one more than the buffer holds",
       fourBefore,
       {},
       -1,
       {{true, true}, {true, true}, {true, true}, {true, true}, {true, true}},
       H265ParseResult::InvalidStream},
      {"one before and four after, one more than the buffer holds",
       {{-1, true}, {-3, true}},
       {{1, true}, {2, true}},
       2,
       {{true, true}, {true, true}, {true, true}, {true, true}, {true, true}},
       H265ParseResult::InvalidStream},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    parser_ = std::make_unique<H265Parser>();
    bitstreamLog_.clear();
    const auto sets = [&c](BitWriter& w) {
      w.ue(2);
      explicitSet(w, 0, c.negatives, c.positives);
      w.flag(true).flag(c.deltaRps < 0).ue(std::abs(c.deltaRps) - 1);
      for (const auto& [used, useDelta] : c.flags) {
        w.flag(used);
        if (!used) w.flag(useDelta);
      }
    };
    ASSERT_EQ(feed(sps({.shortTermSets = sets})), c.result) << bitstreamLog_.text();
    if (c.result != H265ParseResult::Ok) {
      EXPECT_EQ(bitstreamLog_.text(), kRange);
      continue;
    }
    const H265ShortTermRps& sent = parser_->findSps(0)->st_ref_pic_set[0];
    RpsPictures sentNegatives, sentPositives;
    for (int i = 0; i < sent.NumNegativePics; ++i)
      sentNegatives.emplace_back(sent.DeltaPocS0[i], sent.UsedByCurrPicS0[i]);
    for (int i = 0; i < sent.NumPositivePics; ++i)
      sentPositives.emplace_back(sent.DeltaPocS1[i], sent.UsedByCurrPicS1[i]);
    EXPECT_EQ(sentNegatives, c.negatives);
    EXPECT_EQ(sentPositives, c.positives);
    EXPECT_EQ(sent.NumDeltaPocs, int(c.negatives.size() + c.positives.size()));
    const H265ShortTermRps& set = parser_->findSps(0)->st_ref_pic_set[1];
    RpsPictures negatives, positives;
    for (int i = 0; i < set.NumNegativePics; ++i) negatives.emplace_back(set.DeltaPocS0[i], set.UsedByCurrPicS0[i]);
    for (int i = 0; i < set.NumPositivePics; ++i) positives.emplace_back(set.DeltaPocS1[i], set.UsedByCurrPicS1[i]);
    EXPECT_EQ(negatives, c.predictedNegatives);
    EXPECT_EQ(positives, c.predictedPositives);
    EXPECT_EQ(set.NumDeltaPocs, int(c.predictedNegatives.size() + c.predictedPositives.size()));
    EXPECT_EQ(set.NumDeltaPocsOfRefRpsIdx, 0) << "kept for a slice header's set only";
  }
}

// Each sub-layer's own profile and level are skipped whole, each by its own
// flag: the fields after them come out as sent.
TEST_F(H265ParserTest, SubLayerProfilesAndLevelsEndWhereTheirBitsDo) {
  const struct { int profiles, levels; } cases[] = {{0b001, 0}, {0, 0b010}, {0b101, 0b011}, {0b110, 0b100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "profiles " << c.profiles << " levels " << c.levels);
    parser_ = std::make_unique<H265Parser>();
    ASSERT_EQ(feed(sps({.id = 5,
                        .subLayersMinus1 = 3,
                        .subLayerProfiles = c.profiles,
                        .subLayerLevels = c.levels,
                        .width = 640,
                        .height = 360})),
              H265ParseResult::Ok)
        << bitstreamLog_.text();
    const H265Sps* parsed = parser_->findSps(5);
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(parsed->pic_width_in_luma_samples, 640);
    EXPECT_EQ(parsed->pic_height_in_luma_samples, 360);
    EXPECT_EQ(parsed->profile_tier_level.general_level_idc, 93);
  }
}

// Ordering sent for the highest sub-layer only holds for every lower one.
TEST_F(H265ParserTest, OrderingOfTheHighestSubLayerHoldsForTheLowerOnes) {
  ASSERT_EQ(feed(sps({.subLayersMinus1 = 2,
                      .lastSubLayerOrdering = {5, 2},
                      .latencyIncreasePlus1 = 3,
                      .orderingOfEverySubLayer = false})),
            H265ParseResult::Ok)
      << bitstreamLog_.text();
  const H265Sps* parsed = parser_->findSps(0);
  ASSERT_NE(parsed, nullptr);
  for (int i = 0; i <= 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(parsed->sps_max_dec_pic_buffering_minus1[i], 5);
    EXPECT_EQ(parsed->sps_max_num_reorder_pics[i], 2);
    EXPECT_EQ(parsed->sps_max_latency_increase_plus1[i], 3);
    EXPECT_EQ(parsed->SpsMaxLatencyPictures[i], 2 + 3 - 1);
  }

  // So it does in the VPS.
  ASSERT_EQ(feed(vps({.subLayersMinus1 = 2, .lastSubLayerOrdering = {5, 2}, .orderingOfEverySubLayer = false})),
            H265ParseResult::Ok)
      << bitstreamLog_.text();
  const H265Vps* parsedVps = parser_->findVps(3);
  ASSERT_NE(parsedVps, nullptr);
  for (int i = 0; i <= 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(parsedVps->vps_max_dec_pic_buffering_minus1[i], 5);
    EXPECT_EQ(parsedVps->vps_max_num_reorder_pics[i], 2);
    EXPECT_EQ(parsedVps->vps_max_latency_increase_plus1[i], 3);
  }
}

TEST_F(H265ParserTest, VuiHrdOfEachSubLayerAndTheRestrictionsAfterIt) {
  const auto vui = [](BitWriter& w) {
    w.flag(false).flag(false).flag(false).flag(false).u(3, 0).flag(false);  // no SAR .. display window
    w.flag(true).u(32, 1).u(32, 60).flag(false).flag(true);                 // timing with an HRD
    w.flag(false).flag(false);                                              // no NAL or VCL HRD
    for (int i = 0; i < 2; ++i) w.flag(true).ue(0).ue(0);                   // fixed rate, one CPB
    w.flag(true).u(3, 0).ue(7).ue(2).ue(1).ue(15).ue(14);                   // restrictions
  };
  ASSERT_EQ(feed(sps({.subLayersMinus1 = 1, .vui = vui})), H265ParseResult::Ok) << bitstreamLog_.text();
  const H265VuiParams& parsed = parser_->findSps(0)->vui;
  EXPECT_TRUE(parsed.bitstream_restriction_flag);
  EXPECT_EQ(parsed.min_spatial_segmentation_idc, 7);
  EXPECT_EQ(parsed.max_bytes_per_pic_denom, 2);
  EXPECT_EQ(parsed.log2_max_mv_length_horizontal, 15);
  EXPECT_EQ(parsed.log2_max_mv_length_vertical, 14);
}

// An HRD of each kind is skipped field by field: the restrictions after it
// come out as sent. Sub-layer 0 has a low-delay rate of one CPB, sub-layer 1
// a fixed rate and two CPBs.
TEST_F(H265ParserTest, HrdOfEachKindEndsWhereItsFieldsDo) {
  const struct {
    bool nal, vcl, subPictureParams;
  } cases[] = {
      {false, false, false}, {true, false, true}, {false, true, false}, {true, true, true}, {true, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "nal " << c.nal << " vcl " << c.vcl << " sub-picture " << c.subPictureParams);
    const auto vui = [&c](BitWriter& w) {
      w.flag(false).flag(false).flag(false).flag(false).u(3, 0).flag(false);  // no SAR .. display window
      w.flag(true).u(32, 1).u(32, 60).flag(false).flag(true);                 // timing with an HRD
      w.flag(c.nal).flag(c.vcl);
      if (c.nal || c.vcl) {
        w.flag(c.subPictureParams);
        if (c.subPictureParams) w.u(19, 0x5a5a5);
        w.u(8, 0xa5);
        if (c.subPictureParams) w.u(4, 0xf);
        w.u(15, 0x7fff);
      }
      const auto cpbs = [&](int count) {
        for (bool present : {c.nal, c.vcl}) {
          for (int j = 0; present && j < count; ++j) {
            w.ue(9).ue(3);
            if (c.subPictureParams) w.ue(4).ue(5);
            w.flag(true);
          }
        }
      };
      w.flag(false).flag(false).flag(true);  // sub-layer 0: not fixed, low delay
      cpbs(1);
      w.flag(true).ue(6).ue(1);  // sub-layer 1: fixed, duration, two CPBs
      cpbs(2);
      w.flag(true).u(3, 0).ue(7).ue(2).ue(1).ue(15).ue(14);  // restrictions
    };
    parser_ = std::make_unique<H265Parser>();
    ASSERT_EQ(feed(sps({.subLayersMinus1 = 1, .vui = vui})), H265ParseResult::Ok) << bitstreamLog_.text();
    const H265VuiParams& parsed = parser_->findSps(0)->vui;
    EXPECT_EQ(parsed.min_spatial_segmentation_idc, 7);
    EXPECT_EQ(parsed.max_bits_per_min_cu_denom, 1);
    EXPECT_EQ(parsed.log2_max_mv_length_vertical, 14);
  }
}

// Weighted prediction offsets span 8 bits, or with high-precision offsets
// the sample depth of their own component (12-bit luma, 10-bit chroma here).
TEST_F(H265ParserTest, WeightOffsetRangesFollowEachComponentsDepth) {
  const struct {
    bool highPrecision;
    int halfRangeY, halfRangeC;
  } cases[] = {{false, 128, 128}, {true, 2048, 512}};
  for (const auto& c : cases) {
    ASSERT_EQ(feed(sps({.bitDepthLumaMinus8 = 4, .bitDepthChromaMinus8 = 2, .highPrecisionOffsets = c.highPrecision})),
              H265ParseResult::Ok)
        << c.highPrecision;
    const H265Sps* parsed = parser_->findSps(0);
    EXPECT_EQ(parsed->high_precision_offsets_enabled_flag, c.highPrecision);
    EXPECT_EQ(parsed->WpOffsetHalfRangeY, c.halfRangeY) << c.highPrecision;
    EXPECT_EQ(parsed->WpOffsetHalfRangeC, c.halfRangeC) << c.highPrecision;
  }
}

// The VUI's sample aspect ratio, from the table or sent, and its colour
// description.
TEST_F(H265ParserTest, VuiAspectRatioAndColours) {
  const struct { int idc, width, height; } ratios[] = {{1, 1, 1}, {2, 12, 11}, {13, 160, 99}, {16, 2, 1}, {255, 4, 3}};
  for (const auto& r : ratios) {
    ASSERT_EQ(feed(sps({.vui = vuiOf(r.idc)})), H265ParseResult::Ok) << r.idc;
    EXPECT_EQ(parser_->findSps(0)->vui.sar_width, r.width) << r.idc;
    EXPECT_EQ(parser_->findSps(0)->vui.sar_height, r.height) << r.idc;
  }

  // With and without overscan information (its one appropriate flag) first.
  for (const bool overscan : {false, true}) {
    const auto colours = [overscan](BitWriter& w) {
      w.flag(false).flag(overscan);                                      // no SAR; overscan information
      if (overscan) w.flag(true);                                        // overscan appropriate
      w.flag(true).u(3, 5).flag(true).flag(true);                        // video signal: full range, colour description
      w.u(8, 9).u(8, 16).u(8, 10);                                       // BT.2020, PQ, BT.2020 constant luminance
      w.flag(false).u(3, 0).flag(false);                                 // no chroma location .. display window
      w.flag(false).flag(true).u(3, 0).ue(7).ue(2).ue(1).ue(15).ue(14);  // restrictions
    };
    ASSERT_EQ(feed(sps({.vui = colours})), H265ParseResult::Ok) << bitstreamLog_.text();
    const H265VuiParams& vui = parser_->findSps(0)->vui;
    EXPECT_TRUE(vui.video_full_range_flag) << overscan;
    EXPECT_EQ(vui.colour_primaries, 9) << overscan;
    EXPECT_EQ(vui.transfer_characteristics, 16) << overscan;
    EXPECT_EQ(vui.matrix_coeffs, 10) << overscan;
    EXPECT_EQ(vui.min_spatial_segmentation_idc, 7) << overscan;
  }

  // A chroma location takes its two codes; the display window after it
  // comes out as sent.
  const auto chromaLocation = [](BitWriter& w) {
    w.flag(false).flag(false).flag(false);  // no SAR, overscan or video signal
    w.flag(true).ue(3).ue(1);               // chroma sample locations
    w.u(3, 0).flag(true).ue(2).ue(4).ue(6).ue(8);
    w.flag(false).flag(false);
  };
  ASSERT_EQ(feed(sps({.vui = chromaLocation})), H265ParseResult::Ok) << bitstreamLog_.text();
  const H265VuiParams& located = parser_->findSps(0)->vui;
  EXPECT_EQ(located.def_disp_win_left_offset, 2);
  EXPECT_EQ(located.def_disp_win_right_offset, 4);
  EXPECT_EQ(located.def_disp_win_top_offset, 6);
  EXPECT_EQ(located.def_disp_win_bottom_offset, 8);
}

TEST_F(H265ParserTest, FailedSpsKeepsTheEarlierOne) {
  ASSERT_EQ(feed(sps({})), H265ParseResult::Ok);
  EXPECT_EQ(feed(sps({.width = 1284})), H265ParseResult::InvalidStream);
  EXPECT_EQ(parser_->findSps(0)->pic_width_in_luma_samples, 1280);
  ASSERT_EQ(feed(sps({.width = 640})), H265ParseResult::Ok);
  EXPECT_EQ(parser_->findSps(0)->pic_width_in_luma_samples, 640);
  // Scaling lists disabled still leaves the defaults in place: intra lists
  // for matrices 0..2, inter ones after, and a DC of 16 in both large sizes.
  const H265ScalingLists& defaults = parser_->findSps(0)->scaling_lists;
  EXPECT_EQ(defaults.list8x8[3][63], 91);
  EXPECT_EQ(defaults.list8x8[2][63], 115);
  EXPECT_EQ(defaults.list32x32[2][63], 115);
  EXPECT_EQ(defaults.list4x4[5][15], 16);
  EXPECT_EQ(defaults.dc16x16[5], 16);
  EXPECT_EQ(defaults.dc32x32[3], 16);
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
  expectPpsCases({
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
      {"deblocking offsets -6 and 6",
       {.deblockingControl = true, .betaOffsetDiv2 = -6, .tcOffsetDiv2 = 6},
       H265ParseResult::Ok},
      {"deblocking offsets 6 and -6",
       {.deblockingControl = true, .betaOffsetDiv2 = 6, .tcOffsetDiv2 = -6},
       H265ParseResult::Ok},
      {"beta offset 7", {.deblockingControl = true, .betaOffsetDiv2 = 7}, H265ParseResult::InvalidStream},
      {"beta offset -7", {.deblockingControl = true, .betaOffsetDiv2 = -7}, H265ParseResult::InvalidStream},
      {"tc offset 7", {.deblockingControl = true, .tcOffsetDiv2 = 7}, H265ParseResult::InvalidStream},
      {"tc offset -7", {.deblockingControl = true, .tcOffsetDiv2 = -7}, H265ParseResult::InvalidStream},
      // 64x64 coding tree blocks: merge levels up to 2^6.
      {"parallel merge level 6", {.parallelMergeLevelMinus2 = 4}, H265ParseResult::Ok},
      {"parallel merge level 7", {.parallelMergeLevelMinus2 = 5}, H265ParseResult::InvalidStream},
      {"range extension at its ends",
       {.transformSkip = true, .rangeExtension = rangeExtension(3, 3, 5, -12, 12)},
       H265ParseResult::Ok},
      {"range extension, other ends", {.rangeExtension = rangeExtension(-1, 0, 0, 12, -12)}, H265ParseResult::Ok},
      {"transform skip blocks of 2^6",
       {.transformSkip = true, .rangeExtension = rangeExtension(4, -1, 0, 0, 0)},
       H265ParseResult::InvalidStream},
      {"chroma QP offset depth 4", {.rangeExtension = rangeExtension(-1, 4, 0, 0, 0)}, H265ParseResult::InvalidStream},
      {"7 chroma QP offsets", {.rangeExtension = rangeExtension(-1, 0, 6, 0, 0)}, H265ParseResult::InvalidStream},
      {"listed Cb offset 13", {.rangeExtension = rangeExtension(-1, 0, 0, 13, 0)}, H265ParseResult::InvalidStream},
      {"listed Cb offset -13", {.rangeExtension = rangeExtension(-1, 0, 0, -13, 0)}, H265ParseResult::InvalidStream},
      {"listed Cr offset 13", {.rangeExtension = rangeExtension(-1, 0, 0, 0, 13)}, H265ParseResult::InvalidStream},
      {"listed Cr offset -13", {.rangeExtension = rangeExtension(-1, 0, 0, 0, -13)}, H265ParseResult::InvalidStream},
      {"luma SAO offset scale 1 at 8 bits",
       {.rangeExtension = rangeExtension(-1, -1, 0, 0, 0, 1)},
       H265ParseResult::InvalidStream},
      {"chroma SAO offset scale 1 at 8 bits",
       {.rangeExtension = rangeExtension(-1, -1, 0, 0, 0, 0, 1)},
       H265ParseResult::InvalidStream},
  });
}

// As in the SPS, a PPS with a 3D or SCC extension is refused, each by name.
TEST_F(H265ParserTest, PpsExtensionsOutsideTheRangeOneAreRefused) {
  const struct {
    const char* name;
    PpsFields fields;
    H265ParseResult result;
    const char* log;
  } cases[] = {
      {"3D", {.ext3d = true}, H265ParseResult::InvalidStream, "error HEVC 3D extension not supported\n"},
      {"SCC", {.extScc = true}, H265ParseResult::InvalidStream, "error HEVC SCC extension not supported\n"},
      {"3D and SCC",
       {.ext3d = true, .extScc = true},
       H265ParseResult::InvalidStream,
       "error HEVC 3D extension not supported\n"},
      {"range extension", {.rangeExtension = rangeExtension(-1, -1, 0, 0, 0)}, H265ParseResult::Ok, ""},
  };
  ASSERT_EQ(feed(sps({})), H265ParseResult::Ok);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    generalLog_.clear();
    EXPECT_EQ(feed(pps(c.fields)), c.result);
    EXPECT_EQ(generalLog_.text(), c.log);
    EXPECT_EQ(parser_->findPps(0) != nullptr, c.result == H265ParseResult::Ok);
  }
}

// Each flag of a PPS set alone lands in its own field and in no other.
TEST_F(H265ParserTest, PpsFlagsLandInTheirOwnFields) {
  using Flag = bool H265Pps::*;
  const Flag flags[] = {
      &H265Pps::dependent_slice_segments_enabled_flag,
      &H265Pps::output_flag_present_flag,
      &H265Pps::sign_data_hiding_enabled_flag,
      &H265Pps::cabac_init_present_flag,
      &H265Pps::constrained_intra_pred_flag,
      &H265Pps::transform_skip_enabled_flag,
      &H265Pps::pps_slice_chroma_qp_offsets_present_flag,
      &H265Pps::weighted_pred_flag,
      &H265Pps::weighted_bipred_flag,
      &H265Pps::transquant_bypass_enabled_flag,
      &H265Pps::tiles_enabled_flag,
      &H265Pps::entropy_coding_sync_enabled_flag,
      &H265Pps::loop_filter_across_tiles_enabled_flag,
      &H265Pps::pps_loop_filter_across_slices_enabled_flag,
      &H265Pps::deblocking_filter_control_present_flag,
      &H265Pps::deblocking_filter_override_enabled_flag,
      &H265Pps::pps_deblocking_filter_disabled_flag,
      &H265Pps::lists_modification_present_flag,
      &H265Pps::slice_segment_header_extension_present_flag,
      &H265Pps::pps_range_extension_flag,
      &H265Pps::cross_component_prediction_enabled_flag,
      &H265Pps::chroma_qp_offset_list_enabled_flag,
  };
  // A range extension with only cross-component prediction.
  const auto crossComponent = [](BitWriter& w) { w.flag(true).flag(false).ue(0).ue(0); };
  const PpsFields none{.loopFilterAcrossSlices = false};
  PpsFields tiles = none;
  tiles.tiles = true;
  tiles.tileColumnsMinus1 = 1;
  tiles.loopFilterAcrossTiles = false;
  const auto with = [](PpsFields fields, const std::function<void(PpsFields&)>& set) {
    set(fields);
    return fields;
  };
  const struct {
    const char* name;
    PpsFields fields;
    std::vector<Flag> set;
  } cases[] = {
      {"none", none, {&H265Pps::loop_filter_across_tiles_enabled_flag}},  // its default without tiles
      {"dependent slices",
       with(none, [](PpsFields& f) { f.dependentSlices = true; }),
       {&H265Pps::dependent_slice_segments_enabled_flag, &H265Pps::loop_filter_across_tiles_enabled_flag}},
      {"output flag",
       with(none, [](PpsFields& f) { f.outputFlagPresent = true; }),
       {&H265Pps::output_flag_present_flag, &H265Pps::loop_filter_across_tiles_enabled_flag}},
      {"sign data hiding",
       with(none, [](PpsFields& f) { f.signDataHiding = true; }),
       {&H265Pps::sign_data_hiding_enabled_flag, &H265Pps::loop_filter_across_tiles_enabled_flag}},
      {"CABAC init",
       with(none, [](PpsFields& f) { f.cabacInitPresent = true; }),
       {&H265Pps::cabac_init_present_flag, &H265Pps::loop_filter_across_tiles_enabled_flag}},
      {"constrained intra",
       with(none, [](PpsFields& f) { f.constrainedIntraPred = true; }),
       {&H265Pps::constrained_intra_pred_flag, &H265Pps::loop_filter_across_tiles_enabled_flag}},
      {"transform skip",
       with(none, [](PpsFields& f) { f.transformSkip = true; }),
       {&H265Pps::transform_skip_enabled_flag, &H265Pps::loop_filter_across_tiles_enabled_flag}},
      {"slice chroma offsets",
       with(none, [](PpsFields& f) { f.sliceChromaQpOffsets = true; }),
       {&H265Pps::pps_slice_chroma_qp_offsets_present_flag, &H265Pps::loop_filter_across_tiles_enabled_flag}},
      {"weighted prediction",
       with(none, [](PpsFields& f) { f.weightedPred = true; }),
       {&H265Pps::weighted_pred_flag, &H265Pps::loop_filter_across_tiles_enabled_flag}},
      {"weighted biprediction",
       with(none, [](PpsFields& f) { f.weightedBipred = true; }),
       {&H265Pps::weighted_bipred_flag, &H265Pps::loop_filter_across_tiles_enabled_flag}},
      {"transquant bypass",
       with(none, [](PpsFields& f) { f.transquantBypass = true; }),
       {&H265Pps::transquant_bypass_enabled_flag, &H265Pps::loop_filter_across_tiles_enabled_flag}},
      {"tiles", tiles, {&H265Pps::tiles_enabled_flag}},
      {"tiles filtered across",
       with(tiles, [](PpsFields& f) { f.loopFilterAcrossTiles = true; }),
       {&H265Pps::tiles_enabled_flag, &H265Pps::loop_filter_across_tiles_enabled_flag}},
      {"entropy sync",
       with(none, [](PpsFields& f) { f.entropySync = true; }),
       {&H265Pps::entropy_coding_sync_enabled_flag, &H265Pps::loop_filter_across_tiles_enabled_flag}},
      {"filtered across slices",
       with(none, [](PpsFields& f) { f.loopFilterAcrossSlices = true; }),
       {&H265Pps::pps_loop_filter_across_slices_enabled_flag, &H265Pps::loop_filter_across_tiles_enabled_flag}},
      {"deblocking control",
       with(none,
            [](PpsFields& f) {
              f.deblockingControl = true;
              f.deblockingOverrideEnabled = false;
            }),
       {&H265Pps::deblocking_filter_control_present_flag, &H265Pps::loop_filter_across_tiles_enabled_flag}},
      {"deblocking override",
       with(none, [](PpsFields& f) { f.deblockingControl = true; }),
       {&H265Pps::deblocking_filter_control_present_flag, &H265Pps::deblocking_filter_override_enabled_flag,
        &H265Pps::loop_filter_across_tiles_enabled_flag}},
      {"deblocking disabled",
       with(none,
            [](PpsFields& f) {
              f.deblockingControl = true;
              f.deblockingOverrideEnabled = false;
              f.deblockingDisabled = true;
            }),
       {&H265Pps::deblocking_filter_control_present_flag, &H265Pps::pps_deblocking_filter_disabled_flag,
        &H265Pps::loop_filter_across_tiles_enabled_flag}},
      {"list modification",
       with(none, [](PpsFields& f) { f.listsModification = true; }),
       {&H265Pps::lists_modification_present_flag, &H265Pps::loop_filter_across_tiles_enabled_flag}},
      {"slice header extension",
       with(none, [](PpsFields& f) { f.sliceHeaderExtension = true; }),
       {&H265Pps::slice_segment_header_extension_present_flag, &H265Pps::loop_filter_across_tiles_enabled_flag}},
      {"cross-component prediction",
       with(none, [&](PpsFields& f) { f.rangeExtension = crossComponent; }),
       {&H265Pps::pps_range_extension_flag, &H265Pps::cross_component_prediction_enabled_flag,
        &H265Pps::loop_filter_across_tiles_enabled_flag}},
      {"chroma QP offset list",
       with(none, [](PpsFields& f) { f.rangeExtension = rangeExtension(-1, 0, 0, 0, 0); }),
       {&H265Pps::pps_range_extension_flag, &H265Pps::chroma_qp_offset_list_enabled_flag,
        &H265Pps::loop_filter_across_tiles_enabled_flag}},
  };
  ASSERT_EQ(feed(sps({})), H265ParseResult::Ok);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(feed(pps(c.fields)), H265ParseResult::Ok);
    const H265Pps* parsed = parser_->findPps(0);
    for (size_t i = 0; i < std::size(flags); ++i) {
      const bool expected = std::find(c.set.begin(), c.set.end(), flags[i]) != c.set.end();
      EXPECT_EQ(parsed->*flags[i], expected) << "flag " << i;
    }
  }
}

// The PPS ranges that follow the sample depths, with 12-bit luma and 10-bit
// chroma: QpBdOffsetY 24 lowers the initial QP to -24; the SAO offset scales
// run to BitDepth - 10 (luma 2, chroma 0).
TEST_F(H265ParserTest, PpsRangesFollowTheSampleDepths) {
  ASSERT_EQ(feed(sps({.bitDepthLumaMinus8 = 4, .bitDepthChromaMinus8 = 2})), H265ParseResult::Ok);
  expectPpsCases({
      {"initial QP -24", {.initQpMinus26 = -50}, H265ParseResult::Ok},
      {"initial QP -25", {.initQpMinus26 = -51}, H265ParseResult::InvalidStream},
      {"luma SAO offset scale 2", {.rangeExtension = rangeExtension(-1, -1, 0, 0, 0, 2, 0)}, H265ParseResult::Ok},
      {"luma SAO offset scale 3",
       {.rangeExtension = rangeExtension(-1, -1, 0, 0, 0, 3, 0)},
       H265ParseResult::InvalidStream},
      {"chroma SAO offset scale 1",
       {.rangeExtension = rangeExtension(-1, -1, 0, 0, 0, 0, 1)},
       H265ParseResult::InvalidStream},
  });
  // Each scale follows its own component's depth: 11-bit luma, 12-bit chroma.
  ASSERT_EQ(feed(sps({.bitDepthLumaMinus8 = 3, .bitDepthChromaMinus8 = 4})), H265ParseResult::Ok);
  expectPpsCases({
      {"luma SAO offset scale 1 at 11 bits",
       {.rangeExtension = rangeExtension(-1, -1, 0, 0, 0, 1, 0)},
       H265ParseResult::Ok},
      {"luma SAO offset scale 2 at 11 bits",
       {.rangeExtension = rangeExtension(-1, -1, 0, 0, 0, 2, 0)},
       H265ParseResult::InvalidStream},
      {"chroma SAO offset scale 2 at 12 bits",
       {.rangeExtension = rangeExtension(-1, -1, 0, 0, 0, 0, 2)},
       H265ParseResult::Ok},
      {"chroma SAO offset scale 3 at 12 bits",
       {.rangeExtension = rangeExtension(-1, -1, 0, 0, 0, 0, 3)},
       H265ParseResult::InvalidStream},
  });
}

// A picture of 4x2 coding tree blocks bounds the tile counts and sizes.
TEST_F(H265ParserTest, TilesOfASmallPicture) {
  ASSERT_EQ(feed(sps({.width = 256, .height = 128})), H265ParseResult::Ok);
  const struct {
    const char* name;
    int columnsMinus1, rowsMinus1;
    std::vector<int> widths, heights;
    H265ParseResult result;
  } cases[] = {
      {"a tile for each block", 3, 1, {}, {}, H265ParseResult::Ok},
      {"five columns", 4, 1, {}, {}, H265ParseResult::InvalidStream},
      {"three rows", 3, 2, {}, {}, H265ParseResult::InvalidStream},
      {"columns of 3 and 1", 1, 1, {2}, {0}, H265ParseResult::Ok},
      {"a first column of 4", 1, 1, {3}, {0}, H265ParseResult::InvalidStream},
      {"a first row of 2", 1, 1, {0}, {1}, H265ParseResult::InvalidStream},
  };
  for (const auto& c : cases) {
    bitstreamLog_.clear();
    EXPECT_EQ(feed(pps({.tiles = true,
                        .tileColumnsMinus1 = c.columnsMinus1,
                        .tileRowsMinus1 = c.rowsMinus1,
                        .columnWidthsMinus1 = c.widths,
                        .rowHeightsMinus1 = c.heights})),
              c.result)
        << c.name;
    EXPECT_EQ(bitstreamLog_.text(), c.result == H265ParseResult::Ok ? "" : kRange) << c.name;
  }
  ASSERT_EQ(feed(pps({.tiles = true,
                      .tileColumnsMinus1 = 1,
                      .tileRowsMinus1 = 1,
                      .columnWidthsMinus1 = {2},
                      .rowHeightsMinus1 = {0}})),
            H265ParseResult::Ok);
  const H265Pps* p = parser_->findPps(0);
  EXPECT_EQ(p->column_width_minus1[0], 2);
  EXPECT_EQ(p->column_width_minus1[1], 0);
  EXPECT_EQ(p->row_height_minus1[0], 0);
  EXPECT_EQ(p->row_height_minus1[1], 0);
  // Three columns of 1, 2 and 1 blocks over two rows.
  ASSERT_EQ(feed(pps({.tiles = true,
                      .tileColumnsMinus1 = 2,
                      .tileRowsMinus1 = 1,
                      .columnWidthsMinus1 = {0, 1},
                      .rowHeightsMinus1 = {0}})),
            H265ParseResult::Ok);
  p = parser_->findPps(0);
  EXPECT_EQ(p->column_width_minus1[0], 0);
  EXPECT_EQ(p->column_width_minus1[1], 1);
  EXPECT_EQ(p->column_width_minus1[2], 0);
  EXPECT_EQ(p->row_height_minus1[0], 0);
  EXPECT_EQ(p->row_height_minus1[1], 0);
}

TEST_F(H265ParserTest, TileLimits) {
  ASSERT_EQ(feed(sps({.width = 4096, .height = 2304})), H265ParseResult::Ok);  // 64x36 CTBs
  const struct {
    int columnsMinus1, rowsMinus1;
    H265ParseResult result;
  } cases[] = {
      {18, 1, H265ParseResult::Ok},
      {19, 1, H265ParseResult::InvalidStream},
      {1, 20, H265ParseResult::Ok},
      {1, 21, H265ParseResult::InvalidStream},
      {0, 0, H265ParseResult::InvalidStream},
      {0, 1, H265ParseResult::Ok},
      {1, 0, H265ParseResult::Ok},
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
  // A dependent segment borrows only from a segment of its own layer.
  generalLog_.clear();
  previous_ = std::make_unique<H265SliceHeader>();
  previous_->nuh_layer_id = 1;
  EXPECT_EQ(feed(slice(1, 0, 0, 3, false, true)), H265ParseResult::InvalidStream);
  EXPECT_EQ(generalLog_.text(), "error Dependent slice layer id does not match prior slice\n");
}

int ceilLog2(int value) {
  int bits = 0;
  while ((1 << bits) < value) ++bits;
  return bits;
}

// A slice segment of the SPS and PPS written from `sps` and `pps` above: what
// they leave out, it leaves out. The SPS's short-term sets each hold one
// picture used by the current one; its long-term pictures are used too.
struct SliceFields {
  int type = 1;
  int layer = 0;
  int temporalId = 0;
  bool first = true;
  bool noOutputOfPriorPics = false;
  bool picOutput = true;
  int ppsId = 0;
  int address = 0;
  int addressBits = 8;  // of 20x12 CTBs
  int sliceType = 1;  // P
  int pocLsb = 3;
  int stRpsIdx = 0;
  int explicitNegatives = 0;  // with explicitPositives > 0: the slice's own set
  int explicitPositives = 0;
  int explicitDeltaMinus1 = 0;      // of each picture from the one before
  bool explicitUsed = true;         // whether the current picture uses them
  int interRpsDeltaIdxMinus1 = -1;  // >= 0: the slice's own set predicted from an SPS one
  int interRpsAbsDeltaMinus1 = 0;
  bool interRpsNegative = true;  // the sign of the predicted set's delta
  int numLtSps = 0;
  int ltIdx = 0;
  int numLtPics = 0;
  int deltaPocMsb = -1;  // -1: no MSB cycle
  int l0Minus1 = -1;     // -1: the PPS's active counts
  int l1Minus1 = 0;
  int listEntry = 0;     // every entry of a modified list 0
  int l1ListEntry = -1;  // every entry of list 1; -1: no modification
  int colourPlane = 0;
  int collocatedRefIdx = 0;
  int lumaDenom = 0;
  int chromaDenomDelta = 0;
  int lumaWeighted = 0;  // entries of list 0 with luma weights
  int chromaWeighted = 0;
  int l1LumaWeighted = 0;
  int lumaWeight = 0;
  int lumaOffset = 0;
  int chromaWeight = 0;
  int chromaOffset = 0;
  int crWeightDelta = 0;  // the Cr weight and offset from the Cb ones
  int crOffsetDelta = 0;
  int fiveMinusMergeCand = 0;
  bool cabacInit = false;  // with a PPS that lets the slice say
  int qpDelta = 0;
  int cbOffset = 0;
  int crOffset = 0;
  bool deblockingOverride = false;
  int beta = 0;
  int tc = 0;
  int entryPoints = 0;
  int offsetLenMinus1 = 0;
  int extensionLength = 0;
  bool saoLuma = true;
  bool saoChroma = true;
  bool deblockingDisabled = false;  // with deblockingOverride
  bool loopFilterAcrossSlices = true;
  int cuChromaQpOffset = -1;  // >= 0: the bit a PPS with a chroma QP offset list asks for
};

void weightList(BitWriter& w, const SliceFields& f, int activeMinus1, int luma, int chroma, bool chromaPlanes) {
  for (int i = 0; i <= activeMinus1; ++i) w.flag(i < luma);
  for (int i = 0; chromaPlanes && i <= activeMinus1; ++i) w.flag(i < chroma);
  for (int i = 0; i <= activeMinus1; ++i) {
    if (i < luma) w.se(f.lumaWeight).se(f.lumaOffset);
    for (int j = 0; i < chroma && j < 2; ++j)
      w.se(f.chromaWeight + j * f.crWeightDelta).se(f.chromaOffset + j * f.crOffsetDelta);
  }
}

std::vector<uint8_t> sliceSegment(const SpsFields& sps, const PpsFields& pps, const SliceFields& f) {
  const bool b = f.sliceType == 0;
  const bool p = f.sliceType == 1;
  BitWriter w = nalHeader(f.type, f.layer, f.temporalId + 1);
  w.flag(f.first);
  if (f.type >= 16 && f.type <= 23) w.flag(f.noOutputOfPriorPics);
  w.ue(f.ppsId);
  if (!f.first) {
    if (pps.dependentSlices) w.flag(false);
    w.u(f.addressBits, f.address);
  }
  for (int i = 0; i < pps.extraSliceHeaderBits; ++i) w.flag(false);
  w.ue(f.sliceType);
  if (pps.outputFlagPresent) w.flag(f.picOutput);
  if (sps.separateColourPlanes) w.u(2, f.colourPlane);
  const bool idr = f.type == 19 || f.type == 20;
  if (!idr) {
    w.u(sps.log2MaxPocLsbMinus4 + 4, f.pocLsb);
    if (f.interRpsDeltaIdxMinus1 >= 0) {
      w.flag(false).flag(true).ue(f.interRpsDeltaIdxMinus1).flag(f.interRpsNegative).ue(f.interRpsAbsDeltaMinus1);
      w.flag(true).flag(true);  // the SPS set's one picture and that set's own
    } else if (f.explicitNegatives + f.explicitPositives > 0) {
      w.flag(false);
      if (sps.numShortTermSets > 0) w.flag(false);
      w.ue(f.explicitNegatives).ue(f.explicitPositives);
      for (int i = 0; i < f.explicitNegatives + f.explicitPositives; ++i)
        w.ue(f.explicitDeltaMinus1).flag(f.explicitUsed);
    } else {
      w.flag(true);
      if (sps.numShortTermSets > 1) w.u(ceilLog2(sps.numShortTermSets), f.stRpsIdx);
    }
    if (sps.numLongTermPics >= 0) {
      if (sps.numLongTermPics > 0) w.ue(f.numLtSps);
      w.ue(f.numLtPics);
      for (int i = 0; i < f.numLtSps + f.numLtPics; ++i) {
        if (i >= f.numLtSps) {
          const int lsbBits = sps.log2MaxPocLsbMinus4 + 4;
          w.u(lsbBits, (100 + i) & ((1 << lsbBits) - 1)).flag(true);
        } else if (sps.numLongTermPics > 1) {
          w.u(ceilLog2(sps.numLongTermPics), f.ltIdx);
        }
        w.flag(f.deltaPocMsb >= 0);
        if (f.deltaPocMsb >= 0) w.ue(f.deltaPocMsb);
      }
    }
    if (sps.temporalMvp) w.flag(true);
  }
  w.flag(f.saoLuma);
  if (sps.chromaFormatIdc != 0 && !sps.separateColourPlanes) w.flag(f.saoChroma);
  if (p || b) {
    w.flag(f.l0Minus1 >= 0);
    if (f.l0Minus1 >= 0) w.ue(f.l0Minus1);
    if (f.l0Minus1 >= 0 && b) w.ue(f.l1Minus1);
    const int l0 = f.l0Minus1 >= 0 ? f.l0Minus1 : pps.refIdxL0Minus1;
    const int l1 = f.l0Minus1 >= 0 ? f.l1Minus1 : pps.refIdxL1Minus1;
    const int own = f.explicitNegatives + f.explicitPositives;
    const int total = (own > 0 ? own : 1) + f.numLtSps + f.numLtPics;
    if (pps.listsModification && total > 1) {
      w.flag(true);
      for (int i = 0; i <= l0; ++i) w.u(ceilLog2(total), f.listEntry);
      if (b) w.flag(f.l1ListEntry >= 0);
      for (int i = 0; b && f.l1ListEntry >= 0 && i <= l1; ++i) w.u(ceilLog2(total), f.l1ListEntry);
    }
    if (b) w.flag(false);
    if (pps.cabacInitPresent) w.flag(f.cabacInit);
    if (!idr && sps.temporalMvp) {
      if (b) w.flag(true);
      if (l0 > 0) w.ue(f.collocatedRefIdx);
    }
    if ((pps.weightedPred && p) || (pps.weightedBipred && b)) {
      const bool chromaPlanes = sps.chromaFormatIdc != 0 && !sps.separateColourPlanes;
      w.ue(f.lumaDenom);
      if (chromaPlanes) w.se(f.chromaDenomDelta);
      weightList(w, f, l0, f.lumaWeighted, f.chromaWeighted, chromaPlanes);
      if (b) weightList(w, f, l1, f.l1LumaWeighted, 0, chromaPlanes);
    }
    w.ue(f.fiveMinusMergeCand);
  }
  w.se(f.qpDelta);
  if (pps.sliceChromaQpOffsets) w.se(f.cbOffset).se(f.crOffset);
  if (f.cuChromaQpOffset >= 0) w.u(1, f.cuChromaQpOffset);
  if (pps.deblockingControl && pps.deblockingOverrideEnabled) {
    w.flag(f.deblockingOverride);
    if (f.deblockingOverride) w.flag(f.deblockingDisabled);
    if (f.deblockingOverride && !f.deblockingDisabled) w.se(f.beta).se(f.tc);
  }
  // Where the PPS allows loop filtering across slices, the slice says whether
  // it does when anything filters across its edges.
  const bool deblockingDisabled = f.deblockingOverride ? f.deblockingDisabled : pps.deblockingDisabled;
  if (pps.loopFilterAcrossSlices && (f.saoLuma || f.saoChroma || !deblockingDisabled)) {
    w.flag(f.loopFilterAcrossSlices);
  }
  if (pps.tiles || pps.entropySync) {
    w.ue(f.entryPoints);
    if (f.entryPoints > 0) w.ue(f.offsetLenMinus1);
    for (int i = 0; i < f.entryPoints; ++i) w.u(f.offsetLenMinus1 + 1, 0);
  }
  if (pps.sliceHeaderExtension) {
    w.ue(f.extensionLength);
    for (int i = 0; i < f.extensionLength; ++i) w.u(8, 0x5a);
  }
  w.u(1, 1);
  while (w.bitCount() % 8) w.u(1, 0);
  w.u(8, 0xaa);  // slice data
  return w.annexB();
}

// Each range of a slice segment header at its last value taken and its first
// refused, with the SPS and PPS that make the field present (an 8-bit SPS of
// 20x12 CTBs, one negative picture per short-term set, a DPB of 4 + 1).
TEST_F(H265ParserTest, SliceHeaderRanges) {
  const SpsFields longTerm0{.numLongTermPics = 0};
  const SpsFields longTerm2{.numLongTermPics = 2};
  const SpsFields longTerm3{.numLongTermPics = 3};
  const SpsFields longCycles{.width = 64,
                             .height = 64,
                             .log2MaxPocLsbMinus4 = 0,
                             .decPicBufferingMinus1 = 15,
                             .numLongTermPics = 0};
  const SpsFields deep{.bitDepthLumaMinus8 = 4, .bitDepthChromaMinus8 = 2, .highPrecisionOffsets = true};
  const PpsFields weighted{.weightedPred = true};
  const PpsFields bipred{.weightedBipred = true};
  const PpsFields chroma{.sliceChromaQpOffsets = true};
  const PpsFields deblocking{.deblockingControl = true};
  const PpsFields rows{.entropySync = true};
  const PpsFields tiles{.tiles = true, .tileColumnsMinus1 = 1, .tileRowsMinus1 = 1};
  const PpsFields tileRows{.tiles = true, .tileColumnsMinus1 = 1, .tileRowsMinus1 = 1, .entropySync = true};
  const PpsFields tiles3x2{.tiles = true, .tileColumnsMinus1 = 2, .tileRowsMinus1 = 1};
  const PpsFields tileRows3x2{.tiles = true, .tileColumnsMinus1 = 2, .tileRowsMinus1 = 1, .entropySync = true};
  const H265ParseResult ok = H265ParseResult::Ok;
  const H265ParseResult bad = H265ParseResult::InvalidStream;
  const struct {
    const char* name;
    SpsFields sps;
    PpsFields pps;
    SliceFields slice;
    H265ParseResult result;
    const char* log;
  } cases[] = {
      {"P slice", {}, {}, {}, ok, ""},
      {"every optional PPS field",
       {},
       {.outputFlagPresent = true, .extraSliceHeaderBits = 2, .cabacInitPresent = true},
       {},
       ok,
       ""},
      {"PPS id 63", {}, {.id = 63}, {.ppsId = 63}, ok, ""},
      {"PPS id 64", {}, {}, {.ppsId = 64}, bad, kRange},
      {"last segment address", {}, {}, {.first = false, .address = 239}, ok, ""},
      {"address past the picture", {}, {}, {.first = false, .address = 240}, bad, kRange},
      {"I slice", {}, {}, {.sliceType = 2}, ok, ""},
      {"slice type 3", {}, {}, {.sliceType = 3}, bad, kRange},
      {"P slice whose pictures serve only later ones",
       {},
       {},
       {.explicitNegatives = 1, .explicitUsed = false},
       bad,
       "error Error in stream: invalid value, expected 0\n"},
      // A DPB of one picture holds no reference for a P or B slice.
      {"IDR I slice with a DPB of 1",
       {.decPicBufferingMinus1 = 0, .numShortTermSets = 0},
       {},
       {.type = 19, .sliceType = 2},
       ok,
       ""},
      {"P slice with a DPB of 1", {.decPicBufferingMinus1 = 0, .numShortTermSets = 0}, {}, {}, bad, kInconsistent},
      {"short-term set 2 of 3", {.numShortTermSets = 3}, {}, {.stRpsIdx = 2}, ok, ""},
      {"short-term set 3 of 3", {.numShortTermSets = 3}, {}, {.stRpsIdx = 3}, bad, kRange},
      {"the slice's own set of 4 pictures", {}, {}, {.explicitNegatives = 4}, ok, ""},
      {"the slice's own set of 5 pictures", {}, {}, {.explicitNegatives = 5}, bad, kRange},
      {"the slice's own set of 2 + 2 pictures", {}, {}, {.explicitNegatives = 2, .explicitPositives = 2}, ok, ""},
      {"the slice's own set of 2 + 3 pictures", {}, {}, {.explicitNegatives = 2, .explicitPositives = 3}, bad, kRange},
      {"the slice's own set of 4 following pictures", {}, {}, {.explicitPositives = 4}, ok, ""},
      {"the slice's own set of 5 following pictures", {}, {}, {.explicitPositives = 5}, bad, kRange},
      {"a set predicted from the SPS's only one", {}, {}, {.interRpsDeltaIdxMinus1 = 0}, ok, ""},
      {"a set predicted from a second SPS set", {}, {}, {.interRpsDeltaIdxMinus1 = 1}, bad, kRange},
      // Predicted from the SPS set's picture at -1, both it and the delta
      // itself are kept: two pictures before, or (delta +2) two after.
      {"a predicted set of 2 pictures in a DPB of 2 + 1",
       {.decPicBufferingMinus1 = 2},
       {},
       {.interRpsDeltaIdxMinus1 = 0},
       ok,
       ""},
      {"a predicted set of 2 pictures in a DPB of 1 + 1",
       {.decPicBufferingMinus1 = 1},
       {},
       {.interRpsDeltaIdxMinus1 = 0},
       bad,
       kRange},
      {"a predicted set of 2 following pictures in a DPB of 2 + 1",
       {.decPicBufferingMinus1 = 2},
       {},
       {.interRpsDeltaIdxMinus1 = 0, .interRpsAbsDeltaMinus1 = 1, .interRpsNegative = false},
       ok,
       ""},
      {"a predicted set of 2 following pictures in a DPB of 1 + 1",
       {.decPicBufferingMinus1 = 1},
       {},
       {.interRpsDeltaIdxMinus1 = 0, .interRpsAbsDeltaMinus1 = 1, .interRpsNegative = false},
       bad,
       kRange},
      // The long-term pictures fill the DPB of the slice's own sub-layer
      // (5 + 1 in sub-layer 1, 4 + 1 in sub-layer 0) beside the SPS set's one.
      {"4 long-term pictures in sub-layer 1",
       {.subLayersMinus1 = 1, .lastSubLayerOrdering = {5, 0}, .numLongTermPics = 0},
       {},
       {.temporalId = 1, .numLtPics = 4},
       ok,
       ""},
      {"4 long-term pictures in sub-layer 0",
       {.subLayersMinus1 = 1, .lastSubLayerOrdering = {5, 0}, .numLongTermPics = 0},
       {},
       {.temporalId = 0, .numLtPics = 4},
       bad,
       kInconsistent},
      {"a set predicted 32768 earlier", {}, {}, {.interRpsDeltaIdxMinus1 = 0, .interRpsAbsDeltaMinus1 = 32767}, ok, ""},
      {"a set predicted 32769 earlier",
       {},
       {},
       {.interRpsDeltaIdxMinus1 = 0, .interRpsAbsDeltaMinus1 = 32768},
       bad,
       kRange},
      {"pictures 32768 apart",
       {},
       {},
       {.explicitNegatives = 1, .explicitPositives = 1, .explicitDeltaMinus1 = 32767},
       ok,
       ""},
      {"a picture 32769 before", {}, {}, {.explicitNegatives = 1, .explicitDeltaMinus1 = 32768}, bad, kRange},
      {"a picture 32769 after", {}, {}, {.explicitPositives = 1, .explicitDeltaMinus1 = 32768}, bad, kRange},
      {"long-term pictures, none in the SPS", longTerm0, {}, {.numLtPics = 3}, ok, ""},
      {"a long-term picture past the DPB", longTerm0, {}, {.numLtPics = 4}, bad, kInconsistent},
      {"two of two SPS long-term pictures", longTerm2, {}, {.numLtSps = 2, .ltIdx = 1}, ok, ""},
      {"three of two SPS long-term pictures", longTerm2, {}, {.numLtSps = 3}, bad, kRange},
      {"SPS and slice long-term pictures filling the DPB", longTerm2, {}, {.numLtSps = 1, .numLtPics = 2}, ok, ""},
      {"one long-term picture past the DPB", longTerm2, {}, {.numLtSps = 1, .numLtPics = 3}, bad, kInconsistent},
      {"long-term index 2 of 3", longTerm3, {}, {.numLtSps = 1, .ltIdx = 2}, ok, ""},
      {"long-term index 3 of 3", longTerm3, {}, {.numLtSps = 1, .ltIdx = 3}, bad, kRange},
      {"MSB cycle 2^24", longTerm0, {}, {.numLtPics = 1, .deltaPocMsb = 1 << 24}, ok, ""},
      {"MSB cycle 2^24 + 1", longTerm0, {}, {.numLtPics = 1, .deltaPocMsb = (1 << 24) + 1}, bad, kRange},
      // With 4-bit POC lsbs each MSB cycle may reach 2^28, and they add up.
      {"MSB cycles adding up to 7 x 2^28", longCycles, {}, {.numLtPics = 7, .deltaPocMsb = 1 << 28}, ok, ""},
      {"MSB cycles adding up to 2^31", longCycles, {}, {.numLtPics = 8, .deltaPocMsb = 1 << 28}, bad, kInconsistent},
      {"15 references in list 0", {}, {}, {.l0Minus1 = 14, .collocatedRefIdx = 14}, ok, ""},
      {"16 references in list 0", {}, {}, {.l0Minus1 = 15}, bad, kRange},
      {"B slice, 15 references in list 1", {}, {}, {.sliceType = 0, .l0Minus1 = 0, .l1Minus1 = 14}, ok, ""},
      {"B slice, 16 references in list 1", {}, {}, {.sliceType = 0, .l0Minus1 = 0, .l1Minus1 = 15}, bad, kRange},
      {"collocated index 2 of 3", {}, {}, {.l0Minus1 = 2, .collocatedRefIdx = 2}, ok, ""},
      {"collocated index 3 of 3", {}, {}, {.l0Minus1 = 2, .collocatedRefIdx = 3}, bad, kRange},
      {"no collocated index without temporal MVP", {.temporalMvp = false}, {}, {.l0Minus1 = 2}, ok, ""},
      {"list entry 2 of 3", {}, {.listsModification = true}, {.explicitNegatives = 3, .listEntry = 2}, ok, ""},
      {"list entry 3 of 3", {}, {.listsModification = true}, {.explicitNegatives = 3, .listEntry = 3}, bad, kRange},
      {"list 1 entry 2 of 3",
       {},
       {.listsModification = true},
       {.sliceType = 0, .explicitNegatives = 3, .l1ListEntry = 2},
       ok,
       ""},
      {"list 1 entry 3 of 3",
       {},
       {.listsModification = true},
       {.sliceType = 0, .explicitNegatives = 3, .l1ListEntry = 3},
       bad,
       kRange},
      // Outside layer 0 the DPB does not bound the long-term pictures; 32 do.
      {"32 long-term pictures in layer 1", longTerm0, {}, {.layer = 1, .numLtPics = 32}, ok, ""},
      {"33 long-term pictures in layer 1", longTerm0, {}, {.layer = 1, .numLtPics = 33}, bad, kRange},
      {"colour plane 2", {.chromaFormatIdc = 3, .separateColourPlanes = true}, {}, {.colourPlane = 2}, ok, ""},
      {"colour plane 3", {.chromaFormatIdc = 3, .separateColourPlanes = true}, {}, {.colourPlane = 3}, bad, kRange},
      {"one merge candidate", {}, {}, {.fiveMinusMergeCand = 4}, ok, ""},
      {"no merge candidate", {}, {}, {.fiveMinusMergeCand = 5}, bad, kRange},
      {"QP 0", {}, {}, {.qpDelta = -26}, ok, ""},
      {"QP -1", {}, {}, {.qpDelta = -27}, bad, kRange},
      {"QP 51", {}, {}, {.qpDelta = 25}, ok, ""},
      {"QP 52", {}, {}, {.qpDelta = 26}, bad, kRange},
      {"QP -24 at 12 bits", {.bitDepthLumaMinus8 = 4}, {}, {.qpDelta = -50}, ok, ""},
      {"QP -25 at 12 bits", {.bitDepthLumaMinus8 = 4}, {}, {.qpDelta = -51}, bad, kRange},
      {"slice chroma offsets -12 and 12", {}, chroma, {.cbOffset = -12, .crOffset = 12}, ok, ""},
      {"slice chroma offsets 12 and -12", {}, chroma, {.cbOffset = 12, .crOffset = -12}, ok, ""},
      {"slice Cb offset 13, summing to 12",
       {},
       {.cbQpOffset = -1, .sliceChromaQpOffsets = true},
       {.cbOffset = 13},
       bad,
       kRange},
      {"slice Cb offset -13, summing to -12",
       {},
       {.cbQpOffset = 1, .sliceChromaQpOffsets = true},
       {.cbOffset = -13},
       bad,
       kRange},
      {"slice Cr offset 13, summing to 12",
       {},
       {.crQpOffset = -1, .sliceChromaQpOffsets = true},
       {.crOffset = 13},
       bad,
       kRange},
      {"slice Cr offset -13, summing to -12",
       {},
       {.crQpOffset = 1, .sliceChromaQpOffsets = true},
       {.crOffset = -13},
       bad,
       kRange},
      {"Cb offsets summing to 13", {}, {.cbQpOffset = 1, .sliceChromaQpOffsets = true}, {.cbOffset = 12}, bad, kRange},
      {"Cb offsets summing to -13",
       {},
       {.cbQpOffset = -1, .sliceChromaQpOffsets = true},
       {.cbOffset = -12},
       bad,
       kRange},
      {"Cr offsets summing to 13", {}, {.crQpOffset = 1, .sliceChromaQpOffsets = true}, {.crOffset = 12}, bad, kRange},
      {"Cr offsets summing to -13",
       {},
       {.crQpOffset = -1, .sliceChromaQpOffsets = true},
       {.crOffset = -12},
       bad,
       kRange},
      {"deblocking offsets -6 and 6", {}, deblocking, {.deblockingOverride = true, .beta = -6, .tc = 6}, ok, ""},
      {"deblocking offsets 6 and -6", {}, deblocking, {.deblockingOverride = true, .beta = 6, .tc = -6}, ok, ""},
      {"beta offset 7", {}, deblocking, {.deblockingOverride = true, .beta = 7}, bad, kRange},
      {"beta offset -7", {}, deblocking, {.deblockingOverride = true, .beta = -7}, bad, kRange},
      {"tc offset 7", {}, deblocking, {.deblockingOverride = true, .tc = 7}, bad, kRange},
      {"tc offset -7", {}, deblocking, {.deblockingOverride = true, .tc = -7}, bad, kRange},
      {"11 entry points of 12 CTB rows", {}, rows, {.entryPoints = 11, .offsetLenMinus1 = 31}, ok, ""},
      {"12 entry points of 12 CTB rows", {}, rows, {.entryPoints = 12}, bad, kRange},
      {"entry point offsets of 33 bits", {}, rows, {.entryPoints = 1, .offsetLenMinus1 = 32}, bad, kRange},
      {"3 entry points of 2x2 tiles", {}, tiles, {.entryPoints = 3}, ok, ""},
      {"4 entry points of 2x2 tiles", {}, tiles, {.entryPoints = 4}, bad, kRange},
      {"23 entry points of 2 tile columns of 12 rows", {}, tileRows, {.entryPoints = 23}, ok, ""},
      {"24 entry points of 2 tile columns of 12 rows", {}, tileRows, {.entryPoints = 24}, bad, kRange},
      {"5 entry points of 3x2 tiles", {}, tiles3x2, {.entryPoints = 5}, ok, ""},
      {"6 entry points of 3x2 tiles", {}, tiles3x2, {.entryPoints = 6}, bad, kRange},
      {"35 entry points of 3 tile columns of 12 rows", {}, tileRows3x2, {.entryPoints = 35}, ok, ""},
      {"36 entry points of 3 tile columns of 12 rows", {}, tileRows3x2, {.entryPoints = 36}, bad, kRange},
      {"header extension of 256 bytes", {}, {.sliceHeaderExtension = true}, {.extensionLength = 256}, ok, ""},
      {"header extension of 257 bytes", {}, {.sliceHeaderExtension = true}, {.extensionLength = 257}, bad, kRange},
      {"weights at their ends",
       {},
       weighted,
       {.lumaDenom = 7,
        .lumaWeighted = 1,
        .chromaWeighted = 1,
        .lumaWeight = -128,
        .lumaOffset = 127,
        .chromaWeight = 127,
        .chromaOffset = -512},
       ok,
       ""},
      {"weights at their other ends",
       {},
       weighted,
       {.lumaWeighted = 1,
        .chromaWeighted = 1,
        .lumaWeight = 127,
        .lumaOffset = -128,
        .chromaWeight = -128,
        .chromaOffset = 511},
       ok,
       ""},
      {"luma denominator 8, chroma 7", {}, weighted, {.lumaDenom = 8, .chromaDenomDelta = -1}, bad, kRange},
      {"chroma denominator 8", {}, weighted, {.lumaDenom = 7, .chromaDenomDelta = 1}, bad, kRange},
      {"chroma denominator -1", {}, weighted, {.chromaDenomDelta = -1}, bad, kRange},
      {"luma weight 128", {}, weighted, {.lumaWeighted = 1, .lumaWeight = 128}, bad, kRange},
      {"luma weight -129", {}, weighted, {.lumaWeighted = 1, .lumaWeight = -129}, bad, kRange},
      {"luma offset 128", {}, weighted, {.lumaWeighted = 1, .lumaOffset = 128}, bad, kRange},
      {"luma offset -129", {}, weighted, {.lumaWeighted = 1, .lumaOffset = -129}, bad, kRange},
      {"chroma weight 128", {}, weighted, {.chromaWeighted = 1, .chromaWeight = 128}, bad, kRange},
      {"chroma weight -129", {}, weighted, {.chromaWeighted = 1, .chromaWeight = -129}, bad, kRange},
      {"chroma offset 512", {}, weighted, {.chromaWeighted = 1, .chromaOffset = 512}, bad, kRange},
      {"chroma offset -513", {}, weighted, {.chromaWeighted = 1, .chromaOffset = -513}, bad, kRange},
      // High-precision offsets of 12-bit luma and 10-bit chroma: each
      // component's offsets follow its own depth.
      {"luma offset 2047 at 12 bits", deep, weighted, {.lumaWeighted = 1, .lumaOffset = 2047}, ok, ""},
      {"luma offset 2048 at 12 bits", deep, weighted, {.lumaWeighted = 1, .lumaOffset = 2048}, bad, kRange},
      {"chroma offset 2047 at 10 bits", deep, weighted, {.chromaWeighted = 1, .chromaOffset = 2047}, ok, ""},
      {"chroma offset 2048 at 10 bits", deep, weighted, {.chromaWeighted = 1, .chromaOffset = 2048}, bad, kRange},
      {"P slice, 24 weight flags", {}, weighted, {.l0Minus1 = 7, .lumaWeighted = 8, .chromaWeighted = 8}, ok, ""},
      {"P slice, 25 weight flags",
       {},
       weighted,
       {.l0Minus1 = 8, .lumaWeighted = 9, .chromaWeighted = 8},
       bad,
       kInconsistent},
      {"B slice, 24 weight flags in list 0",
       {},
       bipred,
       {.sliceType = 0, .l0Minus1 = 7, .l1Minus1 = 0, .lumaWeighted = 8, .chromaWeighted = 8},
       ok,
       ""},
      {"B slice, 25 weight flags over both lists",
       {},
       bipred,
       {.sliceType = 0, .l0Minus1 = 7, .l1Minus1 = 0, .lumaWeighted = 8, .chromaWeighted = 8, .l1LumaWeighted = 1},
       bad,
       kInconsistent},
  };
  for (const auto& c : cases) {
    parser_ = std::make_unique<H265Parser>();
    bitstreamLog_.clear();
    generalLog_.clear();
    EXPECT_EQ(feed(testing::concat({sps(c.sps), pps(c.pps), sliceSegment(c.sps, c.pps, c.slice)})), c.result) << c.name;
    EXPECT_EQ(bitstreamLog_.text(), c.log) << c.name;
    EXPECT_EQ(generalLog_.text(), "") << c.name;
  }
}

// Fields present only from a count of two (or one) on land where they belong.
TEST_F(H265ParserTest, SliceHeaderFieldsPresentFromTheirFirstCount) {
  const struct {
    const char* name;
    SpsFields sps;
    PpsFields pps;
    SliceFields slice;
    std::function<void(const H265SliceHeader&)> check;
  } cases[] = {
      {"short-term set 1 of 2",
       {.numShortTermSets = 2},
       {},
       {.stRpsIdx = 1},
       [](const H265SliceHeader& h) { EXPECT_EQ(h.CurrRpsIdx, 1); }},
      // Five CTBs in a row take three bits of address.
      {"the last segment of 5 CTBs",
       {.width = 320, .height = 64},
       {},
       {.first = false, .address = 4, .addressBits = 3, .qpDelta = 5},
       [](const H265SliceHeader& h) {
         EXPECT_EQ(h.slice_segment_address, 4);
         EXPECT_EQ(h.slice_qp_delta, 5);
       }},
      {"the one SPS long-term picture",
       {.log2MaxPocLsbMinus4 = 4, .numLongTermPics = 1},
       {},
       {.numLtSps = 1},
       [](const H265SliceHeader& h) {
         EXPECT_EQ(h.num_long_term_sps, 1);
         EXPECT_EQ(h.num_long_term_pics, 0);
         EXPECT_TRUE(h.UsedByCurrPicLt[0]);
         EXPECT_EQ(h.NumPicTotalCurr, 2);
       }},
      {"SPS long-term picture 1 of 3",
       {.numLongTermPics = 3, .unusedLongTermPic = 2},
       {},
       {.numLtSps = 1, .ltIdx = 1},
       [](const H265SliceHeader& h) {
         EXPECT_EQ(h.PocLsbLt[0], 1);
         EXPECT_TRUE(h.UsedByCurrPicLt[0]);
         EXPECT_EQ(h.NumPicTotalCurr, 2);
       }},
      {"SPS long-term picture 2 of 3, not used",
       {.numLongTermPics = 3, .unusedLongTermPic = 2},
       {},
       {.numLtSps = 1, .ltIdx = 2},
       [](const H265SliceHeader& h) {
         EXPECT_EQ(h.PocLsbLt[0], 2);
         EXPECT_FALSE(h.UsedByCurrPicLt[0]);
         EXPECT_EQ(h.NumPicTotalCurr, 1);
       }},
      {"list entry 1 of 2",
       {},
       {.listsModification = true},
       {.explicitNegatives = 2, .listEntry = 1},
       [](const H265SliceHeader& h) {
         EXPECT_TRUE(h.ref_pic_list_modification_flag_l0);
         EXPECT_EQ(h.list_entry_l0[0], 1);
       }},
      {"list 1 entries of a B slice, as many as list 1 holds",
       {},
       {.listsModification = true},
       {.sliceType = 0,
        .explicitNegatives = 2,
        .l0Minus1 = 0,
        .l1Minus1 = 2,
        .listEntry = 0,
        .l1ListEntry = 1,
        .fiveMinusMergeCand = 3},
       [](const H265SliceHeader& h) {
         EXPECT_TRUE(h.ref_pic_list_modification_flag_l1);
         EXPECT_EQ(h.list_entry_l1[2], 1);
         EXPECT_EQ(h.five_minus_max_num_merge_cand, 3);
       }},
      {"CABAC init flag",
       {},
       {.cabacInitPresent = true},
       {.fiveMinusMergeCand = 2, .cabacInit = true},
       [](const H265SliceHeader& h) {
         EXPECT_TRUE(h.cabac_init_flag);
         EXPECT_EQ(h.five_minus_max_num_merge_cand, 2);
       }},
      // The header ends after its extension bytes: all but the one byte of
      // slice data.
      {"header extension of 3 bytes",
       {},
       {.sliceHeaderExtension = true},
       {.extensionLength = 3},
       [](const H265SliceHeader& h) { EXPECT_EQ(h.headerBytes, h.nalSize - 1); }},
      {"active references of each list from the PPS",
       {},
       {.refIdxL0Minus1 = 2, .refIdxL1Minus1 = 4},
       {.sliceType = 0},
       [](const H265SliceHeader& h) {
         EXPECT_FALSE(h.num_ref_idx_active_override_flag);
         EXPECT_EQ(h.num_ref_idx_l0_active_minus1, 2);
         EXPECT_EQ(h.num_ref_idx_l1_active_minus1, 4);
       }},
      // An entry point offset of 24 zero bits takes an emulation prevention
      // byte, which the header's bytes leave out.
      {"an escaped entry point offset",
       {},
       {.entropySync = true},
       {.entryPoints = 1, .offsetLenMinus1 = 23},
       [](const H265SliceHeader& h) {
         EXPECT_EQ(h.headerEmulationBytes, 1);
         EXPECT_EQ(h.headerBytes, h.nalSize - 2);
       }},
      // Without entry points no offset length follows: the next field is the
      // extension's length.
      {"no entry points before a header extension",
       {},
       {.entropySync = true, .sliceHeaderExtension = true},
       {.entryPoints = 0, .extensionLength = 3},
       [](const H265SliceHeader& h) { EXPECT_EQ(h.headerBytes, h.nalSize - 1); }},
      {"no temporal MVP flag when the SPS has none",
       {.temporalMvp = false},
       {},
       {.qpDelta = 5},
       [](const H265SliceHeader& h) {
         EXPECT_FALSE(h.slice_temporal_mvp_enabled_flag);
         EXPECT_EQ(h.slice_qp_delta, 5);
       }},
      {"no list modification of a single reference",
       {},
       {.listsModification = true},
       {.qpDelta = 3},
       [](const H265SliceHeader& h) {
         EXPECT_FALSE(h.ref_pic_list_modification_flag_l0);
         EXPECT_EQ(h.five_minus_max_num_merge_cand, 0);
         EXPECT_EQ(h.slice_qp_delta, 3);
       }},
      // The MSB cycles add up within the SPS's long-term pictures and within
      // the slice's own, each from its first.
      {"MSB cycles of one SPS and two own long-term pictures",
       {.log2MaxPocLsbMinus4 = 4, .numLongTermPics = 1},
       {},
       {.numLtSps = 1, .numLtPics = 2, .deltaPocMsb = 2},
       [](const H265SliceHeader& h) {
         EXPECT_EQ(h.DeltaPocMsbCycleLt[0], 2);
         EXPECT_EQ(h.DeltaPocMsbCycleLt[1], 2);
         EXPECT_EQ(h.DeltaPocMsbCycleLt[2], 4);
       }},
      // Without chroma planes a weight table has luma weights only.
      {"monochrome weights",
       {.chromaFormatIdc = 0},
       {.weightedPred = true},
       {.l0Minus1 = 1, .lumaDenom = 3, .lumaWeighted = 2, .lumaWeight = -3, .lumaOffset = 5, .fiveMinusMergeCand = 2},
       [](const H265SliceHeader& h) {
         EXPECT_EQ(h.pred_weight_table.luma_log2_weight_denom, 3);
         EXPECT_EQ(h.pred_weight_table.delta_luma_weight_l0[1], -3);
         EXPECT_EQ(h.pred_weight_table.luma_offset_l0[1], 5);
         EXPECT_EQ(h.five_minus_max_num_merge_cand, 2);
       }},
      {"weights of separate colour planes",
       {.chromaFormatIdc = 3, .separateColourPlanes = true},
       {.weightedPred = true},
       {.colourPlane = 2, .lumaWeighted = 1, .lumaWeight = 4, .lumaOffset = -6, .fiveMinusMergeCand = 1},
       [](const H265SliceHeader& h) {
         EXPECT_EQ(h.colour_plane_id, 2);
         EXPECT_EQ(h.pred_weight_table.delta_luma_weight_l0[0], 4);
         EXPECT_EQ(h.pred_weight_table.luma_offset_l0[0], -6);
         EXPECT_EQ(h.five_minus_max_num_merge_cand, 1);
       }},
      {"a CU chroma QP offset bit after the slice's offsets",
       {},
       {.rangeExtension = rangeExtension(-1, 0, 0, 0, 0)},
       {.qpDelta = -2, .loopFilterAcrossSlices = false, .cuChromaQpOffset = 1},
       [](const H265SliceHeader& h) {
         EXPECT_EQ(h.slice_qp_delta, -2);
         EXPECT_FALSE(h.slice_loop_filter_across_slices_enabled_flag);
       }},
      {"Cb and Cr weights of list 0",
       {},
       {.weightedPred = true},
       {.lumaWeighted = 1,
        .chromaWeighted = 1,
        .lumaWeight = 3,
        .lumaOffset = -4,
        .chromaWeight = 5,
        .chromaOffset = -6,
        .crWeightDelta = 2,
        .crOffsetDelta = 9},
       [](const H265SliceHeader& h) {
         const H265PredWeightTable& t = h.pred_weight_table;
         EXPECT_EQ(t.delta_luma_weight_l0[0], 3);
         EXPECT_EQ(t.luma_offset_l0[0], -4);
         EXPECT_EQ(t.delta_chroma_weight_l0[0][0], 5);
         EXPECT_EQ(t.delta_chroma_weight_l0[0][1], 7);
         EXPECT_EQ(t.delta_chroma_offset_l0[0][0], -6);
         EXPECT_EQ(t.delta_chroma_offset_l0[0][1], 3);
       }},
      // Deblocking offsets are the PPS's unless the slice overrides them.
      {"deblocking offsets of the PPS",
       {},
       {.deblockingControl = true, .betaOffsetDiv2 = 3, .tcOffsetDiv2 = -2},
       {},
       [](const H265SliceHeader& h) {
         EXPECT_FALSE(h.slice_deblocking_filter_disabled_flag);
         EXPECT_EQ(h.slice_beta_offset_div2, 3);
         EXPECT_EQ(h.slice_tc_offset_div2, -2);
       }},
      {"deblocking offsets of the slice",
       {},
       {.deblockingControl = true, .betaOffsetDiv2 = 3, .tcOffsetDiv2 = -2},
       {.deblockingOverride = true, .beta = -5, .tc = 4},
       [](const H265SliceHeader& h) {
         EXPECT_EQ(h.slice_beta_offset_div2, -5);
         EXPECT_EQ(h.slice_tc_offset_div2, 4);
       }},
      {"deblocking disabled by the PPS",
       {},
       {.deblockingControl = true, .deblockingDisabled = true},
       {.qpDelta = 3, .saoLuma = false, .saoChroma = false},
       [](const H265SliceHeader& h) {
         EXPECT_TRUE(h.slice_deblocking_filter_disabled_flag);
         EXPECT_TRUE(h.slice_loop_filter_across_slices_enabled_flag) << "the PPS's";
         EXPECT_EQ(h.slice_qp_delta, 3);
       }},
      {"deblocking the slice turns back on",
       {},
       {.deblockingControl = true, .deblockingDisabled = true},
       {.deblockingOverride = true,
        .beta = 2,
        .tc = -1,
        .saoLuma = false,
        .saoChroma = false,
        .loopFilterAcrossSlices = false},
       [](const H265SliceHeader& h) {
         EXPECT_FALSE(h.slice_deblocking_filter_disabled_flag);
         EXPECT_EQ(h.slice_beta_offset_div2, 2);
         EXPECT_EQ(h.slice_tc_offset_div2, -1);
         EXPECT_FALSE(h.slice_loop_filter_across_slices_enabled_flag);
       }},
      {"no override flag where the PPS allows none",
       {},
       {.deblockingControl = true, .deblockingOverrideEnabled = false, .betaOffsetDiv2 = 2, .tcOffsetDiv2 = -3},
       {.qpDelta = -1, .loopFilterAcrossSlices = false},
       [](const H265SliceHeader& h) {
         EXPECT_EQ(h.slice_beta_offset_div2, 2);
         EXPECT_EQ(h.slice_tc_offset_div2, -3);
         EXPECT_EQ(h.slice_qp_delta, -1);
         EXPECT_FALSE(h.slice_loop_filter_across_slices_enabled_flag);
       }},
      {"filtered across tiles but not slices",
       {},
       {.tiles = true, .tileColumnsMinus1 = 1, .loopFilterAcrossTiles = true, .loopFilterAcrossSlices = false},
       {.qpDelta = 2},
       [](const H265SliceHeader& h) {
         EXPECT_FALSE(h.slice_loop_filter_across_slices_enabled_flag) << "the PPS's";
         EXPECT_EQ(h.slice_qp_delta, 2);
       }},
      // Loop filtering across the slice's edges is the slice's to say when
      // SAO or deblocking filters there, the PPS's otherwise.
      {"loop filter flag with luma SAO only",
       {},
       {.deblockingControl = true},
       {.deblockingOverride = true, .saoChroma = false, .deblockingDisabled = true, .loopFilterAcrossSlices = false},
       [](const H265SliceHeader& h) { EXPECT_FALSE(h.slice_loop_filter_across_slices_enabled_flag); }},
      {"loop filter flag with chroma SAO only",
       {},
       {.deblockingControl = true},
       {.deblockingOverride = true, .saoLuma = false, .deblockingDisabled = true, .loopFilterAcrossSlices = false},
       [](const H265SliceHeader& h) { EXPECT_FALSE(h.slice_loop_filter_across_slices_enabled_flag); }},
      {"loop filter flag with deblocking only",
       {},
       {.deblockingControl = true},
       {.saoLuma = false, .saoChroma = false, .loopFilterAcrossSlices = false},
       [](const H265SliceHeader& h) { EXPECT_FALSE(h.slice_loop_filter_across_slices_enabled_flag); }},
      {"no loop filter flag without SAO or deblocking",
       {},
       {.deblockingControl = true},
       {.qpDelta = 4,
        .deblockingOverride = true,
        .saoLuma = false,
        .saoChroma = false,
        .deblockingDisabled = true,
        .loopFilterAcrossSlices = false},
       [](const H265SliceHeader& h) {
         EXPECT_TRUE(h.slice_deblocking_filter_disabled_flag);
         EXPECT_TRUE(h.slice_loop_filter_across_slices_enabled_flag) << "the PPS's";
         EXPECT_EQ(h.slice_qp_delta, 4);
       }},
  };
  for (const auto& c : cases) {
    parser_ = std::make_unique<H265Parser>();
    ASSERT_EQ(feed(testing::concat({sps(c.sps), pps(c.pps), sliceSegment(c.sps, c.pps, c.slice)})), H265ParseResult::Ok)
        << c.name;
    SCOPED_TRACE(c.name);
    c.check(*slice_);
  }
}

// Only an IRAP slice (NAL types 16 to 23) carries no_output_of_prior_pics_flag;
// a field read that the slice does not carry shifts everything after it.
TEST_F(H265ParserTest, OnlyIrapSlicesCarryNoOutputOfPriorPics) {
  const struct {
    const char* name;
    SliceFields slice;
    bool irap;
  } cases[] = {
      {"TRAIL_R", {.type = 1, .qpDelta = 5}, false},
      {"reserved type 15, below the IRAP types", {.type = 15, .sliceType = 2, .qpDelta = 5}, false},
      {"BLA_W_LP, the first IRAP type", {.type = 16, .noOutputOfPriorPics = true, .sliceType = 2, .qpDelta = 5}, true},
      {"CRA", {.type = 21, .noOutputOfPriorPics = true, .sliceType = 2, .qpDelta = 5}, true},
      {"reserved type 23, the last IRAP type",
       {.type = 23, .noOutputOfPriorPics = true, .sliceType = 2, .qpDelta = 5},
       true},
      {"reserved type 24, after the IRAP types", {.type = 24, .sliceType = 2, .qpDelta = 5}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    parser_ = std::make_unique<H265Parser>();
    lastSliceNalType_ = 24;
    ASSERT_EQ(feed(testing::concat({sps({}), pps({}), sliceSegment({}, {}, c.slice)})), H265ParseResult::Ok);
    EXPECT_EQ(slice_->irapPic, c.irap);
    EXPECT_EQ(slice_->no_output_of_prior_pics_flag, c.irap);
    EXPECT_EQ(slice_->slice_pic_order_cnt_lsb, 3);
    EXPECT_EQ(slice_->slice_qp_delta, 5);
  }
}

// The second segment of a picture repeats the first one's picture-wide fields;
// each that differs refuses it.
TEST_F(H265ParserTest, SegmentsOfAPictureAgreeOnTheirPictureFields) {
  const SpsFields spsFields{.numShortTermSets = 2};
  const PpsFields pps0{.outputFlagPresent = true};
  const PpsFields pps1{.id = 1, .outputFlagPresent = true};
  constexpr char kMismatch[] = "error Error in stream, slice header fields must match for \n";
  const SliceFields p{};
  const SliceFields idr{.type = 19, .sliceType = 2};
  const struct {
    const char* name;
    SliceFields first;
    SliceFields second;  // first = false is set below
    H265ParseResult result;
    const char* log;
  } cases[] = {
      {"the same fields", p, {.address = 1}, H265ParseResult::Ok, ""},
      {"the same IDR fields", idr, {.type = 19, .address = 1, .sliceType = 2}, H265ParseResult::Ok, ""},
      {"another NAL unit type", p, {.type = 0, .address = 1}, H265ParseResult::InvalidStream, kMismatch},
      {"another PPS", p, {.ppsId = 1, .address = 1}, H265ParseResult::InvalidStream, kMismatch},
      {"another output flag", p, {.picOutput = false, .address = 1}, H265ParseResult::InvalidStream, kMismatch},
      {"another no-output-of-prior-pictures flag",
       idr,
       {.type = 19, .noOutputOfPriorPics = true, .address = 1, .sliceType = 2},
       H265ParseResult::InvalidStream,
       kMismatch},
      {"another POC lsb", p, {.address = 1, .pocLsb = 4}, H265ParseResult::InvalidStream, kMismatch},
      {"an own short-term set", p, {.address = 1, .explicitNegatives = 1}, H265ParseResult::InvalidStream, kMismatch},
      {"another SPS short-term set", p, {.address = 1, .stRpsIdx = 1}, H265ParseResult::InvalidStream, kInconsistent},
  };
  for (const auto& c : cases) {
    parser_ = std::make_unique<H265Parser>();
    previous_.reset();
    ASSERT_EQ(feed(testing::concat({sps(spsFields), pps(pps0), pps(pps1), sliceSegment(spsFields, pps0, c.first)})),
              H265ParseResult::Ok)
        << c.name;
    previous_ = std::move(slice_);
    bitstreamLog_.clear();
    SliceFields second = c.second;
    second.first = false;
    EXPECT_EQ(feed(sliceSegment(spsFields, second.ppsId == 1 ? pps1 : pps0, second)), c.result) << c.name;
    EXPECT_EQ(bitstreamLog_.text(), c.log) << c.name;
  }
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

  // Alpha channel information: values of bit depth + 1 bits, and a clip type
  // only after a clip flag (the set bit after the clip flag below is padding).
  ASSERT_EQ(feed(sei([](BitWriter& w) {
              w.u(8, 165).u(8, 4).flag(false).u(3, 5).u(3, 2).u(11, 1234).u(11, 2001).flag(true).flag(true).flag(true);
            })),
            H265ParseResult::Ok);
  ASSERT_EQ(sei_.size(), 1u);
  {
    const auto& alpha = sei_[0].alpha_channel_info;
    EXPECT_EQ(alpha.alpha_channel_use_idc, 5);
    EXPECT_EQ(alpha.alpha_channel_bit_depth_minus8, 2);
    EXPECT_EQ(alpha.alpha_transparent_value, 1234);
    EXPECT_EQ(alpha.alpha_opaque_value, 2001);
    EXPECT_TRUE(alpha.alpha_channel_incr_flag);
    EXPECT_TRUE(alpha.alpha_channel_clip_flag);
    EXPECT_TRUE(alpha.alpha_channel_clip_type_flag);
  }
  ASSERT_EQ(feed(sei([](BitWriter& w) {
              w.u(8, 165).u(8, 4).flag(false).u(3, 1).u(3, 2).u(11, 7).u(11, 9).flag(false).flag(false).flag(true);
            })),
            H265ParseResult::Ok);
  ASSERT_EQ(sei_.size(), 1u);
  EXPECT_FALSE(sei_[0].alpha_channel_info.alpha_channel_clip_flag);
  EXPECT_FALSE(sei_[0].alpha_channel_info.alpha_channel_clip_type_flag);
  EXPECT_EQ(sei_[0].alpha_channel_info.alpha_opaque_value, 9);
  ASSERT_EQ(feed(sei([](BitWriter& w) { w.u(8, 165).u(8, 1).flag(true).u(7, 0x7f); })), H265ParseResult::Ok);
  ASSERT_EQ(sei_.size(), 1u);
  EXPECT_TRUE(sei_[0].alpha_channel_info.alpha_channel_cancel_flag);
  EXPECT_EQ(sei_[0].alpha_channel_info.alpha_channel_use_idc, 0);

  // Type and size of 255 and more take bytes of 0xff before their last.
  ASSERT_EQ(feed(sei([](BitWriter& w) {
              w.u(8, 0xff).u(8, 1).u(8, 0xff).u(8, 0xff).u(8, 2);
              for (int i = 0; i < 512; ++i) w.u(8, 0x90);
              w.u(8, 144).u(8, 4).u(16, 1000).u(16, 400);
            })),
            H265ParseResult::Ok);
  ASSERT_EQ(sei_.size(), 1u);
  EXPECT_EQ(sei_[0].payloadType, 144);
  EXPECT_EQ(sei_[0].content_light_level_info.max_content_light_level, 1000);
  EXPECT_EQ(sei_[0].content_light_level_info.max_pic_average_light_level, 400);

  generalLog_.clear();
  ASSERT_EQ(feed(sei([](BitWriter& w) { w.u(8, 5).u(8, 1).u(8, 0x55); })), H265ParseResult::Ok);
  EXPECT_TRUE(sei_.empty());
  EXPECT_EQ(generalLog_.text(), "error Unsupported SEI message\n");

  EXPECT_EQ(feed(sei([](BitWriter& w) {
              for (int i = 0; i < 65; ++i) w.u(8, 144).u(8, 4).u(16, 1000).u(16, 400);
            })),
            H265ParseResult::InvalidStream);
  EXPECT_EQ(sei_.size(), 65u);
}

// One access unit through the session: its result code (0 when taken).
int decodeUnit(H265Session& session, const std::vector<uint8_t>& unit) {
  EncodedVideoFrame frame;
  frame.data = EncodedDataBuffer::copyFrom(unit.data(), unit.size());
  return session.processAccessUnit(frame).value();
}

// The order counts of the pictures output so far, in output order.
std::vector<int> outputPocs(const testing::RecordingClient& client) {
  std::vector<int> pocs;
  for (const auto& output : client.outputs) pocs.push_back(output.poc);
  return pocs;
}

// The order count of pictures whose lsb (4 bits here) wraps: the msb moves
// on once the lsb falls back by half its range or more, and back once it
// climbs by more than half; the session outputs the pictures with it.
TEST(H265PictureOrderTest, MsbFollowsTheLsbAcrossItsWrap) {
  const SpsFields spsFields{.log2MaxPocLsbMinus4 = 0};
  const auto picture = [&](int type, int sliceType, int lsb) {
    return sliceSegment(spsFields, {}, {.type = type, .sliceType = sliceType, .pocLsb = lsb});
  };
  const struct {
    const char* name;
    std::vector<int> lsbs;  // of the pictures after the IDR picture
    std::vector<int> pocs;  // output, the IDR picture's 0 first
  } cases[] = {
      {"climbs by 8, falls back by 8", {6, 14, 6}, {0, 6, 14, 22}},
      {"falls back by 7", {6, 14, 7}, {0, 6, 14, 7}},
      {"climbs by 9 after the wrap", {6, 14, 6, 15}, {0, 6, 14, 22, 15}},
      // -1: an IDR picture, which restarts the count at 0 whatever came before.
      {"an IDR picture after a high lsb", {6, 14, -1, 2}, {0, 6, 14, 0, 2}},
      // 100 + lsb: a CRA picture in mid-stream, which keeps the msb.
      {"a CRA picture after the wrap", {6, 14, 6, 108, 9}, {0, 6, 14, 22, 24, 25}},
  };
  for (const auto& c : cases) {
    testing::RecordingClient client;
    H265Session session(client);
    ASSERT_EQ(decodeUnit(session, testing::concat({sps(spsFields), pps({}), picture(19, 2, 0)})), 0) << c.name;
    for (int lsb : c.lsbs) {
      const auto unit = lsb < 0 ? picture(19, 2, 0) : lsb >= 100 ? picture(21, 2, lsb - 100) : picture(1, 1, lsb);
      ASSERT_EQ(decodeUnit(session, unit), 0) << c.name << " lsb " << lsb;
    }
    EXPECT_TRUE(session.flush());
    EXPECT_EQ(outputPocs(client), c.pocs) << c.name;
  }
}

// A P picture whose only reference follows it (POC 2 referencing 4) builds
// its list from that one.
TEST(H265PictureOrderTest, APictureReferencingOnlyALaterOne) {
  const SpsFields spsFields{.reorder = 2};
  testing::RecordingClient client;
  H265Session session(client);
  ASSERT_EQ(decodeUnit(session, testing::concat({sps(spsFields), pps({}),
                                                 sliceSegment(spsFields, {}, {.type = 19, .sliceType = 2})})),
            0);
  ASSERT_EQ(decodeUnit(session, sliceSegment(spsFields, {}, {.pocLsb = 4})), 0);
  ASSERT_EQ(decodeUnit(session, sliceSegment(spsFields, {}, {.pocLsb = 2, .explicitPositives = 1, .explicitDeltaMinus1 = 1})),
            0);
  ASSERT_EQ(session.referencePictures.size(), 1u);
  EXPECT_EQ(session.referencePictures[0]->picOrderCntVal, 4);
  EXPECT_TRUE(session.flush());
  EXPECT_EQ(outputPocs(client), (std::vector<int>{0, 2, 4}));
}

// A missing reference is skipped, the ones after it still found: picture 4
// references 3, which never came, and 2.
TEST(H265PictureOrderTest, ReferencesAfterAMissingOneAreFound) {
  const SpsFields spsFields{};
  testing::RecordingClient client;
  H265Session session(client);
  ASSERT_EQ(decodeUnit(session, testing::concat({sps(spsFields), pps({}),
                                                 sliceSegment(spsFields, {}, {.type = 19, .sliceType = 2})})),
            0);
  ASSERT_EQ(decodeUnit(session, sliceSegment(spsFields, {}, {.pocLsb = 2, .explicitNegatives = 2, .explicitDeltaMinus1 = 1})),
            0);
  ASSERT_EQ(decodeUnit(session, sliceSegment(spsFields, {}, {.pocLsb = 4, .explicitNegatives = 2})), 0);
  ASSERT_EQ(session.referencePictures.size(), 1u);
  EXPECT_EQ(session.referencePictures[0]->picOrderCntVal, 2);

  // So among long-term ones: picture 103 references 100, which never came,
  // and 101 (and 102 short-term, missing too).
  const SpsFields longTerm{.numLongTermPics = 0};
  testing::RecordingClient otherClient;
  H265Session other(otherClient);
  ASSERT_EQ(decodeUnit(other, testing::concat({sps(longTerm), pps({}),
                                               sliceSegment(longTerm, {}, {.type = 19, .sliceType = 2})})),
            0);
  ASSERT_EQ(decodeUnit(other, sliceSegment(longTerm, {}, {.pocLsb = 101})), 0);
  ASSERT_EQ(decodeUnit(other, sliceSegment(longTerm, {}, {.pocLsb = 103, .numLtPics = 2})), 0);
  ASSERT_EQ(other.referencePictures.size(), 1u);
  EXPECT_EQ(other.referencePictures[0]->picOrderCntVal, 101);
}

// A client whose DPB holds fewer pictures than the SPS allows: a full DPB
// outputs its pictures up to the earliest one no longer referenced, and a DPB
// full of references fails the picture that finds no room.
TEST(H265PictureOrderTest, ASmallerDpbOfTheClient) {
  const SpsFields spsFields{.reorder = 3};
  const auto idr = testing::concat(
      {sps(spsFields), pps({}), sliceSegment(spsFields, {}, {.type = 19, .sliceType = 2})});
  {
    testing::RecordingClient client;
    client.capacity = 2;
    H265Session session(client);
    std::vector<size_t> outputs;
    for (const auto& unit : {idr, sliceSegment(spsFields, {}, {.pocLsb = 1}), sliceSegment(spsFields, {}, {.pocLsb = 2})}) {
      ASSERT_EQ(decodeUnit(session, unit), 0);
      outputs.push_back(client.outputs.size());
    }
    EXPECT_EQ(outputs, (std::vector<size_t>{0, 0, 1}));
    EXPECT_TRUE(session.flush());
    EXPECT_EQ(outputPocs(client), (std::vector<int>{0, 1, 2}));
  }
  {
    // The output that makes room is refused: the picture fails.
    testing::RecordingClient client;
    client.capacity = 2;
    H265Session session(client);
    ASSERT_EQ(decodeUnit(session, idr), 0);
    ASSERT_EQ(decodeUnit(session, sliceSegment(spsFields, {}, {.pocLsb = 1})), 0);
    client.outputOk = false;
    EXPECT_EQ(decodeUnit(session, sliceSegment(spsFields, {}, {.pocLsb = 2})), 11);
    EXPECT_EQ(outputPocs(client), (std::vector<int>{0}));
  }
  testing::RecordingClient client;
  client.capacity = 2;
  H265Session session(client);
  ASSERT_EQ(decodeUnit(session, idr), 0);
  ASSERT_EQ(decodeUnit(session, sliceSegment(spsFields, {}, {.pocLsb = 1})), 0);
  testing::LogCapture log;
  EXPECT_EQ(decodeUnit(session, sliceSegment(spsFields, {}, {.pocLsb = 2, .explicitNegatives = 2})), 11);
  EXPECT_TRUE(log.contains("error h265 session: could not free DPB space for current picture")) << log.text();
}

// Short-term references are found by their whole order count, past the
// wrap of the lsb too: picture 21 references 20, not 4.
TEST(H265PictureOrderTest, ShortTermReferencesPastTheLsbWrap) {
  const SpsFields spsFields{.log2MaxPocLsbMinus4 = 0};
  testing::RecordingClient client;
  H265Session session(client);
  ASSERT_EQ(decodeUnit(session, testing::concat({sps(spsFields), pps({}),
                                                 sliceSegment(spsFields, {}, {.type = 19, .sliceType = 2})})),
            0);
  for (int lsb : {4, 10, 15, 4}) ASSERT_EQ(decodeUnit(session, sliceSegment(spsFields, {}, {.pocLsb = lsb})), 0);
  testing::LogCapture log;
  ASSERT_EQ(decodeUnit(session, sliceSegment(spsFields, {}, {.pocLsb = 5})), 0);
  EXPECT_EQ(log.text(), "");
  ASSERT_EQ(session.referencePictures.size(), 1u);
  EXPECT_EQ(session.referencePictures[0]->picOrderCntVal, 20);
}

// Only a sub-layer 0 picture that is neither a sub-layer non-reference nor a
// leading picture anchors the next order count: picture 13 between 6 and 3
// leaves 3 unwrapped unless it anchors (from 13, 3 is 19).
TEST(H265PictureOrderTest, OnlySubLayerZeroPicturesAnchorTheMsb) {
  const SpsFields spsFields{.subLayersMinus1 = 1, .log2MaxPocLsbMinus4 = 0};
  const struct {
    const char* name;
    int type;
    int temporalId;
    bool anchors;
  } cases[] = {
      {"TRAIL_R of sub-layer 1", 1, 1, false},
      {"TRAIL_R of sub-layer 0", 1, 0, true},
      {"TRAIL_N", 0, 0, false},
      {"TSA_N", 2, 0, false},
      {"TSA_R", 3, 0, true},
      {"STSA_N", 4, 0, false},
      {"RADL_N, a leading picture", 6, 0, false},
      {"RADL_R, a leading picture", 7, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::RecordingClient client;
    H265Session session(client);
    const auto decode = [&](const std::vector<uint8_t>& unit) { ASSERT_EQ(decodeUnit(session, unit), 0); };
    decode(testing::concat({sps(spsFields), pps({}), sliceSegment(spsFields, {}, {.type = 19, .sliceType = 2})}));
    decode(sliceSegment(spsFields, {}, {.pocLsb = 6}));
    decode(sliceSegment(spsFields, {}, {.type = c.type, .temporalId = c.temporalId, .pocLsb = 13}));
    decode(sliceSegment(spsFields, {}, {.pocLsb = 3}));
    EXPECT_TRUE(session.flush());
    EXPECT_EQ(outputPocs(client), (std::vector<int>{0, 6, 13, c.anchors ? 19 : 3}));
  }
}

// Pictures leave the DPB for output once more wait than the SPS lets reorder,
// or once as many later-decoded pictures came before them in output order as
// the latency limit (reorder + increase - 1) allows; smallest order count
// first, after decoding a picture and again before the next. Reordering 3:
// pictures 10, 9 and 8 wait behind 0; with a limit of 3, picture 7 makes 10
// late, so 8 goes before 6 is decoded, and 6 makes 9 late too. A picture
// not output (7 in the last case) makes no picture later.
TEST(H265PictureOrderTest, BumpingByReorderingAndLatency) {
  const struct {
    const char* name;
    int latencyIncreasePlus1;
    int notOutputLsb;
    std::vector<size_t> outputsAfterEachUnit;
    std::vector<int> pocs;
    int subLayersMinus1 = 0;  // > 0: only the highest sub-layer reorders
  } cases[] = {
      {"no latency limit", 0, -1, {0, 0, 0, 1, 2, 3, 4}, {0, 7, 6, 8, 9, 10, 20}},
      {"reordering of the highest of 7 sub-layers", 0, -1, {0, 0, 0, 1, 2, 3, 4}, {0, 7, 6, 8, 9, 10, 20}, 6},
      {"latency limit 3", 1, -1, {0, 0, 0, 1, 2, 5, 6}, {0, 7, 8, 6, 9, 10, 20}},
      {"latency limit 4", 2, -1, {0, 0, 0, 1, 2, 3, 5}, {0, 7, 6, 8, 9, 10, 20}},
      {"latency limit 3, picture 7 not output", 1, 7, {0, 0, 0, 1, 1, 2, 4}, {0, 6, 8, 9, 10, 20}},
  };
  for (const auto& c : cases) {
    SpsFields spsFields{.reorder = 3, .latencyIncreasePlus1 = c.latencyIncreasePlus1};
    if (c.subLayersMinus1 > 0) {
      spsFields.subLayersMinus1 = c.subLayersMinus1;
      spsFields.reorder = 0;
      spsFields.lastSubLayerOrdering = {4, 3};
    }
    const PpsFields ppsFields{.outputFlagPresent = true};
    testing::RecordingClient client;
    H265Session session(client);
    std::vector<size_t> outputs;
    const auto decode = [&](const std::vector<uint8_t>& unit) {
      ASSERT_EQ(decodeUnit(session, unit), 0) << c.name;
      outputs.push_back(client.outputs.size());
    };
    decode(testing::concat(
        {sps(spsFields), pps(ppsFields), sliceSegment(spsFields, ppsFields, {.type = 19, .sliceType = 2})}));
    for (int lsb : {10, 9, 8, 7, 6, 20}) {
      decode(sliceSegment(spsFields, ppsFields, {.picOutput = lsb != c.notOutputLsb, .pocLsb = lsb}));
    }
    EXPECT_EQ(outputs, c.outputsAfterEachUnit) << c.name;
    EXPECT_TRUE(session.flush());
    EXPECT_EQ(outputPocs(client), c.pocs) << c.name;
  }
}

// A picture is bumped before decoding by the reordering of the SPS in force:
// one resent with less reordering outputs the earliest pictures first.
TEST(H265PictureOrderTest, BumpingBeforeDecodingFollowsAResentSps) {
  const SpsFields spsFields{.reorder = 3};
  const PpsFields ppsFields{.outputFlagPresent = true};
  testing::RecordingClient client;
  H265Session session(client);
  ASSERT_EQ(decodeUnit(session, testing::concat({sps(spsFields), pps(ppsFields),
                                                 sliceSegment(spsFields, ppsFields, {.type = 19, .sliceType = 2})})),
            0);
  for (int lsb : {10, 9, 8}) ASSERT_EQ(decodeUnit(session, sliceSegment(spsFields, ppsFields, {.pocLsb = lsb})), 0);
  EXPECT_EQ(outputPocs(client), std::vector<int>{0});
  const SpsFields lessReordering{.reorder = 1};
  ASSERT_EQ(decodeUnit(session, testing::concat({sps(lessReordering), sliceSegment(lessReordering, ppsFields,
                                                                                   {.pocLsb = 7})})),
            0);
  EXPECT_EQ(outputPocs(client), (std::vector<int>{0, 8, 9, 7}));
}

// A picture ends before the PPS after it replaces its own: it is bumped by
// the reordering of the SPS it was decoded with (none), not the new one's.
TEST(H265SessionSegmentsTest, APictureEndsBeforeTheNextPps) {
  const SpsFields noReordering{};
  const SpsFields reordering{.id = 1, .reorder = 3};
  testing::RecordingClient client;
  H265Session session(client);
  EXPECT_EQ(decodeUnit(session, testing::concat({sps(noReordering), sps(reordering), pps({}),
                                                 sliceSegment(noReordering, {}, {.type = 19, .sliceType = 2}),
                                                 pps({.spsId = 1})})),
            0);
  EXPECT_EQ(outputPocs(client), std::vector<int>{0});
}

// The segments of one picture all go to the client, in one picture; a picture
// the client fails to end fails the unit even when a suffix SEI follows it.
TEST(H265SessionSegmentsTest, SegmentsOfOnePictureAndAFailedEnd) {
  const SpsFields spsFields{};
  const PpsFields ppsFields{};
  // After the picture: nothing (0), a suffix SEI (1), a VPS (2) or a PPS (3).
  const auto unit = [&](int after) {
    std::vector<uint8_t> bytes = testing::concat(
        {sps(spsFields), pps(ppsFields), sliceSegment(spsFields, ppsFields, {.type = 19, .sliceType = 2}),
         sliceSegment(spsFields, ppsFields, {.type = 19, .first = false, .address = 120, .sliceType = 2})});
    BitWriter w = nalHeader(40);
    w.u(8, 144).u(8, 4).u(16, 1000).u(16, 400);
    const std::vector<uint8_t> next = after == 1 ? w.trailing().annexB() : after == 2 ? vps({}) : pps(ppsFields);
    if (after != 0) bytes.insert(bytes.end(), next.begin(), next.end());
    return bytes;
  };
  {
    testing::RecordingClient client;
    H265Session session(client);
    EXPECT_EQ(decodeUnit(session, unit(1)), 0);
    EXPECT_EQ(client.started, 1);
    EXPECT_EQ(client.slices, 2);
    // The next picture references it (at POC -1 from 1).
    EXPECT_EQ(decodeUnit(session, sliceSegment(spsFields, ppsFields, {.pocLsb = 1})), 0);
    ASSERT_EQ(session.referencePictures.size(), 1u);
    EXPECT_EQ(session.referencePictures[0]->picOrderCntVal, 0);
    EXPECT_TRUE(session.flush());
    EXPECT_EQ(outputPocs(client), (std::vector<int>{0, 1}));
  }
  // Slices the session cannot place are skipped, the unit taken: one whose
  // PPS never came, after a flush any until an IRAP picture, and after a
  // reset any until a new SPS.
  {
    testing::RecordingClient client;
    H265Session session(client);
    EXPECT_EQ(decodeUnit(session, unit(0)), 0);
    EXPECT_EQ(decodeUnit(session, sliceSegment(spsFields, ppsFields, {.ppsId = 5})), 0);
    EXPECT_EQ(client.started, 1);
    EXPECT_TRUE(session.flush());
    EXPECT_EQ(decodeUnit(session, sliceSegment(spsFields, ppsFields, {.pocLsb = 4})), 0);
    EXPECT_EQ(client.started, 1);
    session.reset();
    EXPECT_EQ(decodeUnit(session, sliceSegment(spsFields, ppsFields, {.type = 19, .sliceType = 2})), 0);
    EXPECT_EQ(client.started, 1);
    EXPECT_EQ(decodeUnit(session, unit(0)), 0);
    EXPECT_EQ(client.started, 2);
  }
  for (int after : {0, 1, 2, 3}) {
    SCOPED_TRACE(after);
    testing::RecordingClient client;
    client.endStatus = 5;
    H265Session session(client);
    EXPECT_EQ(decodeUnit(session, unit(after)), 11);
    EXPECT_EQ(session.phase, H265SessionPhase::kFailed);
  }
  // A unit that does not split into NAL units, or whose slice does not
  // parse, fails; with no picture under way the decode context stays.
  for (const auto& bad : {std::vector<uint8_t>{0x00, 0x00, 0x01, 0xcc, 0x01, 0xff},  // filler data, forbidden bit
                          sliceSegment(spsFields, ppsFields, {.sliceType = 3})}) {
    testing::RecordingClient client;
    H265Session session(client);
    ASSERT_EQ(decodeUnit(session, unit(0)), 0);
    EXPECT_EQ(decodeUnit(session, bad), 11);
    EXPECT_EQ(session.phase, H265SessionPhase::kFailed);
    EXPECT_EQ(client.contextsDestroyed, 0);
    EXPECT_EQ(client.started, 1);
  }
}

// Before a picture is stored, pictures are output until the DPB holds fewer
// than sps_max_dec_pic_buffering_minus1 + 1, even when reordering would let
// them wait: here the IDR picture, never output, stays as the reference of
// every later one, and each picture waits behind it.
TEST(H265PictureOrderTest, BumpingKeepsTheDpbWithinItsSize) {
  const SpsFields spsFields{.decPicBufferingMinus1 = 2, .reorder = 2};
  const PpsFields ppsFields{.outputFlagPresent = true};
  testing::RecordingClient client;
  H265Session session(client);
  std::vector<size_t> outputs;
  const auto decode = [&](const std::vector<uint8_t>& unit) {
    ASSERT_EQ(decodeUnit(session, unit), 0);
    outputs.push_back(client.outputs.size());
  };
  decode(testing::concat({sps(spsFields), pps(ppsFields),
                          sliceSegment(spsFields, ppsFields, {.type = 19, .picOutput = false, .sliceType = 2})}));
  for (int poc : {4, 8, 12, 16}) {
    decode(sliceSegment(spsFields, ppsFields, {.pocLsb = poc, .explicitNegatives = 1, .explicitDeltaMinus1 = poc - 1}));
  }
  EXPECT_EQ(client.largestDpb, 3u);
  EXPECT_EQ(outputs, (std::vector<size_t>{0, 0, 0, 1, 2}));
  EXPECT_TRUE(session.flush());
  EXPECT_EQ(outputPocs(client), (std::vector<int>{4, 8, 12, 16}));
}

// Between two slice segments of one picture, the NAL unit kinds that end an
// access unit end the picture, so the second segment has none to join and
// fails the unit; the others leave the picture open.
TEST(H265PictureOrderTest, NalUnitKindsThatEndThePicture) {
  const SpsFields spsFields;
  const std::vector<uint8_t> first =
      testing::concat({sps(spsFields), pps({}), sliceSegment(spsFields, {}, {.type = 19, .sliceType = 2})});
  const std::vector<uint8_t> second =
      sliceSegment(spsFields, {}, {.type = 19, .first = false, .address = 1, .sliceType = 2});
  const struct {
    int type;
    bool ends;
  } cases[] = {
      {35, true}, {36, true},  {37, true},  {40, true},  {41, true},  {44, true},  {48, true},
      {55, true}, {38, false}, {39, false}, {45, false}, {47, false}, {56, false}, {63, false},
  };
  for (const auto& c : cases) {
    testing::RecordingClient client;
    H265Session session(client);
    BitWriter between = nalHeader(c.type);
    between.u(8, 0x80);
    EXPECT_EQ(decodeUnit(session, testing::concat({first, between.annexB(), second})), c.ends ? 11 : 0) << c.type;
    EXPECT_EQ(client.slices, c.ends ? 1 : 2) << c.type;

    // Ending a whole picture is no error.
    testing::RecordingClient endingClient;
    H265Session ending(endingClient);
    EXPECT_EQ(decodeUnit(ending, testing::concat({first, between.annexB()})), 0) << c.type;
    EXPECT_EQ(endingClient.slices, 1) << c.type;
  }
}

}  // namespace
}  // namespace orvo::streamer
