#include "decoder/video/hw/cuvid_session.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "fake_nvidia/fake_nvidia_libraries.h"
#include "gpu/testing/log_capture.h"

namespace orvo::streamer {
namespace {

using testing::LogCapture;

cuvid::CUVIDEOFORMAT sequence(unsigned width = 1920, unsigned height = 1088) {
  cuvid::CUVIDEOFORMAT format{};
  format.codec = cuvid::kCodecH264;
  format.progressive_sequence = 1;
  format.min_num_decode_surfaces = 8;
  format.coded_width = width;
  format.coded_height = height;
  format.display_area = {0, 0, 1918, 1078};
  format.chroma_format = cuvid::kChroma420;
  return format;
}

class CuvidSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fake.loaded());
    runtime = std::make_shared<const NvdecRuntime>(NvdecRuntime::load({fake.cudaPath(), fake.cuvidPath()}));
    ASSERT_TRUE(runtime->isLoaded());
    context = std::make_shared<CudaContext>();
    ASSERT_TRUE(context->create(runtime, ""));
  }

  cuda::CUresult start() {
    return session.initialize(
        runtime, context, cuvid::kCodecH264,
        [this](std::unique_ptr<NvdecMappedFrame>& frame) {
          mappedPointers.push_back(frame->devicePointer);
          return pictureResult;
        },
        [this](const NvdecOutputFormat& format) {
          formats.push_back(format);
          return 0;
        });
  }

  int count(const std::string& prefix) const {
    const auto& calls = fake.cuvid()->calls;
    return static_cast<int>(
        std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
  }

  fake_nvidia::Libraries fake;
  std::shared_ptr<const NvdecRuntime> runtime;
  std::shared_ptr<CudaContext> context;
  CuvidSession session;
  std::vector<uint64_t> mappedPointers;
  std::vector<NvdecOutputFormat> formats;
  int pictureResult = 0;
  LogCapture log;
};

