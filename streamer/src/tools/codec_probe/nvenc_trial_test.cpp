// The NVENC trial of the encoder probe on the NVIDIA stand-ins. Loaded by
// path first, the stand-ins also answer the trial's look-ups by library
// name ("libcuda.so.1", "libnvidia-encode.so.1"), so the whole road runs in
// this process: preprocessing on the software Vulkan device, the encoder's
// CUDA session on the stand-in, and the hand-over into CUDA, which the
// software device cannot export for.

#include <gtest/gtest.h>

#include "encoder/video/nvenc/nvenc_runtime.h"
#include "fake_nvidia/fake_nvidia_libraries.h"
#include "gpu/testing/log_capture.h"
#include "gpu/testing/vulkan_test.h"
#include "gpu/vulkan/vulkan_context.h"
#include "tools/codec_probe/encoder_probe.h"

namespace orvo::streamer::probe {
namespace {

TEST(NvencTrialTest, TheTrialReachesTheEncodePassOnTheStandIns) {
  fake_nvidia::Libraries fake;
  ASSERT_TRUE(fake.loaded());
  testing::useLavapipe();
  auto context = VulkanContext::create(std::nullopt, "", false);
  if (!context) GTEST_SKIP() << "no Vulkan device";
  // The stand-in's only CUDA device is the Vulkan device.
  std::copy(context->deviceUuid.begin(), context->deviceUuid.end(), fake.cuda()->devices[0].uuid);
  ASSERT_NE(NvencRuntime::instance(), nullptr) << "the stand-in must answer by name";

  testing::LogCapture log(2);
  EncoderSettings settings;
  settings.width = 64;
  settings.height = 32;
  settings.bitrate = 8000000;
  settings.maxBitrate = 8000000;
  settings.frameRate = 30;
  settings.inputKind = 7;
  settings.codec = 1;
  ::testing::internal::CaptureStderr();
  std::error_code code = test_encoder(0, context, settings);
  std::string err = ::testing::internal::GetCapturedStderr();
  if (log.contains("failed to create preprocess double buffer")) {
    // No exportable frames on this device: the trial ends before the encoder.
    EXPECT_EQ(code.value(), 15);
    EXPECT_EQ(err, "");
    EXPECT_EQ(fake.nvenc()->liveEncoders, 0);
    GTEST_SKIP() << "this Vulkan device cannot run the preprocessing: " << log.dump();
  }
  EXPECT_TRUE(log.contains("nvenc encoder session create success, driver 13.0, codec=1, size=64x32")) << log.dump();
  EXPECT_TRUE(log.contains("nvenc: failed to export Vulkan memory fd for plane 0 of 2")) << log.dump();
  EXPECT_EQ(code.value(), 15);
  EXPECT_EQ(err, "BATCH_DIAG,stage=encode,error=15\n");
  // The trial's encoder gave everything back.
  EXPECT_EQ(fake.nvenc()->liveEncoders, 0);
  EXPECT_EQ(fake.cuda()->liveAllocations, 0);
  EXPECT_EQ(fake.cuda()->liveContexts, 0);
}

}  // namespace
}  // namespace orvo::streamer::probe
