#pragma once

// The H.264 decoded picture buffer: decoded reference picture marking and
// reference picture list construction over the stored pictures.
//
// The decoder appends finished pictures at the end (after marking), drops
// pictures that are neither referenced nor waiting for output, and keeps
// each picture's dpbIndex equal to its position. Lookups take the first
// match in buffer order. Used by one thread at a time.

#include <vector>

#include "decoder/video/h264_picture.h"

namespace orvo::streamer {

class H264Session;
using H264PictureList = std::vector<H264PictureRef>;

class H264Dpb {
 public:
  // Decoded reference picture marking of a finished reference picture,
  // before it is appended. False (the access unit fails) when the sliding
  // window finds nothing to drop or an operation names a missing picture
  // (unless missing references are skipped).
  bool markReferences(H264Picture& current, H264Session& session, const H264Sps& sps);
  bool applyMemoryManagementOps(H264Picture& current, H264Session& session);

  // Initial lists (not cut to the active sizes).
  void initRefPicListP(H264PictureList* list0) const;
  void initRefPicListsB(const H264Picture& current, H264PictureList* list0, H264PictureList* list1) const;
  // Initial lists plus modification for one slice; I and SI slices leave
  // both outputs empty.
  bool buildRefPicLists(const H264Picture& current, const H264SliceHeader& header, int maxPicNum,
                        H264PictureList* list0, H264PictureList* list1) const;
  bool modifyRefPicList(const H264SliceHeader& header, int maxPicNum, const H264Picture& current, int listIndex,
                        const H264PictureList& initial, H264PictureList* out) const;

  // A stream entered at a recovery point refers to pictures from before the
  // join. While set, a marking or list modification command that names a
  // missing picture is skipped and counted (as decoders do for lost
  // pictures) instead of failing the picture.
  void setSkipMissingReferences(bool skip) { skipMissingReferences_ = skip; }
  bool skipsMissingReferences() const { return skipMissingReferences_; }
  // Commands skipped since the previous call.
  int takeSkippedCommands();

  // Buffer upkeep for the decoder.
  void append(H264PictureRef picture);
  // Drops pictures that have been output and are not used for reference.
  void removeUnused();
  void clear();
  // PicNum/FrameNumWrap/LongTermPicNum of the stored references for the
  // current picture's frame_num.
  void updatePicNums(int currentFrameNum, int maxFrameNum);
  size_t size() const { return pictures_.size(); }
  const H264PictureList& pictures() const { return pictures_; }

 private:
  H264Picture* findShortTermByPicNum(int64_t picNum) const;
  H264Picture* findLongTermByLongTermPicNum(int longTermPicNum) const;
  void reindex();
  // True when the command may be skipped; logs the failure otherwise.
  bool skipMissingShortTerm(int64_t picNum) const;
  bool skipMissingLongTerm(int longTermPicNum) const;
  // After an operation 5 the picture counts as frame_num 0 with its order
  // counts taken relative to itself, for every picture that follows.
  static void restartNumberingAt(H264Picture& current);

  H264PictureList pictures_;
  bool skipMissingReferences_ = false;
  mutable int skippedCommands_ = 0;
};

}  // namespace orvo::streamer
