#include "tools/codec_probe/encoder_trial.h"

#include <vector>

#include <fmt/format.h>

#include "base/streamer_error.h"
#include "encoder/video/encode_request.h"
#include "encoder/video/encoder_log.h"
#include "encoder/video/nvenc/nvenc_encoder.h"
#include "encoder/video/vaapi/vaapi_encoder.h"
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
  settings.outputCallback = [](std::error_code, EncodeRequest* copy) { delete copy; };

  // The encoder of the implementation; `encode` and `teardown` drive it.
  std::unique_ptr<VaapiEncoder> vaapi;
  std::unique_ptr<NvencEncoder> nvenc;
  std::error_code code;
  if (implementation == 6) {
    vaapi = std::make_unique<VaapiEncoder>();
    code = vaapi->initialize(settings);
  } else if (implementation == 0) {
    nvenc = std::make_unique<NvencEncoder>();
    code = nvenc->initialize(settings);
  } else {
    return make_error_code(StreamerError::kInvalidParams);
  }
  auto teardown = [&] {
    if (vaapi) vaapi->session.release();
    vaapi.reset();
    nvenc.reset();
  };
  if (code) {
    printStage("init", code);
    teardown();
    return code;
  }

  CpuVideoFrame frame;
  frame.crop = IntRect{0, 0, static_cast<int32_t>(settings.width), static_cast<int32_t>(settings.height)};
  frame.updatedRegion.addRect(frame.crop);
  frame.newFrame = true;
  frame.data = grey.data();
  frame.dataSize = grey.size();
  frame.stride = static_cast<int32_t>(settings.width * 4);

  VideoFrame* capture = queue->captureFrame();
  if (capture == nullptr) {
    code = make_error_code(StreamerError::kCaptureFailed);
  } else if ((code = capture->copyFromRaw(frame))) {
    printStage("capture", code);
  } else {
    queue->publishCaptureFrame();
    EncodeRequest request;
    request.width = settings.width;
    request.height = settings.height;
    request.encodedData = EncodedOutputBuffer::create(65536);
    request.inputFrame = ScopedRef<InputVideoBuffer>(new InputVideoBuffer(true, 0, 30, 2, pool, queue));
    code = vaapi ? vaapi->encode(request) : nvenc->encode(request);
    if (code) printStage("encode", code);
  }
  teardown();
  return code;
}

}  // namespace orvo::streamer::probe
