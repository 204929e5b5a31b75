#include "tools/codec_probe/encoder_probe.h"

#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "gpu/testing/log_capture.h"
#include "gpu/testing/vulkan_test.h"

namespace orvo::streamer::probe {
namespace {

EncoderSettings trialSettings(uint32_t width, uint32_t height) {
  EncoderSettings settings;
  settings.width = width;
  settings.height = height;
  settings.bitrate = 8000000;
  settings.maxBitrate = 8000000;
  settings.frameRate = 30;
  settings.inputKind = 7;
  settings.codec = 1;
  return settings;
}

TEST(EncoderProbeTest, OutOfRangeTrialsReturnInvalidParamsSilently) {
  for (auto [width, height] : {std::pair{0u, 1080u}, std::pair{8193u, 1080u}, std::pair{1920u, 0u}}) {
    EncoderSettings settings = trialSettings(width, height);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(test_encoder(6, nullptr, settings).value(), 4);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  }
}

// The size limits hold with a device to run on: sizes inside them reach the
// trial (1x1 ends as the small trial does; 8192x8192 goes on to the encoder,
// which finds no level for it), sizes outside return at once and print nothing.
TEST(EncoderProbeTest, SizeLimitsAtBothEnds) {
  testing::useLavapipe();
  auto context = VulkanContext::create(std::nullopt, "", false);
  if (!context) GTEST_SKIP() << "no Vulkan device";
  testing::LogCapture log(2);
  EncoderSettings small = trialSettings(64, 32);
  ::testing::internal::CaptureStderr();
  const int trialCode = test_encoder(6, context, small).value();
  ::testing::internal::GetCapturedStderr();
  if (log.contains("failed to create preprocess double buffer")) {
    GTEST_SKIP() << "this Vulkan device cannot run the preprocessing";
  }
  ASSERT_NE(trialCode, 4);
  const struct {
    uint32_t width, height;
    int code;  // -1: as the small trial
    const char* diagnostics;
  } cases[] = {
      {1, 1, -1, ""},      {8192, 8192, 4, "BATCH_DIAG,stage=init,error=4\n"},
      {0, 1080, 4, ""},    {1920, 0, 4, ""},
      {8193, 1080, 4, ""}, {1920, 8193, 4, ""},
  };
  for (const auto& c : cases) {
    EncoderSettings settings = trialSettings(c.width, c.height);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(test_encoder(6, context, settings).value(), c.code < 0 ? trialCode : c.code)
        << c.width << "x" << c.height;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.diagnostics) << c.width << "x" << c.height;
  }
}

TEST(EncoderProbeTest, ATrialWithoutAnEncoderDevicePrintsItsInitStage) {
  testing::useLavapipe();
  auto context = VulkanContext::create(std::nullopt, "", false);
  if (!context) GTEST_SKIP() << "no Vulkan device";
  testing::LogCapture log(2);
  EncoderSettings settings = trialSettings(64, 32);
  ::testing::internal::CaptureStderr();
  std::error_code code = test_encoder(6, context, settings);
  std::string err = ::testing::internal::GetCapturedStderr();
  if (log.contains("failed to create preprocess double buffer")) {
    EXPECT_EQ(code.value(), 15);
    GTEST_SKIP() << "this Vulkan device cannot run the preprocessing";
  }
  // No VA display on this machine's adapter: the encoder falls back.
  EXPECT_EQ(code.value(), 15) << log.dump();
  EXPECT_EQ(err, "BATCH_DIAG,stage=init,error=15\n");
  EXPECT_EQ(settings.inputKind, 3u);
  EXPECT_TRUE(static_cast<bool>(settings.outputCallback));
}

// With a device but no encoder on it, the matrix tries 8-bit 4:2:0 of each
// codec at every size, largest first, and reports every combination failed.
TEST(EncoderProbeTest, MatrixTriesOnlyEightBitFourTwoZeroAtEachSize) {
  testing::useLavapipe();
  if (!VulkanContext::create(std::nullopt, "", false)) GTEST_SKIP() << "no Vulkan device";
  testing::LogCapture log(2);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const bool anySuccess = run_encoder_matrix(6, "");
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  if (log.contains("failed to create preprocess double buffer")) {
    GTEST_SKIP() << "this Vulkan device cannot run the preprocessing";
  }
  EXPECT_FALSE(anySuccess);
  EXPECT_EQ(out,
            "RESULT,1,1,8,0,0,0,6\nRESULT,1,1,10,0,0,0,6\nRESULT,1,3,8,0,0,0,6\nRESULT,1,3,10,0,0,0,6\n"
            "RESULT,2,1,8,0,0,0,6\nRESULT,2,1,10,0,0,0,6\nRESULT,2,3,8,0,0,0,6\nRESULT,2,3,10,0,0,0,6\n");
  std::string expected;
  for (int codec : {1, 2}) {
    for (const char* size : {"3840x2160", "2560x1440", "1920x1080"}) {
      expected += "BATCH_DIAG,stage=init,error=15\n";
      expected += std::string("BATCH_DIAG,encoder=VAAPI,codec=") + std::to_string(codec) + ",size=" + size +
                  ",encode_error=15\n";
    }
  }
  // Only the probe's own lines: the Vulkan loader may add warnings of its own.
  std::string diagnostics;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("BATCH_DIAG,", 0) == 0) diagnostics += line + "\n";
  }
  EXPECT_EQ(diagnostics, expected);
}

}  // namespace
}  // namespace orvo::streamer::probe
