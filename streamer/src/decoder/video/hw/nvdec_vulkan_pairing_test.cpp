// The NVDEC back-end paired with a real Vulkan device (Mesa's software
// driver): the stand-in CUDA device reports that device's UUID, so the
// decoder and the output pool get as far as the Vulkan capabilities allow.

#include <cstring>

#include <gtest/gtest.h>

#include "decoder/video/hw/nvdec_decoder.h"
#include "decoder/video/hw/nvdec_output_pool.h"
#include "decoder/video/hw/nvdec_vulkan_session.h"
#include "fake_nvidia/fake_nvidia_libraries.h"
#include "gpu/testing/log_capture.h"
#include "gpu/testing/vulkan_test.h"

namespace orvo::streamer {
namespace {

using testing::LogCapture;

// Fixture that gives the fake CUDA device the UUID of a real Vulkan device, then loads a runtime
// from the fake libraries. Members are destroyed in reverse order, so the runtime lets go of its
// libraries before the fake goes, and the log is already capturing when SetUp runs.
class NvdecVulkanPairingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fake.loaded());
    // The driver has to be chosen before the Vulkan context is created, since creation is what
    // picks a device.
    testing::useLavapipe();
    vulkan = VulkanContext::create(std::nullopt, "", false);
    if (!vulkan) GTEST_SKIP() << "no Vulkan device";
    // Sixteen bytes is the size of a Vulkan device UUID. Without this copy the two devices would
    // not be recognised as the same GPU.
    std::memcpy(fake.cuda()->devices[0].uuid, vulkan->deviceUuid.data(), 16);
    runtime = std::make_shared<const NvdecRuntime>(NvdecRuntime::load({fake.cudaPath(), fake.cuvidPath()}));
    ASSERT_TRUE(runtime->isLoaded());
  }

  fake_nvidia::Libraries fake;
  std::shared_ptr<VulkanContext> vulkan;
  std::shared_ptr<const NvdecRuntime> runtime;
  LogCapture log;
};

// The decoder should get past Vulkan context creation and UUID matching and fail only on the
// missing interop features. The two negative log checks rule out the earlier failures, and the
// last one pins down the stage reached.
TEST_F(NvdecVulkanPairingTest, DecoderFindsTheVulkanDeviceAndChecksItsInterop) {
  NvdecDecoder decoder("0000:01:00.0");
  // The decoder loads its own runtime, so it must be pointed at the fake libraries separately from
  // the fixture's.
  decoder.libraryNames = {fake.cudaPath(), fake.cuvidPath()};
  VideoDecoderSettings settings;
  settings.width = 1920;
  settings.height = 1080;
  settings.codec = 1;
  settings.outputCallback = [](DecodedVideoFrame&) {};
  const bool fullInterop =
      vulkan->hasExternalMemoryFd && vulkan->hasExternalSemaphoreFd && vulkan->hasTimelineSemaphore;
  // With all three features present the expected failure would not occur, so there is nothing to
  // check.
  if (fullInterop) GTEST_SKIP() << "this Vulkan device exports memory and semaphores";
  EXPECT_EQ(decoder.initialize(settings).value(), 11);
  EXPECT_FALSE(log.contains("failed to create Vulkan context for CUDA device")) << log.dump();
  EXPECT_FALSE(log.contains("UUID does not match")) << log.dump();
  EXPECT_TRUE(log.contains("unavailable on device 0000:01:00.0")) << log.dump();
}

// Where the device can't hold the slots, the first of five fails and the whole pool comes back
// null. On a device that supports them the test skips, including the zero-size and null-slot
// checks at the end.
TEST_F(NvdecVulkanPairingTest, PoolCreationIsAllOrNothing) {
  auto cuda = std::make_shared<CudaContext>();
  ASSERT_TRUE(cuda->create(runtime, ""));
  auto pool = NvdecOutputPool::create(runtime, cuda, vulkan, 64, 32, VulkanPixelFormat::NV12);
  if (pool) GTEST_SKIP() << "this Vulkan device supports the output slots";
  EXPECT_TRUE(log.contains("nvdec: failed to initialize Vulkan output slot 0/5 for 64x32 format=1 device=0000:01:00.0"))
      << log.dump();
  // No recorded call starts with cuImportExternalMemory, so the slot failed before any Vulkan
  // memory was handed to CUDA; rfind with position 0 tests for a prefix.
  EXPECT_EQ(fake.cuda()->calls.end(),
            std::find_if(fake.cuda()->calls.begin(), fake.cuda()->calls.end(),
                         [](const std::string& c) { return c.rfind("cuImportExternalMemory", 0) == 0; }));

  // A zero-sized slot is refused before anything is allocated.
  NvdecOutputSlot slot;
  EXPECT_FALSE(slot.initialize(runtime, cuda, vulkan, 0, 32, VulkanPixelFormat::NV12));
  EXPECT_EQ(NvdecOutputSlot::tryLease(nullptr), nullptr);
  EXPECT_TRUE(log.contains("nvdec: cannot acquire a null Vulkan output slot"));
}

