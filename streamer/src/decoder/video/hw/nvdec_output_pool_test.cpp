// Copies of mapped pictures into Vulkan output slots, on slots whose CUDA
// side is the stand-in driver: the texture only describes its planes and the
// interop holds placeholder arrays, so the copy geometry, the timeline values
// and the slot states can be checked without a GPU.

#include "decoder/video/hw/nvdec_output_pool.h"
#include "decoder/video/hw/nvdec_vulkan_session.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "fake_nvidia/fake_nvidia_libraries.h"
#include "gpu/testing/log_capture.h"
#include "gpu/testing/vulkan_test.h"
#include "gpu/vulkan/vulkan_context.h"

namespace orvo::streamer {
namespace {

using testing::LogCapture;

// The address stands for the start of a mapped picture and is only used for arithmetic: the tests
// compare it, plus plane offsets, with the source addresses the fake driver recorded.
constexpr uint64_t kDevicePointer = 0x20000000ull;
// The pitch is wider than both picture widths used here, 1920 and 1280, so an offset built from
// the width instead of the pitch shows up. For 1920x1088 the second plane starts at 2048 * 1088 =
// 2228224; the width would give 2088960.
constexpr uint32_t kPitch = 2048;

// Each test gets a fresh fixture: a runtime loaded from the fake CUDA and CUVID libraries, one
// CUDA context, a pool of five free 1920x1088 slots and a decoder generation of the same size.
// Tests put faults into the fake driver, run a copy or an import, then compare the driver's
// records, the slot states and the captured log.
class NvdecOutputPoolTest : public ::testing::Test {
 protected:
  // The order matters: the runtime is loaded from the fake's library paths, the context is created
  // through the runtime, and slots and generation hold both. The assertions are fatal, so a failed
  // step ends the setup and GoogleTest does not run the test body on half-built members.
  void SetUp() override {
    ASSERT_TRUE(fake.loaded());
    runtime = std::make_shared<const NvdecRuntime>(NvdecRuntime::load({fake.cudaPath(), fake.cuvidPath()}));
    ASSERT_TRUE(runtime->isLoaded());
    cuda = std::make_shared<CudaContext>();
    ASSERT_TRUE(cuda->create(runtime, ""));
    // The pool is filled by hand rather than through create(), so no Vulkan context is needed. The
    // count matches kSlotCount, and later expectations build on it: the log text "all 5 Vulkan
    // output slots", five messages per failure case and ten recorded plane copies.
    pool = std::make_shared<NvdecOutputPool>();
    for (int i = 0; i < 5; ++i) pool->slots.push_back(makeSlot(1920, 1088));
    generation = makeGeneration(1920, 1088);
  }

  // Builds an NV12-shaped slot by setting the public fields directly, bypassing initialize(). It
  // starts out Free with a timeline value of 0, so its first signal carries the value 1. A test
  // that calls copyFrom() on it directly has to set the state to Leased itself; copyFrame() does
  // the leasing for slots in the pool.
  std::shared_ptr<NvdecOutputSlot> makeSlot(uint32_t width, uint32_t height) {
    auto slot = std::make_shared<NvdecOutputSlot>();
    slot->runtime = runtime;
    slot->cudaContext = cuda;
    slot->texture = std::make_shared<VulkanTexture>(nullptr);
    slot->texture->planeCount = 2;
    slot->texture->planes[0].width = width;
    slot->texture->planes[0].height = height;
    slot->texture->planes[0].bytesPerPixel = 1;
    // The chroma plane has half the size, rounded up, and two bytes per texel for the interleaved
    // pair. For 1920x1088 that is 960x544 texels, so a row is 960 * 2 = 1920 bytes, as wide as a
    // luma row.
    slot->texture->planes[1].width = (width + 1) / 2;
    slot->texture->planes[1].height = (height + 1) / 2;
    slot->texture->planes[1].bytesPerPixel = 2;
    slot->interop = std::make_unique<CudaVulkanInterop>();
    slot->interop->runtime = runtime;
    slot->interop->cudaContext = cuda;
    // Distinct made-up handles for the two planes. They must not be dereferenced, and there is no
    // third one: a three-plane test has to set levels[2] itself.
    slot->interop->levels[0] = reinterpret_cast<cuda::CUarray>(0x100);
    slot->interop->levels[1] = reinterpret_cast<cuda::CUarray>(0x101);
    return slot;
  }

