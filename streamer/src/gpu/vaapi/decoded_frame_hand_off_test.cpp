/*
 * Runs the callable from makeVaapiHandOff against a fake VA driver and a real Vulkan context, and
 * looks at what reaches the frame callback. The fixture opens a display on a fake render node and
 * fills holder_ with the context, interop, mailbox and callback that the callable works with. Each
 * test builds pictures, passes them in, then reads delivered_, last_ and the captured log. A
 * result without a value means that decoding goes on, whether or not the picture was delivered,
 * while the value 11 ends the decode.
 */
#include "gpu/vaapi/decoded_frame_hand_off.h"

#include <gtest/gtest.h>

#include "base/video_color_space.h"
#include "gpu/testing/fake_drm.h"
#include "fake_va/fake_va_library.h"
#include "gpu/testing/vulkan_test.h"
#include "gpu/vulkan/vulkan_texture.h"

namespace orvo::streamer {
namespace {

// A decoder picture as the VA-API decoders hand it out.
class TestPicture : public RefCountedBase {
 public:
  VisibleRect visibleRect;
  VideoFrameInfo info;
  std::optional<FrameSideData> sideData;
  ScopedRef<EncodedDataBuffer> encodedData;
  ScopedRef<VaapiSurfaceExport> surface;
};

// The callable gets a pointer to holder_, so a test can take a part away between calls and put it
// back. display_ is declared ahead of holder_ and last_ and is therefore destroyed after them,
// which matters because surface exports are built with its address.
class HandOffTest : public testing::VulkanTest {
 protected:
  void SetUp() override {
    VulkanTest::SetUp();
    // A skip raised in the base SetUp does not return from this function, so it has to be checked
    // before context_ is used.
    if (IsSkipped()) return;
    va_ = testing::fakeVa();
    testing::fakeVaDrm();
    runtime_ = VaapiRuntime::load(testing::fakeVaNames());
    drm_.addNode("renderD128", "0000:03:00.0");
    ASSERT_TRUE(display_.open(runtime_, "", drm_.paths()));
    holder_.vulkanContext = context_;
    holder_.vulkanInterop = std::make_unique<VaapiVulkanInterop>();
    ASSERT_TRUE(holder_.vulkanInterop->initialize(context_));
    holder_.frameMailbox = std::make_shared<VulkanTextureMailbox>();
    holder_.frameCallback = [this](DecodedVideoFrame& frame) {
      ++delivered_;
      // Moving the frame out keeps its buffer alive after the callback returns, so the tests can
      // inspect it.
      last_ = std::move(frame);
    };
  }
  // The last frame goes first, then the target, and the base fixture last, so that neither of them
  // still holds Vulkan objects when the base tears down.
  void TearDown() override {
    last_ = DecodedVideoFrame{};
    holder_ = VaapiHandOffTarget{};
    VulkanTest::TearDown();
  }
  ScopedRef<TestPicture> picture(uint32_t width, uint32_t height, VisibleRect crop, int32_t frameIndex) {
    ScopedRef<TestPicture> p(new TestPicture());
    p->visibleRect = crop;
    p->info.frameIndex = frameIndex;
    // The values differ from field to field, so a mix-up on the way to the frame would show in the
    // expectations.
    p->info.carriedTag = 77;
    p->info.carriedValue = 5;
    p->info.frameType = 3;
    p->info.rtpTimestamp = 9000;
    p->sideData = FrameSideData{};
    p->encodedData = EncodedDataBuffer::copyFrom(reinterpret_cast<const uint8_t*>("abc"), 3);
    // The 3 is the surface number that the failure messages print as surface=3.
    p->surface = ScopedRef<VaapiSurfaceExport>(new VaapiSurfaceExport(&display_, 3, width, height, kFourccNv12));
    return p;
  }

