#include "tools/codec_probe/vaapi_decoder_host.h"

#include <gtest/gtest.h>

#include "decoder/video/testing/fake_va_display.h"
#include "gpu/testing/fake_drm.h"
#include "gpu/testing/log_capture.h"
#include "gpu/testing/vulkan_test.h"

namespace orvo::streamer::probe {
namespace {

using testing::LogCapture;

DecoderSettings settingsFor(uint32_t codec) {
  DecoderSettings settings;
  settings.width = 1920;
  settings.height = 1080;
  settings.codec = codec;
  settings.outputCallback = [](DecodedFrame&) {};
  return settings;
}

// The fixture owns the fake node list and the log capture, so both start afresh for each test.
class VaapiDecoderHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    recorder = testing::fakeVaRecorder();
    ASSERT_NE(recorder, nullptr);
    testing::useLavapipe();
  }
  // Must run before chooseDevice, which reads drmPaths for discovery and copies both fields into
  // the decoder.
  void prepare(VaapiDecoderHost& host) {
    host.libraryNames = testing::fakeVaLibraries();
    host.drmPaths = drm.paths();
  }

  FakeVaControl* recorder = nullptr;
  testing::FakeDrm drm;
  LogCapture log;
};

TEST_F(VaapiDecoderHostTest, RefusesAnotherCodecAndAnEmptyNodeList) {
  // With no requested device the host turns to discovery, and no node has been added, so the
  // second call finds an empty list. The first call stops at the codec check before that.
  VaapiDecoderHost host(1, "");
  prepare(host);
  EXPECT_EQ(host.chooseDevice(settingsFor(2)).value(), 11);
  EXPECT_TRUE(log.contains("vaapi: decoder codec mismatch requested=2 expected=1"));
  EXPECT_EQ(host.chooseDevice(settingsFor(1)).value(), 11);
  EXPECT_TRUE(log.contains("vaapi: no DRM render node is available"));
  // Any codec number but H.264's makes an H.265 host.
  for (int codec : {0, 2, 7}) EXPECT_EQ(VaapiDecoderHost(codec, "").codec(), 2) << codec;
}

TEST_F(VaapiDecoderHostTest, ADecodeDeviceWithoutAMatchingVulkanDeviceFailsTheCandidate) {
  // The node lets the decoder initialise, so the failure comes from the Vulkan look-up that
  // follows.
  drm.addNode("renderD128", "0000:03:00.0");
  VaapiDecoderHost host(2, "0000:03:00.0");
  prepare(host);
  EXPECT_EQ(host.chooseDevice(settingsFor(2)).value(), 11);
  // The software Vulkan device has no PCI address, so none matches.
  EXPECT_TRUE(log.contains("vaapi: no Vulkan device matches the decode device (bdf '0000:03:00.0')")) << log.dump();
  EXPECT_TRUE(
      log.contains("vaapi: candidate device '0000:03:00.0' codec=2 initialization failed: video decode failed (11)"));
  EXPECT_TRUE(log.contains("vaapi: all 1 candidate devices failed for codec=2, last_error=video decode failed (11)"));
  // The failed candidate's display is closed before the host gives up.
  EXPECT_EQ(recorder->initCalls, 1);
  EXPECT_EQ(recorder->terminateCalls, 1);

  // The H.264 host takes the same path; the recorder is shared, so its counts go from 1 to 2.
  VaapiDecoderHost h264Host(1, "0000:03:00.0");
  prepare(h264Host);
  EXPECT_EQ(h264Host.chooseDevice(settingsFor(1)).value(), 11);
  EXPECT_EQ(recorder->initCalls, 2);
  EXPECT_EQ(recorder->terminateCalls, 2);
}

TEST_F(VaapiDecoderHostTest, DecoderRefusalsNameTheCandidate) {
  // No node has this address, so the decoder itself refuses it and the Vulkan look-up is never
  // reached.
  VaapiDecoderHost host(1, "0000:09:00.0");
  prepare(host);
  EXPECT_EQ(host.chooseDevice(settingsFor(1)).value(), 11);
  EXPECT_TRUE(log.contains("vaapi: decoder init failed on device '0000:09:00.0': video decode failed")) << log.dump();
}

}  // namespace
}  // namespace orvo::streamer::probe