  // Supplies what a copy reads from the generation: the stream it runs on and the picture
  // geometry. The copy stream is a real object of the fake driver, while the decoder handle is
  // just a non-null number.
  std::shared_ptr<DecoderGeneration> makeGeneration(uint32_t width, uint32_t height) {
    cuvid::CUVIDEOFORMAT format{};
    auto made = std::make_shared<DecoderGeneration>(runtime, cuda, format);
    made->decoder = reinterpret_cast<cuvid::CUvideodecoder>(0xdec0);
    EXPECT_EQ(runtime->cuStreamCreate(&made->copyStream, 0), 0);
    made->outputFormat.surfaceFormat = cuvid::kSurfaceNv12;
    made->outputFormat.visibleWidth = width;
    made->outputFormat.visibleHeight = height;
    made->outputFormat.alignedWidth = width;
    // Rounds an odd height up to the next even one, so 719 becomes 720 and 1088 stays as it is.
    // The aligned height, not the visible one, decides where the second plane starts in the mapped
    // memory.
    made->outputFormat.alignedHeight = (height + 1) & ~1u;
    return made;
  }

  // The frame shares ownership of its generation, so the generation and its stream stay alive as
  // long as the frame does, even when the caller passes a temporary.
  std::unique_ptr<NvdecMappedFrame> frameOf(const std::shared_ptr<DecoderGeneration>& from) {
    auto frame = std::make_unique<NvdecMappedFrame>();
    frame->generation = from;
    frame->devicePointer = kDevicePointer;
    frame->pitch = kPitch;
    return frame;
  }

  // Members are destroyed in reverse order, so the fake libraries outlive the generation, the
  // pool, the context and the runtime, whose cleanup may still call into them. Keep this one
  // first.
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
  // The slot's counter starts at 0 and the copy signals the next value, so the consumer of this
  // first picture has to wait for 1. The value in the lease must equal the one the driver saw
  // signalled, which is checked further down.
  EXPECT_EQ(first.output->lease->producerWaitValue, 1u);

