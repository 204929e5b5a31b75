/*
 * Runs the session, the parser wrapper, the decoder generation and the format probe against fake
 * NVIDIA libraries loaded through the real NvdecRuntime. The fixture loads the fake, creates a
 * context and offers start() to initialize a session; the tests then call onSequence and
 * onDecodePicture by hand, in the order a parser would. The fake records driver calls as text,
 * answers with codes placed in its results maps and exposes the device limits as plain fields.
 * Assertions compare return values, call counts and captured log lines, so the wording of the log
 * messages is part of what is tested.
 */
#include "decoder/video/hw/cuvid_session.h"

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fake_nvidia/fake_nvidia_libraries.h"
#include "gpu/testing/log_capture.h"

namespace orvo::streamer {
namespace {

using testing::LogCapture;

// Each of the device's limits broken by one around a picture of `width` x
// `height` (`macroblocks` in all), then every limit met exactly.
struct CapsCase {
  const char* name;
  // A std::function, not a plain function pointer, because the edits capture the picture's size.
  std::function<void(fake_nvidia::CuvidControl&)> edit;
  bool accepted;
};

// Rows change only the fields they name, so the caller has to restore the fake's defaults before
// each one. For 1920x1088 and 8160 macroblocks, the limits become 1921 and 1919, 1089 and 1087,
// and 8159. The lambdas capture by value because they outlive this call's parameters.
std::vector<CapsCase> capsLimitCases(unsigned width, unsigned height, unsigned macroblocks) {
  return {
      {"unsupported", [](fake_nvidia::CuvidControl& c) { c.supported = 0; }, false},
      {"narrower than the minimum", [=](fake_nvidia::CuvidControl& c) { c.minWidth = width + 1; }, false},
      {"wider than the maximum", [=](fake_nvidia::CuvidControl& c) { c.maxWidth = width - 1; }, false},
      {"lower than the minimum", [=](fake_nvidia::CuvidControl& c) { c.minHeight = height + 1; }, false},
      {"taller than the maximum", [=](fake_nvidia::CuvidControl& c) { c.maxHeight = height - 1; }, false},
      {"one macroblock too many", [=](fake_nvidia::CuvidControl& c) { c.maxMbCount = macroblocks - 1; }, false},
      {"every limit met exactly",
       [=](fake_nvidia::CuvidControl& c) {
         // Minimum and maximum both equal the picture here, so this row fails if any size
         // comparison refuses equality.
         c.minWidth = c.maxWidth = width;
         c.minHeight = c.maxHeight = height;
         c.maxMbCount = macroblocks;
       },
       true},
  };
}

// A sequence the fake device accepts with its default limits; tests change one thing at a time
// from here. The display area does not follow the arguments, so a coded size below 1918x1078 needs
// its own. Both display sides are even, so no rounding shows up by default.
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

// Member order matters: fake is declared first and so destroyed last, after the session, context
// and runtime whose teardown still calls into it.
class CuvidSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fake.loaded());
    runtime = std::make_shared<const NvdecRuntime>(NvdecRuntime::load({fake.cudaPath(), fake.cuvidPath()}));
    ASSERT_TRUE(runtime->isLoaded());
    context = std::make_shared<CudaContext>();
    ASSERT_TRUE(context->create(runtime, ""));
  }

  // The picture callback notes the pointer and leaves the frame where it is, so onDecodePicture
  // unmaps it straight after. The format callback answers 0, which lets the generation be built.
  // Callable again after a reset, since initialize starts from an empty session.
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

  // Matches from the start of the recorded text, so a longer prefix narrows the count:
  // "cuvidMapVideoFrame64" counts every map, "cuvidMapVideoFrame64 picture=5" just those of
  // picture 5. Counts run up until the recorded calls are cleared.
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
  // What the picture callback installed by start() answers; anything but 0 makes onDecodePicture
  // fail.
  int pictureResult = 0;
  LogCapture log;
};

// Nothing in the table may get as far as building a decoder, which the two checks after the loop
// confirm for all rows together.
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
      {"display one below coded", [](cuvid::CUVIDEOFORMAT& f) { f.display_area.bottom = 1089; },
       "unusable display area 0,0-1918,1089"},
      {"display one right of coded", [](cuvid::CUVIDEOFORMAT& f) { f.display_area.right = 1921; },
       "unusable display area 0,0-1921,1078"},
      {"display left of zero", [](cuvid::CUVIDEOFORMAT& f) { f.display_area.left = -1; },
       "unusable display area -1,0-1918,1078"},
      {"display above zero", [](cuvid::CUVIDEOFORMAT& f) { f.display_area.top = -1; },
       "unusable display area 0,-1-1918,1078"},
      {"flat display", [](cuvid::CUVIDEOFORMAT& f) { f.display_area.bottom = f.display_area.top; },
       "unusable display area 0,0-1918,0"},
      {"other codec", [](cuvid::CUVIDEOFORMAT& f) { f.codec = cuvid::kCodecH264 + 1; }, "codec=5 want=4"},
      {"10-bit luma only", [](cuvid::CUVIDEOFORMAT& f) { f.bit_depth_luma_minus8 = 2; }, "bit_depth=2/0 chroma=1"},
      {"10-bit chroma only", [](cuvid::CUVIDEOFORMAT& f) { f.bit_depth_chroma_minus8 = 2; }, "bit_depth=0/2 chroma=1"},
      {"monochrome", [](cuvid::CUVIDEOFORMAT& f) { f.chroma_format = 0; }, "bit_depth=0/0 chroma=0"},
      {"no width", [](cuvid::CUVIDEOFORMAT& f) { f.coded_width = 0; }, "unusable dimensions 0x1088 surfaces=8"},
      {"no height", [](cuvid::CUVIDEOFORMAT& f) { f.coded_height = 0; }, "unusable dimensions 1920x0 surfaces=8"},
  };
  // Starting from a fresh sequence leaves one fault per row. The log is not cleared in between, so
  // each expected message has to contain values that no other row's refusal prints.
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

