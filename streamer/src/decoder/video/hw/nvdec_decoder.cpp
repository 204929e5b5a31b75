/*
 * Brings the decoder up on the first CUDA device that passes a chain of checks and turns the
 * session's pictures into frames for the caller. initialize builds a candidate list and runs
 * tryCandidate on each entry until one succeeds; after that the session calls back into
 * onDecodedPicture. pending_ links the two directions: decode appends metadata at the back and the
 * callback takes it from the front, so a picture must use up its entry even when it is dropped.
 * The output callback and the mailbox are set only once a candidate has succeeded, so initialize
 * has to come before decode.
 */
#include "decoder/video/hw/nvdec_decoder.h"

#include <cstring>

#include "base/streamer_error.h"
#include "decoder/video/hw/hw_log.h"
#include "gpu/vaapi/decoded_frame_hand_off.h"
#include "gpu/vulkan/vulkan_context.h"

namespace orvo::streamer {
namespace {

// The failure paths share this one code, so the log line written beside it is where the cause can
// be read.
std::error_code failed() { return make_error_code(StreamerError::kVideoDecodeFailed); }

// Returns a reference, so the fallback text is a static that outlives the call, and the argument
// must outlive the use of the result. An empty candidate stands for the default device.
const std::string& shown(const std::string& candidate) {
  static const std::string kDefault = "<default>";
  return candidate.empty() ? kDefault : candidate;
}

}  // namespace

NvdecDecoder::NvdecDecoder(std::string deviceAddress)
    : deviceAddress_(std::move(deviceAddress)), session_(std::make_unique<NvdecVulkanSession>()) {}

// Drops the metadata and the callback before the session, whose own callback points back at this
// object. Should a picture still arrive during teardown, onDecodedPicture finds pending_ empty and
// returns before it touches the user callback or the mailbox.
NvdecDecoder::~NvdecDecoder() {
  mailbox_.reset();
  pending_.clear();
  outputCallback_ = nullptr;
  session_.reset();
}

// Opens one device step by step: CUDA context, format probe, Vulkan context, export features, then
// the session. A failing step logs its reason and returns false, which lets initialize go on to
// the next candidate.
bool NvdecDecoder::tryCandidate(const std::shared_ptr<const NvdecRuntime>& runtime, const std::string& candidate,
                                const VideoDecoderSettings& settings) {
  NVDEC_INFO("nvdec: initializing candidate device {}", shown(candidate));
  auto cudaContext = std::make_shared<CudaContext>();
  if (!cudaContext->create(runtime, candidate)) {
    NVDEC_ERROR("nvdec: CUDA context initialization failed for candidate {}", shown(candidate));
    return false;
  }
  NvdecFormatQuery query;
  // Codec 2 selects HEVC and any other value falls back to H.264, so a setting of 7 is probed as
  // codec 4. Chroma works the same way, with 3 as the special value.
  query.codecType = settings.codec == 2 ? cuvid::kCodecHevc : cuvid::kCodecH264;
  query.chromaFormat = settings.chromaFormat == 3 ? cuvid::kChroma444 : cuvid::kChroma420;
  // An unset depth of 0 counts as 8-bit. Depths 0 and 8 give 0 and depth 10 gives 2; without the
  // clamp, 0 - 8 would fall below zero.
  query.bitDepthMinus8 = settings.bitDepth < 9 ? 0 : settings.bitDepth - 8;
  // A size with its top bit set reads as negative and becomes 0 instead of reaching the probe as a
  // huge extent.
  query.width = static_cast<int32_t>(settings.width) < 0 ? 0 : settings.width;
  query.height = static_cast<int32_t>(settings.height) < 0 ? 0 : settings.height;
  const std::string& device = cudaContext->pciBusId;
  if (!probeFormat(*runtime, cudaContext, query)) {
    NVDEC_ERROR("nvdec: unsupported format device={} codec={} chroma={} bit_depth_minus8={} size={}x{}", device,
                query.codecType, query.chromaFormat, query.bitDepthMinus8, query.width, query.height);
    return false;
  }
  VulkanContext::Uuid uuid;
  std::memcpy(uuid.data(), cudaContext->deviceUuid.data(), uuid.size());
  // Looks the Vulkan device up by CUDA's UUID, because the two APIs can share memory only when
  // both address the same GPU.
  std::shared_ptr<VulkanContext> vulkanContext = VulkanContext::create(uuid, "", false);
  if (!vulkanContext) {
    NVDEC_ERROR("nvdec: failed to create Vulkan context for CUDA device {}", device);
    return false;
  }
  if (std::memcmp(vulkanContext->deviceUuid.data(), cudaContext->deviceUuid.data(), 16) != 0) {
    NVDEC_ERROR("nvdec: Vulkan physical device UUID does not match CUDA device {}", device);
    return false;
  }
  // The output slots hand plane memory and a timeline semaphore to CUDA as file descriptors, so a
  // device without one of the features checked from here on is ruled out before the session
  // starts.
  if (!vulkanContext->hasExternalMemoryFd) {
    NVDEC_ERROR("nvdec: Vulkan OPAQUE_FD memory export is unavailable on device {}", device);
    return false;
  }
  if (!vulkanContext->hasExternalSemaphoreFd) {
    NVDEC_ERROR("nvdec: Vulkan OPAQUE_FD semaphore export is unavailable on device {}", device);
    return false;
  }
  if (!vulkanContext->hasTimelineSemaphore) {
    NVDEC_ERROR("nvdec: Vulkan timeline semaphore is unavailable on device {}", device);
    return false;
  }
  if (!cudaContext->timelineSemaphoreInterop) {
    NVDEC_ERROR("nvdec: CUDA timeline semaphore interop is unavailable on device {}", device);
    return false;
  }
  // The lambda holds a raw this, so the decoder must stay at one address; the deleted copy
  // operations ensure that.
  cuda::CUresult result =
      session_->initialize(runtime, cudaContext, std::move(vulkanContext), query.codecType,
                           [this](std::optional<NvdecVulkanOutput>& output) { return onDecodedPicture(output); });
  if (result != cuda::kSuccess) {
    NVDEC_ERROR("nvdec: decode session initialization failed on device {}: {}", device, result);
    return false;
  }
  NVDEC_INFO("nvdec: init success on device {} codec={} {}x{} chroma={} bit_depth={}", device, settings.codec,
             settings.width, settings.height, settings.chromaFormat, settings.bitDepth);
  return true;
}

std::error_code NvdecDecoder::initialize(const VideoDecoderSettings& settings) {
  auto runtime = std::make_shared<const NvdecRuntime>(NvdecRuntime::load(libraryNames));
  if (!runtime->isLoaded()) {
    NVDEC_ERROR("nvdec: runtime initialization failed, missing_libraries={} missing_symbols={}",
                runtime->missingLibraries.size(), runtime->missingSymbols.size());
    return failed();
  }
  std::vector<std::string> candidates;
  if (!deviceAddress_.empty()) {
    candidates.push_back(deviceAddress_);
  } else {
    candidates = enumerateCudaDevices(*runtime);
    // With nothing enumerated, one empty string is tried as the default device, so the loop still
    // runs once and the final message counts 1 candidate.
    if (candidates.empty()) candidates.emplace_back();
  }
  for (const auto& candidate : candidates) {
    if (tryCandidate(runtime, candidate, settings)) {
      outputCallback_ = settings.outputCallback;
      mailbox_ = std::make_shared<VulkanTextureMailbox>();
      return {};
    }
    std::error_code code = failed();
    NVDEC_WARN("nvdec: candidate device {} initialization failed: {} ({})", shown(candidate), code.value(),
               code.message());
  }
  NVDEC_ERROR("nvdec: all {} candidate devices failed initialization", candidates.size());
  return failed();
}

std::error_code NvdecDecoder::decode(const EncodedVideoFrame& frame) {
  const uint64_t sequence = nextSequence_++;
  // Queued before the submit because the picture may be delivered from inside submitFrame, and
  // onDecodedPicture needs the entry by then.
  pending_.push_back(PendingFrameInfo{sequence, frame.info, frame.sideData, frame.data});
  cuda::CUresult result = session_->submitFrame(frame);
  if (result == cuda::kSuccess) return {};
  // Searches by sequence instead of popping the back, since a callback during the submit may
  // already have consumed this entry, and then nothing is erased. An entry left behind would pair
  // later pictures with the wrong metadata.
  for (auto it = pending_.begin(); it != pending_.end(); ++it) {
    if (it->sequence == sequence) {
      pending_.erase(it);
      break;
    }
  }
  NVDEC_ERROR("nvdec: failed to submit frame={} rtp_timestamp={} size={}: {}", frame.info.frameIndex,
              frame.info.rtpTimestamp, frame.data ? frame.data->size() : 0, result);
  return failed();
}

// Refuses an output without a lease, a texture or a size, and leaves the lease in output in that
// case. On success the lease moves on with the published frame and output.lease is null
// afterwards.
ScopedRef<VulkanFrameBuffer> NvdecDecoder::makeFrameBuffer(NvdecVulkanOutput& output, int32_t frameIndex,
                                                           std::shared_ptr<VulkanTextureMailbox> mailbox) {
  const bool hasLease = output.lease != nullptr;
  const bool hasTexture = hasLease && output.lease->texture() != nullptr;
  if (!hasLease || !hasTexture || output.width == 0 || output.height == 0) {
    NVDEC_ERROR("nvdec: cannot create Vulkan frame buffer frame={} lease={} texture={} size={}x{}", frameIndex,
                hasLease, hasTexture, output.width, output.height);
    return {};
  }
  return VulkanFrameBuffer::publish(static_cast<int32_t>(output.width), static_cast<int32_t>(output.height), frameIndex,
                                    std::move(output.lease), std::move(mailbox));
}

int NvdecDecoder::onDecodedPicture(std::optional<NvdecVulkanOutput>& slot) {
  // Moving from an optional leaves it engaged, hence the reset below. The lease now belongs to
  // this call, so the early returns give the slot back.
  std::optional<NvdecVulkanOutput> output = std::move(slot);
  slot.reset();
  if (pending_.empty()) {
    NVDEC_ERROR("nvdec: decoded picture has no pending frame info; dropping output has_texture={}", output.has_value());
    return 0;
  }
  // Taken before output is checked, so a lost picture still uses up its metadata. With frames 5
  // and 6 pending and no output for 5, entry 5 goes here and the next picture gets entry 6.
  PendingFrameInfo entry = std::move(pending_.front());
  pending_.pop_front();
  if (!output) {
    NVDEC_DEBUG("nvdec: no Vulkan output (pool busy or copy failed), dropping frame {}", entry.info.frameIndex);
    return 0;
  }
  ScopedRef<VulkanFrameBuffer> frameBuffer = makeFrameBuffer(*output, entry.info.frameIndex, mailbox_);
  if (!frameBuffer) {
    NVDEC_ERROR("nvdec: failed to create native Vulkan frame buffer for frame {}", entry.info.frameIndex);
    return 0;
  }
  entry.info.decodeTimeUs = monotonicMicros();
  frameBuffer->visibleRect = FrameVisibleArea{0, 0, frameBuffer->width(), frameBuffer->height(), 1};
  frameBuffer->carriedTag = entry.info.carriedTag;
  frameBuffer->frameType = entry.info.frameType;
  frameBuffer->carriedValue = entry.info.carriedValue;

  DecodedVideoFrame decoded;
  decoded.frameBuffer = ScopedRef<VideoFrameBuffer>(frameBuffer.get());
  decoded.info = entry.info;
  decoded.sideData = entry.sideData;
  decoded.encodedData = entry.data;
  decoded.status = make_error_code(StreamerError::kSuccess);
  if (outputCallback_) outputCallback_(decoded);
  return 0;
}

}  // namespace orvo::streamer
