#include "decoder/video/vaapi/va_decode_context.h"

#include <gtest/gtest.h>

#include "decoder/video/testing/bit_writer.h"
#include "decoder/video/testing/fake_va_display.h"

namespace orvo::streamer {
namespace {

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

TEST_F(VaDecodeContextTest, BuildsAndTearsDownInOrder) {
  VaDecodeContext context;
  ASSERT_TRUE(context.create(display_.get(), VAProfileH264High, kFourccNv12, 1920, 1088, 9));
  EXPECT_TRUE(context.isUsable());
  ASSERT_EQ(recorder_->surfaceBatches.size(), 1u);
  EXPECT_EQ(recorder_->surfaceBatches[0].format, uint32_t(VA_RT_FORMAT_YUV420));
  EXPECT_EQ(recorder_->surfaceBatches[0].fourcc, kFourccNv12);
  EXPECT_EQ(recorder_->surfaceBatches[0].ids.size(), 9u);
  ASSERT_EQ(recorder_->contexts.size(), 1u);
  EXPECT_EQ(recorder_->contexts.begin()->second.targets.size(), 9u);
  EXPECT_EQ(recorder_->contexts.begin()->second.flag, VA_PROGRESSIVE);
  EXPECT_EQ(recorder_->configs.begin()->second.rtFormat, uint32_t(VA_RT_FORMAT_YUV420));

  // A surface held by a picture is not free; releasing it frees it again.
  auto held = context.surfacePool.takeFreeSurface();
  ASSERT_TRUE(held);
  EXPECT_NE(context.surfacePool.takeFreeSurface().get(), held.get());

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

TEST_F(VaDecodeContextTest, BuildFailures) {
  testing::LogCapture log;
  VaDecodeContext context;
  EXPECT_FALSE(context.create(display_.get(), VAProfileH264High, 0x12345678, 64, 64, 4));
  EXPECT_EQ(log.text(), "error vaapi: unsupported surface fourcc 0x12345678 for decode context\n");
  EXPECT_EQ(recorder_->count("vaCreateConfig"), 0);

  log.clear();
  EXPECT_FALSE(context.create(display_.get(), VAProfileH264High, kFourccNv12, 64, 64, 0));
  EXPECT_EQ(log.text(),
            "error vaapi: invalid surface pool request display=true fourcc=0x3231564e size=64x64 "
            "count=0\nerror vaapi: surface pool initialization failed fourcc=0x3231564e "
            "size=64x64 count=0\n");
  EXPECT_EQ(recorder_->liveConfigs, 1) << "kept until the next destroy";
  context.destroy();
  EXPECT_EQ(recorder_->liveConfigs, 0);

  log.clear();
  recorder_->vldProfiles.clear();
  EXPECT_FALSE(context.create(display_.get(), VAProfileHEVCMain, kFourccNv12, 64, 64, 4));
  EXPECT_EQ(log.text(), "error vaapi: profile 17 has no VLD entrypoint on device '0000:03:00.0'\n");
}

TEST_F(VaDecodeContextTest, BufferBatches) {
  VaDecodeContext context;
  ASSERT_TRUE(context.create(display_.get(), VAProfileH264Main, kFourccNv12, 64, 64, 2));
  const uint32_t first[2] = {1, 2};
  const uint8_t second[3] = {7, 8, 9};
  recorder_->pictures.push_back({});

  testing::LogCapture log;
  EXPECT_FALSE(submitVaBuffers(context, {}));
  EXPECT_EQ(log.text(), "error vaapi: refusing an empty vaRenderPicture buffer batch\n");

  ASSERT_TRUE(
      submitVaBuffers(context, {{VAPictureParameterBufferType, first, 4, 2}, {VASliceDataBufferType, second, 3, 1}}));
  ASSERT_EQ(recorder_->pictures.back().batches.size(), 1u);
  const auto& batch = recorder_->pictures.back().batches[0];
  ASSERT_EQ(batch.size(), 2u);
  EXPECT_EQ(batch[0].as<uint32_t>(1), 2u);
  EXPECT_EQ(batch[1].bytes, std::vector<uint8_t>({7, 8, 9}));
  EXPECT_EQ(recorder_->liveBuffers, 0);

  // The second buffer cannot be made: the first is destroyed, nothing renders.
  log.clear();
  recorder_->createBufferFailAt = recorder_->createBufferCalls + 1;
  EXPECT_FALSE(
      submitVaBuffers(context, {{VAPictureParameterBufferType, first, 4, 2}, {VASliceDataBufferType, second, 3, 1}}));
  EXPECT_EQ(recorder_->pictures.back().batches.size(), 1u);
  EXPECT_EQ(recorder_->liveBuffers, 0);
  EXPECT_TRUE(
      log.contains("vaapi: vaCreateBuffer failed at batch index=1 type=5 element_size=3 count=1: fake failure"));
}

}  // namespace
}  // namespace orvo::streamer
