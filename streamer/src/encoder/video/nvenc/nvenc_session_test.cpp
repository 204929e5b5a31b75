#include "encoder/video/nvenc/nvenc_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "encoder/video/input_video_buffer.h"
#include "encoder/video/nvenc/nvenc_encoder.h"
#include "fake_nvidia/fake_nvidia_libraries.h"
#include "gpu/testing/log_capture.h"

namespace orvo::streamer::nvenc {
namespace {

using testing::LogCapture;

// These values pass the encoder's checks, so a test can spoil one field at a time. The callback
// deletes the request copy because encoding hands over its ownership; a test that replaces the
// callback takes over that duty.
EncoderSettings settingsFor(int32_t codec, uint32_t width = 1920, uint32_t height = 1080) {
  EncoderSettings settings;
  settings.width = width;
  settings.height = height;
  settings.bitrate = 8000000;
  settings.maxBitrate = 8000000;
  settings.frameRate = 30;
  settings.codec = codec;
  settings.outputCallback = [](std::error_code, EncodeRequest* copy) { delete copy; };
  return settings;
}

// The NVENC and CUDA stand-ins with a loaded runtime of each and a context
// on the stand-in's device.
class NvencFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fake.loaded());
    load();
  }
  void TearDown() override { NvencRuntime::destroy(nvenc); }

  void load() {
    NvencRuntime::destroy(nvenc);
    nvenc = NvencRuntime::create(fake.nvencPath());
    ASSERT_NE(nvenc, nullptr);
    cuda = std::make_shared<const CudaRuntime>(CudaRuntime::load(fake.cudaPath()));
    ASSERT_TRUE(cuda->isLoaded());
    context = selectCudaDeviceContext(cuda, 0);
    ASSERT_NE(context, nullptr);
    fake.cuda()->calls.clear();
    fake.nvenc()->calls.clear();
  }

  std::pair<std::error_code, NvencSession> create(const EncoderSettings& settings) {
    return NvencSession::create(cuda, context, settings, nvenc);
  }

  // Every object the driver stand-ins hand out has been given back.
  void expectNothingAlive() {
    EXPECT_EQ(fake.nvenc()->liveEncoders, 0);
    EXPECT_EQ(fake.nvenc()->liveBitstreamBuffers, 0);
    EXPECT_EQ(fake.nvenc()->liveRegistrations, 0);
    EXPECT_EQ(fake.nvenc()->liveMappings, 0);
    EXPECT_EQ(fake.cuda()->liveAllocations, 0);
    EXPECT_EQ(fake.cuda()->liveStreams, 0);
    EXPECT_EQ(fake.contextDepth(), 0);
  }

  // Keeps the text before the first space of each record, so arguments do not affect the
  // comparison. A record without a space stays whole, because find() yields npos and substr() then
  // takes everything.
  std::vector<std::string> nvencCallNames() const {
    std::vector<std::string> names;
    for (const auto& call : fake.nvenc()->calls) names.push_back(call.substr(0, call.find(' ')));
    return names;
  }

  fake_nvidia::Libraries fake;
  NvencRuntime* nvenc = nullptr;
  std::shared_ptr<const CudaRuntime> cuda;
  std::shared_ptr<CudaDeviceContext> context;
  LogCapture log{2};
};

using NvencSessionTest = NvencFixture;