// The decoder describes its display area in 16-bit fields: on a driver that
// takes larger pictures, a display area reaching 32767 is taken and one
// reaching 32768 is refused, across as well as down.
TEST_F(CuvidSessionTest, DisplayAreasEndAtTheLargest16BitCoordinate) {
  // Raised above the coded sizes below, so a refusal can come only from the display area. The
  // macroblock limit can stay: 32768x16 is 2048 * 1 blocks and 48x32768 is 3 * 2048 = 6144, both
  // under the fake's 65536.
  fake.cuvid()->maxWidth = 65536;
  fake.cuvid()->maxHeight = 65536;
  ASSERT_EQ(start(), 0);
  const struct {
    const char* name;
    unsigned width, height;
    int right, bottom;
    bool taken;
  } cases[] = {
      {"wide strip to 32767", 32768, 16, 32767, 16, true},
      {"wide strip to 32768", 32768, 16, 32768, 16, false},
      {"tall strip to 32767", 48, 32768, 48, 32767, true},
      {"tall strip to 32768", 48, 32768, 48, 32768, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cuvid::CUVIDEOFORMAT format = sequence(c.width, c.height);
    format.display_area = {0, 0, c.right, c.bottom};
    // Without this, a refusal logged by an earlier row could stand in for this row's.
    log.clear();
    EXPECT_EQ(session.onSequence(&format), c.taken ? 8 : 0) << log.dump();
    const std::string refusal = "nvdec: sequence has an unusable display area 0,0-" + std::to_string(c.right) + "," +
                                std::to_string(c.bottom) + " in coded " + std::to_string(c.width) + "x" +
                                std::to_string(c.height);
    // Checked both ways: a refused row must log its own coordinates, and an accepted one must not.
    EXPECT_EQ(log.contains(refusal), !c.taken) << log.dump();
  }
}

TEST_F(CuvidSessionTest, GenerationFormatAndReuse) {
  ASSERT_EQ(start(), 0);
  cuvid::CUVIDEOFORMAT format = sequence();
  EXPECT_EQ(session.onSequence(&format), 8);
  ASSERT_EQ(formats.size(), 1u);
  // The display area runs from 0 to 1918, already even, so visible and aligned widths agree.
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
  // An odd right edge separates the two widths: 1279 stays the visible one, and the surface is
  // rounded up to 1280.
  interlaced.display_area.right = 1279;
  EXPECT_EQ(session.onSequence(&interlaced), 8);
  EXPECT_EQ(count("cuvidCreateDecoder"), 2);
  EXPECT_EQ(formats.back().alignedWidth, 1280u);
  EXPECT_EQ(formats.back().visibleWidth, 1279u);
}

// A decoder the driver will not destroy is reported, not passed over.
TEST_F(CuvidSessionTest, ADecoderTheDriverWillNotDestroyIsReported) {
  ASSERT_EQ(start(), 0);
  cuvid::CUVIDEOFORMAT format = sequence();
  ASSERT_EQ(session.onSequence(&format), 8);
  ASSERT_EQ(count("cuvidCreateDecoder"), 1);
  // The fake returns the code stored under a function's name, so from here on destroying a decoder
  // answers 999. The session holds the sole reference to the generation, so reset reaches that
  // call at once.
  fake.cuvid()->results["cuvidDestroyDecoder"] = 999;
  session.reset();
  EXPECT_EQ(count("cuvidDestroyDecoder"), 1);
  EXPECT_TRUE(log.contains("nvdec: cuvidDestroyDecoder failed: 999")) << log.dump();
  // The copy stream is torn down without an error of its own, so just the decoder's failure is
  // logged.
  EXPECT_FALSE(log.contains("cuStreamDestroy failed")) << log.dump();
}

// So is its copy stream; a generation torn down cleanly reports nothing.
TEST_F(CuvidSessionTest, ACopyStreamTheDriverWillNotDestroyIsReported) {
  ASSERT_EQ(start(), 0);
  cuvid::CUVIDEOFORMAT format = sequence();
  ASSERT_EQ(session.onSequence(&format), 8);
  // The key carries the _v2 suffix of the library's exported symbol, while the log message below
  // uses the plain name.
  fake.cuda()->results["cuStreamDestroy_v2"] = 700;
  session.reset();
  EXPECT_TRUE(log.contains("nvdec: cuStreamDestroy failed for decoder copy stream: 700")) << log.dump();
  EXPECT_FALSE(log.contains("cuvidDestroyDecoder failed")) << log.dump();

  // With the forced result gone, the same session is started a second time, which also shows that
  // a failed teardown does not block a later start.
  fake.cuda()->results.erase("cuStreamDestroy_v2");
  log.clear();
  ASSERT_EQ(start(), 0);
  ASSERT_EQ(session.onSequence(&format), 8);
  session.reset();
  EXPECT_FALSE(log.contains("failed")) << log.dump();
}

// Counterpart of the rejection table, with values sitting exactly on the bounds: 1 and 64
// surfaces, a display area as large as the coded picture, and one of a single pixel, 6 - 5 by 8 -
// 7.
TEST_F(CuvidSessionTest, SequencesAtTheLimitsAreAccepted) {
  ASSERT_EQ(start(), 0);
  struct Case {
    const char* name;
    void (*edit)(cuvid::CUVIDEOFORMAT&);
    int surfaces;
  } cases[] = {
      {"one surface", [](cuvid::CUVIDEOFORMAT& f) { f.min_num_decode_surfaces = 1; }, 1},
      {"64 surfaces", [](cuvid::CUVIDEOFORMAT& f) { f.min_num_decode_surfaces = 64; }, 64},
      {"display fills coded",
       [](cuvid::CUVIDEOFORMAT& f) {
         f.display_area = {0, 0, 1920, 1088};
       },
       8},
      {"one-pixel display",
       [](cuvid::CUVIDEOFORMAT& f) {
         f.display_area = {5, 7, 6, 8};
       },
       8},
      {"4:4:4", [](cuvid::CUVIDEOFORMAT& f) { f.chroma_format = cuvid::kChroma444; }, 8},
  };
  int created = 0;  // each row differs from the one before it in a way that needs a new generation
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cuvid::CUVIDEOFORMAT format = sequence();
    c.edit(format);
    EXPECT_EQ(session.onSequence(&format), c.surfaces) << log.dump();
    // Row order is part of the test. Going from 1 to 64 surfaces exceeds the stored count; the
    // next row asks for 8, fewer than 64, and gets a new decoder only because its display area
    // differs.
    EXPECT_EQ(count("cuvidCreateDecoder"), ++created);
  }
}

