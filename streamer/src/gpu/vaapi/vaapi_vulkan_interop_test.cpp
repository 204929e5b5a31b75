/*
 * Runs the interop against a fake VA library, a fake DRM tree and a real Vulkan device, then reads
 * textures back to check the pixels that arrived. Control fields on the fake select the route: by
 * default a surface is read through its derived image, and failing the derive call with no image
 * formats leaves just the linear DMA-BUF. Expected log lines, counted exactly, show which check
 * refused a request. Some tests call the upload state directly, to reach checks that importSurface
 * would cut off earlier. The plane source checks need no device at all.
 */
#include "gpu/vaapi/vaapi_vulkan_interop.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include <gtest/gtest.h>

#include "gpu/testing/fake_drm.h"
#include "fake_va/fake_va_library.h"
#include "gpu/testing/vulkan_readback.h"
#include "gpu/testing/vulkan_test.h"

namespace orvo::streamer {
namespace {

using testing::readPlane;

// Each test gets its own display and an initialized interop, while the VA fake is reached through
// a pointer to its controls.
class InteropTest : public testing::VulkanTest {
 protected:
  void SetUp() override {
    VulkanTest::SetUp();
    // A skip raised in the base SetUp only returns from that function, so it has to be tested here
    // before the context is used.
    if (IsSkipped()) return;
    va_ = testing::fakeVa();
    testing::fakeVaDrm();
    runtime_ = VaapiRuntime::load(testing::fakeVaNames());
    // The node must exist before the display is opened, since open is given the paths of this fake
    // tree.
    drm_.addNode("renderD128", "0000:03:00.0");
    ASSERT_TRUE(display_.open(runtime_, "", drm_.paths()));
    ASSERT_TRUE(interop_.initialize(context_));
  }
  // Surface id 9 is the one that shows up in the expected log lines. The export descriptor stays
  // empty unless a test fills it in.
  ScopedRef<VaapiSurfaceExport> surface(uint32_t width, uint32_t height, uint32_t fourcc = kFourccNv12) {
    return ScopedRef<VaapiSurfaceExport>(new VaapiSurfaceExport(&display_, 9, width, height, fourcc));
  }
  // A linear NV12 export in one memfd: luma rows of `luma`, chroma `chroma`.
  DmaBufDescriptor linearNv12(uint32_t /*width*/, uint32_t height, uint32_t pitch, uint8_t luma, uint8_t chroma,
                              uint64_t modifier = kDrmFormatModLinear) {
    // Luma takes pitch * height bytes and chroma half as much: pitch 96 and height 32 give 3072 +
    // 1536 = 4608.
    const uint32_t size = pitch * height * 3 / 2;
    const int fd = memfd_create("nv12", MFD_CLOEXEC);
    EXPECT_EQ(ftruncate(fd, size), 0);
    // The whole buffer starts as chroma and the luma part is then overwritten, so the boundary
    // between the two lies exactly at pitch * height.
    std::vector<uint8_t> bytes(size, chroma);
    std::memset(bytes.data(), luma, size_t{pitch} * height);
    EXPECT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    DmaBufDescriptor descriptor;
    descriptor.fourcc = kFourccNv12;
    // The descriptor carries the memfd from here on; the helper neither closes it nor keeps it.
    descriptor.objects.push_back(DmaBufObject{fd, size, modifier});
    descriptor.planes.push_back(DmaBufPlane{0, 0, pitch});
    descriptor.planes.push_back(DmaBufPlane{0, pitch * height, pitch});
    return descriptor;
  }
  FakeVaControl* va_ = nullptr;
  testing::FakeDrm drm_;
  VaapiRuntime runtime_;
  VaapiDisplay display_;
  VaapiVulkanInterop interop_;
};

TEST_F(InteropTest, UploadsDerivedImagesRowByRow) {
  // lavapipe cannot import DMA-BUFs: the interop says so and uploads.
  EXPECT_EQ(decoderLog_.count("vaapi interop: DMA-BUF direct import prerequisites available=false"), 1);
  va_->deriveWidth = 64;
  va_->deriveHeight = 34;  // a derived image may be larger than asked
  va_->imagePitch = 128;   // rows padded with 0xEE
  // Asks for 32 of the 34 rows, so the image differs from the target in both height and pitch.
  auto lease = interop_.importSurface(surface(64, 34), 64, 32);
  ASSERT_TRUE(lease) << decoderLog_.dump();
  // An imported lease would report GENERAL, so this layout also proves that the upload route was
  // taken.
  EXPECT_EQ(lease->consumerLayout(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  auto texture = lease->texture();
  ASSERT_EQ(texture->planes[0].width, 64u);
  ASSERT_EQ(texture->planes[0].height, 32u);
  EXPECT_EQ(texture->planeLayouts[1], VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  const auto luma = readPlane(*context_, *texture, 0, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  // Row r holds 0x40 + r, so row 31 reads 0x5F. Copying with a pitch of 64 instead of 128 would
  // put 0xEE padding into every second row.
  for (int row : {0, 7, 31}) {
    EXPECT_EQ(luma[static_cast<size_t>(row) * 64], 0x40 + row);
    EXPECT_EQ(luma[static_cast<size_t>(row) * 64 + 63], 0x40 + row);
  }
  const auto chroma = readPlane(*context_, *texture, 1, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  EXPECT_EQ(chroma.front(), 0x80);
  EXPECT_EQ(chroma.back(), 0x80);
  EXPECT_EQ(va_->liveImages, 0);  // the mapping was released
}

// A 4:4:4 surface comes up as three full planes, from its derived image or,
// failing that, from a linear export of three planes.
TEST_F(InteropTest, FullChromaSurfacesUploadThreeFullPlanes) {
  va_->deriveFourcc = kFourcc444P;
  auto lease = interop_.importSurface(surface(64, 32, kFourcc444P), 64, 32);
  ASSERT_TRUE(lease) << decoderLog_.dump();
  auto texture = lease->texture();
  ASSERT_EQ(texture->pixelFormat, VulkanPixelFormat::I444);
  ASSERT_EQ(texture->planeCount, 3u);
  for (uint32_t plane = 1; plane < 3; ++plane) {
    EXPECT_EQ(texture->planes[plane].width, 64u);
    EXPECT_EQ(texture->planes[plane].height, 32u);
    const auto chroma = readPlane(*context_, *texture, plane, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    EXPECT_EQ(chroma.front(), 0x80);
    EXPECT_EQ(chroma.back(), 0x80);
  }
  const auto luma = readPlane(*context_, *texture, 0, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  EXPECT_EQ(luma[31 * 64], 0x40 + 31);

  // With deriving broken and no image format to copy into, the linear export below is the one
  // source left.
  va_->deriveStatus = VA_STATUS_ERROR_OPERATION_FAILED;
  va_->imageFormatCount = 0;
  auto exported = surface(64, 32, kFourcc444P);
  const uint32_t planeBytes = 64 * 32;
  const int fd = memfd_create("yuv444", MFD_CLOEXEC);
  ASSERT_EQ(ftruncate(fd, planeBytes * 3), 0);
  std::vector<uint8_t> bytes(planeBytes * 3, 0x11);
  // Only the third plane holds 0x77, so reading it back proves that the plane offset of 2 * 2048 =
  // 4096 was honoured.
  std::memset(bytes.data() + planeBytes * 2, 0x77, planeBytes);
  ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  // The export carries the DRM code, which differs from the VA code the surface was made with.
  exported->exported.fourcc = kFourccYu24;
  exported->exported.objects.push_back(DmaBufObject{fd, planeBytes * 3, kDrmFormatModLinear});
  for (uint32_t plane = 0; plane < 3; ++plane)
    exported->exported.planes.push_back(DmaBufPlane{0, plane * planeBytes, 64});
  lease = interop_.importSurface(exported, 64, 32);
  ASSERT_TRUE(lease) << decoderLog_.dump();
  const auto last = readPlane(*context_, *lease->texture(), 2, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  EXPECT_EQ(last.front(), 0x77);
  EXPECT_EQ(last.back(), 0x77);
}

// The sizes miss by a single row or column, or are zero, to pin the limits exactly. Each refusal
// has its own message, so a count of one shows that the intended check fired.
TEST_F(InteropTest, RefusesBadRequestsBeforeAnyTransfer) {
  EXPECT_FALSE(interop_.importSurface(surface(1920, 1088), 1920, 1089));
  EXPECT_EQ(decoderLog_.count("vaapi interop: invalid visible dimensions 1920x1089 for surface 1920x1088"), 1);
  EXPECT_FALSE(interop_.importSurface(surface(1920, 1088), 1921, 1088));
  EXPECT_EQ(decoderLog_.count("vaapi interop: invalid visible dimensions 1921x1088 for surface 1920x1088"), 1);
  EXPECT_FALSE(interop_.importSurface(surface(1920, 1088), 0, 1088));
  EXPECT_EQ(decoderLog_.count("vaapi interop: invalid visible dimensions 0x1088 for surface 1920x1088"), 1);
  EXPECT_FALSE(interop_.importSurface(surface(1920, 1088), 1920, 0));
  EXPECT_EQ(decoderLog_.count("vaapi interop: invalid visible dimensions 1920x0 for surface 1920x1088"), 1);
  EXPECT_FALSE(interop_.importSurface(surface(64, 32, 0x30313050), 64, 32));
  EXPECT_EQ(decoderLog_.count("vaapi interop: unsupported VA surface fourcc 0x30313050"), 1);
  // The status stays set for the rest of the test, but the cases that follow are refused before
  // the sync and so still log their own messages.
  va_->syncStatus = VA_STATUS_ERROR_TIMEDOUT;
  EXPECT_FALSE(interop_.importSurface(surface(64, 32), 64, 32));
  EXPECT_EQ(decoderLog_.count("vaapi interop: failed to synchronize surface 9 before import or upload"), 1);
  EXPECT_FALSE(interop_.importSurface({}, 64, 32));
  EXPECT_EQ(decoderLog_.count("vaapi interop: cannot import surface transfer=true holder=false"), 1);
  // No image was derived for any of the requests above, so they were all stopped ahead of the
  // transfer.
  EXPECT_EQ(va_->deriveCalls, 0);

  // Without initialize there is no upload state, and even a good surface is turned down.
  VaapiVulkanInterop uninitialised;
  EXPECT_FALSE(uninitialised.importSurface(surface(64, 32), 64, 32));
  EXPECT_EQ(decoderLog_.count("vaapi interop: cannot import surface transfer=false holder=true"), 1);
  EXPECT_FALSE(uninitialised.initialize(nullptr));
  EXPECT_EQ(decoderLog_.count("vaapi interop: invalid initialization context=false device=false"), 1);
}

// Covers the mapped DMA-BUF with a padded pitch, then two exports it must refuse. With both VA
// image routes switched off, each refusal fails the whole import.
TEST_F(InteropTest, LinearDmaBufIsTheSecondRoute) {
  va_->deriveStatus = VA_STATUS_ERROR_OPERATION_FAILED;
  va_->imageFormatCount = 0;  // no copy either
  auto s = surface(64, 32);
  // A pitch of 96 for 64-byte rows puts chroma at 96 * 32 = 3072. An offset worked out from the
  // width, 64 * 32 = 2048, would read luma 0x33 where 0x99 is expected.
  s->exported = linearNv12(64, 32, 96, 0x33, 0x99);
  auto lease = interop_.importSurface(s, 64, 32);
  ASSERT_TRUE(lease) << decoderLog_.dump();
  EXPECT_EQ(decoderLog_.count("VA image is unusable"), 0);  // no image at all: straight to the DMA-BUF
  const auto luma = readPlane(*context_, *lease->texture(), 0, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  EXPECT_EQ(luma[5 * 64 + 10], 0x33);
  const auto chroma = readPlane(*context_, *lease->texture(), 1, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  EXPECT_EQ(chroma[100], 0x99);

  // A tiled export is never mapped.
  auto tiled = surface(64, 32);
  tiled->exported = linearNv12(64, 32, 64, 0, 0, /*modifier=*/0x0100000000000001ull);
  EXPECT_FALSE(interop_.importSurface(tiled, 64, 32));
  EXPECT_EQ(decoderLog_.count("vaapi transfer: refusing to mmap non-linear DMA-BUF surface=9 objects=1"), 1);
  EXPECT_EQ(decoderLog_.count("vaapi interop: CPU upload failed surface=9 fourcc=0x3231564e size=64x32"), 1);

  // A last row cut short by one byte.
  auto shortSource = surface(64, 32);
  shortSource->exported = linearNv12(64, 32, 64, 0, 0);
  // The buffer holds 64 * 32 * 3 / 2 = 3072 bytes, so an offset of 2049 leaves 1023, while 16
  // chroma rows of 64 need 1024.
  shortSource->exported.planes[1].offset = 64 * 32 + 1;
  EXPECT_FALSE(interop_.importSurface(shortSource, 64, 32));
  EXPECT_EQ(
      decoderLog_.count("vaapi transfer: DMA-BUF plane=1 exceeds source size=1023 pitch=64 row_bytes=64 height=16"), 1)
      << decoderLog_.dump();
}

// A mapped image that does not fit the target is given up for the DMA-BUF
// route, which takes only a linear export of the target's format.
TEST_F(InteropTest, AnImageOrExportOfAnotherLayoutIsRefused) {
  // Calling upload directly allows a target format that does not match the surface; importSurface
  // derives the format from the surface and could not produce this case.
  VaapiUploadState& state = *interop_.uploadState;
  // The surface has no export filled in, so once the two-plane image is refused for a three-plane
  // target the DMA-BUF route fails as well.
  EXPECT_EQ(state.upload(surface(64, 32), 64, 32, VulkanPixelFormat::I444), nullptr);
  EXPECT_EQ(decoderLog_.count("vaapi transfer: incompatible derived image fourcc=0x3231564e size=64x32 planes=2 "
                              "target=2 target_size=64x32 target_planes=3"),
            1)
      << decoderLog_.dump();
  EXPECT_EQ(decoderLog_.count("vaapi transfer: VA image is unusable for surface 9; trying linear DMA-BUF mmap"), 1);
  EXPECT_EQ(decoderLog_.count("vaapi transfer: CPU upload has no usable VA image or DMA-BUF export surface=9 format=2 "
                              "size=64x32"),
            1);
  // A refused image has to be released just like one that was read.
  EXPECT_EQ(va_->liveImages, 0);

  // The same picture as NV12 goes through.
  EXPECT_NE(state.upload(surface(64, 32), 64, 32, VulkanPixelFormat::NV12), nullptr) << decoderLog_.dump();

  va_->deriveStatus = VA_STATUS_ERROR_OPERATION_FAILED;
  va_->imageFormatCount = 0;
  auto otherFormat = surface(64, 32);
  otherFormat->exported = linearNv12(64, 32, 64, 0, 0);
  // Still two planes, so the fourcc alone causes the refusal; the next case keeps the fourcc and
  // drops a plane instead.
  otherFormat->exported.fourcc = kFourccYu24;
  EXPECT_FALSE(interop_.importSurface(otherFormat, 64, 32));
  EXPECT_EQ(decoderLog_.count("vaapi transfer: incompatible DMA-BUF export fourcc=0x34325559 planes=2 target=1 "
                              "target_planes=2"),
            1)
      << decoderLog_.dump();
  auto onePlane = surface(64, 32);
  onePlane->exported = linearNv12(64, 32, 64, 0, 0);
  onePlane->exported.planes.pop_back();
  EXPECT_FALSE(interop_.importSurface(onePlane, 64, 32));
  EXPECT_EQ(decoderLog_.count("vaapi transfer: incompatible DMA-BUF export fourcc=0x3231564e planes=1"), 1);
}

// A surface, and so its derived image, one row or one column short of the
// picture asked for is refused; one of the picture's size or larger is read.
TEST_F(InteropTest, ADerivedImageSmallerThanThePictureIsRefused) {
  // importSurface would already refuse a 64x32 picture from a 64x31 surface, so the image check is
  // reached by calling upload directly.
  VaapiUploadState& state = *interop_.uploadState;
  const struct {
    uint32_t width, height;
    bool uploaded;
  } cases[] = {{64, 31, false}, {63, 32, false}, {64, 32, true}, {65, 33, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    // The log is emptied for each case because the count expected below is per case, not a running
    // total.
    decoderLog_.clear();
    va_->deriveWidth = uint16_t(c.width);
    va_->deriveHeight = uint16_t(c.height);
    auto picture = state.upload(surface(c.width, c.height), 64, 32, VulkanPixelFormat::NV12);
    EXPECT_EQ(picture != nullptr, c.uploaded) << decoderLog_.dump();
    EXPECT_EQ(decoderLog_.count("vaapi transfer: incompatible derived image fourcc=0x3231564e size=" +
                                std::to_string(c.width) + "x" + std::to_string(c.height) +
                                " planes=2 target=1 target_size=64x32 target_planes=2"),
              c.uploaded ? 0 : 1)
        << decoderLog_.dump();
  }
  EXPECT_EQ(va_->liveImages, 0);
}

// Holding all five leases keeps every texture busy, which forces a fifth one beyond the pool's
// limit. That one must belong to its lease alone and not come back later.
TEST_F(InteropTest, TargetPoolHoldsFourIdleTextures) {
  std::vector<std::shared_ptr<VulkanFrameLease>> held;
  for (int i = 0; i < 5; ++i) {
    held.push_back(interop_.importSurface(surface(64, 32), 64, 32));
    ASSERT_TRUE(held.back());
  }
  EXPECT_EQ(interop_.uploadState->targetPool.size(), 4u);
  EXPECT_EQ(held[4]->texture().use_count(), 2);  // the lease and this call: not pooled
  // Kept as a bare address for comparison, because a shared pointer would keep the texture alive
  // past the clear below.
  auto fifth = held[4]->texture().get();
  held.clear();
  auto again = interop_.importSurface(surface(64, 32), 64, 32);
  EXPECT_NE(again->texture().get(), fifth);  // an idle pooled texture is reused
  EXPECT_EQ(interop_.uploadState->targetPool.size(), 4u);
}

// Checks where the chroma plane lands in the staging buffer, then that smaller or equal pictures
// do not replace the buffer.
TEST_F(InteropTest, StagingLayoutAndGrowth) {
  VaapiUploadState& state = *interop_.uploadState;
  const struct {
    uint32_t width, height;
    uint64_t chromaOffset;
  } cases[] = {{1920, 1080, 1920u * 1080u}, {1919, 1079, (1919u * 1079u + 3) & ~3u}};
  for (const auto& c : cases) {
    VulkanTexture target(context_);
    ASSERT_TRUE(target.create(c.width, c.height, VulkanPixelFormat::NV12, TextureAllocation::DeviceLocal, 0));
    std::vector<uint8_t> pixels(size_t{c.width} * c.height * 2, 1);
    std::array<CpuPlaneSource, 3> sources{};
    sources[0] = {pixels.data(), pixels.size(), c.width};
    // NV12 chroma interleaves two bytes per pixel, so a row takes twice the plane's width.
    sources[1] = {pixels.data(), pixels.size(), size_t{target.planes[1].width} * 2};
    const StagingLayout layout = state.fillStaging(target, sources);
    ASSERT_TRUE(layout.ok);
    EXPECT_EQ(layout.offsets[1], c.chromaOffset);
  }
  // The 1920x1080 case ran first and sized the buffer, so this handle is the one that both later
  // fills must still find.
  const VkBuffer large = state.stagingBuffer.buffer.get();
  VulkanTexture small(context_);
  ASSERT_TRUE(small.create(64, 32, VulkanPixelFormat::NV12, TextureAllocation::DeviceLocal, 0));
  std::vector<uint8_t> pixels(64 * 32, 1);
  std::array<CpuPlaneSource, 3> sources{};
  // Both planes may read the same bytes, since only the layout and the buffer matter here. Luma
  // uses all 2048 of them and chroma the first 1024.
  sources[0] = sources[1] = {pixels.data(), pixels.size(), 64};
  ASSERT_TRUE(state.fillStaging(small, sources).ok);
  EXPECT_EQ(state.stagingBuffer.buffer.get(), large);

  // The picture that sized the buffer fits it exactly, and keeps it too.
  VulkanTexture same(context_);
  ASSERT_TRUE(same.create(1920, 1080, VulkanPixelFormat::NV12, TextureAllocation::DeviceLocal, 0));
  std::vector<uint8_t> full(size_t{1920} * 1080 * 2, 1);
  sources[0] = {full.data(), full.size(), 1920};
  sources[1] = {full.data(), full.size(), size_t{same.planes[1].width} * 2};
  // This needs 1920 * 1080 * 3 / 2 = 3110400 bytes, the same total as the first case, so growing
  // on an equal size would show up as a new handle.
  ASSERT_TRUE(state.fillStaging(same, sources).ok);
  EXPECT_EQ(state.stagingBuffer.buffer.get(), large);
}

// A source must hold pitch * (height - 1) plus one row of pixel bytes, and its pitch must cover
// that row. For this plane at pitch 2048 that is 6144 + 1920 = 8064 bytes.
TEST(CheckPlaneSourceTest, RowsMustFitTheSource) {
  VulkanTexturePlane plane;
  plane.width = 1920;
  plane.height = 4;
  plane.bytesPerPixel = 1;
  std::vector<uint8_t> bytes(2048 * 4);
  const struct {
    uint64_t size, pitch;
    bool ok;
  } cases[] = {
      {2048 * 3 + 1920, 2048, true},   // last row needs only its row bytes
      {2048 * 3 + 1919, 2048, false},  // one byte short
      {8192, 1900, false},             // pitch below the row
      {8192, 0, false},
      {1920 * 4, 1920, true},   // rows packed at exactly their bytes
      {1920 * 4, 1919, false},  // a pitch one byte short of the row
      {2048 * 2, 2048, false},  // fewer rows than the plane: nothing wraps below zero
  };
  for (const auto& c : cases) {
    EXPECT_EQ(checkPlaneSource(plane, CpuPlaneSource{bytes.data(), c.size, c.pitch}, 0, "test"), c.ok)
        << c.size << "/" << c.pitch;
  }
  // A plane of no columns, rows or pixel size has nothing to read.
  VulkanTexturePlane noColumns = plane;
  noColumns.width = 0;
  VulkanTexturePlane noRows = plane;
  noRows.height = 0;
  VulkanTexturePlane noPixelSize = plane;
  noPixelSize.bytesPerPixel = 0;
  // The source is valid for the full plane, so each refusal can come only from the zeroed field.
  for (const VulkanTexturePlane& empty : {noColumns, noRows, noPixelSize}) {
    EXPECT_FALSE(checkPlaneSource(empty, CpuPlaneSource{bytes.data(), bytes.size(), 2048}, 0, "test"));
  }
  EXPECT_FALSE(checkPlaneSource(plane, CpuPlaneSource{nullptr, bytes.size(), 2048}, 0, "test"));
}

// A texture created on the device takes the place of an import, so the barrier logic runs even
// where DMA-BUFs cannot be imported. The commands are recorded but not submitted; what counts is
// the return value and the tracked layouts.
TEST_F(InteropTest, ImportedLeasesAcquireFromTheExternalFamilyOnce) {
  auto texture = std::make_shared<VulkanTexture>(context_);
  ASSERT_TRUE(texture->create(16, 16, VulkanPixelFormat::NV12, TextureAllocation::DeviceLocal, 0));
  texture->external = true;
  VaapiDmaBufLease lease(surface(16, 16), texture);
  auto commands = createCommandContext(context_);
  VkCommandBuffer cb = commands.commandBuffer.get();
  VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  ASSERT_EQ(vkBeginCommandBuffer(cb, &begin), VK_SUCCESS);
  EXPECT_TRUE(lease.recordAcquireBarrier(cb));
  // Recording leaves the tracked layouts alone. This commit moves them to GENERAL, which is why
  // the next call finds no plane to acquire.
  lease.commitConsumerLayout();
  EXPECT_EQ(texture->planeLayouts[0], VK_IMAGE_LAYOUT_GENERAL);
  EXPECT_TRUE(lease.recordAcquireBarrier(cb));  // nothing left to acquire
  // Plane 0 is still in GENERAL and gets skipped, so the error must name plane 1.
  texture->planeLayouts[1] = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
  EXPECT_FALSE(lease.recordAcquireBarrier(cb));
  EXPECT_EQ(decoderLog_.count("vaapi interop: imported plane 1 has unexpected layout=5"), 1);
  // A null command buffer is refused before any plane is looked at.
  EXPECT_FALSE(lease.recordAcquireBarrier(VK_NULL_HANDLE));
  vkEndCommandBuffer(cb);
}

}  // namespace
}  // namespace orvo::streamer