TEST_F(NvencSessionTest, CreateHandsTheDriverTheStreamingConfiguration) {
  auto [code, session] = create(settingsFor(1));
  // A set std::error_code tests as true, so ASSERT_FALSE expects success here and throughout these
  // tests.
  ASSERT_FALSE(code) << log.dump();
  const auto& c = *fake.nvenc();
  // The session must be open before the preset query, and the encoder initialised before buffers
  // and resources can be attached to it.
  EXPECT_EQ(nvencCallNames(), (std::vector<std::string>{"nvEncOpenEncodeSessionEx", "nvEncGetEncodePresetConfigEx",
                                                        "nvEncInitializeEncoder", "nvEncSetIOCudaStreams",
                                                        "nvEncCreateBitstreamBuffer", "nvEncRegisterResource"}));
  // API 13.0: version words of generation 5.
  EXPECT_EQ(c.openParams.version, 0x7001000Du);
  EXPECT_EQ(c.openParams.deviceType, 1u);
  EXPECT_EQ(c.openParams.device, static_cast<void*>(context->context));
  EXPECT_EQ(c.openParams.apiVersion, 13u);
  // The structures have different version words, but those checked here share the low byte 0x0D,
  // which is 13, the API version.
  EXPECT_EQ(c.presetConfigVersion, 0xF005000Du);
  EXPECT_EQ(c.presetEmbeddedConfigVersion, 0xF009000Du);
  EXPECT_TRUE(c.presetEncodeGuid == kCodecH264Guid);
  EXPECT_TRUE(c.presetGuid == kPresetP1Guid);
  EXPECT_EQ(c.presetTuningInfo, kTuningInfoUltraLowLatency);

  const InitializeParams& init = c.initializeParams;
  EXPECT_EQ(init.version, 0xF007000Du);
  EXPECT_TRUE(init.encodeGUID == kCodecH264Guid);
  EXPECT_TRUE(init.presetGUID == kPresetP1Guid);
  EXPECT_EQ(init.tuningInfo, 3u);
  for (uint32_t w : {init.encodeWidth, init.darWidth, init.maxEncodeWidth}) EXPECT_EQ(w, 1920u);
  for (uint32_t h : {init.encodeHeight, init.darHeight, init.maxEncodeHeight}) EXPECT_EQ(h, 1080u);
  EXPECT_EQ(init.frameRateNum, 30u);
  EXPECT_EQ(init.frameRateDen, 1u);
  EXPECT_EQ(init.enablePTD, 1u);
  const EncodeConfig& config = c.initializeConfig;
  EXPECT_EQ(config.version, 0xF009000Du);
  // An infinite GOP leaves key frames to explicit requests, and a P interval of 1 means no B
  // frames, so output order equals input order.
  EXPECT_EQ(config.gopLength, kInfiniteGopLength);
  EXPECT_EQ(config.frameIntervalP, 1);
  EXPECT_EQ(config.rcParams.rateControlMode, kRateControlVbr);
  EXPECT_EQ(config.rcParams.averageBitRate, 8000000u);
  EXPECT_EQ(config.rcParams.maxBitRate, 8000000u);
  // Five frames' worth of bits at the average rate: 8000000 * 5 / 30 = 1333333, rounded down.
  EXPECT_EQ(config.rcParams.vbvBufferSize, 8000000u * 5 / 30);
  EXPECT_EQ(config.rcParams.zeroReorderDelay, 1u);
  EXPECT_EQ(config.rcParams.enableAQ, 1u);
  EXPECT_EQ(config.rcParams.disableIadapt, 1u);
  EXPECT_EQ(config.rcParams.lowDelayKeyFrameScale, 1u);
  EXPECT_EQ(config.encodeCodecConfig.h264.maxNumRefFrames, 1u);
  EXPECT_EQ(config.encodeCodecConfig.h264.sliceMode, 3u);

  // Input and output use the session's one stream, so the driver's work is ordered with the copies
  // queued there and the host need not wait.
  EXPECT_EQ(c.ioInputStream, static_cast<void*>(session.stream));
  EXPECT_EQ(c.ioOutputStream, static_cast<void*>(session.stream));
  const RegisterResource& reg = c.registerParams;
  EXPECT_EQ(reg.version, 0x7005000Du);
  EXPECT_EQ(reg.resourceType, kInputResourceCudaDevicePtr);
  EXPECT_EQ(reg.width, 1920u);
  EXPECT_EQ(reg.height, 1080u);
  // The pitch belongs to the CUDA allocation and exceeds the 1920-byte row; registering the width
  // instead would skew the picture.
  EXPECT_EQ(reg.pitch, 2048u);
  EXPECT_EQ(reg.bufferFormat, kBufferFormatNv12);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(reg.resourceToRegister), 0x10000000u);
  const auto& cudaCalls = fake.cuda()->calls;
  EXPECT_NE(std::find(cudaCalls.begin(), cudaCalls.end(), "cuStreamCreate flags=1"), cudaCalls.end());
  // 1620 rows hold one NV12 picture: 1080 of luma and 1080 / 2 = 540 of interleaved chroma.
  EXPECT_NE(std::find(cudaCalls.begin(), cudaCalls.end(), "cuMemAllocPitch_v2 width=1920 height=1620 element=16"),
            cudaCalls.end());
  ASSERT_NE(session.inputFrame, nullptr);
  // True because nvEncSetIOCudaStreams succeeded; without that function the flag is false and the
  // host synchronises explicitly.
  EXPECT_TRUE(session.inputFrame->streamOrdered);
  EXPECT_EQ(fake.contextDepth(), 0);

  fake.nvenc()->calls.clear();
  session.release();
  // The reverse of the creation order. The registration and the bitstream buffer belong to the
  // encoder, so the encoder goes last.
  EXPECT_EQ(nvencCallNames(), (std::vector<std::string>{"nvEncUnregisterResource", "nvEncDestroyBitstreamBuffer",
                                                        "nvEncDestroyEncoder"}));
  expectNothingAlive();
}

TEST_F(NvencSessionTest, DriversBeforeTenUseTheLowLatencyPresetWithoutTuning) {
  // 0x90 means major 9, minor 0, and shows up below as apiVersion 9. The runtime from SetUp was
  // already made for 13.0, hence the second load().
  fake.nvenc()->maxVersion = 0x90;
  load();
  auto [code, session] = create(settingsFor(2));
  ASSERT_FALSE(code) << log.dump();
  const auto& c = *fake.nvenc();
  // Index 1 is the call after opening the session. This older query takes no tuning parameter, in
  // line with the tuningInfo of 0 checked below.
  EXPECT_EQ(nvencCallNames()[1], "nvEncGetEncodePresetConfig");
  EXPECT_TRUE(c.presetGuid == kPresetLowLatencyHqGuid);
  EXPECT_TRUE(c.presetEncodeGuid == kCodecHevcGuid);
  EXPECT_EQ(c.initializeParams.tuningInfo, 0u);
  EXPECT_EQ(c.initializeConfig.rcParams.lowDelayKeyFrameScale, 0u);
  EXPECT_EQ(c.openParams.apiVersion, 9u);
}

TEST_F(NvencSessionTest, ADriverWithoutIoStreamsEncodesWithHostSynchronisation) {
  // With this one function missing, creation still succeeds; the session loses stream ordering and
  // nothing else that is checked here.
  fake.nvenc()->missingFunctions = {"nvEncSetIOCudaStreams"};
  load();
  auto [code, session] = create(settingsFor(1));
  ASSERT_FALSE(code) << log.dump();
  ASSERT_NE(session.inputFrame, nullptr);
  EXPECT_FALSE(session.inputFrame->streamOrdered);
  EXPECT_TRUE(
      log.contains("nvenc: nvEncSetIOCudaStreams unavailable on driver 13.0, falling back to explicit "
                   "stream sync, status=9"));
}

