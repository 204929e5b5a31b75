/*
 * Feeds encoded frames to an NVCUVID parser and turns its callbacks into mapped pictures.
 * submitFrame wraps a frame as a packet, and submitPacket pushes the CUDA context and parses it.
 * Inside that call the parser comes back through the trampolines: onSequence picks or builds the
 * decoder generation, and onDecodePicture decodes, maps and hands over a picture. Both answer 0
 * for failure. initialize has to succeed before a packet is accepted, and a sequence has to be
 * accepted before a picture is. probeFormat needs no session and puts its questions straight to
 * the driver.
 */
#include "decoder/video/hw/cuvid_session.h"

#include <cstring>
#include <limits>

#include "decoder/video/hw/hw_log.h"

namespace orvo::streamer {
namespace {

constexpr int kMaxDecodeSurfaces = 64;

// Rounds each side up to whole 16-pixel blocks, so a partial row counts in full: 1920x1080 gives
// 120 * 68 = 8160. The 64-bit arguments keep the product of two 32-bit sizes from wrapping.
uint64_t macroblocks(uint64_t width, uint64_t height) { return ((width + 15) / 16) * ((height + 15) / 16); }

// Chroma other than 4:2:0 falls to the 4:4:4 surface; onSequence has narrowed the choice to these
// two before it asks. Both callers use the result as a bit index into the device's output mask.
int surfaceFormatFor(int chroma) { return chroma == cuvid::kChroma420 ? cuvid::kSurfaceNv12 : cuvid::kSurfaceYuv444; }

int sequenceTrampoline(void* session, cuvid::CUVIDEOFORMAT* format) {
  return static_cast<CuvidSession*>(session)->onSequence(format);
}

int decodeTrampoline(void* session, cuvid::CUVIDPICPARAMS* params) {
  return static_cast<CuvidSession*>(session)->onDecodePicture(params);
}

}  // namespace

// Stops at the first check that fails and logs it. An unloaded runtime, a deeper bit depth or a
// missing context is refused before the driver is asked anything.
bool probeFormat(const NvdecRuntime& runtime, const std::shared_ptr<CudaContext>& context,
                 const NvdecFormatQuery& query) {
  if (!runtime.isLoaded()) {
    NVDEC_ERROR("nvdec: cannot query decoder caps before runtime is loaded");
    return false;
  }
  if (query.bitDepthMinus8 != 0) {
    NVDEC_ERROR("nvdec: Vulkan output does not support bit_depth_minus8={}", query.bitDepthMinus8);
    return false;
  }
  if (!context || context->handle == nullptr) {
    NVDEC_ERROR("nvdec: cannot probe format without a valid CUDA context");
    return false;
  }
  NVDEC_INFO("nvdec: probing device {} codec={} chroma={} bit_depth_minus8={} {}x{}", context->pciBusId,
             query.codecType, query.chromaFormat, query.bitDepthMinus8, query.width, query.height);
  CudaContextScope scope(runtime, context->handle);
  if (scope.enterResult() != cuda::kSuccess) {
    NVDEC_ERROR("nvdec: device {} has no usable CUDA context for format probe: {}", context->pciBusId,
                scope.enterResult());
    return false;
  }
  cuvid::CUVIDDECODECAPS caps;
  std::memset(&caps, 0, sizeof(caps));
  caps.eCodecType = query.codecType;
  caps.eChromaFormat = query.chromaFormat;
  caps.nBitDepthMinus8 = static_cast<unsigned>(query.bitDepthMinus8);
  cuda::CUresult result = runtime.cuvidGetDecoderCaps(&caps);
  if (result != cuda::kSuccess) {
    NVDEC_ERROR("nvdec: cuvidGetDecoderCaps failed on device {}: {}", context->pciBusId, result);
    return false;
  }
  if (caps.bIsSupported == 0) {
    NVDEC_ERROR("nvdec: device {} does not support codec={} chroma={} bit_depth_minus8={}", context->pciBusId,
                query.codecType, query.chromaFormat, query.bitDepthMinus8);
    return false;
  }
  // A zero on either axis skips the size limits altogether, so 0x2160 is not compared even by
  // height. The limits are inclusive: a picture exactly at the maximum passes.
  if (query.width != 0 && query.height != 0) {
    const uint64_t mb = macroblocks(query.width, query.height);
    if (query.width < caps.nMinWidth || query.height < caps.nMinHeight || query.width > caps.nMaxWidth ||
        query.height > caps.nMaxHeight || mb > caps.nMaxMBCount) {
      NVDEC_ERROR("nvdec: device {} rejects {}x{} (mb {}/{}), device range {}x{}..{}x{}", context->pciBusId,
                  query.width, query.height, mb, caps.nMaxMBCount, caps.nMinWidth, caps.nMinHeight, caps.nMaxWidth,
                  caps.nMaxHeight);
      return false;
    }
  }
  const int surface = surfaceFormatFor(query.chromaFormat);
  // Each surface format is one bit of the mask. 4:4:4 uses format 2, so bit 0x4 must be set, and a
  // device reporting 0x1 is refused.
  if ((caps.nOutputFormatMask & (1u << surface)) == 0) {
    NVDEC_ERROR("nvdec: device {} cannot output surface format {} for this request, format_mask={:#x}",
                context->pciBusId, surface, caps.nOutputFormatMask);
    return false;
  }
  return true;
}

bool CuvidParser::attach(std::shared_ptr<const NvdecRuntime> newRuntime) {
  // An old handle has to go back through the runtime that created it, so this comes before runtime
  // is replaced. A failed attach therefore leaves the parser empty.
  destroy();
  if (!newRuntime || !newRuntime->isLoaded()) {
    NVDEC_ERROR("nvdec: cannot attach CUVID parser API because the runtime is not loaded");
    return false;
  }
  if (newRuntime->cuvidCreateVideoParser == nullptr || newRuntime->cuvidDestroyVideoParser == nullptr ||
      newRuntime->cuvidParseVideoData == nullptr) {
    NVDEC_ERROR("nvdec: CUVID parser API is incomplete create={} destroy={} parse={}",
                newRuntime->cuvidCreateVideoParser != nullptr, newRuntime->cuvidDestroyVideoParser != nullptr,
                newRuntime->cuvidParseVideoData != nullptr);
    return false;
  }
  runtime = std::move(newRuntime);
  return true;
}

// Needs a successful attach and no live parser. Overwriting an existing handle would lose the only
// means of destroying that parser, so the call is refused and the handle kept.
cuda::CUresult CuvidParser::create(cuvid::CUVIDPARSERPARAMS& params) {
  if (!runtime || handle != nullptr) {
    NVDEC_ERROR("nvdec: cannot create CUVID parser runtime={} parser_already_exists={}", runtime != nullptr,
                handle != nullptr);
    return cuda::kErrorInvalidValue;
  }
  cuda::CUresult result = runtime->cuvidCreateVideoParser(&handle, &params);
  if (result != cuda::kSuccess) {
    handle = nullptr;
    NVDEC_ERROR("nvdec: cuvidCreateVideoParser failed for codec {}: {}", params.CodecType, result);
  }
  return result;
}

// Repeated calls do nothing more, as the first clears the handle. The runtime goes too, so create
// needs a new attach afterwards. No CUDA context is entered here; CuvidSession::reset does that.
void CuvidParser::destroy() {
  if (handle != nullptr && runtime) {
    cuda::CUresult result = runtime->cuvidDestroyVideoParser(handle);
    if (result != cuda::kSuccess) NVDEC_ERROR("nvdec: cuvidDestroyVideoParser failed: {}", result);
  }
  handle = nullptr;
  runtime.reset();
}

// Member destruction alone would release the generation first and then the parser outside its
// context. reset enters the context and takes the parser first.
CuvidSession::~CuvidSession() { reset(); }

// Does no harm on an empty session. The parser goes first because its callbacks use the generation
// and the picture callback. Dropping the generation gives up only the session's share: a frame the
// consumer kept holds its own pointer, so the decoder lives until that frame is gone.
void CuvidSession::reset() {
  if (runtime && context) {
    CudaContextScope scope(*runtime, context->handle);
    if (scope.enterResult() != cuda::kSuccess) {
      NVDEC_ERROR("nvdec: cannot enter CUDA context to reset CUVID parser on device {}: {}", context->pciBusId,
                  scope.enterResult());
    }
    parser.destroy();
  }
  generation.reset();
  pictureCallback = nullptr;
  outputFormatCallback = nullptr;
  context.reset();
  runtime.reset();
}

// Tears the old session down before checking the new arguments, so a refused call leaves the
// session empty, not running as before. Unusable arguments, an unsupported codec and an incomplete
// parser API get our own codes; a failure from the driver is returned unchanged.
cuda::CUresult CuvidSession::initialize(std::shared_ptr<const NvdecRuntime> newRuntime,
                                        std::shared_ptr<CudaContext> newContext, int newCodec,
                                        NvdecPictureCallback newPictureCallback,
                                        NvdecOutputFormatCallback newOutputFormatCallback) {
  reset();
  const bool loaded = newRuntime && newRuntime->isLoaded();
  const bool contextReady = newContext && newContext->handle != nullptr;
  if (!loaded || !contextReady || !newPictureCallback) {
    NVDEC_ERROR("nvdec: invalid CUVID session parameters runtime={} loaded={} context={} output={}",
                newRuntime != nullptr, loaded, contextReady, static_cast<bool>(newPictureCallback));
    return cuda::kErrorInvalidValue;
  }
  if (newCodec != cuvid::kCodecH264 && newCodec != cuvid::kCodecHevc) {
    NVDEC_ERROR("nvdec: unsupported CUVID parser codec {}", newCodec);
    return cuda::kErrorNotSupported;
  }
  if (!parser.attach(newRuntime)) return cuda::kErrorNotSupported;

  CudaContextScope scope(*newRuntime, newContext->handle);
  if (scope.enterResult() != cuda::kSuccess) {
    NVDEC_ERROR("nvdec: cannot enter CUDA context to initialize CUVID parser on device {}: {}", newContext->pciBusId,
                scope.enterResult());
    return scope.enterResult();
  }
  cuvid::CUVIDPARSERPARAMS params;
  std::memset(&params, 0, sizeof(params));
  params.CodecType = newCodec;
  params.ulMaxNumDecodeSurfaces = 1;  // the sequence callback's answer sets the real count
  params.pUserData = this;
  params.pfnSequenceCallback = &sequenceTrampoline;
  params.pfnDecodePicture = &decodeTrampoline;
  cuda::CUresult result = parser.create(params);
  // Session members are filled in only once the parser exists; until then submitPacket sees a null
  // runtime and refuses. After a failure they stay as reset left them.
  if (result == cuda::kSuccess) {
    runtime = std::move(newRuntime);
    context = std::move(newContext);
    codec = newCodec;
    pictureCallback = std::move(newPictureCallback);
    outputFormatCallback = std::move(newOutputFormatCallback);
  }
  return result;
}

// Returns the number of decode surfaces, which the parser adopts in place of the initial 1, or 0
// to refuse the sequence. A refusal leaves the current generation in place.
int CuvidSession::onSequence(cuvid::CUVIDEOFORMAT* format) {
  if (format == nullptr) {
    NVDEC_ERROR("nvdec: sequence callback got a null format");
    return 0;
  }
  if (format->codec != codec || format->bit_depth_luma_minus8 != 0 || format->bit_depth_chroma_minus8 != 0 ||
      (format->chroma_format != cuvid::kChroma420 && format->chroma_format != cuvid::kChroma444)) {
    NVDEC_ERROR("nvdec: sequence rejected codec={} want={} bit_depth={}/{} chroma={}", format->codec, codec,
                format->bit_depth_luma_minus8, format->bit_depth_chroma_minus8, format->chroma_format);
    return 0;
  }
  if (format->coded_width == 0 || format->coded_height == 0 || format->min_num_decode_surfaces < 1 ||
      format->min_num_decode_surfaces > kMaxDecodeSurfaces) {
    NVDEC_ERROR("nvdec: sequence has unusable dimensions {}x{} surfaces={} (max {})", format->coded_width,
                format->coded_height, format->min_num_decode_surfaces, kMaxDecodeSurfaces);
    return 0;
  }
  cuvid::CUVIDDECODECAPS caps;
  std::memset(&caps, 0, sizeof(caps));
  caps.eCodecType = format->codec;
  caps.eChromaFormat = format->chroma_format;
  cuda::CUresult result = runtime->cuvidGetDecoderCaps(&caps);
  if (result != cuda::kSuccess) {
    NVDEC_ERROR("nvdec: cuvidGetDecoderCaps failed in sequence: {}", result);
    return 0;
  }
  const int surface = surfaceFormatFor(format->chroma_format);
  const uint64_t mb = macroblocks(format->coded_width, format->coded_height);
  // Comes before the reuse test below, so even a sequence the current generation could serve is
  // refused when the device's answer no longer covers it.
  if (caps.bIsSupported == 0 || (caps.nOutputFormatMask & (1u << surface)) == 0 ||
      format->coded_width < caps.nMinWidth || format->coded_width > caps.nMaxWidth ||
      format->coded_height < caps.nMinHeight || format->coded_height > caps.nMaxHeight || mb > caps.nMaxMBCount) {
    NVDEC_ERROR(
        "nvdec: caps rejected supported={} format_mask={:#x} surface={} coded={}x{} caps_wh={}x{}..{}x{} mb={}/{}",
        caps.bIsSupported, caps.nOutputFormatMask, surface, format->coded_width, format->coded_height, caps.nMinWidth,
        caps.nMinHeight, caps.nMaxWidth, caps.nMaxHeight, mb, caps.nMaxMBCount);
    return 0;
  }
  // Right and bottom are exclusive: 1920 fits a coded width of 1920, 1921 does not. Sign and order
  // are tested first, so the casts to unsigned see only positive values.
  const auto& area = format->display_area;
  if (area.left < 0 || area.top < 0 || area.right <= area.left || area.bottom <= area.top || area.right > 0x7fff ||
      area.bottom > 0x7fff || static_cast<unsigned>(area.right) > format->coded_width ||
      static_cast<unsigned>(area.bottom) > format->coded_height) {
    NVDEC_ERROR("nvdec: sequence has an unusable display area {},{}-{},{} in coded {}x{}", area.left, area.top,
                area.right, area.bottom, format->coded_width, format->coded_height);
    return 0;
  }
  // Returns the stored count, not the one just requested. If the decoder has 8 surfaces and the
  // same sequence now asks for 4, the answer is still 8, the range onDecodePicture checks against.
  if (generation && generation->accepts(*format)) return generation->format.min_num_decode_surfaces;
  // Built into a local first, so a failed build keeps the previous generation instead of leaving
  // the session without one.
  auto next = DecoderGeneration::build(runtime, context, *format, surface, outputFormatCallback);
  if (!next) return 0;
  generation = std::move(next);
  return format->min_num_decode_surfaces;
}

// Both fields of a pair decode into the same CurrPicIdx, so mapping waits for the second: two
// decode calls, one picture delivered. A first field still answers 1, because nothing has failed.
int CuvidSession::onDecodePicture(cuvid::CUVIDPICPARAMS* params) {
  if (params == nullptr) {
    NVDEC_ERROR("nvdec: decode callback got null picture params");
    return 0;
  }
  // With no generation the range is [0,0), which refuses every index and so guards the generation
  // pointer used below.
  const int surfaces = generation ? generation->format.min_num_decode_surfaces : 0;
  if (params->CurrPicIdx < 0 || params->CurrPicIdx >= surfaces) {
    NVDEC_ERROR("nvdec: CurrPicIdx={} outside [0,{})", params->CurrPicIdx, surfaces);
    return 0;
  }
  cuda::CUresult result = runtime->cuvidDecodePicture(generation->decoder, params);
  if (result != cuda::kSuccess) {
    NVDEC_ERROR("nvdec: cuvidDecodePicture failed for picture={} field={} second_field={}: {}", params->CurrPicIdx,
                params->field_pic_flag, params->second_field, result);
    return 0;
  }
  if (params->field_pic_flag != 0 && params->second_field == 0) return 1;  // first field of a pair

  NvdecMapRequest request;
  request.pictureIndex = params->CurrPicIdx;
  request.progressiveFrame = params->field_pic_flag == 0 ? 1 : 0;
  request.topFieldFirst = params->bottom_field_flag ^ 1;
  NvdecMappedSurface mapped = generation->mapPicture(request);
  if (!mapped.valid) return 0;

  // The frame shares ownership of the generation its surface came from. The callback gets the
  // unique_ptr by reference, so moving out of it keeps the surface mapped after this call returns.
  auto frame = std::make_unique<NvdecMappedFrame>();
  frame->generation = generation;
  frame->devicePointer = mapped.devicePointer;
  frame->pitch = mapped.pitch;
  int callbackResult = pictureCallback(frame);
  frame.reset();  // a frame the callback left here is unmapped now
  if (callbackResult != 0) {
    NVDEC_ERROR("nvdec: output callback failed picture={}: {}", params->CurrPicIdx, callbackResult);
    return 0;
  }
  return 1;
}

cuda::CUresult CuvidSession::submitFrame(const EncodedVideoFrame& frame) {
  if (!frame.data || frame.data->size() == 0) {
    NVDEC_ERROR("nvdec: invalid encoded frame input frame={} buffer={} size={} max={}", frame.info.frameIndex,
                static_cast<bool>(frame.data), frame.data ? frame.data->size() : 0,
                std::numeric_limits<uint64_t>::max());
    return cuda::kErrorInvalidValue;
  }
  cuvid::CUVIDSOURCEDATAPACKET packet{};
  // The end-of-picture flag lets the parser decode this frame now instead of waiting for the start
  // of the next, so each buffer has to hold a whole picture.
  packet.flags = cuvid::kPacketTimestamp | cuvid::kPacketEndOfPicture;
  packet.payload_size = frame.data->size();
  packet.payload = frame.data->data();
  packet.timestamp = static_cast<long long>(frame.info.rtpTimestamp);
  return submitPacket(packet);
}

// Pictures completed by this packet reach the picture callback before the call returns. A failure
// to enter the context is returned as it came, and the packet is then not parsed.
cuda::CUresult CuvidSession::submitPacket(cuvid::CUVIDSOURCEDATAPACKET& packet) {
  if (!runtime || !context || parser.handle == nullptr) {
    NVDEC_ERROR("nvdec: cannot parse packet because the CUVID session is not initialized api={} context={} parser={}",
                runtime != nullptr, context != nullptr, parser.handle != nullptr);
    return cuda::kErrorNotInitialized;
  }
  CudaContextScope scope(*runtime, context->handle);
  if (scope.enterResult() != cuda::kSuccess) {
    NVDEC_ERROR("nvdec: cannot enter CUDA context for packet flags={:#x} size={} timestamp={}: {}", packet.flags,
                packet.payload_size, packet.timestamp, scope.enterResult());
    return scope.enterResult();
  }
  cuda::CUresult result = cuda::kErrorNotInitialized;
  if (parser.handle == nullptr || !parser.runtime) {
    NVDEC_ERROR("nvdec: cannot submit packet to CUVID parser parser={} runtime={}", parser.handle != nullptr,
                parser.runtime != nullptr);
  } else {
    result = parser.runtime->cuvidParseVideoData(parser.handle, &packet);
  }
  if (result != cuda::kSuccess) {
    NVDEC_ERROR("nvdec: cuvidParseVideoData failed flags={:#x} size={} timestamp={} device={}: {}", packet.flags,
                packet.payload_size, packet.timestamp, context->pciBusId, result);
  }
  return result;
}

}  // namespace orvo::streamer
