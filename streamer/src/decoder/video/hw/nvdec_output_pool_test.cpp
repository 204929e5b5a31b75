// Copies of mapped pictures into Vulkan output slots, on slots whose CUDA
// side is the stand-in driver: the texture only describes its planes and the
// interop holds placeholder arrays, so the copy geometry, the timeline values
// and the slot states can be checked without a GPU.

#include "decoder/video/hw/nvdec_output_pool.h"
#include "decoder/video/hw/nvdec_vulkan_session.h"

#include <gtest/gtest.h>

#include "fake_nvidia/fake_nvidia_libraries.h"
#include "gpu/testing/log_capture.h"

namespace orvo::streamer {
namespace {

using testing::LogCapture;

constexpr uint64_t kDevicePointer = 0x20000000ull;
constexpr uint32_t kPitch = 2048;

class NvdecOutputPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fake.loaded());
    runtime = std::make_shared<const NvdecRuntime>(NvdecRuntime::load({fake.cudaPath(), fake.cuvidPath()}));
    ASSERT_TRUE(runtime->isLoaded());
    cuda = std::make_shared<CudaContext>();
    ASSERT_TRUE(cuda->create(runtime, ""));
    pool = std::make_shared<NvdecOutputPool>();
    for (int i = 0; i < 5; ++i) pool->slots.push_back(makeSlot(1920, 1088));
    generation = makeGeneration(1920, 1088);
  }

  std::shared_ptr<NvdecOutputSlot> makeSlot(uint32_t width, uint32_t height) {
    auto slot = std::make_shared<NvdecOutputSlot>();
    slot->runtime = runtime;
    slot->cudaContext = cuda;
    slot->texture = std::make_shared<VulkanTexture>(nullptr);
    slot->texture->planeCount = 2;
    slot->texture->planes[0].width = width;
    slot->texture->planes[0].height = height;
    slot->texture->planes[0].bytesPerPixel = 1;
    slot->texture->planes[1].width = (width + 1) / 2;
    slot->texture->planes[1].height = (height + 1) / 2;
    slot->texture->planes[1].bytesPerPixel = 2;
    slot->interop = std::make_unique<CudaVulkanInterop>();
    slot->interop->runtime = runtime;
    slot->interop->cudaContext = cuda;
    slot->interop->levels[0] = reinterpret_cast<cuda::CUarray>(0x100);
    slot->interop->levels[1] = reinterpret_cast<cuda::CUarray>(0x101);
    return slot;
  }

  std::shared_ptr<DecoderGeneration> makeGeneration(uint32_t width, uint32_t height) {
    cuvid::CUVIDEOFORMAT format{};
    auto made = std::make_shared<DecoderGeneration>(runtime, cuda, format);
    made->decoder = reinterpret_cast<cuvid::CUvideodecoder>(0xdec0);
    EXPECT_EQ(runtime->cuStreamCreate(&made->copyStream, 0), 0);
    made->outputFormat.surfaceFormat = cuvid::kSurfaceNv12;
    made->outputFormat.visibleWidth = width;
    made->outputFormat.visibleHeight = height;
    made->outputFormat.alignedWidth = width;
    made->outputFormat.alignedHeight = (height + 1) & ~1u;
    return made;
  }

  std::unique_ptr<NvdecMappedFrame> frameOf(const std::shared_ptr<DecoderGeneration>& from) {
    auto frame = std::make_unique<NvdecMappedFrame>();
    frame->generation = from;
    frame->devicePointer = kDevicePointer;
    frame->pitch = kPitch;
    return frame;
  }

  fake_nvidia::Libraries fake;
  std::shared_ptr<const NvdecRuntime> runtime;
  std::shared_ptr<CudaContext> cuda;
  std::shared_ptr<NvdecOutputPool> pool;
  std::shared_ptr<DecoderGeneration> generation;
  LogCapture log;
};

