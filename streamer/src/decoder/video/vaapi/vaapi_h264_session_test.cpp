#include "decoder/video/vaapi/vaapi_h264_session.h"

#include <map>

#include <gtest/gtest.h>

#include "base/streamer_error.h"

#include "decoder/video/testing/access_units.h"
#include "decoder/video/testing/bit_writer.h"
#include "decoder/video/testing/fake_va_display.h"
#include "decoder/video/testing/h264_rewriter.h"
#include "decoder/video/testing/header_trace.h"
#include "gpu/testing/log_capture.h"
#include "tests/support/temp_dir.h"

namespace orvo::streamer {
namespace {

using Result = VaapiH264Session::AccessUnitResult;

EncodedVideoFrame frameOf(const std::vector<uint8_t>& bytes, int index) {
  EncodedVideoFrame frame;
  frame.info.frameIndex = index;
  frame.data = EncodedDataBuffer::copyFrom(bytes.data(), bytes.size());
  return frame;
}

class VaapiH264SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    recorder_ = testing::fakeVaRecorder();
    ASSERT_NE(recorder_, nullptr);
    display_ = testing::openFakeDisplay();
    ASSERT_NE(display_, nullptr);
    decoder_.useDisplay(display_.get());
  }

  struct Output {
    int frameIndex;
    int poc;
    uint32_t surface;
  };

  std::vector<Result> decodeStream(const char* name) {
    std::vector<Result> results;
    const auto units = testing::splitAccessUnits(testing::readSampleStream(name), testing::Codec::kH264);
    for (size_t i = 0; i < units.size(); ++i) {
      results.push_back(decoder_.decodeAccessUnit(frameOf(units[i], int(i))));
    }
    return results;
  }

  FakeVaControl* recorder_ = nullptr;
  std::unique_ptr<VaapiDisplay> display_;
  std::vector<Output> outputs_;
  std::error_code callbackResult_;
  bool holdOutputs_ = false;  // the consumer keeps every picture (and its surface)
  std::vector<ScopedRef<VaapiH264Picture>> held_;
  VaapiH264Session decoder_{[this](ScopedRef<VaapiH264Picture> picture, int32_t, int32_t) {
    outputs_.push_back({picture->info.frameIndex, picture->PicOrderCnt, picture->surfaceId()});
    if (holdOutputs_) held_.push_back(picture);
    return callbackResult_;
  }};
};

class VaapiH264StreamTest : public VaapiH264SessionTest, public ::testing::WithParamInterface<const char*> {};

