#include "decoder/video/h264_session.h"

#include <limits>

#include <gtest/gtest.h>

#include "decoder/video/testing/bit_writer.h"
#include "decoder/video/testing/hdr_sei.h"
#include "gpu/testing/log_capture.h"

namespace orvo::streamer {
namespace {

class H264PocTest : public ::testing::Test {
 protected:
  H264Session session_;
  H264Sps sps_;
  H264PlainPicture picture_;

  // `p` as a type 1 picture of a session that starts from frame 0.
  void makeTypeOne(H264PlainPicture& p, int frameNum, int nalRefIdc, int delta0, int delta1 = 0) {
    session_.prevFrameNumOffset = 0;
    session_.prevFrameNum = 0;
    p.pic_order_cnt_type = 1;
    p.frame_num = frameNum;
    p.nal_ref_idc = nalRefIdc;
    p.delta_pic_order_cnt[0] = delta0;
    p.delta_pic_order_cnt[1] = delta1;
  }
};

TEST_F(H264PocTest, Type0WrapsTheMsb) {
  sps_.log2_max_pic_order_cnt_lsb_minus4 = 0;  // MaxPicOrderCntLsb 16
  const struct {
    int prevMsb, prevLsb, lsb, msb, top;
  } cases[] = {
      {0, 14, 2, 16, 18},
      {0, 1, 15, -16, -1},
      {32, 4, 6, 32, 38},
      // Both sides of half the lsb range, in both directions.
      {0, 14, 6, 16, 22},
      {0, 14, 7, 0, 7},
      {16, 2, 10, 16, 26},
      {16, 2, 11, 0, 11},
      // The Msb wraps in 32 bits at either end instead of overflowing.
      {2147483632, 14, 2, -2147483647 - 1, -2147483646},
      {-2147483647 - 1, 1, 15, 2147483632, 2147483647},
  };
  for (const auto& c : cases) {
    session_.prevPicOrderCntMsb = c.prevMsb;
    session_.prevPicOrderCntLsb = c.prevLsb;
    H264PlainPicture p;
    p.pic_order_cnt_lsb = c.lsb;
    ASSERT_TRUE(session_.computePicOrderCnt(sps_, &p));
    EXPECT_EQ(p.PicOrderCntMsb, c.msb);
    EXPECT_EQ(p.TopFieldOrderCnt, c.top);
    EXPECT_EQ(p.PicOrderCnt, c.top);
  }
  // An IDR picture starts from zero, whatever came before.
  {
    session_.prevPicOrderCntMsb = 32;
    session_.prevPicOrderCntLsb = 14;
    H264PlainPicture idr;
    idr.isIdr = true;
    idr.pic_order_cnt_lsb = 2;
    ASSERT_TRUE(session_.computePicOrderCnt(sps_, &idr));
    EXPECT_EQ(idr.PicOrderCntMsb, 0);
    EXPECT_EQ(idr.PicOrderCnt, 2);
  }
  // After a reference picture with operation 5 the previous lsb is its top count.
  session_.prevRefHasMmco5 = true;
  session_.prevRefTopFieldOrderCnt = 3;
  H264PlainPicture p;
  p.pic_order_cnt_lsb = 5;
  ASSERT_TRUE(session_.computePicOrderCnt(sps_, &p));
  EXPECT_EQ(p.PicOrderCnt, 5);
  // ... and the msb wraps from it as from any previous lsb.
  session_.prevRefTopFieldOrderCnt = 14;
  p.pic_order_cnt_lsb = 2;
  ASSERT_TRUE(session_.computePicOrderCnt(sps_, &p));
  EXPECT_EQ(p.PicOrderCnt, 18);

  // An lsb of 30 bits is the widest whose range an int holds; 31 is refused.
  session_.prevRefHasMmco5 = false;
  session_.prevPicOrderCntMsb = 0;
  session_.prevPicOrderCntLsb = 0;
  p.pic_order_cnt_lsb = 5;
  sps_.log2_max_pic_order_cnt_lsb_minus4 = 26;
  ASSERT_TRUE(session_.computePicOrderCnt(sps_, &p));
  EXPECT_EQ(p.PicOrderCnt, 5);
  sps_.log2_max_pic_order_cnt_lsb_minus4 = 27;
  EXPECT_FALSE(session_.computePicOrderCnt(sps_, &p));
}

TEST_F(H264PocTest, Type2FollowsFrameNum) {
  session_.prevFrameNumOffset = 0;
  session_.prevFrameNum = 2;
  for (int nalRefIdc : {0, 1}) {
    H264PlainPicture p;
    p.pic_order_cnt_type = 2;
    p.frame_num = 3;
    p.nal_ref_idc = nalRefIdc;
    ASSERT_TRUE(session_.computePicOrderCnt(sps_, &p));
    EXPECT_EQ(p.PicOrderCnt, nalRefIdc == 0 ? 5 : 6);
  }
  // frame_num wrapped: the offset grows by MaxFrameNum.
  session_.MaxFrameNum = 16;
  session_.prevFrameNum = 15;
  H264PlainPicture p;
  p.pic_order_cnt_type = 2;
  p.frame_num = 0;
  p.nal_ref_idc = 1;
  ASSERT_TRUE(session_.computePicOrderCnt(sps_, &p));
  EXPECT_EQ(p.FrameNumOffset, 16);
  EXPECT_EQ(p.PicOrderCnt, 32);

  // The same frame_num again (a non-reference picture after its reference)
  // has not wrapped.
  session_.prevFrameNum = 0;
  session_.prevFrameNumOffset = 16;
  ASSERT_TRUE(session_.computePicOrderCnt(sps_, &p));
  EXPECT_EQ(p.FrameNumOffset, 16);

  // After operation 5 the offset starts again from 0.
  session_.prevHasMmco5 = true;
  session_.prevFrameNumOffset = 32;
  p.frame_num = 1;
  ASSERT_TRUE(session_.computePicOrderCnt(sps_, &p));
  EXPECT_EQ(p.FrameNumOffset, 0);
  EXPECT_EQ(p.PicOrderCnt, 2);

  // A count past 32 bits is refused.
  session_.prevHasMmco5 = false;
  session_.prevFrameNumOffset = std::numeric_limits<int32_t>::max() - 10;
  session_.prevFrameNum = 0;
  p.frame_num = 5;
  EXPECT_FALSE(session_.computePicOrderCnt(sps_, &p));

  // An IDR picture counts from 0 whatever its frame_num.
  session_.prevHasMmco5 = false;
  p.isIdr = true;
  p.frame_num = 5;
  ASSERT_TRUE(session_.computePicOrderCnt(sps_, &p));
  EXPECT_EQ(p.PicOrderCnt, 0);
}

// Type 1: a cycle of two reference frames with offsets 2 and 4, non-reference
// pictures 1 earlier, bottom fields 3 later.
TEST_F(H264PocTest, Type1CountsThroughTheCycle) {
  sps_.num_ref_frames_in_pic_order_cnt_cycle = 2;
  sps_.offset_for_ref_frame[0] = 2;
  sps_.offset_for_ref_frame[1] = 4;
  sps_.expected_delta_per_pic_order_cnt_cycle = 6;
  sps_.offset_for_non_ref_pic = -1;
  sps_.offset_for_top_to_bottom_field = 3;
  const struct {
    int frameNum, nalRefIdc, delta0, delta1;
    int top, bottom, poc;
  } cases[] = {
      {0, 1, 0, 0, 0, 3, 0}, {1, 1, 0, 0, 2, 5, 2},   {2, 1, 0, 0, 6, 9, 6},     {3, 1, 0, 0, 8, 11, 8},
      {3, 0, 0, 0, 5, 8, 5}, {1, 0, 0, 0, -1, 2, -1}, {2, 1, 5, -2, 11, 12, 11}, {1, 1, 0, -7, 2, -2, -2},
  };
  for (const auto& c : cases) {
    H264PlainPicture p;
    makeTypeOne(p, c.frameNum, c.nalRefIdc, c.delta0, c.delta1);
    ASSERT_TRUE(session_.computePicOrderCnt(sps_, &p));
    EXPECT_EQ(p.TopFieldOrderCnt, c.top) << c.frameNum << "/" << c.nalRefIdc;
    EXPECT_EQ(p.BottomFieldOrderCnt, c.bottom) << c.frameNum << "/" << c.nalRefIdc;
    EXPECT_EQ(p.PicOrderCnt, c.poc) << c.frameNum << "/" << c.nalRefIdc;
  }
}

// Without a cycle the expected count stays 0: only the deltas, the non-reference
// offset and the field offset move a picture's counts.
TEST_F(H264PocTest, Type1WithoutACycle) {
  sps_.num_ref_frames_in_pic_order_cnt_cycle = 0;
  sps_.expected_delta_per_pic_order_cnt_cycle = 6;
  sps_.offset_for_non_ref_pic = -1;
  sps_.offset_for_top_to_bottom_field = 3;
  const struct {
    int frameNum, nalRefIdc, delta0;
    int top, bottom;
  } cases[] = {{3, 1, 0, 0, 3}, {3, 0, 2, 1, 4}, {0, 0, 0, -1, 2}};
  for (const auto& c : cases) {
    H264PlainPicture p;
    makeTypeOne(p, c.frameNum, c.nalRefIdc, c.delta0);
    ASSERT_TRUE(session_.computePicOrderCnt(sps_, &p));
    EXPECT_EQ(p.TopFieldOrderCnt, c.top) << c.frameNum << "/" << c.nalRefIdc;
    EXPECT_EQ(p.BottomFieldOrderCnt, c.bottom) << c.frameNum << "/" << c.nalRefIdc;
  }
}

// Every picture moves frame_num on; only reference pictures move the order
// count state the next type 0 count starts from.
TEST_F(H264PocTest, OnlyReferencePicturesCarryTheOrderCountOn) {
  H264PlainPicture reference;
  reference.isReference = true;
  reference.frame_num = 4;
  reference.pic_order_cnt_lsb = 9;
  reference.PicOrderCntMsb = 32;
  reference.TopFieldOrderCnt = 41;
  session_.rememberPreviousPicture(reference);
  H264PlainPicture other;
  other.frame_num = 5;
  other.pic_order_cnt_lsb = 11;
  other.PicOrderCntMsb = 64;
  other.TopFieldOrderCnt = 75;
  session_.rememberPreviousPicture(other);
  EXPECT_EQ(session_.prevFrameNum, 5);
  EXPECT_EQ(session_.prevRefFrameNum, 4);
  EXPECT_EQ(session_.prevPicOrderCntLsb, 9);
  EXPECT_EQ(session_.prevPicOrderCntMsb, 32);
  EXPECT_EQ(session_.prevRefTopFieldOrderCnt, 41);
}

// A picture with operation 5 counts as frame_num 0 with its order counts
// taken relative to itself; the next picture numbers on from there.
TEST_F(H264PocTest, OperationFiveRestartsFrameNumAndOrderCounts) {
  const struct {
    const char* name;
    int pocType;
    int resetFrameNum, resetLsb, resetBottomDelta;
    int nextFrameNum, nextLsb;
    int resetTop, resetBottom, nextPoc;
    int priorMsb = 0;  // of the reference before the reset picture
  } cases[] = {
      {"type 0", 0, 12, 24, 0, 1, 2, 0, 0, 2},
      // The next picture counts from the reset one, not from its msb.
      {"type 0 after a wrapped msb", 0, 12, 24, 0, 1, 2, 0, 0, 2, 256},
      {"type 0, bottom field first", 0, 12, 24, -1, 1, 2, 1, 0, 2},
      {"type 2", 2, 12, 0, 0, 1, 0, 0, 0, 2},
  };
  sps_.log2_max_pic_order_cnt_lsb_minus4 = 4;
  sps_.max_num_ref_frames = 4;
  for (const auto& c : cases) {
    H264Session session;
    session.MaxFrameNum = 16;
    session.prevFrameNum = session.prevRefFrameNum = c.resetFrameNum - 1;
    session.prevFrameNumOffset = 0;
    session.prevPicOrderCntMsb = c.priorMsb;
    session.prevPicOrderCntLsb = c.resetLsb - 2;
    ScopedRef<H264PlainPicture> reset(new H264PlainPicture());
    reset->pic_order_cnt_type = c.pocType;
    reset->frame_num = c.resetFrameNum;
    reset->pic_order_cnt_lsb = c.resetLsb;
    reset->delta_pic_order_cnt_bottom = c.resetBottomDelta;
    reset->nal_ref_idc = 1;
    reset->isReference = true;
    reset->adaptive_ref_pic_marking_mode_flag = true;
    reset->mmcoOps[0].memory_management_control_operation = 5;
    ASSERT_TRUE(session.computePicOrderCnt(sps_, reset.get())) << c.name;
    ASSERT_TRUE(session.dpb.markReferences(*reset, session, sps_)) << c.name;
    EXPECT_EQ(reset->frame_num, 0) << c.name;
    EXPECT_EQ(reset->TopFieldOrderCnt, c.resetTop) << c.name;
    EXPECT_EQ(reset->BottomFieldOrderCnt, c.resetBottom) << c.name;
    EXPECT_EQ(reset->PicOrderCnt, 0) << c.name;
    session.rememberPreviousPicture(*reset);
    EXPECT_EQ(session.prevRefFrameNum, 0) << c.name;
    session.dpb.append(H264PictureRef(reset.get()));

    H264PlainPicture next;
    next.pic_order_cnt_type = c.pocType;
    next.frame_num = c.nextFrameNum;
    next.pic_order_cnt_lsb = c.nextLsb;
    next.nal_ref_idc = 1;
    ASSERT_TRUE(session.computePicOrderCnt(sps_, &next)) << c.name;
    EXPECT_EQ(next.PicOrderCnt, c.nextPoc) << c.name;
    session.dpb.updatePicNums(next.frame_num, session.MaxFrameNum);
    EXPECT_EQ(reset->PicNum, 0) << c.name << ": the reset picture is the nearest reference";
  }
}

TEST_F(H264PocTest, Type1RefusesCountsBeyond32Bits) {
  sps_.num_ref_frames_in_pic_order_cnt_cycle = 1;
  sps_.offset_for_ref_frame[0] = 2;
  sps_.expected_delta_per_pic_order_cnt_cycle = 2;
  session_.prevFrameNumOffset = 0;
  session_.prevFrameNum = 0;
  H264PlainPicture p;
  p.pic_order_cnt_type = 1;
  p.nal_ref_idc = 1;
  p.frame_num = 3;
  ASSERT_TRUE(session_.computePicOrderCnt(sps_, &p));
  EXPECT_EQ(p.PicOrderCnt, 6);
  p.delta_pic_order_cnt[0] = 2147483647;
  EXPECT_FALSE(session_.computePicOrderCnt(sps_, &p));
  // The top field's count fits, the bottom's (top + offset + delta) may not.
  p.delta_pic_order_cnt[0] = 0;
  sps_.offset_for_top_to_bottom_field = 2147483647 - 6;
  ASSERT_TRUE(session_.computePicOrderCnt(sps_, &p));
  EXPECT_EQ(p.BottomFieldOrderCnt, 2147483647);
  p.delta_pic_order_cnt[1] = 1;
  EXPECT_FALSE(session_.computePicOrderCnt(sps_, &p));
  // And below: a bottom field's count of INT32_MIN fits, one less does not.
  p.delta_pic_order_cnt[0] = std::numeric_limits<int32_t>::min();
  sps_.offset_for_top_to_bottom_field = -6;
  p.delta_pic_order_cnt[1] = 0;
  ASSERT_TRUE(session_.computePicOrderCnt(sps_, &p));
  EXPECT_EQ(p.BottomFieldOrderCnt, std::numeric_limits<int32_t>::min());
  p.delta_pic_order_cnt[1] = -1;
  EXPECT_FALSE(session_.computePicOrderCnt(sps_, &p));
  p.pic_order_cnt_type = 3;
  EXPECT_FALSE(session_.computePicOrderCnt(sps_, &p));
}

TEST(H264SessionTest, InitPictureRefusesFieldsAndMissingSps) {
  H264Session session;
  H264SliceHeader header;
  H264PlainPicture picture;
  {
    testing::LogCapture log;
    session.activeSpsId = 4;
    EXPECT_FALSE(session.initPicture(header, &picture));
    EXPECT_EQ(log.text(), "error Requested a nonexistent SPS id 4\n");
  }
  // A baseline SPS of an interlaced 1920x1088 stream: its field pictures are
  // refused, its frames taken.
  testing::BitWriter w;
  w.u(8, 0x67).u(8, 66).u(8, 0).u(8, 40).ue(0);
  w.ue(0).ue(0).ue(2);                  // frame_num bits - 4, POC type 0, POC lsb bits - 4
  w.ue(2).flag(false).ue(119).ue(33);   // references, no gaps, 120 macroblocks by 34 map units
  w.flag(false).flag(false);            // fields allowed, no adaptive frame/field
  w.flag(true).flag(false).flag(false); // direct 8x8, no cropping, no VUI
  const std::vector<uint8_t> stream = w.trailing().annexB();
  session.parser.setStream(stream.data(), int64_t(stream.size()));
  H264NalUnit nalu;
  ASSERT_EQ(session.parser.advanceToNextNalUnit(&nalu), H264ParseResult::Ok);
  int id = -1;
  ASSERT_EQ(session.parser.parseSps(&id), H264ParseResult::Ok);
  session.activeSpsId = id;
  header.field_pic_flag = true;
  EXPECT_FALSE(session.initPicture(header, &picture)) << "a field picture";
  header.field_pic_flag = false;
  EXPECT_TRUE(session.initPicture(header, &picture)) << "a frame";
  // The bottom field's delta moves its count, the lower of the two the frame's.
  session.prevPicOrderCntMsb = 0;
  session.prevPicOrderCntLsb = 0;
  header.pic_order_cnt_lsb = 6;
  header.delta_pic_order_cnt_bottom = -2;
  ASSERT_TRUE(session.initPicture(header, &picture));
  EXPECT_EQ(picture.TopFieldOrderCnt, 6);
  EXPECT_EQ(picture.BottomFieldOrderCnt, 4);
  EXPECT_EQ(picture.PicOrderCnt, 4);

  // A frame whose order count leaves 32 bits (POC type 1, an offset of 2 per
  // reference frame, then a delta of INT32_MAX) is refused too.
  testing::BitWriter type1;
  type1.u(8, 0x67).u(8, 66).u(8, 0).u(8, 40).ue(1);
  type1.ue(0).ue(1).flag(false).se(0).se(0).ue(1).se(2);  // POC type 1, one frame a cycle
  type1.ue(2).flag(false).ue(119).ue(67).flag(true).flag(true).flag(false).flag(false);
  const std::vector<uint8_t> type1Stream = type1.trailing().annexB();
  session.parser.setStream(type1Stream.data(), int64_t(type1Stream.size()));
  ASSERT_EQ(session.parser.advanceToNextNalUnit(&nalu), H264ParseResult::Ok);
  ASSERT_EQ(session.parser.parseSps(&id), H264ParseResult::Ok);
  session.activeSpsId = id;
  session.prevFrameNumOffset = 0;
  session.prevFrameNum = 0;
  header.nal_ref_idc = 1;
  header.frame_num = 1;
  ASSERT_TRUE(session.initPicture(header, &picture));
  EXPECT_EQ(picture.PicOrderCnt, 2);
  // The second delta moves the bottom field's count only; an IDR picture's
  // long-term flag reaches the picture.
  header.delta_pic_order_cnt[1] = 3;
  header.long_term_reference_flag = true;
  ASSERT_TRUE(session.initPicture(header, &picture));
  EXPECT_EQ(picture.TopFieldOrderCnt, 2);
  EXPECT_EQ(picture.BottomFieldOrderCnt, 5);
  EXPECT_TRUE(picture.long_term_reference_flag);
  header.delta_pic_order_cnt[0] = std::numeric_limits<int32_t>::max();
  EXPECT_FALSE(session.initPicture(header, &picture));
}

TEST(H264SessionTest, SeiRecoveryPointsAndHdrMetadata) {
  const auto feedSei = [](H264Session& session, const std::function<void(testing::BitWriter&)>& body) {
    testing::BitWriter w;
    w.u(8, 0x06);
    body(w);
    static std::vector<uint8_t> stream;
    stream = w.trailing().annexB();
    session.parser.setStream(stream.data(), int64_t(stream.size()));
    H264NalUnit nalu;
    EXPECT_EQ(session.parser.advanceToNextNalUnit(&nalu), H264ParseResult::Ok);
    return session.handleSei();
  };
  const auto recovery = [](int count) {
    return [count](testing::BitWriter& w) {
      testing::BitWriter payload;
      payload.ue(count).u(4, 0);
      while (payload.bitCount() % 8) payload.u(1, 0);
      w.u(8, 6).u(8, payload.rbsp().size());
      for (uint8_t b : payload.rbsp()) w.u(8, b);
    };
  };

  H264Session session;
  session.phase = H264SessionPhase::kAfterReset;
  // Before the first picture MaxFrameNum is unknown: the count waits for it.
  EXPECT_EQ(feedSei(session, recovery(0)), 0);
  EXPECT_EQ(session.pendingRecoveryFrameCnt, 0);
  session.pendingRecoveryFrameCnt.reset();
  session.MaxFrameNum = 16;
  {
    testing::LogCapture log;
    EXPECT_EQ(feedSei(session, recovery(16)), 1);
    EXPECT_EQ(log.text(), "error h264 session: invalid recovery_frame_cnt=16 max_frame_num=16\n");
  }
  session.pendingRecoveryFrameCnt.reset();
  EXPECT_EQ(feedSei(session, recovery(15)), 0) << "the last count below MaxFrameNum";
  EXPECT_EQ(session.pendingRecoveryFrameCnt, 15);
  session.pendingRecoveryFrameCnt.reset();
  EXPECT_EQ(feedSei(session, recovery(3)), 0);
  EXPECT_EQ(session.pendingRecoveryFrameCnt, 3);
  EXPECT_EQ(feedSei(session, recovery(5)), 0);
  EXPECT_EQ(session.pendingRecoveryFrameCnt, 3) << "a second one while pending is skipped";
  session.pendingRecoveryFrameCnt.reset();
  session.recoveryTargetFrameNum = 7;
  EXPECT_EQ(feedSei(session, recovery(5)), 0);
  EXPECT_FALSE(session.pendingRecoveryFrameCnt) << "so is one while a recovery frame is awaited";
  session.recoveryTargetFrameNum.reset();
  session.phase = H264SessionPhase::kDecoding;
  EXPECT_EQ(feedSei(session, recovery(5)), 0);
  EXPECT_FALSE(session.pendingRecoveryFrameCnt) << "outside phase 2 it is skipped";

  // A message that does not parse is left alone; the unit goes on.
  EXPECT_EQ(feedSei(session, [](testing::BitWriter& w) { w.u(8, 6).u(8, 6).u(32, 0).u(16, 0xffff); }), 0);

  // Mastering display alone: the light levels stay unknown (zero).
  {
    H264Session fresh;
    EXPECT_EQ(feedSei(fresh, [](testing::BitWriter& w) { testing::writeMasteringDisplay(w, 10000000); }), 0);
    ASSERT_TRUE(fresh.hdrMetadata);
    EXPECT_EQ(fresh.hdrMetadata->maxContentLightLevel, 0u);
    EXPECT_EQ(fresh.hdrMetadata->maxFrameAverageLightLevel, 0u);
    EXPECT_GT(fresh.hdrMetadata->luminanceMax, 0.0f);
  }

  // Light level first, then mastering display: both end up in one record.
  EXPECT_EQ(feedSei(session, testing::writeContentLightLevel), 0);
  EXPECT_EQ(feedSei(session, [](testing::BitWriter& w) { testing::writeMasteringDisplay(w, 10000000); }), 0);
  ASSERT_TRUE(session.hdrMetadata);
  testing::expectHdrMetadata(*session.hdrMetadata, 1000.0f);
}

// A progressive SPS of 120 by 68 macroblocks: 1920x1088 coded.
H264Sps progressive1088(int chromaFormatIdc, int chromaArrayType) {
  H264Sps sps;
  sps.pic_width_in_mbs_minus1 = 119;
  sps.pic_height_in_map_units_minus1 = 67;
  sps.frame_mbs_only_flag = true;
  sps.chroma_format_idc = chromaFormatIdc;
  sps.chroma_array_type = chromaArrayType;
  return sps;
}

TEST(H264OutputFormatTest, ColourSpaceRules) {
  const struct {
    const char* name;
    bool described;
    int matrix;
    int chroma;
    std::optional<VideoColorSpace> fallback;
    int primaries, transfer, expectedMatrix;
    VideoColorSpace::Range range;
  } cases[] = {
      {"identity 4:4:4 stays", true, 0, 3, std::nullopt, 1, 1, 0, VideoColorSpace::Range::kFull},
      {"identity 4:2:0 is replaced", true, 0, 1, std::nullopt, 6, 1, 6, VideoColorSpace::Range::kLimited},
      {"nothing described", false, 0, 1, std::nullopt, 6, 4, 6, VideoColorSpace::Range::kLimited},
      {"BT.709", true, 1, 1, std::nullopt, 1, 1, 1, VideoColorSpace::Range::kFull},
      {"fallback", false, 0, 1, VideoColorSpace{9, 16, 9, VideoColorSpace::Range::kLimited}, 9, 16, 9,
       VideoColorSpace::Range::kLimited},
  };
  for (const auto& c : cases) {
    H264Sps sps = progressive1088(c.chroma, c.chroma);
    sps.colour_description_present_flag = c.described;
    sps.colour_primaries = 1;
    sps.transfer_characteristics = 1;
    sps.matrix_coefficients = c.matrix;
    sps.video_full_range_flag = true;
    const H264OutputFormat f = outputFormatFromSps(sps, c.fallback);
    EXPECT_EQ(f.colorSpace.primaries, c.primaries) << c.name;
    EXPECT_EQ(f.colorSpace.transfer, c.transfer) << c.name;
    EXPECT_EQ(f.colorSpace.matrix, c.expectedMatrix) << c.name;
    EXPECT_EQ(f.colorSpace.range, c.range) << c.name;
    EXPECT_EQ(f.visibleRect, (VisibleRect{0, 0, 1920, 1088})) << c.name;
  }

  // A description takes each field from its own.
  H264Sps sps = progressive1088(1, 1);
  sps.colour_description_present_flag = true;
  sps.colour_primaries = 9;
  sps.transfer_characteristics = 16;
  sps.matrix_coefficients = 10;
  EXPECT_EQ(outputFormatFromSps(sps, std::nullopt).colorSpace,
            (VideoColorSpace{9, 16, 10, VideoColorSpace::Range::kLimited}));
}

TEST(H264OutputFormatTest, CroppingRectangle) {
  H264Sps sps = progressive1088(1, 1);
  sps.frame_crop_bottom_offset = 4;
  EXPECT_EQ(visibleRectOfSps(sps), (VisibleRect{0, 0, 1920, 1088})) << "offsets without the cropping flag";
  sps.frame_cropping_flag = true;
  EXPECT_EQ(visibleRectOfSps(sps), (VisibleRect{0, 0, 1920, 1080}));

  testing::LogCapture log;
  sps.frame_crop_bottom_offset = 545;
  EXPECT_FALSE(visibleRectOfSps(sps));
  EXPECT_EQ(log.text(), "error Frame cropping exceeds coded size. 960 960\n");
  log.clear();
  sps.frame_crop_bottom_offset = 544;
  EXPECT_FALSE(visibleRectOfSps(sps));
  EXPECT_EQ(log.text(), "error Frame cropping excludes entire frame. 1920 1088\n");
  log.clear();
  // Field macroblock pairs: 34 map units make 1088 rows, cropped 4 at a time.
  H264Sps fields = progressive1088(1, 1);
  fields.frame_mbs_only_flag = false;
  fields.pic_height_in_map_units_minus1 = 33;
  fields.frame_cropping_flag = true;
  fields.frame_crop_bottom_offset = 2;
  EXPECT_EQ(visibleRectOfSps(fields), (VisibleRect{0, 0, 1920, 1080}));
  sps.pic_width_in_mbs_minus1 = 0x7FFFFFF;
  EXPECT_FALSE(codedSizeOfSps(sps));
  EXPECT_EQ(log.text(), "error Coded size is too large.\n");
  // Without a size the output format keeps an empty rectangle.
  EXPECT_EQ(outputFormatFromSps(sps, std::nullopt).visibleRect, (VisibleRect{0, 0, 0, 0}));
}

// Crop units follow the chroma format; each limit at both ends (a coded
// 1920x1088 frame).
TEST(H264OutputFormatTest, CropUnitsAndLimits) {
  const struct {
    const char* name;
    int chromaFormatIdc, chromaArrayType;
    int left, right, bottom;
    std::optional<VisibleRect> rect;
    const char* log;
  } cases[] = {
      {"4:2:0", 1, 1, 0, 4, 4, VisibleRect{0, 0, 1912, 1080}, ""},
      {"4:2:2", 2, 2, 0, 4, 4, VisibleRect{0, 0, 1912, 1084}, ""},
      {"4:4:4", 3, 3, 0, 4, 4, VisibleRect{0, 0, 1916, 1084}, ""},
      {"monochrome", 0, 0, 0, 4, 4, VisibleRect{0, 0, 1916, 1084}, ""},
      {"separate colour planes", 3, 0, 1, 4, 4, VisibleRect{1, 0, 1916, 1084}, ""},
      {"two columns left", 1, 1, 0, 959, 0, VisibleRect{0, 0, 2, 1088}, ""},
      {"no column left", 1, 1, 0, 960, 0, std::nullopt, "error Frame cropping excludes entire frame. 1920 1088\n"},
      {"left offset of the whole width", 1, 1, 960, 0, 0, std::nullopt,
       "error Frame cropping excludes entire frame. 0 1088\n"},
      {"left offset past the width", 1, 1, 961, 0, 0, std::nullopt,
       "error Frame cropping exceeds coded size. 960 960\n"},
      {"right offset past the width", 1, 1, 0, 961, 0, std::nullopt,
       "error Frame cropping exceeds coded size. 960 960\n"},
  };
  for (const auto& c : cases) {
    H264Sps sps = progressive1088(c.chromaFormatIdc, c.chromaArrayType);
    sps.frame_cropping_flag = true;
    sps.frame_crop_left_offset = c.left;
    sps.frame_crop_right_offset = c.right;
    sps.frame_crop_bottom_offset = c.bottom;
    testing::LogCapture log;
    EXPECT_EQ(visibleRectOfSps(sps), c.rect) << c.name;
    EXPECT_EQ(log.text(), c.log) << c.name;
  }
}

// Output candidates go out in order count order, the lowest first.
TEST(H264SessionTest, PicturesSortByOrderCount) {
  H264PictureList pictures;
  for (int poc : {5, -2, 3}) {
    H264PictureRef picture(new H264PlainPicture());
    picture->PicOrderCnt = poc;
    pictures.push_back(picture);
  }
  sortByPicOrderCnt(&pictures);
  std::vector<int> pocs;
  for (const auto& picture : pictures) pocs.push_back(picture->PicOrderCnt);
  EXPECT_EQ(pocs, (std::vector<int>{-2, 3, 5}));
}

TEST(H264OutputFormatTest, LargestCodedSizes) {
  const struct {
    int widthMinus1, heightMinus1;
    bool frameMbsOnly;
    std::optional<CodedSize> size;
  } cases[] = {
      {0x7FFFFFE, 0, true, CodedSize{0x7FFFFFF0, 16}},  {0x7FFFFFF, 0, true, std::nullopt},
      {0, 0x7FFFFFE, true, CodedSize{16, 0x7FFFFFF0}},  {0, 0x7FFFFFF, true, std::nullopt},
      {0, 0x3FFFFFE, false, CodedSize{16, 0x7FFFFFE0}}, {0, 0x3FFFFFF, false, std::nullopt},
  };
  for (const auto& c : cases) {
    H264Sps sps;
    sps.pic_width_in_mbs_minus1 = c.widthMinus1;
    sps.pic_height_in_map_units_minus1 = c.heightMinus1;
    sps.frame_mbs_only_flag = c.frameMbsOnly;
    testing::LogCapture log;
    const std::optional<CodedSize> size = codedSizeOfSps(sps);
    ASSERT_EQ(size.has_value(), c.size.has_value()) << c.widthMinus1 << "x" << c.heightMinus1;
    if (size) {
      EXPECT_EQ(size->width, c.size->width);
      EXPECT_EQ(size->height, c.size->height);
    }
    EXPECT_EQ(log.text(), c.size ? "" : "error Coded size is too large.\n");
  }
}

}  // namespace
}  // namespace orvo::streamer
