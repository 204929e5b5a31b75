#include "encoder/video/vaapi/vaapi_encoder.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "decoder/video/testing/fake_va_display.h"
#include "encoder/video/input_video_buffer.h"
#include "encoder/video/vaapi/vaapi_external_frame.h"
#include "encoder/video/video_frame_queue.h"
#include "gpu/vaapi/vaapi_display.h"
#include "gpu/testing/log_capture.h"
#include "gpu/testing/vulkan_test.h"
#include "gpu/vulkan/vulkan_capture_frame.h"
#include "gpu/vulkan/vulkan_context.h"
#include "tests/support/mount_namespace.h"

namespace orvo::streamer {
namespace {

using testing::LogCapture;

EncoderSettings validSettings() {
  EncoderSettings settings;
  settings.width = 1920;
  settings.height = 1080;
  settings.bitrate = 8000000;
  settings.maxBitrate = 8000000;
  settings.frameRate = 30;
  settings.adapterId = 0x30000;
  settings.codec = 1;
  settings.outputCallback = [](std::error_code, EncodeRequest* copy) { delete copy; };
  return settings;
}

// A preprocessed frame without GPU resources whose delivery always succeeds.
class DeliveredFrame final : public VideoFrame {
 public:
  DeliveredFrame() : VideoFrame(nullptr, 1920, 1080) {}
  std::error_code copyFromRaw(const CpuVideoFrame&) override { return {}; }
  std::error_code copyToI420(I420Buffer&) override { return {}; }
  std::error_code copyToFrame(VulkanPreprocessor&) override { return {}; }
  bool isReady() const override { return true; }
};

// The fake libva keeps no coded data, so the coded buffer is served here: one
// segment of four bytes.
uint8_t gCodedBytes[4] = {0, 0, 1, 0x65};
VACodedBufferSegment gCodedSegment;

VAStatus mapCodedBuffer(VADisplay, VABufferID, void** data) {
  gCodedSegment = VACodedBufferSegment{};
  gCodedSegment.size = sizeof(gCodedBytes);
  gCodedSegment.buf = gCodedBytes;
  *data = &gCodedSegment;
  return VA_STATUS_SUCCESS;
}

VAStatus unmapCodedBuffer(VADisplay, VABufferID) { return VA_STATUS_SUCCESS; }

// The fake driver's display, its coded buffers served as above; null when
// it cannot be opened.
std::shared_ptr<VaapiDisplay> openFakeDisplayWithCodedBuffer() {
  std::shared_ptr<VaapiDisplay> display = testing::openFakeDisplay();
  if (display) {
    display->api.vaMapBuffer = mapCodedBuffer;
    display->api.vaUnmapBuffer = unmapCodedBuffer;
  }
  return display;
}

// The misc records of the first submitted batch, by their type word.
std::map<uint32_t, std::vector<uint8_t>> miscRecords(const FakeVaControl& va) {
  std::map<uint32_t, std::vector<uint8_t>> records;
  if (va.pictures.empty() || va.pictures.back().batches.empty()) return records;
  for (const FakeVaBuffer& buffer : va.pictures.back().batches.front()) {
    if (buffer.type != VAEncMiscParameterBufferType || buffer.bytes.size() < sizeof(uint32_t)) continue;
    uint32_t type = 0;
    std::memcpy(&type, buffer.bytes.data(), sizeof(type));
    records[type].assign(buffer.bytes.begin() + sizeof(uint32_t), buffer.bytes.end());
  }
  return records;
}

template <typename Payload>
Payload payloadOf(const std::vector<uint8_t>& bytes) {
  Payload payload{};
  if (bytes.size() >= sizeof(Payload)) std::memcpy(&payload, bytes.data(), sizeof(Payload));
  return payload;
}

TEST(VaapiEncoderTest, RefusedSettingsReturnInvalidParamsWithoutASession) {
  struct Case {
    const char* name;
    void (*edit)(EncoderSettings&);
  } cases[] = {
      {"width 8193", [](EncoderSettings& s) { s.width = 8193; }},
      {"width 8194", [](EncoderSettings& s) { s.width = 8194; }},
      {"height 8194", [](EncoderSettings& s) { s.height = 8194; }},
      {"height 0", [](EncoderSettings& s) { s.height = 0; }},
      {"width 0", [](EncoderSettings& s) { s.width = 0; }},
      {"odd height", [](EncoderSettings& s) { s.height = 1081; }},
      {"chroma 3", [](EncoderSettings& s) { s.chromaFormat = 3; }},
      {"bit depth 10", [](EncoderSettings& s) { s.bitDepth = 10; }},
      {"codec 3", [](EncoderSettings& s) { s.codec = 3; }},
      {"no callback", [](EncoderSettings& s) { s.outputCallback = nullptr; }},
  };
  LogCapture log(2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EncoderSettings settings = validSettings();
    c.edit(settings);
    VaapiEncoder encoder;
    EXPECT_EQ(encoder.initialize(settings).value(), 4);
    EXPECT_EQ(encoder.session.display, nullptr);
  }
  EXPECT_TRUE(log.lines().empty()) << log.dump();

  EncoderSettings huge = validSettings();
  huge.width = 8192;
  huge.height = 8192;
  VaapiEncoder encoder;
  EXPECT_EQ(encoder.initialize(huge).value(), 4);
  EXPECT_TRUE(log.contains("vaapi encoder: 8192x8192@30fps exceeds every supported level"));
  // The rate the levels are checked at: at least one frame a second, 60 when
  // none is asked.
  huge.frameRate = 0;
  EXPECT_EQ(encoder.initialize(huge).value(), 4);
  EXPECT_TRUE(log.contains("vaapi encoder: 8192x8192@1fps exceeds every supported level")) << log.dump();
  huge.frameRate.reset();
  EXPECT_EQ(encoder.initialize(huge).value(), 4);
  EXPECT_TRUE(log.contains("vaapi encoder: 8192x8192@60fps exceeds every supported level")) << log.dump();

  // H.265 is gated on the coded (16-aligned) size the headers describe:
  // 7680x4642 fits level 6 by its visible samples, but its 7680x4656 coded
  // picture fits no level, and no header level could be written for it.
  EncoderSettings unaligned = validSettings();
  unaligned.codec = 2;
  unaligned.width = 7680;
  unaligned.height = 4642;
  EXPECT_EQ(encoder.initialize(unaligned).value(), 4);
  EXPECT_TRUE(log.contains("vaapi encoder: 7680x4642@30fps exceeds every supported level"));
}

TEST(VaapiEncoderTest, SessionFailuresFallBackToSoftware) {
  testing::fakeVaRecorder();
  LogCapture log(2);
  VaapiEncoder encoder;
  encoder.libraryNames = testing::fakeVaLibraries();

  EncoderSettings noAdapter = validSettings();
  noAdapter.adapterId = 0;
  EXPECT_EQ(encoder.initialize(noAdapter).value(), 15);
  EXPECT_TRUE(log.contains("vaapi encoder: cannot resolve PCI bus id from adapter 0x0000000000000000"));

  // No render node of that address on this machine.
  EncoderSettings settings = validSettings();
  settings.adapterId = 0x0000007700000000ull;
  EXPECT_EQ(encoder.initialize(settings).value(), 15);
  EXPECT_TRUE(
      log.contains("vaapi encoder: failed to initialize VA display, adapter=0x0000007700000000, size=1920x1080"));
  EXPECT_EQ(encoder.session.display, nullptr);
}

// In a private mount namespace whose sysfs and /dev hold one render node of
// PCI device 0000:03:00.0, starts a session on the fake driver that has room
// for `capacity` entrypoints and `profileRoom` profiles (of the six it has)
// and offers only the H.264 encode entrypoint. Returns the driver calls of
// the config search ("profiles=N entrypoints=N attributes=N"), "!" when the
// namespace could not be made.
std::string configSearchWithRoom(int capacity, int profileRoom = 16) {
  namespace fs = std::filesystem;
  const auto mountOver = [] {
    return ::mount("none", "/sys", "tmpfs", 0, nullptr) == 0 && ::mount("none", "/dev", "tmpfs", 0, nullptr) == 0;
  };
  const auto query = [capacity, profileRoom]() -> std::string {
    std::error_code error;
    fs::create_directories("/sys/devices/pci0000:00/0000:03:00.0", error);
    fs::create_directories("/sys/class/drm/renderD128", error);
    fs::create_directory_symlink("/sys/devices/pci0000:00/0000:03:00.0", "/sys/class/drm/renderD128/device", error);
    fs::create_directories("/dev/dri", error);
    std::ofstream("/dev/dri/renderD128").put('\0');
    if (error) return "!";
    FakeVaControl* va = testing::fakeVaRecorder();
    va->maxEntrypoints = capacity;
    va->maxProfiles = profileRoom;
    va->entrypoints[0] = VAEntrypointEncSlice;
    VaapiEncoder encoder;
    encoder.libraryNames = testing::fakeVaLibraries();
    encoder.initialize(validSettings());
    return "profiles=" + std::to_string(va->count("vaQueryConfigProfiles")) +
           " entrypoints=" + std::to_string(va->count("vaQueryConfigEntrypoints")) +
           " attributes=" + std::to_string(va->count("vaGetConfigAttributes"));
  };
  return orvo_test::queryInPrivateMounts(mountOver, query);
}

// A driver with room for a single entrypoint, or for the most the search
// allows, is still asked which one it has; one that states no room at all or
// more than that is not asked.
TEST(VaapiEncoderTest, TheConfigSearchAsksADriverWithRoomForOneOrForTheMostEntrypoints) {
  if (::geteuid() != 0) GTEST_SKIP() << "a made-up sysfs and /dev need a mount namespace (root)";
  const struct {
    int capacity;
    const char* expected;
  } cases[] = {
      {1, "profiles=1 entrypoints=12 attributes=12"},  // each rate control with each H.264 profile
      {0, "profiles=1 entrypoints=0 attributes=0"},
      {1024, "profiles=1 entrypoints=12 attributes=12"},  // the most room a driver may state
      {1025, "profiles=1 entrypoints=0 attributes=0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(configSearchWithRoom(c.capacity), c.expected) << "room for " << c.capacity;
  }
}

// The profile list is read only from a driver that states room for one to
// 1024 profiles, and only when the profiles it reports fit in that room.
TEST(VaapiEncoderTest, TheConfigSearchReadsProfilesOnlyWithinTheRoomTheDriverStates) {
  if (::geteuid() != 0) GTEST_SKIP() << "a made-up sysfs and /dev need a mount namespace (root)";
  const struct {
    int room;
    const char* expected;
  } cases[] = {
      {6, "profiles=1 entrypoints=12 attributes=12"},  // exactly the six profiles the fake has
      {5, "profiles=1 entrypoints=0 attributes=0"},    // six reported into room for five
      {1024, "profiles=1 entrypoints=12 attributes=12"},
      // A driver stating no room, or more than the most, is not handed a
      // list to write its profiles into.
      {1025, "profiles=0 entrypoints=0 attributes=0"},
      {0, "profiles=0 entrypoints=0 attributes=0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(configSearchWithRoom(8, c.room), c.expected) << "room for " << c.room << " profiles";
  }
}

TEST(VaapiEncoderTest, ARequestWithoutAFrameQueueFallsBackBeforeDelivery) {
  auto display = std::make_shared<VaapiDisplay>();
  int stand_in = 0;
  display->vaDisplay = &stand_in;  // never called: nothing gets past the request check
  VaapiEncoder encoder;
  encoder.session.inputFrame = VaapiExternalFrame::create(display, 1, 16, 16, 16, 16, 0);
  ASSERT_NE(encoder.session.inputFrame, nullptr);

  EncodeRequest request;
  request.encodedData = EncodedOutputBuffer::create(16);
  request.inputFrame =
      ScopedRef<InputVideoBuffer>(new InputVideoBuffer(true, 0, 30, 2, std::make_shared<I420BufferPool>(), nullptr));
  EXPECT_EQ(encoder.encode(request).value(), 15);
  request.inputFrame.reset();
  EXPECT_EQ(encoder.encode(request).value(), 15);
}

// A frame needs a display, a surface, an even coded size and a visible size
// of at least one sample that fits in it.
TEST(VaapiExternalFrameTest, CreateTakesOnlyAVisibleSizeWithinAnEvenCodedOne) {
  auto display = std::make_shared<VaapiDisplay>();
  int stand_in = 0;
  display->vaDisplay = &stand_in;
  const struct {
    const char* name;
    VASurfaceID surface;
    uint32_t codedWidth, codedHeight, visibleWidth, visibleHeight;
    bool created;
  } cases[] = {
      {"visible as large as coded", 1, 16, 16, 16, 16, true},
      {"one column and one row visible", 1, 16, 16, 1, 1, true},
      {"one column wider than coded", 1, 16, 16, 17, 16, false},
      {"one row higher than coded", 1, 16, 16, 16, 17, false},
      {"no visible columns", 1, 16, 16, 0, 16, false},
      {"no visible rows", 1, 16, 16, 16, 0, false},
      {"an odd coded width", 1, 15, 16, 14, 16, false},
      {"an odd coded height", 1, 16, 15, 16, 14, false},
      {"no coded columns", 1, 0, 16, 0, 16, false},
      {"no coded rows", 1, 16, 0, 16, 0, false},
      {"no surface", VA_INVALID_SURFACE, 16, 16, 16, 16, false},
  };
  for (const auto& c : cases) {
    const auto frame =
        VaapiExternalFrame::create(display, c.surface, c.codedWidth, c.codedHeight, c.visibleWidth, c.visibleHeight, 0);
    EXPECT_EQ(frame != nullptr, c.created) << c.name;
  }
  EXPECT_EQ(VaapiExternalFrame::create(nullptr, 1, 16, 16, 16, 16, 0), nullptr);
  display->vaDisplay = nullptr;
  EXPECT_EQ(VaapiExternalFrame::create(display, 1, 16, 16, 16, 16, 0), nullptr);
}

TEST(VaapiEncoderTest, AdapterIdsFormatAsPciAddresses) {
  EXPECT_EQ(pciAddressOfAdapter(0x0000000100030000ull), "0001:03:00.0");
  EXPECT_EQ(pciAddressOfAdapter(0x000000000003e807ull), "0000:03:e8.7");
  EXPECT_EQ(pciAddressOfAdapter(0xffffffffffffffffull), "ffffffff:ffff:ff.ff");
}

TEST(VaapiEncoderTest, RateControlAndHrdRecords) {
  struct Case {
    uint32_t rateControl, bitrate, maxBitrate;
    RateControlMisc expected;
  } cases[] = {
      {VA_RC_VBR, 8000000, 8000000, {8000000, 100, 100}},
      {VA_RC_VBR, 4000000, 8000000, {8000000, 50, 100}},
      {VA_RC_VBR, 0, 0, {0, 1, 100}},
      {VA_RC_AVBR, 8000000, 9000000, {8000000, 100, 60}},
      {VA_RC_CBR, 8000000, 9000000, {8000000, 100, 100}},
      {VA_RC_VBR, 9000000, 8000000, {9000000, 100, 100}},  // the larger of the two is the peak
      {VA_RC_VBR, 1, 1000, {1000, 1, 100}},                // never below one percent
  };
  for (const auto& c : cases) {
    RateControlMisc misc = rateControlMiscFor(c.rateControl, c.bitrate, c.maxBitrate);
    EXPECT_EQ(misc.bitsPerSecond, c.expected.bitsPerSecond) << c.rateControl << " " << c.bitrate;
    EXPECT_EQ(misc.targetPercentage, c.expected.targetPercentage) << c.rateControl << " " << c.bitrate;
    EXPECT_EQ(misc.windowSize, c.expected.windowSize) << c.rateControl;
  }
  EXPECT_EQ(hrdBufferSize(8000000, 30), 8000000u * 5 / 30);
  EXPECT_EQ(hrdBufferSize(119999999, 60), 119999999u * 5 / 60) << "just below the one-frame threshold";
  EXPECT_EQ(hrdBufferSize(120000000, 60), 2000000u);
  EXPECT_EQ(hrdBufferSize(8000000, 0), 40000000u) << "no frame rate counts as one frame a second";
}

// A live session on the fake driver's display at 1920 x 1080: surface 7
// in, 8 and 9 for reconstruction, context 10, at 6 Mbit/s (12 at most).
void giveFakeSession(VaapiEncoder& encoder, const std::shared_ptr<VaapiDisplay>& display) {
  encoder.settings = validSettings();
  encoder.bitrate = 6000000;
  encoder.maxBitrate = 12000000;
  encoder.frameRate = 30;
  encoder.session.display = display;
  encoder.session.inputSurface = 7;
  encoder.session.reconSurfaces[0] = 8;
  encoder.session.reconSurfaces[1] = 9;
  encoder.session.context = 10;
  encoder.session.inputFrame = VaapiExternalFrame::create(display, 7, 1920, 1088, 1920, 1080, 0);
}

// A key-frame request whose frame queue holds one delivered frame.
EncodeRequest keyFrameRequest() {
  auto queue = std::make_shared<VideoFrameQueue>();
  queue->addEncodeFrame(std::make_unique<DeliveredFrame>());
  EncodeRequest request;
  request.encodedData = EncodedOutputBuffer::create(16);
  request.inputFrame =
      ScopedRef<InputVideoBuffer>(new InputVideoBuffer(true, 0, 30, 2, std::make_shared<I420BufferPool>(), queue));
  return request;
}

// A key frame carries the frame rate, the rate-control record and, except
// under AVBR, the HRD; under CQP only the frame rate.
TEST(VaapiEncoderTest, KeyFramesSubmitTheRateControlRecordsOfTheSession) {
  const struct {
    uint32_t rateControl;
    bool rateControlRecord;
    bool hrd;
  } cases[] = {
      {VA_RC_VBR, true, true},
      {VA_RC_CBR, true, true},
      {VA_RC_AVBR, true, false},
      {VA_RC_CQP, false, false},
  };
  LogCapture log(2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rateControl);
    FakeVaControl* va = testing::fakeVaRecorder();
    std::shared_ptr<VaapiDisplay> display = openFakeDisplayWithCodedBuffer();
    ASSERT_NE(display, nullptr);

    VaapiEncoder encoder;
    giveFakeSession(encoder, display);
    encoder.session.profile = VAProfileH264High;
    encoder.session.rateControl = c.rateControl;
    ASSERT_NE(encoder.session.inputFrame, nullptr);
    EncodeRequest request = keyFrameRequest();
    ASSERT_FALSE(encoder.encode(request)) << log.dump();

    const auto records = miscRecords(*va);
    ASSERT_EQ(records.count(VAEncMiscParameterTypeFrameRate), 1u);
    EXPECT_EQ(payloadOf<VAEncMiscParameterFrameRate>(records.at(VAEncMiscParameterTypeFrameRate)).framerate, 30u);
    ASSERT_EQ(records.count(VAEncMiscParameterTypeRateControl), c.rateControlRecord ? 1u : 0u);
    if (c.rateControlRecord) {
      const auto control = payloadOf<VAEncMiscParameterRateControl>(records.at(VAEncMiscParameterTypeRateControl));
      const RateControlMisc expected = rateControlMiscFor(c.rateControl, 6000000, 12000000);
      EXPECT_EQ(control.bits_per_second, expected.bitsPerSecond);
      EXPECT_EQ(control.target_percentage, expected.targetPercentage);
      EXPECT_EQ(control.window_size, expected.windowSize);
      EXPECT_EQ(control.initial_qp, 26u);
      EXPECT_EQ(control.min_qp, 0u);
      EXPECT_EQ(control.max_qp, 51u) << "the whole QP range of both codecs";
      EXPECT_EQ(control.rc_flags.bits.disable_frame_skip, 1u);
    }
    ASSERT_EQ(records.count(VAEncMiscParameterTypeHRD), c.hrd ? 1u : 0u);
    if (c.hrd) {
      const auto hrd = payloadOf<VAEncMiscParameterHRD>(records.at(VAEncMiscParameterTypeHRD));
      EXPECT_EQ(hrd.buffer_size, hrdBufferSize(6000000, 30));
      EXPECT_EQ(hrd.initial_buffer_fullness, hrd.buffer_size);
    }
  }
}

// A delta frame is sent as an IDR only once the frame counter has passed
// what the codec's frame numbers hold: 2^30 - 1 for H.264, 2^31 - 1 for
// H.265.
TEST(VaapiEncoderTest, DeltaFramesBecomeIdrOnlyPastTheFrameCounterLimit) {
  const struct {
    uint32_t codec, frameCount;
    bool idr;
  } cases[] = {
      {1, 0x3FFFFFFFu, false}, {1, 0x40000000u, true}, {2, 0x3FFFFFFFu, false},
      {2, 0x7FFFFFFFu, false}, {2, 0x80000000u, true},
  };
  LogCapture log(2);
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "codec " << c.codec << " frame " << c.frameCount);
    testing::fakeVaRecorder();
    std::shared_ptr<VaapiDisplay> display = openFakeDisplayWithCodedBuffer();
    ASSERT_NE(display, nullptr);
    VaapiEncoder encoder;
    giveFakeSession(encoder, display);
    encoder.settings.codec = c.codec;
    encoder.session.profile = c.codec == 1 ? VAProfileH264High : VAProfileHEVCMain;
    encoder.frameCount = c.frameCount;
    encoder.idrCount = 3;
    EncodeRequest request = keyFrameRequest();
    request.frameType = kFrameTypeDelta;
    ASSERT_FALSE(encoder.encode(request)) << log.dump();
    EXPECT_EQ(encoder.idrCount, c.idr ? 4 : 3);
    EXPECT_EQ(encoder.frameCount, c.idr ? 1u : c.frameCount + 1);
  }
}

// The rate records go out with the first frame after initialization even
// when it is a delta frame, and then only with key frames.
TEST(VaapiEncoderTest, RateRecordsGoOutOnceWithAPendingDeltaFrame) {
  LogCapture log(2);
  FakeVaControl* va = testing::fakeVaRecorder();
  std::shared_ptr<VaapiDisplay> display = openFakeDisplayWithCodedBuffer();
  ASSERT_NE(display, nullptr);
  VaapiEncoder encoder;
  giveFakeSession(encoder, display);
  encoder.session.profile = VAProfileH264High;
  encoder.session.rateControl = VA_RC_CBR;
  encoder.frameCount = 5;
  encoder.idrCount = 1;
  encoder.miscPending = true;
  const auto miscBuffersSent = [va] {
    size_t n = 0;
    for (const FakeVaPicture& picture : va->pictures) {
      for (const auto& batch : picture.batches) {
        for (const FakeVaBuffer& buffer : batch) n += buffer.type == VAEncMiscParameterBufferType ? 1 : 0;
      }
    }
    return n;
  };
  // Frame rate, rate control and HRD on the first frame; nothing on the second.
  for (size_t expected : {3u, 0u}) {
    SCOPED_TRACE(expected != 0 ? "first delta frame" : "second delta frame");
    const size_t before = miscBuffersSent();
    EncodeRequest request = keyFrameRequest();
    request.frameType = kFrameTypeDelta;
    ASSERT_FALSE(encoder.encode(request)) << log.dump();
    EXPECT_EQ(encoder.idrCount, 1);
    EXPECT_EQ(miscBuffersSent() - before, expected);
  }
}

// A driver refusal at any step of a key frame fails that frame alone, with
// the step in the log, and frees every buffer made for it.
TEST(VaapiEncoderTest, DriverRefusalsDuringAKeyFrameFailItAndFreeItsBuffers) {
  const uint32_t all = VA_ENC_PACKED_HEADER_SEQUENCE | VA_ENC_PACKED_HEADER_PICTURE | VA_ENC_PACKED_HEADER_SLICE;
  const struct {
    const char* name;
    int failingBuffer;  // index of the vaCreateBuffer call refused
    int syncStatus;
    int beginStatus;
    const char* message;
  } cases[] = {
      {"coded buffer", 0, 0, 0, "vaapi encoder: vaCreateBuffer(coded) failed, size=6286336, status=2"},
      {"sequence parameters", 1, 0, 0, "vaapi encoder: vaCreateBuffer(parameter) failed, type=22"},
      {"packed sequence header", 2, 0, 0, "vaapi encoder: vaCreateBuffer(packed header parameter) failed, type=1"},
      {"packed sequence bytes", 3, 0, 0, "vaapi encoder: vaCreateBuffer(packed header data) failed, type=1, size="},
      {"rate control record", 10, 0, 0, "vaapi encoder: vaCreateBuffer(misc) failed, type="},
      {"input sync", -1, VA_STATUS_ERROR_TIMEDOUT, 0, "vaapi encoder: vaSyncSurface(input) failed, surface=7"},
      {"picture start", -1, 0, VA_STATUS_ERROR_OPERATION_FAILED,
       "vaapi encoder: vaBeginPicture failed, context=10, surface=7, status=1"},
  };
  LogCapture log(2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeVaControl* va = testing::fakeVaRecorder();
    std::shared_ptr<VaapiDisplay> display = openFakeDisplayWithCodedBuffer();
    ASSERT_NE(display, nullptr);
    VaapiEncoder encoder;
    giveFakeSession(encoder, display);
    encoder.session.profile = VAProfileH264High;
    encoder.session.packedHeaders = all;
    va->createBufferFailAt = c.failingBuffer;
    va->syncStatus = c.syncStatus;
    va->beginStatus = c.beginStatus;
    EncodeRequest request = keyFrameRequest();
    EXPECT_EQ(encoder.encode(request).value(), 12);
    EXPECT_EQ(log.count(c.message), 1) << log.dump();
    EXPECT_EQ(va->liveBuffers, 0);
    EXPECT_TRUE(va->pictures.empty() || va->pictures.back().batches.empty());
  }
}

// The packed headers of the first submitted batch: each header's type with
// the NAL unit type of the bytes that follow it.
std::vector<std::pair<uint32_t, int>> packedHeaders(const FakeVaControl& va, bool h265) {
  std::vector<std::pair<uint32_t, int>> headers;
  if (va.pictures.empty() || va.pictures.back().batches.empty()) return headers;
  const auto& batch = va.pictures.back().batches.front();
  for (size_t i = 0; i + 1 < batch.size(); ++i) {
    if (batch[i].type != VAEncPackedHeaderParameterBufferType) continue;
    const auto& bytes = batch[i + 1].bytes;
    EXPECT_EQ(batch[i + 1].type, VAEncPackedHeaderDataBufferType);
    EXPECT_EQ(batch[i].as<VAEncPackedHeaderParameterBuffer>().bit_length, bytes.size() * 8);
    const int nal = bytes.size() > 4 ? (h265 ? (bytes[4] >> 1) & 0x3F : bytes[4] & 0x1F) : -1;
    headers.emplace_back(batch[i].as<VAEncPackedHeaderParameterBuffer>().type, nal);
  }
  return headers;
}

TEST(VaapiEncoderTest, AKeyFrameCarriesEachPackedHeaderUnderItsOwnType) {
  const uint32_t all = VA_ENC_PACKED_HEADER_SEQUENCE | VA_ENC_PACKED_HEADER_PICTURE | VA_ENC_PACKED_HEADER_SLICE;
  const struct Case {
    uint32_t codec;
    int profile;
    uint32_t packed;
    std::vector<std::pair<uint32_t, int>> expected;
  } cases[] = {
      {1, VAProfileH264High, all,
       {{VAEncPackedHeaderSequence, 7}, {VAEncPackedHeaderPicture, 8}, {VAEncPackedHeaderSlice, 5}}},
      {1, VAProfileH264High, VA_ENC_PACKED_HEADER_SEQUENCE, {{VAEncPackedHeaderSequence, 7}}},
      {1, VAProfileH264High, VA_ENC_PACKED_HEADER_PICTURE, {{VAEncPackedHeaderPicture, 8}}},
      {1, VAProfileH264High, 0, {}},
      {2, VAProfileHEVCMain, all,
       {{VAEncPackedHeaderSequence, 32},
        {VAEncPackedHeaderSequence, 33},
        {VAEncPackedHeaderPicture, 34},
        {VAEncPackedHeaderSlice, 19}}},
  };
  LogCapture log(2);
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.codec) + " packed " + ::testing::PrintToString(c.packed));
    FakeVaControl* va = testing::fakeVaRecorder();
    std::shared_ptr<VaapiDisplay> display = openFakeDisplayWithCodedBuffer();
    ASSERT_NE(display, nullptr);

    VaapiEncoder encoder;
    giveFakeSession(encoder, display);
    encoder.settings.codec = c.codec;
    encoder.session.profile = c.profile;
    encoder.session.packedHeaders = c.packed;
    ASSERT_NE(encoder.session.inputFrame, nullptr);
    EncodeRequest request = keyFrameRequest();
    ASSERT_FALSE(encoder.encode(request)) << log.dump();
    EXPECT_EQ(packedHeaders(*va, c.codec == 2), c.expected);
  }
}

