// The encoder's parameter records and packed headers, read back by the
// decoders' own H.264 and H.265 parsers.

#include "encoder/video/encoder_parameter_sets.h"

#include <string>

#include <gtest/gtest.h>

#include "decoder/video/h264_parser.h"
#include "decoder/video/h265_parser.h"
#include "encoder/video/bit_writer.h"

namespace orvo::streamer {
namespace {

std::string bitsOf(const BitWriter& writer, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += (writer.bytes()[i / 8] >> (7 - i % 8)) & 1 ? '1' : '0';
  return text;
}

// The bits of a NAL unit before its stop bit, from the first byte after the
// start code.
std::string bitsBeforeStopBit(const std::vector<uint8_t>& nal) {
  std::string text;
  for (size_t i = 4; i < nal.size(); ++i) {
    for (int bit = 7; bit >= 0; --bit) text += (nal[i] >> bit) & 1 ? '1' : '0';
  }
  const size_t stop = text.find_last_of('1');
  return stop == std::string::npos ? std::string() : text.substr(0, stop);
}

std::string bits32(uint32_t value) {
  std::string text;
  for (int bit = 31; bit >= 0; --bit) text += (value >> bit) & 1 ? '1' : '0';
  return text;
}

TEST(BitWriterTest, ExpGolombCodes) {
  struct Case {
    uint32_t value;
    std::string bits;
  } cases[] = {{0, "1"}, {1, "010"}, {3, "00100"}, {6, "00111"}, {7, "0001000"}};
  for (const auto& c : cases) {
    BitWriter writer;
    writer.putUe(c.value);
    EXPECT_EQ(bitsOf(writer, static_cast<int>(c.bits.size())), c.bits) << c.value;
  }
  BitWriter none;
  none.putUe(0xFFFFFFFFu);
  EXPECT_TRUE(none.bytes().empty());
  BitWriter signedCodes;
  signedCodes.putSe(1);
  signedCodes.putSe(-1);
  EXPECT_EQ(bitsOf(signedCodes, 6), "010011");
  // The largest code that fits: 31 zeros, then the 32 bits of value + 1.
  BitWriter largest;
  largest.putUe(0xFFFFFFFEu);
  EXPECT_EQ(bitsOf(largest, 64), std::string(31, '0') + std::string(32, '1') + "0");
}

// Trailing bits end the byte they start in, from any position in it.
TEST(BitWriterTest, TrailingBitsFillTheByte) {
  for (int written : {0, 1, 7}) {
    BitWriter writer;
    writer.putBits(0, written);
    EXPECT_EQ(writer.byteAligned(), written == 0) << written;
    writer.putTrailingBits();
    EXPECT_TRUE(writer.byteAligned()) << written;
    writer.putBits(0xa5, 8);
    const std::string stop = std::string(written, '0') + "1" + std::string(7 - written, '0');
    EXPECT_EQ(bitsOf(writer, 16), stop + "10100101") << written;
    EXPECT_EQ(writer.bytes().size(), 2u) << written;
  }
}

TEST(EncoderLevelTest, FirstLevelHoldingSizeAndRate) {
  EXPECT_EQ(h264LevelFor(1920, 1080, 60), 42);
  EXPECT_EQ(h264LevelFor(1280, 720, 30), 31);
  EXPECT_EQ(h264LevelFor(320, 240, 0), 31);
  EXPECT_EQ(h264LevelFor(4096, 2160, 60), 52) << "fills level 5.2's rate; too fast for 5.1";
  EXPECT_EQ(h264LevelFor(16384, 16384, 60), 0);
  EXPECT_EQ(h265LevelFor(3840, 2160, 60), 153);
  EXPECT_EQ(h265LevelFor(1920, 1080, 30), 120);
  EXPECT_EQ(h265LevelFor(16384, 16384, 60), 0);
  // The coded picture is padded to whole blocks: 46421 columns are coded as
  // 46432, past level 4's picture size at 48 rows.
  EXPECT_EQ(h265LevelFor(46421, 48, 1), 150);
  EXPECT_EQ(h264LevelFor(57601, 1, 1), 40) << "3600 blocks and one column";
}

// Both ends of each level's picture size (a strip of that many 16x16 blocks
// at 1 fps) and of its rate (one block at that many pictures a second). The
// last H.264 row pairs a large picture with a high rate: 5.2 is the first
// level that takes 5.1's largest picture past 5.1's rate.
TEST(EncoderLevelTest, EachLimitOfEachLevelAtBothEnds) {
  const struct {
    uint32_t blocks, fps;
    uint8_t level;
  } h264[] = {
      {3600, 1, 31},    {3601, 1, 40},    {8192, 1, 40},    {8193, 1, 42},    {8704, 1, 42},     {8705, 1, 50},
      {22080, 1, 50},   {22081, 1, 51},   {36864, 1, 51},   {36865, 1, 60},   {139264, 1, 60},   {139265, 1, 0},
      {1, 108000, 31},  {1, 108001, 40},  {1, 245760, 40},  {1, 245761, 42},  {1, 522240, 42},   {1, 522241, 50},
      {1, 589824, 50},  {1, 589825, 51},  {1, 983040, 51},  {1, 983041, 52},  {1, 2073600, 52},  {1, 2073601, 60},
      {1, 4177920, 60}, {1, 4177921, 61}, {1, 8355840, 61}, {1, 8355841, 62}, {1, 16711680, 62}, {1, 16711681, 0},
      {36864, 26, 51},  {36864, 27, 52},  {36864, 56, 52},  {36864, 57, 60},  {36865, 27, 60},
  };
  for (const auto& c : h264) {
    EXPECT_EQ(h264LevelFor(16 * c.blocks, 16, c.fps), c.level) << c.blocks << " blocks at " << c.fps;
  }
  // H.265 counts luma samples: 256 a block.
  const struct {
    uint32_t blocks, fps;
    uint8_t level;
  } h265[] = {
      {8704, 1, 120},    {8705, 1, 150},    {34816, 1, 150},   {34817, 1, 180},    {139264, 1, 180},
      {139265, 1, 0},    {1, 261120, 120},  {1, 261121, 123},  {1, 522240, 123},   {1, 522241, 150},
      {1, 1044480, 150}, {1, 1044481, 153}, {1, 2088960, 153}, {1, 2088961, 156},  {1, 4177920, 156},
      {1, 4177921, 183}, {1, 8355840, 183}, {1, 8355841, 186}, {1, 16711680, 186}, {1, 16711681, 0},
  };
  for (const auto& c : h265) {
    EXPECT_EQ(h265LevelFor(16 * c.blocks, 16, c.fps), c.level) << c.blocks << " blocks at " << c.fps;
  }
}

H264FillInput h264Input(bool idr, uint32_t frameIndex, int profile = 7) {
  H264FillInput input;
  input.width = 1920;
  input.height = 1080;
  input.bitsPerSecond = 8000000;
  input.fps = 60;
  input.idr = idr;
  input.frameIndex = frameIndex;
  input.idrPicId = 3;
  input.currentSurface = 11;
  input.referenceSurface = 10;
  input.referenceIndex = frameIndex == 0 ? 0 : frameIndex - 1;
  input.codedBuffer = 40;
  input.profile = profile;
  return input;
}

struct ParsedH264 {
  H264Parser parser;
  std::vector<H264SliceHeader> slices;
};

void parseH264(ParsedH264& parsed, const std::vector<uint8_t>& stream) {
  parsed.parser.setStream(stream.data(), static_cast<int64_t>(stream.size()));
  H264NalUnit nalu;
  while (parsed.parser.advanceToNextNalUnit(&nalu) == H264ParseResult::Ok) {
    int id = -1;
    switch (nalu.nal_unit_type) {
      case H264NalUnit::kSps:
        ASSERT_EQ(parsed.parser.parseSps(&id), H264ParseResult::Ok);
        break;
      case H264NalUnit::kPps:
        ASSERT_EQ(parsed.parser.parsePps(&id), H264ParseResult::Ok);
        break;
      default: {
        H264SliceHeader header;
        ASSERT_EQ(parsed.parser.parseSliceHeader(nalu, &header), H264ParseResult::Ok);
        // The header (NAL header byte included) ends with the stop bit and
        // alignment, nothing else; its size leaves out escape bytes.
        int64_t escapes = 0;
        for (int64_t i = 2; i < nalu.size; ++i) {
          if (nalu.data[i] == 3 && nalu.data[i - 1] == 0 && nalu.data[i - 2] == 0) {
            ++escapes;
            i += 2;  // the next escape needs two zeros of its own
          }
        }
        EXPECT_EQ(int64_t((header.header_bit_size + 8) / 8), nalu.size - escapes) << "slice " << parsed.slices.size();
        parsed.slices.push_back(header);
      }
    }
  }
}

// What the driver does with a packed header: emulation-prevention bytes
// after the four-byte start code.
std::vector<uint8_t> withEmulationPrevention(const std::vector<uint8_t>& nal) {
  std::vector<uint8_t> out(nal.begin(), nal.begin() + std::min<size_t>(4, nal.size()));
  int zeros = 0;
  for (size_t i = 4; i < nal.size(); ++i) {
    if (zeros >= 2 && nal[i] <= 3) {
      out.push_back(0x03);
      zeros = 0;
    }
    out.push_back(nal[i]);
    zeros = nal[i] == 0 ? zeros + 1 : 0;
  }
  return out;
}

std::vector<uint8_t> concat(std::initializer_list<const std::vector<uint8_t>*> parts) {
  std::vector<uint8_t> out;
  for (const auto* part : parts) {
    std::vector<uint8_t> escaped = withEmulationPrevention(*part);
    out.insert(out.end(), escaped.begin(), escaped.end());
  }
  return out;
}

// A size beyond every level of the table is sent at the highest level each
// encoder announces.
TEST(EncoderLevelTest, SizesBeyondEveryLevelTakeTheHighestAnnounced) {
  H264FillInput h264;
  h264.width = h264.height = 16384;
  h264.fps = 60;
  EXPECT_EQ(fillH264Parameters(h264).sequence.level_idc, 51);
  H265FillInput h265;
  h265.width = h265.height = 16384;
  h265.fps = 60;
  EXPECT_EQ(fillH265Parameters(h265).sequence.general_level_idc, 153);
}

TEST(H264PackedHeadersTest, IdrAndPFrameRoundTripThroughTheParser) {
  H264Parameters idr = fillH264Parameters(h264Input(true, 0));
  EXPECT_EQ(idr.sequence.level_idc, 42);
  EXPECT_EQ(idr.sequence.picture_width_in_mbs, 120);
  EXPECT_EQ(idr.sequence.picture_height_in_mbs, 68);
  EXPECT_EQ(idr.sequence.frame_crop_bottom_offset, 4u);
  EXPECT_EQ(idr.sequence.frame_cropping_flag, 1);
  EXPECT_EQ(idr.sequence.num_units_in_tick, 1u);
  EXPECT_EQ(idr.sequence.time_scale, 2 * h264Input(true, 0).fps) << "two ticks a frame";
  idr.slice.slice_qp_delta = -4;
  idr.slice.disable_deblocking_filter_idc = 1;  // no offsets follow
  idr.sequence.vui_fields.bits.aspect_ratio_info_present_flag = 1;
  idr.sequence.aspect_ratio_idc = 255;  // sent as its own width and height
  idr.sequence.sar_width = 4;
  idr.sequence.sar_height = 3;
  H264PackedHeaders idrHeaders = writeH264PackedHeaders(idr, 7);

  H264Parameters p = fillH264Parameters(h264Input(false, 5));
  p.slice.slice_qp_delta = 3;
  p.slice.cabac_init_idc = 2;
  p.slice.slice_alpha_c0_offset_div2 = 2;
  p.slice.slice_beta_offset_div2 = -1;
  p.slice.num_ref_idx_active_override_flag = 1;
  p.slice.num_ref_idx_l0_active_minus1 = 0;
  EXPECT_EQ(p.picture.frame_num, 5);
  EXPECT_EQ(p.slice.pic_order_cnt_lsb, 10);
  EXPECT_EQ(p.slice.RefPicList0[0].picture_id, 10u);
  EXPECT_EQ(p.slice.RefPicList1[0].picture_id, VA_INVALID_SURFACE);
  H264PackedHeaders pHeaders = writeH264PackedHeaders(p, 7);
  EXPECT_TRUE(pHeaders.sps.empty());
  EXPECT_TRUE(pHeaders.pps.empty());
  ASSERT_FALSE(pHeaders.slice.empty());

  ParsedH264 parsed;
  parseH264(parsed, concat({&idrHeaders.sps, &idrHeaders.pps, &idrHeaders.slice, &pHeaders.slice}));
  const H264Sps* sps = parsed.parser.findSps(0);
  ASSERT_NE(sps, nullptr);
  EXPECT_EQ(sps->profile_idc, 100);
  EXPECT_EQ(sps->level_idc, 42);
  EXPECT_EQ(sps->log2_max_frame_num_minus4, 12);
  EXPECT_EQ(sps->log2_max_pic_order_cnt_lsb_minus4, 12);
  EXPECT_EQ(sps->max_num_ref_frames, 1);
  EXPECT_EQ(sps->pic_width_in_mbs_minus1, 119);
  EXPECT_EQ(sps->pic_height_in_map_units_minus1, 67);
  EXPECT_TRUE(sps->frame_cropping_flag);
  EXPECT_EQ(sps->frame_crop_bottom_offset, 4);
  EXPECT_TRUE(sps->vui_parameters_present_flag);
  EXPECT_EQ(sps->sar_width, 4);
  EXPECT_EQ(sps->sar_height, 3);
  // What the fill leaves at its defaults comes out as the defaults.
  EXPECT_EQ(sps->chroma_format_idc, 1);
  EXPECT_EQ(sps->bit_depth_luma_minus8, 0);
  EXPECT_FALSE(sps->qpprime_y_zero_transform_bypass_flag);
  EXPECT_FALSE(sps->gaps_in_frame_num_value_allowed_flag);
  EXPECT_TRUE(sps->direct_8x8_inference_flag);
  EXPECT_FALSE(sps->video_signal_type_present_flag);
  EXPECT_FALSE(sps->bitstream_restriction_flag);
  // The parser skips the timing: the SPS ends with it (one tick, twice the
  // rate, a fixed rate), then four zero flags.
  const std::string spsBits = bitsBeforeStopBit(idrHeaders.sps);
  ASSERT_GE(spsBits.size(), 70u);
  EXPECT_EQ(spsBits.substr(spsBits.size() - 70), "1" + bits32(1) + bits32(120) + "1" + "0000");
  const H264Pps* pps = parsed.parser.findPps(0);
  ASSERT_NE(pps, nullptr);
  EXPECT_TRUE(pps->entropy_coding_mode_flag);
  EXPECT_FALSE(pps->bottom_field_pic_order_in_frame_present_flag);
  EXPECT_EQ(pps->pic_init_qp_minus26, 0);
  EXPECT_EQ(pps->pic_init_qs_minus26, 0);
  EXPECT_FALSE(pps->redundant_pic_cnt_present_flag);
  // Parameter sets and the IDR slice are references of the highest
  // importance, the P slice of the lowest that is still a reference.
  for (const auto& [nal, header] : {std::pair{&idrHeaders.sps, 0x67}, {&idrHeaders.pps, 0x68},
                                    {&idrHeaders.slice, 0x65}, {&pHeaders.slice, 0x41}}) {
    ASSERT_GT(nal->size(), 4u);
    EXPECT_EQ(std::vector<uint8_t>(nal->begin(), nal->begin() + 5), (std::vector<uint8_t>{0, 0, 0, 1, uint8_t(header)}));
  }
  ASSERT_EQ(parsed.slices.size(), 2u);
  EXPECT_TRUE(parsed.slices[0].idr_pic_flag);
  EXPECT_EQ(parsed.slices[0].slice_type, 2);
  EXPECT_EQ(parsed.slices[0].idr_pic_id, 3);
  EXPECT_FALSE(parsed.slices[1].idr_pic_flag);
  EXPECT_EQ(parsed.slices[1].slice_type, 0);
  EXPECT_EQ(parsed.slices[1].frame_num, 5);
  EXPECT_EQ(parsed.slices[1].pic_order_cnt_lsb, 10);
  // CABAC: an initialisation index for the P slice only; deblocking offsets
  // only where deblocking is not off.
  EXPECT_EQ(parsed.slices[0].slice_qp_delta, -4);
  EXPECT_EQ(parsed.slices[0].disable_deblocking_filter_idc, 1);
  EXPECT_TRUE(parsed.slices[1].num_ref_idx_active_override_flag);
  EXPECT_EQ(parsed.slices[1].num_ref_idx_l0_active_minus1, 0);
  EXPECT_EQ(parsed.slices[1].cabac_init_idc, 2);
  EXPECT_EQ(parsed.slices[1].slice_qp_delta, 3);
  EXPECT_EQ(parsed.slices[1].slice_alpha_c0_offset_div2, 2);
  EXPECT_EQ(parsed.slices[1].slice_beta_offset_div2, -1);
  EXPECT_FALSE(parsed.slices[0].no_output_of_prior_pics_flag);
  EXPECT_FALSE(parsed.slices[0].long_term_reference_flag);
  EXPECT_FALSE(parsed.slices[1].ref_pic_list_modification_flag_l0);
  EXPECT_FALSE(parsed.slices[1].adaptive_ref_pic_marking_mode_flag);
}

// Sequence and picture fields the fill leaves at their defaults still reach
// the parser as written when a caller sets them: 4:2:2 at 10 and 11 bits,
// picture order type 1 with its cycle, two reference frames, field
// macroblock pairs, a crop on every side, a table aspect ratio and no
// timing; a PPS with its own counts, weights and offsets. A slice of type 7
// (all slices intra) and one of type 5 (all P) start past the first block,
// through a PPS without deblocking control and a P slice without an
// overridden reference count.
TEST(H264PackedHeadersTest, RarelySetFieldsRoundTripThroughTheParser) {
  H264Parameters idr = fillH264Parameters(h264Input(true, 0));
  auto& seq = idr.sequence;
  seq.seq_fields.bits.chroma_format_idc = 2;
  seq.bit_depth_luma_minus8 = 2;
  seq.bit_depth_chroma_minus8 = 3;
  seq.seq_fields.bits.pic_order_cnt_type = 1;
  seq.seq_fields.bits.delta_pic_order_always_zero_flag = 1;
  seq.offset_for_non_ref_pic = -2;
  seq.offset_for_top_to_bottom_field = 3;
  seq.num_ref_frames_in_pic_order_cnt_cycle = 2;
  seq.offset_for_ref_frame[0] = 5;
  seq.offset_for_ref_frame[1] = -1;
  seq.max_num_ref_frames = 2;
  seq.seq_fields.bits.frame_mbs_only_flag = 0;
  seq.seq_fields.bits.mb_adaptive_frame_field_flag = 1;
  seq.seq_fields.bits.direct_8x8_inference_flag = 0;
  seq.frame_crop_left_offset = 1;
  seq.frame_crop_right_offset = 2;
  seq.frame_crop_top_offset = 3;
  seq.frame_crop_bottom_offset = 4;
  seq.vui_fields.bits.aspect_ratio_info_present_flag = 1;
  seq.aspect_ratio_idc = 2;  // 12:11
  seq.sar_width = 7;         // not sent: the table's ratio counts
  seq.sar_height = 5;
  seq.vui_fields.bits.timing_info_present_flag = 0;
  auto& pic = idr.picture;
  pic.num_ref_idx_l0_active_minus1 = 2;
  pic.num_ref_idx_l1_active_minus1 = 1;
  pic.pic_fields.bits.weighted_pred_flag = 1;
  pic.pic_fields.bits.weighted_bipred_idc = 2;
  pic.pic_init_qp = 30;
  pic.chroma_qp_index_offset = -3;
  pic.pic_fields.bits.constrained_intra_pred_flag = 1;
  H264PackedHeaders headers = writeH264PackedHeaders(idr, 7);
  ParsedH264 parsed;
  ASSERT_NO_FATAL_FAILURE(parseH264(parsed, concat({&headers.sps, &headers.pps})));
  const H264Sps* sps = parsed.parser.findSps(0);
  ASSERT_NE(sps, nullptr);
  EXPECT_EQ(sps->chroma_format_idc, 2);
  EXPECT_EQ(sps->bit_depth_luma_minus8, 2);
  EXPECT_EQ(sps->bit_depth_chroma_minus8, 3);
  EXPECT_EQ(sps->pic_order_cnt_type, 1);
  EXPECT_TRUE(sps->delta_pic_order_always_zero_flag);
  EXPECT_EQ(sps->offset_for_non_ref_pic, -2);
  EXPECT_EQ(sps->offset_for_top_to_bottom_field, 3);
  EXPECT_EQ(sps->num_ref_frames_in_pic_order_cnt_cycle, 2);
  EXPECT_EQ(sps->offset_for_ref_frame[0], 5);
  EXPECT_EQ(sps->offset_for_ref_frame[1], -1);
  EXPECT_EQ(sps->max_num_ref_frames, 2);
  EXPECT_FALSE(sps->gaps_in_frame_num_value_allowed_flag);
  EXPECT_EQ(sps->pic_width_in_mbs_minus1, 119);
  EXPECT_FALSE(sps->frame_mbs_only_flag);
  EXPECT_TRUE(sps->mb_adaptive_frame_field_flag);
  EXPECT_FALSE(sps->direct_8x8_inference_flag);
  EXPECT_EQ(sps->frame_crop_left_offset, 1);
  EXPECT_EQ(sps->frame_crop_right_offset, 2);
  EXPECT_EQ(sps->frame_crop_top_offset, 3);
  EXPECT_EQ(sps->frame_crop_bottom_offset, 4);
  EXPECT_EQ(sps->sar_width, 12);
  EXPECT_EQ(sps->sar_height, 11);
  EXPECT_FALSE(sps->video_signal_type_present_flag);
  EXPECT_FALSE(sps->bitstream_restriction_flag);
  // No timing: the VUI ends with the aspect ratio index (2), then eight zero
  // flags: overscan, signal type, chroma location, timing, both HRDs,
  // picture structure and restrictions.
  const std::string spsBits = bitsBeforeStopBit(headers.sps);
  ASSERT_GE(spsBits.size(), 16u);
  EXPECT_EQ(spsBits.substr(spsBits.size() - 16), "00000010" + std::string(8, '0'));
  const H264Pps* pps = parsed.parser.findPps(0);
  ASSERT_NE(pps, nullptr);
  EXPECT_EQ(pps->num_ref_idx_l0_default_active_minus1, 2);
  EXPECT_EQ(pps->num_ref_idx_l1_default_active_minus1, 1);
  EXPECT_TRUE(pps->weighted_pred_flag);
  EXPECT_EQ(pps->weighted_bipred_idc, 2);
  EXPECT_EQ(pps->pic_init_qp_minus26, 4);
  EXPECT_EQ(pps->pic_init_qs_minus26, 0);
  EXPECT_EQ(pps->chroma_qp_index_offset, -3);
  EXPECT_TRUE(pps->deblocking_filter_control_present_flag);
  EXPECT_TRUE(pps->constrained_intra_pred_flag);
  EXPECT_FALSE(pps->redundant_pic_cnt_present_flag);

  // Slices of types 7 and 5; the deblocking fields are not sent.
  H264Parameters intra = fillH264Parameters(h264Input(true, 0));
  intra.slice.slice_type = 7;
  intra.slice.macroblock_address = 10;
  intra.picture.pic_fields.bits.deblocking_filter_control_present_flag = 0;
  H264PackedHeaders intraHeaders = writeH264PackedHeaders(intra, 7);
  H264Parameters p = fillH264Parameters(h264Input(false, 1));
  p.slice.slice_type = 5;
  p.slice.macroblock_address = 12;
  p.picture.pic_fields.bits.deblocking_filter_control_present_flag = 0;
  p.slice.disable_deblocking_filter_idc = 2;
  p.slice.slice_alpha_c0_offset_div2 = -2;
  H264PackedHeaders pHeaders = writeH264PackedHeaders(p, 7);
  ParsedH264 slices;
  ASSERT_NO_FATAL_FAILURE(
      parseH264(slices, concat({&intraHeaders.sps, &intraHeaders.pps, &intraHeaders.slice, &pHeaders.slice})));
  ASSERT_EQ(slices.slices.size(), 2u);
  EXPECT_EQ(slices.slices[0].slice_type, 7);
  EXPECT_EQ(slices.slices[0].first_mb_in_slice, 10);
  EXPECT_EQ(slices.slices[1].slice_type, 5);
  EXPECT_EQ(slices.slices[1].first_mb_in_slice, 12);
  EXPECT_EQ(slices.slices[1].frame_num, 1);
  EXPECT_FALSE(slices.slices[1].num_ref_idx_active_override_flag);
  EXPECT_FALSE(slices.parser.findPps(0)->deblocking_filter_control_present_flag);
  EXPECT_EQ(slices.slices[1].disable_deblocking_filter_idc, 0);
  EXPECT_EQ(slices.slices[1].slice_alpha_c0_offset_div2, 0);
}

// The profile each encoder profile announces: Baseline (constrained) for 5
// and 13, Main for 6, High otherwise.
TEST(H264PackedHeadersTest, ProfileOfEachEncoderProfile) {
  const struct {
    int profile;
    int profileIdc;
    bool constraintSet0;
  } cases[] = {{5, 66, true}, {13, 66, true}, {6, 77, false}, {7, 100, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.profile);
    H264PackedHeaders headers = writeH264PackedHeaders(fillH264Parameters(h264Input(true, 0, c.profile)), c.profile);
    ParsedH264 parsed;
    parseH264(parsed, concat({&headers.sps, &headers.pps, &headers.slice}));
    const H264Sps* sps = parsed.parser.findSps(0);
    ASSERT_NE(sps, nullptr);
    EXPECT_EQ(sps->profile_idc, c.profileIdc);
    EXPECT_EQ(sps->constraint_set0_flag, c.constraintSet0);
    // The fields after the High profile's own come out as written.
    EXPECT_EQ(sps->log2_max_frame_num_minus4, 12);
    EXPECT_EQ(sps->pic_width_in_mbs_minus1, 119);
    EXPECT_EQ(parsed.slices.size(), 1u);
    // The fill's VUI: present, no aspect ratio, overscan, signal type or
    // chroma location; the timing of 60 frames a second; four zero flags.
    const std::string spsBits = bitsBeforeStopBit(headers.sps);
    ASSERT_GE(spsBits.size(), 75u);
    EXPECT_EQ(spsBits.substr(spsBits.size() - 75), "10000" "1" + bits32(1) + bits32(120) + "1" + "0000");
  }
}

// Without a crop or a VUI the SPS ends with their two flags, after the
// frame-only and 8x8 inference flags.
TEST(H264PackedHeadersTest, AnSpsWithoutCropOrVuiEndsWithTheirFlags) {
  H264FillInput input = h264Input(true, 0);
  input.width = 1280;
  input.height = 720;
  H264Parameters idr = fillH264Parameters(input);
  idr.sequence.vui_parameters_present_flag = 0;
  H264PackedHeaders headers = writeH264PackedHeaders(idr, 7);
  ParsedH264 parsed;
  ASSERT_NO_FATAL_FAILURE(parseH264(parsed, concat({&headers.sps, &headers.pps, &headers.slice})));
  const H264Sps* sps = parsed.parser.findSps(0);
  ASSERT_NE(sps, nullptr);
  EXPECT_FALSE(sps->frame_cropping_flag);
  EXPECT_FALSE(sps->vui_parameters_present_flag);
  EXPECT_EQ(sps->pic_height_in_map_units_minus1, 44);
  const std::string spsBits = bitsBeforeStopBit(headers.sps);
  ASSERT_GE(spsBits.size(), 4u);
  EXPECT_EQ(spsBits.substr(spsBits.size() - 4), "1100");
}

// A size that is no whole number of macroblocks is cropped on the side it
// overhangs: right, bottom, both or neither.
TEST(H264PackedHeadersTest, CroppingFollowsEachSideOfTheSize) {
  const struct {
    uint32_t width, height;
    uint32_t right, bottom;
    bool cropped;
  } cases[] = {
      {1366, 768, 5, 0, true}, {1920, 1080, 0, 4, true}, {1366, 1080, 5, 4, true}, {1280, 720, 0, 0, false},
  };
  for (const auto& c : cases) {
    H264FillInput input = h264Input(true, 0);
    input.width = c.width;
    input.height = c.height;
    const H264Parameters filled = fillH264Parameters(input);
    EXPECT_EQ(filled.sequence.frame_crop_right_offset, c.right) << c.width << "x" << c.height;
    EXPECT_EQ(filled.sequence.frame_crop_bottom_offset, c.bottom) << c.width << "x" << c.height;
    EXPECT_EQ(filled.sequence.frame_cropping_flag, c.cropped ? 1 : 0) << c.width << "x" << c.height;
  }
}

// A CAVLC P slice carries no CABAC initialisation index.
TEST(H264PackedHeadersTest, ConstrainedBaselineUsesCavlc) {
  H264Parameters idr = fillH264Parameters(h264Input(true, 0, 13));
  H264PackedHeaders headers = writeH264PackedHeaders(idr, 13);
  H264Parameters p = fillH264Parameters(h264Input(false, 1, 13));
  p.slice.cabac_init_idc = 1;
  p.slice.slice_qp_delta = 2;
  H264PackedHeaders pHeaders = writeH264PackedHeaders(p, 13);
  ParsedH264 parsed;
  parseH264(parsed, concat({&headers.sps, &headers.pps, &headers.slice, &pHeaders.slice}));
  const H264Sps* sps = parsed.parser.findSps(0);
  ASSERT_NE(sps, nullptr);
  EXPECT_EQ(sps->profile_idc, 66);
  EXPECT_TRUE(sps->constraint_set0_flag);
  ASSERT_NE(parsed.parser.findPps(0), nullptr);
  EXPECT_FALSE(parsed.parser.findPps(0)->entropy_coding_mode_flag);
  ASSERT_EQ(parsed.slices.size(), 2u);
  EXPECT_EQ(parsed.slices[1].cabac_init_idc, 0);
  EXPECT_EQ(parsed.slices[1].slice_qp_delta, 2);
}

H265FillInput h265Input(bool idr, int32_t poc, int32_t referencePoc) {
  H265FillInput input;
  input.width = 1920;
  input.height = 1080;
  input.bitsPerSecond = 8000000;
  input.fps = 30;
  input.idr = idr;
  input.pictureOrderCount = poc;
  input.currentSurface = 21;
  input.referenceSurface = 20;
  input.referencePoc = referencePoc;
  input.codedBuffer = 41;
  return input;
}

struct ParsedH265 {
  H265Parser parser;
  std::vector<H265SliceHeader> slices;
};

// Every parameter set and slice header must parse, and each slice header
// end where its NAL unit does.
void parseH265(ParsedH265& parsed, const std::vector<uint8_t>& stream) {
  parsed.parser.setStream(stream.data(), static_cast<int64_t>(stream.size()));
  H265NalUnit nalu;
  while (parsed.parser.nextNalUnit(&nalu) == H265ParseResult::Ok) {
    int id = -1;
    if (nalu.nalUnitType == H265NalUnit::VPS_NUT) {
      ASSERT_EQ(parsed.parser.parseVps(&id), H265ParseResult::Ok);
    } else if (nalu.nalUnitType == H265NalUnit::SPS_NUT) {
      ASSERT_EQ(parsed.parser.parseSps(&id), H265ParseResult::Ok);
    } else if (nalu.nalUnitType == H265NalUnit::PPS_NUT) {
      ASSERT_EQ(parsed.parser.parsePps(&id), H265ParseResult::Ok);
    } else {
      H265SliceHeader header;
      ASSERT_EQ(parsed.parser.parseSliceHeader(nalu, &header, nullptr), H265ParseResult::Ok);
      EXPECT_EQ(header.headerBytes, nalu.size) << "slice " << parsed.slices.size();
      parsed.slices.push_back(header);
    }
  }
}

// The one slice of a picture covers every block of it, a partial last row or
// column of blocks included: 16x16 macroblocks for H.264, 64x64 CTBs for H.265
// (laid over the size rounded up to whole macroblocks).
TEST(EncoderSliceTest, TheOneSliceCoversEveryBlock) {
  const struct {
    uint32_t width, height;
    uint32_t macroblocks, ctus;
  } cases[] = {
      {1920, 1080, 120 * 68, 30 * 17},  // 1088 rows: whole CTB rows
      {1280, 720, 80 * 45, 20 * 12},    // 720 rows: a partial last CTB row
      {1366, 768, 86 * 48, 22 * 12},    // 1376 columns: a partial last CTB column
      {65, 17, 5 * 2, 2 * 1},           // partial in both, under one CTB high
      {64, 64, 4 * 4, 1},
  };
  for (const auto& c : cases) {
    H264FillInput h264 = h264Input(true, 0);
    h264.width = c.width;
    h264.height = c.height;
    EXPECT_EQ(fillH264Parameters(h264).slice.num_macroblocks, c.macroblocks) << c.width << "x" << c.height;
    H265FillInput h265 = h265Input(true, 0, 0);
    h265.width = c.width;
    h265.height = c.height;
    EXPECT_EQ(fillH265Parameters(h265).slice.num_ctu_in_slice, c.ctus) << c.width << "x" << c.height;
  }
  // H.265 codes the size rounded up to whole 16x16 blocks.
  H265FillInput odd = h265Input(true, 0, 0);
  odd.width = 65;
  odd.height = 17;
  EXPECT_EQ(fillH265Parameters(odd).sequence.pic_width_in_luma_samples, 80);
  EXPECT_EQ(fillH265Parameters(odd).sequence.pic_height_in_luma_samples, 32);
}

TEST(H265PackedHeadersTest, IdrAndPFrameRoundTripThroughTheParser) {
  H265Parameters idr = fillH265Parameters(h265Input(true, 0, 0));
  EXPECT_EQ(idr.sequence.general_level_idc, 120);
  EXPECT_EQ(idr.sequence.pic_height_in_luma_samples, 1088);
  EXPECT_EQ(idr.slice.num_ctu_in_slice, 30u * 17u);  // 64x64 CTBs
  H265PackedHeaders idrHeaders = writeH265PackedHeaders(idr, 1920, 1080);
  H265Parameters p = fillH265Parameters(h265Input(false, 6, 5));
  EXPECT_EQ(p.picture.reference_frames[0].flags, static_cast<uint32_t>(VA_PICTURE_HEVC_RPS_ST_CURR_BEFORE));
  // The driver codes the IDR picture as intra (1) and the next as predicted (2).
  EXPECT_EQ(idr.picture.pic_fields.bits.coding_type, 1u);
  EXPECT_EQ(p.picture.pic_fields.bits.coding_type, 2u);
  H265PackedHeaders pHeaders = writeH265PackedHeaders(p, 1920, 1080);
  EXPECT_TRUE(pHeaders.vps.empty());
  EXPECT_TRUE(pHeaders.sps.empty());

  std::vector<uint8_t> stream =
      concat({&idrHeaders.vps, &idrHeaders.sps, &idrHeaders.pps, &idrHeaders.slice, &pHeaders.slice});
  ParsedH265 parsed;
  ASSERT_NO_FATAL_FAILURE(parseH265(parsed, stream));
  const H265Parser& parser = parsed.parser;
  const std::vector<H265SliceHeader>& slices = parsed.slices;
  const H265Sps* sps = parser.findSps(0);
  ASSERT_NE(sps, nullptr);
  EXPECT_EQ(sps->profile_tier_level.general_profile_idc, 1);
  // Main also claims Main 10 compatibility: flags 1 and 2, first bit first.
  EXPECT_EQ(sps->profile_tier_level.general_profile_compatibility_flags, 0x60000000u);
  EXPECT_EQ(sps->profile_tier_level.general_level_idc, 120);
  EXPECT_EQ(sps->pic_width_in_luma_samples, 1920);
  EXPECT_EQ(sps->pic_height_in_luma_samples, 1088);
  EXPECT_EQ(sps->conf_win_bottom_offset, 4);
  EXPECT_EQ(sps->log2_max_pic_order_cnt_lsb_minus4, 4);
  EXPECT_EQ(sps->log2_diff_max_min_luma_coding_block_size, 3);
  const H265Pps* pps = parser.findPps(0);
  ASSERT_NE(pps, nullptr);
  EXPECT_TRUE(pps->cu_qp_delta_enabled_flag);
  ASSERT_EQ(slices.size(), 2u);
  EXPECT_EQ(slices[0].nal_unit_type, 19);
  EXPECT_FALSE(slices[0].no_output_of_prior_pics_flag);
  EXPECT_EQ(slices[0].slice_type, 2);
  EXPECT_EQ(slices[1].nal_unit_type, 1);
  EXPECT_EQ(slices[1].slice_type, 1);
  EXPECT_EQ(slices[1].slice_pic_order_cnt_lsb, 6);
  EXPECT_FALSE(slices[1].short_term_ref_pic_set_sps_flag);
  EXPECT_EQ(slices[1].NumPicTotalCurr, 1);
  EXPECT_EQ(slices[1].five_minus_max_num_merge_cand, 0);
  // One picture back, used by this one.
  EXPECT_EQ(slices[1].st_ref_pic_set.NumNegativePics, 1);
  EXPECT_EQ(slices[1].st_ref_pic_set.NumPositivePics, 0);
  EXPECT_EQ(slices[1].st_ref_pic_set.DeltaPocS0[0], -1);
  EXPECT_EQ(slices[1].st_ref_pic_set.UsedByCurrPicS0[0], 1);

  // One layer, one sub-layer, two pictures buffered, none reordered.
  const H265Vps* vps = parser.findVps(0);
  ASSERT_NE(vps, nullptr);
  EXPECT_TRUE(vps->vps_base_layer_internal_flag);
  EXPECT_TRUE(vps->vps_base_layer_available_flag);
  EXPECT_EQ(vps->vps_max_layers_minus1, 0);
  EXPECT_EQ(vps->vps_max_sub_layers_minus1, 0);
  EXPECT_TRUE(vps->vps_temporal_id_nesting_flag);
  EXPECT_EQ(vps->profile_tier_level.general_level_idc, 120);
  EXPECT_EQ(vps->vps_max_dec_pic_buffering_minus1[0], 1);
  EXPECT_EQ(vps->vps_max_num_reorder_pics[0], 0);
  EXPECT_EQ(vps->vps_max_latency_increase_plus1[0], 0);
  EXPECT_EQ(vps->vps_max_layer_id, 0);
  EXPECT_EQ(vps->vps_num_layer_sets_minus1, 0);
  EXPECT_TRUE(sps->profile_tier_level.general_progressive_source_flag);
  EXPECT_FALSE(sps->profile_tier_level.general_interlaced_source_flag);
  EXPECT_FALSE(sps->profile_tier_level.general_non_packed_constraint_flag);
  EXPECT_TRUE(sps->profile_tier_level.general_frame_only_constraint_flag);
  EXPECT_EQ(sps->sps_max_sub_layers_minus1, 0);
  EXPECT_TRUE(sps->sps_temporal_id_nesting_flag);
  EXPECT_EQ(sps->chroma_format_idc, 1);
  EXPECT_EQ(sps->conf_win_left_offset, 0);
  EXPECT_EQ(sps->conf_win_right_offset, 0);
  EXPECT_EQ(sps->conf_win_top_offset, 0);
  EXPECT_EQ(sps->bit_depth_luma_minus8, 0);
  EXPECT_EQ(sps->bit_depth_chroma_minus8, 0);
  EXPECT_EQ(sps->sps_max_dec_pic_buffering_minus1[0], 1);
  EXPECT_EQ(sps->sps_max_num_reorder_pics[0], 0);
  EXPECT_EQ(sps->sps_max_latency_increase_plus1[0], 0);
  EXPECT_EQ(sps->num_short_term_ref_pic_sets, 0);
  EXPECT_FALSE(sps->long_term_ref_pics_present_flag);
  EXPECT_FALSE(sps->strong_intra_smoothing_enabled_flag);
  EXPECT_FALSE(sps->vui.bitstream_restriction_flag);
  // The parser skips the timing: the SPS ends with its VUI (eight zero
  // flags, then the timing of one tick a frame at 30 a second and three
  // zero flags) and no extension.
  const std::string spsBits = bitsBeforeStopBit(idrHeaders.sps);
  ASSERT_GE(spsBits.size(), 78u);
  EXPECT_EQ(spsBits.substr(spsBits.size() - 78), "1" "00000000" "1" + bits32(1) + bits32(30) + "000" + "0");
  EXPECT_FALSE(pps->dependent_slice_segments_enabled_flag);
  EXPECT_FALSE(pps->sign_data_hiding_enabled_flag);
  EXPECT_EQ(pps->num_ref_idx_l0_default_active_minus1, 0);
  EXPECT_EQ(pps->num_ref_idx_l1_default_active_minus1, 0);
  EXPECT_FALSE(pps->constrained_intra_pred_flag);
  EXPECT_FALSE(pps->transform_skip_enabled_flag);
  EXPECT_EQ(pps->diff_cu_qp_delta_depth, 0);
  EXPECT_EQ(pps->pps_cb_qp_offset, 0);
  EXPECT_EQ(pps->pps_cr_qp_offset, 0);
  EXPECT_FALSE(pps->weighted_pred_flag);
  EXPECT_FALSE(pps->weighted_bipred_flag);
  EXPECT_FALSE(pps->transquant_bypass_enabled_flag);
  EXPECT_FALSE(pps->tiles_enabled_flag);
  EXPECT_FALSE(pps->entropy_coding_sync_enabled_flag);
  EXPECT_FALSE(pps->pps_loop_filter_across_slices_enabled_flag);
  EXPECT_EQ(pps->log2_parallel_merge_level_minus2, 0);
  EXPECT_FALSE(pps->output_flag_present_flag);
  EXPECT_EQ(pps->num_extra_slice_header_bits, 0);
  EXPECT_FALSE(pps->cabac_init_present_flag);
  EXPECT_EQ(pps->init_qp_minus26, 0);
  EXPECT_FALSE(pps->pps_slice_chroma_qp_offsets_present_flag);
  EXPECT_FALSE(pps->deblocking_filter_control_present_flag);
  EXPECT_FALSE(pps->lists_modification_present_flag);
  EXPECT_FALSE(pps->slice_segment_header_extension_present_flag);
  EXPECT_FALSE(pps->pps_extension_present_flag);
  EXPECT_EQ(sps->sps_video_parameter_set_id, 0);
  // The bits the parser skips: the VPS's reserved 16 ones, and the tier
  // (main) before the profile in both sets.
  EXPECT_EQ(std::vector<uint8_t>(idrHeaders.vps.begin() + 6, idrHeaders.vps.begin() + 11),
            (std::vector<uint8_t>{0x0c, 0x01, 0xff, 0xff, 0x01}));
  EXPECT_EQ(std::vector<uint8_t>(idrHeaders.sps.begin() + 6, idrHeaders.sps.begin() + 8),
            (std::vector<uint8_t>{0x01, 0x01}));
  for (const auto& [nal, type] : {std::pair{&idrHeaders.vps, 32}, {&idrHeaders.sps, 33}, {&idrHeaders.pps, 34},
                                  {&idrHeaders.slice, 19}, {&pHeaders.slice, 1}}) {
    ASSERT_GT(nal->size(), 5u);
    EXPECT_EQ(std::vector<uint8_t>(nal->begin(), nal->begin() + 6),
              (std::vector<uint8_t>{0, 0, 0, 1, uint8_t(type << 1), 1}));
  }
}

// A picture order count past 127 is sent in all 8 bits of its LSB, its
// reference however far back it lies.
TEST(H265PackedHeadersTest, PictureOrderCountsUseAllEightBits) {
  H265PackedHeaders idr = writeH265PackedHeaders(fillH265Parameters(h265Input(true, 0, 0)), 1920, 1080);
  H265PackedHeaders p = writeH265PackedHeaders(fillH265Parameters(h265Input(false, 200, 197)), 1920, 1080);
  ParsedH265 parsed;
  ASSERT_NO_FATAL_FAILURE(parseH265(parsed, concat({&idr.vps, &idr.sps, &idr.pps, &idr.slice, &p.slice})));
  ASSERT_EQ(parsed.slices.size(), 2u);
  EXPECT_EQ(parsed.slices[1].slice_pic_order_cnt_lsb, 200);
  EXPECT_EQ(parsed.slices[1].st_ref_pic_set.DeltaPocS0[0], -3);
}

// A reference that is not before the picture (its count wrapped or reset)
// is sent as the one just before it: a negative picture is always earlier.
TEST(H265PackedHeadersTest, AReferenceNotBeforeThePictureIsSentOneBack) {
  H265PackedHeaders idr = writeH265PackedHeaders(fillH265Parameters(h265Input(true, 0, 0)), 1920, 1080);
  for (const int32_t referencePoc : {5, 7}) {
    SCOPED_TRACE(referencePoc);
    H265PackedHeaders p = writeH265PackedHeaders(fillH265Parameters(h265Input(false, 5, referencePoc)), 1920, 1080);
    ParsedH265 parsed;
    ASSERT_NO_FATAL_FAILURE(parseH265(parsed, concat({&idr.vps, &idr.sps, &idr.pps, &idr.slice, &p.slice})));
    ASSERT_EQ(parsed.slices.size(), 2u);
    EXPECT_EQ(parsed.slices[1].slice_pic_order_cnt_lsb, 5);
    ASSERT_EQ(parsed.slices[1].st_ref_pic_set.NumNegativePics, 1);
    EXPECT_EQ(parsed.slices[1].st_ref_pic_set.DeltaPocS0[0], -1);
  }
}

// The merge candidate count is sent as five minus it; a count out of range
// as five.
TEST(H265PackedHeadersTest, MergeCandidatesAreSentAsFiveMinusTheCount) {
  H265PackedHeaders idr = writeH265PackedHeaders(fillH265Parameters(h265Input(true, 0, 0)), 1920, 1080);
  const struct {
    uint32_t count;
    int fiveMinus;
  } cases[] = {{1, 4}, {3, 2}, {5, 0}, {0, 0}, {6, 0}};
  for (const auto& c : cases) {
    H265Parameters p = fillH265Parameters(h265Input(false, 1, 0));
    p.slice.max_num_merge_cand = c.count;
    H265PackedHeaders pHeaders = writeH265PackedHeaders(p, 1920, 1080);
    ParsedH265 parsed;
    ASSERT_NO_FATAL_FAILURE(parseH265(parsed, concat({&idr.vps, &idr.sps, &idr.pps, &idr.slice, &pHeaders.slice})));
    ASSERT_EQ(parsed.slices.size(), 2u);
    EXPECT_EQ(parsed.slices[1].five_minus_max_num_merge_cand, c.fiveMinus) << c.count;
  }
}

// Every random access picture type (16 to 23, the last two reserved) sends
// the flag of prior pictures; only IDR pictures (19, 20) leave out the
// picture order count.
TEST(H265PackedHeadersTest, RandomAccessPicturesSendTheFlagOfPriorPictures) {
  H265PackedHeaders idr = writeH265PackedHeaders(fillH265Parameters(h265Input(true, 0, 0)), 1920, 1080);
  for (const uint32_t type : {16u, 18u, 21u, 23u}) {
    SCOPED_TRACE(type);
    H265Parameters irap = fillH265Parameters(h265Input(false, 4, 3));
    irap.picture.nal_unit_type = type;
    irap.slice.slice_type = 2;
    irap.picture.pic_fields.bits.no_output_of_prior_pics_flag = 1;
    H265PackedHeaders headers = writeH265PackedHeaders(irap, 1920, 1080);
    ParsedH265 parsed;
    ASSERT_NO_FATAL_FAILURE(parseH265(parsed, concat({&idr.vps, &idr.sps, &idr.pps, &idr.slice, &headers.slice})));
    ASSERT_EQ(parsed.slices.size(), 2u);
    EXPECT_EQ(parsed.slices[1].nal_unit_type, int(type));
    EXPECT_TRUE(parsed.slices[1].no_output_of_prior_pics_flag);
    EXPECT_EQ(parsed.slices[1].slice_pic_order_cnt_lsb, 4);
  }
}

// PPS fields the fill leaves at their defaults reach the parser as written
// when a caller sets them.
TEST(H265PackedHeadersTest, RarelySetPictureFieldsRoundTripThroughTheParser) {
  H265Parameters idr = fillH265Parameters(h265Input(true, 0, 0));
  auto& pic = idr.picture;
  auto& f = pic.pic_fields.bits;
  f.dependent_slice_segments_enabled_flag = 1;
  f.sign_data_hiding_enabled_flag = 1;
  pic.num_ref_idx_l0_default_active_minus1 = 2;
  pic.num_ref_idx_l1_default_active_minus1 = 1;
  pic.pic_init_qp = 30;
  f.constrained_intra_pred_flag = 1;
  f.transform_skip_enabled_flag = 1;
  pic.diff_cu_qp_delta_depth = 1;
  pic.pps_cb_qp_offset = -2;
  pic.pps_cr_qp_offset = 3;
  f.weighted_pred_flag = 1;
  f.weighted_bipred_flag = 1;
  f.transquant_bypass_enabled_flag = 1;
  f.entropy_coding_sync_enabled_flag = 1;
  pic.log2_parallel_merge_level_minus2 = 1;
  f.no_output_of_prior_pics_flag = 1;
  H265PackedHeaders headers = writeH265PackedHeaders(idr, 1920, 1080);
  ParsedH265 parsed;
  ASSERT_NO_FATAL_FAILURE(parseH265(parsed, concat({&headers.vps, &headers.sps, &headers.pps})));
  const H265Pps* pps = parsed.parser.findPps(0);
  ASSERT_NE(pps, nullptr);
  EXPECT_TRUE(pps->dependent_slice_segments_enabled_flag);
  EXPECT_TRUE(pps->sign_data_hiding_enabled_flag);
  EXPECT_EQ(pps->num_ref_idx_l0_default_active_minus1, 2);
  EXPECT_EQ(pps->num_ref_idx_l1_default_active_minus1, 1);
  EXPECT_EQ(pps->init_qp_minus26, 4);
  EXPECT_TRUE(pps->constrained_intra_pred_flag);
  EXPECT_TRUE(pps->transform_skip_enabled_flag);
  EXPECT_TRUE(pps->cu_qp_delta_enabled_flag);
  EXPECT_EQ(pps->diff_cu_qp_delta_depth, 1);
  EXPECT_EQ(pps->pps_cb_qp_offset, -2);
  EXPECT_EQ(pps->pps_cr_qp_offset, 3);
  EXPECT_TRUE(pps->weighted_pred_flag);
  EXPECT_TRUE(pps->weighted_bipred_flag);
  EXPECT_TRUE(pps->transquant_bypass_enabled_flag);
  EXPECT_FALSE(pps->tiles_enabled_flag);
  EXPECT_TRUE(pps->entropy_coding_sync_enabled_flag);
  EXPECT_EQ(pps->log2_parallel_merge_level_minus2, 1);
  // The IDR slice alone, through a PPS without entry points: the flag of
  // prior pictures is the one field it adds. Without QP deltas the PPS
  // sends no depth for them.
  H265Parameters plain = fillH265Parameters(h265Input(true, 0, 0));
  plain.picture.pic_fields.bits.no_output_of_prior_pics_flag = 1;
  plain.picture.pic_fields.bits.cu_qp_delta_enabled_flag = 0;
  plain.picture.diff_cu_qp_delta_depth = 2;
  H265PackedHeaders plainHeaders = writeH265PackedHeaders(plain, 1920, 1080);
  ParsedH265 slice;
  ASSERT_NO_FATAL_FAILURE(parseH265(
      slice, concat({&plainHeaders.vps, &plainHeaders.sps, &plainHeaders.pps, &plainHeaders.slice})));
  ASSERT_EQ(slice.slices.size(), 1u);
  EXPECT_TRUE(slice.slices[0].no_output_of_prior_pics_flag);
  ASSERT_NE(slice.parser.findPps(0), nullptr);
  EXPECT_FALSE(slice.parser.findPps(0)->cu_qp_delta_enabled_flag);
  EXPECT_EQ(slice.parser.findPps(0)->diff_cu_qp_delta_depth, 0);
}

// Sequence fields the fill leaves at their defaults still reach the parser as
// written when a caller sets them: a profile of 0 sent as Main, 4:4:4 with
// its separate-planes flag off, 10 and 9 bits, default scaling lists, PCM, strong
// intra smoothing, a 2-column window
// on the right and an IDR picture without leading pictures.
TEST(H265PackedHeadersTest, RarelySetSequenceFieldsRoundTripThroughTheParser) {
  H265Parameters idr = fillH265Parameters(h265Input(true, 0, 0));
  idr.sequence.general_profile_idc = 0;
  auto& f = idr.sequence.seq_fields.bits;
  f.chroma_format_idc = 3;
  f.bit_depth_luma_minus8 = 2;
  f.bit_depth_chroma_minus8 = 1;
  f.scaling_list_enabled_flag = 1;
  f.pcm_enabled_flag = 1;
  f.pcm_loop_filter_disabled_flag = 1;
  f.strong_intra_smoothing_enabled_flag = 1;
  idr.sequence.pcm_sample_bit_depth_luma_minus1 = 7;
  idr.sequence.pcm_sample_bit_depth_chroma_minus1 = 5;
  idr.sequence.log2_min_pcm_luma_coding_block_size_minus3 = 0;
  idr.sequence.log2_max_pcm_luma_coding_block_size_minus3 = 2;
  idr.picture.nal_unit_type = 20;
  idr.slice.slice_qp_delta = -5;
  H265PackedHeaders headers = writeH265PackedHeaders(idr, 1918, 1088);
  ParsedH265 parsed;
  ASSERT_NO_FATAL_FAILURE(parseH265(parsed, concat({&headers.vps, &headers.sps, &headers.pps, &headers.slice})));
  const H265Sps* sps = parsed.parser.findSps(0);
  ASSERT_NE(sps, nullptr);
  EXPECT_EQ(sps->profile_tier_level.general_profile_idc, 1);
  EXPECT_EQ(sps->chroma_format_idc, 3);
  EXPECT_FALSE(sps->separate_colour_plane_flag);
  EXPECT_EQ(sps->bit_depth_luma_minus8, 2);
  EXPECT_EQ(sps->bit_depth_chroma_minus8, 1);
  EXPECT_EQ(sps->pcm_sample_bit_depth_luma_minus1, 7);
  EXPECT_EQ(sps->pcm_sample_bit_depth_chroma_minus1, 5);
  EXPECT_EQ(sps->log2_min_pcm_luma_coding_block_size_minus3, 0);
  EXPECT_TRUE(sps->pcm_loop_filter_disabled_flag);
  EXPECT_TRUE(sps->strong_intra_smoothing_enabled_flag);
  EXPECT_EQ(sps->pic_width_in_luma_samples, 1920);
  EXPECT_EQ(sps->conf_win_right_offset, 1);
  EXPECT_EQ(sps->conf_win_bottom_offset, 0);
  // Two rows of padding make a window too; a single column none.
  H265PackedHeaders twoRows = writeH265PackedHeaders(idr, 1920, 1086);
  ParsedH265 rows;
  ASSERT_NO_FATAL_FAILURE(parseH265(rows, concat({&twoRows.vps, &twoRows.sps})));
  ASSERT_NE(rows.parser.findSps(0), nullptr);
  EXPECT_EQ(rows.parser.findSps(0)->conf_win_bottom_offset, 1);
  EXPECT_EQ(rows.parser.findSps(0)->conf_win_right_offset, 0);
  EXPECT_EQ(writeH265PackedHeaders(idr, 1919, 1088).sps, writeH265PackedHeaders(idr, 1920, 1088).sps);
  EXPECT_TRUE(sps->scaling_list_enabled_flag);
  EXPECT_TRUE(sps->pcm_enabled_flag);
  EXPECT_EQ(sps->log2_diff_max_min_pcm_luma_coding_block_size, 2);
  ASSERT_EQ(parsed.slices.size(), 1u);
  EXPECT_EQ(parsed.slices[0].nal_unit_type, 20);
  EXPECT_EQ(parsed.slices[0].slice_qp_delta, -5);
}

// The optional fields a driver's capabilities or the session may turn on:
// SAO and AMP blocks, temporal MVP, an overridden reference count, loop
// filtering across slices, a QP delta. Each reaches the parser as written,
// and each slice header ends where its NAL unit does.
TEST(H265PackedHeadersTest, OptionalFieldsRoundTripThroughTheParser) {
  const auto withOptions = [](bool idr, int32_t poc) {
    H265FillInput input = h265Input(idr, poc, 0);
    input.blocks.saoEnabled = true;
    input.blocks.ampEnabled = true;
    H265Parameters parameters = fillH265Parameters(input);
    parameters.sequence.seq_fields.bits.sps_temporal_mvp_enabled_flag = 1;
    parameters.picture.pic_fields.bits.pps_loop_filter_across_slices_enabled_flag = 1;
    auto& slice = parameters.slice.slice_fields.bits;
    slice.slice_temporal_mvp_enabled_flag = 1;
    slice.num_ref_idx_active_override_flag = idr ? 0 : 1;
    slice.slice_loop_filter_across_slices_enabled_flag = 0;
    slice.slice_sao_chroma_flag = idr ? 1 : 0;
    parameters.slice.num_ref_idx_l0_active_minus1 = 0;
    parameters.slice.num_ref_idx_l1_active_minus1 = 1;  // not sent for P
    parameters.slice.slice_qp_delta = idr ? 2 : -3;
    parameters.slice.max_num_merge_cand = 0;  // out of range: sent as five
    if (idr) {
      // No SAO in the slice: the loop filter flag is there for deblocking.
      slice.slice_sao_luma_flag = 0;
      slice.slice_sao_chroma_flag = 0;
    }
    return parameters;
  };
  H265PackedHeaders idr = writeH265PackedHeaders(withOptions(true, 0), 1920, 1080);
  H265PackedHeaders p = writeH265PackedHeaders(withOptions(false, 1), 1920, 1080);
  std::vector<uint8_t> stream = concat({&idr.vps, &idr.sps, &idr.pps, &idr.slice, &p.slice});
  ParsedH265 parsed;
  ASSERT_NO_FATAL_FAILURE(parseH265(parsed, stream));
  const H265Parser& parser = parsed.parser;
  const std::vector<H265SliceHeader>& slices = parsed.slices;
  const H265Sps* sps = parser.findSps(0);
  ASSERT_NE(sps, nullptr);
  EXPECT_TRUE(sps->sample_adaptive_offset_enabled_flag);
  EXPECT_TRUE(sps->amp_enabled_flag);
  EXPECT_TRUE(sps->sps_temporal_mvp_enabled_flag);
  ASSERT_EQ(slices.size(), 2u);
  EXPECT_FALSE(slices[0].slice_sao_luma_flag);
  EXPECT_FALSE(slices[0].slice_sao_chroma_flag);
  EXPECT_FALSE(slices[0].slice_loop_filter_across_slices_enabled_flag);
  EXPECT_EQ(slices[0].slice_qp_delta, 2);
  EXPECT_TRUE(slices[1].slice_sao_luma_flag);
  EXPECT_FALSE(slices[1].slice_sao_chroma_flag);
  EXPECT_TRUE(slices[1].slice_temporal_mvp_enabled_flag);
  EXPECT_TRUE(slices[1].num_ref_idx_active_override_flag);
  EXPECT_EQ(slices[1].num_ref_idx_l0_active_minus1, 0);
  EXPECT_FALSE(slices[1].slice_loop_filter_across_slices_enabled_flag);
  EXPECT_EQ(slices[1].slice_qp_delta, -3);
  EXPECT_EQ(slices[1].five_minus_max_num_merge_cand, 0);
}

void expectInvalid(const VAPictureH264& picture) {
  EXPECT_EQ(picture.picture_id, VA_INVALID_SURFACE);
  EXPECT_EQ(picture.frame_idx, 0u);
  EXPECT_EQ(picture.flags, static_cast<uint32_t>(VA_PICTURE_H264_INVALID));
  EXPECT_EQ(picture.TopFieldOrderCnt, 0);
  EXPECT_EQ(picture.BottomFieldOrderCnt, 0);
}

void expectInvalid(const VAPictureHEVC& picture) {
  EXPECT_EQ(picture.picture_id, VA_INVALID_SURFACE);
  EXPECT_EQ(picture.pic_order_cnt, 0);
  EXPECT_EQ(picture.flags, static_cast<uint32_t>(VA_PICTURE_HEVC_INVALID));
}

// The picture and slice records of an IDR picture name no reference, those
// of a P picture the one reference in the first slot of the frames and of
// list 0 and nothing else; the current picture is a short-term reference
// with its own surface, index and coded buffer.
TEST(EncoderParameterFillTest, ReferenceSlotsOfIdrAndPPictures) {
  for (const bool idr : {true, false}) {
    SCOPED_TRACE(idr ? "IDR" : "P");
    const H264Parameters h264 = fillH264Parameters(h264Input(idr, idr ? 0 : 5));
    EXPECT_EQ(h264.picture.CurrPic.picture_id, 11u);
    EXPECT_EQ(h264.picture.CurrPic.frame_idx, idr ? 0u : 5u);
    EXPECT_EQ(h264.picture.CurrPic.flags, static_cast<uint32_t>(VA_PICTURE_H264_SHORT_TERM_REFERENCE));
    EXPECT_EQ(h264.picture.coded_buf, 40u);
    EXPECT_EQ(h264.slice.macroblock_info, VA_INVALID_ID);
    for (size_t i = idr ? 0 : 1; i < std::size(h264.picture.ReferenceFrames); ++i) {
      SCOPED_TRACE(i);
      expectInvalid(h264.picture.ReferenceFrames[i]);
    }
    for (size_t i = idr ? 0 : 1; i < std::size(h264.slice.RefPicList0); ++i) expectInvalid(h264.slice.RefPicList0[i]);
    for (const auto& entry : h264.slice.RefPicList1) expectInvalid(entry);
    if (!idr) {
      EXPECT_EQ(h264.picture.ReferenceFrames[0].flags, static_cast<uint32_t>(VA_PICTURE_H264_SHORT_TERM_REFERENCE));
      EXPECT_EQ(h264.slice.RefPicList0[0].picture_id, 10u);
      EXPECT_EQ(h264.slice.RefPicList0[0].frame_idx, 4u);
      EXPECT_EQ(h264.slice.RefPicList0[0].flags, static_cast<uint32_t>(VA_PICTURE_H264_SHORT_TERM_REFERENCE));
    }

    const H265Parameters h265 = fillH265Parameters(h265Input(idr, idr ? 0 : 6, 5));
    EXPECT_EQ(h265.picture.decoded_curr_pic.picture_id, 21u);
    EXPECT_EQ(h265.picture.decoded_curr_pic.flags, 0u);
    EXPECT_EQ(h265.picture.coded_buf, 41u);
    for (size_t i = idr ? 0 : 1; i < std::size(h265.picture.reference_frames); ++i) {
      SCOPED_TRACE(i);
      expectInvalid(h265.picture.reference_frames[i]);
    }
    for (size_t i = idr ? 0 : 1; i < std::size(h265.slice.ref_pic_list0); ++i) expectInvalid(h265.slice.ref_pic_list0[i]);
    for (const auto& entry : h265.slice.ref_pic_list1) expectInvalid(entry);
    if (!idr) {
      EXPECT_EQ(h265.slice.ref_pic_list0[0].picture_id, 20u);
      EXPECT_EQ(h265.slice.ref_pic_list0[0].flags, static_cast<uint32_t>(VA_PICTURE_HEVC_RPS_ST_CURR_BEFORE));
    }
  }
}

// The sequence flags the drivers read but no packed header carries.
TEST(EncoderParameterFillTest, SequenceFlagsOfBothCodecs) {
  const H264Parameters h264 = fillH264Parameters(h264Input(true, 0));
  EXPECT_EQ(h264.sequence.seq_fields.bits.chroma_format_idc, 1u);
  EXPECT_EQ(h264.sequence.vui_fields.bits.timing_info_present_flag, 1u);
  EXPECT_EQ(h264.sequence.vui_fields.bits.fixed_frame_rate_flag, 1u);
  const H265Parameters h265 = fillH265Parameters(h265Input(true, 0, 0));
  EXPECT_EQ(h265.sequence.seq_fields.bits.chroma_format_idc, 1u);
  EXPECT_EQ(h265.sequence.seq_fields.bits.low_delay_seq, 1u);
  EXPECT_EQ(h265.sequence.vui_parameters_present_flag, 1u);
  EXPECT_EQ(h265.sequence.vui_fields.bits.vui_timing_info_present_flag, 1u);
  EXPECT_EQ(h265.sequence.intra_idr_period, 16384u);
  EXPECT_EQ(h265.picture.pic_fields.bits.reference_pic_flag, 1u);
  EXPECT_EQ(h265.slice.slice_fields.bits.last_slice_of_pic_flag, 1u);
}

// Each block size and depth the driver offers lands in its own field of the
// sequence and of the SPS; the CTB size they make (here 32 from 16x16 coding
// blocks) sets the slice's CTU count; SAO and AMP follow their own switch.
TEST(EncoderParameterFillTest, CodingBlocksLandInTheirOwnFields) {
  for (const bool sao : {false, true}) {
    SCOPED_TRACE(sao ? "SAO" : "AMP");
    H265FillInput input = h265Input(true, 0, 0);
    input.blocks.log2MinLumaCodingBlockSizeMinus3 = 1;
    input.blocks.log2DiffMaxMinLumaCodingBlockSize = 1;
    input.blocks.log2MinLumaTransformBlockSizeMinus2 = 0;
    input.blocks.log2DiffMaxMinLumaTransformBlockSize = 3;
    input.blocks.maxTransformHierarchyDepthInter = 3;
    input.blocks.maxTransformHierarchyDepthIntra = 1;
    input.blocks.saoEnabled = sao;
    input.blocks.ampEnabled = !sao;
    const H265Parameters filled = fillH265Parameters(input);
    EXPECT_EQ(filled.slice.num_ctu_in_slice, 60u * 34u);
    EXPECT_EQ(filled.slice.slice_fields.bits.slice_sao_luma_flag, sao ? 1u : 0u);
    EXPECT_EQ(filled.slice.slice_fields.bits.slice_sao_chroma_flag, sao ? 1u : 0u);
    H265PackedHeaders headers = writeH265PackedHeaders(filled, 1920, 1080);
    ParsedH265 parsed;
    ASSERT_NO_FATAL_FAILURE(parseH265(parsed, concat({&headers.vps, &headers.sps, &headers.pps, &headers.slice})));
    const H265Sps* sps = parsed.parser.findSps(0);
    ASSERT_NE(sps, nullptr);
    EXPECT_EQ(sps->log2_min_luma_coding_block_size_minus3, 1);
    EXPECT_EQ(sps->log2_diff_max_min_luma_coding_block_size, 1);
    EXPECT_EQ(sps->log2_min_luma_transform_block_size_minus2, 0);
    EXPECT_EQ(sps->log2_diff_max_min_luma_transform_block_size, 3);
    EXPECT_EQ(sps->max_transform_hierarchy_depth_inter, 3);
    EXPECT_EQ(sps->max_transform_hierarchy_depth_intra, 1);
    EXPECT_EQ(sps->sample_adaptive_offset_enabled_flag, sao);
    EXPECT_EQ(sps->amp_enabled_flag, !sao);
  }
}

// A driver that reports no block sizes gets 8x8 to 64x64 coding blocks,
// 4x4 to 32x32 transforms three levels deep, and neither SAO nor AMP.
TEST(EncoderParameterFillTest, BlocksOfADriverThatReportsNone) {
  const H265Parameters filled = fillH265Parameters(h265Input(true, 0, 0));
  const auto& seq = filled.sequence;
  EXPECT_EQ(seq.log2_min_luma_coding_block_size_minus3, 0u);
  EXPECT_EQ(seq.log2_diff_max_min_luma_coding_block_size, 3u);
  EXPECT_EQ(seq.log2_min_transform_block_size_minus2, 0u);
  EXPECT_EQ(seq.log2_diff_max_min_transform_block_size, 3u);
  EXPECT_EQ(seq.max_transform_hierarchy_depth_inter, 3u);
  EXPECT_EQ(seq.max_transform_hierarchy_depth_intra, 3u);
  EXPECT_EQ(seq.seq_fields.bits.sample_adaptive_offset_enabled_flag, 0u);
  EXPECT_EQ(seq.seq_fields.bits.amp_enabled_flag, 0u);
  EXPECT_EQ(filled.slice.slice_fields.bits.slice_sao_luma_flag, 0u);
  EXPECT_EQ(filled.slice.num_ctu_in_slice, 30u * 17u) << "64x64 CTBs";
  EXPECT_EQ(fillH264Parameters(H264FillInput{}).slice.idr_pic_id, 0u) << "the first IDR's id";
}

TEST(EncoderParameterFillTest, RecordsTheDriverIsGivenForAPFrame) {
  H264FillInput in;
  in.width = 1920;
  in.height = 1080;
  in.bitsPerSecond = 6000000;
  in.fps = 60;
  in.idr = false;
  in.frameIndex = 5;
  in.currentSurface = 11;
  in.referenceSurface = 12;
  in.referenceIndex = 4;
  const H264Parameters h264 = fillH264Parameters(in);
  EXPECT_EQ(h264.sequence.intra_period, 16384u);
  EXPECT_EQ(h264.sequence.intra_idr_period, 16384u);
  EXPECT_EQ(h264.sequence.ip_period, 1u);
  EXPECT_EQ(h264.sequence.bits_per_second, 6000000u);
  EXPECT_EQ(h264.picture.CurrPic.TopFieldOrderCnt, 10);
  EXPECT_EQ(h264.picture.CurrPic.BottomFieldOrderCnt, 10);
  EXPECT_EQ(h264.picture.ReferenceFrames[0].picture_id, 12u);
  EXPECT_EQ(h264.picture.ReferenceFrames[0].frame_idx, 4u);
  EXPECT_EQ(h264.picture.ReferenceFrames[0].TopFieldOrderCnt, 8);
  EXPECT_EQ(h264.picture.ReferenceFrames[0].BottomFieldOrderCnt, 8);
  EXPECT_EQ(h264.picture.pic_init_qp, 26);

  H265FillInput hevc;
  hevc.width = 1920;
  hevc.height = 1080;
  hevc.bitsPerSecond = 6000000;
  hevc.fps = 60;
  hevc.idr = false;
  hevc.pictureOrderCount = 5;
  hevc.referencePoc = 4;
  hevc.currentSurface = 13;
  hevc.referenceSurface = 12;
  const H265Parameters h265 = fillH265Parameters(hevc);
  EXPECT_EQ(h265.picture.decoded_curr_pic.picture_id, 13u);
  EXPECT_EQ(h265.picture.decoded_curr_pic.pic_order_cnt, 5);
  EXPECT_EQ(h265.picture.reference_frames[0].picture_id, 12u);
  EXPECT_EQ(h265.picture.reference_frames[0].pic_order_cnt, 4) << "the reference's own order count";
  EXPECT_EQ(h265.slice.ref_pic_list0[0].pic_order_cnt, 4);
  EXPECT_EQ(h265.sequence.vui_time_scale, 60u);
  EXPECT_EQ(h265.sequence.vui_num_units_in_tick, 1u);
  EXPECT_EQ(h265.sequence.bits_per_second, 6000000u);
  EXPECT_EQ(h265.sequence.intra_period, 16384u);
  EXPECT_EQ(h265.sequence.ip_period, 1u);
  EXPECT_EQ(h265.picture.collocated_ref_pic_index, 255);
  EXPECT_EQ(h265.picture.pic_init_qp, 26);
}

}  // namespace
}  // namespace orvo::streamer