TEST_F(NvencSessionTest, EveryFailedStepReleasesWhatWasBuilt) {
  // `inject` arms one failure, `code` is the expected error value, and `line` is text the log must
  // contain, shortened in the null-handle cases.
  struct Case {
    const char* name;
    std::function<void(fake_nvidia::Libraries&)> inject;
    int code;
    const char* line;
  };
  // The cases follow the order in which creation proceeds. Failed CUDA calls end in 12, NVENC
  // refusals in 15. Three cases report status 0 with a null handle, which must count as failure
  // too. nvEncSetIOCudaStreams has no case because creation survives without it.
  const Case cases[] = {
      {"push", [](auto& f) { f.cuda()->results["cuCtxPushCurrent_v2"] = 201; }, 12,
       "nvenc: cannot enter CUDA context to create encoder session on device 0000:01:00.0, result=201"},
      {"stream", [](auto& f) { f.cuda()->results["cuStreamCreate"] = 2; }, 12,
       "nvenc: cuStreamCreate failed on device 0000:01:00.0, result=2"},
      {"open", [](auto& f) { f.nvenc()->results["nvEncOpenEncodeSessionEx"] = 8; }, 15,
       "nvenc encode session open failed, status=8, driver=13.0, device=0000:01:00.0"},
      {"null encoder", [](auto& f) { f.nvenc()->nullEncoder = true; }, 15,
       "nvenc encode session open failed, status=0"},
      {"preset", [](auto& f) { f.nvenc()->results["nvEncGetEncodePresetConfigEx"] = 12; }, 15,
       "nvenc preset config query failed, status=12, driver=13.0, codec=1, size=1920x1080"},
      {"initialize", [](auto& f) { f.nvenc()->results["nvEncInitializeEncoder"] = 8; }, 15,
       "nvenc encoder initialization failed, status=8, driver=13.0, size=1920x1080, format=1"},
      {"bitstream", [](auto& f) { f.nvenc()->nullBitstreamBuffer = true; }, 15,
       "nvenc bitstream buffer creation failed, status=0"},
      {"allocation", [](auto& f) { f.cuda()->results["cuMemAllocPitch_v2"] = 2; }, 12,
       "nvenc: cuMemAllocPitch failed on device 0000:01:00.0, size=1920x1620, result=2"},
      {"register", [](auto& f) { f.nvenc()->results["nvEncRegisterResource"] = 10; }, 15,
       "nvenc input buffer registration failed, status=10, size=1920x1080, pitch=2048"},
      {"null registration", [](auto& f) { f.nvenc()->nullRegisteredResource = true; }, 15,
       "nvenc input buffer registration failed, status=0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The null-handle switches are not part of `results`, so the NVENC side needs a full reset;
    // the CUDA cases use `results` alone.
    fake.nvenc()->reset();
    fake.cuda()->results.clear();
    log.clear();
    c.inject(fake);
    auto [code, session] = create(settingsFor(1));
    EXPECT_EQ(code.value(), c.code);
    EXPECT_TRUE(log.contains(c.line)) << log.dump();
    EXPECT_FALSE(session.isOpen());
    fake.cuda()->results.clear();
    // `session` is still in scope, so these counts show that the failed create() cleaned up by
    // itself and did not leave it to the session's destructor.
    expectNothingAlive();
  }
}

TEST_F(NvencSessionTest, RefusedInputsFailBeforeAnyDriverCall) {
  EncoderSettings twelveBit = settingsFor(1);
  twelveBit.bitDepth = 12;
  // The expected 12 is an error value; that it equals the bit depth is a coincidence.
  EXPECT_EQ(create(twelveBit).first.value(), 12);
  EXPECT_EQ(create(settingsFor(3)).first.value(), 15);
  // The pointer is set but the device context behind it is empty. Creation looks inside it, as
  // `context=false` in the log shows.
  EXPECT_EQ(NvencSession::create(cuda, std::make_shared<CudaDeviceContext>(), settingsFor(1), nvenc).first.value(), 15);
  EXPECT_TRUE(log.contains("nvenc: cannot create encoder session, runtime_loaded=true, context=false"));
  EXPECT_TRUE(fake.nvenc()->calls.empty());
}

// A session whose context cannot be entered, or whose stream cannot be
// synchronised, at release abandons all it holds rather than free it under
// work that may still run.
TEST_F(NvencSessionTest, AFailedEntryOrStreamSyncOnReleaseAbandonsEverything) {
  const struct {
    const char* call;
    const char* message;
  } cases[] = {
      {"cuCtxPushCurrent_v2",
       "nvenc: cannot enter CUDA context to release encoder session on device 0000:01:00.0, result=700, resources "
       "may leak"},
      {"cuStreamSynchronize",
       "nvenc: cuStreamSynchronize failed while releasing encoder session on device 0000:01:00.0, result=700; "
       "abandoning"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    // The previous round dropped the context, so a fresh one is selected here.
    if (!context) context = selectCudaDeviceContext(cuda, 0);
    ASSERT_NE(context, nullptr);
    // Encoders and allocations an earlier case abandoned stay with the stand-ins.
    const int encoders = fake.nvenc()->liveEncoders;
    const int allocations = fake.cuda()->liveAllocations;
    auto [code, session] = create(settingsFor(1));
    ASSERT_FALSE(code);
    // Taken before the release, which gives up ownership without freeing. Afterwards these raw
    // pointers are what the test has left to clean up with.
    CudaExternalFrame* leaked = session.inputFrame.get();
    cuda::CUstream stream = session.stream;
    // Drops the test's own reference, so a context still alive after the release must be held by
    // the abandoned frame.
    context.reset();
    fake.cuda()->results[c.call] = 700;
    session.release();
    EXPECT_TRUE(log.contains(c.message)) << log.dump();
    EXPECT_EQ(fake.nvenc()->liveEncoders, encoders + 1);
    EXPECT_EQ(fake.cuda()->liveAllocations, allocations + 1);
    // An absolute count works for streams, unlike encoders and allocations, because each round
    // destroys its own stream at the end.
    EXPECT_EQ(fake.cuda()->liveStreams, 1);
    EXPECT_EQ(fake.cuda()->liveContexts, 1);  // the abandoned frame keeps it
    EXPECT_EQ(fake.contextDepth(), 0);
    fake.cuda()->results.clear();
    // The test's own clean-up of the deliberate leak.
    cuda->cuStreamDestroy(stream);
    // The frame holds the last reference to the context, so deleting it brings the live count to
    // zero.
    delete leaked;
    EXPECT_EQ(fake.cuda()->liveContexts, 0);
  }
}

// The driver is asked for codecs and presets by GUID: one differing in any
// single field, the last byte included, is another GUID.
TEST(NvencConfigTest, GuidsDifferingInAnyFieldAreUnequal) {
  // One case per integer field plus both ends of data4, so a comparison that stops early, say
  // after seven of the eight bytes, is caught.
  const struct {
    const char* name;
    void (*edit)(Guid&);
  } cases[] = {
      {"data1", [](Guid& g) { g.data1 ^= 1; }},
      {"data2", [](Guid& g) { g.data2 ^= 1; }},
      {"data3", [](Guid& g) { g.data3 ^= 1; }},
      {"first byte", [](Guid& g) { g.data4[0] ^= 1; }},
      {"last byte", [](Guid& g) { g.data4[7] ^= 1; }},
  };
  Guid same = kCodecH264Guid;
  // Guards against an operator== that is false for everything, which would satisfy the loop below.
  EXPECT_TRUE(same == kCodecH264Guid);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Guid other = kCodecH264Guid;
    c.edit(other);
    EXPECT_FALSE(other == kCodecH264Guid);
  }
  EXPECT_FALSE(kCodecH264Guid == kCodecHevcGuid);
}

TEST(NvencConfigTest, RateControlFollowsTheSettings) {
  struct Case {
    // An absent value is not the same as 0: an absent frame rate becomes 60, while a rate of 0
    // becomes 1.
    std::optional<uint32_t> bitrate, maxBitrate, frameRate;
    NvencRateControl expected;
  };
  // From 120000000 bits per second the buffer holds one frame: 120000000 / 60 = 2000000. Just
  // below, it holds five: 119999999 * 5 / 60 = 9999999. With nothing set it is 1000000 * 5 / 60 =
  // 83333. A maximum below the bitrate is raised to it. The buffer follows the average, not the
  // maximum: 2000000 * 5 / 30 = 333333.
  const Case cases[] = {
      {120000000, 120000000, 60, {120000000, 120000000, 60, 2000000}},
      {119999999, std::nullopt, 60, {119999999, 119999999, 60, 9999999}},
      {std::nullopt, std::nullopt, std::nullopt, {1000000, 1000000, 60, 83333}},
      {4000000, 1000000, 0, {4000000, 4000000, 1, 20000000}},
      {2000000, 8000000, 30, {2000000, 8000000, 30, 333333}},
  };
  for (const Case& c : cases) {
    EncoderSettings settings;
    settings.bitrate = c.bitrate;
    settings.maxBitrate = c.maxBitrate;
    settings.frameRate = c.frameRate;
    NvencRateControl rc = nvencRateControlFor(settings);
    EXPECT_EQ(rc.averageBitRate, c.expected.averageBitRate);
    EXPECT_EQ(rc.maxBitRate, c.expected.maxBitRate);
    EXPECT_EQ(rc.frameRate, c.expected.frameRate);
    EXPECT_EQ(rc.vbvBufferSize, c.expected.vbvBufferSize);
  }
}

TEST(NvencConfigTest, CodecRecordsDropOptionalHeadersAndCarryChromaAndDepth) {
  // The major version sits in the low bits and the minor starts at bit 24, so 12 + (1 << 24) is
  // 12.1.
  NvencRuntime api12_1;
  api12_1.apiVersion = 12 + (1u << 24);
  NvencRuntime api12_2;
  api12_2.apiVersion = 12 + (2u << 24);
  NvencRuntime api13_0;
  api13_0.apiVersion = 13;

  EncodeConfig h264{};
  // Starting from all ones exposes both a bit that was wrongly left set and one that was cleared
  // by accident.
  h264.encodeCodecConfig.h264.flags = 0xFFFFFFFFu;
  EncoderSettings settings = settingsFor(1);
  settings.chromaFormat = 3;
  applyNvencCodecConfig(settings, api12_2, h264);
  const uint32_t h264Cleared = (1u << 4) | (1u << 5) | (1u << 6) | (1u << 8) | (1u << 9) | (1u << 17) | (1u << 19);
  EXPECT_EQ(h264.encodeCodecConfig.h264.flags, ~h264Cleared);
  EXPECT_EQ(h264.encodeCodecConfig.h264.idrPeriod, 0xFFFFFFFFu);
  EXPECT_EQ(h264.encodeCodecConfig.h264.chromaFormatIDC, 3u);
  EXPECT_EQ(h264.encodeCodecConfig.h264.sliceModeData, 1u);

  struct Case {
    // Decides where the depth goes: from 12.2 on into the input and output depth fields, on 12.1
    // into a three-bit code within the flags.
    const NvencRuntime* api;
    uint8_t chroma, depth;
    uint32_t chromaBits, depthBits, outputDepth;
  };
  // Ten bits on 12.1 give the code 10 - 8 = 2 and leave the depth fields 0; on 12.2 the fields
  // hold 10 and the code is 0. Chroma format 4 does not fit its two bits: 4 & 3 = 0.
  const Case cases[] =
      {
          {&api12_2, 1, 10, 1, 0, 10}, {&api12_1, 1, 10, 1, 2, 0},  {&api12_1, 4, 8, 0, 0, 0},
          {&api12_2, 2, 8, 2, 0, 8},   {&api13_0, 3, 10, 3, 0, 10}, {&api12_1, 3, 8, 3, 0, 0},
          {&api12_1, 1, 12, 1, 0, 0},  // only 10 has a depth code on the older field
      };
  for (const Case& c : cases) {
    EncodeConfig hevc{};
    hevc.encodeCodecConfig.hevc.flags = 0xFFFFFFFFu;
    EncoderSettings s = settingsFor(2);
    s.chromaFormat = c.chroma;
    s.bitDepth = c.depth;
    applyNvencCodecConfig(s, *c.api, hevc);
    const uint32_t flags = hevc.encodeCodecConfig.hevc.flags;
    EXPECT_EQ(flags & ((1u << 2) | (1u << 3) | (1u << 4) | (1u << 14) | (1u << 16)), 0u);
    // Chroma occupies bits 9 and 10, depth bits 11 to 13. The flags began as all ones, so a 0 here
    // shows that the old value was replaced, not or-ed with the new one.
    EXPECT_EQ((flags >> 9) & 0x3, c.chromaBits);
    EXPECT_EQ((flags >> 11) & 0x7, c.depthBits);
    EXPECT_EQ(hevc.encodeCodecConfig.hevc.outputBitDepth, c.outputDepth);
    EXPECT_EQ(hevc.encodeCodecConfig.hevc.inputBitDepth, c.outputDepth);
    EXPECT_EQ(hevc.encodeCodecConfig.hevc.maxNumRefFramesInDPB, 1u);
  }
}

// A frame-queue source whose delivery always succeeds without a GPU.
class DeliveredFrame final : public VulkanPreprocessor {
 public:
  DeliveredFrame() : VulkanPreprocessor(nullptr, 1920, 1080) {}
  std::error_code copyFromRaw(const CpuVideoFrame&) override { return {}; }
  std::error_code copyToI420(I420Buffer&) override { return {}; }
  std::error_code copyToFrame(VulkanPreprocessor&) override { return {}; }
  bool isReady() const override { return ready; }
  // Cleared by a test to make the queue reject the frame before the encoder gets it.
  bool ready = true;
};

class NvencEncoderTest : public NvencFixture {
 protected:
  void SetUp() override {
    NvencFixture::SetUp();
    // Set after the base SetUp, since `nvenc` is null until load() has run. The encoder borrows
    // this runtime; the fixture destroys it.
    encoder.nvencRuntimeOverride = nvenc;
    encoder.cudaLibrary = fake.cudaPath();
    queue->addEncodeFrame(std::make_unique<DeliveredFrame>());
  }
  // Also runs after tests that released the encoder themselves or whose initialisation failed, so
  // release() has to cope with a repeat and with having nothing to release.
  void TearDown() override {
    encoder.release();  // before the runtime goes
    NvencFixture::TearDown();
  }

  std::error_code initialize(int32_t codec = 1) {
    EncoderSettings settings = settingsFor(codec);
    // Wraps the raw copy in a unique_ptr, so `delivered` becomes its owner.
    settings.outputCallback = [this](std::error_code, EncodeRequest* copy) { delivered.emplace_back(copy); };
    return encoder.initialize(settings);
  }

  // Built afresh for each encode, because a successful one takes the output buffer and the input
  // frame out of the request. Index 7 is what the log reports as tracking_id.
  EncodeRequest request(int32_t frameType = kFrameTypeKey) {
    EncodeRequest r;
    r.frameIndex = 7;
    r.timestamp = 1234;
    r.frameType = frameType;
    r.encodedData = EncodedOutputBuffer::create(65536);
    r.inputFrame =
        ScopedRef<InputVideoBuffer>(new InputVideoBuffer(true, 0, 30, 2, std::make_shared<I420BufferPool>(), queue));
    return r;
  }

  std::shared_ptr<VideoFrameQueue> queue = std::make_shared<VideoFrameQueue>();
  NvencEncoder encoder;
  std::vector<std::unique_ptr<EncodeRequest>> delivered;
};

TEST_F(NvencEncoderTest, RefusedSettingsCreateNoSession) {
  struct Case {
    const char* name;
    void (*edit)(EncoderSettings&);
  };
  // 8193 is odd as well as too large, so 8194 tests the limit by itself. Chroma format 3 and 10
  // bits are refused here although applyNvencCodecConfig() can express them.
  const Case cases[] = {
      {"width 8193", [](EncoderSettings& s) { s.width = 8193; }},
      {"width 8194", [](EncoderSettings& s) { s.width = 8194; }},
      {"height 8194", [](EncoderSettings& s) { s.height = 8194; }},
      {"width 0", [](EncoderSettings& s) { s.width = 0; }},
      {"height 0", [](EncoderSettings& s) { s.height = 0; }},
      {"odd height", [](EncoderSettings& s) { s.height = 1081; }},
      {"chroma 3", [](EncoderSettings& s) { s.chromaFormat = 3; }},
      {"10-bit", [](EncoderSettings& s) { s.bitDepth = 10; }},
      {"no callback", [](EncoderSettings& s) { s.outputCallback = nullptr; }},
      {"codec 3", [](EncoderSettings& s) { s.codec = 3; }},
      {"codec 0", [](EncoderSettings& s) { s.codec = 0; }},
      {"odd width", [](EncoderSettings& s) { s.width = 1919; }},
      {"chroma 0", [](EncoderSettings& s) { s.chromaFormat = 0; }},
  };
  // Drops what was logged during set-up, so the empty log checked below speaks for the refusals
  // alone.
  log.clear();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EncoderSettings settings = settingsFor(1);
    c.edit(settings);
    EXPECT_EQ(encoder.initialize(settings).value(), 4);
  }
  EXPECT_TRUE(fake.cuda()->calls.empty());
  EXPECT_TRUE(log.lines().empty());

  // 8192 is the largest accepted size on either side. The callback may ignore its copy because
  // nothing is encoded in this session.
  EncoderSettings largest = settingsFor(1, 8192, 8192);
  largest.outputCallback = [](std::error_code, EncodeRequest*) {};
  EXPECT_FALSE(encoder.initialize(largest)) << "8192x8192 is taken";
  encoder.release();
  EXPECT_FALSE(initialize(2)) << log.dump();
  EXPECT_TRUE(log.contains("nvenc cuda encoder init success, adapter id 0 size 1920x1080 codec 2")) << log.dump();
}