// Shows which fields decide whether a decoder can be reused. A field left out of that comparison
// would show up as a missing cuvidCreateDecoder call in its row.
TEST_F(CuvidSessionTest, AnyChangeBesidesFewerSurfacesBuildsANewGeneration) {
  ASSERT_EQ(start(), 0);
  struct Case {
    const char* name;
    void (*edit)(cuvid::CUVIDEOFORMAT&);
  } cases[] = {
      {"coded width", [](cuvid::CUVIDEOFORMAT& f) { f.coded_width = 1936; }},
      {"coded height", [](cuvid::CUVIDEOFORMAT& f) { f.coded_height = 1104; }},
      {"chroma", [](cuvid::CUVIDEOFORMAT& f) { f.chroma_format = cuvid::kChroma444; }},
      {"display left", [](cuvid::CUVIDEOFORMAT& f) { f.display_area.left = 2; }},
      {"display top", [](cuvid::CUVIDEOFORMAT& f) { f.display_area.top = 2; }},
      {"display right", [](cuvid::CUVIDEOFORMAT& f) { f.display_area.right = 1916; }},
      {"display bottom", [](cuvid::CUVIDEOFORMAT& f) { f.display_area.bottom = 1076; }},
      {"interlaced", [](cuvid::CUVIDEOFORMAT& f) { f.progressive_sequence = 0; }},
  };
  cuvid::CUVIDEOFORMAT base = sequence();
  ASSERT_EQ(session.onSequence(&base), 8);
  int created = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cuvid::CUVIDEOFORMAT changed = sequence();
    c.edit(changed);
    EXPECT_GT(session.onSequence(&changed), 0) << log.dump();
    EXPECT_EQ(count("cuvidCreateDecoder"), ++created);
    ASSERT_NE(session.generation, nullptr);
    EXPECT_EQ(session.generation->format.coded_width, changed.coded_width);
    EXPECT_EQ(session.generation->format.display_area.left, changed.display_area.left);
    // Going back to the base sequence has to rebuild as well, and it makes the next row differ
    // from the current generation in one field only. Eight rows at two builds each take the count
    // from 1 to 17.
    EXPECT_EQ(session.onSequence(&base), 8);
    EXPECT_EQ(count("cuvidCreateDecoder"), ++created);
  }
  // The same sequence again keeps the generation; one more surface does not.
  EXPECT_EQ(session.onSequence(&base), 8);
  EXPECT_EQ(count("cuvidCreateDecoder"), created);
  cuvid::CUVIDEOFORMAT more = sequence();
  // The generation holds 8 surfaces, so a ninth cannot be served by reuse, although 4 could.
  more.min_num_decode_surfaces = 9;
  EXPECT_EQ(session.onSequence(&more), 9);
  EXPECT_EQ(count("cuvidCreateDecoder"), ++created);
}

// A sequence whose visible area is odd on both axes and off the origin.
cuvid::CUVIDEOFORMAT offsetSequence() {
  cuvid::CUVIDEOFORMAT format = sequence(1920, 1088);
  // Visible size is 1281 - 2 = 1279 by 725 - 4 = 721.
  format.display_area = {2, 4, 1281, 725};
  return format;
}

// Calls build directly, without a session. The surface format is one that surfaceFormatFor never
// returns, so finding it in the create info shows that build passes its argument through instead
// of deriving its own.
TEST_F(CuvidSessionTest, GenerationAsksTheDriverForTheSequenceAndAnEvenTarget) {
  std::vector<NvdecOutputFormat> announced;
  auto generation = DecoderGeneration::build(runtime, context, offsetSequence(), cuvid::kSurfaceNv12 + 1,
                                             [&](const NvdecOutputFormat& format) {
                                               announced.push_back(format);
                                               return 0;
                                             });
  ASSERT_NE(generation, nullptr) << log.dump();
  const cuvid::CUVIDDECODECREATEINFO& info = fake.cuvid()->createInfo;
  EXPECT_EQ(info.ulWidth, 1920u);
  EXPECT_EQ(info.ulHeight, 1088u);
  // The maximum equals the coded size, so a larger picture cannot be handled by this decoder and
  // needs a new generation.
  EXPECT_EQ(info.ulMaxWidth, 1920u);
  EXPECT_EQ(info.ulMaxHeight, 1088u);
  EXPECT_EQ(info.ulNumDecodeSurfaces, 8u);
  EXPECT_EQ(info.CodecType, cuvid::kCodecH264);
  EXPECT_EQ(info.ChromaFormat, cuvid::kChroma420);
  EXPECT_EQ(info.ulCreationFlags, cuvid::kCreatePreferCuvid);
  EXPECT_EQ(info.OutputFormat, cuvid::kSurfaceNv12 + 1);
  EXPECT_EQ(info.display_area.left, 2);
  EXPECT_EQ(info.display_area.top, 4);
  EXPECT_EQ(info.display_area.right, 1281);
  EXPECT_EQ(info.display_area.bottom, 725);
  // The odd 1279x721 is rounded up to an even 1280x722 for the output surface, while target_rect
  // below keeps 1279x721, so the picture is placed at its own size and not stretched.
  EXPECT_EQ(info.ulTargetWidth, 1280u);
  EXPECT_EQ(info.ulTargetHeight, 722u);
  // As many as four pictures can be mapped at the same time; a consumer that holds on to frames
  // uses these up.
  EXPECT_EQ(info.ulNumOutputSurfaces, 4u);
  EXPECT_EQ(info.target_rect.left, 0);
  EXPECT_EQ(info.target_rect.top, 0);
  EXPECT_EQ(info.target_rect.right, 1279);
  EXPECT_EQ(info.target_rect.bottom, 721);

  ASSERT_EQ(announced.size(), 1u);
  EXPECT_EQ(announced[0].codec, static_cast<uint32_t>(cuvid::kCodecH264));
  EXPECT_EQ(announced[0].chromaFormat, static_cast<uint32_t>(cuvid::kChroma420));
  EXPECT_EQ(announced[0].surfaceFormat, static_cast<uint32_t>(cuvid::kSurfaceNv12 + 1));
  EXPECT_EQ(announced[0].visibleWidth, 1279u);
  EXPECT_EQ(announced[0].visibleHeight, 721u);
  EXPECT_EQ(announced[0].alignedWidth, 1280u);
  EXPECT_EQ(announced[0].alignedHeight, 722u);

  // Dropping the generation destroys its decoder and its copy stream.
  generation.reset();
  EXPECT_EQ(count("cuvidDestroyDecoder"), 1);
  EXPECT_EQ(fake.cuda()->liveStreams, 0);
}

