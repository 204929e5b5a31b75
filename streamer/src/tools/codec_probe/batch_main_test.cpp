// CodecScout as a process: argument checking, exit codes and the output
// protocol of each back-end on a machine without a GPU.

#include <dlfcn.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "streamer_test_paths.h"
#include "tests/support/child_process.h"
#include "tools/codec_probe/batch_protocol.h"

namespace orvo::streamer::probe {
namespace {

// The newline that ends the text adds no empty last entry: "a\nb\n" gives two lines.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> linesStartingWith(const std::string& text, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& line : linesOf(text)) {
    // Searching backwards from position 0 can match only at the start, so a prefix found later in
    // the line does not count.
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  }
  return out;
}

// The program's own path goes first in argv, so args holds only what follows it. The timeout of 60
// seconds bounds a probe that hangs.
orvo_test::ProcessResult runScout(const std::vector<std::string>& args,
                                  std::map<std::string, std::optional<std::string>> env = {}) {
  std::vector<std::string> argv{ORVO_CODEC_SCOUT};
  argv.insert(argv.end(), args.begin(), args.end());
  orvo_test::ProcessOptions options;
  options.environment = std::move(env);
  options.timeout = std::chrono::milliseconds(60000);
  return orvo_test::runProcess(argv, options);
}

bool machineHasRenderNodes() {
  std::error_code error;
  // With the error code, a missing /dev/dri gives an empty range instead of an exception, and the
  // answer is false.
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    if (entry.path().filename().string().rfind("renderD", 0) == 0) return true;
  }
  return false;
}

// The rows also fix the order of the checks: argument count, flag, address, then number. "3x" with
// the address "-" therefore reports the address. Text that is not a number exits silently, while 5
// and -6 are numbers that name no back-end and get a message.
TEST(CodecScoutUsageTest, UsageErrorsExitTwoWithTheirMessage) {
  const std::string usage = "usage: CodecScout --batch <encoder-or-decoder-int> <pci-bdf>\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{}, usage},
      {{"--batch", "33"}, usage},
      {{"--batch", "33", "0000:03:00.0", "extra"}, usage},
      {{"--BATCH", "33", "0000:03:00.0"}, usage},
      {{"--batch", "33", "-"}, "invalid pci-bdf\n"},
      {{"--batch", "33", ""}, "invalid pci-bdf\n"},
      {{"--batch", "3x", "-"}, "invalid pci-bdf\n"},
      {{"--batch", "3x", "0000:03:00.0"}, ""},
      {{"--batch", "+6", "0000:03:00.0"}, ""},
      {{"--batch", "2147483648", "0000:03:00.0"}, ""},
      {{"--batch", "-", "0000:03:00.0"}, ""},
      {{"--batch", "5", "0000:03:00.0"}, "invalid implementation\n"},
      {{"--batch", "-6", "0000:03:00.0"}, "invalid implementation\n"},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += "[" + a + "]";
    SCOPED_TRACE(joined);
    auto result = runScout(c.args);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
  }
}

// Both ends of the int32 range are accepted and one step past either is not. Leading zeros do not
// count towards the limit. The characters "/" and ":" are the neighbours of "0" and "9" in ASCII,
// so they catch a digit test that is off by one.
TEST(CodecScoutUsageTest, ImplementationNumbersParseAsDecimalInt32) {
  struct Case {
    const char* text;
    std::optional<int32_t> value;
  } cases[] = {
      {"0", 0},
      {"-0", 0},
      {"006", 6},
      {"40", 40},
      {"-2147483648", INT32_MIN},
      {"2147483647", INT32_MAX},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"+6", std::nullopt},
      {" 6", std::nullopt},
      {"6 ", std::nullopt},
      {"6:", std::nullopt},
      {"/6", std::nullopt},
      {"0000000000000000000033", 33},
      {"99999999999999999999999", std::nullopt},
      {"-99999999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseImplementationNumber(c.text), c.value);
  }
}

