// Edge cases of H264Parser on crafted NAL units. Real-stream agreement with
// ffmpeg is in h264_conformance_test.cpp.

#include "decoder/video/h264_parser.h"

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "decoder/video/testing/bit_writer.h"
#include "gpu/testing/log_capture.h"

namespace orvo::streamer {
namespace {

using testing::BitWriter;
using testing::LogCapture;

constexpr char kExpected[] = "error Error in stream: invalid value, expected \n";

// A small SPS whose fields tests may change before it is written.
struct SpsFields {
  int profile = 100;
  int constraintFlags = 0;  // constraint_set0_flag in the top bit, then 1 to 5, then two reserved bits
  int id = 0;
  std::function<void(BitWriter&)> highProfileFields = [](BitWriter& w) {
    w.ue(1).ue(0).ue(0).flag(false).flag(false);  // 4:2:0, 8 bit, no bypass, no matrix
  };
  int log2MaxFrameNumMinus4 = 0;
  int pocType = 0;
  int log2MaxPocLsbMinus4 = 2;
  std::function<void(BitWriter&)> pocType1Fields;
  int maxNumRefFrames = 2;
  int64_t widthMbs = 120;  // up to 2^31: a width code of the largest value
  int heightMapUnits = 68;
  bool frameMbsOnly = true;
  std::vector<int> crop;                // left, right, top and bottom offsets when set
  std::function<void(BitWriter&)> vui;  // written when set
  // Whether the profile carries the chroma and bit-depth fields; by default
  // for the three profiles most tests use.
  std::optional<bool> chromaInfo;
};

std::vector<uint8_t> sps(const SpsFields& fields) {
  BitWriter w;
  w.u(8, 0x67).u(8, fields.profile).u(8, fields.constraintFlags).u(8, 40).ue(fields.id);
  const bool chromaInfo =
      fields.chromaInfo.value_or(fields.profile == 100 || fields.profile == 110 || fields.profile == 244);
  if (chromaInfo) fields.highProfileFields(w);
  w.ue(fields.log2MaxFrameNumMinus4).ue(fields.pocType);
  if (fields.pocType == 0) w.ue(fields.log2MaxPocLsbMinus4);
  if (fields.pocType == 1) fields.pocType1Fields(w);
  w.ue(fields.maxNumRefFrames).flag(false).ue(fields.widthMbs - 1).ue(fields.heightMapUnits - 1);
  w.flag(fields.frameMbsOnly);
  if (!fields.frameMbsOnly) w.flag(false);
  w.flag(true).flag(!fields.crop.empty());
  for (int offset : fields.crop) w.ue(offset);
  w.flag(bool(fields.vui));
  if (fields.vui) fields.vui(w);
  return w.trailing().annexB();
}

struct PpsFields {
  int id = 0;
  int spsId = 0;
  bool cabac = false;
  int sliceGroupsMinus1 = 0;
  int refIdxL0Minus1 = 0;
  int refIdxL1Minus1 = 0;
  bool weightedPred = false;
  int bipredIdc = 0;
  int initQpMinus26 = 0;
  int initQsMinus26 = 0;
  int chromaQpOffset = 2;
  bool redundantPicCnt = false;
  std::function<void(BitWriter&)> tail;  // transform_8x8 ... when set
  bool bottomFieldPicOrder = false;
};

std::vector<uint8_t> pps(const PpsFields& fields) {
  BitWriter w;
  w.u(8, 0x68).ue(fields.id).ue(fields.spsId).flag(fields.cabac).flag(fields.bottomFieldPicOrder);
  w.ue(fields.sliceGroupsMinus1);
  if (fields.sliceGroupsMinus1 == 0) {
    w.ue(fields.refIdxL0Minus1).ue(fields.refIdxL1Minus1).flag(fields.weightedPred).u(2, fields.bipredIdc);
    w.se(fields.initQpMinus26).se(fields.initQsMinus26);
    w.se(fields.chromaQpOffset).flag(true).flag(false).flag(fields.redundantPicCnt);
    if (fields.tail) fields.tail(w);
  } else {
    w.ue(0);  // slice_group_map_type, never read
  }
  return w.trailing().annexB();
}

// Writes the slice header up to (not including) dec_ref_pic_marking for a
// non-IDR P slice of the SPS/PPS above (poc type 0, lsb 6 bits).
BitWriter pSliceStart(int firstMb = 0) {
  BitWriter w;
  w.u(8, 0x41).ue(firstMb).ue(5).ue(0).u(4, 1).u(6, 2);
  return w;
}

struct ParsedNal {
  H264ParseResult result;
  H264NalUnit nalu;
};

class H264ParserTest : public ::testing::Test {
 protected:
  // Feeds the stream and runs the payload parser of each NAL unit; returns
  // the result of the last one.
  H264ParseResult feed(const std::vector<uint8_t>& stream) {
    stream_ = stream;
    parser_->setStream(stream_.data(), int64_t(stream_.size()));
    H264ParseResult last = H264ParseResult::EndOfStream;
    H264NalUnit nalu;
    H264ParseResult r;
    while ((r = parser_->advanceToNextNalUnit(&nalu)) != H264ParseResult::EndOfStream) {
      if (r != H264ParseResult::Ok) {
        last = r;
        continue;
      }
      int id = 0;
      switch (nalu.nal_unit_type) {
        case 7:
          last = parser_->parseSps(&id);
          break;
        case 8:
          last = parser_->parsePps(&id);
          break;
        case 1:
        case 5:
        case 20:
          last = parser_->parseSliceHeader(nalu, &slice_);
          break;
        case 6:
          sei_.clear();
          last = parser_->parseSei(&sei_);
          break;
        default:
          last = H264ParseResult::Ok;
      }
    }
    return last;
  }

