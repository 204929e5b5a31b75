// The NVENC trial of the encoder probe on the NVIDIA stand-ins and the
// software Vulkan device. NVENC takes its frames from Vulkan memory exported
// into CUDA, which the software device cannot export: the trial must find
// that out while building the preprocessing double buffer, before it opens
// an encoder session, and report the software fallback without a stage line.
// (Loaded by path first, the stand-ins also answer the trial's look-ups by
// library name, so a trial that went on would open a session on them.)

#include <gtest/gtest.h>

#include "encoder/video/nvenc/nvenc_runtime.h"
#include "fake_nvidia/fake_nvidia_libraries.h"
#include "gpu/testing/log_capture.h"
#include "gpu/testing/vulkan_test.h"
#include "gpu/vulkan/vulkan_context.h"
#include "tools/codec_probe/encoder_probe.h"

namespace orvo::streamer::probe {
namespace {

TEST(NvencTrialTest, WithoutExportableFramesTheTrialFallsBackBeforeTheEncoder) {
  fake_nvidia::Libraries fake;
  ASSERT_TRUE(fake.loaded());
  testing::useLavapipe();
  auto context = VulkanContext::create(std::nullopt, "", false);
  ASSERT_NE(context, nullptr) << "the software Vulkan device is part of the test setup";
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
  const std::error_code code = test_encoder(0, context, settings);
  const std::string err = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(code.value(), 15) << log.dump();
  EXPECT_TRUE(log.contains("exportable frame resources unavailable")) << log.dump();
  EXPECT_TRUE(
      log.contains("[VideoFrameQueue] failed to create preprocess double buffer, "
                   "capture_created=false, encode_created=false"))
      << log.dump();
  EXPECT_FALSE(log.contains("nvenc encoder session create")) << log.dump();
  EXPECT_EQ(err, "") << "no stage failed: the trial never reached one";
  EXPECT_EQ(fake.nvenc()->liveEncoders, 0);
  EXPECT_EQ(fake.cuda()->liveAllocations, 0);
  EXPECT_EQ(fake.cuda()->liveContexts, 0);
}

}  // namespace
}  // namespace orvo::streamer::probe