TEST_F(NvdecOutputPoolTest, Nv12PlanesAreCopiedAndTheTimelineAdvances) {
  auto frame = frameOf(generation);
  NvdecPoolCopyResult first = NvdecOutputPool::copyFrame(pool, *frame);
  ASSERT_EQ(first.status, NvdecPoolCopyStatus::Copied) << log.dump();
  ASSERT_TRUE(first.output.has_value());
  EXPECT_EQ(first.output->width, 1920u);
  EXPECT_EQ(first.output->height, 1088u);
  EXPECT_EQ(first.output->lease->producerWaitValue, 1u);

  const auto& copies = fake.cuda()->copies;
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_EQ(copies[0].srcDevice, kDevicePointer);
  EXPECT_EQ(copies[0].widthInBytes, 1920u);
  EXPECT_EQ(copies[0].height, 1088u);
  EXPECT_EQ(copies[1].srcDevice, kDevicePointer + 2228224u);
  EXPECT_EQ(copies[1].srcPitch, kPitch);
  EXPECT_EQ(copies[1].widthInBytes, 1920u);
  EXPECT_EQ(copies[1].height, 544u);
  EXPECT_EQ(fake.cuda()->signalledValues, std::vector<unsigned long long>{1});
  EXPECT_EQ(pool->slots[0]->state.load(), NvdecSlotState::Leased);

  // The lease holds slot 0, so the next picture goes to slot 1.
  NvdecPoolCopyResult second = NvdecOutputPool::copyFrame(pool, *frame);
  ASSERT_EQ(second.status, NvdecPoolCopyStatus::Copied);
  EXPECT_EQ(second.output->lease->slot(), pool->slots[1]);
  first.output.reset();
  EXPECT_EQ(pool->slots[0]->state.load(), NvdecSlotState::Free);
}

TEST_F(NvdecOutputPoolTest, Yuv444PlanesAreCopiedFromThreeFullPlanes) {
  pool->slots.clear();
  auto slot = makeSlot(1280, 720);
  slot->texture->planeCount = 3;
  for (int p = 1; p < 3; ++p) {
    slot->texture->planes[p].width = 1280;
    slot->texture->planes[p].height = 720;
    slot->texture->planes[p].bytesPerPixel = 1;
  }
  slot->interop->levels[2] = reinterpret_cast<cuda::CUarray>(0x102);
  pool->slots.push_back(slot);
  auto full = makeGeneration(1280, 720);
  full->outputFormat.surfaceFormat = cuvid::kSurfaceYuv444;
  full->outputFormat.alignedHeight = 736;

  NvdecPoolCopyResult copied = NvdecOutputPool::copyFrame(pool, *frameOf(full));
  ASSERT_EQ(copied.status, NvdecPoolCopyStatus::Copied) << log.dump();
  const auto& copies = fake.cuda()->copies;
  ASSERT_EQ(copies.size(), 3u);
  const uint64_t planeStride = 736ull * kPitch;
  for (size_t p = 0; p < 3; ++p) {
    SCOPED_TRACE(p);
    EXPECT_EQ(copies[p].srcDevice, kDevicePointer + p * planeStride);
    EXPECT_EQ(copies[p].srcPitch, kPitch);
    EXPECT_EQ(copies[p].widthInBytes, 1280u);
    EXPECT_EQ(copies[p].height, 720u);
  }
}

TEST_F(NvdecOutputPoolTest, FullPoolAndMisfitPictures) {
  auto frame = frameOf(generation);
  std::vector<std::shared_ptr<NvdecSlotLease>> held;
  for (const auto& slot : pool->slots) held.push_back(NvdecOutputSlot::tryLease(slot));
  log.clear();
  EXPECT_EQ(NvdecOutputPool::copyFrame(pool, *frame).status, NvdecPoolCopyStatus::NoFreeSlot);
  EXPECT_TRUE(log.lines().empty());
  held.clear();

  auto other = makeGeneration(1280, 720);
  auto misfit = frameOf(other);
  EXPECT_EQ(NvdecOutputPool::copyFrame(pool, *misfit).status, NvdecPoolCopyStatus::InvalidFrame);
  EXPECT_TRUE(log.contains("nvdec: mapped frame size 1280x720 does not match Vulkan slot 1920x1088"));
  EXPECT_EQ(pool->slots[0]->state.load(), NvdecSlotState::Free);

  // A picture without a copy stream is refused, never handed on as copied.
  auto streamless = makeGeneration(1920, 1088);
  ASSERT_EQ(runtime->cuStreamDestroy(streamless->copyStream), 0);
  streamless->copyStream = nullptr;
  log.clear();
  NvdecPoolCopyResult refused = NvdecOutputPool::copyFrame(pool, *frameOf(streamless));
  EXPECT_EQ(refused.status, NvdecPoolCopyStatus::InvalidFrame);
  EXPECT_FALSE(refused.output.has_value());
  EXPECT_TRUE(log.contains("nvdec: mapped frame has no CUDA copy stream"));
  EXPECT_EQ(pool->slots[0]->state.load(), NvdecSlotState::Free);
  EXPECT_TRUE(fake.cuda()->copies.empty());
}