  std::unique_ptr<H264Parser> parser_ = std::make_unique<H264Parser>();
  std::vector<uint8_t> stream_;
  H264SliceHeader slice_;
  std::vector<H264SeiMessage> sei_;
  LogCapture log_;
};

TEST_F(H264ParserTest, SplitsNalUnitsAndStopsAtTheEnd) {
  const struct {
    const char* name;
    std::vector<uint8_t> stream;
    std::vector<int> types;  // nal_unit_type of each Ok; -1 for InvalidStream
    const char* log;
  } cases[] = {
      {"no start code", {0x12, 0x34, 0x56, 0x78}, {}, ""},
      {"start code at the very end", {0x00, 0x00, 0x01, 0x09, 0x10, 0x00, 0x00, 0x01}, {9}, "error End of stream\n"},
      {"back-to-back start codes end the frame",
       {0x00, 0x00, 0x01, 0x09, 0x00, 0x00, 0x01, 0x00, 0x00, 0x01, 0x0c},
       {9},
       ""},
      {"forbidden bit, then the next unit",
       {0x00, 0x00, 0x01, 0x89, 0x00, 0x00, 0x00, 0x01, 0x0c, 0xff},
       {-1, 12},
       kExpected},
      {"a one-byte end of stream last", {0x00, 0x00, 0x01, 0x09, 0x10, 0x00, 0x00, 0x01, 0x0b}, {9, 11}, ""},
  };
  for (const auto& c : cases) {
    log_.clear();
    parser_->setStream(c.stream.data(), int64_t(c.stream.size()));
    std::vector<int> types;
    H264NalUnit nalu;
    H264ParseResult r;
    while ((r = parser_->advanceToNextNalUnit(&nalu)) != H264ParseResult::EndOfStream) {
      types.push_back(r == H264ParseResult::Ok ? nalu.nal_unit_type : -1);
    }
    EXPECT_EQ(types, c.types) << c.name;
    EXPECT_EQ(log_.text(), c.log) << c.name;
  }
}

TEST_F(H264ParserTest, ExpGolombCodes) {
  const struct {
    std::function<void(BitWriter&)> bits;
    bool ok;
    int ue;
    int codeBits;
  } cases[] = {
      {[](BitWriter& w) { w.u(1, 1); }, true, 0, 1},
      {[](BitWriter& w) { w.u(3, 0b010); }, true, 1, 3},
      {[](BitWriter& w) { w.u(3, 0b011); }, true, 2, 3},
      {[](BitWriter& w) { w.u(5, 0b00111); }, true, 6, 5},
      {[](BitWriter& w) { w.u(31, 0).u(1, 1).u(31, 0); }, true, 2147483647, 63},
      {[](BitWriter& w) { w.u(31, 0).u(1, 1).u(31, 1); }, false, 0, 0},
      {[](BitWriter& w) { w.u(16, 0).u(16, 0).u(1, 1).u(8, 0); }, false, 0, 0},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    BitWriter w;
    w.u(8, 0x0c);  // filler NAL header
    cases[i].bits(w);
    w.u(8, 0xff);  // keeps the tail away from a start code
    std::vector<uint8_t> stream = w.annexB();
    parser_->setStream(stream.data(), int64_t(stream.size()));
    H264NalUnit nalu;
    ASSERT_EQ(parser_->advanceToNextNalUnit(&nalu), H264ParseResult::Ok);
    int value = -1;
    int codeBits = 0;
    const H264ParseResult r = parser_->readUe(&value, &codeBits);
    EXPECT_EQ(r == H264ParseResult::Ok, cases[i].ok) << i;
    if (cases[i].ok) {
      EXPECT_EQ(value, cases[i].ue) << i;
      EXPECT_EQ(codeBits, cases[i].codeBits) << i;
    }
  }
  EXPECT_EQ(log_.text(), "") << "an over-long prefix fails without a message of its own";

  BitWriter w;
  w.u(8, 0x0c).ue(1).ue(2).ue(3).ue(4).u(8, 0xff);
  std::vector<uint8_t> stream = w.annexB();
  parser_->setStream(stream.data(), int64_t(stream.size()));
  H264NalUnit nalu;
  ASSERT_EQ(parser_->advanceToNextNalUnit(&nalu), H264ParseResult::Ok);
  for (int expected : {1, -1, 2, -2}) {
    int value = 0;
    ASSERT_EQ(parser_->readSe(&value), H264ParseResult::Ok);
    EXPECT_EQ(value, expected);
  }
}

// Each profile that carries the chroma fields reads them (here 4:4:4 at
// 10 bits, no scaling matrix); the others take 4:2:0 at 8 bits.
TEST_F(H264ParserTest, EachProfileWithChromaFieldsReadsThem) {
  const struct {
    int profile;
    bool chromaInfo;
  } cases[] = {{100, true}, {110, true}, {122, true}, {244, true}, {44, true}, {83, true}, {86, true},
               {118, true}, {128, true}, {66, false}, {77, false}, {88, false}};
  for (const auto& c : cases) {
    SpsFields fields;
    fields.profile = c.profile;
    fields.chromaInfo = c.chromaInfo;
    fields.highProfileFields = [](BitWriter& w) { w.ue(3).flag(false).ue(2).ue(2).flag(false).flag(false); };
    ASSERT_EQ(feed(sps(fields)), H264ParseResult::Ok) << c.profile;
    const H264Sps* s = parser_->findSps(0);
    ASSERT_NE(s, nullptr) << c.profile;
    EXPECT_EQ(s->chroma_format_idc, c.chromaInfo ? 3 : 1) << c.profile;
    EXPECT_EQ(s->bit_depth_luma_minus8, c.chromaInfo ? 2 : 0) << c.profile;
    // Without a matrix, sent or not, every list is flat.
    EXPECT_EQ(s->scaling_list_4x4[5][15], 16) << c.profile;
    EXPECT_EQ(s->scaling_list_8x8[5][63], 16) << c.profile;
  }
}

// Each constraint flag lands in its own field (the reserved bits after them
// are ignored).
TEST_F(H264ParserTest, SpsConstraintFlags) {
  for (int flag = 0; flag < 6; ++flag) {
    SCOPED_TRACE(flag);
    ASSERT_EQ(feed(sps({.constraintFlags = (0x80 >> flag) | 0x03})), H264ParseResult::Ok);
    const H264Sps* s = parser_->findSps(0);
    ASSERT_NE(s, nullptr);
    const bool flags[] = {s->constraint_set0_flag, s->constraint_set1_flag, s->constraint_set2_flag,
                          s->constraint_set3_flag, s->constraint_set4_flag, s->constraint_set5_flag};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(flags[i], i == flag) << "constraint_set" << i << "_flag";
  }
}

// 4:4:4 coded as three separate planes has no chroma array.
TEST_F(H264ParserTest, SeparateColourPlanesHaveNoChromaArray) {
  for (const bool separate : {false, true}) {
    SpsFields fields;
    fields.highProfileFields = [separate](BitWriter& w) { w.ue(3).flag(separate).ue(0).ue(0).flag(false).flag(false); };
    fields.profile = 244;
    ASSERT_EQ(feed(sps(fields)), H264ParseResult::Ok) << separate;
    const H264Sps* s = parser_->findSps(0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->separate_colour_plane_flag, separate);
    EXPECT_EQ(s->chroma_array_type, separate ? 0 : 3);
  }
}

TEST_F(H264ParserTest, BaselineSpsTakesDefaultsForTheHighProfileFields) {
  SpsFields fields;
  fields.profile = 66;
  ASSERT_EQ(feed(sps(fields)), H264ParseResult::Ok);
  const H264Sps* s = parser_->findSps(0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->chroma_format_idc, 1);
  EXPECT_EQ(s->chroma_array_type, 1);
  EXPECT_EQ(s->bit_depth_luma_minus8, 0);
  EXPECT_EQ(s->scaling_list_4x4[5][15], 16);
  EXPECT_EQ(s->scaling_list_8x8[5][63], 16);
  EXPECT_EQ(s->pic_width_in_mbs_minus1, 119);
  EXPECT_EQ(s->log2_max_pic_order_cnt_lsb_minus4, 2);
}

TEST_F(H264ParserTest, SpsLimits) {
  const auto cycle = [](int count, int offset) {
    return [count, offset](BitWriter& w) {
      w.flag(false).se(0).se(0).ue(count);
      for (int i = 0; i < count; ++i) w.se(offset);
    };
  };
  const auto offsets = [](std::vector<int> values) {
    return [values](BitWriter& w) {
      w.flag(false).se(0).se(0).ue(values.size());
      for (int value : values) w.se(value);
    };
  };
  const auto high = [](int chromaFormatIdc, int lumaMinus8, int chromaMinus8) {
    return [=](BitWriter& w) {
      w.ue(chromaFormatIdc);
      if (chromaFormatIdc == 3) w.flag(false);
      w.ue(lumaMinus8).ue(chromaMinus8).flag(false).flag(false);
    };
  };
  // A VUI with only bitstream restrictions, or only a NAL HRD.
  const auto restrictions = [](int reorder, int buffering) {
    return [=](BitWriter& w) {
      w.flag(false).flag(false).flag(false).flag(false).flag(false).flag(false).flag(false).flag(false).flag(true);
      w.flag(true).ue(0).ue(0).ue(9).ue(9).ue(reorder).ue(buffering);
    };
  };
  const auto hrd = [](int cpbCountMinus1) {
    return [=](BitWriter& w) {
      w.flag(false).flag(false).flag(false).flag(false).flag(false);
      w.flag(true).ue(cpbCountMinus1).u(8, 0);
      for (int i = 0; i <= cpbCountMinus1; ++i) w.ue(0).ue(0).flag(false);
      w.u(20, 0).flag(false).flag(false).flag(false).flag(false);  // no VCL HRD, no restrictions
    };
  };
  const struct {
    const char* name;
    std::function<void(SpsFields&)> change;
    H264ParseResult result;
    std::string log;
  } cases[] = {
      {"id 31", [](SpsFields& s) { s.id = 31; }, H264ParseResult::Ok, ""},
      {"id 32", [](SpsFields& s) { s.id = 32; }, H264ParseResult::InvalidStream, kExpected},
      {"log2_max_frame_num_minus4 12", [](SpsFields& s) { s.log2MaxFrameNumMinus4 = 12; }, H264ParseResult::Ok, ""},
      {"log2_max_frame_num_minus4 13", [](SpsFields& s) { s.log2MaxFrameNumMinus4 = 13; },
       H264ParseResult::InvalidStream, kExpected},
      {"poc cycle of 254",
       [&](SpsFields& s) {
         s.pocType = 1;
         s.pocType1Fields = cycle(254, 1);
       },
       H264ParseResult::Ok, ""},
      {"poc cycle of 255",
       [&](SpsFields& s) {
         s.pocType = 1;
         s.pocType1Fields = cycle(255, 1);
       },
       H264ParseResult::InvalidStream, kExpected},
      {"offset sum beyond 32 bits",
       [&](SpsFields& s) {
         s.pocType = 1;
         s.pocType1Fields = cycle(3, 1 << 30);
       },
       H264ParseResult::InvalidStream, ""},
      // Both ends of the 32-bit sum of the cycle's offsets (each offset itself
      // stays within what a 32-bit exp-Golomb code holds).
      {"offset sum of INT32_MAX",
       [&](SpsFields& s) {
         s.pocType = 1;
         s.pocType1Fields = offsets({(1 << 30) - 1, (1 << 30) - 1, 1});
       },
       H264ParseResult::Ok, ""},
      {"offset sum of INT32_MAX + 1",
       [&](SpsFields& s) {
         s.pocType = 1;
         s.pocType1Fields = offsets({(1 << 30) - 1, (1 << 30) - 1, 2});
       },
       H264ParseResult::InvalidStream, ""},
      {"offset sum of INT32_MIN",
       [&](SpsFields& s) {
         s.pocType = 1;
         s.pocType1Fields = offsets({1 - (1 << 30), 1 - (1 << 30), -2});
       },
       H264ParseResult::Ok, ""},
      {"offset sum of INT32_MIN - 1",
       [&](SpsFields& s) {
         s.pocType = 1;
         s.pocType1Fields = offsets({1 - (1 << 30), 1 - (1 << 30), -3});
       },
       H264ParseResult::InvalidStream, ""},
      {"delta_scale 200",
       [](SpsFields& s) {
         s.highProfileFields = [](BitWriter& w) { w.ue(1).ue(0).ue(0).flag(false).flag(true).flag(true).se(200); };
       },
       H264ParseResult::InvalidStream,
       "error Scaling matrix present\nerror Error in stream: invalid value, expected 200 to be "
       "in range [ -128 : 127] found 200 instead\n"},
      {"aspect_ratio_idc 17", [](SpsFields& s) { s.vui = [](BitWriter& w) { w.flag(true).u(8, 17); }; },
       H264ParseResult::InvalidStream,
       "error Error in stream: invalid value, expected 17 to be in range [ 0 : 16] found 17 "
       "instead\n"},
      {"4:4:4", [&](SpsFields& s) { s.highProfileFields = high(3, 0, 0); }, H264ParseResult::Ok, ""},
      {"chroma_format_idc 4", [&](SpsFields& s) { s.highProfileFields = high(4, 0, 0); },
       H264ParseResult::InvalidStream, kExpected},
      {"14-bit samples", [&](SpsFields& s) { s.highProfileFields = high(1, 6, 6); }, H264ParseResult::Ok, ""},
      {"15-bit luma", [&](SpsFields& s) { s.highProfileFields = high(1, 7, 0); }, H264ParseResult::InvalidStream,
       kExpected},
      {"15-bit chroma", [&](SpsFields& s) { s.highProfileFields = high(1, 0, 7); }, H264ParseResult::InvalidStream,
       kExpected},
      {"pic_order_cnt_type 2", [](SpsFields& s) { s.pocType = 2; }, H264ParseResult::Ok, ""},
      {"pic_order_cnt_type 3", [](SpsFields& s) { s.pocType = 3; }, H264ParseResult::InvalidStream, kExpected},
      {"log2_max_pic_order_cnt_lsb_minus4 12", [](SpsFields& s) { s.log2MaxPocLsbMinus4 = 12; }, H264ParseResult::Ok,
       ""},
      {"log2_max_pic_order_cnt_lsb_minus4 13", [](SpsFields& s) { s.log2MaxPocLsbMinus4 = 13; },
       H264ParseResult::InvalidStream, kExpected},
      {"reordering every buffered frame", [&](SpsFields& s) { s.vui = restrictions(2, 2); }, H264ParseResult::Ok, ""},
      {"reordering more than the buffered frames", [&](SpsFields& s) { s.vui = restrictions(3, 2); },
       H264ParseResult::InvalidStream,
       "error Error in stream: invalid value, expected 3 to be in range [ 0 : 2] found 3 instead\n"},
      {"32 coded picture buffers", [&](SpsFields& s) { s.vui = hrd(31); }, H264ParseResult::Ok, ""},
      {"33 coded picture buffers", [&](SpsFields& s) { s.vui = hrd(32); }, H264ParseResult::InvalidStream,
       "error Error in stream: invalid value, expected 32 to be in range [ 0 : 31] found 32 instead\n"},
      {"max_dec_frame_buffering of max_num_ref_frames",
       [&](SpsFields& s) {
         s.maxNumRefFrames = 4;
         s.vui = restrictions(1, 4);
       },
       H264ParseResult::Ok, ""},
      {"max_dec_frame_buffering one below max_num_ref_frames",
       [&](SpsFields& s) {
         s.maxNumRefFrames = 4;
         s.vui = restrictions(1, 3);
       },
       H264ParseResult::InvalidStream, kExpected},
  };
  for (const auto& c : cases) {
    log_.clear();
    SpsFields fields;
    c.change(fields);
    EXPECT_EQ(feed(sps(fields)), c.result) << c.name;
    EXPECT_EQ(log_.text(), c.log) << c.name;
  }
}

// A sample aspect ratio from each row of the table or (255) sent in 16 bits
// each; the
// restrictions after it land where they belong.
TEST_F(H264ParserTest, VuiSampleAspectRatios) {
  const struct {
    int idc;
    int width, height;
  } cases[] = {{0, 0, 0},     {1, 1, 1},    {2, 12, 11},  {3, 10, 11},  {4, 16, 11},          {5, 40, 33},
               {6, 24, 11},   {7, 20, 11},  {8, 32, 11},  {9, 80, 33},  {10, 18, 11},         {11, 15, 11},
               {12, 64, 33},  {13, 160, 99}, {14, 4, 3},  {15, 3, 2},   {16, 2, 1},           {255, 40000, 33333}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.idc);
    SpsFields fields;
    fields.vui = [&c](BitWriter& w) {
      w.flag(true).u(8, c.idc);
      if (c.idc == 255) w.u(16, 40000).u(16, 33333);
      w.flag(false).flag(false).flag(false).flag(false).flag(false).flag(false).flag(false).flag(true);
      w.flag(true).ue(0).ue(0).ue(9).ue(9).ue(1).ue(3);  // restrictions: reorder 1, buffering 3
    };
    ASSERT_EQ(feed(sps(fields)), H264ParseResult::Ok) << log_.text();
    const H264Sps* parsed = parser_->findSps(0);
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(parsed->sar_width, c.width);
    EXPECT_EQ(parsed->sar_height, c.height);
    EXPECT_EQ(parsed->max_num_reorder_frames, 1);
    EXPECT_EQ(parsed->max_dec_frame_buffering, 3);
  }
}

// Each optional part of a VUI is read to its last bit: the restrictions
// after it (reorder 1, buffering 3) come out as sent.
TEST_F(H264ParserTest, VuiPartsEndWhereTheirBitsDo) {
  const auto hrd = [](BitWriter& w, int cpbCountMinus1) {
    w.flag(true).ue(cpbCountMinus1).u(8, 0x5a);
    for (int i = 0; i <= cpbCountMinus1; ++i) w.ue(5).ue(6).flag(true);
    w.u(20, 0xfffff);
  };
  const struct {
    const char* name;
    std::function<void(BitWriter&)> parts;  // from overscan_info_present_flag to the VCL HRD
    std::function<void(const H264Sps&)> check;
  } cases[] = {
      {"overscan",
       [](BitWriter& w) { w.flag(true).flag(true).flag(false).flag(false).flag(false).flag(false).flag(false); },
       [](const H264Sps& s) {
         EXPECT_FALSE(s.video_signal_type_present_flag);
         EXPECT_FALSE(s.colour_description_present_flag);
       }},
      {"video signal with colours",
       [](BitWriter& w) {
         w.flag(false).flag(true).u(3, 5).flag(true).flag(true).u(8, 9).u(8, 16).u(8, 10);
         w.flag(false).flag(false).flag(false).flag(false);
       },
       [](const H264Sps& s) {
         EXPECT_EQ(s.video_format, 5);
         EXPECT_TRUE(s.video_full_range_flag);
         EXPECT_EQ(s.colour_primaries, 9);
         EXPECT_EQ(s.transfer_characteristics, 16);
         EXPECT_EQ(s.matrix_coefficients, 10);
       }},
      {"video signal without colours",
       [](BitWriter& w) { w.flag(false).flag(true).u(3, 2).flag(false).flag(false).flag(false).flag(false).flag(false).flag(false); },
       [](const H264Sps& s) {
         EXPECT_EQ(s.video_format, 2);
         EXPECT_FALSE(s.colour_description_present_flag);
       }},
      {"chroma location and timing",
       [](BitWriter& w) {
         w.flag(false).flag(false).flag(true).ue(3).ue(4);
         w.flag(true).u(32, 1001).u(32, 60000).flag(true);
         w.flag(false).flag(false);
       },
       [](const H264Sps&) {}},
      {"NAL HRD of two CPBs",
       [&hrd](BitWriter& w) {
         w.flag(false).flag(false).flag(false).flag(false);
         hrd(w, 1);
         w.flag(false).flag(true);  // no VCL HRD, low delay
       },
       [](const H264Sps&) {}},
      {"VCL HRD of three CPBs",
       [&hrd](BitWriter& w) {
         w.flag(false).flag(false).flag(false).flag(false).flag(false);
         hrd(w, 2);
         w.flag(true);  // low delay
       },
       [](const H264Sps&) {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SpsFields fields;
    fields.vui = [&c](BitWriter& w) {
      w.flag(false);  // no aspect ratio
      c.parts(w);
      w.flag(false).flag(true);  // no picture structure; restrictions
      w.flag(true).ue(0).ue(0).ue(9).ue(9).ue(1).ue(3);
    };
    ASSERT_EQ(feed(sps(fields)), H264ParseResult::Ok) << log_.text();
    const H264Sps* parsed = parser_->findSps(0);
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(parsed->max_num_reorder_frames, 1);
    EXPECT_EQ(parsed->max_dec_frame_buffering, 3);
    c.check(*parsed);
  }
}

TEST_F(H264ParserTest, AbsentSpsScalingListsFallBackToTheDefaults) {
  SpsFields fields;
  fields.highProfileFields = [](BitWriter& w) {
    w.ue(1).ue(0).ue(0).flag(false).flag(true);
    w.u(8, 0);  // six 4x4 and two 8x8 lists absent
  };
  ASSERT_EQ(feed(sps(fields)), H264ParseResult::Ok);
  const H264Sps* s = parser_->findSps(0);
  // The standard's default lists, in coded (zig-zag) order.
  const std::vector<uint8_t> intra4x4 = {6, 13, 13, 20, 20, 20, 28, 28, 28, 28, 32, 32, 32, 37, 37, 42};
  const std::vector<uint8_t> inter4x4 = {10, 14, 14, 20, 20, 20, 24, 24, 24, 24, 27, 27, 27, 30, 30, 34};
  const std::vector<uint8_t> intra8x8 = {6,  10, 10, 13, 11, 13, 16, 16, 16, 16, 18, 18, 18, 18, 18, 23,
                                         23, 23, 23, 23, 23, 25, 25, 25, 25, 25, 25, 25, 27, 27, 27, 27,
                                         27, 27, 27, 27, 29, 29, 29, 29, 29, 29, 29, 31, 31, 31, 31, 31,
                                         31, 33, 33, 33, 33, 33, 36, 36, 36, 36, 38, 38, 38, 40, 40, 42};
  const std::vector<uint8_t> inter8x8 = {9,  13, 13, 15, 13, 15, 17, 17, 17, 17, 19, 19, 19, 19, 19, 21,
                                         21, 21, 21, 21, 21, 22, 22, 22, 22, 22, 22, 22, 24, 24, 24, 24,
                                         24, 24, 24, 24, 25, 25, 25, 25, 25, 25, 25, 27, 27, 27, 27, 27,
                                         27, 28, 28, 28, 28, 28, 30, 30, 30, 30, 32, 32, 32, 33, 33, 35};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(std::vector<uint8_t>(s->scaling_list_4x4[i], s->scaling_list_4x4[i] + 16), i < 3 ? intra4x4 : inter4x4)
        << i;
  }
  EXPECT_EQ(std::vector<uint8_t>(s->scaling_list_8x8[0], s->scaling_list_8x8[0] + 64), intra8x8);
  EXPECT_EQ(std::vector<uint8_t>(s->scaling_list_8x8[1], s->scaling_list_8x8[1] + 64), inter8x8);

  // A present list whose first delta makes nextScale 0 takes the default.
  fields.highProfileFields = [](BitWriter& w) {
    w.ue(1).ue(0).ue(0).flag(false).flag(true);
    w.flag(false).flag(true).se(-8).u(6, 0);
  };
  ASSERT_EQ(feed(sps(fields)), H264ParseResult::Ok);
  EXPECT_EQ(parser_->findSps(0)->scaling_list_4x4[1][1], 13);
}

TEST_F(H264ParserTest, LaterSpsReplacesTheEarlierOne) {
  SpsFields fields;
  ASSERT_EQ(feed(sps(fields)), H264ParseResult::Ok);
  fields.widthMbs = 80;
  ASSERT_EQ(feed(sps(fields)), H264ParseResult::Ok);
  EXPECT_EQ(parser_->findSps(0)->pic_width_in_mbs_minus1, 79);
}

TEST_F(H264ParserTest, PpsChecks) {
  SpsFields main;
  main.profile = 77;
  SpsFields baseline;
  baseline.profile = 66;
  SpsFields tenBit;
  tenBit.profile = 110;
  // 10-bit luma, 8-bit chroma: QpBdOffsetY follows the luma depth alone.
  tenBit.highProfileFields = [](BitWriter& w) { w.ue(1).ue(2).ue(0).flag(false).flag(false); };
  const struct {
    const char* name;
    SpsFields sps;
    PpsFields pps;
    H264ParseResult result;
    const char* log;
  } cases[] = {
      {"PPS before its SPS", {}, {.spsId = 3}, H264ParseResult::InvalidStream, "error Invalid stream, no SPS id: 3\n"},
      {"slice groups",
       {},
       {.sliceGroupsMinus1 = 1},
       H264ParseResult::UnsupportedStream,
       "error Slice groups not supported\n"},
      {"main profile tail is ignored",
       main,
       {.tail = [](BitWriter& w) { w.flag(true).flag(false).se(-3); }},
       H264ParseResult::Ok,
       "error Invalid stream, ignored unexpected RBSB data in PPS frame\n"},
      // A tail that would not even parse: a scaling matrix cut short.
      {"baseline profile tail is ignored",
       baseline,
       {.tail = [](BitWriter& w) { w.flag(true).flag(true).flag(true); }},
       H264ParseResult::Ok,
       "error Invalid stream, ignored unexpected RBSB data in PPS frame\n"},
      {"num_ref_idx_l0 32", {}, {.refIdxL0Minus1 = 31}, H264ParseResult::Ok, ""},
      {"num_ref_idx_l0 33", {}, {.refIdxL0Minus1 = 32}, H264ParseResult::InvalidStream, kExpected},
      {"num_ref_idx_l1 32", {}, {.refIdxL1Minus1 = 31}, H264ParseResult::Ok, ""},
      {"num_ref_idx_l1 33", {}, {.refIdxL1Minus1 = 32}, H264ParseResult::InvalidStream, kExpected},
      {"weighted_bipred_idc 2", {}, {.bipredIdc = 2}, H264ParseResult::Ok, ""},
      {"weighted_bipred_idc 3", {}, {.bipredIdc = 3}, H264ParseResult::InvalidStream, kExpected},
      {"PPS id 255", {}, {.id = 255}, H264ParseResult::Ok, ""},
      {"PPS id 256", {}, {.id = 256}, H264ParseResult::InvalidStream,
       "error Error in stream: invalid value, expected 256 to be in range [ 0 : 255] found 256 instead\n"},
      {"SPS id 32", {}, {.spsId = 32}, H264ParseResult::InvalidStream, kExpected},
      {"pic_init_qs_minus26 -26 and chroma offset -12",
       {},
       {.initQsMinus26 = -26, .chromaQpOffset = -12},
       H264ParseResult::Ok,
       ""},
      {"pic_init_qs_minus26 25 and chroma offset 12",
       {},
       {.initQsMinus26 = 25, .chromaQpOffset = 12},
       H264ParseResult::Ok,
       ""},
      {"pic_init_qs_minus26 -27 at 10 bits",
       tenBit,
       {.initQsMinus26 = -27},
       H264ParseResult::InvalidStream,
       "error Error in stream: invalid value, expected -27 to be in range [ -26 : 25] found -27 instead\n"},
      {"pic_init_qs_minus26 26",
       {},
       {.initQsMinus26 = 26},
       H264ParseResult::InvalidStream,
       "error Error in stream: invalid value, expected 26 to be in range [ -26 : 25] found 26 instead\n"},
      {"chroma offset 13",
       {},
       {.chromaQpOffset = 13},
       H264ParseResult::InvalidStream,
       "error Error in stream: invalid value, expected 13 to be in range [ -12 : 12] found 13 instead\n"},
      {"chroma offset -13",
       {},
       {.chromaQpOffset = -13},
       H264ParseResult::InvalidStream,
       "error Error in stream: invalid value, expected -13 to be in range [ -12 : 12] found -13 instead\n"},
      {"PPS id 256",
       {},
       {.id = 256},
       H264ParseResult::InvalidStream,
       "error Error in stream: invalid value, expected 256 to be in range [ 0 : 255] found 256 "
       "instead\n"},
      {"pic_init_qp_minus26 26",
       {},
       {.initQpMinus26 = 26},
       H264ParseResult::InvalidStream,
       "error Error in stream: invalid value, expected 26 to be in range [ -26 : 25] found 26 "
       "instead\n"},
      {"pic_init_qp_minus26 -27 at 8 bits",
       {},
       {.initQpMinus26 = -27},
       H264ParseResult::InvalidStream,
       "error Error in stream: invalid value, expected -27 to be in range [ -26 : 25] found -27 "
       "instead\n"},
      // QpBdOffsetY 12 at 10 bits widens the range to -38.
      {"pic_init_qp_minus26 -38 at 10 bits", tenBit, {.initQpMinus26 = -38}, H264ParseResult::Ok, ""},
      {"pic_init_qp_minus26 -39 at 10 bits",
       tenBit,
       {.initQpMinus26 = -39},
       H264ParseResult::InvalidStream,
       "error Error in stream: invalid value, expected -39 to be in range [ -38 : 25] found -39 "
       "instead\n"},
  };
  for (const auto& c : cases) {
    parser_ = std::make_unique<H264Parser>();  // no SPS left over from the previous case
    std::vector<uint8_t> stream = c.pps.spsId == 0 ? testing::concat({sps(c.sps), pps(c.pps)}) : pps(c.pps);
    log_.clear();
    EXPECT_EQ(feed(stream), c.result) << c.name;
    EXPECT_EQ(log_.text(), c.log) << c.name;
  }
  parser_ = std::make_unique<H264Parser>();
  ASSERT_EQ(feed(testing::concat({sps(main), pps({.tail = [](BitWriter& w) { w.flag(true); }})})), H264ParseResult::Ok);
  const H264Pps* p = parser_->findPps(0);
  ASSERT_NE(p, nullptr);
  EXPECT_FALSE(p->transform_8x8_mode_flag);
  EXPECT_EQ(p->second_chroma_qp_index_offset, p->chroma_qp_index_offset);
}

// A present scaling list of `size` entries that all hold `value`; value 0
// asks for the default list.
void flatList(BitWriter& w, int size, int value) {
  w.flag(true).se(value == 0 ? -8 : value - 8);
  for (int i = 1; value != 0 && i < size; ++i) w.se(0);
}

// With 4:4:4 each absent list falls back along its own kind: intra lists to
// the intra list before them, inter lists to the inter one; the first of each
// kind to the default (SPS) or to the SPS's list (PPS, when the SPS has some).
TEST_F(H264ParserTest, FourFourFourScalingListsFallBackAlongTheirKind) {
  SpsFields fields;
  fields.highProfileFields = [](BitWriter& w) {
    w.ue(3).flag(false).ue(0).ue(0).flag(false).flag(true);
    flatList(w, 16, 20);
    w.flag(false).flag(false);
    flatList(w, 16, 0);
    w.flag(false).flag(false);
    flatList(w, 64, 30);
    w.flag(false).flag(false).flag(false);
    flatList(w, 64, 0);
    w.flag(false);
  };
  const PpsFields pps444{.tail = [](BitWriter& w) {
    w.flag(true).flag(true);
    w.flag(false).flag(false);
    flatList(w, 16, 0);
    w.flag(false).flag(false);
    flatList(w, 16, 12);
    w.flag(false).flag(false).flag(false);
    flatList(w, 64, 40);
    w.flag(false).flag(false);
    w.se(0);
  }};
  ASSERT_EQ(feed(testing::concat({sps(fields), pps(pps444)})), H264ParseResult::Ok) << log_.text();
  const H264Sps* s = parser_->findSps(0);
  const H264Pps* p = parser_->findPps(0);
  const struct {
    const uint8_t* list;
    int size;
    int first, last;
  } cases[] = {
      {s->scaling_list_4x4[0], 16, 20, 20}, {s->scaling_list_4x4[1], 16, 20, 20}, {s->scaling_list_4x4[2], 16, 20, 20},
      {s->scaling_list_4x4[3], 16, 10, 34}, {s->scaling_list_4x4[4], 16, 10, 34}, {s->scaling_list_4x4[5], 16, 10, 34},
      {s->scaling_list_8x8[0], 64, 30, 30}, {s->scaling_list_8x8[1], 64, 9, 35},  {s->scaling_list_8x8[2], 64, 30, 30},
      {s->scaling_list_8x8[3], 64, 9, 35},  {s->scaling_list_8x8[4], 64, 6, 42},  {s->scaling_list_8x8[5], 64, 9, 35},
      {p->scaling_list_4x4[0], 16, 20, 20}, {p->scaling_list_4x4[1], 16, 20, 20}, {p->scaling_list_4x4[2], 16, 6, 42},
      {p->scaling_list_4x4[3], 16, 10, 34}, {p->scaling_list_4x4[4], 16, 10, 34}, {p->scaling_list_4x4[5], 16, 12, 12},
      {p->scaling_list_8x8[0], 64, 30, 30}, {p->scaling_list_8x8[1], 64, 9, 35},  {p->scaling_list_8x8[2], 64, 30, 30},
      {p->scaling_list_8x8[3], 64, 40, 40}, {p->scaling_list_8x8[4], 64, 30, 30}, {p->scaling_list_8x8[5], 64, 40, 40},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].list[0], cases[i].first) << (i < 12 ? "SPS " : "PPS ") << i % 12;
    EXPECT_EQ(cases[i].list[cases[i].size - 1], cases[i].last) << (i < 12 ? "SPS " : "PPS ") << i % 12;
  }

