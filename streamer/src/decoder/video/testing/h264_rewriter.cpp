/*
 * Re-encodes a stream NAL unit by NAL unit: H264Parser supplies the field values, BitCursor reads
 * the unescaped source bits and BitWriter emits the new ones. SPS and slice headers are rebuilt
 * field by field, while other units are copied behind a fresh start code. Slices need their
 * parameter sets parsed earlier in the stream. An empty result from a rewrite step means
 * unsupported input and makes the whole result empty.
 */
#include "decoder/video/testing/h264_rewriter.h"

#include "decoder/video/h264_parser.h"
#include "decoder/video/testing/bit_writer.h"

namespace orvo::streamer::testing {
namespace {

// The SPS announces this width and each slice header writes its order count with it, so both must
// use the same constant.
constexpr int kLog2MaxPicOrderCntLsb = 8;

// The RBSP of a NAL unit (header byte included), escape bytes removed.
std::vector<uint8_t> rbspOf(const H264NalUnit& nalu) {
  std::vector<uint8_t> out;
  int zeros = 0;
  for (int64_t i = 0; i < nalu.size; ++i) {
    const uint8_t byte = nalu.data[i];
    if (zeros >= 2 && byte == 3) {
      zeros = 0;
      continue;
    }
    out.push_back(byte);
    zeros = byte == 0 ? zeros + 1 : 0;
  }
  return out;
}

class BitCursor {
 public:
  explicit BitCursor(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  int bit() {
    const int value = (bytes_[position_ / 8] >> (7 - position_ % 8)) & 1;
    ++position_;
    return value;
  }
  uint64_t u(int bits) {
    uint64_t value = 0;
    for (int i = 0; i < bits; ++i) value = (value << 1) | uint64_t(bit());
    return value;
  }
  uint64_t ue() {
    int zeros = 0;
    while (bit() == 0) ++zeros;
    // For 00101 the loop eats two zeros and the 1, then u(2) reads 01: 4 - 1 + 1 = 4.
    return (uint64_t{1} << zeros) - 1 + u(zeros);
  }
  void skip(size_t bits) { position_ += bits; }
  // Copies every bit before the RBSP stop bit, then writes the trailing bits.
  void copyRestTo(BitWriter& out) {
    // Ends one past the last set bit, which is the stop bit. The copy leaves that bit out because
    // trailing() writes a new one, aligned to the output's own length. For a final byte 0x58 only
    // 0101 is copied.
    size_t stop = bytes_.size() * 8;
    while (stop > position_ && ((bytes_[(stop - 1) / 8] >> (7 - (stop - 1) % 8)) & 1) == 0) --stop;
    while (position_ + 1 < stop) out.u(1, uint64_t(bit()));
    out.trailing();
  }

 private:
  // Held by reference, so the vector must outlive the cursor.
  const std::vector<uint8_t>& bytes_;
  size_t position_ = 0;
};

std::vector<uint8_t> rewriteSps(const std::vector<uint8_t>& rbsp, const MemoryResetRewrite& rewrite) {
  BitCursor in(rbsp);
  BitWriter out;
  out.u(8, in.u(8));  // NAL header
  const uint64_t profile = in.u(8);
  // Profile 66 has no chroma format or scaling fields after the SPS id, so the fixed field
  // sequence below fits.
  if (profile != 66) return {};
  // Copies the constraint flags, level, SPS id and log2_max_frame_num_minus4. The chain relies on
  // C++17 order, where the object of a call is evaluated before its arguments; otherwise the reads
  // from in could swap.
  out.u(8, profile).u(8, in.u(8)).u(8, in.u(8)).ue(in.ue()).ue(in.ue());
  // Type 2 has no fields of its own to skip, whereas type 0 must be followed by the width of its
  // order count, here as 8 - 4 = 4.
  if (in.ue() != 2) return {};
  out.ue(rewrite.orderCountType0 ? 0 : 2);
  if (rewrite.orderCountType0) out.ue(kLog2MaxPicOrderCntLsb - 4);
  out.ue(in.ue());  // max_num_ref_frames
  // The source's gaps flag is read only to step over it.
  in.u(1);
  out.flag(rewrite.gapsAllowed);
  in.copyRestTo(out);
  return out.annexB();
}

struct PictureNumbers {
  int frameNum = 0;
  int orderCount = 0;
  bool reset = false;
};

std::vector<uint8_t> rewriteSlice(const std::vector<uint8_t>& rbsp, const H264SliceHeader& header, const H264Sps& sps,
                                  const H264Pps& pps, const MemoryResetRewrite& rewrite,
                                  const PictureNumbers& numbers) {
  // These cases need syntax not written below, such as second reference lists, or lack the marking
  // syntax that is written. CABAC is refused because its slice data starts byte-aligned, and a
  // header of another length would shift it.
  if (header.isBSlice() || pps.entropy_coding_mode_flag || header.nal_ref_idc == 0 ||
      header.adaptive_ref_pic_marking_mode_flag) {
    return {};
  }
  BitWriter out;
  out.u(8, rbsp[0]).ue(header.first_mb_in_slice).ue(header.slice_type);
  out.ue(header.pic_parameter_set_id).u(sps.log2_max_frame_num_minus4 + 4, numbers.frameNum);
  if (header.idr_pic_flag) out.ue(header.idr_pic_id);
  if (rewrite.orderCountType0) {
    // Only the low 8 bits are stored: an order count of 260 is written as 4.
    out.u(kLog2MaxPicOrderCntLsb, numbers.orderCount % (1 << kLog2MaxPicOrderCntLsb));
  }
  if (header.isPSlice()) {
    out.flag(header.num_ref_idx_active_override_flag);
    if (header.num_ref_idx_active_override_flag) out.ue(header.num_ref_idx_l0_active_minus1);
    out.flag(header.ref_pic_list_modification_flag_l0);
    // The flag does not change in the loop; the closing entry with idc 3, which has no operand,
    // ends it.
    for (int i = 0; header.ref_pic_list_modification_flag_l0; ++i) {
      const H264RefPicListModification& mod = header.ref_pic_list_modifications_l0[i];
      out.ue(mod.modification_of_pic_nums_idc);
      if (mod.modification_of_pic_nums_idc == 3) break;
      out.ue(mod.abs_diff_pic_num_minus1);
    }
  }
  if (header.idr_pic_flag) {
    out.flag(header.no_output_of_prior_pics_flag).flag(header.long_term_reference_flag);
  } else {
    out.flag(numbers.reset);
    // Operation 5 clears the reference memory, and 0 ends the list of operations.
    if (numbers.reset) out.ue(5).ue(0);
  }
  out.se(header.slice_qp_delta);
  if (pps.deblocking_filter_control_present_flag) {
    out.ue(header.disable_deblocking_filter_idc);
    if (header.disable_deblocking_filter_idc != 1) {
      out.se(header.slice_alpha_c0_offset_div2).se(header.slice_beta_offset_div2);
    }
  }
  BitCursor in(rbsp);
  // The skip counts from the NAL header byte in unescaped bits, so header_bit_size has to be
  // measured the same way.
  in.skip(header.header_bit_size);
  in.copyRestTo(out);
  return out.annexB();
}

}  // namespace

std::vector<uint8_t> rewriteWithMemoryReset(const std::vector<uint8_t>& stream, const MemoryResetRewrite& rewrite) {
  H264Parser parser;
  parser.setStream(stream.data(), int64_t(stream.size()));
  std::vector<uint8_t> out;
  H264NalUnit nalu;
  int picture = -1;
  int frameNumShift = 0;
  while (parser.advanceToNextNalUnit(&nalu) == H264ParseResult::Ok) {
    const std::vector<uint8_t> rbsp = rbspOf(nalu);
    std::vector<uint8_t> rewritten;
    int id = 0;
    switch (nalu.nal_unit_type) {
      case H264NalUnit::kSps:
        // Parsed although rewriteSps works on the raw bits: later slices are read with the
        // source's SPS values, not the rewritten ones.
        if (parser.parseSps(&id) != H264ParseResult::Ok) return {};
        rewritten = rewriteSps(rbsp, rewrite);
        break;
      case H264NalUnit::kPps:
        if (parser.parsePps(&id) != H264ParseResult::Ok) return {};
        // An empty writer yields just the start code. The unit is then appended as stored, with
        // its escape bytes, so it must not be escaped again.
        rewritten = BitWriter().annexB();
        rewritten.insert(rewritten.end(), nalu.data, nalu.data + nalu.size);
        break;
      case H264NalUnit::kIdrSlice:
      case H264NalUnit::kNonIdrSlice: {
        H264SliceHeader header;
        if (parser.parseSliceHeader(nalu, &header) != H264ParseResult::Ok) return {};
        const H264Pps* pps = parser.findPps(header.pic_parameter_set_id);
        const H264Sps* sps = pps ? parser.findSps(pps->seq_parameter_set_id) : nullptr;
        if (sps == nullptr) return {};
        // Only a slice starting at macroblock 0 advances the index, which therefore counts
        // pictures, not slices.
        if (header.first_mb_in_slice == 0) ++picture;
        if (header.idr_pic_flag) frameNumShift = 0;
        // The modulus keeps shifted numbers in range. With 16 and a reset at source frame_num 5,
        // source 6 becomes 1, and after the source wraps, 2 becomes (2 - 5 + 16) % 16 = 13.
        const int maxFrameNum = 1 << (sps->log2_max_frame_num_minus4 + 4);
        PictureNumbers numbers;
        numbers.reset = picture == rewrite.resetPicture;
        // After the reset picture, frame_num counts on from its inferred 0.
        numbers.frameNum = (header.frame_num - frameNumShift + maxFrameNum) % maxFrameNum;
        numbers.orderCount = 2 * numbers.frameNum;
        if (numbers.reset && header.first_mb_in_slice == 0) frameNumShift = header.frame_num;
        rewritten = rewriteSlice(rbsp, header, *sps, *pps, rewrite, numbers);
        break;
      }
      default:
        rewritten = BitWriter().annexB();
        rewritten.insert(rewritten.end(), nalu.data, nalu.data + nalu.size);
        break;
    }
    // Copied units hold at least a start code, so only a refused rewrite is empty here.
    if (rewritten.empty()) return {};
    out.insert(out.end(), rewritten.begin(), rewritten.end());
  }
  return out;
}

}  // namespace orvo::streamer::testing