TEST_F(NvdecOutputPoolTest, FailedCopiesMoveOnAndBrokenStreamsDisableSlots) {
  auto frame = frameOf(generation);
  fake.cuda()->nextResults["cuMemcpy2DAsync_v2"] = {700};
  NvdecPoolCopyResult result = NvdecOutputPool::copyFrame(pool, *frame);
  ASSERT_EQ(result.status, NvdecPoolCopyStatus::Copied);
  EXPECT_EQ(result.output->lease->slot(), pool->slots[1]);
  EXPECT_EQ(pool->slots[0]->state.load(), NvdecSlotState::Free);
  EXPECT_TRUE(log.contains("nvdec: Vulkan output copy failed in slot 0, trying another slot"));
  result.output.reset();

  // Every copy fails and so does every stream synchronisation afterwards.
  fake.cuda()->results["cuMemcpy2DAsync_v2"] = 700;
  fake.cuda()->results["cuStreamSynchronize"] = 999;
  result = NvdecOutputPool::copyFrame(pool, *frame);
  EXPECT_EQ(result.status, NvdecPoolCopyStatus::AllSlotsFailed);
  EXPECT_TRUE(log.contains("nvdec: all 5 Vulkan output slots have failed"));
  for (const auto& slot : pool->slots) EXPECT_EQ(slot->state.load(), NvdecSlotState::Failed);
  EXPECT_EQ(NvdecOutputPool::copyFrame(pool, *frame).status, NvdecPoolCopyStatus::AllSlotsFailed);
}

TEST_F(NvdecOutputPoolTest, TheSessionToldOfEveryPictureWithOrWithoutOutput) {
  NvdecVulkanSession session;
  session.pool = pool;
  std::vector<bool> outputs;
  session.vulkanOutputCallback = [&](std::optional<NvdecVulkanOutput>& output) {
    outputs.push_back(output.has_value());
    return 0;
  };
  auto frame = frameOf(generation);
  EXPECT_EQ(session.onMappedFrame(frame), 0);
  EXPECT_EQ(frame, nullptr);  // taken over and unmapped

  // Every slot held by consumers: dropped silently, still a success.
  std::vector<std::shared_ptr<NvdecSlotLease>> held;
  for (const auto& slot : pool->slots) held.push_back(NvdecOutputSlot::tryLease(slot));
  frame = frameOf(generation);
  EXPECT_EQ(session.onMappedFrame(frame), 0);
  held.clear();

  // A picture of another size fails the picture, not the session.
  auto other = makeGeneration(1280, 720);
  frame = frameOf(other);
  EXPECT_EQ(session.onMappedFrame(frame), 1);
  EXPECT_TRUE(log.contains("nvdec: Vulkan output copy failed status=2 surface=0 size=1280x720"));
  EXPECT_EQ(outputs, (std::vector<bool>{true, false, false}));

  // A failing callback fails the picture with its own code, of either sign.
  for (int code : {7, -3}) {
    SCOPED_TRACE(code);
    session.vulkanOutputCallback = [code](std::optional<NvdecVulkanOutput>&) { return code; };
    log.clear();
    frame = frameOf(generation);
    EXPECT_EQ(session.onMappedFrame(frame), code);
    EXPECT_TRUE(log.contains("nvdec: Vulkan output callback failed: " + std::to_string(code))) << log.dump();
  }
  EXPECT_EQ(pool->slots[0]->state.load(), NvdecSlotState::Free) << "the dropped lease returned its slot";
  session.pool.reset();
}

}  // namespace
}  // namespace orvo::streamer