  const auto& copies = fake.cuda()->copies;
  // Fatal because the lines below index the records: one copy for luma and one for chroma.
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_EQ(copies[0].srcDevice, kDevicePointer);
  EXPECT_EQ(copies[0].widthInBytes, 1920u);
  EXPECT_EQ(copies[0].height, 1088u);
  // 2228224 is pitch times aligned height, 2048 * 1088: the chroma rows follow the luma rows
  // directly in the same mapped allocation.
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
  // Dropping the output releases the last holder of the lease, and that alone returns the slot to
  // Free; the copy itself leaves it Leased.
  first.output.reset();
  EXPECT_EQ(pool->slots[0]->state.load(), NvdecSlotState::Free);
}

// Only a whole leased slot takes a copy: a free or a failed one, or one
// missing a part, refuses it before any CUDA call and keeps its state.
TEST_F(NvdecOutputPoolTest, OnlyALeasedSlotTakesACopy) {
  auto frame = frameOf(generation);
  for (NvdecSlotState state : {NvdecSlotState::Free, NvdecSlotState::Failed, NvdecSlotState::Leased}) {
    SCOPED_TRACE(static_cast<int>(state));
    // The slot is used outside the pool, so its state can be set directly and no lease object
    // changes it back when the copy ends. That makes the final state check show what copyFrom()
    // itself does to the state: nothing in any of the three cases.
    auto slot = makeSlot(1920, 1088);
    slot->state.store(state);
    fake.cuda()->copies.clear();
    log.clear();
    const NvdecOutputSlot::CopyOutcome outcome = slot->copyFrom(*frame);
    const bool leased = state == NvdecSlotState::Leased;
    EXPECT_EQ(outcome.code, leased ? 0 : 2) << log.dump();
    EXPECT_EQ(fake.cuda()->copies.size(), leased ? 2u : 0u);
    EXPECT_EQ(log.count("attempted to copy into a Vulkan slot without acquiring its lease"), leased ? 0 : 1);
    EXPECT_EQ(slot->state.load(), state);
  }
  // A leased slot missing one of its parts refuses the copy as well.
  const struct {
    const char* missing;
    void (*drop)(NvdecOutputSlot&);
  } parts[] = {
      {"runtime", [](NvdecOutputSlot& s) { s.runtime.reset(); }},
      {"CUDA context", [](NvdecOutputSlot& s) { s.cudaContext.reset(); }},
      {"texture", [](NvdecOutputSlot& s) { s.texture.reset(); }},
      {"interop", [](NvdecOutputSlot& s) { s.interop.reset(); }},
  };
  // Each round drops one part from a fresh slot that is already Leased, so the refusal can only
  // come from the missing part and not from the state check tested above.
  for (const auto& part : parts) {
    SCOPED_TRACE(part.missing);
    auto slot = makeSlot(1920, 1088);
    slot->state.store(NvdecSlotState::Leased);
    part.drop(*slot);
    fake.cuda()->copies.clear();
    log.clear();
    EXPECT_EQ(slot->copyFrom(*frame).code, 2);
    EXPECT_TRUE(fake.cuda()->copies.empty());
    EXPECT_EQ(log.count("nvdec: Vulkan slot is incomplete"), 1) << log.dump();
  }
}

TEST_F(NvdecOutputPoolTest, Yuv444PlanesAreCopiedFromThreeFullPlanes) {
  // The NV12 slots have to go, or the copy would try one of them first and not the three-plane
  // slot added below.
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
  // The aligned height is deliberately larger than the visible 720 rows, so the test can tell
  // which of them sets the plane offsets. With 736 rows the second plane starts at 736 * 2048 =
  // 1507328 bytes; the visible height would give 1474560.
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
    // Only the visible rows are copied; the 16 padding rows of each plane count towards the source
    // offset but not towards the copy height.
    EXPECT_EQ(copies[p].height, 720u);
  }
}

TEST_F(NvdecOutputPoolTest, FullPoolAndMisfitPictures) {
  auto frame = frameOf(generation);
  std::vector<std::shared_ptr<NvdecSlotLease>> held;
  // The leases are taken without any copy, which is enough to fill the pool: what makes a slot
  // unavailable is its state, not whether it holds a picture.
  for (const auto& slot : pool->slots) held.push_back(NvdecOutputSlot::tryLease(slot));
  log.clear();
  EXPECT_EQ(NvdecOutputPool::copyFrame(pool, *frame).status, NvdecPoolCopyStatus::NoFreeSlot);
  // A full pool is normal when consumers are slow, so it must not write a log line for every
  // dropped picture.
  EXPECT_TRUE(log.lines().empty());
  held.clear();

  auto other = makeGeneration(1280, 720);
  auto misfit = frameOf(other);
  EXPECT_EQ(NvdecOutputPool::copyFrame(pool, *misfit).status, NvdecPoolCopyStatus::InvalidFrame);
  EXPECT_TRUE(log.contains("nvdec: mapped frame size 1280x720 does not match Vulkan slot 1920x1088"));
  // The slot was leased before the size check refused the picture, so the refusal has to hand it
  // back. Otherwise five misfit pictures would use up the pool.
  EXPECT_EQ(pool->slots[0]->state.load(), NvdecSlotState::Free);

  // A picture without a copy stream is refused, never handed on as copied.
  auto streamless = makeGeneration(1920, 1088);
  // The stream is destroyed by hand before the pointer is cleared, because once the pointer is
  // null nothing else here could give the stream back.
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
  // This fault applies to the next call only, unlike the entries in `results`, which stay until
  // cleared. The first plane copy into slot 0 fails, the stream still synchronises, so slot 0
  // becomes Free again and the same picture is retried in slot 1.
  fake.cuda()->nextResults["cuMemcpy2DAsync_v2"] = {700};
  NvdecPoolCopyResult result = NvdecOutputPool::copyFrame(pool, *frame);
  ASSERT_EQ(result.status, NvdecPoolCopyStatus::Copied);
  EXPECT_EQ(result.output->lease->slot(), pool->slots[1]);
  EXPECT_EQ(pool->slots[0]->state.load(), NvdecSlotState::Free);
  EXPECT_TRUE(log.contains("nvdec: Vulkan output copy failed in slot 0, trying another slot"));
  // Slot 1 must be free before the next step: a slot still leased would not be tried and could not
  // end up Failed with the others.
  result.output.reset();

  // Every copy fails and so does every stream synchronisation afterwards.
  fake.cuda()->results["cuMemcpy2DAsync_v2"] = 700;
  fake.cuda()->results["cuStreamSynchronize"] = 999;
  result = NvdecOutputPool::copyFrame(pool, *frame);
  EXPECT_EQ(result.status, NvdecPoolCopyStatus::AllSlotsFailed);
  EXPECT_TRUE(log.contains("nvdec: all 5 Vulkan output slots have failed"));
  for (const auto& slot : pool->slots) EXPECT_EQ(slot->state.load(), NvdecSlotState::Failed);
  // With every slot disabled the answer stays AllSlotsFailed and does not turn into NoFreeSlot.
  // The difference matters to callers: a full pool recovers when a lease is released, a failed one
  // does not.
  EXPECT_EQ(NvdecOutputPool::copyFrame(pool, *frame).status, NvdecPoolCopyStatus::AllSlotsFailed);
}

// A copy that CUDA fails before its stream is known to be idle leaves the
// slot free for the next picture; one whose stream cannot be synchronised
// disables the slot.
TEST_F(NvdecOutputPoolTest, EachCudaFailureOfACopyFreesOrDisablesTheSlot) {
  const struct {
    const char* name;
    std::map<std::string, int> results;
    NvdecPoolCopyStatus status;
    // Total over the whole pool, since a failing picture is tried in each slot: 5 slots * 2 planes
    // = 10 when the fault comes after the copies, and 0 when the context cannot be entered at all.
    size_t copies;
    NvdecSlotState state;
    const char* message;
  } cases[] = {
      {"the context cannot be entered",
       {{"cuCtxPushCurrent_v2", 700}},
       NvdecPoolCopyStatus::CopyFailed,
       0,
       NvdecSlotState::Free,
       "nvdec: cannot enter CUDA context to copy into Vulkan slot on device 0000:01:00.0: 700"},
      {"the timeline is not signalled",
       {{"cuSignalExternalSemaphoresAsync", 700}},
       NvdecPoolCopyStatus::CopyFailed,
       10,
       NvdecSlotState::Free,
       "nvdec: CUDA signal for Vulkan slot timeline value 1 failed: 700"},
      {"the stream is not synchronised after the signal",
       {{"cuStreamSynchronize", 999}},
       NvdecPoolCopyStatus::AllSlotsFailed,
       10,
       NvdecSlotState::Failed,
       "nvdec: CUDA copy stream synchronization failed after signaling value 1, disabling slot: 999"},
      {"neither the signal nor the synchronisation after it",
       {{"cuSignalExternalSemaphoresAsync", 700}, {"cuStreamSynchronize", 999}},
       NvdecPoolCopyStatus::AllSlotsFailed,
       10,
       NvdecSlotState::Failed,
       "nvdec: CUDA stream synchronization after cuSignalExternalSemaphoresAsync failure also failed; disabling "
       "slot: 999"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Failed is a final state for the pool, so the slots are reset by hand between cases.
    // Resetting the counter as well makes every slot attempt value 1 again, which the expected
    // messages contain.
    for (auto& slot : pool->slots) {
      slot->state.store(NvdecSlotState::Free);
      slot->timelineValue = 0;
    }
    fake.cuda()->copies.clear();
    fake.cuda()->signalledValues.clear();
    fake.cuda()->results.clear();
    for (const auto& [call, result] : c.results) fake.cuda()->results[call] = result;
    log.clear();
    const NvdecPoolCopyResult result = NvdecOutputPool::copyFrame(pool, *frameOf(generation));
    // The faults are removed before the checks, so they do not reach the next case or the cleanup
    // of the fixture.
    fake.cuda()->results.clear();
    EXPECT_EQ(result.status, c.status);
    EXPECT_FALSE(result.output.has_value());
    EXPECT_EQ(fake.cuda()->copies.size(), c.copies);
    for (const auto& slot : pool->slots) EXPECT_EQ(slot->state.load(), c.state);
    // One message per slot shows that all five were tried once and none was tried twice for the
    // same picture.
    EXPECT_EQ(log.count(c.message), 5) << log.dump();
  }
}

TEST_F(NvdecOutputPoolTest, TheSessionToldOfEveryPictureWithOrWithoutOutput) {
  NvdecVulkanSession session;
  session.pool = pool;
  std::vector<bool> outputs;
  // The callback leaves the output where it is, so the lease ends with the call and the slot is
  // free again for the next picture. It records only whether there was an output, one entry per
  // picture.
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
  // The size error returns 1, yet the callback still ran with an empty output, which is the third
  // entry in `outputs` below. In the log text, status=2 is NvdecPoolCopyStatus::InvalidFrame.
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

TEST_F(NvdecOutputPoolTest, InteropRefusesWhatItCannotImportBeforeCallingCuda) {
  VulkanTexture twoPlanes(nullptr);
  twoPlanes.planeCount = 2;  // described only: no memory to export
  VulkanTexture none(nullptr);
  VulkanTexture four(nullptr);
  four.planeCount = 4;
  const struct {
    const char* name;
    std::shared_ptr<const NvdecRuntime> runtime;
    std::shared_ptr<CudaContext> context;
    const VulkanTexture& texture;
    const char* message;
  } cases[] = {
      {"no runtime", nullptr, cuda, twoPlanes, "because the NVDEC runtime is unavailable"},
      {"no CUDA context", runtime, nullptr, twoPlanes, "import Vulkan resources without a CUDA context"},
      {"no planes", runtime, cuda, none, "cannot import Vulkan texture with plane_count=0"},
      {"four planes", runtime, cuda, four, "cannot import Vulkan texture with plane_count=4"},
      {"no memory", runtime, cuda, twoPlanes, "failed to export Vulkan memory fd for plane 0 of 2"},
  };
  // The rows are ordered like the preconditions, and each has a message of its own, so a count of
  // 1 works without clearing the log between them. The last row passes the argument checks and
  // stops at exporting the first plane's memory, still before any CUDA import.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CudaVulkanInterop::create(c.runtime, c.context, c.texture), nullptr);
    EXPECT_EQ(log.count(c.message), 1) << log.dump();
  }
  EXPECT_TRUE(fake.cuda()->memoryImports.empty());
}

// Each plane of an exportable texture on the software device is imported as
// a dedicated allocation and mapped as one level of its own extent and texel
// size. The software device cannot export a timeline semaphore, so every
// attempt fails, and what was imported is given back.
TEST_F(NvdecOutputPoolTest, InteropImportsEveryPlaneAndGivesItBackWhenALaterStepFails) {
  testing::useLavapipe();
  auto context = VulkanContext::create(std::nullopt, "", false);
  ASSERT_NE(context, nullptr) << "the software Vulkan device is part of the test setup";
  if (!context->hasExternalMemoryFd) GTEST_SKIP() << "the Vulkan device cannot export memory";
  VulkanTexture texture(context);
  ASSERT_TRUE(texture.create(64, 32, VulkanPixelFormat::NV12, TextureAllocation::ExportableOpaqueFd, 0));

  // Each row states how far create() gets before it fails. In the first row both planes are
  // imported and mapped and the timeline export fails; the others stop in plane 0. A failure in
  // cuMipmappedArrayGetLevel, for example, comes after one import and one mapping, hence 1 and 1.
  const struct {
    const char* failing;
    size_t imports;
    size_t mappings;
    const char* message;
  } cases[] = {
      {"", 2, 2, "nvdec: failed to export Vulkan timeline semaphore fd on device 0000:01:00.0"},
      {"cuImportExternalMemory", 0, 0, "nvdec: cuImportExternalMemory failed for plane 0 size="},
      {"cuCtxPushCurrent_v2", 0, 0,
       "nvdec: cannot enter CUDA context to import Vulkan plane 0 on device 0000:01:00.0: 700"},
      {"cuExternalMemoryGetMappedMipmappedArray", 1, 0,
       "nvdec: cuExternalMemoryGetMappedMipmappedArray failed for plane 0 extent=64x32 channels=1: 700"},
      {"cuMipmappedArrayGetLevel", 1, 1, "nvdec: cuMipmappedArrayGetLevel failed for plane 0: 700"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing);
    auto& driver = *fake.cuda();
    driver.memoryImports.clear();
    driver.arrayMappings.clear();
    driver.results.clear();
    if (*c.failing) driver.results[c.failing] = 700;
    EXPECT_EQ(CudaVulkanInterop::create(runtime, cuda, texture), nullptr);
    EXPECT_EQ(log.count(c.message), 1) << log.dump();
    // Both sizes are checked fatally because the loops below index the records with the expected
    // counts.
    ASSERT_EQ(driver.memoryImports.size(), c.imports);
    ASSERT_EQ(driver.arrayMappings.size(), c.mappings);
    for (size_t p = 0; p < c.imports; ++p) {
      EXPECT_EQ(driver.memoryImports[p].type, cuda::kExternalMemoryHandleOpaqueFd);
      EXPECT_EQ(driver.memoryImports[p].size, texture.planes[p].allocationSize);
      EXPECT_EQ(driver.memoryImports[p].flags, cuda::kExternalMemoryDedicated);
    }
    // For the 64x32 NV12 texture the planes differ in extent and channels: 64x32 with one channel,
    // then 32x16 with two. Mixing up the planes would therefore show here.
    for (size_t p = 0; p < c.mappings; ++p) {
      const auto& mapping = driver.arrayMappings[p];
      EXPECT_EQ(mapping.width, texture.planes[p].width);
      EXPECT_EQ(mapping.height, texture.planes[p].height);
      EXPECT_EQ(mapping.channels, texture.planes[p].bytesPerPixel);
      EXPECT_EQ(mapping.levels, 1u);
    }
    // However far a case got, nothing may stay alive: a create() that returns null has no object
    // left through which the caller could release the imports.
    EXPECT_EQ(driver.liveExternalMemories, 0);
    EXPECT_EQ(driver.liveMipmappedArrays, 0);
  }
}

TEST_F(NvdecOutputPoolTest, TimelineSemaphoreImportTakesTheDescriptorOnlyOnSuccess) {
  CudaVulkanInterop interop;
  interop.runtime = runtime;
  interop.cudaContext = cuda;
  int fd = -1;
  EXPECT_FALSE(interop.importTimelineSemaphore(fd));
  EXPECT_TRUE(log.contains("nvdec: cannot import an invalid Vulkan timeline semaphore fd"));

  // Any open descriptor will do, as the fake driver does not need a real semaphore behind it. The
  // same one is used for all the attempts below, since a failed import must leave it with the
  // caller.
  fd = memfd_create("timeline", MFD_CLOEXEC);
  ASSERT_GE(fd, 0);
  fake.cuda()->results["cuCtxPushCurrent_v2"] = 700;
  EXPECT_FALSE(interop.importTimelineSemaphore(fd));
  EXPECT_TRUE(
      log.contains("nvdec: cannot enter CUDA context to import Vulkan timeline semaphore on device 0000:01:00.0: 700"));
  EXPECT_GE(fd, 0);
  EXPECT_TRUE(fake.cuda()->semaphoreImportTypes.empty()) << "nothing is imported outside the context";

  fake.cuda()->results.clear();
  fake.cuda()->results["cuImportExternalSemaphore"] = 701;
  EXPECT_FALSE(interop.importTimelineSemaphore(fd));
  EXPECT_TRUE(log.contains("nvdec: cuImportExternalSemaphore failed for Vulkan timeline semaphore: 701"));
  EXPECT_GE(fd, 0) << "the caller still owns a descriptor CUDA refused";
  EXPECT_EQ(interop.semaphore, nullptr);

  fake.cuda()->results.clear();
  EXPECT_TRUE(interop.importTimelineSemaphore(fd));
  EXPECT_EQ(fd, -1);
  EXPECT_EQ(fake.cuda()->semaphoreImportTypes, std::vector<int>{cuda::kExternalSemaphoreHandleTimelineFd});
  EXPECT_EQ(fake.cuda()->liveExternalSemaphores, 1);
  // The descriptor already belongs to CUDA at this point, so the test does not close it; release()
  // destroys the imported semaphore and clears the handle.
  interop.release();
  EXPECT_EQ(interop.semaphore, nullptr);
  EXPECT_EQ(fake.cuda()->liveExternalSemaphores, 0);
}

// Descriptor 0 is a descriptor like any other when stdin was closed.
TEST_F(NvdecOutputPoolTest, TimelineSemaphoreImportTakesDescriptorZero) {
  // Keeps a copy of stdin at descriptor 3 or above, clear of the standard ones, so it can be put
  // back at the end. As stdin is open here, the memfd below cannot itself be 0, which dup3() would
  // reject as equal descriptors.
  const int savedStdin = fcntl(0, F_DUPFD_CLOEXEC, 3);
  ASSERT_GE(savedStdin, 0);
  const int memfd = memfd_create("timeline", MFD_CLOEXEC);
  ASSERT_GE(memfd, 0);
  int fd = dup3(memfd, 0, O_CLOEXEC);
  ::close(memfd);
  CudaVulkanInterop interop;
  interop.runtime = runtime;
  interop.cudaContext = cuda;
  // From here to the restore the checks are non-fatal on purpose of order: an early return would
  // leave the rest of the test process without its stdin.
  EXPECT_EQ(fd, 0);
  EXPECT_TRUE(interop.importTimelineSemaphore(fd));
  EXPECT_EQ(fd, -1);
  EXPECT_EQ(fake.cuda()->liveExternalSemaphores, 1);
  interop.release();
  ASSERT_EQ(dup2(savedStdin, 0), 0);
  ::close(savedStdin);
}

// A slot needs the NVDEC runtime, a CUDA context on the device of the Vulkan
// context and a device that exports memory and semaphores; the software
// device exports no semaphore, so no slot is made on it here.
TEST_F(NvdecOutputPoolTest, SlotsNeedBothContextsOnOneDeviceThatExportsMemoryAndSemaphores) {
  testing::useLavapipe();
  auto vulkan = VulkanContext::create(std::nullopt, "", false);
  ASSERT_NE(vulkan, nullptr) << "the software Vulkan device is part of the test setup";
  auto otherDevice = std::make_shared<CudaContext>();
  ASSERT_TRUE(otherDevice->create(runtime, ""));
  // Gives the shared CUDA context the UUID of the Vulkan device so the pair counts as one device.
  // `otherDevice` keeps the UUID it got from the fake driver and serves as the mismatch.
  std::copy(vulkan->deviceUuid.begin(), vulkan->deviceUuid.end(), cuda->deviceUuid.begin());
  // Contexts of their own that report a device lacking one export.
  auto noMemoryExport = VulkanContext::create(std::nullopt, "", false);
  auto noSemaphoreExport = VulkanContext::create(std::nullopt, "", false);
  ASSERT_TRUE(noMemoryExport && noSemaphoreExport);
  // Both flags are set on each context, so exactly one export is lacking whatever the software
  // device really supports.
  noMemoryExport->hasExternalMemoryFd = false;
  noMemoryExport->hasExternalSemaphoreFd = true;
  noSemaphoreExport->hasExternalMemoryFd = true;
  noSemaphoreExport->hasExternalSemaphoreFd = false;
  auto unloaded = std::make_shared<const NvdecRuntime>();
  auto noHandle = std::make_shared<CudaContext>();
  const struct {
    const char* name;
    std::shared_ptr<const NvdecRuntime> runtime;
    std::shared_ptr<CudaContext> cuda;
    std::shared_ptr<VulkanContext> vulkan;
    const char* message;
  } cases[] = {
      {"no runtime", nullptr, cuda, vulkan, "initialize Vulkan slot because the NVDEC runtime is unavailable"},
      {"runtime not loaded", unloaded, cuda, vulkan, "initialize Vulkan slot because the NVDEC runtime is unavailable"},
      {"no CUDA context", runtime, nullptr, vulkan, "cannot initialize Vulkan slot without a CUDA context"},
      {"CUDA context not made", runtime, noHandle, vulkan, "cannot initialize Vulkan slot without a CUDA context"},
      {"no Vulkan context", runtime, cuda, nullptr, "cannot initialize Vulkan slot without a Vulkan context"},
      {"another device", runtime, otherDevice, vulkan,
       "nvdec: CUDA/Vulkan UUID mismatch while creating output slot on device 0000:01:00.0"},
      {"no memory export", runtime, cuda, noMemoryExport,
       "nvdec: Vulkan external-memory fd export is unavailable on device 0000:01:00.0"},
      {"no semaphore export", runtime, cuda, noSemaphoreExport,
       "nvdec: Vulkan external-semaphore fd export is unavailable on device 0000:01:00.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The two runtime rows expect the same message, and so do the two CUDA context rows. The check
    // therefore compares with the count before the call instead of expecting 1.
    const int before = log.count(c.message);
    NvdecOutputSlot slot;
    EXPECT_FALSE(slot.initialize(c.runtime, c.cuda, c.vulkan, 64, 32, VulkanPixelFormat::NV12));
    EXPECT_EQ(log.count(c.message), before + 1) << log.dump();
    // A refused initialize() must leave the slot empty. A part left behind would make a later
    // attempt look like a second initialisation, as the next block shows with only the runtime
    // set.
    EXPECT_EQ(slot.runtime, nullptr);
    EXPECT_EQ(slot.cudaContext, nullptr);
    EXPECT_EQ(slot.texture, nullptr);
    EXPECT_EQ(slot.interop, nullptr);
  }

  NvdecOutputSlot used;
  used.runtime = runtime;
  EXPECT_FALSE(used.initialize(runtime, cuda, vulkan, 64, 32, VulkanPixelFormat::NV12));
  EXPECT_TRUE(log.contains("nvdec: cannot initialize a Vulkan slot more than once"));
  EXPECT_TRUE(fake.cuda()->memoryImports.empty());
}

}  // namespace
}  // namespace orvo::streamer
