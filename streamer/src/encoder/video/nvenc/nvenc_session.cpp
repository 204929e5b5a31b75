/*
 * Builds and tears down an NVENC encode session that reads NV12 frames from a pitched CUDA buffer.
 * create() checks its inputs, enters the CUDA context and runs open(), which makes the stream, the
 * encoder, the bitstream buffer, the registered input and the input frame, in that order. Each
 * object is stored in the session as soon as it exists, so after a failure at any step release()
 * can undo exactly what was made. release() is also what the destructor and move assignment use,
 * and it leaves an empty session that may be released again.
 */
#include "encoder/video/nvenc/nvenc_session.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <optional>

#include "base/streamer_error.h"
#include "encoder/video/encoder_log.h"

namespace orvo::streamer::nvenc {
namespace {

// Used when the settings carry no bitrate, in bits per second.
constexpr uint32_t kDefaultBitrate = 1000000;
constexpr uint32_t kDefaultFrameRate = 60;
// From this average bitrate on, the VBV buffer holds one frame's share of the bits instead of
// five.
constexpr uint64_t kOneFrameVbvThreshold = 120000000;
// The CUDA flag that keeps the stream from synchronising implicitly with the context's default
// stream.
constexpr unsigned kStreamNonBlocking = 1;

std::error_code engineError(StreamerError error) { return make_error_code(error); }

// Maps the settings' chroma value to the chroma_format_idc of H.264 and HEVC, where 0 is
// monochrome, 1 is 4:2:0, 2 is 4:2:2 and 3 is 4:4:4. The two numberings differ: 4 becomes 0, and
// values not listed become 4:2:0.
uint32_t chromaFormatIdcOf(uint8_t chroma) {
  switch (chroma) {
    case 2:
      return 2;
    case 3:
      return 3;
    case 4:
      return 0;
    default:
      return 1;
  }
}

// Compares major first and looks at the minor only when the majors are equal. Against 12.2,
// version 13.0 passes although its minor is smaller, and 12.1 does not.
bool atLeast(const NvencRuntime& runtime, uint32_t major, uint32_t minor) {
  return runtime.apiMajor() > major || (runtime.apiMajor() == major && runtime.apiMinor() >= minor);
}

}  // namespace

// The input and the bitstream buffer belong to the encoder and are released through its handle, so
// the encoder goes last. A failing step is logged and the next one still runs. Without an encoder
// or runtime nothing is called and the pointers are just dropped.
void NvencEncoderHandle::reset() {
  if (encoder != nullptr && runtime != nullptr) {
    auto unregister = reinterpret_cast<PFN_nvEncObjectCall>(runtime->function(kUnregisterResource));
    if (registeredResource != nullptr) {
      // A function the driver does not offer counts as a failed call, so it ends in the same
      // warning instead of a call through null.
      NVENCSTATUS status = unregister != nullptr ? unregister(encoder, registeredResource) : kErrInvalidCall;
      if (status != kSuccess) ENC_WARN("nvenc failed to unregister input resource: {}", status);
    }
    auto destroyBuffer = reinterpret_cast<PFN_nvEncObjectCall>(runtime->function(kDestroyBitstreamBuffer));
    if (bitstreamBuffer != nullptr) {
      NVENCSTATUS status = destroyBuffer != nullptr ? destroyBuffer(encoder, bitstreamBuffer) : kErrInvalidCall;
      if (status != kSuccess) ENC_WARN("nvenc failed to destroy bitstream buffer: {}", status);
    }
    auto destroyEncoder = reinterpret_cast<PFN_nvEncDestroyEncoder>(runtime->function(kDestroyEncoder));
    NVENCSTATUS status = destroyEncoder != nullptr ? destroyEncoder(encoder) : kErrInvalidCall;
    if (status != kSuccess) ENC_WARN("nvenc failed to destroy encoder session: {}", status);
  }
  // Clears the pointers, so a second reset() does not destroy the same objects again.
  abandon();
}

// Expects a config already filled from a preset: it changes selected fields and flag bits and
// leaves the rest as the preset had them. A codec other than 1 (H.264) or 2 (HEVC) leaves the
// config untouched; create() rejects those earlier.
void applyNvencCodecConfig(const EncoderSettings& settings, const NvencRuntime& runtime, EncodeConfig& config) {
  const uint32_t chromaIdc = chromaFormatIdcOf(settings.chromaFormat);
  if (settings.codec == 1) {
    H264Config& h264 = config.encodeCodecConfig.h264;
    h264.level = kLevelAutoselect;
    // Has to agree with the infinite gopLength set in initializeEncoder(), otherwise IDR frames
    // would still appear at the preset's interval.
    h264.idrPeriod = kInfiniteGopLength;
    h264.flags &=
        ~(kH264OutputBufferingPeriodSei | kH264OutputPictureTimingSei | kH264OutputAud | kH264OutputFramePackingSei |
          kH264OutputRecoveryPointSei | kH264EnableFillerDataInsertion | kH264EnableScalabilityInfoSei);
    h264.maxNumRefFrames = 1;
    h264.chromaFormatIDC = chromaIdc;
    // Mode 3 makes sliceModeData the number of slices per picture, here one.
    h264.sliceMode = 3;
    h264.sliceModeData = 1;
  } else if (settings.codec == 2) {
    HevcConfig& hevc = config.encodeCodecConfig.hevc;
    hevc.level = kLevelAutoselect;
    hevc.idrPeriod = kInfiniteGopLength;
    hevc.maxNumRefFramesInDPB = 1;
    uint32_t flags = hevc.flags;
    flags &= ~(kHevcOutputBufferingPeriodSei | kHevcOutputPictureTimingSei | kHevcOutputAud |
               kHevcEnableFillerDataInsertion | kHevcEnableAlphaLayerEncoding);
    // These are multi-bit fields, so the old value is cleared before the new one is ORed in;
    // otherwise a preset value of 1 combined with 2 would read as 3.
    flags &= ~(0x3u << kHevcChromaFormatShift);
    flags |= chromaIdc << kHevcChromaFormatShift;
    flags &= ~(0x7u << kHevcPixelBitDepthMinus8Shift);
    // From API 12.2 the bit depth has fields of its own. Earlier versions take it from the flag
    // bits as depth minus 8, so 10 bits is written as 2 and 8 bits stays at the 0 left by the
    // clearing above.
    if (atLeast(runtime, 12, 2)) {
      hevc.outputBitDepth = settings.bitDepth;
      hevc.inputBitDepth = settings.bitDepth;
    } else {
      if (settings.bitDepth == 10) flags |= 2u << kHevcPixelBitDepthMinus8Shift;
      hevc.outputBitDepth = 0;
      hevc.inputBitDepth = 0;
    }
    hevc.flags = flags;
    hevc.sliceMode = 3;
    hevc.sliceModeData = 1;
  }
}

// Called both when the encoder is initialised and when success is logged. It depends on the
// settings alone, so the log shows the figures the encoder was given.
NvencRateControl nvencRateControlFor(const EncoderSettings& settings) {
  NvencRateControl rc;
  rc.averageBitRate = settings.bitrate.value_or(kDefaultBitrate);
  // The maximum never falls below the average: an average of 5,000,000 with a maximum of 3,000,000
  // gives 5,000,000 for both.
  rc.maxBitRate = std::max(settings.maxBitrate.value_or(rc.averageBitRate), rc.averageBitRate);
  // A frame rate of 0 is raised to 1, because it is the divisor below and the numerator of the
  // encoder's frame rate.
  rc.frameRate = settings.frameRate ? std::max<uint32_t>(*settings.frameRate, 1) : kDefaultFrameRate;
  const uint64_t average = rc.averageBitRate;
  // Five frames' worth of bits below the threshold, one from it on. The defaults give 1,000,000 *
  // 5 / 60 = 83,333 bits; 120,000,000 at 60 fps gives 2,000,000.
  rc.vbvBufferSize =
      static_cast<uint32_t>(average < kOneFrameVbvThreshold ? average * 5 / rc.frameRate : average / rc.frameRate);
  return rc;
}

// Frees what this session holds, then takes over the other's objects. Raw handles and numbers are
// exchanged with empty values, because a plain copy would leave both sessions destroying the same
// driver objects. The move constructor uses this too, with release() finding nothing to free.
NvencSession& NvencSession::operator=(NvencSession&& other) noexcept {
  // Without this check a self-move would release the session and then move from the emptied
  // fields.
  if (this == &other) return *this;
  release();
  runtime = std::exchange(other.runtime, nullptr);
  handle = std::exchange(other.handle, NvencEncoderHandle{});
  cuda = std::move(other.cuda);
  context = std::move(other.context);
  stream = std::exchange(other.stream, nullptr);
  codec = std::exchange(other.codec, 0);
  bufferFormat = other.bufferFormat;
  width = std::exchange(other.width, 0);
  height = std::exchange(other.height, 0);
  config = std::move(other.config);
  inputBuffer = std::exchange(other.inputBuffer, 0);
  pitch = std::exchange(other.pitch, 0);
  inputFrame = std::move(other.inputFrame);
  return *this;
}

// The error code tells the caller what to do next: kFallbackToSoftware means NVENC cannot serve
// this request, kVideoEncodeFailed reports an error. On failure the returned session is empty.
std::pair<std::error_code, NvencSession> NvencSession::create(std::shared_ptr<const CudaRuntime> cudaRuntime,
                                                              std::shared_ptr<CudaDeviceContext> deviceContext,
                                                              const EncoderSettings& settings,
                                                              NvencRuntime* nvencRuntime) {
  const bool runtimeLoaded = cudaRuntime && cudaRuntime->isLoaded();
  const bool hasContext = deviceContext && deviceContext->context != nullptr;
  if (!runtimeLoaded || !hasContext) {
    ENC_ERROR("nvenc: cannot create encoder session, runtime_loaded={}, context={}", runtimeLoaded, hasContext);
    return {engineError(StreamerError::kFallbackToSoftware), NvencSession{}};
  }
  // Checked before the NVENC runtime is looked up, so an unsupported depth is reported as a
  // failure even on a machine without NVENC.
  if (settings.bitDepth != 8 && settings.bitDepth != 10) {
    return {engineError(StreamerError::kVideoEncodeFailed), NvencSession{}};
  }
  NvencRuntime* nvenc = nvencRuntime != nullptr ? nvencRuntime : NvencRuntime::instance();
  if (nvenc == nullptr) {
    ENC_INFO("nvenc unavailable, fallback to software");
    return {engineError(StreamerError::kFallbackToSoftware), NvencSession{}};
  }
  if (settings.codec != 1 && settings.codec != 2) {
    return {engineError(StreamerError::kFallbackToSoftware), NvencSession{}};
  }
  // open() makes its CUDA and NVENC calls on this thread and relies on this context being current
  // for all of them.
  CudaContextScope scope(*cudaRuntime, deviceContext->context);
  if (scope.result() != cuda::kSuccess) {
    ENC_ERROR("nvenc: cannot enter CUDA context to create encoder session on device {}, result={}",
              deviceContext->pciBusId, scope.result());
    return {engineError(StreamerError::kVideoEncodeFailed), NvencSession{}};
  }

  NvencSession session;
  session.runtime = nvenc;
  // The handle needs its own runtime pointer, since its reset() finds the driver functions through
  // it.
  session.handle.runtime = nvenc;
  session.cuda = std::move(cudaRuntime);
  session.context = std::move(deviceContext);
  session.codec = settings.codec;
  session.width = settings.width;
  session.height = settings.height;
  std::error_code code = session.open(settings);
  // Runs while the context is still entered and frees whatever open() completed before it failed.
  if (code) session.release();
  scope.leave();
  return {code, std::move(session)};
}

// Expects create() to have filled in the runtime, context, codec and size. It returns at the first
// failure without cleaning up.
std::error_code NvencSession::open(const EncoderSettings& settings) {
  if (cuda::CUresult r = cuda->cuStreamCreate(&stream, kStreamNonBlocking)) {
    // Makes sure release() neither synchronises nor destroys a stream that was not created.
    stream = nullptr;
    ENC_ERROR("nvenc: cuStreamCreate failed on device {}, result={}", context->pciBusId, r);
    return engineError(StreamerError::kVideoEncodeFailed);
  }

  auto openSession = reinterpret_cast<PFN_nvEncOpenEncodeSessionEx>(runtime->function(kOpenEncodeSessionEx));
  OpenEncodeSessionExParams openParams{};
  openParams.version = runtime->structVersion(NvencStruct::OpenSessionExParams);
  openParams.deviceType = kDeviceTypeCuda;
  openParams.device = context->context;
  // The driver is told the negotiated version, the same one the structure version words are built
  // from.
  openParams.apiVersion = runtime->apiVersion;
  void* encoder = nullptr;
  NVENCSTATUS status = openSession != nullptr ? openSession(&openParams, &encoder) : kErrInvalidCall;
  if (status != kSuccess || encoder == nullptr) {
    ENC_INFO("nvenc encode session open failed, status={}, driver={}.{}, device={}", status, runtime->driverMajor,
             runtime->driverMinor, context->pciBusId);
    return engineError(StreamerError::kFallbackToSoftware);
  }
  // From here on handle.reset() has an encoder to destroy, so later failures are cleaned up too.
  handle.encoder = encoder;

  if (std::error_code code = initializeEncoder(settings)) return code;

  // Optional: drivers may lack this function, and a failure only costs the ordering. The same
  // stream serves input and output, so on success the encoder's work is queued in order with the
  // work that fills the input buffer. The result goes to the input frame as streamOrdered.
  auto setStreams = reinterpret_cast<PFN_nvEncSetIOCudaStreams>(runtime->function(kSetIOCudaStreams));
  status = setStreams != nullptr ? setStreams(handle.encoder, &stream, &stream) : kErrInvalidCall;
  const bool streamOrdered = status == kSuccess;
  if (!streamOrdered) {
    ENC_WARN(
        "nvenc: nvEncSetIOCudaStreams unavailable on driver {}.{}, falling back to explicit stream sync, "
        "status={}",
        runtime->driverMajor, runtime->driverMinor, status);
  }

  auto createBuffer = reinterpret_cast<PFN_nvEncStructCall>(runtime->function(kCreateBitstreamBuffer));
  CreateBitstreamBuffer bufferParams{};
  bufferParams.version = runtime->structVersion(NvencStruct::CreateBitstreamBuffer);
  status = createBuffer != nullptr ? createBuffer(handle.encoder, &bufferParams) : kErrInvalidCall;
  if (status != kSuccess || bufferParams.bitstreamBuffer == nullptr) {
    ENC_INFO("nvenc bitstream buffer creation failed, status={}, driver={}.{}", status, runtime->driverMajor,
             runtime->driverMinor);
    return engineError(StreamerError::kFallbackToSoftware);
  }
  handle.bitstreamBuffer = bufferParams.bitstreamBuffer;

  // Registration needs an initialised encoder, and the input frame below needs the buffer and
  // pitch allocated here.
  if (std::error_code code = createInputResources()) return code;
  // Made last, so isOpen(), which checks the encoder and this frame, becomes true only when
  // everything before it worked.
  inputFrame = CudaExternalFrame::create(cuda, context, stream, inputBuffer, pitch, width, height, streamOrdered);
  if (!inputFrame) {
    ENC_INFO("nvenc external input frame creation failed, size={}x{}", width, height);
    return engineError(StreamerError::kFallbackToSoftware);
  }
  const NvencRateControl rc = nvencRateControlFor(settings);
  ENC_INFO(
      "nvenc encoder session create success, driver {}.{}, codec={}, size={}x{}, avg bitrate:{}, max bitrate:{}, "
      "fps:{}",
      runtime->driverMajor, runtime->driverMinor, codec, width, height, rc.averageBitRate, rc.maxBitRate, rc.frameRate);
  return {};
}

// Builds the configuration in layers: the driver's preset first, then the codec settings, then
// rate control. The later layers overwrite the earlier ones, so the order matters.
std::error_code NvencSession::initializeEncoder(const EncoderSettings& settings) {
  // API 10 brought the P1 to P7 presets, which are combined with a tuning value. Version 9.x gets
  // the older low-latency preset with tuning 0.
  const bool modernPresets = runtime->apiMajor() >= 10;
  const Guid& codecGuid = codec == 1 ? kCodecH264Guid : kCodecHevcGuid;
  const Guid& presetGuid = modernPresets ? kPresetP1Guid : kPresetLowLatencyHqGuid;
  const uint32_t tuningInfo = modernPresets ? kTuningInfoUltraLowLatency : 0;

  auto preset = std::make_unique<PresetConfig>();
  std::memset(preset.get(), 0, sizeof(PresetConfig));
  NVENCSTATUS status = runtime->getPresetConfig(handle.encoder, codecGuid, presetGuid, tuningInfo, preset.get());
  if (status != kSuccess) {
    ENC_INFO("nvenc preset config query failed, status={}, driver={}.{}, codec={}, size={}x{}", status,
             runtime->driverMajor, runtime->driverMinor, codec, width, height);
    return engineError(StreamerError::kFallbackToSoftware);
  }

  // A copy, so fields not overwritten below keep the values the driver recommends for this preset.
  auto encodeConfig = std::make_unique<EncodeConfig>(preset->presetCfg);
  applyNvencCodecConfig(settings, *runtime, *encodeConfig);
  const NvencRateControl rc = nvencRateControlFor(settings);
  encodeConfig->gopLength = kInfiniteGopLength;
  // One means each frame is predicted from earlier ones with no B-frames. Together with lookahead
  // off and zero reorder delay, the encoder does not hold frames back to wait for later ones.
  encodeConfig->frameIntervalP = 1;
  RateControlParams& rcParams = encodeConfig->rcParams;
  rcParams.rateControlMode = kRateControlVbr;
  rcParams.averageBitRate = rc.averageBitRate;
  rcParams.maxBitRate = rc.maxBitRate;
  rcParams.vbvBufferSize = rc.vbvBufferSize;
  rcParams.multiPass = 0;
  rcParams.lookaheadDepth = 0;
  rcParams.enableLookahead = 0;
  rcParams.zeroReorderDelay = 1;
  rcParams.enableAQ = 1;
  rcParams.disableIadapt = 1;
  rcParams.enableTemporalAQ = 0;
  rcParams.lowDelayKeyFrameScale = modernPresets ? 1 : 0;

  auto params = std::make_unique<InitializeParams>();
  std::memset(params.get(), 0, sizeof(InitializeParams));
  params->encodeGUID = codecGuid;
  params->presetGUID = presetGuid;
  params->tuningInfo = tuningInfo;
  // The maximum size equals the encode size, so the encoder cannot later be reconfigured to a
  // larger picture.
  params->encodeWidth = params->darWidth = params->maxEncodeWidth = width;
  params->encodeHeight = params->darHeight = params->maxEncodeHeight = height;
  params->frameRateNum = rc.frameRate;
  // The rate is a fraction, and the settings supply whole frames per second, so 60 becomes 60/1.
  params->frameRateDen = 1;
  params->enablePTD = 1;
  // A borrowed pointer: encodeConfig must stay alive until initializeEncoder() returns.
  params->encodeConfig = encodeConfig.get();
  status = runtime->initializeEncoder(handle.encoder, params.get());
  if (status != kSuccess) {
    ENC_INFO("nvenc encoder initialization failed, status={}, driver={}.{}, size={}x{}, format={}", status,
             runtime->driverMajor, runtime->driverMinor, width, height, kBufferFormatNv12);
    return engineError(StreamerError::kFallbackToSoftware);
  }
  // Stored only after success, so a non-null config is one that the driver accepted.
  config = std::move(encodeConfig);
  return {};
}

// Allocates the input buffer and registers it with the encoder. If registration fails the buffer
// stays in inputBuffer, where release() finds and frees it.
std::error_code NvencSession::createInputResources() {
  // NV12 holds a full-height luma plane followed by a half-height plane of interleaved chroma, so
  // 1080 lines need 1620 rows of width bytes.
  const size_t rows = static_cast<size_t>(height) * 3 / 2;
  if (cuda::CUresult r = cuda->cuMemAllocPitch(&inputBuffer, &pitch, width, rows, 16)) {
    inputBuffer = 0;
    pitch = 0;
    ENC_ERROR("nvenc: cuMemAllocPitch failed on device {}, size={}x{}, result={}", context->pciBusId, width, rows, r);
    return engineError(StreamerError::kVideoEncodeFailed);
  }
  RegisterResource reg{};
  reg.resourceType = kInputResourceCudaDevicePtr;
  reg.width = width;
  reg.height = height;
  // CUDA chooses the pitch and may pad rows beyond the width, so the encoder must be given this
  // value to find the start of each row.
  reg.pitch = static_cast<uint32_t>(pitch);
  reg.resourceToRegister = reinterpret_cast<void*>(static_cast<uintptr_t>(inputBuffer));
  reg.bufferFormat = kBufferFormatNv12;
  NVENCSTATUS status = runtime->registerResource(handle.encoder, &reg);
  if (status != kSuccess || reg.registeredResource == nullptr) {
    ENC_INFO("nvenc input buffer registration failed, status={}, size={}x{}, pitch={}", status, width, height, pitch);
    return engineError(StreamerError::kFallbackToSoftware);
  }
  handle.registeredResource = reg.registeredResource;
  return {};
}

// Waits for the stream, then frees the objects in reverse order of dependency. If the context
// cannot be entered or the wait fails, the GPU may still be using the memory, so nothing is
// destroyed. On an empty session it does nothing.
void NvencSession::release() {
  std::optional<CudaContextScope> scope;
  bool abandoned = false;
  if (context && cuda) {
    scope.emplace(*cuda, context->context);
    if (scope->result() != cuda::kSuccess) {
      ENC_ERROR(
          "nvenc: cannot enter CUDA context to release encoder session on device {}, result={}, resources may "
          "leak",
          context->pciBusId, scope->result());
      abandoned = true;
    } else if (stream != nullptr) {
      // Queued work may still read or write the input buffer and the imported frame, so it has to
      // finish before either is freed.
      if (cuda::CUresult r = cuda->cuStreamSynchronize(stream)) {
        ENC_ERROR(
            "nvenc: cuStreamSynchronize failed while releasing encoder session on device {}, result={}; abandoning "
            "imported frame, input buffer, stream and encoder session to keep the CUDA contract (the leaked frame "
            "keeps the CUDA context alive)",
            context->pciBusId, r);
        abandoned = true;
      }
    }
  }
  const std::string device = context ? context->pciBusId : std::string();
  if (abandoned) {
    // Deliberately leaked: its references keep the CUDA context alive.
    (void)inputFrame.release();
    // Dropping the pointers keeps the encoder from being destroyed by a later reset().
    handle.abandon();
  } else {
    // The frame was built on the stream and the input buffer, so it goes before both. The handle
    // follows, because the buffer must be unregistered from the encoder before its memory is
    // freed, and the stream goes last.
    inputFrame.reset();
    handle.reset();
    if (cuda && inputBuffer != 0 && cuda->cuMemFree(inputBuffer) != cuda::kSuccess) {
      ENC_WARN("nvenc: cuMemFree failed while releasing encoder session on device {}", device);
    }
    if (cuda && stream != nullptr) {
      if (cuda::CUresult r = cuda->cuStreamDestroy(stream)) {
        ENC_WARN("nvenc: cuStreamDestroy failed while releasing encoder session on device {}, result={}", device, r);
      }
    }
  }
  // The scope was built from cuda and context, so it is left before clearFields() drops those
  // references.
  if (scope) scope->leave();
  clearFields();
}

// Forgets the raw handles without freeing them: by now release() has either destroyed them or
// chosen to leak them. That is why the handle is abandoned here and not reset.
void NvencSession::clearFields() {
  inputFrame.reset();
  stream = nullptr;
  cuda.reset();
  context.reset();
  inputBuffer = 0;
  pitch = 0;
  runtime = nullptr;
  handle.abandon();
  codec = 0;
  width = 0;
  height = 0;
  config.reset();
}

}  // namespace orvo::streamer::nvenc
