/*
 * Loads NvencRuntime from a fake driver library and checks what it negotiated, logged and
 * forwarded. A test first sets the advertised version, results or missing functions through
 * fake.nvenc(), then calls create(), and finally reads the runtime's public fields, the captured
 * log or the fake's own records. The order matters because version negotiation and the function
 * check happen while loading. The last test goes through the process-wide instance() and the real
 * library name instead.
 */
#include "encoder/video/nvenc/nvenc_runtime.h"

#include <dlfcn.h>

#include <cstring>

#include <gtest/gtest.h>

#include "fake_nvidia/fake_nvidia_libraries.h"
#include "gpu/testing/log_capture.h"

namespace orvo::streamer {
namespace {

using testing::LogCapture;

struct RuntimeDeleter {
  void operator()(NvencRuntime* runtime) const { NvencRuntime::destroy(runtime); }
};
using RuntimePtr = std::unique_ptr<NvencRuntime, RuntimeDeleter>;

class NvencRuntimeTest : public ::testing::Test {
 protected:
  // A fatal assertion in SetUp makes GoogleTest skip the test body, so no test dereferences
  // fake.nvenc() when the fake library did not load.
  void SetUp() override { ASSERT_TRUE(fake.loaded()); }
  RuntimePtr create() { return RuntimePtr(NvencRuntime::create(fake.nvencPath())); }