  // A PPS whose first 8x8 list is its own: the absent third and fifth lists
  // follow it, not the SPS's.
  const PpsFields own{.id = 1, .tail = [](BitWriter& w) {
                        w.flag(true).flag(true).u(6, 0);
                        flatList(w, 64, 60);
                        w.u(5, 0).se(0);
                      }};
  ASSERT_EQ(feed(pps(own)), H264ParseResult::Ok) << log_.text();
  const H264Pps* ownLists = parser_->findPps(1);
  EXPECT_EQ(ownLists->scaling_list_8x8[0][0], 60);
  EXPECT_EQ(ownLists->scaling_list_8x8[2][0], 60);
  EXPECT_EQ(ownLists->scaling_list_8x8[4][63], 60);
  EXPECT_EQ(ownLists->scaling_list_8x8[1][0], 9);
}

// How each scaling list of a 4:4:4 stream is filled when it is absent or
// asks for its default, in the SPS and in the PPS (rule A: the SPS has no
// matrix; rule B: it has one). Every other list is present and flat, with a
// value of its own, so a list filled from the wrong place shows.
TEST_F(H264ParserTest, EachScalingListFallsBackByItsOwnRule) {
  enum class Where { Sps, PpsRuleA, PpsRuleB };
  // A list's first, second and last entry.
  using Entries = std::array<int, 3>;
  constexpr Entries intra4{6, 13, 42}, inter4{10, 14, 34}, intra8{6, 10, 42}, inter8{9, 13, 35};
  const auto flat = [](int value) { return Entries{value, value, value}; };
  // Lists 0-5 are 4x4, 6-11 8x8; a present list k holds 20 + k in the SPS
  // and 40 + k in the PPS. kAbsent and kDefault stand for the list under test.
  constexpr int kAbsent = -1, kDefault = 0;
  const auto writeLists = [](BitWriter& w, const std::array<int, 12>& lists) {
    for (int k = 0; k < 12; ++k) {
      if (lists[k] == kAbsent) {
        w.flag(false);
      } else {
        flatList(w, k < 6 ? 16 : 64, lists[k]);
      }
    }
  };
  const auto listsWith = [](int base, int list, int value) {
    std::array<int, 12> lists{};
    for (int k = 0; k < 12; ++k) lists[k] = k == list ? value : base + k;
    return lists;
  };
  const struct {
    Where where;
    int list;
    Entries absent, byDefault;
  } cases[] = {
      {Where::Sps, 0, intra4, intra4},        {Where::Sps, 1, flat(20), intra4},
      {Where::Sps, 2, flat(21), intra4},      {Where::Sps, 3, inter4, inter4},
      {Where::Sps, 4, flat(23), inter4},      {Where::Sps, 5, flat(24), inter4},
      {Where::Sps, 6, intra8, intra8},        {Where::Sps, 7, inter8, inter8},
      {Where::Sps, 8, flat(26), intra8},      {Where::Sps, 9, flat(27), inter8},
      {Where::Sps, 10, flat(28), intra8},     {Where::Sps, 11, flat(29), inter8},
      {Where::PpsRuleA, 0, intra4, intra4},   {Where::PpsRuleA, 1, flat(40), intra4},
      {Where::PpsRuleA, 2, flat(41), intra4}, {Where::PpsRuleA, 3, inter4, inter4},
      {Where::PpsRuleA, 4, flat(43), inter4}, {Where::PpsRuleA, 5, flat(44), inter4},
      {Where::PpsRuleA, 6, intra8, intra8},   {Where::PpsRuleA, 7, inter8, inter8},
      {Where::PpsRuleA, 8, flat(46), intra8}, {Where::PpsRuleA, 9, flat(47), inter8},
      {Where::PpsRuleA, 10, flat(48), intra8}, {Where::PpsRuleA, 11, flat(49), inter8},
      {Where::PpsRuleB, 0, flat(20), intra4}, {Where::PpsRuleB, 1, flat(40), intra4},
      {Where::PpsRuleB, 2, flat(41), intra4}, {Where::PpsRuleB, 3, flat(23), inter4},
      {Where::PpsRuleB, 4, flat(43), inter4}, {Where::PpsRuleB, 5, flat(44), inter4},
      {Where::PpsRuleB, 6, flat(26), intra8}, {Where::PpsRuleB, 7, flat(27), inter8},
      {Where::PpsRuleB, 8, flat(46), intra8}, {Where::PpsRuleB, 9, flat(47), inter8},
      {Where::PpsRuleB, 10, flat(48), intra8}, {Where::PpsRuleB, 11, flat(49), inter8},
  };
  const char* const whereNames[] = {"SPS", "PPS rule A", "PPS rule B"};
  for (const auto& c : cases) {
    for (const int mode : {kAbsent, kDefault}) {
      const bool inSps = c.where == Where::Sps;
      SpsFields fields;
      fields.highProfileFields = [&](BitWriter& w) {
        w.ue(3).flag(false).ue(0).ue(0).flag(false).flag(c.where != Where::PpsRuleA);
        if (c.where != Where::PpsRuleA) writeLists(w, listsWith(20, inSps ? c.list : -1, mode));
      };
      const PpsFields pps444{.tail = [&](BitWriter& w) {
        w.flag(true).flag(!inSps);
        if (!inSps) writeLists(w, listsWith(40, c.list, mode));
        w.se(0);
      }};
      parser_ = std::make_unique<H264Parser>();
      ASSERT_EQ(feed(testing::concat({sps(fields), pps(pps444)})), H264ParseResult::Ok) << log_.text();
      const uint8_t* list = nullptr;
      if (inSps) {
        const H264Sps* s = parser_->findSps(0);
        list = c.list < 6 ? s->scaling_list_4x4[c.list] : s->scaling_list_8x8[c.list - 6];
      } else {
        const H264Pps* p = parser_->findPps(0);
        list = c.list < 6 ? p->scaling_list_4x4[c.list] : p->scaling_list_8x8[c.list - 6];
      }
      const int last = c.list < 6 ? 15 : 63;
      EXPECT_EQ((Entries{list[0], list[1], list[last]}), mode == kAbsent ? c.absent : c.byDefault)
          << whereNames[static_cast<int>(c.where)] << " list " << c.list << (mode == kAbsent ? " absent" : " default");
    }
  }
}

