/*
 * Runs the CUDA runtime loader, the device context and the context scope against fake NVIDIA
 * libraries instead of a real driver. The fake records the calls made, counts live contexts and
 * can be told to fail a call, so the tests check that nothing leaks and that refused input makes
 * no driver call, as well as the returned values. The fixture offers two devices, which lets
 * selection pass over one and settle on the other.
 */
#include "encoder/video/nvenc/cuda_device_context.h"

#include <array>
#include <cstring>

#include <gtest/gtest.h>

#include "fake_nvidia/fake_nvidia_libraries.h"
#include "gpu/testing/log_capture.h"

namespace orvo::streamer::nvenc {
namespace {

using testing::LogCapture;

TEST(CudaRuntimeTest, MissingLibraryLooksUpNothing) {
  LogCapture log(2);
  CudaRuntime runtime = CudaRuntime::load("/nonexistent/libcuda.so.1");
  EXPECT_FALSE(runtime.isLoaded());
  EXPECT_EQ(runtime.missingLibraries, std::vector<std::string>{"libcuda.so.1"});
  EXPECT_TRUE(runtime.missingSymbols.empty());
  EXPECT_TRUE(log.contains("nvenc: failed to load libcuda.so.1: "));
}

TEST(CudaRuntimeTest, OnlyTheSignalEntryPointIsOptional) {
  fake_nvidia::Libraries noSignal("no_cuda_signal");
  ASSERT_TRUE(noSignal.loaded());
  LogCapture log(2);
  CudaRuntime loaded = CudaRuntime::load(noSignal.cudaPath());
  EXPECT_TRUE(loaded.isLoaded());
  EXPECT_EQ(loaded.cuSignalExternalSemaphoresAsync, nullptr);
  EXPECT_TRUE(log.contains("nvenc: optional CUDA symbol cuSignalExternalSemaphoresAsync is unavailable"));

  // The counterpart case: one required symbol is absent, so the whole runtime counts as not loaded
  // and its library handle is null.
  fake_nvidia::Libraries noMemcpy("no_cuda_memcpy");
  ASSERT_TRUE(noMemcpy.loaded());
  CudaRuntime refused = CudaRuntime::load(noMemcpy.cudaPath());
  EXPECT_FALSE(refused.isLoaded());
  EXPECT_EQ(refused.missingSymbols, std::vector<std::string>{"cuMemcpy2DAsync_v2"});
  EXPECT_EQ(refused.library, nullptr);
}

class CudaDeviceContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fake.loaded());
    auto& devices = fake.cuda()->devices;
    // Ordinal 1 starts as a copy of ordinal 0 and differs only in bus id and handle, so a test
    // must change a device itself to make one less capable.
    devices.push_back(devices[0]);
    devices[1].busId = "0000:02:00.0";
    devices[1].handle = 101;
    runtime = std::make_shared<const CudaRuntime>(CudaRuntime::load(fake.cudaPath()));
    ASSERT_TRUE(runtime->isLoaded());
  }

  fake_nvidia::Libraries fake;
  std::shared_ptr<const CudaRuntime> runtime;
  LogCapture log{2};
};

TEST_F(CudaDeviceContextTest, AnyAdapterTakesTheFirstDeviceWithTimelineInterop) {
  // Ordinal 0 still gets a context but fails the interop check, so selection has to destroy that
  // context and go on to ordinal 1.
  fake.cuda()->devices[0].timelineInterop = 0;
  auto context = selectCudaDeviceContext(runtime, 0);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->pciBusId, "0000:02:00.0");
  EXPECT_EQ(context->ordinal, 1);
  EXPECT_TRUE(log.contains("nvenc: CUDA device 0000:01:00.0 lacks timeline semaphore interop, skipping"));
  EXPECT_EQ(fake.cuda()->liveContexts, 1);  // the skipped device's context is gone
  EXPECT_EQ(fake.contextDepth(), 0);
  // This resets the shared pointer, not the record: the last reference goes and the destructor
  // destroys the CUDA context.
  context.reset();
  EXPECT_EQ(fake.cuda()->liveContexts, 0);
}

TEST_F(CudaDeviceContextTest, ADeviceWhoseContextCannotBeCreatedIsPassedOver) {
  // One failing result is queued, so creation fails on ordinal 0 and succeeds on ordinal 1.
  fake.cuda()->nextResults["cuCtxCreate_v2"] = {6};
  auto context = selectCudaDeviceContext(runtime, 0);
  ASSERT_NE(context, nullptr) << log.dump();
  EXPECT_EQ(context->pciBusId, "0000:02:00.0");
  EXPECT_EQ(fake.cuda()->liveContexts, 1);
}

