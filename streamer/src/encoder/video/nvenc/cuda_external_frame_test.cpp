#include "encoder/video/nvenc/cuda_external_frame.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fake_nvidia/fake_nvidia_libraries.h"
#include "gpu/testing/log_capture.h"
#include "gpu/testing/vulkan_test.h"
#include "gpu/vulkan/vulkan_capture_frame.h"
#include "gpu/vulkan/vulkan_context.h"

namespace orvo::streamer::nvenc {
namespace {

using testing::LogCapture;

// Expected destinations are computed from these two. The pitch is wider than the 1920-byte row, so
// a mix-up of pitch and width shows: row 4 starts at offset 8192 and not at 7680.
constexpr cuda::CUdeviceptr kBuffer = 0x10000000ull;
constexpr size_t kPitch = 2048;

// F_GETFD fails on a closed descriptor. A number can be handed out again by a later open, so ask
// before anything else opens a descriptor.
bool descriptorOpen(int fd) { return fd >= 0 && fcntl(fd, F_GETFD) != -1; }

// A descriptor the stand-in CUDA can take over (any valid one will do).
int newDescriptor() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

class CudaExternalFrameTest : public ::testing::Test {
 protected:
  // A fatal failure in here keeps the test body from running, so tests use the runtime and the
  // context without checking them again.
  void SetUp() override {
    ASSERT_TRUE(fake.loaded());
    cuda = std::make_shared<const CudaRuntime>(CudaRuntime::load(fake.cudaPath()));
    ASSERT_TRUE(cuda->isLoaded());
    context = selectCudaDeviceContext(cuda, 0);
    ASSERT_NE(context, nullptr);
  }

  // An NV12 texture of 1920x1080 whose exports hand out fresh descriptors
  // and remember them.
  ExportableTexture texture(uint32_t planeCount = 2) {
    // Plane 1 is half size with two channels, which makes its allocation 1920 * 540 = 1036800
    // bytes, the size a failed import logs. Plane 2 stays at its defaults, so a test that asks for
    // three planes has to fill it in.
    ExportableTexture t;
    t.planeCount = planeCount;
    t.planes[0] = {1920, 1080, 1, 1920ull * 1080};
    t.planes[1] = {960, 540, 2, 1920ull * 540};
    // The exporters capture the fixture, so the texture must not outlive the test. Each call opens
    // a new descriptor, because a successful import takes over the one it is given.
    t.exportMemoryFd = [this](uint32_t) { return remember(newDescriptor()); };
    t.exportTimelineSemaphoreFd = [this] { return remember(newDescriptor()); };
    return t;
  }
  int remember(int fd) {
    exported.push_back(fd);
    return fd;
  }

  // The stream handle is made up and only has to be non-null. A frame made here targets the
  // fixture's shared context, so a later change to that context's UUID reaches the frame too.
  std::unique_ptr<CudaExternalFrame> frame(bool streamOrdered = true) {
    auto stream = reinterpret_cast<cuda::CUstream>(0x5000);
    return CudaExternalFrame::create(cuda, context, stream, kBuffer, kPitch, 1920, 1080, streamOrdered);
  }

