/*
 * Encodes one frame through VA-API, for H.264 or HEVC, as a synchronous pass. encode() has the
 * frame queue fill the input surface, creates parameter, header and rate buffers through
 * VaapiBufferSubmitter, submits them between vaBeginPicture and vaEndPicture, waits, and gathers
 * the coded segments into the request's output buffer. Frame count, IDR count and last
 * reconstruction surface persist between calls and decide frame type and reference, so a pass
 * depends on those before it.
 */
#include <algorithm>
#include <cstring>
#include <limits>

#include <va/va.h>

#include "base/streamer_error.h"
#include "encoder/video/encoder_log.h"
#include "encoder/video/input_video_buffer.h"
#include "encoder/video/vaapi/vaapi_encoder.h"

namespace orvo::streamer {
namespace {

// These structures are submitted with their sizeof and read by the driver as raw memory, so
// headers with another layout must stop the build.
static_assert(sizeof(VAEncSequenceParameterBufferH264) == 1132);
static_assert(sizeof(VAEncPictureParameterBufferH264) == 648);
static_assert(sizeof(VAEncSliceParameterBufferH264) == 3140);
static_assert(sizeof(VAEncSequenceParameterBufferHEVC) == 116);
static_assert(sizeof(VAEncPictureParameterBufferHEVC) == 576);
static_assert(sizeof(VAEncSliceParameterBufferHEVC) == 1076);
static_assert(sizeof(VAEncPackedHeaderParameterBuffer) == 28);

// Ends the walk over a chain that loops: empty segments add nothing to the total, so the size
// check alone would not stop it.
constexpr size_t kMaxCodedSegments = 1024;

std::error_code failed() { return make_error_code(StreamerError::kVideoEncodeFailed); }

// Creates every buffer of one pass on the encoder's context and remembers
// its id; the pass destroys them all at its end.
class VaapiBufferSubmitter {
 public:
  VaapiBufferSubmitter(const VaapiApi& api, VADisplay display, VAContextID context)
      : api_(api), display_(display), context_(context) {}

  // VA-API takes a non-const pointer, hence the cast. The id is not recorded here; callers must
  // add it to the list given to destroyAll(), or the buffer leaks.
  VAStatus create(VABufferType type, uint32_t size, const void* data, VABufferID* id) {
    return api_.vaCreateBuffer(display_, context_, type, size, 1, const_cast<void*>(data), id);
  }

  bool addParameter(VABufferType type, uint32_t size, const void* data, std::vector<VABufferID>& list) {
    VABufferID id = VA_INVALID_ID;
    VAStatus status = create(type, size, data, &id);
    if (status != VA_STATUS_SUCCESS) {
      ENC_ERROR("vaapi encoder: vaCreateBuffer(parameter) failed, type={}, size={}, status={}", static_cast<int>(type),
                size, status);
      return false;
    }
    list.push_back(id);
    return true;
  }

  // Submits a header as two buffers, description first and bytes second, adjacent in the list.
  // Empty bytes count as success and add nothing. If the second creation fails, the first id is
  // already listed and is destroyed with the rest.
  bool addPackedHeader(std::vector<VABufferID>& list, uint32_t headerType, const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return true;
    VAEncPackedHeaderParameterBuffer parameter{};
    parameter.type = headerType;
    parameter.bit_length = static_cast<uint32_t>(bytes.size() * 8);
    parameter.has_emulation_bytes = 0;  // the driver inserts them
    VABufferID id = VA_INVALID_ID;
    if (create(VAEncPackedHeaderParameterBufferType, sizeof(parameter), &parameter, &id) != VA_STATUS_SUCCESS) {
      ENC_ERROR("vaapi encoder: vaCreateBuffer(packed header parameter) failed, type={}", headerType);
      return false;
    }
    list.push_back(id);
    if (create(VAEncPackedHeaderDataBufferType, static_cast<uint32_t>(bytes.size()), bytes.data(), &id) !=
        VA_STATUS_SUCCESS) {
      ENC_ERROR("vaapi encoder: vaCreateBuffer(packed header data) failed, type={}, size={}", headerType, bytes.size());
      return false;
    }
    list.push_back(id);
    return true;
  }

