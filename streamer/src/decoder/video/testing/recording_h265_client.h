#pragma once

// Test helper standing in for the VA-API H.265 decoder behind an
// H265Session: hands out surfaces, records what the session asks of the
// hardware and what it outputs.

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "decoder/video/h265_session.h"

namespace orvo::streamer::testing {

class RecordingClient : public H265SessionClient {
 public:
  int configureFromSps(H265Session& session, const H265Sps& sps) override {
    endedAtConfigure.push_back(ended);
    if (configureStatus != 0) return configureStatus;
    session.dpbCapacity = capacity != 0 ? capacity : uint64_t(std::clamp(sps.MaxDpbSize, 1, 16));
    session.maxPicOrderCntLsb = sps.MaxPicOrderCntLsb;
    return 0;
  }
  H265PictureRef allocatePicture() override {
    if (surfacesLeft == 0) return {};
    --surfacesLeft;
    H265PictureRef picture(new H265Picture());
    picture->surfaceId = surfacesValid ? nextSurface++ : H265Picture::kInvalidSurface;
    return picture;
  }
  bool startPicture(H265Session& session, H265Picture& picture, const H265Sps&, const H265Pps&,
                    const H265SliceHeader& header) override {
    sliceTypes[&picture] = "BPI"[header.slice_type];
    largestDpb = std::max(largestDpb, session.dpb.size());
    for (const auto& ref : session.RefPicList0) {
      if (ref && ref->referenceMarking == 0) ++unmarkedListEntries;
    }
    ++started;
    return startOk;
  }
  bool submitSlice(H265Session&, H265Picture&, const H265Sps&, const H265Pps&, const H265SliceHeader&) override {
    ++slices;
    return submitOk;
  }
  int endPicture(H265Picture&) override {
    ++ended;
    return endStatus;
  }
  uint32_t contextId() const override { return 7; }
  std::string statusText(int) const override { return "operation failed"; }
  bool outputPicture(H265PictureRef picture) override {
    outputs.push_back({picture->picOrderCntVal, sliceTypes[picture.get()], picture->frameInfo.frameIndex});
    return outputOk;
  }
  void destroyDecodeContext() override { ++contextsDestroyed; }

  struct Output {
    int poc;
    char type;
    int frameIndex;
  };
  std::vector<Output> outputs;
  std::map<const H265Picture*, char> sliceTypes;
  uint32_t nextSurface = 1;
  int surfacesLeft = 1000;
  int started = 0;
  int slices = 0;
  int ended = 0;                       // pictures ended
  std::vector<int> endedAtConfigure;  // `ended` as each SPS configured the client
  int endStatus = 0;
  bool outputOk = true;
  int configureStatus = 0;
  uint64_t capacity = 0;  // pictures the DPB holds; 0: the SPS's MaxDpbSize
  bool surfacesValid = true;  // false: surfaces without a decode surface id
  bool startOk = true;
  bool submitOk = true;
  int contextsDestroyed = 0;
  int unmarkedListEntries = 0;
  size_t largestDpb = 0;  // pictures in the DPB as a picture starts, itself included
};

}  // namespace orvo::streamer::testing