// A list whose scale delta reaches 0 after its first entry ends there: the
// rest repeat the last scale; it does not ask for the default list.
TEST_F(H264ParserTest, AScalingListThatEndsEarlyRepeatsItsLastScale) {
  SpsFields fields;
  fields.highProfileFields = [](BitWriter& w) {
    w.ue(1).ue(0).ue(0).flag(false).flag(true);
    w.flag(true).se(4).se(-12);         // 4x4 list 0: 12, then ends
    w.u(5, 0);                          // lists 1-5 absent
    w.flag(true).se(2).se(5).se(-15);   // 8x8 list 0: 10, 15, then ends
    w.flag(false);
  };
  ASSERT_EQ(feed(sps(fields)), H264ParseResult::Ok) << log_.text();
  const H264Sps* s = parser_->findSps(0);
  EXPECT_EQ(std::vector<int>(s->scaling_list_4x4[0], s->scaling_list_4x4[0] + 16), std::vector<int>(16, 12));
  std::vector<int> eightByEight(64, 15);
  eightByEight[0] = 10;
  EXPECT_EQ(std::vector<int>(s->scaling_list_8x8[0], s->scaling_list_8x8[0] + 64), eightByEight);
}

TEST_F(H264ParserTest, HighProfilePpsTailAndScalingLists) {
  // A PPS scaling matrix with every list absent falls back to rule A when
  // the SPS has none.
  PpsFields fields{.tail = [](BitWriter& w) { w.flag(true).flag(true).u(8, 0).se(-3); }};
  ASSERT_EQ(feed(testing::concat({sps({}), pps(fields)})), H264ParseResult::Ok);
  const H264Pps* p = parser_->findPps(0);
  EXPECT_TRUE(p->transform_8x8_mode_flag);
  EXPECT_EQ(p->second_chroma_qp_index_offset, -3);
  EXPECT_EQ(p->scaling_list_4x4[3][0], 10);
  EXPECT_EQ(p->scaling_list_8x8[0][0], 6);
  EXPECT_TRUE(log_.contains("info Picture scaling matrix present"));

  // Without the 8x8 transform the matrix holds the six 4x4 lists only.
  fields.tail = [](BitWriter& w) { w.flag(false).flag(true).u(6, 0).se(5); };
  ASSERT_EQ(feed(pps(fields)), H264ParseResult::Ok);
  p = parser_->findPps(0);
  EXPECT_FALSE(p->transform_8x8_mode_flag);
  EXPECT_EQ(p->second_chroma_qp_index_offset, 5);
}