TEST_F(NvencEncoderTest, AKeyFrameIsEncodedAndHandedOverWithItsBuffers) {
  ASSERT_FALSE(initialize()) << log.dump();
  EXPECT_TRUE(log.contains("nvenc cuda encoder init success, adapter id 0 size 1920x1080 codec 1"));
  fake.nvenc()->calls.clear();
  EncodeRequest r = request();
  EXPECT_FALSE(encoder.encode(r)) << log.dump();
  // The input stays mapped until the output has been read and unlocked.
  EXPECT_EQ(nvencCallNames(),
            (std::vector<std::string>{"nvEncMapInputResource", "nvEncEncodePicture", "nvEncLockBitstream",
                                      "nvEncUnlockBitstream", "nvEncUnmapInputResource"}));
  const auto& c = *fake.nvenc();
  EXPECT_EQ(c.mapParams.version, 0x7004000Du);
  EXPECT_EQ(c.mapParams.registeredResource, encoder.session.handle.registeredResource);
  EXPECT_EQ(c.picParams.version, 0xF007000Du);
  // A key frame carries its parameter sets, so a decoder can start from it without earlier data.
  EXPECT_EQ(c.picParams.encodePicFlags, kPicFlagForceIdr | kPicFlagOutputSpsPps);
  EXPECT_EQ(c.picParams.frameIdx, 7u);
  EXPECT_EQ(c.picParams.inputTimeStamp, 1234u);
  EXPECT_EQ(c.picParams.inputPitch, 2048u);
  EXPECT_EQ(c.picParams.inputWidth, 1920u);
  EXPECT_EQ(c.picParams.inputHeight, 1080u);
  // The mapped input goes in and is given back; the session's one bitstream buffer is written, locked and unlocked.
  ASSERT_NE(c.picParams.inputBuffer, nullptr);
  EXPECT_EQ(c.unmappedResource, c.picParams.inputBuffer);
  ASSERT_NE(encoder.session.handle.bitstreamBuffer, nullptr);
  EXPECT_EQ(c.picParams.outputBitstream, encoder.session.handle.bitstreamBuffer);
  EXPECT_EQ(c.lockedBitstream, encoder.session.handle.bitstreamBuffer);
  EXPECT_EQ(c.unlockedBitstream, encoder.session.handle.bitstreamBuffer);
  EXPECT_EQ(c.picParams.bufferFmt, kBufferFormatNv12);
  EXPECT_EQ(c.picParams.pictureStruct, kPicStructFrame);
  EXPECT_EQ(c.lockVersion, 0xF002000Du);
  EXPECT_EQ(c.liveMappings, 0);

  ASSERT_EQ(delivered.size(), 1u);
  const EncodeRequest& out = *delivered[0];
  EXPECT_EQ(out.frameType, kFrameTypeKey);
  EXPECT_EQ(out.qp, 27);
  EXPECT_EQ(out.frameIndex, 7);
  EXPECT_EQ(out.timestamp, 1234);
  ASSERT_TRUE(out.encodedData);
  EXPECT_EQ(out.encodedData->size, 1000u);
  EXPECT_EQ(out.encodedData->capacity(), 65536u);
  EXPECT_EQ(out.encodedData->data()[999], 0x42);
  EXPECT_TRUE(out.inputFrame);
  // Both references now belong to the delivered copy, so the caller's request must have lost them.
  EXPECT_FALSE(r.encodedData);
  EXPECT_FALSE(r.inputFrame);

  // Index and time stamp of the output are the driver's, not the request's.
  fake.nvenc()->outputFrameIdx = 9;
  fake.nvenc()->outputTimeStamp = 5678;
  // This request again says 7 and 1234, so the 9 and 5678 below can only come from the driver.
  EncodeRequest later = request();
  EXPECT_FALSE(encoder.encode(later));
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[1]->frameIndex, 9);
  EXPECT_EQ(delivered[1]->timestamp, 5678);
}

