#include "gpu/vaapi/decoded_frame_hand_off.h"

#include <time.h>

#include "gpu/gpu_log.h"

namespace orvo::streamer {

int64_t monotonicMicros() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

std::error_code handOffDecodedPicture(VaapiHandOffTarget* holder, const HandOffPicture* picture, int32_t codedWidth,
                                      int32_t codedHeight, HandOffCodec codec) {
  const bool hasContext = holder && holder->vulkanContext;
  if (!hasContext || !picture || codedWidth == 0 || codedHeight == 0) {
    GPU_DEC_ERROR("vaapi: invalid decoded frame context={} picture={} size={}x{}", hasContext, picture != nullptr,
                  codedWidth, codedHeight);
    return make_error_code(StreamerError::kVideoDecodeFailed);
  }
  if (!holder->vulkanInterop) {
    GPU_DEC_ERROR("vaapi: decoded frame arrived without initialized Vulkan interop");
    return make_error_code(StreamerError::kVideoDecodeFailed);
  }
  VideoFrameInfo info = picture->info;
  const std::optional<FrameSideData> sideData = picture->sideData;
  ScopedRef<EncodedDataBuffer> encodedData = picture->encodedData;

  auto lease = holder->vulkanInterop->importSurface(picture->surface, static_cast<uint32_t>(codedWidth),
                                                    static_cast<uint32_t>(codedHeight));
  if (!lease) {
    GPU_DEC_ERROR("vaapi: failed to import or upload decoded surface={} frame={} codec={} size={}x{}",
                  picture->surface ? static_cast<int64_t>(picture->surface->surface) : -1, info.frameIndex,
                  static_cast<int>(codec), codedWidth, codedHeight);
    return {};
  }
  ScopedRef<VulkanFrameBuffer> frameBuffer =
      VulkanFrameBuffer::publish(codedWidth, codedHeight, info.frameIndex, std::move(lease), holder->frameMailbox);
  if (!frameBuffer) {
    GPU_DEC_ERROR("vaapi: failed to create native Vulkan frame buffer for frame {}", info.frameIndex);
    return {};
  }
  info.decodeTimeUs = monotonicMicros();
  const int32_t visibleWidth = picture->right - picture->left;
  const int32_t visibleHeight = picture->bottom - picture->top;
  frameBuffer->visibleRect = FrameVisibleArea{0, 0, visibleWidth > 0 ? visibleWidth : codedWidth,
                                              visibleHeight > 0 ? visibleHeight : codedHeight, 1};
  frameBuffer->carriedTag = info.carriedTag;
  frameBuffer->carriedValue = info.carriedValue;
  frameBuffer->frameType = info.frameType;

  DecodedVideoFrame frame;
  frame.frameBuffer = ScopedRef<VideoFrameBuffer>(frameBuffer.get());
  frame.info = info;
  frame.sideData = sideData;
  frame.encodedData = encodedData;
  if (holder->frameCallback) holder->frameCallback(frame);
  return {};
}

}  // namespace orvo::streamer