// Lets build fail at three successive points: the copy stream, the decoder, then the format
// callback. After each, whatever had already been made must be gone.
TEST_F(CuvidSessionTest, AGenerationThatFailsHalfwayLeavesNothingBehind) {
  fake.cuda()->results["cuStreamCreate"] = 2;
  EXPECT_EQ(DecoderGeneration::build(runtime, context, offsetSequence(), cuvid::kSurfaceNv12, nullptr), nullptr);
  // The stream is made before the decoder, so a failure here means the driver was never asked for
  // one.
  EXPECT_EQ(count("cuvidCreateDecoder"), 0);
  EXPECT_TRUE(log.contains("nvdec: cuStreamCreate failed for sequence 1920x1088: 2")) << log.dump();
  fake.cuda()->results.erase("cuStreamCreate");

  fake.cuvid()->results["cuvidCreateDecoder"] = 3;
  EXPECT_EQ(DecoderGeneration::build(runtime, context, offsetSequence(), cuvid::kSurfaceNv12, nullptr), nullptr);
  EXPECT_EQ(count("cuvidDestroyDecoder"), 0);  // the driver made none
  // The stream did exist by the time the decoder was refused, so build has to release it on this
  // path.
  EXPECT_EQ(fake.cuda()->liveStreams, 0);
  fake.cuvid()->results.erase("cuvidCreateDecoder");

  // The format callback runs last, when stream and decoder both exist. Its non-zero answer
  // discards the generation, which accounts for the first cuvidDestroyDecoder call in this test.
  EXPECT_EQ(DecoderGeneration::build(runtime, context, offsetSequence(), cuvid::kSurfaceNv12,
                                     [](const NvdecOutputFormat&) { return 7; }),
            nullptr);
  EXPECT_TRUE(log.contains("nvdec: output format setup failed surface=0 visible=1279x721 aligned=1280x722: 7"));
  EXPECT_EQ(count("cuvidDestroyDecoder"), 1);
  EXPECT_EQ(fake.cuda()->liveStreams, 0);
}

// Works on a generation without a session, so mapping and unmapping can be driven one step at a
// time. The unmap count carries on through the whole test, so each expected number includes the
// steps before it.
TEST_F(CuvidSessionTest, MappingPassesTheFieldOrderAndRefusesAnEmptySurface) {
  auto generation = DecoderGeneration::build(runtime, context, offsetSequence(), cuvid::kSurfaceNv12, nullptr);
  ASSERT_NE(generation, nullptr);
  NvdecMapRequest request;
  request.pictureIndex = 5;
  request.progressiveFrame = 0;
  request.topFieldFirst = 1;
  NvdecMappedSurface surface = generation->mapPicture(request);
  EXPECT_TRUE(surface.valid);
  EXPECT_EQ(surface.devicePointer, 0x20000000ull);
  EXPECT_EQ(surface.pitch, 2048u);
  EXPECT_EQ(count("cuvidMapVideoFrame64 picture=5"), 1);
  EXPECT_EQ(fake.cuvid()->mapParams.progressive_frame, 0);
  EXPECT_EQ(fake.cuvid()->mapParams.top_field_first, 1);
  // The generation's own stream goes along with the map call, so that work the driver queues for
  // the mapping is ordered on that stream.
  EXPECT_EQ(fake.cuvid()->mapParams.output_stream, generation->copyStream);
  ASSERT_NE(generation->copyStream, nullptr);

  // Unmapping goes to the driver once, and never for a null pointer.
  generation->unmapSurface(0);
  EXPECT_EQ(count("cuvidUnmapVideoFrame64"), 0);
  {
    // Its destructor gives the surface back through the generation when the inner block ends,
    // which is the one unmap counted below.
    NvdecMappedFrame frame;
    frame.generation = generation;
    frame.devicePointer = surface.devicePointer;
  }
  EXPECT_EQ(count("cuvidUnmapVideoFrame64"), 1);
  EXPECT_EQ(fake.contextDepth(), 0);
  // Outside its context the driver is not asked.
  fake.cuda()->results["cuCtxPushCurrent_v2"] = 204;
  generation->unmapSurface(surface.devicePointer);
  EXPECT_TRUE(log.contains("nvdec: cannot enter CUDA context to unmap surface pointer=0x20000000: 204")) << log.dump();
  EXPECT_EQ(count("cuvidUnmapVideoFrame64"), 1);
  fake.cuda()->results.erase("cuCtxPushCurrent_v2");

  // A surface without a pitch is given back; one without a pointer has nothing to give back.
  fake.cuvid()->mapPitch = 0;
  EXPECT_FALSE(generation->mapPicture(request).valid);
  EXPECT_EQ(count("cuvidUnmapVideoFrame64"), 2);
  fake.cuvid()->mapPitch = 2048;
  fake.cuvid()->mapPointer = 0;
  EXPECT_FALSE(generation->mapPicture(request).valid);
  EXPECT_EQ(count("cuvidUnmapVideoFrame64"), 2);
  fake.cuvid()->mapPointer = 0x20000000ull;
  fake.cuvid()->results["cuvidMapVideoFrame64"] = 4;
  EXPECT_FALSE(generation->mapPicture(request).valid);
  EXPECT_TRUE(log.contains("nvdec: cuvidMapVideoFrame failed for picture=5 surface=1280x722: 4")) << log.dump();
  fake.cuvid()->results.erase("cuvidMapVideoFrame64");

  // Without a copy stream or a context nothing reaches the driver.
  const int mapsBefore = count("cuvidMapVideoFrame64");
  // The stream is kept aside and put back below, both to isolate the next case and so that the
  // generation owns it again.
  cuda::CUstream stream = std::exchange(generation->copyStream, nullptr);
  EXPECT_FALSE(generation->mapPicture(request).valid);
  EXPECT_TRUE(log.contains(
      "nvdec: cannot map output surface picture=5 api=true context=true decoder=true stream=false map_api=true"))
      << log.dump();
  generation->copyStream = stream;
  // An empty context with a null handle. The fixture still shares the real one, so replacing the
  // pointer here does not destroy it.
  generation->context = std::make_shared<CudaContext>();
  EXPECT_FALSE(generation->mapPicture(request).valid);
  EXPECT_TRUE(log.contains(
      "nvdec: cannot map output surface picture=5 api=true context=false decoder=true stream=true map_api=true"));
  generation->unmapSurface(surface.devicePointer);
  EXPECT_EQ(count("cuvidMapVideoFrame64"), mapsBefore);
  EXPECT_EQ(count("cuvidUnmapVideoFrame64"), 2);
  // The generation still has the empty context, so its destructor cannot enter one: it logs that
  // and makes no destroy call.
  generation.reset();
  EXPECT_EQ(count("cuvidDestroyDecoder"), 0);
  EXPECT_TRUE(log.contains("nvdec: cannot destroy decoder generation because its runtime or CUDA context is unavailable"));
}

