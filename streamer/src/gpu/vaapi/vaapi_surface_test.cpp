/*
 * Checks how a VA surface is exported, synchronized, duplicated and mapped, with a fake VA library
 * and fake DRM nodes in place of a driver. The fixture opens a display over them. A test then sets
 * knobs in the fake's control block (status codes, object sizes, layouts), runs a surface
 * operation and compares its result, the captured log and the fake's own counters. Knobs and log
 * lines persist between calls, so the looping tests set them up anew or clear them before they
 * count.
 */
#include "gpu/vaapi/vaapi_surface_export.h"

#include <fcntl.h>
#include <functional>
#include <unistd.h>

#include <gtest/gtest.h>

#include "gpu/testing/fake_drm.h"
#include "fake_va/fake_va_library.h"
#include "gpu/testing/log_capture.h"
#include "gpu/vaapi/vaapi_mapped_image.h"

namespace orvo::streamer {
namespace {

using testing::LogCapture;

// Asks the kernel about the number alone, so a descriptor number reused by a later open would
// count as open. Callers therefore check right after the step that should have closed it.
bool isOpen(int fd) { return fd >= 0 && fcntl(fd, F_GETFD) != -1; }

// Surfaces made here keep a plain pointer to display_, so they have to be dropped before the
// fixture goes. As locals of a test body they are.
class VaapiSurfaceTest : public ::testing::Test {
 protected:
  void SetUp() override { open("full"); }
  // ASSERT returns only from this helper. Called from SetUp, a fatal failure still keeps the test
  // body from running, because GoogleTest checks for one after SetUp.
  void open(const std::string& variant) {
    va_ = testing::fakeVa(variant);
    testing::fakeVaDrm(variant);
    ASSERT_NE(va_, nullptr);
    runtime_ = VaapiRuntime::load(testing::fakeVaNames(variant));
    drm_.addNode("renderD128", "0000:03:00.0");
    ASSERT_TRUE(display_.open(runtime_, "", drm_.paths()));
  }
  // The surface id is 5 throughout, which is why the expected messages say "surface=5". The object
  // must live on the heap, as its destructor is protected and it goes with its last reference.
  ScopedRef<VaapiSurfaceExport> surface(uint32_t fourcc = kFourccNv12, uint32_t width = 64, uint32_t height = 32) {
    return ScopedRef<VaapiSurfaceExport>(new VaapiSurfaceExport(&display_, 5, width, height, fourcc));
  }
  // The fake exports `layers` layers of one plane each over objects of
  // `size` bytes.
  void exportLayout(uint32_t fourcc, int objects, int layers, int32_t size, uint32_t reported = 0) {
    va_->exportFourcc = fourcc;
    va_->exportObjectCount = objects;
    // The reported size defaults to zero, so a right size in the result can't have come from the
    // driver's answer.
    for (int i = 0; i < objects; ++i) va_->exportObjects[i] = FakeVaObject{size, reported, 0};
    va_->exportLayerCount = layers;
    for (int l = 0; l < layers; ++l) {
      va_->exportLayerPlanes[l] = 1;
      // Spreads the planes over the objects in turn. With 4 objects and 2 layers, plane 0 names
      // object 0 and plane 1 names object 1; with one object both name object 0.
      va_->exportPlaneObject[l][0] = static_cast<uint32_t>(l % objects);
      // Planes sharing one object are stacked 2048 bytes apart, the room of one 64-byte pitch
      // times 32 rows. With several objects each plane starts at 0 of the object it names.
      va_->exportPlaneOffset[l][0] = objects == 1 ? static_cast<uint32_t>(l * 2048) : 0;
      va_->exportPlanePitch[l][0] = 64;
    }
  }
  FakeVaControl* va_ = nullptr;
  testing::FakeDrm drm_;
  VaapiRuntime runtime_;
  VaapiDisplay display_;
  LogCapture log_;
};

// A descriptor is valid when each object is open, sized and of a known
// layout, and each plane lies, with a pitch, within an object it names.
TEST(DmaBufDescriptorTest, ValidOnlyWithOpenSizedObjectsAndPlanesInsideThem) {
  // Each case starts from the same valid descriptor and changes one thing. Offsets 4095 and 4096
  // mark the border in a 4096-byte object: the rule looks at where a plane starts, not at whether
  // its rows fit. The upload code checks the rows separately.
  const struct {
    const char* name;
    std::function<void(DmaBufDescriptor&)> change;
    bool valid;
  } cases[] = {
      {"one plane in one object", [](DmaBufDescriptor&) {}, true},
      {"a plane at the last byte", [](DmaBufDescriptor& d) { d.planes[0].offset = 4095; }, true},
      {"a plane past the last byte", [](DmaBufDescriptor& d) { d.planes[0].offset = 4096; }, false},
      {"a plane of no pitch", [](DmaBufDescriptor& d) { d.planes[0].pitch = 0; }, false},
      {"a plane of a second object", [](DmaBufDescriptor& d) { d.planes[0].objectIndex = 1; }, false},
      {"an object of no bytes", [](DmaBufDescriptor& d) { d.objects[0].size = 0; }, false},
      {"an object of an invalid modifier", [](DmaBufDescriptor& d) { d.objects[0].modifier = kDrmFormatModInvalid; },
       false},
      {"a closed object",
       [](DmaBufDescriptor& d) {
         ::close(d.objects[0].fd);
         // Forgets the number once closed. Otherwise the descriptor's destructor would close the
         // same number again, which might by then belong to something else.
         d.objects[0].fd = -1;
       },
       false},
      {"no planes", [](DmaBufDescriptor& d) { d.planes.clear(); }, false},
      {"no objects",
       [](DmaBufDescriptor& d) {
         // The objects hold bare numbers, so clearing the vector first would lose the descriptor
         // while it is still open.
         d.closeAll();
         d.objects.clear();
       },
       false},
  };
  for (const auto& c : cases) {
    DmaBufDescriptor descriptor;
    descriptor.fourcc = kFourccNv12;
    // Any open descriptor will do, since isValid() takes the stated 4096 bytes as given and
    // doesn't measure the file.
    descriptor.objects.push_back(DmaBufObject{::open("/dev/null", O_RDONLY | O_CLOEXEC), 4096, kDrmFormatModLinear});
    descriptor.planes.push_back(DmaBufPlane{0, 0, 64});
    ASSERT_GE(descriptor.objects[0].fd, 0);
    c.change(descriptor);
    EXPECT_EQ(descriptor.isValid(), c.valid) << c.name;
  }
}

// One surface serves all the layouts below, because exportSurface() asks the driver anew on each
// call and stores nothing in the surface.
TEST_F(VaapiSurfaceTest, ExportsSeparateLayersAndSizesObjectsBySeeking) {
  exportLayout(kFourccNv12, 1, 2, 4096);
  auto s = surface();
  DmaBufDescriptor exported = s->exportSurface(VA_EXPORT_SURFACE_READ_ONLY);
  ASSERT_TRUE(exported.isValid()) << log_.dump();
  // The export adds VA_EXPORT_SURFACE_SEPARATE_LAYERS (4) to the caller's access flags: read-only
  // gives 1 | 4 = 5, and read-write below gives 3 | 4 = 7.
  EXPECT_EQ(va_->lastExportFlags, 5u);
  EXPECT_EQ(exported.fourcc, kFourccNv12);
  ASSERT_EQ(exported.objects.size(), 1u);
  EXPECT_EQ(exported.objects[0].size, 4096u);
  ASSERT_EQ(exported.planes.size(), 2u);
  EXPECT_EQ(exported.planes[1].offset, 2048u);

  exportLayout(kFourcc444P, 3, 3, 2048);
  DmaBufDescriptor yuv444 = s->exportSurface(VA_EXPORT_SURFACE_READ_WRITE);
  EXPECT_EQ(va_->lastExportFlags, 7u);
  // The VA name for planar 4:4:4 is turned into the DRM one. The upload code relies on this: it
  // expects kFourccYu24 from an export but kFourcc444P from a mapped image.
  EXPECT_EQ(yuv444.fourcc, kFourccYu24);
  EXPECT_EQ(yuv444.planes.size(), 3u);

  // Another fourcc is taken as the driver says, without a layer count.
  exportLayout(0x30313050, 1, 2, 4096);
  // The surface was built as NV12, so this fourcc can only come from the driver's answer.
  EXPECT_EQ(s->exportSurface(1).fourcc, 0x30313050u);
  // Its one layer gives all four planes it may describe, and never more
  // than four, whatever count it states.
  exportLayout(0x30313050, 1, 1, 4096);
  // Offsets 0, 1024, 2048 and 3072 all start inside the 4096-byte object, so no plane is refused
  // for its place.
  for (uint32_t p = 0; p < 4; ++p) {
    va_->exportPlaneOffset[0][p] = p * 1024;
    va_->exportPlanePitch[0][p] = 64;
  }
  for (int stated : {4, 5}) {
    // VA-API's layer record has room for four offsets and pitches, so a stated count of 5 must be
    // cut to 4 before the planes are read.
    va_->exportLayerPlanes[0] = stated;
    DmaBufDescriptor fourPlanes = s->exportSurface(1);
    ASSERT_EQ(fourPlanes.planes.size(), 4u) << stated << " planes stated\n" << log_.dump();
    EXPECT_EQ(fourPlanes.planes[3].offset, 3072u);
  }

  // Seeking sizes objects up to the largest 32-bit size; a larger one is
  // left unsized, and so refused, as is an empty one, which has no size to
  // find either.
  exportLayout(kFourccNv12, 1, 2, 4096);
  // The size field has 32 bits. 0xFFFFFFFF is the last value it holds; 0x100000000 cut to 32 bits
  // would become 0.
  va_->exportObjects[0].size = 0xFFFFFFFFll;
  DmaBufDescriptor largest = s->exportSurface(1);
  ASSERT_TRUE(largest.isValid()) << log_.dump();
  EXPECT_EQ(largest.objects[0].size, 0xFFFFFFFFu);
  for (long long size : {0x100000000ll, 0ll}) {
    va_->exportObjects[0].size = size;
    log_.clear();
    EXPECT_TRUE(s->exportSurface(1).empty()) << "object of " << size << " bytes";
    EXPECT_EQ(log_.count("vaapi: cannot determine DMA-BUF object size surface=5 object=0"), 1)
        << "object of " << size << " bytes\n"
        << log_.dump();
  }

  // Four objects, the most VA-API describes, are all taken.
  exportLayout(kFourccNv12, 4, 2, 4096);
  DmaBufDescriptor fourObjects = s->exportSurface(1);
  ASSERT_TRUE(fourObjects.isValid()) << log_.dump();
  EXPECT_EQ(fourObjects.objects.size(), 4u);
  // Planes 0 and 1 use objects 0 and 1 only. Objects 2 and 3 carry no plane, yet they stay in the
  // descriptor, which has to close them.
  EXPECT_EQ(fourObjects.planes[1].objectIndex, 1u);
}

// Once the driver has answered, its descriptors belong to the exporter, so each refusal has to
// close them. The closedObjects value says how many leading descriptors of the fake must then be
// closed.
TEST_F(VaapiSurfaceTest, RejectedExportsCloseEveryDescriptor) {
  auto s = surface();
  const struct {
    const char* name;
    std::function<void()> setup;
    const char* message;
    int closedObjects;
  } cases[] = {
      {"empty object", [&] { exportLayout(kFourccNv12, 1, 2, 0); }, "invalid exported surface descriptor", 1},
      {"composed layer",
       [&] {
         // Two planes in one layer carry as many planes as NV12 needs, but not as one plane per
         // layer, so the layer count is what fails.
         exportLayout(kFourccNv12, 1, 1, 4096);
         va_->exportLayerPlanes[0] = 2;
       },
       "has 1 layers, expected 2", 1},
      {"two planes in a layer",
       [&] {
         exportLayout(kFourccNv12, 1, 2, 4096);
         va_->exportLayerPlanes[1] = 2;
       },
       "vaapi: exported surface 5 fourcc=0x3231564e layer 1 has 2 planes, expected 1", 1},
      {"invalid modifier",
       [&] {
         exportLayout(kFourccNv12, 1, 2, 4096);
         va_->exportObjects[0].modifier = kDrmFormatModInvalid;
       },
       "invalid exported surface descriptor", 1},
      {"offset at the end",
       [&] {
         exportLayout(kFourccNv12, 1, 2, 4096);
         va_->exportPlaneOffset[1][0] = 4096;
       },
       "invalid exported surface descriptor", 1},
      {"five objects", [&] { exportLayout(kFourccNv12, 5, 2, 4096); }, "exceeds VA limits objects=5 layers=2", 4},
      {"five layers", [&] { exportLayout(kFourccNv12, 1, 5, 4096); }, "exceeds VA limits objects=1 layers=5", 1},
      // Four layers are within the limits and fail only as the wrong layout.
      {"four layers", [&] { exportLayout(kFourccNv12, 1, 4, 4096); }, "has 4 layers, expected 2", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.setup();
    log_.clear();
    // The result is empty, so the descriptors checked below were closed by exportSurface() itself
    // and not by the destructor of the returned value.
    EXPECT_TRUE(s->exportSurface(1).empty());
    EXPECT_EQ(log_.count(c.message), 1) << log_.dump();
    for (int i = 0; i < c.closedObjects; ++i) EXPECT_FALSE(isOpen(va_->exportedFds[i])) << i;
    // Only the case of five objects expects 4. The driver's record has four object slots, so the
    // fifth descriptor is known to the fake alone and the test has to close it.
    if (c.closedObjects == 4) {
      EXPECT_TRUE(isOpen(va_->exportedFds[4]));  // never handed over by the driver's descriptor
      ::close(va_->exportedFds[4]);
    }
  }
  // Here the driver call itself fails. It comes after the table because the status would make the
  // cases there fail too early.
  va_->exportStatus = VA_STATUS_ERROR_OPERATION_FAILED;
  EXPECT_TRUE(s->exportSurface(1).empty());
  EXPECT_EQ(log_.count("vaapi: vaExportSurfaceHandle failed surface=5: fake failure (1)"), 1);
}

TEST_F(VaapiSurfaceTest, SyncAndDuplicates) {
  exportLayout(kFourccNv12, 2, 2, 4096);
  auto s = surface();
  // Stores the export as the pool builder does; exportSurface() alone leaves the surface without
  // one, and duplicateFd() would have nothing to copy.
  s->exported = s->exportSurface(1);
  ASSERT_TRUE(s->exported.isValid());
  EXPECT_TRUE(s->sync());
  // The earlier, successful sync must log nothing, so the count of one below covers both calls.
  va_->syncStatus = VA_STATUS_ERROR_TIMEDOUT;
  EXPECT_FALSE(s->sync());
  EXPECT_EQ(log_.count("vaapi: vaSyncSurface failed surface=5"), 1);

  DmaBufDescriptor copy = s->duplicateFd();
  ASSERT_TRUE(copy.isValid());
  EXPECT_NE(copy.objects[0].fd, s->exported.objects[0].fd);
  // Both numbers are noted before the reset, since the surface can't be asked for its own
  // afterwards.
  const int duplicate = copy.objects[1].fd;
  const int own = s->exported.objects[1].fd;
  s.reset();  // the surface closes its own descriptors, not the caller's
  EXPECT_FALSE(isOpen(own));
  EXPECT_TRUE(isOpen(duplicate));

  // Without a display there is no sync entry to call either, so both flags in the message are
  // false. A surface that can't be synchronized counts as a failure, not as ready.
  ScopedRef<VaapiSurfaceExport> orphan(new VaapiSurfaceExport(nullptr, 5, 64, 32, kFourccNv12));
  EXPECT_FALSE(orphan->sync());
  EXPECT_EQ(log_.count("vaapi: cannot synchronize surface display=false surface=5 sync_api=false"), 1);
  EXPECT_TRUE(orphan->duplicateFd().empty());
}

TEST_F(VaapiSurfaceTest, ReadWaitPassesMissingDescriptorsAndFailsClosedOnes) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[1]);  // a hung-up pipe polls readable at once
  const int readable = fds[0];
  // Closing both ends leaves a number that names nothing, which poll reports as an invalid
  // descriptor. It stays that way only while nothing else is opened before the checks.
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  ::close(fds[1]);
  const int closed = fds[0];
  const struct {
    const char* name;
    int fd;
    bool ready;
  } cases[] = {{"no descriptor", -1, true}, {"readable", readable, true}, {"closed", closed, false}};
  // A negative descriptor means there is nothing to wait for, so it passes without a message. Only
  // the closed one fails and logs.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log_.clear();
    EXPECT_EQ(waitDmaBufReadable(DmaBufObject{c.fd, 4096, kDrmFormatModLinear}), c.ready);
    EXPECT_EQ(log_.count("vaapi: DMA-BUF read sync timed out or failed"), c.ready ? 0 : 1) << log_.dump();
  }