  fake_nvidia::Libraries fake;
  std::shared_ptr<const CudaRuntime> cuda;
  std::shared_ptr<CudaDeviceContext> context;
  std::vector<int> exported;
  LogCapture log{2};
};

TEST_F(CudaExternalFrameTest, ImportHandsCudaThePlanesAndBothSemaphores) {
  // Passed by reference: the import sets it to -1 once CUDA owns the descriptor, which tells the
  // caller not to close it.
  int consumerFd = newDescriptor();
  auto resources = importVulkanTexture(cuda, context, texture(), consumerFd);
  ASSERT_NE(resources, nullptr) << log.dump();
  EXPECT_EQ(consumerFd, -1);  // taken by CUDA
  const auto& c = *fake.cuda();
  ASSERT_EQ(c.memoryImports.size(), 2u);
  EXPECT_EQ(c.memoryImports[0].type, 1);
  EXPECT_EQ(c.memoryImports[0].flags, 1u);
  EXPECT_EQ(c.memoryImports[1].size, 1920ull * 540);
  ASSERT_EQ(c.arrayMappings.size(), 2u);
  EXPECT_EQ(c.arrayMappings[1].width, 960u);
  EXPECT_EQ(c.arrayMappings[1].height, 540u);
  EXPECT_EQ(c.arrayMappings[1].channels, 2u);
  EXPECT_EQ(c.arrayMappings[1].format, 1);
  EXPECT_EQ(c.arrayMappings[1].levels, 1u);
  EXPECT_EQ(c.semaphoreImportTypes, (std::vector<int>{9, 9}));
  EXPECT_NE(resources->consumerSemaphore, nullptr);
  EXPECT_EQ(fake.contextDepth(), 0);

  // The resources own the imported memories, the mapped arrays and the semaphores, so dropping
  // them must bring the live counts back to zero.
  resources.reset();
  EXPECT_EQ(c.liveExternalMemories, 0);
  EXPECT_EQ(c.liveMipmappedArrays, 0);
  EXPECT_EQ(c.liveExternalSemaphores, 0);
}

// One plane (a packed format) and three (the planar ones) are the ends of
// what a texture can hold.
TEST_F(CudaExternalFrameTest, ImportTakesEveryPlaneFromOneToThree) {
  for (uint32_t planes : {1u, 3u}) {
    SCOPED_TRACE(planes);
    // The control block accumulates its records, so without a reset the second pass would count
    // four imports instead of three.
    fake.cuda()->reset();
    ExportableTexture t = texture(planes);
    t.planes[2] = {960, 540, 1, 960ull * 540};
    // With -1 there is no consumer semaphore to import, and the import still succeeds.
    int consumerFd = -1;
    auto resources = importVulkanTexture(cuda, context, t, consumerFd);
    ASSERT_NE(resources, nullptr) << log.dump();
    ASSERT_EQ(fake.cuda()->memoryImports.size(), planes);
    // The last import tells how far the loop over the planes went: 2073600 bytes is plane 0 of a
    // one-plane texture, 518400 bytes is plane 2 of a three-plane one.
    EXPECT_EQ(fake.cuda()->memoryImports.back().size, planes == 1 ? 1920ull * 1080 : 960ull * 540);
    EXPECT_EQ(fake.cuda()->arrayMappings.size(), planes);
  }
}

// A Vulkan texture hands the import the shape of each of its planes, the
// third of a three-plane format too.
TEST_F(CudaExternalFrameTest, AVulkanTextureDescribesEachOfItsPlanesForTheImport) {
  VulkanTexture planar(nullptr);
  planar.planeCount = 3;
  // Shapes differ from plane to plane so that a swapped or repeated index is noticed: 64x32, 32x16
  // and 16x8, with 1, 2 and 3 bytes per pixel. The bytes per pixel come out as the channel count.
  for (uint32_t i = 0; i < 3; ++i) {
    planar.planes[i].width = 64 >> i;
    planar.planes[i].height = 32 >> i;
    planar.planes[i].bytesPerPixel = i + 1;
    planar.planes[i].allocationSize = 4096 >> i;
  }
  const ExportableTexture exportable = exportableTextureOf(planar);
  EXPECT_EQ(exportable.planeCount, 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(exportable.planes[i].width, 64u >> i);
    EXPECT_EQ(exportable.planes[i].height, 32u >> i);
    EXPECT_EQ(exportable.planes[i].channels, i + 1);
    EXPECT_EQ(exportable.planes[i].allocationSize, 4096u >> i);
  }
}

// Walks the import's steps in turn and breaks one per case. Whatever succeeded before the break
// has to be undone, and the log has to name the step, the plane and the CUDA result.
TEST_F(CudaExternalFrameTest, AFailedImportReleasesWhatWasImportedAndClosesItsDescriptor) {
  struct Case {
    const char* name;
    std::function<void(fake_nvidia::CudaControl&, ExportableTexture&)> inject;
    const char* line;
    bool lastExportStaysOpen;  // a descriptor CUDA refused must be closed by the import
  };
  const Case cases[] = {
      {"plane count 0", [](auto&, ExportableTexture& t) { t.planeCount = 0; },
       "nvenc: cannot import Vulkan texture with plane_count=0", false},
      {"plane count 4", [](auto&, ExportableTexture& t) { t.planeCount = 4; },
       "nvenc: cannot import Vulkan texture with plane_count=4", false},
      {"export plane 1",
       [](auto&, ExportableTexture& t) {
         // The original exporter is copied out first, because the replacement is assigned over it
         // and still needs it for plane 0.
         auto first = t.exportMemoryFd;
         t.exportMemoryFd = [first](uint32_t plane) { return plane == 1 ? -1 : first(plane); };
       },
       "nvenc: failed to export Vulkan memory fd for plane 1 of 2", false},
      {"import memory",
       [](auto& c, auto&) {
         // nextResults is used up call by call: plane 0 imports with 0, then plane 1 fails with 1.
         // An entry in results applies to each call instead, so there the first call already
         // fails.
         c.nextResults["cuImportExternalMemory"] = {0, 1};
       },
       "nvenc: cuImportExternalMemory failed for plane 1 size=1036800: 1", false},
      {"map array", [](auto& c, auto&) { c.results["cuExternalMemoryGetMappedMipmappedArray"] = 2; },
       "nvenc: cuExternalMemoryGetMappedMipmappedArray failed for plane 0 extent=1920x1080 channels=1: 2", false},
      {"level of plane 1",
       [](auto& c, auto&) {
         // By the time this fails, plane 0 is complete and plane 1 has its memory and its
         // mipmapped array, so the cleanup has to cover a half-built plane as well.
         c.nextResults["cuMipmappedArrayGetLevel"] = {0, 4};
       },
       "nvenc: cuMipmappedArrayGetLevel failed for plane 1: 4", false},
      {"export timeline", [](auto&, ExportableTexture& t) { t.exportTimelineSemaphoreFd = [] { return -1; }; },
       "nvenc: failed to export Vulkan timeline semaphore fd on device 0000:01:00.0", false},
      {"import timeline", [](auto& c, auto&) { c.results["cuImportExternalSemaphore"] = 3; },
       "nvenc: cuImportExternalSemaphore failed for Vulkan timeline semaphore: 3", false},
      {"enter for plane 1",
       [](auto& c, auto&) {
         // The context is entered once per plane, so the second entry belongs to plane 1.
         c.nextResults["cuCtxPushCurrent_v2"] = {0, 201};
       },
       "nvenc: cannot enter CUDA context to import Vulkan plane 1 on device 0000:01:00.0: 201", false},
      {"enter for the timeline",
       [](auto& c, auto&) {
         // Two entries for the planes come first, which makes the third the timeline semaphore's.
         // Both planes are imported by then and must be released.
         c.nextResults["cuCtxPushCurrent_v2"] = {0, 0, 202};
       },
       "nvenc: cannot enter CUDA context to import Vulkan timeline semaphore on device 0000:01:00.0: 202", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Injected results, log lines and remembered descriptors would otherwise carry over into the
    // next case.
    fake.cuda()->reset();
    log.clear();
    exported.clear();
    ExportableTexture t = texture();
    c.inject(*fake.cuda(), t);
    int consumerFd = -1;
    EXPECT_EQ(importVulkanTexture(cuda, context, t, consumerFd), nullptr);
    EXPECT_TRUE(log.contains(c.line)) << log.dump();
    for (int fd : exported) EXPECT_FALSE(descriptorOpen(fd)) << "descriptor " << fd << " leaked";
    // rfind with position 0 is a prefix test. The plane count is checked before anything is
    // exported, so these cases must leave the list empty.
    if (std::string(c.name).rfind("plane count", 0) == 0) {
      EXPECT_TRUE(exported.empty());
    }
    EXPECT_EQ(fake.cuda()->liveExternalMemories, 0);
    EXPECT_EQ(fake.cuda()->liveMipmappedArrays, 0);
    EXPECT_EQ(fake.cuda()->liveExternalSemaphores, 0);
    EXPECT_EQ(fake.contextDepth(), 0);
  }
}

// Descriptor 0 is as valid as any other (a service started without stdin
// hands it out first): a refused one is closed all the same.
TEST_F(CudaExternalFrameTest, ARefusedDescriptorNumberedZeroIsClosedToo) {
  // Keeps stdin under a number of 3 or above while the test occupies 0. Success also proves that 0
  // was open, so the open in the exporter cannot return 0 itself, and dup3, which rejects two
  // equal numbers, gets distinct ones.
  const int savedStdin = fcntl(0, F_DUPFD_CLOEXEC, 3);
  ASSERT_GE(savedStdin, 0);
  ExportableTexture t = texture();
  t.exportMemoryFd = [](uint32_t) {
    const int fd = newDescriptor();
    const int zero = dup3(fd, 0, O_CLOEXEC);
    ::close(fd);
    return zero;
  };
  fake.cuda()->results["cuImportExternalMemory"] = 1;
  int consumerFd = -1;
  EXPECT_EQ(importVulkanTexture(cuda, context, t, consumerFd), nullptr);
  EXPECT_TRUE(log.contains("nvenc: cuImportExternalMemory failed for plane 0")) << log.dump();
  // Has to be looked at before stdin is put back, since the dup2 below opens descriptor 0 again.
  EXPECT_FALSE(descriptorOpen(0)) << "descriptor 0 leaked";
  ASSERT_EQ(dup2(savedStdin, 0), 0);
  ::close(savedStdin);
}

// Zero must count as a real descriptor for both semaphores. A check written as "greater than zero"
// would drop the consumer semaphore or treat the timeline export as failed.
TEST_F(CudaExternalFrameTest, SemaphoresOnDescriptorZeroAreImported) {
  const auto onZero = [] {
    const int fd = newDescriptor();
    const int zero = dup3(fd, 0, O_CLOEXEC);
    ::close(fd);
    return zero;
  };
  for (const bool timelineOnZero : {false, true}) {
    SCOPED_TRACE(timelineOnZero ? "timeline on 0" : "consumer on 0");
    // Put stdin back even when an assertion ends the case early.
    struct StdinBack {
      int saved = fcntl(0, F_DUPFD_CLOEXEC, 3);
      ~StdinBack() {
        dup2(saved, 0);
        ::close(saved);
      }
    } stdinBack;
    ASSERT_GE(stdinBack.saved, 0);
    fake.cuda()->reset();
    log.clear();
    ExportableTexture t = texture();
    int consumerFd = -1;
    // The two cases occupy 0 at different moments. The timeline's exporter replaces stdin only
    // when the import calls it, while the consumer's descriptor sits on 0 before the import
    // starts, so the planes' exports get other numbers.
    if (timelineOnZero) {
      t.exportTimelineSemaphoreFd = onZero;
      consumerFd = newDescriptor();
    } else {
      consumerFd = onZero();
      ASSERT_EQ(consumerFd, 0);
    }
    auto resources = importVulkanTexture(cuda, context, t, consumerFd);
    ASSERT_NE(resources, nullptr) << log.dump();
    EXPECT_NE(resources->timelineSemaphore, nullptr);
    EXPECT_NE(resources->consumerSemaphore, nullptr) << log.dump();
    EXPECT_EQ(consumerFd, -1);
    EXPECT_EQ(fake.cuda()->semaphoreImportTypes, (std::vector<int>{9, 9}));
    EXPECT_FALSE(descriptorOpen(0)) << "descriptor 0 was not handed to CUDA";
    resources.reset();
    // Zero is left out because the destructor of stdinBack replaces it anyway.
    if (consumerFd > 0) ::close(consumerFd);
  }
}

// Runtime and context can each be unusable in two ways: a null pointer, or an object that exists
// but holds nothing. Both forms are refused with the same log line, hence the counts of 2.
TEST_F(CudaExternalFrameTest, AnImportNeedsTheRuntimeAndAContext) {
  int consumerFd = -1;
  EXPECT_EQ(importVulkanTexture(nullptr, context, texture(), consumerFd), nullptr);
  EXPECT_TRUE(log.contains("nvenc: cannot import Vulkan resources because the CUDA runtime is unavailable"));
  // A failed load still returns a runtime object, only without a library, so a null check alone
  // would let it through.
  auto unloaded = std::make_shared<const CudaRuntime>(CudaRuntime::load("/nonexistent/libcuda.so.1"));
  EXPECT_EQ(importVulkanTexture(unloaded, context, texture(), consumerFd), nullptr);
  EXPECT_EQ(log.count("because the CUDA runtime is unavailable"), 2);
  EXPECT_EQ(importVulkanTexture(cuda, nullptr, texture(), consumerFd), nullptr);
  EXPECT_TRUE(log.contains("nvenc: cannot import Vulkan resources without a CUDA context"));
  auto empty = std::make_shared<CudaDeviceContext>();
  EXPECT_EQ(importVulkanTexture(cuda, empty, texture(), consumerFd), nullptr);
  EXPECT_EQ(log.count("without a CUDA context"), 2);
  EXPECT_TRUE(exported.empty()) << "nothing is exported for a refused import";
  EXPECT_TRUE(fake.cuda()->memoryImports.empty());
}

// The timeline semaphore is imported first and is required; the consumer's comes second and is
// optional. The results 0 then 5 therefore fail only the second, and the import still returns
// resources, with a null consumerSemaphore.
TEST_F(CudaExternalFrameTest, AConsumerSemaphoreCudaRefusesOnlyCostsTheTicket) {
  fake.cuda()->nextResults["cuImportExternalSemaphore"] = {0, 5};
  int consumerFd = newDescriptor();
  auto resources = importVulkanTexture(cuda, context, texture(), consumerFd);
  ASSERT_NE(resources, nullptr);
  EXPECT_EQ(resources->consumerSemaphore, nullptr);
  EXPECT_TRUE(descriptorOpen(consumerFd));  // the caller still owns it
  ::close(consumerFd);
  EXPECT_TRUE(
      log.contains("nvenc: consumer-completion timeline import failed on device 0000:01:00.0, hop2 falls "
                   "back to host sync"));
}

// A frame needs a stream and an even size that is not zero. NV12 chroma has half the rows and
// columns of luma, so 1919 or 1079 would leave half a chroma sample over.
TEST_F(CudaExternalFrameTest, CreateRefusesIncompleteInputs) {
  auto stream = reinterpret_cast<cuda::CUstream>(0x5000);
  EXPECT_EQ(CudaExternalFrame::create(cuda, context, stream, kBuffer, kPitch, 1919, 1080, true), nullptr);
  EXPECT_TRUE(
      log.contains("nvenc: cannot create CUDA external frame, runtime_loaded=true, context=true, "
                   "stream=true, input_buffer=0x10000000, pitch=2048, size=1919x1080"));
  EXPECT_EQ(CudaExternalFrame::create(cuda, context, nullptr, kBuffer, kPitch, 1920, 1080, true), nullptr);
  // 0x80000000 is even and not zero, so neither of those checks stops it, but it is one more than
  // a signed 32-bit coordinate can hold.
  const struct {
    uint32_t width, height;
  } sizes[] = {{1920, 1079}, {0, 1080}, {1920, 0}, {0x80000000u, 1080}, {1920, 0x80000000u}};
  for (const auto& size : sizes) {
    EXPECT_EQ(CudaExternalFrame::create(cuda, context, stream, kBuffer, kPitch, size.width, size.height, true),
              nullptr);
    EXPECT_TRUE(log.contains("pitch=2048, size=" + std::to_string(size.width) + "x" + std::to_string(size.height)))
        << log.dump();
  }
  // The smallest size that has a whole chroma sample is accepted.
  EXPECT_NE(CudaExternalFrame::create(cuda, context, stream, kBuffer, kPitch, 2, 2, true), nullptr);
  auto made = frame();
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(made->isReady());
  EXPECT_EQ(made->vendorKind(), 0);
  EXPECT_EQ(made->adapterId(), 0x10000ull);
  // A new frame holds no picture yet, so all of it starts out pending.
  EXPECT_EQ(made->pendingRegion().rects(), (std::vector<IntRect>{{0, 0, 1920, 1080}}));
}

TEST_F(CudaExternalFrameTest, OnlySourcesOnTheEncoderDeviceAreCopied) {
  auto target = frame();
  // Has no Vulkan context and therefore no device UUID to compare.
  VulkanCpuUploadFrame detached(nullptr, 1920, 1080);
  CopyRequest request;
  request.region.addRect({3, 5, 10, 9});
  EXPECT_EQ(target->prepareCopy(detached, request).value(), 15);
  EXPECT_TRUE(
      log.contains("nvenc: source frame is not on the encoder device, source_context=false, "
                   "adapter=0x0000000000010000, device=0000:01:00.0"));

  streamer::testing::useLavapipe();
  auto vulkan = VulkanContext::create(std::nullopt, "", false);
  if (!vulkan) GTEST_SKIP() << "no Vulkan device";
  VulkanCpuUploadFrame source(vulkan, 1920, 1080);
  EXPECT_EQ(target->prepareCopy(source, request).value(), 15);  // another device's UUID
  // Gives the CUDA context the Vulkan device's UUID, so the same source and target that were
  // refused a line earlier now count as one device.
  std::copy(vulkan->deviceUuid.begin(), vulkan->deviceUuid.end(), context->uuid.begin());
  EXPECT_FALSE(target->prepareCopy(source, request));
  // The first delivery copies the whole frame whatever changed.
  EXPECT_EQ(request.region.rects(), (std::vector<IntRect>{{0, 0, 1920, 1080}}));
}

// Copies with an import already in the cache (made-up CUDA handles): the
// copy geometry, the timeline wait and the consumer-read ticket.
class CudaFrameCopyTest : public CudaExternalFrameTest {
 protected:
  void SetUp() override {
    CudaExternalFrameTest::SetUp();
    // Reads streamOrdered while setting up. Changing the fixture's field in a test body comes too
    // late; tests change target->streamOrdered instead.
    target = frame(streamOrdered);
    sourceTexture = std::make_shared<VulkanTexture>(nullptr);
    source.texture = sourceTexture;
    source.consumerRead.semaphore = reinterpret_cast<VkSemaphore>(0x7777);  // no device: never touched
    // Without runtime and context references the made-up handles are never
    // handed to the stand-in's destroy calls.
    auto resources = std::make_unique<ImportedVulkanResources>(nullptr, nullptr);
    resources->planes[0].level0 = reinterpret_cast<cuda::CUarray>(0xA0);
    resources->planes[1].level0 = reinterpret_cast<cuda::CUarray>(0xA1);
    resources->timelineSemaphore = reinterpret_cast<cuda::CUexternalSemaphore>(0xB0);
    resources->consumerSemaphore = reinterpret_cast<cuda::CUexternalSemaphore>(0xB1);
    // The cache is looked up by texture address. With this entry in place recordCopy finds its
    // arrays and semaphores at once and exports nothing.
    target->importCache.push_back({sourceTexture.get(), sourceTexture, std::move(resources)});
    // Setup made CUDA calls of its own; clearing them lets a test read the list from the first
    // call of its copy.
    fake.cuda()->calls.clear();
  }
  void TearDown() override {
    // Nothing may wait on the made-up semaphore when the source goes.
    source.consumerRead.awaitedValue = 0;
    source.consumerRead.semaphore = VK_NULL_HANDLE;
  }

  // The request goes straight to recordCopy or submitCopy. prepareCopy, which would widen the
  // first region to the whole frame, is left out, so the rectangle reaches the copy as given.
  CopyRequest request(IntRect rect, uint64_t waitValue = 41) {
    CopyRequest r;
    r.source = &source;
    r.sourceValue = waitValue;
    r.region.addRect(rect);
    return r;
  }

  bool streamOrdered = true;
  std::unique_ptr<CudaExternalFrame> target;
  std::shared_ptr<VulkanTexture> sourceTexture;
  VulkanCpuUploadFrame source{nullptr, 1920, 1080};
};

// The rectangle 3,5 to 10,9 grows to 2,4 to 10,10, which is 8 columns by 6 rows of luma and 3 rows
// of chroma.
TEST_F(CudaFrameCopyTest, ChangedRectanglesAreCopiedOnEvenBoundsAfterTheTimelineWait) {
  ASSERT_FALSE(target->recordCopy(request({3, 5, 10, 9})));
  const auto& c = *fake.cuda();
  EXPECT_EQ(c.waitedValues, (std::vector<unsigned long long>{41}));
  ASSERT_EQ(c.copies.size(), 2u);
  const auto& luma = c.copies[0];
  EXPECT_EQ(luma.srcArray, reinterpret_cast<void*>(0xA0));
  EXPECT_EQ(luma.srcXInBytes, 2u);
  EXPECT_EQ(luma.srcY, 4u);
  EXPECT_EQ(luma.dstDevice, kBuffer + 4 * kPitch + 2);
  EXPECT_EQ(luma.dstPitch, kPitch);
  EXPECT_EQ(luma.widthInBytes, 8u);
  EXPECT_EQ(luma.height, 6u);
  const auto& chroma = c.copies[1];
  EXPECT_EQ(chroma.srcArray, reinterpret_cast<void*>(0xA1));
  EXPECT_EQ(chroma.srcY, 2u);
  // Chroma starts right after the 1080 luma rows in the same buffer and uses the same pitch. Its
  // byte offset and width equal luma's, because a two-byte sample covers two luma columns; only
  // the rows are halved, from 4 to 2.
  EXPECT_EQ(chroma.dstDevice, kBuffer + 1080 * kPitch + 2 * kPitch + 2);
  EXPECT_EQ(chroma.widthInBytes, 8u);
  EXPECT_EQ(chroma.height, 3u);
  // The consumer-read ticket is signalled by CUDA, not waited for.
  EXPECT_EQ(c.signalledValues, (std::vector<unsigned long long>{1}));
  // The first ticket has the number 1. It is published for the producer to wait on, and it matches
  // the value CUDA was told to signal.
  EXPECT_EQ(source.consumerRead.awaitedValue.load(), 1u);
  EXPECT_EQ(fake.contextDepth(), 0);
}

TEST_F(CudaFrameCopyTest, RectanglesAreClippedToTheFrame) {
  // Rounding gives 1914,1076 to 1930,1090, and clipping cuts that at 1920,1080, which leaves 6
  // columns and 4 rows.
  CopyRequest r = request({1915, 1077, 1930, 1090});
  r.region.addRect({1921, 0, 1925, 2});  // empty once rounded and clipped
  ASSERT_FALSE(target->recordCopy(r));
  const auto& copies = fake.cuda()->copies;
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_EQ(copies[0].srcXInBytes, 1914u);
  EXPECT_EQ(copies[0].widthInBytes, 6u);
  EXPECT_EQ(copies[0].height, 4u);
}

// Each edge of a rectangle moves out to an even sample: an odd right or
// bottom edge takes one more column or row. A rectangle left with no row or
// no column inside the frame is not copied.
TEST_F(CudaFrameCopyTest, RectangleEdgesMoveOutToEvenSamples) {
  const struct {
    IntRect rect;
    // Counts both planes: 2 for a rectangle that is copied, 0 for one that vanishes.
    size_t copies;
    size_t x, y, width, height;  // of the luma copy
  } cases[] = {
      {{3, 5, 11, 9}, 2, 2, 4, 10, 6},
      {{2, 4, 10, 8}, 2, 2, 4, 8, 4},
      {{4, 4, 5, 5}, 2, 4, 4, 2, 2},
      {{0, 0, 1920, 1080}, 2, 0, 0, 1920, 1080},
      {{0, 1081, 4, 1085}, 0, 0, 0, 0, 0},  // below the frame
      {{1921, 0, 1925, 4}, 0, 0, 0, 0, 0},  // right of the frame
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rect.left << "," << c.rect.top << " to " << c.rect.right << ","
                                      << c.rect.bottom);
    fake.cuda()->copies.clear();
    // A rectangle that vanishes is not an error; recordCopy still reports success. For example,
    // rows 1081 to 1085 become 1080 to 1086 and are clipped to none.
    ASSERT_FALSE(target->recordCopy(request(c.rect)));
    const auto& copies = fake.cuda()->copies;
    ASSERT_EQ(copies.size(), c.copies);
    if (c.copies == 0) continue;
    EXPECT_EQ(copies[0].srcXInBytes, c.x);
    EXPECT_EQ(copies[0].srcY, c.y);
    EXPECT_EQ(copies[0].widthInBytes, c.width);
    EXPECT_EQ(copies[0].height, c.height);
    EXPECT_EQ(copies[1].height, c.height / 2);
  }
}

TEST_F(CudaFrameCopyTest, AFailedChromaCopyCancelsTheTicketAndKeepsThePendingRegion) {
  // Luma goes through and chroma fails, so the buffer holds half an update. The whole region must
  // stay pending for the next attempt to copy it again.
  fake.cuda()->nextResults["cuMemcpy2DAsync_v2"] = {0, 700};
  EXPECT_EQ(target->recordCopy(request({0, 0, 16, 16})).value(), 12);
  EXPECT_TRUE(
      log.contains("nvenc: cuMemcpy2DAsync failed for plane 1, rect=16x16+0+0, device=0000:01:00.0, "
                   "result=700"));
  EXPECT_TRUE(fake.cuda()->signalledValues.empty());
  // The number was already drawn when the copy failed, so the counter stays at 1. The awaited
  // value is only published after a successful copy, or the producer would wait for a signal that
  // never comes.
  EXPECT_EQ(source.consumerRead.consumerCounter.load(), 1u);
  EXPECT_EQ(source.consumerRead.awaitedValue.load(), 0u);  // the producer will not wait for it
  EXPECT_TRUE(
      log.contains("nvenc: cancel consumer-read ticket failed on device 0000:01:00.0, producer falls back "
                   "to timeout"));
  EXPECT_EQ(target->pendingRegion().rects(), (std::vector<IntRect>{{0, 0, 1920, 1080}}));
  EXPECT_EQ(fake.contextDepth(), 0);
}

// A copy whose CUDA context cannot be entered, to record it or to finish it,
// falls back to software and leaves the frame's changes pending.
TEST_F(CudaFrameCopyTest, ACopyOutsideItsContextFallsBackAndKeepsThePendingRegion) {
  // Fails each attempt to enter the context, so recordCopy stops before it queues the timeline
  // wait.
  fake.cuda()->results["cuCtxPushCurrent_v2"] = 700;
  EXPECT_EQ(target->recordCopy(request({0, 0, 16, 16})).value(), 15);
  EXPECT_TRUE(log.contains("nvenc: cannot enter CUDA context to import frame on device 0000:01:00.0, result=700"));
  EXPECT_TRUE(fake.cuda()->waitedValues.empty());
  EXPECT_EQ(target->pendingRegion().rects(), (std::vector<IntRect>{{0, 0, 1920, 1080}}));

  fake.cuda()->results.clear();
  // Makes submitCopy wait on the host, for which it has to enter the context. That is its first
  // entry, as it records no copy itself, so the single queued 701 hits the finishing step.
  target->streamOrdered = false;
  fake.cuda()->nextResults["cuCtxPushCurrent_v2"] = {701};
  CopyRequest r = request({0, 0, 2, 2});
  EXPECT_EQ(target->submitCopy(r).value(), 15);
  EXPECT_TRUE(log.contains("nvenc: cannot enter CUDA context to finish frame copy on device 0000:01:00.0, result=701"));
  EXPECT_FALSE(target->pendingRegion().empty());
  EXPECT_EQ(fake.contextDepth(), 0);
}

TEST_F(CudaFrameCopyTest, WithoutAConsumerImportEachCopyEndsWithAHostWait) {
  target->importCache[0].resources->consumerSemaphore = nullptr;
  // An arbitrary earlier ticket. With no semaphore for CUDA to signal, no new ticket may be drawn
  // and this one must survive; the host wait takes over its job.
  source.consumerRead.awaitedValue = 9;
  ASSERT_FALSE(target->recordCopy(request({0, 0, 2, 2})));
  const auto& calls = fake.cuda()->calls;
  EXPECT_NE(std::find(calls.begin(), calls.end(), "cuStreamSynchronize"), calls.end());
  EXPECT_TRUE(fake.cuda()->signalledValues.empty());
  EXPECT_EQ(source.consumerRead.consumerCounter.load(), 0u);
  EXPECT_EQ(source.consumerRead.awaitedValue.load(), 9u);  // left as it was
}

// Clearing the region before the synchronise succeeds would lose the changes of a failed copy. The
// second submitCopy with the same request succeeds and only then empties it.
TEST_F(CudaFrameCopyTest, FinishingClearsThePendingRegionOnlyAfterTheCopyIsDone) {
  target->streamOrdered = false;
  fake.cuda()->results["cuStreamSynchronize"] = 700;
  CopyRequest r = request({0, 0, 2, 2});
  EXPECT_EQ(target->submitCopy(r).value(), 12);
  EXPECT_TRUE(log.contains("nvenc: cuStreamSynchronize after frame copy failed on device 0000:01:00.0, result=700"));
  EXPECT_FALSE(target->pendingRegion().empty());
  fake.cuda()->results.clear();
  EXPECT_FALSE(target->submitCopy(r));
  EXPECT_TRUE(target->pendingRegion().empty());
}

// The cache holds two textures, and a third empties it. The stream is synchronised first, because
// copies queued earlier may still read the arrays about to be released.
TEST_F(CudaFrameCopyTest, AThirdTextureFlushesTheCacheAfterSynchronising) {
  auto second = std::make_shared<VulkanTexture>(nullptr);
  target->importCache.push_back({second.get(), second, std::make_unique<ImportedVulkanResources>(nullptr, nullptr)});
  // The third texture has no planes, so its import fails once the cache is
  // flushed.
  source.texture = std::make_shared<VulkanTexture>(nullptr);
  EXPECT_EQ(target->recordCopy(request({0, 0, 2, 2})).value(), 15);
  EXPECT_EQ(fake.cuda()->calls.front(), "cuCtxPushCurrent_v2");
  EXPECT_EQ(fake.cuda()->calls[1], "cuStreamSynchronize");
  EXPECT_TRUE(target->importCache.empty());
  EXPECT_TRUE(log.contains("nvenc: cannot import Vulkan texture with plane_count=0"));

  // When the synchronise fails nothing may be released, so both entries stay. The source still
  // carries the third texture, so neither entry matches and the flush is tried again.
  fake.cuda()->results["cuStreamSynchronize"] = 700;
  target->importCache.push_back({second.get(), second, std::make_unique<ImportedVulkanResources>(nullptr, nullptr)});
  target->importCache.push_back(
      {sourceTexture.get(), sourceTexture, std::make_unique<ImportedVulkanResources>(nullptr, nullptr)});
  EXPECT_EQ(target->recordCopy(request({0, 0, 2, 2})).value(), 12);
  EXPECT_EQ(target->importCache.size(), 2u);
}

// Lavapipe cannot export memory: a real delivery fails at the export with
// "fallback to software" and the frame keeps everything pending.
TEST_F(CudaExternalFrameTest, ALavapipeFrameCannotBeImported) {
  streamer::testing::useLavapipe();
  auto vulkan = VulkanContext::create(std::nullopt, "", false);
  if (!vulkan) GTEST_SKIP() << "no Vulkan device";
  VulkanCpuUploadFrame source(vulkan, 64, 32);
  if (!source.initialize(false, true)) GTEST_SKIP() << "this Vulkan device cannot run the preprocessing";
  // Without a matching UUID the copy would be refused earlier with the same 15, so the log line
  // about the export is what proves that this path was reached.
  std::copy(vulkan->deviceUuid.begin(), vulkan->deviceUuid.end(), context->uuid.begin());
  auto stream = reinterpret_cast<cuda::CUstream>(0x5000);
  auto target = CudaExternalFrame::create(cuda, context, stream, kBuffer, kPitch, 64, 32, true);
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(source.copyToFrame(*target).value(), 15);
  EXPECT_TRUE(log.contains("nvenc: failed to export Vulkan memory fd for plane 0 of 2")) << log.dump();
  // A failed import must not leave an entry behind, or the next copy would find it and use missing
  // arrays.
  EXPECT_TRUE(target->importCache.empty());
  EXPECT_FALSE(target->pendingRegion().empty());
  EXPECT_EQ(fake.contextDepth(), 0);
}

}  // namespace
}  // namespace orvo::streamer::nvenc
