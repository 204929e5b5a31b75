// The VA-API H.264 and H.265 decoders on the recording fake libva, with a
// fake render-node tree standing in for the GPU.

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <iterator>
#include <vector>

#include "base/streamer_error.h"
#include "decoder/video/hw/vaapi_h264_decoder.h"
#include "decoder/video/hw/vaapi_h265_decoder.h"
#include "decoder/video/testing/access_units.h"
#include "decoder/video/testing/annex_b.h"
#include "decoder/video/testing/fake_va_display.h"
#include "decoder/video/testing/header_trace.h"
#include "encoder/video/bit_writer.h"
#include "encoder/video/encoder_parameter_sets.h"
#include "gpu/testing/fake_drm.h"
#include "gpu/testing/log_capture.h"
#include "tools/codec_probe/sample_streams.h"

namespace orvo::streamer {
namespace {

using testing::LogCapture;

// The PCI address that SetUp gives the fake render node. Tests ask for it by name, expect it back
// from displayDevice and meet it as literal text in expected log messages, so changing it means
// changing those messages too.
constexpr const char* kDevice = "0000:03:00.0";

// Codec 1 is what the H.264 decoder accepts and codec 2 the H.265 one; chroma 1 is 4:2:0 and 3 is
// 4:4:4. The size is fixed, so a test of size limits changes the height of the returned copy.
VideoDecoderSettings settingsOf(uint32_t codec, uint8_t chroma, uint8_t bitDepth = 8) {
  VideoDecoderSettings settings;
  settings.width = 1920;
  settings.height = 1080;
  settings.codec = codec;
  settings.chromaFormat = chroma;
  settings.bitDepth = bitDepth;
  return settings;
}

// Takes the same codec and chroma numbers as settingsOf, so one pair can configure a decoder and
// pick a stream that fits it. Frame type 3 is the mark idrFrameOf uses as well.
EncodedVideoFrame sampleFrame(int codec, int chroma) {
  auto bytes = probe::sampleStream(codec, chroma);
  EncodedVideoFrame frame;
  frame.info.frameIndex = 0;
  frame.info.frameType = 3;
  frame.data = EncodedDataBuffer::copyFrom(bytes.data(), bytes.size());
  return frame;
}

// An access unit of the NAL units `parts`, in order, with 16 bytes standing
// in for the slice data.
EncodedVideoFrame frameOf(std::initializer_list<const std::vector<uint8_t>*> parts) {
  // The parts are passed as pointers to spare copying whole vectors into the list; they are read
  // before this returns, so they need to live only for the call. Frame index and type keep their
  // defaults.
  std::vector<uint8_t> bytes;
  for (const auto* part : parts) bytes.insert(bytes.end(), part->begin(), part->end());
  // The filler extends the last part, so that part has to be the slice. 0x55 holds no zero byte,
  // so the filler cannot form a start code or need emulation prevention.
  bytes.insert(bytes.end(), 16, 0x55);
  EncodedVideoFrame frame;
  frame.data = EncodedDataBuffer::copyFrom(bytes.data(), bytes.size());
  return frame;
}

// The same, marked as an IDR frame.
EncodedVideoFrame idrFrameOf(std::initializer_list<const std::vector<uint8_t>*> parts) {
  EncodedVideoFrame frame = frameOf(parts);
  frame.info.frameType = 3;
  return frame;
}

// One IDR access unit written from the encoder's H.265 records after `edit`
// changed them, with 16 bytes standing in for the slice data.
EncodedVideoFrame h265FrameFrom(const std::function<void(H265Parameters&)>& edit) {
  // A small picture is enough, because the tests built on this look at headers and never at
  // decoded pixels.
  H265FillInput input;
  input.width = 640;
  input.height = 360;
  input.bitsPerSecond = 1000000;
  input.fps = 30;
  H265Parameters parameters = fillH265Parameters(input);
  // The edit has to run between filling and writing: all four NAL units are then written from the
  // same changed records. The width and height passed to the writer stay those of the input,
  // whatever the edit did.
  edit(parameters);
  const H265PackedHeaders headers = writeH265PackedHeaders(parameters, input.width, input.height);
  return idrFrameOf({&headers.vps, &headers.sps, &headers.pps, &headers.slice});
}

// So that a test can give the decoder an SPS it refuses.
EncodedVideoFrame h265Frame(void (*edit)(VAEncSequenceParameterBufferHEVC&)) {
  // The edit is a plain function pointer, so a case table can hold captureless lambdas. It reaches
  // the sequence record alone; picture and slice records stay as filled.
  return h265FrameFrom([edit](H265Parameters& parameters) { edit(parameters.sequence); });
}

// The same IDR access unit sent as a NAL unit of another type.
EncodedVideoFrame h265FrameOfType(uint8_t nalUnitType) {
  return h265FrameFrom([nalUnitType](H265Parameters& parameters) {
    // Types 19 and 20 are both IDR and share one slice header layout, so changing the type alone
    // still gives a slice that parses. A type outside the IDR pair would also need an order count
    // and a reference set in its slice header.
    parameters.picture.nal_unit_type = nalUnitType;
  });
}

// The same IDR access unit with a PPS of its own that splits a picture of
// `columns` by `rows` CTBs into tiles: evenly when both size lists are empty,
// else by the sizes given for all but the last column and row.
EncodedVideoFrame h265TiledFrame(int columns, int rows, int tileColumnsMinus1, int tileRowsMinus1,
                                 const std::vector<int>& widthsMinus1, const std::vector<int>& heightsMinus1) {
  H265FillInput input;
  input.width = 640;
  input.height = 360;
  input.bitsPerSecond = 1000000;
  input.fps = 30;
  // This first fill serves just to learn the CTB size the encoder uses. The second fill below is
  // the one that gets written, once the picture size is known.
  const auto probe = fillH265Parameters(input).sequence;
  const uint32_t ctb =
      1u << (probe.log2_min_luma_coding_block_size_minus3 + 3 + probe.log2_diff_max_min_luma_coding_block_size);
  // Makes the picture a whole number of CTBs. If the two logs sum to 2, the CTB is 1 << (3 + 2) =
  // 32, and 10 by 7 CTBs give 320x224. This relies on the encoder choosing the same CTB size for
  // both picture sizes.
  input.width = ctb * columns;
  input.height = ctb * rows;
  const H265Parameters parameters = fillH265Parameters(input);
  const H265PackedHeaders headers = writeH265PackedHeaders(parameters, input.width, input.height);

  // No run of zero bytes below needs emulation prevention.
  const auto nalUnit = [](uint32_t type) {
    // The start code goes into the same writer as the payload, so the bytes are used as they
    // stand, without an escaping pass. That is why the payloads written below must not contain a
    // start code pattern.
    BitWriter w;
    w.putBits(1, 32);  // start code
    // The two header bytes: the shift leaves the forbidden bit and the top layer id bit zero, and
    // the second byte means layer 0, temporal id 0. A PPS, type 34, starts 0x44 0x01, and an IDR
    // slice, type 19, starts 0x26 0x01.
    w.putBits(type << 1, 8);
    w.putBits(1, 8);
    return w;
  };
  const auto flags = [](BitWriter& w, std::initializer_list<bool> values) {
    for (bool value : values) w.putBit(value);
  };
  BitWriter pps = nalUnit(34);
  // The PPS's own id and then the id of the SPS it refers to, both 0. The slice below names PPS 0,
  // which is how this PPS and not the encoder's gets used.
  pps.putUe(0);
  pps.putUe(0);
  // Seven bits because the count of extra slice header bits takes three of them; the rest are
  // dependent slices, the output flag, sign hiding and the CABAC init flag. Setting one that adds
  // a slice header field would mean writing that field in the slice below.
  flags(pps, {false, false, false, false, false, false, false});  // no extra slice header fields
  pps.putUe(0);
  pps.putUe(0);
  pps.putSe(0);
  // The last of the three is the QP delta flag. As it is off, the depth value that would follow it
  // is absent, and the next two values are the chroma QP offsets.
  flags(pps, {false, false, false});  // no QP deltas
  pps.putSe(0);
  pps.putSe(0);
  // The fifth flag turns tiles on, which is what makes the tile counts below part of the syntax.
  // The sixth, wavefront parsing, stays off.
  flags(pps, {false, false, false, false, true, false});  // no weights or bypass; tiles
  pps.putUe(tileColumnsMinus1);
  pps.putUe(tileRowsMinus1);
  // The even-spacing flag. If either list has sizes the flag is 0 and both dimensions are read as
  // explicit, so an empty list then fits only a dimension with one tile: widths {5, 2} with no
  // heights goes with a row count minus one of 0.
  pps.putBit(widthsMinus1.empty() && heightsMinus1.empty());
  // No length is sent with the sizes: the parser reads as many as the tile counts minus one say.
  // Each list therefore needs exactly that many entries, or the fields after it are read from the
  // wrong bits.
  for (int width : widthsMinus1) pps.putUe(width);
  for (int height : heightsMinus1) pps.putUe(height);
  // Filtered across tiles but not slices; no deblocking control, scaling
  // lists or list changes.
  flags(pps, {true, false, false, false, false});
  // The parallel merge level at its lowest value, 4x4 blocks.
  pps.putUe(0);
  flags(pps, {false, false});  // no header or PPS extensions
  pps.putTrailingBits();

  BitWriter slice = nalUnit(19);
  // The second flag concerns the output of prior pictures and is present because the slice is a
  // random-access type. Being IDR, the slice then goes without an order count or a reference set.
  flags(slice, {true, false});  // the picture's first slice
  slice.putUe(0);
  slice.putUe(2);  // I
  // These luma and chroma flags are in the slice header just when the SPS turns SAO on. The SPS
  // here is the encoder's, so the slice has to follow its setting or every later field shifts by
  // two bits.
  if (parameters.sequence.seq_fields.bits.sample_adaptive_offset_enabled_flag) flags(slice, {false, false});
  slice.putSe(0);  // slice_qp_delta
  // This count is present because the PPS enables tiles. Zero offsets is enough here, as the slice
  // data is filler.
  slice.putUe(0);  // no entry points
  slice.putTrailingBits();

  // The VPS and SPS are the encoder's; the hand-written PPS and slice take the place of the ones
  // in headers.
  return idrFrameOf({&headers.vps, &headers.sps, &pps.bytes(), &slice.bytes()});
}

// An H.265 NAL unit of `type` whose payload `body` writes, with its stop bit,
// emulation prevention and a start code.
std::vector<uint8_t> h265NalUnit(uint32_t type, const std::function<void(BitWriter&)>& body) {
  BitWriter w;
  // The same two header bytes as in h265TiledFrame, but without a start code, since that is added
  // once the NAL unit is complete.
  w.putBits(type << 1, 8);
  w.putBits(1, 8);
  body(w);
  // The stop bit and alignment belong to the payload, so they go in before the bytes are escaped.
  // A body must therefore leave them out.
  w.putTrailingBits();
  return testing::annexBOf(w.bytes());
}

// A 64x64 Main SPS at level 1, small enough for a DPB of 16 pictures, with
// order counts of 8 bits and no coding tools. With more sub-layers, each
// sends its own ordering: the lowest 15 - subLayersMinus1 pictures buffered,
// each one above it one more.
std::vector<uint8_t> sixteenPictureSps(int subLayersMinus1 = 0) {
  // What this SPS turns off decides what the slices of sixteenPictureSlice may leave out. Enabling
  // SAO, long-term pictures or temporal motion vectors here would add fields to those slice
  // headers.
  return h265NalUnit(33, [subLayersMinus1](BitWriter& w) {
    w.putBits(0, 4);  // sps_video_parameter_set_id
    w.putBits(static_cast<uint32_t>(subLayersMinus1), 3);
    w.putBit(1);  // sps_temporal_id_nesting_flag
    // Level 1 is coded as 30, thirty times the level number. A 64x64 picture has 4096 luma
    // samples, less than a quarter of the 36864 that level 1 allows, and at that ratio the level
    // permits the full 16 pictures.
    writeProfileTierLevel(w, 1, false, 30);
    if (subLayersMinus1 > 0) {
      // No sub-layer profiles or levels, and the alignment after their flags.
      w.putBits(0, 2 * subLayersMinus1);
      // Flags and padding together make 16 bits for any sub-layer count above one: one extra
      // sub-layer gives 2 + 14, six give 12 + 4. With a single sub-layer neither is present, hence
      // the condition around both.
      w.putBits(0, 2 * (8 - subLayersMinus1));
    }
    w.putUe(0);  // sps_seq_parameter_set_id
    w.putUe(1);  // 4:2:0
    w.putUe(64);
    w.putUe(64);
    w.putBit(0);  // no conformance window
    // Luma and chroma bit depth minus 8, so both are 8 bits.
    w.putUe(0);
    w.putUe(0);
    // 4 + 4 gives order counts of 8 bits, the width sixteenPictureSlice writes. The two have to
    // change together.
    w.putUe(4);   // log2_max_pic_order_cnt_lsb_minus4
    // With the flag set the parser reads one ordering triple per sub-layer, otherwise a single
    // one. The loop below matches both: it runs once for one sub-layer and subLayersMinus1 + 1
    // times for more.
    w.putBit(subLayersMinus1 > 0);  // sps_sub_layer_ordering_info_present_flag
    for (int i = 0; i <= subLayersMinus1; ++i) {
      // The highest sub-layer gets 15 whatever the count: two sub-layers send 14 and 15, seven
      // send 9 to 15. The different lower values let a test tell which sub-layer's number was
      // used. The two zeros after it mean no reordering and no latency limit.
      w.putUe(static_cast<uint32_t>(15 - subLayersMinus1 + i));  // sps_max_dec_pic_buffering_minus1
      w.putUe(0);
      w.putUe(0);
    }
    w.putUe(0);  // 8x8 coding blocks in 16x16 CTBs
    w.putUe(1);
    w.putUe(0);  // 4x4 to 16x16 transform blocks
    w.putUe(2);
    w.putUe(0);
    w.putUe(0);
    for (int i = 0; i < 4; ++i) w.putBit(0);  // no scaling lists, AMP, SAO or PCM
    // With no sets in the SPS, each non-IDR slice has to carry its own. It also means such a set
    // starts straight with its picture counts, without a flag for prediction from another set.
    w.putUe(0);                               // num_short_term_ref_pic_sets
    for (int i = 0; i < 5; ++i) w.putBit(0);  // no long-term pictures, temporal MVP, smoothing, VUI or extension
  });
}

// A PPS whose slices take 15 references unless they say otherwise.
std::vector<uint8_t> fifteenReferencePps() {
  // Uses PPS id 0 and SPS id 0, matching sixteenPictureSps and the id each sixteenPictureSlice
  // sends. The two parameter sets and the slices are meant to be used together.
  return h265NalUnit(34, [](BitWriter& w) {
    w.putUe(0);
    w.putUe(0);
    for (int i = 0; i < 7; ++i) w.putBit(0);  // no extra slice header fields
    // 14 stands for 15 references. A P slice from sixteenPictureSlice overrides it with its own
    // count, so this default does not reach those slices.
    w.putUe(14);                              // num_ref_idx_l0_default_active_minus1
    w.putUe(0);
    w.putSe(0);
    for (int i = 0; i < 3; ++i) w.putBit(0);  // no QP deltas
    w.putSe(0);
    w.putSe(0);
    // With tiles off, the flag for filtering across tiles is not sent, which makes it ten bits
    // here. The last one, list changes, being off means a slice's list follows the order of its
    // reference set.
    for (int i = 0; i < 10; ++i) w.putBit(0);  // no weights, bypass, tiles, filter control or list changes
    w.putUe(0);
    w.putBit(0);
    w.putBit(0);
  });
}

// The one slice of picture `poc` of NAL unit `type`: an I slice without
// references, else a P slice whose short-term set names the `references`
// pictures just before it, all in its list.
std::vector<uint8_t> sixteenPictureSlice(uint32_t type, int poc, int references) {
  return h265NalUnit(type, [&](BitWriter& w) {
    w.putBit(1);  // first_slice_segment_in_pic_flag
    // Types 16 to 23 are the random-access range, and their slices carry one more flag, on the
    // output of prior pictures, before the PPS id.
    if (type >= 16 && type <= 23) w.putBit(0);
    w.putUe(0);
    // Slice type 1 is P and 2 is I.
    w.putUe(references > 0 ? 1 : 2);
    // IDR slices, types 19 and 20, restart the order count and have no references, so these fields
    // do not exist for them. The other random-access types, such as 16 and 21, do send them, with
    // an empty set when references is 0.
    if (type != 19 && type != 20) {
      // Eight bits, to match the SPS, so poc has to stay within 0 to 255.
      w.putBits(static_cast<uint32_t>(poc), 8);
      w.putBit(0);  // the slice's own short-term set
      // The number of earlier pictures, followed by the number of later ones, which is zero.
      w.putUe(static_cast<uint32_t>(references));
      w.putUe(0);
      for (int i = 0; i < references; ++i) {
        // Distances are sent minus one and each counts from the entry before it, so a run of zeros
        // walks back one picture at a time: picture 3 with 3 references names 2, 1 and 0. The bit
        // after each says the current picture uses it.
        w.putUe(0);  // one order count before the last
        w.putBit(1);
      }
    }
    if (references > 0) {
      w.putBit(1);  // num_ref_idx_active_override_flag
      // The list length minus one, so that the list holds the whole set: 15 references are sent as
      // 14. Without the override, picture 1 would claim the 15 entries of the PPS default while
      // its set has one.
      w.putUe(static_cast<uint32_t>(references - 1));
      w.putUe(0);  // five_minus_max_num_merge_cand
    }
    // No filter fields follow: the PPS has neither deblocking control nor filtering across slices,
    // and the SPS has no SAO.
    w.putSe(0);  // slice_qp_delta
  });
}

// Keeps the last picture parameter buffer found, or returns null if the picture has none, so
// callers assert on the result before reading it. The address comes from the recorded buffers, so
// the picture must outlive its use.
const VAPictureParameterBufferHEVC* pictureParamsOf(const FakeVaPicture& picture) {
  const VAPictureParameterBufferHEVC* params = nullptr;
  for (const auto& batch : picture.batches) {
    for (const auto& buffer : batch) {
      if (buffer.type == VAPictureParameterBufferType) params = &buffer.as<VAPictureParameterBufferHEVC>();
    }
  }
  return params;
}

// Shared by the tests of both decoders. Each test makes its decoders as locals, so they are
// destroyed before the fake device tree and the log capture held here. The output fields are
// written by callbacks that capture the fixture.
class VaapiDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    recorder = testing::fakeVaRecorder();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so tests can use the recorder
    // without checking it again.
    ASSERT_NE(recorder, nullptr);
    drm.addNode("renderD128", kDevice);
  }