// Every picture of a real x264 stream reaches VA-API with parameters that
// agree with ffmpeg's reading of the stream, and is output in its own call.
TEST_P(VaapiH264StreamTest, PicturesAndSlicesReachTheDriver) {
  if (!testing::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  for (Result r : decodeStream(GetParam())) ASSERT_EQ(r, Result::kConsumed);

  const auto trace = testing::traceHeaders(GetParam());
  std::vector<const testing::TraceNal*> slices;
  for (const auto& nal : trace) {
    const int type = int(nal.get("nal_unit_type").value_or(0));
    if (type == 1 || type == 5) slices.push_back(&nal);
  }
  // The decode config is made for the stream's profile.
  for (const auto& nal : trace) {
    if (nal.get("nal_unit_type").value_or(0) != 7) continue;
    const int64_t idc = nal.get("profile_idc").value_or(0);
    const int expected =
        idc == 66 ? VAProfileH264ConstrainedBaseline : (idc == 77 ? VAProfileH264Main : VAProfileH264High);
    ASSERT_FALSE(recorder_->configs.empty());
    EXPECT_EQ(recorder_->configs.rbegin()->second.profile, expected) << "profile_idc " << idc;
    break;
  }
  // The stream's parameter sets (one of each) as ffmpeg reads them; a field
  // left out takes its default.
  const testing::TraceNal* spsNal = nullptr;
  const testing::TraceNal* ppsNal = nullptr;
  for (const auto& nal : trace) {
    const int64_t type = nal.get("nal_unit_type").value_or(0);
    if (type == 7 && spsNal == nullptr) spsNal = &nal;
    if (type == 8 && ppsNal == nullptr) ppsNal = &nal;
  }
  ASSERT_NE(spsNal, nullptr);
  ASSERT_NE(ppsNal, nullptr);
  const auto field = [](const testing::TraceNal& nal, const char* name, int64_t otherwise = 0) {
    return nal.get(name).value_or(otherwise);
  };
  const testing::TraceNal& sps = *spsNal;
  const testing::TraceNal& pps = *ppsNal;
  const auto probed = testing::probeFrames(GetParam());
  ASSERT_EQ(recorder_->pictures.size(), probed.size());
  ASSERT_EQ(outputs_.size(), probed.size());

  size_t sliceIndex = 0;
  std::map<VASurfaceID, VAPictureH264> decoded;  // the last picture decoded into each surface
  for (size_t i = 0; i < recorder_->pictures.size(); ++i) {
    const FakeVaPicture& picture = recorder_->pictures[i];
    EXPECT_TRUE(picture.ended);
    EXPECT_EQ(outputs_[i].frameIndex, int(i)) << "reorder depth 0: output in decoding order";
    EXPECT_EQ(outputs_[i].surface, picture.target);
    ASSERT_GE(picture.batches.size(), 2u);
    const auto& start = picture.batches[0];
    ASSERT_EQ(start.size(), 2u);
    ASSERT_EQ(start[0].type, VAPictureParameterBufferType);
    ASSERT_EQ(start[1].type, VAIQMatrixBufferType);
    const auto& params = start[0].as<VAPictureParameterBufferH264>();
    EXPECT_EQ(params.CurrPic.picture_id, picture.target);
    // Each reference names an earlier picture as it was decoded; the unused
    // entries name no surface.
    for (const VAPictureH264& reference : params.ReferenceFrames) {
      if (reference.flags == VA_PICTURE_H264_INVALID) {
        EXPECT_EQ(reference.picture_id, VA_INVALID_SURFACE) << "picture " << i;
        continue;
      }
      const auto earlier = decoded.find(reference.picture_id);
      ASSERT_NE(earlier, decoded.end()) << "picture " << i << " surface " << reference.picture_id;
      EXPECT_EQ(reference.flags, uint32_t(VA_PICTURE_H264_SHORT_TERM_REFERENCE)) << "picture " << i;
      EXPECT_EQ(reference.frame_idx, earlier->second.frame_idx) << "picture " << i;
      EXPECT_EQ(reference.TopFieldOrderCnt, earlier->second.TopFieldOrderCnt) << "picture " << i;
      EXPECT_EQ(reference.BottomFieldOrderCnt, earlier->second.BottomFieldOrderCnt) << "picture " << i;
    }
    EXPECT_EQ(std::min(params.CurrPic.TopFieldOrderCnt, params.CurrPic.BottomFieldOrderCnt), outputs_[i].poc);
    VAPictureH264 current = params.CurrPic;
    current.frame_idx = params.frame_num;
    decoded[picture.target] = current;
    EXPECT_EQ(params.picture_width_in_mbs_minus1, 10);
    EXPECT_EQ(int64_t{params.picture_height_in_mbs_minus1}, field(sps, "pic_height_in_map_units_minus1"));
    EXPECT_EQ(int64_t{params.bit_depth_luma_minus8}, field(sps, "bit_depth_luma_minus8"));
    EXPECT_EQ(int64_t{params.bit_depth_chroma_minus8}, field(sps, "bit_depth_chroma_minus8"));
    EXPECT_EQ(int64_t{params.num_ref_frames}, field(sps, "max_num_ref_frames"));
    const auto& seq = params.seq_fields.bits;
    EXPECT_EQ(int64_t{seq.chroma_format_idc}, field(sps, "chroma_format_idc", 1));
    EXPECT_EQ(int64_t{seq.gaps_in_frame_num_value_allowed_flag}, field(sps, "gaps_in_frame_num_allowed_flag"));
    EXPECT_EQ(int64_t{seq.frame_mbs_only_flag}, field(sps, "frame_mbs_only_flag"));
    EXPECT_EQ(int64_t{seq.direct_8x8_inference_flag}, field(sps, "direct_8x8_inference_flag"));
    EXPECT_EQ(int64_t{seq.MinLumaBiPredSize8x8}, field(sps, "level_idc") >= 31 ? 1 : 0);
    EXPECT_EQ(int64_t{seq.log2_max_frame_num_minus4}, field(sps, "log2_max_frame_num_minus4"));
    EXPECT_EQ(int64_t{seq.pic_order_cnt_type}, field(sps, "pic_order_cnt_type"));
    EXPECT_EQ(int64_t{seq.log2_max_pic_order_cnt_lsb_minus4}, field(sps, "log2_max_pic_order_cnt_lsb_minus4"));
    EXPECT_EQ(int64_t{seq.delta_pic_order_always_zero_flag}, field(sps, "delta_pic_order_always_zero_flag"));
    EXPECT_EQ(int64_t{params.pic_init_qp_minus26}, field(pps, "pic_init_qp_minus26"));
    EXPECT_EQ(int64_t{params.pic_init_qs_minus26}, field(pps, "pic_init_qs_minus26"));
    EXPECT_EQ(int64_t{params.chroma_qp_index_offset}, field(pps, "chroma_qp_index_offset"));
    EXPECT_EQ(int64_t{params.second_chroma_qp_index_offset},
              field(pps, "second_chroma_qp_index_offset", field(pps, "chroma_qp_index_offset")));
    const auto& pic = params.pic_fields.bits;
    EXPECT_EQ(int64_t{pic.entropy_coding_mode_flag}, field(pps, "entropy_coding_mode_flag"));
    EXPECT_EQ(int64_t{pic.weighted_pred_flag}, field(pps, "weighted_pred_flag"));
    EXPECT_EQ(int64_t{pic.weighted_bipred_idc}, field(pps, "weighted_bipred_idc"));
    EXPECT_EQ(int64_t{pic.transform_8x8_mode_flag}, field(pps, "transform_8x8_mode_flag"));
    EXPECT_EQ(int64_t{pic.constrained_intra_pred_flag}, field(pps, "constrained_intra_pred_flag"));
    EXPECT_EQ(int64_t{pic.pic_order_present_flag}, field(pps, "bottom_field_pic_order_in_frame_present_flag"));
    EXPECT_EQ(int64_t{pic.deblocking_filter_control_present_flag},
              field(pps, "deblocking_filter_control_present_flag"));
    EXPECT_EQ(int64_t{pic.redundant_pic_cnt_present_flag}, field(pps, "redundant_pic_cnt_present_flag"));
    ASSERT_LT(sliceIndex, slices.size());
    EXPECT_EQ(int64_t{pic.reference_pic_flag}, field(*slices[sliceIndex], "nal_ref_idc") != 0 ? 1 : 0);
    for (size_t b = 1; b < picture.batches.size(); ++b, ++sliceIndex) {
      ASSERT_LT(sliceIndex, slices.size());
      const testing::TraceNal& traced = *slices[sliceIndex];
      const auto& batch = picture.batches[b];
      ASSERT_EQ(batch.size(), 2u);
      ASSERT_EQ(batch[0].type, VASliceParameterBufferType);
      ASSERT_EQ(batch[1].type, VASliceDataBufferType);
      EXPECT_EQ(batch[0].count, 1u) << "one slice parameter buffer per slice";
      const auto& slice = batch[0].as<VASliceParameterBufferH264>();
      EXPECT_EQ(slice.slice_data_size, batch[1].bytes.size());
      EXPECT_EQ(slice.slice_data_bit_offset, traced.sliceHeaderEndBit());
      EXPECT_EQ(slice.slice_type, traced.get("slice_type"));
      EXPECT_EQ(slice.first_mb_in_slice, traced.get("first_mb_in_slice"));
      EXPECT_EQ(params.frame_num, traced.get("frame_num"));
      EXPECT_EQ(int64_t{slice.slice_qp_delta}, field(traced, "slice_qp_delta"));
      EXPECT_EQ(int64_t{slice.disable_deblocking_filter_idc}, field(traced, "disable_deblocking_filter_idc"));
      EXPECT_EQ(int64_t{slice.slice_alpha_c0_offset_div2}, field(traced, "slice_alpha_c0_offset_div2"));
      EXPECT_EQ(int64_t{slice.slice_beta_offset_div2}, field(traced, "slice_beta_offset_div2"));
      EXPECT_EQ(int64_t{slice.cabac_init_idc}, field(traced, "cabac_init_idc"));
      EXPECT_EQ(int64_t{slice.direct_spatial_mv_pred_flag}, field(traced, "direct_spatial_mv_pred_flag"));
      EXPECT_EQ(int64_t{slice.luma_log2_weight_denom}, field(traced, "luma_log2_weight_denom"));
      EXPECT_EQ(int64_t{slice.chroma_log2_weight_denom}, field(traced, "chroma_log2_weight_denom"));
      const int kind = slice.slice_type % 5;
      const int active0 = kind == 2 ? 0 : slice.num_ref_idx_l0_active_minus1 + 1;
      for (int e = 0; e < 32; ++e) {
        const VAPictureH264& entry = slice.RefPicList0[e];
        if (e < active0 && entry.picture_id != VA_INVALID_SURFACE) {
          EXPECT_TRUE(entry.flags & VA_PICTURE_H264_SHORT_TERM_REFERENCE) << "slice " << sliceIndex;
          EXPECT_NE(entry.picture_id, picture.target) << "a picture never references itself";
        } else if (e >= active0) {
          EXPECT_EQ(entry.flags, uint32_t(VA_PICTURE_H264_INVALID));
        }
      }
      if (kind != 2) {
        EXPECT_NE(slice.RefPicList0[0].picture_id, VA_INVALID_SURFACE);
      }
      if (kind == 1) {
        EXPECT_NE(slice.RefPicList1[0].picture_id, VA_INVALID_SURFACE);
      } else {
        // Only a B slice has a list 1: a P slice after one sends none.
        for (const VAPictureH264& entry : slice.RefPicList1) {
          EXPECT_EQ(entry.flags, uint32_t(VA_PICTURE_H264_INVALID)) << "slice " << sliceIndex;
        }
      }
    }
  }
  EXPECT_EQ(sliceIndex, slices.size());
  EXPECT_EQ(recorder_->liveBuffers, 0);

  // Display order from the derived order counts (sorted within each IDR
  // period) must match ffprobe's frame order.
  std::vector<char> types;  // picture type of each decoded picture, in decoding order
  for (const auto* nal : slices) {
    if (nal->get("first_mb_in_slice").value_or(1) == 0) types.push_back("PBIPI"[*nal->get("slice_type") % 5]);
  }
  ASSERT_EQ(types.size(), outputs_.size());
  std::vector<std::pair<int, int>> period;  // (poc, decoding index)
  std::string displayed;
  const auto flushPeriod = [&] {
    std::sort(period.begin(), period.end());
    for (const auto& [poc, index] : period) displayed += types[size_t(index)];
    period.clear();
  };
  for (size_t i = 0; i < outputs_.size(); ++i) {
    if (outputs_[i].poc == 0 && i > 0) flushPeriod();
    period.emplace_back(outputs_[i].poc, int(i));
  }
  flushPeriod();
  std::string expected;
  for (const auto& frame : probed) expected += frame.pictType;
  EXPECT_EQ(displayed, expected);
}

INSTANTIATE_TEST_SUITE_P(X264Streams, VaapiH264StreamTest,
                         ::testing::Values("h264_baseline.h264", "h264_main_bframes.h264", "h264_high_bframes_cqm.h264",
                                           "h264_open_gop.h264"),
                         [](const auto& info) {
                           std::string name = info.param;
                           return name.substr(0, name.find('.'));
                         });

TEST_F(VaapiH264SessionTest, ScalingMatricesComeFromTheParameterSets) {
  for (Result r : decodeStream("h264_high_bframes_cqm.h264")) ASSERT_EQ(r, Result::kConsumed);
  H264Parser parser;
  const auto stream = testing::readSampleStream("h264_high_bframes_cqm.h264");
  parser.setStream(stream.data(), int64_t(stream.size()));
  H264NalUnit nalu;
  int id = 0;
  while (parser.advanceToNextNalUnit(&nalu) == H264ParseResult::Ok) {
    if (nalu.nal_unit_type == 7) parser.parseSps(&id);
    if (nalu.nal_unit_type == 8) parser.parsePps(&id);
  }
  const H264Sps* sps = parser.findSps(0);
  const H264Pps* pps = parser.findPps(0);
  ASSERT_TRUE(sps && pps);
  const auto& matrix = recorder_->pictures[0].batches[0][1].as<VAIQMatrixBufferH264>();
  const auto& lists4x4 = pps->pic_scaling_matrix_present_flag ? pps->scaling_list_4x4 : sps->scaling_list_4x4;
  EXPECT_EQ(0, std::memcmp(matrix.ScalingList4x4, lists4x4, sizeof(matrix.ScalingList4x4)));
  EXPECT_NE(matrix.ScalingList4x4[0][1], 16) << "the jvt matrix is not flat";
}

TEST_F(VaapiH264SessionTest, ParameterSetsAloneDecodeNothingAndAnIdenticalSpsKeepsTheContext) {
  const auto units = testing::splitAccessUnits(testing::readSampleStream("h264_baseline.h264"), testing::Codec::kH264);
  // The first unit up to its first slice: SPS and PPS only.
  H264Parser parser;
  parser.setStream(units[0].data(), int64_t(units[0].size()));
  H264NalUnit nalu;
  while (parser.advanceToNextNalUnit(&nalu) == H264ParseResult::Ok && nalu.nal_unit_type != 5) {
  }
  const size_t headerEnd = size_t(nalu.data - units[0].data()) - 4;
  const std::vector<uint8_t> headers(units[0].begin(), units[0].begin() + long(headerEnd));

  testing::LogCapture log;
  EXPECT_EQ(decoder_.decodeAccessUnit(frameOf(headers, 0)), Result::kConsumed);
  EXPECT_TRUE(recorder_->pictures.empty());
  EXPECT_EQ(decoder_.phase(), H264SessionPhase::kAfterReset);
  EXPECT_EQ(recorder_->count("vaCreateContext"), 1);
  EXPECT_TRUE(log.contains("vaapi: building config/context/surfaces 176x144 count="));
  log.clear();
  EXPECT_EQ(decoder_.decodeAccessUnit(frameOf(headers, 1)), Result::kConsumed);
  EXPECT_EQ(recorder_->count("vaCreateContext"), 1);
  EXPECT_FALSE(log.contains("vaapi")) << "no flush, no rebuild, no line: " << log.text();
}

TEST_F(VaapiH264SessionTest, AfterAFailedSliceOnlyAnIdrResumes) {
  const auto units = testing::splitAccessUnits(testing::readSampleStream("h264_baseline.h264"), testing::Codec::kH264);
  ASSERT_EQ(decoder_.decodeAccessUnit(frameOf(units[0], 0)), Result::kConsumed);
  recorder_->renderStatus = VA_STATUS_ERROR_OPERATION_FAILED;
  EXPECT_EQ(decoder_.decodeAccessUnit(frameOf(units[1], 1)), Result::kFailed);
  EXPECT_EQ(decoder_.phase(), H264SessionPhase::kError);
  EXPECT_EQ(recorder_->liveContexts, 0) << "the teardown destroys the context";
  recorder_->renderStatus = 0;
  const size_t before = outputs_.size();
  EXPECT_EQ(decoder_.decodeAccessUnit(frameOf(units[2], 2)), Result::kConsumed);
  EXPECT_EQ(outputs_.size(), before) << "non-IDR slices are skipped after a failure";
  // keyint=5: unit 5 starts with SPS, PPS and an IDR picture.
  EXPECT_EQ(decoder_.decodeAccessUnit(frameOf(units[5], 5)), Result::kConsumed);
  ASSERT_EQ(outputs_.size(), before + 1);
  EXPECT_EQ(outputs_.back().frameIndex, 5);
}

TEST_F(VaapiH264SessionTest, OutputCallbackErrorFailsTheCall) {
  const auto units = testing::splitAccessUnits(testing::readSampleStream("h264_baseline.h264"), testing::Codec::kH264);
  testing::LogCapture log;
  callbackResult_ = make_error_code(StreamerError::kInvalidFrame);
  EXPECT_EQ(decoder_.decodeAccessUnit(frameOf(units[0], 3)), Result::kFailed);
  EXPECT_TRUE(log.contains("vaapi h264: output callback failed for frame 3: invalid frame"));
}

// A picture the driver refuses to end takes the decode context with it; the
// session then waits for an IDR.
TEST_F(VaapiH264SessionTest, ARefusedPictureEndDropsTheContext) {
  const auto units = testing::splitAccessUnits(testing::readSampleStream("h264_baseline.h264"), testing::Codec::kH264);
  testing::LogCapture log;
  ASSERT_EQ(decoder_.decodeAccessUnit(frameOf(units[0], 0)), Result::kConsumed) << log.text();
  ASSERT_GT(recorder_->liveContexts, 0);
  const size_t before = outputs_.size();
  recorder_->endStatus = VA_STATUS_ERROR_OPERATION_FAILED;
  EXPECT_EQ(decoder_.decodeAccessUnit(frameOf(units[1], 1)), Result::kFailed);
  EXPECT_TRUE(log.contains("vaapi: vaEndPicture failed context=")) << log.text();
  EXPECT_EQ(decoder_.phase(), H264SessionPhase::kError);
  EXPECT_EQ(recorder_->liveContexts, 0);
  EXPECT_EQ(outputs_.size(), before) << "the unfinished picture is not output";

  recorder_->endStatus = 0;
  EXPECT_EQ(decoder_.decodeAccessUnit(frameOf(units[2], 2)), Result::kConsumed);
  EXPECT_EQ(recorder_->liveContexts, 0) << "a non-IDR picture does not rebuild the context";
}

TEST(VaapiH264PictureTest, OnlyTheLastReleaseFreesThePicture) {
  auto* picture = new VaapiH264Picture(ScopedRef<VaapiSurfaceExport>());
  EXPECT_EQ(picture->surfaceId(), VA_INVALID_SURFACE);
  picture->addRef();
  picture->addRef();
  EXPECT_FALSE(picture->hasOneRef());
  EXPECT_FALSE(picture->release());
  EXPECT_TRUE(picture->hasOneRef());
  EXPECT_TRUE(picture->release());
}

TEST(H264DpbSizingTest, LevelAndStreamLimits) {
  H264Sps sps;
  sps.profile_idc = 100;
  sps.level_idc = 40;
  sps.max_num_ref_frames = 1;
  H264DpbSizing sizing = h264DpbSizing(sps, 1920, 1088);
  EXPECT_EQ(sizing.levelDpb, 4);
  EXPECT_EQ(sizing.dpbSize, 4);
  sps.max_num_ref_frames = 6;
  sizing = h264DpbSizing(sps, 1920, 1088);
  EXPECT_EQ(sizing.dpbSize, 6);
  EXPECT_LT(sizing.levelDpb, sizing.streamDpb);
  sps.profile_idc = 66;
  sps.level_idc = 11;
  sps.constraint_set3_flag = true;
  EXPECT_EQ(h264DpbSizing(sps, 176, 144).maxDpbMbs, 396) << "level 1b";
  sps.level_idc = 7;
  EXPECT_EQ(h264DpbSizing(sps, 176, 144).maxDpbMbs, 0);
}

// MaxDpbMbs of every level the table names, and the levels around them it
// does not; level 1b is level_idc 9, or 11 with constraint_set3 in Baseline
// and Main only.
TEST(H264DpbSizingTest, EveryLevelOfTheTable) {
  const struct {
    int profile;
    int level;
    bool constraintSet3;
    int maxDpbMbs;
  } cases[] = {
      {100, 8, false, 0},      {100, 9, false, 396},    {100, 10, false, 396},   {100, 11, false, 900},
      {100, 11, true, 900},    {66, 11, true, 396},     {77, 11, true, 396},     {77, 11, false, 900},
      {100, 12, false, 2376},  {100, 13, false, 2376},  {100, 14, false, 0},     {100, 19, false, 0},
      {100, 20, false, 2376},  {100, 21, false, 4752},  {100, 22, false, 8100},  {100, 23, false, 0},
      {100, 30, false, 8100},  {100, 31, false, 18000}, {100, 32, false, 20480}, {100, 33, false, 0},
      {100, 40, false, 32768}, {100, 41, false, 32768}, {100, 42, false, 34816}, {100, 43, false, 0},
      {100, 50, false, 110400}, {100, 51, false, 184320}, {100, 52, false, 184320}, {100, 53, false, 0},
      {100, 60, false, 696320}, {100, 61, false, 696320}, {100, 62, false, 696320}, {100, 63, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "profile " << c.profile << " level " << c.level << " cs3 " << c.constraintSet3);
    H264Sps sps;
    sps.profile_idc = c.profile;
    sps.level_idc = c.level;
    sps.constraint_set3_flag = c.constraintSet3;
    EXPECT_EQ(h264DpbSizing(sps, 176, 144).maxDpbMbs, c.maxDpbMbs);
  }
}

// The level's DPB is MaxDpbMbs over the frame's macroblocks, at most 16 and
// none for a frame larger than MaxDpbMbs; the stream's is the larger of its
// two counts; the DPB takes the larger, at most 16.
TEST(H264DpbSizingTest, LevelAndStreamDpbAtTheirEnds) {
  const struct {
    const char* name;
    int level;
    int32_t width, height;
    int maxNumRefFrames, maxDecFrameBuffering;
    int levelDpb, streamDpb, dpbSize;
  } cases[] = {
      // Level 3.1: 18000 macroblocks.
      {"exactly one frame", 31, 16 * 120, 16 * 150, 1, 0, 1, 1, 1},
      {"one macroblock row more than one frame", 31, 16 * 120, 16 * 151, 1, 0, 0, 1, 1},
      {"16 frames", 31, 16 * 75, 16 * 15, 0, 0, 16, 0, 16},
      {"17 frames cap at 16", 31, 16 * 50, 16 * 21, 0, 0, 16, 0, 16},
      {"no macroblocks", 31, 15, 15, 2, 0, 0, 2, 2},
      {"the stream's buffering above its references", 31, 1920, 1088, 2, 7, 2, 7, 7},
      {"the stream's references above its buffering", 31, 1920, 1088, 7, 2, 2, 7, 7},
      {"a stream DPB of 17 caps at 16", 31, 1920, 1088, 17, 0, 2, 17, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    H264Sps sps;
    sps.profile_idc = 100;
    sps.level_idc = c.level;
    sps.max_num_ref_frames = c.maxNumRefFrames;
    sps.max_dec_frame_buffering = c.maxDecFrameBuffering;
    const H264DpbSizing sizing = h264DpbSizing(sps, c.width, c.height);
    EXPECT_EQ(sizing.levelDpb, c.levelDpb);
    EXPECT_EQ(sizing.streamDpb, c.streamDpb);
    EXPECT_EQ(sizing.dpbSize, c.dpbSize);
  }
}

}  // namespace
}  // namespace orvo::streamer