TEST(VaapiEncoderTest, MovingASessionLeavesTheSourceEmpty) {
  VaapiEncoderSession source;
  source.codedWidth = 1920;
  source.codedHeight = 1088;
  source.reconSurfaces[0] = 8;
  source.reconSurfaces[1] = 9;
  source.inputSurface = 7;
  source.profile = VAProfileHEVCMain;
  source.rateControl = VA_RC_CBR;
  source.blocks.ampEnabled = true;
  source.packedHeaders = VA_ENC_PACKED_HEADER_SLICE;
  source.config = 11;
  source.context = 12;

  VaapiEncoderSession moved(std::move(source));
  EXPECT_EQ(moved.codedWidth, 1920u);
  EXPECT_EQ(moved.codedHeight, 1088u);
  EXPECT_EQ(moved.reconSurfaces[0], 8u);
  EXPECT_EQ(moved.reconSurfaces[1], 9u);
  EXPECT_EQ(moved.inputSurface, 7u);
  EXPECT_EQ(moved.profile, VAProfileHEVCMain);
  EXPECT_EQ(moved.rateControl, static_cast<uint32_t>(VA_RC_CBR));
  EXPECT_TRUE(moved.blocks.ampEnabled);
  EXPECT_EQ(moved.packedHeaders, static_cast<uint32_t>(VA_ENC_PACKED_HEADER_SLICE));
  EXPECT_EQ(moved.config, 11u);
  EXPECT_EQ(moved.context, 12u);

  EXPECT_EQ(source.codedWidth, 0u);
  EXPECT_EQ(source.codedHeight, 0u);
  EXPECT_EQ(source.reconSurfaces[0], VA_INVALID_SURFACE);
  EXPECT_EQ(source.reconSurfaces[1], VA_INVALID_SURFACE);
  EXPECT_EQ(source.inputSurface, VA_INVALID_SURFACE);
  EXPECT_EQ(source.profile, -1);
  EXPECT_EQ(source.rateControl, static_cast<uint32_t>(VA_RC_VBR));
  EXPECT_FALSE(source.blocks.ampEnabled);
  EXPECT_EQ(source.packedHeaders, 0u);
  EXPECT_EQ(source.config, VA_INVALID_ID);
  EXPECT_EQ(source.context, VA_INVALID_ID);
}