  // A template because the two decoders are separate types that share these member names. The
  // device is left to the test: its field is called device in one decoder and deviceName in the
  // other. Call this before initialize, which loads the libraries.
  template <typename Decoder>
  void prepare(Decoder& decoder) {
    decoder.libraryNames = testing::fakeVaLibraries();
    decoder.drmPaths = drm.paths();
  }

  // Tests that loop over cases put a new recorder here at the start of each pass, so that the
  // counts and pictures they check come from that case alone.
  FakeVaControl* recorder = nullptr;
  testing::FakeDrm drm;
  LogCapture log;
  int outputs = 0;
  int32_t outputWidth = 0;
  int32_t outputHeight = 0;
  // Success by default. A callback that returns this field reads it at each call, so a test can
  // make a later decode fail without building another decoder.
  std::error_code callbackResult;
};

using VaapiH264DecoderTest = VaapiDecoderTest;

// The codec is checked before the format, and each refusal logs the value it objected to. The same
// decoder is tried again after each refusal with no release in between.
TEST_F(VaapiH264DecoderTest, RefusesOtherFormatsBeforeLoadingAnything) {
  VaapiH264Decoder decoder([](ScopedRef<VaapiH264Picture>, int32_t, int32_t) { return std::error_code(); });
  prepare(decoder);
  EXPECT_EQ(decoder.initialize(settingsOf(2, 1)).value(), 11);
  EXPECT_TRUE(log.contains("vaapi h264: codec mismatch, requested=2"));
  EXPECT_EQ(decoder.initialize(settingsOf(7, 1)).value(), 11);
  EXPECT_TRUE(log.contains("vaapi h264: codec mismatch, requested=7"));
  // Settings that name no codec name none of the decoder's.
  EXPECT_EQ(decoder.initialize(VideoDecoderSettings{}).value(), 11);
  EXPECT_TRUE(log.contains("vaapi h264: codec mismatch, requested=0"));
  EXPECT_EQ(decoder.initialize(settingsOf(1, 3)).value(), 11);
  EXPECT_TRUE(log.contains("vaapi h264: unsupported configured format bit_depth=8 chroma=3"));
  EXPECT_EQ(decoder.initialize(settingsOf(1, 0)).value(), 11);
  EXPECT_TRUE(log.contains("vaapi h264: unsupported configured format bit_depth=8 chroma=0"));
  EXPECT_EQ(decoder.initialize(settingsOf(1, 1, 10)).value(), 11);
  EXPECT_TRUE(log.contains("vaapi h264: unsupported configured format bit_depth=10 chroma=1"));
  // Covers all six attempts above: none of them got as far as a libva call.
  EXPECT_TRUE(recorder->calls.empty());
}

