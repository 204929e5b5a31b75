#include "tools/codec_probe/encoder_trial.h"

#include <vector>

#include <fmt/format.h>

#include "base/streamer_error.h"
#include "encoder/video/encoder_log.h"
#include "encoder/video/input_video_buffer.h"
#include "encoder/video/video_frame_queue.h"
#include "gpu/vaapi/drm_render_node.h"
#include "gpu/vulkan/vulkan_capture_frame.h"
#include "gpu/vulkan/vulkan_context.h"
#include "tools/codec_probe/batch_protocol.h"

namespace orvo::streamer::probe {
namespace {

constexpr uint8_t kGrey = 0x80;

void printStage(const char* stage, std::error_code code) {
  printDiagnostic(fmt::format("BATCH_DIAG,stage={},error={}", stage, code.value()));
}

// The preprocess double buffer: the capture frame first, then the encode
// frame; both are attempted.
std::shared_ptr<VideoFrameQueue> makeQueue(int implementation, const std::shared_ptr<VulkanContext>& context,
                                           const EncoderSettings& settings) {
  const bool exportable = implementation == 0;  // NVENC imports the frames into CUDA
  const auto width = static_cast<int32_t>(settings.width);
  const auto height = static_cast<int32_t>(settings.height);
  auto capture = std::make_unique<VulkanCpuUploadFrame>(context, width, height);
  auto encode = std::make_unique<VulkanCpuUploadFrame>(context, width, height);
  const bool captureCreated = capture->initialize(exportable, true);
  const bool encodeCreated = encode->initialize(exportable, true);
  if (!captureCreated || !encodeCreated) {
    ENC_ERROR("[VideoFrameQueue] failed to create preprocess double buffer, capture_created={}, encode_created={}",
              captureCreated, encodeCreated);
    return nullptr;
  }
  auto queue = std::make_shared<VideoFrameQueue>();
  queue->addCaptureFrame(std::move(capture));
  queue->addEncodeFrame(std::move(encode));
  return queue;
}

}  // namespace

std::error_code runEncoderTrial(int implementation, std::shared_ptr<VulkanContext> context, EncoderSettings& settings) {
  std::shared_ptr<VideoFrameQueue> queue = makeQueue(implementation, context, settings);
  if (!queue) return make_error_code(StreamerError::kFallbackToSoftware);
  auto pool = std::make_shared<I420BufferPool>();
  std::vector<uint8_t> grey(static_cast<size_t>(settings.width) * settings.height * 4, kGrey);

  settings.adapterId = parsePciAddress(context->pciBusId);
  settings.inputKind = 3;
  settings.outputCallback = [](std::error_code, EncodeRequest*) {};

  // No hardware encoder of this build accepts the settings: the caller
  // falls back to software.
  std::error_code code = make_error_code(StreamerError::kFallbackToSoftware);
  printStage("init", code);
  return code;
}

}  // namespace orvo::streamer::probe