namespace orvo::streamer {
namespace {

// A tiny Baseline stream: 176x144, MaxFrameNum 16, order count type 2.
std::vector<uint8_t> baselineSps(bool gapsAllowed, int log2MaxFrameNumMinus4 = 0, int maxNumRefFrames = 4) {
  testing::BitWriter w;
  w.u(8, 0x67).u(8, 66).u(8, 0xc0).u(8, 30).ue(0).ue(log2MaxFrameNumMinus4).ue(2).ue(maxNumRefFrames);
  w.flag(gapsAllowed);
  w.ue(10).ue(8).flag(true).flag(true).flag(false).flag(false);
  return w.trailing().annexB();
}

std::vector<uint8_t> baselinePps() {
  testing::BitWriter w;
  w.u(8, 0x68).ue(0).ue(0).flag(false).flag(false).ue(0).ue(0).ue(0).flag(false).u(2, 0);
  w.se(0).se(0).se(0).flag(true).flag(false).flag(false);
  return w.trailing().annexB();
}

std::vector<uint8_t> baselineSlice(bool idr, int frameNum, int firstMb = 0, int frameNumBits = 4) {
  testing::BitWriter w;
  w.u(8, idr ? 0x65 : 0x41).ue(firstMb).ue(idr ? 7 : 5).ue(0).u(frameNumBits, frameNum);
  if (idr) {
    w.ue(0).flag(false).flag(false);  // idr_pic_id, no_output_of_prior_pics, long_term
  } else {
    w.flag(false).flag(false).flag(false);  // override, list modification, adaptive marking
  }
  w.se(0).ue(1).u(16, 0xabcd);  // qp delta, deblocking off, stand-in slice data
  return w.trailing().annexB();
}

class VaapiH264CraftedTest : public VaapiH264SessionTest {
 protected:
  Result feed(std::initializer_list<std::vector<uint8_t>> parts) {
    return decoder_.decodeAccessUnit(frameOf(testing::concat(parts), index_++));
  }
  // Joins at frame_num 5 with recovery_frame_cnt 2 and returns the frame
  // indices in output order.
  std::vector<int> joinAtRecoveryPoint(bool gapsAllowed) {
    testing::BitWriter sei;
    sei.u(8, 0x06).u(8, 6).u(8, 1).ue(2).u(4, 0).u(1, 0);  // recovery_frame_cnt 2
    index_ = 5;
    std::vector<int> order;
    if (feed({baselineSps(gapsAllowed), baselinePps(), sei.trailing().annexB(), baselineSlice(false, 5)}) !=
        Result::kConsumed) {
      return order;
    }
    for (int frameNum = 6; frameNum <= 8; ++frameNum) {
      if (feed({baselineSlice(false, frameNum)}) != Result::kConsumed) return order;
    }
    for (const auto& o : outputs_) order.push_back(o.frameIndex);
    return order;
  }
  int index_ = 0;
};

TEST_F(VaapiH264CraftedTest, FrameNumGapsBecomePlaceholders) {
  testing::LogCapture log;
  ASSERT_EQ(feed({baselineSps(true), baselinePps(), baselineSlice(true, 0)}), Result::kConsumed);
  ASSERT_EQ(feed({baselineSlice(false, 1)}), Result::kConsumed);
  ASSERT_EQ(feed({baselineSlice(false, 4)}), Result::kConsumed);
  EXPECT_EQ(outputs_.size(), 3u) << "placeholders never reach the callback";
  EXPECT_TRUE(log.contains("info vaapi: skipping output of non-existing frame_num 2"));
  EXPECT_TRUE(log.contains("info vaapi: skipping output of non-existing frame_num 3"));
  const auto& params = recorder_->pictures.back().batches[0][0].as<VAPictureParameterBufferH264>();
  EXPECT_EQ(params.frame_num, 4);
  EXPECT_EQ(params.ReferenceFrames[0].frame_idx, 0u);
  EXPECT_EQ(params.ReferenceFrames[1].frame_idx, 1u);
  EXPECT_EQ(params.ReferenceFrames[2].flags, uint32_t(VA_PICTURE_H264_INVALID));
  EXPECT_EQ(params.ReferenceFrames[3].flags, uint32_t(VA_PICTURE_H264_INVALID));
  const auto& slice = recorder_->pictures.back().batches[1][0].as<VASliceParameterBufferH264>();
  EXPECT_EQ(slice.RefPicList0[0].flags, uint32_t(VA_PICTURE_H264_INVALID)) << "the nearest reference is a placeholder";
}

// Sixteen references, the most a stream may hold, all go out with the
// picture that uses them, the oldest first.
TEST_F(VaapiH264CraftedTest, SixteenReferencesFillEveryReferenceSlot) {
  testing::LogCapture log;
  ASSERT_EQ(feed({baselineSps(false, 1, 16), baselinePps(), baselineSlice(true, 0, 0, 5)}), Result::kConsumed)
      << log.text();
  for (int frameNum = 1; frameNum <= 16; ++frameNum) {
    ASSERT_EQ(feed({baselineSlice(false, frameNum, 0, 5)}), Result::kConsumed) << frameNum << log.text();
  }
  const auto& params = recorder_->pictures.back().batches[0][0].as<VAPictureParameterBufferH264>();
  EXPECT_EQ(params.frame_num, 16);
  for (uint32_t slot = 0; slot < 16; ++slot) {
    EXPECT_NE(params.ReferenceFrames[slot].flags, uint32_t(VA_PICTURE_H264_INVALID)) << slot;
    EXPECT_EQ(params.ReferenceFrames[slot].frame_idx, slot);
  }
}

// Marking by commands skips the sliding window, so a stream may keep a
// seventeenth reference: the buffer has no room for it and the unit fails,
// while the sixteenth still fits.
TEST_F(VaapiH264CraftedTest, AReferenceBeyondAFullBufferFailsTheUnit) {
  const auto keepAll = [](int frameNum) {
    testing::BitWriter w;
    w.u(8, 0x41).ue(0).ue(5).ue(0).u(5, frameNum);
    w.flag(false).flag(false).flag(true).ue(0);  // adaptive marking with no command
    w.se(0).ue(1).u(16, 0xabcd);
    return w.trailing().annexB();
  };
  testing::LogCapture log;
  ASSERT_EQ(feed({baselineSps(false, 1, 16), baselinePps(), baselineSlice(true, 0, 0, 5)}), Result::kConsumed);
  for (int frameNum = 1; frameNum <= 15; ++frameNum) {
    ASSERT_EQ(feed({keepAll(frameNum)}), Result::kConsumed) << frameNum << log.text();
  }
  EXPECT_FALSE(log.contains("could not free space in DPB"));
  EXPECT_EQ(feed({keepAll(16)}), Result::kFailed);
  EXPECT_TRUE(log.contains("error h264: could not free space in DPB")) << log.text();
}

// Order count type 2 follows frame_num: placeholders that wrap frame_num
// carry FrameNumOffset, so the order counts go on growing after the gap.
TEST_F(VaapiH264CraftedTest, GapAcrossTheFrameNumWrapKeepsOrderCountsGrowing) {
  testing::LogCapture log;
  ASSERT_EQ(feed({baselineSps(true), baselinePps(), baselineSlice(true, 0)}), Result::kConsumed);
  for (int frameNum = 1; frameNum <= 14; ++frameNum) {
    ASSERT_EQ(feed({baselineSlice(false, frameNum)}), Result::kConsumed);
  }
  ASSERT_EQ(feed({baselineSlice(false, 1)}), Result::kConsumed);  // 15 and 0 are missing
  EXPECT_EQ(outputs_.back().poc, 2 * (16 + 1));
  EXPECT_FALSE(log.contains("out of order output")) << log.text();
}

// A slice of a few bytes may skip almost 2^16 frame numbers. The sliding
// window keeps only the newest placeholders, so only those are made: the
// pictures before the gap are gone and the order counts go on as if every
// number had been filled, across the frame_num wrap too.
TEST_F(VaapiH264CraftedTest, ALongGapMakesOnlyThePlaceholdersThatStayReferences) {
  const auto slice = [](int frameNum) { return baselineSlice(frameNum == 0, frameNum, 0, 16); };
  // The references the stream keeps (at least one, even when it declares
  // none) plus the pictures stored before the gap.
  const struct {
    int maxNumRefFrames;
    int placeholders;
  } streams[] = {{2, 4}, {0, 2}};
  for (const auto& stream : streams) {
    SCOPED_TRACE(stream.maxNumRefFrames);
    outputs_.clear();
    ASSERT_EQ(feed({baselineSps(true, 12, stream.maxNumRefFrames), baselinePps(), slice(0)}), Result::kConsumed);
    ASSERT_EQ(feed({slice(1)}), Result::kConsumed);
    ASSERT_EQ(feed({slice(2)}), Result::kConsumed);
    struct Gap {
      int frameNum;
      int poc;
    };
    for (const Gap& gap : {Gap{60000, 2 * 60000}, Gap{5, 2 * (65536 + 5)}}) {
      SCOPED_TRACE(gap.frameNum);
      testing::LogCapture log;
      ASSERT_EQ(feed({slice(gap.frameNum)}), Result::kConsumed);
      const std::string text = log.text();
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), stream.placeholders) << text;
      for (int n = (gap.frameNum - stream.placeholders + 65536) % 65536; n != gap.frameNum; n = (n + 1) % 65536) {
        EXPECT_TRUE(log.contains("info vaapi: skipping output of non-existing frame_num " + std::to_string(n)));
      }
      ASSERT_FALSE(outputs_.empty());
      EXPECT_EQ(outputs_.back().poc, gap.poc);
      const auto& params = recorder_->pictures.back().batches[0][0].as<VAPictureParameterBufferH264>();
      for (const VAPictureH264& entry : params.ReferenceFrames) {
        EXPECT_EQ(entry.flags, uint32_t(VA_PICTURE_H264_INVALID)) << "only placeholders are left to reference";
      }
    }
  }
}