TEST_F(VaapiH264DecoderTest, RefusesWithoutACallbackOrALibrary) {
  VaapiH264Decoder silent(nullptr);
  prepare(silent);
  EXPECT_EQ(silent.initialize(settingsOf(1, 1)).value(), 11);
  EXPECT_TRUE(log.contains("vaapi h264: output callback is not configured"));

  VaapiH264Decoder decoder([](ScopedRef<VaapiH264Picture>, int32_t, int32_t) { return std::error_code(); });
  // Stands in for prepare, with library paths that cannot be opened. The render-node paths are
  // still the fake ones, so that loading is the one thing that can fail.
  decoder.libraryNames = VaapiLibraryNames{{"/nonexistent/libva.so.2"}, {"/nonexistent/libva-drm.so.2"}};
  decoder.drmPaths = drm.paths();
  EXPECT_EQ(decoder.initialize(settingsOf(1, 1)).value(), 11);
  EXPECT_TRUE(log.contains("vaapi h264: runtime loading failed"));
  EXPECT_TRUE(recorder->calls.empty());
}

// Walks one decoder through its whole life: a failed open, a refused size, a good decode, a
// failing callback, an empty frame and release. The steps depend on each other, so their order
// matters.
TEST_F(VaapiH264DecoderTest, DecodesTheSampleAccessUnitIntoOneCallback) {
  VaapiH264Decoder decoder([this](ScopedRef<VaapiH264Picture> picture, int32_t width, int32_t height) {
    ++outputs;
    outputWidth = width;
    outputHeight = height;
    EXPECT_TRUE(picture);
    return callbackResult;
  });
  prepare(decoder);
  // No node of the fake tree has this address, so opening the display fails although the libraries
  // load. Releasing after a failed initialize is expected to succeed, and the same decoder is then
  // used again.
  decoder.device = "0000:09:00.0";
  EXPECT_EQ(decoder.initialize(settingsOf(1, 1)).value(), 11);
  EXPECT_TRUE(log.contains("vaapi h264: display initialization failed for device '0000:09:00.0'"));
  EXPECT_EQ(decoder.release().value(), 0);

  // The device's maximum is checked against width and height each.
  recorder->maxWidth = 1920;
  recorder->maxHeight = 1088;
  decoder.device = kDevice;
  auto tooTall = settingsOf(1, 1);
  // Just the height is over the limit of 1088, by two lines, while the width of 1920 equals its
  // maximum and is fine. A check of one dimension alone, or one that refused the maximum itself,
  // would fail here.
  tooTall.height = 1090;
  EXPECT_EQ(decoder.initialize(tooTall).value(), 11);
  EXPECT_TRUE(log.contains("vaapi: requested decode size 1920x1090 exceeds every supported VLD profile maximum"))
      << log.dump();
  EXPECT_EQ(decoder.release().value(), 0);
  ASSERT_EQ(decoder.initialize(settingsOf(1, 1)).value(), 0) << log.dump();
  EXPECT_EQ(decoder.displayDevice(), kDevice);
  EXPECT_EQ(decoder.decode(sampleFrame(1, 1)).value(), 0) << log.dump();
  EXPECT_EQ(outputs, 1);
  EXPECT_EQ(outputWidth, 1920);
  // The callback gets the coded height, not 1080: H.264 codes in rows of 16 lines, 1080 / 16 is
  // 67.5, and 68 rows make 1088.
  EXPECT_EQ(outputHeight, 1088);

  callbackResult = make_error_code(StreamerError::kInvalidFrame);
  // An error from the output callback comes back through decode, here as the value of
  // kInvalidFrame.
  EXPECT_EQ(decoder.decode(sampleFrame(1, 1)).value(), 11);

  EncodedVideoFrame empty;
  empty.info.frameIndex = 4;
  EXPECT_EQ(decoder.decode(empty).value(), 11);
  EXPECT_TRUE(log.contains("vaapi h264: empty encoded frame index=4"));

  EXPECT_EQ(decoder.release().value(), 0);
  // A second release has nothing left to free and still reports success. After it, decode is
  // refused just as on a decoder that was never initialized.
  EXPECT_EQ(decoder.release().value(), 0);
  EXPECT_EQ(decoder.decode(sampleFrame(1, 1)).value(), 11);
  EXPECT_TRUE(log.contains("vaapi h264: Decode called before initialization"));
  EXPECT_EQ(recorder->liveSurfaces, 0);
}

