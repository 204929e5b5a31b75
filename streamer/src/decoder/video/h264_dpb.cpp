/*
 * Stores decoded H.264 frames, marks which of them serve as references and builds the reference
 * lists of a slice. updatePicNums has to run for the current frame_num before lists are built or
 * pictures marked, because the lookups compare the numbers it stores. List building sorts an
 * initial list and then applies the slice's reordering commands, while marking applies the
 * picture's own commands or a sliding window. In both, a command naming an absent picture is an
 * error, or a counted skip when skipMissingReferences_ is set.
 */
#include "decoder/video/h264_dpb.h"

#include <algorithm>

#include "base/streamer_log_manager.h"
#include "decoder/video/h264_session.h"

namespace orvo::streamer {

namespace {

void logMissingShortTerm(int64_t picNum) {
  StreamerLogManager::logError(StreamerLogCategory::Bitstream, "Missing short ref pic num: {}", picNum);
}

void logMissingLongTerm(int longTermPicNum) {
  StreamerLogManager::logError(StreamerLogCategory::Bitstream, "Missing long term pic num: {}", longTermPicNum);
}

// difference_of_pic_nums_minus1 may be as large as 2^31 - 1, so picNumX is
// computed in 64 bits; a value outside int32 simply matches no picture.
int64_t shortTermPicNumX(const H264Picture& current, const H264MemMgmtOp& op) {
  // With PicNum 10 and a coded value of 2 the result is 10 - (2 + 1) = 7.
  return int64_t{current.PicNum} - (int64_t{op.difference_of_pic_nums_minus1} + 1);
}

// Both flags are needed: unmarking clears only isReference, so a dropped long-term picture still
// has isLongTerm set.
bool isShortTermRef(const H264Picture& p) { return p.isReference && !p.isLongTerm; }
bool isLongTermRef(const H264Picture& p) { return p.isReference && p.isLongTerm; }

}  // namespace

// The index is the size before the push, so dpbIndex equals the picture's position in pictures_.
void H264Dpb::append(H264PictureRef picture) {
  picture->dpbIndex = static_cast<int>(pictures_.size());
  pictures_.push_back(std::move(picture));
}

// A picture must be both unreferenced and output before it goes. Erasing shifts the later ones
// down, hence the reindexing.
void H264Dpb::removeUnused() {
  std::erase_if(pictures_, [](const H264PictureRef& p) { return !p->isReference && p->isOutputted; });
  reindex();
}

// Pictures held elsewhere keep their old dpbIndex, and the count of skipped commands is not reset.
void H264Dpb::clear() { pictures_.clear(); }

void H264Dpb::reindex() {
  for (size_t i = 0; i < pictures_.size(); ++i) pictures_[i]->dpbIndex = static_cast<int>(i);
}

// Touches stored pictures only; the current picture's PicNum must be set by the caller. Since a
// frame is the unit here, PicNum equals FrameNumWrap and LongTermPicNum equals LongTermFrameIdx.
void H264Dpb::updatePicNums(int currentFrameNum, int maxFrameNum) {
  for (const H264PictureRef& p : pictures_) {
    if (!p->isReference) continue;
    if (p->isLongTerm) {
      p->LongTermPicNum = p->LongTermFrameIdx;
    } else {
      // A frame_num above the current one dates from before the counter wrapped. With maxFrameNum
      // 16 and current 5, frame_num 14 becomes -2 and so sorts as older than 0.
      p->FrameNumWrap = p->frame_num > currentFrameNum ? p->frame_num - maxFrameNum : p->frame_num;
      p->PicNum = p->FrameNumWrap;
    }
  }
}

// Takes 64 bits so that an out-of-range number from a command is not truncated into a match. The
// result is a borrowed pointer, or null when nothing matches.
H264Picture* H264Dpb::findShortTermByPicNum(int64_t picNum) const {
  for (const H264PictureRef& p : pictures_) {
    if (isShortTermRef(*p) && p->PicNum == picNum) return p.get();
  }
  return nullptr;
}

H264Picture* H264Dpb::findLongTermByLongTermPicNum(int longTermPicNum) const {
  for (const H264PictureRef& p : pictures_) {
    if (isLongTermRef(*p) && p->LongTermPicNum == longTermPicNum) return p.get();
  }
  return nullptr;
}

// Reading resets the count, so each call reports only the skips since the previous one.
int H264Dpb::takeSkippedCommands() {
  const int skipped = skippedCommands_;
  skippedCommands_ = 0;
  return skipped;
}

// True tells the caller to pass over the command and go on; false means the miss was logged and
// the caller must fail.
bool H264Dpb::skipMissingShortTerm(int64_t picNum) const {
  if (skipMissingReferences_) {
    ++skippedCommands_;
    return true;
  }
  logMissingShortTerm(picNum);
  return false;
}

bool H264Dpb::skipMissingLongTerm(int longTermPicNum) const {
  if (skipMissingReferences_) {
    ++skippedCommands_;
    return true;
  }
  logMissingLongTerm(longTermPicNum);
  return false;
}

// Applied after operation 5, so later pictures see this one as if it had frame_num 0. Order counts
// keep only the distance between the fields: top 8 and bottom 9 become 0 and 1.
void H264Dpb::restartNumberingAt(H264Picture& current) {
  const int tempPicOrderCnt = std::min(current.TopFieldOrderCnt, current.BottomFieldOrderCnt);
  current.TopFieldOrderCnt -= tempPicOrderCnt;
  current.BottomFieldOrderCnt -= tempPicOrderCnt;
  current.PicOrderCnt = 0;
  current.frame_num = 0;
  current.PicNum = 0;
  current.FrameNumWrap = 0;
  current.FrameNumOffset = 0;
}

// Works on the stored pictures as the set before the current one. The IDR branch and operation 5
// clear isReference on all of them, so current must be appended only after this call to remain a
// reference.
bool H264Dpb::markReferences(H264Picture& current, H264Session& session, const H264Sps& sps) {
  if (current.isIdr) {
    for (const H264PictureRef& p : pictures_) p->isReference = false;
    if (current.long_term_reference_flag) {
      current.isLongTerm = true;
      current.LongTermFrameIdx = 0;
      session.MaxLongTermFrameIdx = 0;
    } else {
      current.isLongTerm = false;
      // -1 means that no long-term index is in use, the same value operation 4 gives for a coded
      // 0.
      session.MaxLongTermFrameIdx = -1;
    }
    return true;
  }
  if (current.adaptive_ref_pic_marking_mode_flag) {
    if (!applyMemoryManagementOps(current, session)) return false;
    // Waits until all operations have run, because operations 1 and 3 compute their target from
    // current.PicNum, which the restart sets to 0.
    if (current.hasMmco5) restartNumberingAt(current);
    return true;
  }
  // Sliding window: drop at most the one oldest short-term reference.
  const auto references =
      std::count_if(pictures_.begin(), pictures_.end(), [](const H264PictureRef& p) { return p->isReference; });
  // Makes room for the current picture: with a limit of 4 and 4 references one is dropped, leaving
  // 3. A limit of 0 is treated as 1.
  if (references < std::max(sps.max_num_ref_frames, 1)) return true;
  H264Picture* oldest = nullptr;
  for (const H264PictureRef& p : pictures_) {
    // Age is judged by FrameNumWrap, not frame_num, so that a picture from before the wrap counts
    // as older.
    if (isShortTermRef(*p) && (oldest == nullptr || p->FrameNumWrap < oldest->FrameNumWrap)) {
      oldest = p.get();
    }
  }
  // The window is full of long-term references, which it may not drop, so marking fails.
  if (oldest == nullptr) return false;
  oldest->isReference = false;
  return true;
}

// Runs the operations in coded order until a 0 or the end of the list. A failure returns at once
// and leaves the effects of earlier operations in place.
bool H264Dpb::applyMemoryManagementOps(H264Picture& current, H264Session& session) {
  for (const H264MemMgmtOp& op : current.mmcoOps) {
    switch (op.memory_management_control_operation) {
      case 0:
        return true;
      case 1: {
        const int64_t picNumX = shortTermPicNumX(current, op);
        H264Picture* picture = findShortTermByPicNum(picNumX);
        if (picture == nullptr) {
          if (!skipMissingShortTerm(picNumX)) return false;
          break;
        }
        picture->isReference = false;
        break;
      }
      case 2: {
        H264Picture* picture = findLongTermByLongTermPicNum(op.long_term_pic_num);
        if (picture == nullptr) {
          if (!skipMissingLongTerm(op.long_term_pic_num)) return false;
          break;
        }
        picture->isReference = false;
        break;
      }
      case 3: {
        const int64_t picNumX = shortTermPicNumX(current, op);
        H264Picture* picture = findShortTermByPicNum(picNumX);
        if (picture == nullptr) {
          if (!skipMissingShortTerm(picNumX)) return false;
          break;
        }
        // A long-term index belongs to one picture, so its previous holder is freed first. Doing
        // this after the assignment below would free the newly marked picture as well.
        for (const H264PictureRef& p : pictures_) {
          if (isLongTermRef(*p) && p->LongTermFrameIdx == op.long_term_frame_idx) {
            p->isReference = false;
          }
        }
        picture->isLongTerm = true;
        picture->LongTermFrameIdx = op.long_term_frame_idx;
        break;
      }
      case 4:
        // A coded 2 sets the maximum to 1 and frees indices 2 and up; a coded 0 gives -1 and frees
        // all long-term pictures.
        session.MaxLongTermFrameIdx = op.max_long_term_frame_idx_plus1 - 1;
        for (const H264PictureRef& p : pictures_) {
          if (isLongTermRef(*p) && p->LongTermFrameIdx > session.MaxLongTermFrameIdx) {
            p->isReference = false;
          }
        }
        break;
      case 5:
        for (const H264PictureRef& p : pictures_) p->isReference = false;
        session.MaxLongTermFrameIdx = -1;
        // Only recorded here; markReferences acts on it once the loop is done.
        current.hasMmco5 = true;
        break;
      case 6:
        // Frees the index before the current picture takes it, as in operation 3.
        for (const H264PictureRef& p : pictures_) {
          if (isLongTermRef(*p) && p->LongTermFrameIdx == op.long_term_frame_idx) {
            p->isReference = false;
          }
        }
        current.isReference = true;
        current.isLongTerm = true;
        current.LongTermFrameIdx = op.long_term_frame_idx;
        break;
      default:
        return false;
    }
  }
  return true;
}

// Short-term pictures come first, highest PicNum (most recent) in front, followed by long-term
// ones in rising LongTermPicNum. The second sort starts at longTermStart to leave the first group
// alone.
void H264Dpb::initRefPicListP(H264PictureList* list0) const {
  list0->clear();
  for (const H264PictureRef& p : pictures_) {
    if (isShortTermRef(*p)) list0->push_back(p);
  }
  std::sort(list0->begin(), list0->end(),
            [](const H264PictureRef& a, const H264PictureRef& b) { return a->PicNum > b->PicNum; });
  const auto longTermStart = list0->size();
  for (const H264PictureRef& p : pictures_) {
    if (isLongTermRef(*p)) list0->push_back(p);
  }
  std::sort(list0->begin() + static_cast<std::ptrdiff_t>(longTermStart), list0->end(),
            [](const H264PictureRef& a, const H264PictureRef& b) { return a->LongTermPicNum < b->LongTermPicNum; });
}

// Orders short-term pictures by output distance from the current one. With cur 4 and stored counts
// 0, 2, 6 and 8, list 0 is 2, 0, 6, 8 and list 1 is 6, 8, 2, 0; long-term pictures end both.
void H264Dpb::initRefPicListsB(const H264Picture& current, H264PictureList* list0, H264PictureList* list1) const {
  list0->clear();
  list1->clear();
  const int cur = current.PicOrderCnt;
  H264PictureList before;  // PicOrderCnt <= cur
  H264PictureList after;   // PicOrderCnt > cur
  H264PictureList longTerm;
  for (const H264PictureRef& p : pictures_) {
    if (isShortTermRef(*p)) {
      (p->PicOrderCnt <= cur ? before : after).push_back(p);
    } else if (isLongTermRef(*p)) {
      longTerm.push_back(p);
    }
  }
  const auto descending = [](const H264PictureRef& a, const H264PictureRef& b) {
    return a->PicOrderCnt > b->PicOrderCnt;
  };
  const auto ascending = [](const H264PictureRef& a, const H264PictureRef& b) {
    return a->PicOrderCnt < b->PicOrderCnt;
  };
  std::sort(longTerm.begin(), longTerm.end(),
            [](const H264PictureRef& a, const H264PictureRef& b) { return a->LongTermPicNum < b->LongTermPicNum; });

  std::sort(before.begin(), before.end(), descending);
  std::sort(after.begin(), after.end(), ascending);
  list0->insert(list0->end(), before.begin(), before.end());
  list0->insert(list0->end(), after.begin(), after.end());
  list0->insert(list0->end(), longTerm.begin(), longTerm.end());

  // List 1 splits at >= cur rather than > cur.
  H264PictureList from;   // PicOrderCnt >= cur
  H264PictureList below;  // PicOrderCnt < cur
  for (const H264PictureRef& p : pictures_) {
    if (isShortTermRef(*p)) (p->PicOrderCnt >= cur ? from : below).push_back(p);
  }
  std::sort(from.begin(), from.end(), ascending);
  std::sort(below.begin(), below.end(), descending);
  list1->insert(list1->end(), from.begin(), from.end());
  list1->insert(list1->end(), below.begin(), below.end());
  list1->insert(list1->end(), longTerm.begin(), longTerm.end());

  // When all references lie on one side of cur, both lists come out equal, for example 2, 0.
  // Swapping makes list 1 start with 0, so the two first entries differ. The test uses the full
  // lists, before they are cut to the active size.
  if (list1->size() > 1 && list0->size() == list1->size() &&
      std::equal(list0->begin(), list0->end(), list1->begin(),
                 [](const H264PictureRef& a, const H264PictureRef& b) { return a.get() == b.get(); })) {
    std::swap((*list1)[0], (*list1)[1]);
  }
}

// Both lists are cleared first, so a P slice leaves list1 empty and an intra slice leaves both
// empty. After a false return their contents may be incomplete.
bool H264Dpb::buildRefPicLists(const H264Picture& current, const H264SliceHeader& header, int maxPicNum,
                               H264PictureList* list0, H264PictureList* list1) const {
  list0->clear();
  list1->clear();
  H264PictureList initial0;
  H264PictureList initial1;
  // Slice types 5 to 9 repeat 0 to 4, so the remainder gives the kind: 7 % 5 is 2.
  switch (header.slice_type % 5) {
    case H264SliceHeader::kPSlice:
    case H264SliceHeader::kSPSlice:
      initRefPicListP(&initial0);
      return modifyRefPicList(header, maxPicNum, current, 0, initial0, list0);
    case H264SliceHeader::kBSlice:
      initRefPicListsB(current, &initial0, &initial1);
      if (!modifyRefPicList(header, maxPicNum, current, 0, initial0, list0)) return false;
      return modifyRefPicList(header, maxPicNum, current, 1, initial1, list1);
    default:
      return true;
  }
}

// Copies the initial list at the active size, then moves each picture named by a command to the
// next front position. Returns false for a bad command or a command list with no closing 3.
bool H264Dpb::modifyRefPicList(const H264SliceHeader& header, int maxPicNum, const H264Picture& current, int listIndex,
                               const H264PictureList& initial, H264PictureList* out) const {
  const int n = listIndex == 0 ? header.num_ref_idx_l0_active_minus1 : header.num_ref_idx_l1_active_minus1;
  if (n > 31) return false;
  *out = initial;
  // Cuts a longer initial list and pads a shorter one with empty entries, so callers can meet null
  // references in the result.
  out->resize(static_cast<size_t>(n) + 1);
  const bool modify =
      listIndex == 0 ? header.ref_pic_list_modification_flag_l0 : header.ref_pic_list_modification_flag_l1;
  if (!modify) return true;
  if (maxPicNum <= 0) return false;
  const H264RefPicListModification* mods =
      listIndex == 0 ? header.ref_pic_list_modifications_l0 : header.ref_pic_list_modifications_l1;
  const int currPicNum = current.PicNum;
  // Each command codes a difference from the previous command's number, starting at the current
  // picture's.
  int picNumPred = currPicNum;
  int refIdx = 0;
  for (int i = 0; i < H264SliceHeader::kRefListModSize; ++i) {
    const H264RefPicListModification& mod = mods[i];
    // All active entries have been placed, so the only command still accepted is the closing 3.
    if (refIdx == n + 1) return mod.modification_of_pic_nums_idc == 3;
    H264Picture* picture = nullptr;
    int picNum = 0;
    bool longTerm = false;
    switch (mod.modification_of_pic_nums_idc) {
      case 0:
      case 1: {
        const int64_t delta = int64_t{mod.abs_diff_pic_num_minus1} + 1;
        int64_t noWrap =
            mod.modification_of_pic_nums_idc == 0 ? int64_t{picNumPred} - delta : int64_t{picNumPred} + delta;
        // Brings the number into 0 to maxPicNum - 1; the remainder of a negative value is negative
        // in C++, hence the correction. With maxPicNum 16, prediction 5 and delta 7, -2 becomes
        // 14.
        noWrap %= maxPicNum;
        if (noWrap < 0) noWrap += maxPicNum;
        picNumPred = static_cast<int>(noWrap);
        // Converts back to the signed form that updatePicNums stores: with currPicNum 5, 14
        // becomes -2.
        picNum = picNumPred > currPicNum ? picNumPred - maxPicNum : picNumPred;
        picture = findShortTermByPicNum(picNum);
        if (picture == nullptr && !skipMissingShortTerm(picNum)) return false;
        break;
      }
      case 2:
        picNum = mod.long_term_pic_num;
        longTerm = true;
        picture = findLongTermByLongTermPicNum(picNum);
        if (picture == nullptr && !skipMissingLongTerm(picNum)) return false;
        break;
      case 3:
        return true;
      default:
        return false;
    }
    // refIdx stays put, but picNumPred has already moved, so the next difference still starts from
    // the right number.
    if (picture == nullptr) continue;  // skipped: names a picture from before the join
    // Insert at refIdx, then drop later entries that denote the same picture.
    out->insert(out->begin() + refIdx, H264PictureRef(picture));
    ++refIdx;
    // Compacts in place; write never passes read. Moving C to the front of A, B, C gives C, A, B,
    // C after the insert, and dropping the later C leaves C, A, B. The resize below then restores
    // the active size.
    int write = refIdx;
    for (size_t read = static_cast<size_t>(refIdx); read < out->size(); ++read) {
      const H264PictureRef& entry = (*out)[read];
      const bool same = entry && (longTerm ? (isLongTermRef(*entry) && entry->LongTermPicNum == picNum)
                                           : (!entry->isLongTerm && entry->PicNum == picNum));
      if (!same) (*out)[static_cast<size_t>(write++)] = entry;
    }
    out->resize(static_cast<size_t>(n) + 1);
  }
  // Reached when the command array ran out without a closing 3.
  return false;
}

}  // namespace orvo::streamer
