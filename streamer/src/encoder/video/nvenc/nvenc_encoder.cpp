#include "encoder/video/nvenc/nvenc_encoder.h"

#include <cstring>

#include "base/streamer_error.h"
#include "encoder/video/encoder_log.h"

namespace orvo::streamer {
namespace {

constexpr uint32_t kMaxDimension = 8192;

std::error_code engineError(StreamerError error) { return make_error_code(error); }

bool dimensionValid(uint32_t value) { return value >= 1 && value <= kMaxDimension && value % 2 == 0; }

bool settingsAccepted(const EncoderSettings& settings) {
  return (settings.codec == 1 || settings.codec == 2) && settings.chromaFormat == 1 && settings.bitDepth == 8 &&
         dimensionValid(settings.width) && dimensionValid(settings.height) && settings.outputCallback != nullptr;
}

}  // namespace

std::error_code NvencEncoder::initialize(const EncoderSettings& settings) {
  if (!settingsAccepted(settings)) return engineError(StreamerError::kInvalidParams);
  auto runtime = std::make_shared<const CudaRuntime>(CudaRuntime::load(cudaLibrary));
  if (!runtime->isLoaded()) return engineError(StreamerError::kFallbackToSoftware);
  std::shared_ptr<nvenc::CudaDeviceContext> device = nvenc::selectCudaDeviceContext(runtime, settings.adapterId);
  if (!device) return engineError(StreamerError::kFallbackToSoftware);
  auto [code, created] = nvenc::NvencSession::create(runtime, device, settings, nvencRuntimeOverride);
  if (code) return code;
  cuda = std::move(runtime);
  context = std::move(device);
  session = std::move(created);
  outputCallback = settings.outputCallback;
  ENC_INFO("nvenc cuda encoder init success, adapter id {} size {}x{} codec {}", settings.adapterId, settings.width,
           settings.height, settings.codec);
  return {};
}

std::error_code NvencEncoder::encode(EncodeRequest& request) {
  if (session.handle.encoder == nullptr || !session.inputFrame) {
    ENC_ERROR("nvenc encode called before init");
    return engineError(StreamerError::kVideoEncodeFailed);
  }
  if (!request.inputFrame || !request.inputFrame->queue()) {
    ENC_ERROR("nvenc: encode request has no input frame, tracking_id={}", request.frameIndex);
    return engineError(StreamerError::kVideoEncodeFailed);
  }
  {
    VideoFrameQueue& queue = *request.inputFrame->queue();
    auto lock = queue.lock();
    int64_t publishTimeMs = 0;
    std::error_code delivered = queue.deliverToEncoder(*session.inputFrame, publishTimeMs);
    if (delivered) return delivered;
  }

  const std::string& device = session.context->pciBusId;
  nvenc::CudaContextScope scope(*session.cuda, session.context->context);
  if (scope.result() != cuda::kSuccess) {
    ENC_ERROR("nvenc: cannot enter CUDA context to encode frame on device {}, result={}", device, scope.result());
    return engineError(StreamerError::kVideoEncodeFailed);
  }
  NvencRuntime& runtime = *session.runtime;
  void* encoder = session.handle.encoder;
  const auto trackingId = request.frameIndex;

  auto map = reinterpret_cast<nvenc::PFN_nvEncStructCall>(runtime.function(nvenc::kMapInputResource));
  nvenc::MapInputResource mapParams{};
  mapParams.version = runtime.structVersion(NvencStruct::MapInputResource);
  mapParams.registeredResource = session.handle.registeredResource;
  nvenc::NVENCSTATUS status = map != nullptr ? map(encoder, &mapParams) : nvenc::kErrInvalidCall;
  if (status != nvenc::kSuccess) {
    ENC_WARN("nvenc: MapInputResource failed on device {}, tracking_id={}, size={}x{}, result={}", device, trackingId,
             session.width, session.height, status);
    return engineError(StreamerError::kVideoEncodeFailed);
  }

  std::error_code result;
  const bool forceIdr = request.frameType == kFrameTypeKey;
  nvenc::PicParams pic{};
  pic.version = runtime.structVersion(NvencStruct::PicParams);
  pic.inputWidth = session.width;
  pic.inputHeight = session.height;
  pic.inputPitch = static_cast<uint32_t>(session.inputFrame->pitch);
  pic.frameIdx = static_cast<uint32_t>(request.frameIndex);
  pic.inputTimeStamp = static_cast<uint64_t>(request.timestamp);
  pic.inputBuffer = mapParams.mappedResource;
  pic.outputBitstream = session.handle.bitstreamBuffer;
  pic.bufferFmt = nvenc::kBufferFormatNv12;
  pic.pictureStruct = nvenc::kPicStructFrame;
  pic.encodePicFlags = forceIdr ? (nvenc::kPicFlagForceIdr | nvenc::kPicFlagOutputSpsPps) : 0;
  auto encodePicture = reinterpret_cast<nvenc::PFN_nvEncStructCall>(runtime.function(nvenc::kEncodePicture));
  status = encodePicture != nullptr ? encodePicture(encoder, &pic) : nvenc::kErrInvalidCall;

  if (status == nvenc::kErrNeedMoreInput) {
    ENC_INFO("nvenc needs more input, wait for the next frame");
  } else if (status != nvenc::kSuccess) {
    ENC_WARN("nvenc: EncodePicture failed on device {}, tracking_id={}, size={}x{}, force_idr={}, result={}", device,
             trackingId, session.width, session.height, forceIdr, status);
    result = engineError(StreamerError::kVideoEncodeFailed);
  } else {
    nvenc::LockBitstream lock{};
    lock.outputBitstream = session.handle.bitstreamBuffer;
    status = runtime.lockBitstream(encoder, &lock);
    if (status != nvenc::kSuccess) {
      ENC_WARN("nvenc: LockBitstream failed on device {}, tracking_id={}, result={}", device, trackingId, status);
      result = engineError(StreamerError::kVideoEncodeFailed);
    } else {
      bool deliver = false;
      if (lock.bitstreamBufferPtr == nullptr || lock.bitstreamSizeInBytes == 0) {
        ENC_ERROR("nvenc: LockBitstream returned an empty bitstream, tracking_id={}, buffer_present={}, size={}",
                  trackingId, lock.bitstreamBufferPtr != nullptr, lock.bitstreamSizeInBytes);
        result = engineError(StreamerError::kVideoEncodeFailed);
      } else if (!request.encodedData) {
        ENC_ERROR("nvenc: encode request has no output buffer, tracking_id={}", trackingId);
        result = engineError(StreamerError::kVideoEncodeFailed);
      } else {
        EncodedOutputBuffer& output = *request.encodedData;
        if (output.capacity() < lock.bitstreamSizeInBytes) output.realloc(lock.bitstreamSizeInBytes);
        std::memcpy(output.data(), lock.bitstreamBufferPtr, lock.bitstreamSizeInBytes);
        output.size = lock.bitstreamSizeInBytes;
        request.frameType = lock.pictureType == nvenc::kPicTypeIdr ? kFrameTypeKey : kFrameTypeDelta;
        request.qp = static_cast<int32_t>(lock.frameAvgQP);
        request.frameIndex = lock.frameIdx;
        request.timestamp = static_cast<int64_t>(lock.outputTimeStamp);
        deliver = true;
      }
      auto unlock = reinterpret_cast<nvenc::PFN_nvEncObjectCall>(runtime.function(nvenc::kUnlockBitstream));
      if (unlock != nullptr) unlock(encoder, session.handle.bitstreamBuffer);
      if (deliver) {
        // The callee takes over the copy and, with it, the two references.
        auto* copy = new EncodeRequest(request);
        request.encodedData.reset();
        request.inputFrame.reset();
        outputCallback(std::error_code(), copy);
      }
    }
  }

  auto unmap = reinterpret_cast<nvenc::PFN_nvEncObjectCall>(runtime.function(nvenc::kUnmapInputResource));
  if (unmap != nullptr) unmap(encoder, mapParams.mappedResource);
  scope.leave();
  return result;
}

void NvencEncoder::release() {
  if (session.handle.encoder != nullptr && session.inputFrame) ENC_INFO("start release nvenc cuda encoder");
  session.release();
  context.reset();
  cuda.reset();
  outputCallback = nullptr;
}

}  // namespace orvo::streamer