TEST_F(VaapiH264DecoderTest, ADeviceWithoutAnH264EntrypointIsRefused) {
  VaapiH264Decoder decoder([](ScopedRef<VaapiH264Picture>, int32_t, int32_t) { return std::error_code(); });
  prepare(decoder);
  decoder.device = kDevice;
  // In libva's numbering these are HEVC Main and Main10, so the device can decode, but not H.264.
  recorder->vldProfiles = {17, 18};
  EXPECT_EQ(decoder.initialize(settingsOf(1, 1)).value(), 11);
  EXPECT_TRUE(log.contains("vaapi: device 0000:03:00.0 has no H.264 VLD entrypoint")) << log.dump();
  // The refusal comes before a config is created, or frees it again; either way none is left
  // behind.
  EXPECT_EQ(recorder->liveConfigs, 0);
  EXPECT_EQ(decoder.release().value(), 0);

  // High alone is enough.
  recorder->vldProfiles = {7};
  ASSERT_EQ(decoder.initialize(settingsOf(1, 1)).value(), 0) << log.dump();
  EXPECT_EQ(decoder.decode(sampleFrame(1, 1)).value(), 0) << log.dump();
  ASSERT_FALSE(recorder->configs.empty());
  // Profile 7 is H.264 High. The config has to use what the device lists and not a fixed choice
  // such as Main.
  EXPECT_EQ(recorder->configs.begin()->second.profile, 7);
}

// Without a named device both decoders open the first render node and report
// its address.
TEST_F(VaapiDecoderTest, AnUnnamedDeviceIsTheFirstRenderNodeAndIsReported) {
  VaapiH264Decoder h264([](ScopedRef<VaapiH264Picture>, int32_t, int32_t) { return std::error_code(); });
  prepare(h264);
  ASSERT_EQ(h264.initialize(settingsOf(1, 1)).value(), 0) << log.dump();
  EXPECT_EQ(h264.device, "");
  EXPECT_EQ(h264.displayDevice(), kDevice);

  // The H.264 decoder is still initialized at this point, so two decoders have the same node and
  // fake libva open at once.
  VaapiH265Decoder h265([](H265PictureRef, int32_t, int32_t) { return std::error_code(); });
  prepare(h265);
  ASSERT_EQ(h265.initialize(settingsOf(2, 1)).value(), 0) << log.dump();
  EXPECT_EQ(h265.deviceName, "");
  EXPECT_EQ(h265.displayDevice(), kDevice);
}

// The inner block ends the decoder's life without a call to release, which leaves the cleanup to
// its destructor.
TEST_F(VaapiH264DecoderTest, DestroyingADecoderInUseFreesItsDecodeObjects) {
  {
    VaapiH264Decoder decoder([](ScopedRef<VaapiH264Picture>, int32_t, int32_t) { return std::error_code(); });
    prepare(decoder);
    decoder.device = kDevice;
    ASSERT_EQ(decoder.initialize(settingsOf(1, 1)).value(), 0) << log.dump();
    ASSERT_EQ(decoder.decode(sampleFrame(1, 1)).value(), 0) << log.dump();
    // These show that there was something to free; otherwise the zero counts after the block would
    // prove nothing.
    ASSERT_GT(recorder->liveSurfaces, 0);
    ASSERT_GT(recorder->liveContexts, 0);
  }
  EXPECT_EQ(recorder->liveSurfaces, 0);
  EXPECT_EQ(recorder->liveContexts, 0);
  EXPECT_EQ(recorder->liveConfigs, 0);
  // One display was opened, so it is to be terminated exactly once: not left open and not closed
  // twice.
  EXPECT_EQ(recorder->terminateCalls, 1);
}

