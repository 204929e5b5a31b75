#pragma once

// Native frame buffers of decoded pictures and the newest-wins mailbox.
//
// Each decoder owns one VulkanTextureMailbox. publish() puts the new
// picture's lease into it (dropping the one it replaces) and returns a
// VulkanFrameBuffer; a consumer's claimTexture() takes the texture out only
// while its frame is still the newest.
//
// Threading: publish runs on the decoder's output thread, claims on any
// consumer thread (several per buffer allowed). The mailbox pointer is only
// touched through atomic shared-pointer operations; the claim state is a
// one-byte atomic electing one claiming thread.

#include <atomic>
#include <cstdint>
#include <memory>

#include "gpu/video_frame/i420_buffer.h"
#include "gpu/vulkan/vulkan_frame_lease.h"

namespace orvo::streamer {

class VulkanTexture;

struct VulkanMailboxEntry {
  VulkanMailboxEntry(int32_t index, std::shared_ptr<VulkanFrameLease> entryLease,
                     std::shared_ptr<VulkanTexture> entryTexture)
      : frameIndex(index), lease(std::move(entryLease)), texture(std::move(entryTexture)) {}
  ~VulkanMailboxEntry() {
    texture.reset();  // the texture reference goes before the producer's lease
    lease.reset();
  }
  const int32_t frameIndex;
  std::shared_ptr<VulkanFrameLease> lease;
  std::shared_ptr<VulkanTexture> texture;
};

struct VulkanTextureMailbox {
  std::atomic<std::shared_ptr<VulkanMailboxEntry>> latest;
};

struct FrameVisibleArea {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint8_t present = 0;
};

class VulkanFrameBuffer final : public VideoFrameBuffer {
 public:
  static ScopedRef<VulkanFrameBuffer> publish(int32_t width, int32_t height, int32_t frameIndex,
                                              std::shared_ptr<VulkanFrameLease> lease,
                                              std::shared_ptr<VulkanTextureMailbox> mailbox);

  Type type() const override { return Type::kNative; }
  int width() const override { return width_; }
  int height() const override { return height_; }
  ScopedRef<I420Buffer> toI420() override { return {}; }
  virtual bool claimTexture();

  int32_t frameIndex() const { return frameIndex_; }
  // The entry taken by a successful claim; empty otherwise.
  std::shared_ptr<VulkanMailboxEntry> claimedEntry() const;

  // Per-frame fields the producer fills after publish.
  uint32_t carriedTag = 0xFFFFFFFFu;
  uint32_t carriedValue = 0;
  FrameVisibleArea visibleRect;
  uint32_t frameType = 3;

 private:
  VulkanFrameBuffer(int32_t width, int32_t height, int32_t frameIndex, std::shared_ptr<VulkanTextureMailbox> mailbox);
  ~VulkanFrameBuffer() override;

  enum ClaimState : uint8_t { kUnclaimed = 0, kClaiming = 1, kClaimed = 2, kNothing = 3 };
  int32_t frameIndex_;
  int32_t width_;
  int32_t height_;
  std::shared_ptr<VulkanTextureMailbox> mailbox_;
  std::atomic<uint8_t> claimState_{kUnclaimed};
  std::shared_ptr<VulkanMailboxEntry> claimedEntry_;
};

}  // namespace orvo::streamer