// Checks the caps answer given during a sequence, then the 16-bit bound, then driver failures. The
// session stays the same throughout, so the generation built by the accepted row is still there
// for the later parts.
TEST_F(CuvidSessionTest, SequencesTheDeviceCannotDecodeAreRejected) {
  ASSERT_EQ(start(), 0);
  // 1920x1088 is 120x68 = 8160 macroblocks.
  std::vector<CapsCase> cases = capsLimitCases(1920, 1088, 8160);
  // Mask 0x4 has just bit 2, the 4:4:4 surface, while a 4:2:0 sequence needs bit 0. By this row a
  // matching generation already exists, and the refusal shows that caps are checked before reuse.
  cases.push_back({"no NV12 output", [](fake_nvidia::CuvidControl& c) { c.outputFormatMask = 0x4; }, false});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Restores the default limits and empties the recorded calls, so the counts below belong to
    // this row alone.
    fake.cuvid()->reset();
    c.edit(*fake.cuvid());
    cuvid::CUVIDEOFORMAT format = sequence();
    EXPECT_EQ(session.onSequence(&format), c.accepted ? 8 : 0) << log.dump();
    EXPECT_EQ(count("cuvidGetDecoderCaps codec=4 chroma=1 depth=0"), 1);
    EXPECT_EQ(count("cuvidCreateDecoder"), c.accepted ? 1 : 0);
  }
  EXPECT_TRUE(log.contains("nvdec: caps rejected supported=0 format_mask=0x5 surface=0 coded=1920x1088")) << log.dump();

  // On a device without size limits the display area still fits a 16-bit rectangle.
  fake.cuvid()->reset();
  fake.cuvid()->maxWidth = fake.cuvid()->maxHeight = 65536;
  // 32784x1088 comes to 2049 * 68 = 139332 macroblocks, above the fake's usual limit. Raising it
  // leaves the display area as the only reason to refuse.
  fake.cuvid()->maxMbCount = 1u << 30;
  // 32784 is 32768 + 16, so the display edge at 32768 lies inside the coded picture and fails just
  // the 16-bit test.
  cuvid::CUVIDEOFORMAT wide = sequence(32784, 1088);
  wide.display_area.right = 32768;
  EXPECT_EQ(session.onSequence(&wide), 0);
  EXPECT_TRUE(log.contains("unusable display area 0,0-32768,1078 in coded 32784x1088")) << log.dump();
  cuvid::CUVIDEOFORMAT tall = sequence(1920, 32784);
  tall.display_area.bottom = 32768;
  EXPECT_EQ(session.onSequence(&tall), 0);
  EXPECT_TRUE(log.contains("unusable display area 0,0-1918,32768 in coded 1920x32784")) << log.dump();
  EXPECT_EQ(count("cuvidCreateDecoder"), 0);

  // A decoder the driver will not make leaves the sequence unanswered.
  fake.cuvid()->reset();
  fake.cuvid()->results["cuvidCreateDecoder"] = 3;
  // A width other than the current 1920 rules out reuse, so the session has to ask for a new
  // decoder and meets the forced failure.
  cuvid::CUVIDEOFORMAT refused = sequence(1936, 1088);
  EXPECT_EQ(session.onSequence(&refused), 0);
  EXPECT_EQ(count("cuvidCreateDecoder"), 1);
  ASSERT_NE(session.generation, nullptr);
  EXPECT_EQ(session.generation->format.coded_width, 1920u) << "the previous generation stays";

  fake.cuvid()->reset();
  fake.cuvid()->results["cuvidGetDecoderCaps"] = 6;
  cuvid::CUVIDEOFORMAT format = sequence(1936, 1088);
  EXPECT_EQ(session.onSequence(&format), 0);
  EXPECT_TRUE(log.contains("nvdec: cuvidGetDecoderCaps failed in sequence: 6"));
  EXPECT_EQ(count("cuvidCreateDecoder"), 0);
}

