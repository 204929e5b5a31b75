// Compares what H264Parser reads from real x264 streams with ffmpeg's own
// header trace of the same streams, element by element.

#include <functional>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "decoder/video/h264_parser.h"
#include "decoder/video/testing/header_trace.h"

namespace orvo::streamer {
namespace {

using testing::TraceNal;

// Pairs an element name with a getter for it. The name doubles as the lookup key into the trace,
// and every value is widened to int64_t so that flags, unsigned and signed fields compare alike.
template <typename Record>
using FieldTable = std::vector<std::pair<const char*, std::function<int64_t(const Record&)>>>;

// Builds one table row from a member name. The same token becomes the string key and the member
// access, so this works only where the parser's member is spelled exactly like the traced element.
#define FIELD(name)                                        \
  {                                                        \
#name, [](const auto& r) -> int64_t { return r.name; } \
  }

// The gaps_in_frame_num row is written by hand because the trace key and the member name differ
// there, which FIELD cannot express.
const FieldTable<H264Sps>& spsFields() {
  static const FieldTable<H264Sps> table = {
      FIELD(profile_idc),
      FIELD(constraint_set0_flag),
      FIELD(constraint_set1_flag),
      FIELD(constraint_set2_flag),
      FIELD(constraint_set3_flag),
      FIELD(level_idc),
      FIELD(seq_parameter_set_id),
      FIELD(chroma_format_idc),
      FIELD(separate_colour_plane_flag),
      FIELD(bit_depth_luma_minus8),
      FIELD(bit_depth_chroma_minus8),
      FIELD(qpprime_y_zero_transform_bypass_flag),
      FIELD(seq_scaling_matrix_present_flag),
      FIELD(log2_max_frame_num_minus4),
      FIELD(pic_order_cnt_type),
      FIELD(log2_max_pic_order_cnt_lsb_minus4),
      FIELD(max_num_ref_frames),
      {"gaps_in_frame_num_allowed_flag",
       [](const H264Sps& s) -> int64_t { return s.gaps_in_frame_num_value_allowed_flag; }},
      FIELD(pic_width_in_mbs_minus1),
      FIELD(pic_height_in_map_units_minus1),
      FIELD(frame_mbs_only_flag),
      FIELD(direct_8x8_inference_flag),
      FIELD(frame_cropping_flag),
      FIELD(frame_crop_left_offset),
      FIELD(frame_crop_right_offset),
      FIELD(frame_crop_top_offset),
      FIELD(frame_crop_bottom_offset),
      FIELD(vui_parameters_present_flag),
      FIELD(video_signal_type_present_flag),
      FIELD(video_format),
      FIELD(video_full_range_flag),
      FIELD(colour_description_present_flag),
      FIELD(colour_primaries),
      FIELD(transfer_characteristics),
      FIELD(matrix_coefficients),
      FIELD(bitstream_restriction_flag),
      FIELD(max_num_reorder_frames),
      FIELD(max_dec_frame_buffering),
  };
  return table;
}

// Rows for elements that a given PPS does not code can stay in the table, since compareFields
// passes over names the trace lacks.
const FieldTable<H264Pps>& ppsFields() {
  static const FieldTable<H264Pps> table = {
      FIELD(pic_parameter_set_id),
      FIELD(seq_parameter_set_id),
      FIELD(entropy_coding_mode_flag),
      FIELD(bottom_field_pic_order_in_frame_present_flag),
      FIELD(num_slice_groups_minus1),
      FIELD(num_ref_idx_l0_default_active_minus1),
      FIELD(num_ref_idx_l1_default_active_minus1),
      FIELD(weighted_pred_flag),
      FIELD(weighted_bipred_idc),
      FIELD(pic_init_qp_minus26),
      FIELD(pic_init_qs_minus26),
      FIELD(chroma_qp_index_offset),
      FIELD(deblocking_filter_control_present_flag),
      FIELD(constrained_intra_pred_flag),
      FIELD(redundant_pic_cnt_present_flag),
      FIELD(transform_8x8_mode_flag),
      FIELD(pic_scaling_matrix_present_flag),
      FIELD(second_chroma_qp_index_offset),
  };
  return table;
}

// Holds only elements with a single value per header. Repeated ones, such as reordering commands,
// weights and marking operations, are checked in compareSliceExtras.
const FieldTable<H264SliceHeader>& sliceFields() {
  static const FieldTable<H264SliceHeader> table = {
      FIELD(first_mb_in_slice),
      FIELD(slice_type),
      FIELD(pic_parameter_set_id),
      FIELD(frame_num),
      FIELD(idr_pic_id),
      FIELD(pic_order_cnt_lsb),
      FIELD(delta_pic_order_cnt_bottom),
      FIELD(direct_spatial_mv_pred_flag),
      FIELD(num_ref_idx_active_override_flag),
      FIELD(num_ref_idx_l0_active_minus1),
      FIELD(num_ref_idx_l1_active_minus1),
      FIELD(ref_pic_list_modification_flag_l0),
      FIELD(ref_pic_list_modification_flag_l1),
      FIELD(luma_log2_weight_denom),
      FIELD(chroma_log2_weight_denom),
      FIELD(no_output_of_prior_pics_flag),
      FIELD(long_term_reference_flag),
      FIELD(adaptive_ref_pic_marking_mode_flag),
      FIELD(cabac_init_idc),
      FIELD(slice_qp_delta),
      FIELD(disable_deblocking_filter_idc),
      FIELD(slice_alpha_c0_offset_div2),
      FIELD(slice_beta_offset_div2),
  };
  return table;
}

// Looks up each row's name in the trace and compares only those found. A misspelled name is
// therefore passed over silently, which is why the count is returned: callers can require a
// minimum.
template <typename Record>
int compareFields(const FieldTable<Record>& table, const Record& record, const TraceNal& trace,
                  const std::string& where) {
  int compared = 0;
  for (const auto& [name, get] : table) {
    if (auto expected = trace.get(name)) {
      EXPECT_EQ(get(record), *expected) << where << " " << name;
      ++compared;
    }
  }
  return compared;
}

// Covers what a name-to-value table cannot: the header's length in bits and the elements that
// repeat.
void compareSliceExtras(const H264SliceHeader& header, const TraceNal& trace, const std::string& where) {
  EXPECT_EQ(int64_t(header.header_bit_size), trace.sliceHeaderEndBit()) << where;
  // Modification operations of both lists, in coded order.
  std::vector<int64_t> idcs;
  for (const auto* list : {header.ref_pic_list_modifications_l0, header.ref_pic_list_modifications_l1}) {
    // The loop variable is only a pointer, so its address tells which list it is and which flag
    // applies.
    const bool present = list == header.ref_pic_list_modifications_l0 ? header.ref_pic_list_modification_flag_l0
                                                                      : header.ref_pic_list_modification_flag_l1;
    // The closing 3 is coded in the stream and so belongs in the sequence. With one command of
    // type 0 for list 0 and no flag for list 1, idcs becomes {0, 3}.
    for (int i = 0; present && i < H264SliceHeader::kRefListModSize; ++i) {
      idcs.push_back(list[i].modification_of_pic_nums_idc);
      if (list[i].modification_of_pic_nums_idc == 3) break;
    }
  }
  // Comparing whole vectors also catches a missing, extra or reordered command.
  EXPECT_EQ(idcs, trace.all("modification_of_pic_nums_idc")) << where;
  for (int i = 0; i < 32; ++i) {
    // Only entries with a traced weight are compared. The syntax codes a luma weight and its
    // offset under one flag, so the offset is present whenever the weight is.
    if (auto w = trace.get(fmt::format("luma_weight_l0[{}]", i))) {
      EXPECT_EQ(header.pred_weight_l0.luma_weight[i], *w) << where << " entry " << i;
      EXPECT_EQ(header.pred_weight_l0.luma_offset[i], *trace.get(fmt::format("luma_offset_l0[{}]", i)));
    }
  }
  std::vector<int64_t> mmcos;
  // The terminating 0 is kept, as it is coded too: a single operation 1 gives {1, 0}. With the
  // flag off the vector stays empty and the trace must list no operation.
  for (int i = 0; header.adaptive_ref_pic_marking_mode_flag && i < 32; ++i) {
    mmcos.push_back(header.ref_pic_marking[i].memory_management_control_operation);
    if (mmcos.back() == 0) break;
  }
  EXPECT_EQ(mmcos, trace.all("memory_management_control_operation")) << where;
}

// The parameter is the file name of a sample stream, used both to read the bytes and to get the
// trace.
class H264ConformanceTest : public ::testing::TestWithParam<const char*> {};

TEST_P(H264ConformanceTest, ParsedHeadersMatchFfmpegTrace) {
  if (!testing::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const std::vector<uint8_t> stream = testing::readSampleStream(GetParam());
  const std::vector<TraceNal> trace = testing::traceHeaders(GetParam());
  ASSERT_FALSE(stream.empty());
  ASSERT_FALSE(trace.empty());

  H264Parser parser;
  parser.setStream(stream.data(), int64_t(stream.size()));
  size_t index = 0;
  int slices = 0;
  H264NalUnit nalu;
  H264ParseResult result;
  // Stops on any result other than Ok. The check of result after the loop then tells a normal end
  // of stream from a parse error.
  while ((result = parser.advanceToNextNalUnit(&nalu)) == H264ParseResult::Ok) {
    // Guards the indexing below when the parser finds more NAL units than the trace has.
    ASSERT_LT(index, trace.size());
    const TraceNal& traced = trace[index];
    const std::string where = fmt::format("{} nal#{}", GetParam(), index);
    // A missing element becomes -1, which no valid header value equals, so it shows up as a
    // mismatch.
    EXPECT_EQ(nalu.nal_unit_type, traced.get("nal_unit_type").value_or(-1)) << where;
    EXPECT_EQ(nalu.nal_ref_idc, traced.get("nal_ref_idc").value_or(-1)) << where;
    int id = -1;
    switch (nalu.nal_unit_type) {
      case H264NalUnit::kSps:
        // Has to be an ASSERT, because the next line dereferences the set found under the id
        // written here.
        ASSERT_EQ(parser.parseSps(&id), H264ParseResult::Ok) << where;
        // The minimum makes the test fail if the names stop matching the trace and hardly anything
        // is compared.
        EXPECT_GT(compareFields(spsFields(), *parser.findSps(id), traced, where), 20);
        break;
      case H264NalUnit::kPps:
        ASSERT_EQ(parser.parsePps(&id), H264ParseResult::Ok) << where;
        EXPECT_GT(compareFields(ppsFields(), *parser.findPps(id), traced, where), 10);
        break;
      case H264NalUnit::kIdrSlice:
      case H264NalUnit::kNonIdrSlice: {
        H264SliceHeader header;
        ASSERT_EQ(parser.parseSliceHeader(nalu, &header), H264ParseResult::Ok) << where;
        compareFields(sliceFields(), header, traced, where);
        compareSliceExtras(header, traced, where);
        ++slices;
        break;
      }
      case H264NalUnit::kSei: {
        std::vector<H264SeiMessage> messages;
        // For SEI only successful parsing is checked; the messages are not compared with the
        // trace.
        EXPECT_EQ(parser.parseSei(&messages), H264ParseResult::Ok) << where;
        break;
      }
      default:
        break;
    }
    // Advances for every NAL unit type, including those the switch ignores, since parser and trace
    // are paired purely by position.
    ++index;
  }
  EXPECT_EQ(result, H264ParseResult::EndOfStream);
  // Fails if the parser ended early and left traced units unread.
  EXPECT_EQ(index, trace.size());
  // Keeps the test from passing on a stream where almost no slice header was compared.
  EXPECT_GT(slices, 5);
}

INSTANTIATE_TEST_SUITE_P(X264Streams, H264ConformanceTest,
                         ::testing::Values("h264_baseline.h264", "h264_main_bframes.h264", "h264_high_bframes_cqm.h264",
                                           "h264_high444.h264", "h264_high10.h264", "h264_open_gop.h264"),
                         [](const auto& info) {
                           std::string name = info.param;
                           // Test names may hold only letters, digits and underscores, so the
                           // extension is cut: h264_baseline.h264 becomes h264_baseline.
                           return name.substr(0, name.find('.'));
                         });

}  // namespace
}  // namespace orvo::streamer