// Bytes the caller marks opaque carry no syntax: a PPS whose optional tail
// begins inside such a range is kept without it; a range before or after
// the PPS leaves its tail to be read.
TEST_F(H264ParserTest, APpsTailInsideAnOpaqueRangeIsLeftUnread) {
  const std::vector<uint8_t> spsBytes = sps({});
  const std::vector<uint8_t> ppsBytes = pps({.tail = [](BitWriter& w) { w.flag(true).flag(false).se(-3); }});
  const std::vector<uint8_t> stream = testing::concat({spsBytes, ppsBytes, spsBytes});
  const std::size_t ppsEnd = spsBytes.size() + ppsBytes.size();
  struct Case {
    const char* name;
    std::size_t begin;
    std::size_t end;
    bool tailRead;
  };
  // Each unit starts with a 4-byte start code, which stays outside the
  // range with the unit's header byte after it.
  const Case cases[] = {
      {"the PPS body", spsBytes.size() + 5, ppsEnd, false},
      {"the SPS before it", 5, spsBytes.size(), true},
      {"the SPS after it", ppsEnd + 5, stream.size(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    H264Parser parser;
    parser.setStream(stream.data(), int64_t(stream.size()));
    parser.setOpaqueRanges({{stream.data() + c.begin, stream.data() + c.end}});
    H264NalUnit nalu;
    int id = 0;
    while (parser.advanceToNextNalUnit(&nalu) == H264ParseResult::Ok) {
      const H264ParseResult parsed = nalu.nal_unit_type == 7   ? parser.parseSps(&id)
                                     : nalu.nal_unit_type == 8 ? parser.parsePps(&id)
                                                               : H264ParseResult::Ok;
      ASSERT_EQ(parsed, H264ParseResult::Ok) << int(nalu.nal_unit_type);
    }
    const H264Pps* p = parser.findPps(0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->transform_8x8_mode_flag, c.tailRead);
    EXPECT_EQ(p->second_chroma_qp_index_offset, c.tailRead ? -3 : p->chroma_qp_index_offset);
  }
}

class H264SliceTest : public H264ParserTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(feed(testing::concat({sps({}), pps({.weightedPred = true})})), H264ParseResult::Ok);
    log_.clear();
  }
};

TEST_F(H264SliceTest, SliceHeaderLimits) {
  // Rest of a P slice after the active-count override: no modification,
  // weights for one entry, no marking, qp delta, deblocking.
  const auto rest = [](int qpDelta, int alpha) {
    return [=](BitWriter& w) {
      w.flag(false);                          // ref_pic_list_modification_flag_l0
      w.ue(5).ue(0).flag(false).flag(false);  // weights: denoms, entry 0 flags
      w.flag(false);                          // adaptive_ref_pic_marking_mode_flag
      w.se(qpDelta).ue(0).se(alpha).se(0);
    };
  };
  const struct {
    const char* name;
    int firstMb;
    std::function<void(BitWriter&)> override;
    std::function<void(BitWriter&)> rest;
    H264ParseResult result;
    const char* log;
  } cases[] = {
      {"last macroblock", 8159, [](BitWriter& w) { w.flag(false); }, rest(0, 0), H264ParseResult::Ok, ""},
      {"past the last macroblock", 8160, [](BitWriter& w) { w.flag(false); }, rest(0, 0),
       H264ParseResult::InvalidStream, kExpected},
      {"16 active references", 0, [](BitWriter& w) { w.flag(true).ue(16); }, rest(0, 0), H264ParseResult::InvalidStream,
       kExpected},
      {"qp 0", 0, [](BitWriter& w) { w.flag(false); }, rest(-26, 0), H264ParseResult::Ok, ""},
      {"qp 51", 0, [](BitWriter& w) { w.flag(false); }, rest(25, 0), H264ParseResult::Ok, ""},
      {"qp -1", 0, [](BitWriter& w) { w.flag(false); }, rest(-27, 0), H264ParseResult::InvalidStream, kExpected},
      {"qp 52", 0, [](BitWriter& w) { w.flag(false); }, rest(26, 0), H264ParseResult::InvalidStream, kExpected},
      {"alpha 7", 0, [](BitWriter& w) { w.flag(false); }, rest(0, 7), H264ParseResult::InvalidStream,
       "error Error in stream: invalid value, expected 7 to be in range [ -6 : 6] found 7 "
       "instead\n"},
      {"modification list with no operation", 0, [](BitWriter& w) { w.flag(false); },
       [](BitWriter& w) { w.flag(true).ue(3).u(8, 0xff); }, H264ParseResult::InvalidStream, ""},
  };
  for (const auto& c : cases) {
    log_.clear();
    BitWriter w = pSliceStart(c.firstMb);
    c.override(w);
    c.rest(w);
    EXPECT_EQ(feed(w.trailing().annexB()), c.result) << c.name;
    EXPECT_EQ(log_.text(), c.log) << c.name;
  }
  // The last Ok case: weights of an entry without flags are the defaults.
  BitWriter w = pSliceStart();
  w.flag(false);
  rest(0, 0)(w);
  ASSERT_EQ(feed(w.trailing().annexB()), H264ParseResult::Ok);
  EXPECT_EQ(slice_.num_ref_idx_l0_active_minus1, 0);
  EXPECT_EQ(slice_.num_ref_idx_l1_active_minus1, 0);
  EXPECT_EQ(slice_.pred_weight_l0.luma_weight[0], 32);
  EXPECT_EQ(slice_.pred_weight_l0.luma_offset[0], 0);
  EXPECT_EQ(slice_.pred_weight_l0.chroma_weight[0][1], 1);
}

// A slice of the fixture's SPS (4:2:0, 4-bit frame_num, 6-bit POC lsb)
// through one of two PPSs: 0 is CAVLC with weighted P prediction, 1 is CABAC
// with redundant_pic_cnt present. Every entry of list 0 takes the same weights.
struct SliceFields {
  int pps = 0;
  bool idr = false;
  int sliceType = 5;
  int idrPicId = 0;
  bool noOutputOfPriorPics = false;  // of an IDR slice
  bool longTermReference = false;    // of an IDR slice
  int redundantPicCnt = 0;
  int l0Minus1 = -1;  // -1: no override of the active counts
  int l1Minus1 = 0;
  int modificationIdc = -1;  // -1: no list 0 modification
  int l1ModificationIdc = -1;  // of a B slice; -1: no list 1 modification
  int lumaDenom = 5;
  int chromaDenom = 0;
  bool lumaWeights = false;
  int lumaWeight = 0;
  int lumaOffset = 0;
  bool chromaWeights = false;
  int chromaWeight = 0;
  int chromaOffset = 0;
  int mmco = 0;  // 0: sliding window; else this one operation, then 0
  int cabacInitIdc = 0;
  int qpDelta = 0;
  int deblockingIdc = 0;
  int alpha = 0;
  int beta = 0;
  bool monochrome = false;  // of an SPS without chroma: luma weights only
};
// PPS 2, when a test feeds it, has explicit weights for B slices: a B slice
// through it, with the active counts overridden, sends each entry of both
// lists the same weights.

std::vector<uint8_t> slice(const SliceFields& f) {
  const int kind = f.sliceType % 5;
  const bool p = kind == 0 || kind == 3;
  const bool b = kind == 1;
  const bool intra = kind == 2 || kind == 4;
  BitWriter w;
  w.u(8, f.idr ? 0x65 : 0x41).ue(0).ue(f.sliceType).ue(f.pps).u(4, f.idr ? 0 : 1);
  if (f.idr) w.ue(f.idrPicId);
  w.u(6, 2);
  if (f.pps == 1) w.ue(f.redundantPicCnt);
  if (b) w.flag(false);
  if (p || b) {
    w.flag(f.l0Minus1 >= 0);
    if (f.l0Minus1 >= 0) w.ue(f.l0Minus1);
    if (f.l0Minus1 >= 0 && b) w.ue(f.l1Minus1);
  }
  const auto modification = [&w](int idc) {
    w.flag(idc >= 0);
    if (idc >= 0) {
      w.ue(idc);
      if (idc < 3) w.ue(0);
      if (idc != 3) w.ue(3);
    }
  };
  if (!intra) modification(f.modificationIdc);
  if (b) modification(f.l1ModificationIdc);
  if ((p && f.pps == 0) || (b && f.pps == 2)) {
    w.ue(f.lumaDenom);
    if (!f.monochrome) w.ue(f.chromaDenom);
    const int entries = std::max(f.l0Minus1, 0) + 1 + (b ? f.l1Minus1 + 1 : 0);
    for (int i = 0; i < entries; ++i) {
      w.flag(f.lumaWeights);
      if (f.lumaWeights) w.se(f.lumaWeight).se(f.lumaOffset);
      if (!f.monochrome) w.flag(f.chromaWeights);
      for (int j = 0; f.chromaWeights && j < 2; ++j) w.se(f.chromaWeight).se(f.chromaOffset);
    }
  }
  if (f.idr) {
    w.flag(f.noOutputOfPriorPics).flag(f.longTermReference);
  } else {
    w.flag(f.mmco != 0);
    if (f.mmco != 0) {
      w.ue(f.mmco);
      if (f.mmco == 1 || f.mmco == 3) w.ue(3);
      if (f.mmco == 2) w.ue(4);
      if (f.mmco == 3 || f.mmco == 6) w.ue(5);
      if (f.mmco == 4) w.ue(6);
      w.ue(0);
    }
  }
  if (f.pps == 1 && !intra) w.ue(f.cabacInitIdc);
  w.se(f.qpDelta);
  if (kind == 3) w.flag(false);
  if (kind == 3 || kind == 4) w.se(0);
  w.ue(f.deblockingIdc);
  if (f.deblockingIdc != 1) w.se(f.alpha).se(f.beta);
  return w.trailing().annexB();
}

// Without an override a slice takes the PPS's active counts, a B slice both.
TEST_F(H264SliceTest, ActiveCountsDefaultToThePps) {
  ASSERT_EQ(feed(pps({.id = 3, .refIdxL0Minus1 = 1, .refIdxL1Minus1 = 2})), H264ParseResult::Ok);
  ASSERT_EQ(feed(slice({.pps = 3, .sliceType = 6, .qpDelta = 4})), H264ParseResult::Ok) << log_.text();
  EXPECT_EQ(slice_.num_ref_idx_l0_active_minus1, 1);
  EXPECT_EQ(slice_.num_ref_idx_l1_active_minus1, 2);
  EXPECT_EQ(slice_.slice_qp_delta, 4);
  ASSERT_EQ(feed(slice({.pps = 3, .sliceType = 5})), H264ParseResult::Ok) << log_.text();
  EXPECT_EQ(slice_.num_ref_idx_l0_active_minus1, 1);
}

