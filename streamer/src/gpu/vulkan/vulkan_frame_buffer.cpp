/*
 * Carries a decoded picture from producer to consumer by way of a mailbox with a single slot.
 * publish() stores the texture there and returns a buffer that holds the frame's index and size
 * and the mailbox, but not the texture itself. claimTexture() later takes the entry out if the
 * index still matches, after which claimedEntry() hands it to callers.
 */
#include "gpu/vulkan/vulkan_frame_buffer.h"

#include <sched.h>

#include "gpu/gpu_log.h"
#include "gpu/vulkan/vulkan_texture.h"

namespace orvo::streamer {

VulkanFrameBuffer::VulkanFrameBuffer(int32_t width, int32_t height, int32_t frameIndex,
                                     std::shared_ptr<VulkanTextureMailbox> mailbox)
    : frameIndex_(frameIndex), width_(width), height_(height), mailbox_(std::move(mailbox)) {}

VulkanFrameBuffer::~VulkanFrameBuffer() {
  claimedEntry_.reset();
  mailbox_.reset();
}

ScopedRef<VulkanFrameBuffer> VulkanFrameBuffer::publish(int32_t width, int32_t height, int32_t frameIndex,
                                                        std::shared_ptr<VulkanFrameLease> lease,
                                                        std::shared_ptr<VulkanTextureMailbox> mailbox) {
  if (!lease) {
    GPU_DEC_ERROR("vulkan frame buffer: invalid frame={} size={}x{} lease={} texture={} mailbox={}", frameIndex, width,
                  height, false, false, mailbox != nullptr);
    return {};
  }
  auto texture = lease->texture();
  if (!texture || width == 0 || height == 0 || !mailbox) {
    GPU_DEC_ERROR("vulkan frame buffer: invalid frame={} size={}x{} lease={} texture={} mailbox={}", frameIndex, width,
                  height, true, texture != nullptr, mailbox != nullptr);
    return {};
  }
  ScopedRef<VulkanFrameBuffer> buffer(new VulkanFrameBuffer(width, height, frameIndex, mailbox));
  auto entry = std::make_shared<VulkanMailboxEntry>(frameIndex, std::move(lease), std::move(texture));
  auto previous = mailbox->latest.exchange(std::move(entry));
  if (previous) {
    GPU_DEC_DEBUG("vulkan texture mailbox replaced stale frame {} with {}", previous->frameIndex, frameIndex);
  }
  return buffer;
}

// One caller wins the step from kUnclaimed to kClaiming and does the lookup, while others yield
// until it ends. The outcome is final: later calls do not search the mailbox again, even after a
// miss.
bool VulkanFrameBuffer::claimTexture() {
  for (;;) {
    uint8_t state = claimState_.load(std::memory_order_acquire);
    if (state == kClaimed || state == kNothing) break;
    if (state == kClaiming) {
      sched_yield();
      continue;
    }
    if (!claimState_.compare_exchange_strong(state, kClaiming, std::memory_order_acq_rel)) continue;

    uint8_t result = kNothing;
    if (mailbox_) {
      auto entry = mailbox_->latest.load();
      if (entry) {
        if (entry->frameIndex != frameIndex_) {
          GPU_DEC_WARN("skip stale Vulkan frame: envelope_index={}, latest_texture_index={}", frameIndex_,
                       entry->frameIndex);
        } else {
          std::shared_ptr<VulkanMailboxEntry> expected = entry;
          // publish() may have put a newer entry in since the load; the exchange then fails and
          // leaves that entry for its own buffer.
          if (mailbox_->latest.compare_exchange_strong(expected, nullptr)) {
            claimedEntry_ = std::move(entry);
            result = kClaimed;
          }
        }
      }
    }
    // The release store pairs with the acquire loads, so a thread that sees kClaimed also sees
    // claimedEntry_ filled in.
    claimState_.store(result, std::memory_order_release);
    break;
  }
  return claimedEntry_ && claimedEntry_->texture && claimedEntry_->texture->isComplete();
}

std::shared_ptr<VulkanMailboxEntry> VulkanFrameBuffer::claimedEntry() const {
  return claimState_.load(std::memory_order_acquire) == kClaimed ? claimedEntry_ : nullptr;
}

}  // namespace orvo::streamer