  // Test bodies keep their runtimes in locals, which are destroyed before the fixture's members,
  // so the fake outlives them.
  fake_nvidia::Libraries fake;
  LogCapture log{2};
};

// The requested version is the driver's own up to 13.0 and stays at 13.0 above that, while the
// generation groups versions that share structure layouts. Driver 0xC5 shows the two are separate:
// it requests 12.5 but uses generation 4, the one named 12.2.
TEST_F(NvencRuntimeTest, RequestedVersionAndGenerationFollowTheDriver) {
  struct Case {
    // The minor takes the low four bits, so 0xDF reads as 13.15. The runtime packs the same pair
    // differently, with the minor from bit 24 up: 12.1 is 0xC1 here and 0x0100000C in apiVersion.
    unsigned driver;  // major << 4 | minor
    uint32_t apiVersion;
    int generation;
    const char* loaded;
  } cases[] = {
      {0x80, 8, 0, "driver max version 8.0, gen 8.0, apiVersion 8.0"},
      {0x81, 8 + (1u << 24), 1, "driver max version 8.1, gen 8.1-11.x, apiVersion 8.1"},
      {0x90, 9, 1, "driver max version 9.0, gen 8.1-11.x, apiVersion 9.0"},
      {0xB0, 11, 1, "driver max version 11.0, gen 8.1-11.x, apiVersion 11.0"},
      {0xC0, 12, 2, "driver max version 12.0, gen 12.0, apiVersion 12.0"},
      {0xC1, 12 + (1u << 24), 3, "driver max version 12.1, gen 12.1, apiVersion 12.1"},
      {0xC2, 12 + (2u << 24), 4, "driver max version 12.2, gen 12.2, apiVersion 12.2"},
      {0xC5, 12 + (5u << 24), 4, "driver max version 12.5, gen 12.2, apiVersion 12.5"},
      {0xD2, 13, 5, "driver max version 13.2, gen 13.x, apiVersion 13.0"},
      {0xDF, 13, 5, "driver max version 13.15, gen 13.x, apiVersion 13.0"},
      {0xE0, 13, 5, "driver max version 14.0, gen 13.x, apiVersion 13.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.driver);
    fake.nvenc()->maxVersion = c.driver;
    RuntimePtr runtime = create();
    ASSERT_NE(runtime, nullptr);
    EXPECT_EQ(runtime->apiVersion, c.apiVersion);
    EXPECT_EQ(runtime->generation, c.generation);
    // The function list keeps one structure version in every generation, so only the API version
    // changes in its word: 13.0 gives 0x7002000D.
    EXPECT_EQ(fake.nvenc()->functionListVersion, c.apiVersion | 0x70020000u);
    // The text includes the row's driver version, so a line logged for an earlier row cannot
    // satisfy this check.
    EXPECT_TRUE(log.contains(std::string("nvenc: loaded NvEncodeAPI, ") + c.loaded)) << log.dump();
  }
  // Generations run from 0 to 5; these two values sit just outside either end.
  EXPECT_STREQ(nvencGenerationName(-1), "unknown");
  EXPECT_STREQ(nvencGenerationName(6), "unknown");
}

// One entry point fails at a time, so each log line can be tied to its cause. The last create()
// succeeds once both results are back to 0, which shows that a failed create() does not block a
// later one.
TEST_F(NvencRuntimeTest, FailingEntryPointsRefuseTheLibrary) {
  fake.nvenc()->maxVersionResult = 1;
  EXPECT_EQ(create(), nullptr);
  EXPECT_TRUE(log.contains("nvenc: NvEncodeAPIGetMaxSupportedVersion failed")) << log.dump();
  fake.nvenc()->maxVersionResult = 0;
  fake.nvenc()->createInstanceResult = 1;
  EXPECT_EQ(create(), nullptr);
  EXPECT_TRUE(log.contains("nvenc: NvEncodeAPICreateInstance failed")) << log.dump();
  fake.nvenc()->createInstanceResult = 0;
  EXPECT_NE(create(), nullptr);
}

TEST_F(NvencRuntimeTest, DriverBelowEightIsRefusedWithTwoLines) {
  fake.nvenc()->maxVersion = 0x7F;
  EXPECT_EQ(create(), nullptr);
  EXPECT_TRUE(log.contains("nvenc: driver NVENC API version 7.15 is below the minimum supported 8.0")) << log.dump();
  // 7.5 is checked after 7.15 so that both a one-digit and a two-digit minor are seen to print
  // correctly.
  fake.nvenc()->maxVersion = 0x75;
  EXPECT_EQ(create(), nullptr);
  EXPECT_TRUE(
      log.contains("nvenc: driver NVENC API version 7.5 is below the minimum supported 8.0, NVENC unavailable"));
  EXPECT_TRUE(log.contains("nvenc: driver NVENC API version 7.5 < minimum 8.0, falling back to software encoder"));
}

// The stream function is optional even at 13.0. The preset query needs only the entry point its
// major uses: the plain one at 9.0, the Ex one at 10.0, and the other may be absent.
TEST_F(NvencRuntimeTest, RequiredFunctionsDependOnTheRequestedMajor) {
  struct Case {
    unsigned driver;
    std::vector<std::string> missing;
    bool loads;
  } cases[] = {
      {0xD0, {"nvEncSetIOCudaStreams"}, true},        {0xD0, {"nvEncReconfigureEncoder"}, false},
      {0x90, {"nvEncGetEncodePresetConfigEx"}, true}, {0x90, {"nvEncGetEncodePresetConfig"}, false},
      {0xA0, {"nvEncGetEncodePresetConfig"}, true},   {0xA0, {"nvEncGetEncodePresetConfigEx"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.missing[0] + " driver " + std::to_string(c.driver));
    fake.nvenc()->maxVersion = c.driver;
    fake.nvenc()->missingFunctions = c.missing;
    // The temporary owner destroys a runtime that did load at the end of this statement.
    EXPECT_EQ(create() != nullptr, c.loads);
  }
}

TEST_F(NvencRuntimeTest, PresetConfigPassesTheTuningFromMajorTen) {
  int fakeEncoder = 0;
  const struct {
    unsigned driver;
    std::vector<std::string> calls;
  } cases[] = {
      // The fake's plain entry point answers through its tuning one with tuning 0.
      {0x90, {"nvEncGetEncodePresetConfig", "nvEncGetEncodePresetConfigEx tuning=0"}},
      {0xA0, {"nvEncGetEncodePresetConfigEx tuning=3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.driver);
    fake.nvenc()->maxVersion = c.driver;
    RuntimePtr runtime = create();
    ASSERT_NE(runtime, nullptr);
    // Drops whatever was recorded during loading, so the comparison below covers getPresetConfig
    // alone, including the number and order of calls.
    fake.nvenc()->calls.clear();
    nvenc::PresetConfig preset{};
    EXPECT_EQ(runtime->getPresetConfig(&fakeEncoder, nvenc::Guid{}, nvenc::Guid{}, 3, &preset), 0);
    EXPECT_EQ(fake.nvenc()->calls, c.calls);
    // The structure started zeroed, so a matching word proves that the wrapper stamped it.
    EXPECT_EQ(preset.version, runtime->structVersion(NvencStruct::PresetConfig));
  }
}

TEST_F(NvencRuntimeTest, EveryMissingFunctionIsNamedBeforeTheSummary) {
  fake.nvenc()->missingFunctions = {"nvEncLockBitstream", "nvEncDestroyEncoder"};
  EXPECT_EQ(create(), nullptr);
  auto lines = log.lines();
  // Guards the indexing below: with fewer than three lines, size() - 3 would wrap around to a huge
  // unsigned index.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[lines.size() - 3].text, "nvenc: required function nvEncLockBitstream is missing");
  EXPECT_EQ(lines[lines.size() - 2].text, "nvenc: required function nvEncDestroyEncoder is missing");
  EXPECT_EQ(lines.back().text, "nvenc: incomplete function table, falling back to software encoder");
}

TEST_F(NvencRuntimeTest, VersionWordsFollowTheGenerationTable) {
  fake.nvenc()->maxVersion = 0xD0;
  RuntimePtr runtime = create();
  ASSERT_NE(runtime, nullptr);
  // The low byte 0x0D is major 13 and the minor is 0, so the remaining bits are the structure's
  // own part of the word.
  EXPECT_EQ(runtime->structVersion(NvencStruct::PresetConfig), 0xF005000Du);
  EXPECT_EQ(runtime->structVersion(NvencStruct::RegisterResource), 0x7005000Du);
  EXPECT_EQ(runtime->structVersion(NvencStruct::LockBitstream), 0xF002000Du);
  EXPECT_EQ(runtime->structVersion(NvencStruct::MapInputResource), 0x7004000Du);

  fake.nvenc()->maxVersion = 0xC1;
  runtime = create();
  ASSERT_NE(runtime, nullptr);
  // Here the minor is not zero and shows in the top byte: 0x0100000C combined with 0xF0010000
  // gives 0xF101000C.
  uint32_t v12_1 = 12 + (1u << 24);
  EXPECT_EQ(runtime->structVersion(NvencStruct::LockBitstream), v12_1 | 0xF0010000u);
  EXPECT_EQ(runtime->structVersion(NvencStruct::InitializeParams), v12_1 | 0xF0060000u);
}

// The wrapper edits the caller's structure before the driver sees it. Up to 12.0 bits 5 to 8 of
// the word at offset 68 are cleared, so all ones become 0xFFFFFE1F; from 12.1 the word passes
// unchanged.
TEST_F(NvencRuntimeTest, InitializeClearsSplitEncodeBitsOnlyUpToTwelveZero) {
  int fakeEncoder = 0;
  for (auto [driver, cleared] :
       {std::pair{0xB0u, true}, std::pair{0xC0u, true}, std::pair{0xC1u, false}, std::pair{0xD0u, false}}) {
    SCOPED_TRACE(driver);
    fake.nvenc()->maxVersion = driver;
    RuntimePtr runtime = create();
    ASSERT_NE(runtime, nullptr);
    alignas(8) uint8_t params[1800] = {};
    uint32_t flags = 0xFFFFFFFFu;
    std::memcpy(params + 68, &flags, 4);
    EXPECT_EQ(runtime->initializeEncoder(&fakeEncoder, params), 0);
    std::memcpy(&flags, params + 68, 4);
    EXPECT_EQ(flags, cleared ? ~(0xFu << 5) : 0xFFFFFFFFu);
    uint32_t version = 0;
    std::memcpy(&version, params, 4);
    EXPECT_EQ(version, runtime->structVersion(NvencStruct::InitializeParams));
  }
}

TEST_F(NvencRuntimeTest, WrappersRefuseNullPointersAndMissingFunctions) {
  fake.nvenc()->missingFunctions = {"nvEncSetIOCudaStreams"};
  RuntimePtr runtime = create();
  ASSERT_NE(runtime, nullptr);
  int encoder = 0;
  uint8_t params[64] = {};
  EXPECT_EQ(runtime->lockBitstream(nullptr, params), 6);
  EXPECT_EQ(runtime->registerResource(&encoder, nullptr), 6);
  // Loading refuses a library without nvEncLockBitstream, so the slot can only be emptied after
  // create().
  runtime->functions.slots[nvenc::kLockBitstream] = nullptr;
  EXPECT_EQ(runtime->lockBitstream(&encoder, params), 9);
}

// Needs a machine where the real library cannot be opened, because instance() takes no library
// path; elsewhere the test is skipped.
TEST(NvencRuntimeInstanceTest, FailedFirstLoadIsNotRetried) {
  if (void* driver = dlopen("libnvidia-encode.so.1", RTLD_NOW)) {
    dlclose(driver);
    GTEST_SKIP() << "this machine has an NVENC driver";
  }
  EXPECT_EQ(NvencRuntime::instance(), nullptr);
  EXPECT_EQ(NvencRuntime::instance(), nullptr);
}

}  // namespace
}  // namespace orvo::streamer