  // A surface is in sync only once every one of its objects is readable.
  auto s = surface();
  // Objects are put in directly, without planes or fourcc: sync() looks at the objects and doesn't
  // require a valid export.
  s->exported.objects = {DmaBufObject{readable, 4096, kDrmFormatModLinear},
                         DmaBufObject{closed, 4096, kDrmFormatModLinear}};
  EXPECT_FALSE(s->sync());
  s->exported.objects.pop_back();
  EXPECT_TRUE(s->sync()) << log_.dump();
  // The test closes the pipe itself. Left in the list, the same number would be closed a second
  // time when the surface goes.
  s->exported.objects.clear();
  ::close(readable);
}

TEST_F(VaapiSurfaceTest, MapsDerivedImagesAndFallsBackToCopies) {
  auto s = surface(kFourccNv12, 64, 32);
  {
    // The inner block ends the mapping, so the two counters after it show what the destructor has
    // given back.
    auto mapped = s->map();
    ASSERT_TRUE(mapped) << log_.dump();
    EXPECT_EQ(mapped->image.format.fourcc, kFourccNv12);
    EXPECT_EQ(va_->createImageCalls, 0);
    EXPECT_EQ(mapped->data[0], 0x40);
  }
  EXPECT_EQ(va_->liveImages, 0);
  EXPECT_EQ(va_->mappedBuffers, 0);
  // A derived image larger than the surface is read as it is.
  va_->deriveWidth = 65;
  va_->deriveHeight = 33;
  {
    auto mapped = s->map();
    ASSERT_TRUE(mapped) << log_.dump();
    EXPECT_EQ(mapped->image.width, 65);
    EXPECT_EQ(va_->createImageCalls, 0);
  }

  // Each case spoils the derived image in one way and must end in a copy. The limits are exact: 63
  // columns or 31 rows are too few for a 64x32 surface.
  const struct {
    const char* name;
    std::function<void()> setup;
  } unusable[] = {
      {"derive fails", [&] { va_->deriveStatus = VA_STATUS_ERROR_OPERATION_FAILED; }},
      {"other fourcc", [&] { va_->deriveFourcc = kFourcc444P; }},
      {"too small", [&] { va_->deriveWidth = 32; }},
      {"one column short", [&] { va_->deriveWidth = 63; }},
      {"one row short", [&] { va_->deriveHeight = 31; }},
      // Copies work at both ends of the format list's capacity.
      {"capacity 256",
       [&] {
         va_->deriveStatus = VA_STATUS_ERROR_OPERATION_FAILED;
         va_->maxImageFormats = 256;
       }},
      {"capacity 1",
       [&] {
         va_->deriveStatus = VA_STATUS_ERROR_OPERATION_FAILED;
         va_->maxImageFormats = 1;
         va_->imageFormatCount = 1;
       }},
  };
  for (const auto& c : unusable) {
    SCOPED_TRACE(c.name);
    // Puts the fake back to its defaults, call counters included, so the single vaCreateImage call
    // expected below belongs to this case alone.
    testing::fakeVa();
    c.setup();
    auto mapped = s->map();
    ASSERT_TRUE(mapped) << log_.dump();
    EXPECT_EQ(va_->createImageCalls, 1);
    EXPECT_EQ(mapped->image.format.fourcc, kFourccNv12);
    EXPECT_EQ(mapped->image.width, 64);
    EXPECT_EQ(mapped->image.height, 32);
    EXPECT_EQ(va_->liveImages, 1);  // only the copy remains
  }
}

