// Compares what H265Parser reads from real x265 streams with ffmpeg's own
// header trace of the same streams, element by element.

#include <functional>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "decoder/video/h265_parser.h"
#include "decoder/video/testing/header_trace.h"

namespace orvo::streamer {
namespace {

using testing::TraceNal;

// Pairs an element name with a getter. Getters widen to int64_t, so flags and integers of
// different widths share one comparison.
template <typename Record>
using FieldTable = std::vector<std::pair<const char*, std::function<int64_t(const Record&)>>>;

// Turns the member expression into both the lookup text and the getter. It may be a path or an
// array element, and the text then keeps the subscript, as in "vps_max_num_reorder_pics[0]".
#define FIELD(name)                                        \
  {                                                        \
#name, [](const auto& r) -> int64_t { return r.name; } \
  }
// The getter goes through profile_tier_level, but the text stays the bare element name, which is
// what is looked up in the trace.
#define PTL(name)                                                             \
  {                                                                           \
#name, [](const auto& r) -> int64_t { return r.profile_tier_level.name; } \
  }

// A function-local static, built on the first call and shared by later ones. Of the per-sub-layer
// arrays, entry 0 is compared.
const FieldTable<H265Vps>& vpsFields() {
  static const FieldTable<H265Vps> table = {
      FIELD(vps_video_parameter_set_id),
      FIELD(vps_base_layer_internal_flag),
      FIELD(vps_base_layer_available_flag),
      FIELD(vps_max_layers_minus1),
      FIELD(vps_max_sub_layers_minus1),
      FIELD(vps_temporal_id_nesting_flag),
      FIELD(vps_max_dec_pic_buffering_minus1[0]),
      FIELD(vps_max_num_reorder_pics[0]),
      FIELD(vps_max_latency_increase_plus1[0]),
      FIELD(vps_max_layer_id),
      FIELD(vps_num_layer_sets_minus1),
      PTL(general_profile_idc),
      PTL(general_level_idc),
  };
  return table;
}

// The conformance window offsets and the vui entries are conditional syntax. When the stream omits
// them the trace has no such element, and compareFields passes over them.
const FieldTable<H265Sps>& spsFields() {
  static const FieldTable<H265Sps> table = {
      FIELD(sps_video_parameter_set_id),
      FIELD(sps_max_sub_layers_minus1),
      FIELD(sps_temporal_id_nesting_flag),
      PTL(general_profile_idc),
      PTL(general_level_idc),
      PTL(general_progressive_source_flag),
      PTL(general_interlaced_source_flag),
      PTL(general_non_packed_constraint_flag),
      PTL(general_frame_only_constraint_flag),
      PTL(general_one_picture_only_constraint_flag),
      FIELD(sps_seq_parameter_set_id),
      FIELD(chroma_format_idc),
      FIELD(pic_width_in_luma_samples),
      FIELD(pic_height_in_luma_samples),
      FIELD(conf_win_left_offset),
      FIELD(conf_win_right_offset),
      FIELD(conf_win_top_offset),
      FIELD(conf_win_bottom_offset),
      FIELD(bit_depth_luma_minus8),
      FIELD(bit_depth_chroma_minus8),
      FIELD(log2_max_pic_order_cnt_lsb_minus4),
      FIELD(sps_max_dec_pic_buffering_minus1[0]),
      FIELD(sps_max_num_reorder_pics[0]),
      FIELD(sps_max_latency_increase_plus1[0]),
      FIELD(log2_min_luma_coding_block_size_minus3),
      FIELD(log2_diff_max_min_luma_coding_block_size),
      FIELD(log2_min_luma_transform_block_size_minus2),
      FIELD(log2_diff_max_min_luma_transform_block_size),
      FIELD(max_transform_hierarchy_depth_inter),
      FIELD(max_transform_hierarchy_depth_intra),
      FIELD(scaling_list_enabled_flag),
      FIELD(amp_enabled_flag),
      FIELD(sample_adaptive_offset_enabled_flag),
      FIELD(pcm_enabled_flag),
      FIELD(num_short_term_ref_pic_sets),
      FIELD(long_term_ref_pics_present_flag),
      FIELD(sps_temporal_mvp_enabled_flag),
      FIELD(strong_intra_smoothing_enabled_flag),
      FIELD(vui.video_full_range_flag),
      FIELD(vui.colour_description_present_flag),
      FIELD(vui.bitstream_restriction_flag),
      FIELD(sps_extension_present_flag),
  };
  return table;
}

// diff_cu_qp_delta_depth is coded only when cu_qp_delta_enabled_flag is set, so the number of
// compared entries varies between streams.
const FieldTable<H265Pps>& ppsFields() {
  static const FieldTable<H265Pps> table = {
      FIELD(pps_pic_parameter_set_id),
      FIELD(pps_seq_parameter_set_id),
      FIELD(dependent_slice_segments_enabled_flag),
      FIELD(output_flag_present_flag),
      FIELD(num_extra_slice_header_bits),
      FIELD(sign_data_hiding_enabled_flag),
      FIELD(cabac_init_present_flag),
      FIELD(num_ref_idx_l0_default_active_minus1),
      FIELD(num_ref_idx_l1_default_active_minus1),
      FIELD(init_qp_minus26),
      FIELD(constrained_intra_pred_flag),
      FIELD(transform_skip_enabled_flag),
      FIELD(cu_qp_delta_enabled_flag),
      FIELD(diff_cu_qp_delta_depth),
      FIELD(pps_cb_qp_offset),
      FIELD(pps_cr_qp_offset),
      FIELD(pps_slice_chroma_qp_offsets_present_flag),
      FIELD(weighted_pred_flag),
      FIELD(weighted_bipred_flag),
      FIELD(transquant_bypass_enabled_flag),
      FIELD(tiles_enabled_flag),
      FIELD(entropy_coding_sync_enabled_flag),
      FIELD(pps_loop_filter_across_slices_enabled_flag),
      FIELD(deblocking_filter_control_present_flag),
      FIELD(pps_scaling_list_data_present_flag),
      FIELD(lists_modification_present_flag),
      FIELD(log2_parallel_merge_level_minus2),
      FIELD(slice_segment_header_extension_present_flag),
      FIELD(pps_extension_present_flag),
  };
  return table;
}

// Most of these elements depend on slice type or on parameter set flags. An IDR slice, for
// example, has no slice_pic_order_cnt_lsb.
const FieldTable<H265SliceHeader>& sliceFields() {
  static const FieldTable<H265SliceHeader> table = {
      FIELD(first_slice_segment_in_pic_flag),
      FIELD(no_output_of_prior_pics_flag),
      FIELD(slice_pic_parameter_set_id),
      FIELD(slice_type),
      FIELD(slice_pic_order_cnt_lsb),
      FIELD(short_term_ref_pic_set_sps_flag),
      FIELD(short_term_ref_pic_set_idx),
      FIELD(slice_temporal_mvp_enabled_flag),
      FIELD(slice_sao_luma_flag),
      FIELD(slice_sao_chroma_flag),
      FIELD(num_ref_idx_active_override_flag),
      FIELD(num_ref_idx_l0_active_minus1),
      FIELD(num_ref_idx_l1_active_minus1),
      FIELD(mvd_l1_zero_flag),
      FIELD(cabac_init_flag),
      FIELD(collocated_from_l0_flag),
      FIELD(collocated_ref_idx),
      FIELD(five_minus_max_num_merge_cand),
      FIELD(slice_qp_delta),
      FIELD(slice_cb_qp_offset),
      FIELD(slice_cr_qp_offset),
      FIELD(slice_loop_filter_across_slices_enabled_flag),
      FIELD(pred_weight_table.luma_log2_weight_denom),
      FIELD(pred_weight_table.delta_chroma_log2_weight_denom),
  };
  return table;
}

// Returns how many entries were found in the trace. A misspelt or untraced name is skipped without
// a failure, so callers that need coverage must check this count.
template <typename Record>
int compareFields(const FieldTable<Record>& table, const Record& record, const TraceNal& trace,
                  const std::string& where) {
  int compared = 0;
  for (const auto& [name, get] : table) {
    // A name with a path ("vui.x", "pred_weight_table.x") is traced by its last part.
    std::string traced = name;
    // For "vui.video_full_range_flag" the dot is at 3 and the cut starts at 4; without a dot it
    // starts at 0 and keeps the whole name.
    traced = traced.substr(traced.find('.') == std::string::npos ? 0 : traced.find('.') + 1);
    if (auto expected = trace.get(traced)) {
      // EXPECT rather than ASSERT, so one run reports the mismatches of the whole table.
      EXPECT_EQ(get(record), *expected) << where << " " << name;
      ++compared;
    }
  }
  return compared;
}

// Derives the slice header length from the first alignment bit. Adding 1 turns its position into a
// bit count, and adding 7 rounds up to whole bytes: positions 40 to 47 give 6, position 48 gives
// 7. Returns -1 when the trace has no such bit.
int64_t traceHeaderBytes(const TraceNal& trace) {
  for (const auto& field : trace.fields) {
    if (field.name == "alignment_bit_equal_to_one") return (field.bitPosition + 1 + 7) / 8;
  }
  return -1;
}

// The parameter is a sample name, given to both the stream reader and the tracer so that the two
// sides describe the same data.
class H265ConformanceTest : public ::testing::TestWithParam<const char*> {};

// Walks the parser and the trace in step, one NAL unit per trace entry. Parameter sets are parsed
// as they appear, because later PPS and slice parses look them up.
TEST_P(H265ConformanceTest, ParsedHeadersMatchFfmpegTrace) {
  if (!testing::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const std::vector<uint8_t> stream = testing::readSampleStream(GetParam());
  const std::vector<TraceNal> trace = testing::traceHeaders(GetParam());
  ASSERT_FALSE(stream.empty());
  ASSERT_FALSE(trace.empty());

  H265Parser parser;
  // The parser is handed a pointer into stream, which stays alive and unmodified until the test
  // ends.
  parser.setStream(stream.data(), int64_t(stream.size()));
  size_t index = 0;
  int slices = 0;
  auto previous = std::make_unique<H265SliceHeader>();
  // Until a slice has been parsed, nullptr is passed instead of the blank header.
  bool havePrevious = false;
  H265NalUnit nalu;
  H265ParseResult result;
  while ((result = parser.nextNalUnit(&nalu)) == H265ParseResult::Ok) {
    // Must stop the test: the next line indexes the trace.
    ASSERT_LT(index, trace.size());
    const TraceNal& traced = trace[index];
    const std::string where = fmt::format("{} nal#{}", GetParam(), index);
    // A missing trace element becomes -1, which no NAL unit type equals, so it shows up as a
    // failure.
    EXPECT_EQ(nalu.nalUnitType, traced.get("nal_unit_type").value_or(-1)) << where;
    EXPECT_EQ(nalu.nuhTemporalIdPlus1, traced.get("nuh_temporal_id_plus1").value_or(-1)) << where;
    int id = -1;
    switch (nalu.nalUnitType) {
      case H265NalUnit::VPS_NUT:
        // ASSERT, because the next line dereferences the set found under id, and id is valid only
        // after a successful parse.
        ASSERT_EQ(parser.parseVps(&id), H265ParseResult::Ok) << where;
        // At least 11 of the 13 table entries must have been compared, so a naming mismatch cannot
        // pass as success.
        EXPECT_GT(compareFields(vpsFields(), *parser.findVps(id), traced, where), 10);
        break;
      case H265NalUnit::SPS_NUT:
        ASSERT_EQ(parser.parseSps(&id), H265ParseResult::Ok) << where;
        EXPECT_GT(compareFields(spsFields(), *parser.findSps(id), traced, where), 30);
        break;
      case H265NalUnit::PPS_NUT:
        ASSERT_EQ(parser.parsePps(&id), H265ParseResult::Ok) << where;
        EXPECT_GT(compareFields(ppsFields(), *parser.findPps(id), traced, where), 20);
        break;
      case H265NalUnit::PREFIX_SEI_NUT:
      case H265NalUnit::SUFFIX_SEI_NUT: {
        std::vector<H265SeiMessage> messages;
        // Only the parse result is checked; the messages are dropped.
        EXPECT_EQ(parser.parseSei(&messages), H265ParseResult::Ok) << where;
        break;
      }
      default:
        // Types up to CRA_NUT are treated as slice segments. Other units, such as delimiters, have
        // just their two header fields compared.
        if (nalu.nalUnitType <= H265NalUnit::CRA_NUT) {
          auto header = std::make_unique<H265SliceHeader>();
          ASSERT_EQ(parser.parseSliceHeader(nalu, header.get(), havePrevious ? previous.get() : nullptr),
                    H265ParseResult::Ok)
              << where;
          compareFields(sliceFields(), *header, traced, where);
          // Also catches a misread element that the table does not list, since it would usually
          // shift the end of the header.
          EXPECT_EQ(header->headerBytes, traceHeaderBytes(traced)) << where;
          // Counts are coded only for a set written out in the slice header. A set predicted from
          // another one has no such elements in the trace, and one taken from the SPS is not in
          // the header at all.
          if (!header->short_term_ref_pic_set_sps_flag &&
              !traced.get("inter_ref_pic_set_prediction_flag").value_or(0)) {
            EXPECT_EQ(header->st_ref_pic_set.NumNegativePics, traced.get("num_negative_pics").value_or(0)) << where;
            EXPECT_EQ(header->st_ref_pic_set.NumPositivePics, traced.get("num_positive_pics").value_or(0)) << where;
          }
          // Keeps this header for the next slice without copying it; the older one is freed at the
          // end of the block.
          std::swap(previous, header);
          havePrevious = true;
          ++slices;
        }
        break;
    }
    ++index;
  }
  // The loop also ends on an error, so the reason for leaving it is checked here.
  EXPECT_EQ(result, H265ParseResult::EndOfStream);
  EXPECT_EQ(index, trace.size());
  // Guards against a sample that passes with hardly any slice parsed.
  EXPECT_GT(slices, 5);
}

INSTANTIATE_TEST_SUITE_P(X265Streams, H265ConformanceTest,
                         ::testing::Values("h265_main.h265", "h265_main_bframes.h265", "h265_main10.h265",
                                           "h265_open_gop.h265"),
                         [](const auto& info) {
                           // Test names may not contain a dot, so "h265_main.h265" becomes
                           // "h265_main".
                           std::string name = info.param;
                           return name.substr(0, name.find('.'));
                         });

}  // namespace
}  // namespace orvo::streamer