TEST_F(NvencEncoderTest, OutputFollowsWhatTheDriverReports) {
  ASSERT_FALSE(initialize());
  struct Case {
    int32_t requestType;
    unsigned pictureType;
    size_t bytes;
    uint32_t expectedFlags;
    int32_t expectedType;
    uint64_t expectedCapacity;
  };
  // A buffer that is too small grows to exactly the size needed: 65537 bytes against 65536 give
  // 65537, while 65536 bytes fit and leave it alone. The flags value 6 is the IDR and
  // parameter-set pair that a key request sets.
  const Case cases[] = {
      {kFrameTypeDelta, 1, 1000, 0, kFrameTypeDelta, 65536},
      {kFrameTypeDelta, 1, 100000, 0, kFrameTypeDelta, 100000},
      {kFrameTypeDelta, 1, 65537, 0, kFrameTypeDelta, 65537},
      {kFrameTypeKey, 3, 65536, 6, kFrameTypeKey, 65536},
  };
  for (const Case& c : cases) {
    delivered.clear();
    fake.nvenc()->pictureType = c.pictureType;
    fake.nvenc()->bitstream.assign(c.bytes, 0x11);
    EncodeRequest r = request(c.requestType);
    ASSERT_FALSE(encoder.encode(r));
    EXPECT_EQ(fake.nvenc()->picParams.encodePicFlags, c.expectedFlags);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0]->frameType, c.expectedType);
    EXPECT_EQ(delivered[0]->encodedData->size, c.bytes);
    EXPECT_EQ(delivered[0]->encodedData->capacity(), c.expectedCapacity);
  }
}