  // Lays out a misc buffer as a four-byte type word directly followed by the payload.
  template <typename Payload>
  bool addMisc(VAEncMiscParameterType type, const Payload& payload, std::vector<VABufferID>& list) {
    std::vector<uint8_t> bytes(sizeof(uint32_t) + sizeof(Payload), 0);
    const uint32_t typeWord = type;
    std::memcpy(bytes.data(), &typeWord, sizeof(typeWord));
    std::memcpy(bytes.data() + sizeof(uint32_t), &payload, sizeof(Payload));
    VABufferID id = VA_INVALID_ID;
    VAStatus status = create(VAEncMiscParameterBufferType, static_cast<uint32_t>(bytes.size()), bytes.data(), &id);
    if (status != VA_STATUS_SUCCESS) {
      ENC_ERROR("vaapi encoder: vaCreateBuffer(misc) failed, type={}, size={}, status={}", static_cast<int>(type),
                bytes.size(), status);
      return false;
    }
    list.push_back(id);
    return true;
  }

  // The frame rate goes in for each mode. Constant QP gets neither rate control nor HRD; AVBR gets
  // rate control but no HRD.
  bool addMiscParameters(uint32_t bitrate, uint32_t maxBitrate, uint32_t frameRate, uint32_t rateControl,
                         std::vector<VABufferID>& list) {
    VAEncMiscParameterFrameRate rate{};
    rate.framerate = frameRate;
    if (!addMisc(VAEncMiscParameterTypeFrameRate, rate, list)) return false;
    if (rateControl != VA_RC_CQP) {
      const RateControlMisc misc = rateControlMiscFor(rateControl, bitrate, maxBitrate);
      VAEncMiscParameterRateControl control{};
      control.bits_per_second = misc.bitsPerSecond;
      control.target_percentage = misc.targetPercentage;
      control.window_size = misc.windowSize;
      control.initial_qp = 26;
      control.min_qp = 0;
      control.rc_flags.bits.disable_frame_skip = 1;
      control.max_qp = 51;
      if (!addMisc(VAEncMiscParameterTypeRateControl, control, list)) return false;
    }
    if (rateControl != VA_RC_AVBR && rateControl != VA_RC_CQP) {
      VAEncMiscParameterHRD hrd{};
      hrd.buffer_size = hrdBufferSize(bitrate, frameRate);
      hrd.initial_buffer_fullness = hrd.buffer_size;
      if (!addMisc(VAEncMiscParameterTypeHRD, hrd, list)) return false;
    }
    return true;
  }

  void destroyAll(const std::vector<VABufferID>& list) {
    for (VABufferID id : list) api_.vaDestroyBuffer(display_, id);
  }

