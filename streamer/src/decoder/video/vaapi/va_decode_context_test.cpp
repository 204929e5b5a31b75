/*
 * Checks the decode context, its surface pool and the buffer submission against a fake VA driver.
 * The fake's recorder plays two parts: it logs calls, live object counts and arguments for the
 * assertions, and its status fields make a chosen call fail. Log texts are compared as well,
 * because they show which stage refused a request. Tests that set a status put it back before they
 * expect the next success.
 */
#include "decoder/video/vaapi/va_decode_context.h"

#include <fcntl.h>

#include <gtest/gtest.h>

#include "decoder/video/testing/bit_writer.h"
#include "decoder/video/testing/fake_va_display.h"
#include "gpu/testing/log_capture.h"

namespace orvo::streamer {
namespace {

// The recorder is fetched before the display is opened, and its call list is cleared afterwards so
// that counts and orders cover only what a test does itself.
class VaDecodeContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    recorder_ = testing::fakeVaRecorder();
    ASSERT_NE(recorder_, nullptr);
    display_ = testing::openFakeDisplay();
    ASSERT_NE(display_, nullptr);
    recorder_->calls.clear();
  }
  FakeVaControl* recorder_ = nullptr;
  std::unique_ptr<VaapiDisplay> display_;
};

// Follows one context from build to a second destroy. The exact call list proves the release
// order, and the held handle shows what a picture sees when it outlives its pool.
TEST_F(VaDecodeContextTest, BuildsAndTearsDownInOrder) {
  VaDecodeContext context;
  ASSERT_TRUE(context.create(display_.get(), VAProfileH264High, kFourccNv12, 1920, 1088, 9));
  EXPECT_TRUE(context.isUsable());
  ASSERT_EQ(recorder_->surfaceBatches.size(), 1u);
  EXPECT_EQ(recorder_->surfaceBatches[0].format, uint32_t(VA_RT_FORMAT_YUV420));
  // The fourcc is checked apart from the format because I420 and YV12 would give the same YUV420
  // format.
  EXPECT_EQ(recorder_->surfaceBatches[0].fourcc, kFourccNv12);
  EXPECT_EQ(recorder_->surfaceBatches[0].ids.size(), 9u);
  ASSERT_EQ(recorder_->contexts.size(), 1u);
  EXPECT_EQ(recorder_->contexts.begin()->second.targets.size(), 9u);
  EXPECT_EQ(recorder_->contexts.begin()->second.flag, VA_PROGRESSIVE);
  EXPECT_EQ(recorder_->configs.begin()->second.rtFormat, uint32_t(VA_RT_FORMAT_YUV420));

  // A surface held by a picture is not free; releasing it frees it again.
  auto held = context.surfacePool.takeFreeSurface();
  ASSERT_TRUE(held);
  // The first surface now has two references, so the scan must pass over it and return another.
  EXPECT_NE(context.surfacePool.takeFreeSurface().get(), held.get());

  // Drops the calls made while building, leaving only the teardown in the comparison.
  recorder_->calls.clear();
  context.destroy();
  EXPECT_EQ(recorder_->calls, (std::vector<std::string>{"vaDestroyContext", "vaDestroyConfig", "vaDestroySurfaces"}));
  EXPECT_EQ(recorder_->liveSurfaces, 0);
  EXPECT_EQ(recorder_->liveContexts, 0);
  EXPECT_EQ(held->surface, VA_INVALID_SURFACE) << "a handle outliving the pool is inert";
  EXPECT_EQ(held->display, nullptr);

  recorder_->calls.clear();
  context.destroy();
  EXPECT_TRUE(recorder_->calls.empty()) << "an empty context makes no call";
}

