/*
 * Checks the outcomes of NvdecRuntime::load: no library found, one library missing, one symbol
 * missing, and a full load. Absent libraries are simulated with nonexistent paths and present ones
 * with the fake NVIDIA libraries. The last test follows the lifetime of the library block through
 * copies of the record.
 */
#include "decoder/video/hw/nvdec_runtime.h"

#include <gtest/gtest.h>

#include "fake_nvidia/fake_nvidia_libraries.h"
#include "gpu/testing/log_capture.h"

namespace orvo::streamer {
namespace {

using testing::LogCapture;

NvdecLibraryNames namesOf(const fake_nvidia::Libraries& fake) { return {fake.cudaPath(), fake.cuvidPath()}; }

TEST(NvdecRuntimeTest, MissingDriverListsBothLibrariesInLoadOrder) {
  // Installed before load so that it sees the messages load writes.
  LogCapture log;
  NvdecRuntime runtime = NvdecRuntime::load({"/nonexistent/libcuda.so.1", "/nonexistent/libnvcuvid.so.1"});
  EXPECT_FALSE(runtime.isLoaded());
  EXPECT_EQ(runtime.libraries, nullptr);
  EXPECT_EQ(runtime.missingLibraries, (std::vector<std::string>{"libcuda.so.1", "libnvcuvid.so.1"}));
  EXPECT_TRUE(runtime.missingSymbols.empty());
  // Only the fixed prefix is matched, because the rest of the message is the dynamic loader's own
  // text.
  EXPECT_EQ(log.count("nvdec: failed to load libcuda.so.1: "), 1);
  EXPECT_EQ(log.count("nvdec: failed to load libnvcuvid.so.1: "), 1);
}

TEST(NvdecRuntimeTest, MissingNvcuvidBindsNothing) {
  fake_nvidia::Libraries fake;
  ASSERT_TRUE(fake.loaded());
  NvdecRuntime runtime = NvdecRuntime::load({fake.cudaPath(), "/nonexistent/libnvcuvid.so.1"});
  EXPECT_FALSE(runtime.isLoaded());
  EXPECT_EQ(runtime.missingLibraries, std::vector<std::string>{"libnvcuvid.so.1"});
  EXPECT_TRUE(runtime.missingSymbols.empty());
  // The CUDA library did open here, yet none of its symbols is bound, because binding waits for
  // both handles.
  EXPECT_EQ(runtime.cuInit, nullptr);
  EXPECT_EQ(runtime.libraries, nullptr);
}

TEST(NvdecRuntimeTest, MissingEntryPointIsListedAndTheRestStillBound) {
  fake_nvidia::Libraries fake("no_cuvid_map");
  ASSERT_TRUE(fake.loaded());
  LogCapture log;
  NvdecRuntime runtime = NvdecRuntime::load(namesOf(fake));
  EXPECT_FALSE(runtime.isLoaded());
  EXPECT_EQ(runtime.missingSymbols, std::vector<std::string>{"cuvidMapVideoFrame64"});
  // The addresses are only compared with null; the libraries were already released, so they must
  // not be called.
  EXPECT_NE(runtime.cuvidParseVideoData, nullptr);  // looked up after the missing one
  EXPECT_NE(runtime.cuvidUnmapVideoFrame64, nullptr);
  EXPECT_EQ(runtime.libraries, nullptr);
  EXPECT_TRUE(log.contains("nvdec: failed to resolve CUVID symbol cuvidMapVideoFrame64: "));
}

TEST(NvdecRuntimeTest, CompleteDriverLoadsAndCopiesShareTheLibraries) {
  fake_nvidia::Libraries fake;
  ASSERT_TRUE(fake.loaded());
  // Held by pointer so the test can destroy the original at a chosen moment, before the copy.
  auto runtime = std::make_unique<NvdecRuntime>(NvdecRuntime::load(namesOf(fake)));
  ASSERT_TRUE(runtime->isLoaded());
  EXPECT_NE(runtime->cuCtxCreate, nullptr);
  EXPECT_NE(runtime->cuMemcpy2DAsync, nullptr);
  EXPECT_NE(runtime->cuvidMapVideoFrame64, nullptr);
  // A weak reference watches the block without counting as an owner.
  std::weak_ptr<NvdecLibraries> block = runtime->libraries;
  auto shared = std::make_shared<const NvdecRuntime>(*runtime);
  runtime.reset();
  EXPECT_FALSE(block.expired());
  // The original record is gone, so this call relies on the copy's share of the block.
  EXPECT_EQ(shared->cuInit(0), 0);
  shared.reset();
  // The copy was the last owner, so dropping it must run the deleter.
  EXPECT_TRUE(block.expired());
}

}  // namespace
}  // namespace orvo::streamer