// The first query passes; after that, each refusal is provoked by changing the device, the context
// or the runtime.
TEST_F(CuvidSessionTest, FormatProbeRefusalsAndTheQueryItSends) {
  NvdecFormatQuery query;
  query.codecType = cuvid::kCodecHevc;
  query.chromaFormat = cuvid::kChroma444;
  query.width = 1920;
  query.height = 1080;  // 120x68 macroblocks, the last row a partial one
  EXPECT_TRUE(probeFormat(*runtime, context, query)) << log.dump();
  EXPECT_EQ(count("cuvidGetDecoderCaps codec=8 chroma=3 depth=0"), 1);

  // The limits are compared with the height as given, 1080, and not with the 1088 it rounds up to.
  // Only the macroblock count uses the rounding: 120 * 68 = 8160.
  for (const auto& c : capsLimitCases(1920, 1080, 8160)) {
    SCOPED_TRACE(c.name);
    fake.cuvid()->reset();
    c.edit(*fake.cuvid());
    EXPECT_EQ(probeFormat(*runtime, context, query), c.accepted) << log.dump();
  }
  EXPECT_TRUE(log.contains("does not support codec=8 chroma=3 bit_depth_minus8=0"));

  // A size given on one axis only is not checked.
  fake.cuvid()->reset();
  // No width in the query could satisfy this together with the earlier 1920, so the probe passes
  // only because a zero width turns the size check off.
  fake.cuvid()->minWidth = 4096;
  query.width = 0;
  EXPECT_TRUE(probeFormat(*runtime, context, query));

  fake.cuvid()->results["cuvidGetDecoderCaps"] = 6;
  EXPECT_FALSE(probeFormat(*runtime, context, query));
  EXPECT_TRUE(log.contains("nvdec: cuvidGetDecoderCaps failed on device"));
  fake.cuvid()->results.erase("cuvidGetDecoderCaps");

  // Empties the record so that the final count covers just the refusals that follow. It ends at 0:
  // none of them gets as far as asking for caps.
  fake.cuvid()->calls.clear();
  EXPECT_FALSE(probeFormat(*runtime, nullptr, query));
  EXPECT_FALSE(probeFormat(*runtime, std::make_shared<CudaContext>(), query));
  EXPECT_EQ(log.count("nvdec: cannot probe format without a valid CUDA context"), 2);
  EXPECT_FALSE(probeFormat(NvdecRuntime{}, context, query));
  EXPECT_TRUE(log.contains("nvdec: cannot query decoder caps before runtime is loaded"));
  fake.cuda()->results["cuCtxPushCurrent_v2"] = 201;
  EXPECT_FALSE(probeFormat(*runtime, context, query));
  EXPECT_TRUE(log.contains("has no usable CUDA context for format probe: 201")) << log.dump();
  fake.cuda()->results.erase("cuCtxPushCurrent_v2");
  EXPECT_EQ(count("cuvidGetDecoderCaps"), 0);
}

// Goes through the ways initialize can fail, in the order it checks them, and then succeeds on the
// same session to show that the failures left nothing in the way.
TEST_F(CuvidSessionTest, InitializeRefusesWhatItCannotParseAndKeepsNothingOfAFailure) {
  auto picture = [](std::unique_ptr<NvdecMappedFrame>&) { return 0; };
  EXPECT_EQ(session.initialize(nullptr, context, cuvid::kCodecH264, picture, nullptr), cuda::kErrorInvalidValue);
  EXPECT_EQ(session.initialize(runtime, std::make_shared<CudaContext>(), cuvid::kCodecH264, picture, nullptr),
            cuda::kErrorInvalidValue);
  EXPECT_EQ(session.initialize(runtime, context, cuvid::kCodecH264, nullptr, nullptr), cuda::kErrorInvalidValue);
  // The runtime and context are usable here, so the codec alone causes the different result.
  EXPECT_EQ(session.initialize(runtime, context, cuvid::kCodecH264 + 1, picture, nullptr), cuda::kErrorNotSupported);
  EXPECT_EQ(count("cuvidCreateVideoParser"), 0);

  // A context that cannot be entered gets no parser, and its result is the
  // session's.
  fake.cuda()->results["cuCtxPushCurrent_v2"] = 203;
  EXPECT_EQ(session.initialize(runtime, context, cuvid::kCodecHevc, picture, nullptr), 203);
  EXPECT_TRUE(log.contains("nvdec: cannot enter CUDA context to initialize CUVID parser on device " +
                           context->pciBusId + ": 203"))
      << log.dump();
  EXPECT_EQ(count("cuvidCreateVideoParser"), 0);
  EXPECT_EQ(session.runtime, nullptr);
  fake.cuda()->results.erase("cuCtxPushCurrent_v2");

  // The driver's own code, 9, has to come back unchanged, with the handle null again.
  fake.cuvid()->results["cuvidCreateVideoParser"] = 9;
  EXPECT_EQ(session.initialize(runtime, context, cuvid::kCodecHevc, picture, nullptr), 9);
  EXPECT_TRUE(log.contains("nvdec: cuvidCreateVideoParser failed for codec 8: 9"));
  EXPECT_EQ(session.parser.handle, nullptr);
  EXPECT_EQ(session.runtime, nullptr);
  fake.cuvid()->results.erase("cuvidCreateVideoParser");

  ASSERT_EQ(session.initialize(runtime, context, cuvid::kCodecHevc, picture, nullptr), cuda::kSuccess);
  EXPECT_EQ(fake.cuvid()->parserParams.CodecType, cuvid::kCodecHevc);
  EXPECT_EQ(fake.cuvid()->parserParams.ulMaxNumDecodeSurfaces, 1u);
  EXPECT_EQ(fake.cuvid()->parserParams.pUserData, &session);
  EXPECT_EQ(session.codec, cuvid::kCodecHevc);
  // The session now wants HEVC sequences only.
  cuvid::CUVIDEOFORMAT h264 = sequence();
  // The session compares each sequence with the codec it was initialized with, so the default
  // sequence, good in other tests, is refused here.
  EXPECT_EQ(session.onSequence(&h264), 0);
  cuvid::CUVIDEOFORMAT hevc = sequence();
  hevc.codec = cuvid::kCodecHevc;
  EXPECT_EQ(session.onSequence(&hevc), 8);

  // A second parser for the same session is refused while the first lives.
  EXPECT_EQ(session.parser.create(fake.cuvid()->parserParams), cuda::kErrorInvalidValue);
  session.reset();
  EXPECT_EQ(count("cuvidDestroyVideoParser"), 1);
  EXPECT_EQ(session.generation, nullptr);
  EXPECT_EQ(count("cuvidDestroyDecoder"), 1);
}

