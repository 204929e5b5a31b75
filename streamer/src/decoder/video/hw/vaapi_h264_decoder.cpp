/*
 * Drives H.264 decoding on VA-API by passing access units to a VaapiH264Session. initialize must
 * succeed before decode: it loads the libraries, opens display_ and checks profile and size. The
 * session works on that same display_ object, so its state is torn down before the display closes.
 * Errors are logged here and returned as one shared code.
 */
#include "decoder/video/hw/vaapi_h264_decoder.h"

#include "base/streamer_error.h"
#include "decoder/video/hw/hw_log.h"

namespace orvo::streamer {
namespace {

std::error_code failed() { return make_error_code(StreamerError::kVideoDecodeFailed); }

// VAProfileH264High, VAProfileH264Main, VAProfileH264ConstrainedBaseline.
constexpr int kH264Profiles[] = {7, 6, 13};

}  // namespace

// outputCallback_ is declared before session_, so it already holds the moved-in callback when the
// session is built from it.
VaapiH264Decoder::VaapiH264Decoder(VaapiH264OutputCallback outputCallback)
    : outputCallback_(std::move(outputCallback)), session_(std::make_unique<VaapiH264Session>(outputCallback_)) {
  // The session gets the address of display_ while it is still closed; initialize later opens that
  // same object.
  session_->useDisplay(&display_);
}

VaapiH264Decoder::~VaapiH264Decoder() {
  // The decode context goes before the display it was built on.
  session_->resetDecodingState();
  display_.close();
}

std::error_code VaapiH264Decoder::initialize(const VideoDecoderSettings& settings) {
  if (!outputCallback_) {
    NVDEC_ERROR("vaapi h264: output callback is not configured");
    return failed();
  }
  if (settings.codec != 1) {
    NVDEC_ERROR("vaapi h264: codec mismatch, requested={}", settings.codec);
    return failed();
  }
  if (settings.bitDepth != 8 || settings.chromaFormat != 1) {
    NVDEC_ERROR("vaapi h264: unsupported configured format bit_depth={} chroma={}", settings.bitDepth,
                settings.chromaFormat);
    return failed();
  }
  VaapiRuntime loaded = VaapiRuntime::load(libraryNames);
  if (!loaded.isLoaded()) {
    NVDEC_ERROR("vaapi h264: runtime loading failed");
    return failed();
  }
  if (!display_.open(loaded, device, drmPaths)) {
    NVDEC_ERROR("vaapi h264: display initialization failed for device '{}'", device);
    return failed();
  }
  // Sized to match kH264Profiles, so a longer list needs a larger array. Supported profiles are
  // packed to the front: without Main, it holds 7 and 13 and the count is 2.
  int profiles[3];
  size_t profileCount = 0;
  for (int profile : kH264Profiles) {
    if (display_.queryEntrypoints(profile)) profiles[profileCount++] = profile;
  }
  if (profileCount == 0) {
    NVDEC_ERROR("vaapi: device {} has no H.264 VLD entrypoint", display_.pciAddress);
    return failed();
  }
  if (!display_.checkDecodeSizeAny(profiles, profileCount, static_cast<int32_t>(settings.width),
                                   static_cast<int32_t>(settings.height))) {
    return failed();
  }
  runtime_ = std::move(loaded);
  session_->session().phase = H264SessionPhase::kWaitingForSps;
  return {};
}

std::error_code VaapiH264Decoder::decode(const EncodedVideoFrame& frame) {
  if (display_.vaDisplay == nullptr) {
    NVDEC_ERROR("vaapi h264: Decode called before initialization");
    return failed();
  }
  if (!frame.data || frame.data->size() == 0) {
    NVDEC_ERROR("vaapi h264: empty encoded frame index={}", frame.info.frameIndex);
    return failed();
  }
  // Any result other than kConsumed is reported as a decode failure.
  if (session_->decodeAccessUnit(frame) == VaapiH264Session::AccessUnitResult::kConsumed) return {};
  NVDEC_ERROR("vaapi h264: decode failed frame={} bytes={} state={}", frame.info.frameIndex, frame.data->size(),
              static_cast<int>(session_->phase()));
  return failed();
}

// The session object itself survives, so initialize can be called again.
std::error_code VaapiH264Decoder::release() {
  session_->resetDecodingState();
  display_.close();
  runtime_.reset();
  return {};
}

}  // namespace orvo::streamer