// The recovery frame is found among the placeholders, so a gap over it is
// filled whole and output starts at the picture after the gap.
TEST_F(VaapiH264CraftedTest, AGapOverTheAwaitedRecoveryFrameIsFilledWhole) {
  testing::BitWriter sei;
  sei.u(8, 0x06).u(8, 6).u(8, 1).ue(2).u(4, 0).u(1, 0);  // recovery_frame_cnt 2: frame_num 7
  ASSERT_EQ(feed({baselineSps(true, 12, 2), baselinePps(), sei.trailing().annexB(), baselineSlice(false, 5, 0, 16)}),
            Result::kConsumed);
  EXPECT_TRUE(outputs_.empty());
  testing::LogCapture log;
  ASSERT_EQ(feed({baselineSlice(false, 1000, 0, 16)}), Result::kConsumed);
  EXPECT_TRUE(log.contains("info vaapi: skipping output of non-existing frame_num 7"));
  ASSERT_EQ(outputs_.size(), 1u);
  EXPECT_EQ(outputs_[0].frameIndex, 1);
}

TEST_F(VaapiH264CraftedTest, DisallowedGapIsLoggedAndDecodingGoesOn) {
  testing::LogCapture log;
  ASSERT_EQ(feed({baselineSps(false), baselinePps(), baselineSlice(true, 0)}), Result::kConsumed);
  ASSERT_EQ(feed({baselineSlice(false, 3)}), Result::kConsumed);
  EXPECT_TRUE(log.contains("error h264 session: disallowed frame_num gap previous=0 current=3"));
  EXPECT_EQ(outputs_.size(), 2u);
}

