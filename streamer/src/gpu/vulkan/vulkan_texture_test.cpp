/*
 * Checks texture creation, moves, export, layout tracking, DMA-BUF import, leases and
 * staging-buffer growth through the Vulkan context that the fixture supplies. Refusals are mostly
 * checked twice, by the return value and by counting a message in decoderLog_, so the wording of
 * those messages is part of what is tested. Several tests overwrite feature flags in context_ to
 * reach a path whatever the device offers. The lease tests add a command buffer that is already
 * recording and keep the textures used in it alive until teardown. The import tests follow
 * descriptors by number, since a refused import must still close them.
 */
#include "gpu/vulkan/vulkan_texture.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "gpu/testing/vulkan_test.h"
#include "gpu/vulkan/vulkan_frame_lease.h"
#include "gpu/vulkan/vulkan_staging_buffer.h"

namespace orvo::streamer {
namespace {

using testing::VulkanTest;

// Odd sizes show that subsampled planes round up: 1921x1081 in I420 gives chroma of 961x541, and a
// 1x1 NV12 texture still has a 1x1 chroma plane rather than an empty one. I444 keeps the full size
// in each plane.
TEST_F(VulkanTest, TextureFormatsMakeTheirPlanes) {
  const struct {
    VulkanPixelFormat format;
    uint32_t width, height;
    uint32_t planes;
    PlaneShape chroma;  // plane 1 (or plane 0 for BGRA)
  } cases[] = {
      {VulkanPixelFormat::I420, 1921, 1081, 3, {VK_FORMAT_R8_UNORM, 961, 541, 1}},
      {VulkanPixelFormat::NV12, 1, 1, 2, {VK_FORMAT_R8G8_UNORM, 1, 1, 2}},
      {VulkanPixelFormat::NV12, 1919, 1079, 2, {VK_FORMAT_R8G8_UNORM, 960, 540, 2}},
      {VulkanPixelFormat::I444, 33, 17, 3, {VK_FORMAT_R8_UNORM, 33, 17, 1}},
      {VulkanPixelFormat::BGRA, 64, 48, 1, {VK_FORMAT_B8G8R8A8_UNORM, 64, 48, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.format));
    VulkanTexture texture(context_);
    ASSERT_TRUE(texture.create(c.width, c.height, c.format, TextureAllocation::DeviceLocal, 0));
    ASSERT_EQ(texture.planeCount, c.planes);
    EXPECT_TRUE(texture.isComplete());
    EXPECT_FALSE(texture.external);
    EXPECT_EQ(texture.planes[0].width, c.width);
    const auto& plane = texture.planes[c.planes == 1 ? 0 : 1];
    EXPECT_EQ(plane.vkFormat, c.chroma.format);
    EXPECT_EQ(plane.width, c.chroma.width);
    EXPECT_EQ(plane.height, c.chroma.height);
    EXPECT_EQ(plane.bytesPerPixel, c.chroma.bytesPerPixel);
    VkMemoryRequirements requirements{};
    // The driver decides the size, which may exceed width times height times bytes per pixel, so
    // the recorded size is compared with the driver's own answer.
    vkGetImageMemoryRequirements(context_->device, plane.image, &requirements);
    EXPECT_EQ(plane.allocationSize, requirements.size);
    EXPECT_EQ(texture.allocations.size(), c.planes);
    // A new image has no defined contents, and the layout record must start from the same state.
    EXPECT_EQ(texture.planeLayouts[0], VK_IMAGE_LAYOUT_UNDEFINED);
  }
}

// A texture moved into another leaves its source empty, so each object is
// freed once, by its new owner; the target's own objects go first.
TEST_F(VulkanTest, MovingATextureEmptiesItsSource) {
  VulkanTexture source(context_);
  // A texture with no planes counts as incomplete, not as trivially complete.
  EXPECT_FALSE(source.isComplete());
  ASSERT_TRUE(source.create(32, 16, VulkanPixelFormat::NV12, TextureAllocation::DeviceLocal, 0));
  source.external = true;  // as an imported texture is
  // Planes 0 and 1 get different layouts, so a move that drops or swaps them shows up below.
  source.planeLayouts = {VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_UNDEFINED};
  // Kept to show that the move hands over the same image instead of making a new one.
  const VkImage luma = source.planes[0].image;
  // Export is requested only where the device supports it, because ensureTimelineSemaphore refuses
  // the request elsewhere.
  const bool exportable = context_->hasExternalSemaphoreFd;
  ASSERT_TRUE(source.ensureTimelineSemaphore(exportable));
  VulkanTexture target(context_);
  // The target owns a plane of its own, so the assignment has objects to release before it takes
  // over the source's.
  ASSERT_TRUE(target.create(8, 8, VulkanPixelFormat::BGRA, TextureAllocation::DeviceLocal, 0));

  target = std::move(source);
  EXPECT_EQ(target.planeCount, 2u);
  EXPECT_TRUE(target.isComplete());
  EXPECT_TRUE(target.external);
  EXPECT_EQ(target.pixelFormat, VulkanPixelFormat::NV12);
  EXPECT_EQ(target.planes[0].image, luma);
  // The chroma plane of a 32x16 NV12 texture is 16 wide, so this reads the moved plane and not the
  // old 8x8 one.
  EXPECT_EQ(target.planes[1].width, 16u);
  EXPECT_EQ(target.allocations.size(), 2u);
  EXPECT_EQ(target.planeLayouts[0], VK_IMAGE_LAYOUT_GENERAL);
  EXPECT_EQ(target.planeLayouts[1], VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  EXPECT_TRUE(target.timelineSemaphore);
  EXPECT_EQ(target.timelineExportable, exportable);

  // Reading the source after the move is intended: it must be back in the state of a texture that
  // was not created yet.
  EXPECT_EQ(source.planeCount, 0u);
  EXPECT_FALSE(source.isComplete());
  EXPECT_FALSE(source.external);
  EXPECT_EQ(source.planes[0].image, VkImage(VK_NULL_HANDLE));
  EXPECT_TRUE(source.allocations.empty());
  EXPECT_EQ(source.planeLayouts[0], VK_IMAGE_LAYOUT_UNDEFINED);
  EXPECT_FALSE(source.timelineSemaphore);
  EXPECT_FALSE(source.timelineExportable);
}

// Every plane needs its image, its memory and its view.
TEST_F(VulkanTest, APlaneWithoutImageMemoryOrViewLeavesTheTextureIncomplete) {
  VulkanTexture texture(context_);
  ASSERT_TRUE(texture.create(16, 16, VulkanPixelFormat::NV12, TextureAllocation::DeviceLocal, 0));
  ASSERT_TRUE(texture.isComplete());
  // The copy holds plane 1's handles. Restoring it between steps leaves just one handle missing at
  // a time, and the last restore gives the texture its full set back before it is destroyed.
  const VulkanTexturePlane whole = texture.planes[1];
  texture.planes[1].image = VK_NULL_HANDLE;
  EXPECT_FALSE(texture.isComplete());
  texture.planes[1] = whole;
  texture.planes[1].memory = VK_NULL_HANDLE;
  EXPECT_FALSE(texture.isComplete());
  texture.planes[1] = whole;
  texture.planes[1].view = VK_NULL_HANDLE;
  EXPECT_FALSE(texture.isComplete());
  texture.planes[1] = whole;
  EXPECT_TRUE(texture.isComplete());
}

// A feature the device lacks refuses only the textures that need it.
TEST_F(VulkanTest, TexturesNeedOnlyTheFeaturesTheirKindUses) {
  // Clearing the flags gives the same refusals on a device that does have both features. The
  // device-local texture with no extra usage needs neither of them.
  context_->hasExternalMemoryFd = false;
  context_->hasStorageWriteWithoutFormat = false;
  VulkanTexture local(context_);
  EXPECT_TRUE(local.create(16, 16, VulkanPixelFormat::NV12, TextureAllocation::DeviceLocal, 0));
  VulkanTexture exportable(context_);
  EXPECT_FALSE(exportable.create(16, 16, VulkanPixelFormat::NV12, TextureAllocation::ExportableOpaqueFd, 0));
  EXPECT_EQ(decoderLog_.count("vulkan texture: external-memory fd extension is unavailable for format=1"), 1);
  VulkanTexture storage(context_);
  EXPECT_FALSE(
      storage.create(16, 16, VulkanPixelFormat::NV12, TextureAllocation::DeviceLocal, VK_IMAGE_USAGE_STORAGE_BIT));
  EXPECT_EQ(decoderLog_.count("vulkan texture: storage image write without format is unavailable"), 1);
  // The storage check refuses the whole texture; no plane is left behind from a partial creation.
  EXPECT_EQ(storage.planeCount, 0u);
}

TEST_F(VulkanTest, TextureRefusalsLeaveItUnchanged) {
  VulkanTexture texture(context_);
  // The formats are numbered from I420 as 0 to BGRA as 3, so 4 is the first value past the end.
  EXPECT_FALSE(texture.create(16, 16, static_cast<VulkanPixelFormat>(4), TextureAllocation::DeviceLocal, 0));
  EXPECT_EQ(decoderLog_.count("vulkan texture: unsupported pixel format 4"), 1);
  // The size in the message is width, an x, then height: "0x16" here means zero by sixteen, not a
  // hexadecimal number.
  EXPECT_FALSE(texture.create(0, 16, VulkanPixelFormat::NV12, TextureAllocation::DeviceLocal, 0));
  EXPECT_EQ(decoderLog_.count("vulkan texture: invalid request context=true device=true size=0x16 existing_planes=0"),
            1);
  EXPECT_FALSE(texture.create(16, 0, VulkanPixelFormat::NV12, TextureAllocation::DeviceLocal, 0));
  EXPECT_EQ(decoderLog_.count("vulkan texture: invalid request context=true device=true size=16x0 existing_planes=0"),
            1);

  ASSERT_TRUE(
      texture.create(16, 16, VulkanPixelFormat::NV12, TextureAllocation::DeviceLocal, VK_IMAGE_USAGE_STORAGE_BIT));
  const VkImage image = texture.planes[0].image;
  // A texture that already has planes refuses a second create, even with the same size and format.
  // A caller that wants another image needs another object.
  EXPECT_FALSE(texture.create(16, 16, VulkanPixelFormat::NV12, TextureAllocation::DeviceLocal, 0));
  EXPECT_EQ(decoderLog_.count("existing_planes=2"), 1);
  EXPECT_EQ(texture.planes[0].image, image);

  // Plane 0 exists and has memory, but allocation=0 is the device-local kind, which was not made
  // for export.
  EXPECT_EQ(texture.exportMemoryFd(0), -1);
  EXPECT_EQ(decoderLog_.count("cannot export memory fd plane=0 planes=2 allocation=0 memory=true"), 1);
  // Plane 3 lies past the two that exist, so the message reports no memory for it.
  EXPECT_EQ(texture.exportMemoryFd(3), -1);
  EXPECT_EQ(decoderLog_.count("cannot export memory fd plane=3 planes=2 allocation=0 memory=false"), 1);
  // Only a texture marked external has a writer whose layout could be prepared.
  EXPECT_FALSE(texture.prepareExternalLayout());
  EXPECT_EQ(decoderLog_.count("cannot prepare external-writer layout context=true device=true external=false planes=2"),
            1);
}

// Vulkan fixes the handle types a semaphore can export when the semaphore is created, so the first
// call decides and later calls can only accept or refuse what is there.
TEST_F(VulkanTest, TimelineSemaphoreKeepsItsFirstExportability) {
  VulkanTexture texture(context_);
  ASSERT_TRUE(texture.create(8, 8, VulkanPixelFormat::BGRA, TextureAllocation::DeviceLocal, 0));
  ASSERT_TRUE(texture.ensureTimelineSemaphore(false));
  const VkSemaphore first = texture.timelineSemaphore.get();
  EXPECT_TRUE(texture.ensureTimelineSemaphore(false));
  // The same handle shows that a repeated request reuses the semaphore, which matters to anyone
  // already holding it.
  EXPECT_EQ(texture.timelineSemaphore.get(), first);
  // Asking for export afterwards is refused rather than met by replacing the semaphore.
  EXPECT_FALSE(texture.ensureTimelineSemaphore(true));
  EXPECT_EQ(decoderLog_.count("vulkan texture: existing timeline semaphore was not created as exportable"), 1);
  EXPECT_EQ(texture.exportTimelineSemaphoreFd(), -1);  // silently: not exportable
  EXPECT_EQ(decoderLog_.count("cannot export semaphore fd"), 0);
  EXPECT_EQ(decoderLog_.count("vkGetSemaphoreFdKHR"), 0);

  VulkanTexture other(context_);
  ASSERT_TRUE(other.create(8, 8, VulkanPixelFormat::BGRA, TextureAllocation::DeviceLocal, 0));
  // Either outcome is valid and depends on the device: a logged refusal without the extension, a
  // usable descriptor with it.
  if (!context_->hasExternalSemaphoreFd) {
    EXPECT_FALSE(other.ensureTimelineSemaphore(true));
    EXPECT_EQ(decoderLog_.count("external-semaphore fd extension is unavailable for timeline export"), 1);
  } else {
    ASSERT_TRUE(other.ensureTimelineSemaphore(true));
    EXPECT_TRUE(other.ensureTimelineSemaphore(false));  // keeps the exportable one
    const int fd = other.exportTimelineSemaphoreFd();
    EXPECT_GE(fd, 0);
    // An exported descriptor belongs to the caller, so each successful export is paired with a
    // close.
    if (fd >= 0) ::close(fd);
  }

  // Cleared only now, since the steps above need working timeline semaphores.
  context_->hasTimelineSemaphore = false;
  VulkanTexture without(context_);
  EXPECT_FALSE(without.ensureTimelineSemaphore(false));
  EXPECT_EQ(decoderLog_.count("timeline semaphore unavailable context=true device=true timeline_feature=false"), 1);
  EXPECT_FALSE(without.timelineSemaphore);
}

TEST_F(VulkanTest, ExportableTexturesExportMemoryAndTakeTheWriterLayout) {
  VulkanTexture texture(context_);
  const bool made = texture.create(32, 16, VulkanPixelFormat::NV12, TextureAllocation::ExportableOpaqueFd, 0);
  // Without the extension the refusal is the expected result, and the remaining checks do not
  // apply.
  if (!context_->hasExternalMemoryFd) {
    EXPECT_FALSE(made);
    EXPECT_EQ(decoderLog_.count("external-memory fd extension is unavailable for format=1"), 1);
    return;
  }
  ASSERT_TRUE(made) << decoderLog_.dump();
  EXPECT_TRUE(texture.external);
  for (uint32_t plane = 0; plane < 2; ++plane) {
    // Each plane has its own memory and so its own descriptor. Closing it does not free the
    // texture's memory, which is used again below.
    const int fd = texture.exportMemoryFd(plane);
    EXPECT_GE(fd, 0);
    if (fd >= 0) ::close(fd);
  }
  // An external writer expects GENERAL, so this moves both planes out of UNDEFINED before anything
  // is shared.
  ASSERT_TRUE(texture.prepareExternalLayout()) << decoderLog_.dump();
  EXPECT_EQ(texture.planeLayouts[0], VK_IMAGE_LAYOUT_GENERAL);
  EXPECT_EQ(texture.planeLayouts[1], VK_IMAGE_LAYOUT_GENERAL);

  // Only the planes it has, and only memory made to be exported, export.
  EXPECT_EQ(texture.exportMemoryFd(2), -1);
  // allocation=1 is the exportable kind, so this refusal comes from the plane index alone: indices
  // 0 and 1 are all that NV12 has.
  EXPECT_EQ(decoderLog_.count("vulkan texture: cannot export memory fd plane=2 planes=2 allocation=1 memory=false"), 1)
      << decoderLog_.dump();
  VulkanTexture threePlanes(context_);
  ASSERT_TRUE(threePlanes.create(32, 16, VulkanPixelFormat::I420, TextureAllocation::ExportableOpaqueFd, 0))
      << decoderLog_.dump();
  // The same index succeeds for I420, which has three planes. The limit follows the texture's
  // plane count, not a fixed two.
  const int lastPlane = threePlanes.exportMemoryFd(2);
  EXPECT_GE(lastPlane, 0) << decoderLog_.dump();
  if (lastPlane >= 0) ::close(lastPlane);
  VulkanTexture local(context_);
  ASSERT_TRUE(local.create(32, 16, VulkanPixelFormat::NV12, TextureAllocation::DeviceLocal, 0));
  // The opposite case: the plane exists, but its memory is device-local.
  EXPECT_EQ(local.exportMemoryFd(0), -1);
  EXPECT_EQ(decoderLog_.count("vulkan texture: cannot export memory fd plane=0 planes=2 allocation=0 memory=true"), 1)
      << decoderLog_.dump();
}

// A lease whose consumer reads in GENERAL, as the decoders' output slots do.
class GeneralLease : public VulkanFrameLease {
 public:
  explicit GeneralLease(std::shared_ptr<VulkanTexture> texture) : texture_(std::move(texture)) {}
  std::shared_ptr<VulkanTexture> texture() const override { return texture_; }
  // The null semaphore leaves no producer signal to wait for, so these tests deal with layouts
  // only.
  std::pair<VkSemaphore, uint64_t> readySemaphore() const override { return {VK_NULL_HANDLE, 0}; }
  VkImageLayout consumerLayout() const override { return VK_IMAGE_LAYOUT_GENERAL; }

 private:
  std::shared_ptr<VulkanTexture> texture_;
};

// Gives each test a command buffer in the recording state, so a lease can record barriers straight
// away.
class LeaseTest : public VulkanTest {
 protected:
  void SetUp() override {
    VulkanTest::SetUp();
    // A skip in the base SetUp only returns from that function, so it has to be checked here
    // before the device is used.
    if (IsSkipped()) return;
    VkCommandPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    poolInfo.queueFamilyIndex = context_->queueFamilyIndex;
    VkCommandPool pool = VK_NULL_HANDLE;
    ASSERT_EQ(vkCreateCommandPool(context_->device, &poolInfo, nullptr, &pool), VK_SUCCESS);
    // The pool is handed to its owner before the next assertion can return early, so a later
    // failure still frees it.
    pool_.replace(context_->device, pool);
    // The level is left at zero, which is VK_COMMAND_BUFFER_LEVEL_PRIMARY, so the buffer can be
    // submitted directly.
    VkCommandBufferAllocateInfo allocateInfo{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    allocateInfo.commandPool = pool;
    allocateInfo.commandBufferCount = 1;
    ASSERT_EQ(vkAllocateCommandBuffers(context_->device, &allocateInfo, &commandBuffer_), VK_SUCCESS);
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    ASSERT_EQ(vkBeginCommandBuffer(commandBuffer_, &begin), VK_SUCCESS);
  }
  // The order matters: recording ends, the pool goes and takes its command buffer along, then the
  // textures which that buffer referred to, and the base teardown last because the others need the
  // device. The null check covers a skipped setup and a test that has ended the recording itself.
  void TearDown() override {
    if (commandBuffer_) vkEndCommandBuffer(commandBuffer_);
    pool_.reset();
    keep_.clear();
    VulkanTest::TearDown();
  }
  // A texture that claims to be external, with the given recorded layouts.
  std::shared_ptr<VulkanTexture> externalTexture(VkImageLayout plane0, VkImageLayout plane1) {
    // The memory is ordinary device-local memory and the flag is set by hand, so the external path
    // of a lease runs without the external-memory extension. The layouts are only the record; the
    // images are still undefined on the device. The tests that use these textures therefore record
    // barriers but do not submit them.
    auto texture = std::make_shared<VulkanTexture>(context_);
    EXPECT_TRUE(texture->create(16, 16, VulkanPixelFormat::NV12, TextureAllocation::DeviceLocal, 0));
    texture->external = true;
    texture->planeLayouts = {plane0, plane1, VK_IMAGE_LAYOUT_UNDEFINED};
    keep_.push_back(texture);
    return texture;
  }
  // Textures recorded into the command buffer outlive its recording.
  std::vector<std::shared_ptr<VulkanTexture>> keep_;
  OwnedCommandPool pool_;
  // Freed together with pool_, so it has no owner of its own. Null means that teardown has no
  // recording to end.
  VkCommandBuffer commandBuffer_ = VK_NULL_HANDLE;
};

// Plane 0 is acceptable and plane 1 is not, so a lease that stopped at the first plane would
// wrongly succeed.
TEST_F(LeaseTest, AcquireChecksEveryPlaneBeforeRecording) {
  auto texture = externalTexture(VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_UNDEFINED);
  VulkanTextureLease sampled(texture);
  // Vulkan may discard an image's contents in a transition from UNDEFINED, which would lose what
  // the external producer wrote.
  EXPECT_FALSE(sampled.recordAcquireBarrier(commandBuffer_));
  EXPECT_EQ(decoderLog_.count("external image plane 1 has undefined layout; cannot preserve producer contents"), 1);
  GeneralLease general(texture);
  // A consumer that reads in GENERAL expects exactly that layout on an external texture; layout=0
  // in the message is VK_IMAGE_LAYOUT_UNDEFINED.
  EXPECT_FALSE(general.recordAcquireBarrier(commandBuffer_));
  EXPECT_EQ(decoderLog_.count("external image plane 1 has unexpected layout=0, expected GENERAL"), 1);
  EXPECT_FALSE(general.recordAcquireBarrier(VK_NULL_HANDLE));
  EXPECT_EQ(decoderLog_.count("cannot record acquire barrier without command buffer"), 1);
  EXPECT_EQ(texture->planeLayouts[0], VK_IMAGE_LAYOUT_GENERAL);
}

// The external writer's layout is the images' own, not only the one
// recorded: a reader that takes every plane from GENERAL passes validation.
TEST_F(LeaseTest, EveryPlaneOfAnExportableTextureIsInTheWriterLayout) {
  if (!context_->hasExternalMemoryFd) GTEST_SKIP() << "no external-memory fd extension";
  // Both a two-plane and a three-plane format are used, so a preparation that covered only the
  // first two planes would be caught.
  for (VulkanPixelFormat format : {VulkanPixelFormat::NV12, VulkanPixelFormat::I420}) {
    auto texture = std::make_shared<VulkanTexture>(context_);
    keep_.push_back(texture);
    ASSERT_TRUE(texture->create(32, 16, format, TextureAllocation::ExportableOpaqueFd, 0)) << decoderLog_.dump();
    ASSERT_TRUE(texture->prepareExternalLayout()) << decoderLog_.dump();
    GeneralLease general(texture);
    EXPECT_TRUE(general.recordAcquireBarrier(commandBuffer_));
  }
  ASSERT_EQ(vkEndCommandBuffer(commandBuffer_), VK_SUCCESS);
  // The member is cleared so that TearDown does not end the same command buffer a second time.
  const VkCommandBuffer recorded = commandBuffer_;
  commandBuffer_ = VK_NULL_HANDLE;
  VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &recorded;
  // Recorded layouts meet the images' real ones only when the work is submitted, so recording the
  // barriers would not be enough here.
  ASSERT_EQ(context_->submit(1, &submit, VK_NULL_HANDLE), VK_SUCCESS);
  // The pool and the textures must not be destroyed while the queue is still using them.
  ASSERT_EQ(context_->waitQueueIdle(), VK_SUCCESS);
}

TEST_F(LeaseTest, CommitRecordsTheConsumerLayout) {
  auto external = externalTexture(VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_GENERAL);
  GeneralLease general(external);
  EXPECT_TRUE(general.recordAcquireBarrier(commandBuffer_));
  // The second lease starts from GENERAL and wants SHADER_READ_ONLY_OPTIMAL, so this acquire needs
  // a real transition, unlike the one before it.
  VulkanTextureLease sampled(external);
  EXPECT_TRUE(sampled.recordAcquireBarrier(commandBuffer_));
  // The commit writes the consumer's layout into the texture's record, and the next acquire starts
  // from there.
  sampled.commitConsumerLayout();
  EXPECT_EQ(external->planeLayouts[1], VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  EXPECT_TRUE(sampled.recordAcquireBarrier(commandBuffer_));  // nothing left to transition

  auto local = std::make_shared<VulkanTexture>(context_);
  keep_.push_back(local);
  ASSERT_TRUE(local->create(8, 8, VulkanPixelFormat::I420, TextureAllocation::DeviceLocal, 0));
  VulkanTextureLease localLease(local);
  // A local texture may be acquired from UNDEFINED, which is refused for an external one: there is
  // no outside producer whose contents must survive.
  EXPECT_TRUE(localLease.recordAcquireBarrier(commandBuffer_));
  localLease.commitConsumerLayout();
  for (uint32_t plane = 0; plane < 3; ++plane) {
    EXPECT_EQ(local->planeLayouts[plane], VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  }
}

// Capacity becomes exactly the size requested, without rounding: 1000 stays through requests for
// 800 and 1000, then becomes 1001 and 2000.
TEST_F(VulkanTest, StagingBufferOnlyGrows) {
  VulkanStagingBuffer staging;
  ASSERT_TRUE(VulkanStagingBuffer::ensure(*context_, staging, 1000));
  const VkBuffer first = staging.buffer.get();
  ASSERT_NE(staging.mapping.pointer(), nullptr);
  ASSERT_TRUE(VulkanStagingBuffer::ensure(*context_, staging, 800));
  EXPECT_EQ(staging.buffer.get(), first);
  EXPECT_EQ(staging.capacity, 1000u);
  ASSERT_TRUE(VulkanStagingBuffer::ensure(*context_, staging, 1000));
  EXPECT_EQ(staging.buffer.get(), first) << "a request of the whole capacity still fits";
  // One byte past the capacity is enough to grow. Buffer handles and mapped pointers taken before
  // a growth must be read again after it.
  ASSERT_TRUE(VulkanStagingBuffer::ensure(*context_, staging, 1001));
  EXPECT_EQ(staging.capacity, 1001u);
  ASSERT_TRUE(VulkanStagingBuffer::ensure(*context_, staging, 2000));
  EXPECT_EQ(staging.capacity, 2000u);
  // Index 1999 is the last byte of the 2000, so a mapping left at an earlier size would not cover
  // it.
  static_cast<uint8_t*>(staging.mapping.pointer())[1999] = 7;  // the whole range is mapped
}

}  // namespace
}  // namespace orvo::streamer

namespace orvo::streamer {
namespace {

// A memfd is a real descriptor but not a DMA-BUF, which is enough to watch whether a refused
// import closes it.
int openMemfd() { return memfd_create("dmabuf", MFD_CLOEXEC); }
// F_GETFD fails on a closed number. A number that has since been reused for another file would
// count as open, so this must be asked soon after the close.
bool isOpenFd(int fd) { return fd >= 0 && fcntl(fd, F_GETFD) != -1; }

// The call takes the descriptors over even when it refuses them: the caller's entries become -1
// and the descriptors are closed. I420 is refused with its correct count of three planes, the
// others for a wrong count.
TEST_F(VulkanTest, DmaBufImportConsumesEveryDescriptor) {
  const struct {
    const char* name;
    VulkanPixelFormat format;
    uint32_t planes;
    const char* message;
  } cases[] = {
      {"I420 never", VulkanPixelFormat::I420, 3, "format=0 expected_planes=3 layouts=3"},
      {"NV12 needs two", VulkanPixelFormat::NV12, 1, "format=1 expected_planes=2 layouts=1"},
      {"I444 needs three", VulkanPixelFormat::I444, 2, "format=2 expected_planes=3 layouts=2"},
      {"BGRA needs one", VulkanPixelFormat::BGRA, 2, "format=3 expected_planes=1 layouts=2"},
      {"NV12", VulkanPixelFormat::NV12, 2, "format=1 expected_planes=2 layouts=2"},
  };
  // The loop overwrites both flags, so the device's own answers are saved for the well-formed
  // case.
  const bool dmaBuf = context_->hasDmaBuf;
  const bool drmModifier = context_->hasDrmModifier;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A wrong format or plane count is refused even by a device that imports.
    const bool wellFormed = c.format == VulkanPixelFormat::NV12 && c.planes == 2;
    // With both flags forced on, a malformed request can fail only because of its format or plane
    // count. The well-formed NV12 request uses the device's real flags.
    context_->hasDmaBuf = wellFormed ? dmaBuf : true;
    context_->hasDrmModifier = wellFormed ? drmModifier : true;
    int first = openMemfd();
    int second = openMemfd();
    // The numbers also stay in first and second, because the import overwrites the fd fields.
    DmaBufImportObject objects[2] = {{first, 4096, 0}, {second, 4096, 0}};
    // The NV12 chroma plane starts at 2048, right after 32 luma rows of 64 bytes in the same
    // object. Only the first c.planes entries are passed on.
    const DmaBufImportPlane planes[3] = {{0, 0, 64}, {0, 2048, 64}, {1, 0, 64}};
    VulkanTexture texture(context_);
    const bool imported = texture.importDmaBuf(64, 32, c.format, objects, 2, planes, c.planes, 0);
    if (context_->hasDmaBuf && context_->hasDrmModifier && wellFormed) {
      continue;  // a device that imports: covered on real hardware only
    }
    EXPECT_FALSE(imported);
    EXPECT_EQ(decoderLog_.count(std::string("DMA-BUF import requirements failed ") + c.message), 1)
        << decoderLog_.dump();
    EXPECT_EQ(objects[0].fd, -1);
    EXPECT_EQ(objects[1].fd, -1);
    EXPECT_FALSE(isOpenFd(first));
    EXPECT_FALSE(isOpenFd(second));
    EXPECT_EQ(texture.planeCount, 0u);
  }

  VulkanTexture texture(context_);
  EXPECT_FALSE(texture.importDmaBuf(64, 32, VulkanPixelFormat::NV12, nullptr, 0, nullptr, 0, 0));
  EXPECT_EQ(decoderLog_.count("vulkan texture: DMA-BUF import has no objects"), 1);
  const int lone = openMemfd();
  DmaBufImportObject object{lone, 4096, 0};
  // The zero width refuses this request, and the one descriptor it came with must still be closed.
  EXPECT_FALSE(texture.importDmaBuf(0, 32, VulkanPixelFormat::NV12, &object, 1, nullptr, 0, 0));
  EXPECT_FALSE(isOpenFd(lone));
}

// A service started without stdin hands out descriptor 0 first: a refused
// import closes it like any other.
TEST_F(VulkanTest, ARefusedDmaBufImportClosesDescriptorZeroToo) {
  // The copy gets number 3 or above, clear of the standard streams. If descriptor 0 is not open,
  // this fails and the test stops before changing anything.
  const int savedStdin = fcntl(0, F_DUPFD_CLOEXEC, 3);
  ASSERT_GE(savedStdin, 0);
  const int memfd = openMemfd();
  // Puts the memfd on number 0 in place of stdin, as if the process had been handed 0 by an
  // ordinary open.
  ASSERT_EQ(dup3(memfd, 0, O_CLOEXEC), 0);
  ::close(memfd);
  DmaBufImportObject objects[2] = {{0, 4096, 0}, {openMemfd(), 4096, 0}};
  const int second = objects[1].fd;
  VulkanTexture texture(context_);
  // The zero height causes the refusal. Descriptor 0 is valid, so a cleanup that took only
  // positive numbers would leave it open.
  EXPECT_FALSE(texture.importDmaBuf(64, 0, VulkanPixelFormat::NV12, objects, 2, nullptr, 0, 0));
  EXPECT_EQ(objects[0].fd, -1);
  // Read before stdin is restored, since 0 is open again after that. A file opened in between
  // could also take the freed number 0.
  const bool zeroOpen = isOpenFd(0);
  EXPECT_FALSE(isOpenFd(second));
  ASSERT_EQ(dup2(savedStdin, 0), 0);
  ::close(savedStdin);
  EXPECT_FALSE(zeroOpen) << "descriptor 0 leaked";
}

// On a device that reports DMA-BUF import, a request with a closed object
// or a plane naming an object that is not there is refused before any
// Vulkan call, and the descriptors it was given are still closed.
TEST_F(VulkanTest, DmaBufObjectsAndTheirReferencesAreCheckedBeforeImport) {
  // The flags can be forced on any device because these requests are refused before the import
  // extensions are used.
  context_->hasDmaBuf = true;
  context_->hasDrmModifier = true;
  const struct {
    const char* name;
    bool secondOpen;
    uint32_t secondPlaneObject;
    const char* message;
  } cases[] = {
      {"closed object", false, 1, "vulkan texture: DMA-BUF object 1 has invalid fd -1"},
      {"object past the list", true, 2, "vulkan texture: plane 1 references DMA-BUF object 2 but only 2 objects exist"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int first = openMemfd();
    const int second = c.secondOpen ? openMemfd() : -1;
    DmaBufImportObject objects[2] = {{first, 4096, 0}, {second, 4096, 0}};
    // Two objects have the indices 0 and 1, so 2 is the first one past the list. In the other case
    // the plane names an existing object whose descriptor is -1.
    const DmaBufImportPlane planes[2] = {{0, 0, 64}, {c.secondPlaneObject, 0, 64}};
    VulkanTexture texture(context_);
    EXPECT_FALSE(texture.importDmaBuf(64, 32, VulkanPixelFormat::NV12, objects, 2, planes, 2, 0));
    EXPECT_EQ(decoderLog_.count(c.message), 1) << decoderLog_.dump();
    // The general requirements message must be absent, which shows that the format, plane count
    // and flags were accepted and the object check refused the request.
    EXPECT_EQ(decoderLog_.count("DMA-BUF import requirements failed"), 0);
    EXPECT_FALSE(isOpenFd(first));
    if (c.secondOpen) {
      EXPECT_FALSE(isOpenFd(second));
    }
    EXPECT_EQ(texture.planeCount, 0u);
  }
}

// The one plane of a BGRA import meets the device's check of its modifier
// like the planes of any other format: one the device cannot import is
// refused, and leaves no texture whose plane has no image.
TEST_F(VulkanTest, AOnePlaneDmaBufImportTheDeviceCannotTakeIsRefused) {
  // No device imports the invalid modifier, and this one may import none.
  constexpr uint64_t kInvalidModifier = 0x00ffffffffffffffull;
  context_->hasDmaBuf = true;
  context_->hasDrmModifier = true;
  const int fd = openMemfd();
  DmaBufImportObject object{fd, 4096, kInvalidModifier};
  // A row of 64 BGRA pixels takes 256 bytes, and 16 rows fill the 4096-byte object exactly, so the
  // layout gives no other reason for a refusal.
  const DmaBufImportPlane plane{0, 0, 256};
  VulkanTexture texture(context_);
  EXPECT_FALSE(texture.importDmaBuf(64, 16, VulkanPixelFormat::BGRA, &object, 1, &plane, 1, 0));
  // The modifier is printed without its leading zeros, so the text has fourteen digits and not
  // sixteen.
  EXPECT_EQ(decoderLog_.count("vulkan texture: modifier 0xffffffffffffff is unsupported for plane 0"), 1)
      << decoderLog_.dump();
  EXPECT_EQ(texture.planeCount, 0u);
  EXPECT_FALSE(isOpenFd(fd));
}

TEST_F(VulkanTest, TexturesBeyondTheDeviceMaximumAreRefused) {
  VkPhysicalDeviceProperties properties{};
  vkGetPhysicalDeviceProperties(context_->physicalDevice, &properties);
  // For NV12 only the luma plane is too large: with a maximum of 16384 the height is 16386, while
  // the chroma height of 8193 would fit.
  const uint32_t tooWide = properties.limits.maxImageDimension2D + 2;
  VulkanTexture texture(context_);
  EXPECT_FALSE(texture.create(tooWide, 16, VulkanPixelFormat::BGRA, TextureAllocation::DeviceLocal, 0));
  EXPECT_FALSE(texture.create(16, tooWide, VulkanPixelFormat::NV12, TextureAllocation::DeviceLocal, 0));
  // One message for each refused create, whatever the number of planes.
  EXPECT_EQ(decoderLog_.count("exceeds device maximum"), 2);
  EXPECT_EQ(texture.planeCount, 0u);
  if (context_->hasExternalMemoryFd) {
    EXPECT_FALSE(texture.create(tooWide, 16, VulkanPixelFormat::BGRA, TextureAllocation::ExportableOpaqueFd, 0));
    EXPECT_FALSE(texture.create(16, tooWide, VulkanPixelFormat::BGRA, TextureAllocation::ExportableOpaqueFd, 0));
    // Exportable textures meet a separate support check with its own message, so the count above
    // does not cover them.
    EXPECT_EQ(decoderLog_.count("vulkan texture: OPAQUE_FD image unsupported plane=0"), 2);
    EXPECT_EQ(texture.planeCount, 0u);
  }
  // The largest side is accepted across and down, for one plane and for two.
  const uint32_t largest = properties.limits.maxImageDimension2D;
  // The short side is 2, which keeps the memory small even at the limit: 16384x2 in BGRA is 128
  // KiB of pixels.
  const struct {
    uint32_t width, height;
    VulkanPixelFormat format;
  } edges[] = {{largest, 2, VulkanPixelFormat::NV12},
               {2, largest, VulkanPixelFormat::NV12},
               {largest, 2, VulkanPixelFormat::BGRA},
               {2, largest, VulkanPixelFormat::BGRA}};
  for (const auto& e : edges) {
    for (TextureAllocation kind : {TextureAllocation::DeviceLocal, TextureAllocation::ExportableOpaqueFd}) {
      if (kind == TextureAllocation::ExportableOpaqueFd && !context_->hasExternalMemoryFd) continue;
      // A new object each time, because create refuses a texture that already has planes.
      VulkanTexture edge(context_);
      EXPECT_TRUE(edge.create(e.width, e.height, e.format, kind, 0))
          << e.width << "x" << e.height << " format " << static_cast<int>(e.format) << " allocation "
          << static_cast<int>(kind) << "\n"
          << decoderLog_.dump();
    }
  }
}

}  // namespace
}  // namespace orvo::streamer