TEST_F(CuvidSessionTest, APictureIsMappedWithItsFieldOrderAndHandedOverWithItsSurface) {
  ASSERT_EQ(start(), 0);
  cuvid::CUVIDEOFORMAT format = sequence();
  ASSERT_EQ(session.onSequence(&format), 8);
  std::vector<uint32_t> pitches;
  // Replaces the callback from start() to see the pitch and the owning generation as well as the
  // pointer.
  session.pictureCallback = [&](std::unique_ptr<NvdecMappedFrame>& frame) {
    mappedPointers.push_back(frame->devicePointer);
    pitches.push_back(frame->pitch);
    EXPECT_EQ(frame->generation, session.generation);
    return 0;
  };

  cuvid::CUVIDPICPARAMS last{};
  // The highest index allowed with 8 surfaces; index 8 is refused further down.
  last.CurrPicIdx = 7;
  EXPECT_EQ(session.onDecodePicture(&last), 1);
  EXPECT_EQ(count("cuvidMapVideoFrame64 picture=7"), 1);
  EXPECT_EQ(fake.cuvid()->mapParams.progressive_frame, 1);
  EXPECT_EQ(fake.cuvid()->mapParams.top_field_first, 1);
  ASSERT_EQ(mappedPointers.size(), 1u);
  EXPECT_EQ(mappedPointers[0], 0x20000000ull);
  EXPECT_EQ(pitches[0], 2048u);

  cuvid::CUVIDPICPARAMS bottomFirst{};
  bottomFirst.CurrPicIdx = 2;
  bottomFirst.field_pic_flag = 1;
  // Marked as a second field, because a first field returns before anything is mapped.
  bottomFirst.second_field = 1;
  bottomFirst.bottom_field_flag = 1;
  EXPECT_EQ(session.onDecodePicture(&bottomFirst), 1);
  EXPECT_EQ(fake.cuvid()->mapParams.progressive_frame, 0);
  EXPECT_EQ(fake.cuvid()->mapParams.top_field_first, 0);

  cuvid::CUVIDPICPARAMS negative{};
  negative.CurrPicIdx = -1;
  EXPECT_EQ(session.onDecodePicture(&negative), 0);
  EXPECT_TRUE(log.contains("nvdec: CurrPicIdx=-1 outside [0,8)"));
  cuvid::CUVIDPICPARAMS pastTheEnd{};
  pastTheEnd.CurrPicIdx = 8;
  EXPECT_EQ(session.onDecodePicture(&pastTheEnd), 0);
  EXPECT_TRUE(log.contains("nvdec: CurrPicIdx=8 outside [0,8)"));
  EXPECT_EQ(session.onDecodePicture(nullptr), 0);
  EXPECT_TRUE(log.contains("nvdec: decode callback got null picture params"));

  // The decode succeeds but mapping yields no valid surface, so the picture callback is skipped.
  fake.cuvid()->mapPitch = 0;
  EXPECT_EQ(session.onDecodePicture(&last), 0);
  fake.cuvid()->mapPitch = 2048;
  fake.cuvid()->results["cuvidDecodePicture"] = 5;
  EXPECT_EQ(session.onDecodePicture(&last), 0);
  EXPECT_TRUE(log.contains("nvdec: cuvidDecodePicture failed for picture=7 field=0 second_field=0: 5"));
  // Still two, from the two good pictures: none of the failures in between reached the callback.
  EXPECT_EQ(mappedPointers.size(), 2u);

  // A callback answering below zero is a failure too.
  fake.cuvid()->results.erase("cuvidDecodePicture");
  session.pictureCallback = [](std::unique_ptr<NvdecMappedFrame>&) { return -1; };
  EXPECT_EQ(session.onDecodePicture(&last), 0);
}

// Follows a frame through submitFrame into the parser, then through each way the submission can
// fail.
TEST_F(CuvidSessionTest, AFrameGoesToTheParserAsOneTimedPicture) {
  ASSERT_EQ(start(), 0);
  const uint8_t bytes[] = {0, 0, 1, 0x65, 0x88};
  EncodedVideoFrame frame;
  frame.data = EncodedDataBuffer::copyFrom(bytes, sizeof(bytes));
  frame.info.rtpTimestamp = 90000;
  EXPECT_EQ(session.submitFrame(frame), cuda::kSuccess);
  const cuvid::CUVIDSOURCEDATAPACKET& packet = fake.cuvid()->lastPacket;
  EXPECT_EQ(packet.flags, cuvid::kPacketTimestamp | cuvid::kPacketEndOfPicture);
  EXPECT_EQ(packet.payload_size, sizeof(bytes));
  // The RTP timestamp is passed on as it is, without conversion to another time base.
  EXPECT_EQ(packet.timestamp, 90000);

  fake.cuvid()->results["cuvidParseVideoData"] = 8;
  EXPECT_EQ(session.submitFrame(frame), 8);
  EXPECT_TRUE(log.contains("nvdec: cuvidParseVideoData failed flags=0xa size=5 timestamp=90000"));
  fake.cuvid()->results.erase("cuvidParseVideoData");

  // Outside its context a frame is not parsed, and the entry's result is
  // the submission's.
  fake.cuda()->results["cuCtxPushCurrent_v2"] = 202;
  EXPECT_EQ(session.submitFrame(frame), 202);
  EXPECT_TRUE(log.contains("nvdec: cannot enter CUDA context for packet flags=0xa size=5 timestamp=90000: 202"));
  fake.cuda()->results.erase("cuCtxPushCurrent_v2");

  // Without a parser nothing is parsed.
  session.parser.destroy();
  EXPECT_EQ(session.submitFrame(frame), cuda::kErrorNotInitialized);
  // Counts the successful parse and the one that answered 8. The submissions without a context or
  // a parser never got there.
  EXPECT_EQ(count("cuvidParseVideoData"), 2);
  EXPECT_TRUE(log.contains("nvdec: cannot parse packet because the CUVID session is not initialized api=true "
                           "context=true parser=false"))
      << log.dump();
}