// A stream joined at a recovery point: pictures before the recovery frame
// are decoded (they are references) but never output, so output starts
// clean at the recovery frame. With gaps allowed, the frames inferred in
// front of the first picture do not move the recovery frame.
TEST_F(VaapiH264CraftedTest, RecoveryPointDropsEarlierPictures) {
  ASSERT_EQ(joinAtRecoveryPoint(false), (std::vector<int>{7, 8}));
}

TEST_F(VaapiH264CraftedTest, RecoveryPointIgnoresInferredGapFrames) {
  ASSERT_EQ(joinAtRecoveryPoint(true), (std::vector<int>{7, 8}));
}

// Joined before MaxFrameNum is known, the recovery count is held to it once
// the first picture ends: 15 of 16 frame numbers is taken, 16 fails.
TEST_F(VaapiH264CraftedTest, RecoveryCountAtTheEndsOfMaxFrameNum) {
  for (const auto& [count, result] : {std::pair{15, Result::kConsumed}, std::pair{16, Result::kFailed}}) {
    SCOPED_TRACE(count);
    decoder_.resetDecodingState();
    testing::BitWriter sei;
    sei.u(8, 0x06).u(8, 6).u(8, 2).ue(count).u(4, 0).u(3, 0);
    testing::LogCapture log;
    EXPECT_EQ(feed({baselineSps(false), baselinePps(), sei.trailing().annexB(), baselineSlice(false, 5)}), result);
    EXPECT_EQ(log.contains("error h264: invalid recovery_frame_cnt 16 for max_frame_num 16"),
              result == Result::kFailed)
        << log.text();
  }
}

// The pool has DPB size + 5 surfaces (16 + 5 here); a consumer that keeps
// every picture exhausts it, and running out is a failure, not a wait.
TEST_F(VaapiH264CraftedTest, ExhaustedSurfacesFailThePicture) {
  holdOutputs_ = true;
  ASSERT_EQ(feed({baselineSps(false), baselinePps(), baselineSlice(true, 0)}), Result::kConsumed);
  for (int i = 1; i < 21; ++i) {
    ASSERT_EQ(feed({baselineSlice(false, i % 16)}), Result::kConsumed) << "picture " << i;
  }
  testing::LogCapture log;
  EXPECT_EQ(feed({baselineSlice(false, 21 % 16)}), Result::kFailed);
  EXPECT_TRUE(log.contains("available=0 total=21 coded=176x144")) << log.text();
  EXPECT_TRUE(log.contains("error h264 session: no free decode surface for frame 21"));
  EXPECT_EQ(decoder_.phase(), H264SessionPhase::kError);
  held_.clear();
}