TEST_F(H264SliceTest, MissingPpsIsReported) {
  EXPECT_EQ(feed(slice({.pps = 4})), H264ParseResult::InvalidStream);
  EXPECT_EQ(log_.text(), "error Requested a nonexistent PPS id 4\nerror Error in stream: invalid value, expected \n");
}

// The largest width code a stream can carry does not overflow the picture
// size a slice's first macroblock is checked against.
TEST_F(H264SliceTest, TheLargestWidthCodeStillBoundsTheFirstMacroblock) {
  ASSERT_EQ(feed(sps({.widthMbs = int64_t{1} << 31})), H264ParseResult::Ok) << log_.text();
  EXPECT_EQ(feed(slice({})), H264ParseResult::Ok) << log_.text();
}

// An IDR slice's two marking flags land each in its own field.
TEST_F(H264SliceTest, IdrMarkingFlags) {
  for (const bool noOutput : {false, true}) {
    for (const bool longTerm : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "no output " << noOutput << ", long-term " << longTerm);
      ASSERT_EQ(feed(slice({.idr = true, .sliceType = 7, .noOutputOfPriorPics = noOutput, .longTermReference = longTerm})),
                H264ParseResult::Ok)
          << log_.text();
      EXPECT_EQ(slice_.no_output_of_prior_pics_flag, noOutput);
      EXPECT_EQ(slice_.long_term_reference_flag, longTerm);
      EXPECT_FALSE(slice_.adaptive_ref_pic_marking_mode_flag);
    }
  }
}