  FakeVaControl* va_ = nullptr;
  testing::FakeDrm drm_;
  VaapiRuntime runtime_;
  VaapiDisplay display_;
  VaapiHandOffTarget holder_;
  int delivered_ = 0;
  DecodedVideoFrame last_;
};

TEST_F(HandOffTest, DeliversCroppedPicturesAsNativeFrames) {
  va_->deriveWidth = 1920;
  va_->deriveHeight = 1088;
  auto handOff = makeVaapiHandOff<TestPicture>(&holder_, HandOffCodec::kH264);
  const int64_t before = monotonicMicros();
  auto p = picture(1920, 1088, VisibleRect{16, 8, 1296, 728}, 4);
  // This second reference outlives the move of the picture and lets the test compare pointers: the
  // frame must carry the same encoded buffer, not a copy.
  ScopedRef<EncodedDataBuffer> encoded = p->encodedData;
  ASSERT_FALSE(handOff(std::move(p), 1920, 1088)) << decoderLog_.dump();
  ASSERT_EQ(delivered_, 1);
  auto* buffer = static_cast<VulkanFrameBuffer*>(last_.frameBuffer.get());
  EXPECT_EQ(buffer->width(), 1920);
  EXPECT_EQ(buffer->height(), 1088);
  // The crop is given as edges, not as a size: 1296 - 16 = 1280 wide and 728 - 8 = 720 high.
  EXPECT_EQ(buffer->visibleRect.width, 1280);
  EXPECT_EQ(buffer->visibleRect.height, 720);
  EXPECT_EQ(buffer->visibleRect.present, 1);
  EXPECT_EQ(buffer->carriedTag, 77u);
  EXPECT_EQ(buffer->carriedValue, 5u);
  EXPECT_EQ(buffer->frameIndex(), 4);
  EXPECT_EQ(last_.info.rtpTimestamp, 9000u);
  // Equality is allowed because both readings can fall in the same microsecond.
  EXPECT_GE(last_.info.decodeTimeUs, before);
  EXPECT_TRUE(last_.sideData.has_value());
  EXPECT_EQ(last_.encodedData.get(), encoded.get());
  EXPECT_FALSE(last_.status);
  // The entry is read only after the claim succeeded; the assertion stops the test otherwise.
  ASSERT_TRUE(buffer->claimTexture());
  EXPECT_EQ(buffer->claimedEntry()->texture->planes[0].height, 1088u);  // the whole coded picture

  // Without cropping the coded size is the visible size.
  ASSERT_FALSE(handOff(picture(64, 32, VisibleRect{}, 5), 64, 32));
  // last_ now holds the new frame, so the earlier buffer pointer must not be used from here on.
  auto* second = static_cast<VulkanFrameBuffer*>(last_.frameBuffer.get());
  EXPECT_EQ(second->visibleRect.width, 64);
  EXPECT_EQ(second->visibleRect.height, 32);

  // The smallest crop is still a crop.
  ASSERT_FALSE(handOff(picture(64, 32, VisibleRect{5, 6, 6, 7}, 6), 64, 32));
  auto* third = static_cast<VulkanFrameBuffer*>(last_.frameBuffer.get());
  EXPECT_EQ(third->visibleRect.width, 1);
  EXPECT_EQ(third->visibleRect.height, 1);
}

// A picture that cannot be transferred is logged and dropped, yet the result stays empty. The same
// callable is used throughout, so each later delivery also shows that an earlier failure left
// nothing behind.
TEST_F(HandOffTest, TransferFailuresDropOnePictureOnly) {
  auto handOff = makeVaapiHandOff<TestPicture>(&holder_, HandOffCodec::kH265);
  va_->syncStatus = VA_STATUS_ERROR_TIMEDOUT;
  EXPECT_FALSE(handOff(picture(64, 32, VisibleRect{}, 8), 64, 32));
  EXPECT_EQ(delivered_, 0);
  EXPECT_EQ(decoderLog_.count("vaapi: failed to import or upload decoded surface=3 frame=8 codec=2 size=64x32"), 1)
      << decoderLog_.dump();
  va_->syncStatus = 0;
  auto bare = picture(64, 32, VisibleRect{}, 12);
  // Without a surface there is no number to print, and the message shows -1 instead.
  bare->surface.reset();
  EXPECT_FALSE(handOff(std::move(bare), 64, 32));
  EXPECT_EQ(decoderLog_.count("vaapi: failed to import or upload decoded surface=-1 frame=12 codec=2 size=64x32"), 1)
      << decoderLog_.dump();
  EXPECT_FALSE(handOff(picture(64, 32, VisibleRect{}, 9), 64, 32));
  // The count is one after three calls: frames 8 and 12 were dropped and only frame 9 arrived.
  EXPECT_EQ(delivered_, 1);

  // No mailbox to publish into: the picture is dropped, the decode goes on.
  auto mailbox = std::move(holder_.frameMailbox);
  EXPECT_FALSE(handOff(picture(64, 32, VisibleRect{}, 10), 64, 32));
  EXPECT_EQ(delivered_, 1);
  EXPECT_EQ(decoderLog_.count("vaapi: failed to create native Vulkan frame buffer for frame 10"), 1)
      << decoderLog_.dump();
  holder_.frameMailbox = std::move(mailbox);
  EXPECT_FALSE(handOff(picture(64, 32, VisibleRect{}, 11), 64, 32));
  EXPECT_EQ(delivered_, 2);
}

// Each call lacks exactly one thing and must return 11 rather than drop the picture quietly.
TEST_F(HandOffTest, MissingPreconditionsFailTheDecode) {
  auto handOff = makeVaapiHandOff<TestPicture>(&holder_, HandOffCodec::kH264);
  EXPECT_EQ(handOff(picture(64, 32, VisibleRect{}, 1), 0, 32).value(), 11);
  // The size is printed as width, x, height, so 0x32 means width 0 and height 32, not a
  // hexadecimal number.
  EXPECT_EQ(decoderLog_.count("vaapi: invalid decoded frame context=true picture=true size=0x32"), 1);
  EXPECT_EQ(handOff(picture(64, 32, VisibleRect{}, 1), 64, 0).value(), 11);
  EXPECT_EQ(decoderLog_.count("vaapi: invalid decoded frame context=true picture=true size=64x0"), 1);
  EXPECT_EQ(handOff(ScopedRef<TestPicture>(), 64, 32).value(), 11);
  EXPECT_EQ(decoderLog_.count("vaapi: invalid decoded frame context=true picture=false size=64x32"), 1);
  holder_.vulkanContext.reset();
  EXPECT_EQ(handOff(picture(64, 32, VisibleRect{}, 1), 64, 32).value(), 11);
  EXPECT_EQ(decoderLog_.count("vaapi: invalid decoded frame context=false picture=true size=64x32"), 1);
  // The context is put back first, so that the interop is the only part absent and its own message
  // is reached.
  holder_.vulkanContext = context_;
  holder_.vulkanInterop.reset();
  EXPECT_EQ(handOff(picture(64, 32, VisibleRect{}, 1), 64, 32).value(), 11);
  EXPECT_EQ(decoderLog_.count("vaapi: decoded frame arrived without initialized Vulkan interop"), 1);
  EXPECT_EQ(delivered_, 0);
}

}  // namespace
}  // namespace orvo::streamer
