#pragma once

// H.264 Annex B parser: splits one encoded frame into NAL units and parses
// parameter sets, slice headers and SEI messages.
//
// Usage per frame: setStream(), then advanceToNextNalUnit() until
// EndOfStream; after each Ok the payload parser matching nal_unit_type may be
// called. Parameter sets persist across frames and reset().
//
// Threading: owned by one decoding session and used by one thread at a time.
// Stream errors are logged through the General engine logger.

#include <map>
#include <memory>
#include <vector>

#include "decoder/video/h264_syntax.h"
#include "decoder/video/nal_bit_reader.h"

namespace orvo::streamer {

class H264Parser {
 public:
  H264Parser();
  ~H264Parser();
  H264Parser(const H264Parser&) = delete;
  H264Parser& operator=(const H264Parser&) = delete;

  void setStream(const uint8_t* data, int64_t size);
  void reset();

  H264ParseResult advanceToNextNalUnit(H264NalUnit* nalu);

  H264ParseResult parseSps(int* id);
  H264ParseResult parsePps(int* id);
  H264ParseResult parseSliceHeader(const H264NalUnit& nalu, H264SliceHeader* header);
  H264ParseResult parseSei(std::vector<H264SeiMessage>* messages);

  // Null (after an error log) when the id is not in the table. A pointer is
  // valid only until the next parse of that kind of parameter set.
  const H264Sps* findSps(int id) const;
  const H264Pps* findPps(int id) const;

  H264ParseResult readUe(int* value, int* codeBits = nullptr);
  H264ParseResult readSe(int* value);

  // Start codes inside these ranges do not count. Empty by default.
  void setOpaqueRanges(std::vector<ByteRange> ranges) { opaqueRanges_ = std::move(ranges); }
  const NalBitReader& reader() const { return reader_; }

 private:
  // Logged readers: each logs the stream-error message that matches its
  // failure and returns false.
  bool readBitsOrLog(int n, int* out);
  bool readFlagOrLog(bool* out);
  bool readUeOrLog(int* out);
  bool readSeOrLog(int* out);
  bool checkRangeOrLog(int value, int lo, int hi);

  H264ParseResult parseScalingList(int size, uint8_t* list, bool* useDefault);
  H264ParseResult parseSpsScalingLists(H264Sps* sps);
  H264ParseResult parsePpsScalingLists(const H264Sps& sps, H264Pps* pps);
  H264ParseResult parseVui(H264Sps* sps);
  H264ParseResult parseHrdParameters(bool* present);
  H264ParseResult parseRefPicListModifications(H264SliceHeader* header);
  H264ParseResult parseRefPicListModification(int numRefIdxActiveMinus1, H264RefPicListModification* list);
  H264ParseResult parsePredWeightTable(const H264Sps& sps, H264SliceHeader* header);
  H264ParseResult parseWeightingFactors(int numRefIdxActiveMinus1, int chromaArrayType, int lumaDenom, int chromaDenom,
                                        H264WeightingFactors* factors);
  H264ParseResult parseDecRefPicMarking(H264SliceHeader* header);

  const uint8_t* stream_ = nullptr;
  int64_t bytesLeft_ = 0;
  NalBitReader reader_;
  std::map<int, std::unique_ptr<H264Sps>> spsById_;
  std::map<int, std::unique_ptr<H264Pps>> ppsById_;
  std::vector<ByteRange> opaqueRanges_;
  std::vector<ByteRange> currentNalRange_;
};

}  // namespace orvo::streamer