// SP slices carry sp_for_switch_flag and a QS delta, SI slices the QS delta
// only; neither intra kind has a CABAC init idc.
TEST_F(H264SliceTest, FieldsOfSwitchingSlices) {
  ASSERT_EQ(feed(pps({.id = 1, .cabac = true, .redundantPicCnt = true})), H264ParseResult::Ok);
  const struct {
    const char* name;
    SliceFields fields;
  } cases[] = {
      {"SP", {.sliceType = 8, .qpDelta = 3, .deblockingIdc = 2, .alpha = -3, .beta = 4}},
      {"SI", {.sliceType = 9, .qpDelta = 3, .deblockingIdc = 2, .alpha = -3, .beta = 4}},
      {"SI through CABAC", {.pps = 1, .sliceType = 9, .qpDelta = 3, .deblockingIdc = 2, .alpha = -3, .beta = 4}},
      {"I through CABAC", {.pps = 1, .sliceType = 7, .qpDelta = 3, .deblockingIdc = 2, .alpha = -3, .beta = 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    slice_ = H264SliceHeader();
    ASSERT_EQ(feed(slice(c.fields)), H264ParseResult::Ok) << log_.text();
    EXPECT_EQ(slice_.slice_qp_delta, 3);
    EXPECT_EQ(slice_.disable_deblocking_filter_idc, 2);
    EXPECT_EQ(slice_.slice_alpha_c0_offset_div2, -3);
    EXPECT_EQ(slice_.slice_beta_offset_div2, 4);
  }
}

// The cropping offsets of the SPS, and the VUI after them.
TEST_F(H264ParserTest, SpsCroppingOffsets) {
  SpsFields fields;
  fields.crop = {1, 2, 3, 4};
  fields.vui = [](BitWriter& w) {
    w.flag(false).flag(false).flag(false).flag(false).flag(false).flag(false).flag(false).flag(false).flag(true);
    w.flag(true).ue(0).ue(0).ue(9).ue(9).ue(1).ue(3);
  };
  ASSERT_EQ(feed(sps(fields)), H264ParseResult::Ok) << log_.text();
  const H264Sps* parsed = parser_->findSps(0);
  ASSERT_NE(parsed, nullptr);
  EXPECT_TRUE(parsed->frame_cropping_flag);
  EXPECT_EQ(parsed->frame_crop_left_offset, 1);
  EXPECT_EQ(parsed->frame_crop_right_offset, 2);
  EXPECT_EQ(parsed->frame_crop_top_offset, 3);
  EXPECT_EQ(parsed->frame_crop_bottom_offset, 4);
  EXPECT_EQ(parsed->max_dec_frame_buffering, 3);
}

// Without chroma a weight table holds luma weights only; chroma takes its
// defaults.
TEST_F(H264SliceTest, MonochromeWeightTables) {
  SpsFields monochrome;
  monochrome.highProfileFields = [](BitWriter& w) { w.ue(0).ue(0).ue(0).flag(false).flag(false); };
  ASSERT_EQ(feed(testing::concat({sps(monochrome), pps({.weightedPred = true})})), H264ParseResult::Ok);
  ASSERT_EQ(feed(slice({.l0Minus1 = 1, .lumaDenom = 2, .lumaWeights = true, .lumaWeight = 3, .lumaOffset = -2,
                        .qpDelta = 5, .monochrome = true})),
            H264ParseResult::Ok)
      << log_.text();
  EXPECT_EQ(slice_.luma_log2_weight_denom, 2);
  EXPECT_EQ(slice_.pred_weight_l0.luma_weight[1], 3);
  EXPECT_EQ(slice_.pred_weight_l0.luma_offset[1], -2);
  EXPECT_EQ(slice_.pred_weight_l0.chroma_weight[1][1], 1);
  EXPECT_EQ(slice_.pred_weight_l0.chroma_offset[1][1], 0);
  EXPECT_EQ(slice_.slice_qp_delta, 5);
}

TEST_F(H264SliceTest, BipredWeightTablesOfBothLists) {
  ASSERT_EQ(feed(pps({.id = 2, .bipredIdc = 1})), H264ParseResult::Ok);
  ASSERT_EQ(feed(slice({.pps = 2, .sliceType = 6, .l0Minus1 = 0, .l1Minus1 = 2, .lumaWeights = true, .lumaWeight = 3,
                        .lumaOffset = -2, .qpDelta = 5})),
            H264ParseResult::Ok)
      << log_.text();
  EXPECT_EQ(slice_.pred_weight_l0.luma_weight[0], 3);
  EXPECT_EQ(slice_.pred_weight_l1.luma_weight[2], 3);
  EXPECT_EQ(slice_.pred_weight_l1.luma_offset[2], -2);
  EXPECT_EQ(slice_.slice_qp_delta, 5);
}

// Cb and Cr of a weighted entry keep their own weights and offsets; an entry
// without flags takes the defaults of each denominator.
TEST_F(H264SliceTest, CbAndCrWeightsOfAnEntry) {
  BitWriter w = pSliceStart();
  w.flag(true).ue(1).flag(false);  // two active entries, no modification
  w.ue(5).ue(3);
  w.flag(true).se(3).se(-2).flag(true).se(4).se(-5).se(6).se(7);
  w.flag(false).flag(false);
  w.flag(false).se(0).ue(1);  // no marking, deblocking off
  ASSERT_EQ(feed(w.trailing().annexB()), H264ParseResult::Ok) << log_.text();
  const H264WeightingFactors& l0 = slice_.pred_weight_l0;
  EXPECT_EQ(l0.luma_weight[0], 3);
  EXPECT_EQ(l0.luma_offset[0], -2);
  EXPECT_EQ(l0.chroma_weight[0][0], 4);
  EXPECT_EQ(l0.chroma_offset[0][0], -5);
  EXPECT_EQ(l0.chroma_weight[0][1], 6);
  EXPECT_EQ(l0.chroma_offset[0][1], 7);
  EXPECT_EQ(l0.luma_weight[1], 32);
  EXPECT_EQ(l0.chroma_weight[1][0], 8);
  EXPECT_EQ(l0.chroma_weight[1][1], 8);
  EXPECT_EQ(l0.chroma_offset[1][1], 0);
}

// The QP range of a slice counts from the initial QP of its PPS (36 here).
TEST_F(H264SliceTest, QpRangeStartsFromThePpsInitialQp) {
  ASSERT_EQ(feed(pps({.weightedPred = true, .initQpMinus26 = 10})), H264ParseResult::Ok);
  const struct {
    int qpDelta;
    H264ParseResult result;
  } cases[] = {
      {15, H264ParseResult::Ok},
      {16, H264ParseResult::InvalidStream},
      {-36, H264ParseResult::Ok},
      {-37, H264ParseResult::InvalidStream},
  };
  for (const auto& c : cases) {
    log_.clear();
    EXPECT_EQ(feed(slice({.qpDelta = c.qpDelta})), c.result) << c.qpDelta;
    EXPECT_EQ(log_.text(), c.result == H264ParseResult::Ok ? "" : kExpected) << c.qpDelta;
  }
}

// A unit cut anywhere before its last field fails: every reader that runs
// out of bits fails the unit (ue, se, flags and fixed-width fields alike).
TEST_F(H264SliceTest, UnitsCutBeforeTheirLastFieldFail) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> units = {
      {"PPS", pps({.id = 4})},
      {"P slice", slice({.qpDelta = -3})},
      {"P slice, deblocking off", slice({.qpDelta = 2, .deblockingIdc = 1})},
      {"P slice, offsets last", slice({.deblockingIdc = 0, .alpha = 3, .beta = -2})},
  };
  // SPSs whose last fields, all flags, start at each bit of a byte.
  for (bool frameMbsOnly : {true, false}) {
    for (int refs : {0, 1, 3, 7}) {
      for (int widthMbs : {1, 2, 4, 8}) {
        SpsFields fields;
        fields.id = 1;
        fields.frameMbsOnly = frameMbsOnly;
        fields.maxNumRefFrames = refs;
        fields.widthMbs = widthMbs;
        units.emplace_back(fmt::format("SPS {} {} {}", frameMbsOnly, refs, widthMbs), sps(fields));
      }
    }
  }
  for (const auto& [name, unit] : units) {
    // The last byte holds only the trailing bits when the fields end on a
    // byte boundary.
    const size_t content = unit.back() == 0x80 ? unit.size() - 1 : unit.size();
    for (size_t kept = 5; kept < content; ++kept) {
      SCOPED_TRACE(::testing::Message() << name << " cut to " << kept << " bytes");
      ASSERT_EQ(feed(sps({})), H264ParseResult::Ok);
      ASSERT_EQ(feed(pps({.weightedPred = true})), H264ParseResult::Ok);
      EXPECT_NE(feed(std::vector<uint8_t>(unit.begin(), unit.begin() + std::ptrdiff_t(kept))), H264ParseResult::Ok);
    }
  }
}

// A coded slice extension (NAL type 20) is not decoded.
TEST_F(H264SliceTest, SliceExtensionsAreUnsupported) {
  std::vector<uint8_t> unit = slice({});
  ASSERT_EQ(unit[4], 0x41);
  unit[4] = 0x74;
  EXPECT_EQ(feed(unit), H264ParseResult::UnsupportedStream);
}

// Each range of a slice header field at its last value taken and its first
// refused, and each field that only some slice types or PPSs carry.
TEST_F(H264SliceTest, SliceHeaderFieldRanges) {
  ASSERT_EQ(feed(pps({.id = 1, .cabac = true, .redundantPicCnt = true})), H264ParseResult::Ok);
  const auto range = [](int value, int lo, int hi) {
    return fmt::format("error Error in stream: invalid value, expected {} to be in range [ {} : {}] found {} instead\n",
                       value, lo, hi, value);
  };
  const struct {
    const char* name;
    SliceFields fields;
    H264ParseResult result;
    std::string log;
  } cases[] = {
      {"P slice", {}, H264ParseResult::Ok, ""},
      {"slice_type 9 (SI)", {.sliceType = 9}, H264ParseResult::Ok, ""},
      {"slice_type 8 (SP)", {.sliceType = 8}, H264ParseResult::Ok, ""},
      {"slice_type 10", {.sliceType = 10}, H264ParseResult::InvalidStream, kExpected},
      {"idr_pic_id 65535", {.idr = true, .sliceType = 7, .idrPicId = 65535}, H264ParseResult::Ok, ""},
      {"idr_pic_id 65536", {.idr = true, .sliceType = 7, .idrPicId = 65536}, H264ParseResult::InvalidStream, kExpected},
      {"redundant_pic_cnt 127", {.pps = 1, .redundantPicCnt = 127}, H264ParseResult::Ok, ""},
      {"redundant_pic_cnt 128", {.pps = 1, .redundantPicCnt = 128}, H264ParseResult::InvalidStream, kExpected},
      {"16 references in list 0", {.l0Minus1 = 15}, H264ParseResult::Ok, ""},
      {"B slice, 16 references in list 1", {.sliceType = 6, .l0Minus1 = 0, .l1Minus1 = 15}, H264ParseResult::Ok, ""},
      {"B slice, 17 references in list 1",
       {.sliceType = 6, .l0Minus1 = 0, .l1Minus1 = 16},
       H264ParseResult::InvalidStream,
       kExpected},
      {"modification idc 3 first", {.modificationIdc = 3}, H264ParseResult::InvalidStream, ""},
      {"modification idc 2, then 3", {.modificationIdc = 2}, H264ParseResult::Ok, ""},
      {"modification idc 4", {.modificationIdc = 4}, H264ParseResult::InvalidStream, kExpected},
      {"list 1 modification idc 2, then 3", {.sliceType = 6, .l1ModificationIdc = 2}, H264ParseResult::Ok, ""},
      {"list 1 modification idc 4", {.sliceType = 6, .l1ModificationIdc = 4}, H264ParseResult::InvalidStream, kExpected},
      {"cabac_init_idc 2", {.pps = 1, .cabacInitIdc = 2}, H264ParseResult::Ok, ""},
      {"cabac_init_idc 3", {.pps = 1, .cabacInitIdc = 3}, H264ParseResult::InvalidStream, kExpected},
      {"luma denominator 7", {.lumaDenom = 7}, H264ParseResult::Ok, ""},
      {"luma denominator 8", {.lumaDenom = 8}, H264ParseResult::InvalidStream, kExpected},
      {"chroma denominator 7", {.chromaDenom = 7}, H264ParseResult::Ok, ""},
      {"chroma denominator 8", {.chromaDenom = 8}, H264ParseResult::InvalidStream, kExpected},
      {"weights and offsets -128",
       {.lumaWeights = true,
        .lumaWeight = -128,
        .lumaOffset = -128,
        .chromaWeights = true,
        .chromaWeight = -128,
        .chromaOffset = -128},
       H264ParseResult::Ok,
       ""},
      {"weights and offsets 127",
       {.lumaWeights = true,
        .lumaWeight = 127,
        .lumaOffset = 127,
        .chromaWeights = true,
        .chromaWeight = 127,
        .chromaOffset = 127},
       H264ParseResult::Ok,
       ""},
      {"luma weight 128",
       {.lumaWeights = true, .lumaWeight = 128},
       H264ParseResult::InvalidStream,
       range(128, -128, 127)},
      {"luma weight -129",
       {.lumaWeights = true, .lumaWeight = -129},
       H264ParseResult::InvalidStream,
       range(-129, -128, 127)},
      {"luma offset 128",
       {.lumaWeights = true, .lumaOffset = 128},
       H264ParseResult::InvalidStream,
       range(128, -128, 127)},
      {"luma offset -129",
       {.lumaWeights = true, .lumaOffset = -129},
       H264ParseResult::InvalidStream,
       range(-129, -128, 127)},
      {"chroma weight 128",
       {.chromaWeights = true, .chromaWeight = 128},
       H264ParseResult::InvalidStream,
       range(128, -128, 127)},
      {"chroma weight -129",
       {.chromaWeights = true, .chromaWeight = -129},
       H264ParseResult::InvalidStream,
       range(-129, -128, 127)},
      {"chroma offset 128",
       {.chromaWeights = true, .chromaOffset = 128},
       H264ParseResult::InvalidStream,
       range(128, -128, 127)},
      {"chroma offset -129",
       {.chromaWeights = true, .chromaOffset = -129},
       H264ParseResult::InvalidStream,
       range(-129, -128, 127)},
      {"memory management operation 6", {.mmco = 6}, H264ParseResult::Ok, ""},
      {"memory management operation 7", {.mmco = 7}, H264ParseResult::InvalidStream, ""},
      {"deblocking idc 1 reads no offsets", {.deblockingIdc = 1}, H264ParseResult::Ok, ""},
      {"deblocking idc 2", {.deblockingIdc = 2, .alpha = -6, .beta = 6}, H264ParseResult::Ok, ""},
      {"deblocking idc 3", {.deblockingIdc = 3}, H264ParseResult::InvalidStream, kExpected},
      {"alpha -6 and beta -6", {.alpha = -6, .beta = -6}, H264ParseResult::Ok, ""},
      {"alpha -7", {.alpha = -7}, H264ParseResult::InvalidStream, range(-7, -6, 6)},
      {"beta 7", {.beta = 7}, H264ParseResult::InvalidStream, range(7, -6, 6)},
      {"beta -7", {.beta = -7}, H264ParseResult::InvalidStream, range(-7, -6, 6)},
  };
  for (const auto& c : cases) {
    log_.clear();
    EXPECT_EQ(feed(slice(c.fields)), c.result) << c.name;
    EXPECT_EQ(log_.text(), c.log) << c.name;
  }

  // A B slice's list 1 operations land in list 1.
  ASSERT_EQ(feed(slice({.sliceType = 6, .l1ModificationIdc = 2})), H264ParseResult::Ok);
  EXPECT_FALSE(slice_.ref_pic_list_modification_flag_l0);
  EXPECT_TRUE(slice_.ref_pic_list_modification_flag_l1);
  EXPECT_EQ(slice_.ref_pic_list_modifications_l1[0].modification_of_pic_nums_idc, 2);
  EXPECT_EQ(slice_.ref_pic_list_modifications_l0[0].modification_of_pic_nums_idc, 0);
}

// Each operation keeps the arguments of its own kind, and no other.
TEST_F(H264SliceTest, MemoryManagementOperationArguments) {
  const struct {
    int mmco;
    int differenceMinus1, longTermPicNum, longTermFrameIdx, maxLongTermFrameIdxPlus1;
  } cases[] = {
      {1, 3, 0, 0, 0}, {2, 0, 4, 0, 0}, {3, 3, 0, 5, 0}, {4, 0, 0, 0, 6}, {5, 0, 0, 0, 0}, {6, 0, 0, 5, 0},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(feed(slice({.mmco = c.mmco})), H264ParseResult::Ok) << c.mmco;
    const H264MemMgmtOp& op = slice_.ref_pic_marking[0];
    EXPECT_TRUE(slice_.adaptive_ref_pic_marking_mode_flag) << c.mmco;
    EXPECT_EQ(op.memory_management_control_operation, c.mmco);
    EXPECT_EQ(op.difference_of_pic_nums_minus1, c.differenceMinus1) << c.mmco;
    EXPECT_EQ(op.long_term_pic_num, c.longTermPicNum) << c.mmco;
    EXPECT_EQ(op.long_term_frame_idx, c.longTermFrameIdx) << c.mmco;
    EXPECT_EQ(op.max_long_term_frame_idx_plus1, c.maxLongTermFrameIdxPlus1) << c.mmco;
    EXPECT_EQ(slice_.ref_pic_marking[1].memory_management_control_operation, 0) << c.mmco;
  }
}

TEST_F(H264SliceTest, RefPicListModificationsEndWithThree) {
  for (int last : {3, 0, 4}) {
    log_.clear();
    BitWriter w = pSliceStart();
    w.flag(false).flag(true);
    for (int i = 0; i < H264SliceHeader::kRefListModSize; ++i) w.ue(0).ue(i);
    w.ue(last);
    w.ue(0).ue(0).flag(false).flag(false).flag(false).se(0).ue(1);  // default weights, no marking
    if (last == 3) {
      ASSERT_EQ(feed(w.trailing().annexB()), H264ParseResult::Ok);
      EXPECT_EQ(slice_.ref_pic_list_modifications_l0[31].abs_diff_pic_num_minus1, 31);
    } else {
      EXPECT_EQ(feed(w.trailing().annexB()), H264ParseResult::InvalidStream);
      EXPECT_EQ(log_.text(), kExpected);
    }
  }

  // A 33rd operation is one past the list, even when 3 follows it.
  log_.clear();
  BitWriter w = pSliceStart();
  w.flag(false).flag(true);
  for (int i = 0; i <= H264SliceHeader::kRefListModSize; ++i) w.ue(0).ue(i);
  w.ue(3);
  w.ue(0).ue(0).flag(false).flag(false).flag(false).se(0).ue(1);
  EXPECT_EQ(feed(w.trailing().annexB()), H264ParseResult::InvalidStream);
  EXPECT_EQ(log_.text(), kExpected);
}

// Slice ranges that follow the SPS: a frame of field macroblock pairs holds
// twice the map units; the QP reaches down by 6 per luma bit beyond 8.
TEST_F(H264ParserTest, SliceRangesFollowTheSps) {
  SpsFields fieldPairs;
  fieldPairs.frameMbsOnly = false;
  SpsFields tenBitLuma;
  tenBitLuma.highProfileFields = [](BitWriter& w) { w.ue(1).ue(2).ue(0).flag(false).flag(false); };
  const auto pSlice = [](const SpsFields& sps, int firstMb, int qpDelta) {
    BitWriter w;
    w.u(8, 0x41).ue(firstMb).ue(5).ue(0).u(4, 1);
    if (!sps.frameMbsOnly) w.flag(false);                // a frame, not a field
    w.u(6, 2).flag(false).flag(false).flag(false);       // no override, modification, marking
    w.se(qpDelta).ue(1);                                 // deblocking off
    return w.trailing().annexB();
  };
  const struct {
    const char* name;
    SpsFields sps;
    int firstMb;
    int qpDelta;
    H264ParseResult result;
  } cases[] = {
      {"last macroblock of field pairs", fieldPairs, 2 * 120 * 68 - 1, 0, H264ParseResult::Ok},
      {"past the last macroblock of field pairs", fieldPairs, 2 * 120 * 68, 0, H264ParseResult::InvalidStream},
      {"qp -12 at 10-bit luma", tenBitLuma, 0, -38, H264ParseResult::Ok},
      {"qp -13 at 10-bit luma", tenBitLuma, 0, -39, H264ParseResult::InvalidStream},
  };
  for (const auto& c : cases) {
    parser_ = std::make_unique<H264Parser>();
    log_.clear();
    EXPECT_EQ(feed(testing::concat({sps(c.sps), pps({}), pSlice(c.sps, c.firstMb, c.qpDelta)})), c.result) << c.name;
    EXPECT_EQ(log_.text(), c.result == H264ParseResult::Ok ? "" : kExpected) << c.name;
  }
}

TEST_F(H264SliceTest, MemoryManagementOperationsEndWithZero) {
  for (int operations : {31, 32}) {
    log_.clear();
    BitWriter w = pSliceStart();
    w.flag(false).flag(false).ue(0).ue(0).flag(false).flag(false);  // no mods, default weights
    w.flag(true);
    for (int i = 0; i < operations; ++i) w.ue(1).ue(i);
    w.ue(0).se(0).ue(1);
    const H264ParseResult r = feed(w.trailing().annexB());
    if (operations == 31) {
      EXPECT_EQ(r, H264ParseResult::Ok);
      EXPECT_EQ(slice_.ref_pic_marking[30].difference_of_pic_nums_minus1, 30);
      EXPECT_EQ(slice_.ref_pic_marking[31].memory_management_control_operation, 0);
    } else {
      EXPECT_EQ(r, H264ParseResult::UnsupportedStream);
      EXPECT_EQ(log_.text(), "error Ran out of dec ref pic marking fields\n");
    }
  }
}

// Which picture order fields a slice carries follows the SPS's POC type and
// the PPS's bottom field flag; only a reference slice (nal_ref_idc 1 to 3)
// carries dec_ref_pic_marking. A field read that the stream does not carry
// shifts everything after it, so the marking and the QP delta behind them
// tell whether the header was read right.
TEST_F(H264ParserTest, SliceReadsThePictureOrderAndMarkingFieldsItCarries) {
  const struct {
    const char* name;
    int pocType;
    bool deltasAlwaysZero;
    bool bottomField;
    int nalRefIdc;
    int lsb, bottom, delta0, delta1;  // what the slice carries, else 0
  } cases[] = {
      {"POC type 0", 0, false, false, 2, 2, 0, 0, 0},
      {"POC type 0, bottom field order", 0, false, true, 2, 2, -4, 0, 0},
      {"POC type 1 with deltas", 1, false, false, 2, 0, 0, 7, 0},
      {"POC type 1 with deltas, bottom field order", 1, false, true, 2, 0, 0, 7, -5},
      {"POC type 1, deltas always zero", 1, true, false, 2, 0, 0, 0, 0},
      {"POC type 1, deltas always zero, bottom field order", 1, true, true, 2, 0, 0, 0, 0},
      {"POC type 2, bottom field order", 2, false, true, 2, 0, 0, 0, 0},
      {"not a reference", 0, false, false, 0, 2, 0, 0, 0},
      {"lowest reference level", 0, false, false, 1, 2, 0, 0, 0},
      {"highest reference level", 0, false, false, 3, 2, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SpsFields spsFields;
    spsFields.pocType = c.pocType;
    const bool alwaysZero = c.deltasAlwaysZero;
    spsFields.pocType1Fields = [alwaysZero](BitWriter& w) { w.flag(alwaysZero).se(0).se(0).ue(0); };
    BitWriter w;
    w.u(8, (c.nalRefIdc << 5) | 1).ue(0).ue(5).ue(0).u(4, 1);  // a P slice, frame_num 1
    if (c.pocType == 0) {
      w.u(6, c.lsb);
      if (c.bottomField) w.se(c.bottom);
    }
    if (c.pocType == 1 && !c.deltasAlwaysZero) {
      w.se(c.delta0);
      if (c.bottomField) w.se(c.delta1);
    }
    w.flag(false).flag(false);                            // no override, no list modification
    if (c.nalRefIdc != 0) w.flag(true).ue(1).ue(3).ue(0);  // adaptive marking: one operation
    w.se(-3).ue(1);                                       // QP delta, deblocking off
    parser_ = std::make_unique<H264Parser>();
    log_.clear();
    slice_ = {};
    ASSERT_EQ(feed(testing::concat({sps(spsFields), pps({.bottomFieldPicOrder = c.bottomField}), w.trailing().annexB()})),
              H264ParseResult::Ok);
    EXPECT_EQ(log_.text(), "");
    EXPECT_EQ(slice_.pic_order_cnt_lsb, c.lsb);
    EXPECT_EQ(slice_.delta_pic_order_cnt_bottom, c.bottom);
    EXPECT_EQ(slice_.delta_pic_order_cnt[0], c.delta0);
    EXPECT_EQ(slice_.delta_pic_order_cnt[1], c.delta1);
    EXPECT_EQ(slice_.adaptive_ref_pic_marking_mode_flag, c.nalRefIdc != 0);
    EXPECT_EQ(slice_.ref_pic_marking[0].memory_management_control_operation, c.nalRefIdc != 0 ? 1 : 0);
    EXPECT_EQ(slice_.ref_pic_marking[0].difference_of_pic_nums_minus1, c.nalRefIdc != 0 ? 3 : 0);
    EXPECT_EQ(slice_.slice_qp_delta, -3);
  }
}

TEST_F(H264ParserTest, FieldPicturesAreRefused) {
  SpsFields fields;
  fields.frameMbsOnly = false;
  fields.heightMapUnits = 34;
  for (bool field : {false, true}) {
    log_.clear();
    BitWriter w;
    w.u(8, 0x65).ue(0).ue(7).ue(0).u(4, 0).flag(field);  // IDR I slice
    w.ue(0).u(6, 0).flag(false).flag(false).se(0).ue(1);
    const H264ParseResult r = feed(testing::concat({sps(fields), pps({}), w.trailing().annexB()}));
    EXPECT_EQ(r, field ? H264ParseResult::UnsupportedStream : H264ParseResult::Ok);
    EXPECT_EQ(log_.contains("Interlaced streams not supported"), field);
  }
}

// Pictures coded as three separate colour planes are not decoded: their
// slices are refused as unsupported, not parsed on as one plane.
TEST_F(H264ParserTest, SeparateColourPlanesAreRefused) {
  for (bool separate : {false, true}) {
    SpsFields fields;
    fields.highProfileFields = [=](BitWriter& w) { w.ue(3).flag(separate).ue(0).ue(0).flag(false).flag(false); };
    BitWriter w;
    w.u(8, 0x65).ue(0).ue(7).ue(0);  // IDR I slice
    if (separate) w.u(2, 1);         // colour_plane_id
    w.u(4, 0).ue(0).u(6, 0).flag(false).flag(false).se(0).ue(1);
    EXPECT_EQ(feed(testing::concat({sps(fields), pps({}), w.trailing().annexB()})),
              separate ? H264ParseResult::UnsupportedStream : H264ParseResult::Ok)
        << separate << " " << log_.text();
  }
}

TEST_F(H264ParserTest, HeaderBitSizeLeavesOutEscapeBytes) {
  // Picks an idr_pic_id whose zero bits make the stored header hold an
  // escape byte, which must not count as a header bit.
  for (int idrPicId = 1024; idrPicId < 65536; ++idrPicId) {
    BitWriter w;
    w.u(8, 0x65).ue(0).ue(7).ue(0).u(4, 0).ue(idrPicId).u(6, 0).flag(false).flag(false);
    w.se(0).ue(1);
    const uint64_t headerBits = w.bitCount();
    const std::vector<uint8_t> slice = w.trailing().annexB();
    if (slice.size() != w.rbsp().size() + 4 + 1) continue;
    ASSERT_EQ(feed(testing::concat({sps({}), pps({}), slice})), H264ParseResult::Ok);
    EXPECT_EQ(slice_.idr_pic_id, idrPicId);
    EXPECT_EQ(slice_.header_bit_size, headerBits);
    return;
  }
  FAIL() << "no idr_pic_id gave an escape byte";
}

TEST_F(H264ParserTest, SeiMessages) {
  const auto sei = [](const std::function<void(BitWriter&)>& body) {
    BitWriter w;
    w.u(8, 0x06);
    body(w);
    return w.trailing().annexB();
  };
  // Recovery point: 1 byte, recovery_frame_cnt 0, flags 0, idc 0, 3 bits left.
  ASSERT_EQ(feed(sei([](BitWriter& w) { w.u(8, 6).u(8, 1).ue(0).u(4, 0).u(3, 0); })), H264ParseResult::Ok);
  ASSERT_EQ(sei_.size(), 1u);
  EXPECT_EQ(sei_[0].payloadType, 6);
  EXPECT_EQ(sei_[0].recovery_point.recovery_frame_cnt, 0);

  // A longer count and every flag: the message ends after its 9 bits, so the
  // light level after it is read from its own bytes.
  ASSERT_EQ(feed(sei([](BitWriter& w) {
              w.u(8, 6).u(8, 2).ue(5).flag(true).flag(true).u(2, 2).u(7, 0);
              w.u(8, 144).u(8, 4).u(16, 900).u(16, 300);
            })),
            H264ParseResult::Ok);
  ASSERT_EQ(sei_.size(), 2u);
  EXPECT_EQ(sei_[0].recovery_point.recovery_frame_cnt, 5);
  EXPECT_TRUE(sei_[0].recovery_point.exact_match_flag);
  EXPECT_TRUE(sei_[0].recovery_point.broken_link_flag);
  EXPECT_EQ(sei_[0].recovery_point.changing_slice_group_idc, 2);
  EXPECT_EQ(sei_[1].content_light_level_info.max_content_light_level, 900);
  // Types and sizes of 255 and more take bytes of 0xff before their last.
  ASSERT_EQ(feed(sei([](BitWriter& w) {
              w.u(8, 0xff).u(8, 1).u(8, 0xff).u(8, 0xff).u(8, 2);
              for (int i = 0; i < 512; ++i) w.u(8, 0x90);
              w.u(8, 144).u(8, 4).u(16, 900).u(16, 300);
            })),
            H264ParseResult::Ok);
  ASSERT_EQ(sei_.size(), 1u);
  EXPECT_EQ(sei_[0].payloadType, 144);
  EXPECT_EQ(sei_[0].content_light_level_info.max_pic_average_light_level, 300);
  // A light level cut after its first field.
  log_.clear();
  EXPECT_EQ(feed(sei([](BitWriter& w) { w.u(8, 144).u(8, 4).u(16, 900); })), H264ParseResult::InvalidStream);
  EXPECT_EQ(log_.text(), "error Error in stream: unexpected EOS while trying to read \n");
  // A count of 32 leading zeros is no exp-Golomb code.
  log_.clear();
  EXPECT_EQ(feed(sei([](BitWriter& w) { w.u(8, 6).u(8, 6).u(32, 0).u(16, 0xffff); })), H264ParseResult::InvalidStream);
  EXPECT_EQ(log_.text(), "error Error in stream: invalid value while trying to read \n");

  // A NAL unit holds up to 64 messages; a 65th ends the stream's trust in it.
  for (const auto& [count, result] : {std::pair{64, H264ParseResult::Ok}, {65, H264ParseResult::InvalidStream}}) {
    EXPECT_EQ(feed(sei([count](BitWriter& w) {
                for (int i = 0; i < count; ++i) w.u(8, 6).u(8, 1).ue(0).u(4, 0).u(3, 0);
              })),
              result)
        << count;
    if (result == H264ParseResult::Ok) {
      EXPECT_EQ(sei_.size(), 64u);
    }
  }

  // User data is skipped with a log; the light level that follows is kept.
  log_.clear();
  ASSERT_EQ(feed(sei([](BitWriter& w) {
              w.u(8, 5).u(8, 2).u(16, 0xabcd);
              w.u(8, 144).u(8, 4).u(16, 1000).u(16, 400);
            })),
            H264ParseResult::Ok);
  ASSERT_EQ(sei_.size(), 1u);
  EXPECT_EQ(sei_[0].content_light_level_info.max_content_light_level, 1000);
  EXPECT_EQ(sei_[0].content_light_level_info.max_pic_average_light_level, 400);
  EXPECT_EQ(log_.text(), "error Unsupported SEI message\n");

  // Mastering display info: 24 bytes of fields in a 23-byte payload.
  log_.clear();
  EXPECT_EQ(feed(sei([](BitWriter& w) {
              w.u(8, 137).u(8, 23);
              for (int i = 0; i < 8; ++i) w.u(16, 1000 + i);
              w.u(32 - 1, 5000000).u(1, 0).u(31, 25).u(1, 1);
            })),
            H264ParseResult::InvalidStream);
  EXPECT_EQ(log_.text(), kExpected);

  ASSERT_EQ(feed(sei([](BitWriter& w) {
              w.u(8, 137).u(8, 24);
              for (int i = 0; i < 8; ++i) w.u(16, 1000 + i);
              w.u(31, 5000000).u(1, 0).u(31, 25).u(1, 1);
            })),
            H264ParseResult::Ok);
  ASSERT_EQ(sei_.size(), 1u);
  EXPECT_EQ(sei_[0].mastering_display_info.display_primaries[2][1], 1005);
  EXPECT_EQ(sei_[0].mastering_display_info.white_point_y, 1007);
  EXPECT_EQ(sei_[0].mastering_display_info.max_display_mastering_luminance, 10000000u);
  EXPECT_EQ(sei_[0].mastering_display_info.min_display_mastering_luminance, 51u);
}

}  // namespace
}  // namespace orvo::streamer
