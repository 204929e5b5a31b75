/*
 * Decodes 8-bit H.265 in chroma format 1 or 3 on VA-API. initialize opens the display and fixes
 * the chroma format, then decode passes access units to session_, which was built with a reference
 * to this object. configureFromSps prepares the context and surfaces, and allocatePicture binds a
 * surface to a picture. Each picture then goes through startPicture, submitSlice for its slices,
 * and endPicture; outputPicture hands it to the callback. startPicture leaves the reference table
 * in pictureParams_, where submitSlice looks up its indices, so slices must follow the start of
 * their own picture.
 */
#include "decoder/video/hw/vaapi_h265_decoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/streamer_error.h"
#include "decoder/video/h265_va_buffers.h"
#include "decoder/video/hw/hw_log.h"

namespace orvo::streamer {
namespace {

constexpr int kProfileHevcMain = 17;     // VAProfileHEVCMain
constexpr int kProfileHevcMain444 = 26;  // VAProfileHEVCMain444
// Matches the length of ReferenceFrames and of each RefPicList row in the VA HEVC structures; the
// loops over those arrays use it as their bound.
constexpr int kReferenceFrameCount = 15;
// Marks an empty slot in ReferenceFrames. findReferenceIndex skips slots with this id, so an empty
// slot cannot match a picture.
constexpr uint32_t kInvalidPictureId = 0xFFFFFFFF;

std::error_code failed() { return make_error_code(StreamerError::kVideoDecodeFailed); }

// Relies on the VA numbering, where the 10-bit profile directly follows the 8-bit one. Chroma 3 at
// 8 bits gives 26 and chroma 1 at 8 bits gives 17. Both callers here work at 8 bits, so the
// increment stays 0 for them.
int profileFor(uint8_t chroma, uint8_t bitDepth) {
  return (chroma == 3 ? kProfileHevcMain444 : kProfileHevcMain) + (bitDepth > 8 ? 1 : 0);
}

// Matches by surface and picture order count instead of by pointer. Surfaces are reused through
// the pool, so the id alone could also fit a different picture. Empty list entries are skipped.
bool inList(const H265PictureList& list, const H265Picture& picture) {
  for (const auto& entry : list) {
    if (entry && entry->surfaceId == picture.surfaceId && entry->picOrderCntVal == picture.picOrderCntVal) return true;
  }
  return false;
}

// Covers long-term pictures the current picture may reference (kLtCurr) and those kept just for
// later pictures (kLtFoll). Both need the long-term flag in the VA reference table.
bool isLongTerm(const H265Picture& picture) {
  return picture.referenceMarking == H265Picture::kLtCurr || picture.referenceMarking == H265Picture::kLtFoll;
}

}  // namespace

VaapiH265Decoder::VaapiH265Decoder(VaapiH265OutputCallback outputCallback)
    : outputCallback_(std::move(outputCallback)), session_(*this) {}

VaapiH265Decoder::~VaapiH265Decoder() { release(); }

// static_pointer_cast makes no runtime check, so whatever fills surfaceHolder must store exactly a
// ScopedRef<VaapiSurfaceExport>, as allocatePicture does. A picture without a holder yields an
// empty ref, which callers have to test for.
ScopedRef<VaapiSurfaceExport> VaapiH265Decoder::surfaceOf(const H265Picture& picture) {
  auto holder = std::static_pointer_cast<ScopedRef<VaapiSurfaceExport>>(picture.surfaceHolder);
  return holder ? *holder : ScopedRef<VaapiSurfaceExport>();
}

// Checks the settings first, since that needs no library, then the runtime, display, profile and
// size. No decode context is created here: the real picture size and DPB size come from the SPS,
// so configureFromSps builds it.
std::error_code VaapiH265Decoder::initialize(const VideoDecoderSettings& settings) {
  if (!outputCallback_) {
    NVDEC_ERROR("vaapi h265: output callback is not configured");
    return failed();
  }
  if (settings.codec != 2) {
    NVDEC_ERROR("vaapi h265: codec mismatch, requested={}", settings.codec);
    return failed();
  }
  if (settings.bitDepth != 8) {
    NVDEC_ERROR("vaapi h265: unsupported configured bit depth {}", settings.bitDepth);
    return failed();
  }
  if (settings.chromaFormat != 1 && settings.chromaFormat != 3) {
    NVDEC_ERROR("vaapi h265: unsupported configured chroma {}", settings.chromaFormat);
    return failed();
  }
  VaapiRuntime loaded = VaapiRuntime::load(libraryNames);
  if (!loaded.isLoaded()) {
    NVDEC_ERROR("vaapi h265: runtime loading failed");
    return failed();
  }
  if (!display_.open(loaded, deviceName, drmPaths)) {
    NVDEC_ERROR("vaapi h265: display initialization failed for device '{}'", deviceName);
    return failed();
  }
  const int profile = profileFor(settings.chromaFormat, 8);
  if (!display_.queryEntrypoints(profile)) {
    NVDEC_ERROR("vaapi: device {} has no HEVC VLD entrypoint for chroma {}", display_.pciAddress,
                settings.chromaFormat);
    return failed();
  }
  if (!display_.checkDecodeSize(profile, static_cast<int32_t>(settings.width), static_cast<int32_t>(settings.height))) {
    return failed();
  }
  // configureFromSps compares each SPS with this value and rejects a stream whose chroma format
  // differs from the configured one.
  chroma_ = settings.chromaFormat;
  runtime_ = std::move(loaded);
  session_.phase = H265SessionPhase::kInitial;
  return {};
}

// A null display handle stands for a decoder that is not initialized. Missing or empty data is
// refused here, before the session sees it.
std::error_code VaapiH265Decoder::decode(const EncodedVideoFrame& frame) {
  if (display_.vaDisplay == nullptr) {
    NVDEC_ERROR("vaapi h265: Decode called before initialization");
    return failed();
  }
  if (!frame.data || frame.data->size() == 0) {
    NVDEC_ERROR("vaapi h265: empty encoded frame index={}", frame.info.frameIndex);
    return failed();
  }
  return session_.processAccessUnit(frame);
}

// Tears down in dependency order: the context was created on the display, and the display works
// through the loaded libraries. The callback and deviceName are kept, so initialize can follow.
// Zeroing the coded size also means the next valid SPS cannot match the reuse test in
// configureFromSps, which forces a new context.
std::error_code VaapiH265Decoder::release() {
  decodeContext_.destroy();
  display_.close();
  runtime_.reset();
  session_.reset();
  session_.clearRefPicSets();
  session_.referencePictures.clear();
  chroma_ = 1;
  session_.phase = H265SessionPhase::kInitial;
  bitDepth_ = 0;
  codedWidth_ = codedHeight_ = 0;
  return {};
}

// Needs a display, a valid context id and at least one surface. configureFromSps uses the answer
// to decide whether to keep the context, and allocatePicture uses it as its precondition.
bool VaapiH265Decoder::decodeContextUsable() const {
  return decodeContext_.vaDisplay != nullptr && decodeContext_.contextId != VA_INVALID_ID &&
         !decodeContext_.surfacePool.handles.empty();
}

// Returns 0 on success and 1 on failure, unlike the bool methods of this class. An SPS has one of
// three outcomes: it is rejected, it keeps the present context because size, DPB and depth are
// unchanged, or it flushes the session and builds a new context.
int VaapiH265Decoder::configureFromSps(H265Session& session, const H265Sps& sps) {
  if (sps.separate_colour_plane_flag) {
    NVDEC_ERROR("vaapi: separate_colour_plane_flag is not supported");
    return 1;
  }
  if (sps.bit_depth_luma_minus8 != sps.bit_depth_chroma_minus8) {
    NVDEC_ERROR("vaapi: differing luma/chroma bit depth {} vs {}", sps.bit_depth_luma_minus8,
                sps.bit_depth_chroma_minus8);
    return 1;
  }
  // Testing luma alone is enough, because the check above has already made the chroma depth equal
  // to it.
  if (sps.bit_depth_luma_minus8 != 0) {
    NVDEC_ERROR("vaapi: only 8-bit H.265 is supported, got {}", sps.bit_depth_luma_minus8 + 8);
    return 1;
  }
  if (sps.pic_width_in_luma_samples <= 0 || sps.pic_height_in_luma_samples <= 0) {
    NVDEC_ERROR("vaapi: invalid picture size");
    return 1;
  }
  uint8_t streamChroma = 0;
  if (sps.chroma_format_idc == 1 || sps.chroma_format_idc == 3) {
    streamChroma = static_cast<uint8_t>(sps.chroma_format_idc);
  } else {
    // Used in the log message alone, and not the raw chroma_format_idc: monochrome, which is idc
    // 0, prints as 4.
    int reported = sps.chroma_format_idc == 0 ? 4 : (sps.chroma_format_idc == 2 ? 2 : 0);
    NVDEC_ERROR("vaapi: unsupported chroma sampling {}", reported);
    return 1;
  }
  if (streamChroma != chroma_) {
    NVDEC_ERROR("vaapi h265: stream chroma {} does not match configured chroma {}", streamChroma, chroma_);
    return 1;
  }
  // The SPS stores the exponent minus 4, so a field value of 4 gives 1 << 8, or 256 distinct LSB
  // values before the picture order count LSB wraps.
  const int32_t maxLsb = 1 << (sps.log2_max_pic_order_cnt_lsb_minus4 + 4);
  // Keeps the DPB between 1 and 16 pictures, 16 being the HEVC limit. An SPS value of 0 therefore
  // still leaves room for one picture.
  const uint64_t capacity = static_cast<uint64_t>(std::clamp(sps.MaxDpbSize, 1, 16));
  if (codedWidth_ == sps.pic_width_in_luma_samples && codedHeight_ == sps.pic_height_in_luma_samples &&
      session.dpbCapacity == static_cast<uint64_t>(sps.MaxDpbSize) && decodeContextUsable() && bitDepth_ == 8) {
    // Two SPSs can agree on size and DPB yet differ in LSB length, so this is updated even when
    // the context is kept.
    session.maxPicOrderCntLsb = maxLsb;
    return 0;
  }
  // The flush has to come before the fields below change: outputPicture passes codedWidth_ and
  // codedHeight_ as they stand at the call, so a picture put out during the flush still gets the
  // size it was decoded with. The old surfaces also still exist at this point.
  if (!session.flush()) {
    NVDEC_ERROR("vaapi: flush during config change failed");
    return 1;
  }
  session.maxPicOrderCntLsb = maxLsb;
  NVDEC_INFO("vaapi: profile {} level(x30) {} DPB {} picture {}x{} chroma {}",
             sps.profile_tier_level.general_profile_idc, sps.profile_tier_level.general_level_idc, sps.MaxDpbSize,
             sps.pic_width_in_luma_samples, sps.pic_height_in_luma_samples, streamChroma);
  codedWidth_ = sps.pic_width_in_luma_samples;
  codedHeight_ = sps.pic_height_in_luma_samples;
  chroma_ = streamChroma;
  bitDepth_ = 8;
  session.dpbCapacity = capacity;
  // Resizes downwards only, since growing the container this way would append empty entries.
  if (session.dpb.size() > capacity) session.dpb.resize(capacity);
  if (codedWidth_ <= 0 || codedHeight_ <= 0) {
    NVDEC_ERROR("vaapi h265: cannot rebuild decode context with an empty coded size");
    return 1;
  }
  const int profile = profileFor(chroma_, bitDepth_);
  if (!display_.queryEntrypoints(profile)) {
    NVDEC_ERROR("vaapi: device {} has no VLD entrypoint for profile {}", display_.pciAddress, profile);
    return 1;
  }
  // Leaves five surfaces beyond the DPB for pictures in use outside it, such as one the output
  // receiver still holds. A capacity of 6 gives 11 surfaces and the maximum of 16 gives 21.
  const int32_t count = static_cast<int32_t>(capacity) + 5;
  NVDEC_INFO("vaapi: building h265 config/context/surfaces {}x{} count={}", codedWidth_, codedHeight_, count);
  // The surface layout must agree with the profile: planar 4:4:4 for chroma 3, and NV12 with
  // interleaved chroma for 4:2:0.
  const uint32_t fourcc = chroma_ == 3 ? VA_FOURCC_444P : VA_FOURCC_NV12;
  if (!decodeContext_.create(&display_, profile, fourcc, codedWidth_, codedHeight_, count)) {
    NVDEC_ERROR("vaapi h265: failed to build decode context {}x{} chroma={} surfaces={}", codedWidth_, codedHeight_,
                chroma_, count);
    return 1;
  }
  return 0;
}

// Returns an empty ref when there is no usable context or no free surface, so the caller must
// check the result before using it.
H265PictureRef VaapiH265Decoder::allocatePicture() {
  if (!decodeContextUsable()) {
    NVDEC_ERROR("vaapi h265: cannot allocate picture without decode context device='{}'", display_.pciAddress);
    return {};
  }
  ScopedRef<VaapiSurfaceExport> surface = decodeContext_.surfacePool.takeFreeSurface();
  if (!surface) {
    // Counted for the log alone. A handle with a single reference is held by the pool and nobody
    // else; more references mean that a picture or a receiver still holds the surface.
    size_t available = 0;
    for (const auto& handle : decodeContext_.surfacePool.handles) {
      if (handle->hasOneRef()) ++available;
    }
    NVDEC_ERROR("vaapi h265: decode surfaces exhausted device='{}' available={} total={} coded={}x{}",
                display_.pciAddress, available, decodeContext_.surfacePool.surfaces.size(), codedWidth_, codedHeight_);
    return {};
  }
  H265PictureRef picture(new H265Picture());
  // The id has to be read before the next statement moves surface away. The holder then keeps the
  // surface out of the pool's free set for as long as the picture, or a copy of the holder, lives.
  picture->surfaceId = surface->surface;
  picture->surfaceHolder = std::make_shared<ScopedRef<VaapiSurfaceExport>>(std::move(surface));
  return picture;
}

// Rebuilds the whole parameter buffer for one picture from the SPS, the PPS and a slice header.
// The result stays in pictureParams_ after submission because findReferenceIndex reads its
// ReferenceFrames for the slices that follow.
void VaapiH265Decoder::fillPictureParams(const H265Session& session, const H265Picture& picture, const H265Sps& sps,
                                         const H265Pps& pps, const H265SliceHeader& header) {
  VAPictureParameterBufferHEVC& p = pictureParams_;
  // Clears what the previous picture left behind, including the tile sizes, which are written
  // again only when tiles are enabled.
  std::memset(&p, 0, sizeof(p));
  p.CurrPic.picture_id = picture.surfaceId;
  p.CurrPic.pic_order_cnt = picture.picOrderCntVal;
  p.CurrPic.flags = isLongTerm(picture) ? VA_PICTURE_HEVC_LONG_TERM_REFERENCE : 0;

  // All slots start out invalid, since zero could be a real surface id and an unused slot would
  // then look like a reference.
  for (auto& frame : p.ReferenceFrames) {
    frame.picture_id = kInvalidPictureId;
    frame.pic_order_cnt = 0;
    frame.flags = VA_PICTURE_HEVC_INVALID;
  }
  const auto& references = session.referencePictures;
  // A picture keeps its position from referencePictures, so a null entry leaves an invalid slot
  // instead of moving the others up. With A, null, B, picture A lands in slot 0 and B in slot 2.
  // Entries past the fifteenth do not fit and are left out.
  for (size_t i = 0; i < references.size() && i < kReferenceFrameCount; ++i) {
    const H265Picture* ref = references[i].get();
    if (ref == nullptr) continue;
    VAPictureHEVC& frame = p.ReferenceFrames[i];
    frame.picture_id = ref->surfaceId;
    frame.pic_order_cnt = ref->picOrderCntVal;
    frame.flags = 0;
    if (ref->surfaceId != H265Picture::kInvalidSurface) {
      // Tells the driver which reference set of the current picture this one belongs to. A picture
      // in none of the three sets keeps flags of 0: it is held for later pictures and not used by
      // this one.
      if (inList(session.RefPicSetStCurrBefore, *ref)) {
        frame.flags = VA_PICTURE_HEVC_RPS_ST_CURR_BEFORE;
      } else if (inList(session.RefPicSetStCurrAfter, *ref)) {
        frame.flags = VA_PICTURE_HEVC_RPS_ST_CURR_AFTER;
      } else if (inList(session.RefPicSetLtCurr, *ref)) {
        frame.flags = VA_PICTURE_HEVC_RPS_LT_CURR;
      }
    }
    // Added with OR so that a long-term reference in RefPicSetLtCurr carries both its set flag and
    // the long-term flag.
    if (isLongTerm(*ref)) frame.flags |= VA_PICTURE_HEVC_LONG_TERM_REFERENCE;
  }

  p.pic_width_in_luma_samples = static_cast<uint16_t>(sps.pic_width_in_luma_samples);
  p.pic_height_in_luma_samples = static_cast<uint16_t>(sps.pic_height_in_luma_samples);
  auto& f = p.pic_fields.bits;
  f.chroma_format_idc = sps.chroma_format_idc;
  f.separate_colour_plane_flag = sps.separate_colour_plane_flag;
  f.pcm_enabled_flag = sps.pcm_enabled_flag;
  f.scaling_list_enabled_flag = sps.scaling_list_enabled_flag;
  f.transform_skip_enabled_flag = pps.transform_skip_enabled_flag;
  f.amp_enabled_flag = sps.amp_enabled_flag;
  f.strong_intra_smoothing_enabled_flag = sps.strong_intra_smoothing_enabled_flag;
  f.sign_data_hiding_enabled_flag = pps.sign_data_hiding_enabled_flag;
  f.constrained_intra_pred_flag = pps.constrained_intra_pred_flag;
  f.cu_qp_delta_enabled_flag = pps.cu_qp_delta_enabled_flag;
  f.weighted_pred_flag = pps.weighted_pred_flag;
  f.weighted_bipred_flag = pps.weighted_bipred_flag;
  f.transquant_bypass_enabled_flag = pps.transquant_bypass_enabled_flag;
  f.tiles_enabled_flag = pps.tiles_enabled_flag;
  f.entropy_coding_sync_enabled_flag = pps.entropy_coding_sync_enabled_flag;
  f.pps_loop_filter_across_slices_enabled_flag = pps.pps_loop_filter_across_slices_enabled_flag;
  f.loop_filter_across_tiles_enabled_flag = pps.loop_filter_across_tiles_enabled_flag;
  f.pcm_loop_filter_disabled_flag = sps.pcm_loop_filter_disabled_flag;

  // The SPS lists DPB sizes per temporal sub-layer, and the entry of the highest one applies to
  // the full stream. The clamp keeps the index inside the seven possible sub-layers; a field value
  // of 2 selects entry 2.
  const int highestTid = std::clamp(sps.sps_max_sub_layers_minus1, 0, 6);
  p.sps_max_dec_pic_buffering_minus1 = static_cast<uint8_t>(sps.sps_max_dec_pic_buffering_minus1[highestTid]);
  p.bit_depth_luma_minus8 = static_cast<uint8_t>(sps.bit_depth_luma_minus8);
  p.bit_depth_chroma_minus8 = static_cast<uint8_t>(sps.bit_depth_chroma_minus8);
  p.pcm_sample_bit_depth_luma_minus1 = static_cast<uint8_t>(sps.pcm_sample_bit_depth_luma_minus1);
  p.pcm_sample_bit_depth_chroma_minus1 = static_cast<uint8_t>(sps.pcm_sample_bit_depth_chroma_minus1);
  p.log2_min_luma_coding_block_size_minus3 = static_cast<uint8_t>(sps.log2_min_luma_coding_block_size_minus3);
  p.log2_diff_max_min_luma_coding_block_size = static_cast<uint8_t>(sps.log2_diff_max_min_luma_coding_block_size);
  p.log2_min_transform_block_size_minus2 = static_cast<uint8_t>(sps.log2_min_luma_transform_block_size_minus2);
  p.log2_diff_max_min_transform_block_size = static_cast<uint8_t>(sps.log2_diff_max_min_luma_transform_block_size);
  p.log2_min_pcm_luma_coding_block_size_minus3 = static_cast<uint8_t>(sps.log2_min_pcm_luma_coding_block_size_minus3);
  p.log2_diff_max_min_pcm_luma_coding_block_size =
      static_cast<uint8_t>(sps.log2_diff_max_min_pcm_luma_coding_block_size);
  p.max_transform_hierarchy_depth_intra = static_cast<uint8_t>(sps.max_transform_hierarchy_depth_intra);
  p.max_transform_hierarchy_depth_inter = static_cast<uint8_t>(sps.max_transform_hierarchy_depth_inter);
  p.init_qp_minus26 = static_cast<int8_t>(pps.init_qp_minus26);
  p.diff_cu_qp_delta_depth = static_cast<uint8_t>(pps.diff_cu_qp_delta_depth);
  p.pps_cb_qp_offset = static_cast<int8_t>(pps.pps_cb_qp_offset);
  p.pps_cr_qp_offset = static_cast<int8_t>(pps.pps_cr_qp_offset);
  p.log2_parallel_merge_level_minus2 = static_cast<uint8_t>(pps.log2_parallel_merge_level_minus2);

  if (pps.tiles_enabled_flag) {
    p.num_tile_columns_minus1 = static_cast<uint8_t>(pps.num_tile_columns_minus1);
    p.num_tile_rows_minus1 = static_cast<uint8_t>(pps.num_tile_rows_minus1);
    const int columns = pps.num_tile_columns_minus1 + 1;
    const int rows = pps.num_tile_rows_minus1 + 1;
    // The limits come from the VA arrays themselves, so the loops below cannot write past them
    // whatever tile count the PPS carries.
    const int maxColumns = static_cast<int>(sizeof(p.column_width_minus1) / sizeof(p.column_width_minus1[0]));
    const int maxRows = static_cast<int>(sizeof(p.row_height_minus1) / sizeof(p.row_height_minus1[0]));
    // Even spacing in 64 bits: a row of CTBs may be long enough for the
    // products to leave int.
    const auto evenSpan = [](int64_t index, int64_t total, int64_t parts) {
      // Takes the difference of two rounded-down tile boundaries, which spreads the remainder over
      // the tiles. For 30 CTBs in 4 columns the boundaries are 0, 7, 15, 22 and 30, so the widths
      // are 7, 8, 7 and 8, stored as 6, 7, 6 and 7.
      return (index + 1) * total / parts - index * total / parts - 1;
    };
    // Stops before the last column, whose width is whatever remains of the picture. The row loop
    // does the same with the last row.
    for (int i = 0; i < pps.num_tile_columns_minus1 && i < maxColumns; ++i) {
      p.column_width_minus1[i] = static_cast<uint16_t>(
          pps.uniform_spacing_flag ? evenSpan(i, sps.PicWidthInCtbsY, columns) : pps.column_width_minus1[i]);
    }
    for (int j = 0; j < pps.num_tile_rows_minus1 && j < maxRows; ++j) {
      p.row_height_minus1[j] = static_cast<uint16_t>(
          pps.uniform_spacing_flag ? evenSpan(j, sps.PicHeightInCtbsY, rows) : pps.row_height_minus1[j]);
    }
  }

  auto& s = p.slice_parsing_fields.bits;
  s.lists_modification_present_flag = pps.lists_modification_present_flag;
  s.long_term_ref_pics_present_flag = sps.long_term_ref_pics_present_flag;
  s.sps_temporal_mvp_enabled_flag = sps.sps_temporal_mvp_enabled_flag;
  s.cabac_init_present_flag = pps.cabac_init_present_flag;
  s.output_flag_present_flag = pps.output_flag_present_flag;
  s.dependent_slice_segments_enabled_flag = pps.dependent_slice_segments_enabled_flag;
  s.pps_slice_chroma_qp_offsets_present_flag = pps.pps_slice_chroma_qp_offsets_present_flag;
  s.sample_adaptive_offset_enabled_flag = sps.sample_adaptive_offset_enabled_flag;
  s.deblocking_filter_override_enabled_flag = pps.deblocking_filter_override_enabled_flag;
  s.pps_disable_deblocking_filter_flag = pps.pps_deblocking_filter_disabled_flag;
  s.slice_segment_header_extension_present_flag = pps.slice_segment_header_extension_present_flag;
  // Types 16 to 23 are the random access range of HEVC, and 19 and 20 are the two IDR types. A CRA
  // picture, type 21, thus sets RapPicFlag and IntraPicFlag but not IdrPicFlag. The intra flag
  // follows the NAL type and not the slice types, so other pictures report 0 even if their slices
  // are all intra.
  const bool irap = header.nal_unit_type >= 16 && header.nal_unit_type <= 23;
  s.RapPicFlag = irap;
  s.IdrPicFlag = header.nal_unit_type == 19 || header.nal_unit_type == 20;
  s.IntraPicFlag = irap;

  p.log2_max_pic_order_cnt_lsb_minus4 = static_cast<uint8_t>(sps.log2_max_pic_order_cnt_lsb_minus4);
  p.num_short_term_ref_pic_sets = static_cast<uint8_t>(sps.num_short_term_ref_pic_sets);
  p.num_long_term_ref_pic_sps = static_cast<uint8_t>(sps.num_long_term_ref_pics_sps);
  p.num_ref_idx_l0_default_active_minus1 = static_cast<uint8_t>(pps.num_ref_idx_l0_default_active_minus1);
  p.num_ref_idx_l1_default_active_minus1 = static_cast<uint8_t>(pps.num_ref_idx_l1_default_active_minus1);
  p.pps_beta_offset_div2 = static_cast<int8_t>(pps.pps_beta_offset_div2);
  p.pps_tc_offset_div2 = static_cast<int8_t>(pps.pps_tc_offset_div2);
  p.num_extra_slice_header_bits = static_cast<uint8_t>(pps.num_extra_slice_header_bits);
  // The bit length of the short-term reference set coded in the slice header, which lets the
  // driver skip over it. It is 0 when the header merely selects a set from the SPS.
  p.st_rps_bits = header.short_term_ref_pic_set_sps_flag ? 0 : static_cast<uint32_t>(header.stRpsBits);
}

// Opens the VA picture on its target surface and sends the parameters that hold for the whole
// picture. vaBeginPicture must come first, because VA accepts buffers for rendering only between
// begin and end.
bool VaapiH265Decoder::startPicture(H265Session& session, H265Picture& picture, const H265Sps& sps, const H265Pps& pps,
                                    const H265SliceHeader& header) {
  VAStatus status = display_.api.vaBeginPicture(decodeContext_.vaDisplay, decodeContext_.contextId, picture.surfaceId);
  if (status != VA_STATUS_SUCCESS) {
    NVDEC_ERROR("vaapi: vaBeginPicture failed context={} surface={}: {} ({})", decodeContext_.contextId,
                picture.surfaceId, vaStatusText(display_.api, status), status);
    return false;
  }
  fillPictureParams(session, picture, sps, pps, header);
  std::vector<VaBufferDesc> batch;
  batch.push_back({VAPictureParameterBufferType, &pictureParams_, sizeof(pictureParams_), 1});
  // Without scaling lists the stream uses flat scaling factors, so no matrix buffer is sent.
  if (sps.scaling_list_enabled_flag) {
    fillHevcIqMatrix(&iqMatrix_, sps, pps);
    batch.push_back({VAIQMatrixBufferType, &iqMatrix_, sizeof(iqMatrix_), 1});
  }
  if (!submitVaBuffers(decodeContext_, batch)) {
    NVDEC_ERROR("vaapi h265: submitting picture parameters failed surface={} buffers={}", picture.surfaceId,
                batch.size());
    return false;
  }
  return true;
}

// Translates a picture into its slot in the table last written by fillPictureParams, so the answer
// holds for the current picture alone. A null picture, or one not in the table, gives 0xFF, the VA
// mark for an unused list entry.
uint8_t VaapiH265Decoder::findReferenceIndex(const H265Picture* picture) const {
  if (picture == nullptr) return 0xFF;
  for (int i = 0; i < kReferenceFrameCount; ++i) {
    const VAPictureHEVC& frame = pictureParams_.ReferenceFrames[i];
    if (frame.picture_id != kInvalidPictureId && frame.picture_id == picture->surfaceId &&
        frame.pic_order_cnt == picture->picOrderCntVal) {
      return static_cast<uint8_t>(i);
    }
  }
  return 0xFF;
}

// Describes one slice segment and sends it together with its bytes. Returns false if the payload
// is empty or the submission fails.
bool VaapiH265Decoder::submitSlice(H265Session& session, H265Picture&, const H265Sps& sps, const H265Pps& pps,
                                   const H265SliceHeader& header) {
  if (header.nalData == nullptr || header.nalSize <= 0) {
    NVDEC_ERROR("vaapi h265: invalid slice payload data={} size={}", header.nalData != nullptr, header.nalSize);
    return false;
  }
  VASliceParameterBufferHEVC slice;
  std::memset(&slice, 0, sizeof(slice));
  slice.slice_data_size = static_cast<uint32_t>(header.nalSize);
  slice.slice_data_offset = 0;
  slice.slice_data_flag = VA_SLICE_DATA_FLAG_ALL;
  // The buffer holds the NAL unit from its start, header included, so the driver needs the
  // distance to the slice data and the number of emulation prevention bytes within that header.
  slice.slice_data_byte_offset = static_cast<uint32_t>(header.headerBytes);
  slice.slice_data_num_emu_prevn_bytes = static_cast<uint16_t>(header.headerEmulationBytes);
  slice.slice_segment_address = static_cast<uint32_t>(header.slice_segment_address);
  // Marks every list entry as unused, so positions beyond the end of a list do not point at slot
  // 0.
  std::memset(slice.RefPicList, 0xFF, sizeof(slice.RefPicList));
  const H265PictureList* lists[2] = {&session.RefPicList0, &session.RefPicList1};
  for (int list = 0; list < 2; ++list) {
    for (size_t i = 0; i < lists[list]->size() && i < kReferenceFrameCount; ++i) {
      slice.RefPicList[list][i] = findReferenceIndex((*lists[list])[i].get());
    }
  }
  auto& flags = slice.LongSliceFlags.fields;
  flags.LastSliceOfPic = 0;  // the hardware learns of the last slice at vaEndPicture
  flags.dependent_slice_segment_flag = header.dependent_slice_segment_flag;
  flags.slice_type = static_cast<uint32_t>(header.slice_type);
  flags.color_plane_id = static_cast<uint32_t>(header.colour_plane_id);
  flags.slice_sao_luma_flag = header.slice_sao_luma_flag;
  flags.slice_sao_chroma_flag = header.slice_sao_chroma_flag;
  flags.mvd_l1_zero_flag = header.mvd_l1_zero_flag;
  flags.cabac_init_flag = header.cabac_init_flag;
  flags.slice_temporal_mvp_enabled_flag = header.slice_temporal_mvp_enabled_flag;
  flags.slice_deblocking_filter_disabled_flag = header.slice_deblocking_filter_disabled_flag;
  flags.collocated_from_l0_flag = header.collocated_from_l0_flag;
  flags.slice_loop_filter_across_slices_enabled_flag = header.slice_loop_filter_across_slices_enabled_flag;
  // 0xFF means that there is no collocated picture, as 0 would name the first list entry.
  slice.collocated_ref_idx =
      header.slice_temporal_mvp_enabled_flag ? static_cast<uint8_t>(header.collocated_ref_idx) : 0xFF;
  const bool intra = header.slice_type == H265SliceHeader::kSliceTypeI;
  const bool bidirectional = header.slice_type == H265SliceHeader::kSliceTypeB;
  slice.num_ref_idx_l0_active_minus1 = intra ? 0 : static_cast<uint8_t>(header.num_ref_idx_l0_active_minus1);
  slice.num_ref_idx_l1_active_minus1 = bidirectional ? static_cast<uint8_t>(header.num_ref_idx_l1_active_minus1) : 0;
  slice.five_minus_max_num_merge_cand = intra ? 0 : static_cast<uint8_t>(header.five_minus_max_num_merge_cand);
  slice.slice_qp_delta = static_cast<int8_t>(header.slice_qp_delta);
  slice.slice_cb_qp_offset = static_cast<int8_t>(header.slice_cb_qp_offset);
  slice.slice_cr_qp_offset = static_cast<int8_t>(header.slice_cr_qp_offset);
  slice.slice_beta_offset_div2 = static_cast<int8_t>(header.slice_beta_offset_div2);
  slice.slice_tc_offset_div2 = static_cast<int8_t>(header.slice_tc_offset_div2);
  fillHevcSliceWeights(&slice, sps, pps, header);

  // The descriptors point at the local slice struct and at header.nalData, so both must stay alive
  // until submitVaBuffers returns.
  std::vector<VaBufferDesc> batch = {
      {VASliceParameterBufferType, &slice, sizeof(slice), 1},
      {VASliceDataBufferType, header.nalData, static_cast<uint32_t>(header.nalSize), 1},
  };
  if (!submitVaBuffers(decodeContext_, batch)) {
    NVDEC_ERROR("vaapi h265: submitting slice failed size={}", header.nalSize);
    return false;
  }
  return true;
}

// Returns the raw VA status, where 0 is success, not a bool; statusText turns it into text. The
// picture argument is not needed, since vaBeginPicture already bound the target surface to the
// context. The check guards against calling through an entry point that is not loaded.
int VaapiH265Decoder::endPicture(H265Picture&) {
  if (display_.api.vaEndPicture == nullptr) return VA_STATUS_ERROR_INVALID_DISPLAY;
  return display_.api.vaEndPicture(decodeContext_.vaDisplay, decodeContext_.contextId);
}

std::string VaapiH265Decoder::statusText(int status) const { return vaStatusText(display_.api, status); }

// Returns false for an empty picture or when the callback reports an error. outputDone is set
// before the callback runs, so a picture whose callback fails still counts as output.
bool VaapiH265Decoder::outputPicture(H265PictureRef picture) {
  if (!picture) return false;
  picture->outputDone = true;
  // Copied now because the picture is moved into the callback, and the error message below still
  // needs the index.
  const int32_t frameIndex = picture->frameInfo.frameIndex;
  std::error_code status = outputCallback_(std::move(picture), codedWidth_, codedHeight_);
  if (!status) return true;
  NVDEC_ERROR("vaapi h265: output callback failed for frame {}: {}", frameIndex, status.message());
  return false;
}

}  // namespace orvo::streamer
