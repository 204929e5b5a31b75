#pragma once

// One decoded (or inferred) H.264 frame and the order-count and marking state
// the decoding session keeps for it.
//
// Pictures are shared through counted references (ScopedRef): the decoded
// picture buffer, the reference lists and the session's current-picture slot
// each hold one. addRef/release are implemented by the concrete picture kinds
// with an atomic counter, so a consumer may drop its reference on any thread.

#include <atomic>
#include <cstdint>
#include <optional>

#include "base/video_color_space.h"
#include "decoder/video/h264_syntax.h"
#include "base/video_frame_buffer.h"

namespace orvo::streamer {

class H264Picture {
 public:
  virtual void addRef() const = 0;
  virtual bool release() const = 0;

  // Filled by the decoder when it starts the picture.
  VisibleRect visibleRect;
  VideoColorSpace colorSpace;
  std::optional<HdrMetadata> hdrMetadata;

  int pic_order_cnt_type = 0;
  int TopFieldOrderCnt = 0;
  int BottomFieldOrderCnt = 0;
  int PicOrderCnt = 0;
  int PicOrderCntMsb = 0;
  int pic_order_cnt_lsb = 0;
  int delta_pic_order_cnt_bottom = 0;
  int delta_pic_order_cnt[2] = {};
  int PicNum = 0;
  int LongTermPicNum = 0;
  int frame_num = 0;
  int FrameNumOffset = 0;
  int FrameNumWrap = 0;
  int LongTermFrameIdx = 0;
  int nal_ref_idc = 0;
  bool isIdr = false;
  int idr_pic_id = 0;
  bool isReference = false;
  bool isLongTerm = false;
  bool isOutputted = false;
  bool hasMmco5 = false;
  bool isNonExisting = false;
  int structure = 0;  // always 0 (frame): field pictures are refused
  bool long_term_reference_flag = false;
  bool adaptive_ref_pic_marking_mode_flag = false;
  H264MemMgmtOp mmcoOps[H264SliceHeader::kRefListSize] = {};
  int dpbIndex = -1;

 protected:
  virtual ~H264Picture() = default;
};

using H264PictureRef = ScopedRef<H264Picture>;

// A picture with its own atomic counter and nothing else: the surface-less
// stand-in for a frame_num gap, also handy where no hardware surface exists.
class H264PlainPicture : public H264Picture {
 public:
  void addRef() const override { count_.fetch_add(1, std::memory_order_relaxed); }
  bool release() const override {
    if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      delete this;
      return true;
    }
    return false;
  }
  bool isUnique() const { return count_.load(std::memory_order_acquire) == 1; }

 private:
  mutable std::atomic<int32_t> count_{0};
};

}  // namespace orvo::streamer
