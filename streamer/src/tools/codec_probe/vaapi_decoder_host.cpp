/*
 * Chooses a device for one VA-API decoder and routes its pictures to Vulkan. chooseDevice collects
 * candidate addresses and passes them to tryCandidate in turn, which initialises the decoder,
 * finds a Vulkan device at the same PCI address and sets up the interop. Only then is target_
 * filled. The picture handlers built in the constructor keep a pointer to target_, so decode
 * relies on a successful chooseDevice having run first.
 */
#include "tools/codec_probe/vaapi_decoder_host.h"

#include "base/streamer_error.h"
#include "base/streamer_log_manager.h"
#include "gpu/vulkan/vulkan_context.h"

namespace orvo::streamer::probe {
namespace {

template <typename... Args>
void logError(fmt::format_string<Args...> format, Args&&... args) {
  StreamerLogManager::log(StreamerLogCategory::General, spdlog::level::err, format, std::forward<Args>(args)...);
}

std::error_code failed() { return make_error_code(StreamerError::kVideoDecodeFailed); }

// The H.265 picture's fields in the form the hand-off reads.
std::error_code handOffH265(VaapiHandOffTarget* target, H265PictureRef picture, int32_t width, int32_t height) {
  // A null picture still goes to the hand-off, as null fields, so that call decides the result.
  if (!picture) return handOffDecodedPicture(target, nullptr, width, height, HandOffCodec::kH265);
  // A local whose address is passed on, so it is valid only during the call; the picture reference
  // held by this function lasts just as long.
  HandOffPicture fields;
  fields.left = picture->cropRect.left;
  fields.top = picture->cropRect.top;
  fields.right = picture->cropRect.right;
  fields.bottom = picture->cropRect.bottom;
  fields.info = picture->frameInfo;
  fields.sideData = picture->colourSpace;
  fields.encodedData = picture->inputBuffer;
  fields.surface = VaapiH265Decoder::surfaceOf(*picture);
  return handOffDecodedPicture(target, &fields, width, height, HandOffCodec::kH265);
}

}  // namespace

// Codec 1 stays 1 and anything else becomes 2, so a host made with 7 expects settings.codec to be
// 2. Exactly one of h264_ and h265_ is set here, and the other methods depend on that when they
// pick a branch.
VaapiDecoderHost::VaapiDecoderHost(int codec, std::string requestedDevice)
    : codec_(codec == 1 ? 1 : 2), requestedDevice_(std::move(requestedDevice)) {
  if (codec_ == 1) {
    h264_ = std::make_unique<VaapiH264Decoder>(makeVaapiHandOff<VaapiH264Picture>(&target_, HandOffCodec::kH264));
  } else {
    h265_ =
        std::make_unique<VaapiH265Decoder>([target = &target_](H265PictureRef picture, int32_t width, int32_t height) {
          return handOffH265(target, std::move(picture), width, height);
        });
  }
}

// The interop goes before the Vulkan context it was initialised with, and the decoders go last.
// Their handlers still hold a valid pointer to target_ then, since the member itself outlives this
// body, though its fields are already empty.
VaapiDecoderHost::~VaapiDecoderHost() {
  target_.frameMailbox.reset();
  target_.vulkanInterop.reset();
  target_.vulkanContext.reset();
  target_.frameCallback = nullptr;
  h264_.reset();
  h265_.reset();
}

std::string VaapiDecoderHost::displayDevice() const { return h264_ ? h264_->displayDevice() : h265_->displayDevice(); }

void VaapiDecoderHost::releaseDecoder() {
  if (h264_) h264_->release();
  if (h265_) h265_->release();
}

// The library names and DRM paths are public fields set after construction, so they are copied
// into the decoder on each attempt rather than in the constructor.
std::error_code VaapiDecoderHost::initializeDecoder(const std::string& candidate, const DecoderSettings& settings) {
  if (h264_) {
    h264_->device = candidate;
    h264_->libraryNames = libraryNames;
    h264_->drmPaths = drmPaths;
    return h264_->initialize(settings);
  }
  h265_->deviceName = candidate;
  h265_->libraryNames = libraryNames;
  h265_->drmPaths = drmPaths;
  return h265_->initialize(settings);
}

std::error_code VaapiDecoderHost::decode(const EncodedFrame& frame) {
  return h264_ ? h264_->decode(frame) : h265_->decode(frame);
}

// Failure after the first step leaves the decoder initialised; chooseDevice releases it. target_
// is written only once every check has passed, so a failed candidate never leaves half a set of
// Vulkan objects there.
std::error_code VaapiDecoderHost::tryCandidate(const std::string& candidate, const DecoderSettings& settings) {
  if (std::error_code code = initializeDecoder(candidate, settings)) {
    logError("vaapi: decoder init failed on device '{}': {}", candidate, code.message());
    return code;
  }
  const std::string decodeAddress = displayDevice();
  std::shared_ptr<VulkanContext> context = VulkanContext::create(std::nullopt, decodeAddress, false);
  if (!context) {
    logError("vaapi: no Vulkan device matches the decode device (bdf '{}')", decodeAddress);
    return failed();
  }
  // The addresses are compared only when both are known; an empty one on either side lets the pair
  // through.
  if (!decodeAddress.empty() && !context->pciBusId.empty() && context->pciBusId != decodeAddress) {
    logError("vaapi: decode device {} and Vulkan device {} differ", decodeAddress, context->pciBusId);
    return failed();
  }
  auto interop = std::make_unique<VaapiVulkanInterop>();
  if (!interop->initialize(context)) {
    logError("vaapi: failed to initialize Vulkan interop for device {}", decodeAddress);
    return failed();
  }
  target_.frameCallback = settings.outputCallback;
  target_.vulkanContext = std::move(context);
  target_.vulkanInterop = std::move(interop);
  target_.frameMailbox = std::make_shared<VulkanTextureMailbox>();
  return {};
}

std::error_code VaapiDecoderHost::chooseDevice(const DecoderSettings& settings) {
  if (static_cast<int>(settings.codec) != codec_) {
    logError("vaapi: decoder codec mismatch requested={} expected={}", settings.codec, codec_);
    return failed();
  }
  std::vector<std::string> candidates;
  // A requested device is the sole candidate: if it fails, the discovered nodes are not tried.
  if (!requestedDevice_.empty()) {
    candidates.push_back(requestedDevice_);
  } else {
    for (const auto& node : VaapiRuntime::discoverRenderNodes(drmPaths)) candidates.push_back(node.pciAddress);
  }
  if (candidates.empty()) {
    logError("vaapi: no DRM render node is available");
    return failed();
  }
  // The empty list has already returned, so the loop runs at least once and the code returned
  // after it is a real error.
  std::error_code last;
  for (const auto& candidate : candidates) {
    last = tryCandidate(candidate, settings);
    if (!last) return last;
    StreamerLogManager::log(StreamerLogCategory::General, spdlog::level::warn,
                            "vaapi: candidate device '{}' codec={} initialization failed: {} ({})", candidate, codec_,
                            last.message(), last.value());
    // The candidate may have failed at the Vulkan step with its decoder already open, so it is
    // closed before the next address is tried.
    releaseDecoder();
  }
  logError("vaapi: all {} candidate devices failed for codec={}, last_error={} ({})", candidates.size(), codec_,
           last.message(), last.value());
  return last;
}

}  // namespace orvo::streamer::probe
