/*
 * Exercises a one-slot mailbox that passes decoded Vulkan textures to a renderer. The fixture
 * makes one real NV12 texture and wraps it in a counting lease on publish, so live_ shows how many
 * leases still exist. The tests follow a lease from publish, through replacement by a newer frame
 * or a claim, to its release, and check the log lines on the way. They need a Vulkan device and
 * are skipped when the base fixture skips.
 */
#include "gpu/vulkan/vulkan_frame_buffer.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "gpu/testing/vulkan_test.h"
#include "gpu/vulkan/vulkan_texture.h"

namespace orvo::streamer {
namespace {

using testing::VulkanTest;

// Counts live leases, standing in for a producer's slot.
class CountingLease : public VulkanFrameLease {
 public:
  CountingLease(std::shared_ptr<VulkanTexture> texture, std::atomic<int>& live)
      : texture_(std::move(texture)), live_(live) {
    ++live_;
  }
  ~CountingLease() override { --live_; }
  std::shared_ptr<VulkanTexture> texture() const override { return texture_; }
  std::pair<VkSemaphore, uint64_t> readySemaphore() const override { return {VK_NULL_HANDLE, 0}; }
  VkImageLayout consumerLayout() const override { return VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL; }

 private:
  std::shared_ptr<VulkanTexture> texture_;
  std::atomic<int>& live_;
};

class MailboxTest : public VulkanTest {
 protected:
  void SetUp() override {
    VulkanTest::SetUp();
    // A skip in the base SetUp returns from that function alone, so without this check the code
    // below would run with no usable context.
    if (IsSkipped()) return;
    texture_ = std::make_shared<VulkanTexture>(context_);
    ASSERT_TRUE(texture_->create(16, 16, VulkanPixelFormat::NV12, TextureAllocation::DeviceLocal, 0));
    mailbox_ = std::make_shared<VulkanTextureMailbox>();
  }
  // A null texture selects the shared one, so tests that only care about ordering pass just an
  // index.
  ScopedRef<VulkanFrameBuffer> publish(int32_t index, std::shared_ptr<VulkanTexture> texture = nullptr) {
    return VulkanFrameBuffer::publish(16, 16, index,
                                      std::make_shared<CountingLease>(texture ? texture : texture_, live_), mailbox_);
  }
  std::shared_ptr<VulkanTexture> texture_;
  std::shared_ptr<VulkanTextureMailbox> mailbox_;
  std::atomic<int> live_{0};
};

TEST_F(MailboxTest, OnlyTheNewestFrameCanBeClaimed) {
  auto frame1 = publish(1);
  auto frame2 = publish(2);
  auto frame3 = publish(3);
  ASSERT_TRUE(frame1 && frame2 && frame3);
  // Frames 1 and 2 are still referenced here, yet their leases are gone: the lease belongs to the
  // mailbox entry until a claim moves it to the frame.
  EXPECT_EQ(live_, 1);  // the replaced entries released their leases
  EXPECT_EQ(decoderLog_.count("vulkan texture mailbox replaced stale frame 1 with 2"), 1);
  EXPECT_EQ(decoderLog_.count("vulkan texture mailbox replaced stale frame 2 with 3"), 1);
  EXPECT_EQ(frame3->type(), VideoFrameBuffer::Type::kNative);
  EXPECT_FALSE(frame3->toI420());
  EXPECT_EQ(frame3->carriedTag, 0xFFFFFFFFu);
  EXPECT_EQ(frame3->frameType, 3u);

  EXPECT_FALSE(frame2->claimTexture());
  EXPECT_EQ(decoderLog_.count("skip stale Vulkan frame: envelope_index=2, latest_texture_index=3"), 1);
  // A claim that found nothing is final: asking again does not look again.
  EXPECT_FALSE(frame2->claimTexture());
  EXPECT_EQ(decoderLog_.count("skip stale Vulkan frame: envelope_index=2"), 1);
  EXPECT_TRUE(frame3->claimTexture());
  EXPECT_TRUE(frame3->claimTexture());  // same answer, mailbox untouched
  EXPECT_EQ(frame3->claimedEntry()->texture, texture_);
  // The successful claim took the entry out, so the lease now lives as long as frame3 does.
  EXPECT_EQ(mailbox_->latest.load(), nullptr);

  // The next publish goes into the emptied mailbox without a stale line.
  auto frame4 = publish(4);
  EXPECT_EQ(decoderLog_.count("replaced stale frame 3"), 0);
  // One lease is held by the claimed frame3 and one by the unclaimed frame 4 in the mailbox;
  // dropping frame3 brings the count to 1.
  EXPECT_EQ(live_, 2);
  frame3.reset();
  EXPECT_EQ(live_, 1);
}

TEST_F(MailboxTest, ConcurrentClaimsElectOneClaimer) {
  auto frame = publish(7);
  std::atomic<int> successes{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    // The lambda borrows frame and successes by reference, which holds because the threads are
    // joined before either goes out of scope.
    threads.emplace_back([&] { successes += frame->claimTexture() ? 1 : 0; });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(successes, 8);  // every caller sees the one claim's result
}

TEST_F(MailboxTest, InvalidPublishesAndIncompleteTextures) {
  EXPECT_FALSE(VulkanFrameBuffer::publish(16, 0, 1, std::make_shared<CountingLease>(texture_, live_), mailbox_));
  EXPECT_EQ(decoderLog_.count("vulkan frame buffer: invalid frame=1 size=16x0 lease=true texture=true mailbox=true"),
            1);
  EXPECT_FALSE(VulkanFrameBuffer::publish(16, 16, 2, nullptr, mailbox_));
  EXPECT_EQ(decoderLog_.count("invalid frame=2 size=16x16 lease=false texture=false mailbox=true"), 1);
  // Neither refused publish may leave an entry behind, or a later claim could find it.
  EXPECT_EQ(mailbox_->latest.load(), nullptr);

  auto broken = std::make_shared<VulkanTexture>(context_);
  ASSERT_TRUE(broken->create(16, 16, VulkanPixelFormat::NV12, TextureAllocation::DeviceLocal, 0));
  broken->planes[1].view = VK_NULL_HANDLE;  // the owned view still cleans up
  // The missing plane view does not stop the publish; it is the claim that turns the texture down.
  auto frame = publish(5, broken);
  EXPECT_FALSE(frame->claimTexture());
}

}  // namespace
}  // namespace orvo::streamer