using VaapiH265DecoderTest = VaapiDecoderTest;

// Each case still breaks the checks that come after the one it names: the first has a wrong codec,
// depth and chroma together. A single logged line per case thus proves both the order and that the
// first failure stops the rest.
TEST_F(VaapiH265DecoderTest, RefusesSettingsInTheOrderOfItsChecks) {
  VaapiH265Decoder decoder([](H265PictureRef, int32_t, int32_t) { return std::error_code(); });
  prepare(decoder);
  struct Case {
    VideoDecoderSettings settings;
    const char* message;
  } cases[] = {
      {settingsOf(1, 2, 10), "vaapi h265: codec mismatch, requested=1"},
      {settingsOf(2, 2, 10), "vaapi h265: unsupported configured bit depth 10"},
      {settingsOf(2, 2, 8), "vaapi h265: unsupported configured chroma 2"},
  };
  for (const auto& c : cases) {
    log.clear();
    EXPECT_EQ(decoder.initialize(c.settings).value(), 11);
    ASSERT_EQ(log.lines().size(), 1u) << log.dump();
    EXPECT_EQ(log.lines()[0].text, c.message);
  }
  EXPECT_TRUE(recorder->calls.empty());
}

TEST_F(VaapiH265DecoderTest, DecodesTheSampleAndSizesThePoolFromTheStream) {
  // Holding on to the output pictures checks that a client may keep one while the next frame is
  // decoded.
  std::vector<H265PictureRef> kept;
  VaapiH265Decoder decoder([&](H265PictureRef picture, int32_t width, int32_t height) {
    ++outputs;
    outputWidth = width;
    outputHeight = height;
    EXPECT_TRUE(VaapiH265Decoder::surfaceOf(*picture));
    kept.push_back(std::move(picture));
    return std::error_code();
  });
  prepare(decoder);
  decoder.deviceName = kDevice;
  ASSERT_EQ(decoder.initialize(settingsOf(2, 1)).value(), 0) << log.dump();
  ASSERT_EQ(decoder.decode(sampleFrame(2, 1)).value(), 0) << log.dump();
  EXPECT_EQ(outputs, 1);
  EXPECT_EQ(outputWidth, decoder.codedWidth());
  EXPECT_EQ(outputWidth, 1920);
  EXPECT_EQ(outputHeight, decoder.codedHeight());
  EXPECT_EQ(outputHeight, 1080);
  ASSERT_EQ(recorder->surfaceBatches.size(), 1u);
  // The pool is the DPB plus five more surfaces, so a DPB of 6 asks for 11.
  EXPECT_EQ(recorder->surfaceBatches[0].ids.size(), decoder.session().dpbCapacity + 5);
  EXPECT_EQ(recorder->surfaceBatches[0].fourcc, static_cast<uint32_t>(VA_FOURCC_NV12));
  ASSERT_EQ(recorder->configs.size(), 1u);
  // Profile 17 is HEVC Main, the 8-bit 4:2:0 one.
  EXPECT_EQ(recorder->configs.begin()->second.profile, 17);

  // Every slice goes out with LastSliceOfPic clear; an I slice has no
  // reference counts.
  ASSERT_FALSE(recorder->pictures.empty());
  bool sawSlice = false;
  for (const auto& batch : recorder->pictures.back().batches) {
    for (const auto& buffer : batch) {
      if (buffer.type != VASliceParameterBufferType) continue;
      const auto& slice = buffer.as<VASliceParameterBufferHEVC>();
      EXPECT_EQ(slice.LongSliceFlags.fields.LastSliceOfPic, 0u);
      EXPECT_EQ(slice.num_ref_idx_l0_active_minus1, 0);
      // 0xFF marks that there is no collocated reference; 0 would name the first entry of a list.
      EXPECT_EQ(slice.collocated_ref_idx, 0xFF);
      sawSlice = true;
    }
  }
  // Without this, a picture with no slice buffers at all would pass the loop above unchecked.
  EXPECT_TRUE(sawSlice);

  // The same SPS again keeps the decode context.
  ASSERT_EQ(decoder.decode(sampleFrame(2, 1)).value(), 0) << log.dump();
  // Still one batch: a second would mean the surfaces were allocated again for an unchanged
  // stream.
  EXPECT_EQ(recorder->surfaceBatches.size(), 1u);
  // Drops the kept pictures before release, so that none of them outlives the decode context its
  // surface came from.
  kept.clear();

  // Release forgets the stream's size along with its context.
  EXPECT_EQ(decoder.release().value(), 0);
  EXPECT_EQ(decoder.codedWidth(), 0);
  EXPECT_EQ(decoder.codedHeight(), 0);
}

// The failure names the stream's size and chroma and the surfaces asked for.
TEST_F(VaapiH265DecoderTest, ADecodeContextItCannotBuildIsLoggedWithTheStreamsFormat) {
  VaapiH265Decoder decoder([](H265PictureRef, int32_t, int32_t) { return std::error_code(); });
  prepare(decoder);
  decoder.deviceName = kDevice;
  ASSERT_EQ(decoder.initialize(settingsOf(2, 3)).value(), 0) << log.dump();
  // Set after initialize because surfaces are first created in decode, when the SPS gives the
  // stream's size. That is also why the message has 3840x2160 and not the configured 1920x1080.
  recorder->createSurfacesStatus = VA_STATUS_ERROR_ALLOCATION_FAILED;
  EXPECT_EQ(decoder.decode(sampleFrame(2, 3)).value(), 11);
  const auto message = fmt::format("vaapi h265: failed to build decode context 3840x2160 chroma=3 surfaces={}",
                                   decoder.session().dpbCapacity + 5);
  // The expected count is read from the session after the failure, so the session has to keep its
  // DPB capacity when building the context fails.
  EXPECT_TRUE(log.contains(message)) << log.dump();
  EXPECT_TRUE(recorder->pictures.empty());
}

TEST_F(VaapiH265DecoderTest, RefusesAnEmptyFrameAndDecodingBeforeInitialization) {
  VaapiH265Decoder decoder([](H265PictureRef, int32_t, int32_t) { return std::error_code(); });
  prepare(decoder);
  decoder.deviceName = kDevice;
  EXPECT_EQ(decoder.decode(sampleFrame(2, 1)).value(), 11);
  EXPECT_TRUE(log.contains("vaapi h265: Decode called before initialization"));

  recorder->maxWidth = 1920;
  recorder->maxHeight = 1088;
  auto tooTall = settingsOf(2, 1);
  tooTall.height = 1090;
  EXPECT_EQ(decoder.initialize(tooTall).value(), 11);
  // The wording differs from the H.264 decoder's message for the same sizes: this one states the
  // device's maximum.
  EXPECT_TRUE(log.contains("vaapi: requested decode size 1920x1090 exceeds device maximum 1920x1088")) << log.dump();
  EXPECT_EQ(decoder.release().value(), 0);
  ASSERT_EQ(decoder.initialize(settingsOf(2, 1)).value(), 0) << log.dump();
  EncodedVideoFrame empty;
  empty.info.frameIndex = 4;
  EXPECT_EQ(decoder.decode(empty).value(), 11);
  EXPECT_TRUE(log.contains("vaapi h265: empty encoded frame index=4"));
  EncodedVideoFrame noBytes;
  noBytes.info.frameIndex = 5;
  // A second way to be empty: a buffer is there but holds no bytes, where the frame above has no
  // buffer at all. Both have to be caught before parsing.
  noBytes.data = EncodedDataBuffer::copyFrom(nullptr, 0);
  EXPECT_EQ(decoder.decode(noBytes).value(), 11);
  EXPECT_TRUE(log.contains("vaapi h265: empty encoded frame index=5"));
  EXPECT_TRUE(recorder->pictures.empty());
}