// Each number is given to both functions: 6 is the last named encoder, while 32 and 40 are the
// lowest and highest decoder numbers with a name here. The two fallback names differ in spelling,
// "SoftWare" for encoders and "Software" for decoders, and the output depends on that.
TEST(CodecScoutUsageTest, ImplementationNamesAtTheEndsOfTheirTables) {
  struct Case {
    int implementation;
    const char* encoder;
    const char* decoder;
  } cases[] = {
      {-1, "SoftWare", "Software"}, {0, "Nvenc", "Software"},     {6, "VAAPI", "Software"},
      {7, "SoftWare", "Software"},  {31, "SoftWare", "Software"}, {32, "SoftWare", "DXVA11"},
      {40, "SoftWare", "VAAPI"},    {41, "SoftWare", "Software"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.implementation);
    EXPECT_STREQ(encoderImplementationName(c.implementation), c.encoder);
    EXPECT_STREQ(decoderImplementationName(c.implementation), c.decoder);
  }
}

TEST(CodecScoutBatchTest, UnavailableNvidiaBackEndsPrintOnlyTheSummary) {
  // If the driver can be loaded here, the child could load it too, and the back-end would not be
  // unavailable.
  if (void* driver = dlopen("libcuda.so.1", RTLD_NOW)) {
    dlclose(driver);
    GTEST_SKIP() << "this machine has an NVIDIA driver";
  }
  // Neither the real driver nor the stand-ins are on the loader's path.
  for (auto [number, name] : {std::pair{"0", "Nvenc"}, std::pair{"-0", "Nvenc"}, std::pair{"33", "NvDec"}}) {
    SCOPED_TRACE(number);
    // "-0" parses to 0 and selects Nvenc. The address "nothing" is accepted because only an empty
    // one or "-" is refused.
    auto result = runScout({"--batch", number, "nothing"});
    EXPECT_EQ(result.exitCode, 0);
    // The two zeros say that the back-end is not available and that no trial succeeded. There are
    // no RESULT lines, because the matrix is not run.
    EXPECT_EQ(result.out, std::string("BACKEND,") + name + ",nothing,0,0\nBATCH_DONE\n");
  }
}

TEST(CodecScoutBatchTest, NvdecOnTheStandInRunsTheMatrixAndFailsEveryTrial) {
  auto result =
      runScout({"--batch", "33", "0000:01:00.0"}, {{"LD_LIBRARY_PATH", std::string(ORVO_FAKE_NVIDIA_DIR) + "/full"}});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // Two codecs, two chroma formats and two bit depths make eight RESULT lines, each ending in the
  // implementation number. The summary's 1,0 means available, but without a success.
  const std::vector<std::string> expected = {"RESULT,1,1,8,0,0,0,33",          "RESULT,1,1,10,0,0,0,33",
                                             "RESULT,1,3,8,0,0,0,33",          "RESULT,1,3,10,0,0,0,33",
                                             "RESULT,2,1,8,0,0,0,33",          "RESULT,2,1,10,0,0,0,33",
                                             "RESULT,2,3,8,0,0,0,33",          "RESULT,2,3,10,0,0,0,33",
                                             "BACKEND,NvDec,0000:01:00.0,1,0", "BATCH_DONE"};
  EXPECT_EQ(linesOf(result.out), expected);
  // Four 8-bit combinations, three sizes each; no 10-bit trial.
  auto diagnostics = linesStartingWith(result.err, "BATCH_DIAG,");
  // Four combinations at three sizes make twelve. The 10-bit combinations still have their RESULT
  // lines above, although they are not tried.
  ASSERT_EQ(diagnostics.size(), 12u) << result.err;
  EXPECT_EQ(diagnostics[0], "BATCH_DIAG,decoder=NvDec,codec=1,chroma=1,bitdepth=8,size=3840x2160,init_error=11");
  EXPECT_EQ(diagnostics[11], "BATCH_DIAG,decoder=NvDec,codec=2,chroma=3,bitdepth=8,size=1920x1080,init_error=11");
}

