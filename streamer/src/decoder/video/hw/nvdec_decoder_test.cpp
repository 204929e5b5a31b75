#include "decoder/video/hw/nvdec_decoder.h"

#include <gtest/gtest.h>

#include "fake_nvidia/fake_nvidia_libraries.h"
#include "gpu/testing/log_capture.h"
#include "gpu/testing/vulkan_test.h"
#include "gpu/vulkan/vulkan_context.h"

namespace orvo::streamer {
namespace {

using testing::LogCapture;

// gtest constructs a new fixture for each test, so the fake libraries and the log capture are set
// up anew every time.
class NvdecDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fake.loaded()); }

  std::unique_ptr<NvdecDecoder> decoder(std::string address) {
    auto made = std::make_unique<NvdecDecoder>(std::move(address));
    // Has to happen before initialize, which loads the runtime from these names.
    made->libraryNames = {fake.cudaPath(), fake.cuvidPath()};
    return made;
  }

  // chromaFormat keeps its default, which the format cases below see as chroma=1.
  static VideoDecoderSettings settings(uint32_t codec, uint8_t bitDepth) {
    VideoDecoderSettings s;
    s.width = 1920;
    s.height = 1080;
    s.codec = codec;
    s.bitDepth = bitDepth;
    s.outputCallback = [](DecodedVideoFrame&) {};
    return s;
  }

  fake_nvidia::Libraries fake;
  LogCapture log;
};

// Clones the first fake device under a second bus id and handle, so an order of attempts can be
// seen in the log.
TEST_F(NvdecDecoderTest, EveryEnumeratedDeviceIsTriedInOrder) {
  auto& devices = fake.cuda()->devices;
  devices.push_back(devices[0]);
  devices[1].busId = "0000:02:00.0";
  devices[1].handle = 101;
  // No Vulkan device has the stand-in's UUIDs, so both candidates fail.
  EXPECT_EQ(decoder("")->initialize(settings(1, 8)).value(), 11);
  EXPECT_TRUE(log.contains("nvdec: candidate device 0000:01:00.0 initialization failed: 11 (video decode failed)"));
  EXPECT_TRUE(log.contains("nvdec: initializing candidate device 0000:02:00.0"));
  EXPECT_TRUE(log.contains("nvdec: all 2 candidate devices failed initialization"));
}

// Names the second device on purpose: if enumeration still ran, the first device's bus id would
// turn up in the log.
TEST_F(NvdecDecoderTest, ANamedDeviceIsTheOnlyCandidate) {
  auto& devices = fake.cuda()->devices;
  devices.push_back(devices[0]);
  devices[1].busId = "0000:02:00.0";
  devices[1].handle = 101;
  EXPECT_EQ(decoder("0000:02:00.0")->initialize(settings(1, 8)).value(), 11);
  EXPECT_TRUE(log.contains("nvdec: initializing candidate device 0000:02:00.0")) << log.dump();
  EXPECT_FALSE(log.contains("0000:01:00.0")) << log.dump();
  EXPECT_TRUE(log.contains("nvdec: all 1 candidate devices failed initialization"));
}

// An empty device list turns into one empty candidate, which is logged as <default> and counted as
// 1.
TEST_F(NvdecDecoderTest, NoEnumeratedDeviceLeavesTheDefaultCandidate) {
  fake.cuda()->devices.clear();
  EXPECT_EQ(decoder("")->initialize(settings(1, 8)).value(), 11);
  EXPECT_TRUE(log.contains("nvdec: initializing candidate device <default>"));
  EXPECT_TRUE(log.contains("nvdec: candidate device <default> initialization failed: 11 (video decode failed)"));
  EXPECT_TRUE(log.contains("nvdec: all 1 candidate devices failed initialization"));
}