TEST(VaapiEncoderTest, CodedSegmentsAreValidatedAndJoined) {
  uint8_t first[3] = {1, 2, 3};
  uint8_t second[2] = {4, 5};
  VACodedBufferSegment tail{};
  tail.size = sizeof(second);
  tail.buf = second;
  VACodedBufferSegment head{};
  head.size = sizeof(first);
  head.buf = first;
  head.status = 30;  // average QP
  head.next = &tail;

  LogCapture log(2);
  auto output = EncodedOutputBuffer::create(2);
  int32_t qp = -1;
  ASSERT_TRUE(collectCodedSegments(&head, 9, 65536, *output, &qp));
  EXPECT_EQ(output->capacity(), 5u);
  EXPECT_EQ(output->size, 5u);
  EXPECT_EQ(std::vector<uint8_t>(output->data(), output->data() + 5), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(qp, 30);

  auto roomy = EncodedOutputBuffer::create(65536);
  ASSERT_TRUE(collectCodedSegments(&head, 9, 65536, *roomy, &qp));
  EXPECT_EQ(roomy->capacity(), 65536u);
  EXPECT_EQ(roomy->size, 5u);

  tail.bit_offset = 8;
  EXPECT_FALSE(collectCodedSegments(&head, 9, 65536, *output, &qp));
  EXPECT_TRUE(log.contains("vaapi encoder: invalid coded buffer segment, index=2, status=0x0, bit_offset=8, size=2"));

  // An empty segment between two may come without data; one with a size may not.
  tail.bit_offset = 0;
  VACodedBufferSegment gap{};
  head.next = &gap;
  gap.next = &tail;
  head.status = 30 | VA_CODED_BUF_STATUS_SINGLE_NALU;
  auto joined = EncodedOutputBuffer::create(8);
  ASSERT_TRUE(collectCodedSegments(&head, 9, 65536, *joined, &qp));
  EXPECT_EQ(std::vector<uint8_t>(joined->data(), joined->data() + joined->size), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(qp, 30) << "only the QP bits of the status";
  gap.size = 1;
  EXPECT_FALSE(collectCodedSegments(&head, 9, 65536, *output, &qp));
  EXPECT_TRUE(log.contains("index=2, status=0x0, bit_offset=0, size=1, has_data=false"));
  head.next = &tail;
  head.status = 30;

  head.size = 0;
  tail.size = 0;
  EXPECT_FALSE(collectCodedSegments(&head, 9, 65536, *output, &qp));
  EXPECT_TRUE(log.contains("vaapi encoder: coded buffer contains no data, buffer=9, segments=2"));
}

// The segment sizes come from the driver; the coded buffer it was given
// bounds them before anything is allocated or copied.
TEST(VaapiEncoderTest, CodedSegmentsBeyondTheCodedBufferAreRefused) {
  uint8_t first[3] = {1, 2, 3};
  uint8_t second[2] = {4, 5};
  VACodedBufferSegment tail{};
  tail.buf = second;
  VACodedBufferSegment head{};
  head.size = sizeof(first);
  head.buf = first;
  head.next = &tail;

  struct Case {
    uint32_t tailSize;
    uint64_t codedSize;
    const char* logged;
  };
  const Case cases[] = {
      {2, 4, "vaapi encoder: invalid coded buffer segment, index=2, status=0x0, bit_offset=0, size=2, has_data=true"},
      {0xFFFFFFFFu, 65536,
       "vaapi encoder: invalid coded buffer segment, index=2, status=0x0, bit_offset=0, size=4294967295"},
  };
  for (const Case& c : cases) {
    LogCapture log(2);
    tail.size = c.tailSize;
    auto output = EncodedOutputBuffer::create(2);
    int32_t qp = -1;
    EXPECT_FALSE(collectCodedSegments(&head, 9, c.codedSize, *output, &qp)) << c.tailSize;
    EXPECT_TRUE(log.contains(c.logged)) << c.tailSize;
    EXPECT_EQ(output->capacity(), 2u);
    EXPECT_EQ(output->size, 0u);
  }

  tail.size = 2;  // exactly the coded buffer's size is fine
  auto output = EncodedOutputBuffer::create(2);
  int32_t qp = -1;
  EXPECT_TRUE(collectCodedSegments(&head, 9, 5, *output, &qp));
  EXPECT_EQ(output->size, 5u);

  // A segment the driver marks as overflowed or broken spoils the picture.
  for (uint32_t status : {uint32_t(VA_CODED_BUF_STATUS_SLICE_OVERFLOW_MASK), uint32_t(VA_CODED_BUF_STATUS_BAD_BITSTREAM)}) {
    tail.status = status;
    EXPECT_FALSE(collectCodedSegments(&head, 9, 5, *output, &qp)) << status;
  }
  tail.status = 0;
}

TEST(VaapiEncoderTest, AtMost1024SegmentsAreJoined) {
  uint8_t byte = 7;
  std::vector<VACodedBufferSegment> chain(1025);
  for (size_t i = 0; i < chain.size(); ++i) {
    chain[i].size = 1;
    chain[i].buf = &byte;
    chain[i].next = i + 1 < chain.size() ? &chain[i + 1] : nullptr;
  }
  auto output = EncodedOutputBuffer::create(2048);
  int32_t qp = -1;
  EXPECT_FALSE(collectCodedSegments(&chain[0], 9, 65536, *output, &qp));
  chain[1023].next = nullptr;
  EXPECT_TRUE(collectCodedSegments(&chain[0], 9, 65536, *output, &qp));
  EXPECT_EQ(output->size, 1024u);
}

size_t openDescriptors() {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
}

// The input surface reaches the preprocessing device only as an NV12
// DMA-BUF that the device imports (the export itself refuses NV12 in other
// than two planes); anything else sends the encoder to software, and every
// descriptor of the export is closed again.
TEST(VaapiEncoderTest, AnInputSurfaceThePreprocessingDeviceCannotTakeFallsBackToSoftware) {
  FakeVaControl* va = testing::fakeVaRecorder();
  testing::useLavapipe();
  auto context = VulkanContext::create(std::nullopt, "", false);
  ASSERT_NE(context, nullptr) << "the software Vulkan device is part of the test setup";
  std::shared_ptr<VaapiDisplay> display = testing::openFakeDisplay();
  ASSERT_NE(display, nullptr);
  LogCapture log(2);

  const struct {
    const char* name;
    uint32_t fourcc;
    int objects;
    int layers;
    const char* message;  // null: refused without a line
  } cases[] = {
      {"nothing exported", 0x3231564e, 0, 0, nullptr},
      {"I420 in three planes", 0x30323449, 1, 3,
       "unsupported VA surface export layout, fourcc=0x30323449, modifier=0x0, planes=3, size=64x32"},
      {"another format", 0x50313050, 1, 2,
       "unsupported VA surface export layout, fourcc=0x50313050, modifier=0x0, planes=2, size=64x32"},
      {"NV12 the device cannot import", 0x3231564e, 1, 2,
       "failed to import VA surface dma-buf into Vulkan, fourcc=0x3231564e, modifier=0x0, objects=1, planes=2, "
       "size=64x32"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.message && std::strstr(c.message, "failed to import") && context->hasDmaBuf && context->hasDrmModifier) {
      continue;  // a device that imports DMA-BUF takes this one
    }
    va->exportFourcc = c.fourcc;
    va->exportObjectCount = c.objects;
    for (int i = 0; i < c.objects; ++i) va->exportObjects[i] = FakeVaObject{8192, 0, 0};
    va->exportLayerCount = c.layers;
    for (int l = 0; l < c.layers; ++l) {
      va->exportLayerPlanes[l] = 1;
      va->exportPlaneObject[l][0] = 0;
      va->exportPlaneOffset[l][0] = static_cast<uint32_t>(l * 2048);
      va->exportPlanePitch[l][0] = 64;
    }
    const size_t descriptors = openDescriptors();
    const int lines = log.count("vaapi external frame:");
    {
      auto frame = VaapiExternalFrame::create(display, 5, 64, 32, 64, 32, 0x30000);
      ASSERT_NE(frame, nullptr);
      VulkanCpuUploadFrame source(context, 64, 32);
      CopyRequest request;
      request.source = &source;
      EXPECT_EQ(frame->prepareCopy(source, request).value(), 15) << log.dump();
      EXPECT_EQ(frame->texture, nullptr);
      EXPECT_TRUE(frame->syncFds.empty());
    }
    EXPECT_EQ(va->count("vaExportSurfaceHandle"), 1 + (&c - cases));
    EXPECT_EQ(openDescriptors(), descriptors);
    if (c.message) {
      EXPECT_EQ(log.count(c.message), 1) << log.dump();
    } else {
      EXPECT_EQ(log.count("vaapi external frame:"), lines) << log.dump();
    }
  }

  auto frame = VaapiExternalFrame::create(display, 5, 64, 32, 64, 32, 0x30000);
  ASSERT_NE(frame, nullptr);
  VulkanCpuUploadFrame contextless(nullptr, 64, 32);
  CopyRequest request;
  request.source = &contextless;
  EXPECT_EQ(frame->prepareCopy(contextless, request).value(), 15);
  EXPECT_TRUE(log.contains("vaapi external frame: source frame has no Vulkan context, fallback to software encoder, "
                           "size=64x32"));
}

}  // namespace
}  // namespace orvo::streamer
