#pragma once

// Hand-off of a picture a VA-API decoder has output: the decoded surface is
// imported or uploaded into Vulkan, published through the decoder's frame
// mailbox as a native frame buffer and delivered to the decoder's frame
// callback as a DecodedVideoFrame.
//
// Runs synchronously on the thread that called the decoder's decode or
// flush; the frame callback runs on that thread before the hand-off returns.
// Only a missing context, picture, size or interop fails (11, "video decode
// failed"); a picture that cannot be transferred or published is dropped
// after one error line and the decoder still sees success.

#include <cstdint>
#include <memory>
#include <optional>
#include <system_error>

#include "base/streamer_error.h"
#include "base/decoder_types.h"
#include "gpu/vaapi/vaapi_vulkan_interop.h"
#include "gpu/vulkan/vulkan_frame_buffer.h"

namespace orvo::streamer {

// What the hand-off reads of the decoder holder that the probe driver keeps
// around each VA-API decoder. Installed after the interop initialised and
// destroyed by the holder before the decoder.
struct VaapiHandOffTarget {
  std::shared_ptr<VulkanContext> vulkanContext;
  std::unique_ptr<VaapiVulkanInterop> vulkanInterop;
  std::shared_ptr<VulkanTextureMailbox> frameMailbox;
  DecodedFrameCallback frameCallback;
};

// The fields of a decoded picture the hand-off reads.
struct HandOffPicture {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;   // exclusive
  int32_t bottom = 0;  // exclusive
  VideoFrameInfo info;
  std::optional<FrameSideData> sideData;
  ScopedRef<EncodedDataBuffer> encodedData;
  ScopedRef<VaapiSurfaceExport> surface;
};

enum class HandOffCodec : int { kH264 = 1, kH265 = 2 };

std::error_code handOffDecodedPicture(VaapiHandOffTarget* holder, const HandOffPicture* picture, int32_t codedWidth,
                                      int32_t codedHeight, HandOffCodec codec);

// Monotonic clock in microseconds (decodeTimeUs of decoded frames).
int64_t monotonicMicros();

// For a decoder's picture type with members visibleRect (left, top, right,
// bottom), info, sideData, encodedData and surface. The picture reference is
// released before returning, so its surface goes back to the decoder's pool
// unless a lease still holds it.
template <typename Picture>
std::error_code handOffVaapiPicture(VaapiHandOffTarget* holder, ScopedRef<Picture> picture, int32_t codedWidth,
                                    int32_t codedHeight, HandOffCodec codec) {
  if (!picture) return handOffDecodedPicture(holder, nullptr, codedWidth, codedHeight, codec);
  HandOffPicture fields;
  fields.left = picture->visibleRect.left;
  fields.top = picture->visibleRect.top;
  fields.right = picture->visibleRect.right;
  fields.bottom = picture->visibleRect.bottom;
  fields.info = picture->info;
  fields.sideData = picture->sideData;
  fields.encodedData = picture->encodedData;
  fields.surface = picture->surface;
  const std::error_code status = handOffDecodedPicture(holder, &fields, codedWidth, codedHeight, codec);
  fields = HandOffPicture{};
  picture.reset();
  return status;
}

// The callables the probe driver hands to the VA-API decoders: each captures
// only the holder it serves.
template <typename Picture>
auto makeVaapiHandOff(VaapiHandOffTarget* holder, HandOffCodec codec) {
  return [holder, codec](ScopedRef<Picture> picture, int32_t codedWidth, int32_t codedHeight) {
    return handOffVaapiPicture<Picture>(holder, std::move(picture), codedWidth, codedHeight, codec);
  };
}

}  // namespace orvo::streamer