// A successful start keeps the contexts and the callback. A second start with a refused codec must
// first drop the old session and then leave nothing of the new one behind.
TEST_F(NvdecVulkanPairingTest, ASessionKeepsItsPartsOnlyWhenTheParserStarts) {
  auto cuda = std::make_shared<CudaContext>();
  ASSERT_TRUE(cuda->create(runtime, ""));
  const auto output = [](std::optional<NvdecVulkanOutput>&) { return 0; };
  NvdecVulkanSession session;
  ASSERT_EQ(session.initialize(runtime, cuda, vulkan, cuvid::kCodecH264, output), cuda::kSuccess) << log.dump();
  EXPECT_FALSE(log.contains("failed to initialize CUVID session")) << log.dump();
  EXPECT_EQ(session.vulkanContext, vulkan);
  EXPECT_EQ(session.outputCudaContext, cuda);
  EXPECT_TRUE(session.vulkanOutputCallback);

  // The message below shows codec=5, the H.264 value 4 plus one, and 801, which is the
  // kErrorNotSupported returned here.
  EXPECT_EQ(session.initialize(runtime, cuda, vulkan, cuvid::kCodecH264 + 1, output), cuda::kErrorNotSupported);
  EXPECT_TRUE(log.contains("nvdec: failed to initialize CUVID session for Vulkan output codec=5: 801")) << log.dump();
  EXPECT_EQ(session.vulkanContext, nullptr);
  EXPECT_EQ(session.outputCudaContext, nullptr);
  EXPECT_EQ(session.outputRuntime, nullptr);
  EXPECT_FALSE(session.vulkanOutputCallback);
  // The failed start already emptied the session, so this checks that reset can be repeated; the
  // destructor runs it once more.
  session.reset();
}

// The decoder's announced surface picks the pool's pixel format: NV12 and
// 4:4:4 each their own, any other surface none. Where this device cannot
// hold the slots, the failed pool still names the format it was asked for.
TEST_F(NvdecVulkanPairingTest, AnOutputFormatPicksThePoolsPixelFormat) {
  auto cuda = std::make_shared<CudaContext>();
  ASSERT_TRUE(cuda->create(runtime, ""));
  NvdecVulkanSession session;
  // The session must be started first, because onOutputFormat builds the pool from the runtime and
  // contexts stored by initialize.
  ASSERT_EQ(session.initialize(runtime, cuda, vulkan, cuvid::kCodecH264,
                               [](std::optional<NvdecVulkanOutput>&) { return 0; }),
            cuda::kSuccess)
      << log.dump();
  const struct {
    uint32_t surface;
    int pixelFormat;  // -1: refused
  } cases[] = {
      {cuvid::kSurfaceNv12, static_cast<int>(VulkanPixelFormat::NV12)},
      {cuvid::kSurfaceYuv444, static_cast<int>(VulkanPixelFormat::I444)},
      {1, -1},
      {3, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.surface);
    log.clear();
    // onOutputFormat leaves the current pool in place when it fails, so a pool from an earlier
    // case would break the null check of a refused one. The log is cleared for the same reason.
    session.pool.reset();
    NvdecOutputFormat format;
    format.surfaceFormat = c.surface;
    format.visibleWidth = 64;
    format.visibleHeight = 32;
    // Called directly, so the format choice is tested without feeding a stream to the parser.
    const int result = session.onOutputFormat(format);
    if (c.pixelFormat < 0) {
      EXPECT_EQ(result, cuda::kErrorNotSupported);
      EXPECT_TRUE(log.contains("nvdec: unsupported output surface format " + std::to_string(c.surface))) << log.dump();
      EXPECT_EQ(session.pool, nullptr);
    } else if (result == 0) {
      EXPECT_NE(session.pool, nullptr);
      EXPECT_FALSE(log.contains("unsupported output surface format")) << log.dump();
    } else {
      // Either outcome is accepted for a supported surface, but a failure must carry the right
      // format number, for example "64x32 format=1" for NV12.
      EXPECT_TRUE(log.contains("nvdec: failed to create Vulkan output pool for 64x32 format=" +
                               std::to_string(c.pixelFormat)))
          << log.dump();
    }
  }
  session.reset();
}

// Uses a slot that was never initialized, since leasing depends on its state alone here. A leased
// slot refuses a second lease, and its semaphore value is still 0.
TEST_F(NvdecVulkanPairingTest, LeasesReturnTheirSlotUnlessItFailed) {
  auto slot = std::make_shared<NvdecOutputSlot>();
  auto lease = NvdecOutputSlot::tryLease(slot);
  ASSERT_NE(lease, nullptr);
  EXPECT_EQ(NvdecOutputSlot::tryLease(slot), nullptr);
  EXPECT_EQ(lease->readySemaphore().second, 0u);
  EXPECT_EQ(lease->consumerLayout(), VK_IMAGE_LAYOUT_GENERAL);
  lease.reset();
  EXPECT_EQ(slot->state.load(), NvdecSlotState::Free);

  lease = NvdecOutputSlot::tryLease(slot);
  // Marks the slot as failed while it is leased; ending the lease must not turn it back to Free,
  // or a broken slot would be handed out again.
  slot->state.store(NvdecSlotState::Failed);
  lease.reset();
  EXPECT_EQ(slot->state.load(), NvdecSlotState::Failed);
  EXPECT_EQ(NvdecOutputSlot::tryLease(slot), nullptr);
}

}  // namespace
}  // namespace orvo::streamer