// Stops the build at three stages: the fourcc check, the pool and the profile query. The exact log
// text tells them apart, and the configuration count shows what each stage leaves behind.
TEST_F(VaDecodeContextTest, BuildFailures) {
  testing::LogCapture log;
  VaDecodeContext context;
  EXPECT_FALSE(context.create(display_.get(), VAProfileH264High, 0x12345678, 64, 64, 4));
  EXPECT_EQ(log.text(), "error vaapi: unsupported surface fourcc 0x12345678 for decode context\n");
  // An unknown fourcc is refused before any driver object is made.
  EXPECT_EQ(recorder_->count("vaCreateConfig"), 0);

  log.clear();
  EXPECT_FALSE(context.create(display_.get(), VAProfileH264High, kFourccNv12, 64, 64, 0));
  // Two lines are expected, first from the pool and then from the context that asked for it. The
  // fourcc 0x3231564e is NV12 with its first letter in the lowest byte.
  EXPECT_EQ(log.text(),
            "error vaapi: invalid surface pool request display=true fourcc=0x3231564e size=64x64 "
            "count=0\nerror vaapi: surface pool initialization failed fourcc=0x3231564e "
            "size=64x64 count=0\n");
  // The configuration was made before the pool refused the count of 0.
  EXPECT_EQ(recorder_->liveConfigs, 1) << "kept until the next destroy";
  context.destroy();
  EXPECT_EQ(recorder_->liveConfigs, 0);

  log.clear();
  // With no profile left, the entry point query fails and the build ends at its first check.
  recorder_->vldProfiles.clear();
  EXPECT_FALSE(context.create(display_.get(), VAProfileHEVCMain, kFourccNv12, 64, 64, 4));
  EXPECT_EQ(log.text(), "error vaapi: profile 17 has no VLD entrypoint on device '0000:03:00.0'\n");
}

// Covers an empty batch, a good one and one that breaks at its second buffer. The live buffer
// count must return to 0 in the last two cases.
TEST_F(VaDecodeContextTest, BufferBatches) {
  VaDecodeContext context;
  ASSERT_TRUE(context.create(display_.get(), VAProfileH264Main, kFourccNv12, 64, 64, 2));
  const uint32_t first[2] = {1, 2};
  const uint8_t second[3] = {7, 8, 9};
  // The test begins no picture on the context, so it adds the record that the rendered batches are
  // read back from.
  recorder_->pictures.push_back({});

  testing::LogCapture log;
  EXPECT_FALSE(submitVaBuffers(context, {}));
  EXPECT_EQ(log.text(), "error vaapi: refusing an empty vaRenderPicture buffer batch\n");

  ASSERT_TRUE(
      submitVaBuffers(context, {{VAPictureParameterBufferType, first, 4, 2}, {VASliceDataBufferType, second, 3, 1}}));
  ASSERT_EQ(recorder_->pictures.back().batches.size(), 1u);
  const auto& batch = recorder_->pictures.back().batches[0];
  ASSERT_EQ(batch.size(), 2u);
  // The first buffer is two 4-byte elements, {1, 2}, so element 1 is 2. Reading it back proves
  // that size and count were not swapped.
  EXPECT_EQ(batch[0].as<uint32_t>(1), 2u);
  EXPECT_EQ(batch[1].bytes, std::vector<uint8_t>({7, 8, 9}));
  EXPECT_EQ(recorder_->liveBuffers, 0);

  // The second buffer cannot be made: the first is destroyed, nothing renders.
  log.clear();
  // The number selects the call that fails, counted from 0: if n calls were made so far, n is the
  // first buffer of the next batch and n + 1 the second.
  recorder_->createBufferFailAt = recorder_->createBufferCalls + 1;
  EXPECT_FALSE(
      submitVaBuffers(context, {{VAPictureParameterBufferType, first, 4, 2}, {VASliceDataBufferType, second, 3, 1}}));
  // Still the single batch from the successful submission above.
  EXPECT_EQ(recorder_->pictures.back().batches.size(), 1u);
  EXPECT_EQ(recorder_->liveBuffers, 0);
  // Type 5 is VASliceDataBufferType, and index=1 names the position within the batch.
  EXPECT_TRUE(
      log.contains("vaapi: vaCreateBuffer failed at batch index=1 type=5 element_size=3 count=1: fake failure"));
}

// Taking an array of five chars admits exactly four letters and the terminator. It packs the bytes
// separately from the function under test, so a wrong byte order there would show up.
constexpr uint32_t code(const char (&name)[5]) {
  return uint32_t(uint8_t(name[0])) | uint32_t(uint8_t(name[1])) << 8 | uint32_t(uint8_t(name[2])) << 16 |
         uint32_t(uint8_t(name[3])) << 24;
}