TEST_F(CuvidSessionTest, TheParserNeedsALoadedRuntimeWithAllThreeParserCalls) {
  CuvidParser parser;
  EXPECT_FALSE(parser.attach(std::make_shared<const NvdecRuntime>()));
  EXPECT_TRUE(log.contains("nvdec: cannot attach CUVID parser API because the runtime is not loaded"));
  // A copy, so clearing one entry leaves the fixture's runtime complete for the other cases. The
  // copy still counts as loaded, and that is how it gets past the first check to the one for
  // missing calls.
  NvdecRuntime noCreate = *runtime;
  noCreate.cuvidCreateVideoParser = nullptr;
  EXPECT_FALSE(parser.attach(std::make_shared<const NvdecRuntime>(noCreate)));
  NvdecRuntime noDestroy = *runtime;
  noDestroy.cuvidDestroyVideoParser = nullptr;
  EXPECT_FALSE(parser.attach(std::make_shared<const NvdecRuntime>(noDestroy)));
  NvdecRuntime noParse = *runtime;
  noParse.cuvidParseVideoData = nullptr;
  EXPECT_FALSE(parser.attach(std::make_shared<const NvdecRuntime>(noParse)));
  EXPECT_EQ(log.count("nvdec: CUVID parser API is incomplete"), 3);
  EXPECT_EQ(parser.runtime, nullptr);
  // A session on such a runtime is refused as unsupported.
  EXPECT_EQ(session.initialize(std::make_shared<const NvdecRuntime>(noCreate), context, cuvid::kCodecH264,
                               [](std::unique_ptr<NvdecMappedFrame>&) { return 0; }, nullptr),
            cuda::kErrorNotSupported);
  // The same parser object attaches after four refusals, so a failed attach does not spoil it.
  EXPECT_TRUE(parser.attach(runtime));
  EXPECT_EQ(parser.runtime, runtime);
}

// The first field is decoded but not mapped; the second, with the same index, brings the one
// picture for both.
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
  // Both fields go to the decoder even though only one picture comes out.
  EXPECT_EQ(count("cuvidDecodePicture"), 2);
  EXPECT_EQ(count("cuvidUnmapVideoFrame64"), 1);  // the frame left with the holder is unmapped at once

  cuvid::CUVIDPICPARAMS outside{};
  outside.CurrPicIdx = 8;
  EXPECT_EQ(session.onDecodePicture(&outside), 0);
  EXPECT_TRUE(log.contains("nvdec: CurrPicIdx=8 outside [0,8)"));

  pictureResult = 5;
  // Zeroed parameters mean index 0 and no field flag: a whole frame that is decoded and mapped, so
  // the failure below is the callback's.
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
  // The frame itself is good, so the 3 comes from the session not being initialized.
  EXPECT_EQ(session.submitFrame(one), 3);

  ASSERT_EQ(start(), 0);
  EncodedVideoFrame noBytes;
  noBytes.data = EncodedDataBuffer::copyFrom(&byte, 0);
  // A buffer of no bytes gets the same answer, 1, as no buffer at all.
  EXPECT_EQ(session.submitFrame(noBytes), 1);
  EXPECT_EQ(session.submitFrame(empty), 1);
  EXPECT_TRUE(log.contains("nvdec: invalid encoded frame input frame=7 buffer=false size=0 max=18446744073709551615"));
  EXPECT_EQ(count("cuvidParseVideoData"), 0);
  EXPECT_EQ(session.submitFrame(one), 0);
  EXPECT_EQ(count("cuvidParseVideoData"), 1);
  // Every context pushed during the submissions has been popped again.
  EXPECT_EQ(fake.contextDepth(), 0);
}

TEST_F(CuvidSessionTest, FormatProbeChecksSizeOnlyWhenGivenAndTheSurfaceBitOfTheChroma) {
  NvdecFormatQuery query;
  query.width = 0;
  query.height = 0;
  // Far too narrow for any real picture, yet the probe passes while the query gives no size.
  fake.cuvid()->maxWidth = 16;
  EXPECT_TRUE(probeFormat(*runtime, context, query));

  query.width = 3840;
  query.height = 2160;
  EXPECT_FALSE(probeFormat(*runtime, context, query));
  // 3840x2160 is 240 * 135 = 32400 macroblocks, well within 65536, so the width limit of 16 is
  // what refuses it.
  EXPECT_TRUE(log.contains("rejects 3840x2160 (mb 32400/65536), device range 48x16..16x4096"));

  // Wide enough for 3840 again, so the next refusal comes from the output mask.
  fake.cuvid()->maxWidth = 4096;
  // Just bit 0, the NV12 surface, is set. The 4:4:4 query below needs bit 2, and 0x1 & 0x4 is 0.
  fake.cuvid()->outputFormatMask = 0x1;
  query.chromaFormat = cuvid::kChroma444;
  EXPECT_FALSE(probeFormat(*runtime, context, query));
  EXPECT_TRUE(log.contains("cannot output surface format 2 for this request, format_mask=0x1"));

  // The output mask would still refuse this query, but the bit depth is checked first and never
  // reaches the driver.
  query.bitDepthMinus8 = 2;
  EXPECT_FALSE(probeFormat(*runtime, context, query));
  EXPECT_TRUE(log.contains("nvdec: Vulkan output does not support bit_depth_minus8=2"));
}

}  // namespace
}  // namespace orvo::streamer
