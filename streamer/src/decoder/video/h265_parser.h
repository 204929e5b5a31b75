#pragma once

// H.265 Annex B parser: H265NaluParser cuts an access unit into NAL units
// and reads their headers; H265Parser adds the VPS/SPS/PPS tables and the
// slice segment header and SEI parses.
//
// Threading: owned by one decoding session and used by one thread at a time.
// "Error in stream" texts go to the Bitstream engine logger, refusals and
// table misses to the General logger.

#include <map>
#include <memory>
#include <vector>

#include "decoder/video/h265_syntax.h"
#include "decoder/video/nal_bit_reader.h"

namespace orvo::streamer {

class H265NaluParser {
 public:
  H265NaluParser() = default;
  virtual ~H265NaluParser() = default;
  H265NaluParser(const H265NaluParser&) = delete;
  H265NaluParser& operator=(const H265NaluParser&) = delete;

  void setStream(const uint8_t* data, int64_t size);
  H265ParseResult nextNalUnit(H265NalUnit* nalu);

  // A position of the reader, for bitsConsumedSince().
  struct Mark {
    int64_t bytesLeft = 0;
    int64_t emulationPreventionBytes = 0;
    int bitsLeft = 0;
  };
  Mark mark() const;
  int64_t bitsConsumedSince(const Mark& mark) const;

  // Readers; each logs its failure and returns false.
  bool readBits(int n, int* out);
  bool readBits(int n, uint32_t* out);
  bool readFlag(bool* out);
  bool readUe(int* out);
  bool readSe(int* out);
  bool skipBits(int64_t n);
  bool byteAlign();

  const NalBitReader& reader() const { return reader_; }

 protected:
  NalBitReader reader_;

 private:
  const uint8_t* streamCursor_ = nullptr;
  int64_t streamBytesLeft_ = 0;
};

class H265Parser : public H265NaluParser {
 public:
  H265Parser();
  ~H265Parser() override;

  H265ParseResult parseVps(int* id);
  H265ParseResult parseSps(int* id);
  H265ParseResult parsePps(int* id);
  // previous: the last slice segment header of the same picture, or null.
  H265ParseResult parseSliceHeader(const H265NalUnit& nalu, H265SliceHeader* header, const H265SliceHeader* previous);
  H265ParseResult parseSei(std::vector<H265SeiMessage>* messages);

  // Null (after a General error log) when the id is not in the table.
  const H265Sps* findSps(int id) const;
  const H265Pps* findPps(int id) const;
  const H265Vps* findVps(int id) const;

 private:
  H265ParseResult parseProfileTierLevel(bool profilePresent, int maxNumSubLayersMinus1, H265ProfileTierLevel* ptl);
  H265ParseResult parseHrdParameters(bool commonInfPresent, int maxNumSubLayersMinus1);
  H265ParseResult parseScalingListData(H265ScalingLists* lists);
  H265ParseResult parseStRefPicSet(int stRpsIdx, const H265Sps& sps, H265ShortTermRps* rps, bool inSliceHeader);
  H265ParseResult parseVui(H265Sps* sps);
  H265ParseResult parseVpsExtension(H265Vps* vps);
  H265ParseResult parsePredWeightTable(const H265Sps& sps, const H265Pps& pps, H265SliceHeader* header);
  // Parts of parseSliceHeader, in coded order.
  H265ParseResult parseSlicePictureOrder(const H265Sps& sps, int maxDpb, H265SliceHeader* header);
  H265ParseResult parseSliceInterPrediction(const H265Sps& sps, const H265Pps& pps, H265SliceHeader* header);
  H265ParseResult parseSliceQpAndFilters(const H265Pps& pps, H265SliceHeader* header);
  H265ParseResult skipEntryPointsAndExtension(const H265Sps& sps, const H265Pps& pps);

  std::map<int, std::unique_ptr<H265Vps>> vpsById_;
  std::map<int, std::unique_ptr<H265Sps>> spsById_;
  std::map<int, std::unique_ptr<H265Pps>> ppsById_;
};

// Every list and DC value set to the H.265 defaults.
void fillDefaultScalingLists(H265ScalingLists* lists);

}  // namespace orvo::streamer