TEST_F(CuvidSessionTest, SequencesOutsideTheLimitsAreRejectedWithoutAGeneration) {
  ASSERT_EQ(start(), 0);
  struct Case {
    const char* name;
    void (*edit)(cuvid::CUVIDEOFORMAT&);
    const char* message;
  } cases[] = {
      {"10-bit", [](cuvid::CUVIDEOFORMAT& f) { f.bit_depth_luma_minus8 = f.bit_depth_chroma_minus8 = 2; },
       "nvdec: sequence rejected codec=4 want=4 bit_depth=2/2 chroma=1"},
      {"4:2:2", [](cuvid::CUVIDEOFORMAT& f) { f.chroma_format = 2; }, "bit_depth=0/0 chroma=2"},
      {"no surfaces", [](cuvid::CUVIDEOFORMAT& f) { f.min_num_decode_surfaces = 0; }, "surfaces=0 (max 64)"},
      {"65 surfaces", [](cuvid::CUVIDEOFORMAT& f) { f.min_num_decode_surfaces = 65; }, "surfaces=65 (max 64)"},
      {"empty display", [](cuvid::CUVIDEOFORMAT& f) { f.display_area.right = f.display_area.left; },
       "unusable display area 0,0-0,1078 in coded 1920x1088"},
      {"display below coded", [](cuvid::CUVIDEOFORMAT& f) { f.display_area.bottom = 1090; },
       "unusable display area 0,0-1918,1090"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cuvid::CUVIDEOFORMAT format = sequence();
    c.edit(format);
    EXPECT_EQ(session.onSequence(&format), 0);
    EXPECT_TRUE(log.contains(c.message)) << log.dump();
  }
  EXPECT_EQ(session.generation, nullptr);
  EXPECT_EQ(count("cuvidCreateDecoder"), 0);
}

TEST_F(CuvidSessionTest, GenerationFormatAndReuse) {
  ASSERT_EQ(start(), 0);
  cuvid::CUVIDEOFORMAT format = sequence();
  EXPECT_EQ(session.onSequence(&format), 8);
  ASSERT_EQ(formats.size(), 1u);
  EXPECT_EQ(formats[0].visibleWidth, 1918u);
  EXPECT_EQ(formats[0].alignedWidth, 1918u);
  EXPECT_EQ(formats[0].visibleHeight, 1078u);

  // Fewer surfaces, otherwise the same: reused with the stored count.
  cuvid::CUVIDEOFORMAT fewer = sequence();
  fewer.min_num_decode_surfaces = 4;
  EXPECT_EQ(session.onSequence(&fewer), 8);
  EXPECT_EQ(count("cuvidCreateDecoder"), 1);

  // Only the progressive flag changes: a new generation.
  cuvid::CUVIDEOFORMAT interlaced = sequence();
  interlaced.progressive_sequence = 0;
  interlaced.display_area.right = 1279;
  EXPECT_EQ(session.onSequence(&interlaced), 8);
  EXPECT_EQ(count("cuvidCreateDecoder"), 2);
  EXPECT_EQ(formats.back().alignedWidth, 1280u);
  EXPECT_EQ(formats.back().visibleWidth, 1279u);
}

TEST_F(CuvidSessionTest, FieldPairsYieldOnePictureAndBadIndicesFail) {
  ASSERT_EQ(start(), 0);
  cuvid::CUVIDEOFORMAT format = sequence();
  ASSERT_EQ(session.onSequence(&format), 8);

  cuvid::CUVIDPICPARAMS first{};
  first.CurrPicIdx = 3;
  first.field_pic_flag = 1;
  EXPECT_EQ(session.onDecodePicture(&first), 1);
  EXPECT_TRUE(mappedPointers.empty());
  cuvid::CUVIDPICPARAMS second = first;
  second.second_field = 1;
  EXPECT_EQ(session.onDecodePicture(&second), 1);
  EXPECT_EQ(mappedPointers.size(), 1u);
  EXPECT_EQ(count("cuvidDecodePicture"), 2);
  EXPECT_EQ(count("cuvidUnmapVideoFrame64"), 1);  // the frame left with the holder is unmapped at once

  cuvid::CUVIDPICPARAMS outside{};
  outside.CurrPicIdx = 8;
  EXPECT_EQ(session.onDecodePicture(&outside), 0);
  EXPECT_TRUE(log.contains("nvdec: CurrPicIdx=8 outside [0,8)"));

  pictureResult = 5;
  cuvid::CUVIDPICPARAMS progressive{};
  EXPECT_EQ(session.onDecodePicture(&progressive), 0);
  EXPECT_TRUE(log.contains("nvdec: output callback failed picture=0: 5"));
}

TEST_F(CuvidSessionTest, SubmitRefusesEmptyFramesAndUninitialisedSessions) {
  EncodedVideoFrame empty;
  empty.info.frameIndex = 7;
  uint8_t byte = 0;
  EncodedVideoFrame one;
  one.data = EncodedDataBuffer::copyFrom(&byte, 1);
  EXPECT_EQ(session.submitFrame(one), 3);

  ASSERT_EQ(start(), 0);
  EXPECT_EQ(session.submitFrame(empty), 1);
  EXPECT_TRUE(log.contains("nvdec: invalid encoded frame input frame=7 buffer=false size=0 max=18446744073709551615"));
  EXPECT_EQ(count("cuvidParseVideoData"), 0);
  EXPECT_EQ(session.submitFrame(one), 0);
  EXPECT_EQ(count("cuvidParseVideoData"), 1);
  EXPECT_EQ(fake.contextDepth(), 0);
}

TEST_F(CuvidSessionTest, FormatProbeChecksSizeOnlyWhenGivenAndTheSurfaceBitOfTheChroma) {
  NvdecFormatQuery query;
  query.width = 0;
  query.height = 0;
  fake.cuvid()->maxWidth = 16;
  EXPECT_TRUE(probeFormat(*runtime, context, query));

  query.width = 3840;
  query.height = 2160;
  EXPECT_FALSE(probeFormat(*runtime, context, query));
  EXPECT_TRUE(log.contains("rejects 3840x2160 (mb 32400/65536), device range 48x16..16x4096"));

  fake.cuvid()->maxWidth = 4096;
  fake.cuvid()->outputFormatMask = 0x1;
  query.chromaFormat = cuvid::kChroma444;
  EXPECT_FALSE(probeFormat(*runtime, context, query));
  EXPECT_TRUE(log.contains("cannot output surface format 2 for this request, format_mask=0x1"));

  query.bitDepthMinus8 = 2;
  EXPECT_FALSE(probeFormat(*runtime, context, query));
  EXPECT_TRUE(log.contains("nvdec: Vulkan output does not support bit_depth_minus8=2"));
}

}  // namespace
}  // namespace orvo::streamer
