// Feeds random and mutated H.264 streams through the parser and the
// session's order-count, marking and list logic.

#include <cstddef>
#include <cstdint>

#include "decoder/video/h264_session.h"
#include "decoder/video/testing/fuzz_input.h"

using namespace orvo::streamer;

// Plays the role of the decoding session for one input: each unit goes to its parser, and slices
// also drive picture start, reference marking and list building. Parse results are mostly ignored,
// since a failed unit should not stop the ones after it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> stream =
      testing::fuzzStream(data, size, {"h264_baseline.h264", "h264_main_bframes.h264", "h264_high_bframes_cqm.h264"});
  // A new session per input keeps parameter sets and pictures of one run out of the next.
  H264Session session;
  session.parser.setStream(stream.data(), int64_t(stream.size()));
  H264NalUnit nalu;
  H264ParseResult result;
  int id = 0;
  while ((result = session.parser.advanceToNextNalUnit(&nalu)) != H264ParseResult::EndOfStream) {
    // Cannot loop forever, because the parser has already moved past the bad unit.
    if (result != H264ParseResult::Ok) continue;
    switch (nalu.nal_unit_type) {
      case H264NalUnit::kSps:
        session.parser.parseSps(&id);
        break;
      case H264NalUnit::kPps:
        session.parser.parsePps(&id);
        break;
      case H264NalUnit::kSei:
        session.phase = H264SessionPhase::kAfterReset;
        session.handleSei();
        break;
      case H264NalUnit::kIdrSlice:
      case H264NalUnit::kNonIdrSlice: {
        H264SliceHeader header;
        if (session.parser.parseSliceHeader(nalu, &header) != H264ParseResult::Ok) break;
        const H264Pps* pps = session.parser.findPps(header.pic_parameter_set_id);
        // A slice names its PPS and the PPS names its SPS; either lookup can return null.
        const H264Sps* sps = pps ? session.parser.findSps(pps->seq_parameter_set_id) : nullptr;
        if (sps == nullptr) break;
        outputFormatFromSps(*sps, std::nullopt);
        // Macroblock 0 starts a new picture. Other slices join the current one, unless there is
        // none.
        if (header.first_mb_in_slice == 0 || !session.currentPicture) {
          if (session.currentPicture) {
            H264Picture& done = *session.currentPicture;
            if (!done.isReference || session.dpb.markReferences(done, session, *sps)) {
              session.rememberPreviousPicture(done);
            }
            done.isOutputted = true;
            // Caps the picture buffer at 16 entries.
            if (session.dpb.size() < 16) session.dpb.append(session.currentPicture);
            session.dpb.removeUnused();
          }
          session.activeSpsId = pps->seq_parameter_set_id;
          // The parsed field is at most 12, so this ranges from 16 to 65536.
          session.MaxFrameNum = 1 << (sps->log2_max_frame_num_minus4 + 4);
          session.MaxPicNum = session.MaxFrameNum;
          session.currentPicture = H264PictureRef(new H264PlainPicture());
          if (!session.initPicture(header, session.currentPicture.get())) {
            // Dropping the picture makes the next slice start a new one, whatever its first
            // macroblock.
            session.currentPicture.reset();
            break;
          }
          session.dpb.updatePicNums(header.frame_num, session.MaxFrameNum);
        }
        H264PictureList& list0 = header.isBSlice() ? session.refPicList0B : session.refPicList0P;
        session.dpb.buildRefPicLists(*session.currentPicture, header, session.MaxPicNum, &list0, &session.refPicList1);
        break;
      }
      default:
        break;
    }
  }
  return 0;
}