// Each case follows one setting into the probe. The unknown codec 7 is probed as 4, and depths 9
// and 10 become 1 and 2, which the fake device refuses, so those two expect the unsupported-format
// message.
TEST_F(NvdecDecoderTest, FormatQueryFollowsTheSettings) {
  struct Case {
    uint32_t codec;
    uint8_t bitDepth;
    const char* message;
  } cases[] = {
      {1, 8, "nvdec: probing device 0000:01:00.0 codec=4 chroma=1 bit_depth_minus8=0 1920x1080"},
      {2, 8, "nvdec: probing device 0000:01:00.0 codec=8 chroma=1 bit_depth_minus8=0 1920x1080"},
      {7, 8, "nvdec: probing device 0000:01:00.0 codec=4 chroma=1"},
      {1, 0, "nvdec: probing device 0000:01:00.0 codec=4 chroma=1 bit_depth_minus8=0 1920x1080"},  // unset: 8-bit
      {2, 9, "nvdec: unsupported format device=0000:01:00.0 codec=8 chroma=1 bit_depth_minus8=1 size=1920x1080"},
      {2, 10, "nvdec: unsupported format device=0000:01:00.0 codec=8 chroma=1 bit_depth_minus8=2 size=1920x1080"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // Cleared for each case because messages overlap: the line logged for {1, 8} also contains the
    // text expected for codec 7 and would satisfy that check by itself.
    log.clear();
    EXPECT_EQ(decoder("0000:01:00.0")->initialize(settings(c.codec, c.bitDepth)).value(), 11);
    EXPECT_TRUE(log.contains(c.message)) << log.dump();
  }
}

TEST_F(NvdecDecoderTest, MissingRuntimeAndSubmitBeforeInitialization) {
  NvdecDecoder missing("");
  missing.libraryNames = {"/nonexistent/libcuda.so.1", "/nonexistent/libnvcuvid.so.1"};
  EXPECT_EQ(missing.initialize(settings(1, 8)).value(), 11);
  // Both paths are absent, so two libraries are counted as missing, and no symbol is counted.
  EXPECT_TRUE(log.contains("nvdec: runtime initialization failed, missing_libraries=2 missing_symbols=0"));

  uint8_t bytes[4] = {0, 0, 1, 9};
  EncodedVideoFrame frame;
  frame.info.frameIndex = 3;
  frame.info.rtpTimestamp = 90000;
  frame.data = EncodedDataBuffer::copyFrom(bytes, sizeof(bytes));
  // No session was opened, so the submit fails with the raw result 3 that ends the log line, while
  // the caller gets 11. decode queued the frame first, so the empty pending list shows that the
  // entry was taken out again.
  EXPECT_EQ(missing.decode(frame).value(), 11);
  EXPECT_TRUE(missing.pending().empty());
  EXPECT_TRUE(log.contains("nvdec: failed to submit frame=3 rtp_timestamp=90000 size=4: 3"));
}

TEST_F(NvdecDecoderTest, APictureWithoutPendingFrameInfoIsDroppedAsAFailure) {
  // Nothing was submitted, so pending_ is empty and the picture is dropped before the output
  // itself is looked at.
  auto made = decoder("");
  std::optional<NvdecVulkanOutput> output;
  EXPECT_EQ(made->onDecodedPicture(output), 0);
  EXPECT_TRUE(log.contains("nvdec: decoded picture has no pending frame info; dropping output has_texture=false"));
}

// With the stand-in's device carrying the software Vulkan device's UUID the
// pairing succeeds, and the device's missing semaphore export is what fails.
TEST_F(NvdecDecoderTest, AVulkanDeviceWithoutSemaphoreExportFailsTheCandidate) {
  testing::useLavapipe();
  auto vulkan = VulkanContext::create(std::nullopt, "", false);
  ASSERT_NE(vulkan, nullptr) << "the software Vulkan device is part of the test setup";
  // With semaphore export present the candidate would get past the check this test is about.
  if (vulkan->hasExternalSemaphoreFd) GTEST_SKIP() << "this Vulkan device exports semaphores";
  std::copy(vulkan->deviceUuid.begin(), vulkan->deviceUuid.end(), fake.cuda()->devices[0].uuid);
  EXPECT_EQ(decoder("0000:01:00.0")->initialize(settings(1, 8)).value(), 11);
  // Memory export is checked before semaphore export, so a device that lacks both reports the
  // memory message.
  const char* missing = vulkan->hasExternalMemoryFd
                            ? "nvdec: Vulkan OPAQUE_FD semaphore export is unavailable on device 0000:01:00.0"
                            : "nvdec: Vulkan OPAQUE_FD memory export is unavailable on device 0000:01:00.0";
  EXPECT_TRUE(log.contains(missing)) << log.dump();
  EXPECT_FALSE(log.contains("failed to create Vulkan context")) << log.dump();
  EXPECT_TRUE(log.contains("nvdec: all 1 candidate devices failed initialization"));
}

TEST_F(NvdecDecoderTest, AFrameBufferNeedsALeasedTextureAndASize) {
  auto slot = std::make_shared<NvdecOutputSlot>();
  auto bare = std::make_shared<NvdecOutputSlot>();  // no texture
  slot->texture = std::make_shared<VulkanTexture>(nullptr);
  auto mailbox = std::make_shared<VulkanTextureMailbox>();
  // Each row breaks one requirement and leaves the later ones intact, so the logged flags show
  // which one caused the refusal.
  const struct {
    const char* name;
    std::shared_ptr<NvdecOutputSlot> slot;
    uint32_t width, height;
    const char* message;
  } refusals[] = {
      {"no lease", nullptr, 64, 32, "frame=7 lease=false texture=false size=64x32"},
      {"no texture", bare, 64, 32, "frame=7 lease=true texture=false size=64x32"},
      {"no width", slot, 0, 32, "frame=7 lease=true texture=true size=0x32"},
      {"no height", slot, 64, 0, "frame=7 lease=true texture=true size=64x0"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.name);
    // A refusal leaves the lease in output, whose destructor frees the slot at the end of the
    // iteration. That is why the last two rows, and the success case after the loop, can lease the
    // same slot again.
    NvdecVulkanOutput output{c.slot ? NvdecOutputSlot::tryLease(c.slot) : nullptr, c.width, c.height};
    EXPECT_FALSE(NvdecDecoder::makeFrameBuffer(output, 7, mailbox));
    EXPECT_TRUE(log.contains(std::string("nvdec: cannot create Vulkan frame buffer ") + c.message)) << log.dump();
  }
  // A refused output must not have reached the mailbox.
  EXPECT_EQ(mailbox->latest.load(), nullptr);

  NvdecVulkanOutput output{NvdecOutputSlot::tryLease(slot), 64, 32};
  ASSERT_NE(output.lease, nullptr);
  ScopedRef<VulkanFrameBuffer> buffer = NvdecDecoder::makeFrameBuffer(output, 7, mailbox);
  ASSERT_TRUE(buffer);
  EXPECT_EQ(buffer->width(), 64);
  EXPECT_EQ(buffer->height(), 32);
  EXPECT_EQ(output.lease, nullptr) << "the mailbox holds the lease now";
  auto latest = mailbox->latest.load();
  ASSERT_NE(latest, nullptr);
  EXPECT_EQ(latest->frameIndex, 7);
  EXPECT_EQ(latest->texture, slot->texture);
  // The slot stays reserved while the published frame holds its lease, so a later picture cannot
  // overwrite the texture.
  EXPECT_EQ(slot->state.load(), NvdecSlotState::Leased);
}

}  // namespace
}  // namespace orvo::streamer