// Mapping asks for its four entries before it uses any of them. The message names the state of
// each, which shows which one was missing.
TEST_F(VaapiSurfaceTest, MappingNeedsEveryImageEntry) {
  const struct {
    const char* flags;
    void (*drop)(VaapiApi&);
  } cases[] = {
      {"derive=false map=true unmap=true destroy=true", [](VaapiApi& api) { api.vaDeriveImage = nullptr; }},
      {"derive=true map=false unmap=true destroy=true", [](VaapiApi& api) { api.vaMapBuffer = nullptr; }},
      {"derive=true map=true unmap=false destroy=true", [](VaapiApi& api) { api.vaUnmapBuffer = nullptr; }},
      {"derive=true map=true unmap=true destroy=false", [](VaapiApi& api) { api.vaDestroyImage = nullptr; }},
  };
  // Taken whole and put back after each case, so that a case lacks exactly one entry.
  const VaapiApi full = display_.api;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    c.drop(display_.api);
    log_.clear();
    EXPECT_FALSE(surface()->map());
    EXPECT_EQ(log_.count(std::string("vaapi: cannot map surface display=true surface=5 ") + c.flags), 1)
        << log_.dump();
    // No image may be derived when an entry is missing, as it might then be impossible to unmap or
    // destroy it.
    EXPECT_EQ(va_->deriveCalls, 0);
    display_.api = full;
  }
}