TEST_F(CudaDeviceContextTest, AdapterIdSelectsByBusAndAnUnmatchedIdCreatesNothing) {
  // The bus number sits above the low 16 bits, so bus 02 gives 0x20000 and the absent bus 07 below
  // gives 0x70000.
  auto context = selectCudaDeviceContext(runtime, 0x0000000000020000ull);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->pciBusId, "0000:02:00.0");

  // Drops the calls of the first selection, so the loop below sees only what the unmatched id
  // caused.
  fake.cuda()->calls.clear();
  EXPECT_EQ(selectCudaDeviceContext(runtime, 0x0000000000070000ull), nullptr);
  EXPECT_TRUE(log.contains("nvenc: no usable CUDA device found for adapter 0x0000000000070000"));
  for (const auto& call : fake.cuda()->calls) EXPECT_EQ(call.find("cuCtxCreate"), std::string::npos) << call;
}

TEST_F(CudaDeviceContextTest, CreateTakesTheDeviceAndResetForgetsIt) {
  CudaDeviceContext context;
  ASSERT_TRUE(context.create(runtime, "0000:02:00.0")) << log.dump();
  EXPECT_NE(context.context, nullptr);
  EXPECT_EQ(context.runtime, runtime);
  EXPECT_EQ(context.pciBusId, "0000:02:00.0");
  EXPECT_EQ(context.ordinal, 1);
  EXPECT_TRUE(context.timelineSemaphoreInterop);
  std::array<uint8_t, 16> expectedUuid;
  std::memcpy(expectedUuid.data(), fake.cuda()->devices[1].uuid, 16);
  EXPECT_EQ(context.uuid, expectedUuid);

  // A second create replaces the first context.
  ASSERT_TRUE(context.create(runtime, "0000:01:00.0"));
  // Still one live context after two creates, so the one on ordinal 1 was destroyed and not just
  // overwritten.
  EXPECT_EQ(fake.cuda()->liveContexts, 1);
  EXPECT_EQ(context.ordinal, 0);

  context.reset();
  EXPECT_EQ(context.context, nullptr);
  EXPECT_EQ(context.runtime, nullptr);
  EXPECT_TRUE(context.pciBusId.empty());
  EXPECT_EQ(context.ordinal, -1);
  EXPECT_FALSE(context.timelineSemaphoreInterop);
  EXPECT_EQ(context.uuid, (std::array<uint8_t, 16>{}));
  EXPECT_EQ(fake.cuda()->liveContexts, 0);

  // No bus id is no device here, and an unloaded runtime is refused before any call.
  EXPECT_FALSE(context.create(runtime, ""));
  // Cleared after the empty-id attempt, which had a loaded runtime and may have called the driver;
  // the two refusals that follow must leave the list empty.
  fake.cuda()->calls.clear();
  EXPECT_FALSE(context.create(std::make_shared<const CudaRuntime>(), "0000:01:00.0"));
  EXPECT_TRUE(enumerateCudaDevices(CudaRuntime{}).empty());
  EXPECT_TRUE(fake.cuda()->calls.empty());
  EXPECT_TRUE(log.contains("nvenc: cannot initialize CUDA context because the runtime is not loaded"));
  EXPECT_TRUE(log.contains("nvenc: cannot enumerate CUDA devices because the runtime is not loaded"));
}

TEST_F(CudaDeviceContextTest, FailedCreateKeepsThePreviousContext) {
  CudaDeviceContext context;
  ASSERT_TRUE(context.create(runtime, "0000:01:00.0"));
  auto* handle = context.context;
  // No fake device has bus 99, so creation fails before the record is reset, and handle and bus id
  // stay as they were.
  EXPECT_FALSE(context.create(runtime, "0000:99:00.0"));
  EXPECT_EQ(context.context, handle);
  EXPECT_EQ(context.pciBusId, "0000:01:00.0");
}

TEST_F(CudaDeviceContextTest, ScopeWithoutContextLogsAndMakesNoCall) {
  fake.cuda()->calls.clear();
  {
    CudaContextScope scope(*runtime, nullptr);
    // The scope reports an error result of its own here, since the fake sees no call at all.
    EXPECT_EQ(scope.result(), 201);
  }
  EXPECT_TRUE(fake.cuda()->calls.empty());
  EXPECT_TRUE(log.contains("nvenc: cannot enter CUDA context scope, context=false, push=true, pop=true"));

  CudaDeviceContext empty;
  // Resetting a record that never held a context must not reach the driver either.
  empty.reset();
  EXPECT_TRUE(fake.cuda()->calls.empty());
}

}  // namespace
}  // namespace orvo::streamer::nvenc