// A recovery point that comes with (or is still awaited at) an IDR picture
// holds nothing back: the IDR picture itself is a clean start.
TEST_F(VaapiH264CraftedTest, IdrPictureEndsARecoveryHoldBack) {
  testing::BitWriter sei;
  sei.u(8, 0x06).u(8, 6).u(8, 1).ue(2).u(4, 0).u(1, 0);  // recovery_frame_cnt 2
  testing::LogCapture log;
  ASSERT_EQ(feed({baselineSps(false), baselinePps(), sei.trailing().annexB(), baselineSlice(true, 0)}),
            Result::kConsumed);
  ASSERT_EQ(feed({baselineSlice(false, 1)}), Result::kConsumed);
  ASSERT_EQ(feed({baselineSlice(false, 2)}), Result::kConsumed);
  std::vector<int> order;
  for (const auto& o : outputs_) order.push_back(o.frameIndex);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_FALSE(log.contains("out of order output"));
}

TEST_F(VaapiH264CraftedTest, ArbitrarySliceOrderIsRefused) {
  testing::LogCapture log;
  ASSERT_EQ(feed({baselineSps(true), baselinePps(), baselineSlice(true, 0)}), Result::kConsumed);
  EXPECT_EQ(feed({baselineSlice(false, 1, 5)}), Result::kFailed);
  EXPECT_TRUE(log.contains("error h264 session: ASO or invalid first_mb_in_slice 5"));
  EXPECT_EQ(decoder_.phase(), H264SessionPhase::kError);
}

// Order counts sent in the slice header (type 0: lsb and bottom delta; type 1:
// both deltas): a slice whose values differ from the picture's starts a new
// picture, which a slice past the first macroblock cannot.
TEST_F(VaapiH264CraftedTest, SlicesWithOtherOrderCountFieldsStartAnotherPicture) {
  for (int pocType : {0, 1}) {
    testing::BitWriter sps;
    sps.u(8, 0x67).u(8, 66).u(8, 0xc0).u(8, 30).ue(0).ue(0).ue(pocType);
    if (pocType == 0) {
      sps.ue(0);  // 4-bit lsb
    } else {
      sps.flag(false).se(0).se(0).ue(1).se(2);  // deltas sent, offsets 0, one cycle entry of 2
    }
    sps.ue(4).flag(false).ue(10).ue(8).flag(true).flag(true).flag(false).flag(false);
    testing::BitWriter pps;
    pps.u(8, 0x68).ue(0).ue(0).flag(false).flag(true).ue(0).ue(0).ue(0).flag(false).u(2, 0);
    pps.se(0).se(0).se(0).flag(true).flag(false).flag(false);
    const std::vector<uint8_t> parameterSets = testing::concat({sps.trailing().annexB(), pps.trailing().annexB()});
    const auto slice = [pocType](bool idr, int firstMb, int first, int second) {
      testing::BitWriter w;
      w.u(8, idr ? 0x65 : 0x01).ue(firstMb).ue(idr ? 7 : 5).ue(0).u(4, idr ? 0 : 1);
      if (idr) w.ue(0);
      if (pocType == 0) {
        w.u(4, first).se(second);
      } else {
        w.se(first).se(second);
      }
      // IDR: prior pictures kept, not long term; non-reference P: no override, no list change.
      w.flag(false).flag(false);
      w.se(0).ue(1).u(16, 0xabcd);
      return w.trailing().annexB();
    };
    const struct {
      int first, second;
      Result result;
    } cases[] = {
        {3, 0, Result::kConsumed},
        {3, 3, Result::kFailed},
        {2, 0, Result::kFailed},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message() << "type " << pocType << ": " << c.first << " " << c.second);
      VaapiH264Session session{[](ScopedRef<VaapiH264Picture>, int32_t, int32_t) { return std::error_code(); }};
      session.useDisplay(display_.get());
      testing::LogCapture log;
      ASSERT_EQ(session.decodeAccessUnit(frameOf(testing::concat({parameterSets, slice(true, 0, 0, 0)}), 0)),
                Result::kConsumed)
          << log.text();
      const size_t before = recorder_->pictures.size();
      EXPECT_EQ(session.decodeAccessUnit(
                    frameOf(testing::concat({slice(false, 0, 3, 0), slice(false, 50, c.first, c.second)}), 1)),
                c.result)
          << log.text();
      if (c.result == Result::kConsumed) {
        EXPECT_EQ(recorder_->pictures.size(), before + 1);
      } else {
        EXPECT_TRUE(log.contains("ASO or invalid first_mb_in_slice 50")) << log.text();
      }
    }
  }
}

TEST_F(VaapiH264CraftedTest, TenBitStreamsAreRefused) {
  testing::BitWriter w;
  w.u(8, 0x67).u(8, 110).u(8, 0).u(8, 30).ue(0).ue(1).ue(2).ue(2).flag(false).flag(false);
  w.ue(0).ue(0).ue(2).ue(4).flag(false).ue(10).ue(8).flag(true).flag(true).flag(false).flag(false);
  testing::LogCapture log;
  EXPECT_EQ(feed({w.trailing().annexB()}), Result::kFailed);
  EXPECT_TRUE(log.contains("error vaapi: only 8-bit H.264 is supported, got 10"));
}

// Pictures one macroblock wide, high or both are the smallest a stream can
// describe, and they decode. From level 3.1 on, bi-prediction is limited to
// 8x8 blocks and larger.
TEST_F(VaapiH264CraftedTest, PicturesOfOneMacroblockRowOrColumnDecode) {
  const struct {
    int widthMbsMinus1, heightMbsMinus1, level;
    const char* picture;
    bool minBiPred8x8;
  } cases[] = {
      {0, 0, 30, "picture 16x16", false},
      {0, 1, 31, "picture 16x32", true},
      {2, 0, 30, "picture 48x16", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picture);
    decoder_.resetDecodingState();
    testing::BitWriter sps;
    sps.u(8, 0x67).u(8, 66).u(8, 0xc0).u(8, c.level).ue(0).ue(0).ue(2).ue(1).flag(false);
    sps.ue(c.widthMbsMinus1).ue(c.heightMbsMinus1).flag(true).flag(true).flag(false).flag(false);
    testing::LogCapture log;
    const size_t before = recorder_->pictures.size();
    EXPECT_EQ(feed({sps.trailing().annexB(), baselinePps(), baselineSlice(true, 0)}), Result::kConsumed)
        << log.text();
    EXPECT_TRUE(log.contains(c.picture)) << log.text();
    ASSERT_EQ(recorder_->pictures.size(), before + 1);
    const auto& params = recorder_->pictures.back().batches[0][0].as<VAPictureParameterBufferH264>();
    EXPECT_EQ(params.seq_fields.bits.MinLumaBiPredSize8x8, c.minBiPred8x8);
  }
}