TEST_F(VaapiH265DecoderTest, AnSpsItCannotDecodeFailsWithItsOwnMessageAndNoContext) {
  struct Case {
    const char* message;
    void (*edit)(VAEncSequenceParameterBufferHEVC&);
  } cases[] = {
      {"vaapi: only 8-bit H.265 is supported, got 10",
       [](VAEncSequenceParameterBufferHEVC& s) {
         // Depth is stored minus 8, so 2 means the 10 bits the message names. Luma and chroma
         // change together to keep the two equal.
         s.seq_fields.bits.bit_depth_luma_minus8 = 2;
         s.seq_fields.bits.bit_depth_chroma_minus8 = 2;
       }},
      {"vaapi: unsupported chroma sampling 2",
       [](VAEncSequenceParameterBufferHEVC& s) { s.seq_fields.bits.chroma_format_idc = 2; }},
  };
  // The second case also differs from the configured chroma of 1, yet the expected message is the
  // one for unsupported chroma. That check therefore has to come before the comparison with the
  // settings.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    recorder = testing::fakeVaRecorder();
    VaapiH265Decoder decoder([](H265PictureRef, int32_t, int32_t) { return std::error_code(); });
    prepare(decoder);
    decoder.deviceName = kDevice;
    ASSERT_EQ(decoder.initialize(settingsOf(2, 1)).value(), 0) << log.dump();
    // Clears what initialize may have logged, so that the single line expected below has to come
    // from decode.
    log.clear();
    EXPECT_EQ(decoder.decode(h265Frame(c.edit)).value(), 11);
    ASSERT_EQ(log.lines().size(), 1u) << log.dump();
    EXPECT_EQ(log.lines()[0].text, c.message);
    // The SPS has to be refused before the decoder allocates surfaces or takes over the stream's
    // size.
    EXPECT_TRUE(recorder->surfaceBatches.empty());
    EXPECT_EQ(decoder.codedWidth(), 0);
    // A failed session stays failed until the decoder is set up again.
    EXPECT_EQ(decoder.release().value(), 0);
    ASSERT_EQ(decoder.initialize(settingsOf(2, 1)).value(), 0) << log.dump();
    EXPECT_EQ(decoder.decode(sampleFrame(2, 1)).value(), 0) << log.dump();
    EXPECT_EQ(decoder.codedWidth(), 1920);
  }
}

// Chroma 3 is one the decoder can handle, so the mismatch with the configured value is the sole
// reason to refuse, unlike chroma 2 in the test above.
TEST_F(VaapiH265DecoderTest, AStreamOfAnotherChromaFailsAtItsSps) {
  VaapiH265Decoder decoder([](H265PictureRef, int32_t, int32_t) { return std::error_code(); });
  prepare(decoder);
  decoder.deviceName = kDevice;
  ASSERT_EQ(decoder.initialize(settingsOf(2, 1)).value(), 0) << log.dump();
  EXPECT_EQ(decoder.decode(sampleFrame(2, 3)).value(), 11);
  EXPECT_TRUE(log.contains("vaapi h265: stream chroma 3 does not match configured chroma 1"));
}

TEST_F(VaapiH265DecoderTest, BothIdrKindsGoOutAsIdrIntraRandomAccessPictures) {
  for (uint8_t type : {19, 20}) {
    SCOPED_TRACE(int{type});
    recorder = testing::fakeVaRecorder();
    VaapiH265Decoder decoder([](H265PictureRef, int32_t, int32_t) { return std::error_code(); });
    prepare(decoder);
    decoder.deviceName = kDevice;
    ASSERT_EQ(decoder.initialize(settingsOf(2, 1)).value(), 0) << log.dump();
    ASSERT_EQ(decoder.decode(h265FrameOfType(type)).value(), 0) << log.dump();
    ASSERT_FALSE(recorder->pictures.empty());
    const FakeVaPicture& picture = recorder->pictures.back();
    const VAPictureParameterBufferHEVC* params = nullptr;
    for (const auto& batch : picture.batches) {
      for (const auto& buffer : batch) {
        if (buffer.type == VAPictureParameterBufferType) params = &buffer.as<VAPictureParameterBufferHEVC>();
      }
    }
    ASSERT_NE(params, nullptr);
    // The picture described as current has to be the surface the fake was told to render into.
    EXPECT_EQ(params->CurrPic.picture_id, picture.target);
    EXPECT_EQ(params->CurrPic.flags, 0u);
    EXPECT_EQ(params->slice_parsing_fields.bits.IdrPicFlag, 1u);
    EXPECT_EQ(params->slice_parsing_fields.bits.RapPicFlag, 1u);
    EXPECT_EQ(params->slice_parsing_fields.bits.IntraPicFlag, 1u);
  }
}

