#include "decoder/video/h264_dpb.h"

#include <gtest/gtest.h>

#include "decoder/video/h264_session.h"
#include "decoder/video/testing/bit_writer.h"
#include "gpu/testing/log_capture.h"

namespace orvo::streamer {
namespace {

struct PicFields {
  int picNum = 0;
  int poc = 0;
  bool longTerm = false;
  int longTermIdx = 0;
  bool reference = true;
};

H264PictureRef makePicture(const PicFields& s) {
  H264PictureRef p(new H264PlainPicture());
  p->PicNum = p->FrameNumWrap = p->frame_num = s.picNum;
  p->PicOrderCnt = s.poc;
  p->isReference = s.reference;
  p->isLongTerm = s.longTerm;
  p->LongTermFrameIdx = p->LongTermPicNum = s.longTermIdx;
  return p;
}

H264Dpb makeDpb(std::initializer_list<PicFields> specs) {
  H264Dpb dpb;
  for (const PicFields& s : specs) dpb.append(makePicture(s));
  return dpb;
}

// Which of the DPB's pictures are still references, in their order.
std::vector<bool> referenceFlags(const H264Dpb& dpb) {
  std::vector<bool> out;
  for (const auto& p : dpb.pictures()) out.push_back(p->isReference);
  return out;
}

std::vector<int> picNums(const H264PictureList& list) {
  std::vector<int> out;
  for (const auto& p : list) out.push_back(p ? (p->isLongTerm ? 100 + p->LongTermPicNum : p->PicNum) : -1);
  return out;
}

std::vector<int> pocs(const H264PictureList& list) {
  std::vector<int> out;
  for (const auto& p : list) out.push_back(p ? p->PicOrderCnt : -1);
  return out;
}

TEST(H264DpbTest, APlainPictureLivesAsLongAsItsLastReference) {
  struct Probe : H264PlainPicture {
    explicit Probe(int* destroyed) : destroyed(destroyed) {}
    ~Probe() override { ++*destroyed; }
    int* destroyed;
  };
  int destroyed = 0;
  auto* raw = new Probe(&destroyed);
  {
    H264PictureRef first(raw);
    EXPECT_TRUE(raw->isUnique());
    {
      H264PictureRef second = first;
      EXPECT_FALSE(raw->isUnique());
    }
    EXPECT_TRUE(raw->isUnique());
    EXPECT_EQ(destroyed, 0);
  }
  EXPECT_EQ(destroyed, 1);
}

TEST(H264RefListTest, InitialListOfAPSlice) {
  H264Dpb dpb = makeDpb({{.picNum = 5},
                         {.picNum = 3},
                         {.longTerm = true, .longTermIdx = 2},
                         {.picNum = 4},
                         {.longTerm = true, .longTermIdx = 0},
                         {.picNum = 6, .reference = false}});
  H264PictureList list;
  dpb.initRefPicListP(&list);
  EXPECT_EQ(picNums(list), (std::vector<int>{5, 4, 3, 100, 102}));
}

TEST(H264RefListTest, InitialListsOfABSlice) {
  H264Dpb dpb = makeDpb({{.poc = 2}, {.poc = 10}, {.poc = 4}, {.poc = 12}});
  H264PlainPicture current;
  current.PicOrderCnt = 8;
  H264PictureList list0;
  H264PictureList list1;
  dpb.initRefPicListsB(current, &list0, &list1);
  EXPECT_EQ(pocs(list0), (std::vector<int>{4, 2, 10, 12}));
  EXPECT_EQ(pocs(list1), (std::vector<int>{10, 12, 4, 2}));

  // Every reference before the current picture: equal lists, so list 1
  // starts with its first two entries swapped.
  H264Dpb past = makeDpb({{.poc = 2}, {.poc = 4}, {.poc = 6}});
  past.initRefPicListsB(current, &list0, &list1);
  EXPECT_EQ(pocs(list0), (std::vector<int>{6, 4, 2}));
  EXPECT_EQ(pocs(list1), (std::vector<int>{4, 6, 2}));

  // A reference at the current count: first of list 0's earlier part and
  // first of list 1's later part.
  H264Dpb equal = makeDpb({{.poc = 4}, {.poc = 8}, {.poc = 12}});
  equal.initRefPicListsB(current, &list0, &list1);
  EXPECT_EQ(pocs(list0), (std::vector<int>{8, 4, 12}));
  EXPECT_EQ(pocs(list1), (std::vector<int>{8, 12, 4}));

  // Two equal lists of two swap too.
  H264Dpb two = makeDpb({{.poc = 2}, {.poc = 4}});
  two.initRefPicListsB(current, &list0, &list1);
  EXPECT_EQ(pocs(list0), (std::vector<int>{4, 2}));
  EXPECT_EQ(pocs(list1), (std::vector<int>{2, 4}));

  // A single reference leaves nothing to swap.
  H264Dpb one = makeDpb({{.poc = 2}});
  one.initRefPicListsB(current, &list0, &list1);
  EXPECT_EQ(pocs(list0), (std::vector<int>{2}));
  EXPECT_EQ(pocs(list1), (std::vector<int>{2}));

  // Long-term references close both lists in ascending LongTermPicNum; a
  // picture that is no reference is in neither.
  H264Dpb longTerm = makeDpb({{.poc = 10},
                              {.poc = 20, .longTerm = true, .longTermIdx = 3},
                              {.poc = 2},
                              {.poc = 30, .longTerm = true, .longTermIdx = 1},
                              {.poc = 6, .reference = false}});
  longTerm.initRefPicListsB(current, &list0, &list1);
  EXPECT_EQ(picNums(list0), (std::vector<int>{0, 0, 101, 103}));
  EXPECT_EQ(pocs(list0), (std::vector<int>{2, 10, 30, 20}));
  EXPECT_EQ(pocs(list1), (std::vector<int>{10, 2, 30, 20}));
}

// A picture leaves the DPB once it is neither a reference nor waiting for
// output; frame numbers above the current one wrap below it.
TEST(H264DpbTest, RemovalAndPicNums) {
  H264Dpb dpb = makeDpb({{.picNum = 1, .reference = false},
                         {.picNum = 2, .reference = false},
                         {.picNum = 3},
                         {.picNum = 5},
                         {.picNum = 6}});
  EXPECT_EQ(dpb.pictures()[4]->dpbIndex, 4) << "appended at its position";
  dpb.pictures()[1]->isOutputted = true;
  dpb.pictures()[2]->isOutputted = true;
  dpb.removeUnused();
  ASSERT_EQ(dpb.pictures().size(), 4u);
  EXPECT_EQ(dpb.pictures()[0]->frame_num, 1) << "still waiting for output";
  EXPECT_EQ(dpb.pictures()[1]->frame_num, 3) << "a reference";
  EXPECT_EQ(dpb.pictures()[3]->dpbIndex, 3);

  dpb.updatePicNums(5, 16);
  EXPECT_EQ(dpb.pictures()[1]->PicNum, 3);
  EXPECT_EQ(dpb.pictures()[2]->PicNum, 5) << "the current frame_num does not wrap";
  EXPECT_EQ(dpb.pictures()[3]->PicNum, 6 - 16);

  // A long-term reference is numbered by its long-term index, which a
  // marking may have just given it; its frame number does not wrap.
  H264Dpb longTerm = makeDpb({{.picNum = 9, .longTerm = true, .longTermIdx = 1}});
  longTerm.pictures()[0]->LongTermFrameIdx = 4;
  longTerm.updatePicNums(5, 16);
  EXPECT_EQ(longTerm.pictures()[0]->LongTermPicNum, 4);
  EXPECT_EQ(longTerm.pictures()[0]->PicNum, 9);
}

TEST(H264RefListTest, SliceListsAndModifications) {
  H264Dpb dpb = makeDpb({{.picNum = 1}, {.picNum = 2}, {.picNum = 3}});
  H264PlainPicture current;
  current.PicNum = 4;
  const auto header = [](int activeMinus1, std::vector<std::pair<int, int>> mods) {
    H264SliceHeader h;
    h.slice_type = H264SliceHeader::kPSlice;
    h.num_ref_idx_l0_active_minus1 = activeMinus1;
    h.ref_pic_list_modification_flag_l0 = !mods.empty();
    for (size_t i = 0; i < mods.size(); ++i) {
      h.ref_pic_list_modifications_l0[i].modification_of_pic_nums_idc = mods[i].first;
      h.ref_pic_list_modifications_l0[i].abs_diff_pic_num_minus1 = mods[i].second;
    }
    return h;
  };
  const struct {
    const char* name;
    H264SliceHeader header;
    bool ok;
    std::vector<int> list0;
  } cases[] = {
      {"no modification", header(1, {}), true, {3, 2}},
      {"padded with empty positions", header(4, {}), true, {3, 2, 1, -1, -1}},
      {"move the oldest to the front", header(2, {{0, 2}, {3, 0}}), true, {1, 3, 2}},
      {"two moves", header(2, {{0, 1}, {1, 0}, {3, 0}}), true, {2, 3, 1}},
      {"missing picture", header(2, {{0, 5}, {3, 0}}), false, {}},
      {"a non-3 entry after n+1 insertions", header(0, {{0, 0}, {0, 0}, {3, 0}}), false, {}},
      {"idc above 3", header(0, {{4, 0}}), false, {}},
      {"32 active references", header(31, {}), true,
       [] {
         std::vector<int> list(32, -1);
         list[0] = 3, list[1] = 2, list[2] = 1;
         return list;
       }()},
      {"33 active references", header(32, {}), false, {}},
  };
  for (const auto& c : cases) {
    testing::LogCapture log(0);
    H264PictureList list0;
    H264PictureList list1;
    EXPECT_EQ(dpb.buildRefPicLists(current, c.header, 16, &list0, &list1), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(picNums(list0), c.list0) << c.name;
      EXPECT_TRUE(list1.empty()) << c.name;
    }
    if (std::string(c.name) == "missing picture") {
      EXPECT_EQ(log.text(), "error Missing short ref pic num: -2\n");
    }
  }
  // An SP slice takes the lists of a P slice.
  {
    H264SliceHeader sp = header(1, {});
    sp.slice_type = H264SliceHeader::kSPSlice;
    H264PictureList list0;
    H264PictureList list1;
    EXPECT_TRUE(dpb.buildRefPicLists(current, sp, 16, &list0, &list1));
    EXPECT_EQ(picNums(list0), (std::vector<int>{3, 2}));
    EXPECT_TRUE(list1.empty());
  }
  // A B slice modifies list 1 by its own count and commands.
  {
    H264Dpb ordered = makeDpb({{.picNum = 1, .poc = 10}, {.picNum = 2, .poc = 20}, {.picNum = 3, .poc = 30}});
    H264PlainPicture middle;
    middle.PicNum = 4;
    middle.PicOrderCnt = 25;
    H264SliceHeader b = header(0, {});
    b.slice_type = H264SliceHeader::kBSlice;
    b.num_ref_idx_l1_active_minus1 = 1;
    b.ref_pic_list_modification_flag_l1 = true;
    b.ref_pic_list_modifications_l1[0].modification_of_pic_nums_idc = 0;
    b.ref_pic_list_modifications_l1[0].abs_diff_pic_num_minus1 = 2;
    b.ref_pic_list_modifications_l1[1].modification_of_pic_nums_idc = 3;
    H264PictureList list0;
    H264PictureList list1;
    EXPECT_TRUE(ordered.buildRefPicLists(middle, b, 16, &list0, &list1));
    EXPECT_EQ(picNums(list0), (std::vector<int>{2}));
    EXPECT_EQ(picNums(list1), (std::vector<int>{1, 3}));
  }
  // Joined at a recovery point: the command naming a missing picture is
  // skipped and counted, silently, and the list keeps what exists.
  {
    testing::LogCapture log(0);
    dpb.setSkipMissingReferences(true);
    H264PictureList list0;
    H264PictureList list1;
    EXPECT_TRUE(dpb.buildRefPicLists(current, header(2, {{0, 5}, {1, 3}, {3, 0}}), 16, &list0, &list1));
    EXPECT_EQ(picNums(list0), (std::vector<int>{2, 3, 1}));
    EXPECT_EQ(dpb.takeSkippedCommands(), 1);
    EXPECT_EQ(dpb.takeSkippedCommands(), 0);
    EXPECT_EQ(log.text(), "");
    dpb.setSkipMissingReferences(false);
  }
  // A difference of MaxPicNum comes back to the current picture's own number,
  // which does not wrap below it and names no stored picture.
  {
    testing::LogCapture log(0);
    H264PictureList list0;
    H264PictureList list1;
    EXPECT_FALSE(dpb.buildRefPicLists(current, header(0, {{0, 15}, {3, 0}}), 16, &list0, &list1));
    EXPECT_EQ(log.text(), "error Missing short ref pic num: 4\n");
  }
  // Moving a short-term picture leaves a long-term one of the same PicNum.
  {
    H264Dpb mixed = makeDpb({{.picNum = 1}, {.picNum = 2}, {.picNum = 2, .longTerm = true, .longTermIdx = 0}});
    H264PictureList list0;
    H264PictureList list1;
    EXPECT_TRUE(mixed.buildRefPicLists(current, header(2, {{0, 1}, {3, 0}}), 16, &list0, &list1));
    EXPECT_EQ(picNums(list0), (std::vector<int>{2, 1, 100}));
  }
  // Moving a long-term picture leaves the short-term ones whose (unused)
  // long-term number is the same.
  {
    H264Dpb mixed = makeDpb({{.picNum = 1, .longTermIdx = 5}, {.picNum = 2}, {.longTerm = true, .longTermIdx = 0}});
    H264SliceHeader moveLongTerm = header(2, {{2, 0}, {3, 0}});
    moveLongTerm.ref_pic_list_modifications_l0[0].long_term_pic_num = 0;
    H264PictureList list0;
    H264PictureList list1;
    EXPECT_TRUE(mixed.buildRefPicLists(current, moveLongTerm, 16, &list0, &list1));
    EXPECT_EQ(picNums(list0), (std::vector<int>{100, 2, 1}));
    // Without a MaxPicNum no picture number can be worked out.
    EXPECT_FALSE(mixed.buildRefPicLists(current, header(2, {{0, 0}, {3, 0}}), 0, &list0, &list1));
    // Any positive one will do for a long-term move, which needs no wrap.
    EXPECT_TRUE(mixed.buildRefPicLists(current, moveLongTerm, 1, &list0, &list1));
    EXPECT_EQ(picNums(list0), (std::vector<int>{100, 2, 1}));
  }
  H264SliceHeader intra;
  intra.slice_type = H264SliceHeader::kISlice + 5;
  H264PictureList list0{makePicture({})};
  H264PictureList list1{makePicture({})};
  EXPECT_TRUE(dpb.buildRefPicLists(current, intra, 16, &list0, &list1));
  EXPECT_TRUE(list0.empty());
  EXPECT_TRUE(list1.empty());
}

class H264MarkingTest : public ::testing::Test {
 protected:
  H264Session session_;
  H264Sps sps_;
};

TEST_F(H264MarkingTest, IdrDropsEveryReference) {
  H264Dpb dpb = makeDpb({{.picNum = 1}, {.longTerm = true}});
  H264PlainPicture idr;
  idr.isIdr = true;
  idr.isReference = true;
  idr.long_term_reference_flag = true;
  ASSERT_TRUE(dpb.markReferences(idr, session_, sps_));
  EXPECT_TRUE(idr.isLongTerm);
  EXPECT_EQ(idr.LongTermFrameIdx, 0);
  EXPECT_EQ(session_.MaxLongTermFrameIdx, 0);
  for (const auto& p : dpb.pictures()) EXPECT_FALSE(p->isReference);

  // A short-term IDR picture leaves no long-term index in use.
  H264Dpb again = makeDpb({{.longTerm = true}});
  idr.long_term_reference_flag = false;
  ASSERT_TRUE(again.markReferences(idr, session_, sps_));
  EXPECT_FALSE(idr.isLongTerm);
  EXPECT_EQ(session_.MaxLongTermFrameIdx, -1);
  EXPECT_FALSE(again.pictures()[0]->isReference);
}

TEST_F(H264MarkingTest, SlidingWindow) {
  const struct {
    const char* name;
    int maxNumRefFrames;
    std::vector<PicFields> stored;
    bool ok;
    std::vector<bool> referenceAfter;
  } cases[] = {
      {"below the limit", 3, {{.picNum = 1}, {.picNum = 2}}, true, {true, true}},
      {"drops the smallest FrameNumWrap", 2, {{.picNum = 2}, {.picNum = 1}}, true, {true, false}},
      {"zero counts as one", 0, {{.picNum = 1}}, true, {false}},
      {"zero allowed and none held", 0, {{.picNum = 1, .reference = false}}, true, {false}},
      {"only long-term references", 1, {{.longTerm = true}}, false, {true}},
      {"two over drops only one", 1, {{.picNum = 3}, {.picNum = 1}, {.picNum = 2}}, true, {true, false, true}},
  };
  for (const auto& c : cases) {
    H264Dpb dpb;
    for (const PicFields& s : c.stored) dpb.append(makePicture(s));
    sps_.max_num_ref_frames = c.maxNumRefFrames;
    H264PlainPicture current;
    current.isReference = true;
    EXPECT_EQ(dpb.markReferences(current, session_, sps_), c.ok) << c.name;
    EXPECT_EQ(referenceFlags(dpb), c.referenceAfter) << c.name;
  }
}

TEST_F(H264MarkingTest, MemoryManagementOperations) {
  const auto run = [&](H264Dpb& dpb, std::vector<H264MemMgmtOp> ops, H264PlainPicture& current) {
    current.PicNum = 10;
    current.isReference = true;
    current.adaptive_ref_pic_marking_mode_flag = true;
    for (size_t i = 0; i < ops.size(); ++i) current.mmcoOps[i] = ops[i];
    return dpb.markReferences(current, session_, sps_);
  };
  {
    // 3: make picture 8 long-term index 1, taking the index from another;
    // index 2 stays.
    H264Dpb dpb = makeDpb(
        {{.picNum = 8}, {.longTerm = true, .longTermIdx = 1}, {.longTerm = true, .longTermIdx = 2}});
    H264PlainPicture current;
    ASSERT_TRUE(run(dpb, {{3, 1, 0, 1, 0}}, current));
    EXPECT_TRUE(dpb.pictures()[0]->isLongTerm);
    EXPECT_EQ(dpb.pictures()[0]->LongTermFrameIdx, 1);
    EXPECT_EQ(referenceFlags(dpb), (std::vector<bool>{true, false, true}));
  }
  {
    // 1 names short-term pictures only: a long-term one that kept the
    // number from before it became long-term is not it.
    testing::LogCapture log(0);
    H264Dpb dpb = makeDpb({{.picNum = 8, .longTerm = true, .longTermIdx = 1}});
    H264PlainPicture current;
    EXPECT_FALSE(run(dpb, {{1, 1, 0, 0, 0}}, current));
    EXPECT_EQ(log.text(), "error Missing short ref pic num: 8\n");
    EXPECT_TRUE(dpb.pictures()[0]->isReference);
  }
  {
    // 3 drops only a long-term reference of that index, not a short-term
    // picture that still carries the number.
    H264Dpb dpb = makeDpb({{.picNum = 8}, {.picNum = 7, .longTermIdx = 1}, {.longTerm = true, .longTermIdx = 1}});
    H264PlainPicture current;
    ASSERT_TRUE(run(dpb, {{3, 1, 0, 1, 0}}, current));
    EXPECT_TRUE(dpb.pictures()[1]->isReference);
    EXPECT_FALSE(dpb.pictures()[1]->isLongTerm);
    EXPECT_FALSE(dpb.pictures()[2]->isReference);
  }
  {
    // 2 drops the long-term picture of that number only.
    H264Dpb dpb = makeDpb(
        {{.longTerm = true, .longTermIdx = 3}, {.longTerm = true, .longTermIdx = 4}, {.picNum = 3, .longTermIdx = 3}});
    H264PlainPicture current;
    ASSERT_TRUE(run(dpb, {{2, 0, 3, 0, 0}}, current));
    EXPECT_EQ(referenceFlags(dpb), (std::vector<bool>{false, true, true}));
  }
  {
    // 2 naming a missing long-term picture fails with its log line.
    testing::LogCapture log(0);
    H264Dpb dpb = makeDpb({{.longTerm = true, .longTermIdx = 4}, {.picNum = 5}});
    H264PlainPicture current;
    EXPECT_FALSE(run(dpb, {{2, 0, 5, 0, 0}}, current));
    EXPECT_EQ(log.text(), "error Missing long term pic num: 5\n");
    EXPECT_TRUE(dpb.pictures()[0]->isReference);
  }
  {
    // 6 takes the index from the long-term picture holding it, and only
    // from that one.
    H264Dpb dpb = makeDpb({{.longTerm = true, .longTermIdx = 2},
                           {.longTerm = true, .longTermIdx = 3},
                           {.picNum = 9, .longTermIdx = 2}});
    H264PlainPicture current;
    ASSERT_TRUE(run(dpb, {{6, 0, 0, 2, 0}}, current));
    EXPECT_EQ(referenceFlags(dpb), (std::vector<bool>{false, true, true}));
    EXPECT_TRUE(current.isLongTerm);
    EXPECT_EQ(current.LongTermFrameIdx, 2);
  }
  {
    // 4 with max_long_term_frame_idx_plus1 0 drops every long-term reference.
    H264Dpb dpb = makeDpb({{.longTerm = true, .longTermIdx = 0}, {.picNum = 9}});
    H264PlainPicture current;
    ASSERT_TRUE(run(dpb, {{4, 0, 0, 0, 0}}, current));
    EXPECT_EQ(session_.MaxLongTermFrameIdx, -1);
    EXPECT_EQ(referenceFlags(dpb), (std::vector<bool>{false, true}));
  }
  {
    // 4 with max_long_term_frame_idx_plus1 2 keeps indices 0 and 1 only,
    // and no short-term picture.
    H264Dpb dpb = makeDpb({{.longTerm = true, .longTermIdx = 1},
                           {.longTerm = true, .longTermIdx = 2},
                           {.picNum = 4, .longTermIdx = 5}});
    H264PlainPicture current;
    ASSERT_TRUE(run(dpb, {{4, 0, 0, 0, 2}}, current));
    EXPECT_EQ(session_.MaxLongTermFrameIdx, 1);
    EXPECT_EQ(referenceFlags(dpb), (std::vector<bool>{true, false, true}));
  }
  {
    // 5 alone: no reference and no long-term index left.
    H264Dpb dpb = makeDpb({{.picNum = 9}, {.longTerm = true, .longTermIdx = 0}});
    session_.MaxLongTermFrameIdx = 3;
    H264PlainPicture current;
    current.frame_num = 7;
    current.FrameNumOffset = 32;
    current.TopFieldOrderCnt = 6;
    current.BottomFieldOrderCnt = 4;
    current.PicOrderCnt = 4;
    ASSERT_TRUE(run(dpb, {{5, 0, 0, 0, 0}}, current));
    EXPECT_TRUE(current.hasMmco5);
    // The picture numbers and order counts start again from it.
    EXPECT_EQ(current.frame_num, 0);
    EXPECT_EQ(current.FrameNumOffset, 0);
    EXPECT_EQ(current.PicNum, 0);
    EXPECT_EQ(current.TopFieldOrderCnt, 2);
    EXPECT_EQ(current.BottomFieldOrderCnt, 0);
    EXPECT_EQ(current.PicOrderCnt, 0);
    EXPECT_EQ(session_.MaxLongTermFrameIdx, -1);
    EXPECT_EQ(referenceFlags(dpb), (std::vector<bool>{false, false}));
  }
  {
    // 5 then 6.
    H264Dpb dpb = makeDpb({{.picNum = 9}});
    H264PlainPicture current;
    ASSERT_TRUE(run(dpb, {{5, 0, 0, 0, 0}, {6, 0, 0, 2, 0}}, current));
    EXPECT_TRUE(current.hasMmco5);
    EXPECT_TRUE(current.isLongTerm);
    EXPECT_EQ(current.LongTermFrameIdx, 2);
    EXPECT_FALSE(dpb.pictures()[0]->isReference);
  }
  {
    // 1 naming a missing picture fails with the Bitstream log line.
    testing::LogCapture log(0);
    H264Dpb dpb = makeDpb({{.picNum = 9}});
    H264PlainPicture current;
    EXPECT_FALSE(run(dpb, {{1, 4, 0, 0, 0}}, current));
    EXPECT_EQ(log.text(), "error Missing short ref pic num: 5\n");
  }
  {
    // Joined at a recovery point: operations naming missing pictures are
    // skipped and counted; the others still apply.
    testing::LogCapture log(0);
    H264Dpb dpb = makeDpb({{.picNum = 9}, {.picNum = 8}});
    dpb.setSkipMissingReferences(true);
    H264PlainPicture current;
    ASSERT_TRUE(run(dpb, {{1, 4, 0, 0, 0}, {2, 0, 7, 0, 0}, {3, 6, 0, 1, 0}, {1, 0, 0, 0, 0}}, current));
    EXPECT_EQ(dpb.takeSkippedCommands(), 3);
    EXPECT_EQ(referenceFlags(dpb), (std::vector<bool>{false, true}));
    EXPECT_EQ(log.text(), "");
  }
  {
    // The largest difference_of_pic_nums_minus1 the parser lets through
    // names a picture below int32, which cannot exist.
    testing::LogCapture log(0);
    H264Dpb dpb = makeDpb({{.picNum = 9}});
    H264PlainPicture current;
    EXPECT_FALSE(run(dpb, {{3, 2147483647, 0, 0, 0}}, current));
    EXPECT_EQ(log.text(), "error Missing short ref pic num: -2147483638\n");
  }
  {
    // 7 fails; 32 entries without 0 succeed.
    H264Dpb dpb = makeDpb({});
    H264PlainPicture bad;
    EXPECT_FALSE(run(dpb, {{7, 0, 0, 0, 0}}, bad));
    H264PlainPicture full;
    EXPECT_TRUE(run(dpb, std::vector<H264MemMgmtOp>(32, H264MemMgmtOp{4, 0, 0, 0, 1}), full));
  }
}

}  // namespace
}  // namespace orvo::streamer