// An SPS is refused when its level is not one the table knows, or when
// neither the level nor the stream leaves room for a single picture; a
// stream buffering more than its level allows goes on with a warning.
TEST_F(VaapiH264CraftedTest, AnSpsWithoutRoomForAPictureIsRefused) {
  const struct {
    const char* name;
    int level;
    int widthMbsMinus1, heightMbsMinus1;
    int maxNumRefFrames;
    const char* log;
    Result result;
  } cases[] = {
      {"a level outside the table", 99, 10, 8, 4,
       "error vaapi h264: invalid level/DPB configuration level=99 coded=176x144", Result::kFailed},
      {"a level of no room and no references", 10, 119, 67, 0,
       "error vaapi h264: invalid level/DPB configuration level=10 coded=1920x1088", Result::kFailed},
      {"a level of no room and one reference", 10, 119, 67, 1,
       "warning vaapi: stream DPB 1 exceeds level limit 0, continuing with hardware DPB", Result::kConsumed},
      {"a level of room and no references", 10, 10, 8, 0, "info vaapi: profile 1 level 10 DPB 4 picture 176x144",
       Result::kConsumed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    decoder_.resetDecodingState();
    testing::BitWriter sps;
    sps.u(8, 0x67).u(8, 66).u(8, 0xc0).u(8, c.level).ue(0).ue(0).ue(2).ue(c.maxNumRefFrames).flag(false);
    sps.ue(c.widthMbsMinus1).ue(c.heightMbsMinus1).flag(true).flag(true).flag(false).flag(false);
    const int contexts = recorder_->count("vaCreateContext");
    testing::LogCapture log;
    EXPECT_EQ(feed({sps.trailing().annexB()}), c.result) << log.text();
    EXPECT_TRUE(log.contains(c.log)) << log.text();
    EXPECT_EQ(recorder_->count("vaCreateContext") - contexts, c.result == Result::kConsumed ? 1 : 0);
  }
}

// An access unit delimiter or the end of a sequence or stream ends the
// picture before it: a later slice of the same frame cannot join that
// picture, and one that does not start at the first macroblock is refused.
TEST_F(VaapiH264CraftedTest, DelimitersAndSequenceEndsEndThePicture) {
  const struct {
    const char* name;
    std::vector<uint8_t> unit;
  } cases[] = {
      {"access unit delimiter", testing::BitWriter().u(8, 0x09).u(3, 7).trailing().annexB()},
      {"end of sequence", testing::BitWriter().u(8, 0x0a).annexB()},
      {"end of stream", testing::BitWriter().u(8, 0x0b).annexB()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    decoder_.resetDecodingState();
    testing::LogCapture log;
    ASSERT_EQ(feed({baselineSps(false), baselinePps(), baselineSlice(true, 0)}), Result::kConsumed) << log.text();
    const int ended = recorder_->count("vaEndPicture");
    EXPECT_EQ(feed({baselineSlice(false, 1), c.unit, baselineSlice(false, 1, 3)}), Result::kFailed) << log.text();
    EXPECT_TRUE(log.contains("ASO or invalid first_mb_in_slice 3")) << log.text();
    EXPECT_EQ(recorder_->count("vaEndPicture"), ended + 1) << "the picture before the delimiter was ended";
  }
  // Without a delimiter the second slice joins the picture.
  decoder_.resetDecodingState();
  ASSERT_EQ(feed({baselineSps(false), baselinePps(), baselineSlice(true, 0)}), Result::kConsumed);
  EXPECT_EQ(feed({baselineSlice(false, 1), baselineSlice(false, 1, 3)}), Result::kConsumed);
}

// A repeated SPS keeps the decode context unless the colour its frame
// carries changed; a colour of unknown range changes nothing.
TEST_F(VaapiH264CraftedTest, AChangedColourRebuildsTheContext) {
  VideoColorSpace limited;
  limited.primaries = 1;
  limited.transfer = 1;
  limited.matrix = 1;
  limited.range = VideoColorSpace::Range::kLimited;
  VideoColorSpace otherPrimaries = limited;
  otherPrimaries.primaries = 9;
  VideoColorSpace full = limited;
  full.range = VideoColorSpace::Range::kFull;
  VideoColorSpace fullHdr = full;
  fullHdr.hdrMetadata = HdrMetadata{};
  fullHdr.hdrMetadata->maxContentLightLevel = 1000;
  VideoColorSpace otherHdr = fullHdr;
  otherHdr.hdrMetadata->maxContentLightLevel = 400;
  VideoColorSpace unknownRange = otherPrimaries;
  unknownRange.range = VideoColorSpace::Range::kInvalid;
  struct Case {
    const char* name;
    VideoColorSpace first;
    VideoColorSpace second;
    bool rebuilds;
  };
  const Case cases[] = {
      {"the same colour", limited, limited, false},
      {"other primaries at limited range", limited, otherPrimaries, true},
      {"limited to full range", limited, full, true},
      {"HDR metadata arriving", full, fullHdr, true},
      {"HDR metadata leaving", fullHdr, full, true},
      {"other HDR metadata", fullHdr, otherHdr, true},
      {"other primaries of unknown range", limited, unknownRange, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VaapiH264Session session([](ScopedRef<VaapiH264Picture>, int32_t, int32_t) { return std::error_code(); });
    session.useDisplay(display_.get());
    const auto headers = testing::concat({baselineSps(false), baselinePps()});
    EncodedVideoFrame frame = frameOf(headers, 0);
    frame.sideData = c.first;
    ASSERT_EQ(session.decodeAccessUnit(frame), Result::kConsumed);
    const int contexts = recorder_->count("vaCreateContext");
    frame = frameOf(headers, 1);
    frame.sideData = c.second;
    ASSERT_EQ(session.decodeAccessUnit(frame), Result::kConsumed);
    EXPECT_EQ(recorder_->count("vaCreateContext") - contexts, c.rebuilds ? 1 : 0);
  }
}

// An SPS of the given profile and chroma format, 176x144 and otherwise as
// baselineSps(false); the profiles that carry chroma fields carry them.
std::vector<uint8_t> spsOfProfile(int profile, int chromaFormatIdc = 1) {
  testing::BitWriter w;
  w.u(8, 0x67).u(8, profile).u(8, 0).u(8, 30).ue(0);
  if (profile == 100 || profile == 110 || profile == 122 || profile == 244 || profile == 44 || profile == 83 ||
      profile == 86 || profile == 118 || profile == 128) {
    w.ue(chromaFormatIdc);
    if (chromaFormatIdc == 3) w.flag(false);
    w.ue(0).ue(0).flag(false).flag(false);
  }
  w.ue(0).ue(2).ue(4).flag(false);
  w.ue(10).ue(8).flag(true).flag(true).flag(false).flag(false);
  return w.trailing().annexB();
}

// A repeated SPS of another profile rebuilds the decode context when the
// two profiles are of different kinds; a profile the session does not know
// counts as Baseline.
TEST_F(VaapiH264CraftedTest, AProfileOfAnotherKindRebuildsTheContext) {
  const struct {
    int first, second;
    bool rebuilds;
  } cases[] = {
      {66, 66, false},   {66, 83, true},   {66, 77, true},    {66, 86, true},   {66, 100, true},
      {66, 244, true},   {100, 244, true}, {83, 86, true},    {77, 100, true},  {100, 100, false},
      {244, 244, false}, {66, 88, false},  {88, 83, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "profile " << c.first << " then " << c.second);
    VaapiH264Session session([](ScopedRef<VaapiH264Picture>, int32_t, int32_t) { return std::error_code(); });
    session.useDisplay(display_.get());
    testing::LogCapture log;
    ASSERT_EQ(session.decodeAccessUnit(frameOf(testing::concat({spsOfProfile(c.first), baselinePps()}), 0)),
              Result::kConsumed)
        << log.text();
    const int contexts = recorder_->count("vaCreateContext");
    ASSERT_EQ(session.decodeAccessUnit(frameOf(testing::concat({spsOfProfile(c.second), baselinePps()}), 1)),
              Result::kConsumed)
        << log.text();
    EXPECT_EQ(recorder_->count("vaCreateContext") - contexts, c.rebuilds ? 1 : 0);
  }
}

// Slices before the first SPS, IDR or not, are skipped without an error;
// the IDR after the parameter sets decodes.
TEST_F(VaapiH264CraftedTest, SlicesBeforeTheFirstSpsAreSkipped) {
  testing::LogCapture log;
  EXPECT_EQ(feed({baselineSlice(true, 0)}), Result::kConsumed) << log.text();
  EXPECT_EQ(feed({baselineSlice(false, 1)}), Result::kConsumed) << log.text();
  EXPECT_EQ(decoder_.phase(), H264SessionPhase::kWaitingForSps);
  EXPECT_TRUE(recorder_->pictures.empty());
  EXPECT_FALSE(log.contains("error")) << log.text();
  EXPECT_EQ(feed({baselineSps(false), baselinePps(), baselineSlice(true, 0)}), Result::kConsumed) << log.text();
  EXPECT_EQ(recorder_->pictures.size(), 1u);
}

// Only 4:2:0 streams decode; another chroma format fails at its SPS with its
// own code in the message.
TEST_F(VaapiH264CraftedTest, AStreamOfAnotherChromaFormatFailsAtItsSps) {
  const struct {
    int chromaFormatIdc;
    const char* message;
  } cases[] = {
      {0, "vaapi h264: unsupported stream chroma 4"},
      {2, "vaapi h264: unsupported stream chroma 2"},
      {3, "vaapi h264: unsupported stream chroma 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chromaFormatIdc);
    decoder_.resetDecodingState();
    testing::LogCapture log;
    EXPECT_EQ(feed({spsOfProfile(100, c.chromaFormatIdc), baselinePps(), baselineSlice(true, 0)}), Result::kFailed);
    EXPECT_TRUE(log.contains(c.message)) << log.text();
  }
  decoder_.resetDecodingState();
  EXPECT_EQ(feed({spsOfProfile(100, 1), baselinePps(), baselineSlice(true, 0)}), Result::kConsumed);
}

TEST_F(VaapiH264SessionTest, BPicturesComeOutInDecodingOrderWithAWarning) {
  testing::LogCapture log;
  for (Result r : decodeStream("h264_main_bframes.h264")) ASSERT_EQ(r, Result::kConsumed);
  std::string pocs;
  for (const auto& o : outputs_) pocs += std::to_string(o.poc) + " ";
  EXPECT_TRUE(log.contains("error vaapi: out of order output, likely broken stream:")) << pocs;
}

std::string bytesOf(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

struct MemoryResetCase {
  const char* name;
  bool gapsAllowed;
  bool orderCountType0;
};

void PrintTo(const MemoryResetCase& c, std::ostream* out) { *out << c.name; }

class VaapiH264MemoryResetTest : public VaapiH264SessionTest, public ::testing::WithParamInterface<MemoryResetCase> {};

// x264's P-only stream with operation 5 written into picture 6 and the later
// frame_nums counted on from its inferred 0: ffmpeg decodes it to the
// source's pictures, and the session restarts frame_num and order counts at
// that picture instead of inferring a gap.
TEST_P(VaapiH264MemoryResetTest, OrderCountsRestartAtTheResetPicture) {
  if (!testing::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const char* source = "h264_baseline_ref1.h264";
  const std::vector<uint8_t> stream = testing::rewriteWithMemoryReset(
      testing::readSampleStream(source),
      {.resetPicture = 6, .gapsAllowed = GetParam().gapsAllowed, .orderCountType0 = GetParam().orderCountType0});
  ASSERT_FALSE(stream.empty());
  orvo_test::TempDir dir;
  const std::string path = dir.writeFile("reset.h264", bytesOf(stream));
  const std::vector<std::string> sourceFrames = testing::decodedFrameHashes(source);
  ASSERT_EQ(sourceFrames.size(), 12u);
  ASSERT_EQ(testing::decodedFrameHashes(path), sourceFrames) << "the rewritten stream is sound";

  testing::LogCapture log;
  const auto units = testing::splitAccessUnits(stream, testing::Codec::kH264);
  for (size_t i = 0; i < units.size(); ++i) {
    ASSERT_EQ(decoder_.decodeAccessUnit(frameOf(units[i], int(i))), Result::kConsumed) << i;
  }
  std::vector<int> order;
  std::vector<int> pocs;
  for (const auto& o : outputs_) {
    order.push_back(o.frameIndex);
    pocs.push_back(o.poc);
  }
  ASSERT_EQ(order.size(), testing::probeFrames(path).size());
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  EXPECT_EQ(pocs, (std::vector<int>{0, 2, 4, 6, 8, 10, 0, 2, 4, 6, 8, 10}));
  EXPECT_FALSE(log.contains("frame_num gap")) << log.text();
  EXPECT_FALSE(log.contains("non-existing")) << log.text();
  EXPECT_FALSE(log.contains("out of order output")) << log.text();

  // The picture after the reset predicts from it, as frame_num 0.
  const FakeVaPicture& reset = recorder_->pictures[6];
  const FakeVaPicture& next = recorder_->pictures[7];
  const auto& params = next.batches[0][0].as<VAPictureParameterBufferH264>();
  EXPECT_EQ(params.frame_num, 1);
  EXPECT_EQ(params.ReferenceFrames[0].picture_id, reset.target);
  EXPECT_EQ(params.ReferenceFrames[0].frame_idx, 0u);
  EXPECT_EQ(params.ReferenceFrames[1].flags, uint32_t(VA_PICTURE_H264_INVALID));
  const auto& slice = next.batches[1][0].as<VASliceParameterBufferH264>();
  EXPECT_EQ(slice.RefPicList0[0].picture_id, reset.target);
}

INSTANTIATE_TEST_SUITE_P(RewrittenX264, VaapiH264MemoryResetTest,
                         ::testing::Values(MemoryResetCase{"OrderCountType2", false, false},
                                           MemoryResetCase{"OrderCountType2GapsAllowed", true, false},
                                           MemoryResetCase{"OrderCountType0", false, true},
                                           MemoryResetCase{"OrderCountType0GapsAllowed", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// An open-GOP stream cut at its second key frame (a non-IDR I picture with a
// recovery point): commands naming pictures from before the cut are skipped,
// every access unit decodes, and the pictures that come out are those
// ffmpeg outputs, starting with the recovery frame.
TEST_F(VaapiH264SessionTest, StreamJoinedAtARecoveryPointDecodesEveryGop) {
  if (!testing::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const auto units = testing::splitAccessUnits(testing::readSampleStream("h264_open_gop.h264"), testing::Codec::kH264);
  // x264 repeats the parameter sets in front of every key frame.
  std::vector<size_t> keyUnits;
  for (size_t i = 0; i < units.size(); ++i) {
    if (units[i].size() > 4 && (units[i][4] & 0x1f) == H264NalUnit::kSps) keyUnits.push_back(i);
  }
  ASSERT_GE(keyUnits.size(), 3u);
  const std::vector<std::vector<uint8_t>> cut(units.begin() + long(keyUnits[1]), units.end());
  std::vector<uint8_t> cutStream;
  for (const auto& unit : cut) cutStream.insert(cutStream.end(), unit.begin(), unit.end());
  orvo_test::TempDir dir;
  const std::string path = dir.writeFile("cut.h264", bytesOf(cutStream));

  testing::LogCapture log;
  for (size_t i = 0; i < cut.size(); ++i) {
    ASSERT_EQ(decoder_.decodeAccessUnit(frameOf(cut[i], int(i))), Result::kConsumed) << "unit " << i << "\n"
                                                                                     << log.text();
  }
  const auto probed = testing::probeFrames(path);
  ASSERT_EQ(outputs_.size(), probed.size()) << log.text();
  ASSERT_FALSE(outputs_.empty());
  EXPECT_EQ(outputs_[0].frameIndex, 0) << "output starts at the recovery frame";
  EXPECT_EQ(probed[0].pictType, 'I');
  EXPECT_GT(decoder_.session().skippedReferenceCommands, 0);
  EXPECT_TRUE(
      log.contains("warning h264 session: skipped reference commands naming pictures "
                   "from before the join frame_num="))
      << log.text();
  EXPECT_FALSE(log.contains("Missing short ref pic num")) << log.text();

  // Display order from the order counts matches ffprobe's frame order.
  const auto trace = testing::traceHeaders(path);
  std::vector<char> types;
  for (const auto& nal : trace) {
    const int type = int(nal.get("nal_unit_type").value_or(0));
    if ((type == 1 || type == 5) && nal.get("first_mb_in_slice").value_or(1) == 0) {
      types.push_back("PBIPI"[*nal.get("slice_type") % 5]);
    }
  }
  ASSERT_EQ(types.size(), cut.size());
  std::vector<std::pair<int, int>> byPoc;  // (order count, access unit)
  for (const auto& o : outputs_) byPoc.emplace_back(o.poc, o.frameIndex);
  std::sort(byPoc.begin(), byPoc.end());
  std::string displayed;
  std::string pocs;
  for (const auto& [poc, index] : byPoc) {
    displayed += types[size_t(index)];
    pocs += std::to_string(poc) + " ";
  }
  std::string expected;
  for (const auto& frame : probed) expected += frame.pictType;
  EXPECT_EQ(displayed, expected) << pocs;
}

}  // namespace
}  // namespace orvo::streamer