// The tile sizes go out in CTBs minus one for every column and row but the
// last; even spacing that cannot split evenly gives the later tiles the
// extra CTB.
TEST_F(VaapiH265DecoderTest, TileColumnWidthsAndRowHeightsGoOutInCtbsMinusOne) {
  // Even tile borders lie at i * size / count, rounded down. Ten columns in 3 tiles have borders
  // 0, 3, 6, 10, so the widths are 3, 3, 4 and {2, 2} goes out. Seven rows in 4 tiles have borders
  // 0, 1, 3, 5, 7, which gives {0, 1, 1}.
  struct Case {
    const char* name;
    int tileColumnsMinus1;
    int tileRowsMinus1;
    std::vector<int> widthsMinus1;  // with heightsMinus1: empty for even spacing
    std::vector<int> heightsMinus1;
    std::vector<uint16_t> columnWidthsMinus1;
    std::vector<uint16_t> rowHeightsMinus1;
  };
  // A picture of 10 by 7 CTBs.
  const Case cases[] = {
      {"even: columns 3+3+4, rows 1+2+2+2", 2, 3, {}, {}, {2, 2}, {0, 1, 1}},
      {"even: columns 2+3+2+3, rows 3+4", 3, 1, {}, {}, {1, 2, 1}, {2}},
      {"explicit: columns 1+5+4, rows 3+1+2+1", 2, 3, {0, 4}, {2, 0, 1}, {0, 4}, {2, 0, 1}},
      {"explicit: one row of three columns 6+3+1", 2, 0, {5, 2}, {}, {5, 2}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorder = testing::fakeVaRecorder();
    VaapiH265Decoder decoder([](H265PictureRef, int32_t, int32_t) { return std::error_code(); });
    prepare(decoder);
    decoder.deviceName = kDevice;
    ASSERT_EQ(decoder.initialize(settingsOf(2, 1)).value(), 0) << log.dump();
    // The picture size has to be the 10 by 7 CTBs the cases were worked out for. For explicit
    // sizes the last tile gets the rest: widths minus one of {0, 4} take 1 + 5 columns and leave
    // 4.
    const EncodedVideoFrame frame =
        h265TiledFrame(10, 7, c.tileColumnsMinus1, c.tileRowsMinus1, c.widthsMinus1, c.heightsMinus1);
    ASSERT_EQ(decoder.decode(frame).value(), 0) << log.dump();
    ASSERT_FALSE(recorder->pictures.empty());
    const VAPictureParameterBufferHEVC* params = pictureParamsOf(recorder->pictures.back());
    ASSERT_NE(params, nullptr);
    EXPECT_EQ(params->pic_fields.bits.tiles_enabled_flag, 1u);
    EXPECT_EQ(params->num_tile_columns_minus1, c.tileColumnsMinus1);
    EXPECT_EQ(params->num_tile_rows_minus1, c.tileRowsMinus1);
    std::vector<uint16_t> columns = c.columnWidthsMinus1;
    // Padding with zeros to the length of the libva array makes the comparison cover the unused
    // entries too: they have to be zero, not leftovers.
    columns.resize(std::size(params->column_width_minus1));
    std::vector<uint16_t> rows = c.rowHeightsMinus1;
    rows.resize(std::size(params->row_height_minus1));
    EXPECT_EQ(std::vector<uint16_t>(std::begin(params->column_width_minus1), std::end(params->column_width_minus1)),
              columns);
    EXPECT_EQ(std::vector<uint16_t>(std::begin(params->row_height_minus1), std::end(params->row_height_minus1)), rows);
  }
}

// In a stream with B pictures each reference of a picture is marked with
// the set it belongs to, and each slice's lists index those references.
TEST_F(VaapiH265DecoderTest, BPicturesNameTheirReferencesOnBothSides) {
  // Frames are counted here as they come out; with B pictures the order of output need not be the
  // order of decoding.
  std::vector<int32_t> outputFrames;
  VaapiH265Decoder decoder([&](H265PictureRef picture, int32_t, int32_t) {
    outputFrames.push_back(picture->frameInfo.frameIndex);
    return std::error_code();
  });
  prepare(decoder);
  decoder.deviceName = kDevice;
  ASSERT_EQ(decoder.initialize(settingsOf(2, 1)).value(), 0) << log.dump();
  const auto units =
      testing::splitAccessUnits(testing::readSampleStream("h265_main_bframes.h265"), testing::Codec::kH265);
  // Guards the splitting of the sample. Each unit becomes one decode call with its position as the
  // frame index.
  ASSERT_EQ(units.size(), 12u);
  for (size_t i = 0; i < units.size(); ++i) {
    EncodedVideoFrame frame;
    frame.info.frameIndex = static_cast<int32_t>(i);
    frame.data = EncodedDataBuffer::copyFrom(units[i].data(), units[i].size());
    ASSERT_EQ(decoder.decode(frame).value(), 0) << i << log.dump();
  }
  EXPECT_FALSE(outputFrames.empty());

  int bSlices = 0;
  int pSlices = 0;
  int longestPList = 0;
  int longestBList1 = 0;
  for (const auto& picture : recorder->pictures) {
    const VAPictureParameterBufferHEVC* params = nullptr;
    for (const auto& batch : picture.batches) {
      for (const auto& buffer : batch) {
        if (buffer.type == VAPictureParameterBufferType) params = &buffer.as<VAPictureParameterBufferHEVC>();
        // Slices need the picture parameters to look up their references, so the scan relies on
        // those being recorded first; a slice met before them is passed over. The counts checked
        // after the loop catch a run where nothing was examined.
        if (buffer.type != VASliceParameterBufferType || params == nullptr) continue;
        const auto& slice = buffer.as<VASliceParameterBufferHEVC>();
        const uint32_t type = slice.LongSliceFlags.fields.slice_type;
        // x265 allows three merge candidates in P and B slices; I slices have none.
        EXPECT_EQ(slice.five_minus_max_num_merge_cand, type == 2 ? 0 : 2) << "slice type " << type;
        if (type == 1) {  // P
          ++pSlices;
          longestPList = std::max(longestPList, slice.num_ref_idx_l0_active_minus1 + 1);
          EXPECT_EQ(slice.num_ref_idx_l1_active_minus1, 0);
          // List entries are indices into the 15 ReferenceFrames, not surface ids. An unused entry
          // holds 0xFF, which this bound rejects.
          EXPECT_LT(slice.RefPicList[0][0], 15);
        }
        if (type != 0) continue;  // B
        ++bSlices;
        longestBList1 = std::max(longestBList1, slice.num_ref_idx_l1_active_minus1 + 1);
        const uint8_t before = slice.RefPicList[0][0];
        const uint8_t after = slice.RefPicList[1][0];
        ASSERT_LT(before, 15);
        ASSERT_LT(after, 15);
        const VAPictureHEVC& past = params->ReferenceFrames[before];
        const VAPictureHEVC& future = params->ReferenceFrames[after];
        // The first entry of list 0 has to come from the set of pictures shown before the current
        // one and the first of list 1 from the set shown after it. The order counts checked next
        // confirm that the flags tell the truth.
        EXPECT_EQ(past.flags, static_cast<uint32_t>(VA_PICTURE_HEVC_RPS_ST_CURR_BEFORE));
        EXPECT_EQ(future.flags, static_cast<uint32_t>(VA_PICTURE_HEVC_RPS_ST_CURR_AFTER));
        EXPECT_LT(past.pic_order_cnt, params->CurrPic.pic_order_cnt);
        EXPECT_GT(future.pic_order_cnt, params->CurrPic.pic_order_cnt);
        EXPECT_NE(past.picture_id, params->CurrPic.picture_id);
        // The entry just past the last active one has to be marked unused, so the list ends where
        // its count says.
        EXPECT_EQ(slice.RefPicList[0][slice.num_ref_idx_l0_active_minus1 + 1], 0xFF);
      }
    }
  }
  EXPECT_GT(bSlices, 0);
  EXPECT_GT(pSlices, 0);
  // The maximum over all P slices is used since early pictures have fewer pictures to refer to.
  EXPECT_EQ(longestPList, 3) << "P slices keep the stream's reference count";
  EXPECT_EQ(longestBList1, 2) << "and B slices their second list's";
}

// Broken-link and clean random-access pictures go out as intra random-access
// pictures, but not as IDR ones.
TEST_F(VaapiH265DecoderTest, OtherRandomAccessKindsGoOutAsIntraRandomAccessButNotIdr) {
  const std::vector<uint8_t> sps = sixteenPictureSps();
  const std::vector<uint8_t> pps = fifteenReferencePps();
  // 16 to 18 are the broken-link types and 21 is the clean random-access one. Their slices do send
  // an order count, so this also runs the non-IDR branch of sixteenPictureSlice.
  for (uint32_t type : {16u, 17u, 18u, 21u}) {
    SCOPED_TRACE(type);
    recorder = testing::fakeVaRecorder();
    VaapiH265Decoder decoder([](H265PictureRef, int32_t, int32_t) { return std::error_code(); });
    prepare(decoder);
    decoder.deviceName = kDevice;
    ASSERT_EQ(decoder.initialize(settingsOf(2, 1)).value(), 0) << log.dump();
    const std::vector<uint8_t> slice = sixteenPictureSlice(type, 0, 0);
    const EncodedVideoFrame frame = frameOf({&sps, &pps, &slice});
    ASSERT_EQ(decoder.decode(frame).value(), 0) << log.dump();
    ASSERT_FALSE(recorder->pictures.empty());
    const VAPictureParameterBufferHEVC* params = pictureParamsOf(recorder->pictures.back());
    ASSERT_NE(params, nullptr);
    EXPECT_EQ(params->slice_parsing_fields.bits.IdrPicFlag, 0u);
    EXPECT_EQ(params->slice_parsing_fields.bits.RapPicFlag, 1u);
    EXPECT_EQ(params->slice_parsing_fields.bits.IntraPicFlag, 1u);
  }
}

// A picture may name 15 pictures before it: every one goes out among the
// reference frames and in its slice's list, nearest first.
TEST_F(VaapiH265DecoderTest, APictureWithFifteenReferencesSendsThemAll) {
  VaapiH265Decoder decoder([](H265PictureRef, int32_t, int32_t) { return std::error_code(); });
  prepare(decoder);
  decoder.deviceName = kDevice;
  ASSERT_EQ(decoder.initialize(settingsOf(2, 1)).value(), 0) << log.dump();
  const std::vector<uint8_t> sps = sixteenPictureSps();
  const std::vector<uint8_t> pps = fifteenReferencePps();
  const std::vector<uint8_t> first = sixteenPictureSlice(19, 0, 0);
  // Just this first unit carries the SPS and PPS; the later ones are a bare slice and depend on
  // the decoder keeping both sets.
  ASSERT_EQ(decoder.decode(frameOf({&sps, &pps, &first})).value(), 0) << log.dump();
  for (int poc = 1; poc <= 15; ++poc) {
    // Picture n names all n pictures before it. Leaving one out of a set would let the decoder
    // drop it, and picture 15 could then no longer refer to it. Type 1 is an ordinary picture that
    // others may reference. With the last one the DPB holds 15 references and the current picture,
    // its full 16.
    const std::vector<uint8_t> slice = sixteenPictureSlice(1, poc, poc);
    ASSERT_EQ(decoder.decode(frameOf({&slice})).value(), 0) << poc << log.dump();
  }
  ASSERT_FALSE(recorder->pictures.empty());
  const FakeVaPicture& picture = recorder->pictures.back();
  const VAPictureParameterBufferHEVC* params = pictureParamsOf(picture);
  ASSERT_NE(params, nullptr);
  // Makes sure the last recorded picture is the one with 15 references before its slice is
  // examined.
  ASSERT_EQ(params->CurrPic.pic_order_cnt, 15);
  const VASliceParameterBufferHEVC* slice = nullptr;
  for (const auto& batch : picture.batches) {
    for (const auto& buffer : batch) {
      if (buffer.type == VASliceParameterBufferType) slice = &buffer.as<VASliceParameterBufferHEVC>();
    }
  }
  ASSERT_NE(slice, nullptr);
  ASSERT_EQ(slice->num_ref_idx_l0_active_minus1, 14);
  for (int i = 0; i < 15; ++i) {
    SCOPED_TRACE(i);
    const uint8_t index = slice->RefPicList[0][i];
    ASSERT_LT(index, 15);
    // Nearest first: entry 0 is picture 14 and entry 14 is picture 0. Going through the index
    // checks the slice's list and the reference frames against each other.
    EXPECT_EQ(params->ReferenceFrames[index].pic_order_cnt, 14 - i);
    EXPECT_EQ(params->ReferenceFrames[index].flags, static_cast<uint32_t>(VA_PICTURE_HEVC_RPS_ST_CURR_BEFORE));
  }
}

// The picture buffering the hardware is told of is the highest sub-layer's.
TEST_F(VaapiH265DecoderTest, ThePictureBufferingSentIsTheHighestSubLayers) {
  // One, two and seven sub-layers, seven being the most the syntax allows. Taking the lowest
  // sub-layer's value would give 14 for two and 9 for seven instead of 15.
  for (const int subLayersMinus1 : {0, 1, 6}) {
    SCOPED_TRACE(subLayersMinus1);
    recorder = testing::fakeVaRecorder();
    VaapiH265Decoder decoder([](H265PictureRef, int32_t, int32_t) { return std::error_code(); });
    prepare(decoder);
    decoder.deviceName = kDevice;
    ASSERT_EQ(decoder.initialize(settingsOf(2, 1)).value(), 0) << log.dump();
    const std::vector<uint8_t> sps = sixteenPictureSps(subLayersMinus1);
    const std::vector<uint8_t> pps = fifteenReferencePps();
    const std::vector<uint8_t> slice = sixteenPictureSlice(19, 0, 0);
    ASSERT_EQ(decoder.decode(frameOf({&sps, &pps, &slice})).value(), 0) << log.dump();
    ASSERT_FALSE(recorder->pictures.empty());
    const VAPictureParameterBufferHEVC* params = pictureParamsOf(recorder->pictures.back());
    ASSERT_NE(params, nullptr);
    EXPECT_EQ(params->sps_max_dec_pic_buffering_minus1, 15);
  }
}

TEST_F(VaapiH265DecoderTest, AFailedOutputCallbackIsLoggedWithItsFrame) {
  VaapiH265Decoder decoder([](H265PictureRef, int32_t, int32_t) {
    return make_error_code(StreamerError::kVideoDecodeFailed);
  });
  prepare(decoder);
  decoder.deviceName = kDevice;
  ASSERT_EQ(decoder.initialize(settingsOf(2, 1)).value(), 0) << log.dump();
  EncodedVideoFrame frame = sampleFrame(2, 1);
  // Changed from the 0 that sampleFrame sets, so the index in the message has to come from this
  // frame.
  frame.info.frameIndex = 6;
  // The returned code is not looked at; this test is about the logged line, with the frame index
  // and the text of the callback's error.
  decoder.decode(frame);
  EXPECT_TRUE(log.contains("vaapi h265: output callback failed for frame 6: video decode failed")) << log.dump();
}

TEST_F(VaapiH265DecoderTest, RefusesWithoutACallbackALibraryOrAnHevcEntrypoint) {
  VaapiH265Decoder silent(nullptr);
  prepare(silent);
  EXPECT_EQ(silent.initialize(settingsOf(2, 1)).value(), 11);
  EXPECT_TRUE(log.contains("vaapi h265: output callback is not configured"));

  VaapiH265Decoder decoder([](H265PictureRef, int32_t, int32_t) { return std::error_code(); });
  decoder.libraryNames = VaapiLibraryNames{{"/nonexistent/libva.so.2"}, {"/nonexistent/libva-drm.so.2"}};
  decoder.drmPaths = drm.paths();
  EXPECT_EQ(decoder.initialize(settingsOf(2, 1)).value(), 11);
  EXPECT_TRUE(log.contains("vaapi h265: runtime loading failed"));
  EXPECT_TRUE(recorder->calls.empty());

  // Puts working libraries into the decoder that just failed to load them, so this also checks
  // that initialize can be tried again without a release.
  prepare(decoder);
  decoder.deviceName = kDevice;
  // 6 and 7 are H.264 Main and High. HEVC Main covers 4:2:0 but not 4:4:4, so chroma 3 is refused
  // while chroma 1 is accepted at the end on the same device.
  recorder->vldProfiles = {6, 7, 17};  // Main only
  EXPECT_EQ(decoder.initialize(settingsOf(2, 3)).value(), 11);
  EXPECT_TRUE(log.contains("vaapi: device 0000:03:00.0 has no HEVC VLD entrypoint for chroma 3")) << log.dump();
  EXPECT_EQ(recorder->liveConfigs, 0);
  EXPECT_EQ(decoder.release().value(), 0);
  EXPECT_EQ(decoder.initialize(settingsOf(2, 1)).value(), 0) << log.dump();
}

}  // namespace
}  // namespace orvo::streamer