// The image gets three chances to be given back: two calls of release() and the destructor behind
// reset(). Clearing the fields at the first one keeps the others from reaching the driver.
TEST_F(VaapiSurfaceTest, ReleaseUnmapsAndDestroysOnceAndLeavesAnEmptyImage) {
  auto s = surface();
  auto mapped = s->map();
  ASSERT_TRUE(mapped) << log_.dump();
  ASSERT_TRUE(mapped->mapped);
  mapped->release();
  EXPECT_FALSE(mapped->mapped);
  EXPECT_EQ(mapped->data, nullptr);
  EXPECT_EQ(mapped->display, nullptr);
  EXPECT_EQ(mapped->image.image_id, VA_INVALID_ID);
  EXPECT_EQ(va_->mappedBuffers, 0);
  EXPECT_EQ(va_->liveImages, 0);
  mapped->release();
  mapped.reset();
  EXPECT_EQ(va_->count("vaUnmapBuffer"), 1);
  EXPECT_EQ(va_->count("vaDestroyImage"), 1);
}

// The format capacity is accepted from 1 to 256, so 0 and 257 are the nearest refused values; the
// test above covers both accepted ends.
TEST_F(VaapiSurfaceTest, CopyFallbackFailuresLeaveNoImages) {
  auto s = surface();
  const struct {
    const char* name;
    std::function<void()> setup;
    const char* message;
  } cases[] = {
      {"capacity 0", [&] { va_->maxImageFormats = 0; }, "invalid image format capacity=0"},
      {"capacity 257", [&] { va_->maxImageFormats = 257; }, "invalid image format capacity=257"},
      {"no formats", [&] { va_->imageFormatCount = 0; }, "no VA image format for surface 5 fourcc=0x3231564e"},
      {"a full list without it",
       [&] {
         va_->maxImageFormats = 2;
         va_->imageFormatCount = 2;
         // Fills both entries of a list of two with another format, so the search has to stop at
         // the end of the list without a match.
         va_->imageFormats[0] = va_->imageFormats[1] = kFourcc444P;
       },
       "no VA image format for surface 5 fourcc=0x3231564e"},
      {"get image fails", [&] { va_->getImageStatus = VA_STATUS_ERROR_OPERATION_FAILED; },
       "vaGetImage failed for surface 5"},
      {"create fails", [&] { va_->createImageStatus = VA_STATUS_ERROR_OPERATION_FAILED; }, "vaCreateImage failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::fakeVa();
    va_->deriveStatus = VA_STATUS_ERROR_OPERATION_FAILED;
    c.setup();
    log_.clear();
    EXPECT_FALSE(s->map());
    EXPECT_EQ(log_.count(c.message), 1) << log_.dump();
    EXPECT_EQ(va_->liveImages, 0);
  }

  // Sizes past int32 never reach the driver; up to it, and down to zero,
  // the driver is asked (and here refuses).
  const struct {
    // VA-API takes image sizes as int. 2147483647 is the largest that fits; 2147483648 would turn
    // negative and 4294967295 would become -1.
    uint32_t width, height;
    bool asked;
  } sizes[] = {
      {2147483648u, 32, false}, {32, 2147483648u, false}, {2147483647u, 32, true},
      {32, 2147483647u, true},  {0, 32, true},           {32, 0, true},
      {4294967295u, 32, false}, {32, 4294967295u, false},
  };
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    testing::fakeVa();
    va_->deriveStatus = VA_STATUS_ERROR_OPERATION_FAILED;
    // Keeps the fake from trying to make a huge image. The sizes let through are then told apart
    // by the call count alone.
    va_->createImageStatus = VA_STATUS_ERROR_OPERATION_FAILED;
    auto sized = surface(kFourccNv12, size.width, size.height);
    log_.clear();
    EXPECT_FALSE(sized->map());
    EXPECT_EQ(log_.count("vaapi: copied image dimensions exceed VA API limits " + std::to_string(size.width) + "x" +
                         std::to_string(size.height)),
              size.asked ? 0 : 1)
        << log_.dump();
    EXPECT_EQ(va_->createImageCalls, size.asked ? 1 : 0);
  }

  VaapiMappedImage empty;
  empty.release();  // nothing to unmap or destroy
}

// Opens the display again over a fake with fewer entries. Both runtime_ and va_ have to change
// with it, or the knobs would act on the wrong library.
TEST_F(VaapiSurfaceTest, WithoutCopyEntriesOnlyDerivedImagesWork) {
  va_ = testing::fakeVa("minimal");
  runtime_ = VaapiRuntime::load(testing::fakeVaNames("minimal"));
  ASSERT_TRUE(display_.open(runtime_, "", drm_.paths()));
  // With derivation failing, mapping depends on the copy path, whose vaGetImage entry is absent
  // here.
  va_->deriveStatus = VA_STATUS_ERROR_OPERATION_FAILED;
  auto s = surface();
  EXPECT_FALSE(s->map());
  EXPECT_EQ(log_.count("vaapi: vaGetImage fallback unavailable for surface 5"), 1);
  EXPECT_TRUE(s->exportSurface(1).empty());  // no vaExportSurfaceHandle: silently empty
}

}  // namespace
}  // namespace orvo::streamer
