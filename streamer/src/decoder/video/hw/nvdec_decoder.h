#pragma once

// The NVIDIA hardware decoder. initialize loads the NVIDIA runtime, walks
// the candidate CUDA devices and opens a Vulkan-output CUVID session on the
// first one that pairs with a Vulkan device of the same UUID. decode feeds
// one access unit; each finished picture is matched, strictly in submission
// order, with the metadata of the oldest pending frame and handed to the
// output callback as a native Vulkan frame buffer.
//
// Results are 0 or 11 ("video decode failed").
// Threading: single-threaded; initialize, decode and both callbacks run on
// the caller's thread. Frame buffers handed out may travel to other threads.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "base/decoder_types.h"
#include "decoder/video/hw/nvdec_vulkan_session.h"
#include "gpu/vulkan/vulkan_frame_buffer.h"

namespace orvo::streamer {

struct PendingFrameInfo {
  uint64_t sequence = 0;
  VideoFrameInfo info;
  std::optional<FrameSideData> sideData;
  ScopedRef<EncodedDataBuffer> data;
};

class NvdecDecoder {
 public:
  explicit NvdecDecoder(std::string deviceAddress);
  ~NvdecDecoder();
  NvdecDecoder(const NvdecDecoder&) = delete;
  NvdecDecoder& operator=(const NvdecDecoder&) = delete;

  std::error_code initialize(const VideoDecoderSettings& settings);
  std::error_code decode(const EncodedVideoFrame& frame);

  int onDecodedPicture(std::optional<NvdecVulkanOutput>& output);
  static ScopedRef<VulkanFrameBuffer> makeFrameBuffer(NvdecVulkanOutput& output, int32_t frameIndex,
                                                      std::shared_ptr<VulkanTextureMailbox> mailbox);

  // Where the NVIDIA libraries are looked for (tests).
  NvdecLibraryNames libraryNames;

  const std::deque<PendingFrameInfo>& pending() const { return pending_; }

 private:
  bool tryCandidate(const std::shared_ptr<const NvdecRuntime>& runtime, const std::string& candidate,
                    const VideoDecoderSettings& settings);

  std::string deviceAddress_;
  std::unique_ptr<NvdecVulkanSession> session_;
  DecodedFrameCallback outputCallback_;
  std::deque<PendingFrameInfo> pending_;
  uint64_t nextSequence_ = 1;
  std::shared_ptr<VulkanTextureMailbox> mailbox_;
};

}  // namespace orvo::streamer