 private:
  const VaapiApi& api_;
  VADisplay display_;
  VAContextID context_;
};

}  // namespace

// CBR and AVBR aim at `bitrate` and ignore the maximum. Other modes state the peak and give the
// average as a percentage of it: 2000000 of 8000000 is 25. A maximum below the bitrate is raised
// to it, so the percentage stays within 1 to 100.
RateControlMisc rateControlMiscFor(uint32_t rateControl, uint32_t bitrate, uint32_t maxBitrate) {
  RateControlMisc misc;
  if (rateControl == VA_RC_AVBR || rateControl == VA_RC_CBR) {
    misc.bitsPerSecond = bitrate;
    misc.targetPercentage = 100;
    misc.windowSize = rateControl == VA_RC_AVBR ? 60 : 100;
    return misc;
  }
  misc.bitsPerSecond = std::max(bitrate, maxBitrate);
  misc.windowSize = 100;
  // Widened because bitrate * 100 overflows 32 bits above about 42.9 Mbit/s. A small share such as
  // 50000 of 8000000 rounds down to 0 and is lifted to 1.
  misc.targetPercentage =
      misc.bitsPerSecond == 0
          ? 1
          : static_cast<uint32_t>(std::max<uint64_t>(1, uint64_t{bitrate} * 100 / misc.bitsPerSecond));
  return misc;
}

// Below 120 Mbit/s the buffer holds five frames, from there on one: at 60 fps, 119999999 gives
// 9999999 and 120000000 gives 2000000. A frame rate of 0 counts as 1.
uint32_t hrdBufferSize(uint32_t bitrate, uint32_t frameRate) {
  const uint64_t fps = std::max<uint32_t>(frameRate, 1);
  const uint64_t size = bitrate < 120000000 ? uint64_t{bitrate} * 5 / fps : uint64_t{bitrate} / fps;
  return static_cast<uint32_t>(size);
}

// Walks the segment chain twice, first to validate and add up, then to copy, so a bad chain leaves
// `output` and `qp` untouched. The QP comes from the first segment's status.
bool collectCodedSegments(const VACodedBufferSegment* first, VABufferID buffer, uint64_t codedSize,
                          EncodedOutputBuffer& output, int32_t* qp) {
  uint64_t total = 0;
  size_t index = 0;
  for (const VACodedBufferSegment* segment = first; segment != nullptr;
       segment = static_cast<const VACodedBufferSegment*>(segment->next)) {
    ++index;
    // The first test catches a sum that wraps, the second a total larger than the coded buffer.
    const bool beyondBuffer = total + segment->size < total || total + segment->size > codedSize;
    if (index > kMaxCodedSegments ||
        (segment->status & (VA_CODED_BUF_STATUS_SLICE_OVERFLOW_MASK | VA_CODED_BUF_STATUS_BAD_BITSTREAM)) != 0 ||
        segment->bit_offset != 0 || (segment->size != 0 && segment->buf == nullptr) || beyondBuffer) {
      ENC_ERROR(
          "vaapi encoder: invalid coded buffer segment, index={}, status={:#x}, bit_offset={}, size={}, has_data={}",
          index, segment->status, segment->bit_offset, segment->size, segment->buf != nullptr);
      return false;
    }
    total += segment->size;
  }
  // A null `first` ends here too, so it can be dereferenced for the QP further down.
  if (total == 0) {
    ENC_ERROR("vaapi encoder: coded buffer contains no data, buffer={}, segments={}", buffer, index);
    return false;
  }
  if (output.capacity() < total) output.realloc(total);
  uint64_t written = 0;
  for (const VACodedBufferSegment* segment = first; segment != nullptr;
       segment = static_cast<const VACodedBufferSegment*>(segment->next)) {
    if (segment->size == 0) continue;
    std::memcpy(output.data() + written, segment->buf, segment->size);
    written += segment->size;
  }
  output.size = total;
  *qp = static_cast<int32_t>(first->status & VA_CODED_BUF_STATUS_PICTURE_AVE_QP_MASK);
  return true;
}

// Returns the software fallback code when the input frame, queue or surface is missing, the
// delivery's own code when that fails, and the encode failure for later errors. The callback runs
// on success alone.
std::error_code VaapiEncoder::encode(EncodeRequest& request) {
  // 1. Delivery into the input surface, under the frame queue's lock.
  if (!session.inputFrame || !request.inputFrame || !request.inputFrame->queue()) {
    return make_error_code(StreamerError::kFallbackToSoftware);
  }
  {
    // Declared before the lock, so the queue outlives it. The block drops the lock once the frame
    // is delivered, and the encode itself does not hold up the queue.
    std::shared_ptr<VideoFrameQueue> queue = request.inputFrame->queue();
    auto lock = queue->lock();
    int64_t publishTime = 0;
    if (std::error_code code = queue->deliverToEncoder(*session.inputFrame, publishTime)) return code;
  }
  if (session.inputFrame->surface == VA_INVALID_SURFACE) {
    ENC_WARN("vaapi encoder: input frame surface is invalid, fallback to software encoder, size={}x{}", settings.width,
             settings.height);
    return make_error_code(StreamerError::kFallbackToSoftware);
  }
  const VaapiApi& api = session.display->api;
  VADisplay va = session.display->vaDisplay;
  const VASurfaceID input = session.inputSurface;
  VAStatus status = api.vaSyncSurface(va, input);
  if (status != VA_STATUS_SUCCESS) {
    ENC_ERROR("vaapi encoder: vaSyncSurface(input) failed, surface={}, status={}", input, status);
    return failed();
  }

  // The HEVC limit is the largest int32_t, the type the count is cast to as picture order count.
  // One past the limit forces a key frame, which restarts the numbering.
  const uint32_t limit = settings.codec == 1 ? 0x3FFFFFFFu : 0x7FFFFFFFu;
  const bool idr = request.frameType == kFrameTypeKey || frameCount > limit;
  if (idr) {
    frameCount = 0;
    ++idrCount;
  }
  // Counts 0, 1, 2 use surfaces 0, 1, 0, so after a successful frame the next delta frame writes
  // one surface and predicts from the other. An IDR may overwrite `lastRecon`, as it reads no
  // reference.
  const VASurfaceID recon = session.reconSurfaces[frameCount & 1];
  status = api.vaSyncSurface(va, recon);
  if (status != VA_STATUS_SUCCESS) {
    ENC_ERROR("vaapi encoder: sync reconstruction surface before reuse failed, recon_surface={}, status={}", recon,
              status);
    return failed();
  }

  VaapiBufferSubmitter submitter(api, va, session.context);
  std::vector<VABufferID> buffers;
  // Destroys the listed buffers on each way out below. `submitter` and `buffers` are declared
  // earlier and so outlive it.
  struct Cleanup {
    VaapiBufferSubmitter& submitter;
    std::vector<VABufferID>& buffers;
    ~Cleanup() { submitter.destroyAll(buffers); }
  } cleanup{submitter, buffers};

  // For 1920x1080 this is 6220800 + 65536 = 6286336 bytes. collectCodedSegments() gets the same
  // number as its upper bound.
  const uint32_t codedSize = settings.width * settings.height * 3 + 65536;
  VABufferID coded = VA_INVALID_ID;
  status = submitter.create(VAEncCodedBufferType, codedSize, nullptr, &coded);
  if (status != VA_STATUS_SUCCESS) {
    ENC_ERROR("vaapi encoder: vaCreateBuffer(coded) failed, size={}, status={}", codedSize, status);
    return failed();
  }
  void* mapped = nullptr;
  if (api.vaMapBuffer(va, coded, &mapped) == VA_STATUS_SUCCESS) {
    if (mapped != nullptr) {
      auto* segment = static_cast<VACodedBufferSegment*>(mapped);
      segment->bit_offset = 0;
      segment->status = 0;
    }
    api.vaUnmapBuffer(va, coded);
  }
  if (coded == VA_INVALID_ID) return failed();
  // Must be the first entry: vaRenderPicture below skips index 0, because the coded buffer is
  // named in the parameters and not rendered itself.
  buffers.push_back(coded);

  const uint32_t packed = session.packedHeaders;
  if (settings.codec == 1) {
    H264FillInput in;
    in.width = settings.width;
    in.height = settings.height;
    in.bitsPerSecond = bitrate;
    in.fps = frameRate;
    in.idr = idr;
    in.frameIndex = frameCount;
    // H.264 requires consecutive IDR pictures to have different ids, hence the running count.
    in.idrPicId = idrCount;
    in.currentSurface = recon;
    in.referenceSurface = lastRecon;
    in.referenceIndex = previousFrameCount;
    in.codedBuffer = coded;
    in.profile = session.profile;
    H264Parameters p = fillH264Parameters(in);
    // Headers are written only if the session wants them packed: parameter sets on an IDR, slice
    // headers on each frame.
    const bool needHeaders = (idr && (packed & (VA_ENC_PACKED_HEADER_SEQUENCE | VA_ENC_PACKED_HEADER_PICTURE))) ||
                             (packed & VA_ENC_PACKED_HEADER_SLICE);
    H264PackedHeaders headers = needHeaders ? writeH264PackedHeaders(p, session.profile) : H264PackedHeaders{};
    // Once a step fails, `ok` skips the rest. Sequence parameters, SPS and PPS go in on IDR frames
    // alone.
    bool ok = true;
    if (idr) {
      ok = submitter.addParameter(VAEncSequenceParameterBufferType, sizeof(p.sequence), &p.sequence, buffers);
      if (ok && (packed & VA_ENC_PACKED_HEADER_SEQUENCE)) {
        ok = submitter.addPackedHeader(buffers, VAEncPackedHeaderSequence, headers.sps);
      }
    }
    ok = ok && submitter.addParameter(VAEncPictureParameterBufferType, sizeof(p.picture), &p.picture, buffers);
    if (ok && idr && (packed & VA_ENC_PACKED_HEADER_PICTURE)) {
      ok = submitter.addPackedHeader(buffers, VAEncPackedHeaderPicture, headers.pps);
    }
    if (ok && (packed & VA_ENC_PACKED_HEADER_SLICE)) {
      ok = submitter.addPackedHeader(buffers, VAEncPackedHeaderSlice, headers.slice);
    }
    ok = ok && submitter.addParameter(VAEncSliceParameterBufferType, sizeof(p.slice), &p.slice, buffers);
    if (!ok) return failed();
  } else {
    H265FillInput in;
    in.width = settings.width;
    in.height = settings.height;
    in.bitsPerSecond = bitrate;
    in.fps = frameRate;
    in.idr = idr;
    in.pictureOrderCount = static_cast<int32_t>(frameCount);
    in.currentSurface = recon;
    in.referenceSurface = lastRecon;
    in.referencePoc = static_cast<int32_t>(previousFrameCount);
    in.codedBuffer = coded;
    in.blocks = session.blocks;
    H265Parameters p = fillH265Parameters(in);
    const bool needHeaders = (idr && (packed & (VA_ENC_PACKED_HEADER_SEQUENCE | VA_ENC_PACKED_HEADER_PICTURE))) ||
                             (packed & VA_ENC_PACKED_HEADER_SLICE);
    H265PackedHeaders headers =
        needHeaders ? writeH265PackedHeaders(p, settings.width, settings.height) : H265PackedHeaders{};
    bool ok = true;
    if (idr) {
      ok = submitter.addParameter(VAEncSequenceParameterBufferType, sizeof(p.sequence), &p.sequence, buffers);
      if (ok && (packed & VA_ENC_PACKED_HEADER_SEQUENCE)) {
        // HEVC has two headers of the sequence kind; the VPS goes first because the SPS refers to
        // it.
        ok = submitter.addPackedHeader(buffers, VAEncPackedHeaderSequence, headers.vps) &&
             submitter.addPackedHeader(buffers, VAEncPackedHeaderSequence, headers.sps);
      }
    }
    ok = ok && submitter.addParameter(VAEncPictureParameterBufferType, sizeof(p.picture), &p.picture, buffers);
    if (ok && idr && (packed & VA_ENC_PACKED_HEADER_PICTURE)) {
      ok = submitter.addPackedHeader(buffers, VAEncPackedHeaderPicture, headers.pps);
    }
    if (ok && (packed & VA_ENC_PACKED_HEADER_SLICE)) {
      ok = submitter.addPackedHeader(buffers, VAEncPackedHeaderSlice, headers.slice);
    }
    ok = ok && submitter.addParameter(VAEncSliceParameterBufferType, sizeof(p.slice), &p.slice, buffers);
    if (!ok) return failed();
  }

  if (miscPending || idr) {
    miscPending = false;
    if (!submitter.addMiscParameters(bitrate, maxBitrate, frameRate, session.rateControl, buffers)) return failed();
  }

  status = api.vaBeginPicture(va, session.context, input);
  if (status != VA_STATUS_SUCCESS) {
    ENC_ERROR("vaapi encoder: vaBeginPicture failed, context={}, surface={}, status={}", session.context, input,
              status);
    return failed();
  }
  const VAStatus renderStatus =
      api.vaRenderPicture(va, session.context, buffers.data() + 1, static_cast<int>(buffers.size() - 1));
  // Called even if rendering failed, since the picture that was begun must be closed. The statuses
  // are judged afterwards.
  const VAStatus endStatus = api.vaEndPicture(va, session.context);
  // The wait must come before the coded buffer is read and before Cleanup destroys buffers the
  // driver may still be using.
  const VAStatus syncStatus = api.vaSyncSurface(va, input);
  if (renderStatus != VA_STATUS_SUCCESS || endStatus != VA_STATUS_SUCCESS) {
    api.vaSyncSurface(va, recon);
    ENC_ERROR("vaapi encoder: render picture failed, render_status={}, end_status={}, surface={}", renderStatus,
              endStatus, input);
    return failed();
  }
  if (syncStatus != VA_STATUS_SUCCESS) {
    ENC_ERROR("vaapi encoder: sync input surface after encode failed, surface={}, status={}", input, syncStatus);
    return failed();
  }

  void* segments = nullptr;
  status = api.vaMapBuffer(va, coded, &segments);
  if (status != VA_STATUS_SUCCESS) {
    ENC_ERROR("vaapi encoder: vaMapBuffer(coded) failed, buffer={}, status={}", coded, status);
    return failed();
  }
  int32_t qp = 0;
  // Zero capacity is enough, because collectCodedSegments() grows the buffer.
  if (!request.encodedData) request.encodedData = EncodedOutputBuffer::create(0);
  const bool collected =
      collectCodedSegments(static_cast<const VACodedBufferSegment*>(segments), coded, codedSize, *request.encodedData,
                           &qp);
  // Precedes the check so that both outcomes unmap; the data has been copied by then.
  api.vaUnmapBuffer(va, coded);
  if (!collected) return failed();
  request.qp = qp;

  request.frameType = idr ? kFrameTypeKey : kFrameTypeDelta;
  // Reached only with collected output. A failed delta frame keeps its count, so the next delta
  // frame writes the same reconstruction surface.
  lastRecon = recon;
  previousFrameCount = frameCount;
  ++frameCount;

  // The callee takes over the copy and, with it, the two references.
  auto* copy = new EncodeRequest(request);
  // Dropped before the callback, which may delete the copy at once; `copy` must not be used after
  // that call.
  request.encodedData.reset();
  request.inputFrame.reset();
  settings.outputCallback(std::error_code(), copy);
  return {};
}

}  // namespace orvo::streamer
