#include "tools/codec_probe/sample_streams.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "decoder/video/testing/header_trace.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace orvo::streamer::probe {
namespace {

struct SampleCase {
  int codec;
  int chroma;
  const char* format;  // ffprobe's "width,height,pix_fmt"
};

constexpr SampleCase kSamples[] = {
    {1, 1, "1920,1080,yuv420p"},
    {1, 3, "3840,2160,yuv444p"},
    {2, 1, "1920,1080,yuv420p"},
    {2, 3, "3840,2160,yuv444p"},
};

// The offset of the first byte inside a NAL unit that breaks the byte stream
// rules (a zero run of two followed by 00, 01 or 02, or an emulation
// prevention byte followed by more than 03), or -1. Start codes split the
// units; zero bytes before a start code belong to it.
long firstMisplacedByte(std::span<const uint8_t> stream) {
  size_t zeros = 0;
  for (size_t i = 0; i < stream.size(); ++i) {
    const uint8_t byte = stream[i];
    if (zeros >= 2 && byte == 0x01) {
      zeros = 0;
      continue;
    }
    if (byte == 0x00) {
      ++zeros;
      continue;
    }
    const bool afterEscape = i >= 3 && stream[i - 1] == 0x03 && stream[i - 2] == 0x00 && stream[i - 3] == 0x00;
    if ((zeros >= 2 && byte == 0x02) || (afterEscape && byte > 0x03)) return static_cast<long>(i);
    if (zeros >= 3) return static_cast<long>(i - zeros + 2);  // 00 00 00 inside a unit
    zeros = 0;
  }
  return -1;
}

// Each stream is a well-formed access unit that ffmpeg decodes to one
// picture of the size and format the probe asks the hardware for; the
// H.264 and H.265 streams of one chroma format carry the same picture.
TEST(SampleStreamsTest, EachDecodesToOnePictureOfItsFormat) {
  std::vector<std::string> pictures;
  orvo_test::TempDir dir("orvo-sample-streams-");
  for (const SampleCase& sample : kSamples) {
    SCOPED_TRACE(::testing::Message() << "codec=" << sample.codec << " chroma=" << sample.chroma);
    const std::span<const uint8_t> stream = sampleStream(sample.codec, sample.chroma);
    EXPECT_EQ(firstMisplacedByte(stream), -1);
    if (!testing::haveFfmpeg()) continue;
    const std::string path = dir.writeFile(std::to_string(sample.codec) + "_" + std::to_string(sample.chroma) + ".es",
                                           std::string(stream.begin(), stream.end()))
                                 .string();
    const auto probed = orvo_test::runProcess(
        {"/usr/bin/ffprobe", "-v", "error", "-show_entries", "stream=width,height,pix_fmt", "-of", "csv=p=0", path});
    EXPECT_EQ(probed.out, std::string(sample.format) + "\n") << probed.err;
    const std::vector<std::string> hashes = testing::decodedFrameHashes(path);
    ASSERT_EQ(hashes.size(), 1u);
    pictures.push_back(hashes[0]);
  }
  if (pictures.empty()) GTEST_SKIP() << "no ffmpeg";
  EXPECT_EQ(pictures[0], pictures[2]) << "4:2:0";
  EXPECT_EQ(pictures[1], pictures[3]) << "4:4:4";
}

// The byte stream check itself, on hand-made units.
TEST(SampleStreamsTest, MisplacedBytesInsideAUnitAreFound) {
  const struct {
    std::vector<uint8_t> bytes;
    long misplaced;
  } cases[] = {
      {{0, 0, 0, 1, 0x40, 0, 0, 3, 0, 0, 3, 1, 0, 0, 1, 0x42, 0x11, 0, 0, 0, 1, 0x44, 0, 0}, -1},
      {{0, 0, 1, 0x40, 0x26, 0, 0, 0, 0, 3, 0x80}, 7},
      {{0, 0, 1, 0x40, 0, 0, 2, 0x80}, 6},
      {{0, 0, 1, 0x40, 0, 0, 3, 4}, 7},
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(firstMisplacedByte(testCase.bytes), testCase.misplaced) << ::testing::PrintToString(testCase.bytes);
  }
}

}  // namespace
}  // namespace orvo::streamer::probe