TEST_F(NvencEncoderTest, EncodeFailuresUnmapAndKeepTheSession) {
  ASSERT_FALSE(initialize());
  struct Case {
    const char* name;
    std::function<void(fake_nvidia::NvencControl&)> inject;
    // 0 is success: needing more input is no error, although nothing is delivered.
    int code;
    const char* line;
    std::vector<std::string> calls;
  };
  // `calls` shows the pairing. A map that succeeded is undone in each case, and a lock is undone
  // if it succeeded. After a failed map there is nothing to give back. A bitstream lacking its
  // pointer or its size must still be unlocked.
  const Case cases[] = {
      {"need more input",
       [](auto& c) { c.results["nvEncEncodePicture"] = 17; },
       0,
       "nvenc needs more input, wait for the next frame",
       {"nvEncMapInputResource", "nvEncEncodePicture", "nvEncUnmapInputResource"}},
      {"map",
       [](auto& c) { c.results["nvEncMapInputResource"] = 8; },
       12,
       "nvenc: MapInputResource failed on device 0000:01:00.0, tracking_id=7, size=1920x1080, result=8",
       {"nvEncMapInputResource"}},
      {"encode",
       [](auto& c) { c.results["nvEncEncodePicture"] = 20; },
       12,
       "nvenc: EncodePicture failed on device 0000:01:00.0, tracking_id=7, size=1920x1080, force_idr=true, "
       "result=20",
       {"nvEncMapInputResource", "nvEncEncodePicture", "nvEncUnmapInputResource"}},
      {"lock",
       [](auto& c) { c.results["nvEncLockBitstream"] = 8; },
       12,
       "nvenc: LockBitstream failed on device 0000:01:00.0, tracking_id=7, result=8",
       {"nvEncMapInputResource", "nvEncEncodePicture", "nvEncLockBitstream", "nvEncUnmapInputResource"}},
      {"size without a buffer",
       [](auto& c) { c.lockedNullBuffer = true; },
       12,
       "nvenc: LockBitstream returned an empty bitstream, tracking_id=7, buffer_present=false, size=100",
       {"nvEncMapInputResource", "nvEncEncodePicture", "nvEncLockBitstream", "nvEncUnlockBitstream",
        "nvEncUnmapInputResource"}},
      {"buffer without a size",
       [](auto& c) { c.lockedSize = 0; },
       12,
       "nvenc: LockBitstream returned an empty bitstream, tracking_id=7, buffer_present=true, size=0",
       {"nvEncMapInputResource", "nvEncEncodePicture", "nvEncLockBitstream", "nvEncUnlockBitstream",
        "nvEncUnmapInputResource"}},
      {"empty",
       [](auto& c) { c.bitstream.clear(); },
       12,
       "nvenc: LockBitstream returned an empty bitstream, tracking_id=7, buffer_present=false, size=0",
       {"nvEncMapInputResource", "nvEncEncodePicture", "nvEncLockBitstream", "nvEncUnlockBitstream",
        "nvEncUnmapInputResource"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto& control = *fake.nvenc();
    control.results.clear();
    // -1 leaves the reported size to the bitstream, hence size=100 in the case that nulls the
    // pointer alone.
    control.lockedSize = -1;
    control.lockedNullBuffer = false;
    control.bitstream.assign(100, 1);
    control.calls.clear();
    // Must follow the lines above, which would otherwise wipe the injected failure.
    c.inject(control);
    log.clear();
    delivered.clear();
    EncodeRequest r = request();
    EXPECT_EQ(encoder.encode(r).value(), c.code);
    EXPECT_TRUE(log.contains(c.line)) << log.dump();
    EXPECT_EQ(nvencCallNames(), c.calls);
    EXPECT_TRUE(delivered.empty());
    EXPECT_TRUE(r.encodedData);  // nothing was handed over
    EXPECT_EQ(control.liveMappings, 0);
    EXPECT_EQ(fake.contextDepth(), 0);
  }
  // One session went through all the cases, so none of them closed it.
  EXPECT_TRUE(encoder.session.isOpen());
}

TEST_F(NvencEncoderTest, ASessionTheDriverRefusesFailsTheInitialisation) {
  fake.nvenc()->results["nvEncOpenEncodeSessionEx"] = 10;
  EXPECT_TRUE(initialize());
  EXPECT_FALSE(encoder.session.isOpen());
  EXPECT_FALSE(log.contains("nvenc cuda encoder init success"));
}

TEST_F(NvencEncoderTest, ARequestWithoutAnOutputBufferDeliversNothing) {
  ASSERT_FALSE(initialize());
  EncodeRequest r = request();
  r.encodedData.reset();
  EXPECT_EQ(encoder.encode(r).value(), 12);
  EXPECT_TRUE(log.contains("nvenc: encode request has no output buffer, tracking_id=7"));
  EXPECT_TRUE(delivered.empty());
  EXPECT_EQ(fake.nvenc()->liveMappings, 0);
  const auto names = nvencCallNames();
  // The record still holds the initialisation calls, hence a count and not a full list. One unlock
  // shows that the missing buffer is noticed after locking and that the lock is given back.
  EXPECT_EQ(std::count(names.begin(), names.end(), "nvEncUnlockBitstream"), 1);
}

TEST_F(NvencEncoderTest, ARequestWithoutAFrameQueueIsRefused) {
  ASSERT_FALSE(initialize());
  fake.nvenc()->calls.clear();
  EncodeRequest r = request();
  // Like the one request() builds, except that the queue is null: there is an input buffer but no
  // way to fetch a frame.
  r.inputFrame =
      ScopedRef<InputVideoBuffer>(new InputVideoBuffer(true, 0, 30, 2, std::make_shared<I420BufferPool>(), nullptr));
  EXPECT_EQ(encoder.encode(r).value(), 12);
  EXPECT_TRUE(log.contains("nvenc: encode request has no input frame, tracking_id=7"));
  EXPECT_TRUE(fake.nvenc()->calls.empty());
}

TEST_F(NvencEncoderTest, AFrameThatCannotBeDeliveredOrEncodedOutsideTheContextReachesNoDriverCall) {
  ASSERT_FALSE(initialize());
  fake.nvenc()->calls.clear();
  static_cast<DeliveredFrame*>(queue->encodeFrame())->ready = false;
  EncodeRequest notReady = request();
  EXPECT_TRUE(encoder.encode(notReady));
  EXPECT_TRUE(log.contains("[VideoFrameQueue] preprocess output is invalid")) << log.dump();
  // Restored so that the second request gets past delivery and reaches the failing context entry.
  static_cast<DeliveredFrame*>(queue->encodeFrame())->ready = true;

  fake.cuda()->results["cuCtxPushCurrent_v2"] = 201;
  EncodeRequest outside = request();
  EXPECT_EQ(encoder.encode(outside).value(), 12);
  EXPECT_TRUE(log.contains("nvenc: cannot enter CUDA context to encode frame on device 0000:01:00.0")) << log.dump();
  // Must happen before TearDown, since a release that cannot enter the context abandons the
  // session's objects instead of freeing them.
  fake.cuda()->results.erase("cuCtxPushCurrent_v2");
  EXPECT_TRUE(fake.nvenc()->calls.empty());
  EXPECT_TRUE(delivered.empty());
}

TEST_F(NvencEncoderTest, EncodeAfterReleaseIsRefused) {
  ASSERT_FALSE(initialize());
  encoder.release();
  EXPECT_TRUE(log.contains("start release nvenc cuda encoder"));
  // The fixture's own context is still alive at this point; expectNothingAlive() does not count
  // contexts.
  expectNothingAlive();
  EncodeRequest r = request();
  EXPECT_EQ(encoder.encode(r).value(), 12);
  EXPECT_TRUE(log.contains("nvenc encode called before init"));
}

TEST_F(NvencEncoderTest, NoMatchingCudaDeviceFallsBack) {
  EncoderSettings settings = settingsFor(1);
  settings.adapterId = 0x0000000000090000ull;  // bus 9: not on the stand-in
  EXPECT_EQ(encoder.initialize(settings).value(), 15);
  EXPECT_TRUE(log.contains("nvenc: no usable CUDA device found for adapter 0x0000000000090000"));
  // initialize() builds new settings with the default adapter, so here the missing library alone
  // must lead to 15.
  encoder.cudaLibrary = "/nonexistent/libcuda.so.1";
  EXPECT_EQ(initialize().value(), 15);
}

}  // namespace
}  // namespace orvo::streamer::nvenc