TEST(CodecScoutBatchTest, NvencOnTheStandInWithoutAVulkanDeviceOnTheAddressPrintsZeroLines) {
  if (machineHasRenderNodes()) GTEST_SKIP() << "this machine has a GPU that may own the address";
  auto result =
      runScout({"--batch", "0", "0000:01:00.0"}, {{"LD_LIBRARY_PATH", std::string(ORVO_FAKE_NVIDIA_DIR) + "/full"}});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  auto lines = linesOf(result.out);
  ASSERT_EQ(lines.size(), 10u) << result.out;
  // The last 0 is the Nvenc implementation number; the zeros before it are the results.
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(lines[i].ends_with(",0,0,0,0")) << lines[i];
  EXPECT_EQ(lines[8], "BACKEND,Nvenc,0000:01:00.0,1,0");
  // No diagnostics at all, where the failing decoder trials print one for each size.
  EXPECT_TRUE(linesStartingWith(result.err, "BATCH_DIAG,").empty()) << result.err;
}

TEST(CodecScoutBatchTest, VaapiDecoderWithoutRenderNodesFailsItsThreeCombinations) {
  if (machineHasRenderNodes()) GTEST_SKIP() << "this machine has DRM render nodes";
  auto result = runScout({"--batch", "40", "0000:03:00.0"}, {{"LD_LIBRARY_PATH", std::string(ORVO_FAKE_VA_DIR)}});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // Combinations that are not tried still get a RESULT line, so there are eight here as well.
  auto results = linesStartingWith(result.out, "RESULT,");
  ASSERT_EQ(results.size(), 8u);
  for (const auto& line : results) EXPECT_TRUE(line.ends_with(",0,0,0,40")) << line;
  EXPECT_EQ(linesOf(result.out).back(), "BATCH_DONE");
  EXPECT_EQ(linesOf(result.out)[8], "BACKEND,VAAPI,0000:03:00.0,1,0");
  // H.264 4:2:0 and H.265 in both chroma formats; nothing else is tried.
  auto diagnostics = linesStartingWith(result.err, "BATCH_DIAG,");
  // Three combinations at three sizes make nine, so index 3 is the first size of the second
  // combination and index 8 the last size of the third.
  ASSERT_EQ(diagnostics.size(), 9u) << result.err;
  EXPECT_EQ(diagnostics[0], "BATCH_DIAG,decoder=VAAPI,codec=1,chroma=1,bitdepth=8,size=3840x2160,init_error=11");
  EXPECT_EQ(diagnostics[3], "BATCH_DIAG,decoder=VAAPI,codec=2,chroma=1,bitdepth=8,size=3840x2160,init_error=11");
  EXPECT_EQ(diagnostics[8], "BATCH_DIAG,decoder=VAAPI,codec=2,chroma=3,bitdepth=8,size=1920x1080,init_error=11");
}

TEST(CodecScoutBatchTest, VaapiEncoderWithoutAVulkanDeviceOnTheAddressPrintsZeroLines) {
  if (machineHasRenderNodes()) GTEST_SKIP() << "this machine has a GPU that may own the address";
  // "006" is parsed as 6, and the output shows the parsed number, so the lines below end in ",6"
  // without the zeros.
  auto result = runScout({"--batch", "006", "0000:03:00.0"}, {{"LD_LIBRARY_PATH", std::string(ORVO_FAKE_VA_DIR)}});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  auto lines = linesOf(result.out);
  ASSERT_EQ(lines.size(), 10u) << result.out;
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(lines[i].ends_with(",0,0,0,6")) << lines[i];
  EXPECT_EQ(lines[8], "BACKEND,VAAPI,0000:03:00.0,1,0");
  EXPECT_EQ(lines[9], "BATCH_DONE");
  EXPECT_TRUE(linesStartingWith(result.err, "BATCH_DIAG,").empty()) << result.err;
}

}  // namespace
}  // namespace orvo::streamer::probe