// Covers the eight accepted codes and two refused ones, P010 and RGBA, which must give 0.
TEST(RenderTargetFormatTest, EachKnownFourccHasItsFormat) {
  const struct {
    const char* name;
    uint32_t format;
  } cases[] = {
      {"I420", VA_RT_FORMAT_YUV420}, {"NV12", VA_RT_FORMAT_YUV420}, {"YV12", VA_RT_FORMAT_YUV420},
      {"YUY2", VA_RT_FORMAT_YUV422}, {"UYVY", VA_RT_FORMAT_YUV422}, {"YV24", VA_RT_FORMAT_YUV444},
      {"444P", VA_RT_FORMAT_YUV444}, {"AYUV", VA_RT_FORMAT_YUV444}, {"P010", 0},
      {"RGBA", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // code() needs a real array, and the table holds only a pointer, so the letters are copied
    // into one.
    char name[5] = {c.name[0], c.name[1], c.name[2], c.name[3], 0};
    EXPECT_EQ(renderTargetFormatOfFourcc(code(name)), c.format);
  }
}

// Uses values that differ from each other, 1280, 720 and 3, so that swapped arguments cannot pass,
// and a 4:4:4 layout so that a fixed YUV420 format would fail.
TEST_F(VaDecodeContextTest, SurfacesAndContextTakeTheAskedSizeAndFormat) {
  VaDecodeContext context;
  ASSERT_TRUE(context.create(display_.get(), VAProfileH264High, kFourcc444P, 1280, 720, 3));
  ASSERT_EQ(recorder_->surfaceBatches.size(), 1u);
  EXPECT_EQ(recorder_->surfaceBatches[0].format, uint32_t(VA_RT_FORMAT_YUV444));
  EXPECT_EQ(recorder_->surfaceBatches[0].width, 1280u);
  EXPECT_EQ(recorder_->surfaceBatches[0].height, 720u);
  EXPECT_EQ(recorder_->surfaceBatches[0].fourcc, kFourcc444P);
  ASSERT_EQ(recorder_->contexts.size(), 1u);
  EXPECT_EQ(recorder_->contexts.begin()->second.width, 1280);
  EXPECT_EQ(recorder_->contexts.begin()->second.height, 720);
  // The context must be created with the configuration from the same build.
  EXPECT_EQ(recorder_->contexts.begin()->second.config, recorder_->configs.begin()->first);
  EXPECT_EQ(recorder_->configs.begin()->second.rtFormat, uint32_t(VA_RT_FORMAT_YUV444));
  EXPECT_EQ(recorder_->configs.begin()->second.profile, int(VAProfileH264High));
  EXPECT_EQ(recorder_->configs.begin()->second.entrypoint, int(VAEntrypointVLD));
  // Masked because only this flag is required; others may be set next to it.
  EXPECT_EQ(recorder_->lastExportFlags & VA_EXPORT_SURFACE_READ_ONLY, uint32_t(VA_EXPORT_SURFACE_READ_ONLY));
  EXPECT_EQ(context.surfacePool.handles.size(), 3u);
  EXPECT_EQ(recorder_->liveSurfaces, 3);

  // Every surface is free until one is held.
  auto first = context.surfacePool.takeFreeSurface();
  auto second = context.surfacePool.takeFreeSurface();
  auto third = context.surfacePool.takeFreeSurface();
  ASSERT_TRUE(first && second && third);
  EXPECT_NE(first.get(), second.get());
  EXPECT_NE(second.get(), third.get());
  // Three surfaces are held and the pool does not grow, so a fourth request comes back empty.
  EXPECT_FALSE(context.surfacePool.takeFreeSurface());

  context.destroy();
  EXPECT_FALSE(context.isUsable());
  // The three handles are still held here. They keep the handle objects alive, but neither the
  // pool's list nor the driver's surfaces.
  EXPECT_TRUE(context.surfacePool.handles.empty());
  EXPECT_EQ(recorder_->liveSurfaces, 0);
  EXPECT_EQ(recorder_->liveConfigs, 0);
}

// Walks through refusals from the outside in: bad pool requests, the driver's refusal of surfaces,
// then of a configuration and of a context. It ends with the smallest valid sizes, negative sizes
// and the parts isUsable() depends on.
TEST_F(VaDecodeContextTest, APoolRefusesAnEmptyRequestAndADriverRefusal) {
  testing::LogCapture log;
  VaSurfacePool pool;
  // A display object that was never opened: its pointer is valid but its vaDisplay is null, which
  // must be refused like a null pointer.
  VaapiDisplay closed;
  const struct {
    VaapiDisplay* display;
    uint32_t width, height, count;
    const char* line;
  } refused[] = {
      {display_.get(), 0, 64, 2, "display=true fourcc=0x3231564e size=0x64 count=2"},
      {display_.get(), 64, 0, 2, "display=true fourcc=0x3231564e size=64x0 count=2"},
      {display_.get(), 64, 64, 0, "display=true fourcc=0x3231564e size=64x64 count=0"},
      {nullptr, 64, 64, 2, "display=false fourcc=0x3231564e size=64x64 count=2"},
      {&closed, 64, 64, 2, "display=false fourcc=0x3231564e size=64x64 count=2"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.line);
    log.clear();
    EXPECT_FALSE(pool.create(c.display, kFourccNv12, c.width, c.height, c.count));
    EXPECT_EQ(log.text(), std::string("error vaapi: invalid surface pool request ") + c.line + "\n");
  }
  // Size and display are fine here, so the refusal comes from the format lookup, which also
  // empties the id list.
  EXPECT_FALSE(pool.create(display_.get(), 0x12345678, 64, 64, 2));
  EXPECT_TRUE(pool.surfaces.empty());
  EXPECT_EQ(recorder_->count("vaCreateSurfaces"), 0);

  recorder_->createSurfacesStatus = VA_STATUS_ERROR_ALLOCATION_FAILED;
  // The driver refuses after the ids were filled with VA_INVALID_SURFACE, so those placeholders
  // are still in the pool when it is destroyed.
  EXPECT_FALSE(pool.create(display_.get(), kFourccNv12, 64, 64, 2));
  EXPECT_TRUE(pool.handles.empty());
  recorder_->createSurfacesStatus = 0;
  // Surfaces the driver never made are not handed back to it.
  pool.destroy();
  EXPECT_EQ(recorder_->count("vaDestroySurfaces"), 0);

  VaDecodeContext context;
  log.clear();
  EXPECT_FALSE(context.create(&closed, VAProfileH264High, kFourccNv12, 64, 64, 2));
  EXPECT_EQ(log.text(), "error vaapi: cannot create decode context from an invalid display\n");
  recorder_->createConfigStatus = VA_STATUS_ERROR_UNSUPPORTED_PROFILE;
  EXPECT_FALSE(context.create(display_.get(), VAProfileH264High, kFourccNv12, 64, 64, 2));
  // The one call is the refused pool attempt above. A failed configuration must stop the build
  // before it asks for surfaces.
  EXPECT_EQ(recorder_->count("vaCreateSurfaces"), 1);
  recorder_->createConfigStatus = 0;
  recorder_->createContextStatus = VA_STATUS_ERROR_ALLOCATION_FAILED;
  // The last stage fails with the configuration and surfaces already made, so a filled pool alone
  // must not count as usable.
  EXPECT_FALSE(context.create(display_.get(), VAProfileH264High, kFourccNv12, 64, 64, 2));
  EXPECT_FALSE(context.isUsable());
  EXPECT_TRUE(log.contains("vaapi: vaCreateContext failed"));
  recorder_->createContextStatus = 0;
  context.destroy();
  EXPECT_EQ(recorder_->liveSurfaces, 0);
  EXPECT_EQ(recorder_->liveConfigs, 0);

  // One surface is enough, and one pixel each way; a negative size is no size.
  ASSERT_TRUE(context.create(display_.get(), VAProfileH264High, kFourccNv12, 64, 64, 1));
  EXPECT_EQ(context.surfacePool.handles.size(), 1u);
  // Built over a live context on purpose: create() releases the old one itself.
  ASSERT_TRUE(context.create(display_.get(), VAProfileH264High, kFourccNv12, 1, 1, 1));
  EXPECT_EQ(recorder_->surfaceBatches.back().width, 1u);
  EXPECT_EQ(recorder_->surfaceBatches.back().height, 1u);
  log.clear();
  // The pool's log shows 0x64, not a huge unsigned width, because the context turns negative sizes
  // into 0 first.
  EXPECT_FALSE(context.create(display_.get(), VAProfileH264High, kFourccNv12, -64, 64, 2));
  EXPECT_TRUE(log.contains("error vaapi: invalid surface pool request display=true fourcc=0x3231564e size=0x64 count=2"))
      << log.text();
  log.clear();
  EXPECT_FALSE(context.create(display_.get(), VAProfileH264High, kFourccNv12, 64, -64, 2));
  EXPECT_TRUE(log.contains("size=64x0 count=2")) << log.text();
  log.clear();
  // The pool's line says count=0 while the context's own line prints the original -2, so the text
  // searched for is the pool's.
  EXPECT_FALSE(context.create(display_.get(), VAProfileH264High, kFourccNv12, 64, 64, -2));
  EXPECT_TRUE(log.contains("size=64x64 count=0")) << log.text();

  // A context is usable only with its display, its context id and its surfaces.
  ASSERT_TRUE(context.create(display_.get(), VAProfileH264High, kFourccNv12, 64, 64, 2));
  EXPECT_TRUE(context.isUsable());
  const VAContextID made = context.contextId;
  // Each part is taken away alone and put back before the next, so a false result can only come
  // from that part. Restoring also matters for the destructor, which needs the id and the pool's
  // display to release the objects.
  context.contextId = VA_INVALID_ID;
  EXPECT_FALSE(context.isUsable());
  context.contextId = made;
  VADisplay poolDisplay = context.surfacePool.vaDisplay;
  context.surfacePool.vaDisplay = nullptr;
  EXPECT_FALSE(context.isUsable());
  context.surfacePool.vaDisplay = poolDisplay;
  auto handles = std::move(context.surfacePool.handles);
  // A moved-from vector has no guaranteed content, so it is cleared to make the empty case
  // certain.
  context.surfacePool.handles.clear();
  EXPECT_FALSE(context.isUsable());
  context.surfacePool.handles = std::move(handles);
  EXPECT_TRUE(context.isUsable());
}

// A batch can fail at the render call or at its first buffer; both must leave no live buffer, and
// a later batch must still work.
TEST_F(VaDecodeContextTest, ARefusedRenderStillDestroysTheBatch) {
  VaDecodeContext context;
  ASSERT_TRUE(context.create(display_.get(), VAProfileH264Main, kFourccNv12, 64, 64, 2));
  recorder_->pictures.push_back({});
  const uint32_t words[3] = {1, 2, 3};
  testing::LogCapture log;
  recorder_->renderStatus = VA_STATUS_ERROR_INVALID_BUFFER;
  EXPECT_FALSE(submitVaBuffers(context, {{VAPictureParameterBufferType, words, 4, 3}}));
  EXPECT_TRUE(log.contains("vaapi: vaRenderPicture failed"));
  EXPECT_EQ(recorder_->liveBuffers, 0);
  recorder_->renderStatus = 0;

  // The first buffer cannot be made: the rest of the batch is not tried.
  recorder_->calls.clear();
  const int callsBefore = recorder_->createBufferCalls;
  // The next call is the one to fail. The counter then rises by exactly one, which shows the
  // second descriptor was not attempted.
  recorder_->createBufferFailAt = callsBefore;
  EXPECT_FALSE(submitVaBuffers(context, {{VAPictureParameterBufferType, words, 4, 3}, {VASliceDataBufferType, words, 4, 1}}));
  EXPECT_EQ(recorder_->createBufferCalls, callsBefore + 1);
  EXPECT_EQ(recorder_->count("vaRenderPicture"), 0);
  EXPECT_EQ(recorder_->liveBuffers, 0);

  // No call has the number -1, so buffer creation works again.
  recorder_->createBufferFailAt = -1;
  ASSERT_TRUE(submitVaBuffers(context, {{VAPictureParameterBufferType, words, 4, 3}}));
  const auto& batch = recorder_->pictures.back().batches.back();
  ASSERT_EQ(batch.size(), 1u);
  EXPECT_EQ(batch[0].as<uint32_t>(2), 3u);
}

// Uses a real file descriptor, since only the kernel can tell whether it was closed.
TEST_F(VaDecodeContextTest, DestroyingThePoolClosesTheExportedDescriptors) {
  // One NV12 surface exported as one object with a luma and a chroma layer.
  recorder_->exportObjectCount = 1;
  recorder_->exportObjects[0] = FakeVaObject{4096, 0, 0};
  recorder_->exportLayerCount = 2;
  for (int l = 0; l < 2; ++l) {
    recorder_->exportLayerPlanes[l] = 1;
    recorder_->exportPlaneObject[l][0] = 0;
    // Luma takes 64 bytes for each of 32 rows, 2048 in all, so the second layer starts at 2048 in
    // the same object.
    recorder_->exportPlaneOffset[l][0] = static_cast<uint32_t>(l * 2048);
    recorder_->exportPlanePitch[l][0] = 64;
  }
  VaSurfacePool pool;
  ASSERT_TRUE(pool.create(display_.get(), kFourccNv12, 64, 32, 1));
  const int fd = recorder_->exportedFds[0];
  ASSERT_GE(fd, 0);
  // F_GETFD changes nothing and returns -1 for a closed descriptor, which makes it a plain test of
  // whether the number is open.
  ASSERT_NE(fcntl(fd, F_GETFD), -1) << "the pool holds the exported object";
  // A picture still holding the surface does not keep the object open.
  ScopedRef<VaapiSurfaceExport> held = pool.takeFreeSurface();
  ASSERT_TRUE(held);
  pool.destroy();
  // Checked directly after destroy(), before another open could be given the same number.
  EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "closed with the pool";
}

}  // namespace
}  // namespace orvo::streamer
